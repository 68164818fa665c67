// The grid base: a scrollable cell grid painted by hand (fixed title rows and columns, fixed data
// columns, a current cell and selection, sizing and moving by mouse) and its in-place editor.
#pragma once

#include "uException.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;
class QScrollBar;

namespace grid {

// A grid operation on a cell or count that does not exist.
class EInvalidSSGridOperation : public Exception {
public:
    using Exception::Exception;
};

struct TSSGridCoord {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TSSGridCoord&) const = default;
};

struct TSSGridRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    TSSGridCoord TopLeft() const { return {Left, Top}; }
    TSSGridCoord BottomRight() const { return {Right, Bottom}; }
    bool Contains(int col, int row) const
    {
        return col >= Left && col <= Right && row >= Top && row <= Bottom;
    }
    bool operator==(const TSSGridRect&) const = default;
};

enum class TSSGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };
enum TSSGridDrawStateFlag : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TSSGridDrawState = unsigned;
enum TSSGridScrollDirectionFlag : unsigned { sdLeft = 1, sdRight = 2, sdUp = 4, sdDown = 8 };
using TSSGridScrollDirection = unsigned;
enum class TSGridPos {
    sgpCheck0,
    sgpCheck1,
    sgpCheck2,
    sgpCheck3,
    sgpCheck4,
    sgpCheck5,
    sgpCheck6,
    sgpCheck7,
    sgpEditor,
    sgpNodeBtn,
    sgpNodeImg,
    sgpNoEdit
};
enum class TSSEditStyle { esSimple, esEllipsis, esPickList };

enum TSSGridOption : unsigned {
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goRowMoving = 1u << 8,
    goColMoving = 1u << 9,
    goEditing = 1u << 10,
    goTabs = 1u << 11,
    goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13,
    goThumbTracking = 1u << 14,
    goOnlyF2Editing = 1u << 15,
};
using TSSGridOptions = unsigned;

struct TSSGridAxisDrawInfo {
    int EffectiveLineWidth = 0;
    int FixedBoundary = 0;
    int GridBoundary = 0;
    int GridExtent = 0;
    int LastFullVisibleCell = 0;
    int FullVisBoundary = 0;
    int FixedCellCount = 0;
    int FirstGridCell = 0;
    int GridCellCount = 0;
    std::function<int(int)> GetExtent;
    // Start positions of the fixed cells, and of the scrolled cells from FirstGridCell to the
    // first one not fully shown: a cell's rectangle costs no walk over the cells before it.
    std::vector<int> FixedStarts;
    std::vector<int> GridStarts;
};

struct TSSGridDrawInfo {
    TSSGridAxisDrawInfo Horz;
    TSSGridAxisDrawInfo Vert;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// The cursor slots of the grids, filled by the grid module's start-up (uExtDrawGrid.h): the
// drag cursors for copying and moving rows, the row selector over column 0, the column arrow.
enum TGridCursorSlot { crDragCopy = 1, crDragClip = 2, crRowSelector = 3, crDownArrow = 4 };
// The cursor of a slot (running the module start-up when it has not run); the arrow for a slot
// that does not exist.
QCursor GridCursor(int slot);

class TSSCustomGrid;

// The editor laid over the current cell: a borderless multi-line text.
class TSSInplaceEdit : public QPlainTextEdit {
public:
    explicit TSSInplaceEdit(TSSCustomGrid* grid);
    ~TSSInplaceEdit() override;
    TSSCustomGrid* Grid() const { return FGrid; }
    bool ShowFromChar() const { return FShowFromChar; }
    int MaxLength() const { return FMaxLength; }
    // Fills the editor from the grid's current cell.
    virtual void LoadCellContents();
    // Lays the text out after a move: scrolls the caret into view.
    virtual void LayoutText();
    void Move(const QRect& rect);
    void Hide();
    void SelectAllText();
    void CaretToEnd();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool event(QEvent* e) override;

private:
    friend class TSSCustomGrid;
    bool HandleCharacter(QKeyEvent* e);
    void GridDoubleClick();
    // Where a mouse event on the editor is, in the grid viewport's coordinates.
    QPointF GridPoint(const QMouseEvent* e) const;
    // Whether a press lies outside the cell being edited, on the rows below that a grown editor
    // covers.
    bool OverAnotherCell(const QMouseEvent* e) const;
    // Hands a mouse event to the grid's viewport, in its coordinates.
    void ForwardToGrid(QMouseEvent* e);
    TSSCustomGrid* FGrid;
    // A press outside the edited cell went to the grid: its moves and release follow it there.
    bool FForwardingMouse = false;
    // Whether a composition is open that may hold keys typed after the last press: the text's
    // own handling of that click would end it (see mousePressEvent).
    bool ComposingSinceThePress() const;
    // Window-system time of the last press on the text.
    quint64 FPressTime = 0;
    // Event time of the grid's last left press: a press in the editor soon after it is the
    // second click of a double click.
    quint64 FClickTime = 0;
    bool FPressWasDoubleClick = false;
    bool FShowFromChar = false;
    int FMaxLength = 0;
    bool FLoading = false;
};

class TSSCustomGrid : public QAbstractScrollArea {
public:
    explicit TSSCustomGrid(QWidget* parent = nullptr);
    ~TSSCustomGrid() override;

    // Events.
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(int key, Qt::KeyboardModifiers shift)> OnKeyDown;
    // The history of changes of the data the grid edits, where its owner keeps one: a mark of
    // where it stands, and a take-back of every change since a mark as if it was never made
    // (false when it cannot). Keys that overtook a click and wrote cells are taken back with
    // what they wrote, so that no step of theirs stays in the history.
    std::function<quint64()> OnChangeMark;
    std::function<bool(quint64 mark)> OnTakeBackChanges;

    // Counts and fixed areas.
    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    void SetRowCount(int value);
    int FixedCols() const { return FFixedCols; }
    int FixedRows() const { return FFixedRows; }
    void SetFixedCols(int value);
    void SetFixedRows(int value);
    int FixedDataCols() const { return FFixedDataCols; }
    void SetFixedDataCols(int value);
    int DefaultColWidth() const { return FDefaultColWidth; }
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int value);
    double ZoomRatio() const { return FZoomRatio; }
    void SetZoomRatio(double value);
    TSSGridOptions Options() const { return FOptions; }
    void SetOptions(TSSGridOptions value);
    int GridLineWidth() const { return FGridLineWidth; }
    void SetGridLineWidth(int value);
    QColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(const QColor& value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    // The raised 3-D edges of fixed cells; on by default.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool value);
    bool LockUpdate() const { return FLockUpdate; }
    void SetLockUpdate(bool value);
    void SoftLockUpdate(bool lock);
    bool IsSoftLocked() const { return FSoftLockUpdate > 0; }

    int Col() const { return FCurrent.X; }
    int Row() const { return FCurrent.Y; }
    void SetCol(int value);
    void SetRow(int value);
    int LeftCol() const { return FTopLeft.X; }
    int TopRow() const { return FTopLeft.Y; }
    void SetLeftCol(int value);
    void SetTopRow(int value);
    int ColOffset() const { return FColOffset; }
    TSSGridCoord Anchor() const { return FAnchor; }
    TSSGridState GridState() const { return FGridState; }
    bool EditorMode() const { return FEditorMode; }
    void SetEditorMode(bool value);
    TSSInplaceEdit* InplaceEditor() const { return FInplaceEdit; }
    int InplaceCol() const { return FInplaceCol; }
    int InplaceRow() const { return FInplaceRow; }
    TSGridPos ClickPos() const { return FClickPos; }
    void SetClickPos(TSGridPos value) { FClickPos = value; }

    int GetColWidths(int index, bool interaction = true) const;
    void SetColWidths(int index, bool interaction, int value);
    bool GetTabStops(int index) const;
    void SetTabStops(int index, bool value);
    virtual int GetRowHeights(int index, bool interaction) const = 0;
    virtual void SetRowHeights(int index, bool interaction, int value);
    virtual bool RowIsSelected(int row) const = 0;

    int GridWidth();
    int GridHeight();
    int VisibleColCount();
    int VisibleRowCount();

    TSSGridCoord MouseCoord(int x, int y);
    TSSGridRect SelectedRect() const;
    QRect CellBlockRect(int left, int top, int right, int bottom, bool includeLine = false);
    QRect CellRect(int col, int row) { return CellBlockRect(col, row, col, row); }
    bool IsSizingAt(int x, int y);
    void InitializePositions();
    void RepaintAll();
    void UpdateNow();

    virtual void InsertCol(int index);
    virtual void DeleteCol(int index);
    virtual void ClearCols();
    virtual void AddRow();
    virtual void RemoveLastRow();
    virtual void ClearRows();
    void MoveColumnEntry(int from, int to);

    void EnterEditorMode();
    void LeaveEditorMode();
    void EnterEditorModeWithChar(const QString& ch);
    void GoToCell(int col, int row, bool moveAnchor, bool show);
    void FocusCellAndClick(int col, int row, bool moveAnchor);
    void MoveCurrentCell(int col, int row, bool moveAnchor, bool show);
    void SetAnchorCell(TSSGridCoord cell);
    void ScrollCellIntoView(TSSGridCoord cell);
    void PlaceEditor();
    void CommitEditorText();
    void CommitAndHideEditor(bool clearModified = false);
    // The grid's key handler (also reached from the editor).
    virtual void GridKeyDown(int& key, Qt::KeyboardModifiers shift);
    // The grid's key-press handler for a key typed into its editor, asked before the editor
    // handles the key itself; true when the grid took it.
    virtual bool GridKeyPress(int key, Qt::KeyboardModifiers shift);

    const TSSGridDrawInfo& DrawInfo();
    // How often the scroll ranges were refreshed (the posted refresh coalesces bursts).
    int ScrollRangeRefreshCount() const { return FScrollRangeRefreshCount; }
    void RefreshScrollRanges();

protected:
    // Overridable operations of the grid family.
    virtual void HitTestSizing(int x, int y, const TSSGridDrawInfo& info, TSSGridState& state, int& index,
        int& sizingPos, int& sizingOfs);
    virtual TSSInplaceEdit* CreateEditor();
    virtual void MouseOverCell(Qt::KeyboardModifiers shift, int x, int y, TSSGridCoord cell) = 0;
    virtual bool EditorCanShow();
    virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect, TSSGridDrawState state) = 0;
    virtual bool SelectCell(int col, int row);
    virtual void GridSizeChanged(int oldColCount, int oldRowCount);
    virtual void RowHeightsChanged();
    virtual void ColumnDragSized(int col) = 0;
    virtual void ZoomRatioChanged() = 0;
    virtual bool EditAcceptsKey(QChar key);
    virtual bool GridAcceptsKey(int key, Qt::KeyboardModifiers shift);
    virtual bool CanEditModify();
    virtual QString GetCellEditText(int col, int row);
    virtual void SetCellEditText(int col, int row, const QString& value);
    virtual int GetEditLimit();
    virtual QString GetCellEditMask(int col, int row);
    virtual TSSEditStyle GetCellEditStyle(int col, int row);
    virtual void ColumnMoved(int fromIndex, int toIndex);
    virtual void RowMoved(int fromIndex, int toIndex);
    virtual void TopLeftChanged();
    virtual void ScrollSelectionTick(TSSGridScrollDirection direction);
    virtual void ColWidthsChanged(int index, bool interaction);
    virtual bool CanStartColumnMove(int& origin, int& destination, QPoint mouse);
    virtual bool CanStartRowMove(int& origin, int& destination, QPoint mouse);
    virtual bool CanMoveColumnTo(int& origin, int& destination, QPoint mouse);
    virtual bool CanMoveRowTo(int& origin, int& destination, QPoint mouse);
    virtual bool CanDropColumn(int& origin, int& destination, QPoint mouse);
    virtual bool CanDropRow(int& origin, int& destination, QPoint mouse);
    // A change notice of the editor text: hands the text back at once.
    virtual void EditorTextChanged();

    // Qt events.
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

    // Whether the editor is open: the keys, what an input method composes and its questions
    // go to it.
    bool EditorTakesKeys() const;
    // Shows a failure of an event handler instead of letting it cross the event loop.
    void ShowHandlerError(const QString& text);
    void CancelMode();
    // Moves the focus to the next (or previous) control of the window that is not the grid's own.
    void FocusNextControl(bool forward);
    void InvalidateCell(int col, int row);
    // Frees the editor without handing its text back.
    void DestroyEditor();
    void InvalidateRow(int row);
    void InvalidateCol(int col);
    void InvalidateRect(const TSSGridRect& r);
    int TrueFixedColsBoundary();
    int CellStart(const TSSGridAxisDrawInfo& axis, int cell) const;

private:
    friend class TSSInplaceEdit;
    friend class TExtInplaceEdit;
    void SetColCount(int value);
    void ChangeSize(int newColCount, int newRowCount);
    void AdjustSizeAfterChange();
    void CalcDrawInfo(TSSGridDrawInfo& info);
    void CalcAxis(TSSGridAxisDrawInfo& axis, int firstCell);
    int CalcCellAt(const TSSGridAxisDrawInfo& axis, int pos) const;
    int CalcMaxCell(const TSSGridAxisDrawInfo& axis, int start) const;
    TSSGridCoord CalcMaxTopLeft(TSSGridCoord coord);
    void InvalidateDrawInfo() { FInvalidDrawInfo = true; }
    void MoveTopLeft(int left, int top);
    void AfterTopLeftMoved(TSSGridCoord old);
    // Moves the picture of the scrolled cells instead of repainting them, when the move is
    // smaller than the area they fill.
    void ScrollContents(TSSGridCoord old);
    void UpdateScrollPos();
    void PostScrollRangeUpdate();
    void ScrollBarAction(bool horz, int action);
    void SelectionMoved(const TSSGridRect& old);
    void DrawLines(QPainter& p, const TSSGridDrawInfo& info);
    void DrawCells(QPainter& p, const QRect& clip);
    void DrawRaisedEdges(QPainter& p, const QRect& cell, const TSSGridDrawInfo& info);
    void MoveDrop(QPoint mouse, int hit);
    void TimerTick();
    void ShowEditor(const QRect& r);
    void LoadEditor();
    bool HasFocusOrChild() const;
    // Whether the grid has the keyboard, or gets it back when its window is in front again (a
    // dialog in front, the program in the background): an editor opened meanwhile shows.
    bool HasFocusInWindow() const;
    // The editor's caret or text moved, or it opened or closed: the input method is told where
    // the text now is.
    void EditorCaretMoved() { updateMicroFocus(); }

protected:
    // Keys that overtook a click. A window manager that focuses and raises the window on a
    // click holds the click a moment and lets the keys typed right after it through first
    // (X11 stamps both with the server's clock). Every character typed into the grid or its
    // editor is noted with the editor as it was before it; a click takes back the keys typed
    // at or after its time, restores the editor, and types them into the cell it chose. A
    // window manager that is slow to pass the click on may let an Enter through as well: the
    // Enter wrote the cell and moved on, and the click writes the cell's text from before the
    // keys back.
    struct TTypedKey {
        quint64 Time = 0;
        quint64 Place = 0; // among the keys and clicks read, where known
        QString Text; // "\r" for an Enter
        TSSGridCoord Cell; // the current cell when the key came
        bool EditorMode = false;
        bool EditorShown = false;
        QString EditorText; // the editor's text, or the cell's when no editor was open
        int Anchor = 0, Position = 0;
        bool Modified = false;
        quint64 Mark = 0; // OnChangeMark's when the key came
        bool Composed = false; // committed by an input method
    };
    // Notes a character or an Enter typed by the user, or forgets the notes on any other key.
    // Answers whether it noted an Enter: the edit that Enter writes keeps the notes.
    bool NoteTypedKey(const QKeyEvent* e);
    void NoteKey(quint64 time, quint64 place, const QString& text, bool composed = false);
    // Commits the input method's open composition into the editor, as a click into a text
    // field does.
    void FinishComposition();
    // The editor was loaded anew, or a click chose another cell, while the input method still
    // composes: once the event at hand is done, the composition shows again in the editor (one
    // is opened on the current cell where none is), where the keys that go on with it go.
    void PostShowComposition();
    void ShowComposition();
    // Undoes what the keys typed at or after `time` did to the editor and the cells they went
    // into and answers them; none when the cell changed since other than by Enters among them.
    std::vector<TTypedKey> TakeKeysTypedSince(quint64 time);
    // Types the keys again into the grid or its editor, wherever the keyboard now is.
    void Retype(const std::vector<TTypedKey>& keys);
    // Puts the editor's text from before the key back into the editor, the caret as it was.
    void LoadEditorText(const TTypedKey& before, bool modified);
    // Writes the text the key's cell held before it back to that cell, where what the keys
    // wrote cannot be taken back.
    void WriteCellBack(const TTypedKey& before);
    // The notes, taken out while the rows are built anew (ending the open edit would forget
    // them), and put back once the rows are there.
    std::vector<TTypedKey> TakeTypedKeys() { return std::exchange(FTypedKeys, {}); }
    void PutTypedKeysBack(std::vector<TTypedKey> keys) { FTypedKeys = std::move(keys); }
    // The rows were built anew for other data: the cells the notes name hold other items now.
    void ForgetTypedKeys() { FTypedKeys.clear(); }
    // Writes a cell's text as an edit of the user's, without the editor (which may be open on
    // another cell); false where the grid cannot.
    virtual bool WriteCellTextAside(int col, int row, const QString& text);

    // The rows as the user saw them. A click that a busy desktop passes on late may find other
    // rows under the pointer (rebuilt after an edit, scrolled): it is meant for the item painted
    // there when it was made. Each new picture of the rows is noted with the time it was painted
    // and what each row showed, and a click maps through the picture on screen at its own time.
    struct TShownRows {
        qint64 PaintedAt = 0; // the steady clock's milliseconds
        int Top = 0; // where the first row shown begins
        std::vector<int> Ends; // where each row shown ends, top down
        std::vector<std::shared_ptr<const void>> Items; // what each showed
    };
    // What a data row shows, kept alive while a picture names it; empty where the grid cannot
    // tell (a picture of such rows maps no click).
    virtual std::shared_ptr<const void> ItemShownIn(int row);
    // The row that now shows an item ItemShownIn named, -1 when none does.
    virtual int RowShowingItem(const void* item);
    // The pictures are of rows of other data.
    void ForgetShownRows() { FShownRows.clear(); }
    // The cell a mouse press at `pt` of the viewport is for: while a left press is handled, the
    // cell found when it came (see viewportEvent); else the cell under the point.
    TSSGridCoord PressedCellAt(QPoint pt);

public:
    // Whether a click may reach the program after keys typed after it: on X11, where a window
    // manager holds clicks. Set for the grids of a test that delivers its events so.
    static bool& ClicksMayOvertake();
    // Whether a click made after keys an input method has not answered yet waits for their
    // answers (see the input clock); off for a test that has clicks taken at once.
    static bool& ClicksWaitForInputMethod();
    // The cell a press at `pt` of the viewport, made at the window system's time `stamp`, was
    // aimed at: through the rows on screen at that time, {-1, -1} when the item it was made on is
    // no longer shown.
    TSSGridCoord CellShownAt(QPoint pt, quint64 stamp);
    // The steady clock's milliseconds at an input event's time stamp, estimated from the events
    // the program got so far (the window system's clock runs on its own); 0 when unknown.
    static qint64 LocalTimeOfInput(quint64 stamp);
    // A click made at the window system's time `stamp` was read, before any event read after it
    // is handled: an open composition of the grid with the keyboard ends where it was typed, as
    // a click into a text ends it, unless it may hold keys typed after the click.
    static void ClickRead(quint64 stamp);
    // Whether the input event made at the window system's time `time` and read in `place` among
    // the keys and clicks read (0: not known) came before the one made at `thanTime` and read in
    // `thanPlace`: events of the same millisecond in the order they were read.
    static bool InputBefore(quint64 time, quint64 place, quint64 thanTime, quint64 thanPlace);
    // Whether an event comes from the user: from the window system, or held by the input clock
    // and passed on now in its turn.
    static bool FromUser(const QEvent* e);
    // Notes what an input method hands the editor: a composition is dated by the first key it
    // was made from, and what it commits is noted like typed keys. Answers true for a commit to
    // drop: the late echo of a composition this grid already committed when a click ended it.
    bool NoteInputMethod(const QInputMethodEvent* e);
    // A trace of the input events, to see the order they come in on a given machine: with
    // TENVORA_INPUT_TRACE set (a file to append to, or "-" for standard error) each key and click
    // read, each question to the input method and its answer, what the input method hands the
    // program, the focus moves, and what the grids do with them, each line with the steady
    // clock's milliseconds.
    static bool InputTraced();
    static void TraceInput(const QString& line);

protected:
    TSSGridCoord FAnchor {1, 0};
    bool FCanEditModify = true;
    int FColCount = 0;
    std::vector<int> FColWidths;
    std::vector<bool> FTabStops;
    TSSGridCoord FCurrent {1, 0};
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 0;
    int FFixedCols = 0;
    int FFixedRows = 0;
    QColor FFixedColor {252, 252, 252};
    int FGridLineWidth = 1;
    TSSGridOptions FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    int FRowCount = 0;
    TScrollStyle FScrollBars = TScrollStyle::ssBoth;
    TSSGridCoord FTopLeft {1, 0};
    int FSizingIndex = 0, FSizingPos = 0, FSizingOfs = 0;
    int FMoveIndex = 0, FMovePos = 0;
    QPoint FHitTest;
    TSSInplaceEdit* FInplaceEdit = nullptr;
    int FInplaceCol = -1, FInplaceRow = -1;
    int FColOffset = 0;
    bool FDefaultDrawing = true;
    bool FEditorMode = false;
    TSGridPos FClickPos = TSGridPos::sgpEditor;
    bool FFlatScrollBar = true;
    int FFixedDataCols = 0;
    bool FLockUpdate = false;
    int FSoftLockUpdate = 0;
    TSSGridDrawInfo FCurDrawInfo;
    bool FInvalidDrawInfo = true;
    double FZoomRatio = 1.0;
    bool FUpdateScrollPending = false;
    TSSGridState FGridState = TSSGridState::gsNormal;
    bool FSaveCellExtents = true;
    bool FCtl3D = true;

private:
    QTimer FTimer;
    std::vector<TTypedKey> FTypedKeys;
    std::vector<TShownRows> FShownRows; // the oldest first
    // An input method's composition open in the editor: since when, and what it shows.
    bool FComposing = false;
    quint64 FCompositionTime = 0;
    quint64 FCompositionPlace = 0;
    QString FPreedit;
    std::unique_ptr<QInputMethodEvent> FComposition; // the input method's last showing of it
    bool FShowCompositionPosted = false;
    // What a click or a write ended by committing an open composition, until the input method
    // goes on.
    QString FFinishedComposition;
    bool FRetyping = false;
    // A click handled while the input method still worked on keys typed before it (it answered
    // nothing for longer than a click is held): what it makes of those keys goes to the item the
    // keyboard was in when they were typed, where its editor's caret was, as the editor would
    // have taken it. What keys typed after the click make goes to the cell clicked.
    struct TItemLeft {
        quint64 Since = 0; // the click's time
        quint64 SincePlace = 0; // and its place among the keys and clicks read
        std::shared_ptr<const void> Item;
        int Col = -1;
        int Anchor = 0, Position = 0; // in the item's text, where the next text goes
    };
    std::optional<TItemLeft> FItemLeft;
    // Keys typed after a composition's keys that the input method handed back while the
    // composition still showed: it had ended the composition and sends what it commits after
    // them. They wait for that commit (a while at most), and are typed after it.
    std::vector<TTypedKey> FKeysAfterComposition;
    QTimer FCompositionWait;
    static constexpr int kCompositionWaitMs = 1000;
    bool HoldForComposition(const QKeyEvent* e);
    void ReleaseKeysAfterComposition();
    void NoteItemLeft(quint64 clickTime);
    // Hands an input method's event or a key made before the click to the item left; answers
    // whether it took it.
    bool ToItemLeft(QEvent* e);
    static quint64 FirstUnsettledKeyTime();
    // The places among the keys and clicks read from the window system (0: not known) of that
    // key, of a key event and of the click made at `stamp`: they order events made in the same
    // millisecond.
    static quint64 FirstUnsettledKeyPlace();
    static quint64 KeyPlace(const QKeyEvent* e);
    static quint64 ClickPlace(quint64 stamp);
    // Whether a key read after the click made at the window system's time `clickTime` has been
    // read from it (and handed to the input method, where one is used).
    static bool KeyReadSince(quint64 clickTime);
    // Whether the input method has not yet answered a key made before the click at `clickTime`.
    static bool KeysAwaitedBefore(quint64 clickTime);
    // The keys this grid holds for a composition's commit, from the window system's time `stamp`
    // on (0: none): the input clock holds a click made after them until they are typed.
    static void KeysHeldSince(quint64 stamp);
    void NoteShownRows(const TSSGridDrawInfo& info);
    // While a noted Enter is handled: the edit it writes keeps the notes.
    bool FEnterNoted = false;
    // While a left press on the viewport is handled: the cell under the pointer when it came.
    std::optional<TSSGridCoord> FPressedCell;
    // The cell of the last left press on the viewport.
    TSSGridCoord FLastPressedCell {-1, -1};
    bool FMoveLineShown = false;
    bool FSizingLineShown = false;
    bool FInScrollRangeUpdate = false;
    // While the grid moves its own thumbs to where its top-left cell is: the scroll bar's echo of
    // that move is no move of the user's.
    bool FSettingScrollPos = false;
    int FScrollRangeRefreshCount = 0;
};

} // namespace grid
