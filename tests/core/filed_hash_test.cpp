// The field hash table on memory record files: chain order, removal, the walk, the stored
// bucket numbers, reopening, and damaged chains.
#include "record_test_helpers.h"
#include "uAnsiCodec.h"
#include "uSFiledHash.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>

using namespace recordtest;

namespace {

// A bucket stream of `buckets` empty buckets and a chained item stream, each a memory record
// file, as the database makes its dictionaries.
struct HashFiles {
    // HashFiles owns both streams and a table gets bare pointers to them, so a HashFiles must
    // outlive the use of its table. The tests declare it first, which makes it the last to be
    // destroyed.
    std::unique_ptr<TSDSRecordFile> buckets;
    std::unique_ptr<TSDSRecordFile> items;

    // An empty bucket is four 0xff bytes, which read as the int32 value -1. Each bucket goes in
    // through Add, so the stream's own count equals `buckets`, and a table opened without a stated
    // bucket count takes its size from there.
    static HashFiles Create(int32_t buckets, bool encryptItems = false)
    {
        HashFiles f;
        f.buckets = MemoryFile({4});
        const QByteArray empty(4, char(0xff));
        for (int32_t b = 0; b < buckets; ++b)
            f.buckets->Add(empty.constData());
        // The 41 bytes of item data are a name field of 33 bytes (a length byte and up to 32 bytes
        // of text) and two words at offsets 33 and 37. The last argument makes the stream chained,
        // which lets several items share a bucket.
        f.items = MemoryFile({33, 4, 4}, encryptItems, true);
        return f;
    }

    // The same streams read back from the files' bytes, the items patched first by `patch`.
    HashFiles Reopen(const std::function<void(QByteArray&)>& patch = {}) const
    {
        // `patch` changes a separate byte array, so the source streams stay intact and one
        // HashFiles can be reopened for many damage cases. Bucket bytes are not patched here; a
        // test that needs a bad bucket writes it into the reopened stream.
        HashFiles f;
        f.buckets = Open(Bytes(*buckets));
        QByteArray itemBytes = Bytes(*items);
        if (patch)
            patch(itemBytes);
        f.items = Open(itemBytes);
        return f;
    }

    void OpenTable(TFiledHashTable& table) const { table.Open(buckets.get(), items.get()); }

    // Reads the record straight from the stream, so a test can check what the table really stored.
    // The value is the newest item's record number, or -1 for an empty bucket.
    int32_t Bucket(int32_t b) const { return Word(ReadRecord(*buckets, b), 0); }

    // File offset of the previous link of item recNo.
    qsizetype PriorLinkPos(int32_t recNo) const
    {
        // The link lies outside the item's 41 data bytes, so it is reached by file position.
        // Records are RecordSize() apart: item 2's link is two record sizes past item 0's. The
        // constants fit the item stream made by Create, not the bucket stream.
        return qsizetype(74 + 3 * 151 + int64_t(recNo) * items->RecordSize() + 4);
    }
};

struct Visit {
    int32_t recNo;
    QString name;
    int32_t data;
};

// Records every item; removes those whose data is in `remove`; stops after `stopAfter` calls.
struct Walker {
    // Visits pile up here and are not cleared between runs, so each walk in these tests uses a new
    // Walker.
    std::vector<Visit> seen;
    // Holds data values, not record numbers, so every item carrying a listed value is removed.
    std::vector<int32_t> remove;
    size_t stopAfter = SIZE_MAX;

    // ForEach takes a plain function and an untyped pointer, hence the static method with the
    // Walker passed through `info`.
    static void Proc(void* info, int32_t recNo, const TFiledNameObjRecord& item, bool& removeItem, bool& goOn)
    {
        auto* self = static_cast<Walker*>(info);
        self->seen.push_back({recNo, item.Name.Text(), item.DataRecNo()});
        // The removal choice is made before the stop test, so the call that stops the walk can
        // still remove its item.
        removeItem
            = std::find(self->remove.begin(), self->remove.end(), item.DataRecNo()) != self->remove.end();
        // The current item is already in `seen`, so stopAfter = 2 stops during the second call.
        // `goOn` is never set back to true here.
        if (self->seen.size() >= self->stopAfter)
            goOn = false;
    }

    // True means the walk ran to its end, false that a call asked it to stop.
    bool Run(TFiledHashTable& table) { return table.ForEach(&Walker::Proc, this); }
};

std::vector<int32_t> RecNos(const std::vector<Visit>& visits)
{
    std::vector<int32_t> out;
    for (const Visit& v : visits)
        out.push_back(v.recNo);
    return out;
}

} // namespace

TEST(FiledHashTable, NewestItemOfANameIsFoundFirst)
{
    HashFiles f = HashFiles::Create(NextPrime(100));
    TFiledHashTable table;
    f.OpenTable(table);
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.BucketCount(), 101);

    // A second Add under the same name makes a second item instead of replacing the first; the two
    // are told apart by record number.
    const int32_t first = table.Add(u"Key", 10);
    const int32_t second = table.Add(u"Key", 20);
    EXPECT_EQ(table.Count(), 2);

    int32_t data = 0, recNo = 0;
    ASSERT_TRUE(table.Find(u"Key", data, recNo));
    EXPECT_EQ(data, 20);
    EXPECT_EQ(recNo, second);

    // The key selects the bucket and the record number selects the item in its chain, so both are
    // needed when names repeat.
    ASSERT_TRUE(table.Remove(u"Key", second));
    ASSERT_TRUE(table.Find(u"Key", data, recNo));
    EXPECT_EQ(data, 10);
    EXPECT_EQ(recNo, first);

    // Both outputs still hold the values of the last hit, 10 and `first`, so the -1 checks below
    // prove that a miss overwrites them.
    EXPECT_FALSE(table.Find(u"key", data, recNo)) << "names compare exactly";
    EXPECT_EQ(data, -1);
    EXPECT_EQ(recNo, -1);
}

TEST(FiledHashTable, RemovingTailOrMiddleKeepsTheChain)
{
    // The numbers in a case are positions in `recNos`, which is filled oldest first; they are not
    // record numbers.
    struct Case {
        const char* what;
        int removed; // 0 oldest, 1 middle, 2 newest
        int newTail;
        std::vector<int> order; // remaining items, newest first
    };
    const Case cases[] = {
        {"newest", 2, 1, {1, 0}},
        {"middle", 1, 2, {2, 0}},
        {"oldest", 0, 2, {2, 1}},
    };
    for (const Case& c : cases) {
        HashFiles f = HashFiles::Create(7);
        TFiledHashTable table;
        f.OpenTable(table);
        int32_t recNos[3];
        for (int i = 0; i < 3; ++i)
            recNos[i] = table.Add(u"同名", 100 + i);
        // The three items share a name and so a bucket, and nothing else is in the table. The walk
        // below therefore shows exactly this chain.
        const int32_t bucket = int32_t(ObjNameHash(u"同名") % 7);
        ASSERT_EQ(f.Bucket(bucket), recNos[2]);

        ASSERT_TRUE(table.Remove(u"同名", recNos[c.removed])) << c.what;
        // The bucket names the newest item, so it changes only when that one goes: removing item 2
        // moves it to item 1, while removing item 1 or 0 leaves it at 2.
        EXPECT_EQ(f.Bucket(bucket), recNos[c.newTail]) << c.what;
        EXPECT_EQ(table.Count(), 2) << c.what;

        Walker walk;
        EXPECT_TRUE(walk.Run(table));
        std::vector<int32_t> expected;
        for (int i : c.order)
            expected.push_back(recNos[i]);
        EXPECT_EQ(RecNos(walk.seen), expected) << c.what;
        int32_t data, recNo;
        ASSERT_TRUE(table.Find(u"同名", data, recNo));
        // Data is 100 plus the position, so with the newest item removed the lookup must give 101,
        // and 102 in the other cases.
        EXPECT_EQ(data, 100 + c.order[0]) << c.what;
    }
}

TEST(FiledHashTable, RemoveRefusesAnItemOutsideTheKeysChain)
{
    HashFiles f = HashFiles::Create(11);
    TFiledHashTable table;
    f.OpenTable(table);
    const int32_t a = table.Add(u"A", 1); // bucket 65 % 11 = 10
    const int32_t b = table.Add(u"B", 2); // bucket 66 % 11 = 0
    // Item `a` exists, but in bucket 10, while the key leads to bucket 0. The refusal must leave
    // both buckets and the count untouched.
    EXPECT_FALSE(table.Remove(u"B", a));
    EXPECT_FALSE(table.Remove(u"B", 999));
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(f.Bucket(0), b);
    EXPECT_EQ(f.Bucket(10), a);
    EXPECT_TRUE(table.Remove(u"B", b));
    // Removing the last item of a chain puts the empty mark back into the bucket.
    EXPECT_EQ(f.Bucket(0), -1);
    EXPECT_FALSE(table.Remove(u"B", b)) << "already gone";
}

TEST(FiledHashTable, BucketIsTheUtf16HashAsUnsignedModuloTheBucketCount)
{
    // Expected buckets worked out by hand from h = h * 131 + c (mod 2^32) over UTF-16 units;
    // the last three have the high bit set, where a signed remainder would differ.
    struct Case {
        QString key;
        uint32_t hash;
        int32_t bucket;
    };
    // For "AB" the hash is 65 * 131 + 66 = 8581, and 8581 - 8 * 1009 = 509. The 17-character key
    // gives the same hash as the 16-character one because each of these characters takes two bytes
    // and 16 of them fill the 32 bytes.
    const Case cases[] = {
        {QStringLiteral("AB"), 8581u, 509},
        {QStringLiteral("工程量"), 416629117u, 909},
        {QStringLiteral("ZZZZZZZZ"), 621540640u, 676},
        {QStringLiteral("清单编码𠀀"), 2943958847u, 556},
        {QString(32, u'A'), 3945690944u, 480},
        {QString(40, u'A'), 3945690944u, 480}, // only the stored 32 bytes count
        {QString(16, u'工'), 2989013536u, 368},
        {QString(17, u'工'), 2989013536u, 368},
    };
    HashFiles f = HashFiles::Create(NextPrime(1000));
    TFiledHashTable table;
    f.OpenTable(table);
    ASSERT_EQ(table.BucketCount(), 1009);
    for (const Case& c : cases) {
        EXPECT_EQ(ObjNameHash(c.key), c.hash) << c.key.toStdString();
        const int32_t recNo = table.Add(c.key, 7);
        // Two pairs of keys land in the same bucket, 480 and 368. The check still holds for the
        // second of each pair, since a new item becomes the one the bucket names.
        EXPECT_EQ(f.Bucket(c.bucket), recNo) << c.key.toStdString();
    }
}

TEST(FiledHashTable, NamesAreStoredInTheirCanonicalAnsiForm)
{
    struct Case {
        QString key;
        QString stored;
    };
    // The mixed key needs 1 + 16 * 2 = 33 bytes, one too many. Dropping the whole last character
    // leaves 31 bytes, so the stored length can be below 32 even for a cut name.
    const Case cases[] = {
        {QStringLiteral("清单编码"), QStringLiteral("清单编码")}, {QString(40, u'x'), QString(32, u'x')},
        {QString(17, u'工'), QString(16, u'工')},
        {QChar(u'A') + QString(16, u'工'), QChar(u'A') + QString(15, u'工')}, // a character is never split
    };
    HashFiles f = HashFiles::Create(13);
    TFiledHashTable table;
    f.OpenTable(table);
    for (const Case& c : cases) {
        const int32_t recNo = table.Add(c.key, 3);
        const QByteArray raw = ReadRecord(*f.items, recNo);
        const QByteArray name = platform::AnsiCodec::encode(c.stored);
        // The length byte is read as unsigned and counts encoded bytes, not characters: the
        // four-character key is stored with length 8.
        EXPECT_EQ(uint8_t(raw[0]), name.size()) << c.key.toStdString();
        EXPECT_EQ(raw.mid(1, name.size()), name) << c.key.toStdString();
        EXPECT_EQ(Word(raw, 33), 3);
        // Adding by a single data value leaves the second word at -1; the form that takes a whole
        // item stores that item's own bytes there instead.
        EXPECT_EQ(Word(raw, 37), -1);

        int32_t data, found;
        EXPECT_TRUE(table.Find(c.key, data, found)) << c.key.toStdString();
        EXPECT_EQ(found, recNo);
        EXPECT_TRUE(table.Find(c.stored, data, found)) << "the cut key names the same item";
        EXPECT_EQ(found, recNo);
    }
}

TEST(FiledHashTable, WholeItemFormKeepsItsVariantBytes)
{
    HashFiles f = HashFiles::Create(5);
    TFiledHashTable table;
    f.OpenTable(table);
    TFiledNameObjRecord term;
    // The key passed to Add replaces this name, as the lookup below shows.
    term.Name = TObjName::FromKey(u"ignored");
    term.SetWeight(10);
    term.SetObjIdListRecNo(77);
    const int32_t recNo = table.Add(u"1\r钢筋", term);

    const QByteArray raw = ReadRecord(*f.items, recNo);
    // The weight 10 is the two bytes 0a 00 and the record number 77 (0x4d) follows directly at
    // offset 35, low byte first and with no padding. The word at offset 37 is thus 0 here, not -1.
    EXPECT_EQ(raw.mid(33), QByteArray::fromHex("0a004d0000000000"));

    TFiledNameObjRecord item;
    int32_t found;
    ASSERT_TRUE(table.Find(u"1\r钢筋", found, item));
    EXPECT_EQ(found, recNo);
    EXPECT_EQ(item.Name.Text(), QStringLiteral("1\r钢筋"));
    EXPECT_EQ(item.Weight(), 10);
    EXPECT_EQ(item.ObjIdListRecNo(), 77);

    // `item` still holds the record found above, so a length of 0 shows that a miss clears it.
    EXPECT_FALSE(table.Find(u"absent", found, item));
    EXPECT_EQ(item.Name.Len, 0);
}

TEST(FiledHashTable, SetDataRewritesTheNewestItemOnly)
{
    HashFiles f = HashFiles::Create(5);
    TFiledHashTable table;
    f.OpenTable(table);
    const int32_t older = table.Add(u"K", 1);
    const int32_t newer = table.Add(u"K", 2);
    int32_t recNo = 0;
    ASSERT_TRUE(table.SetData(u"K", 42, recNo));
    EXPECT_EQ(recNo, newer);
    EXPECT_EQ(Word(ReadRecord(*f.items, newer), 33), 42);
    // The rewrite leaves the second word as Add stored it.
    EXPECT_EQ(Word(ReadRecord(*f.items, newer), 37), -1);
    EXPECT_EQ(Word(ReadRecord(*f.items, older), 33), 1);
    // A missing key is not added by SetData; it reports false and sets the record number to -1.
    EXPECT_FALSE(table.SetData(u"L", 42, recNo));
    EXPECT_EQ(recNo, -1);
    EXPECT_TRUE(table.Exists(u"K"));
    EXPECT_FALSE(table.Exists(u"L"));
}

TEST(FiledHashTable, ForEachVisitsBucketsInOrderNewestFirstAndRemoves)
{
    HashFiles f = HashFiles::Create(3);
    TFiledHashTable table;
    f.OpenTable(table);
    // Single letters: bucket = code % 3. 'A' (65) -> 2, 'B' -> 0, 'C' -> 1.
    const int32_t a1 = table.Add(u"A", 1), b1 = table.Add(u"B", 2), a2 = table.Add(u"A", 3);
    const int32_t c1 = table.Add(u"C", 4), b2 = table.Add(u"B", 5), a3 = table.Add(u"A", 6);

    Walker all;
    EXPECT_TRUE(all.Run(table));
    // Buckets 0, 1 and 2 are walked in turn, each chain newest first: B's two items, then C, then
    // A's three.
    EXPECT_EQ(RecNos(all.seen), (std::vector<int32_t> {b2, b1, c1, a3, a2, a1}));

    Walker removing;
    removing.remove = {5, 3, 4}; // B's tail, A's middle, C's only item
    EXPECT_TRUE(removing.Run(table));
    // Removing the current item must not lose the way to the next one, so all six are still
    // visited although three disappear during the walk.
    EXPECT_EQ(removing.seen.size(), 6u);
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(f.Bucket(0), b1);
    EXPECT_EQ(f.Bucket(1), -1);
    EXPECT_EQ(f.Bucket(2), a3);

    Walker after;
    EXPECT_TRUE(after.Run(table));
    EXPECT_EQ(RecNos(after.seen), (std::vector<int32_t> {b1, a3, a1}));
}

TEST(FiledHashTable, ForEachStopsWhenAsked)
{
    HashFiles f = HashFiles::Create(3);
    TFiledHashTable table;
    f.OpenTable(table);
    // Data runs from 0 for 'A' to 5 for 'F'. With three buckets, 'B' and 'E' share bucket 0, 'C'
    // and 'F' bucket 1, 'A' and 'D' bucket 2.
    for (int i = 0; i < 6; ++i)
        table.Add(QString(QChar(u'A' + i)), i);

    Walker stopping;
    stopping.stopAfter = 2;
    stopping.remove = {4, 1}; // 'E', 'B': bucket 0, visited and removed; the stop comes first
    EXPECT_FALSE(stopping.Run(table));
    ASSERT_EQ(stopping.seen.size(), 2u);
    EXPECT_EQ(stopping.seen[1].name, QStringLiteral("B"));
    EXPECT_EQ(table.Count(), 4) << "the item of the stopping call is removed too";
    EXPECT_FALSE(table.Exists(u"E"));
    EXPECT_FALSE(table.Exists(u"B"));
    EXPECT_EQ(f.Bucket(0), -1);

    // The flag is not reset between calls: stopping on the last item still reports a stop.
    Walker last;
    // Four items are left, so the stop is asked for on the very last visit.
    last.stopAfter = 4;
    EXPECT_FALSE(last.Run(table));
    EXPECT_EQ(last.seen.size(), 4u);
}

TEST(FiledHashTable, ReopenedStreamsFindEveryItem)
{
    for (bool encrypt : {false, true}) {
        HashFiles f = HashFiles::Create(NextPrime(40), encrypt);
        std::map<QString, int32_t> expected;
        // Fixed seeds give the same keys on each run. The count check below needs all 400 keys to
        // differ, because `expected` keeps one value per key while the table would count repeated
        // names separately.
        std::mt19937 rng(encrypt ? 7 : 3);
        {
            TFiledHashTable table;
            f.OpenTable(table);
            std::vector<QString> keys;
            // 400 items in 41 buckets make chains of about ten, so the removals hit heads, middles
            // and ends.
            for (int i = 0; i < 400; ++i) {
                keys.push_back((i % 3 == 0 ? QStringLiteral("项目%1") : QStringLiteral("key-%1")).arg(rng()));
                table.Add(keys.back(), i);
                expected[keys.back()] = i;
            }
            // Some removals, so the reopened file has a free list and relinked chains.
            for (size_t i = 0; i < keys.size(); i += 8) {
                int32_t data, recNo;
                ASSERT_TRUE(table.Find(keys[i], data, recNo));
                ASSERT_TRUE(table.Remove(keys[i], recNo));
                expected.erase(keys[i]);
            }
        }
        // Reopen passes no encryption flag, so the encrypted run must be readable from the file's
        // bytes alone.
        HashFiles again = f.Reopen();
        TFiledHashTable table;
        again.OpenTable(table);
        EXPECT_EQ(table.BucketCount(), 41);
        EXPECT_EQ(table.Count(), int32_t(expected.size()));
        for (const auto& [key, value] : expected) {
            int32_t data = -1, recNo = -1;
            ASSERT_TRUE(table.Find(key, data, recNo)) << key.toStdString();
            EXPECT_EQ(data, value);
        }
        Walker walk;
        EXPECT_TRUE(walk.Run(table));
        EXPECT_EQ(walk.seen.size(), expected.size());
    }
}

TEST(FiledHashTable, DamagedChainsGiveAnErrorNotAHang)
{
    const QString badLink = QStringLiteral("Bad File Record Link.");
    // Three items of one name in bucket 0 of a one-bucket table: 0 <- 1 <- 2 (bucket: 2).
    HashFiles f = HashFiles::Create(1);
    {
        TFiledHashTable table;
        f.OpenTable(table);
        for (int i = 0; i < 3; ++i)
            table.Add(u"N", i);
    }

    struct Case {
        const char* what;
        // Also used as the record number in the item stream, which works because the three items
        // are records 0, 1 and 2.
        int32_t item; // item whose previous link is damaged (-1: the bucket record)
        int32_t link;
        QString message;
    };
    // With item 0 linking to 2, the chain runs 2, 1, 0, 2 and would never end. With item 1 linking
    // to 999 it breaks after two items. Bucket value 3 is just past the last item.
    const Case cases[] = {
        {"item links to itself", 0, 0, badLink},
        {"oldest links back to the newest", 0, 2, badLink},
        {"link beyond the stream", 1, 999, badLink},
        {"negative link", 1, -7, badLink},
        {"bucket beyond the stream", -1, 3, badLink},
        {"bucket names a freed item", -1, 1, QStringLiteral("File Record is Deleted.")},
    };
    for (const Case& c : cases) {
        HashFiles bad = f.Reopen([&](QByteArray& bytes) {
            if (c.item >= 0)
                SetWord(bytes, f.PriorLinkPos(c.item), c.link);
        });
        if (c.item < 0) {
            // Deleting through the stream bypasses the table, so nothing relinks the chain and the
            // bucket can be pointed at a freed record.
            if (c.link == 1)
                bad.items->Delete(1);
            QByteArray word(4, 0);
            SetWord(word, 0, c.link);
            bad.buckets->Write(0, word.constData());
        }
        TFiledHashTable table;
        bad.OpenTable(table);
        int32_t data, recNo;
        // No item has this name, so the search has to follow the chain into the damage. Looking
        // for "N" would succeed at the newest item in the cases where only a link is bad.
        EXPECT_EQ(
            FirstLine(MessageOf<EArrayException>([&] { table.Find(u"absent", data, recNo); })), c.message)
            << c.what;
        Walker walk;
        EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { walk.Run(table); })), c.message) << c.what;
        // Three items exist, so a higher number would mean that one was visited twice before the
        // error came.
        EXPECT_LE(walk.seen.size(), 3u) << c.what;
        // No item has this record number either, so Remove also has to go through the chain.
        EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { table.Remove(u"absent", 12345); })), c.message)
            << c.what;
        // This comes last because a successful Add changes the chain. An empty message means no
        // exception: adding works when an item's link is bad and fails when the bucket itself is.
        EXPECT_EQ(FirstLine(MessageOf<Exception>([&] { table.Add(u"N", 9); })).isEmpty(), c.item >= 0)
            << c.what << ": adding checks the bucket, not the chain";
    }
}

TEST(FiledHashTable, ChainsRunningTogetherAreFoundByTheWalk)
{
    HashFiles f = HashFiles::Create(2);
    TFiledHashTable table;
    f.OpenTable(table);
    table.Add(u"A", 1); // bucket 1
    const int32_t b = table.Add(u"B", 2); // bucket 0
    const int32_t c = table.Add(u"C", 3); // bucket 1, chained to A
    // C now leads into B's chain.
    HashFiles bad = f.Reopen([&](QByteArray& bytes) { SetWord(bytes, f.PriorLinkPos(c), b); });
    TFiledHashTable damaged;
    bad.OpenTable(damaged);
    Walker walk;
    EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { walk.Run(damaged); })),
        QStringLiteral("Bad File Record Link."));
}

TEST(FiledHashTable, OpenRefusesUnfitStreams)
{
    // Each case pairs one unfit stream or count with good parts, so the message can have only one
    // cause.
    HashFiles good = HashFiles::Create(5);
    auto wideBuckets = MemoryFile({8}, false, false, false, 5, true);
    auto shortItems = MemoryFile({33, 4}, false, true);
    auto noBuckets = MemoryFile({4});
    auto filledBuckets = MemoryFile({4}, false, false, false, 5, true); // live slots, Count 0
    struct Case {
        const char* what;
        TSDSRecordStream* buckets;
        TSDSRecordStream* items;
        int32_t bucketCount;
        QString message;
    };
    const Case cases[] = {
        {"buckets of 8 bytes", wideBuckets.get(), good.items.get(), 0,
            QStringLiteral("Bad Hash Bucket Record.")},
        {"items of 37 bytes", good.buckets.get(), shortItems.get(), 0,
            QStringLiteral("Bad Hash Item Record.")},
        {"no buckets", noBuckets.get(), good.items.get(), 0, QStringLiteral("Bad Hash Bucket Count.")},
        {"filled buckets, no count", filledBuckets.get(), good.items.get(), 0,
            QStringLiteral("Bad Hash Bucket Count.")},
        {"more buckets than slots", good.buckets.get(), good.items.get(), 6,
            QStringLiteral("Bad Hash Bucket Count.")},
    };
    for (const Case& c : cases) {
        TFiledHashTable table;
        // The count has to be set before Open, as an open table refuses the change. With 0 the
        // table takes the count from the bucket stream.
        table.SetBucketCount(c.bucketCount);
        EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { table.Open(c.buckets, c.items); })), c.message)
            << c.what;
        // A refused Open must leave the table closed, not half open.
        EXPECT_FALSE(table.Active()) << c.what;
    }

    TFiledHashTable fewer;
    fewer.SetBucketCount(3); // a bucket count below the stored one is the caller's choice
    good.OpenTable(fewer);
    EXPECT_TRUE(fewer.Active());
    EXPECT_EQ(fewer.BucketCount(), 3);
    EXPECT_THROW(fewer.SetBucketCount(5), Exception);

    // Slots filled at creation are live though not counted: a stated count may use them.
    const QByteArray empty(4, char(0xff));
    // Write fills slots that already exist, giving each the empty mark, where Add would have made
    // counted records.
    for (int32_t b = 0; b < 5; ++b)
        filledBuckets->Write(b, empty.constData());
    TFiledHashTable filled;
    filled.SetBucketCount(5);
    filled.Open(filledBuckets.get(), good.items.get());
    EXPECT_GE(filled.Add(u"K", 1), 0);
    EXPECT_TRUE(filled.Exists(u"K"));

    // Plain items (the memory database's streams) hold one item per bucket.
    HashFiles plain = HashFiles::Create(5);
    // Without the chained flag an item has no link to an older one, so a second item in the same
    // bucket is refused and the first must stay reachable.
    auto plainItems = MemoryFile({33, 4, 4});
    TFiledHashTable single;
    single.Open(plain.buckets.get(), plainItems.get());
    EXPECT_GE(single.Add(u"K", 1), 0);
    EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { single.Add(u"K", 2); })),
        QStringLiteral("You Can not Add a Chained record to a No-Chained File!"));
    EXPECT_EQ(single.Count(), 1);
    int32_t data, recNo;
    ASSERT_TRUE(single.Find(u"K", data, recNo));
    EXPECT_EQ(data, 1);
}

TEST(FiledHashTable, ClosedTableAnswersNothing)
{
    HashFiles f = HashFiles::Create(5);
    TFiledHashTable table;
    // A missing stream is no error: Open returns normally and the table stays closed.
    table.Open(nullptr, f.items.get());
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.Add(u"K", 1), -1);
    EXPECT_EQ(f.items->Count(), 0);
    EXPECT_EQ(table.Count(), 0);
    int32_t data = 0, recNo = 0;
    EXPECT_FALSE(table.Find(u"K", data, recNo));
    EXPECT_EQ(recNo, -1);
    EXPECT_FALSE(table.SetData(u"K", 1, recNo));
    EXPECT_FALSE(table.Remove(u"K", 0));
    Walker walk;
    // A walk with nothing to visit counts as complete, since no call asked it to stop.
    EXPECT_TRUE(walk.Run(table));

    // The same table object can be opened properly after the attempt with a null stream.
    f.OpenTable(table);
    table.Add(u"K", 1);
    table.Close();
    EXPECT_FALSE(table.Exists(u"K"));
    EXPECT_EQ(table.Count(), 0);
}

TEST(FiledHashTable, FailedAddLeavesTheTableAsItWas)
{
    HashFiles f = HashFiles::Create(5);
    {
        TFiledHashTable table;
        f.OpenTable(table);
        table.Add(u"K", 1);
    }
    // Items writable, buckets read-only: the new item is taken back when its bucket cannot
    // be written.
    auto readOnlyBuckets = Open(Bytes(*f.buckets), true);
    TFiledHashTable table;
    table.Open(readOnlyBuckets.get(), f.items.get());
    // Written out by hand because the test checks the error code, not just the exception's type.
    try {
        table.Add(u"K", 2);
        ADD_FAILURE() << "the bucket write must fail";
    } catch (const SSException& e) {
        EXPECT_EQ(e.ErrorCode(), sseStreamWrite);
    }
    // A count of 2 would mean that the second item stayed in the stream with no bucket leading to
    // it.
    EXPECT_EQ(table.Count(), 1);
    int32_t data, recNo;
    ASSERT_TRUE(table.Find(u"K", data, recNo));
    EXPECT_EQ(data, 1);
    Walker walk;
    EXPECT_TRUE(walk.Run(table));
    EXPECT_EQ(walk.seen.size(), 1u);
}
