// The analysed-resource calculator through the task runner, over the resources' calculated
// fields: totals by calculation mode, mark and kind, the secondary analysis, the resource's own
// fee table and the values of a resource without one, fee elements and rates.
#include "calc_engine_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFxGljCalc.h"
#include "uPricingProjectBuilder_Fees.h"

#include <set>

using file_schema::ClassId;

namespace {

struct TBizDataInstall {
    TBizDataInstall() { InstallBizDataImps(); }
    ~TBizDataInstall() { ReleaseBizDataImps(); }
    TBizDataInstall(const TBizDataInstall&) = delete;
    TBizDataInstall& operator=(const TBizDataInstall&) = delete;
};

// A project whose rows can be marked removed.
class TRemovingFileData : public TFileDataHandler {
public:
    using TFileDataHandler::TFileDataHandler;
    std::set<const TSFRowItem*> Removed;
    bool HasRemoved(TSFRowItem* row) override { return Removed.count(row) > 0; }
};

struct FxGljCalcTest : PricingProjectTest {
    TCalcEngineInstall engine;
    TBizDataInstall data;
    std::unique_ptr<TRemovingFileData> fd = MakeProject();
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();
    const file_schema::TFxGljFields& x = fd->Fields().FxGlj;
    TSFDataSet& ds = fd->sdFile();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 8, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("010101001001"), {.Dw = QStringLiteral("m3"), .Sl = 7});
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"), {.Kind = 8, .Sl = 7});

    std::unique_ptr<TRemovingFileData> MakeProject()
    {
        auto project = TFileDataHandler::InnCreate<TRemovingFileData>(PathOf(QStringLiteral("p.kys")), host);
        SetPricingGroup(*project, {.PrecControl = true});
        return project;
    }
    ~FxGljCalcTest() override { ds.Tasks().SetDisableTask(true); }

    void Mode(int digits, bool fullPrecision = false)
    {
        b.Group({{f.QtGc.TruncGljDjDigit, digits}, {f.QtGc.NoAnyTrunc, fullPrecision}});
    }
    // A resource of the file priced `dj` (base price `jj`) and an analysed resource of it.
    TSFRowItem* Res(TSFRowItem* parent, const QString& bh, int kind, double dj, double hl, const QString& bj = {},
        double jj = 0)
    {
        TSFRowItem* row = b.FxGlj(parent, bh, {.Kind = kind, .Hl = hl});
        b.Set(b.FindGlj(bh), {{f.Glj.Dj, dj}, {f.Glj.Jj, jj}, {f.Glj.Bj, bj}, {f.Glj.Kind, kind}});
        return b.Set(row, {{x.SlYz, 1.0}});
    }
    // Queues the default task of each row and runs every queue to its end.
    void Run(std::initializer_list<TSFRowItem*> rows, uint8_t extTag = 0)
    {
        ds.Tasks().SetDisableTask(false);
        for (TSFRowItem* row : rows)
            ds.Tasks().PostCalc(row, ctcDefault, ds.Tasks().BuildCalcTag(extTag, row->SFParent(), row), false);
        EXPECT_TRUE(ds.Tasks().ProcessTasks());
        // The builder's posts queue nothing again.
        ds.Tasks().SetDisableTask(true);
    }
    double Val(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsFloat(field); }
    // A fee template of the unit with one item per formula, used by the row's fee table.
    TSFRowItem* FeeTemplate(TSFRowItem* row, std::initializer_list<std::pair<const char*, const char*>> items)
    {
        TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("MB%1").arg(++templates));
        for (const auto& [bh, bds] : items)
            b.Set(b.FyXm(mb, QString::fromUtf8(bh), QString::fromUtf8(bds)), {{f.FyXm.Bh, QString::fromUtf8(bh)}});
        UseFeeTemplate(b, row, mb);
        return mb;
    }
    int templates = 0;
};

} // namespace

// The resources of the priced bill: totals by calculation mode.
TEST_F(FxGljCalcTest, ResourceTotalsOfThePricedBill)
{
    TSFRowItem* r1 = Res(de, QStringLiteral("R1"), 1, 112.5, 0.537);
    TSFRowItem* m1 = Res(de, QStringLiteral("M1"), 2, 333.33, 1.0235);
    TSFRowItem* j1 = Res(de, QStringLiteral("J1"), 3, 812.47, 0.0468);
    b.Set(b.FindGlj(QStringLiteral("R1")), {{f.Glj.Dw, QStringLiteral("工日")}});
    struct Case {
        const char* name;
        int digits;
        bool full;
        double r1, m1, j1;
    };
    const Case cases[] = {
        {"calc mode 0", 2, false, 60.4125, 341.1633, 38.0236},
        {"calc mode 1", 3, false, 60.4125, 341.1633, 38.0236},
        {"full precision", 2, true, 60.4125, 341.163255, 38.023596},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mode(c.digits, c.full);
        Run({r1, m1, j1});
        EXPECT_NEAR(Val(r1, x.Zj), c.r1, 1e-12);
        EXPECT_NEAR(Val(m1, x.Zj), c.m1, 1e-12);
        EXPECT_NEAR(Val(j1, x.Zj), c.j1, 1e-12);
        // A resource under a norm has no fee table of its own.
        for (TSFRowItem* row : {r1, m1, j1}) {
            EXPECT_DOUBLE_EQ(Val(row, x.ZhDj), 0);
            EXPECT_DOUBLE_EQ(Val(row, x.GlfLr), 0);
            EXPECT_NEAR(Val(row, x.CsfJs), Val(row, x.Zj) / Val(row, x.NomHl), 1e-12);
        }
    }
    // A content change and its undo end where they began.
    Mode(2);
    Run({r1, m1, j1});
    b.Set(m1, {{x.Hl, 2.0}});
    Run({m1});
    EXPECT_NEAR(Val(m1, x.Zj), 666.66, 1e-12);
    b.Set(m1, {{x.Hl, 1.0235}});
    Run({m1});
    EXPECT_NEAR(Val(m1, x.Zj), 341.1633, 1e-12);
}

TEST_F(FxGljCalcTest, TotalsByMarkAndKind)
{
    struct Case {
        const char* name;
        int kind;
        const char* bj;
        int64_t gljMark;
        double zj, jjZj;
    };
    const Case cases[] = {
        {"plain material", 2, "", 0, 25, 20},
        {"percentage row {", 4, "{", 0, 0, 0},
        {"percentage row }", 4, "}", 0, 0, 0},
        {"main material a", 4, "a", 0, 0, 0},
        {"equipment H", 5, "H", 0, 0, 0},
        {"nursery stock not counted", 6, "", 0, 0, 0},
        {"nursery stock counted", 6, "", 2, 25, 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bh = QStringLiteral("T%1").arg(++n);
        TSFRowItem* row = Res(de, bh, c.kind, 10, 2.5, QString::fromUtf8(c.bj), 8);
        b.Set(b.FindGlj(bh), {{f.Glj.GljMark, c.gljMark}});
        b.Set(row, {{x.Zj, 99.0}, {x.JjZj, 99.0}});
        Run({row});
        EXPECT_DOUBLE_EQ(Val(row, x.Zj), c.zj);
        EXPECT_DOUBLE_EQ(Val(row, x.JjZj), c.jjZj);
    }
}

TEST_F(FxGljCalcTest, CalcMode1RoundsTotalsByParent)
{
    Mode(3);
    b.Group({{f.QtGc.ZhDjOnDe, true}});
    TSFRowItem* underDe = Res(de, QStringLiteral("C1"), 2, 333.333, 1.0235);
    TSFRowItem* underFb = Res(fb, QStringLiteral("C2"), 2, 333.333, 1.0235);
    TSFRowItem* underQd = Res(qd, QStringLiteral("C3"), 2, 333.333, 1.0235);
    // A resource of a bill with unit prices on norms prices itself: its total follows its
    // composite unit price, rounded.
    FeeTemplate(underQd, {{"a", "E1"}});
    Run({underDe, underFb, underQd});
    EXPECT_DOUBLE_EQ(Val(underDe, x.Zj), 341.1663);
    EXPECT_DOUBLE_EQ(Val(underFb, x.Zj), 341.17);
    EXPECT_DOUBLE_EQ(Val(underQd, x.ZhDj), 333.33);
    EXPECT_DOUBLE_EQ(Val(underQd, x.Zj), 341.16);
}

TEST_F(FxGljCalcTest, SecondaryAnalysisPricesTheResource)
{
    // The resource rules say which resources are analysed.
    TSFRowItem* mix = Res(de, QStringLiteral("H1"), 2, 300, 2, {}, 280);
    TSFRowItem* a = Res(mix, QStringLiteral("H1.a"), 2, 10, 2, {}, 9);
    TSFRowItem* c = Res(mix, QStringLiteral("H1.b"), 2, 3.33335, 1.5, {}, 3);
    TSFRowItem* gljMix = b.FindGlj(QStringLiteral("H1"));
    f.Glj.NeedJpFx->OnCalcField = [gljMix](TSFRowItem* row, TSFRowField*) { return TSVariant(row == gljMix); };
    ASSERT_TRUE(mix->GetPropAsBoolean(x.IsFxed));
    Run({a, c, mix});
    // M(2 x 10) + M(1.5 x 3.33335) = 20 + 5.0000; base prices 18 + 4.5.
    EXPECT_DOUBLE_EQ(Val(mix, x.BuiltUpDj), 25);
    EXPECT_DOUBLE_EQ(Val(mix, x.BuiltUpJj), 22.5);
    EXPECT_DOUBLE_EQ(Val(mix, x.Dj), 25);
    EXPECT_DOUBLE_EQ(Val(mix, x.Zj), 50);
    EXPECT_DOUBLE_EQ(Val(mix, x.JjZj), 45);

    // A removed resource keeps its prices but recomputes its totals.
    fd->Removed.insert(mix);
    b.Set(a, {{x.Hl, 3.0}});
    b.Set(mix, {{x.Hl, 4.0}, {x.ZhDj, 7.0}});
    Run({a, mix});
    EXPECT_DOUBLE_EQ(Val(mix, x.BuiltUpDj), 25);
    EXPECT_DOUBLE_EQ(Val(mix, x.Zj), 100);
    EXPECT_DOUBLE_EQ(Val(mix, x.ZhDj), 7);

    // Tasks of ext tag 2 are not this calculator's.
    fd->Removed.clear();
    b.Set(mix, {{x.Zj, 1.0}});
    Run({mix}, 2);
    EXPECT_DOUBLE_EQ(Val(mix, x.Zj), 1);
    EXPECT_DOUBLE_EQ(Val(mix, x.BuiltUpDj), 25);
}

TEST_F(FxGljCalcTest, OwnFeeTableUnderADivision)
{
    // q is NomHl, 1 when it is 0: the composite price is the fee total itself.
    const std::pair<bool, const char*> modes[] = {{true, "precision control"}, {false, "no precision control"}};
    int n = 0;
    for (const auto& [prec, name] : modes) {
        SCOPED_TRACE(name);
        b.Group({{f.QtGc.PrecControl, prec}});
        TSFRowItem* zero = Res(fb, QStringLiteral("Z%1").arg(++n), 2, 10, 0);
        FeeTemplate(zero, {{"a", "E1+100.005"}, {"gl", "R1*0.1"}});
        TSFRowItem* four = Res(fb, QStringLiteral("Z%1").arg(++n), 2, 10, 4);
        FeeTemplate(four, {{"a", "E1+100.005"}, {"gl", "R1*0.1"}});
        Run({zero, four});
        if (prec) {
            // Per unit (E1 = Dj), rounded to 2 decimals; the total is the unit price times the content.
            EXPECT_DOUBLE_EQ(Val(zero, x.ZhDj), 11.0);
            EXPECT_DOUBLE_EQ(Val(zero, x.GlfLr), 11.0);
            EXPECT_DOUBLE_EQ(Val(zero, x.Zj), 0);
            EXPECT_DOUBLE_EQ(Val(four, x.ZhDj), 11.0);
            EXPECT_DOUBLE_EQ(Val(four, x.Zj), 44);
            EXPECT_DOUBLE_EQ(Val(four, x.CsfJs), 11.0);
        } else {
            // Totals (E1 = Dj x NomHl) divided by q, unrounded.
            EXPECT_NEAR(Val(zero, x.ZhDj), 10.0005, 1e-12);
            EXPECT_NEAR(Val(zero, x.Zj), 10.0005, 1e-12);
            EXPECT_NEAR(Val(four, x.Zj), 14.0005, 1e-12);
            EXPECT_NEAR(Val(four, x.ZhDj), 14.0005 / 4, 1e-12);
            EXPECT_NEAR(Val(four, x.GlfLr), 14.0005 / 4, 1e-12);
            EXPECT_NEAR(Val(four, x.CsfJs), 14.0005 / 4, 1e-12);
        }
    }
}

TEST_F(FxGljCalcTest, AResourceWithoutAFeeTableOfItsOwn)
{
    // Under a norm, and under a division whose fee table has no rows, in both precision branches:
    // no composite price, no fee, the total as measure base per unit of content.
    for (bool prec : {true, false}) {
        SCOPED_TRACE(prec);
        b.Group({{f.QtGc.PrecControl, prec}});
        TSFRowItem* underDe = Res(de, QStringLiteral("N%1a").arg(prec), 2, 10, 4);
        TSFRowItem* underFb = Res(fb, QStringLiteral("N%1b").arg(prec), 2, 10, 4);
        for (TSFRowItem* row : {underDe, underFb})
            b.Set(row, {{x.ZhDj, 5.0}, {x.GlfLr, 3.0}, {x.CsfJs, 9.0}});
        Run({underDe, underFb});
        for (TSFRowItem* row : {underDe, underFb}) {
            EXPECT_DOUBLE_EQ(Val(row, x.Zj), 40);
            EXPECT_DOUBLE_EQ(Val(row, x.ZhDj), 0);
            EXPECT_DOUBLE_EQ(Val(row, x.GlfLr), 0);
            EXPECT_DOUBLE_EQ(Val(row, x.CsfJs), 10);
        }
    }
}

TEST_F(FxGljCalcTest, FeeElementsOfAResource)
{
    auto calc = std::dynamic_pointer_cast<TFxGljCalc>(CalcorOf(QStringLiteral("TFxGljCalc")));
    ASSERT_TRUE(calc);
    TSFRowItem* labour = Res(de, QStringLiteral("E1"), 1, 50, 2, {}, 40);
    TSFRowItem* machine = Res(de, QStringLiteral("E2"), 3, 30, 2, QStringLiteral("j"), 25);
    struct Case {
        TSFRowItem* row;
        int n;
        double withPrecision, without;
    };
    const Case cases[] = {
        {labour, 1, 50, 100},
        {labour, 2, 50, 100},
        {labour, 3, 0, 0},
        {labour, 11, 1, 2},
        {labour, 42, 40, 40},
        {labour, 43, 40, 40},
        {machine, 4, 30, 60},
        {machine, 15, 30, 60},
        {machine, 16, 30, 60},
        {machine, 32, 0, 0},
        {machine, 33, 0, 0},
        {machine, 77, 25, 25},
    };
    for (bool prec : {true, false}) {
        b.Group({{f.QtGc.PrecControl, prec}});
        for (const Case& c : cases)
            EXPECT_DOUBLE_EQ(calc->Element(c.n, c.row), prec ? c.withPrecision : c.without)
                << "E" << c.n << (prec ? " with" : " without") << " precision control";
    }
}

TEST_F(FxGljCalcTest, RatesOfAResource)
{
    auto calc = std::dynamic_pointer_cast<TFxGljCalc>(CalcorOf(QStringLiteral("TFxGljCalc")));
    ASSERT_TRUE(calc);
    TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("FB"), {}, QStringLiteral("-"), {{"F2", 0.09}, {"F5", 0.2}});
    UseFeeTemplate(b, fb, mb);
    TSFRowItem* inBill = Res(qd, QStringLiteral("F1"), 2, 10, 1);
    TSFRowItem* inDivision = Res(fb, QStringLiteral("F2"), 2, 10, 1);
    TSFRowItem* inNorm = Res(de, QStringLiteral("F3"), 2, 10, 1);
    EXPECT_DOUBLE_EQ(calc->GetFlValue(inDivision, 2), 0.09);
    EXPECT_DOUBLE_EQ(calc->GetFlValue(inBill, 2), 0.09);
    EXPECT_DOUBLE_EQ(calc->GetFlValue(inBill, 5), 0.2);
    EXPECT_DOUBLE_EQ(calc->GetFlValue(inNorm, 2), 0);
    EXPECT_DOUBLE_EQ(calc->GetFlValue(inDivision, 51), 0);
    // The bill's own management-fee rate, and the resource's custom rate above everything.
    b.Set(qd, {{f.Qd.ZdyGlfLr, true}, {f.Qd.GlfLrFl, 0.15}});
    EXPECT_DOUBLE_EQ(calc->GetFlValue(inBill, 5), 0.15);
    b.AddTo(inBill, x.CustomFl, ClassId::Flh, {{f.Flh.Mc, QStringLiteral("F5")}, {f.Flh.Value, 7.0}});
    EXPECT_DOUBLE_EQ(calc->GetFlValue(inBill, 5), 0.07);
}

TEST_F(FxGljCalcTest, MachineAnalysisExtensionElementsUnderADivision)
{
    auto calc = std::dynamic_pointer_cast<TFxGljCalc>(CalcorOf(QStringLiteral("TFxGljCalc")));
    ASSERT_TRUE(calc);
    TSFRowItem* underFb = Res(fb, QStringLiteral("X1"), 3, 100, 2);
    TSFRowItem* underDe = Res(de, QStringLiteral("X1"), 3, 100, 2);
    b.AddTo(b.FindGlj(QStringLiteral("X1")), f.Glj.JxFx, ClassId::JxFx,
        {{f.JxFx.EName, QStringLiteral("E72")}, {f.JxFx.Hj, 5.0}});
    Run({underFb, underDe});
    // The machine's analysis per unit times the content in use; only a division's resource keeps them.
    EXPECT_DOUBLE_EQ(calc->Element(72, underFb), 10);
    EXPECT_DOUBLE_EQ(calc->Element(71, underFb), 0);
    EXPECT_DOUBLE_EQ(calc->Element(72, underDe), 0);
}

TEST_F(FxGljCalcTest, BadRowsGetDefinedValues)
{
    // A resource code without a resource row, and a negative content: defined totals, no error.
    TSFRowItem* missing = b.Add(de, ClassId::FxGlj, {{x.Bh, QStringLiteral("NONE")}, {x.Hl, 2.0}});
    b.Set(missing, {{x.SlYz, 1.0}, {x.Zj, 5.0}});
    TSFRowItem* negative = Res(de, QStringLiteral("NEG"), 2, 10, -2.5);
    Run({missing, negative});
    EXPECT_DOUBLE_EQ(Val(missing, x.Zj), 0);
    EXPECT_DOUBLE_EQ(Val(missing, x.CsfJs), 0);
    EXPECT_DOUBLE_EQ(Val(negative, x.Zj), -25);
    EXPECT_DOUBLE_EQ(Val(negative, x.CsfJs), 10);
    EXPECT_FALSE(ds.Tasks().HaveUnFinishedTask());
}

TEST_F(FxGljCalcTest, FeeSumsGoToTheirFields)
{
    // Direct cost 100 a unit, housing fund 10 %, tax 9 % of both, and the total as last row.
    TSFRowItem* row = Res(fb, QStringLiteral("S1"), 2, 100, 2);
    FeeTemplate(row, {{"a", "E1"}, {"gf200", "R1*0.1"}, {"sj", "(R1+R2)*0.09"}, {"hj", "R1+R2+R3"}});
    Run({row});
    EXPECT_DOUBLE_EQ(Val(row, x.ZhDj), 119.9);
    EXPECT_DOUBLE_EQ(Val(row, x.ZfGjj), 10);
    EXPECT_DOUBLE_EQ(Val(row, x.GfFy), 10);
    EXPECT_DOUBLE_EQ(Val(row, x.SjFy), 9.9);
    EXPECT_DOUBLE_EQ(Val(row, x.GlfLr), 0);
    EXPECT_DOUBLE_EQ(Val(row, x.CsfJs), 100);
    EXPECT_DOUBLE_EQ(Val(row, x.Zj), 239.8);
}
