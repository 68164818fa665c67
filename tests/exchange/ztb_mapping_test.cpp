// The mapping rules of the bill-of-quantities file: where attributes and child rows go, the
// parent-dependent names, empty values, over-long texts and reading only the root.
#include "exchange_test_helpers.h"
#include "uZtbData.h"

#include <gtest/gtest.h>

using namespace exchange;
using namespace exchange_test;

namespace {

class ZtbMapping : public ::testing::Test {
protected:
    std::unique_ptr<TdmlZtb> ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    QTemporaryDir dir;

    TSFRowItem* Add(TSFRowItem* parent, TZtbClass cls) { return parent->Add(ztb->Class(cls)); }
    void Set(TSFRowItem* row, TZtbField field, const QString& text)
    {
        ztb->sd.Edit(row);
        row->SetPropAsString(ztb->Field(field), text);
        ztb->sd.Post();
    }
    QString Get(TSFRowItem* row, TZtbField field) { return row->GetPropAsString(ztb->Field(field)); }
    QString Written() { return QString::fromUtf8(WriteFrom(*ztb, dir.filePath(QStringLiteral("out.tbqd")))); }
    QString Path() const { return dir.filePath(QStringLiteral("out.tbqd")); }
};

// Features and work contents go between "项目名称" and "计量单位", features first, whatever
// their place among the bill's children; the analysis follows the fields; "序号GUID" sits on
// the number element and reads back onto the same row.
TEST_F(ZtbMapping, BillChildrenAndGuidGoWhereTheFileWantsThem)
{
    ztb->Init();
    TSFRowItem* bill = Add(ztb->RootRow(), TZtbClass::QdxZm);
    Set(bill, TZtbField::QdxZm_QdxZmXh, QStringLiteral("7"));
    Set(bill, TZtbField::QdxZm_XhGuid, QStringLiteral("{00000000-0000-0000-0000-000000000007}"));
    Set(bill, TZtbField::QdxZm_XmMc, QStringLiteral("平整场地"));
    Add(bill, TZtbClass::ZhDjFxMx);
    Set(Add(bill, TZtbClass::GcNr), TZtbField::GcNr_GcNrMs, QStringLiteral("挖填"));
    Set(Add(bill, TZtbClass::XmTz), TZtbField::XmTz_XmTzMc, QStringLiteral("土壤类别"));
    Set(Add(bill, TZtbClass::XmTz), TZtbField::XmTz_XmTzMc, QStringLiteral("运距"));

    const QString xml = Written();
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<清单项子目序号 序号GUID=\"{00000000-0000-0000-0000-000000000007}\">7</清单项子目序号>")));
    const QStringList order = {QStringLiteral("<项目编码/>"), QStringLiteral("<项目名称>平整场地"),
        QStringLiteral("<项目特征名称>土壤类别"), QStringLiteral("<项目特征名称>运距"),
        QStringLiteral("<工程内容描述>挖填"), QStringLiteral("<计量单位/>"), QStringLiteral("<工程量>0"),
        QStringLiteral("<备注是否打印综合单价分析表>false"), QStringLiteral("<综合单价分析明细/>")};
    qsizetype at = 0;
    for (const QString& part : order) {
        const qsizetype next = xml.indexOf(part, at);
        ASSERT_GT(next, at) << part.toStdString();
        at = next;
    }

    ReadInto(*ztb, Path());
    TSFRowItem* back = ztb->RootRow()->GetChildren(0);
    EXPECT_EQ(Get(back, TZtbField::QdxZm_XhGuid), QStringLiteral("{00000000-0000-0000-0000-000000000007}"));
    EXPECT_EQ(Get(back, TZtbField::QdxZm_QdxZmXh), QStringLiteral("7"));
    ASSERT_EQ(back->Count(), 4);
    EXPECT_EQ(back->GetChildren(0)->ClassDef(), ztb->Class(TZtbClass::XmTz));
    EXPECT_EQ(back->GetChildren(2)->ClassDef(), ztb->Class(TZtbClass::GcNr));
    EXPECT_EQ(back->GetChildren(3)->ClassDef(), ztb->Class(TZtbClass::ZhDjFxMx));
}

// A specialty list is named by its parent, and both names read back as the same class; a
// row of attributes only is one empty element.
TEST_F(ZtbMapping, ParentDependentNamesAndAttributeOnlyRows)
{
    ztb->Init();
    TSFRowItem* unit = Add(ztb->RootRow(), TZtbClass::DwGc);
    Add(Add(unit, TZtbClass::FbFx), TZtbClass::ZyQd);
    TSFRowItem* measures = Add(unit, TZtbClass::CsXm);
    TSFRowItem* priced = Add(Add(measures, TZtbClass::DjCsXm), TZtbClass::ZyQd);
    TSFRowItem* analysis = Add(Add(priced, TZtbClass::QdxZm), TZtbClass::ZhDjFxMx);
    Set(Add(analysis, TZtbClass::ZhDjZc), TZtbField::ZhDjZc_RgPjDj, QStringLiteral("185.5"));

    const QString xml = Written();
    EXPECT_TRUE(xml.contains(QStringLiteral("<分部分项专业工程清单>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<单位工程-措施项目>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<单价措施项目专业工程清单>")));
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<综合单价组成 人工平均单价=\"185.5\" 未计价材料费合计=\"0\"/>")));

    ReadInto(*ztb, Path());
    TSFRowItem* back = ztb->RootRow()->GetChildren(0);
    EXPECT_EQ(back->GetChildren(0)->GetChildren(0)->ClassDef(), ztb->Class(TZtbClass::ZyQd));
    EXPECT_EQ(back->GetChildren(1)->GetChildren(0)->GetChildren(0)->ClassDef(), ztb->Class(TZtbClass::ZyQd));
}

// A text longer than its field is kept cut, noted in Info and hinted.
TEST_F(ZtbMapping, OverlongTextIsCutNotedAndListed)
{
    const QString name(300, QChar(u'名'));
    WriteBytes(Path(),
        (QStringLiteral("<清单项子目><项目名称>") + name + QStringLiteral("</项目名称></清单项子目>"))
            .toUtf8());
    const QString info = ReadInto(*ztb, Path());
    // One note, quoted in the comma text because it holds a carriage return.
    EXPECT_EQ(info, QLatin1Char('"') + name + QStringLiteral("\r字符串超长，允许长度:250\""));
    EXPECT_EQ(Get(ztb->RootRow()->GetChildren(0), TZtbField::QdxZm_XmMc), name.left(250));
    // The user's hint names the field and where it stands, with a short head of the text only.
    EXPECT_EQ(ztb->ReadHints(),
        QStringList {QStringLiteral(
            "“项目名称”超长（300个字符），已截断为250个字符：%1…（第32字节，位置：清单项子目/项目名称）")
                         .arg(name.left(20))});
}

// Reading only the root gives its name and version and changes nothing.
TEST_F(ZtbMapping, RootOnlyReadLeavesTheDatasetAlone)
{
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    const int rows = ztb->sd.ObjCount();
    QString info, caption, version;
    EXPECT_FALSE(ztb->ReadFromXml(
        FixturePath(QStringLiteral("water_tbqd_2018.tbqd")), info, {}, true, &caption, &version));
    EXPECT_EQ(caption, QStringLiteral("上海市水利工程量清单电子文件"));
    EXPECT_EQ(version, QStringLiteral("1.0(2018)"));
    EXPECT_EQ(ztb->sd.ObjCount(), rows);
}

// The water-works wordings rename and add what the file family wants.
TEST(ZtbVariants, WordingsRenameAndAddFields)
{
    struct Case {
        TZtbWording Wording;
        TZtbExportKind Kind;
        const char16_t* Root;
        const char16_t* Tax;
        bool Equipment;
        bool Fees;
        bool OtherMaterials;
    };
    const Case cases[] = {
        {TZtbWording::General, zpkTb, u"上海市工程量清单电子文件", u"增值税项目明细项名称", false, false,
            true},
        {TZtbWording::General, zpkZb, u"上海市工程量清单电子文件", u"增值税项目明细项名称", false, false,
            false},
        {TZtbWording::Water2024, zpkTb, u"上海市水利工程量清单电子文件", u"增值税项目明细项名称", true, false,
            true},
        {TZtbWording::Water2018, zpkTb, u"上海市水利工程量清单电子文件", u"税金项目明细项名称", true, true,
            true},
    };
    for (const Case& c : cases) {
        auto ztb = CreateZtbDataModule(c.Kind, c.Wording);
        EXPECT_EQ(XmlNameOf(*ztb->Class(TZtbClass::DataRoot)), QString::fromUtf16(c.Root));
        EXPECT_EQ(XmlNameOf(*ztb->Field(TZtbField::SjXmMx_Mc)), QString::fromUtf16(c.Tax));
        EXPECT_EQ(ztb->Field(TZtbField::GclQd_GcSbHj) != nullptr, c.Equipment);
        EXPECT_EQ(ztb->Field(TZtbField::GclQd_GfXmHj) != nullptr, c.Fees);
        EXPECT_EQ(ztb->Field(TZtbField::RcjMx_FZyClf) != nullptr, c.OtherMaterials);
        if (c.Equipment) {
            EXPECT_EQ(ztb->Class(TZtbClass::GclQd)->Fields(1), ztb->Field(TZtbField::GclQd_GcSbHj));
        }
    }
}

} // namespace
