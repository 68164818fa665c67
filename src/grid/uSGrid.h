// The data-bound tree grid: shows a dataset's rows under a level parent as a tree, follows the
// dataset's notifications, keeps a row selection and writes cell edits as undo steps. Its view
// list turns the shown part of the tree into a flat list of rows.
#pragma once

#include "uExtDrawGrid.h"
#include "uSGridColDefs.h"
#include "uSGridLists.h"

#include <QMimeData>
#include <QPixmap>
#include <QTimer>

#include <memory>

class TSFDataSet;

namespace grid {

class TSGrid;

// The identities failures of the grid's interfaces carry.
inline const QUuid& IViewListIid()
{
    static const QUuid iid(QStringLiteral("{D9660F2E-C60D-49EA-B8C0-644F1DAAF43C}"));
    return iid;
}
inline const QUuid& ISGridIid()
{
    static const QUuid iid(QStringLiteral("{A43488B9-B6BA-4663-8190-8EA2B3881041}"));
    return iid;
}

// One collapsed ancestor met on the way to a row.
struct TBranchParamData {
    TViewDataList* List = nullptr;
    int Index = -1;
};

// The rows a grid shows, in tree order, one per grid data row (grid row r shows entry r - 1).
class TViewList final : public IViewList {
public:
    explicit TViewList(TSGrid* owner);
    ~TViewList();

    TSGrid* Owner() const { return FOwner; }
    int Count() const { return FList->Count(); }
    TViewDataList& List() const { return *FList; }
    TOrderObjList& ObjList() { return FObjList; }
    IBasicRow* Items(int index) const { return FList->Obj(index); }
    TViewNodeData* Node(int index) const { return FList->Get(index); }

    // Empties the view and resets the grid's current row, selection and row count.
    void Clear();
    // Builds the view under the grid's level parent(s).
    void Build();
    // Adds the subtree of one more level parent at the end of the view.
    void AddLevelParentRows(IBasicRow* levelParent);
    int Expand(int index, bool recurse);
    int Collapse(int index, bool recurse);

    // Finds `item` in the view: its list (the visible one or a branch) and index there.
    // `path` collects the collapsed ancestors passed on the way.
    bool FindAItem(IBasicRow* item, TViewDataList*& list, bool onlyVisible, int& index,
        std::vector<TBranchParamData>* path = nullptr);
    int IndexOfVisibleItem(IBasicRow* item) const;
    int IndexOfParent(IBasicRow* parent) const;
    int IndexOfGrandPa(IBasicRow* grandPa) const;
    IBasicRow* FindNextSibling(int fromIndex) const;
    IBasicRow* FindPriorSibling(int fromIndex) const;
    TViewNodeData* LastRoot() const { return FVLastRoot; }

    // IViewList. Failures reach the caller as interface errors.
    void ChildInserted(IBasicRow* parent, int index) override;
    int ChildRemoving(IBasicRow* parent, IBasicRow* child, IBasicRow* levelParent, bool moving) override;
    int ChildrenClearing(IBasicRow* row, bool resorting, bool allLevels) override;
    void ChildrenReloaded(IBasicRow* row) override;
    void RefilterRow(IBasicRow* row) override;
    int FindAItem(IBasicRow* row) override;
    void RowHeightChanged(int visibleIndex) override;
    void ResetClassRowHeights(ISClass* cls) override;
    bool FilterObj(IBasicRow* row);

private:
    IBasicRow* GoverningLevelParent(IBasicRow* row, bool strict) const;
    bool MayShow(IBasicRow* row, IBasicRow*& levelParent) const;
    bool ChildrenAccepted(IBasicRow* parent);
    int AddRowWithSubtree(TViewDataList& list, int& pos, TViewNodeData* parentNode, IBasicRow* row);
    // Where a new row goes: its list, parent node, the parent's visible index (-1) and position.
    bool InsertPosition(
        IBasicRow* row, TViewDataList*& list, TViewNodeData*& parentNode, int& parentIndex, int& pos);
    int AddRowAt(IBasicRow* row);
    int RemoveNode(TViewDataList& list, int index);
    int RemoveChildrenOf(TViewDataList& list, int index);
    void ClearAll(bool dropLevelParents);
    void ViewChanged(int first, int added);
    void KeepCurrentAfterRemoval(int first, int count, int current);
    void UnlinkNode(TViewNodeData* node);
    static void AddToAncestors(TViewNodeData* node, int amount);
    void ResetHeights(TViewDataList& list, ISClass* cls);
    TSGrid* FOwner;
    std::unique_ptr<TViewDataList> FList;
    TViewNodeData* FVLastRoot = nullptr;
    TOrderObjList FObjList;
};

enum class TClipOp { coCopy, coClip };

class TSGrid : public TExtDrawGrid, public ISGrid {
public:
    explicit TSGrid(QWidget* parent = nullptr);
    ~TSGrid() override;

    // ISGrid (the grid is a component: its lifetime is its owner's).
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    void SetDataSet(ISDataSet* value) override;
    void Refresh() override;
    void SetLevelParent(IBasicRow* value) override;
    bool RowNotify(IBasicRow* row) override;
    // Repaints cell (col, grid row of `item`) when that row is on screen.
    void ColNotify(IBasicRow* item, int col);
    // The notifications the dataset layer posts instead of calling: run on a later turn of the
    // event loop, only while the bound dataset is active; the row is held until then.
    void PostColNotify(IBasicRow* row, int col);
    void PostRowNotify(IBasicRow* row);
    IViewList* GetViewList() override { return FViewList.get(); }
    bool HasRowFilter() override { return bool(OnFilterObj); }
    void SetZoomRatio(double ratio) override { TSSCustomGrid::SetZoomRatio(ratio); }
    int GetIndex() override { return FIndex; }
    int64_t GetId() override { return FId; }
    TIntf<ISColDefs> GetColDefs() override { return FColDefs.get(); }

    // The tree grid's part of the grid module's start-up: the node pool, this run's row format
    // and the clipboard row list with its clipboard watch.
    static void ModuleStartup();

    ISDataSet* DataSet() const { return FDataSet.Get(); }
    TSFDataSet* SFDataSet() const;
    TViewList* ViewList() const { return FViewList.get(); }
    TSelectList* SelectList() const { return FSelectList.get(); }
    TSColDefs& ColDefs() const { return *FColDefs; }
    TSColumns& Columns() { return FColumns; }
    IBasicRow* LevelParent() const { return FLevelParents.Count() ? FLevelParents.Items(0) : nullptr; }
    const TBucketBasicRowList& LevelParents() const { return FLevelParents; }
    IBasicRow* SelectedIntf() const { return FSelected.Get(); }
    int RowIndex() const { return FRowIndex; }
    ISRowField* SelField() const { return FSelField.Get(); }
    int SelColumn() const { return FSelColumn; }
    int LevelFrom() const { return FLevelFrom; }
    int64_t Id() const { return FId; }
    int Index() const { return FIndex; }

    bool LevelParentAsRoot() const { return FLevelParentAsRoot; }
    void SetLevelParentAsRoot(bool value);
    bool HaveLevelParent() const { return true; }
    void SetHaveLevelParent(bool) { }
    bool ShowOneLevel() const { return FShowOneLevel; }
    void SetShowOneLevel(bool value);
    bool ShowWithoutStruct() const { return FShowWithoutStruct; }
    void SetShowWithoutStruct(bool value);
    int Indent() const { return FIndent; }
    void SetIndent(int value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool ReturnAsTab = true;
    bool MultiSelect = true;
    bool SimpleFieldShow() const { return FSimpleFieldShow; }
    void SetSimpleFieldShow(bool value);
    bool AutoAdjColWidth() const { return FAutoAdjColWidth; }
    void SetAutoAdjColWidth(bool value);
    const QString& AutoAdjColFields() const { return FAutoAdjColFields; }
    void SetAutoAdjColFields(const QString& value);
    int AutoAdjColMinWidth() const { return FAutoAdjColMinWidth; }
    void SetAutoAdjColMinWidth(int value);
    bool AutoAdjustRowHeight = false;
    // A title row of this height (pixels) instead of the one the captions need; 0 measures.
    int FixedTitleHeight = 0;
    bool EnabledRowHeight = true;
    bool DrawLinkLine() const { return FDrawLinkLine; }
    void SetDrawLinkLine(bool value);
    bool HideTitleRow() const { return FHideTitleRow; }
    void SetHideTitleRow(bool value);
    QColor FocusRectColor {51, 123, 166};
    QColor SelectedColor;
    // The images rows and fields may show, by index.
    std::vector<QPixmap> Images;
    // Per-class pictures or image indexes of the tree column; bound to the dataset's classes
    // with the dataset.
    TViewOptions& ViewOption() const { return *FViewOption; }
    void SetViewOption(const TViewOptions& value) { FViewOption->Assign(value); }

    // Events (row means the row, field its field).
    std::function<void(IBasicRow*, bool& accept)> OnFilterObj;
    std::function<void(IBasicRow*, bool& accept)> OnFilterNoStructObj;
    std::function<void(IBasicRow*, bool& childrenAccept)> OnFilterChildren;
    std::function<void(TSGrid*)> OnPasteObj;
    std::function<void(TSGrid*, TClipOp)> OnCopyObj;
    std::function<void(int col, int row, IBasicRow* prior)> OnSelectedCell;
    std::function<int(TSGrid*, IBasicRow*)> OnGetRowImageIndex;
    std::function<int(TSGrid*, IBasicRow*, ISRowField*)> OnGetFieldImageIndex;
    std::function<void(TSGrid*, IBasicRow*, int index, bool& canCollapse)> OnCollapseNode;
    std::function<void(TSGrid*, IBasicRow*, int index, bool expanded)> OnNodeExpandChanged;
    std::function<bool(ISRowField*, IBasicRow*, QChar& key)> OnAcceptKey;
    std::function<void(ISRowField*, IBasicRow*, QWidget*& pickList, int& width, QString& simpleText)>
        OnGetFieldPickList;
    std::function<void(ISRowField*, IBasicRow*, int selIndex, QString& value, bool accept, bool& setEditText)>
        OnGetFieldPickValue;
    std::function<void(ISRowField*, IBasicRow*, const QString& editText)> OnFieldEditChange;
    std::function<void(ISRowField*, IBasicRow*)> OnFieldEditButtonClick;
    std::function<void(ISRowField*, IBasicRow*)> OnFieldClick, OnFieldDblClick, OnFieldMouseMove;
    std::function<void(ISRowField*, IBasicRow*, TSSEditStyle& style)> OnGetFieldEditStyle;
    std::function<void(ISClass*, IBasicRow*, bool& allowEdit)> OnClassCanEdit;
    std::function<void(ISRowField*, IBasicRow*, bool& allowEdit)> OnFieldCanEdit;
    std::function<QString(ISRowField*, IBasicRow*, const QString& value)> OnGetFieldEditText;
    std::function<bool(ISRowField*, IBasicRow*, QString& value)> OnSetFieldEditText;
    std::function<QString(ISRowField*, IBasicRow*, int gridCol, int gridRow, const QString& value)>
        OnGetFieldDrawText;
    std::function<bool()> OnTabSelectCell;
    std::function<void(TSGrid* parent, IBasicRow* prior, IBasicRow* current)> OnParentGridChangeRow;
    std::function<int(IBasicRow*, int row, int origH)> OnGetCustomRowHeight;
    std::function<void(TSGrid*, QString& hint)> OnHint;
    std::function<void(TSGrid*, int col)> OnColDragSized;
    // Draws a cell's text in place of the grid (field, row, definition, column, row, painter,
    // text rectangle, text).
    std::function<void(ISRowField*, IBasicRow*, TSColDef*, int gridCol, int gridRow, QPainter&, const QRect&,
        const QString& text)>
        OnCellDraw;
    std::function<void(
        ISRowField*, IBasicRow*, TSColDef*, int gridCol, int gridRow, TxFontRec&, TxDrawBackParam&)>
        OnGetFieldDrawParam, OnGetFieldEditParam;

    // Operations.
    bool Locate(IBasicRow* item);
    bool AddLevelParent(IBasicRow* row);
    bool Expanded(int index) const;
    TIntf<ISRowField> GetBindField(IBasicRow* obj, int gridCol);
    TSColDef* GetBindColDef(int gridCol) const;
    TIntf<ISRowField> GetSimpleFieldShowField(IBasicRow* obj, int col);
    int GetAbsIndex(IBasicRow* obj);
    void SetShowColumn();
    void FitColumns();
    void RegisterChildGrid(TSGrid* child);
    void UnRegisterChildGrid(TSGrid* child);
    // Section: parent class name "." grid name; one key per definition Id.
    void SaveLayout(const QString& fileName);
    void LoadLayout(const QString& fileName);
    QString LayoutSection() const;
    // The text drawn in a cell.
    QString GetCellDrawText(int col, int row);
    // Clipboard work through the program's one clipboard row list.
    bool CopySelectedDataToClipboard(bool curRowAsSelected, bool asCut);
    void GetPasteDataFromClipboard(bool& asCut, QString& text, std::vector<TIntf<IBasicRow>>& rows);
    void ClearObjOnClipboard();
    bool HaveObjOnClipboard();
    // Click selection in the indicator column of the data row at view index `index`.
    void ClickSelect(int index, bool shift);
    // Whether a row selection is being dragged past the grid's edge, and the step interval.
    bool AutoScrolling() const { return FTimer && FTimer->isActive(); }
    int AutoScrollInterval() const { return FTimer ? FTimer->interval() : 0; }
    // One step of the auto-scroll: scrolls a row and extends the selection to the new edge row.
    void AutoScrollTick();
    void StopAutoScroll();
    // The title cell under the mouse, (-1, -1) none.
    TSSGridCoord HotFixedCell() const { return FHotFixedCell; }
    // A drop of rows from `source` at (x, y): the source gets the copy message (the cut message
    // when `shift`), then this grid the paste message with the target index (row - 1 for a data
    // row, 0 for the title row, RowCount() - 1 outside the cells).
    void DragDrop(TSGrid* source, int x, int y, bool shift);
    // The parameter of the latest paste message: -1 from Ctrl+V, else a drop's target index.
    int PasteTarget() const { return FPasteTarget; }
    // The in-process drag format of rows dragged out of a tree grid.
    static QString RowDragFormat();
    // The tree grid a drag's data comes from, none when it is not ours.
    static TSGrid* DragSourceOf(const QMimeData* data);
    // Flips the single enabled check box of the current cell (Space); answers whether it did.
    bool ToggleCurrentCheckBox();

    // Drawing and hit tests.
    void GetDrawParam(IBasicRow* obj, ISRowField* field, bool getDefault, TxDrawBackParam& back,
        TxFontRec& font, int gridRow, int gridCol);
    TSSEditStyle GetEditParam(
        IBasicRow* obj, ISRowField* field, int gridCol, int gridRow, TxFontRec& font, TxDrawBackParam& back);
    int GetNodeShift(IBasicRow* obj) const;
    int GetNodeColShift(IBasicRow* obj) const;
    bool MouseInNodeButton(int col, int row, QPoint pos);
    // What a point of cell (col, row) hits; action 1 toggles a hit check box.
    TSGridPos GetClickPos(QPoint pos, int col, int action, int row);
    void GetCellEditRect(int col, int row, QRect& rect);
    // Whether the cell's editor may open (field, row, class and field events).
    bool CellOpensEditor(int col, int row);
    QFont FontOf(const TxFontRec& rec) const;
    static QColor ColorOf(int color);
    const QString& LastHint() const { return FLastHint; }
    // Where an input method places its window: the current cell's text area, in grid coordinates.
    QRect InputMethodRect();
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void UpdateRowHeight(int row);

    // Bookkeeping for the view list and the support lists.
    void ColDefsChanged();
    void InvalidateGridRow(int row) { InvalidateRow(row); }
    void InvalidateFrom(int row);
    void RecordCurrentCell(IBasicRow* obj, int col, int row);
    void SetCurrentRowQuiet(int row);
    bool Loading() const { return false; }
    int GetRowHeights(int index, bool interaction) const override;
    bool RowIsSelected(int row) const override;
    void ResetAllRowHeights(ISClass* cls);
    int TitleHeight() const;

protected:
    std::shared_ptr<const void> ItemShownIn(int row) override;
    int RowShowingItem(const void* item) override;
    void MouseOverCell(Qt::KeyboardModifiers shift, int x, int y, TSSGridCoord cell) override;
    void ColumnDragSized(int col) override;
    void ZoomRatioChanged() override;
    void DrawCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state) override;
    bool SelectCell(int col, int row) override;
    bool EditorCanShow() override;
    QString GetCellEditText(int col, int row) override;
    void SetCellEditText(int col, int row, const QString& value) override;
    TSSEditStyle GetCellEditStyle(int col, int row) override;
    int GetEditLimit() override;
    bool AcceptEditKey(QChar& key) override;
    void EditChange() override;
    void EditButtonClick() override;
    void GetPickList(int col, int row, QString& simpleText, int& width, QWidget*& pickList) override;
    void ColWidthsChanged(int index, bool interaction) override;
    bool CanDropColumn(int& origin, int& destination, QPoint mouse) override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void GridKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    // Enter in the editor moves on as Tab does (ReturnAsTab), the edit written first.
    bool GridKeyPress(int key, Qt::KeyboardModifiers shift) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // Text composed in an input method is placed at the current cell and opens its editor.
    void inputMethodEvent(QInputMethodEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void TopLeftChanged() override;

private:
    friend class TViewList;
    void ClearView(bool clearLevelParents);
    void UnBind();
    // Starts or retunes the auto-scroll in `down` direction for the mouse at `y`.
    void AutoScroll(bool down, int y);
    void SetHotFixedCell(TSSGridCoord cell);
    // Drags the selected rows out of the grid (a nested loop until the drop).
    void StartRowDrag();
    void EndIndicatorPress();
    void SendPaste(int target);
    // OnFieldClick or OnFieldDblClick for a left click on a data cell that has a field.
    void RaiseFieldClick(QMouseEvent* e, bool doubleClick);
    void UpdateLevelFrom();
    void DrawTreeCell(QPainter& p, int row, const QRect& rect, TViewNodeData* node, const QColor& background);
    void DrawTitleCell(QPainter& p, int col, const QRect& rect, TSSGridDrawState state);
    void DrawDataCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state);
    void DrawClipboardMarks(QPainter& p, int col, int row, const QRect& rect);
    // The hot title cell: "≡" in the top-left cell, then the selection mark blended over it.
    void DrawHotMark(QPainter& p, int col, const QRect& rect, bool pressed);
    // Check boxes and text of one part of a data cell; answers whether the text was clipped.
    bool DrawCellPart(QPainter& p, QRect area, IBasicRow* obj, ISRowField* field, const QString& text,
        const TxFontRec& font, const QColor& textColor, int align, int col, int row, bool editorShown);
    int CheckBoxWalk(QPainter* painter, const QRect& cell, IBasicRow* obj, ISRowField* field,
        const QString& text, const QFont& font, QPoint* hit, bool toggle, int* endX);
    int RowImageWidth(IBasicRow* obj) const;
    // The picture the tree column shows for `obj`: by OnGetRowImageIndex, else by the view option
    // of its class (picture, else image index); null when none.
    const QPixmap* RowImage(IBasicRow* obj) const;
    int MeasuredTitleHeight() const;
    // Height a data row's content needs (0: nothing measured) and the height of one column's text.
    int ContentHeight(IBasicRow* obj, int row);
    int MeasureColumnText(IBasicRow* obj, ISRowField* field, int col, int row, const TxFontRec& font);
    // After column `col` was resized: the rows whose field there wraps words are measured again.
    void ResetWrappedRowHeights(int col);
    void WriteCellText(IBasicRow* obj, ISRowField* field, int col, const QString& text);
    bool WriteCellTextAside(int col, int row, const QString& text) override;
    bool CellField(int col, int row, TIntf<IBasicRow>& obj, TIntf<ISRowField>& field);
    void PickValue(int selIndex, QString& value, bool accept, bool& setEditText);

    std::unique_ptr<TSColDefs> FColDefs;
    TSColumns FColumns {this};
    TIntf<ISDataSet> FDataSet;
    std::unique_ptr<TViewList> FViewList;
    std::unique_ptr<TSelectList> FSelectList;
    std::unique_ptr<TViewOptions> FViewOption;
    TBucketBasicRowList FLevelParents;
    TIntf<IBasicRow> FSelected;
    TIntf<ISRowField> FSelField;
    std::vector<TSGrid*> FRegedChildrenGrid;
    int FIndent = 14;
    int FHotBtnRow = -1;
    int FLevelFrom = 1;
    bool FLevelParentAsRoot = false;
    bool FShowOneLevel = false;
    bool FShowWithoutStruct = false;
    int FRowIndex = -1;
    int FSelColumn = -1;
    bool FReadOnly = false;
    bool FAutoAdjColWidth = false;
    QString FAutoAdjColFields;
    int FAutoAdjColMinWidth = 30;
    bool FSimpleFieldShow = false;
    int64_t FId = 0;
    int FIndex = -1;
    bool FIsExpanding = false;
    bool FIsCollapsing = false;
    bool FDrawLinkLine = true;
    bool FHideTitleRow = false;
    bool FUpSelect = false;
    bool FIndicatorPress = false; // the left button went down in the indicator column
    bool FBeforeDrag = false;
    QPoint FPressPos;
    std::unique_ptr<QTimer> FTimer;
    bool FScrollDown = false;
    TSSGridCoord FHotFixedCell {-1, -1};
    int FPasteTarget = -1;
    mutable int FTitleHeight = 0;
    QString FLastHint;
};

// The program's one clipboard row list: the rows last cut or copied, valid while the clipboard
// carries this process's row format, and the clipboard text split into rows and cells.
class TGridPasteData {
public:
    static TGridPasteData& Instance();
    // The row format of this process: a fresh UUID in braces.
    static QString RowFormat();

    bool CopyToClipboard(TSGrid* grid, bool curRowAsSelected, bool asCut);
    bool LoadFromClipboard(bool parseText);
    bool CheckClipboard();
    void ClearRows();
    void ClearText() { FTextList.clear(); }
    int ObjCount() const { return FValidObjList ? FRows.Count() : 0; }
    IBasicRow* Objects(int index) const;
    bool AsCut() const { return FAsCut; }
    bool AsPasteRow(const TSGrid* grid, IBasicRow* row) const;
    int TextRowCount() const { return int(FTextList.size()); }
    int TextColCount(int row) const;
    QString CellText(int col, int row) const;
    TSGrid* Grid() const { return FGrid; }
    int RowCount() const { return FRows.Count(); }
    // Drops the rows of `grid` when it goes away.
    void GridGone(TSGrid* grid);

    // Splits clipboard text into rows (at CR LF, CR or LF) and cells (at TAB), honouring
    // double quotes as the copy writes them.
    static std::vector<QStringList> ParseText(const QString& text);

private:
    TGridPasteData();
    void ClipboardChanged();
    TBucketBasicRowList FRows;
    std::vector<QStringList> FTextList;
    bool FValidObjList = false;
    TSGrid* FGrid = nullptr;
    bool FAsCut = false;
};

} // namespace grid
