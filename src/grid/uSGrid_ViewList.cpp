// The tree grid's view list: building the shown rows under the level parent(s), expanding and
// collapsing, finding rows, and following the dataset's notifications.
#include "uSGrid.h"

#include "uFlagScope.h"
#include "uSSDataSet_Row.h"
#include "uSSDataSet_Types.h"

#include <algorithm>

namespace grid {

namespace {

using platform::TFlagScope;

// A row that is not a TSBaseRowItem counts as shown nowhere, which makes FindAItem give up on it
// at once.
int ViewCountOf(IBasicRow* row)
{
    TSBaseRowItem* item = dynamic_cast<TSBaseRowItem*>(row->GetObject());
    return item ? item->ViewCount() : 0;
}

} // namespace

TViewList::TViewList(TSGrid* owner)
    : FOwner(owner)
    , FList(std::make_unique<TViewDataList>())
{
}

TViewList::~TViewList()
{
    FList->Clear(nullptr);
}

// The flat view skips this filter; AddRowWithSubtree asks OnFilterNoStructObj there instead.
bool TViewList::FilterObj(IBasicRow* row)
{
    bool accept = true;
    if (!FOwner->FShowWithoutStruct && FOwner->OnFilterObj)
        FOwner->OnFilterObj(row, accept);
    return accept;
}

// Asked once for a parent, before its children are looked at; a refusal leaves out all of them
// without calling FilterObj.
bool TViewList::ChildrenAccepted(IBasicRow* parent)
{
    bool accept = true;
    if (FOwner->OnFilterChildren)
        FOwner->OnFilterChildren(parent, accept);
    return accept;
}

// Strict matters only with a single level parent: then the row must be that parent or lie below
// it, while the loose form returns the parent unchecked. With several, the ancestor walk proves
// membership by itself.
IBasicRow* TViewList::GoverningLevelParent(IBasicRow* row, bool strict) const
{
    const TBucketBasicRowList& lps = FOwner->FLevelParents;
    if (lps.Count() == 0 || !row)
        return nullptr;
    IBasicRow* first = lps.Items(0);
    if (lps.Count() == 1) {
        if (strict && row != first && !row->DParentFrom(first))
            return nullptr;
        return first;
    }
    // With several level parents the row belongs to the nearest of its ancestors (or itself)
    // that is one of them; rows below a level parent may share its class.
    for (TIntf<IBasicRow> a(row); a; a = a->GetParent())
        if (lps.Exist(a.Get()))
            return a.Get();
    return nullptr;
}

// The levelParent output is filled even when the answer is false. A level parent itself is shown
// only if FLevelParentAsRoot is set.
bool TViewList::MayShow(IBasicRow* row, IBasicRow*& levelParent) const
{
    levelParent = GoverningLevelParent(row, true);
    if (!levelParent || row->GetDeleted())
        return false;
    if (row == levelParent)
        return FOwner->FLevelParentAsRoot;
    return true;
}

// Puts row at pos and, if it is expanded, its subtree right behind it in the same list; children
// of a collapsed row go into the node's Branch. An expanded row with two leaf children at pos 4
// fills 4 to 6, leaves pos at 7, returns 3 and adds 2 to its CountOfInheritor. Callers must pass
// the returned count to AddToAncestors for the nodes above.
int TViewList::AddRowWithSubtree(TViewDataList& list, int& pos, TViewNodeData* parentNode, IBasicRow* row)
{
    const bool flat = FOwner->FShowWithoutStruct;
    // A row refused here takes its whole subtree with it, because its children are not visited.
    if (flat && FOwner->OnFilterNoStructObj) {
        bool accept = true;
        FOwner->OnFilterNoStructObj(row, accept);
        if (!accept)
            return 0;
    }
    // In the flat view nodes get no parent and no last-root slot, which is why RemoveNode skips
    // unlinking there.
    const int index
        = list.InsertViewNode(pos, flat ? nullptr : parentNode, flat ? nullptr : &FVLastRoot, row);
    // The pointer is used again after the children are inserted, so nodes must keep their address
    // while the list grows.
    TViewNodeData* node = list.Get(index);
    FObjList.Add(row);
    pos = index + 1;
    int added = 1;
    if (FOwner->FShowOneLevel)
        return added;
    // The flat view ignores the expanded state and takes in every accepted descendant.
    if (flat || row->GetExpanded()) {
        if (ChildrenAccepted(row)) {
            const int n = row->GetCount();
            for (int i = 0; i < n; ++i) {
                TIntf<IBasicRow> child = row->GetItems(i);
                if (child && FilterObj(child.Get()))
                    added += AddRowWithSubtree(list, pos, node, child.Get());
            }
        }
        // The row itself is not its own inheritor, hence the minus one.
        if (!flat)
            node->CountOfInheritor += added - 1;
    } else if (row->GetCount() > 0 && ChildrenAccepted(row)) {
        const int n = row->GetCount();
        for (int i = 0; i < n; ++i) {
            TIntf<IBasicRow> child = row->GetItems(i);
            if (!child || !FilterObj(child.Get()))
                continue;
            // The Branch is created only for the first child that passes the filter. A row whose
            // children are all filtered out has none, and Expand then finds nothing to open.
            if (!node->Branch)
                node->Branch = new TViewDataList();
            int branchPos = node->Branch->Count();
            // The result is dropped on purpose: rows in a Branch are hidden and must not count as
            // added to the visible list.
            AddRowWithSubtree(*node->Branch, branchPos, node, child.Get());
        }
    }
    return added;
}

// Appends the rows of the current level parent behind whatever the list already holds, so a fresh
// view needs Clear first. If the level parent is missing or belongs to another dataset, nothing is
// added, but ViewChanged still brings the row count up to date.
void TViewList::Build()
{
    FObjList.Clear();
    int added = 0;
    ISDataSet* ds = FOwner->DataSet();
    IBasicRow* lp = FOwner->LevelParent();
    if (ds && ds->GetRootItem() && lp && lp->GetDataSet().Get() == ds) {
        FObjList.ResetInserting();
        int pos = Count();
        if (FOwner->FLevelParentAsRoot) {
            added = AddRowWithSubtree(*FList, pos, nullptr, lp);
        } else if (ChildrenAccepted(lp)) {
            const int n = lp->GetCount();
            for (int i = 0; i < n; ++i) {
                TIntf<IBasicRow> child = lp->GetItems(i);
                if (child && FilterObj(child.Get()))
                    added += AddRowWithSubtree(*FList, pos, nullptr, child.Get());
            }
        }
    }
    ViewChanged(0, added);
}

// Appends one more level parent's block behind the rows already shown; first marks where that
// block begins, so the rows above it need no full repaint.
void TViewList::AddLevelParentRows(IBasicRow* levelParent)
{
    const int first = Count();
    int pos = first, added = 0;
    FObjList.ResetInserting();
    if (FOwner->FLevelParentAsRoot) {
        added = AddRowWithSubtree(*FList, pos, nullptr, levelParent);
    } else if (ChildrenAccepted(levelParent)) {
        const int n = levelParent->GetCount();
        for (int i = 0; i < n; ++i) {
            TIntf<IBasicRow> child = levelParent->GetItems(i);
            if (child && FilterObj(child.Get()))
                added += AddRowWithSubtree(*FList, pos, nullptr, child.Get());
        }
    }
    ViewChanged(first, added);
}

// Brings the grid in line after added rows were inserted at view index first, which is grid row
// first + 1. It must run after the list has changed, since it reads the new Count and Items.
void TViewList::ViewChanged(int first, int added)
{
    TSGrid* g = FOwner;
    g->SetRowCount(Count() + 1);
    // The title can become a fixed row only once there is a row beneath it.
    if (g->FixedRows() == 0 && g->RowCount() > 1)
        g->SetFixedRows(1);
    if (added < 1) {
        g->InvalidateCell(g->FixedCols(), first + 1);
    } else {
        g->InvalidateFrom(first + 1);
        g->InvalidateCol(g->FixedCols());
        if (g->Row() == 0 && g->RowCount() > 1)
            g->SetCurrentRowQuiet(1);
        else if (g->Row() >= first + 1 && g->SelectedIntf() && g->Row() + added - 1 < Count()
            && Items(g->Row() + added - 1) == g->SelectedIntf())
            g->SetCurrentRowQuiet(g->Row() + added);
    }
    // If another record now lies under the cursor, it is recorded as current, so FSelected does
    // not keep naming the old one.
    const int row = g->Row();
    if (row >= 1 && row - 1 < Count() && Items(row - 1) != g->SelectedIntf())
        g->RecordCurrentCell(Items(row - 1), g->Col(), row);
}

// Empties the view but keeps the level parents. The last-root pointer and the selected row and
// field must go too, as they would otherwise outlive the nodes they belong to; one grid row
// remains for the title.
void TViewList::Clear()
{
    FList->Clear(this);
    FObjList.Clear();
    FVLastRoot = nullptr;
    TSGrid* g = FOwner;
    g->FSelectList->Clear();
    g->FSelectList->FLastStep.clear();
    g->SetRowCount(1);
    g->FSelField.Reset();
    g->FSelected.Reset();
    g->FRowIndex = -1;
    g->FSelColumn = -1;
    g->FHotBtnRow = -1;
    g->viewport()->update();
}

void TViewList::ClearAll(bool dropLevelParents)
{
    Clear();
    if (dropLevelParents) {
        FOwner->FLevelParents.ClearList();
        FOwner->UpdateLevelFrom();
    }
}

// CountOfInheritor counts only rows lying in the same list, so the walk stops at the first
// collapsed node. Adding 2 rows under C inside B inside A raises all three by 2; if B is
// collapsed, only C changes.
void TViewList::AddToAncestors(TViewNodeData* node, int amount)
{
    for (TViewNodeData* p = node; p && !p->Branch; p = p->VParent)
        p->CountOfInheritor += amount;
}

// A negative index expands the whole list. Otherwise the result is the number of rows that became
// visible, 0 if the node has no Branch.
int TViewList::Expand(int index, bool recurse)
{
    TSGrid* g = FOwner;
    if (index < 0) {
        const int n = FList->Expand(-1, recurse);
        g->SetRowCount(Count() + 1);
        g->InvalidateFrom(1);
        return n;
    }
    TViewNodeData* node = FList->Get(index);
    // This reference keeps the row alive while the editor closes and the handlers run.
    TIntf<IBasicRow> obj = node->Obj;
    int n = 0;
    if (node->Branch) {
        {
            TFlagScope expanding(g->FIsExpanding);
            g->HideInplaceEditor();
            // Closing the editor can commit text and so move rows. The index is checked again,
            // since expanding whatever now stands there would open the wrong node.
            if (index >= Count() || Items(index) != obj.Get())
                throw Exception(QStringLiteral("Expand Error:Item Changed!"));
            n = FList->Expand(index, recurse);
            g->SetRowCount(Count() + 1);
        }
        // Rows below the node move down by n: expanding index 4 by 3 rows takes the cursor from
        // row 8 to row 11.
        if (g->Row() > index + 1)
            g->SetCurrentRowQuiet(g->Row() + n);
        g->InvalidateFrom(index + 1);
    }
    // The event fires even when nothing was opened, so handlers must not take it as proof of new
    // rows.
    if (g->OnNodeExpandChanged)
        g->OnNodeExpandChanged(g, obj.Get(), index, true);
    return n;
}

// A negative index collapses the whole list without asking OnCollapseNode. For a single node the
// handler can veto, and the result is the number of rows hidden.
int TViewList::Collapse(int index, bool recurse)
{
    TSGrid* g = FOwner;
    if (index < 0) {
        const int n = FList->Collapse(-1, recurse);
        g->SetRowCount(Count() + 1);
        g->InvalidateFrom(1);
        if (g->RowCount() > 1)
            g->SetCurrentRowQuiet(1);
        return n;
    }
    TIntf<IBasicRow> obj = Items(index);
    bool canCollapse = true;
    if (g->OnCollapseNode)
        g->OnCollapseNode(g, obj.Get(), index, canCollapse);
    if (!canCollapse)
        return 0;
    int n = 0;
    // A Branch means the node is already collapsed.
    if (!FList->Get(index)->Branch) {
        // Read before the row count shrinks, because that may move the cursor by itself.
        const int current = g->Row();
        {
            TFlagScope collapsing(g->FIsCollapsing);
            g->HideInplaceEditor();
            if (index >= Count() || Items(index) != obj.Get())
                throw Exception(QStringLiteral("Collapse Error:Item Changed! "));
            n = FList->Collapse(index, recurse);
            g->SetRowCount(Count() + 1);
        }
        g->InvalidateFrom(index + 1);
        // A cursor inside the hidden rows lands on the collapsed row, one below them moves up. For
        // index 4 and n = 3, row 7 becomes 5 and row 10 becomes 7.
        if (n > 0 && current > index + 1)
            g->SetCurrentRowQuiet(std::max(index + 1, current - n));
    }
    if (g->OnNodeExpandChanged)
        g->OnNodeExpandChanged(g, obj.Get(), index, false);
    return n;
}

// On success list and index name the node, which may sit in a collapsed Branch. A miss in the tree
// search returns the place where the item would belong, while the early exits leave list null and
// index -1. If given, path collects the collapsed nodes passed on the way down.
bool TViewList::FindAItem(
    IBasicRow* item, TViewDataList*& list, bool onlyVisible, int& index, std::vector<TBranchParamData>* path)
{
    list = nullptr;
    index = -1;
    if (!item || ViewCountOf(item) == 0 || item->GetDeleted())
        return false;
    IBasicRow* lp = GoverningLevelParent(item, false);
    if (!lp || (lp == item && !FOwner->FLevelParentAsRoot))
        return false;
    if (onlyVisible) {
        const int first = std::max(0, FOwner->TopRow() - 1);
        // One row more than VisibleRowCount is covered, to include a partly visible last row: with
        // TopRow 1 and 10 visible rows, indexes 0 to 10 are searched.
        const int last = std::min(Count() - 1, FOwner->TopRow() - 1 + FOwner->VisibleRowCount());
        for (int i = first; i <= last; ++i)
            if (Items(i) == item) {
                list = FList.get();
                index = i;
                return true;
            }
        return false;
    }
    // The flat list has no tree order for FindRow to work with, so it is scanned.
    if (FOwner->FShowWithoutStruct) {
        for (int i = 0; i < Count(); ++i)
            if (Items(i) == item) {
                list = FList.get();
                index = i;
                return true;
            }
        return false;
    }
    TViewDataList* current = FList.get();
    for (;;) {
        int pos = -1;
        if (current->FindRow(-1, item, pos)) {
            list = current;
            index = pos;
            return true;
        }
        // FindRow missed, but pos tells where the item would stand. If it is hidden in this list,
        // the node just before pos must be its collapsed ancestor, so the search goes on in that
        // node's Branch.
        if (pos > 0) {
            TViewNodeData* before = current->Get(pos - 1);
            if (before->Branch && item->ParentFrom(before->Obj.Get())) {
                if (path)
                    path->push_back({current, pos - 1});
                current = before->Branch;
                continue;
            }
        }
        list = current;
        index = pos;
        return false;
    }
}

// Gives an index only for rows in the visible list; a row inside a collapsed Branch yields -1
// because it has no grid row.
int TViewList::FindAItem(IBasicRow* row)
{
    TViewDataList* list = nullptr;
    int index = -1;
    return FindAItem(row, list, false, index) && list == FList.get() ? index : -1;
}

// Finds the list, the parent node and the position for a row about to be added. False means the
// row has no place in the view or is already there, which keeps duplicates out. The parentIndex
// output is set only if the parent itself is visible.
bool TViewList::InsertPosition(
    IBasicRow* row, TViewDataList*& list, TViewNodeData*& parentNode, int& parentIndex, int& pos)
{
    TIntf<IBasicRow> parent = row->GetParent();
    parentNode = nullptr;
    parentIndex = -1;
    // A level parent that is not shown has no node, so its children stand at the top of the main
    // list with no parent node.
    if (parent && FOwner->FLevelParents.Exist(parent.Get()) && !FOwner->FLevelParentAsRoot) {
        list = FList.get();
        return !FList->FindRow(-1, row, pos);
    }
    if (FOwner->FShowOneLevel || !parent)
        return false;
    TViewDataList* parentList = nullptr;
    int index = -1;
    if (!FindAItem(parent.Get(), parentList, false, index))
        return false;
    TViewNodeData* node = parentList->Get(index);
    // A collapsed parent with no shown children gets an empty Branch, so the new child is stored
    // hidden instead of appearing beneath a closed row.
    if (!node->Branch && !parent->GetExpanded() && node->CountOfInheritor == 0)
        parentList->CreateBranch(index);
    parentNode = node;
    if (parentList == FList.get())
        parentIndex = index;
    if (node->Branch) {
        list = node->Branch;
        return !list->FindRow(-1, row, pos);
    }
    list = parentList;
    // The parent is expanded, so its children follow it in the same list and the search starts
    // from its index.
    return !list->FindRow(index, row, pos);
}

// The result also counts a row that went into a hidden Branch, so it does not tell how many grid
// rows appeared.
int TViewList::AddRowAt(IBasicRow* row)
{
    TViewDataList* list = nullptr;
    TViewNodeData* parentNode = nullptr;
    int parentIndex = -1, pos = -1;
    if (!InsertPosition(row, list, parentNode, parentIndex, pos))
        return 0;
    // AddRowWithSubtree moves pos past the new rows, so the start has to be kept for ViewChanged.
    const int first = pos;
    FObjList.ResetInserting();
    const int added = AddRowWithSubtree(*list, pos, parentNode, row);
    AddToAncestors(parentNode, added);
    if (list == FList.get())
        ViewChanged(first, added);
    else if (parentIndex >= 0)
        FOwner->InvalidateCell(FOwner->FixedCols(), parentIndex + 1);
    return added;
}

void TViewList::ChildInserted(IBasicRow* parent, int index)
{
    IntfSafeCall(IViewListIid(), [&] {
        if (FOwner->FShowWithoutStruct || !parent)
            return;
        TIntf<IBasicRow> child = parent->GetItems(index);
        IBasicRow* lp = nullptr;
        if (!child || !MayShow(child.Get(), lp))
            return;
        // With two or more level parents that are not shown as roots, a child directly beneath one
        // of them is not added here.
        if (FOwner->FLevelParents.Count() >= 2 && FOwner->FLevelParents.Exist(parent)
            && !FOwner->FLevelParentAsRoot)
            return;
        if (!ChildrenAccepted(parent) || !FilterObj(child.Get()))
            return;
        AddRowAt(child.Get());
    });
}

// Takes the node out of its sibling chain; it must run while the node still exists. The last
// pointer lives in the parent or, for top rows, in FVLastRoot, and one reference serves both.
void TViewList::UnlinkNode(TViewNodeData* node)
{
    if (node->Prior)
        node->Prior->Next = node->Next;
    if (node->Next)
        node->Next->Prior = node->Prior;
    TViewNodeData*& last = node->VParent ? node->VParent->LastChild : FVLastRoot;
    if (last == node)
        last = node->Prior;
    node->Prior = node->Next = nullptr;
}

// Removes a node with its visible subtree and returns the number of entries taken from list. It
// leaves the cursor alone; callers use KeepCurrentAfterRemoval for that.
int TViewList::RemoveNode(TViewDataList& list, int index)
{
    FOwner->HideInplaceEditor();
    TViewNodeData* node = list.Get(index);
    // Read now, because the node is gone once DeleteRange has run.
    TViewNodeData* parent = node->VParent;
    if (!FOwner->FShowWithoutStruct)
        UnlinkNode(node);
    // The subtree lies directly behind its node, so the block is contiguous: index 3 with 4
    // inheritors removes entries 3 to 7.
    const int n = 1 + node->CountOfInheritor;
    // FObjList is told before and after the range is deleted; the three calls belong together in
    // this order.
    FObjList.ResetDeleting();
    list.DeleteRange(index, index + n - 1, true, this);
    FObjList.Delete();
    AddToAncestors(parent, -n);
    if (&list == FList.get()) {
        if (FOwner->FHotBtnRow >= index + 1 && FOwner->FHotBtnRow <= index + n)
            FOwner->FHotBtnRow = -1;
        FOwner->SetRowCount(Count() + 1);
        FOwner->FSelectList->FLastStep.clear();
        FOwner->InvalidateFrom(index + 1);
        FOwner->InvalidateCol(FOwner->FixedCols());
    }
    return n;
}

// Here first is a view index, while current is the grid row held before the removal. A cursor
// above the block stays, one inside goes to the row just above it, one below moves up by count.
// With first 4 and count 3, row 6 becomes 4 and row 10 becomes 7.
void TViewList::KeepCurrentAfterRemoval(int first, int count, int current)
{
    TSGrid* g = FOwner;
    if (current - 1 < first)
        return;
    int target;
    // Grid row first is view index first - 1, the entry above the block. If the block was at the
    // top, the new first row is taken, or 0 when the view is empty.
    if (current - 1 < first + count)
        target = first > 0 ? first : (Count() > 0 ? 1 : 0);
    else
        target = current - count;
    if (target >= 1 && target < g->RowCount())
        g->SetCurrentRowQuiet(target);
    else {
        // No row is left to stand on, so the references to the removed record are released.
        g->FSelected.Reset();
        g->FSelField.Reset();
        g->FRowIndex = -1;
    }
}

// Must run while child still hangs under its parent, since the ancestor tests and FindAItem depend
// on that. Returns the number of grid rows that disappeared, so 0 for a child in a collapsed
// Branch.
int TViewList::ChildRemoving(IBasicRow* parent, IBasicRow* child, IBasicRow* levelParent, bool moving)
{
    return IntfSafeCall(IViewListIid(), [&]() -> int {
        if (FOwner->FShowWithoutStruct || !child)
            return 0;
        IBasicRow* lp = levelParent ? levelParent : GoverningLevelParent(child, false);
        if (FOwner->FLevelParents.Count() >= 2
            && (!lp || lp == child || (lp == parent && !FOwner->FLevelParentAsRoot)))
            return 0;
        if (!lp)
            return 0;
        // If the level parent or one of its ancestors goes, nothing in the view remains valid and
        // the level parents are dropped too. A mere move keeps the view.
        if ((lp == child || lp->ParentFrom(child)) && !moving) {
            const int count = Count();
            ClearAll(true);
            return count;
        }
        if (!child->DParentFrom(lp) || ViewCountOf(child) == 0)
            return 0;
        TViewDataList* list = nullptr;
        int index = -1;
        if (!FindAItem(child, list, false, index))
            return 0;
        // Taken before RemoveNode, which shrinks the row count and may shift the cursor.
        const int current = FOwner->Row();
        const int n = RemoveNode(*list, index);
        ISDataSet* ds = FOwner->DataSet();
        const int state = ds ? ds->GetState() : -1;
        // In other dataset states the rows are removed, but the cursor is left where it is.
        if (state == sdsNormal || state == sdsUnloading) {
            if (list == FList.get()) {
                KeepCurrentAfterRemoval(index, n, current);
            } else if (parent) {
                const int parentIndex = FindAItem(parent);
                if (parentIndex >= 0)
                    FOwner->InvalidateCell(FOwner->FixedCols(), parentIndex + 1);
            }
        }
        return list == FList.get() ? n : 0;
    });
}

// Removes everything beneath a node but keeps the node. An expanded node loses the entries behind
// it; a collapsed one has its Branch emptied and returns 0, as no grid row vanished.
int TViewList::RemoveChildrenOf(TViewDataList& list, int index)
{
    TViewNodeData* node = list.Get(index);
    int n = 0;
    if (node->CountOfInheritor > 0) {
        // Saved first, because AddToAncestors below starts at this node and brings its count down
        // to 0.
        n = node->CountOfInheritor;
        const int current = FOwner->Row();
        FOwner->HideInplaceEditor();
        FObjList.ResetDeleting();
        list.DeleteRange(index + 1, index + n, true, this);
        FObjList.Delete();
        AddToAncestors(node, -n);
        // The former last child has been deleted, so the pointer must not survive it.
        node->LastChild = nullptr;
        if (&list == FList.get()) {
            FOwner->SetRowCount(Count() + 1);
            FOwner->FSelectList->FLastStep.clear();
            FOwner->InvalidateFrom(index + 1);
            KeepCurrentAfterRemoval(index + 1, n, current);
        }
    } else if (node->Branch && node->Branch->Count() > 0) {
        FObjList.ResetDeleting();
        node->Branch->DeleteRange(0, node->Branch->Count() - 1, true, this);
        FObjList.Delete();
        node->LastChild = nullptr;
    }
    return n;
}

int TViewList::ChildrenClearing(IBasicRow* row, bool resorting, bool allLevels)
{
    return IntfSafeCall(IViewListIid(), [&]() -> int {
        IBasicRow* lp = FOwner->LevelParent();
        if (!lp || !row)
            return 0;
        // For a level parent shown as root, its own row stays and only the rows beneath go. If it
        // is not shown, the whole view is emptied, but the level parents are kept so that the view
        // can be refilled.
        if (FOwner->FLevelParents.Exist(row)) {
            if (FOwner->FLevelParentAsRoot) {
                TViewDataList* list = nullptr;
                int index = -1;
                return FindAItem(row, list, false, index) ? RemoveChildrenOf(*list, index) : 0;
            }
            const int count = Count();
            ClearAll(false);
            return count;
        }
        if (row->DParentFrom(lp)) {
            TViewDataList* list = nullptr;
            int index = -1;
            return FindAItem(row, list, false, index) ? RemoveChildrenOf(*list, index) : 0;
        }
        const bool ancestor = allLevels ? lp->ParentFrom(row) : lp->DParentFrom(row);
        // Clearing above the level parent removes it as well, so the view lets go of it. During a
        // resort the same rows return, and the view is left as it is.
        if (ancestor && !resorting) {
            const int count = Count();
            ClearAll(true);
            return count;
        }
        return 0;
    });
}

// Adds the children of row back after a reload and counts on their old entries being gone, as
// ChildrenClearing leaves them.
void TViewList::ChildrenReloaded(IBasicRow* row)
{
    IntfSafeCall(IViewListIid(), [&] {
        IBasicRow* lp = FOwner->LevelParent();
        if (FOwner->FShowWithoutStruct || !lp || !row)
            return;
        if (!FOwner->FLevelParents.Exist(row) && !row->DParentFrom(lp))
            return;
        if (!ChildrenAccepted(row))
            return;
        FOwner->HideInplaceEditor();
        TViewDataList* list = nullptr;
        TViewNodeData* parentNode = nullptr;
        int parentIndex = -1, pos = -1, first = -1, added = 0;
        FObjList.ResetInserting();
        const int n = row->GetCount();
        for (int i = 0; i < n; ++i) {
            TIntf<IBasicRow> child = row->GetItems(i);
            if (!child || !FilterObj(child.Get()))
                continue;
            // The place is worked out once, for the first accepted child; the others follow
            // because each insert moves pos on. If that first child is already in the view, the
            // whole reload is dropped.
            if (!list) {
                if (!InsertPosition(child.Get(), list, parentNode, parentIndex, pos))
                    return;
                first = pos;
            }
            added += AddRowWithSubtree(*list, pos, parentNode, child.Get());
        }
        if (!list)
            return;
        // The ancestors are raised once by the total, since AddRowWithSubtree updates only the
        // nodes it creates.
        AddToAncestors(parentNode, added);
        if (list == FList.get())
            ViewChanged(first, added);
        else if (parentIndex >= 0)
            FOwner->InvalidateCell(FOwner->FixedCols(), parentIndex + 1);
    });
}

// Compares whether the row may be shown now with whether it is in the view, and adds or removes it
// only if the two differ. Hidden entries in a Branch count as present.
void TViewList::RefilterRow(IBasicRow* row)
{
    IntfSafeCall(IViewListIid(), [&] {
        if (!row || FOwner->FShowWithoutStruct)
            return;
        IBasicRow* lp = nullptr;
        bool may = MayShow(row, lp);
        TIntf<IBasicRow> parent = row->GetParent();
        // The level parent itself is exempt from the filters, as it is in Build.
        if (may && parent && row != lp)
            may = ChildrenAccepted(parent.Get()) && FilterObj(row);
        TViewDataList* list = nullptr;
        int index = -1;
        const bool present = FindAItem(row, list, false, index);
        if (may && !present) {
            AddRowAt(row);
        } else if (!may && present && FOwner->LevelParent()) {
            const int current = FOwner->Row();
            const int n = RemoveNode(*list, index);
            if (list == FList.get())
                KeepCurrentAfterRemoval(index, n, current);
        }
    });
}

void TViewList::RowHeightChanged(int visibleIndex)
{
    IntfSafeCall(IViewListIid(), [&] {
        // Zero drops the stored height before the grid updates the row; visibleIndex must name an
        // existing entry.
        FList->Get(visibleIndex)->Height = 0;
        FOwner->UpdateRowHeight(visibleIndex + 1);
    });
}

// A null class resets every row. Branches are visited too, so that rows do not come back with an
// outdated height when their parent is expanded.
void TViewList::ResetHeights(TViewDataList& list, ISClass* cls)
{
    for (int i = 0; i < list.Count(); ++i) {
        TViewNodeData* node = list.Get(i);
        if (!cls || node->Obj->GetSClass().Get() == cls)
            node->Height = 0;
        if (node->Branch)
            ResetHeights(*node->Branch, cls);
    }
}

void TViewList::ResetClassRowHeights(ISClass* cls)
{
    IntfSafeCall(IViewListIid(), [&] {
        ResetHeights(*FList, cls);
        FOwner->RowHeightsChanged();
        FOwner->viewport()->update();
    });
}

void TSGrid::ResetAllRowHeights(ISClass* cls)
{
    // The title height is reset whatever class is given.
    FTitleHeight = 0;
    FViewList->ResetClassRowHeights(cls);
}

// The result counts from the top visible row, not from the start of the view: with TopRow 11, the
// item at index 12 gives 2.
int TViewList::IndexOfVisibleItem(IBasicRow* item) const
{
    const int top = FOwner->TopRow();
    if (top == 0)
        return -1;
    const int last = std::min(Count() - 1, top - 1 + FOwner->VisibleRowCount());
    for (int i = top - 1; i <= last; ++i)
        if (Items(i) == item)
            return i - (top - 1);
    return -1;
}

// Finds the first shown row whose parent is the given one, not the parent's own position. A null
// argument matches rows without a parent.
int TViewList::IndexOfParent(IBasicRow* parent) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->GetParent().Get() == parent)
            return i;
    return -1;
}

int TViewList::IndexOfGrandPa(IBasicRow* grandPa) const
{
    for (int i = 0; i < Count(); ++i) {
        TIntf<IBasicRow> parent = Items(i)->GetParent();
        if (parent && parent->GetParent().Get() == grandPa)
            return i;
    }
    return -1;
}

// Follows the sibling link, so the subtree lying between two siblings is skipped. The returned
// pointer is borrowed from the node, and fromIndex must be valid.
IBasicRow* TViewList::FindNextSibling(int fromIndex) const
{
    TViewNodeData* next = FList->Get(fromIndex)->Next;
    return next ? next->Obj.Get() : nullptr;
}

IBasicRow* TViewList::FindPriorSibling(int fromIndex) const
{
    TViewNodeData* prior = FList->Get(fromIndex)->Prior;
    return prior ? prior->Obj.Get() : nullptr;
}

} // namespace grid
