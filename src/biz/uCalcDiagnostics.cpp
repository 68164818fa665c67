// The calculation diagnostics of a project.
#include "uCalcDiagnostics.h"

#include "uSFDataSet_Row.h"

#include <algorithm>

void TCalcDiagnostics::Add(TSFRowItem* row, const QString& item, const QString& reason)
{
    AddIn(row, item, item, reason);
}

void TCalcDiagnostics::AddIn(TSFRowItem* row, const QString& slot, const QString& item, const QString& reason)
{
    if (!row)
        return;
    const TKey key {row->Id64(), slot};
    // The lookup comes before the Cap test, so a full list still takes a new reason for a key it
    // already holds.
    if (auto it = FIndex.constFind(key); it != FIndex.cend()) {
        FEntries[*it].Item = item;
        FEntries[*it].Reason = reason;
        return;
    }
    // A refused key is not indexed, so the same failure reported twice to a full list counts twice
    // in FDropped.
    if (Count() >= Cap) {
        ++FDropped;
        return;
    }
    // The size before push_back is the position the new entry will get.
    FIndex.insert(key, FEntries.size());
    std::vector<int64_t> ancestors;
    for (TSBaseRowItem* node = row->ParentObj(); node; node = node->ParentObj())
        ancestors.push_back(node->Id64());
    FEntries.push_back({row->Id64(), item, reason, std::move(ancestors), slot});
}

void TCalcDiagnostics::Resolve(TSFRowItem* row, const QString& slot)
{
    if (FEntries.empty())
        return;
    if (!row)
        return;
    if (auto it = FIndex.constFind(TKey {row->Id64(), slot}); it != FIndex.cend())
        EraseAt(*it);
}

// Fills the gap with the last entry, so no other position in FIndex shifts: erasing 1 of four
// entries moves entry 3 to 1 and repoints its key. The order of the list is not kept.
void TCalcDiagnostics::EraseAt(size_t index)
{
    // The key must go first, while the entry still holds its own row and slot.
    FIndex.remove(TKey {FEntries[index].RowId, FEntries[index].Slot});
    const size_t last = FEntries.size() - 1;
    if (index != last) {
        FEntries[index] = std::move(FEntries[last]);
        FIndex[TKey {FEntries[index].RowId, FEntries[index].Slot}] = index;
    }
    FEntries.pop_back();
}

void TCalcDiagnostics::RemoveRow(TSFRowItem* row)
{
    if (!row || FEntries.empty())
        return;
    const int64_t id = row->Id64();
    // Runs backwards because EraseAt moves the last entry into i; that one was already checked, so
    // none is skipped.
    for (size_t i = FEntries.size(); i-- > 0;) {
        const TCalcDiagnostic& entry = FEntries[i];
        if (entry.RowId == id
            || std::find(entry.AncestorIds.begin(), entry.AncestorIds.end(), id) != entry.AncestorIds.end())
            EraseAt(i);
    }
}

void TCalcDiagnostics::Clear()
{
    FEntries.clear();
    FIndex.clear();
    FDropped = 0;
}

const TCalcDiagnostic* TCalcDiagnostics::Find(TSFRowItem* row, const QString& item) const
{
    if (!row)
        return nullptr;
    const int64_t id = row->Id64();
    if (auto it = FIndex.constFind(TKey {id, item}); it != FIndex.cend())
        return &FEntries[*it];
    // Falls back to a scan for items that AddIn recorded under another slot name. The pointer
    // answered holds only until the list next changes.
    const auto named = std::find_if(FEntries.begin(), FEntries.end(),
        [&](const TCalcDiagnostic& entry) { return entry.RowId == id && entry.Item == item; });
    return named == FEntries.end() ? nullptr : &*named;
}
