// What a new tender list takes over from the previous bid: pairing of projects and divisions
// (names in order, the choice only while free rows remain), prices of day work, service fees
// and total-price measures, the rows the bidder added, postponed clones and the rate "F1".
#include "biz/file_datahandle_test_helpers.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uZtbCarryOver.h"
#include "ztb_import_test_helpers.h"

#include <gtest/gtest.h>

namespace ztb_carry_over_test {

using namespace exchange;
using namespace Qt::StringLiterals;

namespace {

// Checks the carry-over on small pairs of projects: a done one that holds the bidder's prices and
// a fresh one that holds the new list. Some tests call the row functions directly on two parent
// rows. The others drive TZtbMatchState, which remembers the done rows already taken and keeps
// queues of clones and appends until they are run. Running the clones can add to the append queue,
// so appends belong after clones. The chooser stub takes the place of the dialog and counts how
// often it is asked.
struct TCountingChooser final : IProjectMatchChooser {
    int Shown = 0;
    int Pick = -1;
    bool Choose(TMatchCandidateList& list) override
    {
        ++Shown;
        // The default Pick of -1 declines without touching the list. The call is counted before
        // this test, so a declined choice still shows up in Shown.
        return Pick >= 0 && list.Choose(Pick, true);
    }
};

// Both projects are created anew for each test, so rows marked or changed by one test cannot reach
// another.
struct CarryOverTest : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> done = NewProject(u"done.kys"_s);
    std::unique_ptr<TFileDataHandler> fresh = NewProject(u"new.kys"_s);

};

TEST_F(CarryOverTest, DayWorkTakesThePriceAndTheQuantityOnlyWhereTheNewOneIsZero)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    // Field handles come from the project whose rows they address, jd for done and jn for fresh;
    // keep the two apart when adding rows.
    const auto& jd = done->Fields().Jrg;
    const auto& jn = fresh->Fields().Jrg;
    TSFRowItem* doneList = bd.Add(bd.QtGc(), ClassId::QtXmFl);
    TSFRowItem* newList = bn.Add(bn.QtGc(), ClassId::QtXmFl);
    ASSERT_TRUE(doneList && newList);
    // Both done rows share code, kind, name and unit and differ only in quantity and price, so the
    // price found in a new row tells which of them was used.
    bd.Add(doneList, ClassId::Jrg, {{jd.Bm, u"R1"_s}, {jd.Lx, 1}, {jd.Mc, u"人工"_s}, {jd.Dw, u"工日"_s},
                                       {jd.Sl, 10.0}, {jd.Dj, 180.0}});
    bd.Add(doneList, ClassId::Jrg, {{jd.Bm, u"R1"_s}, {jd.Lx, 1}, {jd.Mc, u"人工"_s}, {jd.Dw, u"工日"_s},
                                       {jd.Sl, 4.0}, {jd.Dj, 200.0}});
    // New rows: Sl 5 keeps 5; Sl 0 gets 4 from the second done row (the first is paired);
    // a third one of the same key finds no done row left; another unit pairs with nothing.
    struct Case {
        double Sl;
        QString Dw;
        double ExpectedDj;
        double ExpectedSl;
    };
    const Case cases[] = {
        {5, u"工日"_s, 180, 5},
        {0, u"工日"_s, 200, 4},
        {0, u"工日"_s, 0, 0},
        {0, u"元"_s, 0, 0},
    };
    std::vector<TSFRowItem*> rows;
    for (const Case& c : cases)
        rows.push_back(bn.Add(newList, ClassId::Jrg,
            {{jn.Bm, u"R1"_s}, {jn.Lx, 1}, {jn.Mc, u"人工"_s}, {jn.Dw, c.Dw}, {jn.Sl, c.Sl}}));

    // The result counts the paired new rows: the first two cases use up the done rows, 180 and
    // then 200, and the last two stay unpaired with price 0.
    EXPECT_EQ(CarryOverRows(*fresh, newList, *done, doneList, JrgCarryOver()), 2);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->GetPropAsFloat(jn.Dj), cases[i].ExpectedDj);
        EXPECT_EQ(rows[i]->GetPropAsFloat(jn.Sl), cases[i].ExpectedSl);
    }
}

TEST_F(CarryOverTest, ServiceFeeTakesTheRateAndTheValueOnlyWhereTheNewOneIsZero)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    const auto& fd = done->Fields().ZcbFwf;
    const auto& fn = fresh->Fields().ZcbFwf;
    TSFRowItem* doneList = bd.Add(bd.QtGc(), ClassId::QtXmFl);
    TSFRowItem* newList = bn.Add(bn.QtGc(), ClassId::QtXmFl);
    bd.Add(doneList, ClassId::ZcbFwf, {{fd.Mc, u"发包人分包"_s}, {fd.Nr, u"配合"_s}, {fd.XmJz, 1000.0}, {fd.Fl, 3.0}});
    bd.Add(doneList, ClassId::ZcbFwf, {{fd.Mc, u"发包人供材"_s}, {fd.Nr, u"保管"_s}, {fd.XmJz, 500.0}, {fd.Fl, 1.0}});
    TSFRowItem* zero = bn.Add(newList, ClassId::ZcbFwf, {{fn.Mc, u"发包人分包"_s}, {fn.Nr, u"配合"_s}});
    TSFRowItem* valued =
        bn.Add(newList, ClassId::ZcbFwf, {{fn.Mc, u"发包人供材"_s}, {fn.Nr, u"保管"_s}, {fn.XmJz, 800.0}});
    // Shares its name with the second done row but not its content, 运输 against 保管, so it must stay
    // unpaired and keep the rate 0.
    TSFRowItem* other = bn.Add(newList, ClassId::ZcbFwf, {{fn.Mc, u"发包人供材"_s}, {fn.Nr, u"运输"_s}});

    EXPECT_EQ(CarryOverRows(*fresh, newList, *done, doneList, ZcbFwfCarryOver()), 2);
    EXPECT_EQ(zero->GetPropAsFloat(fn.XmJz), 1000);
    EXPECT_EQ(zero->GetPropAsFloat(fn.Fl), 3);
    // The base of 800 already in the new list wins over the done 500, while the rate of 1 is still
    // taken.
    EXPECT_EQ(valued->GetPropAsFloat(fn.XmJz), 800);
    EXPECT_EQ(valued->GetPropAsFloat(fn.Fl), 1);
    EXPECT_EQ(other->GetPropAsFloat(fn.Fl), 0);
}

TEST_F(CarryOverTest, TotalPriceMeasuresCarryOneLevelDownAndBidderAddedRowsFollowAtTheEnd)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    const auto& md = done->Fields().ZjCsXm;
    const auto& mn = fresh->Fields().ZjCsXm;
    TSFRowItem* doneList = bd.Add(bd.ZjCs(bd.QtGc()), ClassId::ZjCsFl);
    TSFRowItem* newList = bn.Add(bn.ZjCs(bn.QtGc()), ClassId::ZjCsFl);
    ASSERT_TRUE(doneList && newList);
    TSFRowItem* doneSafety = bd.Add(doneList, ClassId::ZjCsXm,
        {{md.Guid, u"G1"_s}, {md.Bh, u"1"_s}, {md.Mc, u"安全文明施工"_s}, {md.JsJc, 1e6}, {md.Fl, 2.5}});
    bd.Add(doneSafety, ClassId::ZjCsXm,
        {{md.Guid, u"G2"_s}, {md.Bh, u"1.1"_s}, {md.Mc, u"环境保护"_s}, {md.JsJc, 2e5}, {md.Fl, 0.5}});
    // Without a Guid and without a counterpart in the new list, this row counts as one the bidder
    // added, and its child has to travel with it.
    TSFRowItem* added = bd.Add(doneList, ClassId::ZjCsXm, {{md.Bh, u"9"_s}, {md.Mc, u"夜间照明"_s}, {md.Fl, 1.5}});
    bd.Add(added, ClassId::ZjCsXm, {{md.Bh, u"9.1"_s}, {md.Mc, u"灯具"_s}, {md.Fl, 0.7}});
    bd.Blank(doneList, ClassId::ZjCsXm);

    TSFRowItem* newSafety =
        bn.Add(newList, ClassId::ZjCsXm, {{mn.Guid, u"G1"_s}, {mn.Bh, u"1"_s}, {mn.Mc, u"安全文明施工"_s}});
    TSFRowItem* newChild =
        bn.Add(newSafety, ClassId::ZjCsXm, {{mn.Guid, u"G2"_s}, {mn.Bh, u"1.1"_s}, {mn.Mc, u"环境保护"_s}});
    bn.Add(newList, ClassId::ZjCsXm, {{mn.Guid, u"G3"_s}, {mn.Bh, u"2"_s}, {mn.Mc, u"二次搬运"_s}});

    // Counts both levels, G1 and its child G2. The new G3 has no done row and is not counted.
    EXPECT_EQ(CarryOverRows(*fresh, newList, *done, doneList, ZjCsCarryOver()), 2);
    EXPECT_EQ(newSafety->GetPropAsFloat(mn.JsJc), 1e6);
    EXPECT_EQ(newSafety->GetPropAsFloat(mn.Fl), 2.5);
    EXPECT_EQ(newChild->GetPropAsFloat(mn.JsJc), 2e5);
    EXPECT_EQ(newChild->GetPropAsFloat(mn.Fl), 0.5);

    // Only the top row is counted: 夜间照明 gives 1 although its child comes along, and the blank row
    // is passed over. Two tender rows are already there, so the copy lands at index 2.
    EXPECT_EQ(AppendBidderAddedRows(*fresh, newList, *done, doneList), 1);
    ASSERT_EQ(newList->Count(), 3);
    TSFRowItem* copy = newList->GetChildren(2);
    EXPECT_EQ(copy->GetPropAsString(mn.Mc), u"夜间照明"_s);
    EXPECT_EQ(copy->GetPropAsFloat(mn.Fl), 1.5);
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_EQ(copy->GetChildren(0)->GetPropAsString(mn.Mc), u"灯具"_s);
    // An exact comparison works for 0.7 because the value is copied and not recalculated.
    EXPECT_EQ(copy->GetChildren(0)->GetPropAsFloat(mn.Fl), 0.7);
}

TEST_F(CarryOverTest, ProjectsPairByNameInOrderAndTheChoiceOnlyWhileFreeRowsRemain)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    TSFRowItem* doneA1 = bd.DxGc(u"教学楼"_s);
    TSFRowItem* doneA2 = bd.DxGc(u"教学楼"_s);
    TSFRowItem* newA1 = bn.DxGc(u"教学楼"_s);
    TSFRowItem* newA2 = bn.DxGc(u"教学楼"_s);
    TSFRowItem* newB = bn.DxGc(u"食堂"_s);

    TCountingChooser chooser;
    // The stub would accept the first candidate if asked, so the zero counts below show that the
    // chooser was not called, not merely that it declined.
    chooser.Pick = 0;
    TZtbMatchState state(*fresh, done.get(), &chooser);
    state.StartBillList();
    EXPECT_EQ(state.MatchDxGc(newA1), doneA1);
    EXPECT_EQ(state.MatchDxGc(newA2), doneA2);
    EXPECT_EQ(chooser.Shown, 0);
    // Every done single project is taken: no dialog, no match.
    EXPECT_EQ(state.MatchDxGc(newB), nullptr);
    EXPECT_EQ(chooser.Shown, 0);
    // The unit's parent project has no match, so there is no done project in which to look for a
    // unit of that name.
    EXPECT_EQ(state.MatchDwGc(bn.DwGc(newB, u"土建"_s)), nullptr);

    // A fresh import: the renamed project is chosen by the user and then taken.
    state.StartBillList();
    // StartBillList has freed the done projects taken above. No done project is called 食堂, so the
    // chooser is asked and its Pick of 0 gives the first free one.
    EXPECT_EQ(state.MatchDxGc(newB), doneA1);
    EXPECT_EQ(chooser.Shown, 1);
    // doneA1 now belongs to newB, so the name match moves on to the second 教学楼.
    EXPECT_EQ(state.MatchDxGc(newA1), doneA2);

    // The done project may be null, as when there is no previous bid; matching then yields null.
    TZtbMatchState withoutDone(*fresh, nullptr, &chooser);
    withoutDone.StartBillList();
    EXPECT_EQ(withoutDone.MatchDxGc(newA1), nullptr);
}

TEST_F(CarryOverTest, UnitsAndDivisionsPairWithinTheMatchedLevel)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    const auto& fbd = done->Fields().Fb;
    TSFRowItem* doneDx = bd.DxGc(u"教学楼"_s);
    TSFRowItem* doneDw = bd.DwGc(doneDx, u"土建"_s);
    TSFRowItem* noGuid = bd.Fb(doneDw, u"01"_s, u"土方"_s);
    // Has the same code and name as the row before it and differs only in its Guid, so the match
    // below shows that a row without one is skipped even when it comes first.
    TSFRowItem* withGuid = bd.Set(bd.Fb(doneDw, u"01"_s, u"土方"_s), {{fbd.Guid, u"G"_s}});
    TSFRowItem* newDx = bn.DxGc(u"教学楼"_s);
    TSFRowItem* newDw = bn.DwGc(newDx, u"土建"_s);
    TSFRowItem* newFb = bn.Fb(newDw, u"01"_s, u"土方"_s);

    TCountingChooser chooser;
    TZtbMatchState state(*fresh, done.get(), &chooser);
    state.StartBillList();
    // Matching goes from the top down: the project first, then the unit inside it, then the
    // divisions of the entered list.
    ASSERT_EQ(state.MatchDxGc(newDx), doneDx);
    ASSERT_EQ(state.MatchDwGc(newDw), doneDw);
    EXPECT_EQ(state.MatchFb(newFb), nullptr); // no list entered yet
    // Takes the division list of the done unit, not of the new one; it sets where MatchFb
    // searches.
    state.EnterFbList(bd.FbFx(doneDw));
    EXPECT_EQ(state.MatchFb(newFb), withGuid);
    EXPECT_EQ(state.MatchFb(newFb), nullptr); // taken; the one without a Guid never pairs
    (void)noGuid;
}

TEST_F(CarryOverTest, PendingClonesRunOnceAndQueueTheBidderAddedMeasureBills)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    const auto& qd = done->Fields().Qd;
    TSFRowItem* doneDw = bd.DwGc(bd.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* doneFb = bd.Fb(bd.DjCs(doneDw), u"11"_s, u"脚手架"_s);
    TSFRowItem* doneQd = bd.Set(bd.Qd(doneFb, u"011701001001"_s, {.Mc = u"综合脚手架"_s, .OrigBh = u"011701001"_s}),
        {{qd.Guid, u"G"_s}});
    bd.De(doneQd, u"01-1-1"_s, {.Mc = u"搭拆"_s});
    // Has no Guid and no partner among the new bills, so running the clones must turn it into a
    // queued append.
    TSFRowItem* addedQd = bd.Qd(doneFb, u"01B001"_s, {.Mc = u"自加"_s, .OrigBh = u"01B"_s});
    TSFRowItem* newDw = bn.DwGc(bn.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* newFb = bn.Fb(bn.DjCs(newDw), u"11"_s, u"脚手架"_s);
    bn.Qd(newFb, u"011701001001"_s, {.Mc = u"综合脚手架"_s, .OrigBh = u"011701001"_s});

    // The pairs are queued by hand here, so no chooser is needed.
    TZtbMatchState state(*fresh, done.get(), nullptr);
    // The destination comes first and the source second, as in QueueAppend.
    state.QueueClone(newFb, doneFb);
    ASSERT_EQ(state.PendingClones().size(), 1u);
    // The pair is matched (this project's entry point is the null one, which copies nothing)
    // and dropped.
    EXPECT_EQ(state.RunPendingClones(), 1);
    EXPECT_TRUE(state.PendingClones().empty());
    ASSERT_EQ(state.PendingAppends().size(), 1u);
    // The bidder's bill is only noted here with its target division; RunPendingAppends does the
    // copying.
    EXPECT_EQ(state.PendingAppends()[0].Src, addedQd);
    EXPECT_EQ(state.PendingAppends()[0].DestParent, newFb);
}

TEST_F(CarryOverTest, AppendsCopyDoneRowsWithChildrenAndAggregatesInQueuedOrder)
{
    // Both projects get the import registry, so this test makes its own pair in place of done and
    // fresh. Declared first, the registry is destroyed after the projects that were given its
    // address.
    const TFileDataImpRegistry registry = exchange_test::ImportRegistry();
    auto d = NewProject(u"d_app.kys"_s, {}, &registry);
    auto n = NewProject(u"n_app.kys"_s, {}, &registry);
    TPricingProjectBuilder bd(*d);
    TPricingProjectBuilder bn(*n);
    TSFRowItem* doneFb = bd.Fb(bd.DwGc(bd.DxGc(u"单项"_s), u"土建"_s), u"11"_s, u"脚手架"_s);
    TSFRowItem* first = bd.Qd(doneFb, u"01B001"_s, {.Mc = u"自加一"_s, .OrigBh = u"01B"_s});
    bd.XmTz(first, u"高度"_s, u"20m"_s);
    bd.De(first, u"01-1-1"_s, {.Mc = u"搭拆"_s});
    TSFRowItem* second = bd.Qd(doneFb, u"01B002"_s, {.Mc = u"自加二"_s, .OrigBh = u"01B"_s});
    TSFRowItem* newFb = bn.Fb(bn.DwGc(bn.DxGc(u"单项"_s), u"土建"_s), u"11"_s, u"脚手架"_s);
    bn.Qd(newFb, u"011701001001"_s, {.Mc = u"综合脚手架"_s, .OrigBh = u"011701001"_s});

    TZtbMatchState state(*n, d.get(), nullptr);
    // Queued against the source order on purpose: the bill already in newFb stays at index 0, then
    // second lands at 1 and first at 2.
    state.QueueAppend(newFb, second);
    state.QueueAppend(newFb, first);
    state.RunPendingAppends();
    EXPECT_TRUE(state.PendingAppends().empty());
    const auto& q = n->Fields().Qd;
    ASSERT_EQ(newFb->Count(), 3);
    EXPECT_EQ(newFb->GetChildren(1)->GetPropAsString(q.Mc), u"自加二"_s);
    TSFRowItem* copy = newFb->GetChildren(2);
    EXPECT_EQ(copy->GetPropAsString(q.Mc), u"自加一"_s);
    // The source bill has a feature and a quota row, but only the quota row is a child; features
    // sit in an aggregate, which Count leaves out.
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_EQ(copy->GetChildren(0)->GetPropAsString(n->Fields().De.Mc), u"搭拆"_s);

    // The plain tree copy takes the aggregates along (the features of a bill).
    TSFRowItem* tree = CopyRowTree(*n, newFb, first);
    ASSERT_NE(tree, nullptr);
    TSFRowItem* xmTz = tree->QueryAggObj(q.XmTz);
    ASSERT_TRUE(xmTz && xmTz->Count() == 1);
    EXPECT_EQ(xmTz->GetChildren(0)->GetPropAsString(n->Fields().QdXmTz.Nr), u"20m"_s);
    EXPECT_EQ(tree->GetChildren(0)->GetPropAsString(n->Fields().De.Mc), u"搭拆"_s);
}

TEST_F(CarryOverTest, TheOverHeightSettingIsReplacedByTheDoneOne)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    const auto& md = done->Fields().MjCgSz;
    const auto& mn = fresh->Fields().MjCgSz;
    TSFRowItem* doneCgSz = bd.CgSz(bd.DwGc(bd.DxGc(u"单项"_s), u"土建"_s), 2);
    bd.Add(doneCgSz, ClassId::MjCgSz, {{md.Gd, 30.0}, {md.Mj, 500.0}});
    bd.Add(doneCgSz, ClassId::MjCgSz, {{md.Gd, 45.0}, {md.Mj, 120.0}});
    TSFRowItem* newCgSz = bn.CgSz(bn.DwGc(bn.DxGc(u"单项"_s), u"土建"_s), 1);
    bn.Add(newCgSz, ClassId::MjCgSz, {{mn.Gd, 10.0}, {mn.Mj, 80.0}});

    TZtbMatchState state(*fresh, done.get(), nullptr);
    // Here the source comes first and the destination second, the reverse of QueueClone and
    // QueueAppend.
    state.QueueCgSz(doneCgSz, newCgSz);
    state.RunPendingAppends();
    EXPECT_EQ(newCgSz->GetPropAsInteger(fresh->Fields().CgSzFa.JqWz), 2);
    // Two rows and not three: the new project's own row with Gd 10 is gone, and the done rows 30
    // and 45 stand in their order.
    ASSERT_EQ(newCgSz->Count(), 2);
    EXPECT_EQ(newCgSz->GetChildren(0)->GetPropAsFloat(mn.Gd), 30);
    EXPECT_EQ(newCgSz->GetChildren(1)->GetPropAsFloat(mn.Mj), 120);
}

TEST_F(CarryOverTest, RateF1OfEachLevelComesFromItsMatchOrIsZero)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    // Shared by reference across both projects, so the templates are named MB1, MB2 and MB3
    // without a repeat.
    int templates = 0;
    auto defaultTemplate = [&templates](TPricingProjectBuilder& b, TFileDataHandler& fd, TSFRowItem* gc,
                               const QString& rates) {
        TSFRowItem* tpl = b.FyMbb(gc, u"MB"_s + QString::number(++templates), u"工程费用"_s);
        // LevelF1 and SetF1 work on the template whose SyFw is "default"; F1 is one entry in its
        // comma-separated rate list.
        b.Set(tpl, {{fd.Fields().FyMbb.SyFw, u"default"_s}, {fd.Fields().FyMbb.FlList, rates}});
        return tpl;
    };
    TSFRowItem* doneDx = bd.DxGc(u"教学楼"_s);
    TSFRowItem* doneDw = bd.DwGc(doneDx, u"土建"_s);
    defaultTemplate(bd, *done, doneDw, u"F1=12.5,F2=3"_s);
    TSFRowItem* newDw = bn.DwGc(bn.DxGc(u"教学楼"_s), u"土建"_s);
    TSFRowItem* otherDw = bn.DwGc(bn.DxGc(u"食堂"_s), u"土建"_s);
    defaultTemplate(bn, *fresh, newDw, u"F1=7,F2=3"_s);
    defaultTemplate(bn, *fresh, otherDw, u"F1=7"_s);
    ASSERT_EQ(LevelF1(*done, doneDw), 12.5);

    TZtbMatchState state(*fresh, done.get(), nullptr);
    state.SetF1(newDw, doneDw);
    // Without a matching done level the rate is set to 0, so the tender's own F1=7 does not
    // survive.
    state.SetF1(otherDw, nullptr);
    EXPECT_EQ(LevelF1(*fresh, newDw), 12.5);
    EXPECT_EQ(LevelF1(*fresh, otherDw), 0);
    // A level without a default template is left alone.
    TSFRowItem* bare = bn.DwGc(bn.DxGc(u"门卫"_s), u"土建"_s);
    state.SetF1(bare, doneDw);
    EXPECT_EQ(LevelF1(*fresh, bare), 0);
}

} // namespace

} // namespace ztb_carry_over_test
