// Special folders, lock files with the holder's pid, and starting programs without a shell.
#include "uProcess.h"
#include "uSingleInstance.h"
#include "uSpecialFolders.h"

#include "../support/uScopedEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(SpecialFoldersTest, UpdaterFolderIsPrivateUnderTheStateHome)
{
    QTemporaryDir dir;
    ScopedEnvironment state("XDG_STATE_HOME", dir.path());
    const QString folder = platform::SpecialFolders::updaterFolder(QStringLiteral("Keltostar"));
    EXPECT_EQ(folder, dir.path() + QStringLiteral("/Keltostar/Updater/"));
    // In Qt's permission flags 0x0070 is the group and 0x0007 everyone else, so the mask leaves
    // out the owner's bits.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    // The XDG rules allow only absolute paths here, so a relative value must not be used as the
    // base.
    ScopedEnvironment relative("XDG_STATE_HOME", QStringLiteral("relative/path"));
    EXPECT_TRUE(platform::SpecialFolders::localAppData().startsWith(QLatin1Char('/')));
}

TEST(NamedLockTest, OneHolderAtATimeWithItsPidInTheFile)
{
    QTemporaryDir dir;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path());
    auto first = platform::NamedLock::acquire(QStringLiteral("Keltostar/Updater"));
    ASSERT_TRUE(first);
    QFile file(platform::NamedLock::lockPath(QStringLiteral("Keltostar/Updater")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the pid as decimal text, readable by others while the lock is held.
    EXPECT_EQ(file.readAll().trimmed().toLongLong(), static_cast<qint64>(getpid()));
    // The refusal holds within one process too: the second attempt comes from the holder's own
    // process.
    EXPECT_FALSE(platform::NamedLock::acquire(QStringLiteral("Keltostar/Updater"), 30));
    // The lock goes with its object, so it must be dropped before the next attempt can succeed.
    first.reset();
    EXPECT_TRUE(platform::NamedLock::acquire(QStringLiteral("Keltostar/Updater")));
}

TEST(ProcessTest, StartsWithAnArgumentVectorAndWaitsWithATimeOut)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    // A shell that parsed this text would split it at the semicolon and create the file pwned.
    // Passed as one argument it arrives whole, blanks included.
    const QString hostile = QStringLiteral("a b; touch %1/pwned").arg(dir.path());
    const platform::ProcessInfo started = platform::StartProgram(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"), hostile,
            out});
    ASSERT_GT(started.pid, 0);
    // The start does not wait for the program to end, so the output is polled for up to 200 * 10
    // ms = 2 s. A file not there yet has size 0 as well.
    for (int i = 0; i < 200 && QFileInfo(out).size() == 0; ++i)
        QThread::msleep(10);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), hostile);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    // A program that cannot be started is told by pid 0.
    EXPECT_EQ(platform::StartProgram(dir.filePath(QStringLiteral("missing")), {}).pid, 0);

    EXPECT_EQ(platform::RunProgram(
                  QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, 5000),
        3);
    // Running out of time gives no value at all, which keeps it apart from any exit code, such as
    // the 3 above.
    EXPECT_FALSE(platform::RunProgram(QStringLiteral("/bin/sleep"), {QStringLiteral("5")}, 100).has_value());
}
