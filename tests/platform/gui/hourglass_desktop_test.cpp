// The hourglass restores the cursor however its scope ends; the desktop fake records requests;
// the real desktop opens through xdg-open, waits for its answer and says why nothing opened.
#include "../../support/uScopedEnvironment.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uHourglass.h"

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
    explicit InstalledDesktop(int waitMs)
        : desktop_(waitMs)
    {
        setDesktop(&desktop_);
    }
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
    // Installs xdg-open as `script` (a whole script) and clears its note.
    void install(const QString& script)
    {
        QFile::remove(note());
        QFile opener(bin_ + QStringLiteral("/xdg-open"));
        opener.open(QIODevice::WriteOnly | QIODevice::Truncate);
        opener.write(script.toUtf8());
        opener.close();
        opener.setPermissions(opener.permissions() | QFile::ExeOwner);
    }
    // A shell script that notes the argument it was given, then runs `body`.
    QString noting(const QString& body) const
    {
        return QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n%2\n").arg(note(), body);
    }
    // What the last xdg-open was given; empty when it did not run.
    QString noted() const
    {
        QFile file(note());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString note() const { return dir_.filePath(QStringLiteral("argument")); }

private:
    QTemporaryDir dir_;
    QString bin_;
};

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
    InstalledDesktop real(20000);
    platform::CollectingDiagnostics diagnostics;

    EXPECT_FALSE(OpenFileOrSay(file));
    EXPECT_EQ(desktop().lastFailure(), kNoOpenerText);
    EXPECT_EQ(diagnostics.texts(), QStringList {kNoOpenerText + u'\n' + file});
}

// The real desktop waits for xdg-open's answer and tells each failure in the user's words, with
// the folder it tried (not the file shown in it) on a line of its own. xdg-utils' exit codes: 1
// a wrong command line, 2 no such file, 3 no tool ("no method available", as under a window
// manager with no file manager), 4 the action failed.
TEST(Desktop, RealDesktopWaitsForXdgOpenAndSaysWhyNothingOpened)
{
    FakeOpener opener;
    const QString folder = opener.path(QStringLiteral("导出"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString package = folder + QStringLiteral("/工程.CZB");
    QFile(package).open(QIODevice::WriteOnly);
    ScopedEnvironment path("PATH", opener.bin());
    // Long enough that a slow start on a busy machine is still waited for.
    InstalledDesktop real(20000);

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
        {"cannot start", QStringLiteral("#!/nonexistent/interpreter\n"),
            QStringLiteral("无法打开：xdg-open未能启动")},
    };
    for (const Case& c : cases) {
        opener.install(c.Script);
        platform::CollectingDiagnostics diagnostics;
        EXPECT_EQ(ShowInFileManagerOrSay(package), c.Failure.isEmpty()) << c.Label;
        EXPECT_EQ(desktop().lastFailure(), c.Failure) << c.Label;
        const QStringList said
            = c.Failure.isEmpty() ? QStringList() : QStringList {c.Failure + u'\n' + folder};
        EXPECT_EQ(diagnostics.texts(), said) << c.Label;
        if (c.Script.startsWith(QStringLiteral("#!/bin/sh")))
            EXPECT_EQ(opener.noted(), folder) << c.Label;
    }

    // A URL goes as its encoded text.
    opener.install(opener.noting(QStringLiteral("exit 0")));
    EXPECT_TRUE(OpenUrlOrSay(QUrl(QStringLiteral("https://example.com/a b?c=中"))));
    EXPECT_EQ(opener.noted(), QStringLiteral("https://example.com/a%20b?c=%E4%B8%AD"));
}

// An xdg-open still running when the wait ends (a plain window manager's xdg-open waits for the
// application it started) counts as opened and is left running; the windows stay responsive
// meanwhile.
TEST(Desktop, RealDesktopLeavesAnOpenerThatOutrunsTheWait)
{
    FakeOpener opener;
    const QString pidFile = opener.path(QStringLiteral("pid"));
    opener.install(opener.noting(QStringLiteral("echo $$ > '%1'\nexec /bin/sleep 30").arg(pidFile)));
    ScopedEnvironment path("PATH", opener.bin());
    InstalledDesktop real(500);
    platform::CollectingDiagnostics diagnostics;
    bool ticked = false;
    QTimer::singleShot(50, [&] { ticked = true; });

    EXPECT_TRUE(OpenFolderOrSay(opener.bin()));
    EXPECT_EQ(desktop().lastFailure(), QString());
    EXPECT_TRUE(diagnostics.texts().isEmpty());
    EXPECT_TRUE(ticked) << "the event loop did not run while xdg-open was waited for";
    // On a busy machine the script may note its process after the wait has ended.
    qint64 id = 0;
    for (const QDeadlineTimer started(10000); id <= 0 && !started.hasExpired(); QThread::msleep(20)) {
        QFile pid(pidFile);
        if (pid.open(QIODevice::ReadOnly))
            id = pid.readAll().trimmed().toLongLong();
    }
    ASSERT_GT(id, 0) << "xdg-open did not start";
    EXPECT_EQ(::kill(pid_t(id), 0), 0) << "xdg-open was not left running";
    // Once it ends, it is reaped and its process object goes.
    ::kill(pid_t(id), SIGTERM);
    const QDeadlineTimer deadline(10000);
    while (::kill(pid_t(id), 0) == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(::kill(pid_t(id), 0), 0) << "xdg-open was not reaped once it ended";
}
