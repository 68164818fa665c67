// The key dictionary of the file-backed database: every key a row bears or a row refers to,
// the row that bears it, and the rows that refer to it grouped by their independent ancestor.
// Keys are kept in one canonical form: the longest prefix of at most 32 ANSI bytes.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class TSFRowItem;

// The canonical form of a key (at most 32 ANSI bytes, cut at a character boundary).
QString CanonicalKey(const QString& key);
// Whether `key` fits the canonical form unchanged.
bool KeyFitsCanonical(const QString& key);

class TNamedObjDict {
public:
    // Referrers of one key: for each independent ancestor's id, its referring rows by Id64.
    using TRefGroups = std::map<int32_t, std::map<int64_t, TSFRowItem*>>;

    // Keys held.
    int Count() const { return int(FEntries.size()); }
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
        for (const auto& [key, entry] : FEntries)
            fn(key, entry.Row, entry.Refs);
    }
    // Drops every reference list; keys without row go with them.
    void ClearReferences();
    void Clear();

private:
    struct TEntry {
        TSFRowItem* Row = nullptr;
        TRefGroups Refs;
    };
    TEntry* Find(const QString& key);
    const TEntry* Find(const QString& key) const;
    static bool HasRefs(const TEntry& entry);

    struct TKeyHash {
        size_t operator()(const QString& key) const { return qHash(key); }
    };
    std::unordered_map<QString, TEntry, TKeyHash> FEntries;
    std::unordered_map<const TSFRowItem*, QString> FRowKeys;
};
