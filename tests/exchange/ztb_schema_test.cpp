// The bill-of-quantities exchange dataset: its variants and its name map.
#include "uBimData.h"
#include "uZtbData.h"

#include <gtest/gtest.h>

using namespace exchange;

namespace {

TEST(ZtbSchema, GeneralSchemaBuildsItsNameMap)
{
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    EXPECT_EQ(XmlNameOf(*ztb->Class(TZtbClass::DataRoot)), QStringLiteral("上海市工程量清单电子文件"));
    EXPECT_EQ(ztb->Field(TZtbField::GclQd_GcSbHj), nullptr);
    ASSERT_NE(ztb->Field(TZtbField::RcjMx_FZyClf), nullptr);
    void* target = nullptr;
    // The key joins the names along the path without separators: element 清单项子目, its child 清单项子目序号
    // and the attribute 序号GUID. The whole path leads to one field of the bill.
    ASSERT_TRUE(ztb->XmlMap().Find(QStringLiteral("清单项子目清单项子目序号序号GUID"), target));
    EXPECT_EQ(target, ztb->Field(TZtbField::QdxZm_XhGuid));
}

TEST(BimSchema, BuildsItsNameMap)
{
    auto bim = NewBimDb();
    void* target = nullptr;
    // A name can also lead to a class. The assertion ends the test before an unset target is
    // compared.
    ASSERT_TRUE(bim->XmlMap().Find(QStringLiteral("措施项目专业工程清单"), target));
    EXPECT_EQ(target, bim->Class(TBimClass::ZyQd));
}

} // namespace
