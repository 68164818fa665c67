// The template designer window driven as a user does: bands added from the menu, a memo placed
// from the palette and bound from the data tree, moved by key and mouse, resized by its handle,
// properties typed into the inspector, cut/copy/paste, the save check, the close query as the
// preview answers it, and the two batch-copy actions. Screenshots of the designer.
#include "uDialogContainer.h"
#include "uDialogUtils.h"
#include "uFrmReportDesigner.h"
#include "uReportDesignCanvas.h"
#include "uReportInspector.h"
#include "uReportXml.h"
#include "ui/dialog_test_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// One table of two records with the fields 名称 and 金额.
class TTableDataSet : public TReportDataSet {
public:
    // This name ties the data set to its uses below: the node T in the data tree, DataSetName of
    // the table band and expressions such as [T."金额"].
    TTableDataSet() { SetUserName(u"T"_s); }
    void First() override { FIndex = 0; }
    void Next() override { ++FIndex; }
    void Prior() override { --FIndex; }
    // FIndex runs over 0 and 1 and stands at 2 after the last record, which agrees with
    // RecordCount(). Change both together.
    bool Eof() override { return FIndex >= 2; }
    int RecordCount() override { return 2; }
    int FieldsCount() override { return 2; }
    void GetFieldList(QStringList& AList) override { AList = {u"名称"_s, u"金额"_s}; }
    // The value is the record's index whatever the field: 0 in the first record, 1 in the second.
    TSVariant GetValue(const QString&) override { return TSVariant(FIndex); }
    int GetDisplayWidth(const QString&) override { return 100; }
    TReportFieldType GetFieldType(const QString&) override { return fftString; }

private:
    int FIndex = 0;
};

// A report of two pages "封面" and "正文"; the body has a header with a title memo.
struct TDesignFixture {
    // Declared before Report, which is given its address: members are destroyed in reverse order,
    // so the data set outlives the report.
    TTableDataSet Table;
    TReport Report;
    // Answers the message boxes and modal dialogs the designer opens and records them, so a test
    // can queue the answers first and read the texts afterwards.
    ui::TScriptedDialogs Dialogs;
    QByteArray Saved;
    int Saves = 0;
    // The cover is Page(0) and has no band; the body is Page(1). The tests rely on these indexes,
    // and on Title starting at the left edge with a width of 400 in a header 40 high.
    TDesignFixture()
    {
        Report.AddDataSet(&Table);
        Report.SetVariable(u"XMMC"_s, TSVariant(u"某某道路改造工程"_s));
        Report.Rename(Report.AddPage(), u"封面"_s);
        TReportPage* body = Report.AddPage();
        Report.Rename(body, u"正文"_s);
        TReportBand* header = Report.AddBand(body, bkPageHeader);
        header->Height = 40;
        auto* title = static_cast<TReportMemoView*>(Report.AddView(header, u"Memo"_s));
        Report.Rename(title, u"Title"_s);
        title->Text = u"[XMMC] 招标文件"_s;
        title->Left = 0;
        title->Width = 400;
        title->Height = 28;
        title->FontSize = 14;
        title->FontBold = true;
    }
    // The handler captures this fixture, so the fixture must outlive the designer that holds the
    // events. The tests ensure it by declaring the fixture first.
    TReportDesignerEvents Events()
    {
        TReportDesignerEvents events;
        // Saving goes to memory: the XML is kept in Saved and the call is counted, so a test can
        // tell a refused save from one that reached the handler. The handler clears the modified
        // mark itself and returns true for success.
        events.OnSaveReport = [this](IReportDesignerForm& AForm, bool) {
            Saved = SaveReportToXml(AForm.Report());
            ++Saves;
            AForm.SetModified(false);
            return true;
        };
        return events;
    }
};

// The designer over the fixture's report, shown on the body page.
struct TOpenDesigner {
    // The form edits the fixture's report itself, not a copy, so the tests read the results
    // straight from doc.Report.
    TFrmReportDesigner Form;
    explicit TOpenDesigner(TDesignFixture& AFixture)
        : Form(AFixture.Report, TReportDesignerSettings {})
    {
        Form.SetEvents(AFixture.Events());
        Form.show();
        Form.SelectPage(AFixture.Report.Page(1));
        // Lets the pending show and layout events run before a test takes pixel positions from the
        // canvas.
        QApplication::processEvents();
    }
    TReportDesignCanvas& Canvas() { return *Form.Canvas(); }
    // The centre in whole pixels of the canvas, as QTest needs it. It follows the layout of the
    // moment, so take it again after a view has moved.
    QPoint Centre(const TReportComponent* AView) { return Canvas().ViewRect(AView).center().toPoint(); }
};

// Returns the first band of the kind in child order, or null when the page has none. The cast is
// checked because a page's children need not be bands.
TReportBand* BandOf(TReportPage* APage, TReportBandKind AKind)
{
    for (int i = 0; i < APage->ChildCount(); ++i)
        if (auto* band = dynamic_cast<TReportBand*>(APage->Child(i)); band && band->Kind == AKind)
            return band;
    return nullptr;
}

// Looks two levels deep and compares the text of column 0, as column 1 holds other text such as a
// function's declaration. Returns null when either name is not found.
QTreeWidgetItem* TreeItem(QTreeWidget& tree, const QString& parent, const QString& child)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (tree.topLevelItem(i)->text(0) == parent)
            for (int j = 0; j < tree.topLevelItem(i)->childCount(); ++j)
                if (tree.topLevelItem(i)->child(j)->text(0) == child)
                    return tree.topLevelItem(i)->child(j);
    return nullptr;
}

} // namespace

TEST(ReportDesigner, AddABandPlaceAMemoBindItSaveAndReloadTheSameTemplate)
{
    TDesignFixture doc;
    TOpenDesigner designer(doc);
    EXPECT_EQ(designer.Form.PageTabs()->tabText(designer.Form.PageTabs()->currentIndex()), u"正文"_s);
    // Opening the report and choosing a page must not count as a change.
    EXPECT_FALSE(designer.Form.Modified());

    designer.Form.ActionByText(u"添加主数据"_s)->trigger();
    TReportBand* data = BandOf(doc.Report.Page(1), bkMasterData);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(designer.Form.Modified());
    EXPECT_EQ(designer.Form.windowTitle(), u"模板设计器 *"_s);

    // The palette's "文本", then a click on the band places a memo in the default font.
    designer.Form.ActionByText(u"文本"_s)->trigger();
    // The new band is the last one laid out, below the header; the assertion after it makes sure
    // of that before the click uses its area.
    const TReportDesignCanvas::TBandSlot slot = designer.Canvas().BandSlots().back();
    ASSERT_EQ(slot.Band, data);
    QTest::mouseClick(
        &designer.Canvas(), Qt::LeftButton, {}, (slot.Area.topLeft() + QPointF(40, 10)).toPoint());
    ASSERT_EQ(data->ChildCount(), 1);
    auto* memo = static_cast<TReportMemoView*>(data->Child(0));
    EXPECT_EQ(memo->Name(), u"Memo1"_s);
    EXPECT_EQ(memo->FontName, u"Arial"_s);
    // At 96 pixels and 72 points to the inch, 13 * 72 / 96 = 9.75 points.
    EXPECT_DOUBLE_EQ(memo->FontSize, 9.75); // 13 pixels
    EXPECT_EQ(designer.Canvas().Selection(), QList<TReportComponent*> {memo});
    // The palette choice is used up by one placement, so the next click on the canvas selects
    // instead of adding another memo.
    EXPECT_TRUE(designer.Canvas().InsertClass.isEmpty());

    // The data tree binds it: a field, then a variable at the cursor.
    QTreeWidgetItem* field = TreeItem(*designer.Form.DataTree(), u"T"_s, u"金额"_s);
    ASSERT_NE(field, nullptr);
    // No target is passed: the insertion goes to the selected view, here the memo just placed. The
    // second insertion goes behind the first and does not replace it.
    designer.Form.InsertFromDataTree(field);
    EXPECT_EQ(memo->Text, u"[T.\"金额\"]"_s);
    designer.Form.InsertFromDataTree(TreeItem(*designer.Form.DataTree(), u"变量"_s, u"XMMC"_s));
    EXPECT_EQ(memo->Text, u"[T.\"金额\"][XMMC]"_s);
    QTreeWidgetItem* function = TreeItem(*designer.Form.DataTree(), u"扩展"_s, u"IfEmptyThen"_s);
    if (function) { // the extension functions come with the program that registers them
        EXPECT_EQ(function->text(1), u"function IfEmptyThen(const ADefValue, AThenValue: string): string"_s);
    }

    // A property typed into the inspector.
    ASSERT_TRUE(designer.Form.Inspector()->SetValue(u"HAlign"_s, u"Right"_s));
    EXPECT_EQ(memo->HAlign, haRight);

    // The save calls the fixture's handler, which fills doc.Saved for the reload below.
    ASSERT_TRUE(designer.Form.Save(false));
    EXPECT_FALSE(designer.Form.Modified());
    TReport reloaded;
    LoadReportFromXml(reloaded, doc.Saved);
    EXPECT_TRUE(reloaded.Errors().isEmpty());
    // Loading and saving again must give the same bytes, so a property lost or written differently
    // on the way shows up here without being named.
    EXPECT_EQ(SaveReportToXml(reloaded), doc.Saved);
    auto* back = dynamic_cast<TReportMemoView*>(reloaded.FindObject(u"Memo1"_s));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Text, u"[T.\"金额\"][XMMC]"_s);
    EXPECT_EQ(back->Parent()->Name(), data->Name());
}

TEST(ReportDesigner, KeysAndMouseMoveAndResizeWithTheGridAndMarkTheDesignModified)
{
    TDesignFixture doc;
    TOpenDesigner designer(doc);
    auto* title = static_cast<TReportMemoView*>(doc.Report.FindObject(u"Title"_s));
    // Selecting by a click also checks the way to the side panels: the inspector and the memo
    // editor must follow the canvas.
    QTest::mouseClick(&designer.Canvas(), Qt::LeftButton, {}, designer.Centre(title));
    ASSERT_EQ(designer.Canvas().Selection(), QList<TReportComponent*> {title});
    EXPECT_EQ(designer.Form.Inspector()->Object(), title);
    EXPECT_EQ(designer.Form.MemoEditor()->toPlainText(), u"[XMMC] 招标文件"_s);

    // A plain arrow key moves by one report unit, Shift with an arrow changes the size by one (400
    // to 401), and Ctrl with an arrow moves by a whole grid step.
    QTest::keyClick(&designer.Canvas(), Qt::Key_Right);
    QTest::keyClick(&designer.Canvas(), Qt::Key_Down);
    EXPECT_DOUBLE_EQ(title->Left, 1);
    EXPECT_DOUBLE_EQ(title->Top, 1);
    EXPECT_TRUE(designer.Form.Modified());
    QTest::keyClick(&designer.Canvas(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(title->Width, 401);
    const double grid = designer.Canvas().GridMM * ReportUnitsPerMM;
    QTest::keyClick(&designer.Canvas(), Qt::Key_Left, Qt::ControlModifier);
    // The step is counted from the present place: 1 becomes 1 - grid and is not rounded to a grid
    // line, unlike the drag below.
    EXPECT_DOUBLE_EQ(title->Left, 1 - grid);

    // A drag snaps the view to the grid.
    title->Left = 0;
    title->Top = 0;
    // The two fields were written past the canvas, so it must lay out again before the view's
    // rectangle is read for the mouse.
    designer.Canvas().Relayout();
    QPoint from = designer.Centre(title);
    QTest::mousePress(&designer.Canvas(), Qt::LeftButton, {}, from);
    QTest::mouseMove(&designer.Canvas(), from + QPoint(50, 3));
    QTest::mouseRelease(&designer.Canvas(), Qt::LeftButton, {}, from + QPoint(50, 3));
    // The mouse moves in pixels: dividing by the zoom gives report units, which are rounded to the
    // nearest grid line. With a zoom of 1 and a grid of 8, say, 50 / 8 = 6.25 becomes 6 steps, or
    // 48 units. The 3 pixels downwards round back to 0.
    EXPECT_NEAR(title->Left, std::round(50 / designer.Canvas().Zoom() / grid) * grid, 1e-9);
    EXPECT_NEAR(title->Top, 0, 1e-9);
    // The lower right handle resizes.
    const QPoint corner = designer.Canvas().ViewRect(title).bottomRight().toPoint();
    const double width = title->Width;
    QTest::mousePress(&designer.Canvas(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(&designer.Canvas(), corner + QPoint(-60, 0));
    QTest::mouseRelease(&designer.Canvas(), Qt::LeftButton, {}, corner + QPoint(-60, 0));
    // The handle moves by 60 pixels and the check asks for a loss of just over 50 units, which
    // leaves room for rounding.
    EXPECT_LT(title->Width, width - 50);

    // A rubber band over two views selects both; Shift+click takes one out; Delete removes.
    TReportBand* header = static_cast<TReportBand*>(title->Parent());
    TReportView* second = doc.Report.AddView(header, u"Memo"_s);
    // Placed well to the right of the title, so that a click on its centre cannot hit the title.
    second->Left = 500;
    second->Width = 100;
    second->Height = 20;
    designer.Canvas().Relayout();
    const QRectF area = designer.Canvas().BandSlots().front().Area;
    // The press lies 8 pixels left of the band, where there is no view. On a view it would start a
    // move and not a rubber band.
    const QPoint start = (area.topLeft() + QPointF(-8, 2)).toPoint();
    QTest::mousePress(&designer.Canvas(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&designer.Canvas(), area.bottomRight().toPoint());
    QTest::mouseRelease(&designer.Canvas(), Qt::LeftButton, {}, area.bottomRight().toPoint());
    EXPECT_EQ(designer.Canvas().Selection().size(), 2);
    QTest::mouseClick(&designer.Canvas(), Qt::LeftButton, Qt::ShiftModifier, designer.Centre(second));
    EXPECT_EQ(designer.Canvas().Selection(), QList<TReportComponent*> {title});
    // Delete works on what is still selected, the title. Its pointer must not be used from here
    // on; the test goes on with the header.
    QTest::keyClick(&designer.Canvas(), Qt::Key_Delete);
    EXPECT_EQ(doc.Report.FindObject(u"Title"_s), nullptr);
    EXPECT_EQ(header->ChildCount(), 1);

    // The band's lower edge drags its height.
    const QRectF band = designer.Canvas().BandSlots().front().Area;
    // The bottom of the band's area is where its height is grabbed. At a zoom of 1 the drag gives
    // 40 + 40 = 80, and the bound of 70 below leaves room for rounding.
    const QPoint edge(int(band.center().x()) - 200, int(band.bottom()));
    QTest::mousePress(&designer.Canvas(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(&designer.Canvas(), edge + QPoint(0, 40));
    QTest::mouseRelease(&designer.Canvas(), Qt::LeftButton, {}, edge + QPoint(0, 40));
    EXPECT_GT(header->Height, 70);
}

// A drag paints the rest of the page once and only the moved view on each frame: every frame
// looks as a full repaint with the view at that place does.
TEST(ReportDesigner, AFrameOfADragLooksAsAFullRepaint)
{
    TDesignFixture doc;
    TOpenDesigner designer(doc);
    TReportDesignCanvas& canvas = designer.Canvas();
    auto* title = static_cast<TReportMemoView*>(doc.Report.FindObject(u"Title"_s));
    const QPoint from = designer.Centre(title);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, from);
    QImage duringDrag;
    for (int step = 1; step <= 3; ++step) {
        QTest::mouseMove(&canvas, from + QPoint(40 * step, 0));
        // Grabbing makes the canvas paint while the button is still down. The last of the three
        // frames, 120 pixels from the start, is the one kept.
        duringDrag = canvas.grab().toImage();
    }
    // The release comes at the place of the last move, so the view must not shift any more;
    // otherwise the two pictures would show different places.
    const double left = title->Left;
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, from + QPoint(120, 0));
    ASSERT_DOUBLE_EQ(title->Left, left);
    // Without a real move the comparison of the pictures would prove nothing.
    ASSERT_GT(left, 0);
    EXPECT_EQ(canvas.grab().toImage(), duringDrag);
}

TEST(ReportDesigner, TheInspectorRefusesBadValuesAndTakesNamesOnlyWhenFree)
{
    TDesignFixture doc;
    TOpenDesigner designer(doc);
    auto* title = doc.Report.FindObject(u"Title"_s);
    designer.Canvas().SetSelection({title});
    TReportInspector& inspector = *designer.Form.Inspector();
    // One input for the inspector and whether it must be taken. The accepted cases come last, as
    // they change the view.
    struct TCase {
        QString Prop, Text;
        bool Ok;
    };
    const TCase cases[] = {
        {u"Width"_s, u"-5"_s, false},
        {u"Width"_s, u"abc"_s, false},
        {u"HAlign"_s, u"Middle"_s, false},
        {u"FontBold"_s, u"yes"_s, false},
        {u"Name"_s, u"正文"_s, false}, // the page's name
        {u"Name"_s, u" "_s, false},
        {u"Width"_s, u"250.5"_s, true},
        {u"Name"_s, u"标题"_s, true},
    };
    for (const TCase& c : cases) {
        const auto before = title->PropList();
        // Cleared before each case, so that the mark seen afterwards comes from this input alone:
        // a refused value must leave both the properties and the mark as they were.
        designer.Form.SetModified(false);
        EXPECT_EQ(inspector.SetValue(c.Prop, c.Text), c.Ok)
            << c.Prop.toStdString() << "=" << c.Text.toStdString();
        EXPECT_EQ(designer.Form.Modified(), c.Ok);
        if (!c.Ok) {
            EXPECT_EQ(title->PropList(), before);
        }
    }
    EXPECT_EQ(title->Name(), u"标题"_s);
    EXPECT_DOUBLE_EQ(static_cast<TReportMemoView*>(title)->Width, 250.5);
    // One message for each of the six refused inputs, none for the two accepted ones.
    EXPECT_EQ(doc.Dialogs.Messages.size(), 6u);

    // Input typed into a cell and not yet confirmed is committed on request.
    const int row = inspector.RowOf(u"Tag"_s);
    ASSERT_GE(row, 0);
    QTableWidget* table = inspector.Table();
    table->setCurrentCell(row, 1);
    table->editItem(table->item(row, 1));
    // The open cell editor is a child of the table's viewport. Text set in it stays there until it
    // is committed, which is the state this check needs.
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(u"42"_s);
    designer.Form.CommitPendingInput();
    EXPECT_EQ(static_cast<TReportMemoView*>(title)->Tag, 42);
}

TEST(ReportDesigner, CopyAndPasteBetweenPagesWithUniqueNamesAndForeignTextRefused)
{
    TDesignFixture doc;
    TOpenDesigner designer(doc);
    auto* title = doc.Report.FindObject(u"Title"_s);
    designer.Canvas().SetSelection({title});
    // Title stays in the report after copying, so the pasted view cannot keep that name and
    // becomes Memo1.
    designer.Form.CopySelection();
    designer.Form.Paste(); // the same band: a second, renamed and shifted
    TReportBand* header = static_cast<TReportBand*>(title->Parent());
    ASSERT_EQ(header->ChildCount(), 2);
    EXPECT_EQ(header->Child(1)->Name(), u"Memo1"_s);
    EXPECT_GT(static_cast<TReportView*>(header->Child(1))->Left, 0);

    // Cut, then paste onto the cover page's new band: the name comes back.
    designer.Canvas().SetSelection({title});
    designer.Form.CutSelection();
    // Cutting frees the name, which is why the paste below can bring Title back unchanged.
    EXPECT_EQ(doc.Report.FindObject(u"Title"_s), nullptr);
    designer.Form.PageTabs()->setCurrentIndex(0);
    // The cover has no band yet, and a view needs one to be pasted into.
    designer.Form.ActionByText(u"添加报表标题"_s)->trigger();
    designer.Form.Paste();
    TReportComponent* moved = doc.Report.FindObject(u"Title"_s);
    ASSERT_NE(moved, nullptr);
    // The parent of a view is its band, and the band's parent is the page.
    EXPECT_EQ(moved->Parent()->Parent(), doc.Report.Page(0));
    EXPECT_EQ(static_cast<TReportMemoView*>(moved)->Text, u"[XMMC] 招标文件"_s);

    // Foreign text: the loader's reason, nothing pasted.
    const int before = int(doc.Report.AllObjects().size());
    // The designer pastes from the system clipboard, so text set there stands for a copy made in
    // another program.
    QApplication::clipboard()->setText(u"投标报价 12345"_s);
    designer.Form.Paste();
    // Well-formed XML is refused too; here a page and a band share the name A.
    QApplication::clipboard()->setText(u"<Report><Page Name=\"A\"><Band Name=\"A\"/></Page></Report>"_s);
    designer.Form.Paste();
    ASSERT_EQ(doc.Dialogs.Messages.size(), 2u);
    EXPECT_TRUE(doc.Dialogs.Messages[0].Text.startsWith(u"模板文件不可识别或已损坏！"_s))
        << doc.Dialogs.Messages[0].Text.toStdString();
    EXPECT_EQ(int(doc.Report.AllObjects().size()), before);
}

TEST(ReportDesigner, ASaveWithDuplicateNamesIsListedAndRefused)
{
    TDesignFixture doc;
    TReportBand* header = BandOf(doc.Report.Page(1), bkPageHeader);
    // AddLoaded() takes the name as it is, although Title exists: TITLE differs in case alone and
    // counts as the same name. The inspector would have refused it.
    doc.Report.AddLoaded(header, std::make_unique<TReportMemoView>(), u"TITLE"_s);
    TOpenDesigner designer(doc);
    EXPECT_FALSE(designer.Form.Save(false));
    // The check comes before the handler, so a refused design never reaches the save.
    EXPECT_EQ(doc.Saves, 0);
    ASSERT_EQ(doc.Dialogs.Messages.size(), 1u);
    EXPECT_TRUE(doc.Dialogs.Messages[0].Text.contains(u"名称重复：TITLE"_s));
    // Closing it modified offers only to leave it unsaved: No stays, Yes closes unsaved.
    designer.Form.SetEvents({});
    // With no events set, the form asks its own question at closing.
    designer.Form.SetModified(true);
    doc.Dialogs.MessageAnswers = {ui::mrNo};
    designer.Form.close();
    EXPECT_TRUE(designer.Form.isVisible());
    ASSERT_EQ(doc.Dialogs.Messages.size(), 2u);
    EXPECT_TRUE(doc.Dialogs.Messages[1].Text.contains(u"关闭将放弃修改"_s));
    // The handlers must be back before the last save, or it would not reach the fixture's counter.
    designer.Form.SetEvents(doc.Events());
    // Renamed, it saves.
    designer.Canvas().SetSelection({doc.Report.FindObject(u"Title"_s)});
    // One of the two views gets a free name, Title2, and that is enough to clear the list of
    // CheckDesign().
    designer.Form.Inspector()->SetValue(u"Name"_s, u"Title2"_s);
    EXPECT_TRUE(designer.Form.CheckDesign().isEmpty());
    EXPECT_TRUE(designer.Form.Save(false));
    EXPECT_EQ(doc.Saves, 1);
}

TEST(ReportDesigner, ThePreviewsRunShowsItsPageAsksAtClosingAndKeepsOnlyASavedDesign)
{
    TDesignFixture doc;
    // A body worth a picture: a table band bound to T and a page footer.
    TReportPage* body = doc.Report.Page(1);
    TReportBand* rows = doc.Report.AddBand(body, bkMasterData);
    rows->DataSetName = u"T"_s;
    rows->Height = 28;
    const QStringList texts {u"[T.\"名称\"]"_s, u"[T.\"金额\"]"_s};
    // Two cells side by side: the first from 0 to 360, the second from 360 to 720 and aligned to
    // the right.
    for (int i = 0; i < 2; ++i) {
        auto* cell = static_cast<TReportMemoView*>(doc.Report.AddView(rows, u"Memo"_s));
        cell->Text = texts[i];
        cell->Left = i * 360;
        cell->Width = 360;
        cell->Height = 24;
        cell->HAlign = i == 1 ? haRight : haLeft;
    }
    TReportBand* footer = doc.Report.AddBand(body, bkPageFooter);
    footer->Height = 30;
    auto* pageNo = static_cast<TReportMemoView*>(doc.Report.AddView(footer, u"Memo"_s));
    pageNo->Text = u"第 [Page#] 页"_s;
    pageNo->Width = 718;
    pageNo->Height = 22;
    pageNo->HAlign = haCenter;
    doc.Report.AddView(footer, u"Line"_s)->Width = 718;
    // The events as the preview installs them: the shown page by name, the close question.
    QString fileName;
    int kept = 0;
    TReportDesignerEvents events = doc.Events();
    events.OnShow = [](IReportDesignerForm& AForm) { AForm.SelectPage(AForm.Report().Page(1)); };
    // Input still open in a cell is committed first, so that it counts as a change. An unmodified
    // design closes without a question; otherwise Yes and No let the window close and Cancel keeps
    // it open. Yes is merely counted in kept here.
    events.OnCloseQuery = [&](IReportDesignerForm& AForm) {
        AForm.CommitPendingInput();
        if (!AForm.Modified())
            return true;
        const int answer = ui::TDialogUtils::Show(
            u"模板已被修改，关闭前是否保存模板？"_s, u"提示"_s, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
        if (answer == ui::mrYes)
            ++kept;
        return answer == ui::mrYes || answer == ui::mrNo;
    };
    TReportDesignerWindow window(TReportDesignerSettings {});
    // One answer for each of the two Close() calls in the action below, in this order.
    doc.Dialogs.MessageAnswers = {ui::mrCancel, ui::mrNo};
    // Runs inside DesignReport(), while the designer is open as a modal dialog. The form exists
    // for that time alone, and window.Form() is null again afterwards.
    doc.Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        TFrmReportDesigner* form = window.Form();
        ASSERT_EQ(form, &dialog);
        EXPECT_EQ(form->CurrentPage(), doc.Report.Page(1));
        EXPECT_EQ(form->FileName(), u"投标文件模板"_s);
        form->Canvas()->SetSelection({doc.Report.FindObject(u"Title"_s)});
        QTest::keyClick(form->Canvas(), Qt::Key_Down);
        EXPECT_TRUE(form->Modified());
        form->resize(1280, 800);
        QApplication::processEvents();
        uitest::Shot(*form, u"report_designer"_s);
        window.Close(); // Cancel: stays
        EXPECT_TRUE(form->isVisible());
        window.Close(); // No: closes
        EXPECT_FALSE(form->isVisible());
    });
    window.DesignReport(doc.Report, u"投标文件模板"_s, events);
    EXPECT_EQ(window.Form(), nullptr);
    ASSERT_EQ(doc.Dialogs.Messages.size(), 2u);
    EXPECT_EQ(doc.Dialogs.Messages[0].Text, u"模板已被修改，关闭前是否保存模板？"_s);
    // Neither answer was Yes, so the design was not kept and the save handler was not called.
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(doc.Saves, 0);
    EXPECT_EQ(doc.Dialogs.ModalTitles, QStringList {u"模板设计器 - 投标文件模板"_s});
}

TEST(ReportDesigner, PagesAreAddedRenamedMovedAndDeleted)
{
    TDesignFixture doc;
    TOpenDesigner designer(doc);
    // The new page goes to the end, index 2, and becomes the current one, in A4 width with margins
    // of 10 mm.
    TReportPage* page = designer.Form.NewPage();
    EXPECT_EQ(doc.Report.PageCount(), 3);
    EXPECT_DOUBLE_EQ(page->PaperWidth, 210);
    EXPECT_DOUBLE_EQ(page->LeftMargin, 10);
    EXPECT_EQ(designer.Form.CurrentPage(), page);
    doc.Dialogs.ModalActions.clear();
    // The input box is a modal window of the dialog kit: type the name and press OK.
    doc.Dialogs.ModalActions.push_back([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>()->setText(u"附录"_s);
        // Command 1 is the OK button of the input box.
        static_cast<ui::TDialogContainer&>(dialog).CmdExec(1);
    });
    designer.Form.RenameCurrentPage();
    EXPECT_EQ(page->Name(), u"附录"_s);
    EXPECT_EQ(designer.Form.PageTabs()->tabText(2), u"附录"_s);
    // Moves the page one place to the left, from index 2 to 1; it stays the current page although
    // its index changes.
    designer.Form.MoveCurrentPage(-1);
    EXPECT_EQ(doc.Report.Page(1), page);
    EXPECT_EQ(designer.Form.CurrentPage(), page);
    // Page settings: A3 landscape with wider margins.
    doc.Dialogs.ModalActions.push_back([](QDialog& dialog) {
        // The controls are found by type and position: the first list is the paper, the second the
        // orientation, and the third number box the left margin. A change to the order of the
        // controls in the dialog breaks this action.
        auto combos = dialog.findChildren<QComboBox*>();
        ASSERT_EQ(combos.size(), 2);
        EXPECT_EQ(combos[0]->currentIndex(), 0); // A4
        combos[0]->setCurrentIndex(1);
        combos[1]->setCurrentIndex(1);
        dialog.findChildren<QDoubleSpinBox*>().at(2)->setValue(25);
        uitest::Shot(dialog, u"page_settings"_s);
        dialog.accept();
    });
    EXPECT_TRUE(designer.Form.EditPageSettings());
    // Landscape does not swap the stored size: A3 stays 297 by 420 and Orientation tells the
    // difference. The canvas does the turning, so its paper is 420 mm wide in the check below.
    EXPECT_DOUBLE_EQ(page->PaperWidth, 297);
    EXPECT_DOUBLE_EQ(page->PaperHeight, 420);
    EXPECT_EQ(page->Orientation, roLandscape);
    EXPECT_DOUBLE_EQ(page->LeftMargin, 25);
    EXPECT_NEAR(
        designer.Canvas().PaperRect().width(), 420 * ReportUnitsPerMM * designer.Canvas().Zoom(), 1e-6);
    // Deleting a page asks first; Yes lets it go, and the page and its tab disappear together.
    doc.Dialogs.MessageAnswers = {ui::mrYes};
    designer.Form.DeleteCurrentPage();
    EXPECT_EQ(doc.Report.PageCount(), 2);
    EXPECT_EQ(designer.Form.PageTabs()->count(), 2);
}

TEST(ReportDesigner, TheEditMenuEndsWithTheTwoBatchCopyActions)
{
    TDesignFixture doc;
    TOpenDesigner designer(doc);
    // The second menu of the bar is taken by position, so a menu put in before it would break this
    // test.
    QMenu* edit = designer.Form.MenuBar()->actions().at(1)->menu();
    ASSERT_NE(edit, nullptr);
    const QList<QAction*> actions = edit->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    EXPECT_EQ(actions[actions.size() - 2]->text(), u"批量复制页眉"_s);
    EXPECT_EQ(actions.last()->text(), u"批量复制页脚"_s);
    // The only header is on the last page: nothing follows it, so nothing is copied.
    doc.Dialogs.ModalActions.push_back([](QDialog&) {});
    // The empty action leaves the copier's dialog without pressing OK, so the design must stay
    // unmodified.
    actions[actions.size() - 2]->trigger();
    EXPECT_FALSE(designer.Form.Modified());
    EXPECT_EQ(doc.Dialogs.ModalTitles.last(), u"批量复制页眉"_s);
}
