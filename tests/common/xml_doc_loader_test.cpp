// The guarded XML loader: encodings by mark and declaration, refusal of undecodable text,
// DOCTYPE, oversized and malformed documents, and whitespace kept in element text.
#include "uAnsiCodec.h"
#include "uFakeFileSystem.h"
#include "uXmlDocLoader.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

namespace {

// Feeds byte arrays to LoadXmlDocument, and files of a fake file system to LoadXmlFile, then
// checks either the pugixml tree or the message of the EXmlLoadError. This small document is
// encoded in many ways and has to give the same names and blanks each time. Refusals of byte
// arrays go through LoadError, which turns the exception into text and gives an empty string for a
// document that loads. Offsets of undecodable bytes are counted from 0 in the input as given.
const QString kDoc = QStringLiteral("<根 名称=\"工程\"><项>  甲 乙  </项><空>   </空></根>");

// Reads the root's attribute through pugixml, whose null handles give an empty text when the root
// or the attribute is absent, so a wrong tree fails the comparison instead of crashing.
QString RootName(const pugi::xml_document& doc)
{
    return XmlText(doc.document_element().attribute("名称").value());
}

// The encoding already names the byte order, so the mark appears only when bom asks for it;
// without it the loader has just the bytes to go by.
QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(
        encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(text);
}

// Only EXmlLoadError is caught; any other exception leaves here and fails the calling test.
QString LoadError(const QByteArray& data, qsizetype cap = XmlMaxDocumentBytes)
{
    pugi::xml_document doc;
    try {
        LoadXmlDocument(doc, data, cap);
    } catch (const EXmlLoadError& e) {
        EXPECT_FALSE(doc.document_element()) << "a refused document leaves nothing behind";
        return e.Message();
    }
    return {};
}

} // namespace

TEST(XmlDocLoader, EveryAcceptedEncodingGivesTheSameTree)
{
    const QString declared = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"utf-8 undeclared", kDoc.toUtf8()},
        {"utf-8 with mark", "\xEF\xBB\xBF" + kDoc.toUtf8()},
        {"utf-8 declared", (declared.arg("UTF-8") + kDoc).toUtf8()},
        {"gb2312 declared", platform::AnsiCodec::encode(declared.arg("GB2312") + kDoc)},
        {"gbk declared lower case", platform::AnsiCodec::encode(declared.arg("gbk") + kDoc)},
        {"gb18030 declared", platform::AnsiCodec::encode(declared.arg("GB18030") + kDoc)},
        {"utf-16 le with mark", Utf16(declared.arg("UTF-16") + kDoc, QStringConverter::Utf16LE, true)},
        {"utf-16 be with mark", Utf16(declared.arg("UTF-16") + kDoc, QStringConverter::Utf16BE, true)},
        {"utf-16 le without mark", Utf16(kDoc, QStringConverter::Utf16LE, false)},
        {"latin-1 declared", QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"caf\xE9\"/>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pugi::xml_document doc;
        // Asserted, because the checks after it need a loaded tree.
        ASSERT_NO_THROW(LoadXmlDocument(doc, c.bytes));
        // Latin-1 cannot hold the Chinese text, so that case has a document of its own.
        if (QByteArray(c.what).startsWith("latin")) {
            EXPECT_EQ(XmlText(doc.document_element().attribute("a").value()), QStringLiteral("café"));
            continue;
        }
        EXPECT_EQ(RootName(doc), QStringLiteral("工程"));
        EXPECT_EQ(XmlText(doc.document_element().child("项").text().get()), QStringLiteral("  甲 乙  "));
        // pugixml drops text made only of blanks unless it is told to keep it, so this fails if
        // the loader loses that parse flag.
        EXPECT_EQ(XmlText(doc.document_element().child("空").text().get()), QStringLiteral("   "));
    }
    // Big5 holds the traditional characters only.
    pugi::xml_document doc;
    ASSERT_NO_THROW(LoadXmlDocument(
        doc, QStringEncoder("Big5")(declared.arg("Big5") + QStringLiteral("<根 名稱=\"臺灣工程\"/>"))));
    EXPECT_EQ(XmlText(doc.document_element().attribute("名稱").value()), QStringLiteral("臺灣工程"));
}

TEST(XmlDocLoader, BadDocumentsAreRefusedWithTheirCause)
{
    const struct {
        const char* what;
        QByteArray bytes;
        QString expected; // part of the message
    } cases[] = {
        {"invalid utf-8, undeclared: no guessing", platform::AnsiCodec::encode(kDoc),
            QStringLiteral("UTF-8")},
        {"invalid utf-8 declared utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xB9\xA4\"/>",
            QStringLiteral("UTF-8")},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-nothing\"?><r/>",
            QStringLiteral("x-nothing")},
        {"utf-16 declared on 8-bit text", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
            QStringLiteral("UTF-16")},
        {"doctype", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", QStringLiteral("DOCTYPE")},
        {"doctype without subset", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
            QStringLiteral("DOCTYPE")},
        {"unclosed element", "<r><a></r>",
            QStringLiteral("XML 格式错误：结束标记与起始标记不匹配（位置 8）")},
        {"empty", "", QStringLiteral("XML 格式错误：没有根元素（位置 0）")},
        {"declaration only", "<?xml version=\"1.0\"?>",
            QStringLiteral("XML 格式错误：没有根元素（位置 21）")},
        {"big5 with a broken attribute",
            QStringEncoder("Big5")(
                QStringLiteral("<?xml version=\"1.0\" encoding=\"Big5\"?><根 名稱=工程/>")),
            QStringLiteral("XML 格式错误：属性格式错误（位置 ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes back empty when the document loads, so a bad one that is accepted fails too. The
        // offset 8 in the unclosed case is the r of the end tag, counted from 0, and 21 is the
        // length of the declaration.
        const QString error = LoadError(c.bytes);
        EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
    }
}

TEST(XmlDocLoader, UndecodableBytesAreRefusedWithTheirPosition)
{
    // "XX" marks where the bad bytes go; the message names that byte offset (after "长" in the
    // code-page cases).
    const auto gbk = [](const char* encoding, const QByteArray& bad) {
        // The marker is swapped after encoding, since the bad bytes stand for no character that
        // could be encoded into them. Being ASCII, XX is still XX in the code page.
        return platform::AnsiCodec::encode(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><r a=\"长XX江路\"/>")
                .arg(QLatin1String(encoding)))
            .replace("XX", bad);
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"gbk, two bytes no code page reads", gbk("GBK", "\xFF\xFE")},
        {"gb2312, a lead byte before a quote", gbk("gb2312", "\x81\"")},
        {"gb18030, a four-byte sequence cut short", gbk("GB18030", "\x81\x30\x81")},
        {"utf-8 declared",
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"XX\"/>").replace("XX", "\xB9\xA4")},
        {"utf-8 after a mark", QByteArray("\xEF\xBB\xBF<r a=\"XX\"/>").replace("XX", "\xC0\xAF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Finds the first byte of the value and steps over the two bytes of 长 where present. In
        // the GBK case the declaration takes 36 bytes and the opening up to the quote 6 more, so
        // the value starts at 42 and the bad bytes at 44.
        const qsizetype bad = c.bytes.indexOf("a=\"") + 3 + (c.bytes.contains("\xB3\xA4") ? 2 : 0);
        const QString error = LoadError(c.bytes);
        EXPECT_TRUE(error.contains(QStringLiteral("（位置 %1）").arg(bad))) << error.toStdString();
    }
}

TEST(XmlDocLoader, Utf16WithHalfASurrogatePairIsRefusedAtIt)
{
    // "XX" is where the lone unit goes; the message names its byte offset in the file.
    const QString text = QStringLiteral("<根 名称=\"XX滨江路排水改造工程\"/>");
    const struct {
        const char* what;
        QStringConverter::Encoding encoding;
        bool bom;
        char16_t lone;
    } cases[] = {
        {"low half alone, le with mark", QStringConverter::Utf16LE, true, 0xDC00},
        {"high half before a character, le without mark", QStringConverter::Utf16LE, false, 0xD800},
        {"low half alone, be with mark", QStringConverter::Utf16BE, true, 0xDFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = Utf16(text, c.encoding, c.bom);
        const QByteArray marker = Utf16(QStringLiteral("XX"), c.encoding, false);
        // The offset to be reported: seven units come before the marker, so it is 14 without a
        // byte-order mark and 16 with one.
        const qsizetype at = bytes.indexOf(marker);
        // Two units give way to one, so the byte count stays even and only the lone half is wrong.
        bytes.replace(at, marker.size(), Utf16(QString(QChar(c.lone)), c.encoding, false));
        EXPECT_EQ(LoadError(bytes), QStringLiteral("XML 文本不是有效的 UTF-16（位置 %1）").arg(at));
    }
    // A whole pair reads.
    pugi::xml_document doc;
    EXPECT_NO_THROW(
        LoadXmlDocument(doc, Utf16(QStringLiteral("<r a=\"𠀀\"/>"), QStringConverter::Utf16LE, true)));
    EXPECT_EQ(XmlText(doc.document_element().attribute("a").value()), QStringLiteral("𠀀"));
}

TEST(XmlDocLoader, Utf32IsRefusedInWords)
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-32\"?><根 名称=\"工程\"/>");
    // Both byte orders, with and without a mark. The little-endian mark begins with the two bytes
    // of the UTF-16 one, so UTF-32 has to be told apart before UTF-16 is settled on.
    const QByteArray cases[] = {
        QStringEncoder(QStringConverter::Utf32LE, QStringConverter::Flag::WriteBom)(text),
        QStringEncoder(QStringConverter::Utf32BE, QStringConverter::Flag::WriteBom)(text),
        QStringEncoder(QStringConverter::Utf32LE)(text),
        QStringEncoder(QStringConverter::Utf32BE)(text),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(LoadError(bytes), QStringLiteral("不支持 UTF-32 编码的 XML 文本，请另存为 UTF-8 后再试"));
}

TEST(XmlDocLoader, SizeCapIsCheckedBeforeParsingAndBeforeReading)
{
    // The root is well formed, so size is the only ground for refusal.
    EXPECT_TRUE(LoadError(QByteArray(200, ' ') + "<r/>", 100).contains(QStringLiteral("过大")));
    // Four bytes against a cap of four: the limit itself is allowed.
    EXPECT_TRUE(LoadError("<r/>", 4).isEmpty());

    platform::FakeFileSystem fs;
    // From here to the end of the test file access goes to fs, which must therefore be declared
    // first.
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/t"));
    fs.setContent(QStringLiteral("/t/big.xml"), QByteArray(200, ' ') + "<r/>");
    pugi::xml_document doc;
    try {
        LoadXmlFile(doc, QStringLiteral("/t/big.xml"), 100);
        // Records the failure without leaving the test, so the missing file is still tried.
        ADD_FAILURE() << "an oversized file loaded";
    } catch (const EXmlLoadError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("过大")));
    }
    try {
        LoadXmlFile(doc, QStringLiteral("/t/missing.xml"));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const EXmlLoadError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("无法读取文件：/t/missing.xml"));
    }
}
