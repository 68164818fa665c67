// The division and division-items calculators: chapter totals of road-works divisions, staged
// writes by ext tag, the division-items total by charging mode and the specialty labour costs.
#include "pricing_calc_test_helpers.h"
#include "uFbCalc.h"
#include "uFbFxCalc.h"
#include "uGcCalcRows.h"
#include "uPricingProjectBuilder_Totals.h"

using file_schema::ClassId;

namespace {

// Puts fixed fee values on rows and runs one calculator directly over a row's children, so each
// test sees the effect of a single task. Fields are addressed by name, and a test reads back the
// row it calculated.
struct FbCalcTest : RowCalcTest {
    double Q(TSFRowItem* row, const char* name) const { return calcrow::FloatOf(row, QString::fromLatin1(name)); }
    // The fatal assertions leave only this helper: after a failed Edit or Post the failure is
    // recorded, but the test body goes on.
    void Put(TSFRowItem* row, std::initializer_list<std::pair<const char*, double>> values)
    {
        ASSERT_TRUE(ds.Edit(row));
        for (const auto& [name, value] : values)
            row->SetPropAsFloat(row->GetFieldByName(QString::fromLatin1(name)), value);
        ASSERT_EQ(ds.Post(), 0);
    }
    // One task of the calculator bound to `dest`, run by hand (queued follow-ups are dropped).
    void RunTask(const char* calcor, TSFRowItem* dest, TCalcTaskClass cls, uint8_t extTag)
    {
        ds.Tasks().SetDisableTask(true);
        auto calc = CalcorOf(QString::fromLatin1(calcor));
        ASSERT_NE(calc, nullptr);
        // The ext tag sits above the low nine bits, which hold the class id of the destination:
        // ext tag 4 adds 4 << 9 = 2048.
        const uint16_t tag = uint16_t((extTag << 9) | dest->SFClassDef()->ClassId());
        // Only direct children are passed, so a nested row must be calculated before its parent. A
        // false result skips the children, yet OnEndCalc still runs.
        if (calc->OnBeginCalc(cls, tag, dest))
            for (int i = 0; i < dest->Count(); ++i)
                calc->OnCalcItem(dest->GetChildren(i));
        calc->OnEndCalc(false, 0);
    }
};

} // namespace

TEST_F(FbCalcTest, OnlyATopLevelDivisionCodedAsAChapterTakesItsTotal)
{
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    // The example's division becomes a sub-division coded "300" of a top-level "300".
    struct Case {
        const char* TopBh;
        double TopD300Z;
    };
    // The code has to match exactly: a leading blank or zero already leaves D300Z at 0.
    const Case cases[] = {{"300", 3689.49}, {" 300", 0}, {"0300", 0}, {"301", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.TopBh);
        TSFRowItem* top = b.Fb(p.DwGc, QString::fromLatin1(c.TopBh), QStringLiteral("第300章"));
        TSFRowItem* sub = b.Fb(top, QStringLiteral("300"), QStringLiteral("路基"));
        TSFRowItem* qd = b.Qd(sub, QStringLiteral("300-1"), {.Mc = QStringLiteral("挖方"), .Dw = QStringLiteral("m3"), .Sl = 1});
        Put(qd, {{"Zj", 3689.49}});
        // The sub-division goes first because its Zj is what the top-level row then sums.
        RunTask("TFbCalc", sub, ctcDefault, 0);
        RunTask("TFbCalc", top, ctcDefault, 0);
        // The sub-division is coded "300" in every case, so only its level keeps D300Z at 0.
        EXPECT_EQ(Q(sub, "D300Z"), 0) << "a sub-division keeps its children's sum";
        EXPECT_DOUBLE_EQ(Q(sub, "Zj"), 3689.49);
        EXPECT_DOUBLE_EQ(Q(top, "D300Z"), c.TopD300Z);
        EXPECT_DOUBLE_EQ(Q(top, "Zj"), 3689.49);
    }
}

TEST_F(FbCalcTest, ATaskOfExtTag4WritesTheLaterStagesOnly)
{
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    TSFRowItem* sub = b.Fb(p.Fb, QStringLiteral("0102"));
    Put(sub, {{"QtFyQd", 1}, {"AqScf", 2}, {"Yqx", 3}, {"Szx", 4}, {"Rgf", 50}});
    // Rgf and QtFyQd differ from the child's 50 and 1, so a rewrite of either would show.
    Put(p.Fb, {{"Rgf", 99}, {"FyJs", 100}, {"QtFyQd", 7}, {"AqScf", 0}, {"Yqx", 0}, {"Szx", 0}});
    RunTask("TFbCalc", p.Fb, ctcDefault, 4);
    EXPECT_EQ(Q(p.Fb, "Rgf"), 99) << "cost fields stay";
    EXPECT_EQ(Q(p.Fb, "FyJs"), 100);
    EXPECT_EQ(Q(p.Fb, "QtFyQd"), 7) << "stage 3 stays";
    EXPECT_EQ(Q(p.Fb, "AqScf"), 2);
    EXPECT_EQ(Q(p.Fb, "Yqx"), 3);
    EXPECT_EQ(Q(p.Fb, "Szx"), 4);
    // The total is rebuilt from the row's own FyJs and its kept QtFyQd, not the child's 1: 100 + 7
    // + 2 + 3 + 4 = 116.
    EXPECT_DOUBLE_EQ(Q(p.Fb, "Zj"), 100 + 7 + 2 + 3 + 4);
    // Above stage 6 nothing is rewritten.
    Put(p.Fb, {{"Zj", 1}});
    // Zj was moved off 116 beforehand, so a recalculated total could not pass unnoticed.
    RunTask("TFbCalc", p.Fb, ctcDefault, 7);
    EXPECT_EQ(Q(p.Fb, "Zj"), 1);
}

TEST_F(FbCalcTest, TheDivisionItemsTotalDependsOnTheChargingMode)
{
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    // Zj is deliberately not the sum of its parts, 100 + 5 = 105, so the result tells which way
    // the total was made.
    Put(p.Fb, {{"Zj", 120}, {"FyJs", 100}, {"QtFyQd", 5}, {"AqScf", 0}, {"Yqx", 0}, {"Szx", 0}});
    RunTask("TFbFxCalc", p.FbFx, ctcDefault, 0);
    EXPECT_EQ(Q(p.FbFx, "Zj"), 105) << "rebuilt from the fee bases and fee bills";
    // The division's values stay the same between the runs; only the charging mode changes.
    b.Set(p.DwGc, {{f.DwGc.JfMs, int(jfmsFb)}});
    RunTask("TFbFxCalc", p.FbFx, ctcDefault, 0);
    EXPECT_EQ(Q(p.FbFx, "Zj"), 120) << "charged by division: the plain sum";
}

TEST_F(FbCalcTest, SpecialtyLabourGoesToItsFieldAndNowhereBeyondTheSpecialties)
{
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    Put(p.Fb, {{"Rgf", 10}, {"ZtbKind", 3}});
    TSFRowItem* fb14 = b.Fb(p.DwGc, QStringLiteral("0201"));
    Put(fb14, {{"Rgf", 20}, {"ZtbKind", 14}});
    TSFRowItem* fb200 = b.Fb(p.DwGc, QStringLiteral("0301"));
    Put(fb200, {{"Rgf", 40}, {"ZtbKind", 200}});
    RunTask("TFbFxCalc", p.FbFx, ctcDefault, 0);
    // 10 + 20 + 40: the plain labour sum takes every division, whatever its ZtbKind.
    EXPECT_EQ(Q(p.FbFx, "Rgf"), 70);
    EXPECT_EQ(Q(p.FbFx, "ZtbSzTjRgf"), 10);
    double specialties = 0;
    // Adding up all 13 specialty fields shows that the 20 and 40 did not land in a neighbouring
    // field.
    for (int i = 0; i < 13; ++i)
        specialties += Q(p.FbFx, gccalc::ZtbFieldName("Ztb", i, "Rgf").toLatin1().constData());
    EXPECT_EQ(specialties, 10) << "14 is summed but has no field; 200 has no entry";
}
