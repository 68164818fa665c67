// The update check against a stand-in update assistant: only exit code 1 means a newer version,
// other codes are stored, and a hanging or crashing assistant neither blocks nor breaks the tool.
#include "uAppVersionCheck.h"
#include "uDialogSeam.h"
#include "uRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs TAppVersionCheck against a small program whose path is compiled in and whose behaviour is
// steered through environment variables that the child process inherits. The fixture names a file
// for the arguments, each test chooses an exit mode before a check starts, and the resulting code
// is then read back through the check object. Blocking, background and hanging runs are covered in
// turn. The last test stands apart: it starts no process and only reads time limits from an
// ini-backed registry.
const QString FakeRenvane = QStringLiteral(TENVORA_FAKE_RENVANE);

// Sets the stand-in's exit behaviour for this test and records its arguments.
class FakeRenvaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("FAKE_RENVANE_ARGS", QFile::encodeName(dir.path() + QStringLiteral("/args")));
    }
    // The environment belongs to the whole test process, so both variables are removed here;
    // otherwise a mode left by one test would steer the next.
    void TearDown() override
    {
        qunsetenv("FAKE_RENVANE_EXIT");
        qunsetenv("FAKE_RENVANE_ARGS");
    }
    // Has to be called before the check starts its process: a child gets a copy of the environment
    // at launch, so a later change does not reach it.
    static void exitWith(const char* mode) { qputenv("FAKE_RENVANE_EXIT", mode); }
    // Empty when the file cannot be opened, for instance because no assistant has written it yet.
    QByteArray arguments() const
    {
        QFile file(dir.path() + QStringLiteral("/args"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(FakeRenvaneTest, OnlyExitCodeOneIsANewerVersion)
{
    struct Case {
        const char* mode;
        bool produced;
        uint32_t status;
        bool newer;
    };
    // "0" and "crash" both end with status 0; only `produced` tells a real answer of 0 from a run
    // that gave none.
    const Case cases[] = {
        {"0", true, 0, false},
        {"1", true, 1, true},
        {"2", true, 2, false},
        {"crash", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        exitWith(c.mode);
        // A fresh object for each mode, so no stored code carries over from the case before.
        TAppVersionCheck check(FakeRenvane);
        EXPECT_TRUE(check.CanCheckAppVersion(true));
        EXPECT_FALSE(check.CanCheckAppVersion(false));
        // This call comes first because it runs the assistant; the two checks below read what it
        // stored.
        EXPECT_EQ(check.GetAppVersionCheckStatus(), c.status);
        EXPECT_EQ(check.AppVersionChecked(), c.produced);
        EXPECT_EQ(check.HasNewAppVersion(), c.newer);
    }
    EXPECT_TRUE(arguments().startsWith("Tenvora\n")) << "the assistant runs with the application code alone";
}

TEST_F(FakeRenvaneTest, AMissingAssistantTurnsTheCheckOff)
{
    TAppVersionCheck check(dir.path() + QStringLiteral("/Renvane"));
    EXPECT_FALSE(check.CanCheckAppVersion(true));
    int code = -7;
    EXPECT_FALSE(check.CheckAppVersion(code));
    EXPECT_EQ(check.GetAppVersionCheckStatus(), 0u);
    // True lets the export go on, so a missing assistant does not hold it up.
    EXPECT_TRUE(check.ConfirmInstallNewVersion());
}

TEST_F(FakeRenvaneTest, TheBackgroundCheckStoresItsCodeOnTheMainThreadOnce)
{
    exitWith("2");
    TAppVersionCheck check(FakeRenvane);
    check.StartCheckAppVersion();
    EXPECT_TRUE(check.AppVersionCheckStarted());
    QElapsedTimer timer;
    timer.start();
    // The code arrives through the event loop, so events must be pumped here. After 10 s the loop
    // gives up and the expectations below fail instead of the test hanging.
    while (!check.AppVersionChecked() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(check.AppVersionCheckStatus(), 2u);
    EXPECT_FALSE(check.HasNewAppVersion());
    ui::TScriptedDialogs dialogs;
    EXPECT_TRUE(check.ConfirmInstallNewVersion()) << "2 is stored and nothing is asked";
    EXPECT_TRUE(dialogs.Messages.empty());
    exitWith("1");
    check.StartCheckAppVersion();
    EXPECT_FALSE(check.CheckRunning()) << "the background check runs once per run";
}

TEST_F(FakeRenvaneTest, WithANewerVersionYesStopsTheExport)
{
    exitWith("1");
    TAppVersionCheck check(FakeRenvane);
    ASSERT_EQ(check.GetAppVersionCheckStatus(), 1u);
    for (int answer : {ui::mrNo, ui::mrYes}) {
        ui::TScriptedDialogs dialogs;
        dialogs.MessageAnswers.push_back(answer);
        // No gives true and the export continues; Yes gives false. The same check object asks
        // again on the second pass.
        EXPECT_EQ(check.ConfirmInstallNewVersion(), answer == ui::mrNo);
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("当前软件已有新版本可用，是否先安装新版本？"));
        EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("提示"));
    }
}

TEST_F(FakeRenvaneTest, AHangingAssistantKeepsEventsFlowingAndIsKilled)
{
    exitWith("hang");
    TAppVersionCheck check(FakeRenvane, 600);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer timer;
    timer.start();
    int code = -1;
    EXPECT_FALSE(check.CheckAppVersion(code)) << "the synchronous wait ends at its limit";
    EXPECT_LT(timer.elapsed(), 5000);
    // A 50 ms ticker could fire about 12 times in the 600 ms limit; asking for 5 leaves room for a
    // busy machine. A wait that processed no events would leave the count at 0.
    EXPECT_GE(ticks, 5) << "the user interface stayed responsive";
    // A background check still waiting at exit is killed with its owner.
    {
        TAppVersionCheck background(FakeRenvane);
        background.StartCheckAppVersion();
        QThread::msleep(100);
        EXPECT_TRUE(background.CheckRunning());
        // Restarted as the last step of the scope, so the time measured below is that of the
        // destructor alone.
        timer.restart();
    }
    EXPECT_LT(timer.elapsed(), 3000);
}

} // namespace

TEST(AppVersionCheckSettings, TimeOutsComeFromTheSettingsWithinTheirRange)
{
    QTemporaryDir dir;
    const QString key = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\Update");
    const struct {
        const char* sync;
        const char* background;
        int wantSync;
        int wantBackground;
    } cases[] = {
        {nullptr, nullptr, 120000, 600000},
        {"5000", " 90000 ", 5000, 90000},
        {"abc", "-1", 120000, 600000},
        {"999999999", "0", 120000, 600000},
    };
    for (const auto& c : cases) {
        platform::Registry registry(dir.filePath(QStringLiteral("user.ini")), QString());
        // The cases share one ini file, so values written by an earlier case are removed before a
        // null can stand for an absent one.
        registry.deleteValue(key, QStringLiteral("SyncTimeoutMs"));
        registry.deleteValue(key, QStringLiteral("BackgroundTimeoutMs"));
        if (c.sync)
            registry.writeString(key, QStringLiteral("SyncTimeoutMs"), QString::fromLatin1(c.sync));
        if (c.background)
            registry.writeString(
                key, QStringLiteral("BackgroundTimeoutMs"), QString::fromLatin1(c.background));
        const TAppVersionCheckSettings settings = ReadAppVersionCheckSettings(registry);
        EXPECT_EQ(settings.SyncTimeoutMs, c.wantSync) << (c.sync ? c.sync : "absent");
        EXPECT_EQ(settings.BackgroundTimeoutMs, c.wantBackground) << (c.background ? c.background : "absent");
    }
}
