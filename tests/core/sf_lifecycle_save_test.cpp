// The stored database's life cycle: create, fill, save atomically, close and reopen with the
// same rows, identifiers and order; the outcomes of a save; a full disk during a save; the
// OrgData records of the saved file; damaged files; a file held by another open database.
#include "sf_blob_test_helpers.h"
#include "sf_test_helpers.h"
#include "uDiagnostics.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_FormatTree.h"
#include "uSFDataSet_FullText.h"
#include "uSFDataSet_Storage.h"
#include "uSSException.h"

#include <QBuffer>
#include <QRegularExpression>
#include <random>

using namespace sfdb_format;

namespace {

const QString kDbPath = QStringLiteral("/db/project.tvd");

struct LifecycleTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }

    // A database on kDbPath: root with items "A", "B", "C" (B inserted between A and C).
    static void Fill(TSFTestDb& db)
    {
        db.Ds.DatabaseName = kDbPath;
        db.AddItemsACThenB(db.Open());
    }

    // Fill, saved, then row "D" added: answers the saved file.
    QByteArray SavedThenChanged(TSFTestDb& db)
    {
        Fill(db);
        EXPECT_TRUE(db.Ds.Save());
        QByteArray saved = *fs.content(kDbPath);
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"));
        return saved;
    }

    static QStringList Codes(TSFTestDb& db) { return db.ChildCodes(); }
    static std::vector<int64_t> Ids(TSFTestDb& db) { return db.RootAndChildIds(); }
};

// The OrgData records of a saved image.
std::vector<QByteArray> OrgDataRecords(const QByteArray& image)
{
    TSStream source(std::make_unique<TSMemoryFile>(image));
    auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), true, {}, true);
    const TMainFileInfo info = ReadMainFileInfo(*main);
    TSStream temp(std::make_unique<TSMemoryFile>());
    auto orgData = LoadFromDataBlock(
        *DataBlockStream(*main), info.OthersRecInfo[orfOrgData], QString(), true, true, temp);
    std::vector<QByteArray> recs;
    for (int i = 0; i < orgData->Capacity(); ++i) {
        QByteArray raw(orgdata::kLen, 0);
        orgData->Read(i, raw.data());
        recs.push_back(raw);
    }
    return recs;
}

// The image with OrgData record recNo changed by `patch`.
QByteArray PatchOrgData(const QByteArray& image, int recNo, const std::function<void(TOrgDataRec&)>& patch)
{
    TSStream source(std::make_unique<TSMemoryFile>(image));
    auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), false, {}, true);
    const TMainFileInfo info = ReadMainFileInfo(*main);
    TSStream temp(std::make_unique<TSMemoryFile>());
    TSDSRecordStream& dataBlock = *DataBlockStream(*main);
    const int32_t ref = info.OthersRecInfo[orfOrgData];
    auto orgData = LoadFromDataBlock(dataBlock, ref, QString(), false, true, temp);
    TOrgDataRec rec = ReadOrgDataRec(*orgData, recNo);
    patch(rec);
    WriteOrgDataRec(*orgData, recNo, rec);
    WriteStreamInfo(*main, orfOrgData, StoreToDataBlock(dataBlock, *orgData, ref, false, temp));
    main->Flush();
    return main->Stream()->ReadAllBytes();
}

// The message of the error that opening raises, or "<opened>".
QString OpenErrorOf(TSFTestDb& db)
{
    try {
        db.Ds.Open();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<opened>");
}

template <class E> QString OpenError(platform::FakeFileSystem& fs, const QByteArray& image)
{
    fs.setContent(kDbPath, image);
    TSFTestDb db;
    db.Ds.DatabaseName = kDbPath;
    try {
        db.Ds.Open();
    } catch (const E& e) {
        EXPECT_FALSE(db.Ds.Active());
        return e.Message();
    }
    return QStringLiteral("<opened>");
}

} // namespace

TEST_F(LifecycleTest, ReopenKeepsRowsIdsAndOrder)
{
    std::vector<int64_t> ids;
    int64_t seed = 0;
    {
        TSFTestDb db;
        Fill(db);
        ids = Ids(db);
        seed = db.Ds.Id64Seed();
        EXPECT_TRUE(db.Ds.Edited());
        EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        EXPECT_FALSE(db.Ds.Edited());
        db.Ds.Close();
    }
    TSFTestDb db;
    db.Ds.DatabaseName = kDbPath;
    db.Ds.Open();
    ASSERT_NE(db.Ds.SFRoot(), nullptr);
    EXPECT_EQ(db.Ds.SFRoot()->SFClassDef(), db.Project);
    EXPECT_EQ(Codes(db), (QStringList {"A", "B", "C"}));
    EXPECT_EQ(Ids(db), ids);
    EXPECT_EQ(db.Ds.Id64Seed(), seed);
    EXPECT_EQ(db.Ds.SFRoot()->GetChildren(2)->GetPropAsFloat(db.Qty), 3.5);
    EXPECT_FALSE(db.Ds.Edited());
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);

    // Removal and a new row after reopening: the new Id64 follows the stored seed.
    db.Ds.SFRoot()->DeleteItem(1);
    TSFRowItem* d = db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"), 4, 4);
    EXPECT_EQ(d->Id64(), seed);
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    db.Ds.Close();
    db.Ds.Open();
    EXPECT_EQ(Codes(db), (QStringList {"A", "C", "D"}));
    EXPECT_EQ(db.Ds.SFRoot()->GetChildren(2)->Id64(), seed);
}

// The auxiliary streams are created on first use, go into the saved image and come back on
// reopening with their contents; record 517 keeps the full-text directory and the settings.
TEST_F(LifecycleTest, AuxiliaryStreamsAndRecord517SurviveReopening)
{
    // Record 517 names the full-text directory blob, which the open reads back: a real one.
    TFTIndexInfo directory;
    directory.GetFTCode(QStringLiteral("索引"), true);
    const QByteArray payload = directory.SerializeToStream();
    int32_t blob = -1;
    {
        TSFTestDb db;
        Fill(db);
        EXPECT_FALSE(db.Ds.HasOthersStream(orfRowFormat));
        ASSERT_TRUE(db.Ds.BlobStreamsIndexed());
        // BlobData starts with its lead blob, so a blob of a field never gets reference 0.
        TSDSRecordFile& blobData = db.Ds.OthersStream(orfBlobData);
        TSStream source(std::make_unique<TSMemoryFile>(payload));
        blob = blobData.WriteBlobData(source, payload.size(), -1, db.Ds.BlobIndexStream());
        EXPECT_GT(blob, 0);
        db.Ds.SetFTIndexInfoRec(blob);
        db.Ds.NoReference = true;
        ASSERT_TRUE(db.Ds.Save());
        const QByteArray image = *fs.content(kDbPath);
        TSStream stored(std::make_unique<TSMemoryFile>(image));
        auto main = TSDSRecordFile::CreateOpenFromStream(stored, QString(), true, {}, true);
        const TMainFileInfo info = ReadMainFileInfo(*main);
        EXPECT_EQ(info.Info.FTIndexInfoRec, blob);
        EXPECT_EQ(info.Info.Settings, info::kSettingNoReference);
        EXPECT_GE(info.OthersRecInfo[orfBlobData], 0);
        EXPECT_GE(info.OthersRecInfo[orfIndex], 0);
        EXPECT_EQ(info.OthersRecInfo[orfRowFormat], -1); // never used: not stored
    }
    TSFTestDb db;
    db.Ds.DatabaseName = kDbPath;
    db.Ds.Open();
    EXPECT_TRUE(db.Ds.HasOthersStream(orfBlobData));
    EXPECT_TRUE(db.Ds.NoReference);
    EXPECT_EQ(db.Ds.FTIndexInfoRec(), blob);
    TSStream dest(std::make_unique<TSMemoryFile>());
    EXPECT_EQ(
        db.Ds.OthersStream(orfBlobData).ReadBlobData(blob, dest, db.Ds.BlobIndexStream()), payload.size());
    EXPECT_EQ(dest.ReadAllBytes(), payload);
    EXPECT_FALSE(db.Ds.Edited());
    db.Ds.MarkStoresEdited();
    EXPECT_TRUE(db.Ds.Edited());
}

TEST_F(LifecycleTest, NestedRowsAndAggregatedSubRowsSurviveReopening)
{
    struct Db {
        TSFTestDb base;
        TSFClass* Detail;
        TSFRowField* Note;
        TSFRowField* Agg;
        Db()
        {
            Detail = TSFClass::CreateNew(&base.Ds, QStringLiteral("Detail"));
            Note = TSFRowField::CreateNew(Detail, sftShortString, rfoData, QStringLiteral("Note"), {}, 10);
            Agg = TSFRowField::CreateNew(base.Item, sftAggField, rfoData, QStringLiteral("Det"));
            Agg->SetFieldAggClass(Detail);
            base.Ds.DatabaseName = kDbPath;
        }
    };
    int64_t subId = 0;
    {
        Db db;
        TSFRowItem* root = db.base.Open();
        TSFRowItem* a = db.base.AddItem(root, QStringLiteral("A"));
        db.base.AddItem(root, QStringLiteral("B"));
        db.base.AddItem(a, QStringLiteral("A1"));
        db.base.AddItem(a, QStringLiteral("A2"));
        TSFRowItem* sub = a->GetAggObj(db.Agg);
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(db.base.Ds.Edit(sub));
        sub->SetPropAsString(db.Note, QStringLiteral("note"));
        ASSERT_EQ(db.base.Ds.Post(), 0);
        subId = sub->Id64();
        ASSERT_TRUE(db.base.Ds.Save());
    }
    Db db;
    db.base.Ds.Open();
    EXPECT_EQ(Codes(db.base), (QStringList {"A", "B"}));
    TSFRowItem* a = db.base.Ds.SFRoot()->GetChildren(0);
    ASSERT_EQ(a->Count(), 2);
    EXPECT_EQ(a->GetChildren(1)->GetPropAsString(db.base.Code), QStringLiteral("A2"));
    TSFRowItem* sub = a->QueryAggObj(db.Agg);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Id64(), subId);
    EXPECT_EQ(sub->GetPropAsString(db.Note), QStringLiteral("note"));
    EXPECT_EQ(db.base.Ds.SFRoot()->GetChildren(1)->QueryAggObj(db.Agg), nullptr);
    EXPECT_FALSE(db.base.Ds.Edited());
}

TEST_F(LifecycleTest, MovedRowCountsAsAChange)
{
    TSFTestDb db;
    Fill(db);
    ASSERT_TRUE(db.Ds.Save());
    EXPECT_FALSE(db.Ds.Edited());
    db.Ds.SFRoot()->ItemMoveTo(2, 0);
    EXPECT_TRUE(db.Ds.Edited());
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    db.Ds.Close();
    db.Ds.Open();
    EXPECT_EQ(Codes(db), (QStringList {"C", "A", "B"}));
}

TEST_F(LifecycleTest, PendingRowsAreWrittenInStepsOf300)
{
    struct Case {
        int rows;
        int steps;
    };
    for (const Case c : {Case {299, 1}, Case {300, 1}, Case {301, 2}, Case {0, 0}}) {
        TSFTestDb db;
        db.Item->SetChunkCapacity(1024); // the row cache keeps every row: none is written early
        TSFRowItem* root = db.Open();
        db.Ds.FlushPendingWrites();
        for (int i = 0; i < c.rows; ++i)
            db.AddItem(root, QString::number(i));
        int steps = 0;
        while (db.Ds.FlushPendingWriteStep() > 0)
            ++steps;
        EXPECT_EQ(steps, c.steps) << c.rows;
        EXPECT_FALSE(db.Ds.HasPendingWrites());
        EXPECT_EQ(db.Item->RowCount(), c.rows);
    }
}

TEST_F(LifecycleTest, OrgDataRecordsCarryFillAndSiblingLinks)
{
    TSFTestDb db;
    Fill(db);
    const std::vector<int64_t> ids = Ids(db);
    ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    const std::vector<QByteArray> recs = OrgDataRecords(*fs.content(kDbPath));
    ASSERT_EQ(recs.size(), 4u);
    // Each row is the record of its id: root 0, A 1, C 2, and B 3, inserted between A and C
    // after both; the links give the list order A, B, C.
    const int32_t expectNext[] = {-1, 3, -1, 2};
    const std::vector<int64_t> listIds = ids;
    const std::vector<int64_t> byId = {listIds[0], listIds[1], listIds[3], listIds[2]};
    for (int i = 0; i < 4; ++i) {
        const TOrgDataRec rec
            = TOrgDataRec::Decode(reinterpret_cast<const uint8_t*>(recs[size_t(i)].constData()));
        EXPECT_EQ(rec.ParentRecNo, i == 0 ? -1 : 0) << i;
        EXPECT_EQ(rec.NextRecNo, expectNext[i]) << i;
        EXPECT_EQ(rec.FirstChildRecNo, i == 0 ? 1 : -1) << i;
        EXPECT_EQ(rec.FirstAggRecNo, -1) << i;
        EXPECT_EQ(rec.Id64, byId[size_t(i)]) << i;
        EXPECT_EQ(rec.ClassId, i == 0 ? db.Project->ClassId() : db.Item->ClassId()) << i;
        EXPECT_EQ(recs[size_t(i)].mid(orgdata::kUnused, 2), QByteArray("\xff\xff", 2)) << i;
        EXPECT_EQ(recs[size_t(i)].mid(orgdata::kHashItemRecNo, 4), QByteArray("\xff\xff\xff\xff", 4)) << i;
    }
}

TEST_F(LifecycleTest, SaveOutcomesAreToldApart)
{
    TSFTestDb db;
    Fill(db);
    bool busy = true;
    db.Ds.OnQueryPendingWork = [&] { return busy; };
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::RefusedPendingWork);
    EXPECT_FALSE(db.Ds.Save());
    EXPECT_FALSE(fs.exists(kDbPath));
    busy = false;
    ASSERT_TRUE(db.Ds.Edit(db.Ds.SFRoot()->GetChildren(0)));
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::RefusedPendingWork);
    db.Ds.CancelEdit();
    EXPECT_TRUE(db.Ds.Save());
    const int writes = fs.writeCount();
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
    EXPECT_EQ(fs.writeCount(), writes);

    // Another name: everything is written there although nothing changed.
    db.Ds.DatabaseName = QStringLiteral("/db/copy.tvd");
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    EXPECT_EQ(OrgDataRecords(*fs.content(QStringLiteral("/db/copy.tvd"))).size(), 4u);
    db.Ds.Close();
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NotActive);

    db.Ds.SetReadOnly(true);
    db.Ds.Open();
    EXPECT_EQ(Codes(db), (QStringList {"A", "B", "C"}));
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::RefusedReadOnly);
}

TEST_F(LifecycleTest, ExportKeepsTheDatasetEdited)
{
    TSFTestDb db;
    const QByteArray saved = SavedThenChanged(db);
    QBuffer exported;
    exported.open(QIODevice::WriteOnly);
    ASSERT_TRUE(db.Ds.ExportTo(exported));
    EXPECT_EQ(*fs.content(kDbPath), saved);
    EXPECT_TRUE(db.Ds.Edited());
    EXPECT_EQ(OrgDataRecords(exported.data()).size(), 5u);
    ASSERT_TRUE(db.Ds.Edit(db.Ds.SFRoot()->GetChildren(0)));
    EXPECT_FALSE(db.Ds.ExportTo(exported));
    db.Ds.CancelEdit();
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
}

TEST_F(LifecycleTest, FullDiskLeavesOldFileAndKeepsEdits)
{
    TSFTestDb db;
    const QByteArray old = SavedThenChanged(db);
    for (auto fault :
        {platform::FakeFileSystem::WriteFault::NoSpace, platform::FakeFileSystem::WriteFault::ShortWrite}) {
        fs.failWriteAt(1, fault);
        try {
            db.Ds.SaveToDatabase();
            ADD_FAILURE() << "saved";
        } catch (const platform::FileSystemError& e) {
            // In the user's words, with the folder and the room the new file needs.
            EXPECT_EQ(e.code(), ENOSPC);
            EXPECT_TRUE(
                e.message().startsWith(QStringLiteral("磁盘空间不足：文件夹“/db”所在的磁盘至少需要 ")))
                << e.what();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("文件“/db/project.tvd”未能保存，原文件未被改动。")))
                << e.what();
        }
        EXPECT_EQ(*fs.content(kDbPath), old);
        EXPECT_TRUE(db.Ds.Edited());
        EXPECT_EQ(fs.list(QStringLiteral("/db")), (QStringList {".project.tvd.lock", "project.tvd"}));
    }
    fs.recoverFromCrash(); // space freed: the short write left the disk full
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    db.Ds.Close();
    db.Ds.Open();
    EXPECT_EQ(Codes(db), (QStringList {"A", "B", "C", "D"}));
}

// A disk too small for a save: the save raises ENoSpace naming the room it needs, in MiB rounded
// up. With one MiB less it fails again naming the same room, with the room named it saves; until
// then the old files stay byte for byte and the edits stay. The saved file reopens with every row.
TEST_F(LifecycleTest, FullDiskNamesTheRoomTheSaveNeeds)
{
    constexpr int64_t MiB = 1 << 20;
    constexpr int64_t kUnlimited = int64_t(1) << 50;
    const auto used = [this] {
        fs.setCapacity(kUnlimited);
        return kUnlimited - fs.freeSpace(QStringLiteral("/"));
    };
    const struct {
        const char* Name;
        int Rows; // past 65,536 a save keeps its OrgData stream in a temporary file while it writes
        int Blobs; // rows each carrying 1.5 MiB that do not compress
        bool Unpacked;
    } cases[]
        = {{"packed", 20, 2, false}, {"packed, OrgData spilled", 70000, 0, false}, {"unpacked", 20, 2, true}};
    std::mt19937 random(132);
    const auto addRows = [&random](TSFBlobDb& db, int rows, int blobs) {
        TSFRowItem* root = db.Ds.SFRoot();
        const int first = root->Count();
        for (int i = 0; i < rows; ++i)
            db.AddItem(root, QStringLiteral("C%1").arg(first + i), i * 0.25, i % 97);
        for (int i = 0; i < blobs; ++i) {
            QByteArray bytes(int(MiB + MiB / 2), Qt::Uninitialized);
            std::generate(bytes.begin(), bytes.end(), [&random] { return char(random()); });
            ASSERT_TRUE(db.SetBlob(root->GetChildren(first + i), db.Memo, bytes));
        }
    };
    // Every row in tree order with its blob, and every file below a folder with its bytes.
    const auto rowsOf = [](TSFBlobDb& db) {
        QStringList rows;
        for (int i = 0; i < db.Ds.SFRoot()->Count(); ++i) {
            TSFRowItem* row = db.Ds.SFRoot()->GetChildren(i);
            rows << row->GetPropAsString(db.Code) + u'|' + QString::number(row->GetPropAsFloat(db.Qty)) + u'|'
                    + QString::number(qHash(db.Blob(row, db.Memo).value_or("none")));
        }
        return rows;
    };
    const auto filesIn = [this](const QString& folder) {
        std::map<QString, QByteArray> files;
        for (const QString& name : fs.list(folder))
            files[name] = fs.content(folder + u'/' + name).value_or("folder");
        return files;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = QStringLiteral("/case%1").arg(&c - cases);
        const QString path
            = folder + (c.Unpacked ? QStringLiteral("/set/project.tvd") : QStringLiteral("/project.tvd"));
        fs.makeDirectories(folder);
        {
            TSFBlobDb db;
            db.Ds.DatabaseName = folder + QStringLiteral("/project.tvd");
            db.Open();
            addRows(db, c.Rows, c.Blobs);
            ASSERT_TRUE(db.Ds.Save());
            if (c.Unpacked)
                ASSERT_TRUE(db.Ds.DatabaseUnpackTo(folder + QStringLiteral("/set")));
        }
        TSFBlobDb db;
        db.Ds.DatabaseName = path;
        db.Ds.Open();
        addRows(db, c.Rows / 10 + 1, c.Blobs);
        const std::map<QString, QByteArray> before = filesIn(sfdb_storage::FolderOf(path));
        const QStringList rows = rowsOf(db);
        // The room a save names with `room` bytes free.
        const auto roomNamed = [&](int64_t room) -> int64_t {
            fs.setCapacity(used() + room);
            try {
                db.Ds.SaveToDatabase();
                ADD_FAILURE() << "saved with " << room << " bytes free";
            } catch (const ENoSpace& e) {
                static const QRegularExpression figure(QStringLiteral("至少需要 (\\d+)M 可用空间"));
                const QRegularExpressionMatch match = figure.match(e.message());
                EXPECT_TRUE(match.hasMatch()) << e.what();
                EXPECT_TRUE(
                    e.message().endsWith(QStringLiteral("文件“%1”未能保存，原文件未被改动。").arg(path)))
                    << e.what();
                return match.captured(1).toLongLong();
            }
            return -1;
        };
        const int64_t named = roomNamed(4096);
        ASSERT_GE(named, 2);
        EXPECT_EQ(roomNamed((named - 1) * MiB), named);
        EXPECT_TRUE(filesIn(sfdb_storage::FolderOf(path)) == before) << "the old files changed";
        EXPECT_TRUE(db.Ds.Edited());
        EXPECT_EQ(rowsOf(db), rows);

        fs.setCapacity(used() + named * MiB);
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        fs.setCapacity(-1);
        db.Ds.Close();
        TSFBlobDb reader;
        reader.Ds.DatabaseName = path;
        reader.Ds.SetReadOnly(true);
        reader.Ds.Open();
        EXPECT_EQ(rowsOf(reader), rows);
    }
}

TEST_F(LifecycleTest, CrashAtAnyWriteLeavesOldOrNewFile)
{
    TSFTestDb db;
    const QByteArray old = SavedThenChanged(db);
    bool sawOld = false;
    bool sawNew = false;
    for (int n = 0; n < 64 && !sawNew; ++n) {
        fs.crashAfterWrites(n);
        try {
            db.Ds.SaveToDatabase();
        } catch (const platform::FileSystemError&) {
        }
        fs.recoverFromCrash();
        // The old file byte for byte, or a complete new one that opens with the new row.
        const bool isOld = *fs.content(kDbPath) == old;
        TSFTestDb reader;
        reader.Ds.DatabaseName = kDbPath;
        reader.Ds.SetReadOnly(true);
        ASSERT_NO_THROW(reader.Ds.Open()) << "crash after " << n << " writes";
        EXPECT_EQ(Codes(reader).size(), isOld ? 3 : 4) << "crash after " << n << " writes";
        sawOld = sawOld || isOld;
        sawNew = sawNew || !isOld;
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST_F(LifecycleTest, DamagedTreeGivesCleanErrors)
{
    TSFTestDb db;
    Fill(db);
    ASSERT_TRUE(db.Ds.Save());
    db.Ds.Close();
    const QByteArray image = *fs.content(kDbPath);
    struct Case {
        const char* what;
        int recNo;
        std::function<void(TOrgDataRec&)> patch;
        const char* message;
    };
    const Case cases[] = {
        {"sibling loop", 3, [](TOrgDataRec& r) { r.NextRecNo = 1; }, "Damaged Database File:"},
        {"link out of range", 1, [](TOrgDataRec& r) { r.NextRecNo = 99; }, "Damaged Database File:"},
        {"child of another parent", 2, [](TOrgDataRec& r) { r.ParentRecNo = 3; }, "Damaged Database File:"},
        {"bad table record", 2, [](TOrgDataRec& r) { r.ClassRecNo = 1000; }, "Damaged Database File:"},
        {"bad aggregation slot", 0, [](TOrgDataRec& r) { r.FirstAggRecNo = 1; }, "Damaged Database File:"},
    };
    for (const Case& c : cases) {
        const QString message = OpenError<Exception>(fs, PatchOrgData(image, c.recNo, c.patch));
        EXPECT_TRUE(message.startsWith(QLatin1String(c.message))) << c.what << ": " << message.toStdString();
    }
    const QString unknown
        = OpenError<Exception>(fs, PatchOrgData(image, 2, [](TOrgDataRec& r) { r.ClassId = 77; }));
    EXPECT_EQ(unknown, QStringLiteral("UnRecognized ClassDef!"));
    // Not a database at all.
    EXPECT_NE(OpenError<Exception>(fs, QByteArray("not a database")), QStringLiteral("<opened>"));
    EXPECT_NE(OpenError<Exception>(fs, image.left(image.size() / 2)), QStringLiteral("<opened>"));
}

TEST_F(LifecycleTest, OpenFileIsInUseForASecondWriter)
{
    TSFTestDb first;
    Fill(first);
    ASSERT_TRUE(first.Ds.Save());
    first.Ds.Close();
    first.Ds.Open();

    TSFTestDb second;
    second.Ds.DatabaseName = kDbPath;
    EXPECT_EQ(OpenErrorOf(second), sfdb_storage::FileInUseMessage(kDbPath));
    second.Ds.SetReadOnly(true);
    second.Ds.Open(); // readers do not take the lock
    EXPECT_EQ(Codes(second), (QStringList {"A", "B", "C"}));
    second.Ds.Close();

    // Nor may another database be saved over it.
    TSFTestDb other;
    other.Ds.DatabaseName = QStringLiteral("/db/other.tvd");
    other.Open();
    other.Ds.DatabaseName = kDbPath;
    EXPECT_THROW(other.Ds.SaveToDatabase(), Exception);
    EXPECT_TRUE(other.Ds.Edited());

    // Saving keeps the lock on the new file; closing frees it.
    first.AddItem(first.Ds.SFRoot(), QStringLiteral("D"));
    ASSERT_TRUE(first.Ds.Save());
    second.Ds.SetReadOnly(false);
    EXPECT_EQ(OpenErrorOf(second), sfdb_storage::FileInUseMessage(kDbPath));
    first.Ds.Close();
    second.Ds.Open();
    EXPECT_EQ(Codes(second), (QStringList {"A", "B", "C", "D"}));
}

// What a step raises: the system's text, or the file system's own error marked as such.
QString ErrorOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const Exception& e) {
        return e.Message();
    } catch (const platform::FileSystemError& e) {
        return QStringLiteral("FileSystemError: ") + e.message();
    }
    return QString();
}

// A lock file removed behind the writer's back lets no second writer in, since the file itself
// stays locked; the writer's next save takes the lock file again.
TEST_F(LifecycleTest, WriterWhoseLockFileWasRemovedKeepsTheFile)
{
    TSFTestDb first;
    Fill(first);
    ASSERT_TRUE(first.Ds.Save());
    fs.remove(sfdb_storage::LockPath(kDbPath));
    {
        TSFTestDb second;
        second.Ds.DatabaseName = kDbPath;
        EXPECT_EQ(OpenErrorOf(second), sfdb_storage::FileInUseMessage(kDbPath));
    }
    first.AddItem(first.Ds.SFRoot(), QStringLiteral("D"));
    EXPECT_EQ(first.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    EXPECT_TRUE(fs.exists(sfdb_storage::LockPath(kDbPath)));
    {
        TSFTestDb second;
        second.Ds.DatabaseName = kDbPath;
        EXPECT_EQ(OpenErrorOf(second), sfdb_storage::FileInUseMessage(kDbPath));
    }
    first.Ds.Close();
    EXPECT_FALSE(fs.exists(sfdb_storage::LockPath(kDbPath)));
}

// A read-only file or folder reaches the caller as the system's error naming the user's file,
// whether it refuses the open for writing or a later save; the file stays as it was.
TEST_F(LifecycleTest, ReadOnlyFileOrFolderGivesTheUsersText)
{
    {
        TSFTestDb db;
        Fill(db);
        ASSERT_TRUE(db.Ds.Save());
    }
    const QByteArray saved = *fs.content(kDbPath);
    const QString folder = QStringLiteral("/db");
    const QString expected = sfdb_storage::ReadOnlyLocationMessage(kDbPath);
    struct Case {
        const char* what;
        QString readOnly;
        bool beforeOpen;
    } cases[] = {
        {"folder read-only, open for writing", folder, true},
        {"file read-only, open for writing", kDbPath, true},
        {"folder made read-only while open, save", folder, false},
        {"file made read-only while open, save", kDbPath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSFTestDb db;
        db.Ds.DatabaseName = kDbPath;
        if (c.beforeOpen) {
            fs.setReadOnly(c.readOnly);
            EXPECT_EQ(ErrorOf([&] { db.Ds.Open(); }), expected);
            EXPECT_FALSE(db.Ds.Active());
            // Reading needs no rights to write.
            db.Ds.SetReadOnly(true);
            EXPECT_EQ(ErrorOf([&] { db.Ds.Open(); }), QString());
            EXPECT_EQ(Codes(db), (QStringList {"A", "B", "C"}));
        } else {
            db.Ds.Open();
            db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"));
            fs.setReadOnly(c.readOnly);
            EXPECT_EQ(ErrorOf([&] { db.Ds.SaveToDatabase(); }), expected);
            EXPECT_TRUE(db.Ds.Edited());
        }
        db.Ds.Close();
        fs.setReadOnly(c.readOnly, false);
        EXPECT_EQ(*fs.content(kDbPath), saved);
    }
}

// Saving an unpacked set into a read-only folder: the same text, and no file of the set changed.
TEST_F(LifecycleTest, UnpackedSaveIntoReadOnlyFolderGivesTheUsersText)
{
    TSFTestDb db;
    Fill(db);
    ASSERT_TRUE(db.Ds.Save());
    ASSERT_TRUE(db.Ds.DatabaseUnpackTo(QStringLiteral("/set")));
    db.Ds.Close();
    const QString main = QStringLiteral("/set/project.tvd");
    TSFTestDb unpacked;
    unpacked.Ds.DatabaseName = main;
    unpacked.Ds.Open();
    const QStringList files = fs.list(QStringLiteral("/set"));
    unpacked.AddItem(unpacked.Ds.SFRoot(), QStringLiteral("D"));
    fs.setReadOnly(QStringLiteral("/set"));
    EXPECT_EQ(ErrorOf([&] { unpacked.Ds.SaveToDatabase(); }), sfdb_storage::ReadOnlyLocationMessage(main));
    EXPECT_EQ(fs.list(QStringLiteral("/set")), files);
    EXPECT_TRUE(unpacked.Ds.Edited());
}

TEST_F(LifecycleTest, FailedRebuildOfReferencesRefusesTheStrictSave)
{
    TSFTestDb db;
    db.Item->SetKeyFields(QStringLiteral("Code"));
    TSFRowField* ref
        = TSFRowField::CreateNew(db.Item, sftShortString, rfoData, QStringLiteral("Ref"), {}, 60);
    TSFRowField* look = TSFRowField::CreateNew(db.Item, sftFloat, rfoLookup, QStringLiteral("RefQty"));
    look->SetLookupKeyFields(QStringLiteral("Ref"));
    look->SetLookupResultFields(QStringLiteral("Item.Qty"));
    db.Ds.DatabaseName = kDbPath;
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"), 1.5, 1);
    ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    const QByteArray saved = *fs.content(kDbPath);

    // A reference to a key longer than a key may be: the rebuild fails and says so.
    ASSERT_TRUE(db.Ds.Edit(a));
    a->SetPropAsString(ref, QString(40, u'L'));
    ASSERT_EQ(db.Ds.Post(), 0);
    platform::CollectingDiagnostics diagnostics;
    ASSERT_FALSE(db.Ds.RebuildRef());
    try {
        db.Ds.SaveToDatabase();
        FAIL() << "saved over a failed rebuild";
    } catch (const SSException& e) {
        EXPECT_EQ(e.ErrorCode(), -106);
    }
    EXPECT_EQ(*fs.content(kDbPath), saved);
    EXPECT_TRUE(db.Ds.Edited());
}
