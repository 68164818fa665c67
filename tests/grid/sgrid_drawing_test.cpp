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

struct TDrawFixture : TGridFixture {
    TDrawFixture()
        : TGridFixture(QString::fromUtf16(kBill))
    {
        Grid->resize(560, 330);
        NameRows();
        Show();
    }
    void NameRows()
    {
        const QStringList names
            = {QStringLiteral("土方工程"), QStringLiteral("挖基坑土方"), QStringLiteral("人工挖土"),
                QStringLiteral("机械挖土"), QStringLiteral("回填方"), QStringLiteral("夯填"),
                QStringLiteral("砌筑工程"), QStringLiteral("砖基础"), QStringLiteral("实心砖墙"),
                QStringLiteral("一砖墙"), QStringLiteral("半砖墙"), QStringLiteral("措施项目")};
        int i = 0;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int c = 0; c < row->Count(); ++c) {
                TSFRowItem* child = row->GetChildren(c);
                EXPECT_TRUE(Db.Ds.Edit(child));
                child->SetPropAsString(Db.Name, names.value(i++));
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
    const QColor c = image.pixelColor(x, y);
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

TEST(SGridDrawing, TreeLinesTakeTheLevelColourAndPhase)
{
    TDrawFixture f;
    const QImage image = f.Picture();
    // "一1a" is two levels below the top rows: drawn in the colour of its level mod 4.
    const int row = f.RowOf(QString::fromUtf16(u"一1a"));
    IBasicRow* obj = f.Grid->ViewList()->Items(row - 1);
    const QRect cell = f.Cell(1, row);
    const int x = cell.left() + f.Grid->GetNodeShift(obj);
    const int cy = cell.top() + cell.height() / 2;
    const int levelColors[4] = {4210943, 15631683, 424648, 1748996};
    const int color = levelColors[obj->GetLevel() % 4];
    EXPECT_EQ(ColorAt(image, x + 2, cy), color) << "horizontal line, first dot at x1 + 2";
    EXPECT_NE(ColorAt(image, x + 3, cy), color) << "every second pixel";
    int dots = 0;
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

TEST(SGridDrawing, SecondCheckBoxFlipsAlone)
{
    TDrawFixture f;
    TSFRowItem* row = f.Db.Find(QString::fromUtf16(u"一1"));
    const int gridRow = f.RowOf(QString::fromUtf16(u"一1"));
    const QRect cell = f.Cell(5, gridRow);
    // The second box, found by probing without toggling.
    QPoint second;
    for (int x = cell.left(); x < cell.right() && second.isNull(); ++x)
        if (f.Grid->GetClickPos(QPoint(x, cell.center().y()), 5, 0, gridRow) == TSGridPos::sgpCheck1)
            second = QPoint(x, cell.center().y());
    ASSERT_FALSE(second.isNull());
    EXPECT_FALSE((f.Db.Checks[{row, 1}])) << "probing flips nothing";
    EXPECT_EQ(f.Grid->GetClickPos(second, 5, 1, gridRow), TSGridPos::sgpCheck1);
    EXPECT_TRUE((f.Db.Checks[{row, 1}]));
    EXPECT_FALSE((f.Db.Checks[{row, 0}]));
    f.Db.Disabled[{row, 1}] = true;
    EXPECT_EQ(f.Grid->GetClickPos(second, 5, 1, gridRow), TSGridPos::sgpCheck1);
    EXPECT_TRUE((f.Db.Checks[{row, 1}])) << "a disabled box is hit but not flipped";
}

TEST(SGridDrawing, ClippedCurrentCellGivesItsTextAsHint)
{
    TDrawFixture f;
    const int row = f.RowOf(QString::fromUtf16(u"一"));
    f.Grid->GoToCell(2, row, true, true);
    TSFRowItem* obj = f.Db.Find(QString::fromUtf16(u"一"));
    ASSERT_TRUE(f.Db.Ds.Edit(obj));
    obj->SetPropAsString(f.Db.Name, QStringLiteral("土方工程及其附属的全部挖填运输项目"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    f.Grid->viewport()->repaint();
    EXPECT_EQ(f.Grid->LastHint(), QStringLiteral("土方工程及其附属的全部挖填运输项目"));
    ASSERT_TRUE(f.Db.Ds.Edit(obj));
    obj->SetPropAsString(f.Db.Name, QStringLiteral("土方"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    f.Grid->viewport()->repaint();
    EXPECT_EQ(f.Grid->LastHint(), QString());
}

TEST(SGridDrawing, TitleHeights)
{
    TDrawFixture f;
    EXPECT_GT(f.Grid->TitleHeight(), 0);
    const int dataHeight = f.Grid->GetRowHeights(1, false);
    f.Grid->SetHideTitleRow(true);
    EXPECT_EQ(f.Grid->TitleHeight(), -1);
    EXPECT_EQ(f.Grid->GetRowHeights(0, false), -1);
    f.Grid->OnGetCustomRowHeight = [](IBasicRow*, int, int) { return 0; };
    f.Grid->ResetAllRowHeights(nullptr);
    EXPECT_GT(f.Grid->GetRowHeights(1, false), 0) << "a row measured 0 takes the title's height as if shown";
    EXPECT_GT(dataHeight, 0);
    TSGrid empty;
    EXPECT_EQ(empty.TitleHeight(), 25) << "no columns";
}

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
    f.Grid->OnGetRowImageIndex = [&](TSGrid*, IBasicRow* row) { return row->GetLevel() == 1 ? 0 : -1; };
    f.Grid->ResetAllRowHeights(nullptr);
    f.Db.Checks[{f.Db.Find(QString::fromUtf16(u"一")), 0}] = true;
    f.Db.Checks[{f.Db.Find(QString::fromUtf16(u"二1")), 1}] = true;
    f.Db.Disabled[{f.Db.Find(QString::fromUtf16(u"二1")), 0}] = true;
    f.Grid->ClickSelect(f.RowOf(QString::fromUtf16(u"二")) - 1, false);
    f.Grid->GoToCell(2, f.RowOf(QString::fromUtf16(u"一1")), true, true);
    const int hotRow = f.RowOf(QString::fromUtf16(u"二2"));
    const QRect hotCell = f.Cell(1, hotRow);
    QTest::mouseMove(f.Grid->viewport(),
        QPoint(hotCell.left() + f.Grid->GetNodeShift(f.Grid->ViewList()->Items(hotRow - 1)),
            hotCell.center().y()));
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/three_levels"));

    f.Grid->SelectList()->Clear();
    for (const char16_t* code : {u"二", u"二1"})
        f.Grid->ClickSelect(f.RowOf(QString::fromUtf16(code)) - 1, false);
    ASSERT_TRUE(f.Grid->CopySelectedDataToClipboard(false, true));
    f.Grid->SelectList()->Clear();
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/clipboard_marks"));
    f.Grid->ClearObjOnClipboard();

    ASSERT_TRUE(f.TypeIntoCell(2, f.RowOf(QString::fromUtf16(u"一2")), QStringLiteral("编辑中的名称")));
    QApplication::processEvents();
    testsupport::SaveScreenshot(*f.Grid, QStringLiteral("tree_grid/editing"));
    f.Grid->HideInplaceEditor();
}

} // namespace
