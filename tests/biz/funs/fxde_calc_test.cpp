// The norm calculator: percentage rows, fee-coefficient details, super-height norms, composite
// norms, marks that copy the price, the fee elements of a norm and the norm's fee task.
#include "pricing_calc_test_helpers.h"
#include "uCalcRowValues.h"
#include "uFxDeCalc.h"

namespace {

struct FxDeCalcTest : RowCalcTest {
    // The calculator is the registered one, cast to its concrete type so that tests can call it
    // directly. Some tests recalculate through the tasks; others play the runner themselves with
    // OnBeginCalc, OnCalcItem for the items and then OnEndCalc.
    std::shared_ptr<TFxDeCalc> calc = std::dynamic_pointer_cast<TFxDeCalc>(CalcorOf(QStringLiteral("TFxDeCalc")));
    TSFRowItem* dw = nullptr;
    TSFRowItem* qd = nullptr;

    // A precision-controlled project (calc mode 0 unless asked) with a unit of `unitKind` and one
    // bill of quantity 1.
    void Project(TDeGljKind unitKind = dgkTj, bool precControl = true, int digits = 2)
    {
        TPricingGroupValues group;
        group.PrecControl = precControl;
        group.TruncGljDjDigit = digits;
        SetPricingGroup(*fd, group);
        // Each call adds another project to the same file and redirects dw and qd to it, so a loop
        // over settings starts from a fresh bill while the older ones remain in the file.
        dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("单位"), {.Kind = int(unitKind)});
        qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 1});
    }
    TSFRowItem* Norm(TSFRowItem* parent, TDeGljKind kind, double sl = 1, const QString& bj = {})
    {
        // The quantity goes into both Sl and TzSl, so the two agree from the start. The running
        // number gives each norm its own code.
        TSFRowItem* de = b.De(parent, QStringLiteral("N%1").arg(++FNormNo), {.Kind = int(kind), .Sl = sl});
        return b.Set(de, {{f.De.TzSl, sl}, {f.De.Bj, bj}});
    }
    // For an ordinary resource hl is the content by which the price is multiplied. For a
    // percentage mark it is the percentage itself: 5 stands for 5 %.
    TSFRowItem* Res(TSFRowItem* de, const QString& bh, TDeGljKind kind, double dj, double hl, const QString& bj = {})
    {
        return AddPricedFxGlj(b, de, bh, int(kind), dj, hl, kind == dgkRg ? QStringLiteral("工日") : QString(), bj);
    }
    TSFRowItem* FeeCoefficient(TSFRowItem* de, int jsCc, bool selected, double rgXs, double clXs = 0,
        double jxXs = 0, double grXs = 0)
    {
        const auto& x = f.DeFyXsMx;
        return b.AddTo(de, f.De.FyXs, ClassId::DeFyXsMx,
            {{x.JsCc, jsCc}, {x.Selected, selected}, {x.RgXs, rgXs}, {x.ClXs, clXs}, {x.JxXs, jxXs},
                {x.GrXs, grXs}});
    }

private:
    // Not reset by Project, so codes stay distinct across the projects of one test.
    int FNormNo = 0;
};

} // namespace

TEST_F(FxDeCalcTest, PercentageRowsArePricedOnTheirBases)
{
    // Material 200 and machine 100, "{" 5 % of the material base, "a" 1 % and "}" 10 % of the
    // machine base; the machine base of an Fx norm also holds the materials and the priced "{"
    // and "a" rows.
    struct Case {
        TDeGljKind UnitKind;
        TDeGljKind NormKind;
        double QtCl, ClPct, QtJx, Clf, Jxf;
    };
    // First case: "{" is 5 % of 200 = 10, "a" is 1 % of 100 = 1 and "}" is 10 % of 100 = 10. With
    // an Fx norm or unit, "a" takes 1 % of 200 + 100 = 3 and "}" takes 10 % of 100 + 200 + 10 + 3
    // = 31.3. The "a" row doesn't see the "{" amount, but "}" sees both, so the order of pricing
    // matters.
    const Case cases[] = {
        {dgkTj, dgkTj, 10, 1, 10, 211, 110},
        {dgkTj, dgkFx, 10, 3, 31.3, 213, 131.3},
        {dgkFx, dgkTj, 10, 3, 31.3, 213, 131.3}, // a building norm in a unit of kind Fx
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.NormKind) * 100 + int(c.UnitKind));
        Project(c.UnitKind);
        TSFRowItem* de = Norm(qd, c.NormKind);
        Res(de, QStringLiteral("C1"), dgkCl, 200, 1);
        Res(de, QStringLiteral("J1"), dgkJx, 100, 1);
        TSFRowItem* qtCl = Res(de, QStringLiteral("QC"), dgkCl, 0, 5, QStringLiteral("{"));
        TSFRowItem* clPct = Res(de, QStringLiteral("QA"), dgkCl, 0, 1, QStringLiteral("a"));
        TSFRowItem* qtJx = Res(de, QStringLiteral("QJ"), dgkJx, 0, 10, QStringLiteral("}"));
        Recalc(de);
        EXPECT_DOUBLE_EQ(V(qtCl, f.FxGlj.Zj), c.QtCl);
        EXPECT_DOUBLE_EQ(V(clPct, f.FxGlj.Zj), c.ClPct);
        EXPECT_DOUBLE_EQ(V(qtJx, f.FxGlj.Zj), c.QtJx);
        EXPECT_DOUBLE_EQ(V(de, f.De.QtClf), c.QtCl + c.ClPct);
        EXPECT_DOUBLE_EQ(V(de, f.De.QtJxf), c.QtJx);
        EXPECT_DOUBLE_EQ(V(de, f.De.Clf), c.Clf);
        EXPECT_DOUBLE_EQ(V(de, f.De.Jxf), c.Jxf);
    }
}

TEST_F(FxDeCalcTest, OnlyTheLastRowOfAPercentageMarkIsPricedAndTheNormIsFlagged)
{
    Project();
    TSFRowItem* de = Norm(qd, dgkTj);
    Res(de, QStringLiteral("C1"), dgkCl, 200, 1);
    TSFRowItem* first = Res(de, QStringLiteral("QC1"), dgkCl, 0, 5, QStringLiteral("{"));
    TSFRowItem* second = Res(de, QStringLiteral("QC2"), dgkCl, 0, 3, QStringLiteral("{"));
    Recalc(de);
    // The later row wins: 3 % of 200 = 6, and the earlier one is set to 0 instead of being added,
    // which would have given 16. The norm's material cost is then 200 + 6.
    EXPECT_EQ(V(first, f.FxGlj.Zj), 0);
    EXPECT_DOUBLE_EQ(V(second, f.FxGlj.Zj), 6);
    EXPECT_DOUBLE_EQ(V(de, f.De.Clf), 206); // neither adds to the material cost itself
    const TCalcDiagnostic* entry = fd->CalcDiagnostics().Find(de, QStringLiteral("{"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Reason, DuplicatePctRowText);

    // One row left: the entry goes.
    fd->sdFile().Tasks().SetDisableTask(true);
    de->DeleteItem(first->Index());
    Recalc(de);
    EXPECT_EQ(fd->CalcDiagnostics().Find(de, QStringLiteral("{")), nullptr);
    EXPECT_DOUBLE_EQ(V(de, f.De.Clf), 206);
}

TEST_F(FxDeCalcTest, FeeCoefficientDetailsSeeTheLevelsBeforeThem)
{
    Project();
    TSFRowItem* de = Norm(qd, dgkTj);
    Res(de, QStringLiteral("R1"), dgkRg, 100, 1);
    Res(de, QStringLiteral("C1"), dgkCl, 50, 1);
    struct Row {
        int JsCc;
        bool Selected;
        double RgXs, ClXs, JxXs, GrXs;
        double XsRgf, XsClf;
    };
    // Two level-0 details on the plain bases; a level-1 detail on the bases plus level 0 (30 and
    // 5); a labour-day coefficient puts every part on the labour base; an unselected detail is 0.
    const Row rows[] = {
        {0, true, 0.1, 0.1, 0, 0, 10, 5},
        {0, true, 0.2, 0, 0, 0, 20, 0},
        {1, true, 0.1, 0.1, 0, 0, 13, 5.5},
        {1, true, 0, 0.5, 0, 2, 0, 130},
        {2, false, 0.5, 0.5, 0.5, 0, 0, 0},
    };
    std::vector<TSFRowItem*> details;
    for (const Row& r : rows)
        details.push_back(FeeCoefficient(de, r.JsCc, r.Selected, r.RgXs, r.ClXs, r.JxXs, r.GrXs));
    Recalc(de);
    for (size_t i = 0; i < details.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(V(details[i], f.DeFyXsMx.XsRgf), rows[i].XsRgf);
        EXPECT_DOUBLE_EQ(V(details[i], f.DeFyXsMx.XsClf), rows[i].XsClf);
    }
    // Only level 0 goes into the norm's prices.
    EXPECT_DOUBLE_EQ(V(de, f.De.XsRgf), 30);
    EXPECT_DOUBLE_EQ(V(de, f.De.Rgf), 130);
    EXPECT_DOUBLE_EQ(V(de, f.De.Clf), 55);
}

TEST_F(FxDeCalcTest, SuperHeightNormsArePricedFromTheirItems)
{
    Project();
    TSFRowItem* cr = b.Set(Norm(qd, dgkTj), {{f.De.KeyKind, 1}, {f.De.Key, QStringLiteral("#CR1")}});
    TSFRowItem* cj = b.Set(Norm(qd, dgkTj), {{f.De.KeyKind, 1}, {f.De.Key, QStringLiteral("#CJ1")}});
    // The list row is reached by adding a first item to a third norm and taking that item's
    // parent. The two items under test are then added to this list.
    TSFRowItem* cgList = b.AddTo(Norm(qd, dgkTj), f.De.CgXm, ClassId::CgXm, {}) ->SFParent();
    ASSERT_NE(cgList, nullptr);
    const auto& cg = f.CgXm;
    TSFRowItem* crItem = b.Add(cgList, ClassId::CgXm, {{cg.Id, QStringLiteral("#CR1")}, {cg.Fy, 50.0}, {cg.CgSl, 2.0}});
    TSFRowItem* cjItem = b.Add(cgList, ClassId::CgXm, {{cg.Id, QStringLiteral("#CJ1")}, {cg.Fy, 30.0}, {cg.CgSl, 3.0}});

    struct Case {
        TSFRowItem* Norm;
        std::vector<TSFRowItem*> Items;
        double Rgf, Jxf, Sl;
    };
    // Both items are offered to both norms, but only the one whose Id equals the norm's Key
    // counts. For #CR1 that is 50 / 2 = 25 as labour; taking both would give 80 / 5 = 16. For #CJ1
    // it is 30 / 3 = 10 as machine cost. The quantity of the norm becomes that of its items.
    const Case cases[] = {
        {cr, {}, 0, 0, 0}, // no quantity: price 0, no division by it
        {cr, {crItem, cjItem}, 25, 0, 2},
        {cj, {crItem, cjItem}, 0, 10, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Items.size());
        ASSERT_TRUE(calc->OnBeginCalc(ctcMix, 0, c.Norm));
        for (TSFRowItem* item : c.Items)
            calc->OnCalcItem(item);
        calc->OnEndCalc(true, int(c.Items.size()));
        EXPECT_DOUBLE_EQ(V(c.Norm, f.De.Rgf), c.Rgf);
        EXPECT_DOUBLE_EQ(V(c.Norm, f.De.Jxf), c.Jxf);
        EXPECT_DOUBLE_EQ(V(c.Norm, f.De.Sl), c.Sl);
        EXPECT_DOUBLE_EQ(V(c.Norm, f.De.Dj), c.Rgf + c.Jxf);
    }

    // A referring row's change reaches the norm as a mixed task, and its default task does not
    // visit its children.
    ds.Tasks().SetDisableTask(false);
    ASSERT_TRUE(calc->OnBeginCalc(ctcRefer, 0, cr));
    calc->OnEndCalc(true, 0);
    TSBaseRowItem* queued = nullptr;
    TCalcTaskClass calcClass = ctcDefault;
    uint16_t tag = 0;
    ASSERT_TRUE(ds.Tasks().PeekTask(queued, calcClass, tag));
    EXPECT_EQ(queued, cr);
    EXPECT_EQ(calcClass, ctcMix);
    EXPECT_FALSE(calc->OnBeginCalc(ctcDefault, 0, cr));
    calc->OnEndCalc(false, 0);
    ds.Tasks().ClearAllTask();
}

TEST_F(FxDeCalcTest, FeeCoefficientNormsSumTheirReferringDetails)
{
    Project();
    TSFRowItem* fx = b.Set(Norm(qd, dgkTj), {{f.De.KeyKind, 2}, {f.De.Key, QStringLiteral("#FX1")}});
    TSFRowItem* owner = b.Set(Norm(qd, dgkTj, 4), {{f.De.SlYz, 1.0}});
    // The detail's amounts are per unit of the norm that owns it, so this quantity of 4 is the
    // multiplier in all results below: 2.5, 1 and 0.5 become 10, 4 and 2. It is asserted first, as
    // the rest would mean nothing without it.
    ASSERT_EQ(V(owner, f.De.Gcl), 4);
    TSFRowItem* detail = FeeCoefficient(owner, 0, true, 0.1);
    b.Set(detail, {{f.DeFyXsMx.XsRgf, 2.5}, {f.DeFyXsMx.XsClf, 1.0}, {f.DeFyXsMx.XsJxf, 0.5}});
    ASSERT_TRUE(calc->OnBeginCalc(ctcMix, 0, fx));
    calc->OnCalcItem(detail);
    calc->OnEndCalc(true, 1);
    // The fee norm gets quantity 1, so its price of 10 + 4 + 2 = 16 is the full amount of the
    // details.
    EXPECT_DOUBLE_EQ(V(fx, f.De.Sl), 1);
    EXPECT_DOUBLE_EQ(V(fx, f.De.Rgf), 10);
    EXPECT_DOUBLE_EQ(V(fx, f.De.Clf), 4);
    EXPECT_DOUBLE_EQ(V(fx, f.De.Jxf), 2);
    EXPECT_DOUBLE_EQ(V(fx, f.De.Dj), 16);
    ds.Tasks().ClearAllTask();
}

TEST_F(FxDeCalcTest, CompositeNormsSumTheirChildNormsRoundedUnderPrecisionControl)
{
    for (bool precControl : {true, false}) {
        SCOPED_TRACE(precControl);
        Project(dgkTj, precControl);
        TSFRowItem* parent = Norm(qd, dgkTj);
        TSFRowItem* child = Norm(parent, dgkTj, 3);
        const auto& d = f.De;
        b.Set(child, {{d.Rgf, 1.23456}, {d.Rgs, 0.11111}, {d.Clf, 2.5}, {d.Zcf, 0.5}, {d.Jxf, 1.0}, {d.CgRgf, 7.0}});
        ASSERT_TRUE(calc->OnBeginCalc(ctcDefault, 0, parent));
        calc->OnCalcItem(child);
        // The record is read before OnEndCalc, while it still holds the running totals of the
        // children.
        const TFxDeCalcRec& r = calc->Record();
        // The product is rounded to four decimals, not the unit price: 1.23456 * 3 = 3.70368 gives
        // 3.7037, whereas rounding first would give 1.2346 * 3 = 3.7038. Material is (2.5 - 0.5) *
        // 3 = 6, with the 0.5 kept apart in Zcf.
        EXPECT_DOUBLE_EQ(r.Rgf, precControl ? 3.7037 : 1.23456 * 3);
        EXPECT_DOUBLE_EQ(r.Rgs, precControl ? 0.3333 : 0.11111 * 3);
        EXPECT_DOUBLE_EQ(r.Clf, 6); // without the main material
        EXPECT_DOUBLE_EQ(r.ClPctBase, 6);
        EXPECT_DOUBLE_EQ(r.Zcf, 1.5);
        EXPECT_DOUBLE_EQ(r.CgRgf, 7); // not scaled
        calc->OnEndCalc(true, 1);
        ds.Tasks().ClearAllTask();
    }
}

TEST_F(FxDeCalcTest, MarksZeroAndOneCopyThePriceIntoTheirField)
{
    Project();
    TSFRowItem* zero = Norm(qd, dgkTj, 1, QStringLiteral("0"));
    TSFRowItem* one = Norm(qd, dgkTj, 1, QStringLiteral("1"));
    for (TSFRowItem* de : {zero, one})
        Res(de, QStringLiteral("R1"), dgkRg, 80, 1);
    // Recalculating from the bill covers both norms in one pass. The checks on the other field
    // make sure that a mark fills its own target and leaves the second at 0.
    Recalc(qd);
    EXPECT_DOUBLE_EQ(V(zero, f.De.Dj), 80);
    EXPECT_DOUBLE_EQ(V(zero, f.De.SzDlXuf), 80);
    EXPECT_EQ(V(zero, f.De.JxJccf), 0);
    EXPECT_DOUBLE_EQ(V(one, f.De.JxJccf), 80);
    EXPECT_EQ(V(one, f.De.SzDlXuf), 0);
}

TEST_F(FxDeCalcTest, ElementsArePerUnitUnderPrecisionControl)
{
    for (bool precControl : {false, true}) {
        SCOPED_TRACE(precControl);
        Project(dgkTj, precControl);
        TSFRowItem* de = b.Set(Norm(qd, dgkTj, 3), {{f.De.Rgf, 10.0}, {f.De.Jxf, 4.0}, {f.De.YtWyf, 1.0},
                                                    {f.De.JjRgf, 6.0}});
        // Element works on the context set up by this call, so it comes first even though its
        // result isn't needed. The matching OnEndCalc closes the pass before the next project is
        // built.
        calc->OnBeginCalc(ctcElse, 0, de);
        // The norm has quantity 3. Without precision control an element is the amount for the
        // whole quantity, so labour is 10 * 3 = 30; with it the element stays at the unit price of
        // 10. Element 33 is 4 - 1 = 3 per unit.
        const double q = precControl ? 1 : 3;
        EXPECT_DOUBLE_EQ(calc->Element(2, de), 10 * q);
        EXPECT_DOUBLE_EQ(calc->Element(4, de), 4 * q);
        EXPECT_DOUBLE_EQ(calc->Element(33, de), 3 * q); // machines without removal fees
        EXPECT_DOUBLE_EQ(calc->Element(43, de), 6); // never scaled
        calc->OnEndCalc(false, 0);
        ds.Tasks().ClearAllTask();
    }
}

TEST_F(FxDeCalcTest, BadInputGivesDefinedValues)
{
    // A norm of quantity 0 with a negative content and a resource of no price: the runner goes
    // on and every value is finite; the fee step counts the quantity as 1.
    Project();
    TSFRowItem* de = Norm(qd, dgkTj, 0);
    Res(de, QStringLiteral("R1"), dgkRg, 100, -0.5);
    Res(de, QStringLiteral("C9"), dgkCl, 0, 2);
    Recalc(qd);
    // Labour is 100 * -0.5 = -50 and is carried through as a negative price; the unpriced material
    // adds 0 * 2 = 0. The total is -50 times a quantity of 0, and a negative zero also compares
    // equal to 0.
    EXPECT_DOUBLE_EQ(V(de, f.De.Rgf), -50);
    EXPECT_DOUBLE_EQ(V(de, f.De.Dj), -50);
    EXPECT_EQ(V(de, f.De.Zj), 0);
    EXPECT_EQ(V(de, f.De.CsfJs), 0);
    // A division by a zero quantity would show up here as an infinity or a NaN, which would spread
    // from the norm to its bill.
    for (TSFRowField* field : {f.Qd.Rgf, f.Qd.Zj, f.Qd.ZhDj, f.Qd.CsfJs})
        EXPECT_TRUE(std::isfinite(V(qd, field)));
}

TEST_F(FxDeCalcTest, ANormWithoutItsOwnFeeTableHasNoFeePartsInEitherPrecisionBranch)
{
    for (bool precControl : {true, false}) {
        SCOPED_TRACE(precControl);
        Project(dgkTj, precControl);
        TSFRowItem* de = Norm(qd, dgkTj, 4);
        // Leftover values are planted so that the zeros below prove that the fields are cleared;
        // untouched fields would still read 99 and 9. The total is 25 * 4 = 100, while CsfJs stays
        // at the 25 of one unit.
        b.Set(de, {{f.De.ZhDj, 99.0}, {f.De.GlfLr, 9.0}});
        Res(de, QStringLiteral("R1"), dgkRg, 25, 1);
        Recalc(qd);
        EXPECT_EQ(V(de, f.De.ZhDj), 0);
        EXPECT_EQ(V(de, f.De.GlfLr), 0);
        EXPECT_DOUBLE_EQ(V(de, f.De.Zj), 100);
        EXPECT_DOUBLE_EQ(V(de, f.De.CsfJs), 25);
    }
}

TEST_F(FxDeCalcTest, MarkedResourcesCarryTheirRemovalRentalAndPipeAmounts)
{
    Project();
    TSFRowItem* de = Norm(qd, dgkTj);
    Res(de, QStringLiteral("J1"), dgkJx, 100, 1, QStringLiteral("j"));
    Res(de, QStringLiteral("J2"), dgkJx, 40, 1, QStringLiteral("n"));
    Res(de, QStringLiteral("C1"), dgkCl, 50, 1, QStringLiteral("e"));
    Res(de, QStringLiteral("C2"), dgkCl, 20, 1, QStringLiteral("零"));
    Res(de, QStringLiteral("C3"), dgkCl, 7, 1); // unmarked: none of them
    // The marked amounts are shares of the totals, not additions to them. Material is 50 + 20 + 7
    // = 77 and machine cost 100 + 40 = 140, with the marked rows counted once in the totals and
    // once in the field of their mark.
    Recalc(de);
    EXPECT_DOUBLE_EQ(V(de, f.De.YtWyf), 100);
    EXPECT_DOUBLE_EQ(V(de, f.De.JxJccf), 40);
    EXPECT_DOUBLE_EQ(V(de, f.De.GbzZlf), 50);
    EXPECT_DOUBLE_EQ(V(de, f.De.Gdf), 20);
    EXPECT_DOUBLE_EQ(V(de, f.De.Clf), 77);
    EXPECT_DOUBLE_EQ(V(de, f.De.Jxf), 140);
}
