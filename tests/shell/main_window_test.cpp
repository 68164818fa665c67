// The main window: the application title, "OpenApp" before the command-line file opens, the
// recent menus on the file menu and the open button, the drop roads, and closing with nothing
// to save. Every test runs over private user folders.
#include "uAboutBox.h"
#include "uActionLog.h"
#include "uAppVersionCheck.h"
#include "uDialogSeam.h"
#include "uFrmJsbMain.h"
#include "uHTTPGet.h"
#include "uIdleHub.h"
#include "uJsbDocWindow.h"
#include "uLoopbackServer.h"
#include "uRecentFiles.h"
#include "uRegistry.h"
#include "uSoftInfo.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Drives a real main window through showing, dropping, menu clicks, idle moments and closing, and
// checks what arrives at hooks such as DocumentOpener and OnNewTbFile. The fixture points three
// XDG variables into a temporary folder before a test builds its window, so the recent list lives
// there, and puts them back afterwards. Scripted dialogs take the user's part: a test queues
// answers first and reads the texts later. TFakeDocWindow gives the window MDI children with a
// settable edited flag, and TLoggedActions counts starts of the cloud client. The idle test also
// changes process-wide settings, which it restores at its end.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value is saved before it is overwritten. Each variable gets a folder of its own
        // name, for example XDG_DATA_HOME becomes FHome/XDG_DATA_HOME, and dataFolder() is built
        // on that naming.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            FSaved.emplace_back(name, qgetenv(name));
            qputenv(name, FHome.filePath(QString::fromLatin1(name)).toUtf8());
        }
    }
    void TearDown() override
    {
        // qgetenv gives a null array for a variable that was not set, so null means unset again.
        // Testing for empty instead would also remove a variable that had been set to an empty
        // value.
        for (const auto& [name, value] : FSaved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Creates an empty file below docs/, making the folder first. A failed open marks the test as
    // failed but the path is still returned.
    QString makeFile(const QString& name)
    {
        const QString path = FHome.filePath(QStringLiteral("docs/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    QString dataFolder() const { return FHome.filePath(QStringLiteral("XDG_DATA_HOME/筑衡技术标")); }

    // gtest builds a new fixture for each test, so no test sees the files or the recent list of
    // another. The folder outlives TearDown because it goes with the fixture object.
    QTemporaryDir FHome;
    std::vector<std::pair<const char*, QByteArray>> FSaved;
};

// A sender whose records are only counted by action name, through a site with no client.
class TLoggedActions {
public:
    TLoggedActions()
        : FSender(settings(), site())
    {
        SetActionLogSender(&FSender);
    }
    // The global sender pointer is cleared before the FSender member is destroyed; otherwise it
    // would point to a dead object.
    ~TLoggedActions() { SetActionLogSender(nullptr); }
    int Starts() const { return FStarts; }

private:
    static TActionLogSettings settings() { return TActionLogSettings::BuiltIn(); }
    // Runs while FSender is being initialised. The program file is really created, the socket is
    // just a name in the folder. Running answers false whatever it is asked, so an earlier start
    // is not taken for a live client, and Start counts instead of launching anything.
    TCloudClientSite site()
    {
        TCloudClientSite site;
        site.SocketPath = FDir.filePath(QStringLiteral("none.sock"));
        site.ProgramPath = FDir.filePath(QStringLiteral("KeltoCloud"));
        QFile program(site.ProgramPath);
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
        site.Start = [this](const QString&, const QStringList&) {
            ++FStarts;
            return qint64(0);
        };
        site.Running = [](qint64) { return false; };
        return site;
    }
    // FDir and FStarts have to stay declared before FSender: members are built in this order, and
    // site() uses the folder and hands out a callback that counts in FStarts.
    QTemporaryDir FDir;
    int FStarts = 0;
    TActionLogSender FSender;
};

// A document window stand-in: a text editor that says whether it is edited.
class TFakeDocWindow final : public QTextEdit, public IJsbDocWindow {
public:
    explicit TFakeDocWindow(QString fileName)
        : FFileName(std::move(fileName))
    {
        setPlainText(QFileInfo(FFileName).fileName());
        setWindowTitle(FFileName);
    }
    bool DocEdited() const override { return Edited; }
    QString DocFileName() const override { return FFileName; }
    // The sub window owns this widget as its child, so deleting it deletes this object too and
    // nothing may use the document afterwards. Outside a sub window the call does nothing.
    void FreeDocWindow() override
    {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            delete sub;
    }
    bool Edited = false;

private:
    QString FFileName;
};

TEST_F(MainWindowTest, FirstShowLogsStartThenOpensTheCommandLineFile)
{
    const QString sample = makeFile(QStringLiteral("sample.kjsb"));
    // Declared before the window so that it is destroyed after it, and the sender stays installed
    // for the window's whole life.
    TLoggedActions log;
    TFrmJsbMain window({sample});
    EXPECT_EQ(window.ParamFileName(), sample);
    QStringList opened;
    window.DocumentOpener = [&](const QString& fileName) {
        EXPECT_EQ(log.Starts(), 2) << "the cloud client was started before the file opened";
        opened << fileName;
        // The document has to become a real child window, since the second open below must find it
        // by its file name.
        window.mdiArea()->addSubWindow(new TFakeDocWindow(fileName))->show();
        return true;
    };
    ui::TScriptedDialogs dialogs;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("筑衡施工招投标编制工具"));
    EXPECT_EQ(opened, QStringList {sample});
    // The first show uses the parameter up, so it cannot be opened again by a later show.
    EXPECT_TRUE(window.ParamFileName().isEmpty());
    EXPECT_EQ(window.RecentFiles().Files(), QStringList {sample});
    // The list is read from disk while the window is still open, which shows that it is written at
    // opening and not left until the close.
    QFile list(QDir(dataFolder()).filePath(QStringLiteral("RecentlyFiles.txt")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(list.readAll().contains(sample.toUtf8()));

    // The same file again only brings its window forward.
    int activated = 0;
    window.ChildActivator = [&](IJsbDocWindow*) { ++activated; };
    // The extra "./" spells the same file differently. The opener's count staying at 1 shows that
    // the match does not rest on the raw text of the path.
    window.OpenProjectFile(FHome.filePath(QStringLiteral("docs/./sample.kjsb")));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(activated, 1);
    EXPECT_TRUE(dialogs.Messages.empty());
    window.close();
}

TEST_F(MainWindowTest, MissingCommandLineFileOpensNothingAndSaysNothing)
{
    TFrmJsbMain window({FHome.filePath(QStringLiteral("docs/none.kjsb"))});
    // The name is already dropped in the constructor, before show() could try to open it.
    EXPECT_TRUE(window.ParamFileName().isEmpty());
    int opens = 0;
    window.DocumentOpener = [&](const QString&) { return ++opens > 0; };
    ui::TScriptedDialogs dialogs;
    window.show();
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_TRUE(window.RecentFiles().Files().isEmpty());
}

TEST_F(MainWindowTest, RecentMenusHangOnTheFileMenuAndTheOpenButton)
{
    QStringList lines;
    for (int i = 0; i < 3; ++i)
        lines << makeFile(QStringLiteral("r%1.kjsb").arg(i));
    // The list must be on disk before the window is built: the menus are checked without show(),
    // so they are filled by construction.
    ASSERT_TRUE(
        WriteRecentFileList(QDir(dataFolder()).filePath(QStringLiteral("RecentlyFiles.txt")), lines, true));
    TFrmJsbMain window;
    QMenu* fileMenu = window.menuBar()->actions().at(0)->menu();
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_TRUE(fileMenu->actions().contains(window.RecentFiles().FileMenu()->menuAction()));
    EXPECT_TRUE(window.RecentFiles().FileMenu()->menuAction()->isEnabled());
    EXPECT_EQ(window.OpenButton()->menu(), window.RecentFiles().OpenButtonMenu());
    // Three files give five actions, so two entries are not files. The file entries come first:
    // action 1 opens lines.at(1), which is r1.kjsb.
    EXPECT_EQ(window.RecentFiles().OpenButtonMenu()->actions().size(), 5);

    QStringList opened;
    window.DocumentOpener = [&](const QString& fileName) {
        opened << fileName;
        return true;
    };
    window.RecentFiles().OpenButtonMenu()->actions().at(1)->trigger();
    EXPECT_EQ(opened, QStringList {lines.at(1)});
    // Opening r1.kjsb moves it from second place to the top.
    EXPECT_EQ(window.RecentFiles().Files().first(), lines.at(1));
}

TEST_F(MainWindowTest, DroppedFilesGoByTheirExtension)
{
    TFrmJsbMain window;
    QStringList opened, bids, applications;
    window.DocumentOpener = [&](const QString& fileName) {
        opened << fileName;
        return true;
    };
    window.OnNewTbFile = [&](const QString& fileName) { bids << fileName; };
    window.OnNewZgYsSqFile = [&](const QString& fileName) { applications << fileName; };
    const QString a = makeFile(QStringLiteral("a.kjsb"));
    const QString b = makeFile(QStringLiteral("b.KJSB"));
    // Extensions compare without regard to case: b.KJSB opens like a.kjsb, and s.Czy counts as an
    // application source. The names under /x are passed on without being created here, while c.XML
    // and n.txt reach none of the three hooks. The answer is true although some files were not
    // taken.
    EXPECT_TRUE(window.DropFiles({a, QStringLiteral("/x/t.czb"), QStringLiteral("/x/c.XML"), b,
        QStringLiteral("/x/s.Czy"), QStringLiteral("/x/n.txt")}));
    EXPECT_EQ(opened, (QStringList {a, b}));
    EXPECT_EQ(bids, QStringList {QStringLiteral("/x/t.czb")});
    EXPECT_EQ(applications, QStringList {QStringLiteral("/x/s.Czy")});
    EXPECT_FALSE(window.DropFiles({}));
}

TEST_F(MainWindowTest, ClosingAsksOnceAndKeepsOpenFilesOnTopOfTheRecentList)
{
    const QString a = makeFile(QStringLiteral("a.kjsb"));
    const QString b = makeFile(QStringLiteral("b.kjsb"));
    TFrmJsbMain window;
    window.show();
    auto* docA = new TFakeDocWindow(a);
    auto* docB = new TFakeDocWindow(b);
    window.mdiArea()->addSubWindow(docA)->show();
    window.mdiArea()->addSubWindow(docB)->show();
    // This makes b the active window, yet the recent list at the end has a first, so the active
    // window does not decide the order.
    window.mdiArea()->setActiveSubWindow(window.mdiArea()->subWindowList().at(1));
    docA->Edited = docB->Edited = true;
    QApplication::processEvents();
    testsupport::SaveScreenshot(window, QStringLiteral("main_window_two_documents"));

    ui::TScriptedDialogs dialogs;
    // Cancel must stop the close with both documents still there. Two edited documents lead to one
    // question that carries their count, not to one question each.
    dialogs.MessageAnswers = {ui::mrCancel};
    EXPECT_FALSE(window.close());
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(
        dialogs.Messages[0].Text, QStringLiteral("有2个文件尚未保存，是否在退出程序前先保存这些文件？"));
    EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("退出程序"));
    EXPECT_EQ(window.DocWindows().size(), 2);

    // No closes without saving. Both documents are freed in this close, so docA and docB must not
    // be used after it.
    dialogs.MessageAnswers = {ui::mrNo};
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.DocWindows().isEmpty());
    EXPECT_EQ(window.RecentFiles().Files(), (QStringList {a, b}));
}

} // namespace

// The first idle moment sends the soft-info request and starts the update check, each once
// per run; a reply that switches checks off afterwards stops further checks but not the one
// already running, whose newer version then questions every export.
TEST_F(MainWindowTest, TheFirstIdleMomentAsksForSoftInfoAndStartsTheUpdateCheckOnce)
{
    const testsupport::LoopbackServer& server = testsupport::LoopbackServer::Get();
    server.PutFile(QStringLiteral("GetJsbSoftInfo"),
        R"({"data":{"supportCheckVersion":false,"regKey":"Kys_9","customerService":"12345"}})");
    // The limits are process-wide, so the old ones are kept for the end of the test. Plain HTTP
    // has to be allowed because the loopback address comes from server.Http().
    const THttpGetLimits saved = DefaultHttpGetLimits();
    THttpGetLimits limits = saved;
    limits.Options.AllowHttp = true;
    limits.Options.ProxyType = 0;
    SetDefaultHttpGetLimits(limits);
    const QString softInfoKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\SoftInfo");
    // The base address must be in the registry before the first idle moment, when the request is
    // sent.
    ASSERT_TRUE(platform::Registry().writeString(
        softInfoKey, QStringLiteral("BaseUrl"), server.Http(QStringLiteral("/files"))));
    qputenv("FAKE_RENVANE_EXIT", "1");

    TFrmJsbMain window;
    window.SetUpdaterFileName(QStringLiteral(TENVORA_FAKE_RENVANE));
    EXPECT_TRUE(window.CanCheckAppVersion());
    EXPECT_FALSE(window.AppVersionCheck().AppVersionCheckStarted())
        << "nothing runs before the first idle moment";
    // The server is shared by the whole test process, so its log is counted as a difference from
    // here.
    const int requestsBefore = server.Log().size();

    platform::IdleHub::instance().runIdle();
    EXPECT_TRUE(window.AppVersionCheck().AppVersionCheckStarted());
    // Both answers arrive asynchronously and in no fixed order, so events are pumped until both
    // are in, with a limit of 15000 ms.
    pumpUntil(
        [&] { return window.SoftInfo().FSoftInfoGetted && window.AppVersionCheck().AppVersionChecked(); },
        15000);
    EXPECT_EQ(window.SoftInfo().FSoftRegKey, QStringLiteral("Kys_9"));
    EXPECT_FALSE(window.CanCheckAppVersion()) << "the reply switched checks off";
    EXPECT_TRUE(window.HasNewVersion()) << "the check already running still told its answer";
    EXPECT_EQ(window.GetAppVersionCheckStatus(), 1);

    // Later idle moments send nothing more.
    for (int i = 0; i < 3; ++i)
        platform::IdleHub::instance().runIdle();
    // Waiting for running requests comes before the count; a second request still on its way would
    // otherwise go unnoticed. One logged request in total is the expected result.
    EXPECT_TRUE(THTTPGet::WaitAllEnded(10000));
    EXPECT_EQ(server.Log().size() - requestsBefore, 1);

    ui::TScriptedDialogs dialogs;
    dialogs.MessageAnswers = {ui::mrYes};
    // Yes means that the user wants to install first, so the answer to the exporter is false.
    EXPECT_FALSE(window.ConfirmInstallNewVersion()) << "Yes stops the export";
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("当前软件已有新版本可用，是否先安装新版本？"));
    qunsetenv("FAKE_RENVANE_EXIT");
    platform::Registry().deleteValue(softInfoKey, QStringLiteral("BaseUrl"));
    SetDefaultHttpGetLimits(saved);
}

// The tool and help menus: with no update assistant the about box offers no version check;
// with no contact "呼叫客服" says the function is coming.
TEST_F(MainWindowTest, ToolAndHelpMenusReachThePricingProgramServiceAndAboutBox)
{
    TFrmJsbMain window;
    // The path lies in the private folder, where no such file was made, so the result does not
    // depend on what the machine has installed.
    window.SetUpdaterFileName(FHome.filePath(QStringLiteral("no-such-assistant")));
    QStringList menus;
    for (QAction* action : window.menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus.mid(menus.size() - 3),
        (QStringList {QStringLiteral("工具"), QStringLiteral("窗口(&W)"), QStringLiteral("帮助(&H）")}));
    EXPECT_EQ(window.actOpenKYS()->text(), QStringLiteral("打开计价软件"));

    ui::TScriptedDialogs dialogs;
    // Starts as true so that the test fails if the box does not open. The value is copied out
    // because the box is reachable just while the modal action runs.
    bool checkOffered = true;
    dialogs.ModalActions.push_back(
        [&](QDialog& box) { checkOffered = static_cast<ui::TAboutBox&>(box).actCheckVersion->isEnabled(); });
    window.actAbout()->trigger();
    EXPECT_EQ(dialogs.ModalTitles.size(), 1);
    EXPECT_FALSE(checkOffered);

    window.actCallService()->trigger();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("功能即将推出"));
}
