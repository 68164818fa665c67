// The extended draw grid: events over the grid base's hooks, title-row buttons, the current-row
// frame, cancel on Esc and the drawing helpers.
#include "uExtDrawGrid.h"

#include "uExtInplaceEdit.h"
#include "uResources.h"
#include "uSCommDef_Canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScopedValueRollback>

namespace grid {

// ---------------------------------------------------------------------------------------------
// Module start-up

namespace {

// Holds the images and cursors that all grids share, and turns the grid base's virtual hooks into
// optional callbacks in two layers. The first layer forwards hooks and falls back to a default
// when no callback is set; the second adds editing state, title buttons and the current-row frame.
// A title button lives from mouse press to release through FTracking, FPressedCell and FPressed,
// and StopTracking ends it early on a scroll, resize or focus loss. Whether an edit is written
// rests on FNoUpdateData, which SetCellEditText checks.
struct TGridModuleState {
    std::function<void()> TreeGridSteps;
    std::unique_ptr<TGridModuleResources> Resources;
};

TGridModuleState& GridModuleState()
{
    // Built on first use, so a caller in another unit's static initialisation still finds it
    // constructed.
    static TGridModuleState state;
    return state;
}

} // namespace

void FinalizeGridModule()
{
    // The tree grid's steps are kept, so the next start-up runs them again before it loads the
    // resources anew.
    GridModuleState().Resources.reset();
}

void SetTreeGridStartup(std::function<void()> steps)
{
    GridModuleState().TreeGridSteps = std::move(steps);
}

void InitializeGridModule()
{
    TGridModuleState& state = GridModuleState();
    // A filled pointer is the mark that the start-up has run.
    if (state.Resources)
        return;
    // The mark is still empty here, so a step that asked for the resources would enter this
    // function again and recurse without end.
    if (state.TreeGridSteps)
        state.TreeGridSteps();
    using platform::gui::ResourceBitmap;
    using platform::gui::ResourceCursor;
    // Filled locally and handed over only when complete: an exception on the way leaves the mark
    // empty and the next call starts over.
    auto resources = std::make_unique<TGridModuleResources>();
    resources->Collapse = ResourceBitmap(QStringLiteral("COLLAPSE")).toImage();
    resources->CollapseA = ResourceBitmap(QStringLiteral("COLLAPSEA")).toImage();
    resources->Expand = ResourceBitmap(QStringLiteral("EXPAND")).toImage();
    resources->ExpandA = ResourceBitmap(QStringLiteral("EXPANDA")).toImage();
    resources->Cursors[crDragCopy] = ResourceCursor(QStringLiteral("DRAGCOPY"));
    resources->Cursors[crDragClip] = ResourceCursor(QStringLiteral("DRAGCLIP"));
    resources->Cursors[crRowSelector] = ResourceCursor(QStringLiteral("RIGHTARROW"));
    resources->Cursors[crDownArrow] = ResourceCursor(QStringLiteral("DOWNARROW"));
    resources->SelectMark = ResourceBitmap(QStringLiteral("SELECTMARK")).toImage();
    state.Resources = std::move(resources);
    // Pixmaps and cursors go with the application object, not after it.
    qAddPostRoutine(FinalizeGridModule);
}

const TGridModuleResources& GridModuleResources()
{
    InitializeGridModule();
    return *GridModuleState().Resources;
}

QCursor GridCursor(int slot)
{
    // Guards the cursor array's bounds; slot 0 and unknown slots get the plain arrow without
    // starting the module.
    if (slot < crDragCopy || slot > crDownArrow)
        return QCursor(Qt::ArrowCursor);
    return GridModuleResources().Cursors[slot];
}

QColor DarkenColor(const QColor& color)
{
    const QColor c = color.toRgb();
    // The conversion to int cuts the fraction: 255 gives 216.75 and so 216, 128 gives 108. The
    // alpha of the given colour is dropped, so the result is opaque.
    return QColor(int(c.red() * 0.85), int(c.green() * 0.85), int(c.blue() * 0.85));
}

// ---------------------------------------------------------------------------------------------
// TCustomExtDrawGrid

void TCustomExtDrawGrid::MouseToCell(int x, int y, int& col, int& row)
{
    const TSSGridCoord c = MouseCoord(x, y);
    col = c.X;
    row = c.Y;
}

void TCustomExtDrawGrid::ColumnMoved(int fromIndex, int toIndex)
{
    if (OnColumnMoved)
        OnColumnMoved(this, fromIndex, toIndex);
}

void TCustomExtDrawGrid::RowMoved(int fromIndex, int toIndex)
{
    if (OnRowMoved)
        OnRowMoved(this, fromIndex, toIndex);
}

QString TCustomExtDrawGrid::GetCellEditMask(int col, int row)
{
    QString value;
    if (OnGetEditMask)
        OnGetEditMask(this, col, row, value);
    return value;
}

QString TCustomExtDrawGrid::GetCellEditText(int col, int row)
{
    QString value;
    if (OnGetEditText)
        OnGetEditText(this, col, row, value);
    return value;
}

bool TCustomExtDrawGrid::SelectCell(int col, int row)
{
    // Selection is allowed unless a handler clears the flag.
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
    return canSelect;
}

void TCustomExtDrawGrid::SetCellEditText(int col, int row, const QString& value)
{
    // A handler that changes the editor's text can lead back here; the nested call is dropped
    // instead of raising the event again.
    if (FIsDoingSetEditText)
        return;
    FIsDoingSetEditText = true;
    // The guard also clears the flag when the handler throws, since otherwise every later edit
    // would be ignored.
    const auto reset = qScopeGuard([this] { FIsDoingSetEditText = false; });
    if (OnSetEditText)
        OnSetEditText(this, col, row, value);
}

void TCustomExtDrawGrid::TopLeftChanged()
{
    TSSCustomGrid::TopLeftChanged();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

void TCustomExtDrawGrid::DrawCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state)
{
    if (OnDrawCell)
        OnDrawCell(this, p, col, row, rect, state, CellPressed(col, row));
}

// ---------------------------------------------------------------------------------------------
// TExtDrawGrid

TExtDrawGrid::TExtDrawGrid(QWidget* parent)
    : TCustomExtDrawGrid(parent)
{
    // Row selection is not among the defaults, so paintEvent draws no current-row frame until
    // goRowSelect is set.
    SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goDrawFocusSelected | goColSizing
        | goColMoving | goEditing | goThumbTracking);
}

TExtDrawGrid::~TExtDrawGrid()
{
    // Taking down the editor can move the focus, and the owner must not be called back from a grid
    // being destroyed.
    OnChangeFocus = nullptr;
    // The editor asks this grid for its settings: it goes while the grid is still whole.
    DestroyEditor();
}

void TExtDrawGrid::SetAlwaysShowSelect(TAlwaysShowSelectOption value)
{
    FAlwaysShowSelect = value;
    RepaintAll();
}

void TExtDrawGrid::SetIsEditing(bool value)
{
    FIsEditing = value;
    // The first cell of the current row is repainted with the new state; without a fixed column
    // that cell is ordinary data and is left alone.
    if (FixedCols() > 0)
        InvalidateCell(0, Row());
}

void TExtDrawGrid::GetEditRect(int col, int row, QRect& editRect)
{
    if (OnGetEditRect)
        OnGetEditRect(col, row, editRect);
}

bool TExtDrawGrid::AcceptEditKey(QChar& key)
{
    // A handler replaces the base's test entirely. The base version is named explicitly because
    // the virtual EditAcceptsKey leads back to this method.
    const bool accepted
        = OnAcceptEditKey ? OnAcceptEditKey(this, key) : TCustomExtDrawGrid::EditAcceptsKey(key);
    // The first accepted key puts the grid in the editing state; later keys cause no further
    // repaint.
    if (accepted && !FIsEditing)
        SetIsEditing(true);
    return accepted;
}

bool TExtDrawGrid::EditAcceptsKey(QChar key)
{
    return AcceptEditKey(key);
}

void TExtDrawGrid::EditChange()
{
    if (OnEditChange)
        OnEditChange(this);
}

void TExtDrawGrid::FixedCellClick(int col, int row)
{
    if (OnFixedCellClick)
        OnFixedCellClick(this, col, row);
}

void TExtDrawGrid::FixedCellCheck(int col, int row, bool& enabled)
{
    // The handler is asked about fixed cells only. With one fixed column and one fixed row, (3, 0)
    // and (0, 5) qualify, while (3, 5) and negative coordinates are disabled at once.
    if (col < 0 || row < 0 || (col >= FixedCols() && row >= FixedRows())) {
        enabled = false;
        return;
    }
    enabled = true;
    if (OnCheckButton)
        OnCheckButton(this, col, row, enabled);
}

void TExtDrawGrid::EditButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick(this);
}

Qt::Alignment TExtDrawGrid::GetEditAlign(int col, int row)
{
    Qt::Alignment a = Qt::AlignLeft;
    if (OnGetEditAlign)
        OnGetEditAlign(this, col, row, a);
    return a;
}

void TExtDrawGrid::GetPickList(int col, int row, QString& simpleText, int& width, QWidget*& pickList)
{
    // List and text are cleared first so that nothing of an earlier cell remains; the width keeps
    // the caller's value unless the handler sets it.
    pickList = nullptr;
    simpleText.clear();
    if (OnGetPicklist)
        OnGetPicklist(this, col, row, pickList, width, simpleText);
}

TSSInplaceEdit* TExtDrawGrid::CreateEditor()
{
    return new TExtInplaceEdit(this);
}

bool TExtDrawGrid::EditorCanShow()
{
    if (!TCustomExtDrawGrid::EditorCanShow())
        return false;
    if (OnShowEditor) {
        bool allow = true;
        OnShowEditor(this, Col(), Row(), allow);
        if (!allow) {
            // Refusing the editor also drops editor mode, so the grid does not go on as if an
            // editor were open.
            FEditorMode = false;
            return false;
        }
    }
    return true;
}

// Does not call the inherited version, so OnDrawCell is not raised for this class unless an
// override does so; derived grids paint their cells by overriding this.
void TExtDrawGrid::DrawCell(QPainter&, int, int, const QRect&, TSSGridDrawState) { }

bool TExtDrawGrid::SelectCell(int col, int row)
{
    // Row() is still the row being left, so SetIsEditing repaints the first cell of that row.
    if (row != Row() && FIsEditing)
        SetIsEditing(false);
    return TCustomExtDrawGrid::SelectCell(col, row);
}

void TExtDrawGrid::RowHeightsChanged()
{
    TCustomExtDrawGrid::RowHeightsChanged();
    // The pressed button may no longer lie under the mouse after a size change, so the press is
    // abandoned and no click follows.
    StopTracking();
    if (OnRowSized)
        OnRowSized(this);
}

void TExtDrawGrid::ColWidthsChanged(int index, bool interaction)
{
    TCustomExtDrawGrid::ColWidthsChanged(index, interaction);
    StopTracking();
    if (OnColumnSized)
        OnColumnSized(this);
}

void TExtDrawGrid::TopLeftChanged()
{
    // The current-row frame spans the visible cells, so a scroll changes its outline and the whole
    // row needs repainting.
    if ((FOptions & goRowSelect) && FDefaultDrawing)
        InvalidateRow(Row());
    TCustomExtDrawGrid::TopLeftChanged();
    StopTracking();
}

int TExtDrawGrid::GetEditLimit()
{
    int limit = 0;
    if (OnGetEditLimit)
        OnGetEditLimit(this, limit);
    return limit;
}

void TExtDrawGrid::SetCellEditText(int col, int row, const QString& value)
{
    // A nested call only drops the editing state; the outer call does the write and the repaint.
    if (FIsDoingSetEditText) {
        FIsEditing = false;
        return;
    }
    FIsDoingSetEditText = true;
    const auto reset = qScopeGuard([this] { FIsDoingSetEditText = false; });
    // While FNoUpdateData is set the text is discarded, yet the editing state below still ends.
    if (!FNoUpdateData && OnSetEditText)
        OnSetEditText(this, col, row, value);
    SetIsEditing(false);
}

void TExtDrawGrid::HideInplaceEditorUnwritten()
{
    // The notes of the keys typed into it stay: a click they overtook still takes them.
    std::vector<TTypedKey> typed = TakeTypedKeys();
    // Text handed to SetCellEditText while the editor closes is not passed on. The rollback
    // restores the former value rather than false, so a call made during a cancelled edit leaves
    // that edit unwritten too.
    const QScopedValueRollback<bool> unwritten(FNoUpdateData, true);
    LeaveEditorMode();
    PutTypedKeysBack(std::move(typed));
}

void TExtDrawGrid::EditorTextChanged()
{
    if (FOptions & goAlwaysShowEditor) {
        TCustomExtDrawGrid::EditorTextChanged();
        return;
    }
    // Text put into a hidden editor is not a user's change and raises no event.
    if (InplaceEditor() && InplaceEditor()->isVisible())
        EditChange();
}

bool TExtDrawGrid::CellPressed(int col, int row) const
{
    // FTracking stays set while the mouse is dragged off the button, whereas FPressed follows
    // whether the mouse is over it; both are needed for the pressed look.
    return FTracking && FPressed && FPressedCell == TSSGridCoord {col, row};
}

QColor TExtDrawGrid::FocusFrameColor() const
{
    return palette().color(QPalette::Highlight);
}

void TExtDrawGrid::GridKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Escape) {
        if (!GridAcceptsKey(key, shift))
            return;
        // Ctrl+Esc, a hidden editor and a grid that always shows its editor are no cancel and go
        // to the base's key handling.
        if (!(shift & Qt::ControlModifier) && EditorMode() && InplaceEditor() && InplaceEditor()->isVisible()
            && !(FOptions & goAlwaysShowEditor)) {
            // Set before the editor closes so that its text is not written, and kept through
            // OnCancelEdit so that the handler cannot cause a write either.
            FNoUpdateData = true;
            // Clears the flag on every way out, including a throwing handler; left set, it would
            // suppress all later edits.
            struct Guard {
                bool& flag;
                ~Guard() { flag = false; }
            } guard {FNoUpdateData};
            LeaveEditorMode();
            if (OnCancelEdit)
                OnCancelEdit(this);
            return;
        }
    }
    TCustomExtDrawGrid::GridKeyDown(key, shift);
}

// ---------------------------------------------------------------------------------------------
// Painting and the current-row frame

void TExtDrawGrid::paintEvent(QPaintEvent* e)
{
    const bool defaultDrawing = FDefaultDrawing;
    // The base paints with its default drawing off, as this method adds the current-row frame
    // itself; the struct below restores the setting if painting throws.
    FDefaultDrawing = false;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore {FDefaultDrawing, defaultDrawing};
    TCustomExtDrawGrid::paintEvent(e);
    FDefaultDrawing = defaultDrawing;
    if (!defaultDrawing || !(FOptions & goRowSelect) || (FOptions & goRangeSelect) || Row() < FixedRows())
        return;
    // Focus in a child widget, such as the open editor, counts as the grid's own.
    const bool focused
        = hasFocus() || (QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()));
    if (Row() <= 0 || (!focused && FAlwaysShowSelect == TAlwaysShowSelectOption::assNone))
        return;
    // The frame runs from the first non-fixed column to the last; an empty rectangle means there
    // is nothing to draw round.
    QRect r = CellBlockRect(FixedCols(), Row(), ColCount() - 1, Row());
    if (r.isEmpty())
        return;
    // With no horizontal line drawn, the frame also takes in the line's width below the row.
    if (!(FOptions & goHorzLine))
        r.setBottom(r.bottom() + GridLineWidth());
    // Grey marks the row of an unfocused grid; assShowAsActive keeps the active colour there, and
    // assNone has already returned above.
    const QColor pen = (!focused && FAlwaysShowSelect != TAlwaysShowSelectOption::assShowAsActive)
        ? QColor(128, 128, 128)
        : FocusFrameColor();
    QPainter p(viewport());
    p.setPen(QPen(pen, 2));
    p.setBrush(Qt::NoBrush);
    // A 2-pixel pen centred on (left + 1, top + 1)-(right, bottom), kept inside the row.
    p.drawRect(QRectF(r.left() + 1.5, r.top() + 1.5, r.width() - 2.0, r.height() - 2.0));
}

// ---------------------------------------------------------------------------------------------
// Title-row buttons

void TExtDrawGrid::StopTracking()
{
    // Many events call this without knowing whether a button is held, so it must do nothing when
    // idle.
    if (!FTracking)
        return;
    FTracking = false;
    FPressed = false;
    viewport()->releaseMouse();
    // Must come before the reset below, which loses the cell to repaint.
    InvalidateCell(FPressedCell.X, FPressedCell.Y);
    FPressedCell = {-1, -1};
}

void TExtDrawGrid::mousePressEvent(QMouseEvent* e)
{
    try {
        // Closing the editor first lets its text be written before the click moves or changes
        // anything.
        if (EditorMode())
            LeaveEditorMode();
        const QPoint pt = e->position().toPoint();
        // Near a column or row edge the press belongs to sizing and has to reach the base.
        if (FFixedCellsButtons && !IsSizingAt(pt.x(), pt.y())) {
            const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
            // Only row 0 carries buttons. With one fixed row each of its columns qualifies; with
            // none, only the fixed columns do. Fixed cells further down go to the base.
            if (cell.Y == 0 && cell.X >= 0 && (cell.X < FixedCols() || cell.Y < FixedRows())) {
                if (e->button() == Qt::RightButton && (FOptions & (goRowMoving | goColMoving))) {
                    // The left button is taken by the title button, so dragging with the right one
                    // moves columns: the base is given a left press, and this flag makes the move
                    // and release handlers translate the same way.
                    FSwapButtons = true;
                    QMouseEvent left(e->type(), e->position(), e->globalPosition(), Qt::LeftButton,
                        Qt::LeftButton, e->modifiers());
                    TCustomExtDrawGrid::mousePressEvent(&left);
                    return;
                }
                if (e->button() == Qt::LeftButton) {
                    bool enabled = true;
                    FixedCellCheck(cell.X, cell.Y, enabled);
                    if (enabled) {
                        if (!hasFocus())
                            setFocus(Qt::MouseFocusReason);
                        FTracking = true;
                        FPressedCell = cell;
                        FPressed = true;
                        InvalidateCell(cell.X, cell.Y);
                    }
                }
                // The press is consumed even when the button is disabled or another mouse button
                // was used, so the base starts no selection or move from it.
                return;
            }
        }
        TCustomExtDrawGrid::mousePressEvent(e);
    } catch (const std::exception& ex) {
        // Qt does not support exceptions passing through its event dispatch, so they are reported
        // here.
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

void TExtDrawGrid::mouseMoveEvent(QMouseEvent* e)
{
    if (FTracking) {
        const QPoint pt = e->position().toPoint();
        // Leaving the cell raises the button and coming back presses it again, with a repaint only
        // when that state flips.
        const bool inside = viewport()->rect().contains(pt) && MouseCoord(pt.x(), pt.y()) == FPressedCell;
        if (inside != FPressed) {
            FPressed = inside;
            InvalidateCell(FPressedCell.X, FPressedCell.Y);
        }
        return;
    }
    if (FSwapButtons) {
        QMouseEvent left(
            e->type(), e->position(), e->globalPosition(), Qt::NoButton, Qt::LeftButton, e->modifiers());
        TCustomExtDrawGrid::mouseMoveEvent(&left);
        return;
    }
    TCustomExtDrawGrid::mouseMoveEvent(e);
}

void TExtDrawGrid::mouseReleaseEvent(QMouseEvent* e)
{
    try {
        if (FTracking) {
            const QPoint pt = e->position().toPoint();
            // Copied because StopTracking resets FPressedCell to (-1, -1).
            const TSSGridCoord cell = FPressedCell;
            const bool over = viewport()->rect().contains(pt) && MouseCoord(pt.x(), pt.y()) == cell;
            // Tracking ends before the click handler runs, so a handler that opens a window or
            // rebuilds the grid finds no button still held.
            StopTracking();
            // Columns or rows may have gone since the press, so the cell is checked against the
            // present counts.
            if (over && cell.X < ColCount() && cell.Y < RowCount())
                FixedCellClick(cell.X, cell.Y);
            return;
        }
        // The state test also catches a right release during a move that was started without the
        // swap.
        if (FSwapButtons
            || (e->button() == Qt::RightButton
                && (GridState() == TSSGridState::gsColMoving || GridState() == TSSGridState::gsRowMoving))) {
            // Cleared before the base runs, so that an exception there does not leave later mouse
            // moves translated.
            FSwapButtons = false;
            QMouseEvent left(
                e->type(), e->position(), e->globalPosition(), Qt::LeftButton, Qt::NoButton, e->modifiers());
            TCustomExtDrawGrid::mouseReleaseEvent(&left);
            return;
        }
        TCustomExtDrawGrid::mouseReleaseEvent(e);
    } catch (const std::exception& ex) {
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

void TExtDrawGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
    if (FFixedCellsButtons && cell.X >= 0 && (cell.X < FixedCols() || (cell.Y == 0 && FixedRows() > 0))) {
        CancelMode();
        // Qt sends the second press of a quick pair as a double-click, so it is replayed as a
        // press: two fast clicks on a title button count as two clicks.
        mousePressEvent(e);
        return;
    }
    if (OnDblClick) {
        try {
            OnDblClick();
        } catch (const std::exception& ex) {
            ShowHandlerError(QString::fromUtf8(ex.what()));
        }
    }
}

void TExtDrawGrid::focusInEvent(QFocusEvent* e)
{
    TCustomExtDrawGrid::focusInEvent(e);
    if (OnChangeFocus)
        OnChangeFocus(this);
}

void TExtDrawGrid::focusOutEvent(QFocusEvent* e)
{
    // A release after the focus has gone must not count as a click.
    StopTracking();
    TCustomExtDrawGrid::focusOutEvent(e);
    if (OnChangeFocus)
        OnChangeFocus(this);
}

// ---------------------------------------------------------------------------------------------
// Block rectangles and drawing helpers

QRect TExtDrawGrid::GridRectToScreenRect(const TSSGridRect& r, bool includeLine)
{
    // Only the left edge is limited: -1 becomes column 0, while the other edges pass through
    // unchanged.
    const int left = std::max(r.Left, 0);
    return CellBlockRect(left, r.Top, r.Right, r.Bottom, includeLine);
}

void TExtDrawGrid::InvalidateGridRect(const TSSGridRect& r)
{
    // The grid lines are included so that they are repainted along with the cells.
    const QRect rect = GridRectToScreenRect(r, true);
    if (!rect.isEmpty())
        viewport()->update(rect);
}

namespace {

// The canvas routines' alignment value (0 left, 1 right, 2 centre) of a Qt alignment.
int CellAlignment(Qt::Alignment align)
{
    // Right wins over centre if both flags are set; anything else, justified text included, falls
    // to left.
    if (align & Qt::AlignRight)
        return kCellAlignRight;
    if (align & Qt::AlignHCenter)
        return kCellAlignCenter;
    return kCellAlignLeft;
}

} // namespace

void TExtDrawGrid::DrawStr(QPainter& p, const QRect& rect, const QString& s, Qt::Alignment align)
{
    DrawCellText(p, s, rect, CellAlignment(align), 1, false);
}

void TExtDrawGrid::DrawMultiline(QPainter& p, const QRect& rect, const QString& s, Qt::Alignment align)
{
    DrawCellText(p, s, rect, CellAlignment(align), 1, true);
}

void TExtDrawGrid::DrawPicture(QPainter& p, const QRect& rect, const QPixmap& graphic)
{
    DrawGraphicCentered(p, rect, graphic);
}

void TExtDrawGrid::DrawMasked(QPainter& p, const QRect& rect, const QPixmap& graphic)
{
    // A picture with an alpha channel carries its own mask; one without leaves out the colour
    // of its bottom-left pixel.
    if (graphic.hasAlphaChannel()) {
        DrawGraphicCentered(p, rect, graphic);
        return;
    }
    p.save();
    // Intersecting keeps a clip the caller has already set, and the save and restore around it
    // undo this one.
    p.setClipRect(rect, Qt::IntersectClip);
    // Centres the picture at its own size: 16 pixels in a width of 20 start 2 in, while 30 pixels
    // start 5 before the left edge and the clip cuts both sides.
    DrawBitmapUnscaledTransparent(p, rect.left() + (rect.width() - graphic.width()) / 2,
        rect.top() + (rect.height() - graphic.height()) / 2, graphic.toImage(), clDefault);
    p.restore();
}

} // namespace grid
