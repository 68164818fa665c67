// The real data-items pane coupled to the preview as the child window couples them: typed values
// reach the shown page without a new preparation, table edits prepare again, the selected item
// blinks on its page and the pane follows the preview's page.
#include "doc_child_harness.h"
#include "doc_preview_fixture.h"
#include "uFraData.h"
#include "uFraTableData.h"
#include "uFrmConfirm.h"
#include "uSGrid.h"
#include "uSGridHelper.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QPainter>

#include <gtest/gtest.h>

namespace panes {

// What the child window reads of the real pane.
inline bool PaneRowEditing(const TFraData& APane)
{
    // These three readers must stay in the namespace of TFraData. The harness template calls them
    // unqualified from a header included above them, so argument-dependent lookup is what finds
    // them when the template is instantiated for the real pane.
    return APane.RowEditing();
}
inline QString PaneCurrCode(const TFraData& APane)
{
    // At idle the harness compares this code with the shown page. An empty code, or one that is
    // not on that page, makes it call LocateCode with the page's first variable.
    return APane.CurrCode();
}
inline bool PaneAutoSyncByDoc(const TFraData& APane)
{
    return APane.actAutoSyncByDoc->isChecked();
}

} // namespace panes

using namespace previewdoc;
using panes::TFraData;

namespace {

// A1, E1, A2 and column N of T are what the report shows. The constructor sets YN to 否, which is
// the value that makes XY not applicable and not the one that lifts the hiding of LHT.
const QString kPaneDict = QStringLiteral(R"(
    <章节 名称="投标人">
      <项 数据项代码="A1" 子目名称="名称" 必填="是"/>
      <项 数据项代码="E1" 子目名称="全称"/>
      <项 数据项代码="A2" 子目名称="数量" 数据类型="int"/>
      <项 数据项代码="A3" 子目名称="金额" 数据类型="decimal" 必填="是"/>
      <项 数据项代码="YN" 子目名称="是否联合体"/>
      <项 数据项代码="LHT" 子目名称="联合体名称" 隐藏="是"><隐藏排除 域代码="YN" 域值="是"/></项>
      <项 数据项代码="XY" 子目名称="联合体协议" 不适用条件域="YN" 不适用条件域值="否"/>
    </章节>
    <章节 名称="明细">
      <表 数据表代码="T" 子目名称="明细表">
        <数据列>
          <列 数据列代码="K" 数据列名称="键"/>
          <列 数据列代码="N" 数据列名称="名称"/>
        </数据列>
      </表>
    </章节>)");

// Page 1: A1, E1 and A2; page 2: the records of T.
struct TCoupledPane {
    // The order of these members matters: they are destroyed from the last to the first. The
    // harness goes first, because its destructor still clears callbacks on the preview frame and
    // it holds references to the pane and the file.
    TPreviewDoc doc {kPaneDict};
    std::unique_ptr<TFraData> pane;
    std::unique_ptr<TDocChildHarnessOf<TFraData>> child;

    TCoupledPane()
    {
        doc.Set(QStringLiteral("A1"), QStringLiteral("甲建设"));
        doc.Set(QStringLiteral("A2"), QStringLiteral("3"));
        doc.Set(QStringLiteral("YN"), QStringLiteral("否"));
        // E1 is computed from A1, so with A1 at 乙工程 it reads 乙工程有限公司. One typed value therefore
        // has to change two memos.
        doc.h->UpdatePropRowExpr(
            doc.h->Data()->FindPropRow(QStringLiteral("E1")), QStringLiteral("[A1]有限公司"));
        doc.AddRecord(QStringLiteral("T"), {QStringLiteral("K=1"), QStringLiteral("N=甲")});
        doc.vf().sd.EnableLog = true;
        TReport report;
        TReportBand* first = AddBand(report, AddPage(report, QStringLiteral("P1")));
        AddMemo(report, first, QStringLiteral("[A1]"), QStringLiteral("Name"));
        AddMemo(report, first, QStringLiteral("[E1]"), QStringLiteral("Full"), 30);
        AddMemo(report, first, QStringLiteral("[A2]"), QStringLiteral("Count"), 60);
        TReportPage* second = AddPage(report, QStringLiteral("P2"));
        // This memo has no text of its own and takes field N of T. Its band is bound to T and
        // yields one "Row" object for a record, which is what Rows() counts.
        TReportMemoView* row = AddMemo(report, AddBand(report, second, bkMasterData, 24, QStringLiteral("T")),
            {}, QStringLiteral("Row"));
        row->DataSetName = QStringLiteral("T");
        row->DataField = QStringLiteral("N");
        doc.Open(report);

        pane = std::make_unique<TFraData>(nullptr, &doc.sys);
        pane->resize(420, 480);
        // The harness installs its preview callbacks here, after Open, so page changes raised
        // while the report was opening are not counted by it.
        child = std::make_unique<TDocChildHarnessOf<TFraData>>(*doc.frame, *doc.h, *pane);
        auto* c = child.get();
        pane->OnRowValueChanged
            = [c](TFraData*, const QList<TSFRowItem*>& rows) { c->OnRowValueChanged(rows); };
        pane->OnTableRowCountChanged = [c](TFraData*, TSFRowItem*) { c->OnTableRowCountChanged(); };
        // Following a row dereferences it, so the handler does nothing while the pane has no
        // selected row.
        pane->OnDataRowChanged = [c](TFraData* p) {
            if (TSFRowItem* row = p->SelectedRow())
                c->OnDataRowChanged(row);
        };
        pane->OnDataFieldChanged = [c](TFraData* p) {
            if (TSFRowItem* row = p->SelectedRow())
                c->OnDataFieldChanged(row);
        };
        // The answer goes back through the reference: an item is bold when its code is on the
        // current page, a table when one of its variable columns is.
        pane->OnCodeNeedBold = [c](TFraData*, TSFRowItem* row, bool& bold) { bold = c->OnCodeNeedBold(row); };
        pane->OnFindCodePages = [c](TFraData*, const QStringList& codes, QList<uint>& pages, int& count) {
            count = c->OnFindCodePages(codes, pages);
        };
        pane->OnGotoPage = [c](TFraData*, int page) { c->OnGotoPage(page); };
        pane->OnAutoLocateChanged = [c](TFraData*) { c->OnAutoLocateChanged(); };
        // Loading waits until the handlers are set, so whatever it raises already reaches the
        // harness.
        pane->LoadData(doc.h);
        grid::TSGridUtils::ExpandAll(pane->grdData);
        pane->show();
    }
    TSFRowItem* Row(const QString& code) { return doc.h->Data()->FindPropRow(code); }
    // Looks at the last page alone. That is enough while the records of T fit on page 2; with more
    // pages the count would leave out earlier rows.
    int Rows()
    {
        int count = 0;
        for (const TPreparedObject& object : doc.frame->Pages().Pages.back().Objects)
            count += object.TemplateName == QLatin1String("Row");
        return count;
    }
};

TEST(DataPaneCoupling, TypedValuesRepaintAndTableEditsPrepareAgain)
{
    TCoupledPane c;
    TFraDocPreview& frame = *c.doc.frame;
    const int prepared = frame.PrepareCount();
    // The edit arrives at OnRowValueChanged with no table among the rows, so the harness pushes
    // the values and invalidates the preview without a refresh. That is why PrepareCount must stay
    // as it was.
    c.pane->SetFieldEditText(c.Row(QStringLiteral("A1")), QStringLiteral("乙工程"));
    EXPECT_EQ(c.doc.MemoText(1, QStringLiteral("Name")), QStringLiteral("乙工程"));
    EXPECT_EQ(c.doc.MemoText(1, QStringLiteral("Full")), QStringLiteral("乙工程有限公司"))
        << "the item using it follows";
    EXPECT_EQ(frame.PrepareCount(), prepared);
    EXPECT_EQ(c.child->ValueChangedEvents, 1);

    ASSERT_EQ(c.Rows(), 1);
    // Queued before ShowAsTable, since it has to act on the dialog which that call opens. The new
    // record goes into the dialog's TempData, and pressing OK hands it to the document.
    c.doc.dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* table = dialog.findChild<panes::TFraTableData*>();
        TSFRowItem* added = table->TempData()->Root()->Add(table->TempData()->TempDef());
        table->TempData()->WriteField(added, QStringLiteral("K"), QStringLiteral("2"));
        table->TempData()->WriteField(added, QStringLiteral("N"), QStringLiteral("乙"));
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    EXPECT_TRUE(c.pane->ShowAsTable(c.Row(QStringLiteral("T"))));
    // A changed table row and a changed row count both start a refresh, so the test asks for
    // growth and not for one exact number.
    EXPECT_GT(frame.PrepareCount(), prepared);
    EXPECT_EQ(c.Rows(), 2);
}

TEST(DataPaneCoupling, SelectedItemsBlinkAndThePaneFollowsThePage)
{
    TCoupledPane c;
    TFraDocPreview& frame = *c.doc.frame;
    TPreviewDoc::IdleAll();
    grid::TSGrid& grid = *c.pane->grdData;
    // A2 is on page 1, which is already shown. The harness then starts the hint on the current
    // page and does not look for another one, so the page number stays 1.
    grid.GoToCell(TFraData::kValueCol, c.pane->GridRowOf(c.Row(QStringLiteral("A2"))), true, true);
    TPreviewDoc::IdleAll();
    EXPECT_EQ(frame.Preview()->PageNo(), 1);
    EXPECT_TRUE(frame.HintTimer()->isActive()) << "the item blinks on its page";

    // Bold codes: those on the current page, and their chapter.
    TxFontRec font;
    TxDrawBackParam back;
    const int a1 = c.pane->GridRowOf(c.Row(QStringLiteral("A1")));
    // Grid rows run one ahead of the view list: grid row 1 is item 0.
    IBasicRow* obj = grid.ViewList()->Items(a1 - 1);
    // Asks for the drawing font without painting. The code column is used because its font depends
    // on OnCodeNeedBold.
    grid.GetDrawParam(obj, grid.GetBindField(obj, TFraData::kCodeCol).Get(), false, back, font, a1, 1);
    EXPECT_EQ(font.Style & 1, 1);

    // The preview's page moves: at idle the pane selects the page's first variable.
    frame.Preview()->SetPageNo(2);
    // The page change itself sets just a flag. The idle handler then finds that A2 is not on page
    // 2 and locates the first variable there, T.
    TPreviewDoc::IdleAll();
    EXPECT_EQ(c.pane->CurrCode(), QStringLiteral("T"));

    // With the action unchecked a page change no longer sets the flag, so T stays current although
    // page 1 does not show it.
    c.pane->actAutoSyncByDoc->setChecked(false);
    frame.Preview()->SetPageNo(1);
    TPreviewDoc::IdleAll();
    EXPECT_EQ(c.pane->CurrCode(), QStringLiteral("T")) << "following is off";
}

TEST(DataPaneCoupling, Screenshot)
{
    TCoupledPane c;
    TPreviewDoc::IdleAll();
    c.pane->actShowHideCodes->setChecked(true);
    c.pane->RefreshGridFilter();
    grid::TSGridUtils::ExpandAll(c.pane->grdData);
    // The row of A1 is looked up after the filter and the expansion, as both can change which rows
    // the grid has.
    c.pane->grdData->GoToCell(
        TFraData::kValueCol, c.pane->GridRowOf(c.Row(QStringLiteral("A1"))), true, true);
    TPreviewDoc::IdleAll();
    QApplication::processEvents();
    const QPixmap left = c.pane->grab();
    const QPixmap right = c.doc.frame->grab();
    QPixmap picture(left.width() + right.width(), std::max(left.height(), right.height()));
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width(), 0, right);
    painter.end();
    const QString folder = testsupport::ArtifactFolder() + QStringLiteral("/pane");
    QDir().mkpath(folder);
    // Checks that the picture could be written, not what it shows.
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/harness.png")));
}

} // namespace
