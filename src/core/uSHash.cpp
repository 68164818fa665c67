// The bucket hash table: buckets of entry pointers grown in small steps, entries from a
// memory pool or the heap.
#include "uSHash.h"

#include "uException.h"

#include <algorithm>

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

// Sets a flag for a scope and restores its previous value on every exit.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : FFlag(flag), FPrevious(flag) { flag = true; }
    ~FlagScope() { FFlag = FPrevious; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& FFlag;
    bool FPrevious;
};

} // namespace

TCustomBucketHashTable::TCustomBucketHashTable(std::shared_ptr<ISMemoryPool> AMemPool, uint32_t OrigTableSize,
    float ALoadFactor, TDisposeProc ADispose)
    : FMemPool(std::move(AMemPool))
    , FSmallArrays(kFirstCapacity * sizeof(TBucketItem*), 1024)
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
    throw Exception(QStringLiteral("%1\rUnit:%2, Class:%3, Method:%4.")
                        .arg(QLatin1String(AMessage), QStringLiteral("uSHash"), ClassName(), QLatin1String(AMethod)));
}

void TCustomBucketHashTable::CheckUnlocked(const char* AMethod) const
{
    if (FListLocked)
        Raise("Bucket List Locked.", AMethod);
}

TBucketItem* TCustomBucketHashTable::NewItem()
{
    if (FMemPool)
        return new (FMemPool->GetBlock()) TBucketItem {};
    return new TBucketItem {};
}

TBucketItem** TCustomBucketHashTable::NewItemArray(uint32_t ACapacity)
{
    if (ACapacity == kFirstCapacity)
        return static_cast<TBucketItem**>(FSmallArrays.GetBlock());
    return new TBucketItem*[ACapacity];
}

void TCustomBucketHashTable::FreeItemArray(TBucketItem** AItems, uint32_t ACapacity)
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

bool TCustomBucketHashTable::FindKey(QStringView AKey, uint32_t& ABucket, uint32_t& AIndex) const
{
    const QStringView key = ObjNameKey(AKey);
    const uint32_t bucket = HashKey(key);
    const TBucket& b = FBuckets[bucket];
    if (b.Count == 0)
        return false;
    const TObjName name = TObjName::FromKey(key);
    for (uint32_t i = 0; i < b.Count; ++i) {
        if (b.Items[i]->Key == name) {
            ABucket = bucket;
            AIndex = i;
            return true;
        }
    }
    return false;
}

void* TCustomBucketHashTable::AddToBucket(uint32_t ABucket, QStringView AKey, void* AData1, void* AData)
{
    TBucket& b = FBuckets[ABucket];
    if (b.Count == b.Capacity) {
        const uint32_t capacity = b.Capacity + growthStep(b.Capacity);
        TBucketItem** items = NewItemArray(capacity);
        std::copy(b.Items, b.Items + b.Count, items);
        if (b.Items)
            FreeItemArray(b.Items, b.Capacity);
        b.Items = items;
        b.Capacity = capacity;
    }
    TBucketItem* item = NewItem();
    item->Key = TObjName::FromKey(AKey);
    item->Data = AData;
    item->Data1 = AData1;
    b.Items[b.Count++] = item;
    ++FCount;
    return AData;
}

void* TCustomBucketHashTable::DeleteFromBucket(uint32_t ABucket, uint32_t AIndex)
{
    TBucket& b = FBuckets[ABucket];
    TBucketItem* item = b.Items[AIndex];
    void* data = item->Data;
    void* data1 = item->Data1;
    std::copy(b.Items + AIndex + 1, b.Items + b.Count, b.Items + AIndex);
    b.Items[--b.Count] = nullptr;
    --FCount;
    FreeItem(item);
    if (FDispose)
        FDispose(data, data1);
    return data;
}

void* TCustomBucketHashTable::Add(const QString& AKey, void* AData, void* AData1)
{
    CheckUnlocked("Add");
    uint32_t bucket = 0;
    uint32_t index = 0;
    if (FindKey(AKey, bucket, index))
        Raise("Duplicate Hash Item.", "Add");
    const QStringView key = ObjNameKey(AKey);
    return AddToBucket(HashKey(key), key, AData1, AData);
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
    return FindKey(AKey, bucket, index) ? FBuckets[bucket].Items[index] : nullptr;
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
    const TBucketItem* item = FBuckets[bucket].Items[index];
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

bool TCustomBucketHashTable::Exists(const QString& AKey) const { return ItemOf(AKey) != nullptr; }

void* TCustomBucketHashTable::GetData(const QString& AKey) const { return ExistingItem(AKey, "GetData").Data; }

void* TCustomBucketHashTable::GetData1(const QString& AKey) const { return ExistingItem(AKey, "GetData").Data1; }

void TCustomBucketHashTable::SetData(const QString& AKey, void* AData) { ExistingItem(AKey, "SetData").Data = AData; }

void TCustomBucketHashTable::SetData1(const QString& AKey, void* Value) { ExistingItem(AKey, "SetData").Data1 = Value; }

bool TCustomBucketHashTable::ForEach(const TBucketProc& AProc, void* AInfo)
{
    FlagScope lock(FListLocked);
    bool goOn = true;
    for (uint32_t b = 0; b < FBucketCount; ++b) {
        const TBucket& bucket = FBuckets[b];
        for (uint32_t i = bucket.Count; i-- > 0;) {
            const TBucketItem* item = bucket.Items[i];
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
        for (uint32_t i = 0; i < bucket.Count; ++i)
            Add(bucket.Items[i]->Key.Text(), bucket.Items[i]->Data, bucket.Items[i]->Data1);
}

void TCustomBucketHashTable::DeleteAll()
{
    FlagScope clearing(FClearing);
    for (uint32_t b = 0; b < FBucketCount; ++b) {
        TBucket& bucket = FBuckets[b];
        while (bucket.Count > 0)
            DeleteFromBucket(b, bucket.Count - 1);
        if (bucket.Items)
            FreeItemArray(bucket.Items, bucket.Capacity);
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

uint32_t TBucketHashTable::HashKey(QStringView AKey) const { return ObjNameHash(AKey) % BucketCount(); }
