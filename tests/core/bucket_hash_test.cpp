// The prime rule, the string hash, the object bucket list and the bucket hash table.
#include "uException.h"
#include "uMemoryPool.h"
#include "uSHash.h"
#include "uSimpleHash.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

bool isPrime(uint32_t n)
{
    if (n < 2)
        return false;
    // The divisor is 64 bits wide because d * d would wrap in 32 bits: 65536 squared becomes 0,
    // and the loop would not end where it should for the largest n.
    for (uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// Makes recognisable pointer values to store as data. The tests only compare them; they point at
// nothing and must not be dereferenced.
void* ptr(uintptr_t n) { return reinterpret_cast<void*>(n); }

QString lockedMessage(const char* method)
{
    return QStringLiteral("Bucket List Locked.\rUnit:uSHash, Class:TBucketHashTable, Method:%1.").arg(method);
}

// Returns an empty string when nothing is thrown, so a missing exception shows up as a mismatch
// with the expected text. Anything not derived from Exception passes through to the caller.
template <class F> QString messageOf(F action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(NextPrime, KnownSizes)
{
    // A prime is returned unchanged (3, 4099), otherwise the next one above (9 gives 11). The last
    // two expected results are multiples of 3: at those sizes the answer is just the next odd
    // number.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {9, 11}, {512, 521},
        {1000, 1009}, {4099, 4099}, {4100, 4111}, {4484, 4493}, {4488, 4493}, {40000, 40009}, {100000, 100003},
        {400000, 400009}, {1000000, 1000003}, {16801802, 16801803}, {20000000, 20000001}};
    for (auto [n, expected] : cases)
        EXPECT_EQ(NextPrime(n), expected) << n;
}

TEST(NextPrime, AgreesWithTrialDivisionUpToTheTestedLimit)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        // Gives 3 to 16801792, which stays below 16801802, where the table above expects a number
        // that is not prime.
        uint32_t n = 3 + rng() % 16801790u;
        uint32_t p = NextPrime(n);
        ASSERT_TRUE(isPrime(p)) << n;
        // Walks the odd numbers from n up to the result; n | 1 is n itself when n is odd. Together
        // with the check above, this shows that p is the smallest prime not below n.
        for (uint32_t q = n | 1u; q < p; q += 2)
            ASSERT_FALSE(isPrime(q)) << n;
    }
}

TEST(SimpleStringHash, DuplicatesKeepInsertionOrder)
{
    TSimpleStringHash hash(1009);
    hash.Add("key", ptr(1));
    hash.Add("key", ptr(2));
    hash.Add("Key", ptr(3));
    void* value = nullptr;
    ASSERT_TRUE(hash.Find(u"key", value));
    EXPECT_EQ(value, ptr(1));
    // Removes one entry, the oldest under that key, so the second one becomes visible to Find.
    EXPECT_TRUE(hash.Remove(u"key"));
    ASSERT_TRUE(hash.Find(u"key", value));
    EXPECT_EQ(value, ptr(2));
    EXPECT_TRUE(hash.Remove(u"key"));
    EXPECT_FALSE(hash.Exist(u"key"));
    EXPECT_TRUE(hash.Exist(u"Key"));
    EXPECT_FALSE(hash.Remove(u"key"));
    hash.Clear();
    EXPECT_FALSE(hash.Exist(u"Key"));
}

TEST(ObjBucketList, ItemsAreUniqueAndMissingOnesReported)
{
    for (auto size : {TBucketListSizes::blsFF, TBucketListSizes::lbs3FFF}) {
        TObjBucketList list(size);
        std::vector<int> objects(2000);
        // The addresses of the elements are the keys, and the vector is not resized, so they stay
        // valid. Storing the neighbour's address gives each item different data to recognise.
        for (int& o : objects)
            list.Add(&o, &o + 1);
        EXPECT_EQ(list.Count(), 2000u);
        EXPECT_THROW(list.Add(&objects[5], nullptr), Exception);
        EXPECT_EQ(list.GetData(&objects[7]), &objects[8]);
        list.SetData(&objects[7], nullptr);
        // Null is legal data for an item that is present, so a null result does not mean the item
        // is missing; Exists tells the two apart.
        EXPECT_EQ(list.GetData(&objects[7]), nullptr);
        EXPECT_EQ(list.Remove(&objects[9]), &objects[10]);
        // Removing a missing item quietly returns null, whereas GetData and SetData throw for it.
        EXPECT_EQ(list.Remove(&objects[9]), nullptr);
        EXPECT_FALSE(list.Exists(&objects[9]));
        EXPECT_THROW(list.GetData(&objects[9]), Exception);
        EXPECT_THROW(list.SetData(&objects[9], nullptr), Exception);
    }
}

TEST(BucketHashTable, PrimeSizesAndBucketCountOnlyWhileEmpty)
{
    TBucketHashTable table(nullptr, 512, 3.0f, nullptr);
    EXPECT_EQ(table.BucketCount(), 521u);
    table.SetBucketCount(4484);
    EXPECT_EQ(table.BucketCount(), 4493u);
    table.Add("a", ptr(1));
    // With an entry in the table the request is ignored without an error, so callers have to set
    // the size before the first Add.
    table.SetBucketCount(100);
    EXPECT_EQ(table.BucketCount(), 4493u);
    table.SetMaxLoadFactor(5.0f);
    EXPECT_EQ(table.MaxLoadFactor(), 5.0f);
    EXPECT_EQ(table.BucketCount(), 4493u);
    // The value 0.5 is ignored silently and 5.0 stays in force, so a caller must read the factor
    // back to know whether it was taken.
    table.SetMaxLoadFactor(0.5f);
    EXPECT_EQ(table.MaxLoadFactor(), 5.0f);
    EXPECT_EQ(table.Count(), 1u);
}

TEST(BucketHashTable, KeysAreCaseSensitiveAndDuplicatesRefused)
{
    // A requested size of 0 must still give a table that works.
    TBucketHashTable table(nullptr, 0, 3.0f, nullptr);
    table.Add("Name", ptr(1), ptr(11));
    table.Add("name", ptr(2));
    EXPECT_EQ(messageOf([&] { table.Add("Name", ptr(3)); }),
        QStringLiteral("Duplicate Hash Item.\rUnit:uSHash, Class:TBucketHashTable, Method:Add."));
    // The refused Add must have changed nothing: still two entries, and "Name" keeps its first
    // data.
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.GetData("Name"), ptr(1));
    EXPECT_EQ(table.GetData1("Name"), ptr(11));
    EXPECT_EQ(table.GetData("name"), ptr(2));
    // The message names GetData even though GetData1 was called, which matters to anyone matching
    // on the text.
    EXPECT_EQ(messageOf([&] { table.GetData1("NAME"); }),
        QStringLiteral("Hash Item not Found.\rUnit:uSHash, Class:TBucketHashTable, Method:GetData."));
    EXPECT_EQ(messageOf([&] { table.SetData("NAME", nullptr); }),
        QStringLiteral("Hash Item not Found.\rUnit:uSHash, Class:TBucketHashTable, Method:SetData."));
    table.SetData1("name", ptr(22));
    void* data = nullptr;
    void* data1 = nullptr;
    // The start value is beyond the bucket count, so the check below fails if Find leaves it
    // unwritten.
    uint32_t bucket = 99999;
    uint32_t index = 99999;
    ASSERT_TRUE(table.Find("name", data, data1, &bucket, &index));
    EXPECT_EQ(data1, ptr(22));
    EXPECT_LT(bucket, table.BucketCount());
    EXPECT_EQ(table.Remove("Name"), ptr(1));
    EXPECT_EQ(table.Remove("Name"), nullptr);
    EXPECT_FALSE(table.Exists("Name"));
}

TEST(BucketHashTable, LongAndChineseKeysUseTheirCanonicalName)
{
    TBucketHashTable table(nullptr, 31, 3.0f, nullptr);
    // Both keys begin with the same 32 characters, and the table keeps only 32 bytes of a name.
    // They therefore mean the same entry, and adding the second is refused as a duplicate.
    const QString long1 = QString(32, 'k') + "first";
    const QString long2 = QString(32, 'k') + "second";
    table.Add(long1, ptr(1));
    EXPECT_TRUE(table.Exists(long1));
    EXPECT_TRUE(table.Exists(QString(32, 'k')));
    EXPECT_THROW(table.Add(long2, ptr(2)), Exception);
    // 17 Chinese characters take 34 bytes: the 17th is cut whole.
    const QString chinese = QString(16, QChar(0x5DE5)) + QChar(0x7A0B);
    table.Add(chinese, ptr(3));
    EXPECT_TRUE(table.Exists(QString(16, QChar(0x5DE5))));
    // ForEach reports the shortened key, not the one given to Add. The test on data picks out the
    // Chinese entry, since the table also holds long1.
    table.ForEach([&](void*, const QString& key, void* data, bool&, int, int, void*) {
        if (data == ptr(3)) {
            EXPECT_EQ(key, QString(16, QChar(0x5DE5)));
        }
    });
}

TEST(BucketHashTable, ForEachLocksTheTableAndCanStop)
{
    // 20 entries in 7 buckets put at least three in some bucket, so item positions above 0 are
    // covered. The load of about 2.9 stays under the factor 3.0.
    TBucketHashTable table(nullptr, 7, 3.0f, nullptr);
    for (int i = 0; i < 20; ++i)
        table.Add(QString("k%1").arg(i), ptr(i + 1));
    int calls = 0;
    EXPECT_TRUE(table.ForEach([&](void* info, const QString& key, void* data, bool&, int item, int bucket, void*) {
        ++calls;
        EXPECT_EQ(info, ptr(77));
        // Reading is allowed during the walk, and Find must report the same bucket and position
        // that ForEach passes in.
        EXPECT_EQ(table.GetData(key), data);
        uint32_t b = 0;
        uint32_t i = 0;
        void* d = nullptr;
        void* d1 = nullptr;
        table.Find(key, d, d1, &b, &i);
        EXPECT_EQ(int(b), bucket);
        EXPECT_EQ(int(i), item);
        // Calls that would add or remove entries are refused while the walk is running, each
        // naming its own method. SetData1 is allowed, as it moves nothing.
        EXPECT_EQ(messageOf([&] { table.Add("new", nullptr); }), lockedMessage("Add"));
        EXPECT_EQ(messageOf([&] { table.Remove(key); }), lockedMessage("Remove"));
        EXPECT_EQ(messageOf([&] { table.Clear(); }), lockedMessage("Clear"));
        table.SetData1(key, data);
    }, ptr(77)));
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(table.Count(), 20u);

    calls = 0;
    // The callback stops the walk by clearing its reference argument, and ForEach then returns
    // false instead of true.
    EXPECT_FALSE(table.ForEach([&](void*, const QString&, void*, bool& goOn, int, int, void*) {
        ++calls;
        goOn = false;
    }));
    EXPECT_EQ(calls, 1);
    table.Add("after", nullptr); // unlocked again
    // The exception must reach the caller and still release the lock; otherwise the Add that
    // follows would throw.
    EXPECT_THROW(table.ForEach([](void*, const QString&, void*, bool&, int, int, void*) { throw 1; }), int);
    table.Add("after a throw", nullptr);
}

TEST(BucketHashTable, DisposeAssignAndPoolBlocks)
{
    auto pool = std::make_shared<TSMemoryPool>(sizeof(TBucketItem), 16);
    // Declared outside the block because the table's destructor still calls the dispose function,
    // which writes to this map.
    std::map<void*, int> disposed;
    {
        TBucketHashTable table(pool, 11, 3.0f, [&](void* data, void*) { ++disposed[data]; });
        for (int i = 1; i <= 40; ++i)
            table.Add(QString("key%1").arg(i), ptr(i), ptr(100 + i));
        // Pages hold 16 items, so 40 entries need 16 + 16 + 8, three pages.
        EXPECT_EQ(pool->PageCount(), 3u);
        table.Remove("key1");
        EXPECT_EQ(disposed[ptr(1)], 1);

        // The copy differs from the source in bucket count and has no pool, so Assign has to place
        // the entries anew. The stale entry must vanish.
        TBucketHashTable copy(nullptr, 5, 3.0f, nullptr);
        copy.Add("stale", nullptr);
        copy.Assign(table);
        EXPECT_EQ(copy.Count(), 39u);
        EXPECT_FALSE(copy.Exists("stale"));
        EXPECT_EQ(copy.GetData("key40"), ptr(40));
        EXPECT_EQ(copy.GetData1("key40"), ptr(140));
        EXPECT_EQ(table.Count(), 39u);
        // Assigning a table to itself must not empty it before reading from it.
        copy.Assign(copy);
        EXPECT_EQ(copy.Count(), 39u);

        table.Clear();
        EXPECT_EQ(table.Count(), 0u);
        EXPECT_EQ(pool->PageCount(), 0u);
        // Left in the table on purpose, so that the destructor has an entry to dispose of.
        table.Add("last", ptr(999));
    }
    // 40 keys and "last" make 41 different pointers, which shows that Remove, Clear and the
    // destructor all call the dispose function.
    EXPECT_EQ(disposed.size(), 41u);
    EXPECT_EQ(disposed[ptr(999)], 1);
    // A pool whose blocks do not suit TBucketItem is refused at construction, before an entry
    // could be put in one.
    EXPECT_THROW(TBucketHashTable(std::make_shared<TSMemoryPool>(8, 4), 3, 3.0f, nullptr), Exception);
}

// Against a map for the answers and against plain per-bucket lists for the places: every
// bucket keeps its entries in the order they came, a removal closes the gap, and ForEach visits
// buckets upwards and each bucket's entries from the last. Crowded buckets (13 for 500 keys) and
// mostly single ones, with entries from the heap and from a pool.
TEST(BucketHashTable, RandomOperationsMatchAMap)
{
    struct Case {
        uint32_t Buckets;
        bool Pool;
    };
    for (const Case c : {Case {13, false}, Case {13, true}, Case {1009, true}, Case {1009, false}}) {
        SCOPED_TRACE(c.Buckets);
        auto pool = c.Pool ? std::make_shared<TSMemoryPool>(sizeof(TBucketItem), 64) : nullptr;
        TBucketHashTable table(pool, c.Buckets, 3.0f, nullptr);
        std::map<QString, uintptr_t> oracle;
        std::vector<std::vector<QString>> places(table.BucketCount());
        // Repeats the table's own placement rule. If that rule changes, this must change with it,
        // or the places compared below will differ.
        const auto bucketOf = [&](const QString& key) { return ObjNameHash(key) % table.BucketCount(); };
        std::mt19937 rng(5);
        for (int step = 0; step < 20000; ++step) {
            const QString key = QString("k%1").arg(rng() % 500);
            std::vector<QString>& bucket = places[bucketOf(key)];
            switch (rng() % 3) {
            case 0:
                if (oracle.count(key)) {
                    EXPECT_THROW(table.Add(key, nullptr), Exception);
                } else {
                    // Data is step + 1 and so not null, which lets a null from Remove mean only
                    // that the key was absent.
                    table.Add(key, ptr(oracle[key] = step + 1));
                    bucket.push_back(key);
                }
                break;
            case 1:
                EXPECT_EQ(table.Remove(key), oracle.count(key) ? ptr(oracle[key]) : nullptr);
                oracle.erase(key);
                // Erasing moves the later keys down by one, the same shift the table must make to
                // close its gap.
                bucket.erase(std::remove(bucket.begin(), bucket.end(), key), bucket.end());
                break;
            default:
                EXPECT_EQ(table.Exists(key), oracle.count(key) == 1);
            }
            // The full comparison runs after every thousandth step; the last one, at step 19999,
            // covers the final state.
            if (step % 1000 != 999)
                continue;
            std::vector<std::pair<int, int>> expected;
            std::vector<std::pair<int, int>> visited;
            // The inner loop tests i before lowering it, so it runs safely down to 0 with an
            // unsigned type: three entries give 2, 1, 0.
            for (size_t b = 0; b < places.size(); ++b)
                for (size_t i = places[b].size(); i-- > 0;)
                    expected.emplace_back(int(b), int(i));
            table.ForEach([&](void*, const QString& k, void* data, bool&, int item, int b, void*) {
                visited.emplace_back(b, item);
                EXPECT_EQ(places[size_t(b)][size_t(item)], k);
                EXPECT_EQ(data, ptr(oracle[k]));
            });
            // Comparing the whole sequence checks the order and also catches entries that were
            // missed or visited twice.
            ASSERT_EQ(visited, expected);
        }
        EXPECT_EQ(table.Count(), oracle.size());
        table.Clear();
        if (pool) {
            // Clearing must give all blocks back, so that the pool keeps no page.
            EXPECT_EQ(pool->PageCount(), 0u);
        }
    }
}
