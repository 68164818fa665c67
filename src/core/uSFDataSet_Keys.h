// The key dictionary of the file-backed database: every key a row bears or a row refers to,
// the row that bears it, and the rows that refer to it grouped by their independent ancestor.
// Keys are kept in one canonical form: the longest prefix of at most 32 ANSI bytes.
#pragma once

#include <QString>
#include <QVarLengthArray>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TSFRowItem;

// The canonical form of a key (at most 32 ANSI bytes, cut at a character boundary).
QString CanonicalKey(const QString& key);
// Whether `key` fits the canonical form unchanged.
bool KeyFitsCanonical(const QString& key);

// Referrers of one key: for each independent ancestor's id, its referring rows by Id64.
using TNamedObjRefGroups = std::map<int32_t, std::map<int64_t, TSFRowItem*>>;

// One key of the dictionary. An entry keeps its address while its key is held, so the row
// bearing the key points straight at it.
struct TNamedObjEntry {
    QString Key; // canonical; empty while the entry is free
    uint32_t Hash = 0;
    uint32_t Index = 0; // the entry's number in the dictionary's store
    TSFRowItem* Row = nullptr;
    TNamedObjRefGroups Refs;
};

// The keys a row refers to through its lookup fields, as last entered into the reference
// lists, and the independent ancestor they were entered under. Most rows refer to one or two
// keys: they are held inline. Kept by the row.
struct TRowRefRecord {
    using TKeys = QVarLengthArray<QString, 2>;
    int32_t IndependorId = -1;
    TKeys Keys;
};

class TNamedObjDict {
public:
    using TRefGroups = TNamedObjRefGroups;

    TNamedObjDict() = default;
    TNamedObjDict(const TNamedObjDict&) = delete;
    TNamedObjDict& operator=(const TNamedObjDict&) = delete;

    // Keys held.
    int Count() const { return int(FCount); }
    bool HasKey(const QString& key) const;
    // The row that bears `key`, or null (also for a key only referred to).
    TSFRowItem* FindRow(const QString& key) const;
    // The canonical key `row` bears in the dictionary, or empty.
    QString KeyOf(const TSFRowItem* row) const;

    // `row` bears `key` (canonical; empty bears none) from now on; the row's earlier key is
    // released. True when the row newly took a key that already had referrers.
    bool SetRowKey(TSFRowItem* row, const QString& key);
    // `row` bears no key any more: its key is dropped, or kept without row while referred to.
    void ReleaseRowKey(TSFRowItem* row);

    // Adds `referrer` to the referrers of `key` (created when missing); false for an empty key.
    // `keyRow`, when given, receives the row bearing the key (null when none).
    bool AddReference(
        const QString& key, int32_t independorId, TSFRowItem* referrer, TSFRowItem** keyRow = nullptr);
    // Removes `referrer`; false when it was not listed. A key left without referrers and
    // without row is dropped; one with a row answers that row in `noReferRow` (else null).
    bool RemoveReference(
        const QString& key, int32_t independorId, TSFRowItem* referrer, TSFRowItem*& noReferRow);
    // Number of referrers of `key`.
    int GetReferCount(const QString& key) const;
    // Every referrer of `key`, by group and Id64 order.
    std::vector<TSFRowItem*> GetReferList(const QString& key) const;
    // The referrer groups of `key`, null when it has none.
    const TRefGroups* Groups(const QString& key) const;
    // Calls fn(key, row, groups) for every key, in no particular order; fn must not change
    // the dictionary.
    template <class Fn> void ForEachKey(Fn&& fn) const
    {
        for (uint32_t i = 0; i < FNextIndex; ++i)
            if (const TNamedObjEntry& entry = At(i); !entry.Key.isEmpty())
                fn(entry.Key, entry.Row, entry.Refs);
    }
    // Drops every reference list; keys without row go with them.
    void ClearReferences();
    // Forgets every key. The rows that bore them must be gone already (the dictionary does not
    // reach into them).
    void Clear();

private:
    // Entries live in chunks that never move; a freed entry's number is used again.
    static constexpr uint32_t ChunkBits = 10;
    static constexpr uint32_t ChunkSize = 1u << ChunkBits;
    TNamedObjEntry& At(uint32_t index) const { return FChunks[index >> ChunkBits][index & (ChunkSize - 1)]; }

    // The entry of a canonical key, or null.
    TNamedObjEntry* Find(QStringView canonical, uint32_t hash) const;
    TNamedObjEntry* FindKey(const QString& key) const;
    // The entry of a canonical, non-empty key, made when missing.
    TNamedObjEntry& FindOrAdd(const QString& canonical);
    void Erase(TNamedObjEntry& entry);
    void Grow();
    static bool HasRefs(const TNamedObjEntry& entry);

    // Open addressing with linear probing: a slot holds the key's hash in its high half and
    // the entry's number + 1 in its low half; 0 is an empty slot. Deletion shifts the probe
    // chain back, so there are no tombstones.
    std::vector<uint64_t> FSlots;
    std::vector<std::unique_ptr<TNamedObjEntry[]>> FChunks;
    std::vector<uint32_t> FFree;
    uint32_t FNextIndex = 0;
    uint32_t FCount = 0;
};
