// Exchange files as files: the enciphered form, hostile or broken input, the size cap, the
// schema errors and writes that fail.
#include "bill_generator_helpers.h"
#include "exchange_test_helpers.h"
#include "uBimData.h"
#include "uFakeFileSystem.h"
#include "uZtbData.h"

#include <gtest/gtest.h>

using namespace exchange;
using namespace exchange_test;

namespace {

const QString kRead = QStringLiteral("Xml文件读取错误！\r");
const QString kNotZtb = QStringLiteral("不可识别的招投标文件！");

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
TEST_F(ExchangeFile, FailedPlainReadReportsBothMessages)
{
    EXPECT_EQ(ErrorOf(QByteArray("<坏元素/>") + QByteArray(5, ' ')),
        kRead + QStringLiteral("无法识别的元素或属性名称: 坏元素\r") + kNotZtb);
    EXPECT_EQ(ErrorOf(QByteArray(17, '\x7f')), kRead + kNotZtb);
}

// Every broken file fails with the read error and its cause, leaving nothing open.
TEST_F(ExchangeFile, BrokenFilesFailWithTheirCause)
{
    const QByteArray root = "<上海市工程量清单电子文件 文件类型=\"ZBQD\">";
    const QByteArray end = "</上海市工程量清单电子文件>";
    QByteArray deep = root;
    for (int i = 0; i < 300; ++i)
        deep += "<总价措施项目子目>";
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
        {"invalid UTF-8", root + "<正文>\xff\xfe</正文>" + end, QStringLiteral("Invalid UTF-8")},
        {"too deep", deep, QStringLiteral("XML 元素嵌套超过256层！")},
        {"water-works file", FileBytes(FixturePath(QStringLiteral("water_tbqd_2024.tbqd"))),
            QStringLiteral("无法识别的元素或属性名称: 上海市水利工程量清单电子文件")},
    };
    for (const Case& c : cases) {
        const QString error = ErrorOf(c.Bytes);
        EXPECT_TRUE(error.startsWith(kRead + c.Cause)) << c.Name << ": " << error.toStdString();
    }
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

    WriteBytes(path, "<坏/>" + QByteArray(11, ' '));
    EXPECT_EQ(ReadError(*bim, path), kRead + QStringLiteral("不可识别的Bim平台交互文件！"));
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
