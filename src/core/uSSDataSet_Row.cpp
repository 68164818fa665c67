// The row tree: linking, insertion, the single deletion path, clearing, aggregated
// sub-rows, moves, numbering (local and global) and ancestry.
#include "uSSDataSet_Row.h"

#include "uLargeBlock.h"
#include "uSCommDef.h"
#include "uSSDataSet_DataSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Sets a runtime state for a scope and clears it on every exit.
class TRuntimeStateScope {
public:
    TRuntimeStateScope(TSBaseRowItem* row, TRowRuntimeState state)
        : FRow(row)
        , FState(state)
    {
        FRow->RuntimeStatesRef().Include(state);
    }
    ~TRuntimeStateScope() { FRow->RuntimeStatesRef().Exclude(FState); }
    TRuntimeStateScope(const TRuntimeStateScope&) = delete;
    TRuntimeStateScope& operator=(const TRuntimeStateScope&) = delete;

private:
    TSBaseRowItem* FRow;
    TRowRuntimeState FState;
};

TSDataSetState StateOf(const TCustomSDataSet* ds)
{
    return ds ? ds->State() : sdsNormal;
}

} // namespace

TSBaseRowItem* RowOfIntf(IBasicRow* row)
{
    return row ? dynamic_cast<TSBaseRowItem*>(row->GetObject()) : nullptr;
}

TSBaseRowItem::TSBaseRowItem(TSClass* classDef)
    : FClassDef(classDef)
{
    if (!classDef->Active())
        DataSetError(QStringLiteral("Class:%1 is NOT active!").arg(classDef->DefName()));
    FRuntimeStates = {rrtChildrenLoaded, rrtAggFieldsLoaded};
}

TSBaseRowItem::~TSBaseRowItem()
{
    if (FRefCount != 0)
        std::abort(); // freeing a referenced row: an invalid pointer operation
    // A linked child holds a reference on its parent, so a freed row has no children left.
    std::free(FChildren);
    delete[] FExtChildren;
}

#if defined(__SANITIZE_ADDRESS__)
#define TENVORA_ROWS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TENVORA_ROWS_FROM_HEAP 1
#endif
#endif

void* TSBaseRowItem::operator new(size_t bytes)
{
#ifdef TENVORA_ROWS_FROM_HEAP
    return ::operator new(bytes);
#else
    return small_slots::Allocate(bytes);
#endif
}

void TSBaseRowItem::operator delete(void* row, size_t bytes) noexcept
{
#ifdef TENVORA_ROWS_FROM_HEAP
    ::operator delete(row, bytes);
#else
    small_slots::Release(row, bytes);
#endif
}

int TSBaseRowItem::_Release()
{
    const int count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

TSBaseRowItem* TSBaseRowItem::TrunkParentObj() const
{
    if (IsExtChild())
        return FParent;
    return FParent ? FParent->TrunkParentObj() : nullptr;
}

QString TSBaseRowItem::HexId() const
{
    const int id = Id();
    return (id >= 0 ? QString::number(id, 16) : QString::number(uint32_t(id), 16)).toUpper();
}

void TSBaseRowItem::SetExpanded(bool value)
{
    TRowStates s = RowState();
    s.Set(rsExpanded, value);
    SetRowState(s);
}

void TSBaseRowItem::CompleteChildren()
{
    if (!FRuntimeStates.Has(rrtChildrenLoaded))
        LoadChildrenStubs(false);
}

void TSBaseRowItem::CompleteAggSlots()
{
    if (!FRuntimeStates.Has(rrtAggFieldsLoaded))
        LoadAggFieldsStubs(false);
}

int TSBaseRowItem::Count()
{
    if (FOwner && FOwner->State() != sdsSerializing)
        CompleteChildren();
    return FCount;
}

int TSBaseRowItem::AggFieldsCount()
{
    if (FOwner && FOwner->State() != sdsSerializing)
        CompleteAggSlots();
    return FExtCount;
}

void TSBaseRowItem::CheckChildIndex(int index) const
{
    if (index < 0 || index >= FCount)
        ListError("List index out of bounds (%1)", index);
}

TSBaseRowItem* TSBaseRowItem::GetChildrenObj(int index)
{
    CompleteChildren();
    CheckChildIndex(index);
    return FChildren[index];
}

TSBaseRowItem* TSBaseRowItem::GetExtChildren(int index) const
{
    return index >= 0 && index < FExtCount && FExtChildren ? FExtChildren[index] : nullptr;
}

TSBaseRowItem* TSBaseRowItem::GetAncestorOfLevel(int level)
{
    if (level < 1 || level > FLevel)
        return nullptr;
    TSBaseRowItem* row = this;
    while (row && row->FLevel > level)
        row = row->FParent;
    return row;
}

int TSBaseRowItem::IndexOfItem(const TSBaseRowItem* item) const
{
    if (!item || item->FParent != this || item->FIndex >= FCount || FChildren[item->FIndex] != item)
        return -1;
    return item->FIndex;
}

// ---- linking

void TSBaseRowItem::SetParentObj(TSBaseRowItem* parent)
{
    if (parent)
        parent->_AddRef();
    TSBaseRowItem* old = FParent;
    if (parent) {
        FParent = parent;
        FOwner = parent->FOwner;
        FLevel = uint16_t(parent->FLevel + 1);
    } else {
        FParent = nullptr;
        FOwner = nullptr;
    }
    if (old)
        old->_Release();
}

void TSBaseRowItem::ReserveChildren(int count)
{
    if (count > FCapacity)
        GrowChildren(count);
}

void TSBaseRowItem::GrowChildren(int atLeast)
{
    const int delta = FCapacity < 16 ? 4 : (FCapacity < 64 ? 8 : FCapacity / 4);
    const int capacity = std::max(FCapacity + delta, atLeast);
    auto* block
        = static_cast<TSBaseRowItem**>(std::realloc(FChildren, size_t(capacity) * sizeof(TSBaseRowItem*)));
    if (!block)
        throw std::bad_alloc();
    FChildren = block;
    FCapacity = capacity;
}

int TSBaseRowItem::InsertItem(
    int index, TSBaseRowItem* item, int globalIndex, std::optional<TRowStates> rowState)
{
    CheckUnlinked(item);
    TCustomSDataSet* ds = FOwner;
    const bool append = index < 0 || index >= FCount;
    if (append)
        index = FCount;
    if (FCount == FCapacity)
        GrowChildren();
    std::memmove(FChildren + index + 1, FChildren + index, size_t(FCount - index) * sizeof(TSBaseRowItem*));
    FChildren[index] = item;
    ++FCount;
    item->_AddRef();
    item->FIndex = index;
    if (append && StateOf(ds) == sdsSerializing && globalIndex >= 0)
        item->FGlobalIndex = globalIndex;
    item->SetParentObj(this);
    if (StateOf(ds) == sdsNormal || StateOf(ds) == sdsCachingForUpdate) {
        if (rowState)
            item->SetRowState(*rowState);
        if (ds)
            ds->DoItemInserted(item, index, false);
    }
    if (ds) {
        ++ds->FObjCount;
        ++item->FClassDef->FObjCount;
    }
    if (ds && ds->State() == sdsNormal) {
        ds->NotifyChildrenInserted(this, index);
        ds->DoAfterInsertItem(item, index, false);
    }
    return index;
}

void TSBaseRowItem::CheckUnlinked(TSBaseRowItem* item) const
{
    // A row in two places, or under itself, would break the counts and the tree.
    if (!item || item->FParent || item->FOwner || item == this)
        DataSetError(QStringLiteral("Row object is already in a tree!"));
}

void TSBaseRowItem::DetachItem(TSBaseRowItem* item, int index, bool isAgg)
{
    TCustomSDataSet* ds = FOwner;
    const TSDataSetState state = StateOf(ds);
    if (ds && (state == sdsNormal || state == sdsUnloading || state == sdsCachingForUpdate))
        ds->DoItemRemoved(item, index, isAgg);
    item->SetParentObj(nullptr);
    if (ds) {
        --ds->FObjCount;
        --item->FClassDef->FObjCount;
    }
}

// ---- deletion

void TSBaseRowItem::DoDeleteItem(int index)
{
    CheckChildIndex(index);
    TIntf<TSBaseRowItem> hold(FChildren[index]);
    TSBaseRowItem* child = hold.Get();
    TCustomSDataSet* ds = FOwner;
    if (ds && ds->State() == sdsNormal)
        ds->CheckDeleteItem(child, index);
    if (ds && !FRuntimeStates.Has(rrtClearing) && (ds->State() == sdsNormal || ds->State() == sdsUnloading))
        ds->NotifyRowRemoving(this, child, false);
    if (ds && ds->State() == sdsNormal && !ds->IsUndoRedoing()) {
        if (ds->BeforeRemoveItem)
            ds->BeforeRemoveItem(child);
        if (FClassDef->BeforeRemoveItem)
            FClassDef->BeforeRemoveItem(child);
    }
    int formerIndex = -1;
    {
        TRuntimeStateScope deleting(child, rrtDeleting);
        child->DoClearAll();
        if (child->GetDeleted())
            DataSetError(QStringLiteral("Row object recursive deleting!"));
        if (ds)
            ds->DoRemovingItem(child, child->FIndex, false);
        formerIndex = IndexOfItem(child);
        if (formerIndex < 0)
            return; // a hook took the row out already
        std::memmove(FChildren + formerIndex, FChildren + formerIndex + 1,
            size_t(FCount - formerIndex - 1) * sizeof(TSBaseRowItem*));
        --FCount;
        DetachItem(child, formerIndex, false);
        child->_Release();
        if (ds && ds->State() == sdsNormal)
            ds->DoAfterRemoveItem(this, child, formerIndex);
    }
}

void TSBaseRowItem::DoClearItems()
{
    TCustomSDataSet* ds = FOwner;
    if (StateOf(ds) == sdsNormal)
        CompleteChildren();
    if (ds && !FRuntimeStates.Has(rrtDeleting) && (ds->State() == sdsNormal || ds->State() == sdsUnloading))
        ds->NotifyChildrenHiding(this, false);
    TRuntimeStateScope clearing(this, rrtClearing);
    while (FCount > 0)
        DoDeleteItem(FCount - 1);
}

void TSBaseRowItem::DeleteAggSlot(int slot)
{
    TIntf<TSBaseRowItem> hold(FExtChildren[slot]);
    TSBaseRowItem* sub = hold.Get();
    TCustomSDataSet* ds = FOwner;
    if (ds && (ds->State() == sdsNormal || ds->State() == sdsUnloading))
        ds->NotifyRowRemoving(this, sub, false);
    TRuntimeStateScope deleting(sub, rrtDeleting);
    sub->DoClearAll();
    if (sub->GetDeleted())
        DataSetError(QStringLiteral("Row object recursive deleting!"));
    RemoveAggObj(slot);
}

void TSBaseRowItem::DoClearAggObj(TSBaseRowItem* aggObj)
{
    if (StateOf(FOwner) == sdsNormal)
        CompleteAggSlots();
    for (int slot = FExtCount - 1; slot >= 0; --slot)
        if (FExtChildren[slot] && (!aggObj || FExtChildren[slot] == aggObj))
            DeleteAggSlot(slot);
    if (!aggObj) {
        delete[] FExtChildren;
        FExtChildren = nullptr;
        FExtCount = 0;
    }
}

void TSBaseRowItem::DoClearAll()
{
    DoClearItems();
    DoClearAggObj(nullptr);
}

void TSBaseRowItem::RemoveAggObj(int aggIndex)
{
    TSBaseRowItem* sub = GetExtChildren(aggIndex);
    if (!sub)
        return;
    if (FOwner)
        FOwner->DoRemovingItem(sub, aggIndex, true);
    FExtChildren[aggIndex] = nullptr;
    DetachItem(sub, aggIndex, true);
    sub->_Release();
}

TSBaseRowItem* TSBaseRowItem::SetAggObj(int aggIndex, TSBaseRowItem* obj, std::optional<TRowStates> rowState)
{
    if (aggIndex < 0 || aggIndex >= FClassDef->AggFieldCount()
        || FClassDef->GetRowItemFields(aggIndex)->FieldKind() != sfkAggField) {
        FreeUnlinkedRow(obj);
        return nullptr;
    }
    if (!FExtChildren) {
        FExtCount = uint16_t(FClassDef->AggFieldCount());
        FExtChildren = new TSBaseRowItem*[FExtCount]();
    }
    if (FExtChildren[aggIndex]) {
        if (obj != FExtChildren[aggIndex])
            FreeUnlinkedRow(obj);
        return FExtChildren[aggIndex];
    }
    CheckUnlinked(obj);
    TCustomSDataSet* ds = FOwner;
    obj->_AddRef();
    FExtChildren[aggIndex] = obj;
    obj->FIndex = aggIndex;
    obj->SetParentObj(this);
    if (ds) {
        ++ds->FObjCount;
        ++obj->FClassDef->FObjCount;
    }
    if (rowState)
        obj->SetRowState(*rowState);
    if (ds && ds->State() == sdsNormal) {
        ds->DoItemInserted(obj, aggIndex, true);
        ds->DoAfterInsertItem(obj, aggIndex, true);
    }
    return obj;
}

TSBaseRowItem* TSBaseRowItem::AggObjOfField(TSRowField* field, bool create)
{
    if (!field || field->FieldKind() != sfkAggField)
        return nullptr;
    switch (field->FieldOption()) {
    case rfoData: {
        CompleteAggSlots();
        const int slot = field->AggIndex();
        if (slot < 0)
            return nullptr;
        if (create && !GetExtChildren(slot))
            NewAggObj(slot);
        return GetExtChildren(slot);
    }
    case rfoLookup:
        return field->GetLookupObj(this);
    default:
        return nullptr;
    }
}

TSClass* TSBaseRowItem::GetAggClass(TSRowField* field) const
{
    if (field->FieldAggClass())
        return field->FieldAggClass();
    if (FOwner && FOwner->DefaultAggFieldClass())
        return FOwner->DefaultAggFieldClass();
    DataSetError(QStringLiteral("FieldAggClass not Assigned:") + field->FieldName() + u'!');
}

// ---- public operations

void TSBaseRowItem::ClearItems()
{
    TCustomSDataSet* ds = FOwner;
    if (!ds || (ds->State() == sdsNormal && ds->ReadOnly()) || ds->IsUndoRedoing())
        return;
    bool canDel = true;
    ds->DoBeforeDeleteItem(this, true, canDel);
    if (canDel)
        DoClearItems();
}

void TSBaseRowItem::DeleteItem(int index)
{
    TCustomSDataSet* ds = FOwner;
    if (ds && (ds->IsUndoRedoing() || (ds->State() == sdsNormal && ds->ReadOnly())))
        return;
    TSBaseRowItem* child = GetChildrenObj(index);
    bool canDel = true;
    if (ds)
        ds->DoBeforeDeleteItem(child, false, canDel);
    if (canDel)
        DoDeleteItem(index);
}

int TSBaseRowItem::RemoveItem(TSBaseRowItem* item)
{
    const int index = IndexOfItem(item);
    if (index >= 0)
        DeleteItem(index);
    return index;
}

void TSBaseRowItem::ClearAggObj(TSBaseRowItem* aggObj)
{
    TCustomSDataSet* ds = FOwner;
    if (ds && (ds->IsUndoRedoing() || (ds->State() == sdsNormal && ds->ReadOnly())))
        return;
    bool canDel = true;
    if (ds)
        ds->DoBeforeDeleteItem(aggObj ? aggObj : this, false, canDel);
    if (canDel)
        DoClearAggObj(aggObj);
}

void TSBaseRowItem::ItemMoveTo(int fromIndex, int toIndex)
{
    if (FOwner && FOwner->IsUndoRedoing())
        return;
    DoItemMoveTo(fromIndex, toIndex);
}

void TSBaseRowItem::DoItemMoveTo(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    CompleteChildren();
    CheckChildIndex(toIndex);
    CheckChildIndex(fromIndex);
    DoBeforeItemMove(fromIndex, toIndex);
    TSBaseRowItem* child = FChildren[fromIndex];
    if (FOwner && FOwner->State() == sdsNormal)
        FOwner->NotifyRowRemoving(this, child, true);
    if (fromIndex < toIndex)
        std::memmove(
            FChildren + fromIndex, FChildren + fromIndex + 1, size_t(toIndex - fromIndex) * sizeof(child));
    else
        std::memmove(
            FChildren + toIndex + 1, FChildren + toIndex, size_t(fromIndex - toIndex) * sizeof(child));
    FChildren[toIndex] = child;
    TRowStates s = RowState();
    s.Exclude(rsIsSorted);
    SetRowState(s);
    DoAfterItemMove(fromIndex, toIndex);
    if (FOwner && FOwner->State() == sdsNormal)
        FOwner->NotifyChildrenInserted(this, toIndex);
}

// ---- numbering

void TSBaseRowItem::RenumberItems(int fromIndex, bool forceGlobal)
{
    fromIndex = std::max(fromIndex, 0);
    for (int i = fromIndex; i < FCount; ++i)
        FChildren[i]->FIndex = i;
    if (FParent && FClassDef->GlobalChildrenOrderNo() && (forceGlobal || !FClassDef->GCONSkipBlank()))
        RenumberGlobal(fromIndex, FClassDef->GCONSkipBlank());
}

void TSBaseRowItem::RenumberGlobal(int fromIndex, bool skipBlank)
{
    fromIndex = std::clamp(fromIndex, 0, FCount);
    auto lastGiven = [](TSBaseRowItem* row, int before) {
        for (int i = before - 1; i >= 0; --i)
            if (row->FChildren[i]->FGlobalIndex != -1)
                return row->FChildren[i]->FGlobalIndex;
        return -1;
    };
    int number = -1;
    if (FParent) {
        number = lastGiven(this, fromIndex);
        for (int s = FIndex - 1; s >= 0 && number == -1; --s)
            number = lastGiven(FParent->FChildren[s], FParent->FChildren[s]->FCount);
    }
    auto give = [&](TSBaseRowItem* child) {
        child->FGlobalIndex = skipBlank && child->RowState().Has(rsBlank) ? -1 : ++number;
    };
    for (int i = fromIndex; i < FCount; ++i)
        give(FChildren[i]);
    if (FParent && FParent->IndexOfItem(this) >= 0)
        for (int s = FIndex + 1; s < FParent->FCount; ++s)
            for (int i = 0; i < FParent->FChildren[s]->FCount; ++i)
                give(FParent->FChildren[s]->FChildren[i]);
}

bool TSBaseRowItem::IsDescendantOf(
    const TSBaseRowItem* ancestor, bool throughSubRows, const TSBaseRowItem** childOfAncestor) const
{
    const TSBaseRowItem* row = this;
    while (true) {
        if (!ancestor || ancestor->FLevel >= row->FLevel || !row->FParent)
            return false;
        if (!throughSubRows && row->IsExtChild())
            return false;
        if (row->FParent == ancestor) {
            if (childOfAncestor)
                *childOfAncestor = row;
            return true;
        }
        row = row->FParent;
    }
}

TSRowField* TSBaseRowItem::FieldByName(const QString& name) const
{
    TSRowField* field = FClassDef->GetFieldByName(name);
    if (!field)
        DataSetError(QStringLiteral("Field not Found: %1").arg(name));
    return field;
}

// ---- hooks with base behaviour

TSBaseRowItem* TSBaseRowItem::GetAncestorOf(TSClass*, bool)
{
    return nullptr;
}
TRowFormat* TSBaseRowItem::GetRowFormat(bool)
{
    return nullptr;
}

void TSBaseRowItem::UpdateRowHeight()
{
    if (FOwner)
        FOwner->UpdateRowHeight(this);
}

bool TSBaseRowItem::StreamRow(QIODevice&, bool)
{
    return false;
}
int TSBaseRowItem::LoadStubs(bool)
{
    return 0;
}
int TSBaseRowItem::LoadChildrenStubs(bool)
{
    return 0;
}
int TSBaseRowItem::LoadAggFieldsStubs(bool)
{
    return 0;
}
void TSBaseRowItem::DoAfterItemMove(int fromIndex, int toIndex)
{
    RenumberItems(std::min(fromIndex, toIndex), false);
}
void TSBaseRowItem::DoBeforeItemMove(int, int) { }
void TSBaseRowItem::DoBeforeResort() { }
void TSBaseRowItem::DoAfterResort()
{
    RenumberItems(0, false);
}
