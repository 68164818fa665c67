// The row record cache: ring recycling in batches, pending rows written before their node is
// reused, private blocks for copies, tables whose node passes 16 bits, and stored rows read in
// place where their table lies in memory.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"

namespace {

TEST(SFCache, GeometryFollowsChunkCapacityAndRecordSize)
{
    TSFDataSet ds;
    TSFClass* t = TSFClass::CreateNew(&ds, QStringLiteral("T"));
    TSFRowField::CreateNew(t, sftShortString, rfoData, QStringLiteral("S"), {}, 8192); // 16386 bytes
    TRowDataMemorier& cache = t->DataMemorier();
    t->SetChunkCapacity(256);
    EXPECT_EQ(cache.PageLength(), 128u);
    EXPECT_EQ(cache.PageCapacity(), 2u);
    EXPECT_EQ(cache.RowDataSize(), 16386u + 29u);
    t->SetChunkCapacity(65536);
    EXPECT_EQ(cache.PageLength(), 128u); // 1536000 / 16415 is below the 128 floor
    EXPECT_EQ(cache.PageCapacity(), 512u);
}

TEST(SFCache, FullRingRecyclesTwentyNodesAndWritesPendingRowsFirst)
{
    TSFTestDb db;
    db.Item->SetChunkCapacity(128);
    TSFRowItem* root = db.Open();
    std::vector<TSFRowItem*> rows;
    for (int i = 0; i < 128; ++i)
        rows.push_back(db.AddItem(root, QStringLiteral("C%1").arg(i), i * 1.5, i));
    TRowDataMemorier& cache = db.Item->DataMemorier();
    EXPECT_EQ(cache.PageCount(), 1);
    EXPECT_EQ(db.Item->RowCount(), 0); // all pending, nothing written yet
    for (TSFRowItem* row : rows)
        EXPECT_TRUE(row->HoldsRecord());

    rows.push_back(db.AddItem(root, QStringLiteral("C128"), 1, 128)); // the 129th node
    EXPECT_EQ(db.Item->RowCount(), 20); // the recycled pending rows went to the stream first
    for (int i = 0; i < 129; ++i)
        EXPECT_EQ(rows[size_t(i)]->HoldsRecord(), i >= 20) << i;
    EXPECT_EQ(cache.Head(), 20);
    EXPECT_EQ(cache.PageCount(), 1);

    // A recycled row reads its record again on next use: where its table lies in memory, so
    // reading takes no node; an edit does.
    EXPECT_EQ(rows[3]->GetPropAsString(db.Code), QStringLiteral("C3"));
    EXPECT_DOUBLE_EQ(rows[3]->GetPropAsFloat(db.Qty), 4.5);
    EXPECT_FALSE(rows[3]->HoldsRecord());

    // An edit of a reloaded row rewrites its record in place.
    ASSERT_TRUE(db.Ds.Edit(rows[3]));
    EXPECT_TRUE(rows[3]->HoldsRecord());
    rows[3]->SetPropAsString(db.Code, QStringLiteral("X3"));
    EXPECT_EQ(db.Ds.Post(), 0);
    db.Ds.FlushPendingWrites();
    EXPECT_EQ(db.Item->RowCount(), 129);
    for (int i = 0; i < 129; ++i)
        EXPECT_EQ(rows[size_t(i)]->GetPropAsString(db.Code),
            i == 3 ? QStringLiteral("X3") : QStringLiteral("C%1").arg(i));
}

// Rows of a stored table read their values where the table lies in memory: reading takes no
// node of the ring, so that a first open touches no fresh memory for copies of the records; with
// working files on disk a row takes its node as before, and an edit takes one either way. Both
// read back what was saved, and the edit.
TEST(SFCache, StoredRowsAreReadInPlaceWhereTheTableLiesInMemory)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/db/work"));
    const QString path = QStringLiteral("/db/rows.tvd");
    {
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        TSFRowItem* root = db.Open();
        for (int i = 0; i < 300; ++i)
            db.AddItem(root, QStringLiteral("C%1").arg(i), i * 1.5, i);
        ASSERT_TRUE(db.Ds.Save());
    }
    for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "working files on disk" : "in memory");
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        if (onDisk) {
            db.Ds.Options.Exclude(sfoMemory);
            db.Ds.WorkPath = QStringLiteral("/db/work");
        }
        db.Ds.Open();
        TSFRowItem* root = db.Ds.SFRoot();
        ASSERT_EQ(root->Count(), 300);
        for (int i = 0; i < root->Count(); ++i) {
            TSFRowItem* row = root->GetChildren(i);
            EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("C%1").arg(i));
            EXPECT_DOUBLE_EQ(row->GetPropAsFloat(db.Qty), i * 1.5);
            EXPECT_EQ(row->HoldsRecord(), onDisk) << i;
        }
        EXPECT_EQ(db.Item->DataMemorier().PageCount() > 0, onDisk);
        TSFRowItem* edited = root->GetChildren(7);
        ASSERT_TRUE(db.Ds.Edit(edited));
        edited->SetPropAsFloat(db.Qty, -1);
        ASSERT_EQ(db.Ds.Post(), 0);
        EXPECT_TRUE(edited->HoldsRecord());
        EXPECT_DOUBLE_EQ(edited->GetPropAsFloat(db.Qty), -1);
        EXPECT_EQ(edited->GetPropAsString(db.Code), QStringLiteral("C7"));
    }
}

// Pages of a wide table (128 nodes of 16 KiB) share large blocks: every page keeps its own
// nodes through a ring that wraps, and a close and reopen starts the pages over.
TEST(SFCache, LargePagesOfAWideTableKeepTheirRows)
{
    TSFTestDb db;
    TSFRowField* wide = TSFRowField::CreateNew(db.Item, sftShortString, rfoData, QStringLiteral("Wide"), {}, 8192);
    db.Item->SetChunkCapacity(512);
    TRowDataMemorier& cache = db.Item->DataMemorier();
    ASSERT_GE(size_t(cache.PageLength()) * cache.RowDataSize(), size_t(1) << 20);
    const auto wideText = [](int i) { return QString(40 + i % 300, QChar(u'a' + i % 26)); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TSFRowItem* root = db.Open();
        std::vector<TSFRowItem*> rows;
        for (int i = 0; i < 600; ++i) {
            TSFRowItem* row = db.AddItem(root, QStringLiteral("C%1").arg(i), i, i);
            ASSERT_TRUE(db.Ds.Edit(row));
            row->SetPropAsString(wide, wideText(i));
            ASSERT_EQ(db.Ds.Post(), 0);
            rows.push_back(row);
        }
        EXPECT_EQ(cache.PageCount(), 4);
        for (int i = 0; i < 600; ++i) {
            EXPECT_EQ(rows[size_t(i)]->GetPropAsString(db.Code), QStringLiteral("C%1").arg(i));
            EXPECT_EQ(rows[size_t(i)]->GetPropAsString(wide), wideText(i));
        }
        db.Ds.Close();
        EXPECT_EQ(cache.PageCount(), 0);
    }
}

TEST(SFCache, CopiesNeverTakeRingNodesAndNewRowsStartZeroed)
{
    TSFTestDb db;
    TSFRowItem* root = db.Open();
    TRowDataMemorier& cache = db.Item->DataMemorier();
    TSFRowItem* fresh = root->Add(db.Item);
    EXPECT_EQ(fresh->GetPropAsString(db.Code), QString());
    EXPECT_EQ(fresh->GetPropAsInteger(db.Num), 0);
    EXPECT_EQ(cache.Tail(), 0);

    auto* copy = static_cast<TSFRowItem*>(root->NewItem(-1, db.Item, {rsCachedObj}));
    EXPECT_TRUE(copy->IsCachedObj());
    ASSERT_TRUE(db.Ds.Edit(copy));
    copy->SetPropAsString(db.Code, QStringLiteral("copy"));
    EXPECT_EQ(db.Ds.Post(), 0);
    EXPECT_EQ(copy->GetPropAsString(db.Code), QStringLiteral("copy"));
    EXPECT_EQ(cache.Tail(), 0);
    EXPECT_FALSE(db.Ds.HasPendingWrites());
    EXPECT_TRUE(copy->RuntimeStates().Has(rrtEdited));
}

TEST(SFCache, TableOfFullSixteenBitDataSize)
{
    TSFDataSet ds;
    ds.Options.Include(sfoMemory);
    TSFClass* root = TSFClass::CreateNew(&ds, QStringLiteral("Root"));
    TSFClass* t = TSFClass::CreateNew(&ds, QStringLiteral("Wide"));
    for (int i = 0; i < 3; ++i)
        TSFRowField::CreateNew(t, sftShortString, rfoData, QStringLiteral("S%1").arg(i), {}, 8192);
    TSFRowField* last = TSFRowField::CreateNew(t, sftShortString, rfoData, QStringLiteral("Tail"), {}, 8187);
    TSFRowField* flag = TSFRowField::CreateNew(t, sftByte, rfoData, QStringLiteral("Flag"));
    ASSERT_EQ(t->DataSize(), 65535);
    ds.Open();
    EXPECT_EQ(t->DataMemorier().RowDataSize(), 65564u);
    TSFRowItem* rootRow = ds.CreateRoot(root);
    std::vector<TSFRowItem*> rows;
    for (int i = 0; i < 3; ++i) {
        TSFRowItem* row = rootRow->Add(t);
        ASSERT_TRUE(ds.Edit(row));
        row->SetPropAsString(last, QString(8187, QChar(u'a' + i)));
        row->SetPropAsInteger(flag, 200 + i);
        EXPECT_EQ(ds.Post(), 0);
        rows.push_back(row);
    }
    ds.FlushPendingWrites();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(i)]->GetPropAsInteger(flag), 200 + i);
        EXPECT_EQ(rows[size_t(i)]->GetPropAsString(last), QString(8187, QChar(u'a' + i)));
    }
}

} // namespace
