// The hourglass restores the cursor however its scope ends; the desktop fake records requests;
// the real desktop opens through xdg-open and says so when there is none.
#include "../../support/uScopedEnvironment.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uHourglass.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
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

// The real desktop hands a file to xdg-open, found on the PATH. Without one (xdg-utils not
// installed, and no web browser for Qt to fall back on) nothing opens, and the user is told that
// xdg-open is missing rather than that no application takes the file; with one, a failure is not
// put on it.
TEST(Desktop, RealDesktopOpensThroughXdgOpenAndNamesItWhenMissing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("清单.xlsx"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ScopedEnvironment path("PATH", bin);
    ScopedEnvironment browser("BROWSER", QString());
    platform::CollectingDiagnostics diagnostics;

    EXPECT_FALSE(OpenFileOrSay(file));
    EXPECT_EQ(desktop().lastFailure(), kNoOpenerText);
    EXPECT_EQ(diagnostics.texts(), QStringList {kNoOpenerText + u'\n' + file});

    // A stand-in xdg-open that notes what it was handed.
    const QString noted = dir.filePath(QStringLiteral("opened"));
    QFile opener(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write(
        QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && /bin/mv '%1.part' '%1'\n").arg(noted).toUtf8());
    opener.close();
    opener.setPermissions(opener.permissions() | QFile::ExeOwner);
    diagnostics.entries.clear();
    if (!OpenFileOrSay(file)) {
        EXPECT_EQ(desktop().lastFailure(), QString());
        EXPECT_EQ(diagnostics.texts(), QStringList {QStringLiteral("无法打开\n") + file});
        GTEST_SKIP() << "the platform plugin (" << QGuiApplication::platformName().toStdString()
                     << ") opens no documents itself, so xdg-open is not started";
    }
    EXPECT_EQ(desktop().lastFailure(), QString());
    EXPECT_TRUE(diagnostics.texts().isEmpty());
    // It runs apart from the program: its note comes when it comes.
    const QDeadlineTimer deadline(30000);
    while (!QFile::exists(noted) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile note(noted);
    ASSERT_TRUE(note.open(QIODevice::ReadOnly)) << "xdg-open was not started";
    EXPECT_EQ(note.readAll(), QUrl::fromLocalFile(file).toEncoded());
}
