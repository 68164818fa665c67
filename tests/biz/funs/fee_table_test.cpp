// Fee-table evaluation through the task runner: which rows carry their own fee calculation,
// mirroring the template, the walk and its retry, the code rules and their sums, rounding.
#include "calc_engine_test_helpers.h"

using file_schema::ClassId;

namespace {

// A row calculator that evaluates its row's fee table at the end of a task: E1 is 1000 (E2 a
// value set by the test), rates F1-F4 are 0.03, 0.01, 0.005 and 0.09.
class TStubFybCalc : public TCalcBase {
public:
    // Results of the last evaluation of the watched row. A run that doesn't reach that row leaves
    // the earlier results standing, so a test reads them straight after its own Run.
    TFybSums Sums;
    bool RowsSkipped = false;
    bool StartSkipped = false;
    bool Round = false;
    bool Own = false;
    double E2 = 0;
    TSFRowItem* Watch = nullptr; // the row whose results are kept
    // Fixing E1 at 1000 makes each rate easy to recognise in the results: F1 gives 30, F2 gives
    // 10, F3 gives 5. Other element numbers still go to the base class.
    double Element(int n, TSFRowItem* row) override
    {
        return n == 1 ? 1000 : n == 2 ? E2 : TCalcBase::Element(n, row);
    }
    // Rate numbers count from 1, hence the n - 1. A number outside 1 to 4 gives 0 instead of
    // reading past the array.
    double GetFlValue(TSFRowItem*, int n) override
    {
        static const double rates[] = {0.03, 0.01, 0.005, 0.09};
        return n >= 1 && n <= 4 ? rates[n - 1] : 0;
    }
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* dest) override
    {
        // The base call is made for its side effects on the calculation context, since OnEndCalc
        // reads FCtx.Dest. Its result is dropped: false keeps the runner from visiting the row's
        // children, as the fee table alone matters here.
        TCalcBase::OnBeginCalc(calcClass, tag, dest);
        return false;
    }
    void OnEndCalc(bool, int) override
    {
        TFybSums sums;
        bool skipped = StartSkipped;
        // CalcFyb returns whether the row carries its own fee calculation and writes the sums and
        // the skipped flag into its arguments. They go into locals first, because one stub serves
        // several row classes and another row's evaluation must not overwrite what the test looks
        // at.
        const bool own = CalcFyb(sums, skipped, Round);
        if (FCtx.Dest == Watch) {
            Sums = sums;
            RowsSkipped = skipped;
            Own = own;
        }
    }
};

struct FeeTableTest : CalcEngineTest {
    std::shared_ptr<TStubFybCalc> calc = std::make_shared<TStubFybCalc>();
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));

    FeeTableTest()
    {
        // The same stub object replaces the calculator of each class a test may run, so whichever
        // row is posted ends in the stub's OnEndCalc.
        for (ClassId id : {ClassId::Qd, ClassId::De, ClassId::FxGlj, ClassId::Fb, ClassId::DwGc, ClassId::DxGc,
                 ClassId::QtGc})
            fd->Class(id)->Calcor = calc;
    }

    // Adds a template item whose code is stored in Bh, the field that the code rules look at. With
    // jsFs 0 the expression is evaluated; the tests also use 1 for a marked sum and 5 for a row
    // that is left alone.
    TSFRowItem* Item(TSFRowItem* parent, const QString& bh, const QString& bds, int jsFs = 0)
    {
        TSFRowItem* item = b.FyXm(parent, bh, bds);
        return b.Set(item, {{f.FyXm.Bh, bh}, {f.FyXm.JsFs, jsFs}});
    }
    // The social-insurance template: A gf100.1 = RZ (A1 gf110.1, A2 gf120.1), B gf200, C sj.
    TSFRowItem* SbTemplate(TSFRowItem* gc, const QString& key)
    {
        // Rows are numbered depth first, so A is R1, its children R2 and R3, B is R4 and C is R5.
        // With E1 at 1000 this gives A = 30 + 10 = 40, B = 5 and C = (40 + 5) * 0.09 = 4.05.
        TSFRowItem* mb = Mb(gc, key);
        TSFRowItem* a = Item(mb, QStringLiteral("gf100.1"), QStringLiteral("RZ"));
        Item(a, QStringLiteral("gf110.1"), QStringLiteral("E1*F1"));
        Item(a, QStringLiteral("gf120.1"), QStringLiteral("E1*F2"));
        Item(mb, QStringLiteral("gf200"), QStringLiteral("E1*F3"));
        Item(mb, QStringLiteral("sj"), QStringLiteral("(R1+R4)*F4"));
        return mb;
    }
    // Templates take their keys from their rows; the fixture names them by a code of its own.
    QHash<QString, TSFRowItem*> templates;
    TSFRowItem* Mb(TSFRowItem* gc, const QString& code)
    {
        TSFRowItem* mb = b.FyMbb(gc, code);
        templates.insert(code, mb);
        return mb;
    }
    QString KeyOf(const QString& code) const
    {
        // A code without a template yields a null pointer from the hash, and the code itself is
        // then returned as the key.
        TSFRowItem* mb = templates.value(code);
        return mb ? mb->GetKey() : code;
    }
    // The key is looked up at the moment of the call, so the template has to be created through Mb
    // before a row is pointed at it.
    TSFRowItem* UseTemplate(TSFRowItem* row, const QString& code)
    {
        return b.Set(b.Fyb(row), {{f.Fyb.MbKey, KeyOf(code)}});
    }
    // Evaluates one row through the task queue. Watch is set before the task is posted, because
    // the stub compares against it during processing. Tasks are enabled just for the run and
    // disabled again after it, so edits that a test makes between runs don't start calculations of
    // their own.
    void Run(TSFRowItem* row)
    {
        TSFDataSet& ds = fd->sdFile();
        calc->Watch = row;
        ds.Tasks().SetDisableTask(false);
        ds.Tasks().PostCalc(row, ctcDefault, 0, false);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
        ds.Tasks().SetDisableTask(true);
    }
    // The Jsz of every fee row of the row's table, depth first.
    std::vector<double> Values(TSFRowItem* row)
    {
        // The lambda is held in a std::function so that it can call itself. A parent's value is
        // pushed before those of its children, which is the order of the R numbers: index 0 is R1.
        // A row without a fee table gives an empty vector.
        std::vector<double> values;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* node) {
            for (int i = 0; i < node->Count(); ++i) {
                values.push_back(node->GetChildren(i)->GetPropAsFloat(f.Fyh.Jsz));
                walk(node->GetChildren(i));
            }
        };
        if (TSFRowItem* fyb = calcrow::QueryAgg(row, QStringLiteral("Fyb")))
            walk(fyb);
        return values;
    }
    std::vector<double> SumsOf() const
    {
        const TFybSums& s = calc->Sums;
        return {s.Value, s.GlfLr, s.SbFy, s.ZfGjj, s.GfFy, s.SjFy, s.Gf1, s.Gf2, s.Gf3, s.Gf4};
    }
};

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // The size is asserted first, as the loop indexes both vectors by the length of the first. The
    // assertion leaves just this helper, and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "at " << i;
}

} // namespace

// RZ on the first row needs its children, which come later in the walk, so its first attempt fails
// and it is settled afterwards as 30 + 10 = 40. The tax row refers to R1 and therefore depends on
// that settled value. Both file kinds must give the same numbers.
TEST_F(FeeTableTest, SocialInsuranceTargetsTakeTheSharesOfTheirGroup)
{
    for (bool qdFile : {false, true}) {
        SCOPED_TRACE(qdFile);
        b.Group({{f.QtGc.JjGf, int(qdFile ? jgk13Qd : jgk2kDe)}});
        TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
        SbTemplate(dw, qdFile ? QStringLiteral("SB2") : QStringLiteral("SB1"));
        TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
        UseTemplate(qd, qdFile ? QStringLiteral("SB2") : QStringLiteral("SB1"));
        Run(qd);
        EXPECT_TRUE(calc->Own);
        ExpectNear(Values(qd), {40, 30, 10, 5, 4.05});
        //              Value GlfLr SbFy ZfGjj GfFy SjFy Gf1-Gf4
        ExpectNear(SumsOf(), {4.05, 0, 40, 5, 45, 4.05, 0, 0, 0, 0});
        EXPECT_TRUE(fd->CalcDiagnostics().Entries().empty()); // the pre-order failure of RZ is resolved
    }
}

TEST_F(FeeTableTest, AnUnreferencedTargetCountsAsAStatutoryFee)
{
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* mb = SbTemplate(dw, QStringLiteral("SB"));
    // No gf110.2 or gf120.2 belongs to this target, so it stands on its own expression, 1000 *
    // 0.02 = 20. That lifts SbFy from 40 to 60 and GfFy from 45 to 65, and as the last row it also
    // becomes Value.
    Item(mb, QStringLiteral("gf100.2"), QStringLiteral("E1*0.02"));
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    UseTemplate(qd, QStringLiteral("SB"));
    Run(qd);
    ExpectNear(Values(qd), {40, 30, 10, 5, 4.05, 20});
    ExpectNear(SumsOf(), {20, 0, 60, 5, 65, 4.05, 0, 0, 0, 0});
}

// The row "qt" has a code that feeds no sum, yet its 45 is still returned as Value because it is
// last. Its expression reads R2, the "gf" row, so it too depends on RZ being settled from 10 + 5.
TEST_F(FeeTableTest, CodeRulesFillTheirSums)
{
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* mb = Mb(dw, QStringLiteral("CODES"));
    Item(mb, QStringLiteral("gl"), QStringLiteral("E1*F1")); // 30
    TSFRowItem* gf = Item(mb, QStringLiteral("gf"), QStringLiteral("RZ")); // 15 after its children
    Item(gf, QStringLiteral("gf1"), QStringLiteral("E1*F2")); // 10
    Item(gf, QStringLiteral("gf4"), QStringLiteral("E1*F3")); // 5
    Item(mb, QStringLiteral("gf5"), QStringLiteral("E1*F3")); // 5
    Item(mb, QStringLiteral("qt"), QStringLiteral("R1+R2")); // 45, no sum
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    UseTemplate(qd, QStringLiteral("CODES"));
    Run(qd);
    ExpectNear(Values(qd), {30, 15, 10, 5, 5, 45});
    // GfFy: "gf" 15 and "gf5" 5; the children of "gf" are inside it. SbFy: gf, gf1, gf4.
    ExpectNear(SumsOf(), {45, 30, 30, 5, 20, 0, 10, 0, 0, 5});

    // Road-works bill files count only the code "gf" itself into the statutory total.
    b.Group({{f.QtGc.JjGf, int(jgk18GlQd)}});
    // The template is unchanged and just the file kind differs, so the drop of GfFy from 20 to 15
    // shows that "gf5" is left out of the total.
    Run(qd);
    EXPECT_NEAR(calc->Sums.GfFy, 15, 1e-9);
}

// Checks which level evaluates a fee table. In these cases JfMs 1 gives it to the division and 2
// to the norm below the division, while a norm under a bill needs ZhDjOnDe. A division with JfMs 2
// still owns its table, but its rows are reported as skipped.
TEST_F(FeeTableTest, OwnDecisions)
{
    struct Case {
        const char* name;
        int jfMs; // -1: outside units
        bool zhDjOnDe;
        TFileWorkKind workKind;
        bool ztDx;
        int row; // 0 bill, 1 norm under bill, 2 norm under division, 3 division, 4 unit, 5 single
        bool own;
        bool skipped;
    };
    const Case cases[] = {
        {"bill in unit", 0, false, fwkNone, false, 0, true, false},
        {"norm under bill, prices on norms", 0, true, fwkNone, false, 1, true, false},
        {"norm under bill", 0, false, fwkNone, false, 1, false, false},
        {"norm under division, JfMs 2", 2, false, fwkNone, false, 2, true, false},
        {"norm under division, JfMs 1", 1, false, fwkNone, false, 2, false, false},
        {"division, JfMs 1", 1, false, fwkNone, false, 3, true, false},
        {"division, JfMs 2, rows skipped", 2, false, fwkNone, false, 3, true, true},
        {"division, JfMs 0", 0, false, fwkNone, false, 3, false, false},
        {"unit itself", 0, false, fwkNone, false, 4, true, false},
        {"single project, tender", -1, false, fwkZb, false, 5, true, false},
        {"single project, bid", -1, false, fwkTb, false, 5, true, false},
        {"single project, budget", -1, false, fwkYs, false, 5, false, false},
        {"single project, budget, whole-project part on", -1, false, fwkYs, true, 5, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.Group({{f.QtGc.ZhDjOnDe, c.zhDjOnDe}, {f.QtGc.WorkKind, int(c.workKind)}, {f.QtGc.ZtDx_Visible, c.ztDx}});
        // The counter is raised here and read again for the project name below, so the template
        // code and the name of one case carry the same number.
        const QString key = QStringLiteral("M%1").arg(++n);
        TSFRowItem* single = b.DxGc(QStringLiteral("单项%1").arg(n));
        // The -1 of the single-project cases is raised to 0, because a unit is built there as well
        // although it isn't the row under test.
        TSFRowItem* dw = b.DwGc(single, QStringLiteral("土建"), {.JfMs = std::max(c.jfMs, 0)});
        TSFRowItem* mb = Mb(dw, key);
        Item(mb, QStringLiteral("a"), QStringLiteral("E1*F1"));
        TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
        TSFRowItem* qd = b.Qd(fb, QStringLiteral("010101001001"));
        // The order must match the numbers listed at Case::row. The full tree is built for each
        // case and just the chosen row gets a fee table.
        TSFRowItem* rows[] = {qd, b.De(qd, QStringLiteral("01-1-1")), b.De(fb, QStringLiteral("01-1-2")), fb, dw,
            single};
        TSFRowItem* row = rows[c.row];
        if (c.row == 5) { // a single project holds its own templates
            Item(Mb(single, key + QStringLiteral("s")), QStringLiteral("a"), QStringLiteral("E1"));
            UseTemplate(row, key + QStringLiteral("s"));
        } else {
            UseTemplate(row, key);
        }
        Run(row);
        EXPECT_EQ(calc->Own, c.own);
        EXPECT_EQ(calc->RowsSkipped, c.skipped);
        // Three outcomes are told apart: no ownership leaves no fee rows, skipped rows are
        // mirrored from the one-item template but stay at 0, and otherwise the single item has its
        // row.
        const std::vector<double> values = Values(row);
        if (!c.own)
            EXPECT_TRUE(values.empty());
        else if (c.skipped)
            ExpectNear(values, {0});
        else
            EXPECT_EQ(values.size(), 1u);
    }
}

TEST_F(FeeTableTest, MirroringFollowsTheTemplateAndNumbersDepthFirst)
{
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* mb = Mb(dw, QStringLiteral("MB"));
    TSFRowItem* a = Item(mb, QStringLiteral("a"), QStringLiteral("E1*F1"));
    TSFRowItem* a1 = Item(a, QStringLiteral("a1"), QStringLiteral("R1*2"));
    Item(mb, QStringLiteral("b"), QStringLiteral("R2+1"));
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    UseTemplate(qd, QStringLiteral("MB"));
    Run(qd);
    // a is R1 = 30, a1 is R2 = 30 * 2 = 60 and b is R3 = 60 + 1 = 61.
    ExpectNear(Values(qd), {30, 60, 61});

    // Grown: a nested level and a new top-level item; the numbers shift to the new places.
    Item(a1, QStringLiteral("a11"), QStringLiteral("R2/2"));
    Item(mb, QStringLiteral("c"), QStringLiteral("R4*10"));
    // Expressions refer to places, not to items. The new a11 takes R3 and pushes b to R4, so b has
    // to name R3 to follow it: a11 = 60 / 2 = 30, b = 31, and c = 31 * 10 = 310 through R4.
    b.Set(mb->GetChildren(1), {{f.FyXm.Bds, QStringLiteral("R3+1")}});
    Run(qd);
    ExpectNear(Values(qd), {30, 60, 30, 31, 310});

    // Shrunk: surplus rows go from the end; numbering is rebuilt.
    a1->DeleteItem(0);
    mb->DeleteItem(2);
    b.Set(mb->GetChildren(1), {{f.FyXm.Bds, QStringLiteral("R2+1")}});
    Run(qd);
    ExpectNear(Values(qd), {30, 60, 61});

    // A stale auxiliary numbering is rebuilt before it is used.
    TSFRowItem* fyb = b.Fyb(qd);
    TSFRowItem* ass = fyb->QueryAggObj(f.Fyb.Ass);
    ASSERT_NE(ass, nullptr);
    fd->sdFile().Edit(ass->GetChildren(0));
    // Overwrites one number in the table's auxiliary rows while the template stays as it was. Had
    // the run relied on the stored number, the references would go astray and the values differ
    // from the previous run.
    ass->GetChildren(0)->SetPropAsInteger(ass->GetChildren(0)->SFClassDef()->GetSFields(1), 0);
    fd->sdFile().Post();
    Run(qd);
    ExpectNear(Values(qd), {30, 60, 61});
}

TEST_F(FeeTableTest, MethodsMarkedSumsAndRounding)
{
    b.Group({{f.QtGc.JjGf, int(jgk13Qd)}});
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* mb = Mb(dw, QStringLiteral("MB"));
    Item(mb, QStringLiteral("a"), QStringLiteral("E2"));
    // With method 1 and no expression the row sums the norms whose mark equals GljBj: 123 from the
    // norm marked A, without the 1000 of the norm marked B. The next row has method 1 too, but its
    // expression decides, 123 * 2 = 246.
    b.Set(Item(mb, QStringLiteral("m"), QString(), 1), {{f.FyXm.GljBj, QStringLiteral("A")}}); // marked sum
    b.Set(Item(mb, QStringLiteral("mx"), QStringLiteral("R2*2"), 1), {{f.FyXm.GljBj, QStringLiteral("A")}});
    Item(mb, QStringLiteral("x"), QStringLiteral("E1"), 5); // not evaluated
    Item(mb, QStringLiteral("bad"), QStringLiteral("R9"));
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    TSFRowItem* marked = b.Set(b.De(qd, QStringLiteral("01-1-1")), {{f.De.Bj, QStringLiteral("A")}});
    TSFRowItem* unmarked = b.Set(b.De(qd, QStringLiteral("01-1-2")), {{f.De.Bj, QStringLiteral("B")}});
    Calc(marked, f.De.Zjf, 123);
    Calc(unmarked, f.De.Zjf, 1000);
    UseTemplate(qd, QStringLiteral("MB"));
    TSFRowItem* fyb = b.Fyb(qd);
    // Four fee rows exist before the first run. Mirroring reuses them by position, so "keep4"
    // becomes the row of the fourth item, the method 5 one, and its 77 shows that the value
    // survives. The fifth row is created by the run.
    b.Set(b.Fyh(fyb, QStringLiteral("keep")), {{f.Fyh.Jsz, 0.0}});
    b.Fyh(fyb, QStringLiteral("keep2"));
    b.Fyh(fyb, QStringLiteral("keep3"));
    b.Set(b.Fyh(fyb, QStringLiteral("keep4")), {{f.Fyh.Jsz, 77.0}});
    calc->E2 = 307.713;
    Run(qd);
    // The method 5 row keeps what it held and adds to nothing.
    ExpectNear(Values(qd), {307.713, 123, 246, 77, 0});
    EXPECT_EQ(fd->CalcDiagnostics().Entries().size(), 2u); // the method 5 row and R9

    // Calc mode 1 rounds by the norm-price rule.
    b.Group({{f.QtGc.PrecControl, true}, {f.QtGc.TruncGljDjDigit, 3}});
    ASSERT_TRUE(fd->IsCalcMode1());
    Run(qd);
    EXPECT_NEAR(Values(qd)[0], 307.71, 1e-12);
    // Precision control is switched off again so that the next part sees the effect of Round
    // alone.
    b.Group({{f.QtGc.PrecControl, false}});

    // Whole numbers with halves to even; the sums keep the values.
    Item(mb, QStringLiteral("gf1"), QStringLiteral("E2"));
    // The value 2.5 tells the rounding rules apart: halves to even gives 2, halves up would give
    // 3. Gf1 receives 2.5 before rounding, while Value is the rounded 2 of the last row.
    calc->Round = true;
    calc->E2 = 2.5;
    Run(qd);
    ExpectNear(Values(qd), {2, 123, 246, 77, 0, 2});
    EXPECT_NEAR(calc->Sums.Gf1, 2.5, 1e-12);
    EXPECT_EQ(calc->Sums.Value, 2);
}

TEST_F(FeeTableTest, ProjectRowsRoundTaxAndLackingTemplatesAreDiagnosed)
{
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    // A unit keeps its ownership without a template; it reports a value of 0 and one diagnostic.
    // The later run with a template must remove that entry.
    Run(dw);
    EXPECT_TRUE(calc->Own);
    EXPECT_EQ(calc->Sums.Value, 0);
    EXPECT_EQ(fd->CalcDiagnostics().Entries().size(), 1u);

    TSFRowItem* mb = Mb(dw, QStringLiteral("PRJ"));
    Item(mb, QStringLiteral("sj"), QStringLiteral("E2"));
    UseTemplate(dw, QStringLiteral("PRJ"));
    calc->E2 = 332.0541;
    Run(dw);
    ExpectNear(Values(dw), {332.05});
    // At a unit the tax is rounded before it is added up, so 332.0541 reaches SjFy as 332.05. This
    // differs from the Round option on a bill, where the sum keeps the unrounded value.
    EXPECT_NEAR(calc->Sums.SjFy, 332.05, 1e-12);
    EXPECT_TRUE(fd->CalcDiagnostics().Entries().empty());
}

TEST_F(FeeTableTest, DivisionWithoutTemplateLosesItsFeeRows)
{
    // JfMs 1 makes the division the level that would own its table, so the missing template is the
    // sole reason for losing it. Unlike a unit, the division then gives up ownership and its old
    // fee rows are deleted.
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"), {.JfMs = 1});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* fyb = b.Fyb(fb);
    b.Fyh(fyb, QStringLiteral("old"));
    b.Fyh(fyb, QStringLiteral("old2"));
    Run(fb);
    EXPECT_FALSE(calc->Own);
    EXPECT_EQ(fyb->Count(), 0);

    // A template deleted while the table still names it is no template.
    TSFRowItem* mb = Mb(dw, QStringLiteral("GONE"));
    Item(mb, QStringLiteral("a"), QStringLiteral("E1"));
    b.Set(fyb, {{f.Fyb.MbKey, KeyOf(QStringLiteral("GONE"))}});
    Run(fb);
    EXPECT_TRUE(calc->Own);
    EXPECT_EQ(fyb->Count(), 1);
    // The table keeps the key it was given above, so the next run looks for a template that no
    // longer exists and must clear the row mirrored before.
    mb->SFParent()->DeleteItem(mb->Index());
    Run(fb);
    EXPECT_FALSE(calc->Own);
    EXPECT_EQ(fyb->Count(), 0);
}

TEST_F(FeeTableTest, MalformedSocialInsuranceCodesGiveNoShare)
{
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* mb = Mb(dw, QStringLiteral("BAD"));
    Item(mb, QStringLiteral("gf110"), QStringLiteral("E1*F1")); // before any target
    Item(mb, QStringLiteral("gf100.1"), QStringLiteral("0"));
    Item(mb, QStringLiteral("gf110.x"), QStringLiteral("E1*F2"));
    // The suffixes fail in different ways: none at all, not a number, too large for a 32-bit
    // integer, and a 7 that matches no target here. The rows still keep their own values and still
    // count in SbFy: 30 + 0 + 10 + 5 + 5 + 0 = 50.
    Item(mb, QStringLiteral("gf120.99999999999"), QStringLiteral("E1*F3"));
    Item(mb, QStringLiteral("gf120.7"), QStringLiteral("E1*F3"));
    Item(mb, QStringLiteral("gf110.0"), QStringLiteral("R6")); // its own row: invalid
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    UseTemplate(qd, QStringLiteral("BAD"));
    Run(qd);
    ExpectNear(Values(qd), {30, 0, 10, 5, 5, 0});
    EXPECT_EQ(fd->CalcDiagnostics().Entries().size(), 6u);
    bool configError = false;
    // The entries are searched by reason, so the check doesn't depend on the order in which the
    // six are recorded.
    for (const auto& entry : fd->CalcDiagnostics().Entries())
        configError = configError || entry.Reason == SbFyConfigErrorText;
    EXPECT_TRUE(configError);
    // The target that received nothing counts with its 0.
    EXPECT_NEAR(calc->Sums.SbFy, 50, 1e-9);
}
