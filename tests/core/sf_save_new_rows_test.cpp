// A packed save of a table that many new rows were posted to compresses the table with those rows
// taken from their nodes, without writing them into the table first: the file reopens with every
// row, the rows stay queued and their later write is no change, edits and deletes after the save
// are saved, rows added after stored ones (and the free slots of deleted ones) reopen, and a save
// that fails leaves the old file and the rows queued for the next one.
#include "record_test_helpers.h"
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uParallelDeflate.h"
#include "uProcess.h"

#include <sched.h>

namespace sf_save_new_rows {

const QString kPath = QStringLiteral("/db/wide.tvd");

// The test database with a wide text in each item (about 2 KiB a record) and a node ring that
// holds every row of the tests, so that a few thousand new rows are megabytes of records.
struct TWideDb : TSFTestDb {
    TSFRowField* Wide;
    TWideDb()
    {
        Wide = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Wide"), {}, 1000);
        Item->SetChunkCapacity(16384);
        Ds.DatabaseName = kPath;
    }

    // Items `from` .. `from + count - 1` under the root; every fiftieth gets two children.
    void Fill(int from, int count)
    {
        TSFRowItem* root = Ds.SFRoot();
        for (int i = from; i < from + count; ++i) {
            TSFRowItem* row = AddItem(root, QStringLiteral("N%1").arg(i), i * 0.5, i);
            SetWide(row, i);
            if (i % 50 == 0)
                for (int k = 0; k < 2; ++k)
                    AddItem(row, QStringLiteral("N%1.%2").arg(i).arg(k), k, -k);
        }
    }
    void SetWide(TSFRowItem* row, int seed)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsString(Wide, QString(900, QChar(u'a' + seed % 26)) + QString::number(seed));
        ASSERT_EQ(Ds.Post(), 0);
    }

    // Every row below the root as "code|qty|num|wide|id64|children", in tree order.
    QStringList Rows()
    {
        QStringList rows;
        ForEachLoadedRow(Ds.SFRoot(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == Item)
                rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(row->GetPropAsString(Code))
                            .arg(row->GetPropAsFloat(Qty))
                            .arg(row->GetPropAsInteger(Num))
                            .arg(row->GetPropAsString(Wide))
                            .arg(row->Id64())
                            .arg(row->Count());
        });
        return rows;
    }
    QStringList Reopened()
    {
        Ds.Close();
        Ds.Open();
        Ds.LoadAllStubs();
        return Rows();
    }
    // Records in the item table's working copy.
    int TableCount() const { return Item->WorkStream()->Count(); }
};

// Runs the test's thread on one processor, as a save on a machine with no spare one.
class TOneProcessor {
public:
    TOneProcessor()
    {
        CPU_ZERO(&FWas);
        sched_getaffinity(0, sizeof(FWas), &FWas);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &FWas)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~TOneProcessor() { sched_setaffinity(0, sizeof(FWas), &FWas); }
    TOneProcessor(const TOneProcessor&) = delete;
    TOneProcessor& operator=(const TOneProcessor&) = delete;

private:
    cpu_set_t FWas;
};

class SaveNewRowsTest : public ::testing::Test {
protected:
    SaveNewRowsTest()
        : scope(fs)
    {
        fs.makeDirectories(QStringLiteral("/db"));
    }
    ~SaveNewRowsTest() override { parallel_deflate::SetBlockHook(nullptr); }

    const TOneProcessor processor;

    const recordtest::FixedKeySeed seed {12345}; // the one drawn part of the format
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope;
    TWideDb db;
};

TEST_F(SaveNewRowsTest, ManyNewRowsAreSavedFromTheirNodesAndReopen)
{
    db.Open();
    db.Fill(0, 5000);
    ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    EXPECT_EQ(db.TableCount(), 0) << "the new rows were written into the table";
    EXPECT_FALSE(db.Ds.Edited());
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
    const QStringList rows = db.Rows();
    ASSERT_EQ(rows.size(), 5000 + 2 * 100);
    // The new records take the numbers writing the queue gives them: the same file.
    EXPECT_TRUE(*fs.content(kPath) == db.Ds.PackedImage()) << "differs from the image of the written table";
    EXPECT_EQ(db.Reopened(), rows);
    EXPECT_EQ(db.TableCount(), 5200);
}

// With spare processors too the new rows are compressed from their nodes, the deflate threads
// taking their records as they are made, and the file reopens with them.
TEST_F(SaveNewRowsTest, OnSeveralProcessorsTheRowsAreHeldToo)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < std::min(CPU_SETSIZE, 64); ++cpu)
        CPU_SET(cpu, &all);
    if (sched_setaffinity(0, sizeof(all), &all) != 0 || platform::UsableCores() < 2)
        GTEST_SKIP() << "one processor only";
    db.Open();
    db.Fill(0, 5000);
    ASSERT_TRUE(db.Ds.Save());
    EXPECT_EQ(db.TableCount(), 0) << "the new rows were written into the table";
    const QStringList rows = db.Rows();
    EXPECT_EQ(db.Reopened(), rows);
}

// After the save: the queue written into the table first or not; then an edit, a delete and a
// new row, saved and reopened.
TEST_F(SaveNewRowsTest, TheLaterWriteOfHeldRowsIsNoChangeAndLaterEditsAreSaved)
{
    for (const bool writeQueue : {true, false}) {
        SCOPED_TRACE(writeQueue ? "queue written" : "rows still held");
        fs.remove(kPath);
        db.Ds.Close();
        db.Open();
        db.Fill(0, 5000);
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        if (writeQueue) {
            db.Ds.FlushPendingWrites();
            EXPECT_EQ(db.TableCount(), 5200);
            EXPECT_FALSE(db.Ds.Edited()) << "writing the saved rows into the table is no change";
            EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
        }
        TSFRowItem* root = db.Ds.SFRoot();
        db.SetWide(root->GetChildren(10), 777);
        EXPECT_TRUE(db.Ds.Edited());
        root->DeleteItem(20);
        db.AddItem(root->GetChildren(30), QStringLiteral("late"), 9.25, 99);
        const QStringList rows = db.Rows();
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        EXPECT_FALSE(db.Ds.Edited());
        EXPECT_EQ(db.Reopened(), rows);
        EXPECT_TRUE(rows.filter(QStringLiteral("late|9.25|99")).size() == 1);
    }
}

// Rows added after stored ones, some of them deleted first: the new records follow the table's
// slots, the free ones stay free, and rows added after reopening fill them.
TEST_F(SaveNewRowsTest, NewRowsFollowStoredRecordsAndFreeSlots)
{
    db.Open();
    db.Fill(0, 1000);
    ASSERT_TRUE(db.Ds.Save());
    ASSERT_EQ(db.TableCount(), 1040) << "too few rows to be held";
    db.Reopened();
    TSFRowItem* root = db.Ds.SFRoot();
    for (int i : {900, 500, 7})
        root->DeleteItem(i);
    db.Fill(1000, 5000);
    ASSERT_TRUE(db.Ds.Save());
    EXPECT_EQ(db.TableCount(), 1040 - 7) << "the new rows were written into the table";
    const QStringList rows = db.Rows();
    EXPECT_EQ(db.Reopened(), rows);
    db.Fill(6000, 10);
    const QStringList more = db.Rows();
    ASSERT_TRUE(db.Ds.Save());
    EXPECT_EQ(db.Reopened(), more);
}

TEST_F(SaveNewRowsTest, AFailedSaveLeavesTheOldFileAndTheRowsForTheNextSave)
{
    db.Open();
    db.Fill(0, 10);
    ASSERT_TRUE(db.Ds.Save());
    const QByteArray old = *fs.content(kPath);
    db.Fill(10, 5000);
    const QStringList rows = db.Rows();
    parallel_deflate::SetBlockHook([](int64_t block) {
        if (block == 5)
            throw std::bad_alloc();
    });
    EXPECT_THROW(db.Ds.SaveToDatabase(), std::bad_alloc);
    parallel_deflate::SetBlockHook(nullptr);
    EXPECT_TRUE(*fs.content(kPath) == old);
    EXPECT_TRUE(db.Ds.Edited());
    // A full disk as well.
    fs.setCapacity(int64_t(fs.content(kPath)->size()) + 1000);
    EXPECT_THROW(db.Ds.SaveToDatabase(), platform::FileSystemError);
    EXPECT_TRUE(*fs.content(kPath) == old);
    fs.setCapacity(-1);
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    EXPECT_EQ(db.Reopened(), rows);
}

} // namespace sf_save_new_rows
