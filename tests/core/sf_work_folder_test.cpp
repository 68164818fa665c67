// The work folder of an open database: made at open unless the database lives in memory or the
// caller gave one, removed at close and after a failed open; stored streams opened as working
// files in it, with rows, blobs and saves the same as in memory.
#include "sf_blob_test_helpers.h"
#include "uDiagnostics.h"
#include "uFakeFileSystem.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

const QString kBase = QStringLiteral("/tmp/u");
const QString kParent = kBase + QStringLiteral("/~ssDatabase.work");
const QString kWorkDbPath = QStringLiteral("/db/project.tvd");

// Whether `stream` keeps its bytes in a file of `folder` (not in memory).
bool InFolder(const TSDSRecordStream& stream, const QString& folder)
{
    return !folder.isEmpty() && stream.Stream()->File().path().startsWith(folder + u'/');
}

struct WorkFolderTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    void SetUp() override
    {
        fs.makeDirectories(kBase);
        fs.makeDirectories(QStringLiteral("/db"));
    }

    // A blob database on kWorkDbPath that keeps its working files on disk under kBase.
    static void OnDisk(TSFBlobDb& db, bool packed = true)
    {
        db.Ds.Options.Exclude(sfoMemory);
        db.Ds.WorkPathBaseFolders = [] { return QStringList {kBase}; };
        db.Ds.DatabaseName = kWorkDbPath;
        db.Ds.PackedMode = packed;
    }

    // The work folders now under the shared parent.
    QStringList Folders()
    {
        QStringList folders;
        if (fs.isDirectory(kParent))
            for (const QString& entry : fs.list(kParent))
                if (fs.isDirectory(kParent + u'/' + entry))
                    folders << entry;
        return folders;
    }

    // Saved on kWorkDbPath: items "A" (with a Memo blob), "B", "C".
    void SaveFilled(bool packed)
    {
        TSFBlobDb db;
        OnDisk(db, packed);
        db.AddItemsACThenB(db.Open());
        ASSERT_TRUE(db.SetBlob(db.Ds.SFRoot()->GetChildren(0), db.Memo, Pattern(5000)));
        ASSERT_TRUE(db.Ds.Save());
    }
};

TEST_F(WorkFolderTest, OpenMakesOneFolderAndCloseRemovesIt)
{
    TSFBlobDb db;
    OnDisk(db);
    db.Open();
    ASSERT_TRUE(db.Ds.OwnsWorkPath());
    EXPECT_TRUE(db.Ds.WorkPath.startsWith(kParent + QStringLiteral("/~TestDb{")))
        << db.Ds.WorkPath.toStdString();
    EXPECT_TRUE(db.Ds.WorkPath.endsWith(QStringLiteral("}.ss.tmp")));
    EXPECT_EQ(Folders().size(), 1);
    // New table and auxiliary streams are working files there.
    EXPECT_TRUE(InFolder(*db.Item->WorkStream(), db.Ds.WorkPath));
    EXPECT_TRUE(InFolder(db.Ds.OthersStream(orfBlobData), db.Ds.WorkPath));
    db.Ds.Close();
    EXPECT_FALSE(db.Ds.OwnsWorkPath());
    EXPECT_TRUE(db.Ds.WorkPath.isEmpty());
    EXPECT_TRUE(Folders().isEmpty());

    // A second open gets a folder of its own again.
    db.Ds.Open();
    EXPECT_EQ(Folders().size(), 1);
    db.Ds.Close();
    EXPECT_TRUE(Folders().isEmpty());
}

TEST_F(WorkFolderTest, MemoryDatabaseAndCallerFolderGetNoFolderOfTheirOwn)
{
    {
        TSFBlobDb db; // sfoMemory
        db.Ds.WorkPathBaseFolders = [] { return QStringList {kBase}; };
        db.Open();
        EXPECT_FALSE(db.Ds.OwnsWorkPath());
        EXPECT_TRUE(db.Ds.WorkPath.isEmpty());
        EXPECT_FALSE(InFolder(*db.Item->WorkStream(), kBase));
    }
    const QString given = QStringLiteral("/db/work");
    fs.makeDirectories(given);
    TSFBlobDb db;
    OnDisk(db);
    db.Ds.WorkPath = given;
    db.Open();
    EXPECT_FALSE(db.Ds.OwnsWorkPath());
    EXPECT_EQ(db.Ds.WorkPath, given);
    EXPECT_TRUE(InFolder(*db.Item->WorkStream(), given));
    db.Ds.Close();
    EXPECT_EQ(db.Ds.WorkPath, given);
    EXPECT_TRUE(fs.isDirectory(given));
    EXPECT_TRUE(Folders().isEmpty());
}

TEST_F(WorkFolderTest, TwoOpenDatabasesGetTwoFolders)
{
    TSFBlobDb first;
    OnDisk(first);
    first.Open();
    TSFBlobDb second;
    OnDisk(second);
    second.Ds.DatabaseName = QStringLiteral("/db/other.tvd");
    second.Open();
    EXPECT_NE(first.Ds.WorkPath, second.Ds.WorkPath);
    EXPECT_EQ(Folders().size(), 2);
    first.Ds.Close();
    EXPECT_EQ(Folders(), QStringList {QDir(second.Ds.WorkPath).dirName()});
    second.Ds.Close();
    EXPECT_TRUE(Folders().isEmpty());
}

// Both forms: the stored streams come back as working files, rows and blobs read the same, and
// a save from the working files reopens with the change.
TEST_F(WorkFolderTest, StoredStreamsOpenAsWorkingFilesAndSaveRoundTrip)
{
    for (const bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "packed" : "unpacked");
        SaveFilled(packed);
        {
            TSFBlobDb db;
            OnDisk(db, packed);
            db.Ds.Open();
            ASSERT_TRUE(db.Ds.OwnsWorkPath());
            EXPECT_TRUE(InFolder(*db.Item->WorkStream(), db.Ds.WorkPath));
            EXPECT_TRUE(InFolder(db.Ds.OthersStream(orfBlobData), db.Ds.WorkPath));
            EXPECT_EQ(db.ChildCodes(), (QStringList {"A", "B", "C"}));
            TSFRowItem* a = db.Ds.SFRoot()->GetChildren(0);
            EXPECT_EQ(a->GetPropAsFloat(db.Qty), 1.5);
            EXPECT_EQ(db.Blob(a, db.Memo), Pattern(5000));
            ASSERT_TRUE(db.SetBlob(db.Ds.SFRoot()->GetChildren(2), db.Pic, Pattern(300, 9)));
            db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"), 4.5, 4);
            ASSERT_TRUE(db.Ds.Save());
        }
        EXPECT_TRUE(Folders().isEmpty());
        TSFBlobDb db; // read back in memory: the file itself holds everything
        db.Ds.DatabaseName = kWorkDbPath;
        db.Ds.Open();
        EXPECT_EQ(db.ChildCodes(), (QStringList {"A", "B", "C", "D"}));
        EXPECT_EQ(db.Ds.SFRoot()->GetChildren(3)->GetPropAsFloat(db.Qty), 4.5);
        EXPECT_EQ(db.Blob(db.Ds.SFRoot()->GetChildren(0), db.Memo), Pattern(5000));
        EXPECT_EQ(db.Blob(db.Ds.SFRoot()->GetChildren(2), db.Pic), Pattern(300, 9));
        db.Ds.Close();
        fs.remove(kWorkDbPath);
        for (const QString& entry : fs.list(QStringLiteral("/db")))
            fs.remove(QStringLiteral("/db/") + entry);
    }
}

// More rows than a table's working file keeps in memory: edits of every row after reopening
// go through slices that are written back when others take their place, and all reach the file.
TEST_F(WorkFolderTest, EditsOfMoreRowsThanTheTableKeepsInMemorySurviveASave)
{
    constexpr int kRows = 10000;
    {
        TSFBlobDb db;
        OnDisk(db);
        TSFRowItem* root = db.Open();
        for (int i = 0; i < kRows; ++i)
            db.AddItem(root, QString::number(i), i, i);
        ASSERT_TRUE(db.Ds.Save());
    }
    {
        TSFBlobDb db;
        OnDisk(db);
        db.Ds.Open();
        TSFRowItem* root = db.Ds.SFRoot();
        ASSERT_EQ(root->Count(), kRows);
        for (int i = 0; i < kRows; ++i) {
            TSFRowItem* row = root->GetChildren(i);
            ASSERT_TRUE(db.Ds.Edit(row));
            row->SetPropAsFloat(db.Qty, i + 0.25);
            ASSERT_EQ(db.Ds.Post(), 0);
        }
        ASSERT_TRUE(db.Ds.Save());
    }
    TSFBlobDb db;
    db.Ds.DatabaseName = kWorkDbPath;
    db.Ds.Open();
    TSFRowItem* root = db.Ds.SFRoot();
    ASSERT_EQ(root->Count(), kRows);
    int wrong = 0;
    for (int i = 0; i < kRows; ++i)
        wrong += root->GetChildren(i)->GetPropAsFloat(db.Qty) != i + 0.25
            || root->GetChildren(i)->GetPropAsString(db.Code) != QString::number(i);
    EXPECT_EQ(wrong, 0);
}

TEST_F(WorkFolderTest, FailedOpenLeavesNoFolderAndTheFileAsItWas)
{
    SaveFilled(true);
    const QByteArray good = *fs.content(kWorkDbPath);
    struct TCase {
        const char* What;
        std::function<void()> Prepare;
    };
    const std::vector<TCase> cases {
        {"damaged file",
            [&] {
                QByteArray bad = good;
                bad.truncate(bad.size() / 2);
                fs.setContent(kWorkDbPath, bad);
            }},
        // The working copies do not fit on the disk: the open is refused, nothing is lost.
        {"full disk",
            [&] {
                fs.setContent(kWorkDbPath, good);
                fs.setCapacity(good.size() + 64);
            }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Prepare();
        const QByteArray before = *fs.content(kWorkDbPath);
        TSFBlobDb db;
        OnDisk(db);
        EXPECT_ANY_THROW(db.Ds.Open());
        EXPECT_FALSE(db.Ds.Active());
        EXPECT_FALSE(db.Ds.OwnsWorkPath());
        EXPECT_TRUE(db.Ds.WorkPath.isEmpty());
        EXPECT_TRUE(Folders().isEmpty());
        EXPECT_EQ(*fs.content(kWorkDbPath), before);
    }
    fs.setCapacity(-1);
    TSFBlobDb db;
    OnDisk(db);
    db.Ds.Open();
    EXPECT_EQ(db.ChildCodes(), (QStringList {"A", "B", "C"}));
}

// Opening a stored file checks the room left beside the work folder: fifteen times the file
// plus a reserve of 200 MiB; too little gives the warning and the open goes on.
TEST_F(WorkFolderTest, LowSpaceAtOpenWarnsAndOpens)
{
    SaveFilled(true);
    constexpr int64_t MiB = 1024 * 1024;
    const int64_t fileSize = fs.content(kWorkDbPath)->size();
    const struct {
        int64_t FreeBytes;
        bool Warned;
    } cases[]
        = {{150 * MiB, true}, {200 * MiB + 15 * fileSize - 1, true}, {200 * MiB + 15 * fileSize, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FreeBytes);
        platform::CollectingDiagnostics diag;
        TSFBlobDb db;
        OnDisk(db);
        db.Ds.WorkPathFreeSpace = [&c](const QString&) { return c.FreeBytes; };
        db.Ds.Open();
        EXPECT_EQ(db.ChildCodes(), (QStringList {"A", "B", "C"}));
        const QString text = QStringLiteral("磁盘工作空间（%1M）太小！请及时迁移“我的文档”目录至其它分区！")
                                 .arg(c.FreeBytes / MiB);
        EXPECT_EQ(diag.texts().contains(text), c.Warned) << diag.texts().join('\n').toStdString();
    }
}

// A disk too small for the working copies of an intact file: the open says so, with the folder
// the work folder was made in and the room free once the copies made are gone, never that the
// file is damaged, and leaves the file as it was.
TEST_F(WorkFolderTest, TooLittleSpaceForTheWorkingCopiesIsNotDamage)
{
    SaveFilled(true);
    const QByteArray saved = *fs.content(kWorkDbPath);
    const int64_t used = fs.fileSize(kWorkDbPath);
    // Room for a few compressed streams in the work folder, too little for a table inflated.
    for (int64_t room : {int64_t(0), int64_t(64), int64_t(600)}) {
        SCOPED_TRACE(room);
        fs.setCapacity(used + room);
        TSFBlobDb db;
        OnDisk(db);
        try {
            db.Ds.Open();
            ADD_FAILURE() << "opened";
        } catch (const ENoSpace& e) {
            EXPECT_EQ(e.code(), ENOSPC);
            EXPECT_EQ(e.message(),
                QStringLiteral(
                    "磁盘空间不足：文件夹“%1”所在的磁盘只剩 0M 可用空间。文件“%2”未能打开，原文件未被改动。")
                    .arg(kBase, kWorkDbPath));
        }
        EXPECT_EQ(*fs.content(kWorkDbPath), saved);
        EXPECT_TRUE(Folders().isEmpty());
    }
    fs.setCapacity(-1);
    TSFBlobDb db;
    OnDisk(db);
    db.Ds.Open();
    EXPECT_EQ(db.ChildCodes(), (QStringList {"A", "B", "C"}));
}

// On the real file system: the folder is made hidden under the shared parent and removed with
// everything in it at close.
TEST(WorkFolderRealTest, FolderOnDiskComesAndGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    TSFBlobDb db;
    db.Ds.Options.Exclude(sfoMemory);
    db.Ds.WorkPathBaseFolders = [base] { return QStringList {base}; };
    db.Ds.DatabaseName = base + QStringLiteral("/project.tvd");
    db.AddItemsACThenB(db.Open());
    ASSERT_TRUE(db.Ds.Save());
    db.Ds.Close();
    db.Ds.Open();
    const QString work = db.Ds.WorkPath;
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_EQ(QFileInfo(work).absolutePath(), base + QStringLiteral("/~ssDatabase.work"));
    EXPECT_EQ(db.ChildCodes(), (QStringList {"A", "B", "C"}));
    db.Ds.Close();
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(QDir(base + QStringLiteral("/~ssDatabase.work"))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

} // namespace

// A table write the full disk refused at a flush is made again by the next save: while the disk
// is still full the save is refused in the user's words and the file stays as it was; once there
// is room the save goes through with the edit.
TEST_F(WorkFolderTest, FailedTableWriteIsMadeAgainByTheNextSave)
{
    {
        TSFBlobDb db;
        OnDisk(db);
        TSFRowItem* root = db.Open();
        db.AddItem(root, QStringLiteral("A"), 1, 1);
        ASSERT_TRUE(db.Ds.Save());
    }
    const QByteArray saved = *fs.content(kWorkDbPath);
    TSFBlobDb db;
    OnDisk(db);
    db.Ds.Open();
    TSFRowItem* a = db.Ds.SFRoot()->GetChildren(0);
    ASSERT_TRUE(db.Ds.Edit(a));
    a->SetPropAsFloat(db.Qty, 2.5);
    ASSERT_EQ(db.Ds.Post(), 0);
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    try {
        db.Ds.FlushPendingWrites();
        db.Item->WorkStream()->Flush();
        ADD_FAILURE() << "a refused write reported success";
    } catch (const Exception&) {
    }
    EXPECT_FALSE(db.Item->WorkStream()->HaveFailedWritting()) << "nothing was lost";
    constexpr int64_t kLots = int64_t(1) << 40;
    fs.setCapacity(kLots);
    fs.setCapacity(kLots - fs.freeSpace(QStringLiteral("/")));
    try {
        db.Ds.SaveToDatabase();
        ADD_FAILURE() << "saved on a full disk";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("磁盘空间不足"))) << e.Message().toStdString();
    } catch (const platform::FileSystemError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("磁盘空间不足"))) << e.message().toStdString();
    }
    EXPECT_EQ(*fs.content(kWorkDbPath), saved);
    fs.setCapacity(-1);
    ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    db.Ds.Close();
    TSFBlobDb reopened;
    reopened.Ds.DatabaseName = kWorkDbPath;
    reopened.Ds.Open();
    EXPECT_EQ(reopened.Ds.SFRoot()->GetChildren(0)->GetPropAsFloat(reopened.Qty), 2.5);
}

// A blob write the full disk of the work folder refuses leaves the row with its old blob, which
// reads back whole at once (a full disk once made it unreadable until room was made) and after
// room is made, when the new one goes in. The blob stream is large enough to be kept on disk
// beside the pages held in memory.
TEST_F(WorkFolderTest, BlobWriteRefusedOnAFullDiskKeepsTheOldBlobReadable)
{
    SaveFilled(true);
    for (bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "row of the opened file" : "row made in this session");
        TSFBlobDb db;
        OnDisk(db);
        TSFRowItem* a = nullptr;
        if (opened) {
            db.Ds.Open();
            a = db.Ds.SFRoot()->GetChildren(0);
        } else {
            db.Ds.DatabaseName = QStringLiteral("/db/other.tvd");
            a = db.AddItem(db.Open(), QStringLiteral("A"));
            ASSERT_TRUE(db.SetBlob(a, db.Memo, Pattern(5000)));
        }
        TSFRowItem* big = db.AddItem(db.Ds.SFRoot(), QStringLiteral("Big"));
        ASSERT_TRUE(db.SetBlob(big, db.Pic, Pattern(5 << 20, 5)));
        constexpr int64_t kLots = int64_t(1) << 40;
        fs.setCapacity(kLots);
        fs.setCapacity(kLots - fs.freeSpace(QStringLiteral("/")) + 2000);
        const QByteArray next = Pattern(1 << 20, 3);
        try {
            db.SetBlob(a, db.Memo, next);
            ADD_FAILURE() << "stored on a full disk";
        } catch (const SSException& e) {
            EXPECT_EQ(e.ErrorCode(), -107);
            EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device")))
                << e.Message().toStdString();
        }
        EXPECT_EQ(db.Blob(a, db.Memo), Pattern(5000));
        EXPECT_EQ(db.Blob(big, db.Pic), Pattern(5 << 20, 5));
        fs.setCapacity(-1);
        EXPECT_EQ(db.Blob(a, db.Memo), Pattern(5000));
        ASSERT_TRUE(db.SetBlob(a, db.Memo, next));
        EXPECT_EQ(db.Blob(a, db.Memo), next);
        EXPECT_EQ(db.Blob(big, db.Pic), Pattern(5 << 20, 5));
    }
}

// After a blob write that the full disk of the work folder refused, the database saves what the
// user sees once there is room: a save while the disk is still full is refused in the user's
// words ("磁盘空间不足") and leaves the file as it was; the save after room was made writes
// every row with its blobs as they read, and no piece of the refused blob. For a row read from
// the file and a row made now, in both stored forms.
TEST_F(WorkFolderTest, SaveAfterARefusedBlobWriteWritesWhatTheUserSeesOnceThereIsRoom)
{
    struct TCase {
        const char* What;
        bool Packed;
        bool OpenedRow;
    };
    const TCase cases[] = {
        {"a stored row, packed", true, true},
        {"a new row, packed", true, false},
        {"a stored row, unpacked", false, true},
        {"a new row, unpacked", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        fs.setCapacity(-1);
        for (const QString& entry : fs.list(QStringLiteral("/db")))
            fs.remove(QStringLiteral("/db/") + entry);
        SaveFilled(c.Packed);
        TSFBlobDb db;
        OnDisk(db, c.Packed);
        db.Ds.Open();
        TSFRowItem* target
            = c.OpenedRow ? db.Ds.SFRoot()->GetChildren(0) : db.AddItem(db.Ds.SFRoot(), QStringLiteral("N"));
        // A large blob keeps the blob stream's pages going out to the disk.
        TSFRowItem* big = db.AddItem(db.Ds.SFRoot(), QStringLiteral("Big"));
        ASSERT_TRUE(db.SetBlob(big, db.Pic, Pattern(5 << 20, 5)));
        ASSERT_TRUE(db.Ds.Save());
        const QByteArray savedFile = fs.readAll(kWorkDbPath);

        constexpr int64_t kLots = int64_t(1) << 40;
        fs.setCapacity(kLots);
        fs.setCapacity(kLots - fs.freeSpace(QStringLiteral("/")) + 2000);
        QString refusal;
        try {
            // More than the pages a working file keeps in memory: some must go to the disk now.
            db.SetBlob(target, db.Memo, Pattern(3 << 20, 3));
            ADD_FAILURE() << "stored on a full disk";
        } catch (const Exception& e) {
            refusal = e.Message();
        }
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("磁盘空间不足"))) << refusal.toStdString();
        // Edited meanwhile: a value the next save must write.
        ASSERT_TRUE(db.Ds.Edit(big));
        big->SetPropAsFloat(db.Qty, 42);
        ASSERT_EQ(db.Ds.Post(), 0);

        QString fullSave;
        try {
            db.Ds.Save();
            ADD_FAILURE() << "saved on a full disk";
        } catch (const Exception& e) {
            fullSave = e.Message();
        } catch (const platform::FileSystemError& e) {
            fullSave = e.message();
        }
        EXPECT_TRUE(fullSave.startsWith(QStringLiteral("磁盘空间不足"))) << fullSave.toStdString();
        EXPECT_EQ(fs.readAll(kWorkDbPath), savedFile) << "the refused save changed the file";

        fs.setCapacity(-1);
        ASSERT_TRUE(db.Ds.Save());
        const QStringList codes = db.ChildCodes();
        db.Ds.Close();

        TSFBlobDb reopened;
        OnDisk(reopened, c.Packed);
        reopened.Ds.Open();
        EXPECT_EQ(reopened.ChildCodes(), codes);
        TSFRowItem* root = reopened.Ds.SFRoot();
        for (int i = 0; i < root->Count(); ++i) {
            TSFRowItem* row = root->GetChildren(i);
            const QString code = row->GetPropAsString(reopened.Code);
            SCOPED_TRACE(code.toStdString());
            EXPECT_EQ(reopened.Blob(row, reopened.Memo),
                code == QStringLiteral("A") ? std::optional(Pattern(5000)) : std::nullopt);
            EXPECT_EQ(reopened.Blob(row, reopened.Pic),
                code == QStringLiteral("Big") ? std::optional(Pattern(5 << 20, 5)) : std::nullopt);
            if (code == QStringLiteral("Big"))
                EXPECT_EQ(row->GetPropAsFloat(reopened.Qty), 42);
        }
        // The blob stream holds its lead blob and the two blobs, nothing of the refused one.
        const int pieceLen = reopened.Ds.OthersStream(orfBlobData).DataLength();
        EXPECT_EQ(reopened.BlobRecords(), 1 + BlobPieces(5000, pieceLen) + BlobPieces(5 << 20, pieceLen));
    }
}

// Streams read from a stored file carry their names, which their messages give.
TEST_F(WorkFolderTest, StreamsReadFromAFileAreNamed)
{
    for (bool packed : {true, false}) {
        SaveFilled(packed);
        TSFBlobDb db;
        OnDisk(db, packed);
        db.Ds.Open();
        EXPECT_EQ(db.Ds.OthersStream(orfBlobData).Name(), QStringLiteral("BlobData")) << packed;
        EXPECT_EQ(db.Item->WorkStream()->Name(), QStringLiteral("Item_Stream")) << packed;
    }
}
