// The option store: values by section and key, "=" in keys, typed reads, saving once at the
// next idle moment or when the store goes, and bad or unwritable option files.
#include "uAppIdle.h"
#include "uFakeFileSystem.h"
#include "uFakeJsbService.h"
#include "uIdleHub.h"
#include "uPathService.h"
#include "uSysOption.h"
#include "uTextFile.h"

#include <gtest/gtest.h>

namespace {

const QString kOptionDir = QStringLiteral("/home/u/.local/share/筑衡技术标");
// The store is given only the name "SysOption" and the folder; the tests expect it to add ".ini",
// so this path must stay in step with makeStore().
const QString kOptionFile = kOptionDir + QStringLiteral("/SysOption.ini");

// Fixture that gives each test its own in-memory file system and idle queue. Stores are locals of
// the test bodies, so they are destroyed before the queue and file system they use, which matters
// because a store may still save in its destructor.
class SysOptionTest : public ::testing::Test {
protected:
    // Each call builds a separate store over the same file. A value seen through a second store
    // must therefore have come from the file, not from the first store's memory.
    std::unique_ptr<TSysOption> makeStore()
    {
        return std::make_unique<TSysOption>(
            &idle, QStringLiteral("SysOption"), std::make_shared<TPathProvider>(kOptionDir));
    }
    void idleOnce() { platform::IdleHub::instance().runIdle(); }
    // Order matters: scope is built from fs, and members are destroyed in reverse, so scope ends
    // while fs still exists.
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TDMAppIdle idle;
};

TEST_F(SysOptionTest, ValuesRoundTripThroughTheFile)
{
    {
        // The inner block destroys this store before the file is checked and a new store reads it
        // back.
        auto store = makeStore();
        store->WriteString(
            QStringLiteral("最近文件"), QStringLiteral("路径"), QStringLiteral("D:\\标书\\投标.jsb"));
        store->WriteInteger(QStringLiteral("RecentlyFiles"), QStringLiteral("LockedCount"), -3);
        store->WriteBool(QStringLiteral("RecentlyFiles"), QStringLiteral("Show"), true);
        store->WriteFloat(QStringLiteral("Print"), QStringLiteral("Scale"), 0.75);
        // The first "=" on a line ends the key, so one inside a key is stored as "-", while those
        // in the value stay: "a=b" with "x=y" becomes "a-b=x=y".
        store->WriteString(QStringLiteral("Keys"), QStringLiteral("a=b"), QStringLiteral("x=y"));
        idleOnce();
    }
    const QString text = ReadTextFile(kOptionFile);
    EXPECT_TRUE(text.contains(QStringLiteral("Show=1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Scale=0.75")));
    EXPECT_TRUE(text.contains(QStringLiteral("a-b=x=y")));

    auto store = makeStore();
    EXPECT_EQ(store->ReadString(QStringLiteral("最近文件"), QStringLiteral("路径"), {}),
        QStringLiteral("D:\\标书\\投标.jsb"));
    // The lower-case section name still finds "RecentlyFiles", so section lookup ignores case.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("recentlyfiles"), QStringLiteral("LockedCount"), 0), -3);
    EXPECT_TRUE(store->ReadBool(QStringLiteral("RecentlyFiles"), QStringLiteral("Show"), false));
    EXPECT_DOUBLE_EQ(store->ReadFloat(QStringLiteral("Print"), QStringLiteral("Scale"), 1), 0.75);
    EXPECT_EQ(store->ReadString(QStringLiteral("Keys"), QStringLiteral("a=b"), {}), QStringLiteral("x=y"));
    // Both spellings reach the same entry, because "a=b" is turned into "a-b" for lookups as well.
    EXPECT_EQ(store->ReadString(QStringLiteral("Keys"), QStringLiteral("a-b"), {}), QStringLiteral("x=y"));
    QStringList sections;
    store->ReadSections(sections);
    EXPECT_EQ(sections, (QStringList {"最近文件", "RecentlyFiles", "Print", "Keys"}));
    QStringList keys;
    store->ReadSection(QStringLiteral("RecentlyFiles"), keys);
    EXPECT_EQ(keys, (QStringList {"LockedCount", "Show"}));

    store->DeleteKey(QStringLiteral("Keys"), QStringLiteral("a=b"));
    store->EraseSection(QStringLiteral("Print"));
    idleOnce();
    EXPECT_FALSE(ReadTextFile(kOptionFile).contains(QStringLiteral("a-b")));
    EXPECT_FALSE(ReadTextFile(kOptionFile).contains(QStringLiteral("[Print]")));
}

TEST_F(SysOptionTest, TypedReadsFallBackToTheDefault)
{
    fs.makeDirectories(kOptionDir);
    // "12x" is not a whole number and 99999999999 exceeds the 32-bit limit of 2147483647, so both
    // give the default 7 rather than a partial or wrapped value.
    fs.setContent(kOptionFile,
        QByteArrayLiteral("[S]\r\nInt=12x\r\nBool=yes\r\nComma=1,5\r\nBig=99999999999\r\nTwo=2\r\n"));
    auto store = makeStore();
    EXPECT_EQ(store->ReadInteger(QStringLiteral("S"), QStringLiteral("Int"), 7), 7);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("S"), QStringLiteral("Big"), 7), 7);
    // "yes" is not a recognised boolean. Reading it with opposite defaults shows that the caller's
    // default comes back, not a fixed value.
    EXPECT_TRUE(store->ReadBool(QStringLiteral("S"), QStringLiteral("Bool"), true));
    EXPECT_FALSE(store->ReadBool(QStringLiteral("S"), QStringLiteral("Bool"), false));
    EXPECT_TRUE(store->ReadBool(QStringLiteral("S"), QStringLiteral("Two"), false));
    EXPECT_DOUBLE_EQ(store->ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), 0), 1.5);
    EXPECT_EQ(store->ReadString(QStringLiteral("S"), QStringLiteral("None"), QStringLiteral("d")),
        QStringLiteral("d"));
}

TEST_F(SysOptionTest, FilesInEveryEncodingAndBadFilesRead)
{
    const QString chinese = QStringLiteral("[界面]\r\n主题=深色\r\n");
    // The binary case passes its length of 8 because it contains zero bytes that would end a C
    // string. The truncated case keeps 9 bytes: 3 of BOM, 1 for "[", 3 for the first character and
    // 2 of the second, so it stops inside a character.
    const struct {
        const char* what;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"BOM", EncodeTextBytes(chinese, TTextEncoding::Utf8Bom), QStringLiteral("深色")},
        {"UTF-8", EncodeTextBytes(chinese, TTextEncoding::Utf8), QStringLiteral("深色")},
        {"GB18030", EncodeTextBytes(chinese, TTextEncoding::Ansi), QStringLiteral("深色")},
        {"binary", QByteArray("\x00\xFF\x01[\x80=\x00\n", 8), QStringLiteral("默认")},
        {"no equals sign", QByteArrayLiteral("[界面]\r\n主题深色\r\n"), QStringLiteral("默认")},
        {"truncated", EncodeTextBytes(chinese, TTextEncoding::Utf8Bom).left(9), QStringLiteral("默认")},
    };
    fs.makeDirectories(kOptionDir);
    for (const auto& c : cases) {
        fs.setContent(kOptionFile, c.bytes);
        EXPECT_EQ(
            makeStore()->ReadString(QStringLiteral("界面"), QStringLiteral("主题"), QStringLiteral("默认")),
            c.expected)
            << c.what;
    }
}

TEST_F(SysOptionTest, ReadingCreatesNothingAndBurstsSaveOnce)
{
    auto store = makeStore();
    EXPECT_EQ(store->ReadInteger(QStringLiteral("RecentlyFiles"), QStringLiteral("LockedCount"), 0), 0);
    // Deleting a key that does not exist must not count as a change, or the idle run would create
    // the folder and file.
    store->DeleteKey(QStringLiteral("A"), QStringLiteral("B"));
    idleOnce();
    EXPECT_FALSE(fs.exists(kOptionDir));
    EXPECT_FALSE(idle.HasTask());

    // The 1000 writes hit ten keys, K0 to K9, so the last value of K9 is 999.
    for (int i = 0; i < 1000; ++i)
        store->WriteInteger(QStringLiteral("Burst"), QStringLiteral("K%1").arg(i % 10), i);
    EXPECT_FALSE(fs.exists(kOptionFile));
    // One save may take several file system writes, so the test measures the first save and then
    // checks that a second idle run adds none.
    const int writesBefore = fs.writeCount();
    idleOnce();
    const int writesOfOneSave = fs.writeCount() - writesBefore;
    EXPECT_GE(writesOfOneSave, 1);
    idleOnce();
    EXPECT_EQ(fs.writeCount() - writesBefore, writesOfOneSave) << "one save for the whole burst";
    EXPECT_EQ(makeStore()->ReadInteger(QStringLiteral("Burst"), QStringLiteral("K9"), 0), 999);
}

TEST_F(SysOptionTest, WriteJustBeforeTheEndIsSaved)
{
    auto store = makeStore();
    TFakeJsbService service;
    // The service only borrows the store; the unique_ptr still owns it, so the reset below
    // destroys it.
    service.Options = store.get();
    service.SysOption()->WriteString(QStringLiteral("S"), QStringLiteral("Last"), QStringLiteral("值"));
    EXPECT_TRUE(idle.HasTask());
    // No idle run happens here, so the destructor itself must save, and must also withdraw the
    // queued task before the store is gone.
    store.reset();
    EXPECT_FALSE(idle.HasTask()) << "the store leaves the queue";
    EXPECT_EQ(makeStore()->ReadString(QStringLiteral("S"), QStringLiteral("Last"), {}), QStringLiteral("值"));
}

TEST_F(SysOptionTest, FailedSavesKeepTheValuesAndTheOldFile)
{
    fs.makeDirectories(kOptionDir);
    const QByteArray old = EncodeTextBytes(QStringLiteral("[S]\r\nK=old\r\n"), TTextEncoding::Utf8Bom);
    fs.setContent(kOptionFile, old);
    auto store = makeStore();
    store->WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    idleOnce();
    EXPECT_EQ(fs.content(kOptionFile), old);
    EXPECT_EQ(store->ReadString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("new"));
    // A new write queues another save, which stores all values: K, left over from the failed save,
    // reaches the file along with K2.
    store->WriteString(QStringLiteral("S"), QStringLiteral("K2"), QStringLiteral("2"));
    idleOnce();
    EXPECT_EQ(makeStore()->ReadString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("new"));

    // An option folder that cannot be made: nothing written, the values wait for the next save.
    const QString blocked = QStringLiteral("/blocked");
    // A plain file at this path prevents a folder from being created beneath it.
    fs.setContent(blocked, "file, not folder");
    TSysOption homeless(&idle, QStringLiteral("SysOption"),
        std::make_shared<TPathProvider>(blocked + QStringLiteral("/sub")));
    homeless.WriteBool(QStringLiteral("S"), QStringLiteral("B"), true);
    idleOnce();
    EXPECT_TRUE(homeless.ReadBool(QStringLiteral("S"), QStringLiteral("B"), false));
    // With the blocking file gone, the next write leads to a save that can create the folder and
    // the option file.
    fs.remove(blocked);
    homeless.WriteBool(QStringLiteral("S"), QStringLiteral("C"), false);
    idleOnce();
    EXPECT_TRUE(fs.exists(blocked + QStringLiteral("/sub/SysOption.ini")));
}

} // namespace
