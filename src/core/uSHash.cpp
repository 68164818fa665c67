// The bucket hash table: each bucket holds its first entry's slot, the others in an array grown
// in small steps; entries from a memory pool or the heap.
#include "uSHash.h"

#include "uException.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>

namespace {

// Capacities of the item arrays that come from the table's own pools; larger ones come
// from the heap.
constexpr uint32_t kSmallCapacity = 2;
constexpr uint32_t kMediumCapacity = 6;

// Capacity step of a bucket: small while it is small, to keep many small buckets compact.
uint32_t growthStep(uint32_t capacity)
{
    if (capacity == 0)
        return kSmallCapacity;
    if (capacity <= 16)
        return 4;
    if (capacity <= 64)
        return 8;
    return 32;
}

// Copies the leading ASCII characters of the first `n` of `chars` to `out` as bytes; answers
// how many there were.
qsizetype asciiBytes(const char16_t* chars, qsizetype n, char* out)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i highBits = _mm_set1_epi16(int16_t(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, highBits), _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < n && chars[i] < 0x80; ++i)
        out[i] = char(chars[i]);
    return i;
}

// ObjNameHash of an ASCII name from its bytes: h = h * 131 + c, four characters a step
// (the same value, with a quarter of the dependent multiplications).
uint32_t nameHashOfBytes(const char* bytes, qsizetype n)
{
    constexpr uint32_t p1 = 131u, p2 = p1 * p1, p3 = p2 * p1, p4 = p3 * p1;
    const auto* c = reinterpret_cast<const unsigned char*>(bytes);
    uint32_t h = 0;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4)
        h = h * p4 + (c[i] * p3 + c[i + 1] * p2 + c[i + 2] * p1 + c[i + 3]);
    for (; i < n; ++i)
        h = h * p1 + c[i];
    return h;
}

// Two canonical names are one when their lengths and bytes agree.
bool sameName(const TObjName& a, const TObjName& b)
{
    return a.Len == b.Len && std::memcmp(a.Chars, b.Chars, a.Len) == 0;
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
    , FSmallArrays(kSmallCapacity * sizeof(TBucketSlot), 1024)
    , FMediumArrays(kMediumCapacity * sizeof(TBucketSlot), 256)
    , FMaxLoadFactor(ALoadFactor)
    , FDispose(std::move(ADispose))
{
    if (FMemPool && FMemPool->BlockSize() < sizeof(TBucketItem))
        throw Exception(QStringLiteral("Memory pool blocks are too small for hash items."));
    ResizeBuckets(NextPrime(OrigTableSize));
}

void TCustomBucketHashTable::TFreeBuckets::operator()(TBucket* ABuckets) const
{
    std::free(ABuckets);
}

void TCustomBucketHashTable::ResizeBuckets(uint32_t ACount)
{
    // TBucket is an aggregate whose all-zero bytes are an empty bucket.
    void* memory = std::calloc(ACount, sizeof(TBucket));
    if (!memory)
        throw std::bad_alloc();
    FBuckets.reset(static_cast<TBucket*>(memory));
    FBucketCount = ACount;
    FBucketMagic = ~uint64_t(0) / ACount + 1;
}

uint32_t TCustomBucketHashTable::NameHashModBuckets(uint32_t ANameHash) const
{
    // Lemire's remainder by a fixed divisor: exact for every 32-bit hash and divisor.
    const uint64_t fraction = FBucketMagic * ANameHash;
    return uint32_t((static_cast<unsigned __int128>(fraction) * FBucketCount) >> 64);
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
    if (ACapacity == kSmallCapacity)
        return static_cast<TBucketSlot*>(FSmallArrays.GetBlock());
    if (ACapacity == kMediumCapacity)
        return static_cast<TBucketSlot*>(FMediumArrays.GetBlock());
    return new TBucketSlot[ACapacity];
}

void TCustomBucketHashTable::FreeItemArray(TBucketSlot* AItems, uint32_t ACapacity)
{
    if (ACapacity == kSmallCapacity)
        FSmallArrays.FreeBlock(AItems);
    else if (ACapacity == kMediumCapacity)
        FMediumArrays.FreeBlock(AItems);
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

uint32_t TCustomBucketHashTable::BucketOfName(uint32_t, QStringView AKey) const
{
    return HashKey(AKey);
}

TCustomBucketHashTable::TKeyProbe TCustomBucketHashTable::Probe(QStringView AKey) const
{
    // An ASCII key (the usual one) is cut and copied eight characters at a time; its
    // canonical form is its first 32 characters.
    TKeyProbe probe {};
    const char16_t* chars = AKey.utf16();
    const qsizetype size = AKey.size();
    const qsizetype n = std::min<qsizetype>(size, TObjName::MaxBytes);
    const qsizetype i = asciiBytes(chars, n, probe.Name.Chars);
    QStringView key;
    if (i == n && (size <= n || chars[n] < 0x80)) {
        probe.Name.Len = uint8_t(n);
        probe.Hash = nameHashOfBytes(probe.Name.Chars, n);
        key = AKey.first(n);
    } else {
        key = ObjNameKey(AKey);
        probe.Name = TObjName::FromKey(key);
        probe.Hash = ObjNameHash(key);
    }
    probe.Bucket = BucketOfName(probe.Hash, key);
    return probe;
}

int64_t TCustomBucketHashTable::IndexOf(const TKeyProbe& AProbe) const
{
    const TBucket& b = FBuckets[AProbe.Bucket];
    if (b.Count == 0)
        return -1;
    if (b.First.Hash == AProbe.Hash && sameName(b.First.Item->Key, AProbe.Name))
        return 0;
    for (uint32_t i = 1; i < b.Count; ++i)
        if (b.Rest[i - 1].Hash == AProbe.Hash && sameName(b.Rest[i - 1].Item->Key, AProbe.Name))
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
    const QStringView key = ObjNameKey(AKey);
    return Insert(ABucket, TObjName::FromKey(key), ObjNameHash(key), AData1, AData);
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
    for (uint32_t b = 0; b < AList.FBucketCount; ++b) {
        const TBucket& bucket = AList.FBuckets[b];
        for (uint32_t i = 0; i < bucket.Count; ++i) {
            const TBucketItem* item = bucket.Slot(i).Item;
            Add(item->Key.Text(), item->Data, item->Data1);
        }
    }
}

void TCustomBucketHashTable::DeleteAll()
{
    // One sweep: each bucket's entries from the last, the entry taken out of the table before
    // its dispose callback runs, so a callback that throws leaves a sound table. The entries
    // of buckets a little ahead are fetched meanwhile.
    FlagScope clearing(FClearing);
    constexpr uint32_t kAhead = 8;
    for (uint32_t b = 0; b < FBucketCount; ++b) {
        if (b + kAhead < FBucketCount)
            __builtin_prefetch(FBuckets[b + kAhead].First.Item);
        TBucket& bucket = FBuckets[b];
        while (bucket.Count > 0) {
            TBucketSlot& slot = bucket.Slot(bucket.Count - 1);
            TBucketItem* item = slot.Item;
            slot = TBucketSlot {};
            --bucket.Count;
            --FCount;
            void* data = item->Data;
            void* data1 = item->Data1;
            FreeItem(item);
            if (FDispose)
                FDispose(data, data1);
        }
        if (bucket.Rest) {
            FreeItemArray(bucket.Rest, bucket.RestCapacity);
            bucket.Rest = nullptr;
            bucket.RestCapacity = 0;
        }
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
    ResizeBuckets(count);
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

uint32_t TBucketHashTable::BucketOfName(uint32_t ANameHash, QStringView) const
{
    return NameHashModBuckets(ANameHash);
}
