// The tree grid under the mouse: a row selection dragged along the indicator column with its
// auto-scroll, rows dropped from one grid onto another, and input-method text at the current cell.
#include "sgrid_test_helpers.h"

#include <QInputMethodEvent>
#include <QMimeData>

namespace {

using namespace sgridtest;

// Numbers are padded to two digits, so ManyRows(3) gives "R01,R02,R03". The result is a flat tree
// string for TGridFixture.
QString ManyRows(int count)
{
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows << QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0'));
    return rows.join(u',');
}

// Hands the event straight to the viewport, so the grid has dealt with it when the call returns. A
// move carries no button of its own, while "buttons" tells which ones are held; a drag therefore
// passes LeftButton there, and a release passes NoButton.
void SendMouse(TSGrid& grid, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers = {})
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(
        type, QPointF(pos), grid.viewport()->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QApplication::sendEvent(grid.viewport(), &ev);
}

// The codes of the selected rows in view order, joined with ",".
QString Selected(const TGridFixture& f)
{
    QStringList codes;
    for (int i = 0; i < f.Grid->ViewList()->Count(); ++i)
        if (f.Grid->SelectList()->GetSelected(f.Grid->ViewList()->Items(i)))
            codes << f.RowCode(f.Grid->ViewList()->Items(i));
    return codes.join(u',');
}

// Row 0 of the grid is the title, so grid row n shows view index n - 1. Forty rows are more than
// the window holds, which the auto-scroll part needs.
TEST(SGridDragSelection, DraggingInTheIndicatorColumnGrowsAndShrinksTheRange)
{
    TGridFixture f(ManyRows(40));
    f.Show();
    TSGrid& g = *f.Grid;
    // The press selects R02 and makes it the anchor for the moves that follow.
    SendMouse(g, QEvent::MouseButtonPress, g.CellRect(0, 2).center(), Qt::LeftButton);
    EXPECT_EQ(Selected(f), QStringLiteral("R02"));
    SendMouse(g, QEvent::MouseMove, g.CellRect(0, 5).center(), Qt::LeftButton);
    EXPECT_EQ(Selected(f), QStringLiteral("R02,R03,R04,R05"));
    SendMouse(g, QEvent::MouseMove, g.CellRect(0, 3).center(), Qt::LeftButton);
    EXPECT_EQ(Selected(f), QStringLiteral("R02,R03")) << "back towards the anchor drops the rows beyond";
    // The mouse is at row 6 but in column 3. The range stays as it was and no row is added.
    SendMouse(g, QEvent::MouseMove, g.CellRect(3, 6).center(), Qt::LeftButton);
    EXPECT_EQ(Selected(f), QStringLiteral("R02,R03")) << "only the indicator column extends";
    EXPECT_FALSE(g.AutoScrolling());

    // Past the bottom edge the grid scrolls on its own, faster the further the mouse is.
    const int bottom = g.viewport()->height();
    SendMouse(g, QEvent::MouseMove, QPoint(5, bottom + 4), Qt::LeftButton);
    ASSERT_TRUE(g.AutoScrolling());
    // The interval shrinks as the distance grows: 1000 / 4 is 250, while 1000 / 2000 is 0 in whole
    // numbers and needs the replacement value, as an interval of 0 would leave no pause between
    // steps.
    EXPECT_EQ(g.AutoScrollInterval(), 250);
    SendMouse(g, QEvent::MouseMove, QPoint(5, bottom + 2000), Qt::LeftButton);
    EXPECT_EQ(g.AutoScrollInterval(), 100) << "a quotient of 0 becomes 100";
    const int top = g.TopRow();
    // The tick is called directly, so the test moves exactly one row and does not depend on a
    // timer.
    g.AutoScrollTick();
    EXPECT_EQ(g.TopRow(), top + 1);
    // The last visible grid row; the matching view index is one less because of the title row.
    const int edge = g.TopRow() + g.VisibleRowCount() - 1;
    EXPECT_TRUE(g.SelectList()->GetSelected(g.ViewList()->Items(edge - 1))) << "the new bottom row joins";
    // Index 5 is R06. No earlier move in the indicator column went beyond R05, so it can only have
    // been selected by the range growing to the bottom row.
    EXPECT_TRUE(g.SelectList()->GetSelected(g.ViewList()->Items(5))) << "so do the rows before it";

    // Over the title row it scrolls back up; a key stops it.
    SendMouse(g, QEvent::MouseMove, g.CellRect(2, 0).center(), Qt::LeftButton);
    ASSERT_TRUE(g.AutoScrolling());
    g.AutoScrollTick();
    EXPECT_EQ(g.TopRow(), top);
    SendMouse(g, QEvent::MouseButtonRelease, g.CellRect(0, 3).center(), Qt::NoButton);
    EXPECT_FALSE(g.AutoScrolling()) << "the release ends the auto-scroll";
    SendMouse(g, QEvent::MouseMove, g.CellRect(0, 8).center(), Qt::NoButton);
    EXPECT_FALSE(g.SelectList()->GetSelected(g.ViewList()->Items(7))) << "no button, no selection";
}

// The same press and drag as for a range, from R02 to R04. With MultiSelect off the row first
// pressed stays the one selected.
TEST(SGridDragSelection, WithoutMultiSelectTheDragKeepsOneRow)
{
    TGridFixture f(ManyRows(6));
    f.Show();
    f.Grid->MultiSelect = false;
    SendMouse(*f.Grid, QEvent::MouseButtonPress, f.Grid->CellRect(0, 2).center(), Qt::LeftButton);
    SendMouse(*f.Grid, QEvent::MouseMove, f.Grid->CellRect(0, 4).center(), Qt::LeftButton);
    SendMouse(*f.Grid, QEvent::MouseButtonRelease, f.Grid->CellRect(0, 4).center(), Qt::NoButton);
    EXPECT_EQ(Selected(f), QStringLiteral("R02"));
}

// A drop runs in two steps on two grids: the source is asked to copy or cut, then the target is
// asked to paste. Shift chooses between coCopy and coClip.
TEST(SGridDragDrop, ADropCopiesOrCutsFromTheSourceAndPastesAtTheTarget)
{
    TGridFixture source(QStringLiteral("S1,S2"));
    TGridFixture target(QStringLiteral("T1,T2,T3"));
    target.Show();
    std::vector<TClipOp> ops;
    std::vector<int> pastes;
    source.Grid->OnCopyObj = [&](TSGrid* g, TClipOp op) {
        EXPECT_EQ(g, source.Grid.get());
        ops.push_back(op);
    };
    // PasteTarget is read inside the callback, while the paste is under way, because that is when
    // a host would use it.
    target.Grid->OnPasteObj = [&](TSGrid* g) { pastes.push_back(g->PasteTarget()); };
    TSGrid& t = *target.Grid;
    struct Case {
        QPoint at;
        bool shift;
        TClipOp op;
        int pasteTarget;
    };
    // The target is a view index to paste at. Grid row 3 gives 3 - 1 = 2, the title row gives 0,
    // and a point below the rows gives RowCount() - 1, which is 3 for three rows and a title: the
    // end of the list.
    const Case cases[] = {
        {t.CellRect(2, 3).center(), false, TClipOp::coCopy, 2}, // a data row: row - 1
        {t.CellRect(2, 0).center(), true, TClipOp::coClip, 0}, // the title row
        {QPoint(10, t.viewport()->height() - 3), false, TClipOp::coCopy, t.RowCount() - 1}, // no cell
    };
    for (const Case& c : cases) {
        ops.clear();
        pastes.clear();
        t.DragDrop(source.Grid.get(), c.at.x(), c.at.y(), c.shift);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0], c.op);
        ASSERT_EQ(pastes.size(), 1u);
        EXPECT_EQ(pastes[0], c.pasteTarget);
    }
    // Ctrl+V pastes with no target.
    pastes.clear();
    QTest::keyClick(&t, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(pastes.size(), 1u);
    // A paste by key has no drop position. -1 tells the host so, and also shows that the target of
    // the last drop was not kept.
    EXPECT_EQ(pastes[0], -1);
}

// Three kinds of data are refused: plain text, the right format with a number that belongs to no
// grid here, and a row format with a different id.
TEST(SGridDragDrop, DataThatIsNotARowDragOfThisRunIsRefused)
{
    TGridFixture f(QStringLiteral("A"));
    f.Show();
    int pastes = 0;
    f.Grid->OnPasteObj = [&](TSGrid*) { ++pastes; };
    QMimeData text;
    text.setText(QStringLiteral("A\tB"));
    QMimeData stale;
    stale.setData(TSGrid::RowDragFormat(), QByteArray("12345"));
    QMimeData otherRun;
    otherRun.setData(
        QStringLiteral("application/x-tenvora-grid-rows;id=00000000-0000-0000-0000-000000000000"),
        QByteArray("1"));
    for (QMimeData* data : {&text, &stale, &otherRun}) {
        EXPECT_EQ(TSGrid::DragSourceOf(data), nullptr);
        const QPoint at = f.Grid->CellRect(2, 1).center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(f.Grid->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        // The drop is sent although the enter event was refused, so the drop handler has to turn
        // the data away by itself and cannot rely on the earlier step.
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(f.Grid->viewport(), &drop);
    }
    EXPECT_EQ(pastes, 0);
}

// The composition starts at the grid, which opens the editor for the current cell; the committed
// text then goes to that editor, and closing it writes the text to the row.
TEST(SGridInputMethod, ComposedTextGoesToTheCurrentCell)
{
    TGridFixture f(QStringLiteral("A(A1),B"));
    f.Show();
    const int row = f.RowOf(QStringLiteral("A1"));
    f.Grid->GoToCell(1, row, true, true);
    EXPECT_TRUE(f.Grid->inputMethodQuery(Qt::ImEnabled).toBool());
    // The input method's window goes to the text of the tree cell, after the tree's indent.
    const QRect cell = f.Grid->CellRect(1, row);
    const QRect expected(
        f.Grid->viewport()->mapTo(f.Grid.get(),
            QPoint(cell.left() + f.Grid->GetNodeColShift(f.Db.Find(QStringLiteral("A1"))), cell.top())),
        QPoint(f.Grid->viewport()->mapTo(f.Grid.get(), cell.bottomRight())));
    EXPECT_EQ(f.Grid->inputMethodQuery(Qt::ImCursorRectangle).toRect(), expected);

    f.Grid->GoToCell(2, row, true, true);
    ASSERT_TRUE(f.Db.Ds.Edit(f.Db.Find(QStringLiteral("A1"))));
    // Gives the cell a text of its own first, so that the check after the commit can tell
    // replacing from appending.
    f.Db.Find(QStringLiteral("A1"))->SetPropAsString(f.Db.Name, QStringLiteral("旧名称"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    QInputMethodEvent compose(QStringLiteral("tu"), {});
    QApplication::sendEvent(f.Grid.get(), &compose);
    ASSERT_TRUE(f.Grid->InplaceEditor() && f.Grid->InplaceEditor()->isVisible())
        << "the composition shows in the cell's editor";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("土方"));
    QApplication::sendEvent(f.Grid->InplaceEditor(), &commit);
    EXPECT_EQ(f.Grid->InplaceEditor()->toPlainText(), QStringLiteral("土方")) << "typed over the old text";
    // Hiding the editor is what stores its text; the field of A1 is read right after it.
    f.Grid->HideInplaceEditor();
    EXPECT_EQ(f.Db.Find(QStringLiteral("A1"))->GetPropAsString(f.Db.Name), QStringLiteral("土方"));

    // Without goEditing no cell can take text, so the grid reports that input methods are off.
    f.Grid->SetOptions(f.Grid->Options() & ~goEditing);
    EXPECT_FALSE(f.Grid->inputMethodQuery(Qt::ImEnabled).toBool());
}

} // namespace
