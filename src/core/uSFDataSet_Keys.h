// The key dictionary of the file-backed database: every key a row bears or a row refers to,
// the row that bears it, and the rows that refer to it grouped by their independent ancestor.
// Keys are kept in one canonical form: the longest prefix of at most 32 ANSI bytes.
#pragma once

#include "uLargeBlock.h"

#include <QString>
#include <QVarLengthArray>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TSFRowItem;
struct TRowRefRecordFree; // uSFDataSet_Row.h

// The canonical form of a key (at most 32 ANSI bytes, cut at a character boundary).
QString CanonicalKey(const QString& key);
// Whether `key` fits the canonical form unchanged.
bool KeyFitsCanonical(const QString& key);

// Referrers of one key, grouped by their independent ancestor's id (groups in id order), each
// group in Id64 order. A group holds its rows in a sorted array (new rows, which come last,
// are appended); a group grown large keeps them in a tree, so that adding or removing one
// stays cheap.
class TNamedObjRefs {
public:
    bool Empty() const { return FSize == 0; }
    size_t Size() const { return FSize; }
    // Lists `row` under (group, id64), replacing the row listed there.
    void Add(int32_t group, int64_t id64, TSFRowItem* row);
    // False when nothing was listed under (group, id64).
    bool Remove(int32_t group, int64_t id64);
    void Clear();
    // Calls fn(group, id64, row) for every referrer, in order.
    template <class Fn> void ForEach(Fn&& fn) const
    {
        for (const TGroup& group : FGroups) {
            if (group.Tree)
                for (const auto& [id64, row] : *group.Tree)
                    fn(group.Id, id64, row);
            else
                for (const TRef& ref : group.Flat)
                    fn(group.Id, ref.Id64, ref.Row);
        }
    }

private:
    static constexpr size_t FlatLimit = 256;
    struct TRef {
        int64_t Id64;
        TSFRowItem* Row;
    };
    struct TGroup {
        int32_t Id = 0;
        std::vector<TRef> Flat; // while small
        std::unique_ptr<std::map<int64_t, TSFRowItem*>> Tree; // once large
    };
    std::vector<TGroup> FGroups;
    size_t FSize = 0;
};

// One key of the dictionary. Entries never move, so the row bearing a key points straight at
// its entry.
struct TNamedObjEntry {
    QString Key; // canonical; empty while the entry is free
    uint32_t Hash = 0;
    uint32_t Index = 0; // the entry's number in the dictionary's store
    TSFRowItem* Row = nullptr;
    TNamedObjRefs Refs;
};

// The keys a row refers to through its lookup fields, as last entered into the reference
// lists, and the independent ancestor they were entered under; kept by the row. Rows refer by
// the hundred thousand, mostly to one or two keys: a record is one block of its own size, and
// its texts are the dictionary's own (shared, not copies).
class TRowRefRecord {
public:
    using TKeys = QVarLengthArray<QString, 2>;
    using TPtr = std::unique_ptr<TRowRefRecord, TRowRefRecordFree>;
    // A record of `keys` (at least one) entered under `independorId`.
    static TPtr Make(int32_t independorId, const TKeys& keys);
    TRowRefRecord(const TRowRefRecord&) = delete;
    TRowRefRecord& operator=(const TRowRefRecord&) = delete;

    int32_t IndependorId() const { return FIndependorId; }
    const QString* begin() const { return reinterpret_cast<const QString*>(this + 1); }
    const QString* end() const { return begin() + FCount; }
    // The entered text equal to `key`, or null.
    const QString* Find(const QString& key) const;
    // Whether the record holds exactly `keys`, in order, under `independorId`.
    bool Holds(int32_t independorId, const TKeys& keys) const;

private:
    friend struct TRowRefRecordFree;
    TRowRefRecord(int32_t independorId, uint32_t count)
        : FIndependorId(independorId)
        , FCount(count)
    {
    }
    ~TRowRefRecord() = default;
    int32_t FIndependorId;
    uint32_t FCount; // the texts follow the record in its block
};
static_assert(sizeof(TRowRefRecord) % alignof(QString) == 0, "the texts follow the record aligned");

class TNamedObjDict {
public:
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
    // `enteredKey`, when given, receives the dictionary's own text of the key, for the referrer
    // to keep instead of a copy.
    bool AddReference(const QString& key, int32_t independorId, TSFRowItem* referrer,
        TSFRowItem** keyRow = nullptr, QString* enteredKey = nullptr);
    // Removes `referrer`; false when it was not listed. A key left without referrers and
    // without row is dropped; one with a row answers that row in `noReferRow` (else null).
    bool RemoveReference(
        const QString& key, int32_t independorId, TSFRowItem* referrer, TSFRowItem*& noReferRow);
    // Number of referrers of `key`.
    int GetReferCount(const QString& key) const;
    // Every referrer of `key`, by group and Id64 order.
    std::vector<TSFRowItem*> GetReferList(const QString& key) const;
    // The referrers of `key`, null when it has none.
    const TNamedObjRefs* Refs(const QString& key) const;
    // Calls fn(key, row, refs) for every key, in no particular order; fn must not change the
    // dictionary.
    template <class Fn> void ForEachKey(Fn&& fn) const
    {
        for (uint32_t i = 0; i < FNextIndex; ++i)
            if (const TNamedObjEntry& entry = At(i); !entry.Key.isEmpty())
                fn(entry.Key, entry.Row, entry.Refs);
    }
    // Drops every reference list; keys without row go with them.
    void ClearReferences();
    // Forgets every key (rows that bore one bear none from now on).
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
    // The entry of the key `row` bears, or null.
    static TNamedObjEntry* HeldEntry(const TSFRowItem* row);
    void Grow();

    // Open addressing with linear probing: a slot holds the key's hash in its high half and
    // the entry's number + 1 in its low half; 0 is an empty slot. Deletion shifts the probe
    // chain back, so there are no tombstones. A large index lies in huge pages.
    using TSlots = std::vector<uint64_t, large_block::TAllocator<uint64_t>>;
    TSlots FSlots;
    std::vector<std::unique_ptr<TNamedObjEntry[]>> FChunks;
    std::vector<uint32_t> FFree;
    uint32_t FNextIndex = 0;
    uint32_t FCount = 0;
};
