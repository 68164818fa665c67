// The real program in resident mode: a verified installer is started with "/u" and an
// unverified one never; one resident instance per application word; SIGTERM ends it.
#include "uSingleInstance.h"
#include "updater_test_helpers.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace updater_test;

namespace {

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

qint64 lockHolder()
{
    QFile file(platform::NamedLock::lockPath(QStringLiteral("Keltostar-Updater")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

void startResident(QProcess& process)
{
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(TENVORA_RENVANE_BINARY), {});
    ASSERT_TRUE(process.waitForStarted(5000));
}

} // namespace

TEST(ResidentProcessTest, StartsOnlyAVerifiedInstallerWithU)
{
    LoopbackServer& server = LoopbackServer::Get();
    TestHome home;
    home.Set(QStringLiteral("ConfigUrl"), server.Https(QStringLiteral("/files/%s.xml")));
    home.Set(QStringLiteral("CaBundle"), server.CaFile());
    home.Set(QStringLiteral("FirstWaitMs"), QStringLiteral("0"));
    home.Set(QStringLiteral("UnattendedInstall"), QStringLiteral("1"));
    const QString record = home.Path() + QStringLiteral("/installer-args.txt");
    const QByteArray script = "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + QFile::encodeName(record) + "'\n";
    const QString sha
        = QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex());
    const QString good = QStringLiteral("Good%1").arg(::getpid()),
                  bad = QStringLiteral("Bad%1").arg(::getpid());
    server.PutFile(good + QStringLiteral("_setup.sh"), script);
    server.PutFile(good + QStringLiteral(".xml"),
        Manifest(QStringLiteral("2.0"), server.Https(QStringLiteral("/files/%1_setup.sh").arg(good)),
            QStringLiteral("SHA256=\"%1\"").arg(sha)));
    server.PutFile(bad + QStringLiteral(".xml"),
        Manifest(QStringLiteral("2.0"), server.Https(QStringLiteral("/files/%1_setup.sh").arg(good)),
            QStringLiteral("SHA256=\"%1\"").arg(QString(64, QLatin1Char('1')))));
    home.AddApp(good, QStringLiteral("1.0"));
    home.AddApp(bad, QStringLiteral("1.0"));

    QProcess resident;
    startResident(resident);
    EXPECT_TRUE(waitFor([&] { return QFile::exists(record); }, 15000));
    ::kill(static_cast<pid_t>(resident.processId()), SIGTERM);
    EXPECT_TRUE(resident.waitForFinished(5000));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        QString::fromUtf8(file.readAll()), home.UpdaterFolder() + good + QStringLiteral("_2.0.exe|/u|"));
    EXPECT_FALSE(QFile::exists(home.UpdaterFolder() + bad + QStringLiteral("_2.0.exe")));
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("SHA256 ")));
}

TEST(ResidentProcessTest, OneResidentPerApplicationWordAndSigtermEndsItQuickly)
{
    TestHome home;
    QProcess first;
    startResident(first);
    ASSERT_TRUE(waitFor([&] { return lockHolder() == first.processId(); }, 10000));

    qint64 elapsed = 0;
    EXPECT_EQ(RunRenvane({}, 10000, &elapsed), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(lockHolder()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(5000));
    // Ends at once instead of finishing its 4-hour wait; the bound leaves room for a loaded
    // machine and the sanitizers' exit-time checks.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(first.exitCode(), 0);

    QProcess second;
    startResident(second);
    EXPECT_TRUE(waitFor([&] { return lockHolder() == second.processId(); }, 10000));
    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    EXPECT_TRUE(second.waitForFinished(5000));
}

// A SIGTERM that comes as soon as the resident holds its lock, while it still makes its
// application object, ends it as after a normal close rather than killing it.
TEST(ResidentProcessTest, SigtermWhileTheResidentStartsEndsItCleanly)
{
    TestHome home;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        QProcess resident;
        startResident(resident);
        ASSERT_TRUE(waitFor([&] { return lockHolder() == resident.processId(); }, 10000));
        ::kill(static_cast<pid_t>(resident.processId()), SIGTERM);
        ASSERT_TRUE(resident.waitForFinished(10000));
        EXPECT_EQ(resident.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(resident.exitCode(), 0);
    }
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("Exit")));
}
