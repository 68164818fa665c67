// The resource summary calculators: summary rows of single projects and the group from the rows
// below them (repeat counts, calc mode 1, supplied quantities, excluded marks), summary rows of
// a unit from its analysed resources, and the category totals by kind.
#include "pricing_calc_test_helpers.h"
#include "uFileDataHelper_Codes.h"
#include "uGljHzCalc.h"
#include "uGljLbCalc.h"
#include "uPricingProjectBuilder_Resources.h"

#include <initializer_list>

using file_schema::ClassId;

namespace {

struct GljHzCalcTest : RowCalcTest {
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));

    GljHzCalcTest()
    {
        // The formatted price and the supplied quantity are read as the summary rules give
        // them; where those rules are not attached, the price and the entered quantity.
        // Summary rows are keyed below their project, apart from the resources of the same code.
        fd->Class(ClassId::GljHz)->OnBuildKey
            = [this](TSFRowItem* row, const QString& key) { return BuildQdKey(*fd, row, key); };
        const file_schema::TGljHzFields& hz = f.GljHz;
        if (!hz.FormatedJg->OnCalcField)
            hz.FormatedJg->OnCalcField
                = [dj = hz.Dj](TSFRowItem* row, TSFRowField*) { return TSVariant(row->GetPropAsFloat(dj)); };
        if (!hz.Jgl2->OnCalcField)
            hz.Jgl2->OnCalcField
                = [jgl = hz.Jgl](TSFRowItem* row, TSFRowField*) { return TSVariant(row->GetPropAsFloat(jgl)); };
    }
    TSFRowItem* Category(TSFRowItem* gc, int kind)
    {
        TSFRowField* agg = gc->GetFieldByName(QStringLiteral("GljHz"));
        return b.AddTo(gc, agg, ClassId::GljLb, {{f.GljLb.Kind, kind}});
    }
    TSFRowItem* Summary(TSFRowItem* lb, const QString& bh, TPricingRowValues values = {})
    {
        TSFRowItem* row = b.Add(lb, ClassId::GljHz, {{f.GljHz.Bh, bh}});
        return values.size() ? b.Set(row, values) : row;
    }
    // One summary task over `contributors`, as the runner runs it.
    template <class Calc = TGljHzCalc>
    void Run(TSFRowItem* dest, std::initializer_list<TSFRowItem*> contributors, TCalcTaskClass cls = ctcRefer)
    {
        std::shared_ptr<TCalcBase> calc = CalcorOf(QString::fromLatin1(
            std::is_same_v<Calc, TGljHzCalc> ? "TGljHzCalc" : "TGljLbCalc"));
        ASSERT_TRUE(calc);
        const bool detail = calc->OnBeginCalc(cls, 0, dest);
        int n = 0;
        if (detail)
            for (TSFRowItem* row : contributors) {
                calc->OnCalcItem(row);
                ++n;
            }
        calc->OnEndCalc(detail, n);
    }
    double Q(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsFloat(field); }
};

} // namespace

TEST_F(GljHzCalcTest, HigherSummariesCountTheRowsBelowByTheRepeatCount)
{
    b.Glj(QStringLiteral("C1"), QStringLiteral("水泥"), 2, 100);
    b.Set(b.FindGlj(QStringLiteral("C1")), {{f.Glj.Dj, 100}});
    TSFRowItem* unitRow = Summary(Category(dw, 2), QStringLiteral("C1"), {{f.GljHz.Sl, 2.5}});
    ASSERT_DOUBLE_EQ(Q(unitRow, f.GljHz.FormatedJg), 100);
    TSFRowItem* singleRow = Summary(Category(dx, 2), QStringLiteral("C1"));
    TSFRowItem* groupRow = Summary(Category(b.QtGc(), 2), QStringLiteral("C1"));

    Run(singleRow, {unitRow});
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Sl), 2.5);
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Hj), 250);

    struct TCase {
        const char* Fys;
        double Sl;
        double Hj;
    };
    for (const TCase& c : {TCase {"3", 7.5, 750}, TCase {"0", 2.5, 250}, TCase {"-2", -5, -500}}) {
        b.Set(dx, {{f.DxGc.Fys, QString::fromLatin1(c.Fys)}});
        Run(groupRow, {singleRow});
        EXPECT_DOUBLE_EQ(Q(groupRow, f.GljHz.Sl), c.Sl) << "Fys " << c.Fys;
        EXPECT_DOUBLE_EQ(Q(groupRow, f.GljHz.Hj), c.Hj) << "Fys " << c.Fys;
    }

    // Excluded marks do not count; a default task only writes the supplied quantity back.
    b.Set(b.FindGlj(QStringLiteral("C1")), {{f.Glj.Bj, QStringLiteral("s")}});
    Run(singleRow, {unitRow});
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Sl), 0);
    Run(singleRow, {unitRow}, ctcDefault);
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Sl), 0);
}

TEST_F(GljHzCalcTest, SuppliedQuantityIsSummedOnlyForPartSupply)
{
    b.Glj(QStringLiteral("C1"), QStringLiteral("钢筋"), 2, 10);
    TSFRowItem* unitRow = Summary(Category(dw, 2), QStringLiteral("C1"), {{f.GljHz.Sl, 4}, {f.GljHz.Jgl, 1.5}});
    TSFRowItem* groupLb = Category(b.QtGc(), 2);
    b.Set(dx, {{f.DxGc.Fys, QStringLiteral("2")}});
    // The single project's row sums the unit's rows and is summed by the group in turn.
    TSFRowItem* singleRow = Summary(Category(dx, 2), QStringLiteral("C1"), {{f.GljHz.AllJg, 2}});
    Run(singleRow, {unitRow});
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Jgl), 1.5);
    TSFRowItem* groupRow = Summary(groupLb, QStringLiteral("C1"));
    for (int allJg : {2, 1}) {
        b.Set(groupRow, {{f.GljHz.AllJg, allJg}, {f.GljHz.Jgl, 9}});
        Run(groupRow, {singleRow});
        EXPECT_DOUBLE_EQ(Q(groupRow, f.GljHz.Jgl), allJg == 2 ? 3 : 9) << "AllJg " << allJg;
        EXPECT_DOUBLE_EQ(Q(groupRow, f.GljHz.Sl), 8);
    }
}

TEST_F(GljHzCalcTest, CalcModeOnePricesTheTotalQuantity)
{
    TPricingGroupValues group;
    group.JjGf = jgk13Qd;
    group.PrecControl = true;
    group.TruncGljDjDigit = 3;
    SetPricingGroup(*fd, group);
    ASSERT_TRUE(fd->IsCalcMode1());
    b.Glj(QStringLiteral("C1"), QStringLiteral("砂"), 2, 0);
    b.Set(b.FindGlj(QStringLiteral("C1")), {{f.Glj.Dj, 3.333}});
    // The same resource summed by two units.
    TSFRowItem* a = Summary(Category(dw, 2), QStringLiteral("C1"), {{f.GljHz.Sl, 1.00004}});
    TSFRowItem* dw2 = b.DwGc(dx, QStringLiteral("安装"));
    TSFRowItem* c = Summary(Category(dw2, 2), QStringLiteral("C1"), {{f.GljHz.Sl, 2.00004}});
    TSFRowItem* singleRow = Summary(Category(dx, 2), QStringLiteral("C1"));
    Run(singleRow, {a, c});
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Sl), 3.0);
    // Dj x total quantity to 2 decimals, not the sum of the contributors' amounts.
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Hj), 10.0);
}

TEST_F(GljHzCalcTest, UnitSummaryCountsAnalysedResourcesButNotExcludedOnes)
{
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 1});
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"), {.Sl = 2});
    TSFRowItem* a = b.FxGlj(de, QStringLiteral("C1"), {.Kind = 2, .Hl = 1.5});
    TSFRowItem* c = b.FxGlj(de, QStringLiteral("C1"), {.Kind = 2, .Hl = 0.25});
    TSFRowItem* excluded = b.FxGlj(de, QStringLiteral("C9"), {.Kind = 2, .Hl = 7});
    double srSl = 0;
    for (TSFRowItem* row : {a, c, excluded})
        b.Set(row, {{f.FxGlj.LookUpDj, 4.5}, {f.FxGlj.IsSrSl, true}, {f.FxGlj.SrSl, srSl += 1.25}});
    b.Set(b.FindGlj(QStringLiteral("C9")), {{f.Glj.Bj, QStringLiteral("t")}, {f.Glj.Dj, 4.5}});
    b.Set(b.FindGlj(QStringLiteral("C1")), {{f.Glj.Dj, 4.5}});
    Recalc(dw);
    ASSERT_GT(Q(a, f.FxGlj.Sl), 0);
    const double sl = Q(a, f.FxGlj.Sl) + Q(c, f.FxGlj.Sl);
    const double hj = fd->ValuePrecAsDeJg(Q(a, f.FxGlj.Sl) * Q(a, f.FxGlj.Dj))
        + fd->ValuePrecAsDeJg(Q(c, f.FxGlj.Sl) * Q(c, f.FxGlj.Dj));
    TSFRowItem* unitRow = AddGljHzRow(b, dw, QStringLiteral("C1")); // the lines made it; the rules answer it
    Run(unitRow, {a, c, excluded});
    EXPECT_DOUBLE_EQ(Q(unitRow, f.GljHz.Sl), sl);
    EXPECT_DOUBLE_EQ(Q(unitRow, f.GljHz.Hj), hj);
    EXPECT_GT(hj, 0);
}

TEST_F(GljHzCalcTest, CategoriesTotalByKind)
{
    struct TRow {
        int Kind;
        int SbKind;
        double Hj;
    };
    // Equipment categories take only SbKind 1 and 2.
    TSFRowItem* lb = Category(dw, 5);
    std::vector<TSFRowItem*> rows;
    int n = 0;
    for (const TRow& r : {TRow {5, 1, 10}, TRow {5, 2, 20}, TRow {5, 0, 40}, TRow {5, 3, 80}}) {
        const QString bh = QStringLiteral("S%1").arg(++n);
        b.Glj(bh, bh, r.Kind);
        b.Set(b.FindGlj(bh), {{f.Glj.SbKind, r.SbKind}});
        rows.push_back(Summary(lb, bh, {{f.GljHz.Hj, r.Hj}}));
    }
    Run<TGljLbCalc>(lb, {rows[0], rows[1], rows[2], rows[3]}, ctcDefault);
    EXPECT_DOUBLE_EQ(Q(lb, f.GljLb.Sbf), 30);
    EXPECT_DOUBLE_EQ(Q(lb, f.GljLb.Rgf), 0);
    // A labour category over a sub-category adds the sub-category's totals and its own rows.
    TSFRowItem* labour = Category(dw, 1 | 0x80);
    TSFRowItem* man = Summary(labour, QStringLiteral("R1"), {{f.GljHz.Hj, 7}});
    Run<TGljLbCalc>(labour, {man, lb}, ctcDefault);
    EXPECT_DOUBLE_EQ(Q(labour, f.GljLb.Rgf), 7) << "kind read from the low 7 bits";
    EXPECT_DOUBLE_EQ(Q(labour, f.GljLb.Sbf), 30);
}

// An analysed parent resource (a mix made of other resources) counts through its components
// only; the components of a parent that is not analysed do not count, the parent does.
TEST_F(GljHzCalcTest, AnAnalysedParentCountsOnlyThroughItsChildren)
{
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 1});
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"), {.Sl = 1});
    TSFRowItem* mix = b.FxGlj(de, QStringLiteral("P1"), {.Kind = 2, .Hl = 1});
    TSFRowItem* sand = b.FxGlj(mix, QStringLiteral("C1"), {.Kind = 2, .Hl = 1});
    TSFRowItem* cement = b.FxGlj(mix, QStringLiteral("C2"), {.Kind = 2, .Hl = 1});
    ASSERT_EQ(sand->SFParent(), mix);
    struct TLine {
        TSFRowItem* Row;
        double Sl;
        double Dj;
    };
    for (const TLine& l : {TLine {mix, 10, 100}, TLine {sand, 3, 20.5}, TLine {cement, 1.5, 40.25}}) {
        b.Set(l.Row, {{f.FxGlj.LookUpDj, l.Dj}, {f.FxGlj.IsSrSl, true}, {f.FxGlj.SrSl, l.Sl}});
        b.Set(b.FindGlj(l.Row->GetPropAsString(f.FxGlj.Bh)), {{f.Glj.Dj, l.Dj}});
    }
    Recalc(dw);
    ASSERT_GT(Q(sand, f.FxGlj.Sl), 0);
    ASSERT_GT(Q(mix, f.FxGlj.Sl), 0);
    auto hj = [&](TSFRowItem* r) { return fd->ValuePrecAsDeJg(Q(r, f.FxGlj.Sl) * Q(r, f.FxGlj.Dj)); };
    TSFRowItem* row = AddGljHzRow(b, dw, QStringLiteral("P1")); // the lines made it; the rules answer it

    struct TCase {
        bool Analysed;
        double Sl;
        double Hj;
    };
    const auto isFxed = f.FxGlj.IsFxed->OnCalcField;
    const TCase cases[] = {{true, Q(sand, f.FxGlj.Sl) + Q(cement, f.FxGlj.Sl), hj(sand) + hj(cement)},
        {false, Q(mix, f.FxGlj.Sl), hj(mix)}};
    for (const TCase& c : cases) {
        // Whether the mix is analysed, as the resource rules answer it from its resource.
        f.FxGlj.IsFxed->OnCalcField
            = [mix, c](TSFRowItem* r, TSFRowField*) { return TSVariant(c.Analysed && r == mix); };
        ASSERT_EQ(mix->GetPropAsBoolean(f.FxGlj.IsFxed), c.Analysed);
        Run(row, {mix, sand, cement});
        EXPECT_DOUBLE_EQ(Q(row, f.GljHz.Sl), c.Sl) << "analysed " << c.Analysed;
        EXPECT_DOUBLE_EQ(Q(row, f.GljHz.Hj), c.Hj) << "analysed " << c.Analysed;
    }
    f.FxGlj.IsFxed->OnCalcField = isFxed;
}

// A summary row whose resource was deleted still sums its quantity through the runner; its price
// and amount are defined (finite), and nothing is thrown.
TEST_F(GljHzCalcTest, ASummaryRowOfADeletedResourceGetsDefinedValues)
{
    b.Glj(QStringLiteral("C1"), QStringLiteral("水泥"), 2, 100);
    b.Set(b.FindGlj(QStringLiteral("C1")), {{f.Glj.Dj, 100}});
    TSFRowItem* unitRow = Summary(Category(dw, 2), QStringLiteral("C1"), {{f.GljHz.Sl, 2.5}});
    TSFRowItem* singleRow = Summary(Category(dx, 2), QStringLiteral("C1"));
    TSFRowItem* glj = b.FindGlj(QStringLiteral("C1"));
    fd->GljRoot()->DeleteItem(glj->Index());
    ASSERT_EQ(b.FindGlj(QStringLiteral("C1")), nullptr);
    EXPECT_NO_THROW(Run(singleRow, {unitRow}));
    EXPECT_DOUBLE_EQ(Q(singleRow, f.GljHz.Sl), 2.5);
    // Through the runner: the unit row's own task and the rows it reaches.
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().PostCalc(unitRow, ctcDefault, ds.Tasks().BuildCalcTag(0, unitRow->SFParent(), unitRow), false);
    EXPECT_TRUE(ds.Tasks().ProcessTasks());
    for (TSFRowItem* row : {unitRow, singleRow})
        for (TSFRowField* field : {f.GljHz.Sl, f.GljHz.Hj, f.GljHz.FormatedJg})
            EXPECT_TRUE(std::isfinite(Q(row, field))) << field->FieldName().toStdString();
}
