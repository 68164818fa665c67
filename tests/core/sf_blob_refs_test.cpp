// A blob field and the full-text directory read the reference 0 as "no blob", while "IdxOfBlob",
// which numbers their blobs, is shared with the reference lists of keys, the cell formats and the
// full-text postings. Every way those others can take record 0 of it and free it again is played
// here, on new files and on files the former save wrote: each blob written afterwards, and the
// full-text directory saved afterwards, is read back after the write, the save and a reopening.
#include "sf_blob_test_helpers.h"
#include "uFakeFileSystem.h"

#include <functional>
#include <map>

namespace {

const QString kRefsDbPath = QStringLiteral("/db/refs.tvd");
const QString kWorkPath = QStringLiteral("/db/work");

// Items keyed by Code, referring to other items' keys through Expr, with two blob fields.
struct TBlobRefDb : TSFBlobDb {
    TSFShortStringField* Expr;
    explicit TBlobRefDb(bool workFolder)
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 60));
        Expr->SetIsRefCalcExpr(true);
        Ds.DatabaseName = kRefsDbPath;
        Ds.FiledHashSize = TSFDataSet::shsMini;
        Ds.WorkPath = kWorkPath; // the undo log's files, and the work streams unless in memory
        if (workFolder)
            Ds.Options.Exclude(sfoMemory);
    }
    void SetExpr(TSFRowItem* row, const QString& expr)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsString(Expr, expr);
        ASSERT_EQ(Ds.Post(), 0);
    }
    TSFRowItem* Row(const QString& code) { return Ds.FindObject(code, true); }
    void Begin() { ASSERT_TRUE(Ds.CmdMgr()->StartTransaction(QStringLiteral("step"), nullptr, nullptr)); }

    // Whether record 0 of "IdxOfBlob" is free (or not made yet): the next index record may be it.
    bool IndexRecordZeroFree() { return !RecordLive(Ds.OthersStream(orfIndex), 0); }
    // Records of "BlobData" that neither a blob field nor the full-text directory holds: the
    // lead blob. Any more would be blobs nobody owns.
    int UnownedBlobRecords()
    {
        const int pieceLen = Ds.OthersStream(orfBlobData).DataLength();
        int owned = 0;
        ForEachRow(Ds.SFRoot(), [&](TSFRowItem* row) {
            for (TSFRowField* field : {Memo, Pic})
                if (const std::optional<QByteArray> bytes = Blob(row, field))
                    owned += BlobPieces(bytes->size(), pieceLen);
        });
        if (Ds.FTIndexInfoRec() > 0) {
            TSStream directory(std::make_unique<TSMemoryFile>());
            owned += BlobPieces(Ds.OthersStream(orfBlobData)
                                    .ReadBlobData(Ds.FTIndexInfoRec(), directory, Ds.BlobIndexStream()),
                pieceLen);
        }
        return BlobRecords() - owned;
    }
    template <class F> void ForEachRow(TSFRowItem* row, const F& fn)
    {
        for (int i = 0; i < row->Count(); ++i) {
            fn(row->GetChildren(i));
            ForEachRow(row->GetChildren(i), fn);
        }
    }
};

struct TFreedZeroCase {
    const char* What;
    // Starts on an open database with its root: takes record 0 of the index by something other
    // than a blob field, gives row A a blob and frees record 0 again, the way the case says.
    std::function<void(TBlobRefDb&, TSFRowItem*)> FreeRecordZero;
};

void GiveABlob(TBlobRefDb& db, TSFRowItem* root)
{
    ASSERT_TRUE(db.SetBlob(db.AddItem(root, QStringLiteral("A")), db.Memo, Pattern(2325, 1)));
}

const TFreedZeroCase kFreedZeroCases[] = {
    {"reference list emptied and saved",
        [](TBlobRefDb& db, TSFRowItem* root) {
            db.AddItem(root, QStringLiteral("K"));
            db.SetExpr(db.AddItem(root, QStringLiteral("R")), QStringLiteral("K.Qty"));
            db.Ds.ProcessTasks();
            ASSERT_TRUE(db.Ds.Save());
            GiveABlob(db, root);
            db.SetExpr(db.Row(QStringLiteral("R")), {});
            db.Ds.ProcessTasks();
            ASSERT_TRUE(db.Ds.Save());
        }},
    {"row format replaced",
        [](TBlobRefDb& db, TSFRowItem* root) {
            TSFRowItem* f = db.AddItem(root, QStringLiteral("F"));
            f->SetFormat(CellFormat({}, 0x00FF00));
            GiveABlob(db, root);
            f->SetFormat(CellFormat({}, 0x0000FF));
        }},
    {"table format replaced",
        [](TBlobRefDb& db, TSFRowItem* root) {
            db.Item->SetFormat(CellFormat(QStringLiteral("Qty"), 0x00FF00));
            GiveABlob(db, root);
            db.Item->SetFormat(CellFormat(QStringLiteral("Qty"), 0x0000FF));
        }},
    {"row with a format deleted",
        [](TBlobRefDb& db, TSFRowItem* root) {
            db.AddItem(root, QStringLiteral("F"))->SetFormat(CellFormat({}, 0x00FF00));
            GiveABlob(db, root);
            root->DeleteItem(0);
        }},
    {"row format undone",
        [](TBlobRefDb& db, TSFRowItem* root) {
            TSFRowItem* f = db.AddItem(root, QStringLiteral("F"));
            db.Ds.EnableLog = true;
            db.Begin();
            f->SetFormat(CellFormat({}, 0x00FF00));
            db.Ds.EnableLog = false; // A's blob stays when the format is undone
            GiveABlob(db, root);
            db.Ds.EnableLog = true;
            ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
        }},
    {"full-text index deleted",
        [](TBlobRefDb& db, TSFRowItem* root) {
            for (const char* code : {"X1", "Y2", "Z3"})
                db.AddItem(root, QLatin1String(code));
            db.Ds.BuildFullTextIndex(QStringLiteral("Codes"), QStringLiteral("Item,Code"));
            GiveABlob(db, root);
            db.Ds.DeleteFulltextIndex(QStringLiteral("Codes"));
        }},
};

// The blobs of every row, by code.
std::map<QString, std::optional<QByteArray>> BlobsByCode(TBlobRefDb& db)
{
    std::map<QString, std::optional<QByteArray>> blobs;
    db.ForEachRow(db.Ds.SFRoot(),
        [&](TSFRowItem* row) { blobs[row->GetPropAsString(db.Code)] = db.Blob(row, db.Memo); });
    return blobs;
}

// Replaces A's blob, then gives new rows one-piece blobs until every free index record has been
// handed out: one of them is record 0. Each blob is read back at once; then after a save and a
// reopening, with no record of "BlobData" left without an owner.
void EveryLaterBlobIsKept(TBlobRefDb& db, bool workFolder)
{
    TSFRowItem* root = db.Ds.SFRoot();
    TSFRowItem* a = db.Row(QStringLiteral("A"));
    ASSERT_NE(a, nullptr);
    const QByteArray forA = Pattern(147, 2);
    EXPECT_TRUE(db.SetBlob(a, db.Memo, forA));
    EXPECT_EQ(db.Blob(a, db.Memo), forA);
    const TSDSRecordStream& index = db.Ds.OthersStream(orfIndex);
    const int freeRecords = index.Capacity() - index.Count();
    for (int i = 0; i <= freeRecords; ++i) {
        TSFRowItem* row = db.AddItem(root, QStringLiteral("B%1").arg(i));
        const QByteArray bytes = Pattern(35 + i, i);
        EXPECT_TRUE(db.SetBlob(row, db.Memo, bytes)) << i;
        EXPECT_EQ(db.Blob(row, db.Memo), bytes) << i;
    }
    const auto blobs = BlobsByCode(db);
    EXPECT_EQ(db.UnownedBlobRecords(), 1) << "the lead blob only";
    db.Ds.ProcessTasks();
    ASSERT_TRUE(db.Ds.Save());
    db.Ds.Close();
    TBlobRefDb reopened(workFolder);
    reopened.Ds.Open();
    reopened.Ds.LoadAllStubs();
    EXPECT_EQ(BlobsByCode(reopened), blobs);
    EXPECT_EQ(reopened.UnownedBlobRecords(), 1) << "the lead blob only";
}

// An index over a field no row fills writes no postings: the directory saved next is the first
// record the index hands out.
// Saves; the reopened file names the full-text indexes `names`.
void SavedIndexesReopen(TBlobRefDb& db, bool workFolder, const QString& names)
{
    db.Ds.ProcessTasks();
    ASSERT_TRUE(db.Ds.Save());
    EXPECT_GT(db.Ds.FTIndexInfoRec(), 0);
    db.Ds.Close();
    TBlobRefDb reopened(workFolder);
    reopened.Ds.Open();
    EXPECT_EQ(reopened.Ds.GetFulltextIndexNames(), names);
}

void TheDirectoryIsKept(TBlobRefDb& db, bool workFolder)
{
    db.Ds.BuildFullTextIndex(QStringLiteral("Titles"), QStringLiteral("Project,Title"));
    SavedIndexesReopen(db, workFolder, QStringLiteral("Titles"));
}

struct SFBlobRefs : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    void SetUp() override { fs.makeDirectories(kWorkPath); }

    // The case played on a new file, the database open afterwards.
    void Play(TBlobRefDb& db, const TFreedZeroCase& c)
    {
        fs.remove(kRefsDbPath);
        TSFRowItem* root = db.Open();
        c.FreeRecordZero(db, root);
    }
    // The first `count` cases, each on a new file in memory and with a work folder, then `check`.
    void PlayOnNewFiles(size_t count, void (*check)(TBlobRefDb&, bool workFolder))
    {
        for (size_t i = 0; i < count; ++i)
            for (bool workFolder : {false, true}) {
                SCOPED_TRACE(std::string(kFreedZeroCases[i].What)
                    + (workFolder ? ", work folder on disk" : ", in memory"));
                TBlobRefDb db(workFolder);
                Play(db, kFreedZeroCases[i]);
                if (HasFatalFailure())
                    return;
                check(db, workFolder);
            }
    }
};

} // namespace

TEST_F(SFBlobRefs, BlobsWrittenAfterRecordZeroOfTheIndexWasFreedAreKept)
{
    PlayOnNewFiles(std::size(kFreedZeroCases), EveryLaterBlobIsKept);
}

// The two sequences of the first cases leave record 0 at the head of the free list.
TEST_F(SFBlobRefs, FullTextDirectorySavedAfterRecordZeroWasFreedIsKept)
{
    PlayOnNewFiles(2, TheDirectoryIsKept);
}

// The postings of a new index take the first records of the index; the first save drops them
// (their row is gone), makes BlobData and writes the first directory.
TEST_F(SFBlobRefs, DirectoryWrittenWhenThePostingsGoIsKept)
{
    for (bool workFolder : {false, true}) {
        SCOPED_TRACE(workFolder ? "work folder on disk" : "in memory");
        fs.remove(kRefsDbPath);
        TBlobRefDb db(workFolder);
        TSFRowItem* root = db.Open();
        db.AddItem(root, QStringLiteral("K1"));
        db.Ds.BuildFullTextIndex(QStringLiteral("Codes"), QStringLiteral("Item,Code"));
        root->DeleteItem(0);
        SavedIndexesReopen(db, workFolder, QStringLiteral("Codes"));
    }
}

// Files the former save wrote with record 0 of the index free (tests/data/core/save): the two
// smallest sequences that freed it, saved. Opened and written again, they keep every blob and
// the full-text directory written from then on.
TEST_F(SFBlobRefs, FilesSavedWithRecordZeroFreeKeepLaterBlobs)
{
    const struct {
        const TFreedZeroCase& Case;
        const char* Golden;
    } files[] = {{kFreedZeroCases[0], "index_zero_free_after_reference_list.tvd"},
        {kFreedZeroCases[1], "index_zero_free_after_row_format.tvd"}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.Golden);
        const QString golden = QLatin1String(file.Golden);
        {
            TBlobRefDb db(false);
            Play(db, file.Case);
            ASSERT_TRUE(db.Ds.Save() || !db.Ds.Edited());
            WriteSaveGoldenIfAsked(golden, *fs.content(kRefsDbPath));
        }
        const QByteArray former = SaveGolden(golden);
        ASSERT_FALSE(former.isEmpty());
        for (bool workFolder : {false, true}) {
            SCOPED_TRACE(workFolder ? "work folder on disk" : "in memory");
            for (const auto& check : {EveryLaterBlobIsKept, TheDirectoryIsKept}) {
                fs.setContent(kRefsDbPath, former);
                TBlobRefDb db(workFolder);
                db.Ds.Open();
                ASSERT_TRUE(db.IndexRecordZeroFree()) << "not a file with record 0 of the index free";
                db.Ds.LoadAllStubs();
                check(db, workFolder);
            }
        }
    }
}

// With record 0 of the index handed out again, as the former program did (the rule switched off
// on the open stream), a blob the index numbers 0 is refused with the reason: SaveBlob raises,
// the row keeps its blob, nothing is logged for undo and no record stays taken; a save whose
// full-text directory would be numbered 0 fails and leaves the file as it was.
TEST_F(SFBlobRefs, ABlobThatWouldReadAsNoneIsRefused)
{
    TBlobRefDb db(false);
    TSFRowItem* root = db.Open();
    db.Ds.OthersStream(orfIndex).SetRecordZeroReusable(true);
    kFreedZeroCases[1].FreeRecordZero(db, root);
    ASSERT_TRUE(db.IndexRecordZeroFree());
    TSFRowItem* a = db.Row(QStringLiteral("A"));
    const std::optional<QByteArray> before = db.Blob(a, db.Memo);
    const int records = db.BlobRecords();
    db.Ds.EnableLog = true;
    db.Begin();
    db.AddItem(root, QStringLiteral("U"));
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    db.Begin();
    try {
        db.SetBlob(a, db.Memo, Pattern(147));
        ADD_FAILURE() << "stored";
    } catch (const SSException& e) {
        EXPECT_EQ(e.ErrorCode(), -107);
        EXPECT_EQ(e.Message(),
            QStringLiteral(
                "A blob of 147 bytes could not be stored: BlobData numbered it 0, which reads as no blob."));
    }
    EXPECT_TRUE(db.Blob(a, db.Memo) == before);
    EXPECT_EQ(db.BlobRecords(), records);
    EXPECT_TRUE(db.IndexRecordZeroFree());
    EXPECT_TRUE(db.Ds.CmdMgr()->CanRedo()) << "a logged change would have cleared the redo history";

    ASSERT_TRUE(db.Ds.Save());
    const QByteArray saved = *fs.content(kRefsDbPath);
    db.Ds.BuildFullTextIndex(QStringLiteral("Titles"), QStringLiteral("Project,Title"));
    EXPECT_THROW(db.Ds.Save(), SSException);
    EXPECT_TRUE(db.Ds.Edited());
    EXPECT_TRUE(*fs.content(kRefsDbPath) == saved);
}
