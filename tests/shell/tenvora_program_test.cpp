// The Tenvora program itself, offscreen, over private home and XDG folders with a fake cloud
// client: the command-line file is opened, logged after the start and kept in the recent list;
// a missing one opens nothing and only the start is logged.
#include "action_log_test_helpers.h"
#include "uDmlValue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

class TenvoraProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        FEnv = QProcessEnvironment::systemEnvironment();
        for (const char* name :
            {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
            const QString path = FHome.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            FEnv.insert(QString::fromLatin1(name), path);
        }
        const QString runtime = FHome.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        FEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FClient = std::make_unique<FakeCloudClient>(
            runtime + QStringLiteral("/KeltoCloud2018MainFormOfAllRight"), true);
    }
    void TearDown() override
    {
        if (FProgram.state() != QProcess::NotRunning) {
            FProgram.terminate();
            if (!FProgram.waitForFinished(10000))
                FProgram.kill();
            FProgram.waitForFinished(5000);
        }
    }
    void start(const QString& argument)
    {
        FProgram.setProcessEnvironment(FEnv);
        FProgram.setProcessChannelMode(QProcess::ForwardedChannels);
        FProgram.start(QStringLiteral(TENVORA_PROGRAM), {argument});
        ASSERT_TRUE(FProgram.waitForStarted(10000));
    }
    // The actions and their parameters the program has logged after waiting for `count`.
    QList<QPair<QString, QString>> actions(size_t count, int ms)
    {
        return LoggedActions(*FClient, count, ms);
    }
    QString recentList() const
    {
        return FHome.filePath(QStringLiteral("XDG_DATA_HOME/筑衡技术标/RecentlyFiles.txt"));
    }

    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
    std::unique_ptr<FakeCloudClient> FClient;
    QProcess FProgram;
};

} // namespace

TEST_F(TenvoraProgram, CommandLineFileIsOpenedLoggedAndRemembered)
{
    const QString sample = FHome.filePath(QStringLiteral("docs/sample.kjsb"));
    QDir().mkpath(FHome.filePath(QStringLiteral("docs")));
    {
        TDmlValue vf;
        vf.OpenAsNew(vfkZb);
        vf.sd.DatabaseName = sample;
        ASSERT_TRUE(vf.sd.Save());
    }
    start(sample);
    const auto logged = actions(2, 60000);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0].first, QStringLiteral("OpenApp"));
    EXPECT_EQ(logged[1], qMakePair(QStringLiteral("OpenFile"), QStringLiteral("sample.kjsb")));
    QElapsedTimer wait;
    wait.start();
    QFile list(recentList());
    while (!list.exists() && wait.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(list.readAll().contains(sample.toUtf8()));
}

TEST_F(TenvoraProgram, MissingCommandLineFileOnlyLogsTheStart)
{
    start(FHome.filePath(QStringLiteral("docs/none.kjsb")));
    ASSERT_EQ(actions(1, 60000).size(), 1);
    // Long enough for an open to have been logged.
    QThread::msleep(1500);
    const auto logged = actions(1, 0);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].first, QStringLiteral("OpenApp"));
    EXPECT_FALSE(QFileInfo::exists(recentList()));
    EXPECT_EQ(FProgram.state(), QProcess::Running);
}
