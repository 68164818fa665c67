// Small in-memory hash containers of the database (a string hash and an object bucket
// list) and NextPrime, the prime bucket-count rule shared by every hash table of the core.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

// The bucket count for a requested size N: 2 for N <= 2; otherwise the smallest prime at
// least N (an even N counts as N + 1); for N above 16,801,801 (4099 squared) the odd N
// itself, untested.
uint32_t NextPrime(uint32_t N);

// A hash-item name: the key's bytes in the system ANSI code page, at most 32 of them, cut at
// a character boundary (a length byte and the bytes, 33 bytes as stored). This one
// canonical form is what the hash tables hash, compare and store.
#pragma pack(push, 1)
struct TObjName {
    static constexpr int MaxBytes = 32;
    uint8_t Len = 0;
    char Chars[MaxBytes] = {};

    // The name of AKey (cut as ObjNameKey cuts it).
    static TObjName FromKey(QStringView AKey);
    QByteArrayView Bytes() const { return QByteArrayView(Chars, Len); }
    // The name decoded back to text.
    QString Text() const;
    friend bool operator==(const TObjName& a, const TObjName& b) { return a.Bytes() == b.Bytes(); }
};
#pragma pack(pop)
static_assert(sizeof(TObjName) == 33);

// The part of AKey that a TObjName keeps: its longest prefix whose ANSI bytes fit in 32.
QStringView ObjNameKey(QStringView AKey);
// The name hash of the database's tables: h = h * 131 + c over the UTF-16 code units of
// the canonical key (ObjNameKey), wrapping in 32 bits.
uint32_t ObjNameHash(QStringView AKey);

// Strings to untyped values, chained in a fixed number of buckets. Equal keys may be added
// more than once; Find and Remove take the first one added. Keys compare case-sensitively.
class TSimpleStringHash {
public:
    // ASize buckets (at least one).
    explicit TSimpleStringHash(uint32_t ASize);
    virtual ~TSimpleStringHash() = default;

    // Appends (AKey, AValue) to the key's bucket without looking for an equal key.
    void Add(const QString& AKey, void* AValue);
    // The value of the first item with AKey; false (AValue untouched) when absent.
    bool Find(QStringView AKey, void*& AValue) const;
    bool Exist(QStringView AKey) const;
    // Removes the first item with AKey; false when absent.
    bool Remove(QStringView AKey);
    void Clear();

protected:
    // h = h * 31 + c over the UTF-16 code units, wrapping in 32 bits.
    virtual uint32_t HashOf(QStringView AKey) const;

private:
    using TItem = std::pair<QString, void*>;
    std::vector<TItem>& BucketOf(QStringView AKey);
    const std::vector<TItem>& BucketOf(QStringView AKey) const;

    std::vector<std::vector<TItem>> FBuckets;
};

enum class TBucketListSizes { blsFF, bls3FF, lbsFFF, lbs3FFF };

// Objects (by address) to untyped data. An object occurs at most once.
class TObjBucketList {
public:
    explicit TObjBucketList(TBucketListSizes ASize);

    // Adds AItem with AData and returns AData; Exception "Duplicate Item." when AItem is present.
    void* Add(const void* AItem, void* AData);
    // Removes AItem and returns its data; null when absent.
    void* Remove(const void* AItem);
    bool Exists(const void* AItem) const;
    // The data of AItem; Exception "Item not Found." when absent.
    void* GetData(const void* AItem) const;
    // Replaces the data of AItem; Exception "Item not Found." when absent.
    void SetData(const void* AItem, void* AData);
    uint32_t Count() const { return FCount; }

private:
    using TItem = std::pair<const void*, void*>;
    uint32_t BucketFor(const void* AItem) const;
    TItem* FindItem(const void* AItem);
    const TItem* FindItem(const void* AItem) const;

    uint32_t FBMask;
    uint32_t FShift;
    uint32_t FCount = 0;
    std::vector<std::vector<TItem>> FBuckets;
};
