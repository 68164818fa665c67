// The Tenvora program itself, offscreen, over private home and XDG folders with a fake cloud
// client: the command-line file is opened, logged after the start and kept in the recent list;
// a missing one opens nothing and only the start is logged; SIGTERM ends it cleanly. Its
// program folder holds the update assistant and the program data, as an installation does.
#include "shell_test_paths.h"
#include "tenvora_program_fixture.h"
#include "uFraDocPreview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

TEST_F(TenvoraProgram, CommandLineFileIsOpenedLoggedAndRemembered)
{
    const QString sample = sampleFile();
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

// A file that is no project file: the user is told in a message box (which then waits for an
// answer), nothing goes only to the error stream, the program keeps running and the signal still
// ends it cleanly, the box open.
TEST_F(TenvoraProgram, CorruptCommandLineFileIsShownInAMessageBox)
{
    const QString corrupt = FHome.filePath(QStringLiteral("docs/corrupt.kjsb"));
    QDir().mkpath(FHome.filePath(QStringLiteral("docs")));
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a project file");
    file.close();
    start(corrupt, QProcess::SeparateChannels);
    ASSERT_EQ(actions(1, 60000).size(), 1);
    QThread::msleep(1500);
    EXPECT_EQ(FProgram.state(), QProcess::Running);
    EXPECT_EQ(actions(1, 0).size(), 1) << "no open is logged";
    ASSERT_EQ(::kill(static_cast<pid_t>(FProgram.processId()), SIGTERM), 0);
    ASSERT_TRUE(FProgram.waitForFinished(30000));
    EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProgram.exitCode(), 0);
    const QByteArray errors = FProgram.readAllStandardError();
    EXPECT_FALSE(errors.contains("[error]")) << errors.toStdString();
}

// A session's end: the signal ends the event loop, the program tears down (the usage log, the
// open document, the sanitizers' exit checks) and ends with 0, never killed by the signal.
TEST_F(TenvoraProgram, TerminateSignalEndsItCleanly)
{
    start(sampleFile());
    ASSERT_EQ(actions(2, 60000).size(), 2);
    ASSERT_EQ(::kill(static_cast<pid_t>(FProgram.processId()), SIGTERM), 0);
    ASSERT_TRUE(FProgram.waitForFinished(30000));
    EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProgram.exitCode(), 0);
}

// What the program looks for beside itself: the update assistant, each kind's dictionary and
// export template, a report template for each kind (the default the kind's INI file names, when
// it names one) and the about text.
TEST(TenvoraProgramFolder, HoldsBothProgramsAndTheProgramData)
{
    const QString folder = QFileInfo(QStringLiteral(TENVORA_PROGRAM)).absolutePath();
    QStringList wanted {folder + QStringLiteral("/Tenvora"), folder + QStringLiteral("/Renvane"),
        folder + QStringLiteral("/Jsb/about.rtf")};
    QTemporaryDir home;
    TShellTestPaths paths(home.path());
    paths.ProgramFolder = folder;
    for (int k = 0; k < ValueFileKindCount; ++k) {
        const auto kind = TValueFileKind(k);
        wanted << DictTemplateFileName(folder, kind) << ExportTemplateFileName(folder, kind);
        const QStringList reports = SystemTemplateNames(paths, kind);
        EXPECT_FALSE(reports.isEmpty()) << DocKindWord(kind).toStdString();
        const QString defaultName = DefaultTemplateName(paths, kind);
        if (defaultName != QStringLiteral("系统默认")) {
            EXPECT_TRUE(reports.contains(defaultName)) << defaultName.toStdString();
        }
        for (const QString& name : reports)
            wanted << folder + QStringLiteral("/Jsb/PDF模板/") + DocKindWord(kind) + u'/' + name
                    + QStringLiteral(".xml");
    }
    for (const QString& file : wanted)
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
}
