// The bucket hash table: each bucket holds its first entry's slot, the others in an array grown
// in small steps; entries from a memory pool or the heap.
#include "uSHash.h"

#include "uException.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFirstCapacity = 4;

// Capacity step of a bucket: small while it is small, to keep many small buckets compact.
uint32_t growthStep(uint32_t capacity)
{
    if (capacity <= 16)
        return 4;
    if (capacity <= 64)
        return 8;
    return 32;
}

// A fingerprint of a canonical name: its length and its 32 zero-padded bytes, mixed.
uint32_t nameFingerprint(const TObjName& name)
{
    uint64_t words[4];
    std::memcpy(words, name.Chars, sizeof words);
    uint64_t h = (name.Len + 1) * 0x9E3779B97F4A7C15ull;
    for (uint64_t w : words)
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    return uint32_t(h >> 32);
}

// Sets a flag for a scope and restores its previous value on every exit.
class FlagScope {
public:
    explicit FlagScope(bool& flag)
        : FFlag(flag)
        , FPrevious(flag)
    {
        flag = true;
    }
    ~FlagScope() { FFlag = FPrevious; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& FFlag;
    bool FPrevious;
};

} // namespace

TCustomBucketHashTable::TCustomBucketHashTable(
    std::shared_ptr<ISMemoryPool> AMemPool, uint32_t OrigTableSize, float ALoadFactor, TDisposeProc ADispose)
    : FMemPool(std::move(AMemPool))
    , FSmallArrays(kFirstCapacity * sizeof(TBucketSlot), 1024)
    , FMaxLoadFactor(ALoadFactor)
    , FDispose(std::move(ADispose))
{
    if (FMemPool && FMemPool->BlockSize() < sizeof(TBucketItem))
        throw Exception(QStringLiteral("Memory pool blocks are too small for hash items."));
    FBucketCount = NextPrime(OrigTableSize);
    FBuckets.resize(FBucketCount);
}

TCustomBucketHashTable::~TCustomBucketHashTable()
{
    try {
        DeleteAll();
    } catch (...) {
        // A dispose callback failed while the table was going away; nothing can be reported here.
    }
}

void TCustomBucketHashTable::Raise(const char* AMessage, const char* AMethod) const
{
    throw Exception(
        QStringLiteral("%1\rUnit:%2, Class:%3, Method:%4.")
            .arg(QLatin1String(AMessage), QStringLiteral("uSHash"), ClassName(), QLatin1String(AMethod)));
}

void TCustomBucketHashTable::CheckUnlocked(const char* AMethod) const
{
    if (FListLocked)
        Raise("Bucket List Locked.", AMethod);
}

TBucketItem* TCustomBucketHashTable::NewItem(const TObjName& AName, void* AData, void* AData1)
{
    if (FMemPool)
        return new (FMemPool->GetBlock()) TBucketItem {AName, AData, AData1};
    return new TBucketItem {AName, AData, AData1};
}

TBucketSlot* TCustomBucketHashTable::NewItemArray(uint32_t ACapacity)
{
    if (ACapacity == kFirstCapacity)
        return static_cast<TBucketSlot*>(FSmallArrays.GetBlock());
    return new TBucketSlot[ACapacity];
}

void TCustomBucketHashTable::FreeItemArray(TBucketSlot* AItems, uint32_t ACapacity)
{
    if (ACapacity == kFirstCapacity)
        FSmallArrays.FreeBlock(AItems);
    else
        delete[] AItems;
}

void TCustomBucketHashTable::FreeItem(TBucketItem* AItem)
{
    if (FMemPool)
        FMemPool->FreeBlock(AItem);
    else
        delete AItem;
}

TCustomBucketHashTable::TKeyProbe TCustomBucketHashTable::Probe(QStringView AKey) const
{
    const QStringView key = ObjNameKey(AKey);
    TKeyProbe probe {TObjName::FromKey(key), 0, HashKey(key)};
    probe.Hash = nameFingerprint(probe.Name);
    return probe;
}

int64_t TCustomBucketHashTable::IndexOf(const TKeyProbe& AProbe) const
{
    const TBucket& b = FBuckets[AProbe.Bucket];
    if (b.Count == 0)
        return -1;
    if (b.First.Hash == AProbe.Hash && b.First.Item->Key == AProbe.Name)
        return 0;
    for (uint32_t i = 1; i < b.Count; ++i)
        if (b.Rest[i - 1].Hash == AProbe.Hash && b.Rest[i - 1].Item->Key == AProbe.Name)
            return i;
    return -1;
}

bool TCustomBucketHashTable::FindKey(QStringView AKey, uint32_t& ABucket, uint32_t& AIndex) const
{
    const TKeyProbe probe = Probe(AKey);
    const int64_t index = IndexOf(probe);
    if (index < 0)
        return false;
    ABucket = probe.Bucket;
    AIndex = uint32_t(index);
    return true;
}

void* TCustomBucketHashTable::AddToBucket(uint32_t ABucket, QStringView AKey, void* AData1, void* AData)
{
    const TObjName name = TObjName::FromKey(AKey);
    return Insert(ABucket, name, nameFingerprint(name), AData1, AData);
}

void* TCustomBucketHashTable::Insert(
    uint32_t ABucket, const TObjName& AName, uint32_t AHash, void* AData1, void* AData)
{
    TBucket& b = FBuckets[ABucket];
    const uint32_t rest = b.Count > 0 ? b.Count - 1 : 0;
    if (b.Count > 0 && rest == b.RestCapacity) {
        const uint32_t capacity = b.RestCapacity + growthStep(b.RestCapacity);
        TBucketSlot* items = NewItemArray(capacity);
        std::copy(b.Rest, b.Rest + rest, items);
        if (b.Rest)
            FreeItemArray(b.Rest, b.RestCapacity);
        b.Rest = items;
        b.RestCapacity = capacity;
    }
    (b.Count == 0 ? b.First : b.Rest[rest]) = TBucketSlot {AHash, NewItem(AName, AData, AData1)};
    ++b.Count;
    ++FCount;
    return AData;
}

void* TCustomBucketHashTable::DeleteFromBucket(uint32_t ABucket, uint32_t AIndex)
{
    TBucket& b = FBuckets[ABucket];
    TBucketItem* item = b.Slot(AIndex).Item;
    void* data = item->Data;
    void* data1 = item->Data1;
    // The entries after AIndex move down one place.
    if (AIndex == 0 && b.Count > 1)
        b.First = b.Rest[0];
    const uint32_t from = std::max<uint32_t>(AIndex, 1); // Rest index of the first entry to move
    if (from < b.Count - 1)
        std::copy(b.Rest + from, b.Rest + b.Count - 1, b.Rest + from - 1);
    b.Slot(--b.Count) = TBucketSlot {};
    --FCount;
    FreeItem(item);
    if (FDispose)
        FDispose(data, data1);
    return data;
}

void* TCustomBucketHashTable::Add(const QString& AKey, void* AData, void* AData1)
{
    CheckUnlocked("Add");
    const TKeyProbe probe = Probe(AKey);
    if (IndexOf(probe) >= 0)
        Raise("Duplicate Hash Item.", "Add");
    return Insert(probe.Bucket, probe.Name, probe.Hash, AData1, AData);
}

void* TCustomBucketHashTable::Remove(const QString& AKey)
{
    CheckUnlocked("Remove");
    uint32_t bucket = 0;
    uint32_t index = 0;
    if (!FindKey(AKey, bucket, index))
        return nullptr;
    return DeleteFromBucket(bucket, index);
}

TBucketItem* TCustomBucketHashTable::ItemOf(QStringView AKey) const
{
    uint32_t bucket = 0;
    uint32_t index = 0;
    return FindKey(AKey, bucket, index) ? FBuckets[bucket].Slot(index).Item : nullptr;
}

TBucketItem& TCustomBucketHashTable::ExistingItem(QStringView AKey, const char* AMethod) const
{
    TBucketItem* item = ItemOf(AKey);
    if (!item)
        Raise("Hash Item not Found.", AMethod);
    return *item;
}

bool TCustomBucketHashTable::Find(
    const QString& AKey, void*& AData, void*& AData1, uint32_t* PBucket, uint32_t* PIndex) const
{
    uint32_t bucket = 0;
    uint32_t index = 0;
    if (!FindKey(AKey, bucket, index))
        return false;
    const TBucketItem* item = FBuckets[bucket].Slot(index).Item;
    AData = item->Data;
    AData1 = item->Data1;
    if (PBucket)
        *PBucket = bucket;
    if (PIndex)
        *PIndex = index;
    return true;
}

bool TCustomBucketHashTable::Find(const QString& AKey, void*& AData) const
{
    const TBucketItem* item = ItemOf(AKey);
    if (item)
        AData = item->Data;
    return item != nullptr;
}

bool TCustomBucketHashTable::Exists(const QString& AKey) const
{
    return ItemOf(AKey) != nullptr;
}

void* TCustomBucketHashTable::GetData(const QString& AKey) const
{
    return ExistingItem(AKey, "GetData").Data;
}

void* TCustomBucketHashTable::GetData1(const QString& AKey) const
{
    return ExistingItem(AKey, "GetData").Data1;
}

void TCustomBucketHashTable::SetData(const QString& AKey, void* AData)
{
    ExistingItem(AKey, "SetData").Data = AData;
}

void TCustomBucketHashTable::SetData1(const QString& AKey, void* Value)
{
    ExistingItem(AKey, "SetData").Data1 = Value;
}

bool TCustomBucketHashTable::ForEach(const TBucketProc& AProc, void* AInfo)
{
    FlagScope lock(FListLocked);
    bool goOn = true;
    for (uint32_t b = 0; b < FBucketCount; ++b) {
        const TBucket& bucket = FBuckets[b];
        for (uint32_t i = bucket.Count; i-- > 0;) {
            const TBucketItem* item = bucket.Slot(i).Item;
            AProc(AInfo, item->Key.Text(), item->Data, goOn, int(i), int(b), item->Data1);
            if (!goOn)
                return false;
        }
    }
    return true;
}

void TCustomBucketHashTable::Assign(const TCustomBucketHashTable& AList)
{
    if (&AList == this)
        return;
    Clear();
    for (const TBucket& bucket : AList.FBuckets)
        for (uint32_t i = 0; i < bucket.Count; ++i) {
            const TBucketItem* item = bucket.Slot(i).Item;
            Add(item->Key.Text(), item->Data, item->Data1);
        }
}

void TCustomBucketHashTable::DeleteAll()
{
    FlagScope clearing(FClearing);
    for (uint32_t b = 0; b < FBucketCount; ++b) {
        TBucket& bucket = FBuckets[b];
        while (bucket.Count > 0)
            DeleteFromBucket(b, bucket.Count - 1);
        if (bucket.Rest)
            FreeItemArray(bucket.Rest, bucket.RestCapacity);
        bucket = TBucket {};
    }
}

void TCustomBucketHashTable::Clear()
{
    CheckUnlocked("Clear");
    DeleteAll();
}

void TCustomBucketHashTable::SetBucketCount(uint32_t AValue)
{
    const uint32_t count = NextPrime(AValue);
    if (count == FBucketCount || FCount > 0)
        return;
    DeleteAll(); // releases the item arrays that emptied buckets still hold
    std::vector<TBucket>(count).swap(FBuckets);
    FBucketCount = count;
}

void TCustomBucketHashTable::SetMaxLoadFactor(float AValue)
{
    if (!(AValue > 1.0f) || AValue == FMaxLoadFactor)
        return;
    FMaxLoadFactor = AValue;
    SetBucketCount(FBucketCount <= 3000 ? FBucketCount * 2 : uint32_t(uint64_t(FBucketCount) * 3 / 2));
}

uint32_t TBucketHashTable::HashKey(QStringView AKey) const
{
    return ObjNameHash(AKey) % BucketCount();
}
