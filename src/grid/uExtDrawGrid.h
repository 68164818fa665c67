// The extended draw grid: the grid base's hooks as events, title-row buttons, the current-row
// frame, cancel on Esc, editing-state tracking and the cell drawing helpers of every grid.
#pragma once

#include "uSSGrid.h"

#include <QImage>

namespace grid {

class TExtInplaceEdit;

enum class TAlwaysShowSelectOption { assNone, assShow, assShowAsActive };

// What the grid module's start-up prepares for the tree grid and its helpers: the node buttons,
// the selection mark, and the cursors of the slots (index by `TGridCursorSlot`; 0 is unused).
struct TGridModuleResources {
    QImage Collapse, CollapseA, Expand, ExpandA, SelectMark;
    QCursor Cursors[5];
};

// The grid module's start-up, run once before the program's first window (later calls do
// nothing): first the tree grid's own steps (its view-list node pool, the per-run clipboard
// format of copied rows, the clipboard tool handler and paste-data holder) through the hook
// below (which must not ask for the resources), then the bitmaps "COLLAPSE", "COLLAPSEA", "EXPAND",
// "EXPANDA", the cursors "DRAGCOPY", "DRAGCLIP", "RIGHTARROW", "DOWNARROW" into slots 1 to 4, and the bitmap
// "SELECTMARK". Freed when the application object goes. A failing hook propagates and leaves the start-up to
// run again.
void InitializeGridModule();
// The module's clean-up: frees what the start-up prepared (it runs again on the next use).
void FinalizeGridModule();
// Sets the tree grid's steps of the start-up; to be called before the start-up runs.
void SetTreeGridStartup(std::function<void()> steps);
// The prepared resources, running the start-up when it has not run.
const TGridModuleResources& GridModuleResources();

// The colour with each of red, green and blue multiplied by 0.85 and rounded down.
QColor DarkenColor(const QColor& color);

class TCustomExtDrawGrid : public TSSCustomGrid {
public:
    using TSSCustomGrid::TSSCustomGrid;

    std::function<void(TCustomExtDrawGrid*, int fromIndex, int toIndex)> OnColumnMoved;
    std::function<void(
        TCustomExtDrawGrid*, QPainter&, int col, int row, const QRect&, TSSGridDrawState, bool pressed)>
        OnDrawCell;
    std::function<void(TCustomExtDrawGrid*, int col, int row, QString& value)> OnGetEditMask;
    std::function<void(TCustomExtDrawGrid*, int col, int row, QString& value)> OnGetEditText;
    std::function<void(TCustomExtDrawGrid*, int fromIndex, int toIndex)> OnRowMoved;
    std::function<void(TCustomExtDrawGrid*, int col, int row, bool& canSelect)> OnSelectCell;
    std::function<void(TCustomExtDrawGrid*, int col, int row, const QString& value)> OnSetEditText;
    std::function<void(TCustomExtDrawGrid*)> OnTopLeftChanged;

    void MouseToCell(int x, int y, int& col, int& row);
    void HideInplaceEditor() { LeaveEditorMode(); }

protected:
    void ColumnMoved(int fromIndex, int toIndex) override;
    void RowMoved(int fromIndex, int toIndex) override;
    QString GetCellEditMask(int col, int row) override;
    QString GetCellEditText(int col, int row) override;
    bool SelectCell(int col, int row) override;
    void SetCellEditText(int col, int row, const QString& value) override;
    void TopLeftChanged() override;
    void DrawCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state) override;
    // Whether the title button of this cell is shown pressed.
    virtual bool CellPressed(int, int) const { return false; }
    bool FIsDoingSetEditText = false;
};

class TExtDrawGrid : public TCustomExtDrawGrid {
public:
    explicit TExtDrawGrid(QWidget* parent = nullptr);
    ~TExtDrawGrid() override;

    std::function<void(int col, int row, QRect& editRect)> OnGetEditRect;
    std::function<void(TExtDrawGrid*)> OnColumnSized, OnRowSized;
    std::function<bool(TExtDrawGrid*, QChar& key)> OnAcceptEditKey;
    std::function<void(TExtDrawGrid*, int& maxLength)> OnGetEditLimit;
    std::function<void(TExtDrawGrid*)> OnEditChange;
    std::function<void(TExtDrawGrid*, int col, int row, bool& allowEdit)> OnShowEditor;
    std::function<void(TExtDrawGrid*)> OnCancelEdit;
    std::function<void(TExtDrawGrid*, int col, int row)> OnFixedCellClick;

    // Closes the editor without writing its text: its owner opens it again once the rows are
    // built anew, the edit still the user's (Escape then takes it back whole).
    void HideInplaceEditorUnwritten();
    std::function<void(TExtDrawGrid*, int col, int row, bool& enabled)> OnCheckButton;
    std::function<void(TExtDrawGrid*)> OnChangeFocus;
    std::function<void(TExtDrawGrid*, int col, int row, Qt::Alignment& alignment)> OnGetEditAlign;
    std::function<void(TExtDrawGrid*)> OnEditButtonClick;
    // The drop-down list of a cell: a list control of the owner, or comma text of values.
    std::function<void(TExtDrawGrid*, int col, int row, QWidget*& pickList, int& width, QString& simpleText)>
        OnGetPicklist;
    // Turns a list choice into editor text.
    std::function<void(int selIndex, QString& value, bool accept, bool& setEditText)> OnGetPickValue;

    TAlwaysShowSelectOption AlwaysShowSelect() const { return FAlwaysShowSelect; }
    void SetAlwaysShowSelect(TAlwaysShowSelectOption value);
    bool FixedButtons() const { return FFixedCellsButtons; }
    void SetFixedButtons(bool value) { FFixedCellsButtons = value; }
    bool IsEditing() const { return FIsEditing; }
    void SetIsEditing(bool value);
    TSSGridCoord PressedCell() const { return FPressedCell; }
    bool Pressed() const { return FPressed; }
    bool Tracking() const { return FTracking; }
    // The frame colour of the current row (the tree grid gives its own).
    QColor FocusFrameColor() const;

    QRect GridRectToScreenRect(const TSSGridRect& r, bool includeLine);
    void InvalidateGridRect(const TSSGridRect& r);
    void DrawStr(QPainter& p, const QRect& rect, const QString& s, Qt::Alignment align);
    void DrawMultiline(QPainter& p, const QRect& rect, const QString& s, Qt::Alignment align);
    void DrawPicture(QPainter& p, const QRect& rect, const QPixmap& graphic);
    void DrawMasked(QPainter& p, const QRect& rect, const QPixmap& graphic);

    void GridKeyDown(int& key, Qt::KeyboardModifiers shift) override;

protected:
    virtual void GetEditRect(int col, int row, QRect& editRect);
    virtual bool AcceptEditKey(QChar& key);
    virtual void EditChange();
    virtual void FixedCellClick(int col, int row);
    virtual void FixedCellCheck(int col, int row, bool& enabled);
    virtual void EditButtonClick();
    virtual Qt::Alignment GetEditAlign(int col, int row);
    virtual void GetPickList(int col, int row, QString& simpleText, int& width, QWidget*& pickList);
    TSSInplaceEdit* CreateEditor() override;

    bool EditorCanShow() override;
    void DrawCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state) override;
    bool SelectCell(int col, int row) override;
    void RowHeightsChanged() override;
    void ColWidthsChanged(int index, bool interaction) override;
    void TopLeftChanged() override;
    int GetEditLimit() override;
    void SetCellEditText(int col, int row, const QString& value) override;
    bool EditAcceptsKey(QChar key) override;
    void EditorTextChanged() override;
    bool CellPressed(int col, int row) const override;

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

    void StopTracking();
    friend class TExtInplaceEdit;
    TAlwaysShowSelectOption FAlwaysShowSelect = TAlwaysShowSelectOption::assNone;
    bool FNoUpdateData = false;
    bool FFixedCellsButtons = true;
    TSSGridCoord FPressedCell {-1, -1};
    bool FPressed = false;
    bool FTracking = false;
    bool FSwapButtons = false;
    bool FIsEditing = false;
    bool FDrawFocused = true;
};

} // namespace grid
