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
};

// One entry per (row, item): a recalculation replaces it, a success drops it, and the entries of
// a removed row go with it. Beyond Cap entries new ones are only counted. Main thread only.
class TCalcDiagnostics {
public:
    static constexpr int Cap = 50000;

    // Records (or replaces) the failure of `item` on `row`; nothing for a null row.
    void Add(TSFRowItem* row, const QString& item, const QString& reason);
    // Drops the entry of (row, item) when there is one.
    void Resolve(TSFRowItem* row, const QString& item);
    // Drops the entries of `row` and of every row below it (children and sub-rows).
    void RemoveRow(TSFRowItem* row);
    void Clear();

    const std::vector<TCalcDiagnostic>& Entries() const { return FEntries; }
    int Count() const { return int(FEntries.size()); }
    // Failures not kept because the list was full.
    int64_t Dropped() const { return FDropped; }
    // The entry of (row, item), or null.
    const TCalcDiagnostic* Find(TSFRowItem* row, const QString& item) const;

private:
    struct TKey {
        int64_t RowId;
        QString Item;
        bool operator==(const TKey&) const = default;
    };
    friend size_t qHash(const TKey& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.RowId, key.Item);
    }
    void EraseAt(size_t index);

    std::vector<TCalcDiagnostic> FEntries;
    QHash<TKey, size_t> FIndex;
    int64_t FDropped = 0;
};
