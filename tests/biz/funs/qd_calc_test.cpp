// The bill calculator through the task runner: the worked example in the three precision
// settings and after an undone change, the bill's rates, fee bills of road-works files, and the
// bill fields in the special cases (quantity 0, price lock, unit prices on norms).
#include "pricing_calc_test_helpers.h"
#include "uCalcRates.h"
#include "uCalcRowValues.h"
#include "uFxGljCalc.h"
#include "uQdCalc.h"

namespace {

struct TGoldenNumbers {
    TGoldenPrecision Precision;
    const char* Name;
    double Rel; // relative tolerance
    std::array<double, 3> FxGljZj;
    // norm: Rgf Clf Jxf Dj Zj Rgs ZhDj GlfLr CsfJs
    std::array<double, 9> De;
    // bill: Rgf Clf Jxf Rgs Dj ZhDj Zj GlfLr CsfJs
    std::array<double, 9> Qd;
    std::array<double, 4> FeeRows;
};

const TGoldenNumbers GoldenCases[] = {
    {TGoldenPrecision::CalcMode0, "calc mode 0", 1e-12, {60.4125, 341.1633, 38.0236},
        {60.41, 341.16, 38.02, 439.59, 3077.13, 0.537, 0, 0, 439.59},
        {422.87, 2388.12, 266.14, 3.759, 439.59, 527.07, 3689.49, 307.71, 3384.85},
        {3077.13, 307.713, 304.63587, 3689.47887}},
    {TGoldenPrecision::CalcMode1, "calc mode 1", 1e-12, {60.4125, 341.1633, 38.0236},
        {60.41, 341.16, 38.02, 439.59, 3077.13, 0.537, 0, 0, 439.59},
        {422.87, 2388.12, 266.14, 3.76, 439.59, 527.07, 3689.49, 307.71, 3384.85},
        {3077.13, 307.71, 304.64, 3689.48}},
    {TGoldenPrecision::Full, "full precision", 1e-12, {60.4125, 341.163255, 38.023596},
        {60.4125, 341.163255, 38.023596, 439.599351, 3077.195457, 0.537, 0, 0, 439.599351},
        {422.8875, 2388.142785, 266.165172, 3.759, 439.599351, 527.079621849, 3689.557352943, 307.7195457,
            3384.9150027},
        {3077.195457, 307.7195457, 304.642350243, 3689.557352943}},
};

struct QdCalcTest : RowCalcTest {
    // Checks every golden number of the example.
    void ExpectGolden(const TGoldenPricingProject& p, const TGoldenNumbers& g)
    {
        SCOPED_TRACE(g.Name);
        const auto& fx = f.FxGlj;
        const auto& de = f.De;
        const auto& qd = f.Qd;
        TSFRowItem* const resources[] = {p.R1, p.M1, p.J1};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(Close(V(resources[i], fx.Zj), g.FxGljZj[i], g.Rel)) << "resource " << i;
        TSFRowField* const deFields[] = {de.Rgf, de.Clf, de.Jxf, de.Dj, de.Zj, de.Rgs, de.ZhDj, de.GlfLr, de.CsfJs};
        for (size_t i = 0; i < 9; ++i)
            EXPECT_TRUE(Close(V(p.De, deFields[i]), g.De[i], g.Rel)) << "norm " << deFields[i]->FieldName().toStdString();
        TSFRowField* const qdFields[] = {qd.Rgf, qd.Clf, qd.Jxf, qd.Rgs, qd.Dj, qd.ZhDj, qd.Zj, qd.GlfLr, qd.CsfJs};
        for (size_t i = 0; i < 9; ++i)
            EXPECT_TRUE(Close(V(p.Qd, qdFields[i]), g.Qd[i], g.Rel)) << "bill " << qdFields[i]->FieldName().toStdString();
        const std::vector<double> rows = FeeRows(p.Qd);
        ASSERT_EQ(rows.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(Close(rows[i], g.FeeRows[i], g.Rel)) << "fee row " << i;
    }
};

} // namespace

struct QdGoldenTest : QdCalcTest, ::testing::WithParamInterface<TGoldenNumbers> { };

TEST_P(QdGoldenTest, TheWorkedExamplePricesItsBill)
{
    const TGoldenNumbers& g = GetParam();
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, g.Precision);
    ds.Tasks().SetDisableTask(false);
    // Only the resources are queued: everything above them follows from their posts.
    for (TSFRowItem* row : {p.R1, p.M1, p.J1})
        ds.Tasks().PostCalc(row, ctcDefault, ds.Tasks().BuildCalcTag(0, p.De, row), false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    ASSERT_FALSE(ds.Tasks().HaveUnFinishedTask());
    ExpectGolden(p, g);
    // The unit, single project and group have no templates here: only the bill's rows count.
    EXPECT_EQ(DiagnosticsAtOrBelow(*fd, p.Qd), 0);
}

INSTANTIATE_TEST_SUITE_P(PrecisionSettings, QdGoldenTest, ::testing::ValuesIn(GoldenCases),
    [](const ::testing::TestParamInfo<TGoldenNumbers>& info) {
        return std::string(info.param.Precision == TGoldenPrecision::CalcMode0      ? "CalcMode0"
                : info.param.Precision == TGoldenPrecision::CalcMode1 ? "CalcMode1"
                                                                      : "FullPrecision");
    });

TEST_F(QdCalcTest, AnUndoneContentChangeEndsAtTheSameNumbers)
{
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);
    Recalc(p.Qd);
    ExpectGolden(p, GoldenCases[0]);
    const double zjBefore = V(p.Qd, f.Qd.Zj);

    ds.EnableLog = true;
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("改含量"), nullptr, nullptr));
    Edit(p.M1, {{f.FxGlj.Hl, 2.0}, {f.FxGlj.TzHl, 2.0}});
    EXPECT_GT(V(p.Qd, f.Qd.Zj), zjBefore + 1000);
    // Undone, the content is the example's again, and the recalculation that follows lands on the
    // very same numbers.
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    ASSERT_EQ(V(p.M1, f.FxGlj.TzHl), 1.0235);
    RunTasks();
    Recalc(p.Qd);
    ExpectGolden(p, GoldenCases[0]);
}

TEST_F(QdCalcTest, RatesComeFromTheCustomRateTheBillsOwnRateOrTheDivisionTemplate)
{
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);
    TSFRowItem* fbMb = AddFeeTemplate(b, p.DwGc, QStringLiteral("FB"), QStringLiteral("分部"), QStringLiteral("-"),
        {{"F1", 0.2}, {"F5", 0.07}});
    UseFeeTemplate(b, p.Fb, fbMb);
    auto calc = std::dynamic_pointer_cast<TQdCalc>(CalcorOf(QStringLiteral("TQdCalc")));
    ASSERT_NE(calc, nullptr);
    ASSERT_FALSE(calc->OnBeginCalc(ctcElse, 0, p.Qd));

    EXPECT_DOUBLE_EQ(calc->GetFlValue(p.Qd, 1), 0.2);
    EXPECT_DOUBLE_EQ(calc->GetFlValue(p.Qd, 5), 0.07);
    EXPECT_EQ(calc->GetFlValue(p.Qd, 51), 0); // beyond the rate table's fields
    EXPECT_EQ(calc->GetFlValue(p.Qd, 0), 0);
    // The bill's own management-fee rate wins over the division's fifth rate, as stored.
    b.Set(p.Qd, {{f.Qd.ZdyGlfLr, true}, {f.Qd.GlfLrFl, 12.5}});
    EXPECT_DOUBLE_EQ(calc->GetFlValue(p.Qd, 5), 12.5);
    EXPECT_DOUBLE_EQ(calc->GetFlValue(p.Qd, 1), 0.2);
    // A custom rate "F5" wins over both, in percent.
    b.AddTo(p.Qd, f.Qd.CustomFl, ClassId::Flh, {{f.Flh.Mc, QStringLiteral("F5")}, {f.Flh.Value, 3.0}});
    EXPECT_DOUBLE_EQ(calc->GetFlValue(p.Qd, 5), 0.03);
    // A bill outside a division has no rate.
    TSFRowItem* loose = b.Qd(b.FbFx(p.DwGc), QStringLiteral("010101001002"));
    EXPECT_EQ(calc_rates::GetQdFlValue(calc->Context(), loose, 1), 0);
    calc->OnEndCalc(false, 0);
}

TEST_F(QdCalcTest, ElementsReadTheBillAskedAbout)
{
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);
    const auto& q = f.Qd;
    b.Set(p.Qd, {{q.Rgf, 1.0}, {q.Clf, 2.0}, {q.Jxf, 4.0}, {q.Zcf, 8.0}, {q.Sbf, 16.0}, {q.Mmf, 32.0},
                    {q.Rgs, 64.0}, {q.ClZgj, 128.0}});
    auto calc = CalcorOf(QStringLiteral("TQdCalc"));
    auto* base = dynamic_cast<TCalcBase*>(calc.get());
    ASSERT_NE(base, nullptr);
    const std::pair<int, double> cases[] = {
        {1, 1 + 2 + 4 + 16 + 32}, {2, 1}, {3, 2}, {4, 4}, {5, 8}, {6, 16}, {7, 32}, {11, 64}, {86, 128}, {8, 0}};
    for (const auto& [n, value] : cases)
        EXPECT_DOUBLE_EQ(base->Element(n, p.Qd), value) << "E" << n;
}

TEST_F(QdCalcTest, BillFieldsInTheSpecialCases)
{
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);
    Recalc(p.Qd);
    const auto& q = f.Qd;

    // Quantity 0: the unit price is the total rounded, the total 0, Dj left as it was.
    Edit(p.Qd, {{q.Sl, 0.0}});
    EXPECT_DOUBLE_EQ(V(p.Qd, q.Dj), 439.59);
    EXPECT_DOUBLE_EQ(V(p.Qd, q.ZhDj), 3689.48);
    EXPECT_EQ(V(p.Qd, q.Zj), 0);

    // Text in FyJs of an ordinary bill is cleared.
    Edit(p.Qd, {{q.Sl, 7.0}, {q.FyJs, QStringLiteral("E1")}});
    EXPECT_EQ(p.Qd->GetPropAsString(q.FyJs), QString());
    EXPECT_DOUBLE_EQ(V(p.Qd, q.Zj), 3689.49);
}

namespace {

// A project where the bill is price-locked.
class TLockedFileData : public TFileDataHandler {
public:
    using TFileDataHandler::TFileDataHandler;
    TSFRowItem* Locked = nullptr;
    bool PriceLocked(TSFRowItem* row) override { return row == Locked; }
};

} // namespace

TEST_F(QdCalcTest, APriceLockedBillKeepsItsPricesAndRecomputesItsTotal)
{
    auto locked = TFileDataHandler::InnCreate<TLockedFileData>(PathOf(QStringLiteral("lock.kys")), host);
    TPricingProjectBuilder builder(*locked);
    const TGoldenPricingProject p = BuildGoldenPricingProject(builder, *locked, TGoldenPrecision::CalcMode0);
    TSFDataSet& lds = locked->sdFile();
    const auto& q = locked->Fields().Qd;
    builder.Set(p.Qd, {{q.Dj, 100.0}, {q.ZhDj, 200.0}});
    locked->Locked = p.Qd;
    lds.Tasks().SetDisableTask(false);
    for (TSFRowItem* row : {p.R1, p.M1, p.J1})
        lds.Tasks().PostCalc(row, ctcDefault, lds.Tasks().BuildCalcTag(0, p.De, row), false);
    ASSERT_TRUE(lds.Tasks().ProcessTasks());
    EXPECT_EQ(p.Qd->GetPropAsFloat(q.Dj), 100);
    EXPECT_EQ(p.Qd->GetPropAsFloat(q.ZhDj), 200);
    EXPECT_DOUBLE_EQ(p.Qd->GetPropAsFloat(q.Zj), 1400);
    // Costs and the management fee are still written.
    EXPECT_DOUBLE_EQ(p.Qd->GetPropAsFloat(q.Rgf), 422.87);
    EXPECT_DOUBLE_EQ(p.Qd->GetPropAsFloat(q.GlfLr), 307.71);
    lds.Tasks().SetDisableTask(true);
}

TEST_F(QdCalcTest, UnitPricesOnNormsInCalcMode1GiveABillOfQuantityZeroNoCosts)
{
    TPricingGroupValues group;
    group.PrecControl = true;
    group.ZhDjOnDe = true;
    group.TruncGljDjDigit = 3;
    SetPricingGroup(*fd, group);
    ASSERT_TRUE(fd->IsCalcMode1());
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = int(dgkTj)});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 0});
    TSFRowItem* de = b.De(qd, QStringLiteral("1-1"), {.Kind = int(dgkTj)});
    b.Set(de, {{f.De.TzSl, 2.0}});
    AddPricedFxGlj(b, de, QStringLiteral("R1"), int(dgkRg), 100, 1, QStringLiteral("工日"));
    Recalc(qd);
    ASSERT_GT(V(de, f.De.Rgf), 0);
    for (TSFRowField* field : {f.Qd.Rgf, f.Qd.Rgs, f.Qd.Clf, f.Qd.Jxf, f.Qd.GlfLr, f.Qd.ZyClf, f.Qd.WjjClfHj})
        EXPECT_EQ(V(qd, field), 0) << field->FieldName().toStdString();
}

TEST_F(QdCalcTest, ChildrenOfOtherClassesRemovedChildrenAndZeroFactorsAddNothing)
{
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);
    // An analysed resource straight under the bill, of an unknown kind: no cost, no failure.
    AddPricedFxGlj(b, p.Qd, QStringLiteral("X1"), 9, 50, 1);
    // A second norm with quantity 0 and an extension element: priced, but adds nothing.
    TSFRowItem* zero = b.De(p.Qd, QStringLiteral("1-2"), {.Kind = int(dgkTj)});
    AddPricedFxGlj(b, zero, QStringLiteral("R1"), int(dgkRg), 112.5, 1, QStringLiteral("工日"));
    b.AddTo(zero, f.De.ExtFyYs, ClassId::ExtFyh, {{f.ExtFyh.EName, QStringLiteral("E71")}, {f.ExtFyh.EValue, 5.0}});
    Recalc(p.Qd);
    EXPECT_DOUBLE_EQ(V(p.Qd, f.Qd.Rgf), 422.87);
    EXPECT_DOUBLE_EQ(V(p.Qd, f.Qd.Zj), 3689.49);
    EXPECT_EQ(calcrow::QueryAgg(p.Qd, QStringLiteral("ExtFyYs")), nullptr);
}

TEST_F(QdCalcTest, AnalysedResourcesUnderABillAddByKind)
{
    // Straight under the bill: labour counts its days; main material and equipment are main
    // materials by their kind (a main-material mark adds nothing more), other materials are not.
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = int(dgkTj)});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 2});
    AddPricedFxGlj(b, qd, QStringLiteral("R1"), int(dgkRg), 100, 2, QStringLiteral("工日"));
    AddPricedFxGlj(b, qd, QStringLiteral("C1"), int(dgkCl), 10, 3);
    AddPricedFxGlj(b, qd, QStringLiteral("Z1"), int(dgkZc), 50, 1);
    b.Set(b.FindGlj(QStringLiteral("Z1")), {{f.Glj.GljMark, int64_t(TGljMarks {gmZyCl}.ToBits())}});
    ASSERT_TRUE(b.FindGlj(QStringLiteral("Z1"))->GetPropAsBoolean(f.Glj.IsZyCl));
    AddPricedFxGlj(b, qd, QStringLiteral("J1"), int(dgkJx), 20, 0.5);
    AddPricedFxGlj(b, qd, QStringLiteral("S1"), int(dgkSb), 1000, 1);
    Recalc(qd);
    const auto& q = f.Qd;
    EXPECT_DOUBLE_EQ(V(qd, q.Rgf), 200);
    EXPECT_DOUBLE_EQ(V(qd, q.Rgs), 2);
    EXPECT_DOUBLE_EQ(V(qd, q.Clf), 80);
    EXPECT_DOUBLE_EQ(V(qd, q.Zcf), 50);
    EXPECT_DOUBLE_EQ(V(qd, q.Jxf), 10);
    EXPECT_DOUBLE_EQ(V(qd, q.Sbf), 1000);
    EXPECT_DOUBLE_EQ(V(qd, q.ZyClf), 50 + 1000);
    EXPECT_DOUBLE_EQ(V(qd, q.Dj), (200 + 80 + 10 + 1000) / 2.0);
    EXPECT_DOUBLE_EQ(V(qd, q.FZyClf), 80 + 1000 - (50 + 1000));
    EXPECT_DOUBLE_EQ(V(qd, q.WjjClfHj), 1050);
}

TEST_F(QdCalcTest, RoadWorksFeeBillsAreCalculatedUpToTheirStage)
{
    TPricingGroupValues group;
    group.JjGf = jgk18GlQd;
    SetPricingGroup(*fd, group);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("公路"));
    TSFRowItem* chapter = b.Fb(dw, QStringLiteral("100"));
    TSFRowItem* aqScf = b.Qd(chapter, QStringLiteral("102-3"), {.Sl = 1});
    ASSERT_EQ(fd->IsFyQd(aqScf), fqkAqScf);
    b.Set(aqScf, {{f.Qd.FyJs, QStringLiteral("1000")}, {f.Qd.FyFl, 1.5}});
    auto calc = std::dynamic_pointer_cast<TQdCalc>(CalcorOf(QStringLiteral("TQdCalc")));
    ASSERT_NE(calc, nullptr);
    for (int extTag = 0; extTag <= 5; ++extTag) {
        SCOPED_TRACE(extTag);
        b.Set(aqScf, {{f.Qd.Zj, -1.0}});
        const uint16_t tag = uint16_t(fd->Class(ClassId::Qd)->ClassId() + extTag * 512);
        EXPECT_FALSE(calc->OnBeginCalc(ctcDefault, tag, aqScf)); // no child is visited
        calc->OnEndCalc(false, 0);
        EXPECT_EQ(fd->QdCalcTag, 0); // reset after the step
        const bool calculated = extTag != 2 && extTag < 4;
        EXPECT_EQ(V(aqScf, f.Qd.Zj), calculated ? 15 : -1);
    }
}

TEST_F(QdCalcTest, UnitPricesOnNormsBuildTheBillFromTheNormsOwnFeeTables)
{
    TPricingGroupValues group;
    group.ZhDjOnDe = true;
    SetPricingGroup(*fd, group);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = int(dgkTj)});
    TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("DEMB"), QStringLiteral("定额取费"), QStringLiteral("-"),
        {{"F1", 0.1}});
    for (const auto& [bh, bds] : {std::pair {"zj", "E1"}, std::pair {"gl", "R1*F1"}, std::pair {"hj", "R1+R2"}})
        b.Set(b.FyXm(mb, QString::fromLatin1(bh), QString::fromLatin1(bds)), {{f.FyXm.Bh, QString::fromLatin1(bh)}});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 4});
    UseFeeTemplate(b, qd, mb);
    TSFRowItem* de = b.Set(b.De(qd, QStringLiteral("1-1"), {.Kind = int(dgkTj), .Sl = 2}), {{f.De.TzSl, 2.0}});
    AddPricedFxGlj(b, de, QStringLiteral("R1"), int(dgkRg), 100, 1, QStringLiteral("工日"));
    Recalc(qd);

    // The norm's own fee table: 100 direct, 10 management fee, 110 unit price.
    EXPECT_DOUBLE_EQ(V(de, f.De.ZhDj), 110);
    EXPECT_DOUBLE_EQ(V(de, f.De.GlfLr), 10);
    EXPECT_DOUBLE_EQ(V(de, f.De.CsfJs), 110);
    EXPECT_DOUBLE_EQ(V(de, f.De.Zj), 220);
    // The bill takes the norm per bill unit (content 2 / 4) times its quantity.
    EXPECT_DOUBLE_EQ(V(qd, f.Qd.Rgf), 200);
    EXPECT_DOUBLE_EQ(V(qd, f.Qd.GlfLr), 20);
    EXPECT_DOUBLE_EQ(V(qd, f.Qd.ZhDj), 55);
    EXPECT_DOUBLE_EQ(V(qd, f.Qd.Zj), 220);
    EXPECT_DOUBLE_EQ(V(qd, f.Qd.Dj), 50);
    EXPECT_DOUBLE_EQ(V(qd, f.Qd.CsfJs), 220);
}

// Quantity details under a bill give the bill its quantity, and the bill's prices follow it.
TEST_F(QdCalcTest, QuantityDetailsSetTheBillQuantityAndItsPrices)
{
    TPricingGroupValues group;
    group.ZhDjOnDe = true;
    SetPricingGroup(*fd, group);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = int(dgkTj)});
    TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("DEMB"), QStringLiteral("定额取费"), QStringLiteral("-"),
        {{"F1", 0.1}});
    for (const auto& [bh, bds] : {std::pair {"zj", "E1"}, std::pair {"gl", "R1*F1"}, std::pair {"hj", "R1+R2"}})
        b.Set(b.FyXm(mb, QString::fromLatin1(bh), QString::fromLatin1(bds)), {{f.FyXm.Bh, QString::fromLatin1(bh)}});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 4});
    UseFeeTemplate(b, qd, mb);
    TSFRowItem* de = b.Set(b.De(qd, QStringLiteral("1-1"), {.Kind = int(dgkTj), .Sl = 2}), {{f.De.TzSl, 2.0}});
    AddPricedFxGlj(b, de, QStringLiteral("R1"), int(dgkRg), 100, 1, QStringLiteral("工日"));
    Recalc(qd);
    ASSERT_DOUBLE_EQ(V(qd, f.Qd.ZhDj), 55);

    // Two lines: 2.5 x 4 = 10 and half of it.
    b.GclMx(qd, QStringLiteral("长"), QStringLiteral("2.5*4"), 0);
    b.GclMx(qd, QStringLiteral("半"), QStringLiteral("2.5*2"), 0);
    TSFRowItem* root = b.GclMxHj(qd);
    ds.Tasks().SetDisableTask(false);
    fd->GclMxImp()->RecalcGclMx(root->GetChildren(0));
    RunTasks();

    EXPECT_EQ(qd->GetPropAsString(f.Qd.SlExpr), QStringLiteral("15"));
    EXPECT_DOUBLE_EQ(V(qd, f.Qd.Sl), 15);
    // The norm's total (220) now spreads over 15 units of the bill.
    EXPECT_TRUE(Close(V(qd, f.Qd.ZhDj), 220.0 / 15, 1e-3));
    EXPECT_TRUE(Close(V(qd, f.Qd.Zj), 220, 1e-3));
}

TEST_F(QdCalcTest, FailingFeeExpressionsCountZeroAndAreReported)
{
    // A fee item that does not evaluate, and a road-works fee bill whose expression does not.
    const TGoldenPricingProject p = BuildGoldenPricingProject(b, *fd, TGoldenPrecision::CalcMode0);
    TSFRowItem* bad = b.FyXm(p.FyMbb, QStringLiteral("坏"), QStringLiteral("E1+*"));
    b.Set(bad, {{f.FyXm.Bh, QStringLiteral("bad")}});
    Recalc(p.Qd);
    TSFRowItem* fyb = p.Qd->QueryAggObj(f.Qd.Fyb);
    ASSERT_NE(fyb, nullptr);
    ASSERT_EQ(fyb->Count(), 5);
    EXPECT_EQ(fyb->GetChildren(4)->GetPropAsFloat(f.Fyh.Jsz), 0);
    EXPECT_GE(fd->CalcDiagnostics().Count(), 1);
    // The last row is the bill's total: the failing row.
    EXPECT_EQ(V(p.Qd, f.Qd.Zj), 0);
    EXPECT_DOUBLE_EQ(V(p.Qd, f.Qd.GlfLr), 307.71);

    TPricingGroupValues group;
    group.JjGf = jgk18GlQd;
    SetPricingGroup(*fd, group);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("公路"));
    TSFRowItem* feeBill = b.Qd(b.Fb(dw, QStringLiteral("100")), QStringLiteral("102-3"), {.Sl = 1});
    b.Set(feeBill, {{f.Qd.FyJs, QStringLiteral("E1*/2")}, {f.Qd.FyFl, 2.0}, {f.Qd.Zj, 5.0}});
    Recalc(feeBill);
    EXPECT_EQ(V(feeBill, f.Qd.Zj), 0);
    EXPECT_EQ(fd->QdCalcTag, 0);
    EXPECT_EQ(DiagnosticsAtOrBelow(*fd, feeBill), 1);
    EXPECT_NE(fd->CalcDiagnostics().Find(feeBill, QStringLiteral("E1*/2")), nullptr);
}
