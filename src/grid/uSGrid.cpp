// The tree grid itself: binding to a dataset, the level parent, refresh, current row and row
// selection, keys and mouse, shown columns and their fitting and moving, layout files.
#include "uSGrid.h"

#include "uIniFile.h"
#include "uSFDataSet.h"
#include "uSSDataSet_Types.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace grid {

namespace {

// Shared by all grids in the process. NextGridId increments before it returns, so the first id is
// 1 and 0 stays free for the unbound state that UnBind writes into FId.
int64_t gGridIdCounter = 0;

int64_t NextGridId()
{
    return ++gGridIdCounter;
}

// Runs a body under the grid's painting lock, releasing it on every path.
template <class F> void WithPaintLock(TSSCustomGrid* grid, F&& body)
{
    grid->SoftLockUpdate(true);
    // The guard is made right after the lock is taken, so a body that throws, as SetShowColumn's
    // can, still leaves the painting lock balanced.
    const auto unlock = qScopeGuard([grid] { grid->SoftLockUpdate(false); });
    body();
}

// Keys that come after Esc in the classic key codes: characters, navigation, editing and
// function keys; not Tab, Enter, Backspace, Esc or the modifier keys.
bool KeyAboveEscape(int key)
{
    // Qt numbers characters below Key_Escape, and Tab, Backspace, Return and Enter between Escape
    // and Insert, so starting the second range at Insert leaves them out. The modifier keys lie
    // between PageDown and F1 and fall outside both ranges.
    return (key >= Qt::Key_Space && key < Qt::Key_Escape)
        || (key >= Qt::Key_Insert && key <= Qt::Key_PageDown) || (key >= Qt::Key_F1 && key <= Qt::Key_F35);
}

} // namespace

TSGrid::TSGrid(QWidget* parent)
    : TExtDrawGrid(parent)
    , FColDefs(std::make_unique<TSColDefs>(this))
    , FViewList(std::make_unique<TViewList>(this))
    , FSelectList(std::make_unique<TSelectList>(this))
    , FViewOption(std::make_unique<TViewOptions>(this))
{
    // A function-local static is initialised once, so the startup hook is registered by the first
    // grid made and not again by later ones. It has to come before the InitializeGridModule call
    // below.
    static const bool startupSet = [] {
        SetTreeGridStartup(&TSGrid::ModuleStartup);
        return true;
    }();
    Q_UNUSED(startupSet);
    InitializeGridModule();
    SelectedColor = palette().color(QPalette::Highlight);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    SetAlwaysShowSelect(TAlwaysShowSelectOption::assShow);
    SetRowCount(1);
    OnGetEditRect = [this](int col, int row, QRect& rect) { GetCellEditRect(col, row, rect); };
    OnGetPickValue = [this](int selIndex, QString& value, bool accept, bool& setEditText) {
        PickValue(selIndex, value, accept, setEditText);
    };
}

TSGrid::~TSGrid()
{
    TGridPasteData::Instance().GridGone(this);
    // The list holds plain pointers to other grids. Emptying it here leaves the children
    // themselves untouched, unlike UnRegisterChildGrid, which also resets their level parent.
    FRegedChildrenGrid.clear();
    if (FDataSet) {
        // An exception that escaped a destructor would end the program, so a failure while
        // unbinding stops here.
        try {
            SetDataSet(nullptr);
        } catch (const Exception&) {
            // The dataset is going away with its owner; the grid is dropped either way.
        }
    }
    FViewList->Clear();
}

void TSGrid::ModuleStartup()
{
    PrepareViewNodePool();
    TGridPasteData::RowFormat();
    TGridPasteData::Instance();
}

TSFDataSet* TSGrid::SFDataSet() const
{
    // Null means either that no dataset is bound or that the bound one is of another kind, so
    // callers have to test the result.
    return FDataSet ? dynamic_cast<TSFDataSet*>(FDataSet->GetObject()) : nullptr;
}

// ---- binding

void TSGrid::UnBind()
{
    FColumns.Clear();
    ClearCols();
    for (int i = 0; i < FColDefs->Count(); ++i)
        FColDefs->Items(i)->UnBind();
    // SetDataSet calls UnBind before it replaces FDataSet, so this still reaches the old dataset.
    // The 1 is the counterpart of the 0 that SetDataSet passes when it links.
    if (FDataSet)
        FDataSet->LinkGrid(this, 1);
    FIndex = -1;
    FId = 0;
    FViewOption->UnBind();
}

void TSGrid::SetDataSet(ISDataSet* value)
{
    // Setting the same dataset again does nothing, not even a rebuild; Refresh is the way to
    // reload the rows.
    if (value == FDataSet.Get())
        return;
    ForgetShownRows();
    if (FDataSet) {
        // Everything that refers to rows of the old dataset goes first, including this grid's rows
        // in the shared paste data, and only then are the columns unbound and the link given up.
        ClearView(false);
        if (TGridPasteData::Instance().Grid() == this)
            TGridPasteData::Instance().ClearRows();
        UnBind();
        FLevelParents.ClearList();
        UpdateLevelFrom();
    }
    if (value) {
        // The ratio has to be in place before SetShowColumn below, which multiplies each
        // definition's width by it.
        if (auto* ds = dynamic_cast<TCustomSDataSet*>(value->GetObject()))
            TSSCustomGrid::SetZoomRatio(ds->ViewZoomRatio());
    }
    FDataSet = value;
    // Without a dataset the grid keeps one row and no fixed rows. The column definitions were only
    // unbound, not deleted, so a later dataset can bind them again.
    if (!value) {
        SetFixedRows(0);
        SetRowCount(1);
        return;
    }
    FTitleHeight = 0;
    for (int i = 0; i < FColDefs->Count(); ++i)
        FColDefs->Items(i)->BindToDataSet(value);
    const int slot = value->LinkGrid(this, 0);
    // A negative slot means no link was given, and then FIndex and FId keep their values.
    if (slot >= 0) {
        FIndex = slot;
        FId = NextGridId();
    }
    FViewOption->BindItemClass(value);
    // Columns are built before rows: Refresh fills the view list only after the shown columns and
    // their definitions agree.
    SetShowColumn();
    Refresh();
    // Binding can only switch read-only on. A writable dataset bound afterwards does not switch it
    // off; that takes a call to SetReadOnly.
    if (value->GetReadOnly())
        FReadOnly = true;
}

void TSGrid::ClearView(bool clearLevelParents)
{
    HideInplaceEditor();
    ForgetTypedKeys();
    FViewList->ObjList().Clear();
    FSelectList->Clear();
    // The current row is dropped directly, not through RecordCurrentCell, so neither
    // OnSelectedCell nor the child grids hear of it.
    FSelected.Reset();
    FViewList->Clear();
    if (clearLevelParents)
        FLevelParents.ClearList();
}

void TSGrid::Refresh()
{
    IntfSafeCall(ISGridIid(), [&] {
        // Keys a click still on its way may take back live through the rebuild and follow the
        // items they were typed for, wherever their rows are now.
        std::vector<TTypedKey> typed = TakeTypedKeys();
        // Typed keys remember a row number, which the rebuild can make stale, so the item behind
        // each one is held by reference. Row 0 is the title, hence row 1 shows list index 0. A key
        // outside the rows gets a null item.
        std::vector<TIntf<IBasicRow>> typedFor;
        for (const TTypedKey& key : typed)
            typedFor.emplace_back(key.Cell.Y >= 1 && key.Cell.Y <= FViewList->Count()
                    ? FViewList->Items(key.Cell.Y - 1)
                    : nullptr);
        // Declared outside the paint lock, this runs after the rebuild has finished and the lock
        // is released, and also when the rebuild throws.
        const auto putBack = qScopeGuard([&] {
            for (size_t i = 0; i < typed.size(); ++i) {
                const int index = typedFor[i] ? FViewList->FindAItem(typedFor[i].Get()) : -1;
                // One item that can no longer be found drops the whole batch: nothing has been put
                // back yet at this point, so the keys return either all together or not at all.
                if (index < 0)
                    return;
                typed[i].Cell.Y = index + 1;
            }
            PutTypedKeysBack(std::move(typed));
        });
        WithPaintLock(this, [&] {
            // Held by reference because ClearView(true) empties the level parent list. Only this
            // one row is added again below, so a refresh leaves at most one level parent.
            TIntf<IBasicRow> levelParent = LevelParent();
            ClearView(true);
            if (!FDataSet)
                return;
            // A closing dataset gets an empty view. The level parent is not restored either, so
            // UpdateLevelFrom puts FLevelFrom back to 1.
            if (FDataSet->GetState() == sdsClosing) {
                UpdateLevelFrom();
                return;
            }
            if (levelParent)
                FLevelParents.Add(levelParent.Get());
            UpdateLevelFrom();
            FViewList->Build();
        });
        viewport()->update();
    });
}

std::shared_ptr<const void> TSGrid::ItemShownIn(int row)
{
    if (row < 1 || row > FViewList->Count())
        return {};
    IBasicRow* item = FViewList->Items(row - 1);
    if (!item)
        return {};
    // The row stays alive while a picture names it, so that its address names no other row.
    auto kept = std::make_shared<TIntf<IBasicRow>>(item);
    // This shared pointer constructor owns one thing and points at another: copies share ownership
    // of the held reference, while get() gives the row's own address. The reference is released
    // when the last copy goes.
    return std::shared_ptr<const void>(kept, item);
}

int TSGrid::RowShowingItem(const void* item)
{
    // The address must be one that ItemShownIn gave out, since it is cast straight back to a row.
    // An item found at index 4 is in grid row 5; one that has left the view gives -1.
    const int index = FViewList->FindAItem(static_cast<IBasicRow*>(const_cast<void*>(item)));
    return index < 0 ? -1 : index + 1;
}

void TSGrid::UpdateLevelFrom()
{
    IBasicRow* lp = LevelParent();
    // With a level parent on level 2, the view starts at level 3, or at level 2 when the parent
    // itself is shown as root. With no level parent it starts at level 1. This has to be worked
    // out again whenever the parent or the flag changes, before the rows are rebuilt.
    FLevelFrom = !lp ? 1 : (FLevelParentAsRoot ? lp->GetLevel() : lp->GetLevel() + 1);
}

void TSGrid::SetLevelParent(IBasicRow* value)
{
    // For a null value, a null LevelParent() is not enough to skip the work; the list must also be
    // empty.
    if (value == LevelParent() && (value || FLevelParents.Count() == 0))
        return;
    // A grid without a dataset takes the one its new level parent belongs to. A row from any other
    // dataset than the bound one is then refused without a message.
    if (!FDataSet && value)
        SetDataSet(value->GetDataSet().Get());
    if (value && value->GetDataSet().Get() != FDataSet.Get())
        return;
    // The list may hold the last reference to this very row, so it is kept alive across ClearList.
    TIntf<IBasicRow> hold(value);
    FLevelParents.ClearList();
    if (value)
        FLevelParents.Add(value);
    UpdateLevelFrom();
    Refresh();
}

void TSGrid::SetLevelParentAsRoot(bool value)
{
    if (value == FLevelParentAsRoot)
        return;
    FLevelParentAsRoot = value;
    if (LevelParent()) {
        UpdateLevelFrom();
        Refresh();
    }
}

bool TSGrid::AddLevelParent(IBasicRow* row)
{
    if (!row)
        return false;
    IBasicRow* first = LevelParent();
    if (!first) {
        SetLevelParent(row);
        // SetLevelParent refuses a row of a foreign dataset silently, so success is read from the
        // result and not assumed.
        return LevelParent() == row;
    }
    if (FShowWithoutStruct || row->GetDataSet().Get() != FDataSet.Get())
        return false;
    if (row->GetSClass().Get() != first->GetSClass().Get())
        return false;
    for (int i = 0; i < FLevelParents.Count(); ++i) {
        IBasicRow* lp = FLevelParents.Items(i);
        // A row already in the list, or tied to a listed one through DParentFrom in either
        // direction, is refused, so that no branch is listed both by itself and under another.
        if (lp == row || row->DParentFrom(lp) || lp->DParentFrom(row))
            return false;
    }
    FLevelParents.Add(row);
    // The new parent's rows are added to the existing view. A Refresh here would undo the
    // addition, because it keeps a single level parent.
    FViewList->AddLevelParentRows(row);
    return true;
}

void TSGrid::SetShowOneLevel(bool value)
{
    if (value == FShowOneLevel)
        return;
    FShowOneLevel = value;
    if (FDataSet)
        Refresh();
}

void TSGrid::SetShowWithoutStruct(bool value)
{
    if (value == FShowWithoutStruct)
        return;
    FShowWithoutStruct = value;
    if (FDataSet)
        Refresh();
}

void TSGrid::SetIndent(int value)
{
    // A value below 10 is ignored, not raised to 10, so the old indent stays.
    if (value < 10)
        return;
    FIndent = value;
    if (FDataSet && FDataSet->GetActive())
        InvalidateCol(FixedCols());
}

void TSGrid::SetReadOnly(bool value)
{
    // Read-only cannot be switched off while the dataset itself is read-only; the request is
    // ignored.
    if (!value && FDataSet && FDataSet->GetReadOnly())
        return;
    FReadOnly = value;
}

void TSGrid::SetSimpleFieldShow(bool value)
{
    FSimpleFieldShow = value;
    viewport()->update();
}

void TSGrid::SetAutoAdjColWidth(bool value)
{
    FAutoAdjColWidth = value;
    FitColumns();
}

void TSGrid::SetAutoAdjColFields(const QString& value)
{
    FAutoAdjColFields = value;
    FitColumns();
}

void TSGrid::SetAutoAdjColMinWidth(int value)
{
    if (value < 30)
        return;
    FAutoAdjColMinWidth = value;
    FitColumns();
}

void TSGrid::SetDrawLinkLine(bool value)
{
    FDrawLinkLine = value;
    if (FDataSet && FDataSet->GetActive())
        InvalidateCol(FixedCols());
}

void TSGrid::SetHideTitleRow(bool value)
{
    FHideTitleRow = value;
    FTitleHeight = 0;
    RowHeightsChanged();
}

// ---- ISGrid

bool TSGrid::RowNotify(IBasicRow* row)
{
    return IntfSafeCall(ISGridIid(), [&]() -> bool {
        if (!row || !FDataSet || !FDataSet->GetActive())
            return false;
        const int index = FViewList->FindAItem(row);
        if (index < 0)
            return false;
        InvalidateRow(index + 1);
        return true;
    });
}

void TSGrid::ColNotify(IBasicRow* item, int col)
{
    IntfSafeCall(ISGridIid(), [&] {
        if (!item || !FDataSet)
            return;
        const int onScreen = FViewList->IndexOfVisibleItem(item);
        // The index found counts from the first row on screen: with TopRow() at 5, an item at
        // index 2 is in grid row 7. Items scrolled out of sight need no repaint.
        if (onScreen >= 0)
            InvalidateCell(col, onScreen + TopRow());
    });
}

void TSGrid::PostColNotify(IBasicRow* row, int col)
{
    if (!row)
        return;
    // The call runs later from the event loop, so the lambda holds its own reference to the row.
    // Passing the grid as context makes Qt drop the call if the grid is destroyed first. The
    // dataset is tested inside because it may have closed in the meantime.
    QMetaObject::invokeMethod(
        this,
        [this, held = TIntf<IBasicRow>(row), col] {
            if (FDataSet && FDataSet->GetActive())
                ColNotify(held.Get(), col);
        },
        Qt::QueuedConnection);
}

void TSGrid::PostRowNotify(IBasicRow* row)
{
    if (!row)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, held = TIntf<IBasicRow>(row)] {
            if (FDataSet && FDataSet->GetActive())
                RowNotify(held.Get());
        },
        Qt::QueuedConnection);
}

// ---- current row

void TSGrid::RecordCurrentCell(IBasicRow* obj, int col, int row)
{
    // Stored before the early return below, because a rebuild or an expanded branch can move the
    // same item to another row.
    FRowIndex = row - 1;
    // An unchanged cell raises no events. When no field was found last time, though, the lookup is
    // tried again.
    if (obj == FSelected.Get() && col == Col() && FSelField)
        return;
    FSelField = (col < 0 || col >= FColumns.Count() || row == 0 || !obj) ? nullptr : GetBindField(obj, col);
    // The handlers below receive the earlier row after FSelected has been replaced, so a reference
    // keeps it alive until they are done.
    TIntf<IBasicRow> prior = FSelected;
    FSelected = obj;
    if (FDataSet && FDataSet->GetIsNormal()) {
        if (OnSelectedCell)
            OnSelectedCell(col, row, prior.Get());
        // Moving to another column in the same row raises OnSelectedCell but does not reach the
        // children. The loop runs over a copy of the list, so a handler may register or unregister
        // child grids.
        if (prior.Get() != obj)
            for (TSGrid* child : std::vector<TSGrid*>(FRegedChildrenGrid))
                if (child->OnParentGridChangeRow)
                    child->OnParentGridChangeRow(this, prior.Get(), obj);
    }
}

void TSGrid::SetCurrentRowQuiet(int row)
{
    if (ColCount() == 0 || row < 0 || row >= RowCount())
        return;
    // The clamp needs at least one column, which the test above ensures. Row 0 is accepted, while
    // a row out of range is ignored silently; Locate therefore checks afterwards where it landed.
    MoveCurrentCell(std::clamp(Col(), 0, ColCount() - 1), row, true, true);
}

bool TSGrid::SelectCell(int col, int row)
{
    // While a branch is opening or closing, row numbers and list indexes are in flux, so the move
    // is refused. The highest valid row equals the item count, since row 0 is the title.
    if (FIsExpanding || FIsCollapsing || row > FViewList->Count() || FColDefs->Count() == 0)
        return false;
    if (!TExtDrawGrid::SelectCell(col, row))
        return false;
    FSelColumn = -1;
    if (row >= 1) {
        RecordCurrentCell(FViewList->Items(row - 1), col, row);
        if (FixedCols() > 0) {
            InvalidateCell(0, Row());
            InvalidateCell(0, row);
        }
    } else {
        FSelected.Reset();
        FSelField.Reset();
    }
    return true;
}

bool TSGrid::Expanded(int index) const
{
    // A closed node keeps its rows in Branch, so no Branch counts as expanded. That includes a
    // node without children, which is why mousePressEvent also looks at CountOfInheritor.
    return index >= 0 && index < FViewList->Count() && !FViewList->Node(index)->Branch;
}

bool TSGrid::Locate(IBasicRow* item)
{
    if (!item || !FDataSet)
        return false;
    TViewDataList* list = nullptr;
    int index = -1;
    if (FShowWithoutStruct) {
        IBasicRow* lp = LevelParent();
        if (!lp || !item->ParentFrom(lp) || !FViewList->FindAItem(item, list, false, index))
            return false;
    } else {
        std::vector<TBranchParamData> path;
        const bool found = FViewList->FindAItem(item, list, false, index, &path);
        // An item found in another list than the main one sits inside a closed branch. The path
        // names the nodes to open, and an empty path with nothing found means the item is not in
        // this view at all.
        if (!found || list != &FViewList->List()) {
            if (path.empty())
                return false;
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                // A node in the main list is opened through FViewList, and one still inside a
                // closed branch in its own list.
                if (it->List == &FViewList->List())
                    FViewList->Expand(it->Index, false);
                else
                    it->List->Expand(it->Index, false);
            }
            // Opening branches moves rows, so the index from the first search no longer holds and
            // the item is looked up again.
            if (!FViewList->FindAItem(item, list, false, index))
                return false;
        }
        if (list != &FViewList->List())
            return false;
    }
    SetCurrentRowQuiet(index + 1);
    return FSelected.Get() == item;
}

int TSGrid::GetAbsIndex(IBasicRow* obj)
{
    int index = -1;
    return obj && FViewList->ObjList().Find(obj, index) ? index : -1;
}

void TSGrid::InvalidateFrom(int row)
{
    if (row < 0 || row >= RowCount()) {
        viewport()->update();
        return;
    }
    // Rows above TopRow() are scrolled away, so repainting starts at whichever is lower. With
    // TopRow() at 10, a change in row 3 repaints from row 10 to the bottom.
    const QRect cell = CellRect(0, std::max(row, TopRow()));
    viewport()->update(QRect(0, cell.top(), viewport()->width(), viewport()->height() - cell.top()));
}

void TSGrid::UpdateRowHeight(int row)
{
    if (!EnabledRowHeight)
        return;
    RowHeightsChanged();
    InvalidateFrom(row);
}

void TSGrid::RegisterChildGrid(TSGrid* child)
{
    if (child
        && std::find(FRegedChildrenGrid.begin(), FRegedChildrenGrid.end(), child) == FRegedChildrenGrid.end())
        FRegedChildrenGrid.push_back(child);
}

void TSGrid::UnRegisterChildGrid(TSGrid* child)
{
    auto it = std::find(FRegedChildrenGrid.begin(), FRegedChildrenGrid.end(), child);
    if (it == FRegedChildrenGrid.end())
        return;
    FRegedChildrenGrid.erase(it);
    // Cutting the tie also refreshes the child, which then shows its rows without a level parent.
    child->SetLevelParent(nullptr);
}

// ---- row selection

void TSGrid::ClickSelect(int index, bool shift)
{
    if (index < 0 || index >= FViewList->Count())
        return;
    IBasicRow* row = FViewList->Items(index);
    std::vector<int>& steps = FSelectList->FLastStep;
    // A plain click toggles the row. Only selecting sets a new anchor for later Shift clicks;
    // unselecting leaves FLastStep alone. Without MultiSelect, the previous selection is cleared
    // first.
    if (!shift || !MultiSelect || steps.empty()) {
        if (FSelectList->GetSelected(row)) {
            FSelectList->RemoveItem(row);
        } else {
            if (!MultiSelect)
                FSelectList->Clear();
            FSelectList->AddItem(row);
            steps.assign(1, index);
        }
        return;
    }
    const int anchor = steps.front();
    auto between = [&](int v) { return v >= std::min(anchor, index) && v <= std::max(anchor, index); };
    // Entries in FLastStep match the tail of FSelectList, so both are shortened together from the
    // end. With anchor 3 and rows 4, 5 and 6 added, a Shift click on 4 takes back 6 and then 5.
    while (!steps.empty() && !between(steps.back())) {
        if (!FSelectList->RemoveLast())
            break;
        steps.pop_back();
    }
    if (steps.empty())
        return;
    const int last = steps.back();
    const int dir = index >= anchor ? 1 : -1;
    // The range grows only from its last step towards the clicked row. From anchor 3, a Shift
    // click on 6 adds 4, 5 and 6; a later one on 1 first shrinks back to 3 and then adds 2 and 1.
    if ((index - last) * dir > 0)
        for (int i = last + dir; i != index + dir; i += dir) {
            IBasicRow* r = FViewList->Items(i);
            // Rows that were already selected are not recorded as steps, so shrinking the range
            // later leaves them selected.
            if (!FSelectList->GetSelected(r)) {
                FSelectList->AddItem(r);
                steps.push_back(i);
            }
        }
}

bool TSGrid::RowIsSelected(int row) const
{
    return row >= 1 && row - 1 < FViewList->Count() && FSelectList->GetSelected(FViewList->Items(row - 1));
}

// ---- keys and mouse

void TSGrid::GridKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    const bool ctrlOnly
        = (shift & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) == Qt::ControlModifier;
    if (key == Qt::Key_Tab) {
        HideInplaceEditor();
        if (OnTabSelectCell && !OnTabSelectCell()) {
            // Setting the key to 0 marks it as used, and the return keeps it from the base class.
            // A handler that returns false thereby stops the move.
            key = 0;
            return;
        }
    } else if (ctrlOnly && key == Qt::Key_C) {
        if (OnCopyObj)
            OnCopyObj(this, TClipOp::coCopy);
        key = 0;
        return;
    } else if (ctrlOnly && key == Qt::Key_X) {
        // On a read-only grid nothing is cut, but the key is still used up.
        if (!FReadOnly && OnCopyObj)
            OnCopyObj(this, TClipOp::coClip);
        key = 0;
        return;
    } else if (ctrlOnly && key == Qt::Key_V) {
        if (!FReadOnly)
            SendPaste(-1);
        key = 0;
        return;
    } else if (key == Qt::Key_Escape) {
        // Esc drops the copied rows if there are some, and then goes on to the base class like
        // other keys.
        if (TGridPasteData::Instance().RowCount() > 0)
            ClearObjOnClipboard();
    }
    TExtDrawGrid::GridKeyDown(key, shift);
}

void TSGrid::keyPressEvent(QKeyEvent* e)
{
    // Typed characters never reach GridKeyDown: Space and the selection are handled here first.
    if (e->key() == Qt::Key_Space && !EditorMode() && e->modifiers() == Qt::NoModifier) {
        // Exceptions must not travel through Qt's event dispatch, so they are shown here. When no
        // box was toggled, Space continues as an ordinary key.
        try {
            if (ToggleCurrentCheckBox()) {
                e->accept();
                return;
            }
        } catch (const Exception& ex) {
            ShowHandlerError(ex.Message());
            return;
        }
    }

    if (!EditorMode() && GridKeyPress(e->key(), e->modifiers()))
        return;
    TExtDrawGrid::keyPressEvent(e);
    // The row selection is cleared only after the base class has handled the key, so whatever that
    // triggers still sees it. Letters count too, including those pressed with Ctrl.
    if (KeyAboveEscape(e->key())) {
        StopAutoScroll();
        FSelectList->Clear();
    }
}

bool TSGrid::GridKeyPress(int key, Qt::KeyboardModifiers)
{
    if (!ReturnAsTab || (key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    // The grid sends itself a Tab key-down: one move, to the next cell.
    int tabKey = Qt::Key_Tab;
    try {
        // GridKeyDown may set its argument to 0, hence the local variable. Return counts as
        // handled even after an error, so it is not processed a second time.
        GridKeyDown(tabKey, Qt::NoModifier);
    } catch (const Exception& ex) {
        ShowHandlerError(ex.Message());
    }
    return true;
}

bool TSGrid::ToggleCurrentCheckBox()
{
    if (FReadOnly || !FSelected || !FSelField)
        return false;
    TIntf<ICheckBoxItems> items = FSelField->GetCheckBoxItems();
    // Space works only on a cell with exactly one check box, since with several it would be
    // unclear which is meant. The box must also be visible and enabled for this row.
    if (!items || items->GetCount() != 1 || !items->GetVisible(FSelected.Get())
        || !items->GetEnabled(FSelected.Get(), 0))
        return false;
    // In a cell that opens an editor, Space is left to the normal key handling.
    if (CellOpensEditor(Col(), Row()))
        return false;
    ClearObjOnClipboard();
    items->SetValue(0, FSelected.Get(), !items->GetValue(0, FSelected.Get()));
    InvalidateCell(Col(), Row());
    return true;
}

void TSGrid::mousePressEvent(QMouseEvent* e)
{
    try {
        const QPoint pt = e->position().toPoint();
        const TSSGridCoord cell = PressedCellAt(pt);
        if (FDataSet && cell.Y >= 1 && cell.Y - 1 < FViewList->Count()) {
            if (e->button() == Qt::LeftButton && FixedCols() > 0 && cell.X == 0) {
                FIndicatorPress = true;
                FPressPos = pt;
                const bool selected = FSelectList->GetSelected(FViewList->Items(cell.Y - 1));
                // A press on a selected row changes nothing yet: FUpSelect leaves the toggle to
                // mouseReleaseEvent, so the selection stays whole while the button is down. An
                // unselected row is selected at once.
                if (selected) {
                    FUpSelect = true;
                    return;
                }
                ClickSelect(cell.Y - 1, e->modifiers() & Qt::ShiftModifier);
                return;
            }
            if (e->button() == Qt::LeftButton && cell.X >= FixedCols()) {
                // A click among the data cells forgets the anchor, so the next Shift click on the
                // indicator column acts as a plain click.
                FSelectList->FLastStep.clear();
                const TSGridPos pos = GetClickPos(pt, cell.X, 0, cell.Y);
                if (pos == TSGridPos::sgpNodeBtn) {
                    HideInplaceEditor();
                    // The base class is skipped for node buttons, so the focus it would otherwise
                    // handle is set here, and the press does not go on to select a cell.
                    if (!hasFocus())
                        setFocus(Qt::MouseFocusReason);
                    const int index = cell.Y - 1;
                    if (Expanded(index) && FViewList->Node(index)->CountOfInheritor > 0)
                        FViewList->Collapse(index, false);
                    else
                        FViewList->Expand(index, false);
                    return;
                }
                if (pos >= TSGridPos::sgpCheck0 && pos <= TSGridPos::sgpCheck7) {
                    // The first GetClickPos call passes 0 to learn what was hit. Only a hit on a
                    // check box leads to this second call with 1, followed by a repaint of the
                    // cell.
                    GetClickPos(pt, cell.X, 1, cell.Y);
                    InvalidateCell(cell.X, cell.Y);
                }
                FSelectList->Clear();
            }
            if (e->button() == Qt::RightButton && cell.X >= 0) {
                // A right click makes its row current but leaves the selected rows as they are, so
                // a selection survives it.
                SetCurrentRowQuiet(cell.Y);
                return;
            }
        } else if (cell.Y == 0 && !IsSizingAt(pt.x(), pt.y())) {
            FSelectList->Clear();
        }
    } catch (const Exception& ex) {
        ShowHandlerError(ex.Message());
        return;
    }
    TExtDrawGrid::mousePressEvent(e);
}

void TSGrid::mouseReleaseEvent(QMouseEvent* e)
{
    EndIndicatorPress();
    if (FUpSelect) {
        FUpSelect = false;
        const QPoint pt = e->position().toPoint();
        const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
        // The row under the pointer at release is the one toggled. ClickSelect ignores an index
        // past the last row.
        if (cell.Y >= 1)
            ClickSelect(cell.Y - 1, e->modifiers() & Qt::ShiftModifier);
        return;
    }
    TExtDrawGrid::mouseReleaseEvent(e);
    RaiseFieldClick(e, false);
}

void TSGrid::RaiseFieldClick(QMouseEvent* e, bool doubleClick)
{
    const auto& handler = doubleClick ? OnFieldDblClick : OnFieldClick;
    if (!handler || !FDataSet || FColumns.Count() == 0 || e->button() != Qt::LeftButton)
        return;
    const QPoint pt = e->position().toPoint();
    const TSSGridCoord cell = MouseCoord(pt.x(), pt.y());
    if (cell.Y < 1 || cell.Y - 1 >= FViewList->Count() || cell.X < 0)
        return;
    IBasicRow* obj = FViewList->Items(cell.Y - 1);
    if (TIntf<ISRowField> field = GetBindField(obj, cell.X))
        handler(field.Get(), obj);
}

void TSGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    TExtDrawGrid::mouseDoubleClickEvent(e);
    RaiseFieldClick(e, true);
}

// ---- columns

TSColDef* TSGrid::GetBindColDef(int gridCol) const
{
    if (gridCol < 0 || gridCol >= FColumns.Count())
        return nullptr;
    // Hidden definitions have no grid column, so the two numberings differ. With definitions 0 to
    // 3 and number 1 hidden, grid columns 0, 1 and 2 stand for definitions 0, 2 and 3.
    const int def = FColumns.DefCol(gridCol);
    return def >= 0 && def < FColDefs->Count() ? FColDefs->Items(def) : nullptr;
}

TIntf<ISRowField> TSGrid::GetSimpleFieldShowField(IBasicRow* obj, int col)
{
    if (!obj || col < 1)
        return nullptr;
    TIntf<ISClass> cls = obj->GetSClass();
    if (!cls || col - 1 >= cls->GetFieldCount())
        return nullptr;
    // In simple mode the row's own class decides: grid column 1 shows field 0, column 2 field 1,
    // and column 0 has no field.
    return cls->GetFields(col - 1);
}

TIntf<ISRowField> TSGrid::GetBindField(IBasicRow* obj, int gridCol)
{
    if (!obj || gridCol < 0)
        return nullptr;
    if (FSimpleFieldShow)
        return GetSimpleFieldShowField(obj, gridCol);
    if (gridCol >= FColumns.Count())
        return nullptr;
    TIntf<ISClass> cls = obj->GetSClass();
    return cls ? cls->GetBindField(this, FColumns.DefCol(gridCol)) : nullptr;
}

void TSGrid::ColDefsChanged()
{
    // Before a dataset is bound there is nothing to rebuild, as SetDataSet builds the columns
    // itself. Otherwise the grid also takes a new id, so that the one from before the change no
    // longer matches.
    if (!FDataSet || Loading())
        return;
    FId = NextGridId();
    SetShowColumn();
}

void TSGrid::SetShowColumn()
{
    WithPaintLock(this, [&] {
        HideInplaceEditor();
        FColumns.Clear();
        TSColDef* head = nullptr;
        QString groupCaption;
        for (int i = 0; i < FColDefs->Count(); ++i) {
            TSColDef* def = FColDefs->Items(i);
            // A hidden definition is passed over without closing the current group, so grouped
            // columns on both sides of it stay together.
            if (!def->Visible()) {
                def->ColCountInGroup = 0;
                def->GroupColumnNo = -1;
                continue;
            }
            const int col = FColumns.Add(i);
            def->ColCountInGroup = 0;
            // A new caption opens a group; blank or equal captions join it. Grouped columns 2, 3
            // and 4 captioned "A", blank and "A" all get GroupColumnNo 2, and the count of 3 is
            // kept on column 2 while the others hold 0.
            if (def->Grouped() && !def->GroupCaption().isEmpty() && def->GroupCaption() != groupCaption) {
                if (col < FixedCols() + FixedDataCols())
                    throw Exception(QStringLiteral("Can not Group in FixedCols!"));
                head = def;
                groupCaption = def->GroupCaption();
                def->ColCountInGroup = 1;
                def->GroupColumnNo = col;
            } else if (def->Grouped() && head) {
                ++head->ColCountInGroup;
                def->GroupColumnNo = head->GroupColumnNo;
            } else {
                head = nullptr;
                groupCaption.clear();
                def->GroupColumnNo = -1;
            }
            // Existing grid columns are reused: missing ones are added at the end here, and
            // surplus ones are deleted after the loop.
            if (col >= ColCount())
                InsertCol(ColCount());
            SetColWidths(col, false, int(std::floor(def->Width() * ZoomRatio())));
            SetTabStops(col, def->TabStop());
        }
        if (FColumns.Count() == 0)
            ClearCols();
        else
            while (ColCount() > FColumns.Count())
                DeleteCol(ColCount() - 1);
        FTitleHeight = 0;
        if (FAutoAdjColWidth && !Loading())
            FitColumns();
        if (ColCount() > FixedCols() + FixedDataCols())
            SetLeftCol(FixedCols() + FixedDataCols());
    });
    RowHeightsChanged();
    viewport()->update();
}

void TSGrid::FitColumns()
{
    if (!FAutoAdjColWidth || FAutoAdjColFields.trimmed().isEmpty() || FColumns.Count() == 0)
        return;
    WithPaintLock(this, [&] {
        const double zoom = ZoomRatio() > 0 ? ZoomRatio() : 1.0;
        // The sums are done in unzoomed units, like the widths in the definitions. Each shown
        // column takes its width plus 1, and what remains may be negative.
        int free = int(std::lround(viewport()->width() / zoom));
        for (int c = 0; c < FColumns.Count(); ++c)
            if (TSColDef* def = GetBindColDef(c))
                free -= def->Width() + 1;
        std::vector<TSColDef*> fitted;
        int sum = 0;
        for (const QString& entry : FAutoAdjColFields.split(u',', Qt::SkipEmptyParts)) {
            const int index = FColDefs->IndexOfBindFields(entry);
            if (index < 0 || !FColDefs->Items(index)->Visible())
                continue;
            TSColDef* def = FColDefs->Items(index);
            // A definition named twice would count its width twice in the sum and spoil the
            // shares.
            if (std::find(fitted.begin(), fitted.end(), def) != fitted.end())
                continue;
            fitted.push_back(def);
            sum += def->Width();
        }
        if (sum <= 0)
            return;
        FColDefs->BeginUpdate();
        for (TSColDef* def : fitted) {
            // The fitted columns share their own widths plus the free space in proportion. With a
            // view of 500 at zoom 1 and three columns of 100, free is 197; two fitted columns
            // become floor(100 * 397 / 200) = 198 each. Negative free space shrinks them, down to
            // the minimum width.
            const int width
                = std::max(FAutoAdjColMinWidth, int(std::floor(double(def->Width()) * (free + sum) / sum)));
            def->SetWidthQuiet(width);
            const int col = FColumns.IndexOfColDef(FColDefs->IndexOf(def));
            if (col >= 0 && col < ColCount())
                SetColWidths(col, false, int(std::floor(width * zoom)));
        }
        FColDefs->EndUpdateQuiet();
    });
}

void TSGrid::ColWidthsChanged(int index, bool interaction)
{
    TExtDrawGrid::ColWidthsChanged(index, interaction);
    // Only widths changed by the user are written back. Widths set by the program come from the
    // definitions already.
    if (!interaction || !FDataSet)
        return;
    const double zoom = ZoomRatio() > 0 ? ZoomRatio() : 1.0;
    auto store = [&](int col) {
        // Definitions keep unzoomed widths: 150 pixels at zoom 1.5 are stored as 100. A negative
        // index below means that all columns changed.
        if (TSColDef* def = GetBindColDef(col))
            def->SetWidthQuiet(int(std::floor(GetColWidths(col, false) / zoom)));
    };
    if (index >= 0)
        store(index);
    else
        for (int c = 0; c < FColumns.Count(); ++c)
            store(c);
    if (AutoAdjustRowHeight) {
        if (index >= 0)
            ResetWrappedRowHeights(index);
        else
            for (int c = 0; c < FColumns.Count(); ++c)
                ResetWrappedRowHeights(c);
    }
}

void TSGrid::ResetWrappedRowHeights(int col)
{
    std::function<void(TViewDataList&)> walk = [&](TViewDataList& list) {
        for (int i = 0; i < list.Count(); ++i) {
            TViewNodeData* node = list.Get(i);
            TIntf<ISRowField> field = GetBindField(node->Obj.Get(), col);
            if (field && field->GetWordWrap())
                node->Height = 0;
            if (node->Branch)
                walk(*node->Branch);
        }
    };
    walk(FViewList->List());
    FTitleHeight = 0;
    RowHeightsChanged();
    viewport()->update();
}

void TSGrid::resizeEvent(QResizeEvent* e)
{
    TExtDrawGrid::resizeEvent(e);
    // During a column drag the fit is left out, as it would overwrite the width being dragged.
    if (FDataSet && GridState() != TSSGridState::gsColSizing)
        FitColumns();
}

void TSGrid::ColumnDragSized(int col)
{
    if (OnColDragSized)
        OnColDragSized(this, col);
}

void TSGrid::ZoomRatioChanged()
{
    if (!FDataSet || Loading())
        return;
    // The columns are rebuilt at the new ratio before the row heights are reset, because wrapped
    // text depends on the column widths.
    ColDefsChanged();
    ResetAllRowHeights(nullptr);
}

namespace {

// The definitions of the group that `index` belongs to: contiguous grouped definitions around it
// that share its group caption or have none, counted from the nearest earlier group caption.
std::pair<int, int> GroupRange(const TSColDefs& defs, int index)
{
    if (index < 0 || index >= defs.Count() || !defs.Items(index)->Grouped())
        return {index, index};
    // Take grouped definitions 2 to 5 captioned "A", blank, "A" and "B". From index 3 the search
    // goes back to 2 for the caption, then forward over 4 and stops before 5, giving 2 to 4.
    int start = index;
    while (start > 0 && defs.Items(start)->GroupCaption().isEmpty() && defs.Items(start - 1)->Grouped())
        --start;
    const QString caption = defs.Items(start)->GroupCaption();
    int end = index;
    while (end + 1 < defs.Count() && defs.Items(end + 1)->Grouped()
        && (defs.Items(end + 1)->GroupCaption().isEmpty() || defs.Items(end + 1)->GroupCaption() == caption))
        ++end;
    return {start, end};
}

} // namespace

bool TSGrid::CanDropColumn(int& origin, int& destination, QPoint mouse)
{
    TSColDef* from = GetBindColDef(origin);
    TSColDef* to = GetBindColDef(destination);
    if (from && to) {
        const int fromGroup = from->Grouped() ? from->GroupColumnNo : -1;
        const int toGroup = to->Grouped() ? to->GroupColumnNo : -1;
        // A column must not land inside another group. With a group in columns 4 to 6, a column
        // from the left is refused on all three; one from the right may drop on 4, which puts it
        // before the group, but not on 5 or 6.
        if (toGroup >= 0 && toGroup != fromGroup) {
            if (destination > origin && destination >= toGroup)
                return false;
            if (destination < origin && destination > toGroup)
                return false;
        }
        // SetShowColumn throws when a group starts among the fixed columns, so such a drop is
        // refused beforehand.
        if (from->Grouped() && destination < FixedCols() + FixedDataCols())
            return false;
    }
    return TExtDrawGrid::CanDropColumn(origin, destination, mouse);
}

void TSGrid::ColumnMoved(int fromIndex, int toIndex)
{
    const int fromDef = fromIndex < FColumns.Count() ? FColumns.DefCol(fromIndex) : -1;
    const int toDef = toIndex < FColumns.Count() ? FColumns.DefCol(toIndex) : -1;
    if (fromDef >= 0 && toDef >= 0 && fromDef != toDef) {
        const int left = LeftCol();
        FColDefs->BeginUpdate();
        const auto end = qScopeGuard([this] { FColDefs->EndUpdate(); });
        auto [gStart, gEnd] = GroupRange(*FColDefs, fromDef);
        auto [tStart, tEnd] = GroupRange(*FColDefs, toDef);
        const bool sameGroup = toDef >= gStart && toDef <= gEnd;
        // Within its own group a column moves alone; otherwise the whole group moves with it.
        if (sameGroup) {
            gStart = gEnd = fromDef;
        }
        std::vector<TSColDef*> members;
        for (int i = gStart; i <= gEnd; ++i)
            members.push_back(FColDefs->Items(i));
        // The anchor is kept as a pointer because its index shifts while the block is moved. A
        // move to the right goes behind the target group's last definition, a move to the left
        // before its first.
        TSColDef* anchor = FColDefs->Items(
            toIndex > fromIndex ? (sameGroup ? toDef : tEnd) : (sameGroup ? toDef : tStart));
        // Take the moving block out, then put it back beside the anchor.
        for (TSColDef* m : members)
            FColDefs->Move(FColDefs->IndexOf(m), FColDefs->Count() - 1);
        // Moving B and C of A B C D E behind D first gives A D E B C. D is then at 1, so B goes to
        // 2 and C to 3, ending as A D B C E.
        int at = FColDefs->IndexOf(anchor) + (toIndex > fromIndex ? 1 : 0);
        for (TSColDef* m : members)
            FColDefs->Move(FColDefs->IndexOf(m), at++);
        SetLeftCol(left);
    }
    TExtDrawGrid::ColumnMoved(fromIndex, toIndex);
}

// ---- layout files

QString TSGrid::LayoutSection() const
{
    const QString parentName
        = parentWidget() ? QString::fromLatin1(parentWidget()->metaObject()->className()) : QString();
    // The section depends on the parent's class and the grid's object name, so changing either
    // makes a saved layout unfindable. Without a parent the name starts with the dot.
    return parentName + u'.' + objectName();
}

void TSGrid::SaveLayout(const QString& fileName)
{
    // An existing file is loaded first so that the sections of other grids survive; only this
    // grid's section is emptied and rewritten.
    TIniFile ini = QFile::exists(fileName) ? TIniFile::Load(fileName) : TIniFile();
    const QString section = LayoutSection();
    ini.ClearSection(section);
    for (int i = 0; i < FColDefs->Count(); ++i) {
        TSColDef* def = FColDefs->Items(i);
        // The key is the definition's id and the order of lines is the column order. A value looks
        // like "Code,Name|Title|120|1": bound fields, caption, unzoomed width and visibility.
        ini.SetValue(section, QString::number(def->Id()),
            def->BindFields().join(u',') + u'|' + def->Caption() + u'|' + QString::number(def->Width()) + u'|'
                + (def->Visible() ? u'1' : u'0'));
    }
    ini.Save(fileName);
}

void TSGrid::LoadLayout(const QString& fileName)
{
    const TIniFile ini = TIniFile::Load(fileName);
    const QString section = LayoutSection();
    const QStringList keys = ini.Keys(section);
    auto toInt = [](const QString& text) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return value;
    };
    // Every line is read and checked before any definition changes, so a bad file leaves the
    // columns as they were.
    struct TLine {
        TSColDef* Def;
        QString Caption;
        int Width;
        bool Visible;
    };
    std::vector<TLine> lines;
    for (int i = 0; i < FColDefs->Count(); ++i) {
        // There must be at least one line for each present definition; further lines are ignored.
        if (i >= keys.size())
            throw Exception(QStringLiteral("Layout section \"%1\" has %2 of %3 lines")
                                .arg(section)
                                .arg(keys.size())
                                .arg(FColDefs->Count()));
        const int index = FColDefs->IndexOfColDefId(toInt(keys[i]));
        if (index < 0) {
            // An unknown id still takes a place in the list, so later lines keep the position they
            // had in the file.
            lines.push_back({nullptr, {}, 0, false});
            continue;
        }
        const QStringList parts = ini.Value(section, keys[i]).split(u'|');
        // The bound fields in the first part are not read back. A missing width or visibility
        // arrives as an empty text, which toInt rejects with an exception.
        lines.push_back(
            {FColDefs->Items(index), parts.value(1), toInt(parts.value(2)), toInt(parts.value(3)) != 0});
    }
    FColDefs->BeginUpdate();
    {
        const auto end = qScopeGuard([this] { FColDefs->EndUpdateQuiet(); });
        for (int i = 0; i < int(lines.size()); ++i) {
            const TLine& line = lines[size_t(i)];
            if (!line.Def)
                continue;
            // Lines are applied from the first position up, so placing one at i does not disturb
            // those already set before it.
            FColDefs->Move(FColDefs->IndexOf(line.Def), i);
            line.Def->SetCaption(line.Caption);
            line.Def->SetWidthQuiet(line.Width);
            line.Def->SetVisibleQuiet(line.Visible);
        }
    }
    // The inner block has ended the update by now. The quiet setters leave the rebuild to this
    // step; an unbound grid builds its columns when it gets a dataset.
    if (FDataSet) {
        FId = NextGridId();
        SetShowColumn();
    }
}

} // namespace grid
