// The measure, other-item and equipment calculators through the task runner: unit-price
// measures by tender specialty, lump-sum items on a base expression of the group, other-item
// categories, day work, the general contractor fee and water-works equipment.
#include "pricing_calc_test_helpers.h"
#include "uPricingProjectBuilder_Measures.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uQtXmFlCalc.h"

using file_schema::ClassId;

namespace {

struct CsCalcTest : RowCalcTest {
    // Queues one task of `calcClass` on `row` and runs the tasks to quiescence.
    void Task(TSFRowItem* row, TCalcTaskClass calcClass = ctcDefault)
    {
        ds.Tasks().SetDisableTask(false);
        ds.Tasks().PostCalc(row, calcClass, ds.Tasks().BuildCalcTag(0, row->SFParent(), row), false);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
        ASSERT_FALSE(ds.Tasks().HaveUnFinishedTask());
    }
    double Q(TSFRowItem* row, const char* name) const { return calcrow::FloatOf(row, QString::fromLatin1(name)); }
    TSFRowItem* Unit()
    {
        if (!unit)
            unit = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        return unit;
    }
    TSFRowItem* unit = nullptr;
};

struct TZtbKindCase {
    const char* Name;
    int ZtbKind;
    const char* Field; // the specialty field that receives the labour, or none
};

const TZtbKindCase ZtbKindCases[] = {
    {"MunicipalWorks", 3, "ZtbCsSzTjRgf"},
    {"Civil", 1, "ZtbCsTjRgf"},
    {"WaterSupply", 13, "ZtbCsSwRgf"},
    {"NoSpecialty", 0, nullptr},
    {"SpecialtyWithoutField", 14, nullptr},
    {"ByteBeyondTheSpecialties", 200, nullptr},
};

struct DjCsZtbKindTest : CsCalcTest, ::testing::WithParamInterface<TZtbKindCase> { };

} // namespace

TEST_P(DjCsZtbKindTest, DivisionLabourGoesToItsSpecialtyField)
{
    const TZtbKindCase& c = GetParam();
    TSFRowItem* djCs = b.DjCs(Unit());
    TSFRowItem* fb = b.Fb(djCs, QStringLiteral("1"));
    b.Set(fb, {{f.Fb.Rgf, 100.5}, {f.Fb.Clf, 20}, {f.Fb.Sbf, 5}, {f.Fb.Jxf, 7}, {f.Fb.Rgs, 3}, {f.Fb.Zj, 140},
                  {f.Fb.ZtbKind, c.ZtbKind}});
    Task(djCs);
    EXPECT_DOUBLE_EQ(Q(djCs, "CsRgf"), 100.5);
    EXPECT_DOUBLE_EQ(Q(djCs, "CsClf"), 25) << "material and equipment";
    EXPECT_DOUBLE_EQ(Q(djCs, "CsJxf"), 7);
    EXPECT_DOUBLE_EQ(Q(djCs, "CsRgs"), 3);
    EXPECT_DOUBLE_EQ(Q(djCs, "Csf"), 140);
    double specialties = 0;
    for (int i = 0; i < 13; ++i) {
        const QString name = gccalc::ZtbFieldName("ZtbCs", i, "Rgf");
        const double v = calcrow::FloatOf(djCs, name);
        specialties += v;
        if (c.Field && name == QLatin1String(c.Field)) {
            EXPECT_DOUBLE_EQ(v, 100.5);
        }
    }
    EXPECT_DOUBLE_EQ(specialties, c.Field ? 100.5 : 0);
    // The measures total takes the unit-price measures with their specialty split.
    TSFRowItem* cs = b.Cs(Unit());
    EXPECT_DOUBLE_EQ(Q(cs, "Csf"), 140);
    EXPECT_DOUBLE_EQ(Q(cs, "CsRgf"), 100.5);
    if (c.Field) {
        EXPECT_DOUBLE_EQ(Q(cs, c.Field), 100.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Specialties, DjCsZtbKindTest, ::testing::ValuesIn(ZtbKindCases),
    [](const ::testing::TestParamInfo<TZtbKindCase>& info) { return std::string(info.param.Name); });

TEST_F(CsCalcTest, LumpSumItemTakesItsRateOfTheGroupBase)
{
    // The group answers to "#QTGC" as the project rules key it.
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    unit = p.DwGc;
    TSFRowItem* fl = AddZjCsFl(b, p.DwGc, 0, QStringLiteral("安全文明"));
    TSFRowItem* xm = AddZjCsXm(b, fl, QStringLiteral("#QTGC.E1"), 3);
    Recalc(p.QtGc);
    // The item reads the group's stored totals: its own task after the group's gives the rate.
    Task(xm);
    double groupE1 = 0;
    ASSERT_TRUE(CalcorOf(QStringLiteral("TQtGcCalc"))->CalcFyExpr(p.QtGc, QStringLiteral("E1"), groupE1));
    EXPECT_TRUE(Close(groupE1, 3077.13));
    EXPECT_DOUBLE_EQ(Q(xm, "Hj"), 92.31);
    EXPECT_DOUBLE_EQ(Q(fl, "Csf"), 92.31);
    EXPECT_DOUBLE_EQ(Q(b.ZjCs(p.DwGc), "Csf"), 92.31);
    EXPECT_DOUBLE_EQ(Q(b.ZjCs(p.DwGc), "AqWmCsf"), 92.31) << "a category of Lb 0 is safety";
    EXPECT_DOUBLE_EQ(Q(b.Cs(p.DwGc), "Csf"), 92.31);
    EXPECT_DOUBLE_EQ(Q(b.Cs(p.DwGc), "ZjCsf"), 92.31);
    EXPECT_EQ(fd->CalcDiagnostics().Count(), 0);

    // An invalid base gives 0 and a diagnostic entry.
    b.Set(xm, {{f.ZjCsXm.JsJc, QStringLiteral("#QTGC.NoSuchItem+")}});
    Task(xm);
    EXPECT_DOUBLE_EQ(Q(xm, "Hj"), 0);
    EXPECT_DOUBLE_EQ(Q(b.Cs(p.DwGc), "Csf"), 0);
    EXPECT_GE(fd->CalcDiagnostics().Count(), 1);
}

TEST_F(CsCalcTest, LumpSumItemWithSubItemsSumsThem)
{
    TSFRowItem* fl = AddZjCsFl(b, Unit(), 1);
    TSFRowItem* parent = AddZjCsXm(b, fl, QStringLiteral("100"), 50);
    TSFRowItem* a = AddZjCsXm(b, parent, QStringLiteral("100"), 2.5);
    TSFRowItem* c = AddZjCsXm(b, parent, QStringLiteral("33.333"), 10);
    Task(a);
    Task(c);
    EXPECT_DOUBLE_EQ(Q(a, "Hj"), 2.5);
    EXPECT_DOUBLE_EQ(Q(c, "Hj"), 3.33);
    EXPECT_DOUBLE_EQ(Q(parent, "Hj"), 5.83) << "the rate of a parent is not used";
    EXPECT_DOUBLE_EQ(Q(fl, "Csf"), 5.83);
    EXPECT_DOUBLE_EQ(Q(b.ZjCs(Unit()), "AqWmCsf"), 0) << "Lb 1 is not safety";
}

TEST_F(CsCalcTest, OtherItemCategoriesSumByKind)
{
    TSFRowItem* qtXm = AddQtXm(b, Unit());
    // Provisional prices: one category kept as entered (Lb 0), one summed by specialty.
    TSFRowItem* zgjFl = AddQtXmFl(b, qtXm, 2, QStringLiteral("暂估价"));
    TSFRowItem* kept = b.Add(zgjFl, ClassId::ZgjXxFl, {{f.ZgjXxFl.Lb, 0}, {f.ZgjXxFl.Fy, 500}});
    b.Add(kept, ClassId::ZyGcZgj, {{f.ZyGcZgj.Hj, 70}});
    TSFRowItem* summed = b.Add(zgjFl, ClassId::ZgjXxFl, {{f.ZgjXxFl.Lb, 1}});
    b.Add(summed, ClassId::ZyGcZgj, {{f.ZyGcZgj.Hj, 100.004}, {f.ZyGcZgj.GcSx, 3}});
    TSFRowItem* odd = b.Add(summed, ClassId::ZyGcZgj, {{f.ZyGcZgj.Hj, 50}, {f.ZyGcZgj.GcSx, 200}});
    Task(odd); // rounds its amount, then the categories above it
    Task(kept);
    EXPECT_DOUBLE_EQ(Q(kept, "Fy"), 500) << "Lb 0 keeps its amount";
    EXPECT_DOUBLE_EQ(Q(summed, "Fy"), 150.004) << "an unrounded item counts as stored";
    EXPECT_DOUBLE_EQ(Q(summed, "ZtbSzTjZgj"), 100.004);
    EXPECT_DOUBLE_EQ(Q(zgjFl, "Fy"), 650.004);
    EXPECT_DOUBLE_EQ(Q(zgjFl, "ZyGcZgj"), 650.004);
    EXPECT_DOUBLE_EQ(Q(zgjFl, "ZtbSzTjZgj"), 100.004);

    // Day work: Lx 2 is material; Jrg is the sum of the three kinds, Fy of every row.
    TSFRowItem* jrgFl = AddQtXmFl(b, qtXm, 3, QStringLiteral("计日工"));
    TSFRowItem* cl = AddJrg(b, jrgFl, 2, 2.0004, 3.333);
    TSFRowItem* lw = AddJrg(b, jrgFl, 1, 1, 10);
    TSFRowItem* other = AddJrg(b, jrgFl, 0, 1, 4);
    for (TSFRowItem* row : {cl, lw, other})
        Task(row);
    EXPECT_DOUBLE_EQ(Q(cl, "Sl"), 2);
    EXPECT_DOUBLE_EQ(Q(cl, "Dj"), 3.33);
    EXPECT_DOUBLE_EQ(Q(cl, "Hj"), 6.66);
    EXPECT_DOUBLE_EQ(Q(jrgFl, "JrgCl"), 6.66);
    EXPECT_DOUBLE_EQ(Q(jrgFl, "JrgLw"), 10);
    EXPECT_DOUBLE_EQ(Q(jrgFl, "Jrg"), 16.66);
    EXPECT_DOUBLE_EQ(Q(jrgFl, "Fy"), 20.66);

    // Provisional sums and the other items' total.
    TSFRowItem* zlFl = AddQtXmFl(b, qtXm, 1, QStringLiteral("暂列金额"));
    TSFRowItem* zl = b.Add(zlFl, ClassId::ZlJe, {{f.ZlJe.Je, 1000.006}});
    Task(zl);
    EXPECT_DOUBLE_EQ(Q(zl, "Je"), 1000.01);
    EXPECT_DOUBLE_EQ(Q(zlFl, "ZlJe"), 1000.01);
    EXPECT_TRUE(Close(Q(qtXm, "Fy"), 650.004 + 20.66 + 1000.01));
    EXPECT_DOUBLE_EQ(Q(qtXm, "JrgCl"), 6.66);
    EXPECT_DOUBLE_EQ(Q(qtXm, "ZlJe"), 1000.01);
    EXPECT_DOUBLE_EQ(Q(qtXm, "ZtbSzTjZgj"), 100.004);
}

TEST_F(CsCalcTest, ContractorFeeFollowsTheModule)
{
    TSFRowItem* qtXm = AddQtXm(b, Unit());
    TSFRowItem* fl = AddQtXmFl(b, qtXm, 5, QStringLiteral("总承包服务费"));
    TSFRowItem* fee = b.Add(fl, ClassId::ZcbFwf, {{f.ZcbFwf.XmJz, 1000}, {f.ZcbFwf.Fl, 2.5}, {f.ZcbFwf.Je, 7}});
    Task(fee);
    EXPECT_DOUBLE_EQ(Q(fee, "Je"), 25);
    EXPECT_DOUBLE_EQ(Q(fl, "Fy"), 25);
    fd->DataFileIntf()->IncludeModulesID(1);
    b.Set(fee, {{f.ZcbFwf.Je, 7}, {f.ZcbFwf.Fl, 3.456}});
    Task(fee);
    EXPECT_DOUBLE_EQ(Q(fee, "Je"), 7) << "kept as entered";
    EXPECT_DOUBLE_EQ(Q(fee, "Fl"), 3.46);
    EXPECT_DOUBLE_EQ(Q(fl, "Fy"), 7);
}

TEST_F(CsCalcTest, IndependentQuotationsAddOnlyWhenEveryOtherItemIsSummed)
{
    TSFRowItem* qtXm = AddQtXm(b, Unit());
    TSFRowItem* fl = AddQtXmFl(b, qtXm, 4, QStringLiteral("独立报价"));
    b.Add(fl, ClassId::DlBj, {{f.DlBj.Sl, 3}, {f.DlBj.Dj, 100}});
    Task(fl);
    EXPECT_DOUBLE_EQ(Q(fl, "Fy"), 0) << "the handler does not ask to sum every other item";
    auto calc = std::dynamic_pointer_cast<TQtXmFlCalc>(CalcorOf(QStringLiteral("TQtXmFlCalc")));
    ASSERT_TRUE(calc);
    calc->SetSumAllQtXmOverride(1);
    Task(fl);
    calc->SetSumAllQtXmOverride(-1);
    EXPECT_DOUBLE_EQ(Q(fl, "Fy"), 300);
    EXPECT_DOUBLE_EQ(Q(qtXm, "Fy"), 300);
}

TEST_F(CsCalcTest, EquipmentRowsRoundAndAnAggregateTaskWritesNothingSummed)
{
    TSFRowItem* fb = AddSlSbFb(b, Unit());
    TSFRowItem* sb = AddSlSb(b, fb, 2.0004, 3.333);
    TSFRowItem* big = AddSlSb(b, fb, 1e9, 1e9);
    Task(sb);
    Task(big);
    EXPECT_DOUBLE_EQ(Q(sb, "Sl"), 2);
    EXPECT_DOUBLE_EQ(Q(sb, "Dj"), 3.33);
    EXPECT_DOUBLE_EQ(Q(sb, "Hj"), 6.66);
    EXPECT_TRUE(std::isfinite(Q(big, "Hj")));
    EXPECT_DOUBLE_EQ(Q(big, "Hj"), 1e18) << "beyond 1E15 the amount stays as computed";
    EXPECT_DOUBLE_EQ(Q(fb, "Sbf"), 6.66 + 1e18);
    EXPECT_DOUBLE_EQ(Q(fb, "Zj"), Q(fb, "Sbf"));
    Task(fb, ctcAggFields);
    EXPECT_DOUBLE_EQ(Q(fb, "Sbf"), 0);
    EXPECT_DOUBLE_EQ(Q(fb, "Zj"), 0);
}

// A lump-sum item on the group's direct costs gets 3 % of them: the item is summed before the
// group, and the group's own calculation queues it again once its totals moved, so a run from
// empty queues ends with the group's totals of that run, and a second run moves nothing.
TEST_F(CsCalcTest, LumpSumItemOnTheGroupGetsTheGroupsTotalsOfTheSameRun)
{
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    TSFRowItem* xm = AddZjCsXm(b, AddZjCsFl(b, p.DwGc, 0), QStringLiteral("#QTGC.E1"), 3);
    auto runAll = [&] {
        ds.Tasks().SetDisableTask(false);
        ds.Tasks().PostCalc(xm, ctcDefault, ds.Tasks().BuildCalcTag(0, xm->SFParent(), xm), false);
        Recalc(p.QtGc);
    };
    runAll();
    EXPECT_DOUBLE_EQ(Q(xm, "Hj"), 92.31) << "3 % of the group's direct costs of this run";
    EXPECT_DOUBLE_EQ(Q(b.Cs(p.DwGc), "Csf"), 92.31);
    const double groupZj = Q(p.QtGc, "Zj");
    runAll();
    EXPECT_DOUBLE_EQ(Q(xm, "Hj"), 92.31);
    EXPECT_DOUBLE_EQ(Q(p.QtGc, "Zj"), groupZj);
}

// Day work and a lump-sum measure in the unit of the worked example: the unit, its single
// project and the group follow an edit of the day work, its undo and its redo, each ending at
// the totals a fresh recalculation of the whole project gives.
TEST_F(CsCalcTest, AnEditItsUndoAndRedoEndAtTheTotalsOfAFullRecalculation)
{
    const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    TSFRowItem* jrgFl = AddQtXmFl(b, AddQtXm(b, p.DwGc), 3);
    TSFRowItem* jrg = AddJrg(b, jrgFl, 1, 2, 50);
    TSFRowItem* xm = AddZjCsXm(b, AddZjCsFl(b, p.DwGc, 0), QStringLiteral("1000"), 2);
    auto full = [&] {
        ds.Tasks().SetDisableTask(false);
        for (TSFRowItem* row : {jrg, xm})
            ds.Tasks().PostCalc(row, ctcDefault, ds.Tasks().BuildCalcTag(0, row->SFParent(), row), false);
        Recalc(p.QtGc);
    };
    auto totals = [&] {
        return std::vector<double> {Q(jrgFl, "Fy"), Q(p.DwGc, "QtXmf"), Q(p.DwGc, "Csf"), Q(p.DxGc, "DwGcQtXmf"),
            Q(p.DxGc, "DwGcCsf"), Q(p.QtGc, "Zj")};
    };
    full();
    const std::vector<double> before = totals();
    EXPECT_DOUBLE_EQ(before[0], 100);
    EXPECT_DOUBLE_EQ(before[1], 100) << "the unit takes its other items";
    EXPECT_DOUBLE_EQ(before[2], 20) << "and its measures";
    EXPECT_DOUBLE_EQ(before[3], 100);

    ds.EnableLog = true;
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("day work"), nullptr, nullptr));
    Edit(jrg, {{f.Jrg.Sl, 3.0004}});
    const std::vector<double> edited = totals();
    EXPECT_DOUBLE_EQ(edited[0], 150);
    full();
    EXPECT_EQ(totals(), edited) << "the edit's tasks reach what a full recalculation gives";

    ASSERT_TRUE(ds.CmdMgr()->Undo());
    RunTasks();
    EXPECT_DOUBLE_EQ(Q(jrg, "Sl"), 2);
    const std::vector<double> undone = totals();
    full();
    EXPECT_EQ(totals(), undone);
    EXPECT_EQ(undone, before);

    ASSERT_TRUE(ds.CmdMgr()->Redo());
    RunTasks();
    const std::vector<double> redone = totals();
    full();
    EXPECT_EQ(totals(), redone);
    EXPECT_EQ(redone, edited);
}

// Categories of a kind no rule knows (a damaged or newer file) total their rows by row type like
// any other category, and the other items above them take those totals: defined values, nothing
// thrown out of the runner, no diagnostic.
TEST_F(CsCalcTest, OtherItemCategoriesOfUnknownKindTotalTheirRows)
{
    TSFRowItem* qtXm = AddQtXm(b, Unit());
    double expected = 0;
    for (int lb : {9, -1, 127}) {
        SCOPED_TRACE(lb);
        TSFRowItem* fl = AddQtXmFl(b, qtXm, lb);
        TSFRowItem* zl = b.Add(fl, ClassId::ZlJe, {{f.ZlJe.Je, 100}});
        TSFRowItem* jrg = AddJrg(b, fl, 2, 1.5, 10);
        Task(zl);
        Task(jrg);
        EXPECT_DOUBLE_EQ(Q(fl, "Fy"), 115);
        EXPECT_DOUBLE_EQ(Q(fl, "ZlJe"), 100);
        EXPECT_DOUBLE_EQ(Q(fl, "JrgCl"), 15);
        expected += 115;
        EXPECT_DOUBLE_EQ(Q(qtXm, "Fy"), expected);
    }
    EXPECT_EQ(DiagnosticsAtOrBelow(*fd, qtXm), 0);
}
