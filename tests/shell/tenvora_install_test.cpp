// The installation as a user gets it: `cmake --install` into a fresh prefix lays out the program
// folder (with the PDF component, which loads from there), the launchers, the menu entry, the
// file type and the icon; the installed program, started through its launcher with a project
// file, opens it and writes nothing into its folder.
#include "tenvora_program_fixture.h"
#include "uPdfComponent.h"
#include "uSharedLibrary.h"
#include "uSysServiceHost.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <csignal>

namespace {

const QString ProgramFolder = QStringLiteral("lib/Keltostar");

// Every file below `folder` with its size and time of change, so a write shows.
QStringList Snapshot(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(QDir(folder).relativeFilePath(info.filePath()))
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// One installation for all the tests of this program: it copies the built programs.
class InstalledTenvora : public TenvoraProgram {
protected:
    static void SetUpTestSuite()
    {
        FPrefixDir = new QTemporaryDir;
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TENVORA_CMAKE),
            {QStringLiteral("--install"), QStringLiteral(TENVORA_BUILD_DIR), QStringLiteral("--prefix"),
                FPrefixDir->path()});
        FInstalled = install.waitForStarted(10000) && install.waitForFinished(300000)
            && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
        FInstallLog = QString::fromUtf8(install.readAll());
    }
    static void TearDownTestSuite()
    {
        delete FPrefixDir;
        FPrefixDir = nullptr;
    }
    void SetUp() override
    {
        TenvoraProgram::SetUp();
        ASSERT_TRUE(FInstalled) << FInstallLog.toStdString();
        FProgramPath = prefixed(QStringLiteral("bin/Tenvora"));
    }
    static QString prefixed(const QString& path) { return FPrefixDir->filePath(path); }

    static inline QTemporaryDir* FPrefixDir = nullptr;
    static inline bool FInstalled = false;
    static inline QString FInstallLog;
};

} // namespace

TEST_F(InstalledTenvora, LaysOutTheProgramFolderLaunchersAndDesktopFiles)
{
    const QString folder = prefixed(ProgramFolder);
    QStringList top = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    top.sort();
    EXPECT_EQ(
        top, (QStringList {QStringLiteral("Config"), QStringLiteral("Jsb"), QStringLiteral("Renvane"),
                 QStringLiteral("Tenvora"), QString::fromLatin1(platform::ProgramModuleFolder)}))
        << "nothing of the build, the tests or the benchmarks in the program folder";
    // The PDF component, opened on the first PDF action, lies in the module folder with its
    // drawing program alone and loads from there with its libraries.
    const QString modules = folder + u'/' + QString::fromLatin1(platform::ProgramModuleFolder);
    QStringList modulesFiles
        = QDir(modules).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    modulesFiles.sort();
    EXPECT_EQ(modulesFiles,
        (QStringList {
            QString::fromLatin1(PdfDrawProgramFileName), QString::fromLatin1(PdfComponentFileName)}));
    EXPECT_TRUE(QFileInfo(modules + u'/' + QString::fromLatin1(PdfDrawProgramFileName)).isExecutable());
    void* pdf = platform::OpenSharedLibrary(
        QString(modules + u'/' + QString::fromLatin1(PdfComponentFileName)).toLocal8Bit().constData());
    ASSERT_NE(pdf, nullptr);
    EXPECT_NE(platform::SharedLibrarySymbol(pdf, PdfComponentEntry), nullptr);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Jsb/about.rtf")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Jsb/NewFile")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Config/UnitTable.txt")).isFile());
    for (const QString& program : {QStringLiteral("Tenvora"), QStringLiteral("Renvane")}) {
        const QFileInfo launcher(prefixed(QStringLiteral("bin/") + program));
        EXPECT_TRUE(launcher.isSymLink()) << program.toStdString();
        EXPECT_EQ(launcher.symLinkTarget(), QFileInfo(folder + u'/' + program).canonicalFilePath());
        EXPECT_TRUE(launcher.isExecutable()) << program.toStdString();
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(prefixed(QStringLiteral("share/icons/hicolor/%1x%1/apps/tenvora.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }
    QFile mime(prefixed(QStringLiteral("share/mime/packages/tenvora.xml")));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mime.readAll().contains(R"(<glob pattern="*.kjsb"/>)"));
}

// The pricing layer's program data: every file of the repository's "Config" is installed with
// the same bytes, and the pricing layer's system service reads the installed folder whole (no
// file missing, none damaged).
TEST_F(InstalledTenvora, LaysOutThePricingLayersConfigFiles)
{
    const QDir source(QStringLiteral(TENVORA_SOURCE_DIR "/data/Config"));
    const QString installed = prefixed(ProgramFolder + QStringLiteral("/Config"));
    const QStringList files = source.entryList(QDir::Files);
    for (const QString& name :
        {sys_config::kUnitTable, sys_config::kFormworkCodes, sys_config::kBjSmDict, sys_config::kGcTemplates,
            sys_config::kInvalidCharList})
        EXPECT_TRUE(files.contains(name)) << name.toStdString();
    for (const QString& name : files) {
        QFile from(source.filePath(name));
        QFile to(installed + u'/' + name);
        ASSERT_TRUE(from.open(QIODevice::ReadOnly));
        ASSERT_TRUE(to.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(to.readAll(), from.readAll()) << name.toStdString();
    }
    std::unique_ptr<TSysServiceHost> service;
    ASSERT_NO_THROW(service = std::make_unique<TSysServiceHost>(installed));
    EXPECT_TRUE(service->Hints().isEmpty()) << service->Hints().join(u'\n').toStdString();
    EXPECT_FALSE(service->InvalidChars().isEmpty());
}

// The menu entry passes the one file the program takes, and names the type and the icon installed.
TEST_F(InstalledTenvora, DesktopEntryIsValidAndOpensProjectFiles)
{
    const QString entryPath = prefixed(QStringLiteral("share/applications/tenvora.desktop"));
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=Tenvora %f\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=application/x-tenvora-project;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=tenvora\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName[zh_CN]=筑衡施工招投标编制工具\n")));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entryPath});
    ASSERT_TRUE(validate.waitForFinished(30000));
    const QByteArray said = validate.readAll();
    EXPECT_EQ(validate.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains("error")) << said.toStdString();
}

// Started through its launcher with a project file, as the file manager does: the installed
// program finds its data beside its real path, opens the file and changes nothing in its folder.
TEST_F(InstalledTenvora, OpensAProjectFileAndLeavesItsFolderUnchanged)
{
    const QString folder = prefixed(ProgramFolder);
    const QStringList before = Snapshot(folder);
    start(sampleFile());
    const auto logged = actions(2, 60000);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[1], qMakePair(QStringLiteral("OpenFile"), QStringLiteral("sample.kjsb")));
    ASSERT_EQ(::kill(static_cast<pid_t>(FProgram.processId()), SIGTERM), 0);
    ASSERT_TRUE(FProgram.waitForFinished(30000));
    EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProgram.exitCode(), 0);
    EXPECT_EQ(Snapshot(folder), before);
}
