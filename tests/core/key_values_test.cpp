// Key-value lists: push order, matching, writes only on change, encodings, reload, delete
// and keys that are not plain file names.
#include "uAnsiCodec.h"
#include "uException.h"
#include "uFakeFileSystem.h"
#include "uKeyValues.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// These tests drive TKeyValues against an in-memory file system, so a test can plant exact file
// bytes, push or set values, and compare the bytes written back. Building a TKeyValues loads the
// folder once. Later changes made to the files directly are seen only after ReloadKey or by a
// newly built object, which is why several tests build a second one to check what really reached
// the files. The last test leaves the fake out and works in a real temporary directory.
const QString kFolder = QStringLiteral("/home/u/history");

class KeyValuesTest : public ::testing::Test {
protected:
    // The order of these members matters: scope refers to fs, so fs must be built before it and
    // destroyed after it.
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    std::shared_ptr<IPath> folder = std::make_shared<TPathProvider>(kFolder);

    QString path(const QString& name) const { return kFolder + '/' + name; }
    // The "<missing>" fallback keeps an absent file apart from an empty one, so a comparison with
    // "" also proves that the file exists.
    QByteArray file(const QString& name) const { return fs.content(path(name)).value_or("<missing>"); }
    void put(const QString& name, const QByteArray& bytes)
    {
        fs.makeDirectories(kFolder);
        fs.setContent(path(name), bytes);
    }
};

const QByteArray kBom = "\xEF\xBB\xBF";

} // namespace

TEST_F(KeyValuesTest, PushMovesOrInsertsIgnoringCase)
{
    put("unit.txt", "a\r\nb\r\nc\r\n");
    TKeyValues kv(folder);
    kv.PushValue("unit", "b");
    EXPECT_EQ(kv.FindValues("unit"), QStringList({"b", "a", "c"}));
    // "A" matches the stored "a", which moves to the front in its old spelling; the pushed
    // spelling is dropped.
    kv.PushValue("unit", "A");
    EXPECT_EQ(kv.FindValues("unit"), QStringList({"a", "b", "c"}));
    kv.PushValue("unit", "new");
    EXPECT_EQ(kv.FindValues("unit"), QStringList({"new", "a", "b", "c"}));
    EXPECT_EQ(file("unit.txt"), "new\r\na\r\nb\r\nc\r\n");

    // Counted after the last real change. The next three calls must add nothing: "NEW" matches the
    // value already in front, the second list equals the stored one, and an empty list for an
    // absent key creates neither key nor file.
    const int writes = fs.writeCount();
    kv.PushValue("unit", "NEW");
    kv.SetValues("unit", {"new", "a", "b", "c"});
    kv.SetValues("absent", {});
    EXPECT_EQ(fs.writeCount(), writes);
    EXPECT_FALSE(kv.Contains("absent"));
    EXPECT_FALSE(fs.exists(path("absent.txt")));
}

TEST_F(KeyValuesTest, NewKeysAreUtf8WithBomAndQueriesAnswerForAbsentKeys)
{
    TKeyValues kv(folder);
    kv.PushValue("单位", "立方米");
    kv.PushValue("单位", "m3");
    EXPECT_EQ(file("单位.txt"), kBom + "m3\r\n立方米\r\n");
    QStringList values {"kept"};
    // This overload appends to the caller's list and returns only the number added: 2, although
    // the list then holds 3.
    EXPECT_EQ(kv.FindValues("单位", values), 2);
    EXPECT_EQ(values, QStringList({"kept", "m3", "立方米"}));
    EXPECT_EQ(kv.FindValues("none", values), 0);
    QString text = "untouched";
    EXPECT_FALSE(kv.FindValuesText("none", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(kv.FindValuesText("none"), QString());

    kv.SetValues("quoted", {"plain", "two words", "a,b", "say \"hi\"", ""});
    // A space, comma or quote makes a value quoted, and inner quotes are doubled. The empty last
    // value shows only as the trailing comma.
    EXPECT_EQ(kv.FindValuesText("quoted"), "plain,\"two words\",\"a,b\",\"say \"\"hi\"\"\",");
    QStringList keys;
    EXPECT_EQ(kv.GetKeys(keys), 2);
    // Keys come in the order they were added, not in code order, where "单位" would follow "quoted".
    EXPECT_EQ(keys, QStringList({"单位", "quoted"}));
}

TEST_F(KeyValuesTest, FilesAreWrittenBackInTheEncodingTheyWereReadIn)
{
    const QString chinese = QStringLiteral("混凝土");
    QByteArray utf16le("\xFF\xFE");
    // Each UTF-16 unit goes out low byte first, after the FF FE mark, so "x" becomes 78 00.
    for (QChar c : QStringLiteral("x\r\n"))
        utf16le += char(c.unicode() & 0xFF), utf16le += char(c.unicode() >> 8);
    struct Case {
        const char* name;
        QByteArray bytes;
        TKeyFileEncoding encoding;
        QByteArray after; // the file after pushing the Chinese value
    } cases[] = {
        {"bom", kBom + "x\r\n", TKeyFileEncoding::Utf8Bom, kBom + chinese.toUtf8() + "\r\nx\r\n"},
        {"utf8", "x\r\n", TKeyFileEncoding::Utf8, chinese.toUtf8() + "\r\nx\r\n"},
        {"ansi", platform::AnsiCodec::encode(u"钢筋\r\n"), TKeyFileEncoding::Ansi,
            platform::AnsiCodec::encode(chinese + "\r\n钢筋\r\n")},
        {"utf16", utf16le, TKeyFileEncoding::Utf16LE, {}},
    };
    for (const Case& c : cases)
        put(QString(c.name) + ".txt", c.bytes);
    TKeyValues kv(folder);
    EXPECT_EQ(kv.FindValues("ansi"), QStringList({"钢筋"}));
    EXPECT_EQ(kv.FindValues("utf16"), QStringList({"x"}));
    for (const Case& c : cases) {
        EXPECT_EQ(kv.EncodingOf(c.name), c.encoding) << c.name;
        kv.PushValue(c.name, chinese);
        // The utf16 case has no expected bytes and is skipped here; the reread below checks it
        // instead.
        if (!c.after.isEmpty()) {
            EXPECT_EQ(file(QString(c.name) + ".txt"), c.after) << c.name;
        }
    }
    TKeyValues reread(folder);
    EXPECT_EQ(reread.FindValues("utf16"), QStringList({chinese, "x"}));
    EXPECT_EQ(reread.EncodingOf("utf16"), TKeyFileEncoding::Utf16LE);
}

TEST_F(KeyValuesTest, LoadingSplitsLinesAndKeepsKeyCase)
{
    // LF, CR and CRLF each end one line. The second CRLF in a row therefore gives one empty value,
    // and "d" counts without a line end.
    put("recent.txt", "a\nb\rc\r\n\r\nd");
    put("empty.txt", "");
    // The extension matches in any case, while the key itself is case-sensitive, as the "Recent"
    // lookup below shows.
    put("notes.TXT", "n");
    put("other.dat", "ignored");
    // A directory whose name ends in .txt must not become a key.
    fs.makeDirectories(path("folder.txt"));
    TKeyValues kv(folder);
    EXPECT_EQ(kv.FindValues("recent"), QStringList({"a", "b", "c", "", "d"}));
    EXPECT_TRUE(kv.Contains("empty"));
    EXPECT_TRUE(kv.Contains("notes"));
    EXPECT_FALSE(kv.Contains("Recent"));
    EXPECT_FALSE(kv.Contains("other"));
    EXPECT_FALSE(kv.Contains("folder"));
    EXPECT_EQ(kv.GetKeys().size(), 3);
}

TEST_F(KeyValuesTest, ClearDeleteAndReload)
{
    put("a.txt", "1\r\n2\r\n");
    TKeyValues kv(folder);
    // Clearing keeps the key and leaves an empty file, unlike DeleteKey, which removes both.
    kv.ClearValues("a");
    EXPECT_TRUE(kv.Contains("a"));
    EXPECT_EQ(file("a.txt"), "");
    kv.ClearValues("absent");
    EXPECT_FALSE(kv.Contains("absent"));

    put("later.txt", "from another program\r\n");
    EXPECT_FALSE(kv.Contains("later"));
    kv.ReloadKey("later");
    EXPECT_EQ(kv.FindValues("later"), QStringList({"from another program"}));
    EXPECT_EQ(kv.GetKeys(), QStringList({"a", "later"}));
    // A reload replaces the list in memory: the earlier value must not remain beside "changed".
    put("later.txt", "changed\r\n");
    kv.ReloadKey("later");
    EXPECT_EQ(kv.FindValues("later"), QStringList({"changed"}));
    kv.DeleteKey("later");
    EXPECT_FALSE(kv.Contains("later"));
    EXPECT_FALSE(fs.exists(path("later.txt")));

    kv.PushValue("gone", "x");
    // When the file of a known key has vanished, ReloadKey keeps the key with no values and
    // creates an empty file again. A key that was never known and has no file stays absent.
    fs.remove(path("gone.txt"));
    kv.ReloadKey("gone");
    EXPECT_TRUE(kv.Contains("gone"));
    EXPECT_TRUE(kv.FindValues("gone").isEmpty());
    EXPECT_EQ(file("gone.txt"), "");
    kv.ReloadKey("never");
    EXPECT_FALSE(kv.Contains("never"));
}

TEST_F(KeyValuesTest, HostileKeysStayInsideTheFolder)
{
    TKeyValues kv(folder);
    // The NUL is appended as a QChar because a conversion from a C string would stop at it and
    // lose the "x".
    const QString keys[] = {"../escape", "a/b", "a\\b", "..", ".hidden", QString("nul") + QChar(0) + "x",
        "50%", "what?", "plain name"};
    for (const QString& key : keys)
        kv.PushValue(key, "v");
    for (const QString& name : fs.list(kFolder))
        EXPECT_FALSE(name.contains('/') || name.startsWith('.') || name.contains(QChar(0)))
            << name.toStdString();
    // Only the leading dot and the slash are escaped here: "../escape" becomes "%2E.%2Fescape",
    // and the second dot stays.
    EXPECT_TRUE(fs.exists(path("%2E.%2Fescape.txt")));
    EXPECT_TRUE(fs.exists(path("plain name.txt")));
    EXPECT_FALSE(fs.exists("/home/u/escape.txt"));
    // A fresh load has only the file names to go by, so this proves that each escaped name turns
    // back into its exact key.
    TKeyValues reread(folder);
    for (const QString& key : keys)
        EXPECT_EQ(reread.FindValues(key), QStringList({"v"})) << key.toStdString();
    reread.DeleteKey("a/b");
    EXPECT_FALSE(fs.exists(path("a%2Fb.txt")));

    EXPECT_THROW(kv.PushValue("", "v"), Exception);
    EXPECT_THROW(kv.PushValue(QString(300, 'k'), "v"), Exception);
    // The refused push must not leave the key behind in memory either.
    EXPECT_FALSE(kv.Contains(QString(300, 'k')));
    // A file another program named with a stray "%" keeps its own name as key.
    put("100%.txt", "x\r\n");
    kv.ReloadKey("100%");
    TKeyValues third(folder);
    EXPECT_EQ(third.FindValues("100%"), QStringList({"x"}));
    // The push must write to the file under its existing name, not to a second file with the "%"
    // escaped.
    third.PushValue("100%", "y");
    EXPECT_EQ(file("100%.txt"), "y\r\nx\r\n");
}

TEST_F(KeyValuesTest, FailuresKeepTheOldFileOrSkipTheWrite)
{
    put("a.txt", "old\r\n");
    TKeyValues kv(folder);
    // The write fails for lack of space, so the push throws and the file must still hold its old
    // bytes.
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    EXPECT_THROW(kv.PushValue("a", "new"), platform::FileSystemError);
    EXPECT_EQ(file("a.txt"), "old\r\n");
    put("huge.txt", QByteArray(TKeyValues::MaxFileBytes + 1, 'x'));
    EXPECT_THROW(TKeyValues tooLarge(folder), Exception);

    // A folder that cannot be made: lists change in memory, nothing is written.
    platform::FakeFileSystem other;
    // This scope ends before the fixture's own, so the two file systems are put in place and taken
    // away in nested order.
    platform::ScopedFileSystem otherScope(other);
    TKeyValues memoryOnly(std::make_shared<TPathProvider>(QString()));
    memoryOnly.PushValue("k", "v");
    EXPECT_EQ(memoryOnly.FindValues("k"), QStringList({"v"}));
    EXPECT_EQ(other.writeCount(), 0);
}

TEST(KeyValuesOnDisk, NoWriteLeavesTheModificationTime)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("h.txt");
    TKeyValues kv(std::make_shared<TPathProvider>(dir.path()));
    kv.PushValue("h", "a");
    const QDateTime modified = QFileInfo(name).lastModified();
    // The metadata change time is compared as well, since it would reveal a rewrite that put the
    // old modification time back.
    const QDateTime changed = QFileInfo(name).fileTime(QFileDevice::FileMetadataChangeTime);
    kv.PushValue("h", "A");
    kv.SetValues("h", {"a"});
    // A new QFileInfo is made for each check because an existing one may answer from its cache.
    EXPECT_EQ(QFileInfo(name).lastModified(), modified);
    EXPECT_EQ(QFileInfo(name).fileTime(QFileDevice::FileMetadataChangeTime), changed);
}
