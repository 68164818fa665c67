// Row sorting and search: the default sort-key comparison, the children quicksort, the
// re-sort (by comparison or by a stored order), binary search and search by field values.
#include "uSSDataSet_DataSet.h"

#include "uSCollation.h"
#include "uSCommDef.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The children quicksort. `compare(pivot, item)` answers as a row comparison does (negative
// when the item sorts before the pivot); the steps are those of the rows' sort, so equal
// children end in the order they always have. Items are swapped by value.
template <typename Item, typename Compare>
void HoareQuickSort(Item* items, int l, int r, const Compare& compare)
{
    while (l < r) {
        int i = l, j = r;
        const Item pivot = items[(unsigned(l) + unsigned(r)) / 2];
        do {
            int ci = 0, cj = 0;
            while ((ci = compare(pivot, items[i])) < 0)
                ++i;
            while ((cj = compare(pivot, items[j])) > 0)
                --j;
            if (i <= j) {
                if (ci != 0 || cj != 0)
                    std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
        if (j - l < r - i) {
            if (l < j)
                HoareQuickSort(items, l, j, compare);
            l = i;
        } else {
            if (i < r)
                HoareQuickSort(items, i, r, compare);
            r = j;
        }
    }
}

template <typename T> int ThreeWay(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The kinds that compare as 64-bit whole numbers (a Boolean as -1 or 0).
bool IsWholeKind(TVarKind kind)
{
    return kind == TVarKind::Byte || kind == TVarKind::SmallInt || kind == TVarKind::Integer
        || kind == TVarKind::Int64 || kind == TVarKind::Boolean;
}

// The sort key of every child, read once: one column per sort field, typed where all
// values allow it (whole numbers, or doubles without NaN), so that the sort compares plain
// numbers and never calls into the rows. Each comparison answers exactly what
// CompareRowItems answers for two rows of one class.
class TChildSortKeys {
public:
    // False when the children are not all of one class (the default comparison then mixes
    // the classes' sort fields, and the rows are compared as they are).
    bool Read(TSBaseRowItem* const* children, int count)
    {
        TSClass* cls = children[0]->ClassDef();
        for (int k = 1; k < count; ++k)
            if (children[k]->ClassDef() != cls)
                return false;
        FColumns.resize(size_t(cls->SortFieldCount()));
        for (size_t c = 0; c < FColumns.size(); ++c)
            ReadColumn(FColumns[c], cls->GetASortField(int(c)), children, count);
        return true;
    }

    // CompareRowItems(pivot row, item row) for the children at those positions.
    int Compare(int pivot, int item) const
    {
        for (const TColumn& column : FColumns) {
            const size_t p = size_t(pivot), i = size_t(item);
            int c = 0;
            switch (column.Kind) {
            case TKind::Integer:
                c = ThreeWay(column.Integers[i], column.Integers[p]);
                break;
            case TKind::Float:
                c = ThreeWay(column.Floats[i], column.Floats[p]);
                break;
            case TKind::Text:
                c = CompareCollated(column.Texts[i], column.Texts[p]);
                break;
            case TKind::Variant:
                c = CompareVariants(column.Variants[i], column.Variants[p]);
                break;
            }
            if (c != 0)
                return c;
        }
        return 0;
    }

private:
    enum class TKind : uint8_t { Integer, Float, Text, Variant };
    struct TColumn {
        TKind Kind = TKind::Variant;
        std::vector<int64_t> Integers;
        std::vector<double> Floats;
        std::vector<QString> Texts;
        std::vector<TSVariant> Variants;
    };

    static void ReadColumn(TColumn& column, TSRowField* field, TSBaseRowItem* const* children, int count)
    {
        if (field->FieldType() == sftShortString) {
            column.Kind = TKind::Text;
            column.Texts.reserve(size_t(count));
            for (int k = 0; k < count; ++k)
                column.Texts.push_back(children[k]->GetPropAsString(field));
            return;
        }
        column.Variants.reserve(size_t(count));
        bool whole = true, floats = true;
        for (int k = 0; k < count; ++k) {
            const TSVariant& v = column.Variants.emplace_back(children[k]->GetPropValue(field));
            whole = whole && IsWholeKind(v.Kind());
            floats = floats && (v.Kind() == TVarKind::Double || v.Kind() == TVarKind::DateTime)
                && !std::isnan(v.ToDouble());
        }
        if (whole) {
            column.Kind = TKind::Integer;
            column.Integers.reserve(size_t(count));
            for (const TSVariant& v : column.Variants)
                column.Integers.push_back(v.ToInt64());
            column.Variants = {};
        } else if (floats) {
            column.Kind = TKind::Float;
            column.Floats.reserve(size_t(count));
            for (const TSVariant& v : column.Variants)
                column.Floats.push_back(v.ToDouble());
            column.Variants = {};
        }
    }

    std::vector<TColumn> FColumns;
};

// A child beside its key, for the common sort by one whole-number field: the sort then
// touches one array and moves the rows with their keys.
struct TKeyedChild {
    int64_t Key;
    TSBaseRowItem* Row;
};

// The keys of children of one class sorted by one field whose every value is a whole
// number; false when that is not so.
bool ReadSingleWholeKeys(TSBaseRowItem* const* children, int count, std::vector<TKeyedChild>& keyed)
{
    TSClass* cls = children[0]->ClassDef();
    if (cls->SortFieldCount() != 1)
        return false;
    TSRowField* field = cls->GetASortField(0);
    if (field->FieldType() == sftShortString)
        return false;
    keyed.reserve(size_t(count));
    constexpr int kAhead = 8; // rows are scattered on the heap: ask for the next ones early
    for (int k = 0; k < count; ++k) {
        if (k + kAhead < count)
            __builtin_prefetch(children[k + kAhead]);
        if (children[k]->ClassDef() != cls)
            return false;
        const TSVariant value = children[k]->GetPropValue(field);
        if (!IsWholeKind(value.Kind()))
            return false;
        keyed.push_back({value.ToInt64(), children[k]});
    }
    return true;
}

// The default comparison's sort with every child's key read once; false (nothing changed)
// when the children are of several classes.
bool SortChildrenByKeys(TSBaseRowItem** children, int count)
{
    std::vector<TKeyedChild> keyed;
    if (ReadSingleWholeKeys(children, count, keyed)) {
        HoareQuickSort(keyed.data(), 0, count - 1,
            [](const TKeyedChild& pivot, const TKeyedChild& item) { return ThreeWay(item.Key, pivot.Key); });
        for (int k = 0; k < count; ++k)
            children[k] = keyed[size_t(k)].Row;
        return true;
    }
    TChildSortKeys keys;
    if (!keys.Read(children, count))
        return false;
    std::vector<int> order(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
        order[size_t(k)] = k;
    HoareQuickSort(
        order.data(), 0, count - 1, [&keys](int pivot, int item) { return keys.Compare(pivot, item); });
    const std::vector<TSBaseRowItem*> before(children, children + count);
    for (int k = 0; k < count; ++k)
        children[k] = before[size_t(order[size_t(k)])];
    return true;
}

} // namespace

namespace {
// A sort key whose values are read (and turned into text for text fields) at most once
// however many rows it is compared with, which a binary search over the children does.
class TSortKeyValues {
public:
    explicit TSortKeyValues(const TSortKey& key)
        : FKey(key)
        , FHigh(key.Row ? key.Row->ClassDef()->SortFieldCount() - 1 : key.Values->High())
    {
    }

    int High() const { return FHigh; }

    const QString& Text(int i)
    {
        TSlot& slot = At(i);
        if (!slot.HasText) {
            slot.Text = FKey.Row ? FKey.Row->GetPropAsString(FKey.Row->ClassDef()->GetASortField(i))
                                 : FKey.Values->Value(i).ToString();
            slot.HasText = true;
        }
        return slot.Text;
    }

    const TSVariant& Value(int i)
    {
        if (!FKey.Row)
            return FKey.Values->Value(i);
        TSlot& slot = At(i);
        if (!slot.HasValue) {
            slot.Value = FKey.Row->GetPropValue(FKey.Row->ClassDef()->GetASortField(i));
            slot.HasValue = true;
        }
        return slot.Value;
    }

    // CompareRowItems(key, item).
    int Compare(TSBaseRowItem* item)
    {
        TSClass* itemClass = item->ClassDef();
        const int iHigh = itemClass->SortFieldCount() - 1;
        const int n = std::min(FHigh, iHigh);
        for (int i = 0; i <= n; ++i) {
            TSRowField* field = itemClass->GetASortField(i);
            const int c = field->FieldType() == sftShortString
                ? CompareCollated(item->GetPropAsString(field), Text(i))
                : CompareVariants(item->GetPropValue(field), Value(i));
            if (c != 0)
                return c;
        }
        // A key with fewer values sorts before the items sharing its prefix (a lower bound,
        // which prefix searches need); one with more values after them.
        if (FHigh < iHigh)
            return 1;
        if (FHigh > iHigh)
            return -1;
        return 0;
    }

private:
    struct TSlot {
        QString Text;
        TSVariant Value;
        bool HasText = false;
        bool HasValue = false;
    };

    TSlot& At(int i)
    {
        if (FSlots.size() <= i)
            FSlots.resize(i + 1);
        return FSlots[i];
    }

    const TSortKey& FKey;
    const int FHigh;
    QVarLengthArray<TSlot, 4> FSlots;
};
} // namespace

int TSBaseRowItem::CompareRowItems(const TSortKey& key, TSBaseRowItem* item)
{
    TSortKeyValues values(key);
    return values.Compare(item);
}

void TSBaseRowItem::SortChildren(const TCompareItemFunc& compare)
{
    if (FCount < 2)
        return;
    using TPlainCompare = int (*)(const TSortKey&, TSBaseRowItem*);
    const TPlainCompare* plain = compare.target<TPlainCompare>();
    if (!plain || *plain != &CompareRowItems || !SortChildrenByKeys(FChildren, FCount))
        QuickSort(0, FCount - 1, compare);
}

void TSBaseRowItem::QuickSort(int l, int r, const TCompareItemFunc& compare)
{
    HoareQuickSort(FChildren, l, r, [&compare](TSBaseRowItem* pivot, TSBaseRowItem* item) {
        return compare(TSortKey {pivot, nullptr}, item);
    });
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
    if (FOwner->CompareItemFunc()) {
        const TCompareItemFunc compare = FOwner->CompareItemFunc();
        return LowerBoundSearch(
            Count(), [&](int i) { return compare(key, FChildren[i]); }, index);
    }
    TSortKeyValues values(key);
    return LowerBoundSearch(
        Count(), [&](int i) { return values.Compare(FChildren[i]); }, index);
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
