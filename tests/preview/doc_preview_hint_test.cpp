// Highlighting, search and navigation of the document preview over its prepared pages.
#include "doc_preview_fixture.h"
#include "uWidgetTest.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// Template pages P1..Pn, each with the memos given for it (texts; "" makes no memo).
void Pages(TReport& report, const QList<QStringList>& pages)
{
    // The index in the argument fixes the names the tests look up later: pages[2][0] becomes memo
    // M3_1 on template page P3, and both numbers count from 1.
    for (int p = 0; p < pages.size(); ++p) {
        TReportPage* page = AddPage(report, QStringLiteral("P%1").arg(p + 1));
        TReportBand* band = AddBand(report, page, bkMasterData, 200);
        // Memo tops run 0, 30, 60 while AddMemo's default height is 20, so neighbours keep a gap
        // of 10 inside the band of height 200.
        for (int m = 0; m < pages[p].size(); ++m)
            AddMemo(report, band, pages[p][m], QStringLiteral("M%1_%2").arg(p + 1).arg(m + 1), m * 30);
    }
}

QStringList HintedNames(TFraDocPreview& frame)
{
    // The refs hold indexes counted from 0 into the prepared pages. The names come out in the
    // order of HintingViews, so a comparison with a list checks the order of the hits as well as
    // which memos they are.
    QStringList names;
    for (const TPreviewObjectRef& ref : frame.HintingViews())
        names << frame.Pages().Pages[size_t(ref.Page)].Objects[size_t(ref.Object)].TemplateName;
    return names;
}

} // namespace

// One template page holds a variable in each place the lookup knows: memo text with two kinds of
// delimiters, a check box expression, and a band's dataset.
TEST(DocPreviewHint, WhatAPageShows)
{
    TPreviewDoc doc(kDict);
    // The record gives the band bound to T a row to print.
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("N=甲")});
    TReport report;
    TReportPage* page = AddPage(report, QStringLiteral("P1"));
    TReportBand* band = AddBand(report, page, bkMasterData, 100);
    TReportMemoView* angle = AddMemo(report, band, QStringLiteral("<A1>"), QStringLiteral("Angle"));
    // This memo marks expressions with angle brackets, while Square keeps the default square ones.
    // A1 is found only if the lookup uses each memo's own delimiters.
    angle->ExprDelimiters = QStringLiteral("<,>");
    AddMemo(report, band, QStringLiteral("[A2]"), QStringLiteral("Square"), 30);
    AddMemo(report, band, QStringLiteral("说明 [A3]"), QStringLiteral("Mixed"), 60);
    AddCheckBox(report, band, QStringLiteral("<YN> = '是'"), QStringLiteral("Box"));
    // The text of this memo names no variable, so "t" can only be found through the dataset name
    // of the band.
    AddMemo(report, AddBand(report, page, bkMasterData, 30, QStringLiteral("T")), QStringLiteral("记录"),
        QStringLiteral("Row"));
    TFraDocPreview& frame = doc.Open(report);

    struct Case {
        const char* var;
        bool shown;
        QStringList hinted;
    } cases[] = {
        {"A1", true, {QStringLiteral("Angle")}},
        {"A2", true, {QStringLiteral("Square")}},
        {"a1", false, {}}, // letter case counts for memos
        {"A3", false, {}}, // the memo's text does not name the item alone
        {"YN", true, {QStringLiteral("Box")}},
        {"t", true, {}}, // a band's dataset in any case; nothing to blink
        {"A4", false, {}},
    };
    // The cases share one frame and run in order, so an earlier hint must not leak into a later
    // case: "a1" expects an empty list right after "A2" has hinted Square.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        const QString var = QString::fromUtf8(c.var);
        EXPECT_EQ(frame.ExistsVarOnCurrPage(var), c.shown);
        // The result tells whether the page shows the variable, not whether a view will blink: "t"
        // gives true with an empty hint list.
        EXPECT_EQ(frame.StartHintVarOnCurrPage(var), c.shown);
        EXPECT_EQ(HintedNames(frame), c.hinted);
    }
}

TEST(DocPreviewHint, BlinksYellowAndWhiteForSixTicksThenRestores)
{
    TPreviewDoc doc(kDict);
    doc.Set(QStringLiteral("A1"), QStringLiteral("城南污水处理厂工程"));
    TReport report;
    Pages(report, {{QStringLiteral("[A1]"), QStringLiteral("其他")}});
    TFraDocPreview& frame = doc.Open(report);
    // The colour is read through the frame on each call, so the check after the refresh below sees
    // the pages the frame holds then, not ones kept from before.
    auto fill = [&frame] { return frame.Pages().Pages[0].Objects[0].FillColor; };
    ASSERT_TRUE(frame.StartHintVarOnCurrPage(QStringLiteral("A1")));
    EXPECT_EQ(fill(), QString()); // the blink starts at idle
    TPreviewDoc::Idle();
    EXPECT_TRUE(frame.HintTimer()->isActive());
    EXPECT_EQ(fill(), QStringLiteral("#ffff00"));
    testsupport::SaveScreenshot(frame, QStringLiteral("doc_preview_highlighted_memo"));
    // Idle has already painted the memo yellow and the first tick expects yellow again, so the
    // alternation counts from that tick: odd ticks yellow, even ticks white.
    const QStringList expected {QStringLiteral("#ffff00"), QStringLiteral("#ffffff"),
        QStringLiteral("#ffff00"), QStringLiteral("#ffffff"), QStringLiteral("#ffff00"),
        QStringLiteral("#ffffff")};
    for (int tick = 0; tick < 6; ++tick) {
        // The tick is called directly, so the sequence does not depend on waiting for the timer.
        frame.HintTimerTick();
        EXPECT_EQ(fill(), expected[tick]) << "tick " << tick + 1;
    }
    // The seventh tick ends the blink: the empty fill returns, the timer stops and the hint list
    // is emptied. Object 1, the memo with plain text, must have no colour either.
    frame.HintTimerTick();
    EXPECT_EQ(fill(), QString());
    EXPECT_FALSE(frame.HintTimer()->isActive());
    EXPECT_TRUE(frame.HintingViews().empty());
    EXPECT_EQ(frame.Pages().Pages[0].Objects[1].FillColor, QString());

    // A refresh cuts a blink off; no colour is left behind.
    ASSERT_TRUE(frame.StartHintVarOnCurrPage(QStringLiteral("A1")));
    TPreviewDoc::Idle();
    frame.StartRefreshReport(true);
    EXPECT_EQ(fill(), QString());
    EXPECT_FALSE(frame.HintTimer()->isActive());
}

// Pages 3 and 7 of nine show A1. The search begins with the current page, then widens one page at
// a time, trying the later page before the earlier one at each distance.
TEST(DocPreviewHint, LocateByFirstVarSearchesOutwardsNextPageFirst)
{
    TPreviewDoc doc(kDict);
    TReport report;
    QList<QStringList> pages;
    for (int p = 1; p <= 9; ++p)
        pages << QStringList {p == 3 || p == 7 ? QStringLiteral("[A1]") : QStringLiteral("正文")};
    Pages(report, pages);
    TFraDocPreview& frame = doc.Open(report);
    // From 5 both hits are two pages away, so the later one, 7, wins. From 4, page 3 is nearer.
    // From 3 the current page itself counts. From 9 nothing follows, and 7 is met two pages back.
    struct Case {
        int from;
        int to;
    } cases[] = {{5, 7}, {4, 3}, {3, 3}, {9, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        frame.SetDocPageNo(c.from);
        // The preview must have reached the start page before the search, or a wrong start would
        // look like a wrong result. The assertion after it guards this.
        TPreviewDoc::IdleAll();
        ASSERT_EQ(frame.Preview()->PageNo(), c.from);
        EXPECT_TRUE(frame.LocateByFirstVar(QStringLiteral("A1")));
        TPreviewDoc::IdleAll();
        EXPECT_EQ(frame.DocPageNo(), c.to);
        EXPECT_EQ(frame.Preview()->PageNo(), c.to);
    }
    // A2 is on no page, so the search fails and also drops the hint left by the last case.
    EXPECT_FALSE(frame.LocateByFirstVar(QStringLiteral("A2")));
    EXPECT_TRUE(frame.HintingViews().empty());
}

TEST(DocPreviewHint, LocateByOutlinesTakesTheLongestKnownPrefix)
{
    TPreviewDoc doc(kDict);
    TReport report;
    Pages(report,
        {{QStringLiteral("封面")}, {QStringLiteral("正文")}, {QStringLiteral("概况正文")},
            {QStringLiteral("末页")}});
    // The outline text is an expression, hence the inner quotes; its value appears without them in
    // the page dictionary. Pages 2 and 3 share this outline on purpose.
    report.Page(1)->OutlineText = QStringLiteral("'第一章'");
    report.Page(2)->OutlineText = QStringLiteral("'第一章'");
    auto* heading = static_cast<TReportMemoView*>(report.FindObject(QStringLiteral("M3_1")));
    heading->Text = QStringLiteral("概况");
    // The tag makes this memo an outline heading below the page's own outline, which gives the
    // two-part key checked after opening.
    heading->Tag = 2;
    TFraDocPreview& frame = doc.Open(report);
    // The dictionary holds page indexes from 0, so 2 here is the page that PageNo reports as 3.
    // The default of -1 makes a missing key fail.
    ASSERT_EQ(frame.PageDict().value(QStringLiteral("第一章\\概况"), -1), 2);

    EXPECT_TRUE(
        frame.LocateByOutlines({QStringLiteral("第一章"), QStringLiteral("概况"), QStringLiteral("不存在")}));
    EXPECT_EQ(frame.Preview()->PageNo(), 3); // at once, not at idle
    // Only the first part is known, so the search falls back to it and lands on page 2, the first
    // of the two pages sharing that outline.
    EXPECT_TRUE(frame.LocateByOutlines({QStringLiteral("第一章"), QStringLiteral("别的")}));
    EXPECT_EQ(frame.Preview()->PageNo(), 2);
    EXPECT_FALSE(frame.LocateByOutlines({QStringLiteral("第九章")}));
    // LocatePage is given the outline as the template stores it, quotes included.
    EXPECT_TRUE(frame.LocatePage(QStringLiteral("'第一章'")));
}

TEST(DocPreviewHint, FindFirstVarNameAndFindPages)
{
    TPreviewDoc doc(kDict);
    TReport report;
    Pages(report,
        {{QStringLiteral("标题"), QStringLiteral("[A2]")}, {QStringLiteral("正文")},
            {QStringLiteral("<A1>"), QStringLiteral("[A2]")}});
    static_cast<TReportMemoView*>(report.FindObject(QStringLiteral("M3_1")))->ExprDelimiters
        = QStringLiteral("<,>");
    TFraDocPreview& frame = doc.Open(report);
    // Page 1 starts with plain text, so its second memo supplies A2. Page 2 has no variable and
    // gives an empty string. Page 3 has two, and the first memo's wins.
    struct Case {
        int page;
        const char* first;
    } cases[] = {{1, "A2"}, {2, ""}, {3, "A1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        frame.SetDocPageNo(c.page);
        EXPECT_EQ(frame.FindFirstVarName(), QString::fromUtf8(c.first));
    }
    // The 99 shows that FindPages appends to the list. It returns 2, the number of pages added;
    // page 1 qualifies with A2 alone, and page 3, which has both variables, is listed once.
    QList<uint> pages {99};
    EXPECT_EQ(frame.FindPages({QStringLiteral("A1"), QStringLiteral("A2")}, pages), 2);
    EXPECT_EQ(pages, (QList<uint> {99, 1, 3}));
}

TEST(DocPreviewHint, SearchStepsThroughViewsAndWraps)
{
    TPreviewDoc doc(kDict);
    TReport report;
    Pages(report,
        {{QStringLiteral("封面")}, {QStringLiteral("基坑支护"), QStringLiteral("基坑降水")},
            {QStringLiteral("模板工程")}, {QStringLiteral("深基坑监测"), QStringLiteral("模板拆除")}});
    TFraDocPreview& frame = doc.Open(report);
    const QString text = QStringLiteral("基坑");
    // Three views contain the text, in one case in the middle of a word. The fourth step wraps
    // from M4_1 on page 4 back to M2_1 on page 2.
    const QStringList visits {
        QStringLiteral("M2_1"), QStringLiteral("M2_2"), QStringLiteral("M4_1"), QStringLiteral("M2_1")};
    const QList<int> visitPages {2, 2, 4, 2};
    for (int i = 0; i < visits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(frame.SearchNext(text));
        EXPECT_EQ(HintedNames(frame), QStringList {visits[i]});
        EXPECT_EQ(frame.DocPageNo(), visitPages[i]);
    }
    // Back from the first view: the last one.
    EXPECT_TRUE(frame.SearchPrev(text));
    EXPECT_EQ(HintedNames(frame), QStringList {QStringLiteral("M4_1")});
    // Another text collects afresh: from the start, only its own views.
    EXPECT_TRUE(frame.SearchPrev(QStringLiteral("模板")));
    // A new text starts at its first view even when searching backwards. Only the second call
    // steps back, wrapping from M3_1 to M4_2.
    EXPECT_EQ(HintedNames(frame), QStringList {QStringLiteral("M3_1")});
    EXPECT_TRUE(frame.SearchPrev(QStringLiteral("模板")));
    EXPECT_EQ(HintedNames(frame), QStringList {QStringLiteral("M4_2")});
    EXPECT_FALSE(frame.SearchNext(QStringLiteral("没有的字")));
    EXPECT_TRUE(frame.HintingViews().empty());
}

// With one page nothing is hinted although that page shows A1. With two, only the memo on the
// current page is hinted, not the one on page 2.
TEST(DocPreviewHint, ReHintingNeedsTwoPages)
{
    TPreviewDoc one(kDict);
    TReport single;
    Pages(single, {{QStringLiteral("[A1]")}});
    TFraDocPreview& frame = one.Open(single);
    frame.ReHintingViews(QStringLiteral("A1"));
    EXPECT_TRUE(frame.HintingViews().empty());

    TPreviewDoc two(kDict);
    TReport pair;
    Pages(pair, {{QStringLiteral("[A1]")}, {QStringLiteral("[A1]")}});
    TFraDocPreview& frame2 = two.Open(pair);
    frame2.ReHintingViews(QStringLiteral("A1"));
    EXPECT_EQ(HintedNames(frame2), QStringList {QStringLiteral("M1_1")});
}
