// Full-text indexes: splitting, the directory, postings, building and ranked search.
#include "dataset_test_helpers.h"
#include "uSFDataSet_FullText.h"

#include <gtest/gtest.h>

namespace {

// Follows text through a full-text index: SplitTerms turns it into terms prefixed with an index
// code, TFTIndexInfo hands out those codes, postings record where a term stands in a row, and
// TFullTextIndexes builds and searches over a store. The small pieces are tested alone first, then
// FullTextFixture supplies one dataset for the ranking and error tests. Two later tests swap the
// fixture's own store for record files, where a search after reopening also needs the directory
// blob that maps index names to codes.
QStringList termTexts(const TFullTextTerms& terms)
{
    // mid(3) drops the two-character index code and the carriage return in front of the term, so
    // "01\rab" is shown as ab.
    QStringList out;
    for (const auto& t : terms.Items)
        out << t.Text.mid(3) + (t.NewSegment ? QStringLiteral("|") : QString());
    return out;
}

TEST(FullTextSplit, TermsSegmentsAndSeparators)
{
    struct Case {
        const char16_t* text;
        QStringList terms; // "|" marks a term that starts a segment
        int segments;
    };
    // The separator decides about segments: a blank, 、 or ； starts a new one, while brackets,
    // quotes and - merely end the term. The leading blank in " a" already opens segment 2 although
    // segment 1 holds no term. A dot between digits stays in the term, so 12.5 is one term, but .5
    // gives 5.
    const Case cases[] = {
        {u"ab12.5cd", {"ab", "12.5", "cd"}, 1},
        {u"AB<c>", {"ab<c>"}, 1},
        {u"中国建筑", {"中", "国", "建", "筑"}, 1},
        {u"中国 建筑", {"中", "国", "建|", "筑"}, 2},
        {u"钢筋、混凝土；C30", {"钢", "筋", "混|", "凝", "土", "c|", "30"}, 3},
        {u"（甲）“乙”", {"甲", "乙"}, 1}, // wide brackets and quotes separate, no new segment
        {u".5-x", {"5", "x"}, 1},
        {u" a", {"a|"}, 2},
        {u"1.2.3", {"1.2.3"}, 1},
        {u"😀x", {"😀", "x"}, 1},
        {u"", {}, 1},
    };
    for (const auto& c : cases) {
        const TFullTextTerms terms = SplitTerms("01", QString::fromUtf16(c.text));
        EXPECT_EQ(termTexts(terms), c.terms) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(terms.Segments, c.segments) << QString::fromUtf16(c.text).toStdString();
        for (const auto& t : terms.Items)
            EXPECT_TRUE(t.Text.startsWith(QStringLiteral("01\r")));
    }
}

TEST(FullTextSplit, ThreeHundredWordsGive255Terms)
{
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words << QStringLiteral("word");
    // Terms past the 255th are dropped without an error. A posting keeps its position and the
    // row's term count in one byte each, and 255 is the largest value a byte can hold.
    EXPECT_EQ(SplitTerms("01", words.join(' ')).Items.size(), 255u);
}

TEST(FullTextDirectory, CodesAreAllocatedReusedAndLimited)
{
    TFTIndexInfo info;
    EXPECT_EQ(info.GetFTCode("Names", true), "01");
    EXPECT_EQ(info.GetFTCode("Codes", true), "02");
    EXPECT_EQ(info.GetFTCode("Names", true), "01");
    // With false the call merely looks the name up, and an unknown name gives an empty code.
    EXPECT_EQ(info.GetFTCode("Other", false), "");
    info.DeleteIndex("Names");
    EXPECT_EQ(info.DelChain(), QByteArray("01"));
    EXPECT_EQ(info.GetFTCode("Third", true), "01"); // the freed code comes back
    EXPECT_EQ(info.GetValues("Codes"), "02");
    try {
        info.GetFTCode("", true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Index Name can not be null.");
    }
    TFTIndexInfo full;
    // Codes are two hex digits counted up from 01: I0 gets 01 and I254, the 255th name, gets FF. A
    // 256th name finds no code left.
    for (int i = 0; i < 255; ++i)
        full.GetFTCode(QStringLiteral("I%1").arg(i), true);
    EXPECT_EQ(full.GetValues("I254"), "FF");
    try {
        full.GetFTCode("I255", true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Max Index Count Reached: 255.");
    }
}

TEST(FullTextDirectory, BlobLayoutRoundTripsAndRejectsGarbage)
{
    TFTIndexInfo info;
    info.GetFTCode("项目", true);
    info.GetFTCode("B", true);
    info.DeleteIndex("B");
    const QByteArray blob = info.SerializeToStream();
    // Four bytes of entry count, one 68-byte entry, four bytes of chain length and the freed code
    // 02. An entry is a length byte with 64 bytes for the name, then a length byte with the
    // two-character code, which is why the code starts at 4 + 65 and the chain length at 4 + 68 =
    // 72.
    ASSERT_EQ(blob.size(), 4 + 68 + 4 + 2);
    EXPECT_EQ(blob.left(4), QByteArray("\x01\x00\x00\x00", 4));
    EXPECT_EQ(blob.mid(4, 5), QByteArray("\x04\xCF\xEE\xC4\xBF")); // length byte + GBK bytes of 项目
    EXPECT_EQ(blob.mid(4 + 65, 3), QByteArray("\x02" "01"));
    EXPECT_EQ(blob.mid(72), QByteArray("\x02\x00\x00\x00" "02", 6));

    TFTIndexInfo back;
    back.LoadFromStream(blob);
    EXPECT_EQ(back.Names(), QStringList {"项目"});
    EXPECT_EQ(back.DelChain(), QByteArray("02"));
    EXPECT_EQ(back.GetFTCode("next", true), "02");

    // In order: no bytes at all, an entry cut short, a huge entry count with no entries behind it,
    // and an entry whose length bytes exceed their fields, followed by a chain length far beyond
    // the data.
    const QByteArray bad[] = {QByteArray(), blob.left(10), QByteArray("\xFF\xFF\xFF\x7F", 4),
        QByteArray("\x01\x00\x00\x00", 4) + QByteArray(68, 'x') + QByteArray("\x00\x00\x00\x70", 4)};
    for (const QByteArray& b : bad) {
        TFTIndexInfo target;
        // The name entered beforehand shows that a failed load leaves the old directory in place
        // instead of a half-read one.
        target.GetFTCode("kept", true);
        EXPECT_THROW(target.LoadFromStream(b), Exception);
        EXPECT_EQ(target.Names(), QStringList {"kept"});
    }
}

TEST(FullTextPostings, SortedUniqueAndValidated)
{
    std::vector<TFullTextPosting> list;
    // Postings are given as row id, position, term count. They sort by id and then by position,
    // whatever the order of insertion, and a posting already in the list is refused with false.
    EXPECT_TRUE(InsertPosting(list, {7, 2, 3}));
    EXPECT_TRUE(InsertPosting(list, {3, 1, 1}));
    EXPECT_TRUE(InsertPosting(list, {7, 1, 3}));
    EXPECT_FALSE(InsertPosting(list, {7, 2, 3}));
    EXPECT_EQ(list, (std::vector<TFullTextPosting> {{3, 1, 1}, {7, 1, 3}, {7, 2, 3}}));
    const QByteArray blob = EncodePostings(list);
    // Three postings of six bytes: a little-endian 32-bit id, then one byte each for position and
    // term count.
    EXPECT_EQ(blob.size(), 18);
    EXPECT_EQ(blob.left(6), QByteArray("\x03\x00\x00\x00\x01\x01", 6));
    EXPECT_EQ(DecodePostings(blob), list);

    // The encoding has no header, so two blobs joined together still make whole entries, and only
    // the check on order can refuse them.
    const QByteArray bad[] = {
        blob.left(17),                                            // not whole entries
        EncodePostings({{7, 1, 3}}) + EncodePostings({{3, 1, 1}}), // out of order
        EncodePostings({{7, 1, 3}}) + EncodePostings({{7, 1, 3}}), // repeated
        QByteArray("\x01\x00\x00\x00\x00\x05", 6),                 // position 0
        QByteArray("\x01\x00\x00\x00\x09\x05", 6),                 // position beyond the count
    };
    for (const QByteArray& b : bad)
        EXPECT_THROW(DecodePostings(b), Exception);
}

// The store is declared before the indexes because they are constructed from it, and members are
// initialised in declaration order.
struct FullTextFixture : ::testing::Test {
    TMemDataSet ds;
    TSClass* item = nullptr;
    TMemFullTextStore store;
    TFullTextIndexes indexes {store};
    // Row ids by Code text, so each row needs its own code; a repeated one would overwrite the
    // earlier id.
    std::map<QString, int32_t> ids;

    void SetUp() override
    {
        item = AddItemClass(ds);
        auto* root = ds.OpenWithRoot(item);
        add(root, "中国建筑", "一号");
        add(root, "国家中心", "");
        add(root, "建筑", "");
        auto* parent = add(root, "分部", "");
        // This row sits one level deeper and its 38-letter code is long enough to be cut when
        // split into terms.
        add(parent, "abcdefghijklmnopqrstuvwxyzabcdefghijkl", "long");
    }

    TMemRowItem* add(TSBaseRowItem* parent, const QString& code, const QString& note)
    {
        auto* row = ds.Add(parent, item);
        row->SetPropAsStringByName("Code", code);
        row->SetPropAsStringByName("Note", note);
        ids[code] = int32_t(row->Id());
        return row;
    }

    std::vector<int32_t> idsOf(std::initializer_list<const char*> codes)
    {
        // The order of the codes is kept, since search results are compared by rank and not as a
        // set. A code that was never added makes at() throw.
        std::vector<int32_t> out;
        for (const char* c : codes)
            out.push_back(ids.at(QString::fromUtf8(c)));
        return out;
    }
};

TEST_F(FullTextFixture, AdjacentTermsScoreFullApartHalf)
{
    int rows = 0;
    // A null start row indexes the whole dataset. The callback gets a running count, so rows ends
    // up with the last and highest one.
    indexes.BuildFullTextIndex("idx", "Item,Code,Note", ds, nullptr, [&](TSBaseRowItem*, int count, bool&) {
        rows = count;
    });
    EXPECT_EQ(rows, 6); // the root is an Item too
    // Both rows hold 中 and 国, but only 中国建筑 has them side by side. In 国家中心 they stand at positions
    // 3 and 1, which halves the score. The last two arguments are the lowest percentage accepted
    // and the largest number of results.
    EXPECT_EQ(indexes.FullTextSearch("idx", "中国", 0, 10), idsOf({"中国建筑", "国家中心"}));
    EXPECT_EQ(indexes.FullTextSearch("idx", "中国", 60, 10), idsOf({"中国建筑"})); // the other is 50 %
    EXPECT_EQ(indexes.FullTextSearch("idx", "中国", 50, 10), idsOf({"中国建筑", "国家中心"}));
    EXPECT_EQ(indexes.FullTextSearch("idx", "中国", 0, 1), idsOf({"中国建筑"}));
    // Blank-separated terms get no adjacency bonus; both rows hold both terms: 100 % each,
    // and the row whose term count (4) is nearer the query's (2) than 6 comes first.
    EXPECT_EQ(indexes.FullTextSearch("idx", "中 国", 100, 10), idsOf({"国家中心", "中国建筑"}));
    // 建筑 comes from Code and 一号 from Note: the listed fields feed one index, so a row can answer a
    // query across them. The row 建筑 lacks the second part and stays below 100 %.
    EXPECT_EQ(indexes.FullTextSearch("idx", "建筑 一号", 100, 10), idsOf({"中国建筑"}));
    // Long tokens are cut alike at build and search, so they are found.
    EXPECT_EQ(indexes.FullTextSearch("idx", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl", 100, 10), idsOf({"abcdefghijklmnopqrstuvwxyzabcdefghijkl"}));
}

TEST_F(FullTextFixture, QueriesWithoutAPositiveFullScoreFindNothing)
{
    indexes.BuildFullTextIndex("idx", "Item,Code", ds, nullptr);
    // The figures fit 30 for a term less 20 for a segment. " 中" is one term in two segments, 30 -
    // 40 = -10, and " 中 国" is two terms in three, 60 - 60 = 0. Without a positive full score there
    // is no percentage to rank by.
    EXPECT_TRUE(indexes.FullTextSearch("idx", " 中", 0, 10).empty());    // 30 - 40 < 0
    EXPECT_TRUE(indexes.FullTextSearch("idx", " 中 国", 0, 10).empty()); // exactly 0
    EXPECT_TRUE(indexes.FullTextSearch("idx", "", 0, 10).empty());
    // An unknown index name gives an empty result, not an exception.
    EXPECT_TRUE(indexes.FullTextSearch("missing", "中国", 0, 10).empty());
    EXPECT_TRUE(indexes.FullTextSearch("idx", "铁路", 0, 10).empty());
}

TEST_F(FullTextFixture, BuildErrorsAndIndexLifecycle)
{
    // A definition needs a class and at least one field. Groups are separated by semicolons, and
    // the last case shows that a bad field is found even after a valid group.
    const std::pair<const char*, const char*> bad[] = {
        {"Item", "Build FullTextIndex Params Error."},
        {"Nope,Code", "Class: Nope not found."},
        {"Item,Code;Item,Missing", "Field: Item.Missing not found."},
    };
    for (const auto& [fields, message] : bad) {
        try {
            indexes.BuildFullTextIndex("idx", fields, ds, nullptr);
            FAIL() << fields;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(message));
        }
    }
    indexes.BuildFullTextIndex("a", "Item,Code", ds, nullptr);
    indexes.BuildFullTextIndex("b", "Item,Note", ds, nullptr);
    // idx is listed although every build of it threw: a failed build can leave its name in the
    // directory.
    EXPECT_EQ(indexes.GetFulltextIndexNames(), "idx;a;b");
    EXPECT_EQ(indexes.FullTextSearch("b", "一号", 100, 10), idsOf({"中国建筑"}));
    indexes.DeleteFulltextIndex("b");
    EXPECT_TRUE(indexes.FullTextSearch("b", "一号", 0, 10).empty());
    // Both indexes share one store and are kept apart by the code in front of their terms, so
    // deleting b must not touch the terms of a.
    EXPECT_FALSE(indexes.FullTextSearch("a", "建筑", 100, 10).empty()); // the other index stays
    // A rebuild over a subtree replaces the index's postings.
    auto* parent = RowOfIntf(ds.RootItem().Get())->GetChildrenObj(3);
    // Child 3 is 分部, the fourth row added under the root. Neither it nor its child contains 建筑, so
    // any hit below would be a posting left from the first build.
    indexes.BuildFullTextIndex("a", "Item,Code", ds, parent);
    EXPECT_TRUE(indexes.FullTextSearch("a", "建筑", 0, 10).empty());
    indexes.ResetFulltextIndex();
    EXPECT_EQ(indexes.GetFulltextIndexNames(), "");
    EXPECT_EQ(store.TermCount(), 0);
    // An inactive store makes building and resetting fail with an exception instead of quietly
    // doing nothing.
    store.SetActive(false);
    EXPECT_THROW(indexes.BuildFullTextIndex("a", "Item,Code", ds, nullptr), Exception);
    EXPECT_THROW(indexes.ResetFulltextIndex(), Exception);
}

TEST(FullTextResults, SegmentsSplitAndStaySorted)
{
    TFullTextSearchDynList list;
    TFullTextSearchDynList::TFullTextSearchResult at;
    // Insert ids in a scrambled order through Find, as merging postings does.
    for (int i = 0; i < 1000; ++i) {
        // 7919 shares no factor with 1000, so the ids 0, 919, 838, 757 and so on visit each value
        // below 1000 exactly once. A repeated id would fail the check that Find does not know it
        // yet.
        const int32_t id = (i * 7919) % 1000;
        TFullTextSearchDynList::TFullTextSearchResult pos;
        // A failed Find still sets pos to the place where the id belongs, and DoAdd relies on it
        // to keep the list sorted.
        ASSERT_FALSE(list.Find(id, pos, {0, 0}));
        TFullTextSearchData d {};
        d.ObjId = id;
        list.DoAdd(d, pos, false);
        // The position has to lead to the new record even when adding it split a segment.
        EXPECT_EQ(list.GetItems(pos).ObjId, id);
        at = pos;
    }
    EXPECT_EQ(list.Count(), 1000);
    // With at most 255 records in a segment, 1000 records need at least four, as three hold no
    // more than 765.
    EXPECT_GE(list.SegmentCount(), 4); // segments of 128 to 255 records
    int32_t previous = -1;
    for (int id = 0; id < 1000; ++id) {
        TFullTextSearchDynList::TFullTextSearchResult pos;
        ASSERT_TRUE(list.Find(id, pos, {0, 0}));
        EXPECT_EQ(list.GetItems(pos).ObjId, id);
        EXPECT_GT(id, previous);
        previous = id;
    }
}

} // namespace

// ---- the store of a database file

#include "record_test_helpers.h"
#include "uSFiledHash.h"

namespace {

struct StoreFiles {
    std::unique_ptr<TSDSRecordFile> buckets, items, data;

    static StoreFiles Create()
    {
        StoreFiles f;
        // The bucket file gets its 101 records here, each four 0xFF bytes, before FileIndexes
        // opens the hash table over it. Items and data start without records.
        f.buckets = recordtest::MemoryFile({4});
        const QByteArray empty(4, char(0xff));
        for (int b = 0; b < 101; ++b)
            f.buckets->Add(empty.constData());
        f.items = recordtest::MemoryFile({33, 4, 4}, false, true);
        f.data = recordtest::MemoryFile({16}, false, true);
        return f;
    }

    // Copies the files by way of their bytes, as closing and opening a database would. The patch
    // sees just the data file and runs before that file is opened, so the buckets and items stay
    // intact.
    StoreFiles Reopen(const std::function<void(QByteArray&)>& patchData = {}) const
    {
        StoreFiles f;
        f.buckets = recordtest::Open(recordtest::Bytes(*buckets));
        f.items = recordtest::Open(recordtest::Bytes(*items));
        QByteArray dataBytes = recordtest::Bytes(*data);
        if (patchData)
            patchData(dataBytes);
        f.data = recordtest::Open(dataBytes);
        return f;
    }
};

// The indexes of a database file over StoreFiles, with a directory blob to carry over.
struct FileIndexes {
    // Declaration order matters: the store is built on the dictionary and the indexes on the
    // store, and destruction runs the other way round, so neither loses what it was built on.
    TFiledHashTable dictionary;
    std::unique_ptr<TSFFullTextStore> store;
    std::unique_ptr<TFullTextIndexes> indexes;

    FileIndexes(const StoreFiles& files, const QByteArray& directory = {})
    {
        dictionary.Open(files.buckets->GetSubKindRecordStream(0), files.items->GetSubKindRecordStream(0));
        store = std::make_unique<TSFFullTextStore>(dictionary, files.data->GetSubKindRecordStream(0));
        indexes = std::make_unique<TFullTextIndexes>(*store);
        // An empty blob means a new database. Passing it on would throw, because LoadFromStream
        // refuses an empty array.
        if (!directory.isEmpty())
            indexes->Info().LoadFromStream(directory);
    }
};

TEST_F(FullTextFixture, IndexInRecordStreamsSurvivesReopen)
{
    StoreFiles files = StoreFiles::Create();
    QByteArray directory;
    {
        // The inner scope destroys the first set of indexes before the reopen, so the later
        // searches can draw only on the record files and the directory blob.
        FileIndexes built(files);
        built.indexes->BuildFullTextIndex("idx", "Item,Code,Note", ds, nullptr);
        built.indexes->BuildFullTextIndex("idx", "Item,Code,Note", ds, nullptr); // a rebuild frees the old blobs
        EXPECT_EQ(built.indexes->FullTextSearch("idx", "中国", 0, 10), idsOf({"中国建筑", "国家中心"}));
        // The directory is not part of the three record files. Without it the name idx would have
        // no code, and searches would come back empty as for a missing index.
        directory = built.indexes->Info().SerializeToStream();
    }
    StoreFiles reopened = files.Reopen();
    FileIndexes again(reopened, directory);
    EXPECT_EQ(again.indexes->FullTextSearch("idx", "中国", 60, 10), idsOf({"中国建筑"}));
    EXPECT_EQ(again.indexes->FullTextSearch("idx", "一号", 100, 10), idsOf({"中国建筑"}));
    again.indexes->DeleteFulltextIndex("idx");
    // Deleting the sole index must empty both sides, the terms in the dictionary and the blobs in
    // the data file. A blob still counted here would have leaked, perhaps in the rebuild above.
    EXPECT_EQ(again.dictionary.Count(), 0);
    EXPECT_EQ(reopened.data->GetSubKindRecordStream(0)->Count(), 0); // every posting blob freed
}

TEST_F(FullTextFixture, GarbageInAStoredPostingBlobIsAnError)
{
    StoreFiles files = StoreFiles::Create();
    QByteArray directory;
    {
        FileIndexes built(files);
        built.indexes->BuildFullTextIndex("idx", "Item,Code", ds, nullptr);
        directory = built.indexes->Info().SerializeToStream();
    }
    // Flip bytes in every posting record's data: positions and orders become nonsense.
    StoreFiles damaged = files.Reopen([](QByteArray& bytes) {
        // A step of 3 hits each six-byte posting in the range twice. The file has to be at least
        // 200 bytes long, or the first index would be negative.
        for (qsizetype i = bytes.size() - 200; i < bytes.size(); i += 3)
            bytes[i] = char(0xEE);
    });
    // The directory is passed on undamaged, so idx still resolves and the searches get as far as
    // the postings.
    FileIndexes opened(damaged, directory);
    int errors = 0;
    for (const char* query : {"中国", "建筑", "国家", "中心", "分部"}) {
        try {
            opened.indexes->FullTextSearch("idx", QString::fromUtf8(query), 0, 10);
        } catch (const Exception&) {
            ++errors; // a clean error, never a crash
        }
    }
    // One error is enough, since a query may happen to read postings that still decode. An
    // exception of another type would leave the loop and fail the test.
    EXPECT_GT(errors, 0);
}

} // namespace
