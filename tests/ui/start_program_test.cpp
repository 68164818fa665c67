// Starting the update assistant: the argument arrives as the first and only argument, its exit
// codes come back, a missing program gives nothing, and a sleeper times out while timers run.
#include "uStartProgram.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A shell script that exits with `code` only when it got exactly the argument "Tenvora".
QString HelperProgram(const QTemporaryDir& dir, const QString& name, const QString& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n[ $# -eq 1 ] && [ \"$1\" = Tenvora ] || exit 9\n" + body.toUtf8() + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(StartProgramTest, ExitCodesOfTheCheckArriveWithTheArgumentFirst)
{
    QTemporaryDir dir;
    for (const int code : {0, 1, 2}) {
        const QString program
            = HelperProgram(dir, QStringLiteral("renvane%1").arg(code), QStringLiteral("exit %1").arg(code));
        EXPECT_EQ(ui::WaitProgram(program, QStringLiteral("Tenvora"), 10000), code) << code;
        std::optional<int> later;
        bool called = false;
        auto started = ui::StartProgram(program, QStringLiteral("Tenvora"), 10000, [&](std::optional<int> c) {
            later = c;
            called = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 10000));
        EXPECT_EQ(later, code) << code;
    }
    // An argument a shell would split or run is one argument here, so the helper refuses it.
    const QString program = HelperProgram(dir, QStringLiteral("strict"), QStringLiteral("exit 0"));
    EXPECT_EQ(ui::WaitProgram(program, QStringLiteral("Tenvora; touch %1/pwned").arg(dir.path()), 10000), 9);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
}

TEST(StartProgramTest, MissingProgramGivesNoProcessAndNoExitCode)
{
    QTemporaryDir dir;
    EXPECT_FALSE(ui::WaitProgram(dir.filePath(QStringLiteral("Renvane")), QStringLiteral("Tenvora"), 5000));
    bool called = false;
    auto started = ui::StartProgram(dir.filePath(QStringLiteral("Renvane")), QStringLiteral("Tenvora"), 5000,
        [&](std::optional<int> code) {
            called = true;
            EXPECT_FALSE(code);
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
}

TEST(StartProgramTest, SleeperPastTheTimeOutFailsWhileTimersKeepFiring)
{
    QTemporaryDir dir;
    const QString program = HelperProgram(dir, QStringLiteral("sleeper"), QStringLiteral("exec sleep 30"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    EXPECT_FALSE(ui::WaitProgram(program, QStringLiteral("Tenvora"), 300));
    EXPECT_GT(ticks, 3);
}
