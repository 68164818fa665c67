// The zip module as the packages use it: what the writer puts into the headers (checked raw and
// by python3's zipfile), that a failed write leaves the target alone, and the capped, CRC-checked
// reading by index with names decoded by their UTF-8 flag or, without it, by their bytes.
#include "text_test_helpers.h"
#include "uZipFile.h"
#include "zip_test_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A few hundred bytes that deflate well, different per seed.
QByteArray sampleBytes(int seed, int size = 4000)
{
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char('a' + (i * seed / 7) % 26));
    return data;
}

TEST(ZipPackageWriter, HeadersCarryUtf8NamesDeflateAndPlaceholders)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("bill.xml"));
    writeBytes(source, sampleBytes(3));
    const QString target = dir.filePath(QStringLiteral("out.CZB"));
    const QStringList names = sl({u"施工电子招标正文\\P1ZB.XML", u"工程量清单\\P1ZBQD.XML",
        u"最高投标限价文件", u"其他附件资料文件\\说明.pdf"});
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    {
        TZipFile zip(target);
        zip.Add(names[0], sampleBytes(1));
        zip.AddFile(names[1], source);
        zip.AddFolderEntry(names[2]);
        zip.Add(names[3], sampleBytes(2));
        zip.Commit();
    }
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);

    const std::vector<TRawZipEntry> raw = ReadRawZip(target);
    ASSERT_EQ(raw.size(), size_t(4));
    for (size_t i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE(names[int(i)].toStdString());
        EXPECT_EQ(raw[i].Name, names[int(i)].toUtf8());
        EXPECT_EQ(raw[i].LocalName, raw[i].Name);
        EXPECT_TRUE(raw[i].Flags & 0x800);
        EXPECT_TRUE(raw[i].LocalFlags & 0x800);
        EXPECT_EQ(raw[i].Method, 8);
        EXPECT_EQ(raw[i].LocalMethod, 8);
    }
    // The placeholder: no data, the directory attribute, the local time of writing.
    const TRawZipEntry& folder = raw[2];
    EXPECT_EQ(folder.Size, 0u);
    EXPECT_EQ(folder.ExtAttr, 0x10u);
    const QDateTime stamp(
        QDate(1980 + (folder.DosDate >> 9), (folder.DosDate >> 5) & 15, folder.DosDate & 31),
        QTime(folder.DosTime >> 11, (folder.DosTime >> 5) & 63, (folder.DosTime & 31) * 2));
    EXPECT_GE(stamp, before.addSecs(-2));
    EXPECT_LE(stamp, after);

    const QJsonObject py = ReadZipWithPython(target);
    ASSERT_FALSE(py.isEmpty());
    EXPECT_TRUE(py[QStringLiteral("bad")].isNull());
    const QJsonArray entries = py[QStringLiteral("entries")].toArray();
    ASSERT_EQ(entries.size(), 4);
    const QByteArray contents[] = {sampleBytes(1), sampleBytes(3), QByteArray(), sampleBytes(2)};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject e = entries[i].toObject();
        EXPECT_EQ(e[QStringLiteral("name")].toString(), names[i]);
        EXPECT_EQ(e[QStringLiteral("method")].toInt(), 8);
        EXPECT_EQ(e[QStringLiteral("sha")].toString(), Sha256Hex(contents[i]));
    }
}

TEST(ZipPackageWriter, FailedWriteLeavesTargetAndFolderAsTheyWere)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("old.CZB"));
    const QByteArray old = QByteArrayLiteral("the previous package");
    writeBytes(target, old);
    const QString source = dir.filePath(QStringLiteral("gone.pdf"));
    writeBytes(source, sampleBytes(5));

    // The source vanishes before the archive is written: libzip reads it only at Commit.
    TZipFile zip(target);
    zip.Add(u(u"施工电子招标正文\\ZB.XML"), sampleBytes(1));
    zip.AddFile(u(u"最高投标限价文件\\ZGXJ.PDF"), source);
    ASSERT_TRUE(QFile::remove(source));
    EXPECT_THROW(zip.Commit(), Exception);
    EXPECT_EQ(readBytes(target), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("old.CZB")});

    // Dropped without Commit: the same.
    {
        TZipFile dropped(target);
        dropped.Add(QStringLiteral("a"), sampleBytes(2));
    }
    EXPECT_EQ(readBytes(target), old);
    // A folder that is not there: the archive cannot be written, and the message says why in
    // the user's words.
    const QString nowherePath = dir.filePath(QStringLiteral("no/such/folder/x.CZB"));
    TZipFile nowhere(nowherePath);
    nowhere.Add(QStringLiteral("a"), sampleBytes(3));
    try {
        nowhere.Commit();
        ADD_FAILURE() << "the commit into a missing folder succeeded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
            QStringLiteral("无法写入文件“%1”：无法创建临时文件（文件或文件夹不存在）").arg(nowherePath));
    }
}

// A package with a stored entry in the middle, so its bytes can be spoiled in place.
QString writeThreeEntries(const QString& folder, const QByteArray& middle)
{
    const QString path = folder + QStringLiteral("/three.zip");
    TZipFile zip(path);
    zip.Add(u(u"正文\\ZB.xml"), sampleBytes(1));
    zip.Add(u(u"正文\\mid.bin"), middle, false);
    zip.Add(u(u"附件/other.pdf"), sampleBytes(2));
    zip.Commit();
    return path;
}

TEST(ZipPackageReader, ReadsByIndexWithCapsAndCrc)
{
    QTemporaryDir dir;
    const QByteArray middle = sampleBytes(9, 3000);
    const QString path = writeThreeEntries(dir.path(), middle);
    {
        TZipReader reader(path);
        ASSERT_EQ(reader.Count(), 3);
        EXPECT_EQ(reader.NameAt(0), u(u"正文\\ZB.xml"));
        EXPECT_EQ(reader.NameAt(2), u(u"附件/other.pdf"));
        EXPECT_EQ(reader.DeclaredSizeAt(1), middle.size());
        EXPECT_EQ(reader.ReadAt(1, middle.size()), middle);
        EXPECT_NO_THROW(reader.VerifyAt(0, 1 << 20));
        // A declared size over the cap is refused before anything is inflated.
        try {
            reader.VerifyAt(1, middle.size() - 1);
            ADD_FAILURE() << "over the cap";
        } catch (const TZipReadError& e) {
            EXPECT_EQ(e.Fault(), TZipReader::TReadFault::TooLarge);
        }
    }

    // One byte of the stored entry flipped: its CRC no longer matches.
    QByteArray bytes = readBytes(path);
    const qsizetype at = bytes.indexOf(middle.left(64));
    ASSERT_GT(at, 0);
    bytes[at + 1000] = char(bytes[at + 1000] ^ 0x55);
    writeBytes(path, bytes);
    TZipReader spoiled(path);
    EXPECT_NO_THROW(spoiled.VerifyAt(0, 1 << 20));
    try {
        spoiled.VerifyAt(1, 1 << 20);
        ADD_FAILURE() << "CRC mismatch not seen";
    } catch (const TZipReadError& e) {
        EXPECT_EQ(e.Fault(), TZipReader::TReadFault::Damaged);
    }
}

TEST(ZipPackageReader, RefusesTruncatedArchives)
{
    QTemporaryDir dir;
    const QString path = writeThreeEntries(dir.path(), sampleBytes(4));
    const QByteArray bytes = readBytes(path);
    for (const qsizetype keep : {bytes.size() - 10, bytes.size() / 2, qsizetype(10)}) {
        SCOPED_TRACE(keep);
        writeBytes(path, bytes.left(keep));
        EXPECT_THROW(TZipReader {path}, Exception);
    }
}

// The archive library is loaded once per process, so a system without it is tried in a child:
// every archive, read or written, fails with the library's name, and a target is left alone.
TEST(ZipPackage, MissingArchiveLibraryFailsEveryArchiveWithItsText)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetZipLibraryName("libzip-absent.so.4");
            const QString missing = QStringLiteral("无法加载系统的压缩组件 libzip-absent.so.4。");
            const auto messageOf = [](auto&& use) {
                try {
                    use();
                } catch (const Exception& e) {
                    return e.Message();
                }
                return QString();
            };
            const QString archive = QStringLiteral(TENVORA_TEST_DATA "/sheets/values.xlsx");
            const QString readText = QStringLiteral("文件“%1”无法读取：%2").arg(archive, missing);
            QTemporaryDir dir;
            const QString target = dir.filePath(QStringLiteral("package.zip"));
            writeBytes(target, "earlier");
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (messageOf([&] { TZipReader reader(archive); }) != readText
                    || messageOf([&] { ReadZipEntries(archive); }) != readText)
                    std::_Exit(1);
                if (messageOf([&] { TZipFile zip(target); })
                    != QStringLiteral("无法创建文件“%1”：%2").arg(target, missing))
                    std::_Exit(2);
            }
            if (readBytes(target) != "earlier" || QDir(dir.path()).entryList(QDir::Files).size() != 1)
                std::_Exit(3);
            std::fputs(readText.toUtf8().constData(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "无法读取：无法加载系统的压缩组件 libzip-absent\\.so\\.4。$");
}

// An archive of a flagged "正文\\ZB.xml" and one entry per name in `unflagged`, each stored with
// exactly those bytes and the UTF-8 flag clear, as other writers leave them; entry i holds
// sampleBytes(i + 2).
void writeUnflaggedNames(const QString& path, const std::vector<QByteArray>& unflagged)
{
    const auto placeholder = [](size_t i, qsizetype size) {
        return QByteArray("#").append(char('a' + i)).leftJustified(size, 'X');
    };
    {
        TZipFile zip(path);
        zip.Add(u(u"正文\\ZB.xml"), sampleBytes(1));
        for (size_t i = 0; i < unflagged.size(); ++i)
            zip.Add(QString::fromLatin1(placeholder(i, unflagged[i].size())), sampleBytes(int(i) + 2));
        zip.Commit();
    }
    // The placeholders' flags cleared and their bytes replaced, in the local and central headers.
    QByteArray bytes = readBytes(path);
    qsizetype at = 0;
    while ((at = bytes.indexOf(QByteArray("PK", 2), at)) >= 0) {
        const quint32 sig = rawU32(bytes, at);
        if (sig == 0x04034b50 || sig == 0x02014b50) {
            const bool local = sig == 0x04034b50;
            const QByteArray name = bytes.mid(at + (local ? 30 : 46), rawU16(bytes, at + (local ? 26 : 28)));
            const qsizetype flagAt = at + (local ? 6 : 8);
            if (name.startsWith('#'))
                bytes[flagAt + 1] = char(bytes[flagAt + 1] & ~0x08);
        }
        at += 2;
    }
    for (size_t i = 0; i < unflagged.size(); ++i)
        bytes.replace(placeholder(i, unflagged[i].size()), unflagged[i]);
    writeBytes(path, bytes);
}

TEST(ZipPackageReader, UnflaggedNamesOfAnArchiveReadOneWay)
{
    // Names without the UTF-8 flag are read one way for the whole archive: UTF-8 when all are
    // valid UTF-8 and one shows it (a wide character, or bytes that are no code-page text), the
    // code page otherwise. Where they disagree, one no UTF-8 at all and another UTF-8 with a wide
    // character, each is read by itself. A flagged name is UTF-8 whatever its neighbours.
    const QByteArray cp936Explanation = "\xCB\xB5\xC3\xF7"; // 说明
    const QByteArray cp936Drawings = "\xCD\xBC\xD6\xBD\xC4\xBF\xC2\xBC"; // 图纸目录, also "ͼֽĿ¼" in UTF-8
    const QByteArray cafeEuro = "caf\xC3\xA9\xE2\x82\xAC"; // no code-page text
    struct Case {
        QString Title;
        std::vector<QByteArray> Names;
        QStringList Expected;
    };
    std::vector<Case> cases = {
        {u(u"code page"), {cp936Explanation + ".pdf", cp936Drawings + ".dwg"},
            sl({u"说明.pdf", u"图纸目录.dwg"})},
        {u(u"code page alone that reads as two-byte UTF-8"), {cp936Drawings + ".dwg"}, sl({u"图纸目录.dwg"})},
        {u(u"Info-ZIP folders and two-byte characters"),
            {u(u"其他附件资料文件/说明·ZB.pdf").toUtf8(), u(u"其他附件资料文件/面积m².txt").toUtf8()},
            sl({u"其他附件资料文件/说明·ZB.pdf", u"其他附件资料文件/面积m².txt"})},
        {u(u"Latin beside Chinese"), {u(u"café.txt").toUtf8(), u(u"说明.pdf").toUtf8()},
            sl({u"café.txt", u"说明.pdf"})},
        {u(u"UTF-8 that is no code-page text"), {cafeEuro}, sl({u"café€"})},
        {u(u"names that disagree, each read by itself"), {cp936Explanation, u(u"说明").toUtf8(), cafeEuro},
            sl({u"说明", u"说明", u"café€"})},
        {u(u"Info-ZIP names beside code-page names that read as two-byte UTF-8"),
            {u(u"其他附件资料文件/说明ZB.pdf").toUtf8(), cp936Drawings + ".dwg", cp936Explanation + ".doc"},
            sl({u"其他附件资料文件/说明ZB.pdf", u"图纸目录.dwg", u"说明.doc"})},
        {u(u"neither"), {"\xFFYYY"}, {QString(QChar::ReplacementCharacter) + QStringLiteral("YYY")}},
    };
    // Each of these takes two bytes in UTF-8 and, after "说明", makes valid code-page text too.
    for (const char16_t* mark : {u"·", u"²", u"é", u"φ", u"°", u"×"}) {
        const QString name = u(u"说明") + u(mark) + QStringLiteral("ZB.pdf");
        cases.push_back({u(u"two-byte ") + u(mark), {name.toUtf8()}, {name}});
    }
    QTemporaryDir dir;
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].Title.toStdString());
        const QString path = dir.filePath(QStringLiteral("names%1.zip").arg(c));
        writeUnflaggedNames(path, cases[c].Names);
        TZipReader reader(path);
        const QStringList expected = QStringList {u(u"正文\\ZB.xml")} + cases[c].Expected;
        EXPECT_EQ(reader.Names(), expected);
        const std::vector<TZipEntry> entries = ReadZipEntries(path);
        ASSERT_EQ(int(entries.size()), reader.Count());
        for (int i = 0; i < reader.Count(); ++i) {
            EXPECT_EQ(reader.NameAt(i), expected[i]);
            EXPECT_EQ(entries[size_t(i)].Name, expected[i]);
            EXPECT_EQ(reader.ReadAt(i, 1 << 20), sampleBytes(i + 1));
        }
    }
}

TEST(ZipPackageWriter, ANameAddedTwiceFailsInsteadOfReplacingTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("twice.zip"));
    TZipFile zip(path);
    zip.Add(u(u"附件\\a.txt"), sampleBytes(1));
    try {
        zip.Add(u(u"附件\\a.txt"), sampleBytes(2));
        ADD_FAILURE() << "the second entry of one name was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u(u"无法写入“附件\\a.txt”：文件已存在"));
    }
    zip.Commit();
    const std::vector<TZipEntry> entries = ReadZipEntries(path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Data, sampleBytes(1));
}

} // namespace
