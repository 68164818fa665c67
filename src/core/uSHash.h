// The bucket hash table: short names to two untyped pointers, with separate chaining in a
// prime number of buckets. Field-name indexes and the key dictionary stand on it.
#pragma once

#include "uMemoryPool.h"
#include "uSimpleHash.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One entry, one block (from the table's memory pool when it has one).
#pragma pack(push, 1)
struct TBucketItem {
    TObjName Key;
    void* Data;
    void* Data1;
};
#pragma pack(pop)

// An entry's place in its bucket: a fingerprint of its key beside the entry, so a probe
// reads an entry only when the fingerprints agree.
struct TBucketSlot {
    uint32_t Hash;
    TBucketItem* Item;
};

// A bucket holds its first entry's slot itself, so a probe of a bucket with one entry reads
// the bucket and that entry only; entries 1.. live in an array grown in small steps. Two
// buckets share a cache line and none straddles one. An all-zero bucket is an empty one.
struct alignas(32) TBucket {
    TBucketSlot First {}; // entry 0 when Count > 0
    TBucketSlot* Rest = nullptr; // entries 1..Count-1, owned by the table
    uint32_t Count = 0; // entries in use
    uint32_t RestCapacity = 0; // length of Rest

    TBucketSlot& Slot(uint32_t AIndex) { return AIndex == 0 ? First : Rest[AIndex - 1]; }
    const TBucketSlot& Slot(uint32_t AIndex) const { return AIndex == 0 ? First : Rest[AIndex - 1]; }
};
static_assert(sizeof(TBucket) == 32);

// Called for every entry that leaves the table (Remove, Clear, destruction).
using TDisposeProc = std::function<void(void* AData, void* AData1)>;
// The ForEach visitor; clearing AContinue stops the walk.
using TBucketProc = std::function<void(void* AInfo, const QString& AKey, void* AData, bool& AContinue,
    int AItemIndex, int ABucketIndex, void* AData1)>;

// Keys are stored, hashed and compared in their canonical form (TObjName): the ANSI bytes
// cut to 32 at a character boundary, so two keys that share those bytes are one key.
// Keys compare case-sensitively. Entries never move between buckets once added. Errors
// raise Exception with the message followed by "\rUnit:uSHash, Class:<class>, Method:<op>."
// and leave the table unchanged. Single-threaded.
class TCustomBucketHashTable {
public:
    // AMemPool may be null; its blocks must hold a TBucketItem. The bucket count is
    // NextPrime(OrigTableSize).
    TCustomBucketHashTable(std::shared_ptr<ISMemoryPool> AMemPool, uint32_t OrigTableSize, float ALoadFactor,
        TDisposeProc ADispose);
    virtual ~TCustomBucketHashTable();
    TCustomBucketHashTable(const TCustomBucketHashTable&) = delete;
    TCustomBucketHashTable& operator=(const TCustomBucketHashTable&) = delete;

    // Adds the key and returns AData. Raises "Bucket List Locked." during ForEach and
    // "Duplicate Hash Item." for a present key.
    void* Add(const QString& AKey, void* AData, void* AData1 = nullptr);
    // Removes the key and returns its Data; null when absent. Raises "Bucket List Locked."
    // during ForEach.
    void* Remove(const QString& AKey);
    // False (outputs untouched) when absent; PBucket/PIndex receive the entry's place.
    bool Find(const QString& AKey, void*& AData, void*& AData1, uint32_t* PBucket = nullptr,
        uint32_t* PIndex = nullptr) const;
    bool Find(const QString& AKey, void*& AData) const;
    bool Exists(const QString& AKey) const;
    // Raise "Hash Item not Found." for an absent key.
    void* GetData(const QString& AKey) const;
    void* GetData1(const QString& AKey) const;
    void SetData(const QString& AKey, void* AData);
    void SetData1(const QString& AKey, void* Value);
    // Visits buckets from 0 up and each bucket's entries from the last down; the table is
    // locked meanwhile. True when every entry was visited.
    bool ForEach(const TBucketProc& AProc, void* AInfo = nullptr);
    // Clear, then every entry of AList added (key, Data, Data1). Assigning a table to
    // itself changes nothing.
    void Assign(const TCustomBucketHashTable& AList);
    // Removes every entry (dispose callback for each). Raises "Bucket List Locked." during ForEach.
    void Clear();

    uint32_t Count() const { return FCount; }
    uint32_t BucketCount() const { return FBucketCount; }
    // Takes NextPrime(AValue) buckets, but only while the table holds no entry.
    void SetBucketCount(uint32_t AValue);
    float MaxLoadFactor() const { return FMaxLoadFactor; }
    // Accepts only values above 1 that differ from the current one; then asks for growth
    // (the bucket count doubled up to 3000 buckets, else times 1.5), which SetBucketCount
    // grants only to an empty table.
    void SetMaxLoadFactor(float AValue);
    bool Clearing() const { return FClearing; }

protected:
    // Bucket of a key in canonical form (ObjNameKey).
    virtual uint32_t HashKey(QStringView AKey) const = 0;
    // Bucket of a canonical key whose ObjNameHash is ANameHash; HashKey unless a table
    // can tell it from the name hash alone.
    virtual uint32_t BucketOfName(uint32_t ANameHash, QStringView AKey) const;
    // ANameHash % BucketCount(), by multiplication.
    uint32_t NameHashModBuckets(uint32_t ANameHash) const;
    virtual bool FindKey(QStringView AKey, uint32_t& ABucket, uint32_t& AIndex) const;
    virtual void* AddToBucket(uint32_t ABucket, QStringView AKey, void* AData1, void* AData);
    virtual void* DeleteFromBucket(uint32_t ABucket, uint32_t AIndex);
    virtual QString ClassName() const { return QStringLiteral("TCustomBucketHashTable"); }
    [[noreturn]] void Raise(const char* AMessage, const char* AMethod) const;

private:
    // A key looked up: its canonical name, the name's hash (ObjNameHash, kept beside each
    // entry as its fingerprint) and its bucket, each worked out once per operation.
    struct TKeyProbe {
        TObjName Name;
        uint32_t Hash;
        uint32_t Bucket;
    };
    TKeyProbe Probe(QStringView AKey) const;
    // The position of the probed key in its bucket, or -1.
    int64_t IndexOf(const TKeyProbe& AProbe) const;
    void* Insert(uint32_t ABucket, const TObjName& AName, uint32_t AHash, void* AData1, void* AData);
    TBucketItem* NewItem(const TObjName& AName, void* AData, void* AData1);
    void FreeItem(TBucketItem* AItem);
    void CheckUnlocked(const char* AMethod) const;
    TBucketItem* ItemOf(QStringView AKey) const;
    TBucketItem& ExistingItem(QStringView AKey, const char* AMethod) const;
    void DeleteAll();
    TBucketSlot* NewItemArray(uint32_t ACapacity);
    void FreeItemArray(TBucketSlot* AItems, uint32_t ACapacity);
    void ResizeBuckets(uint32_t ACount);

    struct TFreeBuckets {
        void operator()(TBucket* ABuckets) const;
    };

    std::shared_ptr<ISMemoryPool> FMemPool;
    // The first two item arrays of every bucket: one malloc per page, not per bucket.
    TSMemoryPool FSmallArrays;
    TSMemoryPool FMediumArrays;
    // Zeroed memory straight from the allocator: large tables get their pages as buckets
    // are first used instead of all at construction.
    std::unique_ptr<TBucket[], TFreeBuckets> FBuckets;
    uint32_t FBucketCount = 0;
    uint64_t FBucketMagic = 0; // for NameHashModBuckets
    bool FListLocked = false;
    bool FClearing = false;
    uint32_t FCount = 0;
    float FMaxLoadFactor;
    TDisposeProc FDispose;
};

// The table with the database's name hash (ObjNameHash modulo the bucket count).
class TBucketHashTable : public TCustomBucketHashTable {
public:
    using TCustomBucketHashTable::TCustomBucketHashTable;

protected:
    uint32_t HashKey(QStringView AKey) const override;
    uint32_t BucketOfName(uint32_t ANameHash, QStringView AKey) const override;
    QString ClassName() const override { return QStringLiteral("TBucketHashTable"); }
};

// The bucket count rule of the hash tables: NextPrime.
inline uint32_t NextPrimeSize(uint32_t n)
{
    return NextPrime(n);
}
