// The grid base driven as a user drives it: counts and errors, zoom, fixed data columns,
// scrolling, the key table, sizing and moving with the mouse, and the in-place editor.
#include "grid_test_helpers.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

// The tests live in the grid namespace rather than pulling it in: the unity build puts other
// files after this one, whose headers name the core's types of the same names.
namespace grid {
using gridtest::TTestGrid;

namespace {

// Shows the grid and gives it the focus, as a window the user works in.
void ShowGrid(TTestGrid& g, int w = 400, int h = 300)
{
    g.resize(w, h);
    g.show();
    g.activateWindow();
    g.setFocus();
    // The second round takes up events that were posted while the first one ran, so that tests
    // start on a grid that has settled.
    QApplication::processEvents();
    QApplication::processEvents();
}

QPoint CellCenter(TTestGrid& g, int c, int r)
{
    // The point is in viewport coordinates and is useful just for a cell on screen, since a cell
    // out of view has an empty rectangle.
    return g.CellRect(c, r).center();
}

void Click(TTestGrid& g, QPoint pt, Qt::KeyboardModifiers mods = {})
{
    QTest::mouseClick(g.viewport(), Qt::LeftButton, mods, pt);
}

// Press, one single move straight to the target, then release. The move is built by hand so that
// it carries the held button, as a move during a real drag does.
void Drag(TTestGrid& g, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(g.viewport(), button, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), g.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
        button, Qt::NoModifier);
    QApplication::sendEvent(g.viewport(), &move);
    QTest::mouseRelease(g.viewport(), button, {}, to);
}

} // namespace

TEST(GridBase, DefaultsAndColumnLists)
{
    TTestGrid g;
    EXPECT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.GetColWidths(0), 64);
    EXPECT_EQ(g.GetColWidths(1), 32);
    EXPECT_EQ(g.FixedCols(), 1);
    EXPECT_EQ(g.FixedRows(), 0);
    EXPECT_EQ(g.size(), QSize(320, 240));

    // Clearing leaves one column instead of none. The fixed count must be less than the column
    // count, so it drops to 0 and returns to 1 when a second column is added. The position 5 lies
    // past the end and is taken as an append.
    g.ClearCols();
    EXPECT_EQ(g.ColCount(), 1);
    EXPECT_EQ(g.FixedCols(), 0);
    g.InsertCol(5);
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.FixedCols(), 1);
    EXPECT_EQ(g.GetColWidths(1), 64);

    // Past the end of an empty list the one new entry is half the default width.
    g.FColWidths.clear();
    // Widths and tab stops hold entries for the same columns, so the two lists are emptied
    // together.
    g.FTabStops.clear();
    g.InsertCol(3);
    EXPECT_EQ(g.FColWidths, std::vector<int> {32});

    TTestGrid m;
    m.Build(4, 3, 1, 1);
    m.InsertCol(2);
    EXPECT_EQ(m.ColCount(), 5);
    m.SetTabStops(3, false);
    // Moving a column takes its width along but not its tab stop: position 3 still refuses the tab
    // after column 1 has been moved there.
    m.MoveColumnEntry(1, 3);
    EXPECT_EQ(m.GetTabStops(3), false) << "tab stops stay with their positions";
    m.DeleteCol(0);
    EXPECT_EQ(m.ColCount(), 4);
}

// Runs each bad call on a fresh grid of 5 columns and 10 rows with the current cell at (3, 4), and
// expects both the exact message and an untouched grid. The counts equal to the limit are the
// smallest ones refused: with 10 rows, 9 fixed rows would still be less.
TEST(GridBase, ErrorsLeaveStateUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(TTestGrid&)> act;
        QString message;
    };
    const std::vector<Case> cases = {
        {"fixed rows = row count", [](TTestGrid& g) { g.SetFixedRows(g.RowCount()); },
            "Fixed row count must be less than row count"},
        {"fixed cols = col count", [](TTestGrid& g) { g.SetFixedCols(g.ColCount()); },
            "Fixed column count must be less than column count"},
        {"fixed rows -1", [](TTestGrid& g) { g.SetFixedRows(-1); }, "Grid index out of range"},
        {"fixed cols -1", [](TTestGrid& g) { g.SetFixedCols(-1); }, "Grid index out of range"},
        {"width index", [](TTestGrid& g) { g.SetColWidths(g.ColCount(), true, 10); },
            "Grid index out of range"},
        {"tab stop index", [](TTestGrid& g) { g.SetTabStops(-1, false); }, "Grid index out of range"},
        {"current cell", [](TTestGrid& g) { g.GoToCell(1, g.RowCount(), true, true); },
            "Grid index out of range"},
        {"throwing size change",
            [](TTestGrid& g) {
                // The hook throws while the row count is being changed from 10 to 3, so the grid
                // has to put the old count back. The current row 4 would not fit into 3 rows and
                // must not have been pulled in either.
                g.ThrowOnSizeChange = true;
                g.SetRowCount(3);
            },
            "size refused"},
    };
    for (const Case& c : cases) {
        TTestGrid g;
        g.Build(5, 10, 1, 1);
        g.GoToCell(3, 4, true, true);
        // A copy taken before the call, to compare the widths one by one and not just their
        // number.
        const std::vector<int> widths = g.FColWidths;
        try {
            c.act(g);
            // Reached when the call returns normally. The checks below still run, and the case
            // name in each message tells which entry failed.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
        EXPECT_EQ(g.ColCount(), 5) << c.name;
        EXPECT_EQ(g.RowCount(), 10) << c.name;
        EXPECT_EQ(g.FixedCols(), 1) << c.name;
        EXPECT_EQ(g.FixedRows(), 1) << c.name;
        EXPECT_EQ(g.Col(), 3) << c.name;
        EXPECT_EQ(g.Row(), 4) << c.name;
        EXPECT_EQ(g.FColWidths, widths) << c.name;
    }
}

// With the flag false a width is scaled: 65 times 1.5 is 97.5 and is rounded to 98. With the flag
// true it is stored as given, so 65 stays 65.
TEST(GridBase, ZoomScalesProgramWidthsOnly)
{
    TTestGrid g;
    g.Build(4, 3, 1, 1);
    g.SetZoomRatio(1.5);
    EXPECT_EQ(g.ZoomChanges, 1);
    g.SetColWidths(1, false, 65);
    EXPECT_EQ(g.GetColWidths(1), 98);
    g.SetColWidths(2, true, 65);
    EXPECT_EQ(g.GetColWidths(2), 65);
    // One value above the upper limit and one below the lower limit. A refused ratio keeps 1.5 and
    // sends no change notice, so the counter stays at 1.
    for (double bad : {10.5, 0.05}) {
        try {
            g.SetZoomRatio(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            // The message is compared letter by letter, so its wording in the grid and in this
            // test has to change together.
            EXPECT_EQ(e.Message(), "Zoome Ratio can between 0.1 and 10.");
        }
        EXPECT_EQ(g.ZoomRatio(), 1.5);
    }
    EXPECT_EQ(g.ZoomChanges, 1);
}

TEST(GridBase, FixedDataColumnsNeverScroll)
{
    TTestGrid g;
    g.Build(30, 12, 1, 1);
    g.SetFixedDataCols(2);
    ShowGrid(g);
    // One fixed column and two fixed data columns take positions 0 to 2, which makes column 3 the
    // first one that scrolls.
    EXPECT_EQ(g.LeftCol(), 3);
    const QRect before = g.CellRect(2, 3);
    // There are 27 columns from 3 to 29, so 40 steps run into the end. The 60 steps back run past
    // the start in the same way and must stop at column 3, not at 1 or 0.
    for (int i = 0; i < 40; ++i)
        g.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_GT(g.LeftCol(), 10);
    EXPECT_EQ(g.CellRect(2, 3), before) << "a fixed data column stays in place";
    for (int i = 0; i < 60; ++i)
        g.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(g.LeftCol(), 3);
    g.GoToCell(20, 5, true, true);
    QTest::keyClick(&g, Qt::Key_Home);
    EXPECT_EQ(g.Col(), 1) << "Home goes to the first fixed data column";
    // A fixed data column is sized by its title edge.
    g.SetOptions(g.Options() | goColSizing);
    const QRect title = g.CellRect(2, 0);
    // The drag starts on the first pixel after the column and goes 20 pixels to the right, so the
    // width grows from 64 to 84. The row stays that of the title.
    Drag(g, QPoint(title.right() + 1, title.center().y()), QPoint(title.right() + 21, title.center().y()));
    EXPECT_EQ(g.GetColWidths(2), 84);
    EXPECT_EQ(g.DragSized, 2);
}

TEST(GridBase, ThumbPositionsAndScrolling)
{
    TTestGrid g;
    g.Build(30, 100, 1, 1);
    ShowGrid(g);
    QScrollBar* h = g.horizontalScrollBar();
    // With several columns the thumb has the fixed range 0 to 127, however many columns there are.
    EXPECT_EQ(h->maximum(), 127);
    g.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    // Read from the grid after scrolling to the end, because it depends on how many columns fit
    // into the viewport.
    const int maxLeft = g.LeftCol();
    EXPECT_GT(maxLeft, 20);
    EXPECT_EQ(h->value(), 127);
    // (left, thumb): the thumb is the share of the way from the first to the maximal left column.
    for (int left : {1, 10, maxLeft}) {
        g.SetLeftCol(left);
        // If maxLeft were 25, column 10 would give 9 * 127 / 24 = 47.6, so thumb position 48. The
        // ends give 0 and 127 exactly.
        const int expected = int(std::lround((left - 1) * 127.0 / (maxLeft - 1)));
        EXPECT_EQ(h->value(), expected) << left;
    }
    // Hidden rows are skipped by line scrolling.
    g.Heights[2] = 0;
    g.Heights[3] = 0;
    // The heights were written straight into the test's map, so the grid has to be told. The event
    // round then lets the postponed refresh of the scroll ranges happen before the rows are
    // scrolled.
    g.RowHeightsChanged();
    QApplication::processEvents();
    g.SetTopRow(1);
    g.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Rows 2 and 3 have height 0, so one line step goes from row 1 to row 4 and one step back
    // returns to row 1.
    EXPECT_EQ(g.TopRow(), 4);
    g.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(g.TopRow(), 1);
}

// A height change just marks the scroll ranges as out of date, and the next event round refreshes
// them. Ten changes in a row therefore cost one refresh.
TEST(GridBase, HeightBurstRefreshesRangesOnce)
{
    TTestGrid g;
    g.Build(5, 100, 1, 1);
    ShowGrid(g);
    // Finishes refreshes still waiting from the showing of the grid, which would otherwise be
    // counted with the burst.
    QApplication::processEvents();
    const int before = g.ScrollRangeRefreshCount();
    for (int i = 0; i < 10; ++i)
        g.SetRowHeights(i + 1, true, 30 + i);
    EXPECT_TRUE(g.FUpdateScrollPending);
    QApplication::processEvents();
    EXPECT_EQ(g.ScrollRangeRefreshCount(), before + 1);
    EXPECT_FALSE(g.FUpdateScrollPending);
}

// A grid with a single column cannot scroll from column to column, so the horizontal bar counts
// pixels within that column instead of using the range 0 to 127.
TEST(GridBase, OneColumnScrollsByPixels)
{
    TTestGrid g;
    g.ClearCols();
    g.SetColWidths(0, true, 1000);
    g.SetRowCount(5);
    ShowGrid(g, 300, 200);
    QScrollBar* h = g.horizontalScrollBar();
    // Read after the grid is shown, when the viewport has its final width. The bar's maximum is
    // what remains of the column once one page is visible.
    const int page = g.viewport()->width();
    EXPECT_EQ(h->maximum(), 1000 - page);
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One line step is as wide as the digit 0 in the grid's font, so the expected value is
    // measured and not fixed.
    const int line = g.fontMetrics().horizontalAdvance(QLatin1Char('0'));
    EXPECT_EQ(g.ColOffset(), line);
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(g.ColOffset(), 1000 - page);
    // A narrower column pulls the offset back to the new maximum.
    g.SetColWidths(0, true, 500);
    EXPECT_EQ(g.ColOffset(), 500 - page);
    h->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(g.ColOffset(), 0);
}

// Each entry starts from a cell, sends one key and names the cell expected afterwards. Tab runs
// along the row and then to the next, so (9, 2) leads to (1, 3), and from the last cell (9, 39) it
// starts again at (1, 1).
TEST(GridBase, KeyTable)
{
    struct Case {
        const char* name;
        TSSGridOptions extra;
        TSSGridCoord start;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        TSSGridCoord cell;
        int topRow; // -1: not checked
    };
    // 10 columns of 64 and rows of 24 in a 400 × 300 grid: 5 full columns, 11 full rows.
    const std::vector<Case> cases = {
        {"down", 0, {2, 2}, Qt::Key_Down, {}, {2, 3}, 1},
        {"up at first row", 0, {2, 1}, Qt::Key_Up, {}, {2, 1}, 1},
        {"ctrl+down scrolls only", 0, {2, 2}, Qt::Key_Down, Qt::ControlModifier, {2, 2}, 2},
        {"right", 0, {2, 2}, Qt::Key_Right, {}, {3, 2}, -1},
        {"left stops at fixed", 0, {1, 2}, Qt::Key_Left, {}, {1, 2}, -1},
        {"row select right = next row", goRowSelect, {1, 2}, Qt::Key_Right, {}, {1, 3}, -1},
        {"home", 0, {5, 7}, Qt::Key_Home, {}, {1, 7}, -1},
        {"ctrl+home", 0, {5, 7}, Qt::Key_Home, Qt::ControlModifier, {1, 1}, 1},
        {"end", 0, {2, 7}, Qt::Key_End, {}, {9, 7}, -1},
        {"ctrl+end", 0, {2, 7}, Qt::Key_End, Qt::ControlModifier, {9, 39}, -1},
        {"row select home", goRowSelect, {1, 7}, Qt::Key_Home, {}, {1, 1}, -1},
        {"tab", goTabs, {2, 2}, Qt::Key_Tab, {}, {3, 2}, -1},
        {"tab wraps to next row", goTabs, {9, 2}, Qt::Key_Tab, {}, {1, 3}, -1},
        {"tab wraps to first row", goTabs, {9, 39}, Qt::Key_Tab, {}, {1, 1}, -1},
        {"shift+tab wraps back", goTabs, {1, 3}, Qt::Key_Backtab, Qt::ShiftModifier, {9, 2}, -1},
        {"shift+tab from first row", goTabs, {1, 1}, Qt::Key_Backtab, Qt::ShiftModifier, {9, 39}, -1},
        {"tab skips no-stop column 4", goTabs, {3, 2}, Qt::Key_Tab, {}, {5, 2}, -1},
    };
    // A new grid for each entry keeps options and scrolling from carrying over. Column 4 has no
    // tab stop in any entry, which is why Tab goes from column 3 to column 5.
    for (const Case& c : cases) {
        TTestGrid g;
        g.Build(10, 40, 1, 1);
        g.SetTabStops(4, false);
        g.SetOptions(g.Options() | c.extra);
        ShowGrid(g);
        g.GoToCell(c.start.X, c.start.Y, true, true);
        QTest::keyClick(&g, c.key, c.mods);
        EXPECT_EQ(g.Col(), c.cell.X) << c.name;
        EXPECT_EQ(g.Row(), c.cell.Y) << c.name;
        if (c.topRow >= 0) {
            EXPECT_EQ(g.TopRow(), c.topRow) << c.name;
        }
    }
    // Page keys move by the rows fully shown less one.
    TTestGrid g;
    g.Build(10, 40, 1, 1);
    // Tabs are switched on for the Shift+Tab and Tab steps near the end of this test; the page
    // keys do not need them.
    g.SetOptions(g.Options() | goTabs);
    ShowGrid(g);
    // If the last full row were 10 with top row 1, a page would be 9. Page Down from row 2 then
    // gives row 11 and top row 10, Ctrl+Page Up goes to the top row 10, and Page Up returns to row
    // 1.
    const int lastFull = g.DrawInfo().Vert.LastFullVisibleCell;
    const int page = lastFull - g.TopRow();
    ASSERT_GT(page, 3);
    g.GoToCell(1, 2, true, true);
    // With Ctrl the page key goes to the edge of what is on screen and leaves the top row alone;
    // without Ctrl the next step moves the cell and the rows together.
    QTest::keyClick(&g, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(g.Row(), lastFull);
    EXPECT_EQ(g.TopRow(), 1);
    g.GoToCell(1, 2, true, true);
    QTest::keyClick(&g, Qt::Key_PageDown);
    EXPECT_EQ(g.Row(), 2 + page);
    EXPECT_EQ(g.TopRow(), 1 + page);
    QTest::keyClick(&g, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(g.Row(), 1 + page);
    QTest::keyClick(&g, Qt::Key_PageUp);
    EXPECT_EQ(g.Row(), 1);
    EXPECT_EQ(g.TopRow(), 1);

    // Shift extends the selection, Shift+Tab does not.
    g.GoToCell(2, 2, true, true);
    QTest::keyClick(&g, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&g, Qt::Key_Right, Qt::ShiftModifier);
    // The rectangle reads left, top, right, bottom. The selection reaches from its start at (2, 2)
    // to the current cell (3, 3).
    EXPECT_EQ(g.SelectedRect(), (TSSGridRect {2, 2, 3, 3}));
    QTest::keyClick(&g, Qt::Key_Backtab, Qt::ShiftModifier);
    // Shift+Tab goes from the current cell (3, 3) back to (2, 3), and the selection shrinks to
    // that one cell.
    EXPECT_EQ(g.SelectedRect(), (TSSGridRect {2, 3, 2, 3}));
    // Without other tab stops Tab stays where it is.
    for (int c = 1; c < 10; ++c)
        g.SetTabStops(c, c == 2);
    QTest::keyClick(&g, Qt::Key_Tab);
    EXPECT_EQ(g.Col(), 2);
}

TEST(GridBase, SizingBandFollowsLineWidth)
{
    // For width 1, s is 3, so the band runs from edge - 3 to edge + 4. For width 8, s is 0 and the
    // band runs from the edge to edge + 8. Both ends belong to the band.
    struct Case {
        int lineWidth;
        int firstHit; // offset from the column's end
        int lastHit;
    };
    // s = (7 - w) / 2 for widths up to 6, 0 above; the band is edge - s .. edge - s + max(7, w).
    for (const Case& c : {Case {1, -3, 4}, Case {8, 0, 8}}) {
        TTestGrid g;
        g.Build(6, 10, 1, 1);
        g.SetGridLineWidth(c.lineWidth);
        g.SetOptions(g.Options() | goColSizing);
        ShowGrid(g);
        // The first pixel after the cell, where the grid line begins; the offsets in the table
        // count from here.
        const int edge = g.CellRect(2, 0).right() + 1;
        const int y = g.CellRect(2, 0).center().y();
        // The four checks take the first and last pixel of the band and the pixel just outside
        // each, so a band one pixel too wide or too narrow fails.
        EXPECT_FALSE(g.IsSizingAt(edge + c.firstHit - 1, y)) << c.lineWidth;
        EXPECT_TRUE(g.IsSizingAt(edge + c.firstHit, y)) << c.lineWidth;
        EXPECT_TRUE(g.IsSizingAt(edge + c.lastHit, y)) << c.lineWidth;
        EXPECT_FALSE(g.IsSizingAt(edge + c.lastHit + 1, y)) << c.lineWidth;
        EXPECT_FALSE(g.IsSizingAt(edge, g.CellRect(2, 3).center().y())) << "data rows never size";
    }
    // With both sizing options, row edges cannot be dragged.
    TTestGrid g;
    g.Build(6, 10, 1, 1);
    g.SetOptions(g.Options() | goColSizing | goRowSizing);
    ShowGrid(g);
    const QRect fixedCell = g.CellRect(0, 3);
    EXPECT_FALSE(g.IsSizingAt(fixedCell.center().x(), fixedCell.bottom() + 1));
    g.SetOptions((g.Options() & ~goColSizing) | goRowSizing);
    // The same point can be dragged as soon as column sizing is off, so the refusal above comes
    // from the combination of options and not from the position.
    EXPECT_TRUE(g.IsSizingAt(fixedCell.center().x(), fixedCell.bottom() + 1));
}

TEST(GridBase, MouseSizingMovingAndRowSelector)
{
    TTestGrid g;
    g.Build(6, 10, 1, 1);
    g.SetOptions(g.Options() | goColSizing | goColMoving);
    ShowGrid(g);
    const QRect t = g.CellRect(2, 0);
    // Dragging an edge to 1 pixel or less changes nothing.
    Drag(g, QPoint(t.right() + 1, t.center().y()), QPoint(t.left() + 1, t.center().y()));
    // The new width is the distance from the column's left side to the pointer. Letting go at left
    // + 1 would give 1 and is refused, while left + 40 below gives 40.
    EXPECT_EQ(g.GetColWidths(2), 64);
    // A refused drag still has to end the sizing state, or the next press would be handled as part
    // of it.
    EXPECT_EQ(g.GridState(), TSSGridState::gsNormal);
    Drag(g, QPoint(t.right() + 1, t.center().y()), QPoint(t.left() + 40, t.center().y()));
    EXPECT_EQ(g.GetColWidths(2), 40);

    // A column move that CanDropColumn vetoes leaves the columns alone.
    g.SetColWidths(2, true, 64);
    // Columns 2 and 3 get different widths, so that the widths alone show whether a column has
    // moved.
    g.SetColWidths(3, true, 70);
    g.VetoDrop = true;
    Drag(g, g.CellRect(3, 0).center(), g.CellRect(1, 0).center());
    EXPECT_TRUE(g.Moves.empty());
    EXPECT_EQ(g.GetColWidths(3), 70);
    g.VetoDrop = false;
    // The current cell is put into the column about to be moved, so that the test can see it
    // follow from 3 to 1.
    g.GoToCell(3, 2, true, true);
    Drag(g, g.CellRect(3, 0).center(), g.CellRect(1, 0).center());
    // Fatal, because the next line reads the first entry. The count also proves that the vetoed
    // drag reported no move.
    ASSERT_EQ(g.Moves.size(), 1u);
    EXPECT_EQ(g.Moves[0], std::make_pair(3, 1));
    EXPECT_EQ(g.GetColWidths(1), 70) << "the width moves with the column";
    EXPECT_EQ(g.Col(), 1) << "the current cell follows the column";

    // Column 0 of another row is the row selector: the column stays.
    TTestGrid e;
    e.Build(6, 10, 1, 1);
    e.SetOptions(e.Options() | goEditing);
    ShowGrid(e);
    e.GoToCell(3, 2, true, true);
    // A click on the selector changes just the row: from (3, 2) to (3, 5), not to column 0.
    Click(e, CellCenter(e, 0, 5));
    EXPECT_EQ(e.Col(), 3);
    EXPECT_EQ(e.Row(), 5);
}

TEST(GridEditor, ReadOnlyLimitRefusesChanges)
{
    TTestGrid g;
    g.Build(5, 10, 1, 1);
    g.SetOptions(g.Options() | goEditing);
    // With this limit the editor still opens, but the text in it cannot be changed.
    g.EditLimit = -1;
    ShowGrid(g);
    g.GoToCell(2, 3, true, true);
    QTest::keyClick(&g, Qt::Key_F2);
    TSSInplaceEdit* ed = g.InplaceEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ed->isVisible());
    // Gives both paste shortcuts something to insert, since pasting from an empty clipboard would
    // change nothing in any case.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    // Covers typing, deleting, cutting and both ways of pasting. Home changes no text itself; it
    // puts the caret before the text, so that the second Delete has characters after the caret to
    // remove.
    for (const Press& p : {Press {Qt::Key_X, {}}, Press {Qt::Key_Backspace, {}},
             Press {Qt::Key_V, Qt::ControlModifier}, Press {Qt::Key_X, Qt::ControlModifier},
             Press {Qt::Key_Delete, {}}, Press {Qt::Key_Insert, Qt::ShiftModifier}, Press {Qt::Key_Home, {}},
             Press {Qt::Key_Delete, {}}}) {
        QTest::keyClick(ed, p.key, p.mods);
        EXPECT_EQ(ed->toPlainText(), "2,3") << p.key;
    }
    EXPECT_EQ(g.Text(2, 3), "2,3");
}

// Typing, Return and a click on the cell that is already current are tried first, and none may
// open the editor or change the text.
TEST(GridEditor, OnlyF2OpensTheEditor)
{
    TTestGrid g;
    g.Build(5, 10, 1, 1);
    g.SetOptions(g.Options() | goEditing | goOnlyF2Editing);
    ShowGrid(g);
    g.GoToCell(2, 3, true, true);
    QTest::keyClick(&g, Qt::Key_A);
    QTest::keyClick(&g, Qt::Key_Return);
    Click(g, CellCenter(g, 2, 3));
    // The editor may not have been created yet or may exist hidden; both count as closed.
    EXPECT_TRUE(g.InplaceEditor() == nullptr || !g.InplaceEditor()->isVisible());
    EXPECT_EQ(g.Text(2, 3), "2,3");
    QTest::keyClick(&g, Qt::Key_F2);
    ASSERT_NE(g.InplaceEditor(), nullptr);
    EXPECT_TRUE(g.InplaceEditor()->isVisible());
}

TEST(GridEditor, DownAfterTypingCommitsAfterF2MovesCaret)
{
    TTestGrid g;
    g.Build(5, 10, 1, 1);
    g.SetOptions(g.Options() | goEditing);
    ShowGrid(g);
    g.GoToCell(2, 3, true, true);
    // Typing into a cell opens the editor with the typed text in place of the old one, so the
    // result is "xy" and not "2,3xy".
    QTest::keyClicks(&g, "xy");
    TSSInplaceEdit* ed = g.InplaceEditor();
    ASSERT_TRUE(ed && ed->isVisible());
    EXPECT_TRUE(ed->ShowFromChar());
    EXPECT_EQ(g.Text(2, 3), "xy");
    // The editor took the focus when it opened, so the key goes to the focused widget as it would
    // from a keyboard. In an editor opened by typing, Down leaves the cell.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(g.Row(), 4);
    EXPECT_EQ(g.Text(2, 3), "xy");

    // The next cell gets two lines, so that Down has a line to move to inside the editor. The same
    // editor object serves this cell too, and the pointer from above is used again.
    g.Texts[{2, 4}] = QStringLiteral("one\ntwo");
    QTest::keyClick(&g, Qt::Key_F2);
    ASSERT_TRUE(ed->isVisible());
    // The caret is put on the first line, so that one Down can be seen as a move to block 1, the
    // second line, while the grid's row stays at 4.
    QTest::keyClick(ed, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_Down);
    EXPECT_EQ(g.Row(), 4);
    EXPECT_EQ(ed->textCursor().blockNumber(), 1);
}

TEST(GridBase, ScreenshotFixedDataScrolled)
{
    TTestGrid g;
    g.Build(30, 12, 1, 1);
    for (int c = 1; c < 30; ++c)
        g.Texts[{c, 0}] = QStringLiteral("第%1列").arg(c);
    g.Texts[{0, 0}] = QStringLiteral("序号");
    for (int r = 1; r < 12; ++r)
        g.Texts[{0, r}] = QString::number(r);
    g.Texts[{1, 0}] = QStringLiteral("编码");
    g.Texts[{2, 0}] = QStringLiteral("名称");
    const char* names[]
        = {"土方", "砌体", "混凝土", "钢筋", "模板", "防水", "门窗", "涂料", "楼地面", "脚手架", "措施"};
    for (int r = 1; r < 12; ++r) {
        // The row number is padded to two digits: row 3 gives "0103".
        g.Texts[{1, r}] = QStringLiteral("01%1").arg(r, 2, 10, QLatin1Char('0'));
        g.Texts[{2, r}] = QString::fromUtf8(names[r - 1]);
    }
    g.SetFixedDataCols(2);
    ShowGrid(g, 520, 260);
    // Scrolls six columns on before the cell is selected, with the two fixed data columns staying
    // at the left of the picture.
    for (int i = 0; i < 6; ++i)
        g.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    g.GoToCell(10, 3, true, true);
    QTest::keyClick(&g, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&g, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&g, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(g.SelectedRect(), (TSSGridRect {10, 3, 11, 5}));
    // Editing is switched on after the selection has been made, so the keys before it work on the
    // grid alone.
    g.SetOptions(g.Options() | goEditing);
    QTest::keyClick(&g, Qt::Key_F2);
    ASSERT_TRUE(g.InplaceEditor() && g.InplaceEditor()->isVisible());
    // The editor covers the current cell (11, 5), where the selection was extended to, and not the
    // cell (10, 3) where it began.
    EXPECT_EQ(g.InplaceEditor()->geometry(), g.CellRect(11, 5));
    EXPECT_EQ(g.verticalScrollBar()->maximum(), 127);
    EXPECT_TRUE(g.verticalScrollBar()->isVisibleTo(&g));
    QApplication::processEvents();
    testsupport::SaveScreenshot(g, QStringLiteral("grid_base/fixed_data_scrolled"));
}

TEST(GridEditor, PressInTheEditorSoonAfterTheGridsPressIsADoubleClick)
{
    TTestGrid g;
    g.Build(5, 10, 1, 1);
    g.SetOptions(g.Options() | goEditing);
    ShowGrid(g);
    g.GoToCell(2, 3, true, true);
    int doubleClicks = 0;
    g.OnDblClick = [&] { ++doubleClicks; };
    // The limit is the desktop's setting, so the cases are built from it. One unit less than the
    // interval still counts as a double click; exactly the interval no longer does.
    const int interval = QApplication::doubleClickInterval();
    ulong time = 100000;
    auto send = [&](QWidget* target, QEvent::Type type, QPoint pt, ulong at) {
        QMouseEvent ev(type, QPointF(pt), target->mapToGlobal(QPointF(pt)), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        // The time is carried by the event, so the test can place two presses exactly at the limit
        // without waiting.
        ev.setTimestamp(at);
        QApplication::sendEvent(target, &ev);
    };
    struct Case {
        int delay;
        int doubleClicks;
    };
    for (const Case& c : {Case {interval - 1, 1}, Case {interval, 0}}) {
        doubleClicks = 0;
        // Leaves ten intervals between the cases, so that a press of one case cannot pair up with
        // a press of the next.
        time += 10 * interval;
        const QPoint cell = CellCenter(g, 2, 3);
        // The grid's press on the current cell opens the editor under the mouse.
        send(g.viewport(), QEvent::MouseButtonPress, cell, time);
        send(g.viewport(), QEvent::MouseButtonRelease, cell, time + 1);
        TSSInplaceEdit* ed = g.InplaceEditor();
        ASSERT_TRUE(ed && ed->isVisible());
        // The same spot on the screen, taken from the grid's viewport into the editor; it is then
        // mapped once more into the editor's own viewport, which receives the press.
        const QPoint inEditor = ed->mapFrom(g.viewport(), cell);
        send(ed->viewport(), QEvent::MouseButtonPress, ed->viewport()->mapFrom(ed, inEditor), time + c.delay);
        if (c.doubleClicks > 0) {
            // The toolkit's own double click that follows is not counted twice.
            send(ed->viewport(), QEvent::MouseButtonDblClick, ed->viewport()->mapFrom(ed, inEditor),
                time + c.delay);
        }
        send(ed->viewport(), QEvent::MouseButtonRelease, ed->viewport()->mapFrom(ed, inEditor),
            time + c.delay + 1);
        EXPECT_EQ(doubleClicks, c.doubleClicks) << c.delay;
        // Closes the editor, so that the grid's press in the next case has to open it again.
        g.SetEditorMode(false);
    }
}

TEST(GridBase, FixedCellsHaveRaisedEdges)
{
    TTestGrid g;
    g.Build(5, 10, 1, 1);
    // Empties the fixed column, so that no text is drawn over the pixels that are read below.
    for (int r = 0; r < 10; ++r)
        g.Texts[{0, r}].clear();
    ShowGrid(g);
    const QColor light = g.palette().color(QPalette::Light);
    const QColor dark = g.palette().color(QPalette::Dark);
    // Pending events run first, so the picture shows the options just set.
    auto picture = [&] {
        QApplication::processEvents();
        return g.viewport()->grab().toImage();
    };
    const QRect r = g.CellRect(0, 3);
    const QPoint mid = r.center();
    // One pixel is read in the middle of each side. The corners are avoided, since light and dark
    // lines meet there.
    QImage image = picture();
    EXPECT_EQ(image.pixel(r.right(), mid.y()), dark.rgb());
    EXPECT_EQ(image.pixel(mid.x(), r.bottom()), dark.rgb());
    EXPECT_EQ(image.pixel(r.left(), mid.y()), light.rgb());
    EXPECT_EQ(image.pixel(mid.x(), r.top()), light.rgb());
    EXPECT_NE(image.pixel(g.CellRect(2, 3).right(), mid.y()), dark.rgb()) << "data cells have none";

    // Without vertical fixed lines only top and bottom, reaching over the grid line on the right.
    g.SetOptions(g.Options() & ~goFixedVertLine);
    image = picture();
    // The rectangle is taken again, because the options have changed since the first one was read.
    const QRect nr = g.CellRect(0, 3);
    EXPECT_EQ(image.pixel(nr.right() + 1, nr.bottom()), dark.rgb());
    EXPECT_NE(image.pixel(nr.left(), nr.center().y()), light.rgb());
    EXPECT_EQ(image.pixel(nr.center().x(), nr.top()), light.rgb());

    // With the three-dimensional look off, the place of the bottom edge has the plain fixed
    // colour.
    g.SetCtl3D(false);
    image = picture();
    EXPECT_EQ(image.pixel(nr.center().x(), nr.bottom()), g.FixedColor().rgb());
}

// The number of height queries stands in for time. One walk over the million rows would far exceed
// the limit of 5000, while work on the visible rows stays below it.
TEST(GridBase, AMillionRowsCostOnlyTheVisibleOnes)
{
    TTestGrid g;
    for (int c = 0; c < 6; ++c)
        g.InsertCol(g.ColCount());
    g.SetRowCount(1000000);
    g.SetFixedRows(1);
    g.SetOptions(g.Options() | goThumbTracking);
    ShowGrid(g, 800, 600);
    QImage image(g.viewport()->size(), QImage::Format_ARGB32);
    // Each step may ask for the heights of the rows on screen (about 25) a few dozen times, never
    // for the rows scrolled away.
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"paint", [&] { g.viewport()->render(&image); }},
        {"page down", [&] { QTest::keyClick(&g, Qt::Key_PageDown); }},
        {"ctrl+end", [&] { QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier); }},
        {"paint at the end", [&] { g.viewport()->render(&image); }},
        {"width change", [&] { g.SetColWidths(2, true, 90); }},
        {"thumb to the middle",
            [&] {
                // Position 64 of 127 lies close to the middle, near row 504,000, so the bounds
                // allow for about 50,000 rows on either side. The slider action afterwards reports
                // the move as a drag of the thumb.
                g.verticalScrollBar()->setSliderPosition(64);
                g.verticalScrollBar()->triggerAction(QAbstractSlider::SliderMove);
            }},
        {"range refresh", [&] { g.RefreshScrollRanges(); }},
    };
    for (const Step& step : steps) {
        // The count is reset for each step, so one expensive step cannot be hidden by the others.
        // The steps share one grid and their order matters: the second paint happens at the end of
        // the rows.
        g.HeightCalls = 0;
        step.act();
        EXPECT_LT(g.HeightCalls, 5000) << step.name;
    }
    // Still the last row, where Ctrl+End went; dragging the thumb scrolls the view without moving
    // the current cell.
    EXPECT_EQ(g.Row(), 999999);
    EXPECT_GT(g.TopRow(), 450000) << "the thumb maps onto the whole range";
    EXPECT_LT(g.TopRow(), 550000);
}

TEST(GridBase, AScrollByCodeOrKeyKeepsItsRowWhereTheThumbSnapsElsewhere)
{
    // 20,000 rows on a thumb of 128 positions: a thumb step is some 160 rows. A row scrolled to
    // by code or by the keyboard stays where the grid put it, and the thumb only follows.
    TTestGrid g;
    g.Build(4, 20000, 1, 1);
    g.SetOptions(g.Options() | goThumbTracking);
    ShowGrid(g, 400, 300);
    // Row 6057 corresponds to a thumb position of about 38.5, which has to be rounded to 38.
    // Reading that back would lead to a row near 5980, so the grid must not take its top row from
    // the rounded thumb.
    g.SetTopRow(6057);
    EXPECT_EQ(g.TopRow(), 6057);
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"cell far below", [&] { g.GoToCell(2, 18180, true, true); }},
        {"one row down", [&] { QTest::keyClick(&g, Qt::Key_Down); }},
        {"page up", [&] { QTest::keyClick(&g, Qt::Key_PageUp); }},
        {"ctrl+home", [&] { QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier); }},
        {"cell in the middle", [&] { g.GoToCell(2, 9999, true, true); }},
    };
    // The steps build on one another, each starting where the last one ended. The check is that
    // the current cell has a visible rectangle, which would be empty if the view had jumped away
    // from it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_FALSE(g.CellRect(2, g.Row()).isEmpty()) << "row " << g.Row() << ", top row " << g.TopRow();
    }
    // The user's thumb still moves the rows, over the whole range.
    g.verticalScrollBar()->setSliderPosition(32);
    // Thumb position 32 of 127 is about a quarter of the way, so close to row 5040 of 20,000.
    EXPECT_GT(g.TopRow(), 4500);
    EXPECT_LT(g.TopRow(), 5500);
}

TEST(GridBase, AnEditScrolledOutOfViewIsKeptAndWritten)
{
    // Typed into a cell, scrolled away with the wheel and back: the editor is there again with
    // the text. Scrolled away once more and another cell clicked: the text is in its own cell.
    TTestGrid g;
    g.Build(4, 400, 1, 1);
    g.SetOptions(g.Options() | goEditing);
    ShowGrid(g, 400, 300);
    QApplication::setActiveWindow(&g);
    g.setFocus();
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 3).center());
    // The click opened the editor and gave it the focus, so the text goes to whatever widget has
    // the focus now.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    ASSERT_TRUE(g.InplaceEditor() && g.InplaceEditor()->isVisible());
    const auto wheel = [&](int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            // One notch is 120 units, and a negative value scrolls down. One event is sent for
            // each notch, as a real wheel would do.
            QWheelEvent e(QPointF(20, 50), g.viewport()->mapToGlobal(QPointF(20, 50)), {}, {0, notches < 0 ? -120 : 120},
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(g.viewport(), &e);
        }
    };
    wheel(-40);
    EXPECT_FALSE(g.InplaceEditor()->isVisible()) << "its cell is out of view";
    wheel(40);
    ASSERT_TRUE(g.InplaceEditor()->isVisible()) << "its cell is back";
    EXPECT_EQ(g.InplaceEditor()->toPlainText(), QStringLiteral("typed"));
    wheel(-40);
    // Two rows below the top row, so the cell is certain to be on screen. The click on it ends an
    // edit whose own cell is not visible at that moment.
    const int other = g.TopRow() + 2;
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, other).center());
    EXPECT_EQ(g.Text(2, 3), QStringLiteral("typed"));
    EXPECT_EQ(g.Text(2, other), QStringLiteral("2,%1").arg(other)) << "the clicked cell keeps its own";
}

// A grid whose rows grow with their text, as long values wrap in the data pane.
class TWrappingGrid : public TTestGrid {
protected:
    // Stores the text first and then makes the row four times the default height when the text has
    // more than 20 characters. The change of height thus happens in the middle of writing, and a
    // shorter text later does not shrink the row again.
    void SetCellEditText(int c, int r, const QString& v) override
    {
        TTestGrid::SetCellEditText(c, r, v);
        if (v.size() > 20)
            SetRowHeights(r, false, DefaultHeight * 4);
    }
};

TEST(GridBase, AClickGoesToTheCellSeenEvenWhenTheEditItEndsGrowsItsRow)
{
    // A long text typed into a cell, then a click on the cell below: writing the text makes its
    // row four lines tall, over the point clicked. The click still selects the cell the user saw,
    // and the keys after it go there; the long text stays in its own cell.
    TWrappingGrid g;
    g.Build(4, 20, 1, 1);
    g.SetOptions(g.Options() | goEditing);
    ShowGrid(g, 400, 300);
    QApplication::setActiveWindow(&g);
    g.setFocus();
    const QString longText = QStringLiteral("a long text that wraps over several lines");
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 3).center());
    QTest::keyClicks(QApplication::focusWidget(), longText);
    // The point is worked out before the click, from the place where the cell below is shown at
    // that time. The grid has to decide on the cell from that picture.
    const QPoint below = g.CellRect(2, 4).center();
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(g.Row(), 4);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("next"));
    // A click on a third cell ends the second edit, so that its text is written before both cells
    // are read.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 1).center());
    EXPECT_EQ(g.Text(2, 3), longText);
    EXPECT_EQ(g.Text(2, 4), QStringLiteral("next"));
}

TEST(GridBase, ScrollingMovesThePictureAndRepaintsTheRest)
{
    TTestGrid g;
    g.Build(12, 100, 1, 1);
    // The fixed data column must stay put when the rest moves sideways, so a horizontal scroll
    // shifts just a part of the picture.
    g.SetFixedDataCols(1);
    ShowGrid(g);
    g.GoToCell(4, 3, true, true);
    // What the screen shows after each move, painted piecewise, is what a full paint gives.
    struct Step {
        const char* name;
        bool horz;
        QAbstractSlider::SliderAction action;
    };
    const Step steps[] = {
        {"line down", false, QAbstractSlider::SliderSingleStepAdd},
        {"page down", false, QAbstractSlider::SliderPageStepAdd},
        {"line right", true, QAbstractSlider::SliderSingleStepAdd},
        {"line up", false, QAbstractSlider::SliderSingleStepSub},
        {"line left", true, QAbstractSlider::SliderSingleStepSub},
        {"to the end", false, QAbstractSlider::SliderToMaximum},
    };
    // Grabbing from the screen gives what the piecewise painting left there, whereas grabbing the
    // widget makes it paint everything anew. A strip that was moved wrongly or not repainted shows
    // up as a difference between the two.
    QScreen* screen = g.screen();
    for (const Step& step : steps) {
        QApplication::processEvents();
        (step.horz ? g.horizontalScrollBar() : g.verticalScrollBar())->triggerAction(step.action);
        QApplication::processEvents();
        // Both pictures are brought into the same format without alpha, so the comparison depends
        // on the colours alone.
        const QImage shown = screen->grabWindow(g.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), full.size()) << step.name;
        EXPECT_TRUE(shown == full) << step.name;
    }
}

TEST(GridEditor, TabInTheEditorMovesCellsOnlyWithTabs)
{
    for (bool tabs : {true, false}) {
        QWidget window;
        auto* g = new TTestGrid(&window);
        // Created after the grid, so it comes next in the window's default tab order and is where
        // Tab leads when the grid does not use the key.
        auto* next = new QLineEdit(&window);
        g->Build(5, 10, 1, 1);
        g->SetOptions(g->Options() | goEditing | (tabs ? goTabs : 0u));
        g->setGeometry(0, 0, 400, 260);
        next->setGeometry(0, 270, 100, 24);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        g->setFocus();
        QApplication::processEvents();
        g->GoToCell(2, 3, true, true);
        QTest::keyClick(g, Qt::Key_F2);
        ASSERT_TRUE(g->InplaceEditor() && g->InplaceEditor()->isVisible());
        // End puts the caret behind the text, so that the typed letter is added to it and the cell
        // must read "2,3z".
        QTest::keyClick(g->InplaceEditor(), Qt::Key_End);
        QTest::keyClick(g->InplaceEditor(), Qt::Key_Z);
        QTest::keyClick(g->InplaceEditor(), Qt::Key_Tab);
        // With the tabs option the key moves to column 3. Without it the cell stays the same and
        // the focus leaves the grid; in both cases the edit ends and its text is written.
        EXPECT_EQ(g->Col(), tabs ? 3 : 2) << tabs;
        EXPECT_EQ(g->Text(2, 3), "2,3z") << "the text is handed back";
        EXPECT_FALSE(g->InplaceEditor()->toPlainText().contains(QLatin1Char('\t'))) << tabs;
        EXPECT_FALSE(g->InplaceEditor()->isVisible()) << tabs;
        EXPECT_FALSE(g->EditorMode()) << "moving on or leaving the grid ends the edit";
        if (!tabs) {
            EXPECT_EQ(QApplication::focusWidget(), next)
                << "the focus moves on: "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                : "none");
        }
    }
}

} // namespace grid
