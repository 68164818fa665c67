// Cached updates of the file-backed database: a deep copy of a row is edited under the caching
// utility node and later applied back to its source rows through the normal edit path, or dropped.
#include "uSFDataSet.h"

#include <algorithm>

namespace {

TSFRowItem* SFRow(IInterface* intf)
{
    return static_cast<TSFRowItem*>(RowOfIntf(static_cast<IBasicRow*>(intf)));
}

TSFRowItem* SourceOf(const TDualInterfaceList& pairs, TSBaseRowItem* copy)
{
    return SFRow(pairs.Items2(static_cast<IBasicRow*>(copy)));
}

// Runs the base state sdsCachingForUpdate for the life of the scope.
class TCachingScope {
public:
    explicit TCachingScope(TCustomSDataSet& ds)
        : FDataSet(ds)
    {
        FDataSet.SetCachingForUpdate(true);
    }
    ~TCachingScope() { FDataSet.SetCachingForUpdate(false); }
    TCachingScope(const TCachingScope&) = delete;
    TCachingScope& operator=(const TCachingScope&) = delete;

private:
    TCustomSDataSet& FDataSet;
};

// Applies one copy: the targets of the copy rows are the pairs' sources, extended by the rows
// this apply creates.
class TCacheApplier {
public:
    TCacheApplier(TUtilityNode* node, TDualInterfaceList& pairs, TSFRowItem* applyTo)
        : FNode(node)
        , FPairs(pairs)
        , FApplyTo(applyTo)
    {
    }

    // Values and new rows, each row before its sub-rows and the sub-rows before the children.
    void ApplyValues(TSFRowItem* copy)
    {
        TSFRowItem* target = ApplyRow(copy);
        if (!target)
            return;
        for (int i = 0; i < copy->ClassDef()->AggFieldCount(); ++i)
            if (auto* sub = static_cast<TSFRowItem*>(copy->GetExtChildren(i)))
                ApplyValues(sub);
        for (int i = 0; i < copy->CountLoaded(); ++i)
            ApplyValues(copy->GetChildren(i));
    }

    // Removes every source whose copy was deleted, parents before their descendants (which
    // leave the tree with them).
    void RemoveDeletedSources(TSFDataSet* ds)
    {
        std::vector<TIntf<TSFRowItem>> doomed;
        for (int i = 0; i < FPairs.Count(); ++i) {
            TSFRowItem* copy = SFRow(FPairs.Items1(i));
            TSFRowItem* source = SourceOf(FPairs, copy);
            if (copy && source && copy->Deleted())
                doomed.emplace_back(source);
        }
        std::stable_sort(doomed.begin(), doomed.end(),
            [](const TIntf<TSFRowItem>& a, const TIntf<TSFRowItem>& b) { return a->Level() < b->Level(); });
        for (const TIntf<TSFRowItem>& source : doomed) {
            TSFRowItem* parent = source->SFParent();
            if (source->Owner() != ds || !parent || source->Deleted())
                continue;
            if (source->IsExtChild())
                parent->ClearAggObj(source.Get());
            else
                parent->RemoveItem(source.Get());
            if (source->Deleted())
                ++FCount;
        }
    }

    // Gives the sources of `copy`'s children the copy's order, then does the same below.
    void ApplyOrder(TSFRowItem* copy)
    {
        TSFRowItem* target = SourceOf(FPairs, copy);
        int position = 0;
        for (int i = 0; i < copy->CountLoaded(); ++i) {
            TSFRowItem* child = copy->GetChildren(i);
            TSFRowItem* source = SourceOf(FPairs, child);
            if (!source)
                continue;
            if (target && source->SFParent() == target && position < target->CountLoaded()) {
                if (source->Index() != position) {
                    target->ItemMoveTo(source->Index(), position);
                    ++FCount;
                }
                ++position;
            }
            ApplyOrder(child);
        }
        for (int i = 0; i < copy->ClassDef()->AggFieldCount(); ++i)
            if (auto* sub = static_cast<TSFRowItem*>(copy->GetExtChildren(i)))
                ApplyOrder(sub);
    }

    int Count() const { return FCount; }

private:
    // The target of one copy row with its values given, or null when the row's subtree has
    // no target (a blank copy of an existing row still leads to its source).
    TSFRowItem* ApplyRow(TSFRowItem* copy)
    {
        TSFRowItem* source = SourceOf(FPairs, copy);
        if (source && source->Owner() != FNode->Owner())
            return nullptr; // removed from the tree meanwhile: nothing below it is applied
        const bool blank = copy->RowState().Has(rsBlank);
        if (source && (blank || !copy->RuntimeStates().Has(rrtEdited)))
            return source;
        if (!source && !blank && !copy->RuntimeStates().Has(rrtEdited))
            return nullptr;
        TSFRowItem* target = source ? source : CreateTarget(copy);
        if (!target)
            return nullptr;
        target->Assign(copy);
        ++FCount;
        return target;
    }

    // A new row for a copy row without source: appended under ApplyTo for the copy itself,
    // else in the same slot or at the copy's index under its parent's target.
    TSFRowItem* CreateTarget(TSFRowItem* copy)
    {
        TSFRowItem* copyParent = copy->SFParent();
        TSFRowItem* parent = copyParent == FNode ? FApplyTo : SourceOf(FPairs, copyParent);
        if (!parent)
            return nullptr;
        TSFRowItem* target = nullptr;
        if (copy->IsExtChild()) {
            target = static_cast<TSFRowItem*>(parent->NewAggObj(copy->Index()));
        } else {
            TRowStates states = copy->RowState();
            states.Exclude(rsCachedObj);
            const int index = copyParent == FNode ? -1 : copy->Index();
            target = static_cast<TSFRowItem*>(parent->NewItem(index, copy->ClassDef(), states));
            if (!copyParent->IsSorted() && parent->IsSorted()) {
                TRowStates parentStates = parent->RowState();
                parentStates.Exclude(rsIsSorted);
                parent->SetRowState(parentStates);
            }
        }
        if (target)
            FPairs.DualAddItem(static_cast<IBasicRow*>(copy), static_cast<IBasicRow*>(target));
        return target;
    }

    TUtilityNode* FNode;
    TDualInterfaceList& FPairs;
    TSFRowItem* FApplyTo;
    int FCount = 0;
};

} // namespace

// ---- the utility nodes

void TSFDataSet::SetUtilityNode(TSFRowItem* nodeForGettingObj, TSFRowItem* nodeForCacheUpdate)
{
    const auto ownNode = [this](TSFRowItem* row) {
        auto* node = dynamic_cast<TUtilityNode*>(row);
        return node && Active() && node->Owner() == this ? node : nullptr;
    };
    TUtilityNode* caching = ownNode(nodeForCacheUpdate);
    if (caching != FUtilityNodeForCaching.Get()) {
        for (auto it = FCachedCopies.begin(); it != FCachedCopies.end();)
            CancelCacheUpdate(const_cast<TSFRowItem*>((it++)->first));
        FCachedCopies.clear();
    }
    FUtilityNodeForGetting = ownNode(nodeForGettingObj);
    FUtilityNodeForCaching = caching;
}

TSFRowItem* TSFDataSet::AddUtilityRow(TSFClass* cls)
{
    TSFRowItem* root = Active() && !ReadOnly() ? SFRoot() : nullptr;
    if (!root || !cls)
        return nullptr;
    return static_cast<TSFRowItem*>(root->NewItem(-1, cls, {rsExpanded, rsUtilityRow}));
}

TUtilityNode* TSFDataSet::CachingNode() const
{
    TUtilityNode* node = FUtilityNodeForCaching.Get();
    return node && Active() && node->Owner() == this ? node : nullptr;
}

void TSFDataSet::ReleaseCachedUpdates()
{
    FCachedCopies.clear();
    FUtilityNodeForGetting.Reset();
    FUtilityNodeForCaching.Reset();
}

// ---- beginning, applying and dropping copies

TSFRowItem* TSFDataSet::BeginCacheUpdate(TSFRowItem* obj)
{
    TUtilityNode* node = CachingNode();
    if (!node || !obj || !obj->IsNormalObj() || obj->Owner() != this || State() != sdsNormal
        || node->IsDescendantOf(obj, true))
        return nullptr;
    auto pairs = std::make_unique<TDualInterfaceList>();
    const int before = node->CountLoaded();
    try {
        TCachingScope caching(*this);
        if (node->CloneItem(-1, obj, false, false, true, pairs.get(), {ckChildren, ckAggFields}) == 0)
            return nullptr;
    } catch (...) {
        while (node->CountLoaded() > before) // a partial copy is not left behind
            node->DoDeleteItem(node->CountLoaded() - 1);
        throw;
    }
    TSFRowItem* copy = node->GetChildren(node->CountLoaded() - 1);
    FCachedCopies[copy] = std::move(pairs);
    return copy;
}

TSFRowItem* TSFDataSet::BeginCacheUpdate(TSFClass* cls)
{
    TUtilityNode* node = CachingNode();
    if (!node || !cls || State() != sdsNormal || ReadOnly() || IsUndoRedoing())
        return nullptr;
    TSFRowItem* copy = nullptr;
    {
        TCachingScope caching(*this);
        copy = static_cast<TSFRowItem*>(node->NewItem(-1, cls, {rsExpanded, rsCachedObj}));
    }
    FCachedCopies[copy] = std::make_unique<TDualInterfaceList>();
    return copy;
}

int TSFDataSet::ApplyCacheUpdate(TSFRowItem* cachedObj, TSFRowItem* applyTo)
{
    TUtilityNode* node = CachingNode();
    if (!node || !cachedObj || cachedObj->ParentObj() != node)
        return 0;
    TIntf<TSFRowItem> hold(cachedObj);
    int count = 0;
    try {
        count = ApplyCopy(node, cachedObj, applyTo);
    } catch (...) {
        CancelEdit(); // a refused post leaves no half-applied edit open
        CancelCacheUpdate(cachedObj);
        throw;
    }
    CancelCacheUpdate(cachedObj);
    return count;
}

int TSFDataSet::ApplyCopy(TUtilityNode* node, TSFRowItem* cachedObj, TSFRowItem* applyTo)
{
    const auto found = FCachedCopies.find(cachedObj);
    if (found == FCachedCopies.end())
        return 0;
    TDualInterfaceList& pairs = *found->second;
    const bool ofExistingRows = pairs.Count() > 0;
    if (ofExistingRows == (applyTo != nullptr) || (applyTo && applyTo->Owner() != this))
        return 0;
    TCacheApplier applier(node, pairs, applyTo);
    applier.ApplyValues(cachedObj);
    if (ofExistingRows) {
        applier.RemoveDeletedSources(this);
        applier.ApplyOrder(cachedObj);
    }
    return applier.Count();
}

bool TSFDataSet::CancelCacheUpdate(TSFRowItem* cachedObj)
{
    TUtilityNode* node = CachingNode();
    if (!node || !cachedObj)
        return false;
    TIntf<TSFRowItem> hold(cachedObj);
    if (node->CountLoaded() > 0 && !cachedObj->Deleted()) {
        const int index = node->IndexOfItem(cachedObj);
        if (index < 0)
            return false;
        node->DoDeleteItem(index);
    }
    FCachedCopies.erase(cachedObj);
    return true;
}

TSFRowItem* TSFDataSet::CachedSourceOf(const TSFRowItem* top, TSFRowItem* copy) const
{
    const auto found = FCachedCopies.find(top);
    return found == FCachedCopies.end() ? nullptr : SourceOf(*found->second, copy);
}

bool TSFDataSet::CachedSourceBelow(const TSFRowItem* row, int kinds) const
{
    for (const auto& [copy, pairs] : FCachedCopies)
        for (int i = 0; i < pairs->Count(); ++i) {
            // The row of the source's branch that sits right below `row`, when there is one.
            const TSFRowItem* source = SourceOf(*pairs, SFRow(pairs->Items1(i)));
            while (source && source->SFParent() != row)
                source = source->SFParent();
            if (source && (kinds & (source->IsExtChild() ? 2 : 1)))
                return true;
        }
    return false;
}
