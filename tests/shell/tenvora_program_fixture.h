// The Tenvora program started as a user starts it, offscreen, over a private home and private XDG
// folders with a fake cloud client, for the tests of the program itself and of its installation.
#pragma once

#include "action_log_test_helpers.h"
#include "uDmlValue.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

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
    void start(const QString& argument, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        FProgram.setProcessEnvironment(FEnv);
        FProgram.setProcessChannelMode(channels);
        FProgram.start(FProgramPath, {argument});
        ASSERT_TRUE(FProgram.waitForStarted(10000));
    }
    QList<QPair<QString, QString>> actions(size_t count, int ms)
    {
        return LoggedActions(*FClient, count, ms);
    }
    // Makes a saved, empty tender document under the private home.
    QString sampleFile()
    {
        const QString sample = FHome.filePath(QStringLiteral("docs/sample.kjsb"));
        QDir().mkpath(FHome.filePath(QStringLiteral("docs")));
        TDmlValue vf;
        vf.OpenAsNew(vfkZb);
        vf.sd.DatabaseName = sample;
        EXPECT_TRUE(vf.sd.Save());
        return sample;
    }
    QString recentList() const
    {
        return FHome.filePath(QStringLiteral("XDG_DATA_HOME/筑衡技术标/RecentlyFiles.txt"));
    }

    // The program started: the build's own, or an installed one.
    QString FProgramPath = QStringLiteral(TENVORA_PROGRAM);
    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
    std::unique_ptr<FakeCloudClient> FClient;
    QProcess FProgram;
};
