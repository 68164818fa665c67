// Package writing when the machine refuses: a full disk (a child process under a file-size
// limit), a chosen file that cannot be read (mode 000, in a child process without root's rights
// when the tests run as root), and a body folder that cannot be made. Each leaves no package at
// the target, an old package untouched and no work folder behind.
#include "child_test_helpers.h"
#include "common/zip_test_helpers.h"
#include "shell_test_paths.h"
#include "uFraExportZbFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const char* const kChildFolderVar = "TENVORA_PACKAGE_FAULT_FOLDER";
const QByteArray kOldPackage = "an old package";

QString z(const char16_t* text)
{
    return QString::fromUtf16(text);
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Bytes deflate cannot shrink, so the package is as large as its source.
QByteArray Incompressible(int size)
{
    QByteArray bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

// A tender package: the body file and one chosen file.
TPackageContent Content(const QString& chosen, int* bodyWrites = nullptr, bool bodyPlaceholder = true)
{
    TPackageContent content;
    content.BodyFolder = z(u"施工电子招标正文");
    content.BodyPlaceholder = bodyPlaceholder;
    content.Body.push_back({QStringLiteral("ZB.XML"), [bodyWrites](const QString& path) {
                                if (bodyWrites)
                                    ++*bodyWrites;
                                QFile file(path);
                                return file.open(QIODevice::WriteOnly) && file.write("<ZB/>") == 5
                                    ? QString()
                                    : QStringLiteral("导出数据文件失败");
                            }});
    content.Files.push_back({z(u"施工电子招标清单"), QStringLiteral("bill.ZBQD"), chosen});
    return content;
}

// What the export left in the temporary folder: its work folder and the folder above it.
QStringList WorkFolders(const QString& root)
{
    const QDir parent(root + z(u"/systmp/科途技术标"));
    return parent.exists() ? parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot) << parent.dirName()
                           : QStringList();
}

// Writing fails: the message comes back, the old package stays as it was, nothing is left
// beside it and the work folder is gone.
void ExpectRefusedWrite(const QString& root, const QString& chosen)
{
    const QString target = root + QStringLiteral("/out/t.CZB");
    WriteBytes(target, kOldPackage);
    TShellTestPaths paths(root);
    try {
        WritePackage(target, Content(chosen), &paths);
        ADD_FAILURE() << "the package was reported as written";
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_EQ(ReadBytes(target), kOldPackage);
    EXPECT_EQ(
        QDir(root + QStringLiteral("/out")).entryList(QDir::Files), QStringList {QStringLiteral("t.CZB")});
    EXPECT_TRUE(WorkFolders(root).isEmpty());
}

// Runs one test of this program in a child process with the folder in the environment.
void RunChild(const QString& test, const QString& folder)
{
    shelltest::RunTestInChild(test, kChildFolderVar, folder);
}

// The folder a child works in; the child tests only run when started by RunChild.
QString ChildFolder()
{
    return qEnvironmentVariable(kChildFolderVar);
}

} // namespace

TEST(PackageFaults, FullDiskLeavesTheOldPackage)
{
    QTemporaryDir dir;
    WriteBytes(dir.filePath(QStringLiteral("bill.ZBQD")), Incompressible(1 << 20));
    RunChild(QStringLiteral("PackageFaultsChild.FullDisk"), dir.path());
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("out/t.CZB"))), kOldPackage);
}

TEST(PackageFaultsChild, FullDisk)
{
    const QString root = ChildFolder();
    if (root.isEmpty())
        GTEST_SKIP() << "run in its own process by PackageFaults.FullDiskLeavesTheOldPackage";
    // A write past the limit fails with EFBIG, as a full disk fails with ENOSPC.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit {256 << 10, 256 << 10};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ExpectRefusedWrite(root, root + QStringLiteral("/bill.ZBQD"));
}

TEST(PackageFaults, UnreadableChosenFileLeavesTheOldPackage)
{
    QTemporaryDir dir;
    const QString bill = dir.filePath(QStringLiteral("bill.ZBQD"));
    WriteBytes(bill, "<bill/>");
    ASSERT_TRUE(QFile::setPermissions(bill, {}));
    if (::geteuid() != 0) {
        ExpectRefusedWrite(dir.path(), bill);
        return;
    }
    // Root reads a file of mode 000: the child gives up root's rights first.
    ASSERT_EQ(
        ::chown(QFile::encodeName(dir.path()).constData(), shelltest::kOtherUser, shelltest::kOtherUser), 0);
    ASSERT_EQ(::chown(QFile::encodeName(bill).constData(), shelltest::kOtherUser, shelltest::kOtherUser), 0);
    RunChild(QStringLiteral("PackageFaultsChild.Unreadable"), dir.path());
}

TEST(PackageFaultsChild, Unreadable)
{
    const QString root = ChildFolder();
    if (root.isEmpty())
        GTEST_SKIP() << "run in its own process by PackageFaults.UnreadableChosenFileLeavesTheOldPackage";
    shelltest::DropRootRights();
    const QString bill = root + QStringLiteral("/bill.ZBQD");
    QFile probe(bill);
    ASSERT_FALSE(probe.open(QIODevice::ReadOnly)) << "mode 000 does not refuse this user";
    ExpectRefusedWrite(root, bill);
}

TEST(PackageFaults, BodyFolderThatCannotBeMadeLeavesAPlaceholderForTheTenderOnly)
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("bill.ZBQD"));
    WriteBytes(chosen, "<bill/>");
    // A temporary folder so deep that the work folder can be made but its body folder would
    // pass the longest path the system takes.
    const int workTail = int(z(u"/systmp/科途技术标/").toUtf8().size()) + 38;
    const int bodyTail = int(z(u"/施工电子招标正文").toUtf8().size());
    const int pathMax = 4096;
    QString root = dir.path();
    const int wanted = pathMax - workTail - bodyTail / 2;
    while (root.toUtf8().size() < wanted)
        root += u'/' + QString(std::min(200, wanted - int(root.toUtf8().size()) - 1), u'd');
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_LT(root.toUtf8().size() + workTail, pathMax);
    ASSERT_GE(root.toUtf8().size() + workTail + bodyTail, pathMax);

    TShellTestPaths paths(root);
    for (const bool tender : {true, false}) {
        SCOPED_TRACE(tender);
        const QString target = dir.filePath(QStringLiteral("out%1.CZB").arg(tender));
        int bodyWrites = 0;
        WritePackage(target, Content(chosen, &bodyWrites, tender), &paths);
        EXPECT_EQ(bodyWrites, 0);
        QStringList names;
        for (const TRawZipEntry& e : ReadRawZip(target))
            names << QString::fromUtf8(e.Name);
        QStringList expected {z(u"施工电子招标清单\\bill.ZBQD")};
        if (tender)
            expected.prepend(z(u"施工电子招标正文"));
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(WorkFolders(root).isEmpty());
    }
}
