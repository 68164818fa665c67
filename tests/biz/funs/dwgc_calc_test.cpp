// The unit-project calculator: groups rewritten by the task's tag, measure costs by ext tag,
// adjustment categories, the source of the specialist-work provisional sum, the fee task.
#include "pricing_calc_test_helpers.h"
#include "uCalcRowValues.h"
#include "uDwGcCalc.h"
#include "uPricingProjectBuilder_Totals.h"

using file_schema::ClassId;

namespace {

// Each test starts from the finished worked-example project in `p`, with one extra measure row
// `cs` below its unit. Members are initialised in the order declared, so `p` must stay above `cs`,
// which is added to `p.DwGc`.
struct DwGcCalcTest : RowCalcTest {
    TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
    TSFRowItem* cs = b.Cs(p.DwGc);

    double Q(TSFRowItem* row, const char* name) const { return calcrow::FloatOf(row, QString::fromLatin1(name)); }
    // Writes inside one Edit/Post pair. Each name must be a field of the row's class, since the
    // looked-up field is used without a null check. A failed ASSERT leaves only this helper, not
    // the calling test.
    void Put(TSFRowItem* row, std::initializer_list<std::pair<const char*, double>> values)
    {
        ASSERT_TRUE(ds.Edit(row));
        for (const auto& [name, value] : values)
            row->SetPropAsFloat(row->GetFieldByName(QString::fromLatin1(name)), value);
        ASSERT_EQ(ds.Post(), 0);
    }
    // One task of the unit calculator run by hand, tagged with `tagClass` (the unit's own class
    // for an untagged-like task); queued follow-ups are dropped.
    void RunTask(TCalcTaskClass cls, uint8_t extTag, ClassId tagClass)
    {
        ds.Tasks().SetDisableTask(true);
        auto calc = CalcorOf(QStringLiteral("TDwGcCalc"));
        ASSERT_NE(calc, nullptr);
        // The class id sits in the low nine bits and the ext tag above them: ext tag 7 adds 7 << 9
        // = 3584 to the class id. An id of 512 or more would run into the ext tag.
        const uint16_t tag = uint16_t((extTag << 9) | fd->Class(tagClass)->ClassId());
        // Only the unit's direct children are offered, and only if OnBeginCalc asks for them;
        // OnEndCalc runs either way.
        if (calc->OnBeginCalc(cls, tag, p.DwGc))
            for (int i = 0; i < p.DwGc->Count(); ++i)
                calc->OnCalcItem(p.DwGc->GetChildren(i));
        calc->OnEndCalc(false, 0);
    }
};

} // namespace

TEST_F(DwGcCalcTest, AMeasuresTaskRewritesOnlyTheMeasureGroupAndItsCostsOnlyAtExtTag7)
{
    // The division row gets non-zero figures so that the zeros expected after the first task prove
    // that group was skipped, not that it had nothing to sum.
    Put(p.FbFx, {{"Rgf", 11}, {"Zj", 100}});
    Put(cs, {{"Csf", 20}, {"ZjCsf", 21}, {"AqWmCsf", 22}, {"CsRgf", 23}, {"CsClf", 24}, {"CsJxf", 25}, {"CsRgs", 26},
                {"ZtbCsTjRgf", 27}});
    RunTask(ctcAggFields, 0, ClassId::Cs);
    EXPECT_EQ(Q(p.DwGc, "Rgf"), 0) << "division items untouched";
    EXPECT_EQ(Q(p.DwGc, "FbFxFy"), 0);
    EXPECT_EQ(Q(p.DwGc, "Csf"), 20);
    EXPECT_EQ(Q(p.DwGc, "ZjCsf"), 21);
    EXPECT_EQ(Q(p.DwGc, "AqWmCsf"), 22);
    EXPECT_EQ(Q(p.DwGc, "ZtbCsTjRgf"), 27);
    for (const char* name : {"CsRgf", "CsClf", "CsJxf", "CsRgs"})
        EXPECT_EQ(Q(p.DwGc, name), 0) << name << " waits for ext tag 7";
    RunTask(ctcAggFields, 7, ClassId::Cs);
    EXPECT_EQ(Q(p.DwGc, "CsRgf"), 23);
    EXPECT_EQ(Q(p.DwGc, "CsRgs"), 26);
    // A task tagged with the unit's own class covers every group.
    RunTask(ctcDefault, 0, ClassId::DwGc);
    EXPECT_EQ(Q(p.DwGc, "Rgf"), 11);
    EXPECT_EQ(Q(p.DwGc, "FbFxFy"), 100);
}

TEST_F(DwGcCalcTest, AdjustmentsOfOtherCategoriesAreIgnored)
{
    b.Add(p.DwGc, ClassId::SqShBc, {{f.SqShBc.Lb, 0}, {f.SqShBc.Fy, 5.0}});
    b.Add(p.DwGc, ClassId::SqShBc, {{f.SqShBc.Lb, 1}, {f.SqShBc.Fy, 7.0}});
    // The category 2 amount is large enough to show at once if it leaked into either sum.
    b.Add(p.DwGc, ClassId::SqShBc, {{f.SqShBc.Lb, 2}, {f.SqShBc.Fy, 1000.0}});
    RunTask(ctcDefault, 0, ClassId::SqShBc);
    EXPECT_EQ(Q(p.DwGc, "SqBc"), 5);
    EXPECT_EQ(Q(p.DwGc, "ShBc"), 7);
}

TEST_F(DwGcCalcTest, TheProvisionalSumComesFromDivisionItemsOnlyInRoadWorksBillFiles)
{
    // All the sources carry different amounts, so the result tells which row it was read from.
    Put(p.FbFx, {{"ZyGcZgj", 30}, {"ZyGcZgjExt", 31}});
    TSFRowItem* qtXm = b.Add(p.DwGc, ClassId::QtXm);
    Put(qtXm, {{"ZyGcZgj", 40}, {"Fy", 50}});
    RunTask(ctcDefault, 0, ClassId::DwGc);
    EXPECT_EQ(Q(p.DwGc, "ZyGcZgj"), 40) << "other items elsewhere";
    EXPECT_EQ(Q(p.DwGc, "QtXmf"), 50);
    // Only this setting on the group row changes between the two runs; the rows keep their
    // figures, and the same task moves from 40 to 30.
    b.Group({{f.QtGc.JjGf, int(jgk18GlQd)}});
    RunTask(ctcDefault, 0, ClassId::DwGc);
    EXPECT_EQ(Q(p.DwGc, "ZyGcZgj"), 30) << "division items in road-works bill files";
    EXPECT_EQ(Q(p.DwGc, "ZyGcZgjExt"), 31);
}

TEST_F(DwGcCalcTest, TheFeeTaskWritesTheEvaluatedTotalEvenWhenNothingWasEvaluated)
{
    // The full calculation first gives the unit a non-zero total, so the 0 below can only come
    // from the fee task writing it.
    Recalc(p.QtGc);
    ASSERT_DOUBLE_EQ(Q(p.DwGc, "Zj"), 4021.54);
    UseFeeTemplate(b, p.DwGc, nullptr);
    RunTask(ctcElse, 0, ClassId::DwGc);
    EXPECT_EQ(Q(p.DwGc, "Zj"), 0);
    EXPECT_NE(fd->CalcDiagnostics().Find(p.DwGc, NoFyMbText), nullptr);
}
