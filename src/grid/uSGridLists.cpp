// The tree grid's view nodes, node lists, order-object list and selection list.
#include "uSGridLists.h"

#include "uMemoryPool.h"
#include "uSGrid.h"
#include "uSSDataSet_Row.h"

#include <algorithm>
#include <memory>

namespace grid {

namespace {

// The pool is built on the first call. Function-local statics are destroyed in reverse order of
// construction, so the time of that first call also decides when the pool goes away.
TSMemoryPool& NodePool()
{
    static TSMemoryPool pool(sizeof(TViewNodeData), 1000);
    return pool;
}

int64_t gLiveNodes = 0;

// A null row, or one whose object is not a TSBaseRowItem, is passed over silently. InsertViewNode
// raises the count and FreeNode lowers it, so each node accounts for one view of its row.
void ChangeViewCount(IBasicRow* row, bool up)
{
    if (TSBaseRowItem* item = row ? dynamic_cast<TSBaseRowItem*>(row->GetObject()) : nullptr) {
        if (up)
            item->IncViewCount();
        else
            item->DecViewCount();
    }
}

} // namespace

void PrepareViewNodePool()
{
    NodePool();
}

TViewNodeData* NewViewNode()
{
    void* block = NodePool().GetBlock();
    ++gLiveNodes;
    return new (block) TViewNodeData();
}

void FreeViewNode(TViewNodeData* node)
{
    // The block is raw pool memory, so the destructor has to be run by hand; it releases Obj. It
    // does not free Branch, which FreeNode detaches and clears first.
    node->~TViewNodeData();
    NodePool().FreeBlock(node);
    --gLiveNodes;
}

int64_t LiveViewNodeCount()
{
    return gLiveNodes;
}

// ---- TViewDataList

TViewDataList::~TViewDataList()
{
    Clear(nullptr);
}

TViewNodeData* TViewDataList::Get(int index) const
{
    if (index < 0 || index >= Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FNodes[size_t(index)];
}

// Only the node, its sibling links and the row's view count are handled here; the CountOfInheritor
// of the ancestors is left as it was. A negative index inserts at 0.
int TViewDataList::InsertViewNode(int index, TViewNodeData* parent, TViewNodeData** lastRoot, IBasicRow* row)
{
    TViewNodeData* node = NewViewNode();
    node->Obj = row;
    node->VParent = parent;
    if (index >= Count()) {
        FNodes.push_back(node);
        index = Count() - 1;
    } else {
        FNodes.insert(FNodes.begin() + std::max(index, 0), node);
        index = std::max(index, 0);
    }
    ChangeViewCount(row, true);
    if (lastRoot) {
        TViewNodeData* after = index + 1 < Count() ? FNodes[size_t(index + 1)] : nullptr;
        TIntf<IBasicRow> rowParent = row->GetParent();
        // The entry that follows is the next sibling only if both the row's parent and the view
        // parent agree. Inserting B at C's index between siblings A and C then gives A, B, C.
        // Otherwise B becomes the last child of its parent, or the last root when there is no
        // parent.
        if (after && after->Obj->GetParent() == rowParent && after->VParent == parent) {
            node->Prior = after->Prior;
            if (node->Prior)
                node->Prior->Next = node;
            after->Prior = node;
            node->Next = after;
        } else {
            TViewNodeData*& last = parent ? parent->LastChild : *lastRoot;
            node->Prior = last;
            if (last)
                last->Next = node;
            node->Next = nullptr;
            last = node;
        }
    }
    return index;
}

void TViewDataList::FreeNode(TViewNodeData* node, TViewList* viewList)
{
    // Selection, deletion count and view count all need the row, so they come before Obj is reset.
    // Clearing the branch with the same view list counts the hidden rows too: a collapsed node
    // with 3 rows in its branch adds 4 to the deletion count.
    if (viewList) {
        viewList->Owner()->SelectList()->Remove(node->Obj.Get());
        viewList->ObjList().IncDeleting();
    }
    ChangeViewCount(node->Obj.Get(), false);
    node->Obj.Reset();
    if (TViewDataList* branch = std::exchange(node->Branch, nullptr)) {
        branch->Clear(viewList);
        delete branch;
    }
    FreeViewNode(node);
}

void TViewDataList::DeleteRange(int from, int to, bool doFree, TViewList* viewList)
{
    if (from > to)
        return;
    // Both calls serve only as bounds checks, raising before anything has been changed.
    Get(from);
    Get(to);
    // The order-object list keeps a reference to the first row, so TOrderObjList::Delete can still
    // look for it after its node has been freed.
    if (viewList && doFree)
        viewList->ObjList().SetDeleteFrom(FNodes[size_t(from)]->Obj.Get());
    std::vector<TViewNodeData*> taken(FNodes.begin() + from, FNodes.begin() + to + 1);
    FNodes.erase(FNodes.begin() + from, FNodes.begin() + to + 1);
    if (doFree)
        for (TViewNodeData* node : taken)
            FreeNode(node, viewList);
}

void TViewDataList::Clear(TViewList* viewList)
{
    // The list is emptied before the first node is freed, so code reached from FreeNode does not
    // find half-freed entries in it.
    std::vector<TViewNodeData*> taken;
    taken.swap(FNodes);
    for (TViewNodeData* node : taken)
        FreeNode(node, viewList);
}

void TViewDataList::InsertNodes(int index, const TViewNodeData* const* nodes, int count)
{
    index = std::clamp(index, 0, Count());
    FNodes.insert(FNodes.begin() + index, const_cast<TViewNodeData* const*>(nodes),
        const_cast<TViewNodeData* const*>(nodes) + count);
}

// The range is not checked: from and count must lie within the list. The nodes in `out` then
// belong to the caller, who has to insert or free them.
void TViewDataList::TakeRange(int from, int count, std::vector<TViewNodeData*>& out)
{
    out.assign(FNodes.begin() + from, FNodes.begin() + from + count);
    FNodes.erase(FNodes.begin() + from, FNodes.begin() + from + count);
}

TViewDataList* TViewDataList::CreateBranch(int index)
{
    TViewNodeData* node = Get(index);
    if (!node->Branch)
        node->Branch = new TViewDataList();
    return node->Branch;
}

namespace {

// CountOfInheritor covers only rows in the same list. The walk stops at the first collapsed
// ancestor, because rows in its branch are not counted by it or by the nodes above it.
void AddToShownAncestors(TViewNodeData* node, int amount)
{
    for (TViewNodeData* p = node->VParent; p && !p->Branch; p = p->VParent)
        p->CountOfInheritor += amount;
}

} // namespace

int TViewDataList::Collapse(int index, bool recurse)
{
    if (index == -1) {
        int total = 0;
        // Count() is read anew on each pass because Collapse shortens the list. The descendants
        // have moved out, so i + 1 is the next node outside the collapsed subtree.
        for (int i = 0; i < Count(); ++i)
            total += Collapse(i, recurse);
        return total;
    }
    TViewNodeData* node = Get(index);
    const int n = node->CountOfInheritor;
    if (n > 0) {
        // With index 2 and 3 inheritors, entries 3 to 5 move into the branch. The branch is
        // attached before the recursion, so the nested calls stop their count changes at this node
        // and the ancestors lose the 3 just once, at the end.
        TViewDataList* branch = CreateBranch(index);
        branch->FNodes.assign(FNodes.begin() + index + 1, FNodes.begin() + index + 1 + n);
        FNodes.erase(FNodes.begin() + index + 1, FNodes.begin() + index + 1 + n);
        node->CountOfInheritor = 0;
        if (recurse)
            branch->Collapse(-1, true);
    }
    node->CountOfInheritor = 0;
    node->Obj->SetExpanded(false);
    AddToShownAncestors(node, -n);
    return n;
}

int TViewDataList::Expand(int index, bool recurse)
{
    if (index == -1) {
        int total = 0;
        for (int i = 0; i < Count();) {
            const int n = FNodes[size_t(i)]->Branch ? Expand(i, recurse) : 0;
            total += n;
            // Steps over the node and the rows just put in after it: an Expand that answers 4
            // moves i on by 5.
            i += n + 1;
        }
        return total;
    }
    TViewNodeData* node = Get(index);
    if (!node->Branch)
        return 0;
    std::unique_ptr<TViewDataList> branch(std::exchange(node->Branch, nullptr));
    if (recurse)
        branch->Expand(-1, true);
    const int n = branch->Count();
    FNodes.insert(FNodes.begin() + index + 1, branch->FNodes.begin(), branch->FNodes.end());
    // The nodes now belong to this list; left in the branch, they would be freed by its
    // destructor.
    branch->FNodes.clear();
    node->CountOfInheritor = n;
    node->Obj->SetExpanded(true);
    AddToShownAncestors(node, n);
    return n;
}

bool TViewDataList::FindRow(int index, IBasicRow* row, int& pos) const
{
    pos = -1;
    if (!row)
        return false;
    // For index 4 with 3 inheritors the search covers 5 to 7. With no inheritors the range is
    // empty and pos becomes 5, the place of a first child. An equal entry moves the upper bound
    // down, so the first of several equals is found.
    int low = 0, high = Count() - 1;
    if (index >= 0) {
        low = index + 1;
        high = index + Get(index)->CountOfInheritor;
    }
    bool found = false;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int order = CompareTreeOrder(FNodes[size_t(mid)]->Obj.Get(), row);
        if (order < 0)
            low = mid + 1;
        else {
            high = mid - 1;
            if (order == 0)
                found = true;
        }
    }
    pos = low;
    return found;
}

int TViewDataList::IndexToInsert(int index, IBasicRow* row) const
{
    int pos = -1;
    return FindRow(index, row, pos) ? -1 : pos;
}

IBasicRow* TViewDataList::GetNextSiblingObj(int index) const
{
    TViewNodeData* next = Get(index)->Next;
    return next ? next->Obj.Get() : nullptr;
}

// ---- TOrderObjList

void TOrderObjList::Clear()
{
    FList.clear();
    FInsertingIdx = -1;
    ResetDeleting();
}

void TOrderObjList::Add(IBasicRow* obj)
{
    // Only the first Add of a batch searches. If it finds slot 5, the next rows go to 6 and 7
    // without any comparison, so a batch must be consecutive rows in tree order. A search cut
    // short by a deleted row leaves -1, and the batch is appended.
    if (FInsertingIdx == -1)
        Find(obj, FInsertingIdx);
    if (FInsertingIdx < 0 || FInsertingIdx > Count())
        FInsertingIdx = Count();
    FList.insert(FList.begin() + FInsertingIdx, obj);
    ++FInsertingIdx;
}

bool TOrderObjList::Find(IBasicRow* obj, int& index) const
{
    int low = 0, high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int mid = (low + high) / 2;
        IBasicRow* m = FList[size_t(mid)];
        if (m->GetDeleted())
            return false;
        const int order = CompareTreeOrder(m, obj);
        if (order < 0)
            low = mid + 1;
        else {
            high = mid - 1;
            if (order == 0)
                found = true;
        }
    }
    index = low;
    return found;
}

void TOrderObjList::Delete()
{
    int index = -1;
    // A failed Find may have left an insertion index, which must not be used for erasing, so the
    // identity search overwrites it. From index 4 with a count of 3, entries 4 to 6 go; this
    // relies on the deleted rows being adjacent in the list.
    if (FDeleteFrom && FDelettingCount > 0 && !Find(FDeleteFrom.Get(), index)) {
        auto it = std::find(FList.begin(), FList.end(), FDeleteFrom.Get());
        index = it == FList.end() ? -1 : int(it - FList.begin());
    }
    if (index >= 0 && FDelettingCount > 0) {
        const int end = std::min(Count(), index + FDelettingCount);
        FList.erase(FList.begin() + index, FList.begin() + end);
    }
    ResetDeleting();
}

// ---- TSelectList

void TSelectList::RepaintRow(IBasicRow* obj)
{
    if (!FOwner || !FOwner->ViewList())
        return;
    // The position counts from the top row, hence the addition below; a negative one means there
    // is nothing to repaint.
    const int pos = FOwner->ViewList()->IndexOfVisibleItem(obj);
    if (pos >= 0)
        FOwner->InvalidateGridRow(FOwner->TopRow() + pos);
}

void TSelectList::AddItem(IBasicRow* obj)
{
    Add(obj);
    RepaintRow(obj);
}

void TSelectList::RemoveItem(IBasicRow* obj)
{
    Remove(obj);
    RepaintRow(obj);
}

bool TSelectList::RemoveLast()
{
    // Holds a reference to the row after it has left the list, for the repaint.
    TIntf<IBasicRow> row = RemoveLastRow();
    if (!row)
        return false;
    RepaintRow(row.Get());
    return true;
}

void TSelectList::Clear()
{
    if (ClearList()) {
        FLastStep.clear();
        if (FOwner)
            FOwner->viewport()->update();
    }
}

// ---- view options

void TViewOption::Assign(const TViewOption& source)
{
    // ItemClass and ItemClassDef are not copied either, so a copied option stays unbound until
    // BindItemClass runs.
    DefClassName = source.DefClassName;
    Option = source.Option;
}

TViewOption* TViewOptions::Add()
{
    // Each option is allocated separately, so the returned pointer stays valid when the vector
    // grows. It ends with Delete, Clear or Assign.
    FItems.push_back(std::make_unique<TViewOption>());
    return FItems.back().get();
}

void TViewOptions::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

void TViewOptions::Assign(const TViewOptions& source)
{
    // Without this test, assigning the list to itself would clear the source before copying.
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& item : source.FItems)
        Add()->Assign(*item);
}

void TViewOptions::BindItemClass(ISDataSet* dataSet)
{
    if (!dataSet)
        return;
    TIntf<ISClassList> classes = dataSet->GetClasses();
    if (!classes)
        return;
    for (const auto& item : FItems) {
        const int index = classes->IndexOfName(item->DefClassName);
        if (index >= 0)
            item->ItemClassDef = classes->GetItems(index);
    }
}

void TViewOptions::UnBind()
{
    for (const auto& item : FItems)
        item->ItemClassDef.Reset();
}

int TViewOptions::IndexOfItemClass(ISClass* cls) const
{
    for (int i = 0; i < Count(); ++i)
        if (cls && FItems[size_t(i)]->ItemClassDef.Get() == cls)
            return i;
    return -1;
}

int TViewOptions::IndexOfItemClass(const std::type_info& itemClass) const
{
    // Compares the type_info objects by value, since one type may have several of them at
    // different addresses.
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->ItemClass && *FItems[size_t(i)]->ItemClass == itemClass)
            return i;
    return -1;
}

} // namespace grid
