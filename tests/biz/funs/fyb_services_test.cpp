// The fee services the fee-table business object calls through the project: the rate list and
// rate table of a template, a rate set in the items, reloading the templates of the projects and
// the tender specialty of project rows.
#include "calc_engine_test_helpers.h"
#include "uFeeServices.h"
#include "uPricingProjectBuilder_Fees.h"

namespace {

struct FybServicesTest : CalcEngineTest {
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("1"), QStringLiteral("费用"), QStringLiteral("default"));

    QString Text(TSFRowItem* row, const char* name) { return calcrow::TextOf(row, QString::fromLatin1(name)); }
    double Rate(TSFRowItem* tpl, const char* name)
    {
        return calcrow::FloatOf(calcrow::QueryAgg(tpl, QStringLiteral("Flb")), QString::fromLatin1(name));
    }
    TSFRowItem* Item(TSFRowItem* parent, const QString& bds, const QString& jss, double fl)
    {
        return b.Set(b.FyXm(parent, QStringLiteral("项") + bds, bds, jss), {{f.FyXm.Fl, fl}});
    }
};

} // namespace

TEST_F(FybServicesTest, TheProjectUsesTheFeeServicesWhileTheEngineIsInstalled)
{
    EXPECT_FALSE(IsNullFileDataImp(fd->FyMbbImp()));
    EXPECT_FALSE(IsNullFileDataImp(fd->FyXmImp()));
    EXPECT_FALSE(IsNullFileDataImp(fd->FileDataImp()));
    EXPECT_FALSE(IsNullFileDataImp(fd->DwGcImp()));
    // A registry of its own without them leaves the null objects.
    TFileDataImpRegistry own;
    auto bare = NewProject(QStringLiteral("bare.kys"), {}, &own);
    EXPECT_TRUE(IsNullFileDataImp(bare->FyMbbImp()));
    InstallFeeServices(own);
    EXPECT_TRUE(own.HasCreator(TFileDataSlot::DataChecker));
    ReleaseFeeServices(own);
    EXPECT_FALSE(own.HasCreator(TFileDataSlot::DataChecker));
}

TEST_F(FybServicesTest, TheRateTableFollowsTheRateList)
{
    Item(mb, QStringLiteral("E1*F1"), QStringLiteral("E1*15%"), 15);
    TSFRowItem* parent = Item(mb, QStringLiteral("RZ"), QStringLiteral("RZ"), 0);
    Item(parent, QStringLiteral("E2*F7"), QStringLiteral("E2*2.5%"), 2.5);
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F1=10,F60=4,junk,F3=abc")}});
    fd->FyMbbImp()->FillFlb(mb);
    // The items' rates win; rates the list lacks are added; the rate table takes hundredths.
    EXPECT_EQ(Text(mb, "FlList"), QStringLiteral("F1=15,F60=4,junk,F3=abc,F7=2.5"));
    EXPECT_DOUBLE_EQ(Rate(mb, "F1"), 0.15);
    EXPECT_DOUBLE_EQ(Rate(mb, "F7"), 0.025);
    EXPECT_DOUBLE_EQ(Rate(mb, "F3"), 0);

    fd->FyMbbImp()->UpdateFyMbFlz(mb, QStringLiteral("F2"), 12.5);
    EXPECT_TRUE(Text(mb, "FlList").contains(QStringLiteral("F2=12.5")));
    EXPECT_DOUBLE_EQ(Rate(mb, "F2"), 0.125);
    EXPECT_NO_THROW(fd->FyMbbImp()->UpdateFyMbFlz(mb, QStringLiteral("F99"), 1));
    EXPECT_TRUE(Text(mb, "FlList").contains(QStringLiteral("F99=1")));
    // Rows that are not templates are left alone.
    fd->FyMbbImp()->FillFlb(parent);
    fd->FyMbbImp()->UpdateFyMbFlz(nullptr, QStringLiteral("F1"), 1);
    // Another rate value: a copy of the template with it, renamed; the template keeps its own.
    TSFRowItem* other = fd->FyMbbImp()->GetFyMbOfNewFlz(mb, QStringLiteral("F1"), 3);
    ASSERT_NE(other, mb);
    EXPECT_DOUBLE_EQ(Rate(other, "F1"), 0.03);
    EXPECT_DOUBLE_EQ(Rate(mb, "F1"), 0.15);
}

TEST_F(FybServicesTest, ARateReachesTheItemsThatUseIt)
{
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F2=5,F3=1")}});
    TSFRowItem* a = Item(mb, QStringLiteral("E1*F2"), QStringLiteral("E1*5%"), 5);
    TSFRowItem* child = Item(a, QStringLiteral("E3*F2+E1"), QStringLiteral("E3*5%+E1"), 5);
    TSFRowItem* other = Item(mb, QStringLiteral("E2*F3"), QStringLiteral("E2*1%"), 1);
    EXPECT_TRUE(fd->FyXmImp()->UpdateFyXmFlz(mb, QStringLiteral("F2"), 7));
    EXPECT_EQ(Text(a, "Jss"), QStringLiteral("E1*7%"));
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(a, QStringLiteral("Fl")), 7);
    EXPECT_EQ(Text(child, "Jss"), QStringLiteral("E3*7%+E1"));
    EXPECT_EQ(Text(other, "Jss"), QStringLiteral("E2*1%"));
    EXPECT_FALSE(fd->FyXmImp()->UpdateFyXmFlz(mb, QStringLiteral("F2"), 7));
    EXPECT_FALSE(fd->FyXmImp()->UpdateFyXmFlz(a, QStringLiteral("F2"), 8));
}

TEST_F(FybServicesTest, ReloadingWithoutALibraryCategoryKeepsTheTemplatesOfTheProjects)
{
    // The project templates are reloaded from the system library's matching category; a
    // project without a library keeps its templates as they are.
    TSFRowItem* groupMb = AddFeeTemplate(b, fd->QtGc(), QStringLiteral("G1"), {}, QStringLiteral("-"));
    TSFRowItem* dxMb = AddFeeTemplate(b, dx, QStringLiteral("X1"), {}, QStringLiteral("-"));
    for (TSFRowItem* tpl : {mb, groupMb, dxMb}) {
        b.Set(tpl, {{f.FyMbb.FlList, QStringLiteral("F1=9")}});
        Item(tpl, QStringLiteral("E1*F1"), QStringLiteral("E1*1%"), 1);
    }
    EXPECT_NO_THROW(fd->FileDataImp()->ReloadQtGcFyMb());
    EXPECT_NO_THROW(fd->FileDataImp()->ReloadAllGcFyMb());
    for (TSFRowItem* tpl : {mb, groupMb, dxMb}) {
        EXPECT_EQ(Text(tpl->GetChildren(0), "Jss"), QStringLiteral("E1*1%"));
        EXPECT_EQ(Text(tpl, "FlList"), QStringLiteral("F1=9"));
    }
    EXPECT_NO_THROW(fd->FileDataImp()->RecalcAllDwGc());
}

TEST_F(FybServicesTest, TheTenderSpecialtyChangesOnce)
{
    struct Case {
        TSFRowItem* row;
        std::function<bool(TSFRowItem*, int)> update;
    };
    const Case cases[] = {
        {dw, [this](TSFRowItem* r, int k) { return fd->DwGcImp()->UpdateZtbKind(r, k); }},
        {dx, [this](TSFRowItem* r, int k) { return fd->DxGcImp()->UpdateZtbKind(r, k); }},
        {fd->QtGc(), [this](TSFRowItem* r, int k) { return fd->QtGcImp()->UpdateZtbKind(r, k); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.update(c.row, 3));
        EXPECT_EQ(Text(c.row, "ZtbKind"), QStringLiteral("3"));
        EXPECT_FALSE(c.update(c.row, 3));
        EXPECT_FALSE(c.update(mb, 3)); // a row without a specialty
        EXPECT_FALSE(c.update(nullptr, 3));
    }
    b.Set(dw, {{f.DwGc.D100Z, 12.5}});
    EXPECT_DOUBLE_EQ(fd->DwGcImp()->CalcE79(dw), 12.5);
    EXPECT_DOUBLE_EQ(fd->DwGcImp()->CalcE79(nullptr), 0);
}
