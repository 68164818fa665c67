// Exchange files as files: the enciphered form, hostile or broken input, the size cap, the
// schema errors and writes that fail.
#include "bill_generator_helpers.h"
#include "exchange_test_helpers.h"
#include "uAnsiCodec.h"
#include "uBimData.h"
#include "uFakeFileSystem.h"
#include "uZtbData.h"

#include <gtest/gtest.h>
#include <random>

using namespace exchange;
using namespace exchange_test;

namespace {

const QString kRead = QStringLiteral("Xml文件读取错误！\r");
const QString kNotZtb = QStringLiteral("不可识别的招投标文件！");
const QString kWrongKey = QStringLiteral("密钥错误或文件已损坏！");

class ExchangeFile : public ::testing::Test {
protected:
    std::unique_ptr<TdmlZtb> ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QString ErrorOf(const QByteArray& bytes)
    {
        WriteBytes(Path("in.zbqd"), bytes);
        return ReadError(*ztb, Path("in.zbqd"));
    }
};

// Enciphered: a multiple of 16 bytes, unreadable as text, read back to the same content (the
// zero bytes of the last block are ignored).
TEST_F(ExchangeFile, EncipheredRoundTrip)
{
    const QString golden = FixturePath(QStringLiteral("golden/general_zbqd_2023.zbqd"));
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    const QByteArray wrapped = WriteFrom(*ztb, Path("out.SlZb"), true);
    EXPECT_EQ(wrapped.size() % 16, 0);
    EXPECT_NE(FileBytes(golden).size() % 16, 0) << "the fixture should need padding";
    EXPECT_FALSE(wrapped.contains(QByteArray("<?xml")));
    ReadInto(*ztb, Path("out.SlZb"));
    EXPECT_EQ(WriteFrom(*ztb, Path("plain.zbqd")), FileBytes(golden));

    // Another key cannot read it.
    TExchangeSettings other = ztb->Settings();
    other.CipherKey[0] ^= 0x5A;
    ztb->ApplySettings(other);
    EXPECT_TRUE(ReadError(*ztb, Path("out.SlZb")).startsWith(kRead));
}

// A byte-order mark before "<" and zero bytes after the document element still read as plain.
TEST_F(ExchangeFile, ByteOrderMarkAndTrailingZerosReadAsPlain)
{
    const QByteArray plain = FileBytes(FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    EXPECT_EQ(ErrorOf(QByteArray("\xEF\xBB\xBF") + plain + QByteArray(7, '\0')), QString());
    EXPECT_EQ(ztb->RootRow()->Count(), 1);
}

// A plain-looking file that fails is tried enciphered; both messages appear, the first first.
// A file that deciphers to no XML was enciphered with another key or is damaged: it says so.
TEST_F(ExchangeFile, FailedPlainReadReportsBothMessages)
{
    EXPECT_EQ(ErrorOf(QByteArray("<坏元素/>") + QByteArray(5, ' ')),
        kRead + QStringLiteral("无法识别的元素或属性名称: 坏元素（第1字节）\r") + kNotZtb);
    EXPECT_EQ(ErrorOf(QByteArray(17, '\x7f')), kRead + kNotZtb + QStringLiteral("\r密钥错误或文件已损坏！"));
}

// Every broken file fails with the read error and its cause, leaving nothing open.
TEST_F(ExchangeFile, BrokenFilesFailWithTheirCause)
{
    const QByteArray root = "<上海市工程量清单电子文件 文件类型=\"ZBQD\">";
    const QByteArray end = "</上海市工程量清单电子文件>";
    QByteArray deep = root;
    for (int i = 0; i < 300; ++i)
        deep += "<总价措施项目子目>";
    // Text in UTF-16 or UTF-32 whose unit at `at` (a unit index of `text`) is `bad` instead, and
    // the message for it: the byte where that unit starts.
    const QString wideText = QString::fromUtf8(root + "<正文/>" + end);
    const auto wideWith = [&](qsizetype at, char32_t bad, int width, bool bigEndian) {
        const QByteArray mark = width == 2 ? QByteArray(bigEndian ? "\xFE\xFF" : "\xFF\xFE")
                                           : QByteArray(bigEndian ? "\0\0\xFE\xFF" : "\xFF\xFE\0\0", 4);
        QByteArray bytes = WideText(wideText, mark, width, bigEndian);
        for (int i = 0; i < width; ++i)
            bytes[mark.size() + at * width + (bigEndian ? width - 1 - i : i)] = char(bad >> (8 * i) & 0xFF);
        return bytes;
    };
    const auto notIn = [](qsizetype offset, const char* encoding) {
        return QStringLiteral("第%1字节处：不是有效的%2编码！").arg(offset + 1).arg(QLatin1String(encoding));
    };
    const QByteArray gbDeclared = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
    const auto inName = [&](const QByteArray& text) {
        return root + "<正文><项目基本信息><工程名称>" + text + "</工程名称></项目基本信息></正文>" + end;
    };
    const auto malformed = [](int byte, const QString& reference) {
        return QStringLiteral("第%1字节处：字符引用“%2”的写法不正确！").arg(byte).arg(reference);
    };
    struct Case {
        const char* Name;
        QByteArray Bytes;
        QString Cause;
    } cases[] = {
        {"unknown element", root + "<未知/>" + end, QStringLiteral("无法识别的元素或属性名称: 未知")},
        {"unknown attribute", root + "<正文 乙=\"1\"/>" + end,
            QStringLiteral("无法识别的元素或属性名称: 正文乙")},
        {"unclosed element", root + "<正文>", QStringLiteral("XML 文件不完整！")},
        {"mismatched end", root + "<正文></项目基本信息>" + end, QStringLiteral("XML 文件不完整！")},
        {"text before a field", root + "文本" + end, QStringLiteral("XML 文件不完整！")},
        {"invalid UTF-8", root + "<正文>\xff\xfe</正文>" + end,
            QStringLiteral("第67字节处：不是有效的UTF-8编码！")},
        {"GBK file", platform::AnsiCodec::encode(QString::fromUtf8(root + "<正文/>" + end)),
            QStringLiteral("第2字节处：不是有效的UTF-8编码！")},
        {"UTF-16 file with half a surrogate pair", wideWith(10, 0xD800, 2, false),
            notIn(2 + 10 * 2, "UTF-16LE")},
        {"UTF-16 file ending in half a surrogate pair", wideWith(wideText.size() - 1, 0xDBFF, 2, false),
            notIn(2 + (wideText.size() - 1) * 2, "UTF-16LE")},
        {"UTF-16 file, big-endian, with a lone second half", wideWith(12, 0xDC00, 2, true),
            notIn(2 + 12 * 2, "UTF-16BE")},
        {"UTF-16 file cut inside a unit", WideText(wideText, "\xFF\xFE", 2, false).chopped(1),
            notIn(2 + (wideText.size() - 1) * 2, "UTF-16LE")},
        {"UTF-32 file with a value past U+10FFFF", wideWith(7, 0x110000, 4, false),
            notIn(4 + 7 * 4, "UTF-32LE")},
        {"UTF-32 file with a surrogate", wideWith(7, 0xDFFF, 4, true), notIn(4 + 7 * 4, "UTF-32BE")},
        {"GBK file with a byte that starts no character", gbDeclared + "<\x80/>",
            notIn(gbDeclared.size() + 1, "GB18030")},
        {"GBK file cut inside a character", gbDeclared + platform::AnsiCodec::encode(u"<上海").chopped(1),
            notIn(gbDeclared.size() + 3, "GB18030")},
        {"UTF-16 file with an unknown element",
            WideText(QString::fromUtf8(root + "<未知/>" + end), "\xFF\xFE", 2, false),
            // The byte-order mark is three bytes of the UTF-8 text.
            QStringLiteral("无法识别的元素或属性名称: "
                           "未知（第62字节，位置：上海市工程量清单电子文件）（文件是UTF-"
                           "16LE编码，以上字节位置按其UTF-8文本计）")},
        {"bare ampersands in a row element", root + QByteArray(1 << 20, '&') + end,
            QStringLiteral("XML 文件不完整！（第59字节，位置：上海市工程量清单电子文件）")},
        {"zero byte in an element name", root + QByteArray("<正\0文/>", 10) + end,
            QStringLiteral("第59字节处：标记中有控制字符U+0000！")},
        {"reference without digits", inName("&#;平整场地"), malformed(101, "&#;")},
        {"hexadecimal reference without digits", inName("&#x;"), malformed(101, "&#x;")},
        {"negative reference", inName("x&#-1;"), malformed(102, "&#-1;")},
        {"reference with a letter that is no digit", inName("&#xG1;"), malformed(101, "&#xG1;")},
        {"reference with a capital X", inName("&#X41;"), malformed(101, "&#X41;")},
        {"decimal reference with hexadecimal digits", inName("&#1A;"), malformed(101, "&#1A;")},
        {"reference without its semicolon", inName("&#65 平整"), malformed(101, "&#65")},
        {"reference cut by the tag's end", inName("&#"), malformed(101, "&#")},
        {"reference of Chinese characters", inName("&#平整;"), malformed(101, "&#平整;")},
        {"long reference without its semicolon", inName("&#0000000000000000000065"),
            malformed(101, QStringLiteral("&#00000000000000…"))},
        {"malformed reference in an attribute", root + "<正文><项目基本信息 版本=\"&#x;\"/></正文>" + end,
            malformed(95, "&#x;")},
        {"reference to a surrogate",
            root + "<正文><项目基本信息><工程名称>&#xD800;</工程名称></项目基本信息></正文>" + end,
            QStringLiteral("第101字节处：字符引用“&#xD800;”不是有效的字符！")},
        {"reference past U+10FFFF",
            root + "<正文><项目基本信息><工程名称>x&#x110000;</工程名称></项目基本信息></正文>" + end,
            QStringLiteral("第102字节处：字符引用“&#x110000;”不是有效的字符！")},
        {"too deep", deep, QStringLiteral("XML 元素嵌套超过256层！")},
        {"water-works file", FileBytes(FixturePath(QStringLiteral("water_tbqd_2024.tbqd"))),
            QStringLiteral("无法识别的元素或属性名称: 上海市水利工程量清单电子文件")},
    };
    for (const Case& c : cases) {
        const QString error = ErrorOf(c.Bytes);
        EXPECT_TRUE(error.startsWith(kRead + c.Cause)) << c.Name << ": " << error.toStdString();
        EXPECT_FALSE(error.contains(QChar(0))) << c.Name;
    }
}

// Values a field cannot take, and elements and texts where a file cannot have them, are refused
// in the user's words with the byte and the path of the elements (never with the core's
// conversion or definition errors).
TEST_F(ExchangeFile, ValuesAndNestingAreRefusedInTheUsersWords)
{
    const auto bill = [](const char* inside) {
        return QByteArray("<清单项子目><清单项子目序号>1</清单项子目序号>") + inside + "</清单项子目>";
    };
    const QString at = QStringLiteral("（第%1字节，位置：清单项子目/%2）");
    struct Case {
        const char* Name;
        QByteArray Bytes;
        QString Cause;
    } cases[] = {
        {"not a number", bill("<工程量>NaN</工程量>"),
            QStringLiteral("“工程量”的值“NaN”不是有效的数字！") + at.arg(77).arg("工程量")},
        {"full-width digits", bill("<综合单价>１２３</综合单价>"),
            QStringLiteral("“综合单价”的值“１２３”不是有效的数字！") + at.arg(80).arg("综合单价")},
        {"not a whole number", bill("<项目特征描述><项目特征序号>1.5</项目特征序号></项目特征描述>"),
            QStringLiteral("“项目特征序号”的值“1.5”不是有效的整数！（第106字节，位置：清单项子目/"
                           "项目特征描述/项目特征序号）")},
        {"not a truth value", bill("<备注是否打印综合单价分析表>是</备注是否打印综合单价分析表>"),
            QStringLiteral("“备注是否打印综合单价分析表”的值“是”不是有效的逻辑值（true或false）！")
                + at.arg(107).arg("备注是否打印综合单价分析表")},
        {"a row inside a field", bill("<项目名称><项目特征描述/></项目名称>"),
            QStringLiteral(
                "元素“项目名称”中不能有元素“项目特征描述”！（第80字节，位置：清单项子目/项目名称）")},
        {"text after a field", bill("<项目名称>挖土</项目名称>多余"),
            QStringLiteral("XML 文件不完整！（第101字节，位置：清单项子目）")},
    };
    for (const Case& c : cases) {
        const QString error = ErrorOf(c.Bytes);
        EXPECT_TRUE(error.startsWith(kRead + c.Cause)) << c.Name << ": " << error.toStdString();
        EXPECT_FALSE(error.contains(QChar(0))) << c.Name;
    }
}

// A file that deciphers to no XML, or an enciphered file damaged on the way, says that the key
// is wrong or the file damaged.
TEST_F(ExchangeFile, WrongKeyOrDamagedFileIsNamedAsSuch)
{
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    const QByteArray wrapped = WriteFrom(*ztb, Path("out.SlZb"), true);
    QByteArray damaged = wrapped;
    for (qsizetype i = 1024; i < 1040; ++i)
        damaged[i] = char(damaged[i] ^ 0xA5);
    const QString wrongKey = kNotZtb + QStringLiteral("\r密钥错误或文件已损坏！");
    EXPECT_EQ(ErrorOf(wrapped.left(wrapped.size() - 5)), kRead + wrongKey) << "cut short";
    EXPECT_TRUE(ErrorOf(damaged).startsWith(kRead + QStringLiteral("密钥错误或文件已损坏！\r第")))
        << ErrorOf(damaged).toStdString();
    TExchangeSettings other = ztb->Settings();
    other.CipherKey[3] ^= 0x11;
    ztb->ApplySettings(other);
    EXPECT_EQ(ErrorOf(wrapped), kRead + wrongKey) << "another key";
}

// A file's text is read in whichever encoding its first bytes show, plain or enciphered (the
// encoding of enciphered text shows once it is deciphered): every one reads back the whole
// document. Another key never reads it, whatever its encoding.
TEST_F(ExchangeFile, EveryEncodingReadsBackWholePlainOrEnciphered)
{
    const QString golden = FixturePath(QStringLiteral("golden/general_zbqd_2023.zbqd"));
    const QByteArray utf8 = FileBytes(golden);
    const auto declaring = [&](const char* encoding) {
        return QString::fromUtf8(utf8).replace(QStringLiteral("encoding=\"UTF-8\""),
            QStringLiteral("encoding=\"%1\"").arg(QLatin1String(encoding)));
    };
    struct Case {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"UTF-8", utf8},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16LE with a byte-order mark", WideText(declaring("UTF-16"), "\xFF\xFE", 2, false)},
        {"UTF-16BE with a byte-order mark", WideText(declaring("UTF-16"), "\xFE\xFF", 2, true)},
        {"UTF-16LE without a byte-order mark", WideText(declaring("UTF-16"), {}, 2, false)},
        {"UTF-32BE with a byte-order mark",
            WideText(declaring("UTF-32"), QByteArray("\0\0\xFE\xFF", 4), 4, true)},
        {"GB18030", platform::AnsiCodec::encode(declaring("GB18030"))},
        {"GBK", platform::AnsiCodec::encode(declaring("GBK"))},
    };
    TExchangeSettings other = ztb->Settings();
    other.CipherKey[5] ^= 0x3C;
    for (const Case& c : cases) {
        for (bool wrap : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (wrap ? ", enciphered" : ", plain"));
            ztb->ApplySettings(ReadExchangeSettings());
            WriteBytes(Path("in.zbqd"), wrap ? Enciphered(ztb->Settings().CipherKey, c.Bytes) : c.Bytes);
            EXPECT_EQ(ReadError(*ztb, Path("in.zbqd")), QString());
            EXPECT_EQ(WriteFrom(*ztb, Path("out.zbqd")), utf8);
            if (wrap) {
                ztb->ApplySettings(other);
                EXPECT_EQ(ReadError(*ztb, Path("in.zbqd")), kRead + kNotZtb + QLatin1Char('\r') + kWrongKey);
            }
        }
    }
}

// Files enciphered with random other keys: each is refused as enciphered with another key or
// damaged, never named as text of some encoding (which the cipher's random bytes can look like
// before they are deciphered) nor read as plain. TENVORA_EXCHANGE_KEYS sets how many keys (and
// TENVORA_EXCHANGE_SEED the seed).
TEST_F(ExchangeFile, AnotherKeyIsNamedAsSuchNeverAsAnEncoding)
{
    const int keys = qEnvironmentVariableIsSet("TENVORA_EXCHANGE_KEYS")
        ? qEnvironmentVariableIntValue("TENVORA_EXCHANGE_KEYS")
        : 30000;
    const quint64 seed = qEnvironmentVariableIsSet("TENVORA_EXCHANGE_SEED")
        ? qEnvironmentVariable("TENVORA_EXCHANGE_SEED").toULongLong()
        : 20240611;
    // A short document: past its first blocks, what another key deciphers is never looked at.
    const QByteArray plain
        = "<上海市工程量清单电子文件 文件类型=\"ZGXJQD\" 版本号=\"1.2(2023)\"><正文><项目基本信息>"
          "<工程名称>随机密钥</工程名称></项目基本信息></正文></上海市工程量清单电子文件>";
    platform::FakeFileSystem fake;
    platform::ScopedFileSystem scope(fake);
    fake.makeDirectories(QStringLiteral("/x"));
    fake.setContent(QStringLiteral("/x/plain.zbqd"), plain);
    // The program writes the plain image once; each key enciphers it as the writer does, which
    // keeps thousands of keys within seconds.
    ReadInto(*ztb, QStringLiteral("/x/plain.zbqd"));
    QString info;
    ztb->WriteToXml(QStringLiteral("/x/image.zbqd"), 2, info, false);
    const QByteArray image = fake.content(QStringLiteral("/x/image.zbqd")).value_or(QByteArray());
    ASSERT_FALSE(image.isEmpty());
    const QString wrongKey = kRead + kNotZtb + QLatin1Char('\r') + kWrongKey;
    std::mt19937_64 random(seed);
    int failures = 0;
    for (int i = 0; i < keys && failures < 5; ++i) {
        TAESKey128 key {};
        for (uint8_t& byte : key)
            byte = uint8_t(random());
        if (key == ztb->Settings().CipherKey)
            continue;
        fake.setContent(QStringLiteral("/x/other.zbqd"), Enciphered(key, image));
        const QString error = ReadError(*ztb, QStringLiteral("/x/other.zbqd"));
        // Far less than once in a million keys the deciphered start looks like XML text: it is
        // then read, and refused as damaged.
        if (error != wrongKey && !error.startsWith(kRead + kWrongKey + QLatin1Char('\r'))) {
            ++failures;
            ADD_FAILURE() << "key " << i << " of seed " << seed << " ("
                          << QByteArray(reinterpret_cast<const char*>(key.data()), 16).toHex().toStdString()
                          << "): " << error.toStdString();
        }
    }
}

// Characters a file cannot hold are dropped from the values read, each with a hint of where,
// and written as U+FFFD with a note saying so.
TEST_F(ExchangeFile, CharactersAFileCannotHoldAreDroppedOnReadAndNamedOnWrite)
{
    QByteArray bytes = "<清单项子目><项目名称>挖\x01土</项目名称><项目特征描述><项目特征内容>C\x02\x03"
                       "30\xEF\xBF\xBE</项目特征内容>"
                       "</项目特征描述></清单项子目>";
    bytes.replace("\x01", QByteArray("\0", 1));
    EXPECT_EQ(ErrorOf(bytes), QString());
    TSFRowItem* qd = ztb->RootRow()->GetChildren(0);
    EXPECT_EQ(qd->GetPropAsString(ztb->Field(TZtbField::QdxZm_XmMc)), QStringLiteral("挖土"));
    EXPECT_EQ(qd->GetChildren(0)->GetPropAsString(ztb->Field(TZtbField::XmTz_XmTzNr)), QStringLiteral("C30"));
    EXPECT_EQ(ztb->ReadHints(),
        QStringList({QStringLiteral("“项目名称”中有1个文件不能含有的控制字符，已删除：挖土（第32字节，位置："
                                    "清单项子目/项目名称）"),
            QStringLiteral("“项目特征内容”中有3个文件不能含有的控制字符，已删除：C30（第94字节，位置：清单项"
                           "子目/项目特征描述/项目特征内容）")}));

    // Written as character references, they are the same characters.
    EXPECT_EQ(ErrorOf("<清单项子目><项目名称>挖&#0;&#1;土&#x1F;&#xFFFE;</项目名称></清单项子目>"), QString());
    EXPECT_EQ(ztb->RootRow()->GetChildren(0)->GetPropAsString(ztb->Field(TZtbField::QdxZm_XmMc)),
        QStringLiteral("挖土"));
    EXPECT_EQ(ztb->ReadHints(),
        QStringList({QStringLiteral("“项目名称”中有4个文件不能含有的控制字符，已删除：挖土（第32字节，位置："
                                    "清单项子目/项目名称）")}));
    qd = ztb->RootRow()->GetChildren(0);

    // A value that holds one anyway (put there by the program) is written as U+FFFD, and said.
    ztb->sd.Edit(qd);
    qd->SetPropAsString(ztb->Field(TZtbField::QdxZm_XmMc), QStringLiteral("控制\x01字符"));
    ztb->sd.Post();
    QString info;
    ztb->WriteToXml(Path("out.zbqd"), 2, info, false);
    EXPECT_TRUE(
        FileBytes(Path("out.zbqd")).contains(QStringLiteral("<项目名称>控制\uFFFD字符</项目名称>").toUtf8()));
    EXPECT_EQ(info,
        QStringLiteral("“项目名称”中有1个文件不能含有的控制字符，已替换为“\uFFFD”：控制字符（位置：清单项子目"
                       "/项目名称）"));
}

// A document type is skipped, never expanded: entity references stay text.
TEST_F(ExchangeFile, EntityExpansionIsNeverDone)
{
    QByteArray doctype = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i)
        doctype += QByteArray("<!ENTITY lol") + QByteArray::number(i) + " \""
            + QByteArray("&lol;").repeated(10) + "\">";
    doctype += "]>";
    const QByteArray file = "<?xml version=\"1.0\"?>" + doctype
        + "<上海市工程量清单电子文件><正文><项目基本信息><工程名称>&lol9;</工程名称></项目基本信息></正文>"
          "</上海市工程量清单电子文件>";
    EXPECT_EQ(ErrorOf(file), QString());
    TSFRowItem* info = ztb->RootRow()->GetChildren(0)->GetChildren(0)->GetChildren(0);
    EXPECT_EQ(info->GetPropAsString(ztb->Field(TZtbField::XmJbXx_GcMc)), QStringLiteral("&lol9;"));
}

// Files over the size cap are refused before they are read; a root-only read of a file that
// is no XML at all says so.
TEST_F(ExchangeFile, SizeCapAndUnreadableRoot)
{
    TExchangeSettings settings = ztb->Settings();
    settings.MaxFileSize = 1 << 20;
    ztb->ApplySettings(settings);
    EXPECT_EQ(ErrorOf(QByteArray((1 << 20) + 1, ' ')), kRead + QStringLiteral("文件大小超过允许的1 MB！"));

    WriteBytes(Path("in.zbqd"), "<<<<<<<<");
    QString info, caption;
    try {
        ztb->ReadFromXml(Path("in.zbqd"), info, {}, true, &caption);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(kRead + QStringLiteral("错误的Xml文件格式！"))) << e.what();
    }
}

// A write that fails (full disk, read-only target) leaves the previous target as it was.
TEST_F(ExchangeFile, FailedWriteKeepsThePreviousTarget)
{
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    platform::FakeFileSystem fake;
    platform::ScopedFileSystem scope(fake);
    const QString target = QStringLiteral("/out/old.zbqd");
    fake.makeDirectories(QStringLiteral("/out"));
    fake.setContent(target, "previous");
    QString info;
    fake.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    EXPECT_ANY_THROW(ztb->WriteToXml(target, 2, info, true));
    EXPECT_EQ(fake.content(target), QByteArray("previous"));
    fake.setReadOnly(target);
    EXPECT_ANY_THROW(ztb->WriteToXml(target, 2, info, false));
    EXPECT_EQ(fake.content(target), QByteArray("previous"));
    EXPECT_EQ(fake.list(QStringLiteral("/out")), QStringList {QStringLiteral("old.zbqd")});

    // A disk that fills up in the middle of a large file.
    fake.setReadOnly(target, false);
    ztb->Init();
    GenerateBills(*ztb, QStringLiteral("TBQD"), 200);
    fake.setCapacity(300000);
    try {
        ztb->WriteToXml(target, 2, info, true);
        ADD_FAILURE() << "a full disk was not reported";
    } catch (const std::exception& e) {
        EXPECT_FALSE(ExceptionText(e).isEmpty());
    }
    EXPECT_EQ(fake.content(target), QByteArray("previous"));
    EXPECT_EQ(fake.list(QStringLiteral("/out")), QStringList {QStringLiteral("old.zbqd")});
}

// BIM: blank values leave fields alone, the note names the field, its own cipher message.
TEST(BimFile, BlankValuesNotesAndCipherMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.xml"));
    const QString longName(300, QChar(u'名'));
    WriteBytes(path,
        (QStringLiteral("<上海市工程量清单电子文件 文件类型=\"  \" 版本号=\" 1.0(2018)\"><签证或变更清单>"
                        "<签证或变更名称>   </签证或变更名称><清单项子目><项目名称>")
            + longName
            + QStringLiteral("</项目名称></清单项子目></签证或变更清单></上海市工程量清单电子文件>"))
            .toUtf8());
    auto bim = NewBimDb();
    const QString info = ReadInto(*bim, path);
    EXPECT_EQ(info, QLatin1Char('"') + longName + QStringLiteral("\r字符串超长，字段[XmMc]允许长度:250\""));
    TSFRowItem* root = bim->RootRow()->GetChildren(0);
    EXPECT_EQ(root->GetPropAsString(bim->Field(TBimField::DataRoot_WjLx)), QString());
    EXPECT_EQ(root->GetPropAsString(bim->Field(TBimField::DataRoot_Version)), QStringLiteral(" 1.0(2018)"));
    EXPECT_EQ(BimTransKindOf(QStringLiteral("合同变更")), bmtImportGclBg);

    // A plain file that reads neither plain nor deciphered: the BIM message, then the cause.
    WriteBytes(path, "<坏/>" + QByteArray(11, ' '));
    EXPECT_EQ(ReadError(*bim, path),
        kRead + QStringLiteral("不可识别的Bim平台交互文件！\r无法识别的元素或属性名称: 坏（第1字节）"));
}

// Schema tables that contradict themselves are refused with the builder's messages.
TEST(ExchangeSchema, BrokenSchemasAreRefused)
{
    using enum TExFieldForm;
    using enum TExFieldType;
    using enum TExVariant;
    const TExClassDecl classes[] = {{"Root", nullptr, nullptr, nullptr}, {"A", u"甲", nullptr, nullptr},
        {"B", u"乙", nullptr, nullptr}, {"C", u"甲", nullptr, nullptr}};
    const TExFieldDecl fields[] = {{"B", "F", u"甲", E, Text, 8, All, nullptr}};
    const TInstName unknownParent[] = {{"Z", "A", u"丙"}};
    struct Case {
        std::span<const TExClassDecl> Classes;
        std::span<const TInstName> Inst;
        bool CheckCaptions;
        QString Message;
    } cases[] = {
        {std::span(classes, 3), unknownParent, false, QStringLiteral("UnKnown Class Name:Z")},
        {classes, {}, false, QStringLiteral("Duplicate Item:\r甲")},
        {std::span(classes, 3), {}, true, QStringLiteral("Field Caption duplicate with Class Caption")},
    };
    for (const Case& c : cases) {
        TSFDataSet ds;
        DeclareExchangeSchema(ds, {c.Classes, fields}, {});
        TXmlNameMap map;
        TXmlMapRules rules;
        rules.CheckFieldCaptions = c.CheckCaptions;
        try {
            map.BuildXmlMap(ds, c.Inst, rules);
            ADD_FAILURE() << c.Message.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

} // namespace
