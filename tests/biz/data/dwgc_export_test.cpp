// Exporting one unit project into another project: the destination becomes a tender file that
// holds one single project with one copy, the unit project, the group's templates and the
// source's overview (or none).
#include "fb_test_fixture.h"
#include "uDwGcExporter.h"

#include "uPricingProjectBuilder_Templates.h"

#include <gtest/gtest.h>

namespace {

struct DwGcExportTest : FbTest {
    // Unit projects are made from the project templates, as the program does.
    std::shared_ptr<TBuilderGcTemplates> templates = std::make_shared<TBuilderGcTemplates>();
    DwGcExportTest() { host->Templates = templates; }
    std::unique_ptr<TFileDataHandler> src = Project(QStringLiteral("src.kys"), fwkTb);
    TPricingProjectBuilder sb {*src};
    std::unique_ptr<TFileDataHandler> dest = Project(QStringLiteral("dest.kys"));
    TPricingProjectBuilder db {*dest};
    TSFRowItem* srcDx = nullptr;
    TSFRowItem* srcDw = nullptr;

    void SetUp() override
    {
        const auto& f = src->Fields();
        sb.Group({{f.QtGc.GcLx, QStringLiteral("房屋建筑")}});
        TSFRowItem* tpl = sb.FyMbb(src->QtGc(), QStringLiteral("G1"), QStringLiteral("群体模板"));
        sb.FyXm(tpl, QStringLiteral("直接费"), QStringLiteral("E1"));
        sb.DxGc(QStringLiteral("先行单项"));
        srcDx = sb.DxGc(QStringLiteral("办公楼"), {.Kind = 2});
        sb.Set(srcDx, {{f.DxGc.Fys, 3}, {f.DxGc.GcLx, QStringLiteral("公建")}});
        sb.DwGc(srcDx, QStringLiteral("安装"));
        srcDw = sb.DwGc(srcDx, QStringLiteral("土建"));
        sb.Qd(sb.Fb(srcDw, QStringLiteral("0101"), QStringLiteral("土方")), QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("挖土")});
    }

    void Export()
    {
        std::shared_ptr<IDwGcExporter> exporter = src->CreateExporter(srcDw, *dest);
        ASSERT_NE(exporter, nullptr);
        exporter->Execute();
    }
};

TEST_F(DwGcExportTest, TheDestinationIsATenderFileOfOneUnitProject)
{
    sb.GcGkLb(1, QStringLiteral("工程概况"), QStringLiteral("六层框架"));
    db.GcGkLb(2, QStringLiteral("旧的概况"));
    Export();
    const auto& f = dest->Fields();
    TSFRowItem* qt = dest->QtGc();
    EXPECT_TRUE(qt->GetPropAsBoolean(f.QtGc.OnlyDwGc));
    EXPECT_EQ(qt->GetPropAsInteger(f.QtGc.WorkKind), int(fwkZb));
    EXPECT_EQ(Text(qt, f.QtGc.GcLx), QStringLiteral("房屋建筑"));
    // The group's templates came along.
    TSFRowItem* mb = qt->QueryAggObjByName(QStringLiteral("FyMb"));
    ASSERT_NE(mb, nullptr);
    ASSERT_EQ(mb->Count(), 1);
    EXPECT_EQ(Text(mb->GetChildren(0), f.FyMbb.Mc), QStringLiteral("群体模板"));
    // One single project, counted once, with the exported unit project alone.
    ASSERT_EQ(qt->Count(), 1);
    TSFRowItem* dx = qt->GetChildren(0);
    EXPECT_EQ(Text(dx, f.DxGc.Mc), QStringLiteral("办公楼"));
    EXPECT_EQ(Text(dx, f.DxGc.GcLx), QStringLiteral("公建"));
    EXPECT_EQ(dx->GetPropAsInteger(f.DxGc.Fys), 1);
    ASSERT_EQ(dx->Count(), 1);
    EXPECT_EQ(Text(dx->GetChildren(0), f.DwGc.Mc), QStringLiteral("土建"));
    // The overview is the source's.
    TSFRowItem* gk = qt->QueryAggObjByName(QStringLiteral("GcGk"));
    ASSERT_NE(gk, nullptr);
    ASSERT_EQ(gk->Count(), 1);
    EXPECT_EQ(gk->GetChildren(0)->GetPropAsString(gk->GetChildren(0)->GetFieldByName(QStringLiteral("Mc"))),
        QStringLiteral("工程概况"));
    // The conversion flag and the fill state are restored; the source is unchanged.
    EXPECT_FALSE(dest->InConverting);
    EXPECT_EQ(dest->BizStateCount(bsDataFill), 0);
    EXPECT_EQ(src->QtGc()->Count(), 2);
    EXPECT_EQ(srcDx->GetPropAsInteger(src->Fields().DxGc.Fys), 3);
}

TEST_F(DwGcExportTest, ASourceWithoutOverviewClearsTheDestinationsOverview)
{
    db.GcGkLb(2, QStringLiteral("默认概况"));
    Export();
    TSFRowItem* gk = dest->QtGc()->QueryAggObjByName(QStringLiteral("GcGk"));
    EXPECT_TRUE(!gk || gk->Count() == 0);
}

TEST_F(DwGcExportTest, OnlyALiveUnitProjectIsExported)
{
    TDestImportter wrongRow(*dest, *src, srcDx);
    EXPECT_FALSE(wrongRow.Execute());
    TDestImportter none(*dest, *src, nullptr);
    EXPECT_FALSE(none.Execute());
    TDestImportter self(*src, *src, srcDw);
    EXPECT_FALSE(self.Execute());
    EXPECT_EQ(dest->QtGc()->Count(), 0);
    EXPECT_FALSE(dest->QtGc()->GetPropAsBoolean(dest->Fields().QtGc.OnlyDwGc));
}

} // namespace
