// Bill matching across two projects: the same library code (supplementary codes alike), the
// likeness threshold, bills without content left out, where each kind of target row is searched,
// and the ranking by features, work contents, name, unit, division path and code.
#include "file_data_helper_codes_test_helpers.h"

namespace {

// Pairs the base fixture's project (fd, tree) with a second one in dest that starts from the same
// kind of tree. The tests add bills to dest and search it for matches of tree.Qd.
struct FileDataHelperMatch : CodesProjectTest {
    std::unique_ptr<TFileDataHandler> dest;
    TCodesTree destTree;

    void SetUp() override
    {
        MakeProject();
        dest = NewProject(QStringLiteral("dest.kys"));
        destTree = BuildTree(*dest);
        // The feature goes on the source bill alone, so destTree.Qd agrees with it in code and
        // name but has no features. The ranking and threshold tests depend on that difference.
        SetFeatures(*fd, tree.Qd, QStringLiteral("一类"));
    }

    // Appends one exported feature "土壤类别" with the content.
    static void SetFeatures(TFileDataHandler& f, TSFRowItem* qd, const QString& content)
    {
        const file_schema::TFields& fs = f.Fields();
        AddRow(f, qd->GetAggObj(fs.Qd.XmTz), ClassId::QdXmTz,
            {{fs.QdXmTz.Output, true}, {fs.QdXmTz.Mc, QStringLiteral("土壤类别")}, {fs.QdXmTz.Nr, content}});
    }

    // A bill of the destination under `parent` with a norm below it.
    TSFRowItem* DestBill(TSFRowItem* parent, const QString& origBh, const QString& mc,
        const QString& feature = {}, const QString& dw = QStringLiteral("m2"))
    {
        const file_schema::TFields& fs = dest->Fields();
        // Bh is the library code plus a serial, so 010101001 becomes 010101001001. The matching
        // goes by OrigBh.
        TSFRowItem* qd = AddRow(*dest, parent, ClassId::Qd,
            {{fs.Qd.OrigBh, origBh}, {fs.Qd.Bh, origBh + QStringLiteral("001")}, {fs.Qd.Mc, mc},
                {fs.Qd.Dw, dw}});
        // The norm gives the bill content; a search with ignoreBlankZj set would otherwise drop
        // it.
        AddRow(*dest, qd, ClassId::De, {{fs.De.Bh, QStringLiteral("1-1")}});
        if (!feature.isEmpty())
            SetFeatures(*dest, qd, feature);
        return qd;
    }

    // Keeps the order of the result list, so a comparison with Rows checks the ranking as well as
    // the membership. The defaults filter nothing: threshold 0, and bills without content stay in.
    std::vector<TSFRowItem*> Matched(TSFRowItem* destRow, double percent = 0, bool ignoreBlankZj = false)
    {
        TSFRowItems list;
        FindMatchedQdList(*fd, tree.Qd, destRow, percent, ignoreBlankZj, list);
        std::vector<TSFRowItem*> rows;
        for (int i = 0; i < list.Count(); ++i)
            rows.push_back(static_cast<TSFRowItem*>(list[i]));
        return rows;
    }
};

using Rows = std::vector<TSFRowItem*>;

// Features outrank the name: the three bills with the feature come first. Among them bothSame
// beats otherUnit by m2 against m3, and sameFeatures trails both because its name differs. Without
// features, the full name beats the shortened one.
TEST_F(FileDataHelperMatch, SameLibraryCodeRankedByFeaturesThenName)
{
    const QString code = QStringLiteral("010101001");
    // The tree's own bill: same code, name and unit, but no features.
    TSFRowItem* sameName = destTree.Qd;
    TSFRowItem* sameFeatures
        = DestBill(destTree.Fb, code, QStringLiteral("挖一般土方"), QStringLiteral("一类"));
    TSFRowItem* bothSame = DestBill(destTree.Fb, code, QStringLiteral("平整场地"), QStringLiteral("一类"));
    TSFRowItem* otherUnit = DestBill(
        destTree.Fb, code, QStringLiteral("平整场地"), QStringLiteral("一类"), QStringLiteral("m3"));
    // Agrees in name, unit and features but has another library code, so it must be missing from
    // the result.
    DestBill(destTree.Fb, QStringLiteral("010101002"), QStringLiteral("平整场地"), QStringLiteral("一类"));
    TSFRowItem* shortName = DestBill(destTree.Fb, code, QStringLiteral("平整"));

    EXPECT_EQ(Matched(destTree.DwGc), Rows({bothSame, otherUnit, sameFeatures, sameName, shortName}));
    EXPECT_EQ(FindMatchedQd(*fd, tree.Qd, destTree.DwGc, 0, false), bothSame);
}

TEST_F(FileDataHelperMatch, SupplementaryCodesMatchEachOtherAndCaseIsIgnored)
{
    const file_schema::TFields& fs = fd->Fields();
    // 01B and 99B share no digits, yet they must match, while destTree.Qd with its ordinary code
    // no longer does.
    SetValues(*fd, tree.Qd, {{fs.Qd.OrigBh, QStringLiteral("01B")}});
    TSFRowItem* supplementary = DestBill(destTree.Fb, QStringLiteral("99B"), QStringLiteral("补充"));
    EXPECT_EQ(Matched(destTree.Fb), Rows({supplementary}));
    SetValues(*fd, tree.Qd, {{fs.Qd.OrigBh, QStringLiteral("sl1")}});
    TSFRowItem* water = DestBill(destTree.Fb, QStringLiteral("SL1"), QStringLiteral("水利"));
    EXPECT_EQ(Matched(destTree.Fb), Rows({water}));
}

TEST_F(FileDataHelperMatch, LikenessThresholdAndBillsWithoutContent)
{
    const QString code = QStringLiteral("010101001");
    TSFRowItem* alike = DestBill(destTree.Fb, code, QStringLiteral("平整场地"), QStringLiteral("一类"));
    TSFRowItem* unlike
        = DestBill(destTree.Fb, code, QStringLiteral("人工挖孔桩护壁混凝土浇筑"), QStringLiteral("四类坚土"));
    const file_schema::TFields& fs = dest->Fields();
    TSFRowItem* empty = AddRow(
        *dest, destTree.Fb, ClassId::Qd, {{fs.Qd.OrigBh, code}, {fs.Qd.Mc, QStringLiteral("平整场地")}});
    // This bill has a child, but the child is blank, so it must count as having no content, just
    // like the bill with no child.
    TSFRowItem* blankChildOnly = AddRow(
        *dest, destTree.Fb, ClassId::Qd, {{fs.Qd.OrigBh, code}, {fs.Qd.Mc, QStringLiteral("平整场地")}});
    TSFRowItem* blankNorm = blankChildOnly->Add(dest->Class(ClassId::De));
    TRowStates blank = blankNorm->RowState();
    blank.Include(rsBlank);
    blankNorm->SetRowState(blank);

    const double unlikeScore = GetQdSimilarity(*fd, tree.Qd, unlike, true);
    // Guards the test data: if the two bills scored close together, the threshold checks below
    // would prove little.
    ASSERT_LT(unlikeScore, 90);
    EXPECT_EQ(GetQdSimilarity(*fd, tree.Qd, alike, true), 100);
    // destTree.Qd has the same code and name but lacks the feature, so it falls short of 100.
    EXPECT_EQ(Matched(destTree.Fb, 100), Rows({alike}));
    // The threshold is reached, not exceeded.
    const Rows reaching = Matched(destTree.Fb, unlikeScore);
    EXPECT_NE(std::find(reaching.begin(), reaching.end(), unlike), reaching.end());
    // The two bills without content drop out. The unlike bill still ranks before destTree.Qd,
    // which has the right name but no features.
    EXPECT_EQ(Matched(destTree.Fb, 0, true), Rows({alike, unlike, destTree.Qd}));
    const Rows all = Matched(destTree.Fb, 0, false);
    // The five are destTree.Qd, alike, unlike, empty and blankChildOnly.
    EXPECT_EQ(all.size(), 5u);
    EXPECT_NE(std::find(all.begin(), all.end(), empty), all.end());

    // A blank bill is never a candidate.
    TRowStates state = alike->RowState();
    state.Include(rsBlank);
    alike->SetRowState(state);
    // The same search returned alike before it was marked blank, so the mark alone empties the
    // result.
    EXPECT_EQ(Matched(destTree.Fb, 100), Rows());
}

TEST_F(FileDataHelperMatch, EachKindOfTargetRowIsSearchedWhereItHoldsBills)
{
    const QString code = QStringLiteral("010101001");
    const file_schema::TFields& fs = dest->Fields();
    TSFRowItem* nestedFb = AddRow(*dest, destTree.Fb, ClassId::Fb, {{fs.Fb.Mc, QStringLiteral("内层")}});
    TSFRowItem* nested = DestBill(nestedFb, code, QStringLiteral("内层清单"));
    TSFRowItem* measure = DestBill(destTree.DjCs, code, QStringLiteral("措施清单"));
    TSFRowItem* dxGcDjCs = AddRow(*dest, destTree.DxGc->GetAggObj(fs.DxGc.Cs), ClassId::DjCs);
    TSFRowItem* singleMeasure = DestBill(dxGcDjCs, code, QStringLiteral("单项措施"));
    TSFRowItem* qtGcDjCs = AddRow(*dest, destTree.QtGc->GetAggObj(fs.QtGc.Cs), ClassId::DjCs);
    TSFRowItem* groupMeasure = DestBill(qtGcDjCs, code, QStringLiteral("群体措施"));

    // Ranking is not the subject here, so both sides are put in pointer order before they are
    // compared.
    auto sorted = [](Rows rows) {
        std::sort(rows.begin(), rows.end(), std::less<>());
        return rows;
    };
    // A unit is searched through its divisions, nested ones included, and its measures; a division
    // leaves the measures out.
    EXPECT_EQ(sorted(Matched(destTree.DwGc)), sorted({destTree.Qd, nested, measure}));
    EXPECT_EQ(sorted(Matched(destTree.Fb)), sorted({destTree.Qd, nested}));
    EXPECT_EQ(Matched(destTree.DjCs), Rows({measure}));
    // A bill given as the target is itself the one candidate.
    EXPECT_EQ(Matched(nested), Rows({nested}));
    // A single project or project group yields the bills of its own measures, not those of the
    // unit's divisions.
    EXPECT_EQ(Matched(destTree.DxGc), Rows({singleMeasure}));
    EXPECT_EQ(Matched(destTree.QtGc), Rows({groupMeasure}));
    EXPECT_EQ(Matched(destTree.FbFx), Rows());
    EXPECT_EQ(Matched(destTree.De), Rows());
    EXPECT_EQ(Matched(nullptr), Rows());
}

TEST_F(FileDataHelperMatch, TheBillItselfAndNonBillsAreNeverMatched)
{
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* twin = AddRow(*fd, tree.Fb, ClassId::Qd,
        {{fs.Qd.OrigBh, QStringLiteral("010101001")}, {fs.Qd.Mc, QStringLiteral("平整场地")}});
    TSFRowItems list;
    FindMatchedQdList(*fd, tree.Qd, tree.DwGc, 0, false, list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], twin);
    // The list still holds the twin from the call before, so a count of 0 also shows that the
    // search clears its output.
    FindMatchedQdList(*fd, tree.De, tree.DwGc, 0, false, list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(FindMatchedQd(*fd, nullptr, tree.DwGc, 0, false), nullptr);
}

} // namespace
