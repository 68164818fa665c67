// The calculation diagnostics of one open project: which expression of which row failed and
// why. A failed expression still calculates as 0, as stored totals expect; the entry here keeps
// that from passing unnoticed, and the data checks read the list.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

class TSFRowItem;

// The row is kept by its Id64 (TSFDataSet::ObjectById64 finds it while it is loaded), so that an
// entry never points at a row that an undo took away.
struct TCalcDiagnostic {
    int64_t RowId = 0;
    QString Item; // the expression, or the identifier, that failed
    QString Reason; // in the user's words
    std::vector<int64_t> AncestorIds; // nearest first, so that removing an ancestor drops the entry
    QString Slot; // what the item was evaluated for; the item itself unless a caller names it
};

// One entry per (row, slot): a recalculation replaces it, a success drops it, and the entries of
// a removed row go with it. Beyond Cap entries new ones are only counted. Main thread only.
class TCalcDiagnostics {
public:
    static constexpr int Cap = 50000;

    // Records (or replaces) the failure of `item` on `row`, in the slot of the item itself;
    // nothing for a null row.
    void Add(TSFRowItem* row, const QString& item, const QString& reason);
    // The same in a named slot of the row (one expression a row is evaluated by, such as its fee
    // base): the failure of another item in that slot replaces the entry, so an expression the
    // user has since changed leaves nothing behind.
    void AddIn(TSFRowItem* row, const QString& slot, const QString& item, const QString& reason);
    // Drops the entry of (row, slot) when there is one; for Add's entries the slot is the item.
    void Resolve(TSFRowItem* row, const QString& slot);
    // Drops the entries of `row` and of every row below it (children and sub-rows).
    void RemoveRow(TSFRowItem* row);
    void Clear();

    const std::vector<TCalcDiagnostic>& Entries() const { return FEntries; }
    int Count() const { return int(FEntries.size()); }
    // Failures not kept because the list was full.
    int64_t Dropped() const { return FDropped; }
    // The entry of (row, slot), else the row's entry of that item; null.
    const TCalcDiagnostic* Find(TSFRowItem* row, const QString& item) const;

private:
    struct TKey {
        int64_t RowId;
        QString Slot;
        bool operator==(const TKey&) const = default;
    };
    friend size_t qHash(const TKey& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.RowId, key.Slot);
    }
    void EraseAt(size_t index);

    std::vector<TCalcDiagnostic> FEntries;
    QHash<TKey, size_t> FIndex;
    int64_t FDropped = 0;
};
