// Fee rows: what they show of the fee item at their position in the template that applies to
// their fee table, their keys and the look-up of the row above, and the statutory-fee and tax
// amounts that find fee rows by the codes of the template.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_FeeTemplates.h"
#include "uPricingProjectBuilder_Fees.h"

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace fyh_test {

TFileDataImpRegistry FeeRowRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

struct FyhTest : PricingProjectTest {
    TFileDataImpRegistry registry = FeeRowRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"fyh.kys"_s, {}, &registry);
    const file_schema::TFields& f = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* tpl = AddClassedTemplate(b, dw, u"土建"_s, u"default"_s, u"F1=5"_s);

    TSFRowItem* Item(TSFRowItem* parent, const QString& bh, const QString& mc, const QString& bds = {})
    {
        return b.Set(b.FyXm(parent, mc, bds), {{f.FyXm.Bh, bh}});
    }
    // A fee row with a value below a fee table or fee row (what it shows comes from the template).
    TSFRowItem* Row(TSFRowItem* parent, double jsz = 0) { return b.Set(b.Add(parent, ClassId::Fyh), {{f.Fyh.Jsz, jsz}}); }
    static QString Text(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); }
};

} // namespace fyh_test

using namespace fyh_test;

TEST_F(FyhTest, EachRowShowsTheItemAtItsPositionInTheTemplate)
{
    // Items in pre-order: R1 直接费 (R2 人工费, R3 材料费), R4 管理费 (R5 其中).
    TSFRowItem* zjf = b.Set(Item(tpl, u"zjf"_s, u"直接费"_s, u"E1"_s), {{f.FyXm.SmFw, u"全部"_s}, {f.FyXm.JsJc, u"直接费"_s}});
    Item(zjf, u"rgf"_s, u"人工费"_s, u"E2"_s);
    Item(zjf, u"clf"_s, u"材料费"_s, u"E3"_s);
    TSFRowItem* glf = b.Set(Item(tpl, u"glf"_s, u"管理费"_s, u"R1*F1"_s),
        {{f.FyXm.Fl, 5.0}, {f.FyXm.Jss, u"R1*5%"_s}, {f.FyXm.DyBds, u"直接费*5%"_s}});
    Item(glf, u"qz"_s, u"其中"_s, u"R4*0.5"_s);

    TSFRowItem* qd = b.Qd(b.Fb(dw, u"01"_s), u"010101001001"_s);
    TSFRowItem* fyb = UseFeeTemplate(b, qd, tpl);
    TSFRowItem* r1 = Row(fyb, 100);
    TSFRowItem* r2 = Row(r1, 60);
    TSFRowItem* r3 = Row(r1, 40);
    TSFRowItem* r4 = Row(fyb, 5);
    TSFRowItem* r5 = Row(r4, 2.5);

    struct Case {
        TSFRowItem* row;
        int hh;
        QString mc, bh, bds, jss;
    };
    const Case cases[] = {{r1, 1, u"直接费"_s, u"zjf"_s, u"E1"_s, {}}, {r2, 2, u"人工费"_s, u"rgf"_s, u"E2"_s, {}},
        {r3, 3, u"材料费"_s, u"clf"_s, u"E3"_s, {}}, {r4, 4, u"管理费"_s, u"glf"_s, u"R1*F1"_s, u"R1*5%"_s},
        {r5, 5, u"其中"_s, u"qz"_s, u"R4*0.5"_s, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hh);
        EXPECT_EQ(c.row->GetPropAsInteger(f.Fyh.Hh), c.hh);
        EXPECT_EQ(Text(c.row, f.Fyh.Mc), c.mc);
        EXPECT_EQ(Text(c.row, f.Fyh.DcMc), c.mc);
        EXPECT_EQ(Text(c.row, f.Fyh.Bh), c.bh);
        EXPECT_EQ(Text(c.row, f.Fyh.Bds), c.bds);
        EXPECT_EQ(Text(c.row, f.Fyh.Jss), c.jss);
        EXPECT_DOUBLE_EQ(c.row->GetPropAsFloat(f.Fyh.Htz), 0);
    }
    EXPECT_EQ(Text(r1, f.Fyh.SmFw), u"全部"_s);
    EXPECT_EQ(Text(r1, f.Fyh.JsJc), u"直接费"_s);
    EXPECT_DOUBLE_EQ(r4->GetPropAsFloat(f.Fyh.Fl), 5.0);
    EXPECT_EQ(Text(r4, f.Fyh.DyBds), u"直接费*5%"_s);
    // Only the value is the row's own.
    EXPECT_DOUBLE_EQ(r4->GetPropAsFloat(f.Fyh.Jsz), 5);

    // Nothing is stored: the rows follow an edit of the template at once.
    b.Set(glf, {{f.FyXm.Mc, u"管理费和利润"_s}});
    EXPECT_EQ(Text(r4, f.Fyh.Mc), u"管理费和利润"_s);
}

TEST_F(FyhTest, ARowWithoutItsItemShowsNothing)
{
    Item(tpl, u"zjf"_s, u"直接费"_s, u"E1"_s);
    TSFRowItem* fb = b.Fb(dw, u"01"_s);
    TSFRowItem* fyb = UseFeeTemplate(b, b.Qd(fb, u"010101001001"_s), tpl);
    Row(fyb);
    TSFRowItem* surplus = Row(fyb); // the template has one item only
    TSFRowItem* unbound = Row(b.Set(b.Fyb(b.Qd(b.FbFx(dw), u"010101001002"_s)), {{f.Fyb.MbKey, u"#FyMbFFFF"_s}}));
    for (TSFRowItem* row : {surplus, unbound}) {
        EXPECT_TRUE(Text(row, f.Fyh.Mc).isEmpty());
        EXPECT_TRUE(Text(row, f.Fyh.Bh).isEmpty());
        EXPECT_TRUE(Text(row, f.Fyh.Jss).isEmpty());
        EXPECT_DOUBLE_EQ(row->GetPropAsFloat(f.Fyh.Fl), 0);
    }
    // The row number is its position all the same.
    EXPECT_EQ(surplus->GetPropAsInteger(f.Fyh.Hh), 2);
    EXPECT_EQ(unbound->GetPropAsInteger(f.Fyh.Hh), 1);
}

TEST_F(FyhTest, TheExportNameFollowsTheItemOfATenderFile)
{
    auto zb = NewProject(u"zb.kys"_s, {.WorkKind = fwkZb}, &registry);
    TPricingProjectBuilder zbb {*zb};
    const file_schema::TFields& zf = zb->Fields();
    TSFRowItem* unit = zbb.DwGc(zbb.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* t = AddClassedTemplate(zbb, unit, u"土建"_s, u"default"_s);
    zbb.Set(t, {{zf.FyMbb.Wh, u"沪建标定[2015]105号"_s}});
    zbb.Set(zbb.FyXm(t, u"作业人员"_s), {{zf.FyXm.Bh, u"gf120"_s}});
    TSFRowItem* row = zbb.Add(UseFeeTemplate(zbb, zbb.Qd(zbb.Fb(unit, u"01"_s), u"010101001001"_s), t), ClassId::Fyh);
    EXPECT_EQ(row->GetPropAsString(zf.Fyh.DcMc), u"施工现场作业人员部分"_s);
    EXPECT_EQ(row->GetPropAsString(zf.Fyh.Mc), u"作业人员"_s);
}

TEST_F(FyhTest, KeysNameTheOwnerAndTheRowAboveIsTheOwnersOwners)
{
    Item(tpl, u"zjf"_s, u"直接费"_s, u"E1"_s);
    TSFRowItem* fb = b.Fb(dw, u"01"_s);
    TSFRowItem* qd = b.Qd(fb, u"010101001001"_s);
    TSFRowItem* de = b.De(qd, u"1-1"_s);
    const auto coded = [&](TSFRowItem* owner, const QString& code) {
        return b.Set(Row(UseFeeTemplate(b, owner, tpl)), {{f.Fyh.FyhId, code}});
    };
    TSFRowItem* ofFb = coded(fb, u"A"_s);
    TSFRowItem* ofQd = coded(qd, u"A"_s);
    TSFRowItem* ofDe = coded(de, u"A"_s);
    EXPECT_EQ(ofDe->GetKey(), de->HexId() + u".#A"_s);
    EXPECT_EQ(ofQd->GetKey(), qd->HexId() + u".#A"_s);
    EXPECT_EQ(ofFb->GetKey(), fb->HexId() + u".#A"_s);
    // The row above: the same code in the fee table of the owner's owner.
    EXPECT_EQ(ofDe->GetLookupKey(f.Fyh.UpLevelFyh), ofQd->GetKey());
    EXPECT_EQ(ofQd->GetLookupKey(f.Fyh.UpLevelFyh), ofFb->GetKey());
    EXPECT_EQ(fd->sdFile().FindObject(ofDe->GetLookupKey(f.Fyh.UpLevelFyh), true), ofQd);
    // A division directly in the division items has no owner above it; a row without code no key.
    EXPECT_TRUE(ofFb->GetLookupKey(f.Fyh.UpLevelFyh).isEmpty());
    // A fee table looks its template up by the key it names, unchanged.
    TSFRowItem* fbFyb = fb->QueryAggObj(f.Fb.Fyb);
    EXPECT_EQ(fbFyb->GetLookupKey(f.Fyb.FyMb), tpl->GetKey());
    EXPECT_EQ(fd->sdFile().FindObject(fbFyb->GetLookupKey(f.Fyb.FyMb), true), tpl);
    TSFRowItem* plain = Row(fbFyb);
    EXPECT_TRUE(plain->GetKey().isEmpty());
    EXPECT_TRUE(plain->GetLookupKey(f.Fyh.UpLevelFyh).isEmpty());
}

TEST_F(FyhTest, StatutoryFeesAndTaxFindTheRowsByTheCodesOfTheUnitsTemplate)
{
    // The unit's project template: 规费 (GF1 社会保险费 (GF11 其中)), 税金 "sj".
    TSFRowItem* project = AddClassedTemplate(b, dw, u"土建"_s, u"-"_s);
    TSFRowItem* gf = Item(project, u"GF"_s, u"规费"_s);
    TSFRowItem* sb = Item(gf, u"GF1"_s, u"社会保险费"_s);
    Item(sb, u"GF11"_s, u"其中"_s);
    Item(project, u"sj"_s, u"税金"_s);
    TSFRowItem* fyb = b.Fyb(dw); // no key: the unit's template of scope "-"
    TSFRowItem* gfRow = Row(fyb, 500);
    TSFRowItem* sbRow = Row(gfRow, 320);
    Row(sbRow, 200);
    TSFRowItem* sjRow = Row(fyb, 90);

    EXPECT_EQ(fd->GfXmImp()->FindFyhByBh(dw, u"GF1"_s), sbRow);
    EXPECT_EQ(fd->GfXmImp()->FindFyhByBh(dw, u"GF11"_s), nullptr); // deeper than two levels
    EXPECT_EQ(fd->SjXmImp()->FindSjFyh(dw), sjRow);
    TSFRowItem* list = b.Add(dw, ClassId::QtXm);
    TSFRowItem* gfXm = b.Add(list, ClassId::GfXm, {{f.GfXm.Mc, u"社会保险费"_s}, {f.GfXm.ExtBh, u"GF1"_s}});
    TSFRowItem* sjXm = b.Add(list, ClassId::SjXm, {{f.SjXm.Mc, u"税金"_s}});
    EXPECT_DOUBLE_EQ(gfXm->GetPropAsFloat(f.GfXm.Je), 320.0);
    EXPECT_DOUBLE_EQ(sjXm->GetPropAsFloat(f.SjXm.Je), 90.0);

    // Another template without a tax item: no tax row, no tax.
    TSFRowItem* other = AddClassedTemplate(b, dw, u"安装"_s);
    Item(other, u"GF"_s, u"规费"_s);
    b.Set(fyb, {{f.Fyb.MbKey, other->GetKey()}});
    EXPECT_EQ(fd->SjXmImp()->FindSjFyh(dw), nullptr);
    EXPECT_DOUBLE_EQ(sjXm->GetPropAsFloat(f.SjXm.Je), 0.0);
    EXPECT_EQ(fd->GfXmImp()->FindFyhByBh(dw, u"GF"_s), gfRow);
}
