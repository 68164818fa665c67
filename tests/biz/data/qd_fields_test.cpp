// The calculated columns of bills: unit prices and totals, display texts, fees from the fee
// table, the main materials of the resource summary and the bill-analysis values.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uQdDataImp.h"
#include "uSFDataSet.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace {

// The registry is returned by value so that the fixture can fill its member in a default
// initialiser, before the project that uses it is made.
TFileDataImpRegistry QdFieldsRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

// Members are initialised in the order they are declared, and each builds on those above it: the
// registry must be filled before NewProject takes its address, f and q refer into the project, and
// the builder and the rows need all of these. The constructor body runs last, so its handlers may
// use every member. Moving a member up can make it read one that does not exist yet.
struct QdFieldsTest : PricingProjectTest {
    TFileDataImpRegistry registry = QdFieldsRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"qd.kys"_s, {}, &registry);
    const file_schema::TFields& f = fd->Fields();
    const file_schema::TQdFields& q = f.Qd;
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.Kind = 8, .QdKind = 8, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, u"101"_s, u"土方"_s);
    // The quantity of 3 is the divisor behind most expected values below; 100 / 3 reads 33.33, so
    // it also shows the rounding to two decimals.
    TSFRowItem* qd = b.Qd(fb, u"010101001001"_s, {.Mc = u"挖土方"_s, .Dw = u"m3"_s, .Sl = 3});

    // Looks the column up by name in the class of the row itself, so that a table of cases can
    // name columns as plain strings.
    double Float(TSFRowItem* row, const char* field) const
    {
        return row->GetPropAsFloat(row->SFClassDef()->GetFieldByName(QString::fromLatin1(field)));
    }
    QString Text(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsString(field); }

    // Summary rows name the file's resources by code; their losses, fee rows' names and the
    // templates' project types come from objects of their own, stood in for here.
    QHash<const TSFRowItem*, double> losses;
    QHash<const TSFRowItem*, QString> feeNames;
    QdFieldsTest()
    {
        KeySummaryRowsUnderOwner(*fd);
        // A row that was never entered reads a loss of 0, and below a fee row reads an empty name,
        // because QHash::value returns a default for an unknown key.
        f.GljHz.Shl->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(losses.value(row)); };
        f.Fyh.Mc->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(feeNames.value(row)); };
        const file_schema::TFyMbbFields& t = f.FyMbb;
        // The handler captures a copy of the template fields, not the reference, and passes the
        // stored GcLb on as the calculated GcLb_.
        t.GcLb_->OnCalcField = [t](TSFRowItem* row, TSFRowField*) { return TSVariant(row->GetPropAsString(t.GcLb)); };
    }

    // A category of the bill's resource summary (Kind 1 labour, 2 materials) and a row in it.
    TSFRowItem* Category(TSFRowItem* bill, int kind)
    {
        return b.AddTo(bill, q.GljHz, ClassId::GljLb, {{f.GljLb.Kind, kind}});
    }
    // The name, unit, price, Bj and mark go on a new resource; the summary row holds just its code
    // and the quantity. A test that changes a unit later must therefore change the resource. The
    // kind comes from the category, so both agree.
    TSFRowItem* SummaryRow(TSFRowItem* category, const QString& mc, const QString& unit, double dj, double sl,
        const QString& bj = {}, int mark = 0, double shl = 0)
    {
        const QString bh = u"R%1"_s.arg(++resources);
        b.Set(b.Glj(bh, mc, category->GetPropAsInteger(f.GljLb.Kind)),
            {{f.Glj.Dw, unit}, {f.Glj.Dj, dj}, {f.Glj.Bj, bj}, {f.Glj.GljMark, mark}});
        TSFRowItem* row = b.Add(category, ClassId::GljHz, {{f.GljHz.Bh, bh}, {f.GljHz.Sl, sl}});
        // Losses are keyed by row pointer, so the entry can only be made once the row exists.
        losses[row] = shl;
        return row;
    }
    // Raised before use, so the codes run R1, R2 and so on; GoogleTest builds a new fixture for
    // each test, which starts the count again.
    int resources = 0;
    TSFRowItem* FeeRow(TSFRowItem* fyb, const QString& bh, const QString& mc, double jsz)
    {
        TSFRowItem* row = AddFeeRow(b, fyb, bh, mc, jsz);
        feeNames[row] = mc;
        return row;
    }
};

} // namespace

TEST_F(QdFieldsTest, UnitPricesAndTotalsOfTheBillsOwnCosts)
{
    // The amounts are chosen so that sums can be told apart: AllClf is 60 + 10 + 5 = 75, NoZc_Clf
    // is 60 - 20 = 40, AllJxfHj is 30 + 4 = 34, and ZhDjZb is 50 / 40 as a percentage, 125.
    b.Set(qd,
        {{q.Rgf, 100.0}, {q.Clf, 60.0}, {q.Jxf, 30.0}, {q.Zcf, 20.0}, {q.Sbf, 10.0}, {q.Mmf, 5.0}, {q.QtJxf, 4.0},
            {q.GlfLr, 12.0}, {q.ZyClf, 9.0}, {q.GlFcf, 7.0}, {q.ZhDj, 50.0}, {q.ZbKzDj, 40.0}});
    struct Case {
        const char* field;
        double atSl3;
        // With a quantity of 0 a unit price equals its total, as if the divisor were 1: RgfDj
        // reads 100. Only RealSl shows the 0 itself.
        double atSl0;
    };
    const Case cases[] = {
        {"RgfDj", 33.33, 100},
        {"RgfHj", 100, 100},
        {"ClfDj", 20, 60},
        {"JxfDj", 10, 30},
        {"ZcfDj", 6.67, 20},
        {"SbfDj", 3.33, 10},
        {"MmfDj", 1.67, 5},
        {"GlfLrDj", 4, 12},
        {"GlfLrHj", 12, 12},
        {"ZyClfDj", 3, 9},
        {"NoZc_Clf", 40, 40},
        {"NoZc_ClfHj", 40, 40},
        {"NoZc_ClfDj", 13.33, 40},
        {"AllClf", 75, 75},
        {"AllClfDj", 25, 75},
        {"AllJxfHj", 34, 34},
        {"AllJxfDj", 11.33, 34},
        {"Zjf", 205, 205},
        {"GlZcf", 53, 53},
        {"ZhDjZb", 125, 125},
        {"RealSl", 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Float(qd, c.field), c.atSl3) << c.field;
    b.Set(qd, {{q.Sl, 0.0}});
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Float(qd, c.field), c.atSl0) << c.field << " at Sl 0";

    // The share of the control price draws with "%" only while both prices are set.
    EXPECT_EQ(q.ZhDjZb->OnGetDrawText(q.ZhDjZb, qd, u"125"_s), u"125%"_s);
    EXPECT_EQ(q.ZhDjZb->OnGetDrawText(q.ZhDjZb, qd, QString()), QString());
    // Without a control price the share reads 0 instead of dividing by zero, and its text is left
    // empty rather than drawn as "0%".
    b.Set(qd, {{q.ZbKzDj, 0.0}});
    EXPECT_EQ(qd->GetPropAsFloat(q.ZhDjZb), 0.0);
    EXPECT_EQ(q.ZhDjZb->OnGetDrawText(q.ZhDjZb, qd, u"0"_s), QString());
}

TEST_F(QdFieldsTest, UnitAmountIdentityTextsAndBlankBills)
{
    // The amount is the number in front of the unit: 100m3 gives 100, while the 3 in m3 does not
    // count. No leading number, or no unit at all, gives 1.
    const std::pair<QString, int> units[] = {{u"m3"_s, 1}, {u"100m3"_s, 100}, {QString(), 1}, {u"10m2"_s, 10}};
    for (const auto& [unit, amount] : units) {
        b.Set(qd, {{q.Dw, unit}});
        EXPECT_EQ(qd->GetPropAsInteger(q.Dwl), amount) << unit.toStdString();
    }
    // SysKey is still empty here, so SysKey_ falls back to OrigBh; once SysKey is set it takes
    // precedence.
    b.Set(qd, {{q.SlExpr, u"2*3"_s}, {q.OrigBh, u"010101001"_s}});
    EXPECT_EQ(Text(qd, q.BhMc), u"010101001001 挖土方"_s);
    EXPECT_EQ(Text(qd, q.GclExpr), u"2*3"_s);
    EXPECT_EQ(Text(qd, q.SysKey_), u"010101001"_s);
    b.Set(qd, {{q.SysKey, u"沪010101001"_s}});
    EXPECT_EQ(Text(qd, q.SysKey_), u"沪010101001"_s);
    EXPECT_EQ(Text(qd, q.FbPath), u"土方"_s);
    EXPECT_EQ(qd->GetPropAsInteger(q.Hh), fd->CommImp1()->GetRowNo(qd));
    EXPECT_FALSE(qd->GetPropAsBoolean(q.IsBlank));

    // Only a unit of "项" (or none) still reads as blank; a norm below makes it a bill.
    TSFRowItem* item = b.Add(fb, ClassId::Qd, {{q.Dw, u"项"_s}});
    EXPECT_TRUE(item->GetPropAsBoolean(q.IsBlank));
    b.Set(item, {{q.Dw, u"m"_s}});
    EXPECT_FALSE(item->GetPropAsBoolean(q.IsBlank));
    b.Set(item, {{q.Dw, QString()}});
    EXPECT_TRUE(item->GetPropAsBoolean(q.IsBlank));
    // The unit is empty at this point and the row has just read as blank, so the norm alone makes
    // the difference.
    b.De(item, u"01-1-1"_s);
    EXPECT_FALSE(item->GetPropAsBoolean(q.IsBlank));
    EXPECT_TRUE(b.Blank(fb, ClassId::Qd)->GetPropAsBoolean(q.IsBlank));
}

TEST_F(QdFieldsTest, ShownNameCarriesTheFixedFeatureTextsOnce)
{
    EXPECT_EQ(Text(qd, q.ShowMc), u"挖土方"_s);
    const auto feature = [this](const QString& nr, bool fixed, const QString& fixedText) {
        b.Set(b.XmTz(qd, u"特征"_s, nr), {{f.QdXmTz.Fixed, fixed}, {f.QdXmTz.FixedText, fixedText}});
    };
    feature(u"C30"_s, true, u"C30"_s);
    // The spaces around the text are ignored in the comparison as well, and the spelling met first
    // is the one shown.
    feature(u"c30"_s, true, u" c30 "_s); // the same text but for case
    feature(u"P6"_s, false, u"P6"_s); // not fixed
    feature(u" "_s, true, u"X"_s); // no content
    feature(u"三类土"_s, true, QString()); // the shown text of the line
    // Two of the five lines remain, in row order: C30 from the first, and 三类土, whose empty fixed
    // text is replaced by the content of the line.
    EXPECT_EQ(Text(qd, q.ShowMc), u"挖土方 【C30，三类土】"_s);
}

TEST_F(QdFieldsTest, FeesFromTheBillsFeeTableAndTemplate)
{
    TSFRowItem* fyb = b.Fyb(qd);
    FeeRow(fyb, u"1"_s, u"直接费"_s, 205);
    FeeRow(fyb, u"2"_s, u"规费"_s, 30);
    FeeRow(fyb, u"3"_s, u"增值税"_s, 10);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.GfDj), 10);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.Gf), 30);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.GfHj), 30);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.SjDj), 3.33);
    // The total is the rounded unit price times the quantity, 3.33 * 3 = 9.99, and not the 10 of
    // the fee row.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.Sj), 9.99);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.SjHj), 9.99);
    b.Set(qd, {{q.Sl, 0.0}});
    // At quantity 0 the unit fee is the whole 30, but the total is multiplied by 0, unlike the
    // cost totals above, which keep their amount.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.GfDj), 30);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.Gf), 0);

    // The project type is the template's; a blank bill has none.
    EXPECT_EQ(Text(qd, q.GcLx), QString());
    TSFRowItem* fyMbb = AddFeeTemplate(b, dw, u"1"_s, u"土建"_s, u"-"_s);
    b.Set(fyMbb, {{f.FyMbb.GcLb, u"土建工程"_s}});
    UseFeeTemplate(b, qd, fyMbb);
    EXPECT_EQ(Text(qd, q.GcLx), u"土建工程"_s);
    TSFRowItem* blank = b.Blank(fb, ClassId::Qd);
    EXPECT_EQ(Text(blank, q.GcLx), QString());
}

TEST_F(QdFieldsTest, MainMaterialsOfTheResourceSummary)
{
    EXPECT_EQ(Text(qd, q.ZyClDw), QString());
    EXPECT_EQ(qd->GetPropAsFloat(q.ZyClHl), 0.0);
    TSFRowItem* materials = Category(qd, 2);
    const int zyCl = 4;
    const int zyClZbCl = 5;
    // This row has no unit, so the unit shown comes from the next main material that has one, t.
    SummaryRow(materials, u"砂"_s, QString(), 10, 6, {}, zyCl, 2);
    SummaryRow(materials, u"石"_s, u"t"_s, 0, 3, {}, zyCl, 0);
    SummaryRow(materials, u"钢筋"_s, u"m"_s, 20, 9, {}, zyClZbCl, 4);
    SummaryRow(materials, u"水"_s, u"m3"_s, 5, 100); // not a main material
    EXPECT_EQ(Text(qd, q.ZyClDw), u"t"_s);
    // The quantity is (6 + 3 + 9) / 3 = 6. Price and loss are plain averages that skip zeros and
    // ignore quantities: (10 + 20) / 2 = 15 and (2 + 4) / 2 = 3.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.ZyClHl), 6);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.ZyClJj), 15);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.ZyClShl), 3);

    // A template "without owner-supplied materials" leaves the tender materials out.
    TSFRowItem* fyMbb = AddFeeTemplate(b, dw, u"1"_s, u"土建"_s, u"-"_s);
    b.Set(fyMbb, {{f.FyMbb.GcLb, u"土建(不含甲定乙供)"_s}});
    UseFeeTemplate(b, qd, fyMbb);
    EXPECT_EQ(Text(qd, q.ZyClDw), u"t"_s);
    // Without the rebar row, (6 + 3) / 3 = 3 remains, and sand alone supplies the price of 10 and
    // the loss of 2.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.ZyClHl), 3);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.ZyClJj), 10);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.ZyClShl), 2);
}

TEST_F(QdFieldsTest, BillAnalysisOfLabourAndMaterials)
{
    SummaryRow(Category(qd, 1), u"人工"_s, u"工日"_s, 150, 6);
    TSFRowItem* materials = Category(qd, 2);
    TSFRowItem* rebar = SummaryRow(materials, u"钢筋"_s, u"kg"_s, 5, 30);
    TSFRowItem* wire = SummaryRow(materials, u"钢丝"_s, u"KG"_s, 6, 3);
    // Bj "L" moves this row out of the material figures into QdFxQtClf: 2 * 6 / 3 = 4.
    SummaryRow(materials, u"辅料"_s, u"kg"_s, 2, 6, u"L"_s);
    // Figures are per unit of the bill: 150 * 6 / 3 = 300 for the amount, 6 / 3 = 2 for the
    // quantity, and 300 / 2 = 150 for the price.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxRgf), 300);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxRgl), 2);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxRgfDj), 150);
    // kg and KG are one unit.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxClf), 56);
    EXPECT_EQ(Text(qd, q.QdFxClfDw), u"kg"_s);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxClfSl), 11);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxClfDj), 5.09);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxQtClf), 4);
    // kg and t are not: no unit, no quantity, while the amount still sums both.
    b.Set(b.FindGlj(wire->GetPropAsString(f.GljHz.Bh)), {{f.Glj.Dw, u"t"_s}});
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.QdFxClf), 56);
    EXPECT_EQ(Text(qd, q.QdFxClfDw), QString());
    EXPECT_EQ(qd->GetPropAsFloat(q.QdFxClfSl), 0.0);
    EXPECT_EQ(qd->GetPropAsFloat(q.QdFxClfDj), 0.0);
    // Only ASCII letters compare without case.
    const auto unitOf = [this](TSFRowItem* row, const QString& dw) {
        b.Set(b.FindGlj(row->GetPropAsString(f.GljHz.Bh)), {{f.Glj.Dw, dw}});
    };
    // These are full-width letters, so the two spellings count as different units until both rows
    // are written the same way.
    unitOf(rebar, u"ｋｇ"_s);
    unitOf(wire, u"ＫＧ"_s);
    EXPECT_EQ(Text(qd, q.QdFxClfDw), QString());
    unitOf(wire, u"ｋｇ"_s);
    EXPECT_EQ(Text(qd, q.QdFxClfDw), u"ｋｇ"_s);

    // A bill without a summary reads 0 everywhere.
    TSFRowItem* other = b.Qd(fb, u"010101001002"_s, {.Sl = 1});
    for (TSFRowField* field : {q.QdFxRgf, q.QdFxRgl, q.QdFxRgfDj, q.QdFxClf, q.QdFxClfSl, q.QdFxClfDj, q.QdFxQtClf})
        EXPECT_EQ(other->GetPropAsFloat(field), 0.0) << field->Name().toStdString();
}
