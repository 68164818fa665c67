// The stored key dictionary as an open database keeps it in memory: built once, in bulk, from what
// opening reads, rather than a string, a map and a list allocated per key.
#pragma once

#include "uLargeBlock.h"

#include <QHash>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// One stored referrer of a key: the OrgData number of its independent ancestor (-1 none) and its
// own. Kept sorted, by ancestor first, which groups them as the reference lists on file do.
using TStoredRef = std::pair<int32_t, int32_t>;

// Per key on file: its item record in "HashItem" and, while rows are still on file, the stored row
// bearing it and its stored referrers. The keys' texts lie in a few large blocks, the referrers of
// all keys in one array, and one index finds a key's entry.
class TStoredKeyTable {
public:
    struct TEntry {
        int32_t Item = -1; // record in "HashItem"
        int32_t DataRecNo = -1; // OrgData number of the row bearing the key, -1 none
        uint32_t FirstRef = 0; // its referrers: [FirstRef, FirstRef + Refs) of the table's
        uint32_t Refs = 0;
    };

    // Room for `keys` keys and `refs` referrers, so that building grows nothing.
    void Reserve(size_t keys, size_t refs);
    // Adds the canonical `key` with its item, its row and its referrers (sorted); false when the
    // table holds the key already.
    bool Add(QStringView key, int32_t item, int32_t dataRecNo, const std::vector<TStoredRef>& refs);
    // The texts of the keys of a dictionary just written, side by side, which the table keeps as
    // they are for the keys Append adds.
    using TKeptTexts = std::vector<char16_t, large_block::TAllocator<char16_t>>;
    void KeepTexts(TKeptTexts texts);
    // Adds the canonical `key`, known to be new and lying in the kept texts, with its item alone
    // (the dictionary just written): it is indexed when a key is first looked up, since a save
    // that writes it rarely asks.
    void Append(QStringView key, int32_t item);
    // The entry of the canonical `key`, null when there is none.
    const TEntry* Find(QStringView key) const;
    // The item record of the canonical `key` on file, -1 when there is none.
    int32_t ItemOf(QStringView key) const;
    // The stored referrers of an entry, sorted.
    const TStoredRef* RefsOf(const TEntry& entry) const { return FRefs.data() + entry.FirstRef; }
    size_t Size() const { return FEntries.size(); }
    // Whether the table tells of rows still on file: until ForgetRows, once a key has been added.
    bool HasRows() const { return FHasRows && !FEntries.empty(); }
    // Drops the stored rows and referrers (once every row is loaded, the rows answer); the items
    // stay for the next save.
    void ForgetRows();
    void Clear();

private:
    QStringView StoreText(QStringView key);
    // Enters the appended keys into the index.
    void IndexAppended() const;

    std::vector<TEntry> FEntries;
    std::vector<TStoredRef> FRefs;
    mutable QHash<QStringView, uint32_t> FIndex; // views into FBlocks and FKeptTexts, which never move
    mutable std::vector<QStringView> FUnindexed; // the appended keys not yet in the index, in order
    std::vector<std::unique_ptr<char16_t[]>> FBlocks;
    size_t FBlockUsed = 0;
    TKeptTexts FKeptTexts;
    bool FHasRows = true;
};
