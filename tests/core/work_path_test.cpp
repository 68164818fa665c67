// Work folders of packed databases: naming, the low-space rule, stale clean-up, release.
#include "uSFDataSet_WorkPath.h"

#include "uDiagnostics.h"
#include "uException.h"
#include "uFakeFileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using platform::FakeFileSystem;

namespace {

constexpr int64_t MiB = 1024 * 1024;

struct WorkPathFixture : ::testing::Test {
    FakeFileSystem fs;
    std::map<QString, int64_t> freeByBase {{"/tmp/u", 1000 * MiB}, {"/home/u/Documents", 1000 * MiB}};

    std::unique_ptr<TSFWorkPath> make()
    {
        auto w = std::make_unique<TSFWorkPath>(fs);
        w->SetBaseFolders([] { return QStringList {"/tmp/u", "/home/u/Documents"}; });
        w->SetFreeSpace([this](const QString& path) {
            for (const auto& [base, bytes] : freeByBase)
                if (path.startsWith(base))
                    return bytes;
            return int64_t(0);
        });
        return w;
    }

    void SetUp() override
    {
        fs.makeDirectories("/tmp/u");
        fs.makeDirectories("/home/u/Documents");
    }
};

TEST_F(WorkPathFixture, FolderNameCarriesTheTagAndAGuid)
{
    auto w = make();
    QString path = w->CreateWorkPath("X", -1);
    EXPECT_TRUE(QRegularExpression(R"(^/tmp/u/~ssDatabase\.work/~X\{[0-9A-F-]{36}\}\.ss\.tmp$)").match(path).hasMatch())
        << path.toStdString();
    EXPECT_TRUE(fs.isDirectory(path));
    EXPECT_NE(TSFWorkPath::GetUniqueFileName(), TSFWorkPath::GetUniqueFileName());
    // A hostile tag cannot leave the parent folder.
    w->ReleaseWorkPath();
    path = w->CreateWorkPath("../../etc/x", -1);
    EXPECT_TRUE(path.startsWith("/tmp/u/~ssDatabase.work/~______etc_x{")) << path.toStdString();
}

TEST_F(WorkPathFixture, LowSpaceMovesToTheFirstFolderWithRoom)
{
    struct Case {
        int64_t tmpFree, docsFree, dbSize;
        const char* expectedBase;
    };
    const Case cases[] = {
        {399 * MiB, 1000 * MiB, -1, "/home/u/Documents"}, // below twice the reserve, no database
        {401 * MiB, 1000 * MiB, -1, "/tmp/u"},
        {401 * MiB, 1000 * MiB, 20 * MiB, "/home/u/Documents"}, // 401 - 300 < 200
        {399 * MiB, 100 * MiB, -1, "/tmp/u"},                   // nowhere better: keep the first
    };
    for (const auto& c : cases) {
        freeByBase = {{"/tmp/u", c.tmpFree}, {"/home/u/Documents", c.docsFree}};
        auto w = make();
        EXPECT_TRUE(w->CreateWorkPath({}, c.dbSize).startsWith(QString(c.expectedBase) + "/~ssDatabase.work/"))
            << c.tmpFree / MiB << " " << c.docsFree / MiB;
    }
}

TEST_F(WorkPathFixture, StaleFoldersGoAndLiveFoldersStay)
{
    auto live = make();
    const QString livePath = live->CreateWorkPath({}, -1);
    fs.setContent(livePath + "/main.work", "live data");
    // An ended program's folder: its lock file exists but nobody holds it.
    const QString stale = "/tmp/u/~ssDatabase.work/~{00000000-0000-0000-0000-000000000001}.ss.tmp";
    fs.setContent(stale + "/.lock", {});
    fs.setContent(stale + "/main.work", "left behind");
    fs.setContent("/tmp/u/~ssDatabase.work/unrelated.txt", "kept");

    auto next = make();
    next->CreateWorkPath({}, -1);
    EXPECT_FALSE(fs.exists(stale));
    EXPECT_EQ(*fs.content(livePath + "/main.work"), QByteArray("live data"));
    EXPECT_TRUE(fs.exists("/tmp/u/~ssDatabase.work/unrelated.txt"));
}

TEST_F(WorkPathFixture, ReleaseLeavesNothingBehind)
{
    auto w = make();
    const QString path = w->CreateWorkPath({}, -1);
    fs.setContent(path + "/a.work", "x");
    auto temp = w->CreateTempFileStream();
    temp->writeAllAt(0, "tmp", 3);
    w->ReleaseWorkPath();
    EXPECT_FALSE(fs.exists(path));
    EXPECT_FALSE(fs.exists("/tmp/u/~ssDatabase.work")); // the last folder takes the parent along
    EXPECT_FALSE(w->Held());
    EXPECT_NO_THROW(w->ReleaseWorkPath());
    w->CreateWorkPath({}, -1); // and the next one makes it again
    EXPECT_TRUE(fs.isDirectory("/tmp/u/~ssDatabase.work"));
}

TEST_F(WorkPathFixture, TheParentStaysWhileItHoldsAnythingElse)
{
    // What else may be in the parent when a folder is released; each keeps it in place.
    const QString parent = "/tmp/u/~ssDatabase.work";
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<void>()>>> others {
        {"another program's folder", [&]() -> std::shared_ptr<void> {
             auto neighbour = make();
             neighbour->CreateWorkPath({}, -1);
             return std::shared_ptr<void>(std::move(neighbour));
         }},
        {"a file of someone else's", [&]() -> std::shared_ptr<void> {
             fs.setContent(parent + "/unrelated.txt", "kept");
             return std::make_shared<QString>(parent + "/unrelated.txt");
         }},
        {"a program making its folder now", [&]() -> std::shared_ptr<void> {
             return fs.lockFile(parent + "/.lock", false);
         }},
    };
    for (const auto& [name, other] : others) {
        auto w = make();
        w->CreateWorkPath({}, -1);
        std::shared_ptr<void> held = other();
        w->ReleaseWorkPath();
        EXPECT_TRUE(fs.isDirectory(parent)) << name;
        held.reset();
        fs.remove(parent + "/unrelated.txt");
    }
}

TEST_F(WorkPathFixture, LowSpaceWarningNamesTheFreeMegabytes)
{
    freeByBase = {{"/tmp/u", 300 * MiB}, {"/home/u/Documents", 10 * MiB}};
    auto w = make();
    w->CreateWorkPath({}, -1);
    platform::CollectingDiagnostics diag;
    w->WarnLowDiskSpace(-1);
    ASSERT_EQ(diag.entries.size(), 1u);
    EXPECT_EQ(diag.entries[0].title, QStringLiteral("警告!"));
    EXPECT_EQ(diag.entries[0].text, QStringLiteral("磁盘工作空间（300M）太小！请及时迁移“我的文档”目录至其它分区！"));
}

TEST_F(WorkPathFixture, UncreatableFolderIsReported)
{
    fs.setContent("/tmp/u/~ssDatabase.work", "a file where the folder should be");
    auto w = make();
    try {
        w->CreateWorkPath({}, -1);
        FAIL() << "expected an error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Create Work Path Failed!\r\n/tmp/u/~ssDatabase.work/~{"))
            << e.Message().toStdString();
    }
}

TEST(WorkPathOnDisk, TwoHoldersShareTheParentAndCleanUp)
{
    QTemporaryDir dir;
    auto make = [&] {
        auto w = std::make_unique<TSFWorkPath>();
        w->SetBaseFolders([&] { return QStringList {dir.path()}; });
        w->SetFreeSpace([](const QString&) { return int64_t(1) << 40; });
        return w;
    };
    auto a = make();
    auto b = make();
    const QString pa = a->CreateWorkPath("A", -1);
    const QString pb = b->CreateWorkPath("B", -1);
    EXPECT_TRUE(QFileInfo(pa).isDir());
    EXPECT_TRUE(QFileInfo(pb).isDir()); // b's clean-up left a's live folder alone
    a.reset();
    EXPECT_TRUE(QFileInfo(dir.filePath("~ssDatabase.work")).isDir()); // b still works in it
    b.reset();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("~ssDatabase.work")));
}

} // namespace
