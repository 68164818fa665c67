// The hourglass restores the cursor however its scope ends; the desktop fake records requests;
// the real desktop opens through xdg-open without waiting for it, reads its answer whenever it
// comes and says why nothing opened, and leaves an xdg-open that outlives the program running.
#include "../../support/uScopedEnvironment.h"
#include "shell/child_test_helpers.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uHourglass.h"
#include "uProcess.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform::gui;

namespace {

Qt::CursorShape overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BlankCursor;
}

} // namespace

TEST(Hourglass, RestoredAfterNestedGuardsAndAfterAnException)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        THourglass outer;
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        {
            THourglass inner;
            EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        }
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    EXPECT_THROW(
        {
            THourglass outer;
            THourglass inner;
            throw std::runtime_error("work failed");
        },
        std::runtime_error);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Desktop, FakeRecordsRequestsAndAnswersAsTold)
{
    using Kind = RecordingDesktop::Kind;
    IDesktop* real = &desktop();
    {
        RecordingDesktop fake;
        EXPECT_EQ(&desktop(), &fake);
        EXPECT_TRUE(desktop().openFile(QStringLiteral("/tmp/招标文件.pdf")));
        EXPECT_TRUE(desktop().openUrl(QUrl(QStringLiteral("https://example.com/a?b=1"))));
        fake.Answer = false;
        EXPECT_FALSE(desktop().openFolder(QStringLiteral("/tmp/out")));
        EXPECT_FALSE(desktop().showInFileManager(QStringLiteral("/tmp/out/a.zip")));
        const std::vector<RecordingDesktop::Request> expected = {
            {Kind::File, QStringLiteral("/tmp/招标文件.pdf")},
            {Kind::Url, QStringLiteral("https://example.com/a?b=1")},
            {Kind::Folder, QStringLiteral("/tmp/out")},
            {Kind::ShowInFileManager, QStringLiteral("/tmp/out/a.zip")},
        };
        EXPECT_EQ(fake.requests, expected);
    }
    EXPECT_EQ(&desktop(), real);
    EXPECT_FALSE(desktop().openUrl(QUrl())); // nothing to open
}

namespace {

// The real desktop installed for one scope.
class InstalledDesktop {
public:
    InstalledDesktop() { setDesktop(&desktop_); }
    ~InstalledDesktop() { setDesktop(nullptr); }
    InstalledDesktop(const InstalledDesktop&) = delete;
    InstalledDesktop& operator=(const InstalledDesktop&) = delete;

private:
    XdgDesktop desktop_;
};

// A folder with a stand-in xdg-open, the only program on the PATH, and its notes.
class FakeOpener {
public:
    FakeOpener()
        : bin_(dir_.filePath(QStringLiteral("bin")))
    {
        QDir().mkpath(bin_);
    }
    QString bin() const { return bin_; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Installs xdg-open as `script` (a whole script) and clears its notes.
    void install(const QString& script)
    {
        QFile::remove(note());
        QFile::remove(pidFile());
        QFile::remove(releaseFile());
        QFile opener(bin_ + QStringLiteral("/xdg-open"));
        opener.open(QIODevice::WriteOnly | QIODevice::Truncate);
        opener.write(script.toUtf8());
        opener.close();
        opener.setPermissions(opener.permissions() | QFile::ExeOwner);
    }
    // A shell script that notes the argument it was given and its process, then runs `body`.
    QString noting(const QString& body) const
    {
        return QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\necho $$ > '%2'\n%3\n")
            .arg(note(), pidFile(), body);
    }
    // The body of an xdg-open that answers only once released, then ends with `exitCode`.
    QString waitingForRelease(int exitCode) const
    {
        return QStringLiteral("while [ ! -e '%1' ]; do /bin/sleep 0.05; done\nexit %2")
            .arg(releaseFile())
            .arg(exitCode);
    }
    void release() const { QFile(releaseFile()).open(QIODevice::WriteOnly); }
    // What the last xdg-open was given; empty when it did not run.
    QString noted() const
    {
        QFile file(note());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The last xdg-open's process, once it has noted it (0 after 10 s without).
    qint64 waitForPid() const
    {
        for (const QDeadlineTimer started(10000); !started.hasExpired(); QThread::msleep(20)) {
            QFile file(pidFile());
            if (file.open(QIODevice::ReadOnly)) {
                if (const qint64 id = file.readAll().trimmed().toLongLong(); id > 0)
                    return id;
            }
        }
        return 0;
    }

private:
    QString note() const { return dir_.filePath(QStringLiteral("argument")); }
    QString pidFile() const { return dir_.filePath(QStringLiteral("pid")); }
    QString releaseFile() const { return dir_.filePath(QStringLiteral("release")); }

    QTemporaryDir dir_;
    QString bin_;
};

// Runs the event loop until every xdg-open started has answered; false after 20 s.
bool SettleOpeners()
{
    for (const QDeadlineTimer deadline(20000); platform::WatchedProgramsRunning() > 0;) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

// Runs the event loop for `ms` (the windows of a program stay responsive meanwhile).
void RunLoopFor(int ms)
{
    for (const QDeadlineTimer deadline(ms); !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Without xdg-open on the PATH (xdg-utils not installed, and no web browser for Qt to fall back
// on) nothing opens, and the user is told that xdg-open is missing rather than that no
// application takes the file.
TEST(Desktop, RealDesktopNamesAMissingXdgOpen)
{
    FakeOpener opener;
    const QString file = opener.path(QStringLiteral("清单.xlsx"));
    QFile(file).open(QIODevice::WriteOnly);
    ScopedEnvironment path("PATH", opener.bin());
    ScopedEnvironment browser("BROWSER", QString());
    InstalledDesktop real;
    platform::CollectingDiagnostics diagnostics;

    EXPECT_FALSE(OpenFileOrSay(file));
    EXPECT_EQ(desktop().lastFailure(), kNoOpenerText);
    EXPECT_EQ(diagnostics.texts(), QStringList {kNoOpenerText + u'\n' + file});
}

// The real desktop reads xdg-open's answer and tells each failure in the user's words, with the
// folder it tried (not the file shown in it) on a line of its own. xdg-utils' exit codes: 1 a
// wrong command line, 2 no such file, 3 no tool ("no method available", as under a window manager
// with no file manager), 4 the action failed. An xdg-open that cannot start is told at once.
TEST(Desktop, RealDesktopSaysWhyNothingOpened)
{
    FakeOpener opener;
    const QString folder = opener.path(QStringLiteral("导出"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString package = folder + QStringLiteral("/工程.CZB");
    QFile(package).open(QIODevice::WriteOnly);
    ScopedEnvironment path("PATH", opener.bin());
    InstalledDesktop real;

    struct Case {
        const char* Label;
        QString Script;
        QString Failure; // empty: opened
    };
    const Case cases[] = {
        {"opened", opener.noting(QStringLiteral("exit 0")), QString()},
        {"wrong command line", opener.noting(QStringLiteral("exit 1")),
            QStringLiteral("无法打开：xdg-open出错（退出码1）")},
        {"no such file", opener.noting(QStringLiteral("exit 2")),
            QStringLiteral("无法打开：文件或文件夹不存在")},
        {"no method available",
            opener.noting(
                QStringLiteral("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3")),
            QStringLiteral("无法打开：系统中没有能打开它的程序")},
        {"action failed", opener.noting(QStringLiteral("exit 4")),
            QStringLiteral("无法打开：打开它的程序报告失败")},
        {"killed", opener.noting(QStringLiteral("kill -KILL $$")),
            QStringLiteral("无法打开：xdg-open异常结束")},
    };
    for (const Case& c : cases) {
        opener.install(c.Script);
        platform::CollectingDiagnostics diagnostics;
        EXPECT_TRUE(ShowInFileManagerOrSay(package)) << c.Label;
        EXPECT_EQ(desktop().lastFailure(), QString()) << c.Label;
        ASSERT_TRUE(SettleOpeners()) << c.Label << ": xdg-open never answered";
        const QStringList said
            = c.Failure.isEmpty() ? QStringList() : QStringList {c.Failure + u'\n' + folder};
        EXPECT_EQ(diagnostics.texts(), said) << c.Label;
        EXPECT_EQ(opener.noted(), folder) << c.Label;
    }

    opener.install(QStringLiteral("#!/nonexistent/interpreter\n"));
    platform::CollectingDiagnostics diagnostics;
    EXPECT_FALSE(ShowInFileManagerOrSay(package));
    const QString cannotStart = QStringLiteral("无法打开：xdg-open未能启动");
    EXPECT_EQ(desktop().lastFailure(), cannotStart);
    EXPECT_EQ(diagnostics.texts(), QStringList {cannotStart + u'\n' + folder});

    // A URL goes as its encoded text.
    opener.install(opener.noting(QStringLiteral("exit 0")));
    EXPECT_TRUE(OpenUrlOrSay(QUrl(QStringLiteral("https://example.com/a b?c=中"))));
    ASSERT_TRUE(SettleOpeners());
    EXPECT_EQ(opener.noted(), QStringLiteral("https://example.com/a%20b?c=%E4%B8%AD"));
}

// A request returns while xdg-open is still at work and the windows stay responsive; its answer
// is read whenever it comes: a failure told however late (xdg-open looking for the application
// takes seconds on a busy machine; 3.5 s here), an xdg-open that never answers left running and
// nothing said until it ends.
TEST(Desktop, RealDesktopReadsALateAnswerWhenItComes)
{
    FakeOpener opener;
    const QString file = opener.path(QStringLiteral("投标函.pdf"));
    QFile(file).open(QIODevice::WriteOnly);
    ScopedEnvironment path("PATH", opener.bin());
    InstalledDesktop real;
    platform::CollectingDiagnostics diagnostics;

    opener.install(opener.noting(opener.waitingForRelease(3)));
    const QDeadlineTimer asked(3500);
    EXPECT_TRUE(OpenFileOrSay(file));
    const qint64 late = opener.waitForPid();
    ASSERT_GT(late, 0) << "xdg-open did not start";
    EXPECT_EQ(::kill(pid_t(late), 0), 0) << "the request waited for xdg-open's answer";
    bool ticked = false;
    QTimer::singleShot(50, [&] { ticked = true; });
    RunLoopFor(int(asked.remainingTime()));
    EXPECT_TRUE(ticked);
    EXPECT_EQ(diagnostics.texts(), QStringList()) << "a failure was told before xdg-open answered";
    opener.release();
    ASSERT_TRUE(SettleOpeners()) << "xdg-open never answered";
    EXPECT_EQ(diagnostics.texts(),
        QStringList {QStringLiteral("无法打开：系统中没有能打开它的程序") + u'\n' + file});

    // One that never answers.
    diagnostics.entries.clear();
    opener.install(opener.noting(QStringLiteral("exec /bin/sleep 30")));
    EXPECT_TRUE(OpenFolderOrSay(opener.bin()));
    const qint64 hung = opener.waitForPid();
    ASSERT_GT(hung, 0) << "xdg-open did not start";
    RunLoopFor(300);
    EXPECT_EQ(::kill(pid_t(hung), 0), 0) << "xdg-open was not left running";
    EXPECT_EQ(platform::WatchedProgramsRunning(), 1);
    EXPECT_EQ(diagnostics.texts(), QStringList());
    // Ended from outside, it is reaped and said to have ended abnormally.
    ::kill(pid_t(hung), SIGTERM);
    ASSERT_TRUE(SettleOpeners());
    EXPECT_EQ(diagnostics.texts(),
        QStringList {QStringLiteral("无法打开：xdg-open异常结束") + u'\n' + opener.bin()});
}

namespace {

const char* const kOpenerChildVar = "TENVORA_DESKTOP_OPENER_FOLDER";

} // namespace

// A program that ends while its xdg-open still runs ends quietly (no word of a process destroyed
// while running) and leaves xdg-open running on its own, as the application it opens would be.
TEST(Desktop, AnOpenerOutlivesTheProgramQuietly)
{
    QTemporaryDir folder;
    QByteArray output;
    shelltest::RunTestInChild(QStringLiteral("DesktopChild.OpensThroughAnOpenerThatOutlivesIt"),
        kOpenerChildVar, folder.path(), 120000, 1, &output);
    EXPECT_FALSE(output.contains("Destroyed while process")) << output.toStdString();
    QFile pidFile(folder.filePath(QStringLiteral("pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 id = pidFile.readAll().trimmed().toLongLong();
    ASSERT_GT(id, 0);
    EXPECT_EQ(::kill(pid_t(id), 0), 0) << "xdg-open ended with the program";
    ::kill(pid_t(id), SIGKILL);
}

TEST(DesktopChild, OpensThroughAnOpenerThatOutlivesIt)
{
    const QString folder = qEnvironmentVariable(kOpenerChildVar);
    if (folder.isEmpty())
        GTEST_SKIP() << "run in its own process by Desktop.AnOpenerOutlivesTheProgramQuietly";
    const QString bin = folder + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile opener(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\necho $$ > '%1/pid'\nexec /bin/sleep 60 >/dev/null 2>&1\n")
                     .arg(folder)
                     .toUtf8());
    opener.close();
    opener.setPermissions(opener.permissions() | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin));
    InstalledDesktop real;
    EXPECT_TRUE(OpenFolderOrSay(folder));
    for (const QDeadlineTimer started(10000);
         !QFile::exists(folder + QStringLiteral("/pid")) && !started.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(platform::WatchedProgramsRunning(), 1);
}
