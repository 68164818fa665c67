// Fee items and fee tables: row variables, export names, totals over the bound fee tables, the
// drawn text of items calculated otherwise, the value of an item for a row, and rates set into
// a template without the calculation engine.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_FeeTemplates.h"
#include "uPricingProjectBuilder_Fees.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the registry by value, so every test gets its own set of implementations and shares none
// with another test.
TFileDataImpRegistry FeeItemRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

// Members are initialised in the order they are declared, and that order matters here: the
// registry has to be filled before NewProject takes its address, and f, b, dw and tpl all draw on
// the open project. Destruction runs backwards, so the handler goes before the registry it was
// given.
struct FyXmTest : PricingProjectTest {
    TFileDataImpRegistry registry = FeeItemRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"fyxm.kys"_s, {}, &registry);
    const file_schema::TFields& f = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* tpl = AddClassedTemplate(b, dw, u"土建"_s, u"default"_s, u"F1=5"_s);

    QString Text(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); }
    // Gives the text as a grid would show it: the stored text goes through the field's draw
    // handler if one is set, otherwise it is returned unchanged.
    static QString Drawn(TSFRowItem* row, TSFRowField* field)
    {
        const QString text = row->GetPropAsString(field);
        return field->OnGetDrawText ? field->OnGetDrawText(field, row, text) : text;
    }
};

} // namespace

TEST_F(FyXmTest, RowVariablesCountTheItemsInTreeOrder)
{
    TSFRowItem* first = b.FyXm(tpl, u"直接费"_s, u"RGF"_s);
    b.FyXm(first, u"人工费"_s);
    b.FyXm(first, u"材料费"_s);
    TSFRowItem* second = b.FyXm(tpl, u"管理费"_s);
    TSFRowItem* child = b.FyXm(second, u"其中"_s);
    // Numbers run depth first, a parent before its children. The two children of the first item
    // take R2 and R3, so the second item is R4 and its child R5.
    EXPECT_EQ(Text(first, f.FyXm.FyBh), u"R1"_s);
    EXPECT_EQ(Text(second, f.FyXm.FyBh), u"R4"_s);
    EXPECT_EQ(Text(child, f.FyXm.FyBh), u"R5"_s);
}

TEST_F(FyXmTest, TheLabourShareItemsExportFixedNamesInTenderFilesOnly)
{
    b.Set(tpl, {{f.FyMbb.Wh, u"沪建标定[2015]105号"_s}});
    TSFRowItem* gf110 = b.Set(b.FyXm(tpl, u"管理人员"_s), {{f.FyXm.Bh, u"gf110"_s}});
    TSFRowItem* gf120 = b.Set(b.FyXm(tpl, u"作业人员"_s), {{f.FyXm.Bh, u"gf120"_s}});
    // Same template, different code: this item keeps its own name, so the template's Wh alone does
    // not bring in a fixed name.
    TSFRowItem* other = b.Set(b.FyXm(tpl, u"规费"_s), {{f.FyXm.Bh, u"gf100"_s}});
    EXPECT_EQ(Text(gf110, f.FyXm.DcMc), u"管理人员部分"_s);
    EXPECT_EQ(Text(gf120, f.FyXm.DcMc), u"施工现场作业人员部分"_s);
    EXPECT_EQ(Text(other, f.FyXm.DcMc), u"规费"_s);
    // The counterpart in a project of kind fwkTb. Wh is filled and the code is gf120 again, yet
    // the item exports its own name.
    auto bid = NewProject(u"bid.kys"_s, {.WorkKind = fwkTb}, &registry);
    TPricingProjectBuilder bb {*bid};
    TSFRowItem* bidTpl = AddClassedTemplate(bb, bb.DwGc(bb.DxGc(u"单项"_s), u"土建"_s), u"土建"_s);
    bb.Set(bidTpl, {{bid->Fields().FyMbb.Wh, u"105"_s}});
    TSFRowItem* bidItem = bb.Set(bb.FyXm(bidTpl, u"作业人员"_s), {{bid->Fields().FyXm.Bh, u"gf120"_s}});
    EXPECT_EQ(bidItem->GetPropAsString(bid->Fields().FyXm.DcMc), u"作业人员"_s);
}

TEST_F(FyXmTest, TheItemTotalAddsTheRoundedRowsOfEveryBoundTable)
{
    TSFRowItem* item = b.FyXm(tpl, u"直接费"_s);
    TSFRowItem* fb = b.Fb(dw, u"01"_s);
    // Two list items get separate fee tables from one template, so the total has to collect rows
    // across tables: 10.004 and 5.006 give 15.01.
    TSFRowItem* one = UseFeeTemplate(b, b.Qd(fb, u"010101001001"_s), tpl);
    TSFRowItem* two = UseFeeTemplate(b, b.Qd(fb, u"010101001002"_s), tpl);
    AddFeeRow(b, one, u"1"_s, u"直接费"_s, 10.004);
    AddFeeRow(b, two, u"1"_s, u"直接费"_s, 5.006);
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(f.FyXm.FyhHj), 15.01);
    // A second item has no rows in the tables: 0.
    EXPECT_DOUBLE_EQ(b.FyXm(tpl, u"管理费"_s)->GetPropAsFloat(f.FyXm.FyhHj), 0);
}

TEST_F(FyXmTest, AnItemCalculatedOtherwiseDrawsADash)
{
    TSFRowItem* item = b.Set(b.FyXm(tpl, u"安全费"_s, u"R1*F1"_s), {{f.FyXm.JsFs, 1}});
    // Bds draws a dash although it holds R1*F1. Once Jss has text, both columns draw their own
    // content again.
    EXPECT_EQ(Drawn(item, f.FyXm.Jss), u"-"_s);
    EXPECT_EQ(Drawn(item, f.FyXm.Bds), u"-"_s);
    b.Set(item, {{f.FyXm.Jss, u"R1*5%"_s}});
    EXPECT_EQ(Drawn(item, f.FyXm.Jss), u"R1*5%"_s);
    EXPECT_EQ(Drawn(item, f.FyXm.Bds), u"R1*F1"_s);
}

TEST_F(FyXmTest, TheValueOfAnItemForARowFollowsItsFeeTable)
{
    TSFRowItem* top = b.FyXm(tpl, u"直接费"_s);
    TSFRowItem* sub = b.FyXm(top, u"人工费"_s);
    TSFRowItem* fb = b.Fb(dw, u"01"_s);
    TSFRowItem* fyb = UseFeeTemplate(b, fb, tpl);
    TSFRowItem* row = AddFeeRow(b, fyb, u"1"_s, u"直接费"_s, 120);
    // Nested under the first row and also numbered 1. The lookups still return 120 and 80, so the
    // number alone does not decide which row belongs to an item.
    AddFeeRow(b, row, u"1"_s, u"人工费"_s, 80);
    IFyXmDataImp& imp = *fd->FyXmImp();
    EXPECT_DOUBLE_EQ(imp.GetRowFyhJsz(fb, top), 120);
    EXPECT_DOUBLE_EQ(imp.GetRowFyhJsz(fb, sub), 80);
    // Another template, a row without a fee table, a row of no fee kind: 0.
    TSFRowItem* other = AddClassedTemplate(b, dw, u"安装"_s);
    // This item has the same name as top, but the table of fb is bound to tpl, so an equal name in
    // another template does not match.
    EXPECT_DOUBLE_EQ(imp.GetRowFyhJsz(fb, b.FyXm(other, u"直接费"_s)), 0);
    EXPECT_DOUBLE_EQ(imp.GetRowFyhJsz(b.Fb(dw, u"02"_s), top), 0);
    EXPECT_DOUBLE_EQ(imp.GetRowFyhJsz(tpl, top), 0);
    EXPECT_DOUBLE_EQ(imp.GetRowFyhJsz(nullptr, top), 0);
}

TEST_F(FyXmTest, ARateSetIntoATemplateChangesOnlyWhenItDiffers)
{
    IFyXmDataImp& imp = *fd->FyXmImp();
    // The fixture created the template with F1=5, so setting 5 again reports no change.
    EXPECT_FALSE(imp.UpdateFyXmFlz(tpl, u"F1"_s, 5));
    EXPECT_TRUE(imp.UpdateFyXmFlz(tpl, u"F1"_s, 6));
    EXPECT_EQ(Text(tpl, f.FyMbb.FlList), u"F1=6"_s);
    // The list text keeps the percentage, 6, while the rate object holds the fraction, 0.06. One
    // call has to update both.
    EXPECT_DOUBLE_EQ(tpl->QueryAggObj(f.FyMbb.Flb)->GetPropAsFloat(f.Flb.F1), 0.06);
    EXPECT_FALSE(imp.UpdateFyXmFlz(tpl, u"F1"_s, 6));
    // A row that is not a template is refused: no rate is set here, and AddFyXm below returns null
    // for the same row.
    EXPECT_FALSE(imp.UpdateFyXmFlz(dw, u"F1"_s, 7));
    TSFRowItem* added = imp.AddFyXm(tpl);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->SFParent(), tpl);
    EXPECT_EQ(imp.AddFyXm(dw), nullptr);
}
