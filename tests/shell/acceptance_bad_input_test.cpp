// Bad input met on the way through the document tool, in the real main window of the shared
// acceptance session (the program data, private user folders, a cloud client taking the log): corrupt
// project files from the recent menu, packages another writer zipped with "/" separators, every
// new-document wizard cancelled, and a package export into a folder without write access. Each
// gets a clear message, loses nothing, and the session goes on.
#include "acceptance_test_helpers.h"
#include "child_test_helpers.h"
#include "project_file_test_helpers.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uDialogUtils.h"
#include "uDmlData.h"
#include "uFraData.h"
#include "uFraExportXmlOption.h"
#include "uFraExportZbFile.h"
#include "uFraNewTbFile.h"
#include "uFraNewZbFile.h"
#include "uFrmConfirm.h"
#include "uFrmExecuter.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uFrmJsbMain_Files.h"
#include "uIdleHub.h"
#include "uJsbCommandDoc.h"
#include "uPathService.h"
#include "uRecentFiles.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include "../support/qt_print.h"

namespace {

using Actions = QList<QPair<QString, QString>>;

const char* const kChildVar = "TENVORA_ACCEPTANCE_CHILD";

QString BadInputText(const char16_t* text)
{
    return QString::fromUtf16(text);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

class AcceptanceBadInput : public acceptance::AcceptanceSession {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsEmpty(kChildVar) && ::geteuid() == 0) {
            // Root writes into a folder without write access: the child gives up root's rights
            // (the private home becomes that user's first).
            ASSERT_EQ(::chown(QFile::encodeName(FHome.path()).constData(), 65534, 65534), 0);
            ASSERT_EQ(::setgid(65534), 0);
            ASSERT_EQ(::setuid(65534), 0);
            // The leak check at exit inspects this process, which a change of user forbids.
            ::prctl(PR_SET_DUMPABLE, 1);
        }
        AcceptanceSession::SetUp();
    }

    QString Path(const QString& name) const { return FHome.filePath(name); }
    QString Write(const QString& name, const QByteArray& bytes) { return WriteHomeFile(name, bytes); }
    int Windows() const { return DocumentCount(); }
    // The texts of the message boxes shown since the last call.
    QStringList Messages()
    {
        QStringList out;
        for (const ui::TMessageRequest& m : Dialogs.Messages)
            out << m.Text;
        Dialogs.Messages.clear();
        return out;
    }
    // What the cloud client has received, once `count` records arrived (or after 10 s).
    Actions Logged(size_t count) { return LoggedActions(*Cloud, count, 10000); }
    // A save dialog answered with `fileName`.
    void AnswerFile(const QString& fileName)
    {
        Dialogs.FileAnswers.push_back([fileName](ui::TFileRequest&, QStringList& files) {
            files = QStringList {fileName};
            return true;
        });
    }
    // A package zipped by python3's zipfile: "/" separators, UTF-8 names, a folder entry.
    QString ForeignPackage(const QString& name, const QList<QPair<QString, QByteArray>>& entries)
    {
        QStringList arguments {QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    for i in range(2, len(sys.argv), 2):\n"
                           "        z.writestr(sys.argv[i], open(sys.argv[i + 1], 'rb').read())\n"),
            HomeFile(name)};
        int n = 0;
        for (const auto& [entry, bytes] : entries)
            arguments << entry << Write(QStringLiteral("src/%1").arg(n++), bytes);
        QProcess python;
        python.start(QStringLiteral("python3"), arguments);
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return Path(name);
    }
    // Every file and folder under the private home.
    QStringList AllFiles() const
    {
        QStringList out;
        QDirIterator it(FHome.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }
    // The active document's value file.
    TDmlValue* ActiveValueFile() const
    {
        IJsbCommandDoc* doc = Window->ActiveCommandDoc();
        return doc ? doc->DocValueFile() : nullptr;
    }
    QString ActiveCodeValue(const QString& code) const
    {
        TFrmJsbChild* child = ActiveChild();
        return child ? child->DataPane()->Data()->GetCodeValueStr(code) : QStringLiteral("<none>");
    }

    // Errors reach the user in message boxes, as the program has them.
    ui::TDialogDiagnostics ErrorBoxes;
};

ui::TFrmExecuter& HostOf(QDialog& dialog)
{
    return static_cast<ui::TFrmExecuter&>(dialog);
}

template <class T> T* NamedFrameOf(QDialog& dialog, const char* name)
{
    return dynamic_cast<T*>(dialog.findChild<QWidget*>(QLatin1String(name)));
}

} // namespace

// Files that are no project files, from the recent menu: each gets the dataset's message, no
// window, no log record, and stays byte for byte as it was; a sound file then opens.
TEST_F(AcceptanceBadInput, CorruptProjectFilesFromTheRecentMenu)
{
    const QString good = Path(QStringLiteral("docs/good.kjsb"));
    QDir().mkpath(QFileInfo(good).absolutePath());
    {
        TDmlValue vf;
        vf.OpenAsNew(vfkZb);
        vf.sd.DatabaseName = good;
        ASSERT_TRUE(vf.sd.Save());
    }
    const QByteArray sound = ReadAll(good);
    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) >> 3);
    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    const Case cases[] = {
        {"short.kjsb", "not a project file"},
        {"empty.kjsb", ""},
        {"noise.kjsb", noise},
        {"truncated.kjsb", sound.left(sound.size() / 2)},
        {"tail.kjsb", sound.left(200) + noise},
    };
    QStringList recent;
    for (const Case& c : cases)
        recent << Write(QStringLiteral("docs/") + QLatin1String(c.Name), c.Bytes);
    recent << good;
    Window->RecentFiles().ReplaceFiles(recent);
    Window->RecentFiles().BuildRecentFileMenus();
    const QStringList before = QDir(Path(QStringLiteral("docs"))).entryList(QDir::Files | QDir::Hidden);
    QMenu* menu = Window->RecentFiles().FileMenu();
    ASSERT_GE(menu->actions().size(), int(std::size(cases)) + 1);

    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].Name);
        menu->actions().at(i)->trigger();
        Settle();
        const QStringList shown = Messages();
        ASSERT_EQ(shown.size(), 1);
        // The system's words and the file; the dataset's own text (record and stream names) is
        // for the log, never for the user.
        EXPECT_TRUE(shown[0] == BadInputText(u"文件不可识别或已损坏！\r\n文件：") + recent[i]
            || shown[0] == BadInputText(u"文件数据异常"))
            << shown[0].toStdString();
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        EXPECT_FALSE(QString(shown[0]).remove(recent[i]).contains(latin)) << shown[0].toStdString();
        EXPECT_EQ(Windows(), 0);
        EXPECT_EQ(ReadAll(recent[i]), cases[i].Bytes);
    }
    EXPECT_EQ(QDir(Path(QStringLiteral("docs"))).entryList(QDir::Files | QDir::Hidden), before)
        << "nothing left beside the files";
    Shot(QStringLiteral("bad_input_after_corrupt_files"));

    // The session goes on: the sound file opens, and only it is logged.
    menu->actions().at(int(std::size(cases)))->trigger();
    Settle();
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(Windows(), 1);
    EXPECT_EQ(Logged(2),
        (Actions {{QStringLiteral("OpenApp"), QString()},
            {QStringLiteral("OpenFile"), QStringLiteral("good.kjsb")}}));
    Shot(QStringLiteral("bad_input_sound_file_opened"));
}

// Packages another writer zipped ("/" separators, UTF-8 names, folder entries) start the other
// side's document through the menus: the data imported, the entries stored under their codes.
TEST_F(AcceptanceBadInput, ForeignPackagesStartTheOtherSidesDocument)
{
    const QString tender = ForeignPackage(QStringLiteral("in/外来招标.CZB"),
        {{BadInputText(u"施工电子招标正文/"), {}},
            {BadInputText(u"施工电子招标正文/P1X7ZB.XML"),
                BadInputText(
                    u"<招标文件数据 文件类型=\"施工电子招标文件\"><正文>"
                    u"<数据项子目 数据项代码=\"CZ01000087\">外来桥梁工程</数据项子目></正文></招标文件数据>")
                    .toUtf8()},
            {BadInputText(u"施工电子招标正文/P1X7ZB.PDF"), "%PDF-1.4 tender body"},
            {BadInputText(u"工程量清单/P1X7ZBQD.XML"), "<bill/>"},
            {BadInputText(u"其他附件资料文件/说明.pdf"), "%PDF-1.4 attachment"}});
    const QString preq = ForeignPackage(QStringLiteral("in/外来资审.CZY"),
        {{BadInputText(u"资格预审文件正文/P1X7ZY.XML"),
             BadInputText(u"<资格预审文件数据 文件类型=\"资格预审文件\"><正文/></资格预审文件数据>")
                 .toUtf8()},
            {BadInputText(u"资格预审文件正文/P1X7ZY.PDF"), "%PDF-1.4 prequalification body"}});

    const auto choose = [this](const char* frameName, const QString& package, const QString& shot) {
        Dialogs.ModalActions.push_back([=, this](QDialog& dialog) {
            auto* bid = NamedFrameOf<TFraNewTbFile>(dialog, frameName);
            auto* application = NamedFrameOf<TFraNewZgYsSqFile>(dialog, frameName);
            ASSERT_TRUE(bid || application);
            (bid ? bid->cmbZbFileName : application->cmbZbFileName)->setEditText(package);
            Settle();
            ShotDialog(dialog, QStringLiteral("bad_input_") + shot);
            HostOf(dialog).PressOk();
            EXPECT_FALSE(dialog.isVisible()) << "the package is taken";
        });
    };
    choose("FraNewTbFile", tender, QStringLiteral("foreign_tender_wizard"));
    Act("actNewTb")->trigger();
    Settle();
    EXPECT_EQ(Messages(), QStringList());
    ASSERT_EQ(Windows(), 1);
    EXPECT_EQ(Window->ActiveCommandDoc()->DocFileKind(), vfkTb);
    EXPECT_EQ(ActiveCodeValue(QStringLiteral("CT01000003")), BadInputText(u"外来桥梁工程"));
    for (const char* code : {"ZbXml", "ZBPdf", "ZBQDXml", "OtherZbPdfFile"})
        EXPECT_TRUE(ActiveValueFile()->HasFileData(QLatin1String(code))) << code;
    EXPECT_EQ(ActiveValueFile()->ReadFileData(QStringLiteral("ZBPdf"))->data(), "%PDF-1.4 tender body");
    Shot(QStringLiteral("bad_input_bid_from_foreign_package"));

    choose("FraNewZgYsSqFile", preq, QStringLiteral("foreign_prequalification_wizard"));
    Act("actNewZgYsSq")->trigger();
    Settle();
    EXPECT_EQ(Messages(), QStringList());
    ASSERT_EQ(Windows(), 2);
    EXPECT_EQ(Window->ActiveCommandDoc()->DocFileKind(), vfkZgYsSq);
    for (const char* code : {"ZYXml", "ZYPdf"})
        EXPECT_TRUE(ActiveValueFile()->HasFileData(QLatin1String(code))) << code;
    Shot(QStringLiteral("bad_input_application_from_foreign_package"));
    EXPECT_EQ(Logged(3),
        (Actions {{QStringLiteral("OpenApp"), QString()},
            {QStringLiteral("NewTbFile"), BadInputText(u"外来招标.CZB")},
            {QStringLiteral("NewZgYsSqFile"), BadInputText(u"外来资审.CZY")}}));
}

// Each wizard cancelled creates nothing and logs nothing; a further command still works.
TEST_F(AcceptanceBadInput, CancelledWizardsCreateAndLogNothing)
{
    const struct {
        const char* Action;
        const char16_t* Title;
    } cases[] = {
        {"actNewZb", u"创建施工技术标招标工程文件"},
        {"actNewTb", u"创建施工技术标投标工程文件"},
        {"actNewZgYsSq", u"创建资格预审申请文件"},
    };
    const QStringList filesBefore = AllFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        // Shown, looked at, then closed as Escape closes it.
        Dialogs.ModalActions.push_back([&](QDialog& dialog) {
            Settle();
            testsupport::SaveScreenshot(
                dialog, QStringLiteral("acceptance_cancelled_") + QLatin1String(c.Action));
        });
        Act(c.Action)->trigger();
        Settle();
        EXPECT_EQ(Dialogs.ModalTitles.value(Dialogs.ModalTitles.size() - 1), BadInputText(c.Title));
        EXPECT_EQ(Windows(), 0);
        EXPECT_EQ(Messages(), QStringList());
        EXPECT_EQ(Window->StatusPanel(1)->text().contains(BadInputText(u"正在装载")), false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(AllFiles(), filesBefore);

    // The log goes in order: the next record after the start is the prequalification made now.
    Act("actNewZgYs")->trigger();
    Settle();
    EXPECT_EQ(Windows(), 1);
    EXPECT_EQ(Logged(2),
        (Actions {{QStringLiteral("OpenApp"), QString()}, {QStringLiteral("NewZgYsFile"), QString()}}));
    Shot(QStringLiteral("bad_input_after_cancelled_wizards"));
}

// An export into a folder without write access: the wizard says why, the old package stays
// byte for byte, nothing is logged for it, and the next export into a writable folder works.
TEST_F(AcceptanceBadInput, ExportIntoAFolderWithoutWriteAccessKeepsTheOldPackage)
{
    if (qEnvironmentVariableIsEmpty(kChildVar))
        GTEST_SKIP() << "run in its own process by AcceptanceBadInputParent";
    Dialogs.ModalActions.push_back([](QDialog& dialog) { HostOf(dialog).PressOk(); }); // plain tender
    Act("actNewZb")->trigger();
    Settle();
    ASSERT_EQ(Windows(), 1);
    const QString document = Path(QStringLiteral("docs/工程.kjsb"));
    QDir().mkpath(QFileInfo(document).absolutePath());
    AnswerFile(document);
    ASSERT_EQ(Window->DocWindows().size(), 1);
    EXPECT_TRUE(Window->SaveChildFile(Window->DocWindows().first()));
    ASSERT_TRUE(QFileInfo(document).isFile())
        << Messages().join(u'|').toStdString() << " file dialogs: " << Dialogs.FileRequests.size();

    const QString bill = Write(QStringLiteral("in/bill.XML"), "<bill/>");
    const QString ceiling = Write(QStringLiteral("in/ceiling.pdf"), "%PDF-1.4 ceiling");
    const auto exportTo = [&](const QString& target) {
        Dialogs.ModalActions.push_back([=](QDialog& dialog) {
            auto* frame = NamedFrameOf<TFraExportZbFile>(dialog, "FraExportZbFile");
            ASSERT_TRUE(frame);
            frame->edtFileName->setText(target);
            frame->edtZbQdFileName->setText(bill);
            frame->edtZbZgXjPDFFileName->setText(ceiling);
            HostOf(dialog).PressOk();
        });
        // The new tender's empty required items are reported first; it goes out as it stands.
        QStringList problems;
        const bool asks = ActiveChild() && ActiveChild()->FindProblems(1, problems) > 0;
        if (asks)
            Dialogs.MessageAnswers.push_front(ui::mrYes);
        Act("actExportZbFile")->trigger();
        Settle();
        if (asks && !Dialogs.Messages.empty()
            && Dialogs.Messages.front().Text.startsWith(BadInputText(u"文档中有")))
            Dialogs.Messages.erase(Dialogs.Messages.begin());
    };
    const QString folder = Path(QStringLiteral("out"));
    const QString package = folder + QStringLiteral("/工程.CZB");
    QDir().mkpath(folder);
    Dialogs.MessageAnswers = {ui::mrNo}; // the folder is not shown
    exportTo(package);
    EXPECT_EQ(Messages(), QStringList {BadInputText(u"导出成功，是否立即打开所在目录？")});
    const QByteArray old = ReadAll(package);
    ASSERT_NE(old, "<none>");

    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    Dialogs.MessageAnswers = {ui::mrYes}; // overwrite
    exportTo(package);
    const QStringList shown = Messages();
    ASSERT_EQ(shown.size(), 2) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(BadInputText(u"文件已经存在, 即将被覆盖，是否继续导出？")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains(package)) << shown[1].toStdString();
    EXPECT_EQ(ReadAll(package), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("工程.CZB")});
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner));

    // The session goes on: the same export into a writable folder.
    const QString other = Path(QStringLiteral("out2/工程.CZB"));
    QDir().mkpath(QFileInfo(other).absolutePath());
    Dialogs.MessageAnswers = {ui::mrNo};
    exportTo(other);
    EXPECT_TRUE(QFileInfo(other).isFile());
    const QString saved = QStringLiteral("工程.kjsb");
    EXPECT_EQ(Logged(5),
        (Actions {{QStringLiteral("OpenApp"), QString()}, {QStringLiteral("NewZbFile"), QString()},
            {QStringLiteral("SaveFile"), saved}, {QStringLiteral("ExportZbFile"), saved},
            {QStringLiteral("ExportZbFile"), saved}}));
    Shot(QStringLiteral("bad_input_after_refused_export"));
}

// A zip another program wrote is no tender or prequalification package: each wizard refuses
// it, saying which data it lacks, whether chosen through the menu or dropped on the window, and
// no document is made. A tender package offered for an application is refused the same way.
TEST_F(AcceptanceBadInput, ForeignZipsAreRefusedAsPackages)
{
    const QString foreign = ForeignPackage(QStringLiteral("in/照片.CZB"),
        {{BadInputText(u"说明.txt"), "readme"}, {BadInputText(u"现场/照片1.jpg"), "\xff\xd8\xff\xe0 jpeg"}});
    const QString tender = ForeignPackage(QStringLiteral("in/招标.CZB"),
        {{BadInputText(u"施工电子招标正文/P1ZB.XML"),
            BadInputText(u"<招标文件数据 文件类型=\"招标文件\"><正文/></招标文件数据>").toUtf8()}});
    const QString notTender = BadInputText(u"所选文件不是招标文件：压缩包中没有招标数据文件（*ZB.XML）");
    const QString notPreq = BadInputText(u"所选文件不是资格预审文件：压缩包中没有资格预审数据文件（*ZY.XML）");
    struct Case {
        const char* Name;
        const char* Action; // empty: dropped on the main window
        const char* FrameName;
        QString Package;
        QString Refusal;
    };
    const Case cases[] = {
        {"bid_menu", "actNewTb", "FraNewTbFile", foreign, notTender},
        {"bid_drop", "", "FraNewTbFile", foreign, notTender},
        {"application_menu", "actNewZgYsSq", "FraNewZgYsSqFile", foreign, notPreq},
        {"application_tender_package", "actNewZgYsSq", "FraNewZgYsSqFile", tender, notPreq},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bool stayedOpen = false;
        Dialogs.ModalActions.push_back([&, this](QDialog& dialog) {
            QWidget* frame = dialog.findChild<QWidget*>(QLatin1String(c.FrameName));
            ASSERT_TRUE(frame);
            auto* combo = frame->findChild<QComboBox*>(QStringLiteral("cmbZbFileName"));
            ASSERT_TRUE(combo);
            combo->setEditText(c.Package);
            Settle();
            HostOf(dialog).PressOk();
            Settle();
            stayedOpen = dialog.isVisible();
            ShotDialog(dialog, QStringLiteral("bad_input_refused_") + QLatin1String(c.Name));
            dialog.reject();
        });
        if (*c.Action)
            Act(c.Action)->trigger();
        else
            Window->DropFiles({c.Package});
        Settle();
        EXPECT_TRUE(stayedOpen) << "the wizard stays for another choice";
        EXPECT_EQ(Messages(), QStringList {c.Refusal});
        EXPECT_EQ(Windows(), 0) << "no document is made";
    }
    EXPECT_EQ(Logged(1), (Actions {{QStringLiteral("OpenApp"), QString()}}));
}

// Before a package goes out the document's own checks run: the user sees how many items fail
// and the first of them; "否" selects the first in the data pane and exports nothing, "是"
// goes on to the wizard knowing.
TEST_F(AcceptanceBadInput, PackageExportShowsTheDocumentsProblemsFirst)
{
    Dialogs.ModalActions.push_back([](QDialog& dialog) { HostOf(dialog).PressOk(); }); // plain tender
    Act("actNewZb")->trigger();
    Settle();
    ASSERT_EQ(Windows(), 1);
    FillItem(QStringLiteral("CZ01000087"), BadInputText(u"钱江新城市政配套工程"));
    FillItem(QStringLiteral("CZ02000002"), BadInputText(u"十二个月"));
    FillItem(QStringLiteral("CZ02000008"), QStringLiteral("2027-02-30"));
    FillItem(QStringLiteral("CZ01010073"), QStringLiteral("SH2024QJXC0001"));
    const QString document = Path(QStringLiteral("docs/problems.kjsb"));
    QDir().mkpath(QFileInfo(document).absolutePath());
    AnswerFile(document);
    ASSERT_TRUE(Window->SaveChildFile(Window->DocWindows().first()));
    Messages();

    const qsizetype modalsBefore = Dialogs.ModalTitles.size();
    Dialogs.MessageAnswers = {ui::mrNo};
    Act("actExportZbFile")->trigger();
    Settle();
    const QStringList shown = Messages();
    ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    const QString& text = shown[0];
    EXPECT_TRUE(text.startsWith(BadInputText(u"文档中有"))) << text.toStdString();
    for (const char16_t* item : {u"计划工期(CZ02000002)", u"投标截止日期(CZ02000008)", u"项目编号前段(CZ01010073)"})
        EXPECT_TRUE(text.contains(BadInputText(item))) << text.toStdString();
    EXPECT_EQ(Dialogs.Messages.size(), 0u);
    EXPECT_EQ(Dialogs.ModalTitles.size(), modalsBefore) << "no wizard after 否";
    // The first problem listed is the one selected.
    static const QRegularExpression firstCode(QStringLiteral("\\(([A-Z]{2}\\d{8})\\)"));
    const QString first = firstCode.match(text).captured(1);
    ASSERT_FALSE(first.isEmpty()) << text.toStdString();
    EXPECT_EQ(ActiveChild()->DataPane()->CurrCode(), first);
    Shot(QStringLiteral("bad_input_export_problems_located"));

    Dialogs.MessageAnswers = {ui::mrYes};
    Dialogs.ModalActions.push_back([](QDialog& dialog) { dialog.reject(); });
    Act("actExportZbFile")->trigger();
    Settle();
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_EQ(Dialogs.ModalTitles.size(), modalsBefore + 1) << "the wizard after 是";
}

// The XML data export runs the same checks first: "否" selects the first problem and writes
// nothing (no file dialog), "是" goes on through the file dialog and the option dialog.
TEST_F(AcceptanceBadInput, XmlDataExportShowsTheDocumentsProblemsFirst)
{
    Dialogs.ModalActions.push_back([](QDialog& dialog) { HostOf(dialog).PressOk(); }); // plain tender
    Act("actNewZb")->trigger();
    Settle();
    ASSERT_EQ(Windows(), 1);
    FillItem(QStringLiteral("CZ01000087"), BadInputText(u"钱江新城市政配套工程"));
    FillItem(QStringLiteral("CZ02000002"), BadInputText(u"十二个月"));
    FillItem(QStringLiteral("CZ02000008"), QStringLiteral("2027-02-30"));
    FillItem(QStringLiteral("CZ01010073"), QStringLiteral("SH2024QJXC0001"));
    Messages();
    const QString title = BadInputText(u"导出施工电子招标XML数据文件");
    const QString target = Path(QStringLiteral("xml/招标数据.XML"));
    QDir().mkpath(QFileInfo(target).absolutePath());

    // 否: nothing asked after it, nothing written, the first problem selected.
    const size_t filesAsked = Dialogs.FileRequests.size();
    Dialogs.MessageAnswers = {ui::mrNo};
    Trigger("actExportAsZbXml");
    Settle();
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    const ui::TMessageRequest asked = Dialogs.Messages[0];
    Messages();
    EXPECT_EQ(asked.Title, title);
    EXPECT_TRUE(asked.Text.startsWith(BadInputText(u"文档中有"))) << asked.Text.toStdString();
    for (const char16_t* item : {u"计划工期(CZ02000002)", u"投标截止日期(CZ02000008)", u"项目编号前段(CZ01010073)"})
        EXPECT_TRUE(asked.Text.contains(BadInputText(item))) << asked.Text.toStdString();
    EXPECT_EQ(Dialogs.FileRequests.size(), filesAsked) << "no file dialog after 否";
    EXPECT_FALSE(QFileInfo::exists(target));
    static const QRegularExpression firstCode(QStringLiteral("\\(([A-Z]{2}\\d{8})\\)"));
    const QString first = firstCode.match(asked.Text).captured(1);
    ASSERT_FALSE(first.isEmpty()) << asked.Text.toStdString();
    EXPECT_EQ(ActiveChild()->DataPane()->CurrCode(), first);
    Shot(QStringLiteral("bad_input_xml_export_problems_located"));

    // 是: the export goes on, knowing.
    AnswerFile(target);
    bool optionAsked = false;
    Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* option = dialog.findChild<TFraExportXmlOption*>();
        ASSERT_NE(option, nullptr);
        optionAsked = true;
        option->rbForZtb->click(); // standard codes
        static_cast<ui::TFrmConfirm&>(dialog).UpdateActions();
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    Dialogs.MessageAnswers = {ui::mrYes, ui::mrNo}; // go on; do not open the folder
    Trigger("actExportAsZbXml");
    Settle();
    EXPECT_EQ(Messages(),
        (QStringList {asked.Text, BadInputText(u"导出成功，是否立即打开所在目录？")}));
    EXPECT_EQ(Dialogs.FileRequests.size(), filesAsked + 1);
    EXPECT_TRUE(optionAsked);
    EXPECT_TRUE(QFileInfo(target).isFile());
}

// A project file this user may not write opens to read: the document works on a copy, its
// caption says so, and Ctrl+S asks for another name; the file itself stays as it was.
TEST_F(AcceptanceBadInput, ReadOnlyProjectFilesOpenToRead)
{
    if (qEnvironmentVariableIsEmpty(kChildVar))
        GTEST_SKIP() << "run in its own process by AcceptanceBadInputParent";
    struct Case {
        const char* Name;
        const char* File;
        bool FolderReadOnly;
    };
    const Case cases[] = {{"read-only file", "ro/file.kjsb", false}, {"read-only folder", "rofolder/doc.kjsb", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Path(QLatin1String(c.File));
        const QString folder = QFileInfo(file).absolutePath();
        QDir().mkpath(folder);
        {
            TDmlValue vf;
            vf.OpenAsNew(vfkZb);
            vf.sd.DatabaseName = file;
            ASSERT_TRUE(vf.sd.Save());
        }
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
        if (c.FolderReadOnly) {
            ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const QByteArray before = ReadAll(file);

        Window->OpenProjectFile(file);
        Settle();
        EXPECT_EQ(Messages(), QStringList());
        ASSERT_EQ(Windows(), 1);
        EXPECT_TRUE(Window->mdiArea()->currentSubWindow()->windowTitle().contains(BadInputText(u"只读")))
            << Window->mdiArea()->currentSubWindow()->windowTitle().toStdString();
        FillItem(QStringLiteral("CZ01000087"), BadInputText(u"只读打开后修改"));
        EXPECT_EQ(StoredValue(QStringLiteral("CZ01000087")), BadInputText(u"只读打开后修改"));

        const QString other = Path(QStringLiteral("saved/") + QFileInfo(file).fileName());
        QDir().mkpath(QFileInfo(other).absolutePath());
        const size_t asked = Dialogs.FileRequests.size();
        SaveWithCtrlS(other);
        EXPECT_EQ(Dialogs.FileRequests.size(), asked + 1) << "Ctrl+S asks for another name";
        EXPECT_EQ(Messages(), QStringList());
        EXPECT_TRUE(QFileInfo(other).isFile());
        EXPECT_EQ(ReadAll(file), before) << "the read-only file stays as it was";
        EXPECT_EQ(ActiveChild()->DocFileName(), other);
        Shot(QStringLiteral("bad_input_read_only_saved_elsewhere_") + QString::number(&c - cases));

        // Saved under its new name, the document saves in place again.
        FillItem(QStringLiteral("CZ01000087"), BadInputText(u"再次修改"));
        SaveWithCtrlS();
        EXPECT_EQ(Dialogs.FileRequests.size(), asked + 1);
        CloseActive();
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
    }
}

// A read-only project file of another version opens to read as well: a newer version's file
// is converted (after the usual question) from a private copy, an older one brought forward in
// the copy; the original is never written, saving asks for another name, and the copies go
// with the window.
TEST_F(AcceptanceBadInput, ReadOnlyFilesOfOtherVersionsOpenToRead)
{
    if (qEnvironmentVariableIsEmpty(kChildVar))
        GTEST_SKIP() << "run in its own process by AcceptanceBadInputParent";
    enum class TAge { NewerText, NewerFile, Older };
    struct Case {
        const char* Name;
        TAge Age;
    };
    const Case cases[] = {{"newer, a text field added", TAge::NewerText},
        {"newer, a stored-file field added", TAge::NewerFile}, {"older, a field missing", TAge::Older}};
    const QString code = QStringLiteral("CZ01000087");
    const QString tempFolder = Window->PathService()->MyTempPath()->GetFullName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Path(QStringLiteral("roversions/%1.kjsb").arg(int(c.Age)));
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QString value = BadInputText(u"其他版本的工程") + QString::number(int(c.Age));
        {
            TDmlValue vf;
            if (c.Age == TAge::Older) {
                // A field this version keeps in the root, which the older one did not have.
                vf.sd_Root->RemoveField(vf.sd_Root_RecentPath);
                vf.sd_Root_RecentPath = nullptr;
            } else
                DeclareNewerRootField(vf, c.Age == TAge::NewerText ? sftShortString : sftBlob);
            vf.OpenAsNew(vfkZb);
            vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, code), value);
            vf.SetCurrAppVersion(QStringLiteral("25.0.0.1"));
            vf.sd.DatabaseName = file;
            ASSERT_TRUE(vf.sd.Save());
        }
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
        const QByteArray before = ReadAll(file);
        const QStringList tempBefore = QDir(tempFolder).entryList(QDir::Files);

        if (c.Age != TAge::Older)
            Dialogs.MessageAnswers = {ui::mrYes};
        Window->OpenProjectFile(file);
        Settle();
        const QStringList shown = Messages();
        if (c.Age == TAge::Older)
            EXPECT_EQ(shown, QStringList());
        else {
            ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
            EXPECT_TRUE(shown[0].startsWith(BadInputText(u"该文件使用更高软件版本编辑过"))) << shown[0].toStdString();
        }
        ASSERT_EQ(Windows(), 1);
        EXPECT_TRUE(Window->mdiArea()->currentSubWindow()->windowTitle().contains(BadInputText(u"只读")))
            << Window->mdiArea()->currentSubWindow()->windowTitle().toStdString();
        EXPECT_EQ(ActiveChild()->DocFileName(), file);
        EXPECT_EQ(StoredValue(code), value);

        // Worked on and saved: the save asks for another name.
        const QString edited = value + BadInputText(u"（修改）");
        FillItem(code, edited);
        const QString other = Path(QStringLiteral("roversions/saved%1.kjsb").arg(int(c.Age)));
        const size_t asked = Dialogs.FileRequests.size();
        SaveWithCtrlS(other);
        EXPECT_EQ(Dialogs.FileRequests.size(), asked + 1) << "Ctrl+S asks for another name";
        EXPECT_EQ(Messages(), QStringList());
        EXPECT_EQ(ReadAll(file), before) << "the read-only file stays as it was";
        EXPECT_EQ(ActiveChild()->DocFileName(), other);
        CloseActive();
        EXPECT_EQ(Windows(), 0);
        EXPECT_EQ(QDir(tempFolder).entryList(QDir::Files), tempBefore) << "the copies go with the window";
        {
            TDmlValue saved;
            saved.sd.SetReadOnly(true);
            ASSERT_TRUE(QFileInfo(other).isFile());
            ASSERT_TRUE(OpenJsbValueFile(saved, other)) << "the new file is in this version's format";
            EXPECT_EQ(saved.GetValue(saved.FindPropRow(saved.sd_StrProp_Code, code)), edited);
        }
    }
}

// A PDF export into a folder without write access says why it failed, as the package export
// does, and leaves nothing behind.
TEST_F(AcceptanceBadInput, ReadOnlyFolderRefusesThePdfWithItsReason)
{
    if (qEnvironmentVariableIsEmpty(kChildVar))
        GTEST_SKIP() << "run in its own process by AcceptanceBadInputParent";
    Dialogs.ModalActions.push_back([](QDialog& dialog) { HostOf(dialog).PressOk(); }); // plain tender
    Act("actNewZb")->trigger();
    Settle();
    ASSERT_EQ(Windows(), 1);
    const QString folder = Path(QStringLiteral("pdfout"));
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString pdf = folder + QStringLiteral("/工程ZB.pdf");
    // The page choice confirmed as shown (no picture: this user may not write the build tree).
    Dialogs.ModalActions.push_back([](QDialog& dialog) { acceptance::PressOk(dialog); });
    AnswerFile(pdf);
    Trigger("actExportAsZbPDF");
    Settle();
    EXPECT_EQ(Messages(), QStringList {BadInputText(u"导出失败\n无法写入文件 ") + pdf + BadInputText(u"：没有访问权限")});
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
}

// Runs the export test in a child process (as root, under another user, since root writes
// through missing write rights); the child's own assertions decide.
TEST(AcceptanceBadInputParent, ExportIntoAFolderWithoutWriteAccess)
{
    shelltest::RunTestInChild(
        QStringLiteral("AcceptanceBadInput.ExportIntoAFolderWithoutWriteAccessKeepsTheOldPackage"), kChildVar,
        QStringLiteral("1"), 300000);
}

// The read-only tests likewise, in a child process of their own.
TEST(AcceptanceBadInputParent, ReadOnlyFilesAndFolders)
{
    shelltest::RunTestInChild(QStringLiteral("AcceptanceBadInput.ReadOnly*"), kChildVar, QStringLiteral("1"), 300000, 3);
}
