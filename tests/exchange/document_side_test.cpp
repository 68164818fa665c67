// The document tool reads the same bill file by node paths: the facts it takes from a tender
// list match what the exchange dataset reads.
#include "exchange_test_helpers.h"
#include "jsb_handler_test_helpers.h"
#include "uZtbData.h"

#include <gtest/gtest.h>

using namespace exchange;

namespace {

// Reads one fixture twice, through the exchange module's row tree and through the document
// handler's node paths, and expects four stored values to agree. The rows supply the expected
// values, so the module must have read the file before they are walked.
TEST(ExchangeDocumentSide, TenderListGivesTheSameFacts)
{
    const QString fixture = exchange_test::FixturePath(QStringLiteral("general_zbqd_2023.zbqd"));
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    exchange_test::ReadInto(*ztb, fixture);
    // Children are taken by position: the document element, then its 正文, so these indexes depend
    // on the element order in the fixture.
    TSFRowItem* text = ztb->RootRow()->GetChildren(0)->GetChildren(0);
    TSFRowItem* project = text->GetChildren(0);
    TSFRowItem* tender = text->GetChildren(1)->GetChildren(0);

    doctest::HandlerDoc doc;
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="NAME" TBQD="项目基本信息\工程名称"/>
        <项 数据项代码="CODE" TBQD="项目基本信息\工程报建号"/>
        <项 数据项代码="LOT" TBQD="项目基本信息\标段号"/>
        <项 数据项代码="OWNER" TBQD="清单文件编制属性信息\招标清单编制信息\招标-招标人"/>)"));
    // The handler loads from its own file system, so the fixture's bytes must be there under the
    // same path first.
    doc.fs.setContent(QStringLiteral("/t/bill.zbqd"), exchange_test::FileBytes(fixture));
    QString errMsg;
    ASSERT_TRUE(doc.h->LoadFromTBQD(QStringLiteral("/t/bill.zbqd"), nullptr, errMsg)) << errMsg.toStdString();

    EXPECT_EQ(doc.Stored("NAME"), project->GetPropAsString(ztb->Field(TZtbField::XmJbXx_GcMc)));
    EXPECT_EQ(doc.Stored("CODE"), project->GetPropAsString(ztb->Field(TZtbField::XmJbXx_GcBjh)));
    EXPECT_EQ(doc.Stored("LOT"), project->GetPropAsString(ztb->Field(TZtbField::XmJbXx_Bdh)));
    EXPECT_EQ(doc.Stored("OWNER"), tender->GetPropAsString(ztb->Field(TZtbField::ZbQdXx_Zbr)));
    // A fixed value as well, since the comparisons above would also pass if both readers gave
    // empty strings.
    EXPECT_EQ(doc.Stored("OWNER"), QStringLiteral("某区教育局"));
}

} // namespace
