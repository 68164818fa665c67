// Row lists with search, removal, sort and totals, and the lists and dictionary of row
// interfaces that answer only rows still in a dataset (see uSFDataHelpers.h).
#include "uFloatRound.h"
#include "uListHelpers.h"
#include "uSFDataHelpers_Internal.h"

#include <algorithm>

// ---- TSFRowItems

TSFRowItems::TSFRowItems(const TSFRowItemArray& rows)
{
    // Keeps rows in lists that hold counted references, and searches, sorts, thins out and totals
    // them. Sorting and best-match searches share the row comparers, and the removal methods go
    // through one backward loop. Arrays of rows handed out are plain pointers, so something else
    // must keep those rows alive. A second kind of list holds row interfaces, also grouped by key,
    // and checks at each query whether a row is still in a dataset, so stale entries are skipped
    // but stay stored.
    FItems.reserve(rows.size());
    for (TSBaseRowItem* row : rows)
        Add(row);
}

void TSFRowItems::Delete(int index)
{
    // Raises before erase is reached, since an iterator outside the vector would be undefined
    // behaviour.
    if (index < 0 || index >= Count())
        DataSetError(QStringLiteral("List index out of bounds (%1)").arg(index));
    FItems.erase(FItems.begin() + index);
}

int TSFRowItems::IndexOf(const TSBaseRowItem* row) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].Get() == row)
            return i;
    return -1;
}

TSFRowItemArray TSFRowItems::ToArray() const
{
    TSFRowItemArray rows;
    rows.reserve(FItems.size());
    for (const auto& row : FItems)
        rows.push_back(row.Get());
    return rows;
}

void TSFRowItems::Sort(const TRowComparer& comparer)
{
    // Without a comparer the list keeps its order.
    if (!comparer || FItems.size() < 2)
        return;
    // Sorting plain pointers keeps the list as it was when the comparer raises.
    TSFRowItemArray rows = ToArray();
    // The stable sort leaves rows that compare equal in their former order.
    std::stable_sort(rows.begin(), rows.end(),
        [&](TSBaseRowItem* a, TSBaseRowItem* b) { return comparer->Compare(a, b) < 0; });
    // The new references are taken before the old ones are released by the swap, so no row loses
    // its last reference in between.
    std::vector<TIntf<TSBaseRowItem>> sorted(rows.begin(), rows.end());
    FItems.swap(sorted);
}

void TSFRowItems::AddRange(const TBasicRowArray& rows, bool parentRequired)
{
    for (const auto& intf : rows) {
        // Null interfaces are dropped, as are rows without a parent when one is required, so the
        // result can be shorter than the input and its indexes need not match.
        if (!intf || (parentRequired && !intf->GetParent()))
            continue;
        if (TSBaseRowItem* row = RowOfIntf(intf.Get()))
            Add(row);
    }
}

TSFRowItemArray TSFRowItems::RevertRows(const TBasicRowArray& rows, bool parentRequired)
{
    TSFRowItems list;
    list.AddRange(rows, parentRequired);
    return list.ToArray();
}

TBasicRowArray TSFRowItems::RevertRows(const TSFRowItemArray& rows)
{
    return TSFRowItems(rows).ToBasicRows();
}

TBasicRowArray TSFRowItems::ToBasicRows() const
{
    return ToBasicRowArray(ToArray());
}

// Text targets are ranked differently by the two overloads: this one goes by similarity, while the
// one for field names puts texts that start with the target first.
void TSFRowItems::SortBy(const TSFRowFieldArray& fields, const TVariantArray& values)
{
    Sort(TSFRowItemComparer::Create(fields, values));
}

void TSFRowItems::SortBy(const QStringList& fieldNames, const TVariantArray& values)
{
    Sort(TSFRowItemComparer2::Create(fieldNames, values));
}

void TSFRowItems::SortByIndex()
{
    Sort(TSFRowItemIndexComparer::Create());
}

TSBaseRowItem* TSFRowItems::FindMatchestRow(const TSFRowFieldArray& fields, const TVariantArray& values)
{
    if (IsEmpty())
        return nullptr;
    // The search sorts the list itself, so indexes taken before the call no longer hold. The best
    // row is returned however poor the match is; a limit is up to the caller.
    if (Count() > 1)
        SortBy(fields, values);
    return First();
}

namespace {

bool EndsWithLineBreak(const QString& text)
{
    // A text of one character is left alone, so trimming never empties a text.
    return text.size() > 1 && (text.back() == u'\r' || text.back() == u'\n');
}

} // namespace

TSBaseRowItem* TSFRowItems::FindMatchestRow(
    TSRowField* ACompareField, const QString& ADestFieldValue, double AMinSimilarity)
{
    TSBaseRowItem* candidate
        = FindMatchestRow(TSFRowFieldArray {ACompareField}, TVariantArray {ADestFieldValue});
    if (!candidate)
        return nullptr;
    QString text = candidate->GetPropAsString(ACompareField);
    if (TextSimilarity(text, ADestFieldValue, false) >= AMinSimilarity)
        return candidate;
    // The line break rule is part of asking for a full match; with any other minimum the
    // similarity alone decides.
    if (AMinSimilarity != 100)
        return nullptr;
    // Texts that differ only by trailing line breaks are the same text.
    bool removed = false;
    while (EndsWithLineBreak(text)) {
        text.chop(1);
        removed = true;
        // Tested after each cut, because the target may end in a line break itself: "abc" with CR
        // LF matches "abc" with CR after one cut.
        if (text == ADestFieldValue)
            return candidate;
    }
    QString target = ADestFieldValue;
    while (EndsWithLineBreak(target)) {
        target.chop(1);
        removed = true;
    }
    // Both sides are now fully trimmed, so "abc" with LF matches "abc" with CR LF. The flag
    // demands that at least one line break was cut.
    return removed && text == target ? candidate : nullptr;
}

TSBaseRowItem* TSFRowItems::FindMatchestRow(
    const TSFRowItemArray& rows, const TSFRowFieldArray& fields, const TVariantArray& values)
{
    // Works on a list of its own, so the caller's array keeps its order.
    TSFRowItems list(rows);
    return list.FindMatchestRow(fields, values);
}

TSBaseRowItem* TSFRowItems::FindMatchestRow(
    const TSFRowItemArray& rows, const QStringList& fieldNames, const TVariantArray& values)
{
    TSFRowItems list(rows);
    if (list.IsEmpty())
        return nullptr;
    if (list.Count() > 1)
        list.SortBy(fieldNames, values);
    return list.First();
}

int TSFRowItems::Find(const TRowMatchEvent& AMatchEvent) const
{
    for (int i = 0; i < Count(); ++i)
        if (AMatchEvent(Items(i)))
            return i;
    return -1;
}

TSBaseRowItem* TSFRowItems::FindRow(const TRowMatchEvent& AMatchEvent) const
{
    const int index = Find(AMatchEvent);
    return index >= 0 ? Items(index) : nullptr;
}

TSBaseRowItem* TSFRowItems::FindRow(const TRowIndexMatchEvent& AMatchEvent) const
{
    for (int i = 0; i < Count(); ++i)
        if (AMatchEvent(i))
            return i < Count() ? Items(i) : nullptr;
    // Returned when no index was accepted.
    return nullptr;
}

int TSFRowItems::ForEach(const TRowHandleEvent& AHandleEvent) const
{
    // A copy of the references, so a handler that changes the list cannot pull rows away.
    const std::vector<TIntf<TSBaseRowItem>> rows = FItems;
    int count = 0;
    // An answer of false leaves the row out of the count but does not stop the loop.
    for (const auto& row : rows)
        if (AHandleEvent(row.Get()))
            ++count;
    return count;
}

void TSFRowItems::GetFieldValues(TSRowField* AField, QStringList& AValues) const
{
    for (const auto& row : FItems)
        AValues.append(row->GetPropAsString(AField));
}

double TSFRowItems::CalcTotal(TSRowField* AField) const
{
    double sum = 0;
    for (const auto& row : FItems)
        sum += row->GetPropAsFloat(AField);
    return sum;
}

double TSFRowItems::CalcTotal(const TRowValueFinder& ARowValueFinder, uint16_t AFractionDigits) const
{
    double sum = 0;
    // Each value is rounded before it is added, so the total agrees with the rounded values. With
    // 0 digits, two values of 0.6 add up to 2, while rounding their sum would give 1.
    for (const auto& row : FItems)
        sum += RoundAtPower(-int32_t(AFractionDigits), ARowValueFinder(row.Get()));
    return sum;
}

bool TSFRowItems::ContainsAll(const TSFRowItemArray& rows) const
{
    // True for an empty array. Repeated rows in the array need only one entry in the list.
    return std::all_of(rows.begin(), rows.end(), [this](TSBaseRowItem* row) { return Contains(row); });
}

bool TSFRowItems::ContainsAncestor(TSBaseRowItem* AItem) const
{
    // The search starts at the row itself, so a row that is in the list counts as its own
    // ancestor. A null row gives false.
    for (TSBaseRowItem* r = AItem; r; r = r->ParentObj())
        if (Contains(r))
            return true;
    return false;
}

int TSFRowItems::RemoveBlanked()
{
    return RemoveWhere(TSFRowItemHelper::IsBlank, 0, true);
}

int TSFRowItems::RemoveMatched(const TRowMatchEvent& AMatcher, int AToIndex)
{
    return RemoveWhere(AMatcher, AToIndex, true);
}

int TSFRowItems::RemoveNotMatched(const TRowMatchEvent& AMatcher, int AToIndex)
{
    return RemoveWhere(AMatcher, AToIndex, false);
}

int TSFRowItems::RemoveWhere(const TRowMatchEvent& AMatcher, int AToIndex, bool removeAccepted)
{
    int removed = 0;
    // Going backwards, a deletion moves only entries already tested. AToIndex is the lowest index
    // tested: with 5 entries and 2, the indexes 4, 3 and 2 are tested and the first two entries
    // stay.
    for (int i = Count() - 1; i >= std::max(AToIndex, 0); --i) {
        // The matcher may have shortened the list in the meantime.
        if (i >= Count())
            continue;
        if (AMatcher(Items(i)) == removeAccepted) {
            Delete(i);
            ++removed;
        }
    }
    return removed;
}

int TSFRowItems::RemoveNotSameLevelRows()
{
    if (Count() <= 1)
        return 0;
    const int level = First()->Level();
    // The first row sets the level, so testing starts at index 1.
    return RemoveMatched([level](TSBaseRowItem* row) { return row->Level() != level; }, 1);
}

// Each row is compared with those before it and the later one is dropped, so the first of a set of
// equals stays. For A, B, A, A the two last entries go and the result is 2.
int TSFRowItems::RemoveRepeated(const TRowSameEvent& ASameEvent)
{
    int removed = 0;
    for (int i = Count() - 1; i >= 1; --i) {
        if (i >= Count())
            continue;
        for (int j = i - 1; j >= 0; --j) {
            if (ASameEvent(Items(i), Items(j))) {
                Delete(i);
                ++removed;
                // Index i no longer holds the row that was tested, so it must not be compared
                // further.
                break;
            }
        }
    }
    return removed;
}

// ---- TBasicRows and TBasicRowsDict

namespace {

// The row behind the interface while it is still in a dataset.
TSBaseRowItem* ValidRow(IBasicRow* row)
{
    return row && row->GetDataSet() ? RowOfIntf(row) : nullptr;
}

} // namespace

int TBasicRows::IndexOf(IBasicRow* row) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].Get() == row)
            return i;
    return -1;
}

bool TBasicRows::Remove(IBasicRow* row)
{
    const int index = IndexOf(row);
    if (index < 0)
        return false;
    FItems.erase(FItems.begin() + index);
    return true;
}

TSBaseRowItem* TBasicRows::FindFirstValidRow(const TRowMatchEvent& AMatchEvent) const
{
    // The loop runs over a copy of the references, so the match event may change this list.
    const std::vector<TIntf<IBasicRow>> rows = FItems;
    for (const auto& intf : rows)
        if (TSBaseRowItem* row = ValidRow(intf.Get()); row && (!AMatchEvent || AMatchEvent(row)))
            return row;
    return nullptr;
}

TSFRowItemArray TBasicRows::GetValidRows(const TRowMatchEvent& AMatchEvent) const
{
    const std::vector<TIntf<IBasicRow>> rows = FItems;
    TSFRowItemArray valid;
    for (const auto& intf : rows)
        if (TSBaseRowItem* row = ValidRow(intf.Get()); row && (!AMatchEvent || AMatchEvent(row)))
            valid.push_back(row);
    return valid;
}

bool TBasicRowsDict::AddRow(const QString& AKey, const TIntf<IBasicRow>& ARow)
{
    // Creates the entry for a new key. The reference points into the map, so nothing may be
    // inserted into it before the last use.
    std::shared_ptr<TBasicRows>& list = FLists[AKey];
    if (!list)
        list = std::make_shared<TBasicRows>();
    // A row is kept once per key, but it can stand under several keys.
    if (list->IndexOf(ARow.Get()) >= 0)
        return false;
    list->Add(ARow);
    return true;
}

bool TBasicRowsDict::RemoveRow(const QString& AKey, IBasicRow* ARow)
{
    auto it = FLists.find(AKey);
    // Searching with find adds no entry for an unknown key. A list that becomes empty stays under
    // its key.
    return it != FLists.end() && it.value()->Remove(ARow);
}

TSBaseRowItem* TBasicRowsDict::FindFirstValidRow(const QString& AKey, const TRowMatchEvent& AMatchEvent) const
{
    auto it = FLists.constFind(AKey);
    return it != FLists.cend() ? it.value()->FindFirstValidRow(AMatchEvent) : nullptr;
}

TSFRowItemArray TBasicRowsDict::GetValidRows(const QString& AKey, const TRowMatchEvent& AMatchEvent) const
{
    auto it = FLists.constFind(AKey);
    return it != FLists.cend() ? it.value()->GetValidRows(AMatchEvent) : TSFRowItemArray {};
}

// ---- free functions

TBasicRowArray ToBasicRowArray(const TSFRowItemArray& rows)
{
    TBasicRowArray intfs;
    intfs.reserve(rows.size());
    for (TSBaseRowItem* row : rows)
        intfs.emplace_back(row);
    return intfs;
}

bool IsFieldInArray(const TSRowField* field, const TSFRowFieldArray& fields)
{
    // Compares pointers, so a field of the same name in another class is not a match.
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

bool IsClassInArray(const TSClass* cls, const TSClassArray& classes)
{
    return std::find(classes.begin(), classes.end(), cls) != classes.end();
}
