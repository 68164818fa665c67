// Small text files and INI files: encodings detected on reading, atomic writing on a full disk,
// size caps and unreadable files, and INI sections that keep their order and values.
#include "uException.h"
#include "uFakeFileSystem.h"
#include "uIniFile.h"
#include "uTextFile.h"

#include <gtest/gtest.h>

namespace {

// Checks the text and INI helpers against exact bytes and decoded text. The plain tests read
// fixtures from the test data directory or decode byte arrays directly. The TextFileTest ones run
// against a fake file system that is in force while its scope object lives: a test puts bytes in,
// calls the helper by path, and looks at the bytes and file names left behind.
const QString kDir = QStringLiteral("/cfg");
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

class TextFileTest : public ::testing::Test {
protected:
    TextFileTest() { fs.makeDirectories(kDir); }
    platform::FakeFileSystem fs;
    // Declared after fs, so it is built once fs exists and is gone before fs is destroyed; the
    // other order would bind it to an object not yet constructed.
    platform::ScopedFileSystem scope {fs};
};

TEST(TextFile, FixturesInEveryEncodingGiveTheSameLines)
{
    const QStringList expected
        = {QStringLiteral("工程量清单"), QStringLiteral("第一章 总则"), QStringLiteral("A,B=C")};
    const struct {
        const char* name;
        TTextEncoding encoding;
    } cases[] = {
        {"lines_utf8_bom.txt", TTextEncoding::Utf8Bom},
        {"lines_utf8.txt", TTextEncoding::Utf8},
        {"lines_gbk.txt", TTextEncoding::Ansi},
    };
    for (const auto& c : cases) {
        TTextEncoding found {};
        EXPECT_EQ(ReadTextLines(QStringLiteral(TENVORA_TEST_DATA "/common/") + c.name, &found), expected)
            << c.name;
        EXPECT_EQ(found, c.encoding) << c.name;
    }
}

TEST(TextFile, BytesDecodeWithoutLosingOrCrashing)
{
    // Input holding a zero byte is given with its length of 4, because a plain literal would end
    // at the zero and lose the z of the big-endian case.
    const struct {
        QByteArray bytes;
        QString text;
        TTextEncoding encoding;
    } cases[] = {
        {"", "", TTextEncoding::Utf8Bom},
        {QByteArray("\xFF\xFEz\0", 4), "z", TTextEncoding::Utf16LE},
        {QByteArray("\xFE\xFF\0z", 4), "z", TTextEncoding::Utf16BE},
        // a lone GBK lead byte at the end, and bytes after a BOM that are not UTF-8
        {"\xD6\xD0\xB9", QStringLiteral("中\uFFFD"), TTextEncoding::Ansi},
        {kBom + "a\xFF", QStringLiteral("a\uFFFD"), TTextEncoding::Utf8Bom},
    };
    for (const auto& c : cases) {
        TTextEncoding found {};
        EXPECT_EQ(DecodeTextBytes(c.bytes, found), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(found, c.encoding) << c.bytes.toHex().constData();
    }
    // CRLF, lone CR and lone LF each end one line, and the final LF does not add an empty one.
    EXPECT_EQ(SplitTextLines(u"a\r\n\r\nb\rc\n"), QStringList({"a", "", "b", "c"}));
}

TEST_F(TextFileTest, WritesUtf8WithBomOrTheEncodingAskedFor)
{
    const QString path = kDir + "/list.txt";
    WriteTextLines(path, {"钢筋", "m3"});
    EXPECT_EQ(fs.content(path), kBom + QStringLiteral("钢筋\r\nm3\r\n").toUtf8());
    WriteTextFile(path, u"钢筋", TTextEncoding::Ansi);
    EXPECT_EQ(fs.content(path), QByteArray("\xB8\xD6\xBD\xEE"));
    // Empty text gets no mark, so the file has zero bytes, which decode back as Utf8Bom.
    WriteTextFile(path, u"", TTextEncoding::Utf8Bom);
    EXPECT_EQ(fs.content(path), QByteArray());
}

TEST_F(TextFileTest, FullDiskLeavesTheOldFileByteIdentical)
{
    const QString path = kDir + "/history.txt";
    const QByteArray old = QByteArrayLiteral("\xB8\xD6\xBD\xEE\r\n");
    fs.setContent(path, old);
    for (auto fault :
        {platform::FakeFileSystem::WriteFault::NoSpace, platform::FakeFileSystem::WriteFault::ShortWrite,
            platform::FakeFileSystem::WriteFault::IoError}) {
        fs.failWriteAt(1, fault);
        // One line of 4000 three-byte characters, 12005 bytes with the mark and the CRLF, against
        // the 6 bytes it would replace.
        EXPECT_THROW(WriteTextLines(path, {QString(4000, u'新')}), platform::FileSystemError);
        EXPECT_EQ(fs.content(path), old);
        // A temporary file left beside the old one would show up here.
        EXPECT_EQ(fs.list(kDir), QStringList({"history.txt"}));
    }
}

TEST_F(TextFileTest, OversizedAndUnreadableFilesNameTheFile)
{
    const QString big = kDir + "/big.txt";
    // One byte over the cap of 100; the read with a cap of 101 below shows that the cap itself is
    // allowed.
    fs.setContent(big, QByteArray(101, 'x'));
    for (const QString& path : {big, kDir + "/missing.txt"}) {
        try {
            ReadTextFile(path, nullptr, 100);
            ADD_FAILURE() << path.toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
    }
    EXPECT_EQ(ReadTextFile(big, nullptr, 101).size(), 101);
}

TEST_F(TextFileTest, IniKeepsKeyOrderAndVerbatimValues)
{
    const QString path = kDir + "/layout.ini";
    fs.setContent(path,
        "; kept comment\r\n[Grid]\r\nZeta=微软雅黑|9|0|0|-16777211\r\nalpha = a,b , c\r\n"
        "Mid=x=y\r\n\r\n[Other]\r\nk=v\r\n");
    TIniFile ini = TIniFile::Load(path);
    EXPECT_EQ(ini.Encoding(), TTextEncoding::Utf8);
    EXPECT_EQ(ini.Sections(), QStringList({"", "Grid", "Other"}));
    EXPECT_EQ(ini.Keys(u"grid"), QStringList({"Zeta", "alpha", "Mid"}));
    EXPECT_EQ(ini.Value(u"Grid", u"ZETA"), QStringLiteral("微软雅黑|9|0|0|-16777211"));
    // Blanks around the equals sign are dropped and those inside the value stay; in the next check
    // only the first equals sign splits.
    EXPECT_EQ(ini.Value(u"Grid", u"alpha"), "a,b , c");
    EXPECT_EQ(ini.Value(u"Grid", u"Mid"), "x=y");
    EXPECT_EQ(ini.Value(u"Grid", u"none", "def"), "def");
    EXPECT_EQ(ini.Value(u"None", u"k", "def"), "def");

    ini.SetValue(u"Grid", u"alpha", "1|2");
    ini.SetValue(u"Grid", u"New", "n=1,2");
    ini.SetValue(u"Added", u"k", "v");
    ini.RemoveKey(u"Grid", u"Mid");
    ini.RemoveSection(u"Other");
    ini.Save(path);
    // A changed key keeps its place, a new one goes to the end of its section, and a new section
    // to the end of the file. The text had no mark when loaded and is saved without one.
    EXPECT_EQ(fs.content(path),
        QStringLiteral(
            "; kept comment\r\n[Grid]\r\nZeta=微软雅黑|9|0|0|-16777211\r\nalpha=1|2\r\nNew=n=1,2\r\n"
            "[Added]\r\nk=v\r\n")
            .toUtf8());

    ini.ClearSection(u"grid");
    ini.SetValue(u"Grid", u"only", "1");
    ini.SetValue(u"", u"top", "t");
    EXPECT_EQ(ini.Text(), "; kept comment\r\ntop=t\r\n[Grid]\r\nonly=1\r\n[Added]\r\nk=v\r\n");
    EXPECT_EQ(TIniFile::Load(kDir + "/missing.ini").Sections(), QStringList());
}

} // namespace
