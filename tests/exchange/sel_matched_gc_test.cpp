// Pairing a new tender list with the previous bid: the candidate list of the project choice
// (order, taken rows, the confirmation below 50 %) and the bill matching by code and text
// similarity with its passes, thresholds and single use of done bill items.
#include "biz/file_datahandle_test_helpers.h"
#include "uException.h"
#include "uIntf_FileDataImps.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uSelMatchedGc.h"
#include "uTextSimilarity.h"
#include "ztb_import_test_helpers.h"

#include <gtest/gtest.h>

namespace sel_matched_gc_test {

using namespace exchange;
using namespace Qt::StringLiterals;

namespace {

// ---- the candidate list, without a window

// A name whose similarity to Name100() is exactly `percent`: `percent` letters in common out of
// one hundred.
QString NameOf(int percent)
{
    // `percent` must lie in 0..100: NameOf(30) is 30 x followed by 70 y, which shares its 30 x
    // with the hundred of Name100().
    return QString(percent, u'x') + QString(100 - percent, u'y');
}
QString Name100()
{
    return QString(100, u'x');
}

TSFRowItem* Fake(int n)
{
    // The address only serves as an identity to compare, 16 bytes apart for successive n, and must
    // never be dereferenced. It starts at 0x1000, so even Fake(0) differs from the nullptr that
    // stands for "no answer".
    return reinterpret_cast<TSFRowItem*>(uintptr_t(0x1000 + 16 * n));
}

TEST(MatchCandidateList, FreeRowsComeFirstMostSimilarFirstAndTakenRowsCannotBeChosen)
{
    // The expectations below rest on MatchSim giving exactly the percentage built into the name,
    // so that is checked first.
    ASSERT_EQ(MatchSim(NameOf(49), Name100()), 49);
    // The third argument holds the taken rows and the fourth the free ones; both are given out of
    // order of similarity where it matters, so that the sorting shows.
    TMatchCandidateList list(Name100(), Fake(0), {{NameOf(100), Fake(1)}, {NameOf(10), Fake(2)}},
        {{NameOf(30), Fake(3)}, {NameOf(80), Fake(4)}, {NameOf(30), Fake(5)}});
    std::vector<std::tuple<int, TSFRowItem*, int>> got;
    for (const TMatchCandidate& c : list.Candidates())
        got.emplace_back(c.Mark, c.Obj, c.UnSimiPercent);
    // Mark 0 is a free row and 1 a taken one. The 80 % name gives 100 - 80 = 20 and leads; the two
    // 30 % names tie at 70 and keep the order they were given in. Taken rows carry 100 whatever
    // their name, so even the equal name of Fake(1) sorts behind the free rows.
    const std::vector<std::tuple<int, TSFRowItem*, int>> expected {
        {0, Fake(4), 20}, {0, Fake(3), 70}, {0, Fake(5), 70}, {1, Fake(1), 100}, {1, Fake(2), 100}};
    EXPECT_EQ(got, expected);

    // A taken row is refused even when its name is equal; nothing is answered.
    EXPECT_EQ(list.ChoiceOf(3), TMatchCandidateList::TChoice::Refused);
    // Index 3 is Fake(1). Passing the confirmation does not help, because a taken row is refused
    // before similarity matters.
    EXPECT_FALSE(list.Choose(3, true));
    EXPECT_FALSE(list.HasAnswer());
    EXPECT_EQ(list.Result(), nullptr);
    // With five candidates the valid indexes are 0 to 4, so -1 and 5 probe both ends just outside
    // the range.
    EXPECT_EQ(list.ChoiceOf(-1), TMatchCandidateList::TChoice::Refused);
    EXPECT_EQ(list.ChoiceOf(5), TMatchCandidateList::TChoice::Refused);
}

TEST(MatchCandidateList, NamesLessThanHalfAlikeNeedAConfirmation)
{
    struct Case {
        int Percent;
        bool Confirmed;
        TMatchCandidateList::TChoice Choice;
        bool Answered;
    };
    // The boundary lies between 49 and 50. ChoiceOf reports what the row needs and does not depend
    // on Confirmed, which is why both 49 % cases expect NeedsConfirmation and differ only in
    // whether Choose leaves an answer.
    const Case cases[] = {
        {49, false, TMatchCandidateList::TChoice::NeedsConfirmation, false},
        {49, true, TMatchCandidateList::TChoice::NeedsConfirmation, true},
        {50, false, TMatchCandidateList::TChoice::Direct, true},
        {0, false, TMatchCandidateList::TChoice::NeedsConfirmation, false},
        {100, false, TMatchCandidateList::TChoice::Direct, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Percent);
        TMatchCandidateList list(Name100(), Fake(0), {}, {{NameOf(c.Percent), Fake(7)}});
        EXPECT_EQ(list.ChoiceOf(0), c.Choice);
        EXPECT_EQ(list.Choose(0, c.Confirmed), c.Answered);
        EXPECT_EQ(list.Result(), c.Answered ? Fake(7) : nullptr);
        if (c.Answered) {
            EXPECT_EQ(list.Answer().Caption, NameOf(c.Percent));
            // The free candidate is listed with Mark 0, but the answer comes back with Mark 1, as
            // a row that is now taken.
            EXPECT_EQ(list.Answer().Mark, 1);
        }
    }
}

TEST(MatchCandidateList, ALaterChoiceReplacesTheAnswerAndARefusedOneKeepsIt)
{
    // After sorting, index 0 is Fake(2) at 90 %, index 1 is Fake(3) at 20 % and index 2 is the
    // taken Fake(1). The indexes below refer to this order and not to the order of the arguments.
    TMatchCandidateList list(Name100(), Fake(0), {{u"甲"_s, Fake(1)}}, {{NameOf(90), Fake(2)}, {NameOf(20), Fake(3)}});
    ASSERT_TRUE(list.Choose(0, false));
    EXPECT_FALSE(list.Choose(1, false)); // 20 % unconfirmed: the answer stays
    EXPECT_EQ(list.Result(), Fake(2));
    EXPECT_FALSE(list.Choose(2, true)); // taken
    EXPECT_EQ(list.Result(), Fake(2));
    ASSERT_TRUE(list.Choose(1, true));
    EXPECT_EQ(list.Result(), Fake(3));
}

// A chooser that records what it was shown and answers like a user.
struct TScriptedChooser final : IProjectMatchChooser {
    int Shown = 0;
    int Pick = -1; // candidate to double-click; -1 Cancel
    bool Confirm = true;
    std::vector<TMatchCandidate> Seen;
    bool Choose(TMatchCandidateList& list) override
    {
        ++Shown;
        // A copy, so the test can still inspect the candidates after the list is gone.
        Seen = list.Candidates();
        if (Pick < 0)
            return false;
        list.Choose(Pick, Confirm);
        // Reports whether the list holds an answer, so a pick that was refused or left unconfirmed
        // ends like Cancel.
        return list.HasAnswer();
    }
};

// ---- bill matching over two projects

struct MatchBillsTest : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> done = NewProject(u"done.kys"_s);
    std::unique_ptr<TFileDataHandler> fresh = NewProject(u"new.kys"_s);
    // Filled by Recorder() and never emptied by it; a test that matches more than once has to
    // clear it between the runs.
    std::vector<std::pair<TSFRowItem*, TSFRowItem*>> clones; // (new, done)

    TCloneZjXx Recorder()
    {
        // Only notes the pair and copies nothing, so the new bills stay as they were and the same
        // projects can be matched again with other flags. It captures the fixture and must not
        // outlive it.
        return [this](TSFRowItem* n, TSFRowItem* d) { clones.emplace_back(n, d); };
    }
    static TSFRowItem* Division(TPricingProjectBuilder& b, const QString& mc = u"土方"_s)
    {
        // Builds a new chain of parents on each call, so a test that needs two divisions under one
        // parent has to create that parent itself, as the division name test does.
        return b.Fb(b.DwGc(b.DxGc(u"单项"_s), u"土建"_s), u"01"_s, mc);
    }
    // A done bill item with a price composition (one norm row).
    static TSFRowItem* Priced(TPricingProjectBuilder& b, TSFRowItem* fb, const QString& origBh, const QString& mc,
        const QString& dw = {})
    {
        // The full code is the original code plus a serial, for example 010101001 and 001 give
        // 010101001001. Matching tests vary origBh, while the serial stays the same even for
        // several bills of one division.
        TSFRowItem* qd = b.Qd(fb, origBh + u"001"_s, {.Mc = mc, .Dw = dw, .OrigBh = origBh});
        b.De(qd, u"01-1-1"_s, {.Mc = u"定额"_s + mc.left(4)});
        return qd;
    }
    static TSFRowItem* Bill(TPricingProjectBuilder& b, TSFRowItem* fb, const QString& origBh, const QString& mc,
        const QString& dw = {})
    {
        // The same bill as Priced makes but without a norm row. On the done side that keeps it
        // from being a candidate until the test adds norms itself.
        return b.Qd(fb, origBh + u"001"_s, {.Mc = mc, .Dw = dw, .OrigBh = origBh});
    }
};

// A bill name whose match text (the name twice) is exactly `percent` % alike the one of
// Target(): 2 * percent letters in common out of 400 + 400.
QString BillName(int percent)
{
    // For 41 the name has 82 x and 118 y. Doubled in the match text, that is 164 x out of 400
    // letters, which is 41 % of the 400 x of the doubled Target(). `percent` must stay in 0..100.
    return QString(2 * percent, u'x') + QString(200 - 2 * percent, u'y');
}
QString Target()
{
    return QString(200, u'x');
}

TEST_F(MatchBillsTest, ThresholdsAndPassesChooseTheCandidate)
{
    ASSERT_EQ(MatchSim(Target() + Target(), BillName(41) + BillName(41)), 41);
    // Each case: the similarities of the done candidates in order, the threshold, and which
    // candidate (index) the new bill gets, -1 none.
    struct Case {
        const char* Name;
        std::vector<int> Done;
        int Threshold;
        int Expected;
    };
    // The threshold is exclusive, as 40 against 40 fails and 41 passes. Above 70 the best
    // candidate wins, and the earlier one on a tie. In {95, 100, 100} the first exact text is
    // taken, so index 1 and not 2. In the last case 75 would clear 70 but not the threshold of 80,
    // so nothing is cloned.
    const Case cases[] = {
        {"a candidate at the threshold is not enough", {40}, 40, -1},
        {"one above it is", {41}, 40, 0},
        {"the most similar wins in the 70 pass", {85, 90}, 40, 1},
        {"equals: the first wins", {90, 90}, 40, 0},
        {"an exact text ends the search at once", {95, 100, 100}, 40, 1},
        {"below the 70 pass the best above the threshold", {45, 60, 50}, 40, 1},
        {"a high threshold has no 70 pass", {75}, 80, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The pointer difference is the index of the case, which works only because `c` is a
        // reference into the array. It keeps the project file names of the cases apart.
        const QString tag = QString::number(&c - cases);
        // Fresh projects for each case, since done bills left from an earlier case would join the
        // candidates and shift the expected index.
        auto d = NewProject(u"d_case"_s + tag + u".kys"_s);
        auto n = NewProject(u"n_case"_s + tag + u".kys"_s);
        TPricingProjectBuilder bd(*d);
        TPricingProjectBuilder bn(*n);
        TSFRowItem* doneFb = Division(bd);
        std::vector<TSFRowItem*> doneQds;
        // The candidates share one code and differ only in name, so similarity alone decides;
        // doneQds keeps them in creation order for the index in Expected.
        for (int percent : c.Done)
            doneQds.push_back(Priced(bd, doneFb, u"010101001"_s, BillName(percent)));
        TSFRowItem* newFb = Division(bn);
        TSFRowItem* newQd = Bill(bn, newFb, u"010101001"_s, Target());
        clones.clear();
        // The two flags are single use of done bills (true) and limiting the search to divisions
        // of the same name (false).
        const TBillMatchResult r = MatchBillsAndClone(*d, doneFb, *n, newFb, c.Threshold, true, false, Recorder());
        if (c.Expected < 0) {
            EXPECT_TRUE(clones.empty());
            EXPECT_EQ(r.Unmatched, 1);
        } else {
            ASSERT_EQ(clones.size(), 1u);
            EXPECT_EQ(clones[0].first, newQd);
            EXPECT_EQ(clones[0].second, doneQds[size_t(c.Expected)]);
            EXPECT_EQ(r.Matched, 1);
        }
    }
}

TEST_F(MatchBillsTest, EachDoneBillServesOnceUnlessAskedOtherwise)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    TSFRowItem* doneFb = Division(bd);
    TSFRowItem* onlyDone = Priced(bd, doneFb, u"010101001"_s, u"挖一般土方"_s, u"m3"_s);
    TSFRowItem* newFb = Division(bn);
    TSFRowItem* first = Bill(bn, newFb, u"010101001"_s, u"挖一般土方"_s, u"m3"_s);
    TSFRowItem* second = Bill(bn, newFb, u"010101001"_s, u"挖一般土方"_s, u"m3"_s);

    MatchBillsAndClone(*done, doneFb, *fresh, newFb, 40, true, false, Recorder());
    // Both new bills are equal to the done one, yet only the first in list order gets it, because
    // a used bill is no longer offered.
    EXPECT_EQ(clones, (std::vector<std::pair<TSFRowItem*, TSFRowItem*>> {{first, onlyDone}}));

    clones.clear();
    // With single use switched off the same done bill serves both. The recorder left the new bills
    // untouched, so this run starts from the same state as the first.
    const TBillMatchResult r = MatchBillsAndClone(*done, doneFb, *fresh, newFb, 40, false, false, Recorder());
    EXPECT_EQ(clones, (std::vector<std::pair<TSFRowItem*, TSFRowItem*>> {{first, onlyDone}, {second, onlyDone}}));
    EXPECT_EQ(r.Matched, 2);
}

TEST_F(MatchBillsTest, CandidatesShareTheCodeHaveAPriceCompositionAndNewBlankRowsAreLeft)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    TSFRowItem* doneFb = Division(bd);
    // Its name equals that of the new bill 010101001, so only the differing code can keep the two
    // apart.
    Priced(bd, doneFb, u"010101002"_s, u"挖沟槽土方"_s); // another code
    // Code and name both equal a new bill, but there is no norm row to copy, so it must not be
    // offered.
    bd.Qd(doneFb, u"010101003001"_s, {.Mc = u"挖基坑土方"_s, .OrigBh = u"010101003"_s}); // unpriced
    // Differs from its partner only in the case of the letters after the digits, which must not
    // prevent a match.
    TSFRowItem* lower = Priced(bd, doneFb, u"010101004abc"_s, u"冻土开挖"_s);
    // Paired below with 02B: for these codes the differing digits do not count, and the equal name
    // decides.
    TSFRowItem* bcDone = Priced(bd, doneFb, u"01B"_s, u"补充清单"_s);
    TSFRowItem* newFb = Division(bn);
    TSFRowItem* byOther = Bill(bn, newFb, u"010101001"_s, u"挖沟槽土方"_s);
    Bill(bn, newFb, u"010101003"_s, u"挖基坑土方"_s);
    TSFRowItem* upper = Bill(bn, newFb, u"010101004ABC"_s, u"冻土开挖"_s);
    TSFRowItem* bcNew = Bill(bn, newFb, u"02B"_s, u"补充清单"_s);
    bn.Blank(newFb, ClassId::Qd);

    const TBillMatchResult r = MatchBillsAndClone(*done, doneFb, *fresh, newFb, 40, true, false, Recorder());
    EXPECT_EQ(clones, (std::vector<std::pair<TSFRowItem*, TSFRowItem*>> {{upper, lower}, {bcNew, bcDone}}));
    EXPECT_EQ(r.Matched, 2);
    // The two are 010101001, whose namesake has another code, and 010101003, whose namesake has no
    // price composition.
    EXPECT_EQ(r.Unmatched, 2); // the blank row does not count
    (void)byOther;
}

TEST_F(MatchBillsTest, MatchTextTakesUnitAndPrintedFeaturesIntoAccount)
{
    TPricingProjectBuilder b(*done);
    TSFRowItem* fb = Division(b);
    TSFRowItem* qd = Bill(b, fb, u"010101001"_s, u" 挖土 "_s, u" m3 "_s);
    b.XmTz(qd, u" 土类 "_s, u" 三类土 "_s);
    b.XmTz(qd, u"深度"_s, u"2m"_s, false);
    // The trimmed name counts twice and the trimmed unit three times, so both weigh more in the
    // similarity than their length suggests. Features follow as trimmed name and value, each after
    // one space; the one created with false is left out.
    EXPECT_EQ(QdMatchText(*done, qd), u"挖土挖土m3m3m3 土类 三类土"_s);
}

TEST_F(MatchBillsTest, SameDivisionNameLimitsTheSearchAndUnitsMatchListAndMeasuresApart)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    TSFRowItem* doneDw = bd.DwGc(bd.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* doneEarth = bd.Fb(doneDw, u"01"_s, u"土方"_s);
    TSFRowItem* doneWalls = bd.Fb(doneDw, u"02"_s, u"砌筑"_s);
    // The two done bills have the same code and text, so only the division they lie in can decide
    // between them. This one comes first and wins whenever the division name is not considered.
    TSFRowItem* inEarth = Priced(bd, doneEarth, u"010101001"_s, u"挖土"_s);
    TSFRowItem* inWalls = Priced(bd, doneWalls, u"010101001"_s, u"挖土"_s);
    TSFRowItem* doneMeasure = Priced(bd, bd.Fb(bd.DjCs(doneDw), u"11"_s, u"脚手架"_s), u"011701001"_s, u"综合脚手架"_s);
    // The same code in the measures must not pair with a bill of the division list.
    Priced(bd, bd.Fb(bd.DjCs(doneDw), u"12"_s, u"其他"_s), u"010101001"_s, u"挖土"_s);

    TSFRowItem* newDw = bn.DwGc(bn.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* newWalls = bn.Fb(newDw, u"02"_s, u"砌筑"_s);
    TSFRowItem* newQd = Bill(bn, newWalls, u"010101001"_s, u"挖土"_s);
    TSFRowItem* newMeasure = Bill(bn, bn.Fb(bn.DjCs(newDw), u"11"_s, u"脚手架"_s), u"011701001"_s, u"综合脚手架"_s);

    MatchBillsAndClone(*done, doneDw, *fresh, newDw, 40, true, true, Recorder());
    // With the last flag true, the new bill under 砌筑 skips the equal bill under 土方 and takes the
    // one from the division of its own name.
    EXPECT_EQ(clones, (std::vector<std::pair<TSFRowItem*, TSFRowItem*>> {{newQd, inWalls}, {newMeasure, doneMeasure}}));

    clones.clear();
    MatchBillsAndClone(*done, doneDw, *fresh, newDw, 40, true, false, Recorder());
    // Without the limit the first equal candidate wins, which is the one under 土方. The measure
    // still pairs with a measure, so that separation does not depend on the flag.
    EXPECT_EQ(clones, (std::vector<std::pair<TSFRowItem*, TSFRowItem*>> {{newQd, inEarth}, {newMeasure, doneMeasure}}));
}

TEST_F(MatchBillsTest, WithoutARecorderTheEntryPointCopiesThePriceComposition)
{
    // Declared before the projects that receive its address, so it is destroyed after them.
    const TFileDataImpRegistry registry = exchange_test::ImportRegistry();
    auto d = NewProject(u"d_reg.kys"_s, {}, &registry);
    auto n = NewProject(u"n_reg.kys"_s, {}, &registry);
    TPricingProjectBuilder bd(*d);
    TPricingProjectBuilder bn(*n);
    TSFRowItem* doneFb = Division(bd);
    TSFRowItem* doneQd = Bill(bd, doneFb, u"010101001"_s, u"挖土"_s);
    bd.De(doneQd, u"01-1-1-2"_s, {.Mc = u"人工挖土"_s, .Sl = 2});
    bd.De(doneQd, u"01-1-3"_s, {.Mc = u"运土"_s, .Sl = 3});
    TSFRowItem* newFb = Division(bn);
    TSFRowItem* newQd = Bill(bn, newFb, u"010101001"_s, u"挖土"_s);

    // No recorder is passed, so the built-in clone runs and the new bill, empty until now, must
    // receive both norms in their order.
    const TBillMatchResult r = MatchBillsAndClone(*d, doneFb, *n, newFb, 40, true, false);
    EXPECT_EQ(r.Matched, 1);
    ASSERT_EQ(newQd->Count(), 2);
    EXPECT_EQ(newQd->GetChildren(0)->GetPropAsString(n->Fields().De.Bh), u"01-1-1-2"_s);
    EXPECT_EQ(newQd->GetChildren(1)->GetPropAsString(n->Fields().De.Mc), u"运土"_s);
    // The state count has to be back at zero once the matching returns, or the project would still
    // count as being in a running operation.
    EXPECT_EQ(n->BizStateCount(bsBizRun), 0);
}

TEST_F(MatchBillsTest, AClonePartWayFailingLeavesItsBillAsItWasAndTheOthersWhole)
{
    // Where the clone of the second bill stops: before anything, after emptying the bill,
    // after its first norm, after its whole composition.
    struct Case {
        const char* Name;
        int Copied; // -1: nothing touched; else the bill emptied and that many norms copied
    };
    const TFileDataImpRegistry registry = exchange_test::ImportRegistry();
    // Each stop point leaves the second bill in a different half-done state, and the expectations
    // after the throw are the same for all four.
    for (const Case c : {Case {"before anything", -1}, Case {"after emptying", 0}, Case {"after one norm", 1},
             Case {"after every norm", 2}}) {
        SCOPED_TRACE(c.Name);
        const QString tag = QString::number(c.Copied + 1);
        auto d = NewProject(u"d_fail"_s + tag + u".kys"_s, {}, &registry);
        auto n = NewProject(u"n_fail"_s + tag + u".kys"_s, {}, &registry);
        TPricingProjectBuilder bd(*d);
        TPricingProjectBuilder bn(*n);
        TSFRowItem* doneFb = Division(bd);
        TSFRowItem* doneDig = Bill(bd, doneFb, u"010101001"_s, u"挖土"_s);
        bd.De(doneDig, u"01-1-1-2"_s, {.Mc = u"人工挖土"_s, .Sl = 2});
        TSFRowItem* doneCart = Bill(bd, doneFb, u"010103001"_s, u"回填"_s);
        bd.De(doneCart, u"01-1-2-1"_s, {.Mc = u"回填土"_s, .Sl = 1});
        bd.De(doneCart, u"01-1-3"_s, {.Mc = u"运土"_s, .Sl = 3});
        TSFRowItem* newFb = Division(bn);
        // Bill items as the import makes them: each with its empty norm row.
        TSFRowItem* newDig = Bill(bn, newFb, u"010101001"_s, u"挖土"_s);
        TSFRowItem* newCart = Bill(bn, newFb, u"010103001"_s, u"回填"_s);
        for (TSFRowItem* qd : {newDig, newCart})
            qd->Add(n->Class(ClassId::De));
        // The test depends on the new bill starting with a blank row, since that row is what has
        // to come back after the failure.
        ASSERT_TRUE(newCart->GetChildren(0)->RowState().Has(rsBlank));

        // The first bill gets the real clone, the second is changed as far as c.Copied says and
        // then fails. The order of the new bills matters: newDig comes first, so its clone is
        // complete when the exception arises.
        const auto clone = [&](TSFRowItem* nq, TSFRowItem* dq) {
            if (nq == newDig) {
                n->ZtbImp()->Ztb_CloneZjXx(nq, dq);
                return;
            }
            if (c.Copied >= 0) {
                // Deletes from the end, so the remaining indexes stay valid, and removes the blank
                // row as well.
                while (nq->Count() > 0)
                    nq->DeleteItem(nq->Count() - 1);
                for (int k = 0; k < c.Copied; ++k)
                    n->DeImp()->InsertAt(nq, dq->GetChildren(k), false, -1, false);
            }
            throw Exception(u"复制组价失败"_s);
        };
        // The failure must reach the caller; restoring the bill does not swallow the exception.
        EXPECT_THROW(MatchBillsAndClone(*d, doneFb, *n, newFb, 40, true, false, clone), Exception);

        // The finished bill keeps its clone: one norm, which has replaced the blank row instead of
        // standing beside it.
        ASSERT_EQ(newDig->Count(), 1);
        EXPECT_EQ(newDig->GetChildren(0)->GetPropAsString(n->Fields().De.Bh), u"01-1-1-2"_s);
        // For Copied = 2 the bill held two norms at the throw, and for 0 none; both times it must
        // be back to its single blank row.
        ASSERT_EQ(newCart->Count(), 1);
        EXPECT_TRUE(newCart->GetChildren(0)->RowState().Has(rsBlank));
        EXPECT_EQ(newCart->GetChildren(0)->GetPropAsString(n->Fields().De.Bh), QString());
        EXPECT_EQ(n->BizStateCount(bsBizRun), 0);
        // The done side is only read.
        EXPECT_EQ(doneCart->Count(), 2);
    }
}

TEST_F(MatchBillsTest, ProjectChoiceShowsTheDoneProjectsAndANullChooserAnswersNoMatch)
{
    TPricingProjectBuilder bd(*done);
    TPricingProjectBuilder bn(*fresh);
    TSFRowItem* taken = bd.DxGc(u"教学楼"_s);
    TSFRowItem* nearRow = bd.DxGc(u"教学楼二期"_s);
    TSFRowItem* farRow = bd.DxGc(u"食堂"_s);
    TSFRowItem* newRow = bn.DxGc(u"教学楼一期"_s);

    // The second argument lists the done projects already taken, the third the free ones. Without
    // a chooser nobody can decide, so the answer is nullptr even though a similar project is free.
    EXPECT_EQ(SelectMatchedProject(newRow, {taken}, {farRow, nearRow}, nullptr), nullptr);

    TScriptedChooser chooser;
    chooser.Pick = 0;
    // farRow is passed first, but the list is sorted by similarity, so index 0 is nearRow.
    EXPECT_EQ(SelectMatchedProject(newRow, {taken}, {farRow, nearRow}, &chooser), nearRow);
    ASSERT_EQ(chooser.Seen.size(), 3u);
    EXPECT_EQ(chooser.Seen[0].Caption, u"教学楼二期"_s);
    EXPECT_EQ(chooser.Seen[0].UnSimiPercent, 100 - int(platform::Sim(u"教学楼二期", u"教学楼一期", true)));
    EXPECT_EQ(chooser.Seen[1].Caption, u"食堂"_s);
    // The taken row shares more of its name with the new project than 食堂 does, yet it is listed
    // last.
    EXPECT_EQ(chooser.Seen[2].Obj, taken);

    // Confirm = false leaves the list without an answer, so the chooser returns false and no
    // project is matched, just as with the Cancel below.
    chooser.Pick = 1; // "食堂": 0 %, the user says No
    chooser.Confirm = false;
    EXPECT_EQ(SelectMatchedProject(newRow, {taken}, {farRow, nearRow}, &chooser), nullptr);
    chooser.Pick = -1;
    EXPECT_EQ(SelectMatchedProject(newRow, {taken}, {farRow, nearRow}, &chooser), nullptr);
}

} // namespace

} // namespace sel_matched_gc_test
