// The single-project and group calculators through the task runner: the worked example carried
// to the group in the three precision settings, the bid total of bid files, copies of single
// projects, the project variables and their capital numerals, budget files without a group fee
// table.
#include "pricing_calc_test_helpers.h"
#include "uDxGcCalc.h"
#include "uFloatRound.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uQtGcCalc.h"
#include "uSCommDef_Text.h"

#include <limits>

namespace {

struct TTotalsNumbers {
    TGoldenPrecision Precision;
    const char* Name;
    std::array<double, 3> UnitRows; // E10, sj, hj of the unit's fee table
    double GroupZj;
    double TbZj;
    const char* TbZjText;
};

const TTotalsNumbers TotalsCases[] = {
    {TGoldenPrecision::CalcMode0, "calc mode 0", {3689.49, 332.05, 4021.54}, 4021.54, 4021.54, "4021.54"},
    {TGoldenPrecision::CalcMode1, "calc mode 1", {3689.49, 332.05, 4021.54}, 4021.54, 4021.54, "4021.54"},
    {TGoldenPrecision::Full, "full precision", {3689.557352943, 332.06016176487, 4021.61751470787}, 4021.62,
        4021.62, "4021.62"},
};

struct GcCalcTest : RowCalcTest {
    TGoldenTotalsProject Build(TGoldenPrecision precision = TGoldenPrecision::CalcMode0)
    {
        return BuildGoldenTotalsProject(b, *fd, precision);
    }
    double Q(TSFRowItem* row, const char* name) const { return calcrow::FloatOf(row, QString::fromLatin1(name)); }
};

} // namespace

struct GcTotalsTest : GcCalcTest, ::testing::WithParamInterface<TTotalsNumbers> { };

TEST_P(GcTotalsTest, TheWorkedExampleReachesTheGroupAndItsVariables)
{
    const TTotalsNumbers& g = GetParam();
    const TGoldenTotalsProject p = Build(g.Precision);
    Recalc(p.QtGc);
    const double fbZj = g.UnitRows[0];
    EXPECT_TRUE(Close(Q(p.Fb, "Zj"), fbZj));
    EXPECT_TRUE(Close(Q(p.Fb, "FyJs"), fbZj));
    EXPECT_TRUE(Close(Q(p.Fb, "Dj"), fbZj)) << "quantity 0 counts as 1";
    EXPECT_TRUE(Close(Q(p.FbFx, "Zj"), fbZj));
    const std::vector<double> rows = FeeRows(p.DwGc);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(Close(rows[i], g.UnitRows[i])) << "unit fee row " << i;
    EXPECT_TRUE(Close(Q(p.DwGc, "Zj"), g.UnitRows[2]));
    EXPECT_TRUE(Close(Q(p.DwGc, "SjFy"), g.UnitRows[1]));
    EXPECT_TRUE(Close(Q(p.DxGc, "Zj"), g.UnitRows[2]));
    EXPECT_TRUE(Close(Q(p.DxGc, "SjFyHj"), g.UnitRows[1]));
    EXPECT_TRUE(Close(Q(p.QtGc, "Zj"), g.GroupZj));
    EXPECT_TRUE(Close(Q(p.QtGc, "SjFyHj"), g.UnitRows[1])) << "J keeps full precision";
    EXPECT_TRUE(Close(Q(p.QtGc, "TbZj"), g.TbZj));
    // A tender file prints the limit and the bid total, as numbers and in capital numerals.
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#ZgXj")), QString::fromLatin1(g.TbZjText));
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#TbZj")), QString::fromLatin1(g.TbZjText));
    if (g.Precision != TGoldenPrecision::Full) {
        EXPECT_EQ(GcVariableText(b, QStringLiteral("#ZgXjDx")), QStringLiteral("肆仟零贰拾壹元伍角肆分"));
        EXPECT_EQ(GcVariableText(b, QStringLiteral("#TbZjDx")), QStringLiteral("肆仟零贰拾壹元伍角肆分"));
    }
    EXPECT_TRUE(GcVariableText(b, QStringLiteral("#YsZzj")).isEmpty()) << "not a budget file";
    EXPECT_EQ(fd->CalcDiagnostics().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(PrecisionSettings, GcTotalsTest, ::testing::ValuesIn(TotalsCases),
    [](const ::testing::TestParamInfo<TTotalsNumbers>& info) {
        return std::string(info.param.Precision == TGoldenPrecision::CalcMode0      ? "CalcMode0"
                : info.param.Precision == TGoldenPrecision::CalcMode1 ? "CalcMode1"
                                                                      : "FullPrecision");
    });

TEST_F(GcCalcTest, ABidFileWithTruncatedTotalsRoundsTheBidTotalHalfToEven)
{
    const TGoldenTotalsProject p = Build();
    b.Group({{f.QtGc.WorkKind, int(fwkTb)}, {f.QtGc.TruncGcZj, 1}});
    Recalc(p.QtGc);
    const std::vector<double> rows = FeeRows(p.DwGc);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows, (std::vector<double> {3689, 332, 4021}));
    // The sums keep the tax as evaluated (R1 being the written row 1: 3689 x 0.09), not the
    // whole number written into its row; the written total is whole.
    EXPECT_TRUE(Close(Q(p.DwGc, "SjFy"), 3689 * 0.09));
    EXPECT_DOUBLE_EQ(Q(p.DwGc, "Zj"), 4021);
    EXPECT_DOUBLE_EQ(Q(p.QtGc, "Zj"), 4021);
    // J!(3689.49 + 332.05) = 4021.54, whole yuan 4022.
    EXPECT_DOUBLE_EQ(Q(p.QtGc, "TbZj"), 4022);
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#TbZj")), QStringLiteral("4022"));
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#TbZjDx")), QStringLiteral("肆仟零贰拾贰元整"));
    EXPECT_TRUE(GcVariableText(b, QStringLiteral("#ZgXj")).isEmpty()) << "a bid file sets no limit";
}

struct TBidTotalCase {
    const char* Name;
    TJjGfKind JjGf;
    TFileWorkKind WorkKind;
    int TbZjJfMs;
    double TbZj;
};

// The unit's fee table gives Zj 4021.54 with tax 332.05 on division items 3689.49; the group fee
// table is E99 alone. A road-works bid counts measures, the base and other items (no tax).
const TBidTotalCase BidTotalCases[] = {
    {"Bid", jgk13Qd, fwkTb, 0, 4021.54},
    {"BidByTheGroupTotal", jgk13Qd, fwkTb, 1, 4021.54},
    {"Tender", jgk13Qd, fwkZb, 0, 4021.54},
    {"Budget", jgk13Qd, fwkYs, 0, 4021.54},
    {"RoadWorksBid", jgk18GlQd, fwkTb, 0, 3689.49},
};

struct GcBidTotalTest : GcCalcTest, ::testing::WithParamInterface<TBidTotalCase> { };

TEST_P(GcBidTotalTest, TheBidTotalFollowsTheFileKind)
{
    const TBidTotalCase& c = GetParam();
    const TGoldenTotalsProject p = Build();
    b.Group({{f.QtGc.JjGf, int(c.JjGf)}, {f.QtGc.WorkKind, int(c.WorkKind)}, {f.QtGc.TbZjJfMs, c.TbZjJfMs}});
    Recalc(p.QtGc);
    EXPECT_TRUE(Close(Q(p.QtGc, "TbZj"), c.TbZj));
}

INSTANTIATE_TEST_SUITE_P(FileKinds, GcBidTotalTest, ::testing::ValuesIn(BidTotalCases),
    [](const ::testing::TestParamInfo<TBidTotalCase>& info) { return std::string(info.param.Name); });

TEST_F(GcCalcTest, SingleProjectsCountByTheirCopies)
{
    const TGoldenTotalsProject p = Build();
    Recalc(p.QtGc);
    const double unitZj = Q(p.DwGc, "Zj");
    const double unitTax = Q(p.DwGc, "SjFy");
    // A second single project over a copy of the unit with three copies, the first with "0".
    TSFRowItem* dx2 = b.DxGc(QStringLiteral("单项工程二"));
    AddLevelTemplate(b, dx2, QStringLiteral("DXMB2"), {{"hj", "合计", "E99"}});
    CloneUnitProject(b, dx2, p.DwGc);
    b.Set(p.DxGc, {{f.DxGc.Fys, 0}});
    b.Set(dx2, {{f.DxGc.Fys, 3}});
    Recalc(p.QtGc);
    EXPECT_TRUE(Close(Q(p.QtGc, "DxGcHj"), 4 * unitZj));
    EXPECT_TRUE(Close(Q(p.QtGc, "Zj"), 16086.16));
    EXPECT_TRUE(Close(Q(p.QtGc, "DxGcSjFy"), 4 * unitTax));
    EXPECT_TRUE(Close(Q(p.QtGc, "FbFxFy"), 4 * 3689.49));
}

TEST_F(GcCalcTest, NoCopiesCountOnce)
{
    const TGoldenTotalsProject p = Build();
    const std::pair<int, double> cases[] = {{0, 1}, {1, 1}, {3, 3}};
    for (const auto& [fys, copies] : cases) {
        b.Set(p.DxGc, {{f.DxGc.Fys, fys}});
        EXPECT_EQ(TQtGcCalc::CopiesOf(p.DxGc), copies) << fys;
    }
}

TEST_F(GcCalcTest, WithoutOwnMeasuresTheGroupsMeasureTotalsAreZero)
{
    const TGoldenTotalsProject p = Build();
    b.Set(p.QtGc, {{f.QtGc.Csf, 5.0}, {f.QtGc.CsRgf, 6.0}, {f.QtGc.ZtbCsSwRgf, 7.0}, {f.QtGc.QtXmf, 8.0}});
    Recalc(p.QtGc);
    ASSERT_EQ(p.QtGc->QueryAggObj(f.QtGc.Cs), nullptr);
    for (const char* name : {"Csf", "CsRgf", "ZtbCsSwRgf", "QtXmf", "CsfHj", "QtXmfHj"})
        EXPECT_EQ(Q(p.QtGc, name), 0) << name;
}

TEST_F(GcCalcTest, ABudgetGroupWithoutFeeTableStillWritesItsTotal)
{
    const TGoldenTotalsProject p = Build();
    b.Group({{f.QtGc.WorkKind, int(fwkYs)}});
    UseFeeTemplate(b, p.QtGc, nullptr);
    Recalc(p.QtGc);
    // Zj stays the sum of the single projects, rounded to 2 decimals.
    EXPECT_TRUE(Close(Q(p.QtGc, "Zj"), 4021.54));
    EXPECT_TRUE(Close(Q(p.QtGc, "TbZj"), 4021.54));
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#YsZzj")), QStringLiteral("4021.54"));
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#YsZzjDx")), QStringLiteral("肆仟零贰拾壹元伍角肆分"));
}

TEST_F(GcCalcTest, AMissingOverviewItemIsSkipped)
{
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0, QStringLiteral("#ZgXjDx"));
    Recalc(p.QtGc);
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#ZgXj")), QStringLiteral("4021.54"));
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#TbZjDx")), QStringLiteral("肆仟零贰拾壹元伍角肆分"));
    EXPECT_EQ(fd->CalcDiagnostics().Count(), 0);
}

TEST_F(GcCalcTest, CapitalNumeralsOfAnAmountBeyondTheCurrencyRangeAreClampedAndRecorded)
{
    const TGoldenTotalsProject p = Build();
    Recalc(p.QtGc);
    auto calc = std::dynamic_pointer_cast<TQtGcCalc>(CalcorOf(QStringLiteral("TQtGcCalc")));
    ASSERT_NE(calc, nullptr);
    b.Set(p.QtGc, {{f.QtGc.TbZj, 1e30}});
    calc->OnBeginCalc(ctcElse, 0, p.QtGc);
    calc->SetGcVariable(QStringLiteral("#TbZj"), QStringLiteral("#TbZjDx"));
    const QString capital = GcVariableText(b, QStringLiteral("#TbZjDx"));
    EXPECT_EQ(capital, CurrencyToChineseCapital(TCurrencyValue {std::numeric_limits<qint64>::max()}));
    EXPECT_NE(fd->CalcDiagnostics().Find(p.QtGc, QStringLiteral("#TbZjDx")), nullptr);

    // A total that is not a number leaves both items as they were, also recorded.
    fd->CalcDiagnostics().Clear();
    b.Set(p.QtGc, {{f.QtGc.TbZj, std::numeric_limits<double>::quiet_NaN()}});
    calc->SetGcVariable(QStringLiteral("#TbZj"), QStringLiteral("#TbZjDx"));
    EXPECT_EQ(GcVariableText(b, QStringLiteral("#TbZjDx")), capital);
    EXPECT_NE(fd->CalcDiagnostics().Find(p.QtGc, QStringLiteral("#TbZjDx")), nullptr);
}

TEST_F(GcCalcTest, AnUndoneContentChangeEndsAtTheTotalsOfAFullRecalculation)
{
    const TGoldenTotalsProject p = Build();
    Recalc(p.QtGc);
    const TSFRowItem* const levels[] = {p.Fb, p.FbFx, p.DwGc, p.DxGc, p.QtGc};
    const char* const fields[] = {"Zj", "FyJs", "FbFxFy", "SjFy", "SjFyHj", "DxGcHj", "TbZj", "CsfJs"};
    auto snapshot = [&] {
        std::vector<double> values;
        for (const TSFRowItem* row : levels)
            for (const char* name : fields)
                values.push_back(Q(const_cast<TSFRowItem*>(row), name));
        return values;
    };
    const std::vector<double> full = snapshot();
    EXPECT_DOUBLE_EQ(Q(p.QtGc, "TbZj"), 4021.54);

    ds.EnableLog = true;
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("改含量"), nullptr, nullptr));
    Edit(p.M1, {{f.FxGlj.Hl, 2.0}, {f.FxGlj.TzHl, 2.0}});
    EXPECT_GT(Q(p.QtGc, "Zj"), 4021.54 + 1000) << "the change reaches the group";
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    RunTasks();
    // The bill is recalculated from its resources; the levels above follow incrementally.
    Recalc(p.Qd);
    // Exactly the same numbers, not merely close ones.
    EXPECT_EQ(snapshot(), full);
}
