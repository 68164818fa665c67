// The tree grid's pictures: tree lines per level colour and phase, check boxes, row heights,
// hints, and screenshots of a three-level tree, clipboard marks and editing.
#include "sgrid_test_helpers.h"

#include "uWidgetTest.h"

#include <QClipboard>
#include <QPainter>

namespace {

using namespace sgridtest;

// A three-level bill in Chinese: sections, items and their details.
const char16_t* kBill = u"一(一1(一1a,一1b),一2-(一2a)),二(二1,二2(二2a,二2b)),三";

// Builds the three-level bill, names its rows and shows the grid last, so tests read pixels from a
// known tree. Tests grab an image with Picture, use a rectangle from Cell as positions in it and
// compare colours through ColorAt.
struct TDrawFixture : TGridFixture {
    TDrawFixture()
        : TGridFixture(QString::fromUtf16(kBill))
    {
        Grid->resize(560, 330);
        NameRows();
        Show();
    }
    // Walks the tree depth first, parent before children, so names follow the order of the codes
    // in kBill: 一 becomes 土方工程 and 三, the twelfth row, 措施项目. The list has to grow with the bill,
    // since value() gives an empty string past its end.
    void NameRows()
    {
        const QStringList names
            = {QStringLiteral("土方工程"), QStringLiteral("挖基坑土方"), QStringLiteral("人工挖土"),
                QStringLiteral("机械挖土"), QStringLiteral("回填方"), QStringLiteral("夯填"),
                QStringLiteral("砌筑工程"), QStringLiteral("砖基础"), QStringLiteral("实心砖墙"),
                QStringLiteral("一砖墙"), QStringLiteral("半砖墙"), QStringLiteral("措施项目")};
        int i = 0;
        // A std::function rather than auto, because the lambda calls itself by name.
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int c = 0; c < row->Count(); ++c) {
                TSFRowItem* child = row->GetChildren(c);
                EXPECT_TRUE(Db.Ds.Edit(child));
                child->SetPropAsString(Db.Name, names.value(i++));
                // i was already raised on the line above, so quantities start at 12.5, go on with
                // 25 and reach 150 on the twelfth row.
                child->SetPropAsFloat(Db.Qty, 12.5 * i);
                EXPECT_EQ(Db.Ds.Post(), 0);
                walk(child);
            }
        };
        walk(Db.Root);
    }
    QImage Picture() { return Grid->viewport()->grab().toImage(); }
    QRect Cell(int col, int row) { return Grid->CellRect(col, row); }
};

// The colour of a pixel as 0x00BBGGRR.
int ColorAt(const QImage& image, int x, int y)
{
    // Red sits in the low byte, so decimal constants compare directly: 4210943 is 0x4040FF, which
    // means red 255, green 64, blue 64. Alpha is left out.
    const QColor c = image.pixelColor(x, y);
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Reads the dotted lines pixel by pixel on 一1a. Its parent 一1 has the later sibling 一2, so the
// parent's line passes through this row as well.
TEST(SGridDrawing, TreeLinesTakeTheLevelColourAndPhase)
{
    TDrawFixture f;
    const QImage image = f.Picture();
    // "一1a" is two levels below the top rows: drawn in the colour of its level mod 4.
    const int row = f.RowOf(QString::fromUtf16(u"一1a"));
    // The title is grid row 0 and is not in the view list, so grid row n shows item n - 1.
    IBasicRow* obj = f.Grid->ViewList()->Items(row - 1);
    const QRect cell = f.Cell(1, row);
    const int x = cell.left() + f.Grid->GetNodeShift(obj);
    const int cy = cell.top() + cell.height() / 2;
    const int levelColors[4] = {4210943, 15631683, 424648, 1748996};
    const int color = levelColors[obj->GetLevel() % 4];
    EXPECT_EQ(ColorAt(image, x + 2, cy), color) << "horizontal line, first dot at x1 + 2";
    EXPECT_NE(ColorAt(image, x + 3, cy), color) << "every second pixel";
    int dots = 0;
    // Counts from the cell's top to its middle, both ends included. If they lie 12 pixels apart,
    // at least 4 dots are wanted; the integer division makes the bound hold wherever the pattern
    // starts.
    for (int y = cell.top(); y <= cy; ++y)
        if (ColorAt(image, x, y) == color)
            ++dots;
    EXPECT_GE(dots, (cy - cell.top()) / 3) << "vertical line: one pixel in three";
    // Its parent has a next sibling: the parent's line runs through this row in the parent's colour.
    IBasicRow* parent = obj->GetParent().Get();
    const int px = cell.left() + f.Grid->GetNodeShift(parent);
    bool parentLine = false;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        parentLine = parentLine || ColorAt(image, px, y) == levelColors[parent->GetLevel() % 4];
    EXPECT_TRUE(parentLine);
    // A row at LevelFrom has no horizontal line and shift 6.
    IBasicRow* top = f.Grid->ViewList()->Items(0);
    EXPECT_EQ(f.Grid->GetNodeShift(top), 6);
    EXPECT_EQ(f.Grid->GetNodeShift(obj), 6 + 2 * f.Grid->Indent());
}

// GetClickPos tells what lies under a point and, when its third argument is 1, also flips the box
// there. The test finds the second box with 0, clicks it with 1, then clicks it again while it is
// disabled.
TEST(SGridDrawing, SecondCheckBoxFlipsAlone)
{
    TDrawFixture f;
    TSFRowItem* row = f.Db.Find(QString::fromUtf16(u"一1"));
    const int gridRow = f.RowOf(QString::fromUtf16(u"一1"));
    const QRect cell = f.Cell(5, gridRow);
    // The second box, found by probing without toggling.
    QPoint second;
    // Moves right along the cell's middle and stops at the first hit. A null QPoint stands for not
    // found yet, which works because the middle of a data row below the title does not have y 0.
    for (int x = cell.left(); x < cell.right() && second.isNull(); ++x)
        if (f.Grid->GetClickPos(QPoint(x, cell.center().y()), 5, 0, gridRow) == TSGridPos::sgpCheck1)
            second = QPoint(x, cell.center().y());
    ASSERT_FALSE(second.isNull());
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_FALSE((f.Db.Checks[{row, 1}])) << "probing flips nothing";
    EXPECT_EQ(f.Grid->GetClickPos(second, 5, 1, gridRow), TSGridPos::sgpCheck1);
    EXPECT_TRUE((f.Db.Checks[{row, 1}]));
    EXPECT_FALSE((f.Db.Checks[{row, 0}]));
    f.Db.Disabled[{row, 1}] = true;
    EXPECT_EQ(f.Grid->GetClickPos(second, 5, 1, gridRow), TSGridPos::sgpCheck1);
    EXPECT_TRUE((f.Db.Checks[{row, 1}])) << "a disabled box is hit but not flipped";
}

// The hint is worked out while painting, so each change of the name is followed by a repaint. A
// name too long for the current cell becomes the hint, and a short one empties it again.
TEST(SGridDrawing, ClippedCurrentCellGivesItsTextAsHint)
{
    TDrawFixture f;
    const int row = f.RowOf(QString::fromUtf16(u"一"));
    f.Grid->GoToCell(2, row, true, true);
    TSFRowItem* obj = f.Db.Find(QString::fromUtf16(u"一"));
    ASSERT_TRUE(f.Db.Ds.Edit(obj));
    obj->SetPropAsString(f.Db.Name, QStringLiteral("土方工程及其附属的全部挖填运输项目"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    // repaint() paints at once; update() would only queue the painting, and LastHint could still
    // hold the old text.
    f.Grid->viewport()->repaint();
    EXPECT_EQ(f.Grid->LastHint(), QStringLiteral("土方工程及其附属的全部挖填运输项目"));
    ASSERT_TRUE(f.Db.Ds.Edit(obj));
    obj->SetPropAsString(f.Db.Name, QStringLiteral("土方"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    f.Grid->viewport()->repaint();
    EXPECT_EQ(f.Grid->LastHint(), QString());
}

// Covers a shown title, with a positive height, a hidden one, where TitleHeight and row 0 both
// report -1, and a grid without columns, which gives 25.
TEST(SGridDrawing, TitleHeights)
{
    TDrawFixture f;
    EXPECT_GT(f.Grid->TitleHeight(), 0);
    const int dataHeight = f.Grid->GetRowHeights(1, false);
    f.Grid->SetHideTitleRow(true);
    EXPECT_EQ(f.Grid->TitleHeight(), -1);
    EXPECT_EQ(f.Grid->GetRowHeights(0, false), -1);
    // The data rows now measure 0 while the title is hidden. Taking over the reported title height
    // would give them -1, so they need the height the title would have if shown.
    f.Grid->OnGetCustomRowHeight = [](IBasicRow*, int, int) { return 0; };
    f.Grid->ResetAllRowHeights(nullptr);
    EXPECT_GT(f.Grid->GetRowHeights(1, false), 0) << "a row measured 0 takes the title's height as if shown";
    EXPECT_GT(dataHeight, 0);
    TSGrid empty;
    EXPECT_EQ(empty.TitleHeight(), 25) << "no columns";
}

// Follows an option to a row: it names a class, SetDataSet binds that name to the dataset's class,
// and rows of the class take their picture from it. The width of the node shift shows which
// picture source was used.
TEST(SGridDrawing, ViewOptionsGiveRowPicturesByClass)
{
    TGridFixture f(QStringLiteral("A(A1),B"), false);
    QPixmap blue(12, 12);
    blue.fill(QColor(0, 0, 255));
    QPixmap green(10, 10);
    green.fill(QColor(0, 200, 0));
    f.Grid->Images = {green};
    TViewOption* node = f.Grid->ViewOption().Add();
    node->DefClassName = QStringLiteral("node"); // class names match ignoring case
    node->Image = blue;
    node->ImageIndex = 0;
    TViewOption* unknown = f.Grid->ViewOption().Add();
    unknown->DefClassName = QStringLiteral("Nothing");
    // The options are already in place here, so this call has names to bind.
    f.Grid->SetDataSet(&f.Db.Ds);
    f.Grid->SetFixedCols(1);
    f.Grid->SetLevelParent(f.Db.Root);
    f.Show();

    EXPECT_EQ(node->ItemClassDef.Get(), static_cast<ISClass*>(f.Db.Node));
    EXPECT_FALSE(unknown->ItemClassDef) << "a class the dataset lacks stays unbound";
    EXPECT_EQ(f.Grid->ViewOption().IndexOfItemClass(f.Db.Node), 0);
    EXPECT_EQ(f.Grid->ViewOption().IndexOfItemClass(f.Db.Project), -1);
    IBasicRow* a = f.Db.Find(QStringLiteral("A"));
    // The picture wins over the image index and takes its width + 2.
    EXPECT_EQ(f.Grid->GetNodeColShift(a), 6 + 6 + 14);
    const QImage image = f.Grid->viewport()->grab().toImage();
    const QRect cell = f.Grid->CellRect(1, f.RowOf(QStringLiteral("A")));
    EXPECT_EQ(image.pixelColor(cell.left() + 12 + 5, cell.center().y()), QColor(0, 0, 255));
    EXPECT_EQ(f.Grid->GetClickPos(
                  QPoint(cell.left() + 12 + 5, cell.center().y()), 1, 0, f.RowOf(QStringLiteral("A"))),
        TSGridPos::sgpNodeImg);

    node->Image = QPixmap();
    EXPECT_EQ(f.Grid->GetNodeColShift(a), 6 + 6 + 12) << "no picture: the image index";
    // -1 means no picture, so the option's image index 0 no longer counts and the shift falls from
    // 24 to 12.
    f.Grid->OnGetRowImageIndex = [](TSGrid*, IBasicRow*) { return -1; };
    EXPECT_EQ(f.Grid->GetNodeColShift(a), 6 + 6) << "the host's choice comes first";

    // Copies take the class name and options, not the pictures; unbinding drops the classes.
    TViewOptions copy(nullptr);
    copy.Assign(f.Grid->ViewOption());
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.ViewOption(0)->DefClassName, QStringLiteral("node"));
    // The source has index 0, so -1 shows that the index is left behind together with the picture.
    EXPECT_EQ(copy.ViewOption(0)->ImageIndex, -1);
    EXPECT_EQ(copy.ViewOption(0)->Option, TClassOptions(coDrawLinkLine));
    f.Grid->SetDataSet(nullptr);
    EXPECT_FALSE(node->ItemClassDef);
}

// Binds two fields to the name column on two lines and records what OnCellDraw receives for row A.
// The two rectangles must fill the cell from top to bottom.
TEST(SGridDrawing, LayoutLinesDrawOneFieldEach)
{
    TGridFixture f(QStringLiteral("A,B"));
    TSFRowItem* a = f.Db.Find(QStringLiteral("A"));
    ASSERT_TRUE(f.Db.Ds.Edit(a));
    a->SetPropAsString(f.Db.Name, QStringLiteral("挖基坑土方"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    const int oneLineHeight = f.Grid->GetRowHeights(f.RowOf(QStringLiteral("B")), false);
    TSColDef* def = f.Grid->ColDefs().Items(2);
    def->SetBindFields({QStringLiteral("Node.Code"), QStringLiteral("Node.Name")});
    def->SetLayout(QStringLiteral("0;0"));
    std::vector<std::pair<QRect, QString>> parts;
    f.Grid->OnCellDraw = [&](ISRowField*, IBasicRow* row, TSColDef* d, int col, int, QPainter&,
                             const QRect& r, const QString& text) {
        if (d == def && row == static_cast<IBasicRow*>(a) && col == 2)
            parts.emplace_back(r, text);
    };
    f.Grid->ResetAllRowHeights(nullptr);
    const int twoLineHeight = f.Grid->GetRowHeights(f.RowOf(QStringLiteral("B")), false);
    f.Show();
    // Showing the grid may already have painted the cell; clearing leaves just the parts of the
    // repaint below.
    parts.clear();
    f.Grid->viewport()->repaint();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].second, QStringLiteral("A"));
    EXPECT_EQ(parts[1].second, QStringLiteral("挖基坑土方"));
    EXPECT_EQ(parts[0].first.bottom() + 1, parts[1].first.top()) << "lines stacked without a gap";
    // An odd cell height cannot be halved evenly: 41 pixels split into 20 and 21.
    EXPECT_LE(std::abs(parts[0].first.height() - parts[1].first.height()), 1);
    const QRect cell = f.Grid->CellRect(2, f.RowOf(QStringLiteral("A")));
    EXPECT_EQ(parts[0].first.top(), cell.top());
    EXPECT_EQ(parts[1].first.bottom(), cell.bottom());
    // B has no name, so the room comes from the layout and not from the text. With a one-line
    // height of 20 the bound is 34.
    EXPECT_GE(twoLineHeight, 2 * oneLineHeight - 6) << "a two-line layout makes room for two lines";
}

// Sets the name column to three widths and compares a row with a long name to one without. Heights
// follow the width once AutoAdjustRowHeight is on.
TEST(SGridDrawing, ResizingAWrappedColumnMeasuresItsRowsAgain)
{
    TGridFixture f(QStringLiteral("A,B"));
    f.Db.Name->SetWordWrap(true);
    TSFRowItem* a = f.Db.Find(QStringLiteral("A"));
    ASSERT_TRUE(f.Db.Ds.Edit(a));
    a->SetPropAsString(f.Db.Name, QStringLiteral("土方工程及其附属的全部挖填运输与场地平整项目"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    f.Grid->ResetAllRowHeights(nullptr);
    const int rowA = f.RowOf(QStringLiteral("A"));
    const int rowB = f.RowOf(QStringLiteral("B"));
    const int wide = f.Grid->GetRowHeights(rowA, false);
    const int single = f.Grid->GetRowHeights(rowB, false);
    f.Grid->SetColWidths(2, true, 60);
    EXPECT_EQ(f.Grid->GetRowHeights(rowA, false), wide) << "without AutoAdjustRowHeight heights stay";
    f.Grid->AutoAdjustRowHeight = true;
    f.Grid->SetColWidths(2, true, 50);
    EXPECT_GT(f.Grid->GetRowHeights(rowA, false), wide) << "the long name wraps onto more lines";
    EXPECT_EQ(f.Grid->GetRowHeights(rowB, false), single) << "a short name still fits one line";
    f.Grid->SetColWidths(2, true, 600);
    // At 600 the long name fits one line, so A must come back down to B's height; rows shrink as
    // well as grow.
    EXPECT_EQ(f.Grid->GetRowHeights(rowA, false), single);
    EXPECT_EQ(f.Grid->ColDefs().Items(2)->Width(), 600) << "the definition keeps the new width";
}

// Compares pictures from before and after the mouse enters a title cell. HotFixedCell holds its
// column and row, with X at -1 when no cell is hot.
TEST(SGridDrawing, HotTitleCellIsBlendedWithTheSelectMark)
{
    TDrawFixture f;
    const QRect title = f.Cell(2, 0);
    const QImage before = f.Picture();
    QTest::mouseMove(f.Grid->viewport(), QPoint(title.left() + 3, title.top() + 3));
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->HotFixedCell().X, 2);
    EXPECT_EQ(f.Grid->HotFixedCell().Y, 0);
    const QImage hot = f.Picture();
    const QPoint probe(title.left() + 3, title.top() + 3);
    EXPECT_NE(hot.pixelColor(probe), before.pixelColor(probe)) << "the mark tints the cell";
    const QColor tinted = hot.pixelColor(probe);
    EXPECT_LE(std::abs(tinted.red() - before.pixelColor(probe).red()), 40) << "a faint blend, not a cover";
    const QRect other = f.Cell(3, 0);
    EXPECT_EQ(hot.pixelColor(other.left() + 3, other.top() + 3),
        before.pixelColor(other.left() + 3, other.top() + 3));
    QTest::mouseMove(f.Grid->viewport(), f.Cell(2, 2).center());
    EXPECT_EQ(f.Grid->HotFixedCell().X, -1) << "a data cell is never hot";
    QEvent leave(QEvent::Leave);
    // Makes the title hot again first; X is already -1 after the data cell, so the Leave event
    // alone would prove nothing.
    QTest::mouseMove(f.Grid->viewport(), QPoint(title.left() + 3, title.top() + 3));
    QApplication::sendEvent(f.Grid.get(), &leave);
    EXPECT_EQ(f.Grid->HotFixedCell().X, -1) << "leaving the grid clears it";
}

// Takes one grid through successive states and saves a picture of each, undoing marks and editing
// on the way so that they do not show up in later pictures. The assertions guard just the copy and
// the opening of the editor.
TEST(SGridDrawing, Screenshots)
{
    TDrawFixture f;
    f.Grid->ColDefs().BeginUpdate();
    f.Grid->ColDefs().Items(2)->SetGrouped(true);
    f.Grid->ColDefs().Items(2)->SetGroupCaption(QStringLiteral("清单项目"));
    f.Grid->ColDefs().Items(3)->SetGrouped(true);
    f.Grid->ColDefs().EndUpdate();
    QPixmap folder(12, 12);
    folder.fill(QColor(230, 180, 60));
    f.Grid->Images = {folder};
    f.Grid->OnGetRowImageIndex
        = [&](TSGrid*, IBasicRow* row) { return row->GetLevel() == f.Grid->LevelFrom() ? 0 : -1; };
    f.Grid->ResetAllRowHeights(nullptr);
    f.Db.Checks[{f.Db.Find(QString::fromUtf16(u"一")), 0}] = true;
    f.Db.Checks[{f.Db.Find(QString::fromUtf16(u"二1")), 1}] = true;
    f.Db.Disabled[{f.Db.Find(QString::fromUtf16(u"二1")), 0}] = true;
    // ClickSelect counts in the view list, without the title, so one is taken off the grid row;
    // GoToCell below takes the grid row itself.
    f.Grid->ClickSelect(f.RowOf(QString::fromUtf16(u"二")) - 1, false);
    f.Grid->GoToCell(2, f.RowOf(QString::fromUtf16(u"一1")), true, true);
    const int hotRow = f.RowOf(QString::fromUtf16(u"二2"));
    const QRect hotCell = f.Cell(1, hotRow);
    QTest::mouseMove(f.Grid->viewport(),
        QPoint(hotCell.left() + f.Grid->GetNodeShift(f.Grid->ViewList()->Items(hotRow - 1)),
            hotCell.center().y()));
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/three_levels"));
    const QRect title = f.Cell(3, 0);
    QTest::mouseMove(f.Grid->viewport(), title.center());
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/hot_title"));

    f.Grid->SelectList()->Clear();
    for (const char16_t* code : {u"二", u"二1"})
        f.Grid->ClickSelect(f.RowOf(QString::fromUtf16(code)) - 1, false);
    ASSERT_TRUE(f.Grid->CopySelectedDataToClipboard(false, true));
    // The copied rows keep their own marks, so without the selection the picture shows the
    // clipboard marks by themselves.
    f.Grid->SelectList()->Clear();
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/clipboard_marks"));
    f.Grid->ClearObjOnClipboard();

    ASSERT_TRUE(f.TypeIntoCell(2, f.RowOf(QString::fromUtf16(u"一2")), QStringLiteral("编辑中的名称")));
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/editing"));
    f.Grid->HideInplaceEditor();

    // The code column laid out on two lines: the code above, the name below.
    f.Grid->ColDefs().Items(1)->SetBindFields({QStringLiteral("Node.Code"), QStringLiteral("Node.Name")});
    f.Grid->ColDefs().Items(1)->SetLayout(QStringLiteral("0;0"));
    // The heights were measured for one line in this column and have to be taken again for two.
    f.Grid->ResetAllRowHeights(nullptr);
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/layout_lines"));
}

} // namespace
