// The prime rule, the string hash and the object bucket list.
#include "uSimpleHash.h"

#include "uAnsiCodec.h"
#include "uException.h"

#include <algorithm>
#include <array>

namespace {

// Works out prime bucket counts, cuts and hashes names, and keeps two chained containers, one
// keyed by string and one by address. NextPrime answers small sizes from a prime table built at
// compile time and larger ones by trial division with the same table. ObjNameKey does the cutting
// for both FromKey and ObjNameHash, so two keys with the same kept part get the same hash. Both
// containers fix their bucket count at construction and never rehash, and they hold the caller's
// pointers without freeing them.
constexpr uint32_t kLastTablePrime = 4099;
// Trial division by primes up to 4099 settles primality up to this square, 16,801,801, which still
// fits in 32 bits.
constexpr uint32_t kUntestedAbove = kLastTablePrime * kLastTablePrime;

// The 565 primes from 2 to 4099, by a sieve at compile time.
constexpr auto makePrimes()
{
    std::array<bool, kLastTablePrime + 1> composite {};
    std::array<uint32_t, 565> primes {};
    size_t n = 0;
    for (uint32_t i = 2; i <= kLastTablePrime; ++i) {
        if (composite[i])
            continue;
        primes[n++] = i;
        // Smaller multiples of i have a smaller prime factor and are already marked, so marking
        // starts at i * i.
        for (uint32_t j = i * i; j <= kLastTablePrime; j += i)
            composite[j] = true;
    }
    return std::pair {primes, n};
}

constexpr auto kSieve = makePrimes();
constexpr auto& kPrimes = kSieve.first;
// Stops the build if the array length and the last prime no longer agree with the sieve; both must
// change together.
static_assert(kSieve.second == kPrimes.size() && kPrimes.back() == kLastTablePrime);

bool hasOddPrimeDivisor(uint32_t candidate)
{
    // Index 0 holds the prime 2, which is skipped because NextPrime passes only odd candidates.
    for (size_t i = 1; i < kPrimes.size(); ++i) {
        const uint64_t d = kPrimes[i];
        // A composite number has a prime factor no larger than its square root, so the search can
        // end here.
        if (d * d > candidate)
            return false;
        if (candidate % d == 0)
            return true;
    }
    return false;
}

} // namespace

uint32_t NextPrime(uint32_t N)
{
    // Must come before the even test, which would turn 2 into 3.
    if (N == 2)
        return 2;
    if (N % 2 == 0)
        ++N;
    // Sizes 0 and 1 both reach the table as 1 and give 2; 8 becomes 9 and gives 11.
    if (N <= kLastTablePrime)
        return *std::lower_bound(kPrimes.begin(), kPrimes.end(), N);
    if (N > kUntestedAbove)
        return N;
    // Stepping by 2 keeps N odd. For example, 4100 becomes 4101, and 4101 to 4109 all have small
    // divisors, so the result is 4111.
    while (hasOddPrimeDivisor(N))
        N += 2;
    return N;
}

namespace {

// Length of the prefix of AKey that is plain ASCII, at most `limit` units.
qsizetype asciiPrefix(QStringView AKey, qsizetype limit)
{
    const qsizetype n = std::min(AKey.size(), limit);
    qsizetype i = 0;
    while (i < n && AKey[i].unicode() < 0x80)
        ++i;
    return i;
}

} // namespace

QStringView ObjNameKey(QStringView AKey)
{
    // Looks one unit past the limit, so that a result of 33 proves there is more ASCII than fits.
    // A key with 32 ASCII units and then a non-ASCII one gives 32 and goes to the codec.
    const qsizetype ascii = asciiPrefix(AKey, TObjName::MaxBytes + 1);
    if (ascii == AKey.size() || ascii > TObjName::MaxBytes)
        return AKey.first(std::min<qsizetype>(AKey.size(), TObjName::MaxBytes));
    return AKey.first(platform::AnsiCodec::truncateToBytes(AKey, TObjName::MaxBytes).size());
}

TObjName TObjName::FromKey(QStringView AKey)
{
    const QStringView key = ObjNameKey(AKey);
    TObjName name;
    // ASCII units are copied as single bytes without the codec. The key is already cut, so the
    // loop stays inside Chars.
    if (asciiPrefix(key, MaxBytes) == key.size()) {
        for (qsizetype i = 0; i < key.size(); ++i)
            name.Chars[i] = char(key[i].unicode());
        name.Len = uint8_t(key.size());
        return name;
    }
    // The encoded bytes are cut once more, which keeps the copy below within the 32 bytes of
    // Chars.
    const QByteArray bytes = platform::AnsiCodec::truncateBytes(platform::AnsiCodec::encode(key), MaxBytes);
    std::copy(bytes.begin(), bytes.end(), name.Chars);
    name.Len = uint8_t(bytes.size());
    return name;
}

QString TObjName::Text() const { return platform::AnsiCodec::decode(Bytes()); }

// For "ab" the hash is 97 * 131 + 98 = 12805. Keys that differ only beyond the kept part hash
// alike.
uint32_t ObjNameHash(QStringView AKey)
{
    uint32_t h = 0;
    for (QChar c : ObjNameKey(AKey))
        h = h * 131u + c.unicode();
    return h;
}

// At least one bucket is needed because BucketOf takes the hash modulo the bucket count.
TSimpleStringHash::TSimpleStringHash(uint32_t ASize) : FBuckets(std::max<uint32_t>(ASize, 1)) {}

uint32_t TSimpleStringHash::HashOf(QStringView AKey) const
{
    uint32_t h = 0;
    for (QChar c : AKey)
        h = h * 31u + c.unicode();
    return h;
}

std::vector<TSimpleStringHash::TItem>& TSimpleStringHash::BucketOf(QStringView AKey)
{
    // HashOf is virtual, so an override decides the placement; it must give equal keys equal
    // hashes for as long as items are stored.
    return FBuckets[HashOf(AKey) % FBuckets.size()];
}

const std::vector<TSimpleStringHash::TItem>& TSimpleStringHash::BucketOf(QStringView AKey) const
{
    return FBuckets[HashOf(AKey) % FBuckets.size()];
}

void TSimpleStringHash::Add(const QString& AKey, void* AValue) { BucketOf(AKey).emplace_back(AKey, AValue); }

bool TSimpleStringHash::Find(QStringView AKey, void*& AValue) const
{
    for (const TItem& item : BucketOf(AKey)) {
        if (item.first == AKey) {
            AValue = item.second;
            return true;
        }
    }
    return false;
}

bool TSimpleStringHash::Exist(QStringView AKey) const
{
    void* ignored = nullptr;
    return Find(AKey, ignored);
}

bool TSimpleStringHash::Remove(QStringView AKey)
{
    auto& bucket = BucketOf(AKey);
    auto it = std::find_if(bucket.begin(), bucket.end(), [&](const TItem& item) { return item.first == AKey; });
    if (it == bucket.end())
        return false;
    // Erasing keeps the order of the rest, so the next oldest duplicate becomes the one Find
    // returns.
    bucket.erase(it);
    return true;
}

void TSimpleStringHash::Clear()
{
    // Swapping with an empty vector also releases each bucket's memory; the number of buckets
    // stays the same.
    for (auto& bucket : FBuckets)
        std::vector<TItem>().swap(bucket);
}

namespace {

// The mask is the bucket count less one, with all low bits set, so masking always gives a valid
// index.
struct BucketListShape {
    uint32_t mask;
    uint32_t shift;
};

BucketListShape shapeOf(TBucketListSizes size)
{
    switch (size) {
    case TBucketListSizes::blsFF:
        return {0xFF, 3};
    case TBucketListSizes::bls3FF:
        return {0x3FF, 5};
    case TBucketListSizes::lbsFFF:
        return {0xFFF, 7};
    case TBucketListSizes::lbs3FFF:
        break;
    }
    return {0x3FFF, 9};
}

} // namespace

// FBuckets is sized from FBMask, so FBMask must stay declared before it in the class.
TObjBucketList::TObjBucketList(TBucketListSizes ASize)
    : FBMask(shapeOf(ASize).mask)
    , FShift(shapeOf(ASize).shift)
    , FBuckets(FBMask + 1)
{
}

// Mixes two shifted copies of the low 32 address bits. With blsFF, 0x1234 gives 0x91 | 0x91A0,
// masked to 0xB1, which is bucket 177. Colliding objects share a bucket and are told apart by the
// full pointer.
uint32_t TObjBucketList::BucketFor(const void* AItem) const
{
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(AItem));
    return ((address >> 5) | (address << FShift)) & FBMask;
}

// The returned pointer refers into the bucket's vector and holds only until that bucket next
// changes.
TObjBucketList::TItem* TObjBucketList::FindItem(const void* AItem)
{
    for (TItem& item : FBuckets[BucketFor(AItem)])
        if (item.first == AItem)
            return &item;
    return nullptr;
}

const TObjBucketList::TItem* TObjBucketList::FindItem(const void* AItem) const
{
    return const_cast<TObjBucketList*>(this)->FindItem(AItem);
}

void* TObjBucketList::Add(const void* AItem, void* AData)
{
    if (FindItem(AItem))
        throw Exception(QStringLiteral("Duplicate Item."));
    FBuckets[BucketFor(AItem)].emplace_back(AItem, AData);
    ++FCount;
    return AData;
}

// A null result can also be stored null data; Exists tells the two cases apart beforehand.
void* TObjBucketList::Remove(const void* AItem)
{
    auto& bucket = FBuckets[BucketFor(AItem)];
    auto it = std::find_if(bucket.begin(), bucket.end(), [&](const TItem& item) { return item.first == AItem; });
    if (it == bucket.end())
        return nullptr;
    void* data = it->second;
    bucket.erase(it);
    --FCount;
    return data;
}

bool TObjBucketList::Exists(const void* AItem) const { return FindItem(AItem) != nullptr; }

void* TObjBucketList::GetData(const void* AItem) const
{
    const TItem* item = FindItem(AItem);
    if (!item)
        throw Exception(QStringLiteral("Item not Found."));
    return item->second;
}

void TObjBucketList::SetData(const void* AItem, void* AData)
{
    TItem* item = FindItem(AItem);
    if (!item)
        throw Exception(QStringLiteral("Item not Found."));
    item->second = AData;
}
