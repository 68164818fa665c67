// The main window's commands at their realistic upper size: a 100 MB stored entry opened the
// first time (read, hashed and its copy written) and again (read and hashed, the copy reused),
// and switching among ten open documents until the menus and controls follow (offscreen).
#include "fake_command_doc.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uFrmJsbMain.h"
#include "uPathService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kEntryBytes = 100 * 1000 * 1000;

// The one application object of the benchmark program, whichever benchmark comes first.
void CommandsApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process, as the other shell benchmarks keep theirs.
    new QApplication(argc, argv);
}

// A main window over a private profile, the desktop recorded instead of opened.
struct TCommandsWindow {
    QTemporaryDir Home;
    platform::gui::RecordingDesktop Desktop;
    ui::TScriptedDialogs Dialogs;
    std::unique_ptr<TFrmJsbMain> Window;
    TCommandsWindow()
    {
        CommandsApp();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            qputenv(name, Home.filePath(QString::fromLatin1(name)).toUtf8());
        Window = std::make_unique<TFrmJsbMain>();
        Window->resize(1280, 800);
        Window->show();
        QApplication::processEvents();
    }
    TFakeCommandDoc* Open(TValueFileKind kind)
    {
        auto* doc = new TFakeCommandDoc(kind);
        QMdiSubWindow* sub = Window->mdiArea()->addSubWindow(doc);
        sub->show();
        Window->mdiArea()->setActiveSubWindow(sub);
        return doc;
    }
};

// A tender's body of 100 MB that deflates badly, stored in a document.
TFakeCommandDoc* OpenWithLargeEntry(TCommandsWindow& env)
{
    TFakeCommandDoc* doc = env.Open(vfkTb);
    QByteArray pdf(kEntryBytes, Qt::Uninitialized);
    QRandomGenerator random(5);
    random.fillRange(reinterpret_cast<quint32*>(pdf.data()), pdf.size() / 4);
    doc->Store(QStringLiteral("ZBPdf"), pdf);
    return doc;
}

void BM_OpenFileDataFirstTime(benchmark::State& state)
{
    TCommandsWindow env;
    TFakeCommandDoc* doc = OpenWithLargeEntry(env);
    for (auto _ : state) {
        if (!env.Window->OpenFileData(doc, QStringLiteral("ZBPdf"), QStringLiteral(".pdf")))
            state.SkipWithError("no entry");
        state.PauseTiming();
        QFile::remove(env.Desktop.requests.back().target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kEntryBytes));
}
BENCHMARK(BM_OpenFileDataFirstTime)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenFileDataAgain(benchmark::State& state)
{
    TCommandsWindow env;
    TFakeCommandDoc* doc = OpenWithLargeEntry(env);
    env.Window->OpenFileData(doc, QStringLiteral("ZBPdf"), QStringLiteral(".pdf"));
    const QString copy = env.Desktop.requests.back().target;
    const auto written = QFileInfo(copy).lastModified();
    for (auto _ : state) {
        if (!env.Window->OpenFileData(doc, QStringLiteral("ZBPdf"), QStringLiteral(".pdf")))
            state.SkipWithError("no entry");
    }
    if (QFileInfo(copy).lastModified() != written)
        state.SkipWithError("the copy was written again");
    QFile::remove(copy);
    state.SetBytesProcessed(state.iterations() * int64_t(kEntryBytes));
}
BENCHMARK(BM_OpenFileDataAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

// Ten documents of every kind; each step activates the next one, which updates the page box,
// the status panel and the menus by the document's kind.
void BM_SwitchAmongTenDocuments(benchmark::State& state)
{
    TCommandsWindow env;
    const TValueFileKind kinds[] = {vfkZb, vfkTb, vfkZgYs, vfkZgYsSq, vfkZbWithZgYs};
    for (int i = 0; i < 10; ++i)
        env.Open(kinds[i % 5])->Pages = 10 + i;
    const QList<QMdiSubWindow*> subs = env.Window->mdiArea()->subWindowList();
    int next = 0;
    for (auto _ : state) {
        env.Window->mdiArea()->setActiveSubWindow(subs[next]);
        next = (next + 1) % int(subs.size());
    }
    // The menus followed the last document activated.
    auto* last = dynamic_cast<TFakeCommandDoc*>(env.Window->mdiArea()->activeSubWindow()->widget());
    if (!last || env.Window->CommandMenu(QStringLiteral("mnuTb"))->isEnabled() != (last->Kind == vfkTb))
        state.SkipWithError("the menus did not follow the active document");
}
BENCHMARK(BM_SwitchAmongTenDocuments)->Unit(benchmark::kMicrosecond);

} // namespace
