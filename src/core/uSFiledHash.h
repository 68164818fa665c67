// The field hash table: a name dictionary kept on file in two record streams, a bucket stream
// of chain tails and a chained item stream. Serves the database's key and term dictionaries.
// Layout: doc/formats/field-hash-table.md.
#pragma once

#include "uSimpleHash.h"

#include <QStringView>
#include <QtEndian>
#include <cstdint>

class TSDSRecordStream;

// One item of the item stream (41 bytes, stored exactly as laid out here): the name, then an
// 8-byte part whose meaning depends on the dictionary. Key dictionary: DataRecNo at 33 and
// RefListRecNo at 37. Term dictionary: Weight at 33 and ObjIdListRecNo at 35. The accessors
// read and write the stored little-endian bytes.
#pragma pack(push, 1)
struct TFiledNameObjRecord {
    TObjName Name;
    uint8_t Variant[8] = {};

    int32_t DataRecNo() const { return qFromLittleEndian<int32_t>(Variant); }
    void SetDataRecNo(int32_t value) { qToLittleEndian(value, Variant); }
    int32_t RefListRecNo() const { return qFromLittleEndian<int32_t>(Variant + 4); }
    void SetRefListRecNo(int32_t value) { qToLittleEndian(value, Variant + 4); }
    uint16_t Weight() const { return qFromLittleEndian<uint16_t>(Variant); }
    void SetWeight(uint16_t value) { qToLittleEndian(value, Variant); }
    int32_t ObjIdListRecNo() const { return qFromLittleEndian<int32_t>(Variant + 2); }
    void SetObjIdListRecNo(int32_t value) { qToLittleEndian(value, Variant + 2); }
};
#pragma pack(pop)
static_assert(sizeof(TFiledNameObjRecord) == 41);

// Called by ForEach for every item: AInfo as given to ForEach, the item's record number and
// the item. Set ARemoveItem to remove the item (it is false before each call); set AContinue
// to false to stop the walk (it is true before the first call and kept between calls).
using TFiledHashProc = void (*)(
    void* AInfo, int32_t ARecNo, const TFiledNameObjRecord& AData, bool& ARemoveItem, bool& AContinue);

// The bucket count and the hash function of a table on file.
class TCustomFiledHashTable {
public:
    virtual ~TCustomFiledHashTable() = default;

    int32_t BucketCount() const { return FBucketCount; }
    // Sets the bucket count used by the next Open (0: take the bucket stream's count).
    // Exception when the table is open or the count is negative.
    void SetBucketCount(int32_t value);

protected:
    // The 32-bit hash of a key; its value as unsigned modulo BucketCount is the key's bucket.
    virtual uint32_t HashOf(QStringView AKey) const = 0;
    int32_t BucketOf(QStringView AKey) const { return int32_t(HashOf(AKey) % uint32_t(FBucketCount)); }
    virtual bool IsOpen() const = 0;

    int32_t FBucketCount = 0;
};

// A dictionary of names on two record streams it does not own. The bucket stream holds one
// 4-byte record per bucket: the newest item of the bucket's chain, -1 when empty. The item
// stream is a chained stream of TFiledNameObjRecord items. Names are kept in their canonical
// form (TObjName: at most 32 ANSI bytes, cut at a character), which is also what is hashed
// and compared, so a longer key stands for its first 32 bytes.
//
// Damaged streams (a bucket or link naming no record, a chain that loops or runs into another
// chain) raise EArrayException "Bad File Record Link.\r文件不可识别或已损坏！"; other failures
// are the record streams' own errors (writes: SSException -107).
class TFiledHashTable : public TCustomFiledHashTable {
public:
    TFiledHashTable() = default;
    TFiledHashTable(const TFiledHashTable&) = delete;
    TFiledHashTable& operator=(const TFiledHashTable&) = delete;

    // Uses the two streams, which must outlive the table or its Close. Active when both are
    // given; a BucketCount of 0 becomes the bucket stream's Count. Refused (EArrayException,
    // table left closed) when the bucket stream's records are not 4 bytes, the item records
    // are not 41 bytes, or the bucket count is 0 or beyond the bucket stream's slots. An item
    // stream that is not chained holds one item per bucket: a second one fails in its Add.
    void Open(TSDSRecordStream* ABucketFile, TSDSRecordStream* AKeyItemFile);
    // Forgets both streams; the bucket count stays.
    void Close();
    bool Active() const { return FActive; }
    // Items in the item stream while open, else 0.
    int32_t Count() const;

    // Adds an item named AKey at the head of its bucket's chain (an equal name is not looked
    // for) and returns its record number; -1 when the table is not open. The integer form
    // stores AData as DataRecNo and -1 as RefListRecNo; the other form stores AData's variant
    // part (its Name is replaced by AKey's).
    int32_t Add(QStringView AKey, int32_t AData);
    int32_t Add(QStringView AKey, const TFiledNameObjRecord& AData);
    // The newest item named AKey: its record number and DataRecNo, or the whole item. False
    // (outputs -1, or an empty item) when absent or the table is not open.
    bool Find(QStringView AKey, int32_t& AData, int32_t& AHashItemRecNo);
    bool Find(QStringView AKey, int32_t& HashItemRecNo, TFiledNameObjRecord& HashItem);
    bool Exists(QStringView AKey);
    // Sets the DataRecNo of the newest item named AKey and rewrites it. False (HashItemRecNo
    // -1) when absent or the table is not open.
    bool SetData(QStringView AKey, int32_t AData, int32_t& HashItemRecNo);
    // Removes item AKeyItemRecNo of AKey's bucket; when it was the newest, the bucket names the
    // one before it. False, nothing changed, when the item is not in that bucket's chain or the
    // table is not open.
    bool Remove(QStringView AKey, int32_t AKeyItemRecNo);
    // Visits the buckets in order and each chain newest first, calling AProc for each item and
    // removing those it asks to. False when AProc stopped the walk, true when every item was
    // visited (or the table is not open).
    bool ForEach(TFiledHashProc AProc, void* AInfo);

protected:
    // h = h * 131 + c over the UTF-16 code units of the canonical key (ObjNameHash).
    uint32_t HashOf(QStringView AKey) const override;
    bool IsOpen() const override { return FActive; }

private:
    // The chain tail stored for bucket, checked against the item stream.
    int32_t ReadBucket(int32_t bucket, const char* method);
    void WriteBucket(int32_t bucket, int32_t recNo);
    // Reads item recNo and returns its previous link, checked against the item stream.
    int32_t ReadItem(int32_t recNo, TFiledNameObjRecord& item, const char* method);
    // The newest item of AKey's chain named AKey, -1 when none.
    int32_t FindItem(QStringView AKey, TFiledNameObjRecord& item, const char* method);
    // Deletes item recNo (previous link prior) of bucket's chain, whose newest item is tail;
    // tail follows when it is the one deleted.
    void DeleteItem(int32_t bucket, int32_t recNo, int32_t prior, int32_t& tail);
    void CheckLink(int32_t link, const char* method) const;
    [[noreturn]] void RaiseCorrupt(const char* method, int64_t value) const;

    bool FActive = false;
    TSDSRecordStream* FBucketFile = nullptr;
    TSDSRecordStream* FKeyItemFile = nullptr;
};
