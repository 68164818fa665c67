// The data pane and the preview coupled as the child window couples them: values typed in the
// pane reach the shown pages, selections move the preview, the pane follows the preview's page.
#include "doc_child_harness.h"
#include "doc_preview_fixture.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// Page 1: A1, A2 and a check box on YN; page 2: plain text; page 3: A3 and the records of T.
struct TCoupledDoc {
    TPreviewDoc doc {kDict};
    TFakeDataPane pane;
    std::unique_ptr<TDocChildHarness> child;

    TCoupledDoc()
    {
        doc.Set(QStringLiteral("A1"), QStringLiteral("旧名称"));
        doc.Set(QStringLiteral("A2"), QStringLiteral("3"));
        doc.AddRecord(QStringLiteral("T"), {QStringLiteral("K=1"), QStringLiteral("N=甲")});
        TReport report;
        TReportBand* first = AddBand(report, AddPage(report, QStringLiteral("P1")));
        AddMemo(report, first, QStringLiteral("[A1]"), QStringLiteral("Name"));
        AddMemo(report, first, QStringLiteral("[A2]"), QStringLiteral("Count"), 30);
        AddCheckBox(report, first, QStringLiteral("<YN> = '是'"), QStringLiteral("Box"));
        AddMemo(report, AddBand(report, AddPage(report, QStringLiteral("P2"))), QStringLiteral("说明"));
        TReportPage* third = AddPage(report, QStringLiteral("P3"));
        AddMemo(report, AddBand(report, third), QStringLiteral("[A3]"), QStringLiteral("Money"));
        TReportMemoView* row = AddMemo(
            report, AddBand(report, third, bkMasterData, 24, QStringLiteral("T")), {}, QStringLiteral("Row"));
        row->DataSetName = QStringLiteral("T");
        row->DataField = QStringLiteral("N");
        doc.Open(report);
        child = std::make_unique<TDocChildHarness>(*doc.frame, *doc.h, pane);
    }
    TSFRowItem* Row(const QString& code) { return doc.h->Data()->FindPropRow(code); }
    int Rows()
    {
        int count = 0;
        for (const TPreparedObject& object : doc.frame->Pages().Pages.back().Objects)
            count += object.TemplateName == QLatin1String("Row");
        return count;
    }
};

} // namespace

TEST(DocChildHarness, ItemValuesRepaintAndTableEditsPrepareAgain)
{
    TCoupledDoc c;
    TFraDocPreview& frame = *c.doc.frame;
    const int prepared = frame.PrepareCount();
    c.doc.Set(QStringLiteral("A1"), QStringLiteral("新名称"));
    c.doc.Set(QStringLiteral("A2"), QStringLiteral("17"));
    c.child->OnRowValueChanged({c.Row(QStringLiteral("A1")), c.Row(QStringLiteral("A2"))});
    EXPECT_EQ(c.doc.MemoText(1, QStringLiteral("Name")), QStringLiteral("新名称"));
    EXPECT_EQ(c.doc.MemoText(1, QStringLiteral("Count")), QStringLiteral("17"));
    EXPECT_EQ(frame.PrepareCount(), prepared);
    EXPECT_EQ(c.child->ValueChangedEvents, 1);

    ASSERT_EQ(c.Rows(), 1);
    c.doc.AddRecord(QStringLiteral("T"), {QStringLiteral("K=2"), QStringLiteral("N=乙")});
    c.child->OnRowValueChanged({c.Row(QStringLiteral("T"))});
    EXPECT_EQ(frame.PrepareCount(), prepared + 1);
    EXPECT_EQ(c.Rows(), 2);
    c.doc.AddRecord(QStringLiteral("T"), {QStringLiteral("K=3"), QStringLiteral("N=丙")});
    c.child->OnTableRowCountChanged();
    EXPECT_EQ(c.Rows(), 3);
}

TEST(DocChildHarness, SelectingAnItemElsewhereMovesThereAndBlinks)
{
    TCoupledDoc c;
    TFraDocPreview& frame = *c.doc.frame;
    EXPECT_TRUE(c.child->OnCodeNeedBold(c.Row(QStringLiteral("A1"))));
    EXPECT_FALSE(c.child->OnCodeNeedBold(c.Row(QStringLiteral("A3"))));
    EXPECT_TRUE(c.child->OnCodeNeedBold(c.Row(QStringLiteral("YN"))));

    c.child->OnDataRowChanged(c.Row(QStringLiteral("A3")));
    TPreviewDoc::IdleAll();
    EXPECT_EQ(frame.DocPageNo(), 3);
    EXPECT_EQ(frame.Preview()->PageNo(), 3);
    EXPECT_TRUE(frame.HintTimer()->isActive());
    EXPECT_EQ(frame.Pages().Pages[2].Objects[0].FillColor, QStringLiteral("#ffff00"));
    EXPECT_TRUE(c.child->OnCodeNeedBold(c.Row(QStringLiteral("A3"))));
    // The window moved the page itself: the pane is not asked to follow.
    EXPECT_TRUE(c.pane.LocatedCodes.isEmpty());

    // A table follows through its dataset's band; a chapter through its outline or first item.
    c.child->OnDataRowChanged(c.Row(QStringLiteral("A1")));
    TPreviewDoc::IdleAll();
    EXPECT_EQ(frame.Preview()->PageNo(), 1);
    c.child->OnDataRowChanged(c.Row(QStringLiteral("T")));
    TPreviewDoc::IdleAll();
    EXPECT_EQ(frame.Preview()->PageNo(), 3);
    c.child->OnDataRowChanged(c.Row(QStringLiteral("A1"))->SFParent());
    TPreviewDoc::IdleAll();
    EXPECT_EQ(frame.Preview()->PageNo(), 1);

    QList<uint> pages;
    EXPECT_EQ(c.child->OnFindCodePages({QStringLiteral("A3"), QStringLiteral("A2")}, pages), 2);
    EXPECT_EQ(pages, (QList<uint> {1, 3}));
}

TEST(DocChildHarness, ThePaneFollowsThePreviewsPageAtIdle)
{
    TCoupledDoc c;
    TFraDocPreview& frame = *c.doc.frame;
    TPreviewDoc::IdleAll();
    c.pane.CurrCode = QStringLiteral("A1");

    // While the pane edits a row it stays where it is.
    c.pane.RowEditing = true;
    frame.Preview()->SetPageNo(3);
    TPreviewDoc::IdleAll();
    EXPECT_TRUE(c.pane.LocatedCodes.isEmpty());
    EXPECT_EQ(c.pane.InvaliteDataCalls, 0);

    c.pane.RowEditing = false;
    frame.Preview()->SetPageNo(1);
    TPreviewDoc::IdleAll();
    // A1 is shown on page 1: the pane keeps its row, and repaints.
    EXPECT_TRUE(c.pane.LocatedCodes.isEmpty());
    EXPECT_EQ(c.pane.InvaliteDataCalls, 1);
    frame.Preview()->SetPageNo(3);
    EXPECT_TRUE(c.pane.LocatedCodes.isEmpty()); // not before idle
    TPreviewDoc::IdleAll();
    EXPECT_EQ(c.pane.LocatedCodes, QStringList {QStringLiteral("A3")});
    EXPECT_EQ(c.pane.InvaliteDataCalls, 2);

    // Going to a page from the pane highlights its current code there again.
    c.pane.CurrCode = QStringLiteral("A1");
    c.child->OnGotoPage(1);
    TPreviewDoc::IdleAll();
    EXPECT_EQ(frame.Preview()->PageNo(), 1);
}
