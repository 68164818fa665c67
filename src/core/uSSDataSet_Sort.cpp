// Row sorting and search: the default sort-key comparison, the children quicksort, the
// re-sort (by comparison or by a stored order), binary search and search by field values.
#include "uSSDataSet_DataSet.h"

#include "uSCollation.h"
#include "uSCommDef.h"

#include <algorithm>

namespace {

// Tells the grids to show a row's children again on every exit.
class TReshowScope {
public:
    TReshowScope(TCustomSDataSet* ds, TSBaseRowItem* row)
        : FDataSet(ds)
        , FRow(row)
    {
    }
    ~TReshowScope() { FDataSet->NotifyChildrenReshow(FRow); }
    TReshowScope(const TReshowScope&) = delete;
    TReshowScope& operator=(const TReshowScope&) = delete;

private:
    TCustomSDataSet* FDataSet;
    TSBaseRowItem* FRow;
};

QStringList SplitNames(const QString& text, const QString& separators)
{
    QStringList names;
    QString current;
    for (QChar c : text) {
        if (separators.contains(c)) {
            if (!current.isEmpty())
                names << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        names << current;
    return names;
}

} // namespace

int TSBaseRowItem::CompareRowItems(const TSortKey& key, TSBaseRowItem* item)
{
    TSClass* itemClass = item->ClassDef();
    const int iHigh = itemClass->SortFieldCount() - 1;
    const int kHigh = key.Row ? key.Row->ClassDef()->SortFieldCount() - 1 : key.Values->High();
    const int n = std::min(kHigh, iHigh);
    for (int i = 0; i <= n; ++i) {
        TSRowField* field = itemClass->GetASortField(i);
        int c = 0;
        if (field->FieldType() == sftShortString) {
            const QString keyText = key.Row ? key.Row->GetPropAsString(key.Row->ClassDef()->GetASortField(i))
                                            : key.Values->Value(i).ToString();
            c = CompareCollated(item->GetPropAsString(field), keyText);
        } else {
            const TSVariant keyValue = key.Row ? key.Row->GetPropValue(key.Row->ClassDef()->GetASortField(i))
                                               : key.Values->Value(i);
            c = CompareVariants(item->GetPropValue(field), keyValue);
        }
        if (c != 0)
            return c;
    }
    // A key with fewer values sorts before the items sharing its prefix (a lower bound, which
    // prefix searches need); one with more values after them.
    if (kHigh < iHigh)
        return 1;
    if (kHigh > iHigh)
        return -1;
    return 0;
}

void TSBaseRowItem::SortChildren(const TCompareItemFunc& compare)
{
    if (FCount > 1)
        QuickSort(0, FCount - 1, compare);
}

void TSBaseRowItem::QuickSort(int l, int r, const TCompareItemFunc& compare)
{
    while (l < r) {
        int i = l, j = r;
        TSBaseRowItem* pivot = FChildren[(unsigned(l) + unsigned(r)) / 2];
        const TSortKey key {pivot, nullptr};
        do {
            int ci = 0, cj = 0;
            while ((ci = compare(key, FChildren[i])) < 0)
                ++i;
            while ((cj = compare(key, FChildren[j])) > 0)
                --j;
            if (i <= j) {
                if (ci != 0 || cj != 0)
                    std::swap(FChildren[i], FChildren[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
        if (j - l < r - i) {
            if (l < j)
                QuickSort(l, j, compare);
            l = i;
        } else {
            if (i < r)
                QuickSort(i, r, compare);
            r = j;
        }
    }
}

void TSBaseRowItem::ReSort()
{
    if (FOwner && FOwner->IsUndoRedoing())
        return;
    DoResort(nullptr, true);
}

void TSBaseRowItem::DoResort(const TId64Array* order, bool sorted)
{
    TCustomSDataSet* ds = FOwner;
    if (!ds)
        return;
    ds->NotifyChildrenHiding(this, true);
    {
        TReshowScope reshow(ds, this);
        DoBeforeResort();
        TRowStates states = RowState();
        if (order) {
            if (!order->empty()) {
                CompleteChildren();
                // The order must name every child exactly once; anything else would break the tree.
                std::vector<TSBaseRowItem*> rows;
                rows.reserve(order->size());
                for (int64_t id : *order) {
                    TSBaseRowItem* row = ds->GetObjectById64(id);
                    if (!row || row->FParent != this || IndexOfItem(row) < 0
                        || std::find(rows.begin(), rows.end(), row) != rows.end())
                        DataSetError(QStringLiteral("ResortByParam Error!"));
                    rows.push_back(row);
                }
                if (int(rows.size()) != FCount)
                    DataSetError(QStringLiteral("ResortByParam Error!"));
                std::copy(rows.begin(), rows.end(), FChildren);
            }
            states.Set(rsIsSorted, sorted);
        } else {
            CompleteChildren();
            SortChildren(ds->CompareItemFunc() ? ds->CompareItemFunc() : TCompareItemFunc(&CompareRowItems));
            states.Include(rsIsSorted);
        }
        SetRowState(states);
    }
    DoAfterResort();
}

bool TSBaseRowItem::FindItem(TSBaseRowItem* item, int& index)
{
    return FindByKey(TSortKey {item, nullptr}, index);
}

bool TSBaseRowItem::FindItem(const TVariantObject& values, int& index)
{
    return FindByKey(TSortKey {nullptr, &values}, index);
}

bool TSBaseRowItem::FindByKey(const TSortKey& key, int& index)
{
    if (!FOwner || !IsSorted())
        DataSetError(QStringLiteral("Can not call FindItem function on a UnSorted List!"));
    const TCompareItemFunc compare = FOwner->CompareItemFunc() ? FOwner->CompareItemFunc() : &CompareRowItems;
    return LowerBoundSearch(
        Count(), [&](int i) { return compare(key, FChildren[i]); }, index);
}

bool TSBaseRowItem::FindItem(const TSVariant& sortKeyValue, int& index)
{
    return FindItem(TVariantObject(sortKeyValue), index);
}

bool TSBaseRowItem::FindItem(const QList<TSVariant>& sortKeyValues, int& index)
{
    return FindItem(TVariantObject(sortKeyValues), index);
}

TSBaseRowItem* TSBaseRowItem::LocateItem(const QString& locateFields, const TVariantObject& locateValues,
    const TRowItemHandleFunc& handler, int fromIndex)
{
    const QStringList names = SplitNames(locateFields, QStringLiteral("; "));
    const bool single = names.size() == 1 && !locateValues.IsArray();
    CompleteChildren();
    for (int i = std::max(fromIndex, 0); i < FCount; ++i) {
        TSBaseRowItem* child = FChildren[i];
        bool match = !names.isEmpty();
        if (single) {
            match = CompareVariants(child->GetPropValueByName(names[0]), locateValues.Value(0)) == 0;
        } else {
            for (int k = 0; k < names.size() && match; ++k)
                match = k < locateValues.Values().size()
                    && CompareVariants(child->GetPropValueByName(names[k]), locateValues.Value(k)) == 0;
        }
        if (match) {
            if (handler) {
                bool needBreak = false;
                handler(child, needBreak);
            }
            return child;
        }
    }
    return nullptr;
}
