// Fee rows with the engine's rules: the formula a fee row shows for a norm or bill with custom
// rates, and the codes and names of the rows the calculation builds from the template.
#include "pricing_calc_test_helpers.h"
#include "uFeeTableRules.h"
#include "uFileDataHelper_Fees.h"
#include "uFloatRound.h"
#include "uPricingProjectBuilder_FeeTemplates.h"
#include "uPricingProjectBuilder_Fees.h"

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace fee_rows_test {

struct FeeRowsTest : RowCalcTest {
    // A fee table of `owner` bound to the template with one row per item (two top-level items).
    TSFRowItem* Rows(TSFRowItem* owner, TSFRowItem* tpl)
    {
        TSFRowItem* fyb = UseFeeTemplate(b, owner, tpl);
        for (int i = 0; i < tpl->Count(); ++i)
            b.Add(fyb, ClassId::Fyh);
        return fyb;
    }
    void CustomRate(TSFRowItem* owner, TSFRowField* list, const QString& name, double value)
    {
        b.AddTo(owner, list, ClassId::Flh, {{f.Flh.Mc, name}, {f.Flh.Value, value}});
    }
    QString Jss(TSFRowItem* fyb, int n, bool print = false)
    {
        return fyb->GetChildren(n)->GetPropAsString(print ? f.Fyh.DyBds : f.Fyh.Jss);
    }
};

} // namespace fee_rows_test

using namespace fee_rows_test;

TEST_F(FeeRowsTest, CustomRatesOfANormOrBillShowInItsRowsOnly)
{
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* fb = b.Fb(dw, u"1"_s);
    TSFRowItem* tpl = AddClassedTemplate(b, dw, u"土建"_s, u"default"_s, u"F3=2.5"_s);
    b.FyXm(tpl, u"直接费"_s, u"E1"_s);
    b.FyXm(tpl, u"管理费"_s, u"R1*F3"_s);
    FeeTableRules()->LoadRates(*fd, tpl, nullptr);
    ASSERT_EQ(tpl->GetChildren(1)->GetPropAsString(f.FyXm.Jss), u"R1*2.5%"_s);

    TSFRowItem* qd = b.Qd(fb, u"010101001001"_s);
    TSFRowItem* custom = b.De(qd, u"1-1"_s);
    TSFRowItem* plain = b.De(qd, u"1-2"_s);
    TSFRowItem* emptied = b.De(qd, u"1-3"_s);
    CustomRate(custom, f.De.CustomFl, u"F3"_s, 4);
    CustomRate(custom, f.De.CustomFl, u"F7"_s, 1); // a rate the template does not use
    emptied->GetAggObj(f.De.CustomFl); // a custom-rate list with no rates
    TSFRowItem* customFyb = Rows(custom, tpl);
    TSFRowItem* plainFyb = Rows(plain, tpl);
    TSFRowItem* emptiedFyb = Rows(emptied, tpl);
    TSFRowItem* otherQd = b.Qd(fb, u"010101001002"_s);
    CustomRate(otherQd, f.Qd.CustomFl, u"F3"_s, 6);
    TSFRowItem* qdFyb = Rows(otherQd, tpl);

    EXPECT_EQ(Jss(customFyb, 1), u"R1*4%"_s);
    EXPECT_EQ(Jss(qdFyb, 1), u"R1*6%"_s);
    for (TSFRowItem* fyb : {plainFyb, emptiedFyb})
        EXPECT_EQ(Jss(fyb, 1), u"R1*2.5%"_s);
    // An item that names no rate shows its own formula; the template keeps its rate.
    EXPECT_EQ(Jss(customFyb, 0), tpl->GetChildren(0)->GetPropAsString(f.FyXm.Jss));
    EXPECT_EQ(tpl->GetChildren(1)->GetPropAsString(f.FyXm.Jss), u"R1*2.5%"_s);
    EXPECT_EQ(tpl->GetPropAsString(f.FyMbb.FlList), u"F3=2.5"_s);
    // The print form follows the same rates.
    const QString plainPrint = Jss(plainFyb, 1, true);
    EXPECT_EQ(plainPrint, tpl->GetChildren(1)->GetPropAsString(f.FyXm.DyBds));
    EXPECT_TRUE(plainPrint.contains(u"2.5%"_s)) << plainPrint.toStdString();
    EXPECT_TRUE(Jss(customFyb, 1, true).contains(u"4%"_s)) << Jss(customFyb, 1, true).toStdString();
}

TEST_F(FeeRowsTest, TheRowsACalculationBuildsShowTheTemplatesCodesAndNames)
{
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);
    Recalc(p.Qd);
    TSFRowItem* fyb = GetFybOfRowEx(*fd, p.Qd, false);
    ASSERT_NE(fyb, nullptr);
    ASSERT_EQ(fyb->Count(), 4);
    QStringList shown;
    for (int i = 0; i < fyb->Count(); ++i) {
        TSFRowItem* row = fyb->GetChildren(i);
        shown << u"%1 %2 %3 %4"_s.arg(row->GetPropAsInteger(f.Fyh.Hh))
                     .arg(row->GetPropAsString(f.Fyh.Bh), row->GetPropAsString(f.Fyh.Mc), row->GetPropAsString(f.Fyh.Bds));
    }
    EXPECT_EQ(shown, (QStringList {u"1 zjf 直接费 E1"_s, u"2 gl 管理费和利润 R1*F1"_s, u"3 sj 税金 (R1+R2)*F2"_s,
                         u"4 hj 合计 R1+R2+R3"_s}));
    // The tax row is found by its code and holds the tax of the bill.
    double tax = 0;
    ASSERT_TRUE(FindFyhJszByBh(*fd, fyb, u"sj"_s, tax));
    EXPECT_DOUBLE_EQ(tax, FloatRound(2, fyb->GetChildren(2)->GetPropAsFloat(f.Fyh.Jsz)));
    EXPECT_GT(tax, 0);
}
