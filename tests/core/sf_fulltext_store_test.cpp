// Full-text indexes kept in the database file: the same answers after a save and a reopen,
// deleted rows and indexes gone for good, damaged directories refused cleanly, and the errors
// of a closed database.
#include "sf_test_helpers.h"
#include "uDiagnostics.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Storage.h"

#include <QTemporaryDir>

using namespace sfdb_format;

namespace {

// Fill, Reopen and the damage tests all use this one path, so every session of a test meets the
// same file in the fake file system.
const QString kIndexedDbPath = QStringLiteral("/db/indexed.tvd");
const QString kFields = QStringLiteral("Item,Code,Name");

// Text is UTF-8 and goes through QString::fromUtf8 before a search. Tests pick answers by position
// in kQueries, such as built[3] for the query with MinMatch 100, so a new query belongs at the end
// of that table.
struct Query {
    const char* Text;
    uint16_t MinMatch;
    uint16_t MaxCount;
};

// Ties, partial matches, adjacency, a result cap and a score threshold.
const Query kQueries[] = {
    {"钢筋", 0, 20},
    {"混凝土", 0, 20},
    {"钢筋混凝土", 0, 20},
    {"钢筋混凝土", 100, 20},
    {"土方 开挖", 50, 20},
    {"c30", 0, 2},
    {"模板", 0, 20},
};

// The scope member takes a reference to fs, so fs must stay declared before it and is destroyed
// after it. The static helpers are public because the work folder test, which runs without this
// fixture, calls them too.
struct FullTextStoreTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }

    // A negative index appends the row, any other inserts it at that place among the parent's
    // children. The row is put into edit before its fields are set, and a Post result other than 0
    // counts as a failure.
    static TSFRowItem* AddNamed(
        TSFTestDb& db, TSFRowItem* parent, const QString& code, const QString& name, int index = -1)
    {
        TSFRowItem* row = index < 0 ? parent->Add(db.Item) : parent->Insert(index, db.Item);
        EXPECT_TRUE(db.Ds.Edit(row));
        row->SetPropAsString(db.Code, code);
        row->SetPropAsString(db.Name, name);
        EXPECT_EQ(db.Ds.Post(), 0);
        return row;
    }

    // Rows created in another order than the tree holds them, one of them a grandchild, so that
    // a save numbers them differently from their creation.
    static void Fill(TSFTestDb& db)
    {
        db.Ds.DatabaseName = kIndexedDbPath;
        TSFRowItem* root = db.Open();
        // Creation runs E, A, C, F, B, D, G, while the inserts at 0 and 1 leave the root holding
        // A, B, C, E, D, G with F under A. Tests rely on A being first and G last.
        AddNamed(db, root, "E", "土方开挖 回填");
        TSFRowItem* a = AddNamed(db, root, "A", "钢筋混凝土 C30", 0);
        AddNamed(db, root, "C", "钢筋 模板", 1);
        AddNamed(db, a, "F", "钢筋混凝土 C30");
        AddNamed(db, root, "B", "混凝土垫层 C30", 1);
        AddNamed(db, root, "D", "模板 钢筋");
        AddNamed(db, root, "G", "开挖土方");
    }

    static QStringList Codes(const std::vector<TSFRowItem*>& rows)
    {
        // The order of the rows is kept, so comparing with an expected list checks the ranking as
        // well as the hits.
        QStringList codes;
        for (TSFRowItem* row : rows)
            codes << row->GetPropAsStringByName(QStringLiteral("Code"));
        return codes;
    }

    static std::vector<QStringList> Answers(TSFTestDb& db, const QString& index = QStringLiteral("idx"))
    {
        // One list per query, in the order of kQueries; comparing two results of this method
        // therefore compares every query at once.
        std::vector<QStringList> answers;
        for (const Query& q : kQueries)
            answers.push_back(
                Codes(db.Ds.FullTextSearch(index, QString::fromUtf8(q.Text), q.MinMatch, q.MaxCount)));
        return answers;
    }

    static void Reopen(TSFTestDb& db)
    {
        // Tests fetch SFRoot again after this call instead of keeping row pointers from the closed
        // session.
        db.Ds.Close();
        db.Ds.DatabaseName = kIndexedDbPath;
        db.Ds.Open();
    }

    // Saves a directory blob of `bytes` (or, with a reference, that reference) in place of the
    // real one.
    void SaveWithDirectory(const QByteArray& bytes, int32_t reference = 0)
    {
        TSFTestDb db;
        Fill(db);
        db.Ds.BuildFullTextIndex("idx", kFields);
        // A fatal assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(db.Ds.Save());
        // Zero means that the bytes are to be stored as a blob and its reference used. Any other
        // value is taken as the reference itself, and the bytes are ignored.
        if (reference == 0) {
            TSDSRecordFile& blobs = db.Ds.OthersStream(orfBlobData);
            auto source = TSStream::CreateMemory(bytes);
            reference = blobs.WriteBlobData(*source, bytes.size(), -1, db.Ds.BlobIndexStream());
        }
        db.Ds.SetFTIndexInfoRec(reference);
        ASSERT_TRUE(db.Ds.Save());
    }
};

TEST_F(FullTextStoreTest, ReopenedIndexAnswersTheSameRowsInTheSameOrder)
{
    TSFTestDb db;
    Fill(db);
    db.Ds.BuildFullTextIndex("idx", kFields);
    db.Ds.BuildFullTextIndex("other", QStringLiteral("Item,Code"));
    // Taken before any save, these answers are the baseline that both the saved and the reopened
    // index must repeat.
    const std::vector<QStringList> built = Answers(db);
    EXPECT_EQ(built[0], QStringList({"C", "D", "A", "F"})); // ties: term count nearest the query's first
    EXPECT_EQ(built[3], QStringList({"A", "F"}));
    // Both rows hold both words, but E also has 回填; G comes first although it stands after E in
    // the tree.
    EXPECT_EQ(built[4], QStringList({"G", "E"}));
    // B holds C30 as well, but the cap of 2 cuts it off. The lower-case query finds the upper-case
    // text.
    EXPECT_EQ(built[5], QStringList({"A", "F"}));

    ASSERT_TRUE(db.Ds.Save());
    EXPECT_EQ(Answers(db), built); // the save renumbered the postings in place
    Reopen(db);
    EXPECT_EQ(Answers(db), built);
    EXPECT_EQ(db.Ds.GetFulltextIndexNames(), QStringLiteral("idx;other"));
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("other", "d", 0, 10)), QStringList({"D"}));
    // Neither reopening nor searching may count as an edit.
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);

    // A second round: new rows in front, a rebuild, a save that renumbers again.
    AddNamed(db, db.Ds.SFRoot(), "H", "钢筋 钢筋", 0);
    // The new row is not in the index until it is built again. Placed at index 0, it also moves
    // every older row back in tree order.
    db.Ds.BuildFullTextIndex("idx", kFields);
    const std::vector<QStringList> rebuilt = Answers(db);
    EXPECT_EQ(rebuilt[0].first(), QStringLiteral("H"));
    ASSERT_TRUE(db.Ds.Save());
    Reopen(db);
    EXPECT_EQ(Answers(db), rebuilt);
}

TEST_F(FullTextStoreTest, DeletedRowsAreNotFoundNorTakenForNewRows)
{
    TSFTestDb db;
    Fill(db);
    db.Ds.BuildFullTextIndex("idx", kFields);
    TSFRowItem* root = db.Ds.SFRoot();
    root->DeleteItem(root->Count() - 1); // "G", the last row: its number is free again
    root->DeleteItem(0); // "A" with its child "F"
    // No rebuild has run: the search itself must already leave out A, F and G.
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "钢筋", 0, 20)), QStringList({"C", "D"}));
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "开挖", 0, 20)), QStringList({"E"}));
    // Not indexed: these must never answer for the postings of the rows deleted above.
    AddNamed(db, root, "X", "无关");
    // Three rows are added for the three deleted (G, A and F), enough to take up every freed
    // number.
    AddNamed(db, root, "Y", "无关");
    AddNamed(db, root, "Z", "无关");
    ASSERT_TRUE(db.Ds.Save());
    Reopen(db);
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "钢筋", 0, 20)), QStringList({"C", "D"}));
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "开挖", 0, 20)), QStringList({"E"}));
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "c30", 0, 20)), QStringList({"B", "C"})); // "c" alone: C

    // The last row goes: every other row keeps its number in the next save, but the row added
    // after the reopen that follows takes the freed number.
    db.Ds.BuildFullTextIndex("idx", kFields);
    ASSERT_TRUE(db.Ds.Save());
    Reopen(db);
    root = db.Ds.SFRoot();
    // The rest of the test depends on Z being the last row, so this stops it if the order ever
    // changes.
    ASSERT_EQ(root->GetChildren(root->Count() - 1)->GetPropAsString(db.Code), QStringLiteral("Z"));
    root->DeleteItem(root->Count() - 1);
    ASSERT_TRUE(db.Ds.Save());
    Reopen(db);
    AddNamed(db, db.Ds.SFRoot(), "W", "无关");
    // W bears the same name as the deleted Z but was never indexed, so finding it would mean that
    // Z's postings had outlived the save.
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "无关", 0, 20)), QStringList({"X", "Y"})); // never W
}

TEST_F(FullTextStoreTest, DeletedAndResetIndexesStayGoneAfterReopen)
{
    struct Case {
        const char* Name;
        std::function<void(TSFDataSet&)> Drop;
        QString NamesLeft;
        QStringList OtherAnswer;
    };
    const Case cases[] = {
        {"delete", [](TSFDataSet& ds) { ds.DeleteFulltextIndex("idx"); }, "other", {"C"}},
        {"reset", [](TSFDataSet& ds) { ds.ResetFulltextIndex(); }, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fake file system lives through the whole test, so each case first removes the file
        // the previous one left.
        fs.remove(kIndexedDbPath);
        TSFTestDb db;
        Fill(db);
        db.Ds.BuildFullTextIndex("idx", kFields);
        db.Ds.BuildFullTextIndex("other", QStringLiteral("Item,Code"));
        ASSERT_TRUE(db.Ds.Save());
        // Reopening first makes Drop work on indexes read from the file, not on ones built in this
        // session.
        Reopen(db);
        c.Drop(db.Ds);
        // Without the edited mark the save could find nothing to write, and the dropped index
        // would return on the next open.
        EXPECT_TRUE(db.Ds.Edited());
        ASSERT_TRUE(db.Ds.Save());
        Reopen(db);
        EXPECT_EQ(db.Ds.GetFulltextIndexNames(), c.NamesLeft);
        // Searching for an index that does not exist gives an empty result, not an error.
        EXPECT_TRUE(db.Ds.FullTextSearch("idx", "钢筋", 0, 20).empty());
        EXPECT_EQ(Codes(db.Ds.FullTextSearch("other", "c", 0, 20)), c.OtherAnswer);
        // The index comes back when built again.
        db.Ds.BuildFullTextIndex("idx", kFields);
        EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "钢筋混凝土", 100, 20)), QStringList({"A", "F"}));
    }
}

TEST_F(FullTextStoreTest, DamagedDirectoryIsACleanErrorOnOpen)
{
    QByteArray tooMany(4, 0);
    // The count is little-endian: 0x2C + 0x01 * 256 = 44 + 256 = 300.
    tooMany[0] = char(0x2C); // 300 indexes
    tooMany[1] = char(0x01);
    QByteArray truncated = QByteArray::fromHex("01000000") + QByteArray(20, 'x');
    // The count is 1 and the length byte says 90, but only 67 name characters follow it.
    QByteArray longName = QByteArray::fromHex("01000000") + QByteArray(1, char(90)) + QByteArray(67, 'a')
        + QByteArray::fromHex("00000000");
    struct Case {
        const char* Name;
        QByteArray Bytes;
        int32_t Reference;
    };
    const Case cases[] = {
        {"too many indexes", tooMany, 0},
        {"truncated entry", truncated, 0},
        {"name longer than its field", longName, 0},
        {"reference past the stream", {}, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs.remove(kIndexedDbPath);
        SaveWithDirectory(c.Bytes, c.Reference);
        // Kept to show that the failed open leaves the file byte for byte as it was.
        const QByteArray stored = *fs.content(kIndexedDbPath);
        TSFTestDb db;
        db.Ds.DatabaseName = kIndexedDbPath;
        EXPECT_THROW(db.Ds.Open(), Exception);
        EXPECT_FALSE(db.Ds.Active());
        EXPECT_EQ(*fs.content(kIndexedDbPath), stored);
    }
}

TEST_F(FullTextStoreTest, DamagedPostingsAreErrorsAndASaveDropsThem)
{
    TSFTestDb db;
    Fill(db);
    db.Ds.BuildFullTextIndex("idx", kFields);
    TSDSRecordFile& data = db.Ds.OthersStream(orfFullTextData);
    const QByteArray garbage(data.DataLength(), char(0xEE));
    // The loop runs over Capacity, which takes in free slots; reading one throws, so only records
    // in use are overwritten. The damage is done in the open database, leaving the index directory
    // alone.
    for (int32_t i = 0; i < data.Capacity(); ++i) {
        QByteArray record(data.DataLength(), 0);
        bool deleted = false;
        try {
            data.Read(i, record.data(), deleted);
        } catch (const Exception&) {
            continue; // a free slot
        }
        data.Write(i, garbage.constData());
    }
    int errors = 0;
    for (const Query& q : kQueries) {
        try {
            db.Ds.FullTextSearch("idx", QString::fromUtf8(q.Text), q.MinMatch, q.MaxCount);
        } catch (const Exception&) {
            ++errors;
        }
    }
    // Not every query has to fail, so at least one error is enough.
    EXPECT_GT(errors, 0);

    // A deleted row leaves postings that the save drops: the lists that cannot be read are
    // dropped with them, the save goes on.
    db.Ds.SFRoot()->DeleteItem(0);
    // Must exist before the save, whose reports about the dropped lists it collects.
    platform::CollectingDiagnostics diagnostics;
    ASSERT_TRUE(db.Ds.Save());
    EXPECT_FALSE(diagnostics.entries.empty());
    Reopen(db);
    // Only unreadable lists are lost; the index keeps its name and can still be searched.
    EXPECT_EQ(db.Ds.GetFulltextIndexNames(), QStringLiteral("idx"));
    for (const Query& q : kQueries)
        EXPECT_NO_THROW(db.Ds.FullTextSearch("idx", QString::fromUtf8(q.Text), q.MinMatch, q.MaxCount))
            << q.Text;
}

TEST_F(FullTextStoreTest, ClosedDatabaseRefusesIndexWork)
{
    TSFTestDb db;
    Fill(db);
    db.Ds.BuildFullTextIndex("idx", kFields);
    db.Ds.Close();
    const std::function<void()> refused[] = {
        [&] { db.Ds.BuildFullTextIndex("idx", kFields); },
        [&] { db.Ds.DeleteFulltextIndex("idx"); },
        [&] { db.Ds.ResetFulltextIndex(); },
    };
    for (const auto& action : refused) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // All three actions give this same message, the deleting and resetting ones included.
            EXPECT_EQ(
                e.Message(), QStringLiteral("Can not Build FullText Index without FullTextHash activation."));
        }
    }
    // Reading differs from changing: on a closed database a search and the list of names come back
    // empty without throwing.
    EXPECT_TRUE(db.Ds.FullTextSearch("idx", "钢筋", 0, 20).empty());
    EXPECT_EQ(db.Ds.GetFulltextIndexNames(), QString());
}

TEST_F(FullTextStoreTest, BuildErrorsLeaveTheIndexEmptyAndStopEndsTheBuild)
{
    TSFTestDb db;
    Fill(db);
    db.Ds.BuildFullTextIndex("idx", kFields);
    EXPECT_THROW(db.Ds.BuildFullTextIndex("idx", QStringLiteral("Item,Nope")), Exception);
    // The failed build does not bring back the good index that stood before it.
    EXPECT_TRUE(db.Ds.FullTextSearch("idx", "钢筋", 0, 20).empty());
    int seen = 0;
    db.Ds.BuildFullTextIndex("idx", kFields, nullptr, [&](TSFRowItem*, int count, bool& stop) {
        seen = count;
        // At count 1 the build goes on, at 2 it stops. The rows indexed by then are A and its
        // child F, so C and D, which a full build ranks ahead of them, are missing below.
        stop = count == 2;
    });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(Codes(db.Ds.FullTextSearch("idx", "钢筋", 0, 20)), QStringList({"A", "F"}));
}

TEST(FullTextStoreWorkFolder, IndexInWorkFilesSurvivesSaveAndReopen)
{
    // This test uses real files. The folder is declared before both databases, so it is removed
    // only after they are destroyed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dbPath = dir.path() + QStringLiteral("/project.tvd");
    std::vector<QStringList> built;
    {
        // The inner block destroys this database before another one opens the same file and work
        // folder.
        TSFTestDb db;
        // Without sfoMemory the streams live in WorkPath, so both are set before the database is
        // opened.
        db.Ds.Options.Exclude(sfoMemory);
        db.Ds.WorkPath = dir.path();
        db.Ds.DatabaseName = dbPath;
        TSFRowItem* root = db.Open();
        FullTextStoreTest::AddNamed(db, root, "A", "钢筋混凝土");
        FullTextStoreTest::AddNamed(db, root, "B", "模板 钢筋", 0);
        db.Ds.BuildFullTextIndex("idx", kFields);
        built = {FullTextStoreTest::Codes(db.Ds.FullTextSearch("idx", "钢筋", 0, 20)),
            FullTextStoreTest::Codes(db.Ds.FullTextSearch("idx", "钢筋混凝土", 100, 20))};
        EXPECT_EQ(built[0], QStringList({"B", "A"}));
        ASSERT_TRUE(db.Ds.Save());
    }
    TSFTestDb db;
    db.Ds.Options.Exclude(sfoMemory);
    db.Ds.WorkPath = dir.path();
    db.Ds.DatabaseName = dbPath;
    db.Ds.Open();
    EXPECT_EQ(FullTextStoreTest::Codes(db.Ds.FullTextSearch("idx", "钢筋", 0, 20)), built[0]);
    EXPECT_EQ(FullTextStoreTest::Codes(db.Ds.FullTextSearch("idx", "钢筋混凝土", 100, 20)), built[1]);
}

} // namespace
