// The grid base: layout, painting, scrolling, selection, structure operations, keyboard and
// mouse handling and the in-place editor protocol of every grid of the program.
#include "uSSGrid.h"

#include "uFlagScope.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>

#include <cmath>
#include <optional>

namespace grid {

namespace {

// Shared by the setters that take a cell, column or row index, so a bad index reads the same
// wherever it is caught. It travels as the text of EInvalidSSGridOperation and ends up in
// ShowHandlerError when the call came from one of the event handlers.
const QString kIndexOutOfRange = QStringLiteral("Grid index out of range");
const QColor kLineColor(211, 223, 230);
const QColor kFixedDataLineColor(208, 219, 226);
// With more than one column, a scroll bar carries a thumb position from 0 to this value, not a
// cell index. UpdateScrollPos maps the top-left cell onto it and ScrollBarAction maps it back, so
// both must use the same constant. The horizontal bar of a one-column grid is the exception: it
// carries pixels.
constexpr int kScrollMax = 127;
// Milliseconds between two calls of TimerTick while a selection or a row or column drag is
// running. As a tick moves by one step, this also sets the speed of automatic scrolling, about 16
// steps a second.
constexpr int kTimerInterval = 60;

// Callers use this as a guard without a return after it. The noreturn mark tells the compiler that
// the code following the guard runs with a valid value.
[[noreturn]] void InvalidOp(const QString& text)
{
    throw EInvalidSSGridOperation(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TSSCustomGrid::TSSCustomGrid(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // The width and tab stop vectors run parallel to the columns. SetColWidths and SetTabStops
    // check an index against FColCount and then index the vectors directly, so the vectors must
    // hold at least FColCount entries. InsertCol and DeleteCol therefore change the vectors first
    // and the count after.
    FColWidths = {64, 32};
    FTabStops = {true, true};
    FColCount = 2;
    FRowCount = 1;
    FFixedCols = 1;
    FFixedRows = 0;
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Base));
    viewport()->setPalette(pal);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    // The bar emits actionTriggered after it has moved its slider position but before it takes
    // that position over as its value. ScrollBarAction can therefore still replace the position,
    // which it does to keep the thumb in line with the cell the grid really scrolled to.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
        [this](int action) { ScrollBarAction(true, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
        [this](int action) { ScrollBarAction(false, action); });
    // The release of the thumb gets an action code of its own, outside the range of Qt's slider
    // actions. It lets ScrollBarAction bring the grid to the final thumb position even when
    // goThumbTracking is off and the moves during the drag were ignored.
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
        [this] { ScrollBarAction(true, QAbstractSlider::SliderMove + 100); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
        [this] { ScrollBarAction(false, QAbstractSlider::SliderMove + 100); });
    FTimer.setInterval(kTimerInterval);
    connect(&FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    FCompositionWait.setSingleShot(true);
    FCompositionWait.setInterval(kCompositionWaitMs);
    connect(&FCompositionWait, &QTimer::timeout, this, [this] { ReleaseKeysAfterComposition(); });
    // The starting size leaves room for at least 5 columns of 64 pixels and 8 rows of 30. With the
    // counts set above, 2 and 1, that gives 320 by 240.
    resize(std::max(FColCount, 5) * 64, std::max(FRowCount, 8) * 30);
}

TSSCustomGrid::~TSSCustomGrid()
{
    // The editor is a child of the viewport and would be deleted with it, but only after the
    // members of this class are gone. Its signal handlers call back into the grid, so it has to go
    // while the grid is still whole.
    DestroyEditor();
}

// Drops the editor together with the text in it; a caller that wants the text written must call
// CommitAndHideEditor before. The cell indexes are cleared and the signals blocked first, so
// nothing emitted during the deletion can write to a cell. The next PlaceEditor creates a new
// editor.
void TSSCustomGrid::DestroyEditor()
{
    if (!FInplaceEdit)
        return;
    FInplaceCol = -1;
    FInplaceRow = -1;
    FInplaceEdit->blockSignals(true);
    delete FInplaceEdit;
    FInplaceEdit = nullptr;
}

// The event handlers catch exceptions and end here, because an exception must not travel through
// Qt's event delivery. The message box runs its own event loop until it is closed. On the
// offscreen platform nobody could close it, so the text goes to the log there.
void TSSCustomGrid::ShowHandlerError(const QString& text)
{
    if (QApplication::platformName() == QLatin1String("offscreen"))
        qWarning("%s", qPrintable(text));
    else
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
}

// ---------------------------------------------------------------------------------------------
// Counts and properties

void TSSCustomGrid::SetColCount(int value)
{
    if (value == FColCount)
        return;
    if (value < 1)
        value = 1;
    // At least one column must stay outside the fixed ones. Going down to a single column with one
    // fixed column thus sets FFixedCols to 0 before the size changes.
    if (FFixedCols >= value)
        FFixedCols = value - 1;
    ChangeSize(value, FRowCount);
    // The counterpart of the trimming above: a grid that had shrunk to one column and grows to
    // three gets its fixed column back. It applies to any change of the count that ends with more
    // than one column, also when FFixedCols was 0 for another reason.
    if (FFixedCols == 0 && FColCount > 1)
        FFixedCols = 1;
    // In row selection the anchor sits in the last column, so that the rectangle between anchor
    // and current cell spans the row. The last column has just changed, and the anchor must follow
    // it.
    if (FOptions & goRowSelect) {
        FAnchor.X = FColCount - 1;
        RepaintAll();
    }
}

void TSSCustomGrid::SetRowCount(int value)
{
    if (value == FRowCount)
        return;
    if (value < 1)
        value = 1;
    // As for the columns, one row must remain that is not fixed: a count of 1 leaves no fixed
    // rows. Unlike the columns, the fixed rows do not come back when the count grows again.
    if (FFixedRows >= value)
        FFixedRows = value - 1;
    ChangeSize(FColCount, value);
}

// Pulls the stored cell positions back inside the new counts. With 10 rows cut to 4 and the
// current row 7, the current row becomes 3 and the anchor joins it, so the selection shrinks to
// one cell. If the anchor alone is outside, it is just clamped. The scroll ranges are posted
// rather than computed, so that a series of inserted rows costs one update.
void TSSCustomGrid::AdjustSizeAfterChange()
{
    if (FFixedCols > FColCount)
        FFixedCols = std::max(FColCount - 1, 0);
    if (FFixedRows > FRowCount)
        FFixedRows = std::max(FRowCount - 1, 0);
    if (FColCount > 0 && FRowCount > 0) {
        if (FCurrent.X >= FColCount || FCurrent.Y >= FRowCount) {
            FCurrent.X = std::min(FCurrent.X, FColCount - 1);
            FCurrent.Y = std::min(FCurrent.Y, FRowCount - 1);
            FAnchor = FCurrent;
        }
        FAnchor.X = std::min(FAnchor.X, FColCount - 1);
        FAnchor.Y = std::min(FAnchor.Y, FRowCount - 1);
        FTopLeft.X = std::min(FTopLeft.X, FColCount - 1);
        FTopLeft.Y = std::min(FTopLeft.Y, FRowCount - 1);
    }
    InvalidateDrawInfo();
    PostScrollRangeUpdate();
}

// Changes both counts as one step that either succeeds or is undone. GridSizeChanged gets the old
// counts and may throw; then the counts, the fixed parts, the positions and the selection go back
// to the values saved here, and the exception goes on to the caller. AdjustSizeAfterChange runs
// once more in that case to renew the layout and the scroll ranges for the old size.
void TSSCustomGrid::ChangeSize(int newColCount, int newRowCount)
{
    const int oldCols = FColCount, oldRows = FRowCount;
    const int oldFixedCols = FFixedCols, oldFixedRows = FFixedRows;
    const TSSGridCoord oldCurrent = FCurrent, oldAnchor = FAnchor, oldTopLeft = FTopLeft;
    try {
        FColCount = newColCount;
        FRowCount = newRowCount;
        AdjustSizeAfterChange();
        GridSizeChanged(oldCols, oldRows);
    } catch (...) {
        FColCount = oldCols;
        FRowCount = oldRows;
        FFixedCols = oldFixedCols;
        FFixedRows = oldFixedRows;
        FCurrent = oldCurrent;
        FAnchor = oldAnchor;
        FTopLeft = oldTopLeft;
        AdjustSizeAfterChange();
        RepaintAll();
        throw;
    }
}

// A new number of fixed columns can put the current cell or the scroll position inside the fixed
// part. InitializePositions therefore sends the top-left cell, the current cell and the anchor to
// the first scrolling cell. The scroll position and the selection of the user are lost with each
// change.
void TSSCustomGrid::SetFixedCols(int value)
{
    if (value == FFixedCols)
        return;
    if (value < 0)
        InvalidOp(kIndexOutOfRange);
    if (value >= FColCount)
        InvalidOp(QStringLiteral("Fixed column count must be less than column count"));
    FFixedCols = value;
    InitializePositions();
    RepaintAll();
}

void TSSCustomGrid::SetFixedRows(int value)
{
    if (value == FFixedRows)
        return;
    if (value < 0)
        InvalidOp(kIndexOutOfRange);
    if (value >= FRowCount)
        InvalidOp(QStringLiteral("Fixed row count must be less than row count"));
    FFixedRows = value;
    InitializePositions();
    RepaintAll();
}

// These columns follow the FFixedCols ones and do not scroll either, but they hold data: DrawCells
// paints their body cells without gdFixed, and the keyboard can move into them. With 1 fixed and 2
// fixed data columns, columns 1 and 2 are such columns and column 3 is the first that scrolls.
// CalcDrawInfo limits the sum to the column count.
void TSSCustomGrid::SetFixedDataCols(int value)
{
    FFixedDataCols = value;
    InitializePositions();
    RepaintAll();
}

void TSSCustomGrid::SetDefaultRowHeight(int value)
{
    FDefaultRowHeight = value;
    RowHeightsChanged();
    RepaintAll();
}

void TSSCustomGrid::SetZoomRatio(double value)
{
    // The range is tested as a whole and then negated, so that a NaN is refused too: a comparison
    // with NaN is false, and the negation turns that into the exception.
    if (!(value >= 0.1 && value <= 10))
        throw Exception(QStringLiteral("Zoome Ratio can between 0.1 and 10."));
    FZoomRatio = value;
    ZoomRatioChanged();
}

void TSSCustomGrid::SetOptions(TSSGridOptions value)
{
    // Row selection and an editor that is shown permanently exclude each other, and row selection
    // wins. The flag is removed before the comparison below, so that setting the same pair of
    // options again counts as no change.
    if (value & goRowSelect)
        value &= ~goAlwaysShowEditor;
    if (value == FOptions)
        return;
    FOptions = value;
    if (!FEditorMode) {
        if (value & goAlwaysShowEditor)
            SetEditorMode(true);
        else
            CommitAndHideEditor();
    }
    // Setting the current cell to where it already is rebuilds the selection in the form row
    // selection needs, with the current cell in the first column that is not fixed and the anchor
    // in the last. The view stays where it is, as the cell is not scrolled into view.
    if (value & goRowSelect)
        MoveCurrentCell(FCurrent.X, FCurrent.Y, true, false);
    InvalidateDrawInfo();
    RepaintAll();
}

void TSSCustomGrid::SetGridLineWidth(int value)
{
    FGridLineWidth = value;
    InvalidateDrawInfo();
    RepaintAll();
}

void TSSCustomGrid::SetFixedColor(const QColor& value)
{
    FFixedColor = value;
    RepaintAll();
}

void TSSCustomGrid::SetScrollBars(TScrollStyle value)
{
    FScrollBars = value;
    const bool h = value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth;
    const bool v = value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth;
    setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    InvalidateDrawInfo();
    RefreshScrollRanges();
}

void TSSCustomGrid::SetCtl3D(bool value)
{
    FCtl3D = value;
    RepaintAll();
}

// The hard lock switches off painting and the thumb updates as well. It is a plain flag and does
// not nest: the first unlock ends it, however often it was set. The scroll ranges are refreshed
// then, because the thumb stayed behind while the grid moved.
void TSSCustomGrid::SetLockUpdate(bool value)
{
    if (value == FLockUpdate)
        return;
    FLockUpdate = value;
    setUpdatesEnabled(!value);
    if (!value)
        RefreshScrollRanges();
}

// A counted lock: each call with true needs one with false, and the work is done when the count is
// back at 0. Until then RefreshScrollRanges returns at once, which saves the layout pass for each
// of many changes. Painting itself goes on, unlike under SetLockUpdate.
void TSSCustomGrid::SoftLockUpdate(bool lock)
{
    FSoftLockUpdate += lock ? 1 : -1;
    if (FSoftLockUpdate <= 0) {
        RefreshScrollRanges();
        RepaintAll();
    }
}

void TSSCustomGrid::SetCol(int value)
{
    // Setting the column from code runs the same path as a key press: the editor follows and
    // OnClick fires. GoToCell is the way to move the current cell without either. Setting the
    // column it already has does nothing, so OnClick does not fire.
    if (value != FCurrent.X)
        FocusCellAndClick(value, FCurrent.Y, true);
}

void TSSCustomGrid::SetRow(int value)
{
    if (value != FCurrent.Y)
        FocusCellAndClick(FCurrent.X, value, true);
}

void TSSCustomGrid::SetLeftCol(int value)
{
    if (value > 0 && value < FColCount && value != FTopLeft.X)
        MoveTopLeft(value, FTopLeft.Y);
}

void TSSCustomGrid::SetTopRow(int value)
{
    if (value > 0 && value < FRowCount && value != FTopLeft.Y)
        MoveTopLeft(FTopLeft.X, value);
}

void TSSCustomGrid::SetEditorMode(bool value)
{
    if (value) {
        EnterEditorMode();
        // Loading a cell selects its whole text, and the next character typed would replace it.
        // Opening the editor this way, as F2 does, puts the caret at the end instead, so that
        // typing adds to the text.
        if (FInplaceEdit && FInplaceEdit->isVisible())
            FInplaceEdit->CaretToEnd();
    } else {
        LeaveEditorMode();
    }
}

// An index outside the table gets the default width and no exception, so layout loops may ask for
// a column the table does not hold.
int TSSCustomGrid::GetColWidths(int index, bool) const
{
    if (index >= 0 && index < int(FColWidths.size()))
        return FColWidths[index];
    return FDefaultColWidth;
}

void TSSCustomGrid::SetColWidths(int index, bool interaction, int value)
{
    if (index < 0 || index >= FColCount)
        InvalidOp(kIndexOutOfRange);
    // A width set from code is meant for zoom 1 and is scaled here; one from dragging with the
    // mouse is in screen pixels already. Rounding goes up, so 33 at zoom 1.25 becomes 42. The
    // small amount taken off guards against floating point excess: 50 times 1.1 comes out slightly
    // above 55 and would otherwise be rounded to 56.
    if (!interaction)
        value = int(std::ceil(value * FZoomRatio - 1e-9));
    if (FColWidths[index] == value)
        return;
    FColWidths[index] = value;
    RepaintAll();
    ColWidthsChanged(index, interaction);
}

bool TSSCustomGrid::GetTabStops(int index) const
{
    if (index >= 0 && index < int(FTabStops.size()))
        return FTabStops[index];
    return true;
}

void TSSCustomGrid::SetTabStops(int index, bool value)
{
    if (index < 0 || index >= FColCount)
        InvalidOp(kIndexOutOfRange);
    FTabStops[index] = value;
}

// The base does not store a row height. mouseReleaseEvent calls this at the end of a row sizing
// drag with the new height in pixels.
void TSSCustomGrid::SetRowHeights(int, bool, int) { }

int TSSCustomGrid::GridWidth()
{
    return DrawInfo().Horz.GridBoundary;
}
int TSSCustomGrid::GridHeight()
{
    return DrawInfo().Vert.GridBoundary;
}
int TSSCustomGrid::VisibleColCount()
{
    // Counts from the first scrolled column to the last one that fits completely; fixed columns
    // are not included. CalcAxis starts its last full cell at the first cell, so the result is at
    // least 1 even when the first column is wider than the view.
    return DrawInfo().Horz.LastFullVisibleCell - FTopLeft.X + 1;
}
int TSSCustomGrid::VisibleRowCount()
{
    return DrawInfo().Vert.LastFullVisibleCell - FTopLeft.Y + 1;
}

// ---------------------------------------------------------------------------------------------
// Structure operations

void TSSCustomGrid::InsertCol(int index)
{
    // An index at or past the end appends, and a negative one inserts in front; neither is an
    // error. The vectors are changed first, because SetColCount below takes the new count from
    // their size.
    if (index >= int(FColWidths.size())) {
        FColWidths.push_back(FDefaultColWidth);
        // The size is 1 here only if the table was empty, so this is the very first column. It
        // gets half the default width.
        if (FColWidths.size() == 1)
            FColWidths[0] = FDefaultColWidth / 2;
        FTabStops.push_back(true);
    } else {
        index = std::max(index, 0);
        FColWidths.insert(FColWidths.begin() + index, FDefaultColWidth);
        FTabStops.insert(FTabStops.begin() + index, true);
    }
    SetColCount(int(FColWidths.size()));
}

void TSSCustomGrid::DeleteCol(int index)
{
    // The grid keeps at least one column. Deleting the last one becomes ClearCols, whatever index
    // was passed, and the range check below applies to larger grids.
    if (FColCount == 1) {
        ClearCols();
        return;
    }
    if (index < 0 || index >= int(FColWidths.size()))
        InvalidOp(kIndexOutOfRange);
    FColWidths.erase(FColWidths.begin() + index);
    FTabStops.erase(FTabStops.begin() + index);
    SetColCount(FColCount - 1);
}

void TSSCustomGrid::ClearCols()
{
    while (FColWidths.size() > 1) {
        FColWidths.pop_back();
        FTabStops.pop_back();
    }
    SetColCount(1);
}

void TSSCustomGrid::AddRow()
{
    SetRowCount(FRowCount + 1);
}
void TSSCustomGrid::RemoveLastRow()
{
    SetRowCount(FRowCount - 1);
}
void TSSCustomGrid::ClearRows()
{
    SetRowCount(1);
}

// The target is the position the column has after the move. Widths 10, 20, 30, 40 with a move from
// 0 to 2 become 20, 30, 10, 40: the entry is taken out first, which closes the gap, and is then
// inserted at 2. The current cell, the anchor and the editor's column are not renumbered here;
// mouseReleaseEvent does that.
void TSSCustomGrid::MoveColumnEntry(int from, int to)
{
    if (from < 0 || to < 0 || from >= int(FColWidths.size()) || to >= int(FColWidths.size()))
        InvalidOp(kIndexOutOfRange);
    const int w = FColWidths[from];
    FColWidths.erase(FColWidths.begin() + from);
    FColWidths.insert(FColWidths.begin() + to, w);
    InvalidateDrawInfo();
}

// ---------------------------------------------------------------------------------------------
// Layout

int TSSCustomGrid::CellStart(const TSSGridAxisDrawInfo& axis, int cell) const
{
    // The starts stored by CalcAxis answer for the cells on screen. For others the position is
    // summed: a fixed cell from 0, a later one from the first scrolled cell onwards. A cell
    // scrolled away behind the fixed part has no position of its own and gets the boundary of the
    // fixed part, so callers that care must test for it first.
    if (cell >= 0 && cell < int(axis.FixedStarts.size()))
        return axis.FixedStarts[cell];
    const int visible = cell - axis.FirstGridCell;
    if (cell >= axis.FixedCellCount && visible >= 0 && visible < int(axis.GridStarts.size()))
        return axis.GridStarts[visible];
    int pos = 0;
    if (cell < axis.FixedCellCount) {
        for (int i = 0; i < cell; ++i)
            pos += axis.GetExtent(i) + axis.EffectiveLineWidth;
        return pos;
    }
    pos = axis.FixedBoundary;
    for (int i = axis.FirstGridCell; i < cell; ++i)
        pos += axis.GetExtent(i) + axis.EffectiveLineWidth;
    return pos;
}

// Lays out one axis. The fixed cells come first, then the cells from firstCell on until one passes
// the visible extent. With one fixed cell of 32, cells of 64, lines of 1 and an extent of 200, the
// fixed boundary is 33 and the next boundaries are 98, 163 and 228. The last is cut to 200, so the
// third cell has a start but does not count as fully visible.
void TSSCustomGrid::CalcAxis(TSSGridAxisDrawInfo& axis, int firstCell)
{
    axis.FixedStarts.clear();
    axis.GridStarts.clear();
    axis.FixedBoundary = 0;
    for (int i = 0; i < axis.FixedCellCount; ++i) {
        axis.FixedStarts.push_back(axis.FixedBoundary);
        axis.FixedBoundary += axis.GetExtent(i) + axis.EffectiveLineWidth;
    }
    axis.FirstGridCell = firstCell;
    // Set before the loop so that there is a last full cell even if the first one does not fit.
    // Page steps and visible counts rely on it being no smaller than the first cell.
    axis.LastFullVisibleCell = firstCell;
    axis.FullVisBoundary = axis.FixedBoundary;
    axis.GridBoundary = axis.FixedBoundary;
    for (int i = firstCell; i < axis.GridCellCount; ++i) {
        axis.GridStarts.push_back(axis.GridBoundary);
        axis.GridBoundary += axis.GetExtent(i) + axis.EffectiveLineWidth;
        // One line width more than the extent is allowed, so a cell that ends exactly at the edge
        // counts as fully visible although its closing line falls outside. A boundary equal to the
        // extent tells HitTestSizing that the last cell may be cut off.
        if (axis.GridBoundary > axis.GridExtent + axis.EffectiveLineWidth) {
            axis.GridBoundary = axis.GridExtent;
            break;
        }
        axis.LastFullVisibleCell = i;
        axis.FullVisBoundary = axis.GridBoundary;
    }
}

void TSSCustomGrid::CalcDrawInfo(TSSGridDrawInfo& info)
{
    // The fixed part and the data part share one spacing: if the lines of either are on, room is
    // kept for both. DrawLines then paints the lines that are off in the colour of the background,
    // so that the kept room does not stand out.
    info.Horz.EffectiveLineWidth = (FOptions & (goFixedVertLine | goVertLine)) ? FGridLineWidth : 0;
    info.Vert.EffectiveLineWidth = (FOptions & (goFixedHorzLine | goHorzLine)) ? FGridLineWidth : 0;
    info.Horz.FixedCellCount = std::min(FFixedCols + FFixedDataCols, FColCount);
    info.Vert.FixedCellCount = FFixedRows;
    info.Horz.GridCellCount = FColCount;
    info.Vert.GridCellCount = FRowCount;
    info.Horz.GridExtent = viewport()->width();
    info.Vert.GridExtent = viewport()->height();
    info.Horz.GetExtent = [this](int i) { return GetColWidths(i, true); };
    info.Vert.GetExtent = [this](int i) { return GetRowHeights(i, true); };
    CalcAxis(info.Horz, FTopLeft.X);
    CalcAxis(info.Vert, FTopLeft.Y);
}

// The layout is computed on demand and kept until something invalidates it. The reference returned
// is to one object that is rewritten in place, so after a scroll and another call here, a
// reference taken earlier shows the new layout. Copy a value that must survive such a change.
const TSSGridDrawInfo& TSSCustomGrid::DrawInfo()
{
    if (FInvalidDrawInfo) {
        CalcDrawInfo(FCurDrawInfo);
        FInvalidDrawInfo = false;
    }
    return FCurDrawInfo;
}

// A cell owns the line after it. With a fixed cell of 32 and a line of 1, position 32 still
// belongs to cell 0 and position 33 to the first scrolled cell. The search begins at cell 0 or at
// the first scrolled one, depending on the side of the fixed boundary. The result is -1 for a
// negative position and for one past the last cell.
int TSSCustomGrid::CalcCellAt(const TSSGridAxisDrawInfo& axis, int pos) const
{
    if (pos < 0)
        return -1;
    int start = 0, line = 0;
    if (pos < axis.FixedBoundary) {
        start = 0;
    } else {
        start = axis.FirstGridCell;
        line = axis.FixedBoundary;
    }
    for (int i = start; i < axis.GridCellCount; ++i) {
        line += axis.GetExtent(i) + axis.EffectiveLineWidth;
        if (line > axis.GridExtent + axis.EffectiveLineWidth + 100000)
            break;
        if (pos < line)
            return i;
        if (line > axis.GridExtent)
            break;
    }
    return -1;
}

// Finds the earliest cell that can come first while start is still fully visible, walking back
// from start and using up the extent. With an extent of 200, lines of 1, a fixed boundary of 33
// and cells of 64, start 9 leaves 136, cell 8 leaves 71 and cell 7 would leave 6, below the
// boundary, so the result is 8. Cells without an extent take no room and are passed over.
int TSSCustomGrid::CalcMaxCell(const TSSGridAxisDrawInfo& axis, int start) const
{
    int result = start;
    int line = axis.GridExtent + axis.EffectiveLineWidth;
    for (int i = start; i >= axis.FixedCellCount; --i) {
        const int extent = axis.GetExtent(i);
        if (extent > 0) {
            line -= extent + axis.EffectiveLineWidth;
            if (line < axis.FixedBoundary) {
                // If start itself is hidden and the first visible cell before it is larger than
                // the view, that cell is taken. Otherwise the hidden one would come first. A
                // visible start that is too large stays the result.
                if (result == start && axis.GetExtent(start) <= 0)
                    result = i;
                break;
            }
            result = i;
        }
    }
    return result;
}

// For the last column and row this is the farthest position worth scrolling to. The scroll ranges,
// the thumb and the keyboard take their upper limit from it.
TSSGridCoord TSSCustomGrid::CalcMaxTopLeft(TSSGridCoord coord)
{
    const TSSGridDrawInfo& info = DrawInfo();
    return {CalcMaxCell(info.Horz, coord.X), CalcMaxCell(info.Vert, coord.Y)};
}

TSSGridCoord TSSCustomGrid::MouseCoord(int x, int y)
{
    const TSSGridDrawInfo& info = DrawInfo();
    int col = -1;
    // A grid with a single column has no further column to scroll to and scrolls by pixels
    // instead. The offset is added to turn the position on screen into one within the column.
    if (FColCount == 1 && FFixedCols == 0)
        col = CalcCellAt(info.Horz, x + FColOffset);
    else
        col = CalcCellAt(info.Horz, x);
    const int row = CalcCellAt(info.Vert, y);
    // If one axis misses, both coordinates become -1, so that a caller can test either of them.
    if (col < 0 || row < 0)
        return {-1, -1};
    return {col, row};
}

TSSGridRect TSSCustomGrid::SelectedRect() const
{
    return {std::min(FAnchor.X, FCurrent.X), std::min(FAnchor.Y, FCurrent.Y), std::max(FAnchor.X, FCurrent.X),
        std::max(FAnchor.Y, FCurrent.Y)};
}

// Gives the visible part of a block of cells in viewport pixels, or an empty rectangle when
// nothing of it is on screen. A start of -1 stands for the whole extent of that axis, which
// InvalidateRow uses to cover the full width.
QRect TSSCustomGrid::CellBlockRect(int left, int top, int right, int bottom, bool includeLine)
{
    if (right < left || bottom < top)
        return {};
    const TSSGridDrawInfo& info = DrawInfo();
    auto axisRange
        = [&](const TSSGridAxisDrawInfo& axis, int start, int end, int offset, int& p0, int& p1) -> bool {
        if (start == -1) {
            p0 = 0;
            p1 = axis.GridExtent;
            return true;
        }
        // One cell beyond the last full one can still be partly visible; anything after that is
        // out of view.
        if (start > axis.LastFullVisibleCell + 1)
            return false;
        if (end >= axis.FixedCellCount && end < axis.FirstGridCell)
            return false;
        // A block that begins behind the fixed part is cut to the cells on screen, and below the
        // same is done at its end. Selecting rows 2 to 500 while rows 10 to 20 are fully visible
        // thus measures from row 10 to the partly visible row 21, without summing the heights of
        // the others.
        if (start >= axis.FixedCellCount && start < axis.FirstGridCell)
            start = axis.FirstGridCell;
        if (end > axis.LastFullVisibleCell)
            end = std::min(axis.LastFullVisibleCell + 1, axis.GridCellCount - 1);
        const bool scrolled = start >= axis.FixedCellCount;
        // The pixel offset applies to cells that scroll; fixed cells keep their place. Start and
        // end are tested separately, as a block may begin in the fixed part and end outside it.
        p0 = CellStart(axis, start) - (scrolled ? offset : 0);
        p1 = CellStart(axis, end) + axis.GetExtent(end) - (end >= axis.FixedCellCount ? offset : 0);
        if (includeLine)
            p1 += axis.EffectiveLineWidth;
        p1 = std::min(p1, axis.GridExtent);
        return p1 > p0 || (p1 == p0 && false);
    };
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!axisRange(info.Horz, left, right, FColOffset, x0, x1))
        return {};
    if (!axisRange(info.Vert, top, bottom, 0, y0, y1))
        return {};
    // A QRect made from two points includes both corners. Taking 1 off the far edges makes a cell
    // from 33 to 97 exactly 64 pixels wide.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// The right edge of the FFixedCols columns alone. The fixed boundary of the layout also contains
// the fixed data columns, and DrawLines and MoveDrop need to tell the two apart. One pixel of line
// is counted for each column.
int TSSCustomGrid::TrueFixedColsBoundary()
{
    int w = 0;
    for (int i = 0; i < FFixedCols; ++i)
        w += GetColWidths(i, true) + 1;
    return w;
}

// Writes the positions directly: SelectCell is not asked, an open edit is not written and nothing
// is repainted. With 1 fixed column, 2 fixed data columns and 1 fixed row, the view and the
// current cell start at column 3, row 1.
void TSSCustomGrid::InitializePositions()
{
    FTopLeft = {FFixedCols + FFixedDataCols, FFixedRows};
    FCurrent = FTopLeft;
    FAnchor = FTopLeft;
    if (FOptions & goRowSelect)
        FAnchor.X = FColCount - 1;
    InvalidateDrawInfo();
}

// ---------------------------------------------------------------------------------------------
// Invalidation

void TSSCustomGrid::RepaintAll()
{
    InvalidateDrawInfo();
    viewport()->update();
}

void TSSCustomGrid::UpdateNow()
{
    if (!FLockUpdate)
        viewport()->repaint();
}

void TSSCustomGrid::InvalidateRect(const TSSGridRect& r)
{
    if (r.Bottom >= FFixedRows && r.Bottom < FTopLeft.Y)
        return;
    const QRect rect = CellBlockRect(r.Left, r.Top, r.Right, r.Bottom, true);
    if (!rect.isEmpty())
        viewport()->update(rect);
}

void TSSCustomGrid::InvalidateCell(int col, int row)
{
    InvalidateRect({col, row, col, row});
}

void TSSCustomGrid::InvalidateRow(int row)
{
    const QRect r = CellBlockRect(-1, row, -1, row, true);
    if (!r.isEmpty())
        viewport()->update(r);
}

void TSSCustomGrid::InvalidateCol(int col)
{
    // Covers the visible body cells and the partly visible row below them; CellBlockRect cuts off
    // what is out of view. The title cell in row 0 is invalidated separately, because in a
    // scrolled grid it does not join up with these rows.
    InvalidateRect({col, FTopLeft.Y, col, FTopLeft.Y + VisibleRowCount() + 1});
    InvalidateRect({col, 0, col, 0});
}

void TSSCustomGrid::SelectionMoved(const TSSGridRect& old)
{
    const TSSGridRect now = SelectedRect();
    if (old == now)
        return;
    // The symmetric difference of two rectangles lies inside their union; repainting both
    // rectangles covers it at the cost of a few unchanged pixels.
    InvalidateRect(old);
    InvalidateRect(now);
}

// ---------------------------------------------------------------------------------------------
// Scrolling

void TSSCustomGrid::MoveTopLeft(int left, int top)
{
    // The position is taken as it comes, without a range check, so callers have to clamp it. The
    // old one is passed on because the repaint works out from it how far the picture moves.
    const TSSGridCoord old = FTopLeft;
    FTopLeft = {left, top};
    if (old == FTopLeft)
        return;
    AfterTopLeftMoved(old);
}

// The layout is invalidated first, because the thumb and the moved pixels are computed from the
// new position. TopLeftChanged comes last and brings the editor to its cell in the finished view.
// RefreshScrollRanges also comes here after changing the position itself.
void TSSCustomGrid::AfterTopLeftMoved(TSSGridCoord old)
{
    InvalidateDrawInfo();
    UpdateScrollPos();
    const int firstData = FFixedCols + FFixedDataCols;
    // The last fixed data column borders on the scrolled ones. It is repainted when the view
    // leaves the unscrolled position or returns to it; between two scrolled positions it stays as
    // it is.
    if (FFixedDataCols > 0 && old.X != FTopLeft.X && (old.X == firstData || FTopLeft.X == firstData))
        InvalidateCol(firstData - 1);
    ScrollContents(old);
    TopLeftChanged();
}

// Moves the pixels already painted and has just the uncovered part drawn again. Going from row 5
// to row 7 with rows of 20 and lines of 1 moves the picture by -42, that is upwards. If the
// distance reaches the size of the scrolled area, nothing of the old picture can be kept, and the
// whole viewport is repainted.
void TSSCustomGrid::ScrollContents(TSSGridCoord old)
{
    const TSSGridDrawInfo& info = DrawInfo();
    const QRect area(QPoint(info.Horz.FixedBoundary, info.Vert.FixedBoundary),
        QPoint(info.Horz.GridExtent - 1, info.Vert.GridExtent - 1));
    // The pixels between the old and the new first cell, when fewer than the scrolled area holds.
    const auto distance
        = [](const TSSGridAxisDrawInfo& axis, int from, int to, int limit) -> std::optional<int> {
        int pixels = 0;
        for (int i = std::min(from, to); i < std::max(from, to); ++i) {
            pixels += std::max(0, axis.GetExtent(i)) + axis.EffectiveLineWidth;
            if (pixels >= limit)
                return std::nullopt;
        }
        return from < to ? -pixels : pixels;
    };
    const std::optional<int> dx = distance(info.Horz, old.X, FTopLeft.X, area.width());
    const std::optional<int> dy = distance(info.Vert, old.Y, FTopLeft.Y, area.height());
    if (area.isEmpty() || !dx || !dy || FColOffset != 0) {
        viewport()->update();
        return;
    }
    // Scrolling a given rectangle leaves child widgets where they are. The editor, a child of the
    // viewport, is therefore moved separately in TopLeftChanged.
    viewport()->scroll(*dx, *dy, area);
    // The title cells of the scrolled columns and the fixed cells of the scrolled rows move too.
    if (*dx != 0)
        viewport()->update(QRect(area.left(), 0, area.width(), area.top()));
    if (*dy != 0)
        viewport()->update(QRect(0, area.top(), area.left(), area.height()));
    if (!FDefaultDrawing)
        viewport()->update(area);
    // In row selection a dotted frame runs around the visible part of the selected rows. The shift
    // has moved its ends as well, so the selection is drawn again.
    if (FOptions & goRowSelect)
        InvalidateRect(SelectedRect());
}

void TSSCustomGrid::UpdateScrollPos()
{
    if (FLockUpdate)
        return;
    const TSSGridDrawInfo& info = DrawInfo();
    // Maps a cell to a thumb position. With first row 1, last top row 101 and the view at row 51,
    // 50 * 127 / 100 is 63.5 and gives 64. The 64 bit product keeps very large row counts from
    // overflowing, and a range without room to scroll gives 0 instead of a division by zero.
    auto thumb = [](int value, int first, int max) -> int {
        if (max <= first)
            return 0;
        return int(std::llround(double(int64_t(value - first) * kScrollMax) / double(max - first)));
    };
    const int firstCol = FFixedCols + FFixedDataCols;
    const TSSGridCoord maxTL = CalcMaxTopLeft({FColCount - 1, FRowCount - 1});
    int h = 0;
    if (FColCount == 1) {
        h = FColOffset;
    } else {
        h = thumb(FTopLeft.X, firstCol, maxTL.X);
    }
    const int v = thumb(FTopLeft.Y, FFixedRows, maxTL.Y);
    (void)info;
    // With thumb tracking a thumb set here reports itself as moved; mapped back from its 128
    // positions it would put the top-left cell on the nearest thumb step, far from the cell the
    // grid scrolled to when there are many rows.
    const platform::TFlagScope setting(FSettingScrollPos);
    if (horizontalScrollBar()->sliderPosition() != h)
        horizontalScrollBar()->setSliderPosition(h);
    if (verticalScrollBar()->sliderPosition() != v)
        verticalScrollBar()->setSliderPosition(v);
}

// The refresh runs when control returns to the event loop, and the flag merges further requests
// until then into one. Naming the grid as the context object drops the call if the grid is
// destroyed before it runs.
void TSSCustomGrid::PostScrollRangeUpdate()
{
    if (FUpdateScrollPending)
        return;
    FUpdateScrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FUpdateScrollPending = false;
            RefreshScrollRanges();
        },
        Qt::QueuedConnection);
}

// Setting a range can make a bar appear or vanish, which resizes the viewport and leads through
// resizeEvent back to this method. The flag stops that inner call, and the second pass below takes
// account of the new size instead.
void TSSCustomGrid::RefreshScrollRanges()
{
    if (FSoftLockUpdate > 0 || FScrollBars == TScrollStyle::ssNone || FInScrollRangeUpdate)
        return;
    ++FScrollRangeRefreshCount;
    FInScrollRangeUpdate = true;
    const TSSGridCoord oldTL = FTopLeft;
    auto setRanges = [this] {
        InvalidateDrawInfo();
        const TSSGridDrawInfo& info = DrawInfo();
        const TSSGridCoord maxTL = CalcMaxTopLeft({FColCount - 1, FRowCount - 1});
        const bool horz = FScrollBars == TScrollStyle::ssHorizontal || FScrollBars == TScrollStyle::ssBoth;
        const bool vert = FScrollBars == TScrollStyle::ssVertical || FScrollBars == TScrollStyle::ssBoth;
        if (horz) {
            if (FColCount == 1) {
                const int page = info.Horz.GridExtent - info.Horz.FixedBoundary;
                const int max = std::max(0, GetColWidths(0) - page);
                horizontalScrollBar()->setRange(0, max);
                horizontalScrollBar()->setPageStep(std::max(1, page));
                horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')));
                if (FColOffset > max) {
                    FColOffset = max;
                    viewport()->update();
                }
            } else {
                // More than one column gives either the full thumb range or 0. With 0 there is
                // nothing to scroll, and a bar shown as needed disappears.
                horizontalScrollBar()->setRange(0, maxTL.X > FFixedCols + FFixedDataCols ? kScrollMax : 0);
            }
        }
        if (vert)
            verticalScrollBar()->setRange(0, maxTL.Y > FFixedRows ? kScrollMax : 0);
        return maxTL;
    };
    // Run twice on purpose: a bar that appears in the first pass takes room from the viewport,
    // which can change the farthest position of the other axis. The second pass measures with the
    // bars in place.
    TSSGridCoord maxTL = setRanges();
    maxTL = setRanges();
    // After rows or columns were removed or the view grew, the old position may lie past the new
    // limit. It is pulled back, but not in front of the first cell that scrolls.
    if (FTopLeft.X > maxTL.X)
        FTopLeft.X = std::max(maxTL.X, FFixedCols + FFixedDataCols);
    if (FTopLeft.Y > maxTL.Y)
        FTopLeft.Y = std::max(maxTL.Y, FFixedRows);
    FInScrollRangeUpdate = false;
    UpdateScrollPos();
    if (!(oldTL == FTopLeft))
        AfterTopLeftMoved(oldTL);
}

void TSSCustomGrid::scrollContentsBy(int, int)
{
    // The scroll bars carry thumb positions, not pixel offsets; the actions move the grid.
}

// Turns an action into a new top-left cell, clamps it and moves there. wheelEvent and MoveDrop
// call it as well, with no scroll bar touched, so the step and the limits are the same for them.
// Errors are shown here and do not reach the caller.
void TSSCustomGrid::ScrollBarAction(bool horz, int action)
{
    if (FSettingScrollPos)
        return;
    QScrollBar* bar = horz ? horizontalScrollBar() : verticalScrollBar();
    try {
        if (isVisible() && focusPolicy() != Qt::NoFocus && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        if (horz && FColCount == 1) {
            const TSSGridDrawInfo& info = DrawInfo();
            const int page = info.Horz.GridExtent - info.Horz.FixedBoundary;
            const int max = std::max(0, GetColWidths(0) - page);
            const int line = fontMetrics().horizontalAdvance(QLatin1Char('0'));
            int offset = FColOffset;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                offset += line;
                break;
            case QAbstractSlider::SliderSingleStepSub:
                offset -= line;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                offset += page;
                break;
            case QAbstractSlider::SliderPageStepSub:
                offset -= page;
                break;
            case QAbstractSlider::SliderToMinimum:
                offset = 0;
                break;
            case QAbstractSlider::SliderToMaximum:
                offset = max;
                break;
            case QAbstractSlider::SliderMove:
            case QAbstractSlider::SliderMove + 100:
                offset = bar->sliderPosition();
                break;
            default:
                break;
            }
            // The one-column branch works in pixels, with the width of a zero as the line step.
            // The clamped offset is written back to the bar, so that a step past the end does not
            // leave the thumb apart from the picture.
            offset = std::clamp(offset, 0, max);
            if (offset != FColOffset) {
                FColOffset = offset;
                viewport()->update();
            }
            bar->setSliderPosition(FColOffset);
            return;
        }
        const TSSGridDrawInfo& info = DrawInfo();
        const TSSGridAxisDrawInfo& axis = horz ? info.Horz : info.Vert;
        const int first = horz ? FFixedCols + FFixedDataCols : FFixedRows;
        const TSSGridCoord maxTL = CalcMaxTopLeft({FColCount - 1, FRowCount - 1});
        const int max = horz ? maxTL.X : maxTL.Y;
        const int cur = horz ? FTopLeft.X : FTopLeft.Y;
        auto extent = [&](int i) { return axis.GetExtent(i); };
        int next = cur;
        // Cells without an extent are passed over in the direction of the step. With rows 5 and 6
        // hidden, one step down from row 4 leads to row 7; stopping at 5 would leave the picture
        // unchanged. The search ends at the limits, so it also ends when the remaining cells are
        // hidden.
        auto step = [&](int delta) {
            next = cur + delta;
            while (next > first && next < max && extent(next) < 1)
                next += delta > 0 ? 1 : -1;
        };
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            step(1);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            step(-1);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            // A page keeps one cell in common: with rows 10 to 19 fully visible the step is 9, and
            // row 19 becomes the first. If one cell fills the view the difference is 0, and the
            // minimum of 1 keeps the page key moving.
            step(std::max(1, axis.LastFullVisibleCell - axis.FirstGridCell));
            break;
        case QAbstractSlider::SliderPageStepSub: {
            // Back to the top-left that would show the present one as the last full cell.
            const int back = CalcMaxCell(axis, cur);
            // CalcMaxCell returns the present cell when the one before it does not fit in with it.
            // The minimum of 1 moves back by one cell even then.
            step(-std::max(1, cur - back));
            break;
        }
        case QAbstractSlider::SliderToMinimum:
            next = first;
            break;
        case QAbstractSlider::SliderToMaximum:
            next = max;
            break;
        case QAbstractSlider::SliderMove:
            // Without goThumbTracking the grid stands still while the thumb is dragged, and the
            // release, which comes with the next case, moves it once.
            if (!(FOptions & goThumbTracking))
                return;
            [[fallthrough]];
        case QAbstractSlider::SliderMove + 100:
            // The inverse of the mapping in UpdateScrollPos, rounded down. Position 0 gives the
            // first cell and 127 exactly the last one. With first row 1 and last top row 101,
            // position 64 gives 1 + 6400 / 127, which is row 51.
            next = first + int(int64_t(bar->sliderPosition()) * (max - first) / kScrollMax);
            break;
        default:
            break;
        }
        next = std::clamp(next, first, std::max(first, max));
        if (next != cur) {
            if (horz)
                MoveTopLeft(next, FTopLeft.Y);
            else
                MoveTopLeft(FTopLeft.X, next);
            InvalidateCell(FCurrent.X, FCurrent.Y);
        }
        // Needed even when the cell did not change. The bar has already moved its slider by its
        // own step, which has nothing to do with rows, and this puts the thumb back where the
        // top-left cell belongs.
        UpdateScrollPos();
    } catch (const std::exception& e) {
        ShowHandlerError(QString::fromUtf8(e.what()));
    }
}

// Scrolls as little as possible. A cell before the view becomes the first one; a cell after it
// becomes the last full one: with rows 10 to 19 in view and equal heights, row 25 brings the view
// to row 16. A cell in a fixed data column is in view at any scroll position, so it leaves the
// columns alone.
void TSSCustomGrid::ScrollCellIntoView(TSSGridCoord cell)
{
    const TSSGridDrawInfo& info = DrawInfo();
    const bool fixedData = cell.X >= FFixedCols && cell.X < FFixedCols + FFixedDataCols;
    int left = FTopLeft.X, top = FTopLeft.Y;
    if (!fixedData && cell.X >= FFixedCols) {
        if (cell.X < FTopLeft.X)
            left = cell.X;
        else if (cell.X > info.Horz.LastFullVisibleCell)
            left = CalcMaxCell(info.Horz, cell.X);
    }
    if (cell.Y >= FFixedRows) {
        if (cell.Y < FTopLeft.Y)
            top = cell.Y;
        else if (cell.Y > info.Vert.LastFullVisibleCell)
            top = CalcMaxCell(info.Vert, cell.Y);
    }
    left = std::max(left, FFixedCols + FFixedDataCols);
    top = std::max(top, FFixedRows);
    MoveTopLeft(left, top);
}

void TSSCustomGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    InvalidateDrawInfo();
    RefreshScrollRanges();
    if (FInplaceEdit && FInplaceEdit->isVisible())
        PlaceEditor();
}

void TSSCustomGrid::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    RefreshScrollRanges();
}

void TSSCustomGrid::wheelEvent(QWheelEvent* e)
{
    // One event scrolls one row, whatever the size of its delta. A purely horizontal turn has a
    // vertical delta of 0 and does nothing here.
    const int delta = e->angleDelta().y();
    if (delta == 0)
        return;
    ScrollBarAction(
        false, delta < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    e->accept();
}

// ---------------------------------------------------------------------------------------------
// Current cell and selection

void TSSCustomGrid::MoveCurrentCell(int col, int row, bool moveAnchor, bool show)
{
    // The selection, the view and the repaint are brought in line here, so a move of the current
    // cell should come this way. An index outside the grid throws before anything has changed.
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        InvalidOp(kIndexOutOfRange);
    // The open edit is written while the editor still belongs to the old cell, and before
    // SelectCell is asked. If SelectCell then refuses, the current cell stays but the editor is
    // already closed. With goAlwaysShowEditor the editor is left open, and the PlaceEditor the
    // callers make next writes the old text.
    if (!(FOptions & goAlwaysShowEditor) && FEditorMode)
        LeaveEditorMode();
    if (!SelectCell(col, row))
        return;
    const TSSGridRect oldSel = SelectedRect();
    const TSSGridCoord oldCurrent = FCurrent;
    FCurrent = {col, row};
    // The anchor stays behind only when the caller extends the selection and goRangeSelect allows
    // it. Otherwise it joins the current cell and the selection is that one cell.
    if (moveAnchor || !(FOptions & goRangeSelect)) {
        FAnchor = FCurrent;
        if (FOptions & goRowSelect)
            FAnchor.X = FColCount - 1;
    }
    // Row selection pins the current cell to the first column that is not fixed. In a grid of 5
    // columns with 1 fixed, the current column is 1 and the anchor column 4, so the selected
    // rectangle covers the row from 1 to 4.
    if (FOptions & goRowSelect)
        FCurrent.X = FFixedCols;
    if (show)
        ScrollCellIntoView(FCurrent);
    SelectionMoved(oldSel);
    InvalidateCell(oldCurrent.X, oldCurrent.Y);
    InvalidateCell(FCurrent.X, FCurrent.Y);
}

// Extends the selection from the mouse by moving the anchor, while the current cell stays. The
// keyboard with Shift does the reverse: it moves the current cell and leaves the anchor.
// SelectedRect takes the smaller and larger coordinates, so both give a proper rectangle. Without
// goRangeSelect, or in an editing grid, this is an ordinary move.
void TSSCustomGrid::SetAnchorCell(TSSGridCoord cell)
{
    if (!(FOptions & goRangeSelect) || (FOptions & goEditing)) {
        MoveCurrentCell(cell.X, cell.Y, true, true);
        return;
    }
    const TSSGridRect oldSel = SelectedRect();
    FAnchor = cell;
    if (FOptions & goRowSelect)
        FAnchor.X = FColCount - 1;
    ScrollCellIntoView(cell);
    SelectionMoved(oldSel);
}

void TSSCustomGrid::GoToCell(int col, int row, bool moveAnchor, bool show)
{
    MoveCurrentCell(col, row, moveAnchor, show);
}

// The editor is placed before OnClick runs, so the handler finds the grid at its new cell with the
// editor there if one is allowed.
void TSSCustomGrid::FocusCellAndClick(int col, int row, bool moveAnchor)
{
    MoveCurrentCell(col, row, moveAnchor, true);
    PlaceEditor();
    if (OnClick)
        OnClick();
}

// ---------------------------------------------------------------------------------------------
// Overridable defaults

void TSSCustomGrid::HitTestSizing(int x, int y, const TSSGridDrawInfo& info, TSSGridState& state, int& index,
    int& sizingPos, int& sizingOfs)
{
    // Without a hit the state stays gsNormal and the position and offset are not written at all.
    // Callers must look at the state before they use either.
    state = TSSGridState::gsNormal;
    index = -1;
    if (!(FOptions & (goRowSizing | goColSizing)))
        return;
    // The band around an edge in which the mouse can take hold. A line of 1 gives 3 pixels before
    // the edge and a width of 7, so an edge at 98 answers from 95 to 102. Lines wider than 6 are
    // their own band.
    const auto band = [](int lineWidth) {
        const int s = lineWidth <= 6 ? (7 - lineWidth) / 2 : 0;
        return std::pair<int, int>(s, std::max(7, lineWidth));
    };
    auto walk = [&](const TSSGridAxisDrawInfo& axis, int pos, bool fromFixed, TSSGridState hitState) -> bool {
        const std::pair<int, int> sizingBand = band(axis.EffectiveLineWidth);
        const int s = sizingBand.first, width = sizingBand.second;
        int start = fromFixed ? 0 : axis.FixedBoundary;
        std::vector<int> cells;
        if (fromFixed)
            for (int i = 0; i < axis.FixedCellCount; ++i)
                cells.push_back(i);
        const auto visitCell = [&](int i) -> int {
            const int edge = start + axis.GetExtent(i);
            if (pos >= edge - s && pos <= edge - s + width) {
                state = hitState;
                index = i;
                // The offset keeps the distance between the pointer and the edge as it was when
                // the edge was grabbed. mouseMoveEvent adds it again, so the sizing line does not
                // jump to the pointer.
                sizingPos = edge;
                sizingOfs = edge - pos;
                return 1;
            }
            start = edge + axis.EffectiveLineWidth;
            return edge > axis.GridBoundary ? -1 : 0;
        };
        for (int i : cells) {
            const int r = visitCell(i);
            if (r == 1)
                return true;
        }
        for (int i = axis.FirstGridCell; i < axis.GridCellCount; ++i) {
            const int r = visitCell(i);
            if (r == 1)
                return true;
            if (r == -1)
                break;
        }
        // The last cell may be cut off by the view, with its own edge out of reach. The border of
        // the view then stands in for that edge, so that the cell can still be sized.
        if (axis.GridBoundary == axis.GridExtent && pos >= axis.GridExtent - s && pos <= axis.GridExtent) {
            const int cell = axis.LastFullVisibleCell + 1;
            if (cell < axis.GridCellCount) {
                state = hitState;
                index = cell;
                sizingPos = axis.GridExtent;
                sizingOfs = axis.GridExtent - pos;
                return true;
            }
        }
        return false;
    };
    if ((FOptions & goColSizing) && x > 0) {
        if (y < info.Vert.FixedBoundary)
            walk(info.Horz, x, true, TSSGridState::gsColSizing);
        return;
    }
    if ((FOptions & goRowSizing) && y >= info.Vert.FixedBoundary && x < info.Horz.FixedBoundary)
        walk(info.Vert, y, false, TSSGridState::gsRowSizing);
}

TSSInplaceEdit* TSSCustomGrid::CreateEditor()
{
    return new TSSInplaceEdit(this);
}

bool TSSCustomGrid::HasFocusOrChild() const
{
    const QWidget* f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

bool TSSCustomGrid::HasFocusInWindow() const
{
    // While a dialog is in front, the window keeps the widget that gets the keyboard back.
    const QWidget* f = window()->focusWidget();
    return HasFocusOrChild() || (f && (f == this || isAncestorOf(f)));
}

// The one place that decides whether an editor may be on screen. PlaceEditor returns quietly when
// the answer is no, so it can be called after a move without a check. An editor that is not shown
// permanently also needs the keyboard to be with the grid in its window.
bool TSSCustomGrid::EditorCanShow()
{
    return (FOptions & goEditing) && !(FOptions & goRowSelect) && FEditorMode
        && ((FOptions & goAlwaysShowEditor) || HasFocusInWindow()) && FClickPos == TSGridPos::sgpEditor;
}

// The answer decides whether MoveCurrentCell may go to the cell. With false the current cell, the
// selection and the view stay as they were.
bool TSSCustomGrid::SelectCell(int, int)
{
    return true;
}
void TSSCustomGrid::GridSizeChanged(int, int)
{
    InvalidateDrawInfo();
}

void TSSCustomGrid::RowHeightsChanged()
{
    InvalidateDrawInfo();
    PostScrollRangeUpdate();
}

bool TSSCustomGrid::EditAcceptsKey(QChar)
{
    return true;
}
// True means that the grid has used the key. HandleCharacter asks this before it treats the key as
// text, and the editor then does nothing more with it.
bool TSSCustomGrid::GridKeyPress(int, Qt::KeyboardModifiers)
{
    return false;
}

// False turns the key into 0 in GridKeyDown. OnKeyDown is still called, but with 0, and the grid
// does not act on the key.
bool TSSCustomGrid::GridAcceptsKey(int, Qt::KeyboardModifiers)
{
    return true;
}
bool TSSCustomGrid::CanEditModify()
{
    return FCanEditModify;
}
QString TSSCustomGrid::GetCellEditText(int, int)
{
    return {};
}
void TSSCustomGrid::SetCellEditText(int, int, const QString&) { }
// A positive value limits the length of the text and 0 leaves it unlimited. With -1
// LoadCellContents makes the text unchangeable, though the caret and the selection still work in
// it.
int TSSCustomGrid::GetEditLimit()
{
    return 0;
}
QString TSSCustomGrid::GetCellEditMask(int, int)
{
    return {};
}
TSSEditStyle TSSCustomGrid::GetCellEditStyle(int, int)
{
    return TSSEditStyle::esSimple;
}
void TSSCustomGrid::ColumnMoved(int, int) { }
void TSSCustomGrid::RowMoved(int, int) { }

void TSSCustomGrid::TopLeftChanged()
{
    // The editor follows its cell: out of view it hides with its text kept, and it shows again
    // when its cell scrolls back.
    const bool onCurrent
        = FInplaceEdit && FEditorMode && FInplaceCol == FCurrent.X && FInplaceRow == FCurrent.Y;
    // Move hides the editor when the cell has no visible rectangle, but leaves FInplaceCol and
    // FInplaceRow set. That is how an editor that was scrolled out of view is told from one that
    // was closed, and why a hidden one is moved as well.
    if (FInplaceEdit && (FInplaceEdit->isVisible() || onCurrent))
        FInplaceEdit->Move(CellRect(FCurrent.X, FCurrent.Y));
}

// One tick moves the anchor by one cell towards the pointer on each axis and stops at the edges of
// the cells that scroll. SetAnchorCell then brings the anchor into view, and this is what scrolls
// the grid during a selection with the mouse held outside.
void TSSCustomGrid::ScrollSelectionTick(TSSGridScrollDirection direction)
{
    TSSGridCoord a = FAnchor;
    if ((direction & sdLeft) && a.X > FFixedCols + FFixedDataCols)
        --a.X;
    if ((direction & sdRight) && a.X < FColCount - 1)
        ++a.X;
    if ((direction & sdUp) && a.Y > FFixedRows)
        --a.Y;
    if ((direction & sdDown) && a.Y < FRowCount - 1)
        ++a.Y;
    if (!(a == FAnchor))
        SetAnchorCell(a);
}

void TSSCustomGrid::ColWidthsChanged(int, bool)
{
    InvalidateDrawInfo();
    RefreshScrollRanges();
    if (FInplaceEdit && FInplaceEdit->isVisible())
        PlaceEditor();
}

// The indexes of these hooks are references, so an answer can also redirect the move:
// mousePressEvent takes over the changed origin and target, and MoveDrop the changed target. The
// base allows any move.
bool TSSCustomGrid::CanStartColumnMove(int&, int&, QPoint)
{
    return true;
}
bool TSSCustomGrid::CanStartRowMove(int&, int&, QPoint)
{
    return true;
}
bool TSSCustomGrid::CanMoveColumnTo(int&, int&, QPoint)
{
    return true;
}
bool TSSCustomGrid::CanMoveRowTo(int&, int&, QPoint)
{
    return true;
}
bool TSSCustomGrid::CanDropColumn(int&, int&, QPoint)
{
    return true;
}
bool TSSCustomGrid::CanDropRow(int&, int&, QPoint)
{
    return true;
}

void TSSCustomGrid::EditorTextChanged()
{
    // The text goes to the cell on each change and not only when the edit ends. Code that fills
    // the editor must therefore set FLoading, or the loading itself would be written back as an
    // edit.
    CommitEditorText();
}

// ---------------------------------------------------------------------------------------------
// Painting

void TSSCustomGrid::DrawLines(QPainter& p, const TSSGridDrawInfo& info)
{
    const int lw = FGridLineWidth;
    if (lw <= 0 || (info.Horz.EffectiveLineWidth == 0 && info.Vert.EffectiveLineWidth == 0))
        return;
    // One area: columns [c0, c1) from x, rows [r0, r1) from y, up to the pixel limits.
    struct Area {
        int c0, c1, x, xEnd, r0, r1, y, yEnd;
        bool vOn, hOn;
        QColor vColor, hColor;
    };
    auto drawArea = [&](const Area& a) {
        if (a.x >= a.xEnd || a.y >= a.yEnd)
            return;
        auto pen = [&](const QColor& c) {
            QPen pen(c, lw, Qt::SolidLine, Qt::FlatCap);
            p.setPen(pen);
        };
        // A pen is centred on its coordinate. Half the line width is added so that a line of 1 at
        // x covers just the pixel reserved for it after the cell.
        const double half = lw / 2.0;
        auto vertical = [&] {
            pen(a.vColor);
            int x = a.x;
            for (int c = a.c0; c < a.c1 && x < a.xEnd; ++c) {
                const int ext = GetColWidths(c);
                x += ext;
                // An extent of minus the line width makes a cell vanish with its line: -1 and a
                // line of 1 add up to 0, and no line is drawn. An extent of 0 still draws its
                // line.
                if (ext + lw >= 1)
                    p.drawLine(QPointF(x + half, a.y), QPointF(x + half, a.yEnd));
                x += lw;
            }
        };
        auto horizontal = [&] {
            pen(a.hColor);
            int y = a.y;
            for (int r = a.r0; r < a.r1 && y < a.yEnd; ++r) {
                const int ext = GetRowHeights(r, true);
                y += ext;
                if (ext + lw >= 1)
                    p.drawLine(QPointF(a.x, y + half), QPointF(a.xEnd, y + half));
                y += lw;
            }
        };
        // The lines drawn last lie on top at the crossings. If the horizontal ones are off, they
        // are painted in the background colour and must come first, or they would cut gaps into
        // the vertical ones.
        if (!a.hOn) {
            horizontal();
            vertical();
        } else {
            vertical();
            horizontal();
        }
    };
    const int fixedTrue = std::min(TrueFixedColsBoundary(), info.Horz.FixedBoundary);
    const int hEnd = info.Horz.GridBoundary;
    const int vEnd = info.Vert.GridBoundary;
    const int vFixed = info.Vert.FixedBoundary;
    const int fixedEnd = FFixedCols + FFixedDataCols;
    const bool fv = FOptions & goFixedVertLine, fh = FOptions & goFixedHorzLine;
    const bool dv = FOptions & goVertLine, dh = FOptions & goHorzLine;
    const QColor bg = viewport()->palette().color(QPalette::Window);
    // Lines that are switched off still have their room in the layout as soon as the other kind is
    // on. They are painted in the colour of the fixed cells, so the room looks like part of the
    // cell.
    const QColor fvC = fv ? kLineColor : FFixedColor, fhC = fh ? kLineColor : FFixedColor;
    // Fixed columns x all rows, title cells of scrolled columns.
    drawArea({0, FFixedCols, 0, fixedTrue, 0, FFixedRows, 0, vFixed, fv, fh, fvC, fhC});
    drawArea({FTopLeft.X, FColCount, info.Horz.FixedBoundary - FColOffset, hEnd, 0, FFixedRows, 0, vFixed, fv,
        fh, fvC, fhC});
    drawArea({0, FFixedCols, 0, fixedTrue, FTopLeft.Y, FRowCount, vFixed, vEnd, fv, fh, fvC, fhC});
    if (FFixedDataCols > 0) {
        drawArea({FFixedCols, fixedEnd, fixedTrue, info.Horz.FixedBoundary, 0, FFixedRows, 0, vFixed, true,
            true, fv ? kFixedDataLineColor : kLineColor, kLineColor});
        drawArea({FFixedCols, fixedEnd, fixedTrue, info.Horz.FixedBoundary, FTopLeft.Y, FRowCount, vFixed,
            vEnd, true, true, dv ? kFixedDataLineColor : kLineColor, kLineColor});
    }
    drawArea({FTopLeft.X, FColCount, info.Horz.FixedBoundary - FColOffset, hEnd, FTopLeft.Y, FRowCount,
        vFixed, vEnd, dv, dh, dv ? kLineColor : bg, dh ? kLineColor : bg});
}

void TSSCustomGrid::DrawRaisedEdges(QPainter& p, const QRect& cell, const TSSGridDrawInfo& info)
{
    const bool vert = FOptions & goFixedVertLine;
    const bool horz = FOptions & goFixedHorzLine;
    if (!vert && !horz)
        return;
    // Without the lines of one direction the edges reach over that side's grid line.
    QRect r = cell;
    if (!vert)
        r.setRight(r.right() + info.Horz.EffectiveLineWidth);
    else if (!horz)
        r.setBottom(r.bottom() + info.Vert.EffectiveLineWidth);
    p.save();
    p.setPen(palette().color(QPalette::Dark));
    if (vert)
        p.drawLine(r.topRight(), r.bottomRight());
    if (horz)
        p.drawLine(r.bottomLeft(), r.bottomRight());
    p.setPen(palette().color(QPalette::Light));
    if (vert)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (horz)
        p.drawLine(r.topLeft(), r.topRight());
    p.restore();
}

void TSSCustomGrid::DrawCells(QPainter& p, const QRect& clip)
{
    const TSSGridDrawInfo& info = DrawInfo();
    const TSSGridRect sel = SelectedRect();
    const bool focused = HasFocusOrChild();
    const QColor bg = viewport()->palette().color(QPalette::Window);
    const int fixedEnd = FFixedCols + FFixedDataCols;
    auto drawRange = [&](int c0, int c1, int r0, int r1, bool fixed) {
        for (int r = r0; r < r1; ++r) {
            if (r >= FFixedRows && r > info.Vert.LastFullVisibleCell + 1)
                break;
            for (int c = c0; c < c1; ++c) {
                // The first cell past the last full one may be partly visible and is still drawn.
                // After that the rest of the row is out of view and the loop ends, so the cost
                // depends on the view and not on the size of the grid.
                if (c >= fixedEnd && c > info.Horz.LastFullVisibleCell + 1)
                    break;
                const QRect rect = CellRect(c, r);
                if (rect.width() <= 0 || rect.height() <= 0 || !rect.intersects(clip))
                    continue;
                TSSGridDrawState state = fixed ? TSSGridDrawState(gdFixed) : 0u;
                const bool current = c == FCurrent.X && r == FCurrent.Y;
                if (focused && current)
                    state |= gdFocused;
                if (sel.Contains(c, r))
                    state |= gdSelected;
                // DrawCell may change pen, font or clipping. Saving and restoring around it keeps
                // that from reaching the next cell, and the clip keeps long text from running into
                // the neighbours.
                p.save();
                p.setClipRect(rect);
                if (FDefaultDrawing) {
                    QColor fill = fixed ? FFixedColor : bg;
                    // Selected cells get the highlight colours, but not the fixed ones. The cell
                    // with the focus keeps the normal background within a selection, unless
                    // goDrawFocusSelected or goRowSelect asks for the highlight.
                    if ((state & gdSelected) && !fixed
                        && (!(state & gdFocused) || (FOptions & (goDrawFocusSelected | goRowSelect)))) {
                        fill = palette().color(QPalette::Highlight);
                        p.setPen(palette().color(QPalette::HighlightedText));
                    } else {
                        p.setPen(palette().color(QPalette::Text));
                    }
                    p.fillRect(rect, fill);
                    p.setFont(font());
                }
                DrawCell(p, c, r, rect, state);
                p.restore();
                if (!FEditorMode && FDefaultDrawing && fixed && FCtl3D)
                    DrawRaisedEdges(p, rect, info);
                if (!FEditorMode && FDefaultDrawing && (state & gdFocused)
                    && !((FOptions & goEditing) && (FOptions & goAlwaysShowEditor))
                    && !(FOptions & goRowSelect)) {
                    p.save();
                    QPen pen(palette().color(QPalette::Text), 1, Qt::DotLine);
                    p.setPen(pen);
                    // drawRect with a pen of 1 covers one pixel more than the rectangle in both
                    // directions. Without the adjustment the frame would lose its right and bottom
                    // sides to the neighbouring cells.
                    p.drawRect(rect.adjusted(0, 0, -1, -1));
                    p.restore();
                }
            }
        }
    };
    // Six blocks make up the picture: the title rows and the body, each over the fixed, the fixed
    // data and the scrolled columns. Only the body cells of the last two count as data and are
    // drawn without gdFixed.
    drawRange(0, FFixedCols, 0, FFixedRows, true);
    drawRange(FFixedCols, fixedEnd, 0, FFixedRows, true);
    drawRange(FTopLeft.X, FColCount, 0, FFixedRows, true);
    drawRange(0, FFixedCols, FTopLeft.Y, FRowCount, true);
    drawRange(FFixedCols, fixedEnd, FTopLeft.Y, FRowCount, false);
    drawRange(FTopLeft.X, FColCount, FTopLeft.Y, FRowCount, false);
    if ((FOptions & goRowSelect) && FDefaultDrawing && focused) {
        const QRect r = CellBlockRect(FFixedCols, sel.Top, FColCount - 1, sel.Bottom);
        if (!r.isEmpty()) {
            p.save();
            p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.restore();
        }
    }
}

void TSSCustomGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    try {
        const TSSGridDrawInfo& info = DrawInfo();
        const QColor bg = viewport()->palette().color(QPalette::Window);
        p.fillRect(e->rect(), bg);
        // The lines go first and the cells over them, so what a cell paints inside its rectangle
        // wins. The sizing and move lines follow at the end and lie over everything else.
        DrawLines(p, info);
        DrawCells(p, e->rect());
        NoteShownRows(info);
        // The overlay: sizing and move lines.
        if (FSizingLineShown) {
            QPen pen(QColor(50, 50, 50), 2);
            p.setPen(pen);
            if (FGridState == TSSGridState::gsColSizing)
                p.drawLine(FSizingPos, 0, FSizingPos, info.Vert.GridBoundary);
            else
                p.drawLine(0, FSizingPos, info.Horz.FixedBoundary, FSizingPos);
        }
        if (FMoveLineShown && FGridState == TSSGridState::gsColMoving && FMovePos != FMoveIndex) {
            const QRect r = CellRect(FMovePos, 0);
            // The line marks the side on which the column will land. Dragging column 2 onto column
            // 5 shows it at the right edge of 5, since column 5 moves to the left; dragging 5 onto
            // 2 shows it at the left edge of 2.
            const int x = FMovePos > FMoveIndex ? r.right() : r.left();
            p.setPen(QPen(QColor(50, 50, 50), 2, Qt::DotLine));
            p.drawLine(x, 0, x, info.Vert.GridBoundary);
        }
    } catch (const std::exception& ex) {
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// Keyboard

bool TSSCustomGrid::EditorTakesKeys() const
{
    return FInplaceEdit && FInplaceEdit->isVisible();
}

bool TSSCustomGrid::event(QEvent* e)
{
    if (ToItemLeft(e))
        return true;
    if (e->type() == QEvent::InputMethod && FComposing && !EditorTakesKeys()) {
        // The composition ended with nothing to show, while no editor was open.
        auto* ended = static_cast<QInputMethodEvent*>(e);
        if (ended->commitString().isEmpty() && ended->preeditString().isEmpty()) {
            NoteInputMethod(ended);
            ReleaseKeysAfterComposition();
        }
    }
    if (e->type() == QEvent::KeyPress && HoldForComposition(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    // The keyboard stays with the grid while its editor is open (see TSSInplaceEdit): the keys
    // and the shortcut checks before them are the editor's then. A key the editor leaves is the
    // grid's, as when it went up from the editor to the grid.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) && EditorTakesKeys()) {
        const bool handled = FInplaceEdit->event(e);
        // The editor's answer to a shortcut check is final. A key press goes on to the grid if the
        // editor left it, and it is marked accepted again below, since the editor may have left it
        // ignored.
        if (e->type() == QEvent::ShortcutOverride || (handled && e->isAccepted()))
            return handled;
        e->accept();
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The event handling of QWidget uses Tab to move the focus before keyPressEvent would see
        // it. With goTabs the key is handed over here, so that it moves between cells instead.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (FOptions & goTabs)
            && !(FOptions & goRowSelect) && !(k->modifiers() & Qt::AltModifier)) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// The key is a reference: OnKeyDown can set it to 0 to swallow the key or put another in its
// place, and the switch below acts on the result. The editor calls this directly for the keys it
// leaves to the grid.
void TSSCustomGrid::GridKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (!GridAcceptsKey(key, shift))
        key = 0;
    if (OnKeyDown)
        OnKeyDown(key, shift);
    if (key == 0)
        return;
    const bool ctrl = shift & Qt::ControlModifier;
    const bool shiftDown = shift & Qt::ShiftModifier;
    const bool rowSelect = FOptions & goRowSelect;
    const TSSGridDrawInfo& info = DrawInfo();
    // A page is one less than the number of full cells, so the last one shown stays in view as the
    // first. The minimum of 1 keeps the page keys working when a single cell fills the view.
    const int pageWidth = std::max(1, info.Horz.LastFullVisibleCell - FTopLeft.X);
    const int pageHeight = std::max(1, info.Vert.LastFullVisibleCell - FTopLeft.Y);
    TSSGridCoord newTL = FTopLeft, newCur = FCurrent;
    bool moveAnchor = !shiftDown;
    switch (key) {
    case Qt::Key_Up:
        if (ctrl)
            --newTL.Y;
        else
            --newCur.Y;
        break;
    case Qt::Key_Down:
        if (ctrl)
            ++newTL.Y;
        else
            ++newCur.Y;
        break;
    case Qt::Key_Left:
        // With Ctrl, the view and the current cell move together by a page of columns. In row
        // selection columns have no meaning for the selection: Left and Right alone act as Up and
        // Down, and with Ctrl they do nothing.
        if (ctrl) {
            if (!rowSelect) {
                newCur.X -= pageWidth;
                newTL.X -= pageWidth;
            }
        } else if (rowSelect)
            --newCur.Y;
        else
            --newCur.X;
        break;
    case Qt::Key_Right:
        if (ctrl) {
            if (!rowSelect) {
                newCur.X += pageWidth;
                newTL.X += pageWidth;
            }
        } else if (rowSelect)
            ++newCur.Y;
        else
            ++newCur.X;
        break;
    case Qt::Key_PageUp:
        if (ctrl)
            newCur.Y = FTopLeft.Y;
        else {
            newCur.Y -= pageHeight;
            newTL.Y -= pageHeight;
        }
        break;
    case Qt::Key_PageDown:
        if (ctrl)
            newCur.Y = info.Vert.LastFullVisibleCell;
        else {
            newCur.Y += pageHeight;
            newTL.Y += pageHeight;
        }
        break;
    case Qt::Key_Home:
        if (ctrl)
            newCur = {FFixedCols, FFixedRows};
        else if (rowSelect)
            newCur.Y = FFixedRows;
        else
            newCur.X = FFixedCols;
        break;
    case Qt::Key_End:
        if (ctrl)
            newCur = {FColCount - 1, FRowCount - 1};
        else if (rowSelect)
            newCur.Y = FRowCount - 1;
        else
            newCur.X = FColCount - 1;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(shift & Qt::AltModifier)) {
            const bool back = key == Qt::Key_Backtab || shiftDown;
            const TSSGridCoord start = newCur;
            // Goes to the next column with a tab stop and wraps into the next row. In 4 columns
            // with 1 fixed and no stop on column 2, Tab leads from column 1 row 5 to column 3 row
            // 5, and from there to column 1 row 6. Stops belong to columns, so once the search is
            // back in the starting column there is nothing more to find.
            do {
                if (!back) {
                    if (++newCur.X >= FColCount) {
                        newCur.X = FFixedCols;
                        if (++newCur.Y >= FRowCount)
                            newCur.Y = FFixedRows;
                    }
                } else {
                    if (--newCur.X < FFixedCols) {
                        newCur.X = FColCount - 1;
                        if (--newCur.Y < FFixedRows)
                            newCur.Y = FRowCount - 1;
                    }
                }
            } while (!GetTabStops(newCur.X) && newCur.X != start.X);
            if (!GetTabStops(newCur.X))
                newCur = start;
            moveAnchor = true;
        }
        break;
    case Qt::Key_F2:
        SetEditorMode(true);
        return;
    default:
        return;
    }
    // The cases above calculate freely and may leave the grid, so both targets are clamped here.
    // The view is moved first. A key that changes only the view, such as Ctrl with Down, leaves
    // the current cell alone; otherwise FocusCellAndClick scrolls further if the cell is still
    // outside.
    const TSSGridCoord maxTL = CalcMaxTopLeft({FColCount - 1, FRowCount - 1});
    newTL.X
        = std::clamp(newTL.X, FFixedCols + FFixedDataCols, std::max(FFixedCols + FFixedDataCols, maxTL.X));
    newTL.Y = std::clamp(newTL.Y, FFixedRows, std::max(FFixedRows, maxTL.Y));
    if (!(newTL == FTopLeft))
        MoveTopLeft(newTL.X, newTL.Y);
    newCur.X = std::clamp(newCur.X, FFixedCols, FColCount - 1);
    newCur.Y = std::clamp(newCur.Y, FFixedRows, FRowCount - 1);
    if (!(newCur == FCurrent))
        FocusCellAndClick(newCur.X, newCur.Y, moveAnchor);
}

void TSSCustomGrid::keyPressEvent(QKeyEvent* e)
{
    // The flag is true while an Enter is being handled and goes back to its old value on any way
    // out. CommitAndHideEditor reads it to decide whether the noted keys are kept. NoteTypedKey
    // stands first so that it runs for each key, also when the flag is already set by an outer
    // call.
    const QScopedValueRollback<bool> enter(FEnterNoted, NoteTypedKey(e) || FEnterNoted);
    try {
        int key = e->key();
        const QString text = e->text();
        const bool isChar = !text.isEmpty() && (text.at(0).unicode() >= 0x20 || key == Qt::Key_Backspace)
            && !(e->modifiers() & Qt::ControlModifier) && key != Qt::Key_Tab && key != Qt::Key_Backtab;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!(FOptions & goAlwaysShowEditor) && (FOptions & goEditing)) {
                if (FEditorMode)
                    LeaveEditorMode();
                else if (!(FOptions & goOnlyF2Editing))
                    SetEditorMode(true);
            }
            e->accept();
            return;
        }
        if (isChar && (key == Qt::Key_Backspace || text.at(0).unicode() >= 0x20)) {
            // Typing on a cell opens the editor and passes the character on. Backspace travels as
            // the character 8, which EnterEditorModeWithChar turns back into the key. In a grid
            // without editing the character is accepted and has no effect.
            if (FOptions & goEditing)
                EnterEditorModeWithChar(key == Qt::Key_Backspace ? QString(QChar(8)) : text);
            e->accept();
            return;
        }
        GridKeyDown(key, e->modifiers());
        e->accept();
    } catch (const std::exception& ex) {
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool TSSCustomGrid::viewportEvent(QEvent* e)
{
    // The second press of a double click comes as the double click. Where a key moved the current
    // cell between the two presses (Tab, Enter), the second is on the cell of the first and not on
    // the current one: it is a click on that cell, as the first was, and the keys after it go
    // there.
    if (e->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        const auto* second = static_cast<QMouseEvent*>(e);
        const TSSGridCoord cell = CellShownAt(second->position().toPoint(), second->timestamp());
        if (cell.X >= FFixedCols && cell.Y >= FFixedRows && cell == FLastPressedCell && !(cell == FCurrent)) {
            if (InputTraced())
                TraceInput(QStringLiteral("grid: a double click at %1 on row %2, the current row %3, is a click")
                               .arg(second->timestamp())
                               .arg(cell.Y)
                               .arg(FCurrent.Y));
            // The new press goes through this method again and not straight to mousePressEvent. It
            // thus gets the same treatment of an open composition, of keys typed early and of the
            // cell seen as the first press did.
            QMouseEvent press(QEvent::MouseButtonPress, second->position(), second->scenePosition(),
                second->globalPosition(), second->button(), second->buttons(), second->modifiers(),
                second->pointingDevice());
            press.setTimestamp(second->timestamp());
            return viewportEvent(&press);
        }
    }
    // Mouse events of the viewport reach the grid's handlers through the scroll area. Keys
    // typed after a left press that reached the program before it go to the cell it chose.
    if (e->type() != QEvent::MouseButtonPress || static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton)
        return QAbstractScrollArea::viewportEvent(e);
    const auto* press = static_cast<QMouseEvent*>(e);
    if (InputTraced())
        TraceInput(QStringLiteral("grid: press at %1 on row %2%3")
                       .arg(press->timestamp())
                       .arg(MouseCoord(int(press->position().x()), int(press->position().y())).Y)
                       .arg(FComposing ? QStringLiteral(", composing \"%1\"").arg(FPreedit) : QString()));
    NoteItemLeft(press->timestamp());
    // A composition open as the click comes ends in the cell it was typed into, as a click into a
    // text ends it; unless keys typed after the click have reached the input method already (a
    // composition begun after the click's time, or keys to go on with it): ending it now would
    // drop those, so it goes on in the cell the click chooses.
    if (FComposing && !(press->timestamp() != 0 && KeyReadSince(press->timestamp())))
        FinishComposition();
    // The keys are taken out before the press is handled, because closing the editor clears the
    // list of noted keys. They are typed again afterwards, when the current cell is the clicked
    // one.
    const std::vector<TTypedKey> keys = TakeKeysTypedSince(press->timestamp());
    // The press is meant for the cell the user saw under the pointer when it was made: the rows
    // may have moved since (see CellShownAt). The handlers of the grids built on this one write
    // the open edit before they come to the cell, and writing it may change the rows (a long
    // value wraps and its row grows over the clicked one), so the cell is found before any of
    // them runs.
    const QPoint pt = press->position().toPoint();
    const QScopedValueRollback<std::optional<TSSGridCoord>> seen(
        FPressedCell, CellShownAt(pt, press->timestamp()));
    FLastPressedCell = *FPressedCell;
    const bool handled = QAbstractScrollArea::viewportEvent(e);
    Retype(keys);
    PostShowComposition();
    return handled;
}

// While viewportEvent is handling a press, the answer is the cell found before any handler ran. At
// other times, such as for a double click handled as a press, it is the cell under the point now.
TSSGridCoord TSSCustomGrid::PressedCellAt(QPoint pt)
{
    return FPressedCell ? *FPressedCell : MouseCoord(pt.x(), pt.y());
}

bool TSSCustomGrid::IsSizingAt(int x, int y)
{
    TSSGridState state;
    int index, pos, ofs;
    HitTestSizing(x, y, DrawInfo(), state, index, pos, ofs);
    return state != TSSGridState::gsNormal;
}

void TSSCustomGrid::mousePressEvent(QMouseEvent* e)
{
    try {
        const QPoint pt = e->position().toPoint();
        // The cell under the pointer before the open edit is written (see viewportEvent).
        TSSGridCoord seen {-1, -1};
        if (e->button() == Qt::LeftButton)
            seen = PressedCellAt(pt);
        // A press of any button ends the open edit and takes the keyboard; the left button alone
        // goes on from here. The clicked cell was found above, since writing the text may move the
        // rows.
        CommitAndHideEditor();
        if (focusPolicy() != Qt::NoFocus && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        if (e->button() != Qt::LeftButton)
            return;
        const TSSGridDrawInfo& info = DrawInfo();
        TSSGridState state = TSSGridState::gsNormal;
        int index = -1, pos = 0, ofs = 0;
        HitTestSizing(pt.x(), pt.y(), info, state, index, pos, ofs);
        if (state != TSSGridState::gsNormal) {
            FGridState = state;
            FSizingIndex = index;
            FSizingPos = pos;
            FSizingOfs = ofs;
            FSizingLineShown = true;
            viewport()->update();
            return;
        }
        TSSGridCoord cell = seen;
        if (cell.X < 0 || cell.X >= FColCount || cell.Y >= FRowCount)
            return;
        const int hitCol = cell.X;
        // A click on the row selector keeps the current column: with the current cell at column 3
        // row 5, a click on column 0 of row 8 goes to column 3 of row 8. On the current row the
        // cell stays in column 0, and with goRowMoving a drag of the row can start. The column
        // really hit is kept in hitCol for the test further down.
        if (cell.X == 0 && cell.Y != FCurrent.Y)
            cell.X = FCurrent.X;
        if (cell.X >= FFixedCols && cell.Y >= FFixedRows) {
            // In an editing grid the first click chooses a cell and a click on the current cell
            // opens its editor, unless editing starts with F2 only. No selection is dragged here,
            // as SetAnchorCell would move the current cell instead.
            if (FOptions & goEditing) {
                if (cell == FCurrent) {
                    if (!(FOptions & goOnlyF2Editing))
                        EnterEditorMode();
                } else {
                    MoveCurrentCell(cell.X, cell.Y, true, true);
                    PlaceEditor();
                }
                if (OnClick)
                    OnClick();
            } else if (hitCol >= FFixedCols) {
                FGridState = TSSGridState::gsSelecting;
                // The timer runs along with the drag because a pointer held still outside the
                // cells sends no mouse events. TimerTick goes on scrolling then.
                FTimer.start();
                if (e->modifiers() & Qt::ShiftModifier)
                    SetAnchorCell(cell);
                else
                    MoveCurrentCell(cell.X, cell.Y, true, true);
            }
        } else {
            if ((FOptions & goRowMoving) && cell.X < FFixedCols && cell.Y >= FFixedRows) {
                int origin = cell.Y, dest = cell.Y;
                if (CanStartRowMove(origin, dest, pt)) {
                    FMoveIndex = origin;
                    FMovePos = dest;
                    FGridState = TSSGridState::gsRowMoving;
                    FMoveLineShown = true;
                    FTimer.start();
                }
            } else if ((FOptions & goColMoving) && cell.Y < FFixedRows && cell.X >= FFixedCols) {
                int origin = cell.X, dest = cell.X;
                if (CanStartColumnMove(origin, dest, pt)) {
                    FMoveIndex = origin;
                    FMovePos = dest;
                    FGridState = TSSGridState::gsColMoving;
                    FMoveLineShown = true;
                    FTimer.start();
                    viewport()->update();
                }
            }
        }
        // Tells the editor when the grid was clicked. The editor may have opened under the
        // pointer, and the second press of a double click then goes to the editor, which
        // recognises it by this time.
        if (FInplaceEdit)
            FInplaceEdit->FClickTime = e->timestamp();
    } catch (const std::exception& ex) {
        CancelMode();
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

// Finds the target of a dragged row or column. It runs on mouse moves and on timer ticks, so a
// pointer resting outside keeps scrolling by one step per tick. Nothing happens while the pointer
// is on the present target, or past an end that the target has already reached. The target changes
// only if the hook agrees.
void TSSCustomGrid::MoveDrop(QPoint mouse, int hit)
{
    const TSSGridDrawInfo& info = DrawInfo();
    const bool cols = FGridState == TSSGridState::gsColMoving;
    const TSSGridAxisDrawInfo& axis = cols ? info.Horz : info.Vert;
    const int pos = cols ? mouse.x() : mouse.y();
    if (hit == FMovePos)
        return;
    if (FMovePos == axis.FixedCellCount && pos < axis.FixedBoundary)
        return;
    if (FMovePos == axis.GridCellCount - 1 && pos > axis.GridBoundary)
        return;
    int candidate = hit < 0 ? FMovePos : hit;
    const int fixedEdge = cols && FFixedDataCols > 0 ? TrueFixedColsBoundary() : axis.FixedBoundary;
    if (pos < fixedEdge) {
        if (FMovePos > axis.FixedCellCount)
            ScrollBarAction(cols, QAbstractSlider::SliderSingleStepSub);
        // The scroll above may have changed the layout, so it is asked for again. The target
        // becomes the first cell now shown after the fixed ones; for columns, the fixed data
        // columns count as possible targets too.
        candidate = DrawInfo().Horz.FirstGridCell - (cols ? FFixedDataCols : 0);
        if (!cols)
            candidate = DrawInfo().Vert.FirstGridCell;
    } else if (pos >= axis.FullVisBoundary) {
        if (FMovePos == axis.LastFullVisibleCell && FMovePos < axis.GridCellCount - 1)
            ScrollBarAction(cols, QAbstractSlider::SliderSingleStepAdd);
        candidate = cols ? DrawInfo().Horz.LastFullVisibleCell : DrawInfo().Vert.LastFullVisibleCell;
    }
    int origin = FMoveIndex;
    const bool ok = cols ? CanMoveColumnTo(origin, candidate, mouse) : CanMoveRowTo(origin, candidate, mouse);
    if (ok)
        FMovePos = candidate;
    viewport()->update();
}

void TSSCustomGrid::mouseMoveEvent(QMouseEvent* e)
{
    try {
        const QPoint pt = e->position().toPoint();
        FHitTest = pt;
        // The viewport tracks the mouse, so this also runs with no button down. It then does no
        // more than choose the cursor and report the cell under the pointer.
        if (FGridState == TSSGridState::gsNormal) {
            const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
            TSSGridState state;
            int index, pos, ofs;
            HitTestSizing(pt.x(), pt.y(), DrawInfo(), state, index, pos, ofs);
            if (state == TSSGridState::gsColSizing)
                viewport()->setCursor(Qt::SplitHCursor);
            else if (state == TSSGridState::gsRowSizing)
                viewport()->setCursor(Qt::SplitVCursor);
            else if (cell.X == 0 && cell.Y > 0 && FFixedCols > 0)
                viewport()->setCursor(GridCursor(crRowSelector));
            else
                viewport()->unsetCursor();
            MouseOverCell(e->modifiers(), pt.x(), pt.y(), cell);
            return;
        }
        InvalidateDrawInfo();
        if (FGridState == TSSGridState::gsColSizing || FGridState == TSSGridState::gsRowSizing) {
            // With an edge at 98 grabbed at 96 the offset is 2, so moving the pointer to 120 puts
            // the line at 122. The column keeps its width until the button is released.
            FSizingPos = (FGridState == TSSGridState::gsColSizing ? pt.x() : pt.y()) + FSizingOfs;
            viewport()->update();
            return;
        }
        const TSSGridDrawInfo& info = DrawInfo();
        const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
        // Points in the fixed part or outside the cells do not change the selection here. The
        // timer handles them and scrolls in their direction.
        const bool dataCell = cell.X >= FFixedCols && cell.Y >= FFixedRows
            && cell.X <= info.Horz.LastFullVisibleCell + 1 && cell.Y <= info.Vert.LastFullVisibleCell + 1;
        if (FGridState == TSSGridState::gsSelecting) {
            if (dataCell && !(cell == FAnchor))
                SetAnchorCell(cell);
        } else if (FGridState == TSSGridState::gsColMoving || FGridState == TSSGridState::gsRowMoving) {
            const bool cols = FGridState == TSSGridState::gsColMoving;
            MoveDrop(pt, cols ? cell.X : cell.Y);
        }
    } catch (const std::exception& ex) {
        CancelMode();
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

// Reads the pointer's place from the system, since no mouse event tells it while the pointer
// rests. The tick scrolls a selection or a drag whose pointer lies outside the cells, and stops
// the timer if neither is running any more.
void TSSCustomGrid::TimerTick()
{
    try {
        const QPoint pt = viewport()->mapFromGlobal(QCursor::pos());
        const TSSGridDrawInfo& info = DrawInfo();
        if (FGridState == TSSGridState::gsSelecting) {
            TSSGridScrollDirection dir = 0;
            if (pt.x() < info.Horz.FixedBoundary)
                dir |= sdLeft;
            else if (pt.x() > info.Horz.FullVisBoundary)
                dir |= sdRight;
            if (pt.y() < info.Vert.FixedBoundary)
                dir |= sdUp;
            else if (pt.y() > info.Vert.FullVisBoundary)
                dir |= sdDown;
            if (dir)
                ScrollSelectionTick(dir);
        } else if (FGridState == TSSGridState::gsColMoving || FGridState == TSSGridState::gsRowMoving) {
            const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
            MoveDrop(pt, FGridState == TSSGridState::gsColMoving ? cell.X : cell.Y);
        } else {
            FTimer.stop();
        }
    } catch (const std::exception& ex) {
        CancelMode();
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

void TSSCustomGrid::mouseReleaseEvent(QMouseEvent* e)
{
    // The state is copied and reset before the work is done. If one of the handlers called below
    // throws, the grid is no longer in the middle of a drag.
    const TSSGridState state = FGridState;
    FGridState = TSSGridState::gsNormal;
    FTimer.stop();
    try {
        const QPoint pt = e->position().toPoint();
        switch (state) {
        case TSSGridState::gsSelecting: {
            const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
            if (cell.X >= FFixedCols && cell.Y >= FFixedRows && !(cell == FAnchor))
                SetAnchorCell(cell);
            PlaceEditor();
            if (OnClick)
                OnClick();
            break;
        }
        case TSSGridState::gsColSizing:
        case TSSGridState::gsRowSizing: {
            FSizingLineShown = false;
            InvalidateDrawInfo();
            const TSSGridDrawInfo& info = DrawInfo();
            const bool cols = state == TSSGridState::gsColSizing;
            const TSSGridAxisDrawInfo& axis = cols ? info.Horz : info.Vert;
            int start = CellStart(axis, FSizingIndex);
            if (cols && FSizingIndex >= axis.FixedCellCount)
                start -= FColOffset;
            // The new size is the distance from the start of the cell to the line: a start of 33
            // and a line at 122 give 89. Sizes of 1 or less are dropped, so a column cannot be
            // dragged out of sight. SetColWidths gets true for interaction, because the size is in
            // screen pixels and must not be zoomed.
            const int size = FSizingPos - start;
            if (cols) {
                if (size > 1 && size != GetColWidths(FSizingIndex)) {
                    SetColWidths(FSizingIndex, true, size);
                    ColumnDragSized(FSizingIndex);
                }
            } else if (size > 1) {
                SetRowHeights(FSizingIndex, true, size);
            }
            viewport()->update();
            break;
        }
        case TSSGridState::gsColMoving: {
            FMoveLineShown = false;
            int from = FMoveIndex, to = FMovePos;
            if (CanDropColumn(from, to, pt) && from != to) {
                MoveColumnEntry(from, to);
                // Renumbers a column index after the move. From 2 to 5, column 2 becomes 5 and 3,
                // 4 and 5 become 2, 3 and 4; from 5 to 2, column 5 becomes 2 and 2, 3 and 4 go up
                // by one. The editor's column is adjusted too, so its text still goes to the cell
                // it came from. ColumnMoved is called when the positions agree with the new order.
                auto adjust = [&](int& c) {
                    if (c == from)
                        c = to;
                    else if (from < to && c > from && c <= to)
                        --c;
                    else if (from > to && c >= to && c < from)
                        ++c;
                };
                adjust(FCurrent.X);
                adjust(FAnchor.X);
                if (FInplaceCol >= 0)
                    adjust(FInplaceCol);
                ColumnMoved(from, to);
                PlaceEditor();
            }
            RepaintAll();
            break;
        }
        case TSSGridState::gsRowMoving:
            FMoveLineShown = false;
            viewport()->update();
            break;
        default:
            break;
        }
    } catch (const std::exception& ex) {
        ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

// With an OnDblClick handler the second press does nothing else in the grid. Without one it counts
// as an ordinary press, so quick clicks on different cells are not lost.
void TSSCustomGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && OnDblClick) {
        try {
            OnDblClick();
        } catch (const std::exception& ex) {
            ShowHandlerError(QString::fromUtf8(ex.what()));
        }
        return;
    }
    mousePressEvent(e);
}

// The focus chain is a ring, so the search ends when it comes back to the grid. If no other
// control can take the focus, it stays here.
void TSSCustomGrid::FocusNextControl(bool forward)
{
    // The grid's own children (the editor among them) are passed over, so the focus leaves the grid.
    for (QWidget* w = forward ? nextInFocusChain() : previousInFocusChain(); w && w != this;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) || w->window() != window())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window()) && w->isEnabled()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

// Gives up a drag without applying it: no width changes and no column moves. The handlers call
// this after an exception, and focusOutEvent when the keyboard leaves in the middle of a drag.
void TSSCustomGrid::CancelMode()
{
    FTimer.stop();
    FSizingLineShown = false;
    FMoveLineShown = false;
    FGridState = TSSGridState::gsNormal;
    viewport()->update();
}

void TSSCustomGrid::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    InvalidateCell(FCurrent.X, FCurrent.Y);
    // An editor shown here learns of the focus as it shows; one open already, now.
    const bool open = EditorTakesKeys();
    PlaceEditor();
    if (open && EditorTakesKeys())
        FInplaceEdit->event(e);
}

void TSSCustomGrid::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    if (FGridState != TSSGridState::gsNormal)
        CancelMode();
    InvalidateCell(FCurrent.X, FCurrent.Y);
    // An open editor decides whether the focus leaving ends its edit.
    if (EditorTakesKeys())
        FInplaceEdit->event(e);
    else if (FInplaceEdit && !(FOptions & goAlwaysShowEditor))
        CommitAndHideEditor();
}

void TSSCustomGrid::inputMethodEvent(QInputMethodEvent* e)
{
    if (EditorTakesKeys())
        QCoreApplication::sendEvent(FInplaceEdit, e);
    else
        e->ignore();
}

QVariant TSSCustomGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!EditorTakesKeys())
        return QAbstractScrollArea::inputMethodQuery(query);
    // The editor's answers, its places in the grid's coordinates.
    QVariant value = FInplaceEdit->inputMethodQuery(query);
    if (value.typeId() == QMetaType::QRectF || value.typeId() == QMetaType::QRect)
        value = value.toRectF().translated(FInplaceEdit->mapTo(this, QPoint(0, 0)));
    return value;
}

// ---------------------------------------------------------------------------------------------
// Editor protocol

void TSSCustomGrid::LoadEditor()
{
    // The indexes must be set before the text is loaded, since LoadCellContents asks for the text
    // of the cell they name. From here on CommitEditorText writes to this cell, wherever the
    // current cell goes.
    FInplaceCol = FCurrent.X;
    FInplaceRow = FCurrent.Y;
    FInplaceEdit->LoadCellContents();
}

// Brings the editor to the current cell and creates it the first time. An editor that belongs to
// another cell is committed before LoadEditor changes the indexes; the other way round, the old
// text would land in the new cell. On the same cell the text is left as it is and only the place
// is renewed.
void TSSCustomGrid::PlaceEditor()
{
    if (!EditorCanShow())
        return;
    if (!FInplaceEdit) {
        FInplaceEdit = CreateEditor();
        LoadEditor();
    } else if (FInplaceCol != FCurrent.X || FInplaceRow != FCurrent.Y) {
        CommitAndHideEditor();
        LoadEditor();
    }
    FInplaceEdit->FShowFromChar = false;
    FInplaceEdit->Move(CellRect(FCurrent.X, FCurrent.Y));
    if (FInplaceEdit->isVisible())
        PostShowComposition();
}

void TSSCustomGrid::EnterEditorMode()
{
    FEditorMode = true;
    PlaceEditor();
}

void TSSCustomGrid::LeaveEditorMode()
{
    // Cleared before the text is written. Writing may lead to PlaceEditor, and with the mode off
    // EditorCanShow keeps the editor from opening again.
    FEditorMode = false;
    CommitAndHideEditor();
}

// Opens the editor as if the character had been typed into it. A freshly loaded text is selected
// as a whole, so the character replaces it and Backspace empties it. FShowFromChar is set after
// the editor is placed, because PlaceEditor resets it; while it is set, Up and Down leave the cell
// instead of moving in the text.
void TSSCustomGrid::EnterEditorModeWithChar(const QString& ch)
{
    if (FOptions & goOnlyF2Editing)
        return;
    FClickPos = TSGridPos::sgpEditor;
    EnterEditorMode();
    if (FInplaceEdit && FInplaceEdit->isVisible()) {
        if (FInplaceEdit->geometry().isEmpty()) {
            FEditorMode = false;
            return;
        }
        FInplaceEdit->FShowFromChar = true;
        const int key = ch == QString(QChar(8)) ? Qt::Key_Backspace : 0;
        QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Backspace ? QString() : ch);
        QCoreApplication::sendEvent(FInplaceEdit, &ev);
    }
}

// Writes the whole text to the cell the editor was loaded for, which need not be the current one.
// An index of -1 means that the editor holds no cell, and nothing is written.
void TSSCustomGrid::CommitEditorText()
{
    if (FInplaceEdit && FInplaceCol != -1 && FInplaceRow != -1) {
        SetCellEditText(FInplaceCol, FInplaceRow, FInplaceEdit->toPlainText());
    }
}

// Writes the text and hides the editor. With clearModified, an editor hidden by scrolling loses
// its edit, while a visible one is written all the same.
void TSSCustomGrid::CommitAndHideEditor(bool clearModified)
{
    if (!FInplaceEdit)
        return;
    if (clearModified)
        FInplaceEdit->document()->setModified(false);
    // The destructor does the hiding, so it also happens when writing the text throws. The indexes
    // are still valid during the write and are cleared only after it.
    struct Hide {
        TSSCustomGrid* g;
        ~Hide()
        {
            g->FInplaceCol = -1;
            g->FInplaceRow = -1;
            g->FInplaceEdit->Hide();
        }
    } hide {this};
    // An edit whose cell was scrolled out of view is still the user's: it is written as well,
    // and the keys typed into it stay where they are, unless an Enter among them writes it.
    if (FInplaceEdit->isVisible() || (FInplaceCol != -1 && FInplaceEdit->document()->isModified())) {
        if (!FEnterNoted)
            FTypedKeys.clear();
        CommitEditorText();
    }
}

// ---------------------------------------------------------------------------------------------
// The in-place editor

TSSInplaceEdit::TSSInplaceEdit(TSSCustomGrid* grid)
    : QPlainTextEdit(grid->viewport())
    , FGrid(grid)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The keyboard focus stays with the grid, which hands the editor its keys, what an input
    // method composes and the focus changes: an input method sees one text field for the whole
    // grid, and moving between the grid and its editor never ends what it is composing (it
    // would drop keys the user already typed and it has not handled yet).
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(grid);
    setTabChangesFocus(false);
    document()->setDocumentMargin(2);
    hide();
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { FGrid->EditorCaretMoved(); });
    // FLoading marks changes made by the program, which must not be written to the cell. A text
    // over the limit, as pasting or an input method can produce, is cut here: with a limit of 5, a
    // text of 7 and the caret at 7, five characters stay and the caret goes to 5. The grid then
    // hears of the change once, with the final text.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (FLoading)
            return;
        try {
            if (FMaxLength > 0 && toPlainText().size() > FMaxLength) {
                QTextCursor c = textCursor();
                const int pos = c.position();
                FLoading = true;
                setPlainText(toPlainText().left(FMaxLength));
                document()->setModified(true); // the cut text is still the user's edit
                FLoading = false;
                c = textCursor();
                c.setPosition(std::min(pos, FMaxLength));
                setTextCursor(c);
            }
            FGrid->EditorTextChanged();
        } catch (const std::exception& ex) {
            FGrid->ShowHandlerError(QString::fromUtf8(ex.what()));
        }
    });
}

TSSInplaceEdit::~TSSInplaceEdit()
{
    // The grid's focus is not this editor's to clear.
    setFocusProxy(nullptr);
}

// Fills the editor from the cell without reporting an edit. The document is marked unmodified
// afterwards, so a later write from a hidden editor happens only for changes of the user. The
// widget is not made read-only when the limit is -1; the key and paste handlers ask CanEditModify
// and refuse the change themselves.
void TSSInplaceEdit::LoadCellContents()
{
    FLoading = true;
    clear();
    setPlainText(FGrid->GetCellEditText(FGrid->FInplaceCol, FGrid->FInplaceRow));
    FMaxLength = FGrid->GetEditLimit();
    FGrid->FCanEditModify = FMaxLength != -1;
    setReadOnly(false);
    document()->setModified(false);
    FLoading = false;
    SelectAllText();
}

void TSSInplaceEdit::LayoutText()
{
    ensureCursorVisible();
}

void TSSInplaceEdit::Move(const QRect& rect)
{
    if (rect.isEmpty()) {
        Hide();
        return;
    }
    setGeometry(rect);
    const bool shown = !isVisible();
    if (shown)
        show();
    LayoutText();
    // The real focus is with the grid, so the editor would not learn that it has the keyboard. An
    // event made here tells it, but only on becoming visible; moving a visible editor changes
    // nothing about the focus.
    if (shown && FGrid->hasFocus()) {
        QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
        event(&focusIn);
        FGrid->EditorCaretMoved();
    }
}

void TSSInplaceEdit::Hide()
{
    if (!isVisible())
        return;
    FGrid->viewport()->update(geometry());
    // The counterpart of the event in Move. focusOutEvent finds that the focus widget is the grid
    // and returns without ending the edit mode, so hiding does not call back into the commit.
    if (FGrid->hasFocus()) {
        QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
        event(&focusOut);
    }
    hide();
    FGrid->EditorCaretMoved();
}

void TSSInplaceEdit::SelectAllText()
{
    selectAll();
}

void TSSInplaceEdit::CaretToEnd()
{
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
}

bool TSSInplaceEdit::event(QEvent* e)
{
    if (e->type() == QEvent::InputMethod) {
        if (FGrid->NoteInputMethod(static_cast<QInputMethodEvent*>(e))) {
            e->accept();
            FGrid->ReleaseKeysAfterComposition();
            return true;
        }
        const bool handled = QPlainTextEdit::event(e);
        // The composition ended with this: the keys typed after it that came first go now.
        if (!FGrid->FComposing)
            FGrid->ReleaseKeysAfterComposition();
        return handled;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !(k->modifiers() & Qt::AltModifier)) {
            // The editor asks for Tab only when the grid takes it; otherwise it moves the focus on.
            if (FGrid->FOptions & goTabs)
                keyPressEvent(k);
            else
                FGrid->FocusNextControl(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void TSSInplaceEdit::keyPressEvent(QKeyEvent* e)
{
    const QScopedValueRollback<bool> enter(FGrid->FEnterNoted, FGrid->NoteTypedKey(e) || FGrid->FEnterNoted);
    try {
        const int key = e->key();
        const auto mods = e->modifiers();
        const bool ctrl = mods & Qt::ControlModifier;
        const bool alwaysShow = FGrid->FOptions & goAlwaysShowEditor;
        // Calls the grid's key handling directly, not its keyPressEvent, which would note the key
        // again and could treat it as text.
        auto toGrid = [&] {
            int k = key;
            FGrid->GridKeyDown(k, mods);
            e->accept();
        };
        const QTextCursor c = textCursor();
        const int len = toPlainText().size();
        const int selStart = c.selectionStart(), selEnd = c.selectionEnd();
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (!(mods & Qt::AltModifier))
                return toGrid();
            break;
        case Qt::Key_Escape:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return toGrid();
        case Qt::Key_Up:
        case Qt::Key_Down:
            // In an edit begun by typing over the cell, the vertical arrows go to the next row. In
            // one opened with F2 or a click they move the caret.
            if (FShowFromChar)
                return toGrid();
            break;
        case Qt::Key_Left:
        case Qt::Key_Home:
            // With a permanent editor the arrows must be able to leave the cell. In the text abc,
            // Left goes to the grid when the caret is at 0 and either nothing or everything is
            // selected; with just a part selected it stays in the text. With Ctrl it goes to the
            // grid from any place.
            if (alwaysShow
                && (ctrl || (c.position() == 0 && selStart == 0 && (selEnd == 0 || selEnd == len))))
                return toGrid();
            break;
        case Qt::Key_Right:
        case Qt::Key_End:
            // The mirror image for the end of the text: in abc the caret must be at 3, with
            // nothing or everything selected. After a cell is loaded the whole text is selected
            // with the caret at its end, so Right leaves the cell at once.
            if (alwaysShow
                && (ctrl || (c.position() == len && (selStart == selEnd || selStart == 0) && selEnd == len)))
                return toGrid();
            break;
        case Qt::Key_Insert:
            if (mods == Qt::NoModifier)
                return toGrid();
            if ((mods & Qt::ShiftModifier) && !FGrid->CanEditModify()) {
                e->accept();
                return;
            }
            break;
        case Qt::Key_Delete:
            if (ctrl)
                return toGrid();
            if (!FGrid->CanEditModify()) {
                e->accept();
                return;
            }
            break;
        // The handler gets a copy of the key. If it leaves F2 unchanged, the caret goes to the
        // end, which also drops the selection; otherwise the key goes on to the text handling
        // below.
        case Qt::Key_F2: {
            int k = key;
            if (FGrid->OnKeyDown)
                FGrid->OnKeyDown(k, mods);
            if (k == Qt::Key_F2) {
                CaretToEnd();
                e->accept();
                return;
            }
            break;
        }
        default:
            if (FGrid->OnKeyDown) {
                int k = key;
                FGrid->OnKeyDown(k, mods);
            }
            break;
        }
        if (HandleCharacter(e))
            return;
        QPlainTextEdit::keyPressEvent(e);
    } catch (const std::exception& ex) {
        FGrid->ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

// Decides whether a key may change the text. True means that the key is dealt with, often by
// refusing it, and false hands it to QPlainTextEdit. The grid's GridKeyPress comes before the
// plain Enter and the characters, so it can claim those, while Ctrl+Enter is handled ahead of it.
bool TSSInplaceEdit::HandleCharacter(QKeyEvent* e)
{
    const int key = e->key();
    const auto mods = e->modifiers();
    const QString text = e->text();
    const QChar ch = text.isEmpty() ? QChar() : text.at(0);
    const bool canModify = FGrid->CanEditModify();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & Qt::ControlModifier)) {
        // Ctrl+Enter is the line break of the multi-line text.
        if (canModify && (FMaxLength <= 0 || toPlainText().size() < FMaxLength))
            insertPlainText(QStringLiteral("\n"));
        e->accept();
        return true;
    }
    if (FGrid->GridKeyPress(key, mods)) {
        e->accept();
        return true;
    }
    // A letter with Alt is a menu's hot key, also where no menu answers it: as in the desktop's
    // own edit boxes it never becomes text.
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !ch.isNull() && ch.unicode() >= 0x20) {
        e->accept();
        return true;
    }
    // An Enter the grid did not claim switches between the whole text selected and the caret at
    // its end. Pressing it twice therefore does not change the text.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QTextCursor c = textCursor();
        if (c.selectionStart() == 0 && c.selectionEnd() == toPlainText().size() && c.hasSelection())
            CaretToEnd();
        else
            selectAll();
        e->accept();
        return true;
    }
    // Keys that change the text without carrying a printable character, which the test for
    // characters further down would miss.
    if (key == Qt::Key_Backspace
        || ((mods & Qt::ControlModifier) && (key == Qt::Key_V || key == Qt::Key_X))) {
        if (!canModify) {
            e->accept();
            return true;
        }
        return false;
    }
    if (!ch.isNull() && ch.unicode() >= 0x20 && !(mods & Qt::ControlModifier)) {
        // EditAcceptsKey is asked for characters up to 0xFF; those beyond it are not filtered
        // here.
        if (ch.unicode() <= 0xFF && !FGrid->EditAcceptsKey(ch)) {
            QApplication::beep();
            e->accept();
            return true;
        }
        if (!canModify && ch.unicode() <= 0xF8F5) {
            e->accept();
            return true;
        }
        // Selected text is about to be replaced and does not count. With a limit of 5 and five
        // characters, a key is refused, but with two of them selected 5 - 2 is 3 and the key goes
        // through.
        if (FMaxLength > 0 && toPlainText().size() - textCursor().selectedText().size() >= FMaxLength) {
            e->accept();
            return true;
        }
    }
    return false;
}

// Pasting and dropping text both arrive here, whether they come from a key, a menu or the mouse,
// so the check on the keys alone would not cover them.
void TSSInplaceEdit::insertFromMimeData(const QMimeData* source)
{
    if (!FGrid->CanEditModify())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TSSInplaceEdit::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    // Leaving the grid for another control ends the edit; another window coming to the front
    // or a menu (its popup, or the menu bar taking the keys after Alt and its letter) does not.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason
        || e->reason() == Qt::MenuBarFocusReason)
        return;
    QWidget* to = QApplication::focusWidget();
    // The edit goes on while the keyboard is still within the grid, when no widget of the program
    // has the focus, and with a permanent editor. Otherwise the text is written and the editor
    // closes.
    if (!to || to == FGrid || FGrid->isAncestorOf(to) || (FGrid->FOptions & goAlwaysShowEditor))
        return;
    try {
        FGrid->LeaveEditorMode();
    } catch (const std::exception& ex) {
        FGrid->ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

void TSSInplaceEdit::keyReleaseEvent(QKeyEvent* e)
{
    QCoreApplication::sendEvent(FGrid, e);
}

QPointF TSSInplaceEdit::GridPoint(const QMouseEvent* e) const
{
    // The editor's mouse events come in the coordinates of its text area, which sits inside the
    // editor by margins that change with the text: a short text is centred in a tall editor.
    return FGrid->viewport()->mapFromGlobal(e->globalPosition());
}

bool TSSInplaceEdit::OverAnotherCell(const QMouseEvent* e) const
{
    if (FGrid->FInplaceCol < 0 || FGrid->FInplaceRow < 0)
        return false;
    // The cell the grid finds under the pointer, as for a press on the grid itself (a grid line
    // belongs to the cell before it).
    const QPoint pt = GridPoint(e).toPoint();
    return !(FGrid->CellShownAt(pt, e->timestamp()) == TSSGridCoord {FGrid->FInplaceCol, FGrid->FInplaceRow});
}

// The event goes to the viewport, so that it passes through viewportEvent like a press on the grid
// itself. The time of the original is copied, because the grid uses it to find the cell shown then
// and the keys typed since.
void TSSInplaceEdit::ForwardToGrid(QMouseEvent* e)
{
    QMouseEvent forwarded(e->type(), GridPoint(e), e->scenePosition(), e->globalPosition(), e->button(),
        e->buttons(), e->modifiers(), e->pointingDevice());
    forwarded.setTimestamp(e->timestamp());
    QCoreApplication::sendEvent(FGrid->viewport(), &forwarded);
    e->accept();
}

void TSSInplaceEdit::mousePressEvent(QMouseEvent* e)
{
    // A long text makes the editor taller than its cell, over the rows below. A press on one of
    // those rows is meant for that row, not for the text: the grid ends this edit at once and
    // moves there, so that the keys that follow reach the clicked item.
    if (OverAnotherCell(e)) {
        // Remembers that this press belongs to the grid. The moves are forwarded too while it is
        // set, and the release is the last event to go there, so a drag begun over another cell
        // stays in one hand.
        FForwardingMouse = true;
        FClickTime = 0;
        ForwardToGrid(e);
        return;
    }
    // The time of the grid's click is used up by the first press after it. With a click at 1000, a
    // press at 1200 and an interval of 400, the difference of 200 makes this the second half of a
    // double click. A time of 0 means that no such click is waiting.
    const quint64 clickTime = std::exchange(FClickTime, 0);
    FPressWasDoubleClick = e->button() == Qt::LeftButton && clickTime != 0
        && e->timestamp() - clickTime < quint64(QApplication::doubleClickInterval());
    if (FPressWasDoubleClick) {
        GridDoubleClick();
        e->accept();
        return;
    }
    // Keys typed after a click into the text that came before it go where the click put the caret.
    const auto keys = e->button() == Qt::LeftButton ? FGrid->TakeKeysTypedSince(e->timestamp())
                                                    : std::vector<TSSCustomGrid::TTypedKey>();
    FPressTime = e->timestamp();
    // A second press soon after this one, once a Tab or Enter has moved on, comes as a double
    // click on the grid: it is a click on this cell (see TSSCustomGrid::viewportEvent).
    FGrid->FLastPressedCell = {FGrid->FInplaceCol, FGrid->FInplaceRow};
    if (!isVisible()) {
        // An Enter among the keys had moved on to this cell: the grid went back to the cell the
        // keys were typed into, and the press now ends that edit and comes here.
        FForwardingMouse = true;
        ForwardToGrid(e);
    } else if (ComposingSinceThePress()) {
        // The text's own handling of a click ends an open composition with what it shows. One
        // begun with keys typed after the click (they reached the input method before the click
        // reached the program) is not the click's to end: the input method still works on those
        // keys and commits their text when it is done, which would then come twice. The
        // composition goes on here, in the cell the click chose.
        e->accept();
    } else {
        QPlainTextEdit::mousePressEvent(e);
    }
    FGrid->Retype(keys);
}

bool TSSInplaceEdit::ComposingSinceThePress() const
{
    return FGrid->FComposing && FPressTime != 0 && TSSCustomGrid::KeyReadSince(FPressTime);
}

void TSSInplaceEdit::mouseMoveEvent(QMouseEvent* e)
{
    if (FForwardingMouse)
        return ForwardToGrid(e);
    if (e->buttons() != Qt::NoButton && ComposingSinceThePress())
        return e->accept();
    QPlainTextEdit::mouseMoveEvent(e);
}

void TSSInplaceEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (std::exchange(FForwardingMouse, false))
        return ForwardToGrid(e);
    // As for the press: the release of a click made before the composition's keys leaves it open.
    if (ComposingSinceThePress())
        return e->accept();
    QPlainTextEdit::mouseReleaseEvent(e);
}

void TSSInplaceEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The toolkit's own double click after a press that already counted as one goes no further.
    if (!std::exchange(FPressWasDoubleClick, false))
        GridDoubleClick();
    e->accept();
}

void TSSInplaceEdit::GridDoubleClick()
{
    try {
        if (FGrid->OnDblClick)
            FGrid->OnDblClick();
    } catch (const std::exception& ex) {
        FGrid->ShowHandlerError(QString::fromUtf8(ex.what()));
    }
}

// The wheel scrolls the rows of the grid even while the pointer is over the editor; the text in
// the editor does not scroll with it.
void TSSInplaceEdit::wheelEvent(QWheelEvent* e)
{
    QCoreApplication::sendEvent(FGrid->viewport(), e);
}

} // namespace grid
