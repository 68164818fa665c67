// The quantity details a norm directly under a division gets from it: from the division's
// quantity (with and without a unit amount, matching and foreign units), from the division's own
// details (scaled by amounts and conversion factors), the divisor rule of norms marked "J", the
// norms left alone and odd quantities and units.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFbDeGclMxFiller.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

namespace {

// The creators of the row classes' objects, the norm object among them.
const TFileDataImpRegistry* FillerRegistry()
{
    // Both statics are set up on the first call only, the registry before the flag. The comma
    // expression runs the installation and then yields true, so later calls add no creators a
    // second time.
    static TFileDataImpRegistry registry;
    static const bool installed = (InstallBizDataImps(registry), true);
    (void)installed;
    return &registry;
}

// Formula and value are given separately, so a case must supply a pair that agrees: the formula
// c*2 goes with 2 when the detail coded c holds 1.
struct TGclMxDetail {
    QString Mc;
    QString Bds;
    double Jsz = 0;
    QString Code;
};

// Members are initialised in the order they are declared, and each one uses those above it: the
// builder and the field table need the project, and the unit project dw needs the builder.
// Reordering them would read objects that do not exist yet.
struct GclMxFiller : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> fd = NewProject(QStringLiteral("p.kys"), {}, FillerRegistry());
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));

    // A division with a quantity and unit, and a norm under it with a unit (and marks text).
    TSFRowItem* Division(double sl, const QString& unit)
    {
        // Each call adds a further division under the same dw, so a loop gets a fresh one per case
        // and no details are left over from the case before.
        TSFRowItem* fb = b.Fb(dw, QStringLiteral("101"));
        return b.Set(fb, {{fs.Fb.Sl, sl}, {fs.Fb.Dw, unit}});
    }
    TSFRowItem* Norm(TSFRowItem* parent, const QString& unit, const QString& bj = {})
    {
        // The norm starts with quantity 3 and expression "3". A test that still finds "3"
        // afterwards knows that the filler did not write the norm's quantity.
        TSFRowItem* de = b.De(parent, QStringLiteral("01-1-1"), {.Sl = 3});
        return b.Set(de, {{fs.De.Dw, unit}, {fs.De.Bj, bj}, {fs.De.SlExpr, QStringLiteral("3")}});
    }
    void DivisionDetails(TSFRowItem* fb, const QList<TGclMxDetail>& details)
    {
        // Rows are appended in the given order, which matters because some rules look at the last
        // row. A second call for the same division continues behind the rows already there.
        for (const TGclMxDetail& d : details) {
            TSFRowItem* row = b.GclMx(fb, d.Mc, d.Bds, d.Jsz);
            b.Set(row, {{fs.GclMx.Code, d.Code}});
        }
    }
    // A new filler is made for each call, so nothing it keeps can pass from one norm to the next.
    void Fill(TSFRowItem* de) { TFbDeGclMxFiller(*fd).Execute(de); }

    // "Mc|Code|Bds|Jsz|Lj|NrSm" per detail row of the norm.
    QStringList Details(TSFRowItem* de)
    {
        // A norm that has no detail object gives an empty list, the same as one whose detail
        // object has no rows.
        QStringList out;
        TSFRowItem* agg = de->QueryAggObj(fs.De.GclMx);
        for (int i = 0; agg && i < agg->Count(); ++i) {
            TSFRowItem* r = agg->GetChildren(i);
            const auto& g = fs.GclMx;
            // The three texts fill %1 to %3 in one call, and each later arg takes the lowest
            // number left. Doubles are printed with six significant digits and no trailing zeros,
            // so 120.0 reads "120"; case values must fit in that.
            out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(r->GetPropAsString(g.Mc), r->GetPropAsString(g.Code), r->GetPropAsString(g.Bds))
                       .arg(r->GetPropAsFloat(g.Jsz))
                       .arg(r->GetPropAsBoolean(g.Lj) ? 1 : 0)
                       .arg(r->GetPropAsString(g.NrSm));
        }
        return out;
    }
    bool Valid(TSFRowItem* de)
    {
        // False stands for two situations: no detail object at all, or one whose IsValid flag is
        // off.
        TSFRowItem* agg = de->QueryAggObj(fs.De.GclMx);
        return agg && agg->GetPropAsBoolean(fs.GclMxHj.IsValid);
    }
};

// FbSl, FbDw and DeDw go in, and the rest is expected afterwards. SlExpr counts in the bare unit
// while Sl counts in the norm's unit: 12 of 10m2 is 120 m2, which is 1.2 of 100m2.
struct TQuantityCase {
    const char* Name;
    double FbSl;
    QString FbDw;
    QString DeDw;
    QStringList Rows;
    QString SlExpr; // the norm's expression afterwards ("3": left alone)
    double Sl;
    bool Valid;
};

} // namespace

TEST_F(GclMxFiller, RowsFromTheDivisionQuantity)
{
    // A dwl row appears when the division's unit has an amount, and a total row when either unit
    // has one. Exactly one row per case has Lj on, so the quantity is counted once. Units that do
    // not match, or an amount that cannot be read, leave one fbl row and an untouched norm.
    const QList<TQuantityCase> cases {
        {"amount on both units", 12, QStringLiteral("10m2"), QStringLiteral("100m2"),
            {QStringLiteral("分部数量|fbl|12|12|0|计量单位: 10m2"),
                QStringLiteral("单位量|dwl|10|10|0|单位含量"),
                QStringLiteral("合计||fbl*dwl|120|1|计量单位: m2")},
            QStringLiteral("120"), 1.2, true},
        {"amount on the norm only", 120, QStringLiteral("m2"), QStringLiteral("100m2"),
            {QStringLiteral("分部数量|fbl|120|120|0|计量单位: m2"),
                QStringLiteral("合计||fbl|120|1|计量单位: m2")},
            QStringLiteral("120"), 1.2, true},
        {"the same unit", 7.5, QStringLiteral("m3"), QStringLiteral("M3"),
            {QStringLiteral("分部数量|fbl|7.5|7.5|1|计量单位: m3")}, QStringLiteral("7.5"), 7.5, true},
        {"foreign units", 4, QStringLiteral("t"), QStringLiteral("m3"),
            {QStringLiteral("分部数量|fbl|4|4|1|计量单位: t")}, QStringLiteral("3"), 3, false},
        {"no division unit", 4, QString(), QStringLiteral("m3"),
            {QStringLiteral("分部数量|fbl|4|4|1|计量单位: ")}, QStringLiteral("3"), 3, false},
        {"multiplier word", 6, QStringLiteral("百m2"), QStringLiteral("10m2"),
            {QStringLiteral("分部数量|fbl|6|6|0|计量单位: 百m2"),
                QStringLiteral("单位量|dwl|100|100|0|单位含量"),
                QStringLiteral("合计||fbl*dwl|600|1|计量单位: m2")},
            QStringLiteral("600"), 60, true},
        {"negative division quantity", -5, QStringLiteral("10m2"), QStringLiteral("100m2"),
            {QStringLiteral("分部数量|fbl|-5|-5|0|计量单位: 10m2"),
                QStringLiteral("单位量|dwl|10|10|0|单位含量"),
                QStringLiteral("合计||fbl*dwl|-50|1|计量单位: m2")},
            QStringLiteral("-50"), -0.5, true},
        {"zero division quantity", 0, QStringLiteral("m3"), QStringLiteral("10m3"),
            {QStringLiteral("分部数量|fbl|0|0|0|计量单位: m3"), QStringLiteral("合计||fbl|0|1|计量单位: m3")},
            QStringLiteral("0"), 0, true},
        {"norm amount beyond 32 bits", 4, QStringLiteral("m3"), QStringLiteral("99999999999m3"),
            {QStringLiteral("分部数量|fbl|4|4|1|计量单位: m3")}, QStringLiteral("3"), 3, false},
    };
    for (const TQuantityCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSFRowItem* de = Norm(Division(c.FbSl, c.FbDw), c.DeDw);
        // Odd units, such as an empty one or an amount too large for 32 bits, must be handled
        // inside the filler and not escape as an exception.
        ASSERT_NO_THROW(Fill(de));
        EXPECT_EQ(Details(de), c.Rows);
        EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), c.SlExpr);
        // This is the expression's value divided by the amount in the norm's unit: for the
        // multiplier word, 6 * 100 = 600 and 600 / 10 = 60.
        EXPECT_DOUBLE_EQ(de->GetPropAsFloat(fs.De.Sl), c.Sl);
        EXPECT_EQ(Valid(de), c.Valid);
    }
}

TEST_F(GclMxFiller, TheDivisionsOwnDetailsAreCopiedAndScaled)
{
    // Only t to kg has a factor here. The case from t to m3 finds none, which is what makes it not
    // convertible. The factor has to be set before the fills that look it up.
    host->UnitFactors[QStringLiteral("t>kg")] = 1000;
    struct TCase {
        const char* Name;
        QString FbDw;
        QString DeDw;
        QString SlBds;
        double SlJsz;
        QString SlExpr;
        double Sl;
    };
    // The division: 2 in its unit, from the details 长 (1) and 数量 (sl, 2).
    const QList<TCase> cases {
        {"same units", QStringLiteral("m2"), QStringLiteral("m2"), QStringLiteral("c*2"), 2,
            QStringLiteral("2"), 2},
        {"division amount", QStringLiteral("10m2"), QStringLiteral("m2"), QStringLiteral("20"), 20,
            QStringLiteral("20"), 20},
        {"norm amount", QStringLiteral("m2"), QStringLiteral("100m2"), QStringLiteral("2"), 2,
            QStringLiteral("2"), 0.02},
        {"converted", QStringLiteral("t"), QStringLiteral("kg"), QStringLiteral("2000"), 2000,
            QStringLiteral("2000"), 2000},
        {"not convertible", QStringLiteral("t"), QStringLiteral("m3"), QString(), 0, QStringLiteral("3"), 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSFRowItem* fb = Division(2, c.FbDw);
        // The details agree with the division: c is 1, so c*2 gives the 2 that the division has as
        // its quantity.
        DivisionDetails(fb,
            {{QStringLiteral("长"), QStringLiteral("1"), 1, QStringLiteral("c")},
                {QStringLiteral("数量"), QStringLiteral("c*2"), 2, QStringLiteral("sl")}});
        TSFRowItem* de = Norm(fb, c.DeDw);
        Fill(de);
        const QStringList rows = Details(de);
        // This must stop the test on a mismatch, because the lines below index both rows.
        ASSERT_EQ(rows.size(), 2);
        // Scaling touches the quantity row only; the other detail arrives with its formula and
        // value unchanged.
        EXPECT_EQ(rows[0], QStringLiteral("长|c|1|1|1|"));
        // The quantity row is also the last row: it holds the norm's quantity in real units.
        QString unit = c.DeDw;
        // The description names the bare unit, so "100m2" becomes "m2". The other units in the
        // cases contain no "100" and stay as they are.
        unit.remove(QStringLiteral("100"));
        // With equal units the formula c*2 is kept, while a division amount or a factor turns it
        // into a plain number: 2 * 10 = 20, or 2 * 1000 = 2000. Without a conversion the formula
        // is empty and the value 0.
        EXPECT_EQ(
            rows[1], QStringLiteral("数量|sl|%1|%2|1|计量单位: %3").arg(c.SlBds).arg(c.SlJsz).arg(unit));
        EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), c.SlExpr);
        // The norm's own amount only affects this number: 2 m2 under a norm per 100m2 gives the
        // expression "2" and the quantity 2 / 100 = 0.02.
        EXPECT_DOUBLE_EQ(de->GetPropAsFloat(fs.De.Sl), c.Sl);
        EXPECT_TRUE(Valid(de));
        // The division keeps its own details.
        EXPECT_EQ(fb->QueryAggObj(fs.Fb.GclMx)->GetChildren(1)->GetPropAsString(fs.GclMx.Bds),
            QStringLiteral("c*2"));
    }
}

TEST_F(GclMxFiller, DivisionDetailsWithoutAQuantityRowAreOnlyCopied)
{
    TSFRowItem* fb = Division(2, QStringLiteral("m2"));
    // The detail's value equals the division's quantity, but its code is c and not sl, so it is
    // not taken as the quantity.
    DivisionDetails(fb, {{QStringLiteral("长"), QStringLiteral("2"), 2, QStringLiteral("c")}});
    TSFRowItem* de = Norm(fb, QStringLiteral("m2"));
    Fill(de);
    EXPECT_EQ(Details(de), QStringList {QStringLiteral("长|c|2|2|1|")});
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("3"));
    // Without a quantity row the copied details are not marked valid, and the norm keeps its 3.
    EXPECT_FALSE(Valid(de));
}

TEST_F(GclMxFiller, NormsMarkedJDivideByTheDetailTheirTotalMultipliesBy)
{
    // 长 10 and 高 2 give the quantity 20 (a*h); a "J" norm divides by 高.
    const QList<TGclMxDetail> details {{QStringLiteral("长"), QStringLiteral("10"), 10, QStringLiteral("a")},
        {QStringLiteral("高"), QStringLiteral("2"), 2, QStringLiteral("h")},
        {QStringLiteral("数量"), QStringLiteral("a*h"), 20, QStringLiteral("sl")}};
    struct TCase {
        QString Bj;
        QString LastBds;
        double Quantity;
    };
    // Both cases use the same division and details, so the mark alone makes the difference: 10 * 2
    // = 20, and for "J" 20 / 2 = 10.
    for (const TCase& c : {TCase {QStringLiteral("J"), QStringLiteral("a*h/2"), 10},
             TCase {QString(), QStringLiteral("a*h"), 20}}) {
        SCOPED_TRACE(c.Bj.toStdString());
        TSFRowItem* fb = Division(20, QStringLiteral("m2"));
        DivisionDetails(fb, details);
        TSFRowItem* de = Norm(fb, QStringLiteral("m2"), c.Bj);
        Fill(de);
        // The divisor is written into the formula as the number 2, not as the code h.
        EXPECT_EQ(Details(de).last(),
            QStringLiteral("数量|sl|%1|%2|1|计量单位: m2").arg(c.LastBds).arg(c.Quantity));
        EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QString::number(c.Quantity));
        EXPECT_DOUBLE_EQ(de->GetPropAsFloat(fs.De.Sl), c.Quantity);
    }

    // With a unit amount the quantity row is rewritten first; the divisor comes from the last
    // row's expression, and a divisor of 0 or a missing one leaves the total as it is.
    struct TScaledCase {
        // This is the expected formula. The text in front of the slash is what the division gets,
        // so "sl*h" goes in and "/2" has to be added by the rule.
        QString HjBds;
        double HjJsz;
        QString SlExpr;
    };
    for (const TScaledCase& c : {TScaledCase {QStringLiteral("sl*h/2"), 10, QStringLiteral("10")},
             TScaledCase {QStringLiteral("sl*z"), 20, QStringLiteral("20")}}) {
        SCOPED_TRACE(c.HjBds.toStdString());
        TSFRowItem* fb = Division(20, QStringLiteral("m2"));
        DivisionDetails(fb, details);
        DivisionDetails(fb,
            {{QStringLiteral("合计"), c.HjBds.section(u'/', 0, 0), 40, QStringLiteral("hj")},
                {QStringLiteral("零"), QStringLiteral("0"), 0, QStringLiteral("z")}});
        // "零" is last now; move the total behind it so the rule sees the total.
        TSFRowItem* agg = fb->QueryAggObj(fs.Fb.GclMx);
        // The rows are 长, 高, 数量, 合计 and 零 at 0 to 4, so this swaps the last two. Both stay
        // available as sources of a code's value.
        agg->ItemMoveTo(3, 4);
        TSFRowItem* de = Norm(fb, QStringLiteral("2m2"), QStringLiteral("J"));
        Fill(de);
        const QStringList rows = Details(de);
        // The norm's unit has the amount 2, so the formula a*h is replaced by the plain number 20.
        EXPECT_EQ(rows[2], QStringLiteral("数量|sl|20|20|1|计量单位: m2"));
        // The 40 stored with the division's total does not reach the norm. The expected value is
        // the 20 of the quantity row, divided by h to give 10, or left at 20 because z is 0.
        EXPECT_EQ(rows.last(), QStringLiteral("合计|hj|%1|%2|1|").arg(c.HjBds).arg(c.HjJsz));
        EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), c.SlExpr);
    }
}

TEST_F(GclMxFiller, NormsNotDirectlyUnderADivisionOrWithDetailsAreLeftAlone)
{
    TSFRowItem* fb = Division(12, QStringLiteral("m3"));
    // The units match the norms on purpose, so the parent or the existing detail is the only
    // reason for leaving a norm alone.
    TSFRowItem* qd = b.Qd(dw, QStringLiteral("010101001001"), {.Dw = QStringLiteral("m3"), .Sl = 5});
    TSFRowItem* underBill = Norm(qd, QStringLiteral("m3"));
    TSFRowItem* withDetails = Norm(fb, QStringLiteral("m3"));
    // One existing row is enough to keep the filler away. It has no code, hence the empty second
    // part in the text expected below.
    b.GclMx(withDetails, QStringLiteral("长"), QStringLiteral("4"), 4);
    Fill(underBill);
    Fill(withDetails);
    // A null row and a row that is not a norm are accepted and have no effect; for the division
    // not even an empty detail object is created.
    Fill(nullptr);
    Fill(fb);
    EXPECT_TRUE(Details(underBill).isEmpty());
    EXPECT_EQ(Details(withDetails), QStringList {QStringLiteral("长||4|4|1|")});
    for (TSFRowItem* de : {underBill, withDetails})
        EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("3"));
    EXPECT_EQ(fb->QueryAggObj(fs.Fb.GclMx), nullptr);
}

TEST_F(GclMxFiller, TheNormObjectFillsThroughTheFiller)
{
    TSFRowItem* de = Norm(Division(12, QStringLiteral("10m2")), QStringLiteral("100m2"));
    // This goes through the norm object that the registry's creators supply, so the project must
    // have been made with that registry. The numbers are those of the first quantity case: 12 * 10
    // / 100 = 1.2.
    fd->DeImp()->FillGclMxRows(de);
    EXPECT_EQ(Details(de).size(), 3);
    EXPECT_DOUBLE_EQ(de->GetPropAsFloat(fs.De.Sl), 1.2);
    // The norm's rules copied the new quantity into the adjusted one.
    EXPECT_DOUBLE_EQ(de->GetPropAsFloat(fs.De.TzSl), 1.2);
}
