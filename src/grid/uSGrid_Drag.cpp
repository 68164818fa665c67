// Dragging in the tree grid: the row selection dragged along the indicator column with its
// auto-scroll past the grid's edge, the hot title cell, and rows dragged from one grid to another.
#include "uSGrid.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QPointer>
#include <QUuid>

#include <cmath>

namespace grid {

namespace {

// The grids that may be a drag's source, by the number a drag carries.
std::map<quint64, QPointer<TSGrid>>& DragSources()
{
    // A QPointer turns null when its grid is destroyed, so looking up a number cannot lead to a
    // deleted grid.
    static std::map<quint64, QPointer<TSGrid>> sources;
    return sources;
}

} // namespace

// ---- auto-scroll and drag selection

void TSGrid::AutoScroll(bool down, int y)
{
    const int edge = down ? viewport()->height() : std::max(0, TitleHeight());
    const int distance = std::abs(y - edge);
    // The farther the mouse is past the edge, the faster the scroll: on the edge 1000 ms per row,
    // 10 pixels away 100 ms, 50 pixels away 20 ms. Past 1000 pixels the division gives 0, which
    // would make the timer fire without pause, so 100 ms is used.
    int interval = distance == 0 ? 1000 : 1000 / distance;
    if (interval == 0)
        interval = 100;
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, this, [this] { AutoScrollTick(); });
    }
    FScrollDown = down;
    // Starting a running timer begins its wait again. Doing so on each mouse move with an
    // unchanged interval could hold the scroll back for as long as the mouse keeps moving.
    if (FTimer->interval() != interval || !FTimer->isActive())
        FTimer->start(interval);
}

void TSGrid::StopAutoScroll()
{
    if (FTimer)
        FTimer->stop();
}

void TSGrid::AutoScrollTick()
{
    if (!FDataSet)
        return;
    const auto& steps = FSelectList->FLastStep;
    // Selects the row that scrolled into view, unless it was the last step already. Grid rows are
    // one ahead of view indexes, hence row - 1.
    auto extendTo = [&](int row) {
        if (MultiSelect && row >= 1 && row - 1 < FViewList->Count()
            && (steps.empty() || steps.back() != row - 1))
            ClickSelect(row - 1, true);
    };
    if (!FScrollDown) {
        if (TopRow() > FixedRows()) {
            SetTopRow(TopRow() - 1);
            extendTo(TopRow());
        }
    } else if (TopRow() + VisibleRowCount() < RowCount()) {
        SetTopRow(TopRow() + 1);
        // Selects the lowest visible row after the scroll, capped at the last row. With 20 visible
        // rows and the top row going from 5 to 6, that is grid row 25, view index 24.
        extendTo(std::min(RowCount() - 1, TopRow() + VisibleRowCount() - 1));
    }
}

// Ends a press on the indicator column, whether by release or after a drag. Dropping the timer
// stops any scroll still running.
void TSGrid::EndIndicatorPress()
{
    FIndicatorPress = false;
    FBeforeDrag = false;
    FTimer.reset();
    // Only a grab held by the grid or its viewport is released; one held by another widget is left
    // alone.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber == viewport() || grabber == this)
        grabber->releaseMouse();
}

void TSGrid::MouseOverCell(Qt::KeyboardModifiers, int x, int y, TSSGridCoord cell)
{
    if (!FDataSet)
        return;
    if (FIndicatorPress) {
        if (FUpSelect) {
            // A press on a selected row turns into a drag of the selection once the mouse moves.
            if ((QPoint(x, y) - FPressPos).manhattanLength() >= QApplication::startDragDistance())
                StartRowDrag();
            return;
        }
        const int titleHeight = std::max(0, TitleHeight());
        if (cell.Y >= 1 && cell.Y - 1 < FViewList->Count()) {
            if (cell.X == 0) {
                const auto& steps = FSelectList->FLastStep;
                // Mouse moves arrive many times within one row, so ClickSelect is called only when
                // the row differs from the last step.
                if (MultiSelect && (steps.empty() || steps.back() != cell.Y - 1))
                    ClickSelect(cell.Y - 1, true);
            }
            // This row lies at or past the end of the fully visible ones, so the scroll starts
            // although the mouse is still over a row.
            if (cell.Y >= TopRow() + VisibleRowCount())
                AutoScroll(true, y);
            else
                StopAutoScroll();
        } else if (cell.Y == 0 || y < titleHeight) {
            AutoScroll(false, y);
        } else {
            // Neither a row nor the title area: the mouse is taken to be below the rows, and the
            // scroll goes down.
            AutoScroll(true, y);
        }
        return;
    }
    // Only title cells can be hot. {-1, -1} stands for none and makes SetHotFixedCell repaint the
    // old cell.
    const TSSGridCoord hotFixed = cell.Y == 0 && cell.X >= 0 ? cell : TSSGridCoord {-1, -1};
    if (FTimer && hotFixed.Y == 0)
        StopAutoScroll();
    else
        SetHotFixedCell(hotFixed);
    const bool onButton
        = cell.Y >= 1 && cell.Y - 1 < FViewList->Count() && MouseInNodeButton(cell.X, cell.Y, {x, y});
    const int hot = onButton ? cell.Y : -1;
    // Only the row is remembered, since the expand buttons all sit in the first column after the
    // fixed ones. The cell losing the highlight and the one gaining it are both repainted.
    if (hot != FHotBtnRow) {
        if (FHotBtnRow >= 0)
            InvalidateCell(FixedCols(), FHotBtnRow);
        FHotBtnRow = hot;
        if (hot >= 0)
            InvalidateCell(FixedCols(), hot);
    }
    if (OnFieldMouseMove && cell.Y >= 1 && cell.Y - 1 < FViewList->Count() && cell.X >= FixedCols()) {
        IBasicRow* obj = FViewList->Items(cell.Y - 1);
        TIntf<ISRowField> field = GetBindField(obj, cell.X);
        if (field)
            OnFieldMouseMove(field.Get(), obj);
    }
}

void TSGrid::SetHotFixedCell(TSSGridCoord cell)
{
    if (cell.X == FHotFixedCell.X && cell.Y == FHotFixedCell.Y)
        return;
    if (FHotFixedCell.X >= 0)
        InvalidateCell(FHotFixedCell.X, FHotFixedCell.Y);
    FHotFixedCell = cell;
    if (cell.X >= 0)
        InvalidateCell(cell.X, cell.Y);
}

void TSGrid::leaveEvent(QEvent* e)
{
    // No more moves arrive once the mouse has left, so the button and title highlights are cleared
    // here or they would stay painted.
    if (FHotBtnRow >= 0) {
        InvalidateCell(FixedCols(), FHotBtnRow);
        FHotBtnRow = -1;
    }
    SetHotFixedCell({-1, -1});
    TExtDrawGrid::leaveEvent(e);
}

void TSGrid::TopLeftChanged()
{
    TExtDrawGrid::TopLeftChanged();
    // Tree lines run through many rows, so scrolling repaints the whole view while they are shown.
    if (FDrawLinkLine && FDataSet && FixedCols() < ColCount())
        viewport()->update();
}

// ---- input method

QRect TSGrid::InputMethodRect()
{
    if (Col() < 0 || Row() < 0 || Col() >= ColCount() || Row() >= RowCount())
        return {};
    QRect rect = CellRect(Col(), Row());
    if (rect.isEmpty())
        return {};
    // Cuts off the tree indent and check boxes, so the input method's window appears where the
    // text will be. The result is then mapped from viewport to grid coordinates.
    GetCellEditRect(Col(), Row(), rect);
    return QRect(viewport()->mapTo(this, rect.topLeft()), rect.size());
}

QVariant TSGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (EditorTakesKeys())
        return TExtDrawGrid::inputMethodQuery(query);
    auto* self = const_cast<TSGrid*>(this);
    switch (query) {
    case Qt::ImEnabled:
        // Without a data set or the editing option, the input method stays off for the grid.
        return bool(FDataSet) && (Options() & goEditing);
    case Qt::ImCursorRectangle:
    case Qt::ImInputItemClipRectangle:
    case Qt::ImAnchorRectangle:
        return QRectF(self->InputMethodRect());
    default:
        return TExtDrawGrid::inputMethodQuery(query);
    }
}

void TSGrid::inputMethodEvent(QInputMethodEvent* e)
{
    e->accept();
    const bool editorOpen = EditorMode() && InplaceEditor() && InplaceEditor()->isVisible();
    // An empty one ends what the editor shows of a composition; without an editor it has nothing to do.
    if ((!editorOpen && e->commitString().isEmpty() && e->preeditString().isEmpty()) || !FDataSet
        || !(Options() & goEditing) || (Options() & goOnlyF2Editing))
        return;
    try {
        // The first composed text opens the cell's editor over the old text; the editor then
        // shows the composition and takes the committed text.
        if (!editorOpen) {
            SetEditorMode(true);
            // The editor may fail to open or have no area, as in a cell with centred check boxes
            // and no text, where GetCellEditRect returns an empty rectangle. Edit mode is left
            // again, so keys do not go to an editor nobody sees.
            if (!InplaceEditor() || !InplaceEditor()->isVisible() || InplaceEditor()->geometry().isEmpty()) {
                LeaveEditorMode();
                return;
            }
            InplaceEditor()->selectAll();
        }
        // Exceptions must not pass through Qt's event handling, so they are caught in this
        // function and shown.
        QApplication::sendEvent(InplaceEditor(), e);
    } catch (const Exception& ex) {
        ShowHandlerError(ex.Message());
    }
}

// ---- rows dragged between grids

QString TSGrid::RowDragFormat()
{
    // The id is new for each run, so a drag from another running copy of the program is not taken
    // for one of this process.
    static const QString format = QStringLiteral("application/x-tenvora-grid-rows;id=")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return format;
}

TSGrid* TSGrid::DragSourceOf(const QMimeData* data)
{
    if (!data || !data->hasFormat(RowDragFormat()))
        return nullptr;
    const auto& sources = DragSources();
    // Text that is not a number converts to 0. Drag numbers start at 1, so no source is found for
    // it.
    const auto it = sources.find(data->data(RowDragFormat()).toULongLong());
    return it != sources.end() ? it->second.data() : nullptr;
}

void TSGrid::StartRowDrag()
{
    // Cleared before the drag starts, so further mouse moves cannot start a second one.
    FUpSelect = false;
    FBeforeDrag = true;
    static quint64 dragCount = 0;
    const quint64 number = ++dragCount;
    DragSources()[number] = this;
    auto* data = new QMimeData;
    data->setData(RowDragFormat(), QByteArray::number(number));
    // exec runs an event loop until the drop, and the grid may be destroyed in that time. The
    // members are touched afterwards only if this pointer is still set.
    QPointer<TSGrid> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setDragCursor(GridCursor(crDragCopy).pixmap(), Qt::CopyAction);
    drag->setDragCursor(GridCursor(crDragClip).pixmap(), Qt::MoveAction);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // From here on the number finds no grid, so the entry lives exactly as long as the drag.
    DragSources().erase(number);
    // The drop took the release: finish the press as a release would.
    if (self)
        EndIndicatorPress();
}

void TSGrid::dragEnterEvent(QDragEnterEvent* e)
{
    if (DragSourceOf(e->mimeData())) {
        e->setDropAction(e->modifiers() & Qt::ShiftModifier ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
        return;
    }
    TExtDrawGrid::dragEnterEvent(e);
}

void TSGrid::dragMoveEvent(QDragMoveEvent* e)
{
    if (DragSourceOf(e->mimeData())) {
        // Shift switches between cutting (moving) and copying the rows.
        e->setDropAction(e->modifiers() & Qt::ShiftModifier ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
        return;
    }
    TExtDrawGrid::dragMoveEvent(e);
}

void TSGrid::dropEvent(QDropEvent* e)
{
    TSGrid* source = DragSourceOf(e->mimeData());
    if (!source) {
        TExtDrawGrid::dropEvent(e);
        return;
    }
    const QPoint pt = viewport()->mapFrom(this, e->position().toPoint());
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    e->setDropAction(shift ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
    try {
        DragDrop(source, pt.x(), pt.y(), shift);
    } catch (const Exception& ex) {
        ShowHandlerError(ex.Message());
    }
}

void TSGrid::DragDrop(TSGrid* source, int x, int y, bool shift)
{
    if (!source)
        return;
    // The drop is a copy followed by a paste: the source's handler runs first with the cut or copy
    // choice, then SendPaste calls this grid's handler.
    if (source->OnCopyObj)
        source->OnCopyObj(source, shift ? TClipOp::coClip : TClipOp::coCopy);
    const TSSGridCoord cell = MouseCoord(x, y);
    // The target is a view index. A drop on grid row 5 gives 4 and one on the title gives 0.
    // Outside the rows it stays RowCount() - 1, so 10 for a RowCount() of 11.
    int target = RowCount() - 1;
    if (cell.Y == 0)
        target = 0;
    else if (cell.Y >= 1)
        target = cell.Y - 1;
    SendPaste(target);
}

void TSGrid::SendPaste(int target)
{
    // Stored before the handler is called, so the handler can already find the target in the grid.
    FPasteTarget = target;
    if (OnPasteObj)
        OnPasteObj(this);
}

} // namespace grid
