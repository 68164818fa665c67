// The document tool as a user meets it, over the real program data: the program started cold up
// to its main window, a new document of each kind up to its first preview page, a save and a
// reopen through the main window, and each kind's package export through its wizard.
#include "action_log_test_helpers.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uFraDocPreview.h"
#include "uFraExportTbFile.h"
#include "uFraExportZbFile.h"
#include "uFraExportZgYsFile.h"
#include "uFraExportZgYsSqFile.h"
#include "uFrmConfirm.h"
#include "uFrmExecuter.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uIdleHub.h"
#include "uJsbCommandDoc.h"
#include "uPathService.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>

namespace {

const QString kProgramData = QStringLiteral(TENVORA_SOURCE_DIR "/data");

void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: the panes' post routines must not run after static
    // destruction began.
    new QApplication(argc, argv);
}

void IdleAll()
{
    QApplication::processEvents();
    for (int i = 0; i < 30 && platform::IdleHub::instance().runIdle(); ++i) { }
}

// A private profile, the program data as the program folder, scripted dialogs and a main window.
struct TSession {
    QTemporaryDir Home;
    ui::TScriptedDialogs Dialogs;
    platform::gui::RecordingDesktop Desktop;
    std::unique_ptr<TFrmJsbMain> Window;

    TSession()
    {
        EnsureApp();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(name, Home.filePath(QString::fromLatin1(name)).toUtf8());
        TPathService::SetProgramFolder(kProgramData);
        Window = std::make_unique<TFrmJsbMain>();
        Window->resize(1280, 800);
        Window->show();
        IdleAll();
    }
    // Waits, idling, until the active document shows a page; its page count. A kind with more
    // than one report template asks for one at its first idle moment: the preselected is taken.
    int FirstPage()
    {
        Dialogs.ModalActions.push_back([](QDialog& dialog) {
            if (auto* confirm = dynamic_cast<ui::TFrmConfirm*>(&dialog))
                confirm->PressOk();
        });
        int pages = 0;
        for (int i = 0; i < 200 && pages == 0; ++i) {
            IJsbCommandDoc* doc = Window->ActiveCommandDoc();
            if (doc && doc->DocPageCount() > 0)
                pages = doc->DocPageCount();
            else
                IdleAll();
        }
        Dialogs.ModalActions.clear();
        return pages;
    }
    ~TSession()
    {
        Window.reset();
        TPathService::SetProgramFolder(QString());
    }
    // A new document of the kind, shown to its first page and saved under `name`.
    QString NewSaved(TValueFileKind kind, const QString& name)
    {
        Window->CreateNewChild(kind, QString(), QStringLiteral("新建"));
        FirstPage();
        const QString path = Home.filePath(name);
        Dialogs.FileAnswers.push_back([path](ui::TFileRequest&, QStringList& files) {
            files = QStringList {path};
            return true;
        });
        Window->actSaveExecute();
        return path;
    }
};

// From the start of the program to its main window shown: the "OpenApp" record the window
// sends when first shown reaches a listening cloud client. The program then gets SIGTERM.
void BM_ColdStartToMainWindow(benchmark::State& state)
{
    EnsureApp();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
        {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        QDir().mkpath(home.filePath(QString::fromLatin1(name)));
        env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
    }
    const QString runtime = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    size_t seen = 0;
    for (auto _ : state) {
        // A new client each round, so that the round waits for its own first record.
        FakeCloudClient client(runtime + QStringLiteral("/KeltoCloud2018MainFormOfAllRight"), true);
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(TENVORA_PROGRAM), {});
        seen = LoggedActions(client, 1, 30000).size();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        ::kill(pid_t(program.processId()), SIGTERM);
        program.waitForFinished(30000);
        QFile::remove(runtime + QStringLiteral("/KeltoCloud2018MainFormOfAllRight"));
        if (seen == 0)
            break;
    }
    if (seen == 0)
        state.SkipWithError("no \"OpenApp\" arrived");
}
BENCHMARK(BM_ColdStartToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The menu command's document window made and tied, up to its first preview page.
void BM_NewDocumentToFirstPage(benchmark::State& state)
{
    TSession session;
    const auto kind = TValueFileKind(state.range(0));
    int pages = 0;
    for (auto _ : state) {
        session.Window->CreateNewChild(kind, QString(), QStringLiteral("新建"));
        pages = session.FirstPage();
        state.PauseTiming();
        qDeleteAll(session.Window->mdiArea()->subWindowList());
        IdleAll();
        state.ResumeTiming();
    }
    state.SetLabel(DocKindWord(kind).toStdString());
    state.counters["pages"] = pages;
    if (pages == 0)
        state.SkipWithError("no page shown");
}
BENCHMARK(BM_NewDocumentToFirstPage)->DenseRange(0, ValueFileKindCount - 1)->Unit(benchmark::kMillisecond);

// Ctrl+S's save of a document, its window closed, and the file opened again to its first page.
void BM_SaveAndReopen(benchmark::State& state)
{
    TSession session;
    const QString path = session.NewSaved(vfkZb, QStringLiteral("工程.kjsb"));
    int pages = 0;
    for (auto _ : state) {
        session.Window->SaveChildFile(session.Window->ActiveDocWindow());
        qDeleteAll(session.Window->mdiArea()->subWindowList());
        session.Window->OpenProjectFile(path);
        pages = session.FirstPage();
    }
    state.counters["pages"] = pages;
    if (pages == 0 || !session.Dialogs.Messages.empty())
        state.SkipWithError("the document did not come back");
}
BENCHMARK(BM_SaveAndReopen)->Unit(benchmark::kMillisecond)->Iterations(5);

struct TExportCase {
    TValueFileKind Kind;
    const char* Action;
    const char* Frame;
    const char* Ext;
};
constexpr TExportCase kExports[] = {
    {vfkZb, "actExportZbFile", "FraExportZbFile", ".CZB"},
    {vfkTb, "actExportTbFile", "FraExportTbFile", ".CTB"},
    {vfkZgYs, "actExportZgYsFile", "FraExportZgYsFile", ".CZY"},
    {vfkZgYsSq, "actExportZgYsSqFile", "FraExportZgYsSqFile", ".CYS"},
};

// A kind's export command through its wizard: the data and format files, the document's PDF,
// the chosen files, the package written and renamed into place.
void BM_PackageExport(benchmark::State& state)
{
    const TExportCase& c = kExports[state.range(0)];
    TSession session;
    session.NewSaved(c.Kind, QStringLiteral("工程.kjsb"));
    const QString target = session.Home.filePath(QStringLiteral("out/工程") + QLatin1String(c.Ext));
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile bill(session.Home.filePath(QStringLiteral("bill.XML")));
    bill.open(QIODevice::WriteOnly);
    bill.write("<bill/>");
    bill.close();
    QFile ceiling(session.Home.filePath(QStringLiteral("ceiling.pdf")));
    ceiling.open(QIODevice::WriteOnly);
    ceiling.write("%PDF-1.4 ceiling");
    ceiling.close();
    QAction* command = session.Window->CommandAction(QLatin1String(c.Action));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        session.Dialogs.MessageAnswers = {ui::mrNo};
        session.Dialogs.ModalActions.push_back([&](QDialog& dialog) {
            QWidget* frame = dialog.findChild<QWidget*>(QLatin1String(c.Frame));
            if (auto* zb = dynamic_cast<TFraExportZbFile*>(frame)) {
                zb->edtFileName->setText(target);
                zb->edtZbQdFileName->setText(bill.fileName());
                zb->edtZbZgXjPDFFileName->setText(ceiling.fileName());
            } else if (auto* tb = dynamic_cast<TFraExportTbFile*>(frame)) {
                tb->edtFileName->setText(target);
                tb->edtTbQdFileName->setText(bill.fileName());
            } else if (auto* zgYs = dynamic_cast<TFraExportZgYsFile*>(frame))
                zgYs->edtFileName->setText(target);
            else if (auto* zgYsSq = dynamic_cast<TFraExportZgYsSqFile*>(frame))
                zgYsSq->edtFileName->setText(target);
            static_cast<ui::TFrmExecuter&>(dialog).PressOk();
        });
        state.ResumeTiming();
        command->trigger();
        IdleAll();
        if (!QFileInfo::exists(target)) {
            QStringList shown;
            for (const auto& m : session.Dialogs.Messages)
                shown << m.Text;
            const std::string why = ("no package: " + shown.join(u'|')).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.SetLabel(DocKindWord(c.Kind).toStdString());
    state.counters["bytes"] = double(QFileInfo(target).size());
}
BENCHMARK(BM_PackageExport)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
