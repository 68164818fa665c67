// The two forms of a stored database: packed -> unpacked -> packed keeps rows, Id64s, order and
// the auxiliary streams; the ".data" files are checked on opening; a crash anywhere in an
// unpacked save leaves a set that opens as the old or the new one; Save As moves the lock;
// Purge compacts blob streams; progress reports stay out of the way of open and save.
#include "record_test_helpers.h"
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Storage.h"
#include "uSFileFormat.h"
#include "uSSException.h"

#include <QtEndian>

using namespace sfdb_format;

namespace {

const QString kPacked = QStringLiteral("/db/project.tvd");
const QString kUnpackedDir = QStringLiteral("/unpacked");
const QString kUnpacked = QStringLiteral("/unpacked/project.tvd");

// Forwards to a fake file system and "crashes" at the nth rename: that rename and every later
// operation fail with EIO until reset.
class RenameCrashFs final : public platform::IFileSystem {
public:
    explicit RenameCrashFs(platform::FakeFileSystem& fs)
        : FFs(fs)
    {
    }
    int CrashAt = -1;
    int Renames = 0;
    bool Crashed = false;
    QStringList RenamedTo; // file names only

    std::unique_ptr<platform::IFile> open(const QString& p, platform::OpenMode m) override
    {
        return check(p), FFs.open(p, m);
    }
    std::unique_ptr<platform::IFile> openTemporary(const QString& d) override
    {
        return check(d), FFs.openTemporary(d);
    }
    bool exists(const QString& p) override { return check(p), FFs.exists(p); }
    bool isDirectory(const QString& p) override { return check(p), FFs.isDirectory(p); }
    int64_t fileSize(const QString& p) override { return check(p), FFs.fileSize(p); }
    void rename(const QString& from, const QString& to) override
    {
        check(from);
        if (++Renames == CrashAt) {
            Crashed = true;
            check(from);
        }
        FFs.rename(from, to);
        RenamedTo << to.section(u'/', -1);
    }
    void remove(const QString& p) override { check(p), FFs.remove(p); }
    void makeDirectories(const QString& p) override { check(p), FFs.makeDirectories(p); }
    void removeDirectory(const QString& p) override { check(p), FFs.removeDirectory(p); }
    QStringList list(const QString& d) override { return check(d), FFs.list(d); }
    void syncDirectory(const QString& d) override { check(d), FFs.syncDirectory(d); }
    std::unique_ptr<platform::IFileLock> lockFile(const QString& p, bool w) override
    {
        return check(p), FFs.lockFile(p, w);
    }
    int64_t freeSpace(const QString& p) override { return check(p), FFs.freeSpace(p); }

private:
    void check(const QString& path) const
    {
        if (Crashed)
            throw platform::FileSystemError(QStringLiteral("machine crashed"), EIO, path);
    }
    platform::FakeFileSystem& FFs;
};

struct PackTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    const QByteArray blobText = QByteArray("a blob that crosses the packed and unpacked forms");
    int32_t blobRef = -1;

    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }

    // Root with items A, B, C (B inserted between them) and one blob in "BlobData".
    void Fill(TSFTestDb& db, const QString& name)
    {
        db.Ds.DatabaseName = name;
        db.AddItemsACThenB(db.Open());
        TSStream source(std::make_unique<TSMemoryFile>(blobText));
        blobRef = db.Ds.OthersStream(orfBlobData)
                      .WriteBlobData(source, blobText.size(), -1, db.Ds.BlobIndexStream());
        db.Ds.MarkStoresEdited();
    }

    // A packed database on kPacked, saved, unpacked into kUnpackedDir and closed.
    void MakeUnpacked()
    {
        TSFTestDb db;
        Fill(db, kPacked);
        ASSERT_TRUE(db.Ds.Save());
        ASSERT_TRUE(db.Ds.DatabaseUnpackTo(kUnpackedDir));
    }

    static QStringList Codes(TSFTestDb& db) { return db.ChildCodes(); }
    static std::vector<int64_t> Ids(TSFTestDb& db) { return db.RootAndChildIds(); }

    QByteArray Blob(TSFTestDb& db, int32_t ref) const
    {
        TSStream dest(std::make_unique<TSMemoryFile>());
        db.Ds.OthersStream(orfBlobData).ReadBlobData(ref, dest, db.Ds.BlobIndexStream());
        return dest.ReadAllBytes();
    }

    static void OpenFile(TSFTestDb& db, const QString& name, bool readOnly = false)
    {
        db.Ds.DatabaseName = name;
        db.Ds.SetReadOnly(readOnly);
        db.Ds.Open();
    }

    // The message an open of `name` raises, empty when it opens.
    static QString OpenError(const QString& name, bool readOnly = false)
    {
        TSFTestDb db;
        try {
            OpenFile(db, name, readOnly);
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }
};

TEST_F(PackTest, PackedUnpackedPackedKeepsRowsIdsOrderAndStreams)
{
    std::vector<int64_t> ids;
    {
        TSFTestDb db;
        Fill(db, kPacked);
        ASSERT_TRUE(db.Ds.Save());
        ids = Ids(db);
        EXPECT_FALSE(db.Ds.DatabasePackAs(QStringLiteral("/db/x.tvd"))) << "already packed";
        ASSERT_TRUE(db.Ds.DatabaseUnpackTo(kUnpackedDir));
        EXPECT_TRUE(db.Ds.PackedMode);
        EXPECT_FALSE(db.Ds.Edited());
    }
    for (const char* name :
        {"project.tvd", "OrgData.data", "Item.data", "Project.data", "BlobData.data", "IdxOfBlob.data"})
        EXPECT_TRUE(fs.exists(kUnpackedDir + u'/' + QLatin1String(name))) << name;
    for (const QString& name : fs.list(kUnpackedDir))
        EXPECT_FALSE(name.endsWith(QStringLiteral(".saving")) || name.endsWith(QStringLiteral(".commit")))
            << name.toStdString();

    TSFTestDb unpacked;
    OpenFile(unpacked, kUnpacked);
    EXPECT_FALSE(unpacked.Ds.PackedMode);
    EXPECT_EQ(Codes(unpacked), QStringList({"A", "B", "C"}));
    EXPECT_EQ(Ids(unpacked), ids);
    EXPECT_EQ(Blob(unpacked, blobRef), blobText);
    EXPECT_FALSE(unpacked.Ds.DatabaseUnpackTo(QStringLiteral("/elsewhere"))) << "already unpacked";
    ASSERT_TRUE(unpacked.Ds.DatabasePackAs(QStringLiteral("/db2/back.tvd")));
    EXPECT_FALSE(unpacked.Ds.PackedMode);

    // An edit saved in the unpacked form, then packed again.
    unpacked.AddItem(unpacked.Ds.SFRoot(), QStringLiteral("D"), 4, 4);
    EXPECT_FALSE(unpacked.Ds.DatabasePackAs(QStringLiteral("/db2/edited.tvd"))) << "edited";
    ASSERT_TRUE(unpacked.Ds.Save());
    ASSERT_TRUE(unpacked.Ds.DatabasePackAs(QStringLiteral("/db2/after.tvd")));
    const int64_t idOfD = Ids(unpacked).back();
    unpacked.Ds.Close();

    TSFTestDb back;
    OpenFile(back, QStringLiteral("/db2/back.tvd"));
    EXPECT_TRUE(back.Ds.PackedMode);
    EXPECT_EQ(Codes(back), QStringList({"A", "B", "C"}));
    EXPECT_EQ(Ids(back), ids);
    EXPECT_EQ(Blob(back, blobRef), blobText);

    for (const QString& name : {kUnpacked, QStringLiteral("/db2/after.tvd")}) {
        TSFTestDb reopened;
        OpenFile(reopened, name, true);
        EXPECT_EQ(Codes(reopened), QStringList({"A", "B", "C", "D"})) << name.toStdString();
        EXPECT_EQ(Ids(reopened).back(), idOfD) << name.toStdString();
        EXPECT_EQ(Blob(reopened, blobRef), blobText) << name.toStdString();
    }
}

TEST_F(PackTest, DataFilesAreCheckedOnOpening)
{
    MakeUnpacked();
    const auto file = [](const char* name) { return kUnpackedDir + u'/' + QLatin1String(name); };
    struct Case {
        const char* what;
        std::function<void()> damage;
        QString message;
    };
    const std::vector<Case> cases = {
        {"table file removed", [&] { fs.remove(file("Item.data")); }, "Missing File: /unpacked/Item.data"},
        {"tree file removed", [&] { fs.remove(file("OrgData.data")); },
            "Missing File: /unpacked/OrgData.data"},
        {"table file of another count",
            [&] { fs.setContent(file("Item.data"), *fs.content(file("Project.data"))); },
            "Damaged Database File:Item!"},
        {"tree file of another count",
            [&] { fs.setContent(file("OrgData.data"), *fs.content(file("Item.data"))); },
            "Damaged Database File:OrgData!"},
    };
    std::map<QString, QByteArray> saved;
    for (const QString& name : fs.list(kUnpackedDir))
        saved[name] = *fs.content(kUnpackedDir + u'/' + name);
    for (const Case& c : cases) {
        for (const auto& [name, bytes] : saved)
            fs.setContent(kUnpackedDir + u'/' + name, bytes);
        ASSERT_EQ(OpenError(kUnpacked), QString()) << c.what;
        c.damage();
        for (bool readOnly : {false, true})
            EXPECT_TRUE(OpenError(kUnpacked, readOnly).startsWith(c.message))
                << c.what << (readOnly ? " read-only: " : ": ")
                << OpenError(kUnpacked, readOnly).toStdString();
    }
}

TEST_F(PackTest, CrashAtAnyWriteOrRenameOfAnUnpackedSaveLeavesOldOrNewSet)
{
    MakeUnpacked();
    RenameCrashFs crashing(fs);
    // Adds row "D" and saves with a crash armed; answers whether the save went through.
    const auto crashedSave = [&](const std::function<void()>& arm) {
        TSFTestDb db;
        OpenFile(db, kUnpacked);
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"), 4, 4);
        platform::ScopedFileSystem crashScope {crashing};
        crashing.Renames = 0;
        arm();
        bool saved = false;
        try {
            saved = db.Ds.Save();
        } catch (const platform::FileSystemError&) {
        }
        crashing.Crashed = false;
        crashing.CrashAt = -1;
        fs.recoverFromCrash();
        return saved;
    };
    // The set read as it lies (read-only), then opened writable (completing an interrupted
    // commit): both old (3 rows) or both new (4 rows). Puts the old set back.
    const auto checkSet = [&](const std::string& what) {
        TSFTestDb reader;
        EXPECT_NO_THROW(OpenFile(reader, kUnpacked, true)) << what;
        const qsizetype rows = Codes(reader).size();
        EXPECT_TRUE(rows == 3 || rows == 4) << what;
        reader.Ds.Close();
        TSFTestDb writer;
        EXPECT_NO_THROW(OpenFile(writer, kUnpacked)) << what;
        EXPECT_EQ(Codes(writer).size(), rows) << what;
        EXPECT_FALSE(fs.exists(sfdb_storage::JournalPath(kUnpacked))) << what;
        if (rows == 4) {
            writer.Ds.SFRoot()->DeleteItem(3);
            EXPECT_TRUE(writer.Ds.Save()) << what;
        }
        return rows;
    };
    bool sawOld = false;
    bool sawNew = false;
    for (int n = 0; n < 400 && !sawNew; ++n) {
        crashedSave([&] { fs.crashAfterWrites(n); });
        const qsizetype rows = checkSet("crash after " + std::to_string(n) + " writes");
        sawOld = sawOld || rows == 3;
        sawNew = sawNew || rows == 4;
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
    int renamesCrashed = 0;
    for (int k = 1; k < 100; ++k) {
        if (crashedSave([&] { crashing.CrashAt = k; }))
            break;
        ++renamesCrashed;
        // Renames only start after the commit: the new set wins.
        EXPECT_EQ(checkSet("crash at rename " + std::to_string(k)), k <= 1 ? 3 : 4) << k;
    }
    EXPECT_GT(renamesCrashed, 2);
}

// An unpacked save over its own set writes the files of what changed (and OrgData and the main
// file) and leaves the others; a save to another name writes them all.
TEST_F(PackTest, UnpackedSaveWritesOnlyWhatChanged)
{
    MakeUnpacked();
    RenameCrashFs counting(fs);
    TSFTestDb db;
    OpenFile(db, kUnpacked);
    {
        platform::ScopedFileSystem scope {counting};
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"), 4, 4);
        ASSERT_TRUE(db.Ds.Save());
    }
    EXPECT_TRUE(counting.RenamedTo.contains(QStringLiteral("Item.data")));
    EXPECT_TRUE(counting.RenamedTo.contains(QStringLiteral("OrgData.data")));
    EXPECT_FALSE(counting.RenamedTo.contains(QStringLiteral("BlobData.data")));
    EXPECT_FALSE(counting.RenamedTo.contains(QStringLiteral("Project.data")));
    // A blob written now is a change of BlobData.
    counting.RenamedTo.clear();
    {
        platform::ScopedFileSystem scope {counting};
        TSStream source(std::make_unique<TSMemoryFile>(QByteArray("more")));
        db.Ds.OthersStream(orfBlobData).WriteBlobData(source, 4, -1, db.Ds.BlobIndexStream());
        db.Ds.MarkStoresEdited();
        ASSERT_TRUE(db.Ds.Save());
    }
    EXPECT_TRUE(counting.RenamedTo.contains(QStringLiteral("BlobData.data")));
    EXPECT_FALSE(counting.RenamedTo.contains(QStringLiteral("Item.data")));
    db.Ds.Close();
    TSFTestDb reopened;
    OpenFile(reopened, kUnpacked, true);
    EXPECT_EQ(Codes(reopened), (QStringList {"A", "B", "C", "D"}));
    EXPECT_EQ(Blob(reopened, blobRef), blobText);
}

TEST_F(PackTest, SaveAsWritesEverythingAndMovesTheLock)
{
    MakeUnpacked();
    fs.makeDirectories(QStringLiteral("/copies"));
    struct Case {
        QString from;
        QString to;
        bool packed;
    };
    const Case cases[] = {
        {kPacked, QStringLiteral("/copies/packed.tvd"), true},
        {kUnpacked, QStringLiteral("/copies/unpacked/project.tvd"), false},
    };
    for (const Case& c : cases) {
        TSFTestDb db;
        OpenFile(db, c.from);
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
        EXPECT_TRUE(OpenError(c.from).startsWith(QStringLiteral("File in use: ")));
        db.Ds.DatabaseName = c.to;
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved) << c.to.toStdString();
        EXPECT_EQ(OpenError(c.from), QString()) << "the old file is free";
        EXPECT_TRUE(OpenError(c.to).startsWith(QStringLiteral("File in use: ")));
        TSFTestDb copy;
        OpenFile(copy, c.to, true);
        EXPECT_EQ(copy.Ds.PackedMode, c.packed);
        EXPECT_EQ(Codes(copy), QStringList({"A", "B", "C"}));
        EXPECT_EQ(Blob(copy, blobRef), blobText);
    }
    EXPECT_TRUE(fs.exists(QStringLiteral("/copies/unpacked/Item.data")));
}

TEST_F(PackTest, NewUnpackedDatabaseNeedsAFileAndNoMemoryForm)
{
    struct Case {
        QString name;
        bool memory;
        QString message;
    };
    const Case cases[] = {
        {QString(), false, "Invalid DatabaseName!"},
        {QStringLiteral("/new/db.tvd"), true, "Can not Create a Unpacked Mem Database!"},
    };
    for (const auto& [name, memory, message] : cases) {
        SCOPED_TRACE(message.toStdString());
        TSFTestDb db;
        db.Ds.PackedMode = false;
        db.Ds.Options.Set(sfoMemory, memory);
        db.Ds.DatabaseName = name;
        try {
            db.Ds.Open();
            ADD_FAILURE() << "opened " << name.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST_F(PackTest, PurgeCompactsBlobStreamsAndKeepsReferences)
{
    TSFTestDb db;
    Fill(db, kPacked);
    TSDSRecordFile& blobs = db.Ds.OthersStream(orfBlobData);
    TSStream big(std::make_unique<TSMemoryFile>(QByteArray(20 * 1024, 'x')));
    const int32_t bigRef = blobs.WriteBlobData(big, big.Size(), -1, db.Ds.BlobIndexStream());
    TSStream small(std::make_unique<TSMemoryFile>(QByteArray("small")));
    const int32_t smallRef = blobs.WriteBlobData(small, small.Size(), bigRef, db.Ds.BlobIndexStream());
    EXPECT_FALSE(db.Ds.Purge()) << "edited";
    ASSERT_TRUE(db.Ds.Save());
    const int32_t capacity = blobs.Capacity();
    std::vector<int> progress;
    db.Ds.OnPurgeProgress = [&](int percent) { progress.push_back(percent); };
    ASSERT_TRUE(db.Ds.Purge());
    EXPECT_LT(blobs.Capacity(), capacity);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(db.Ds.Edited());
    ASSERT_TRUE(db.Ds.Save());
    db.Ds.Close();
    TSFTestDb reopened;
    OpenFile(reopened, kPacked, true);
    EXPECT_EQ(Blob(reopened, blobRef), blobText);
    EXPECT_EQ(Blob(reopened, smallRef), QByteArray("small"));
    // Unguarded: a purge handler's exception stops the purge.
    reopened.Ds.Close();
    OpenFile(reopened, kPacked);
    reopened.Ds.OnPurgeProgress = [](int) { throw Exception(QStringLiteral("stop")); };
    EXPECT_THROW(reopened.Ds.Purge(), Exception);
}

TEST_F(PackTest, ProgressHandlersAreGuarded)
{
    std::vector<int> saves;
    std::vector<int> opens;
    {
        TSFTestDb db;
        db.Ds.OnSaveProgress = [&](int percent) {
            saves.push_back(percent);
            throw Exception(QStringLiteral("display failed"));
        };
        Fill(db, kPacked);
        ASSERT_TRUE(db.Ds.Save());
    }
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.front(), 2);
    EXPECT_EQ(saves.back(), 100);
    EXPECT_TRUE(std::is_sorted(saves.begin(), saves.end()));
    TSFTestDb reader;
    reader.Ds.OnOpenProgress = [&](int percent) {
        opens.push_back(percent);
        throw Exception(QStringLiteral("display failed"));
    };
    ASSERT_NO_THROW(OpenFile(reader, kPacked));
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens.front(), 10);
    EXPECT_TRUE(std::is_sorted(opens.begin(), opens.end()));
    EXPECT_LE(opens.back(), 100);
}

} // namespace

namespace {

// The program writes only current files: the files of an older program are made from current ones,
// the main file's records and the tree file's records cut to their old sizes.

// The main file as a program before the directory records held the key fields wrote it: records
// of `length` bytes, the header's versions and an empty DataBlock stream (an unpacked set keeps
// none of its streams there).
QByteArray MainFileOfOldRecords(const QByteArray& current, int length)
{
    auto file = recordtest::Open(current, true);
    TFldDesc desc;
    desc.FldName = QString::fromLatin1(kClassDefRecName);
    desc.DataSize = uint16_t(length);
    auto older
        = TSDSRecordFile::CreateNew(QString(), false, {desc}, false, false, false, kMainCapacity, true, true);
    for (int recNo = 0; recNo < kMainCapacity; ++recNo)
        older->Write(recNo, recordtest::ReadRecord(*file, recNo).constData());
    older->CreateNextKindRecordStream(DataBlockDescs(), false, true, false, 0);
    QByteArray bytes = recordtest::Bytes(*older);
    for (const int field : {sfile_format::hdr::kVersion, sfile_format::hdr::kCreateVersion})
        qToLittleEndian(qFromLittleEndian<int32_t>(current.constData() + field), bytes.data() + field);
    return bytes;
}

// The tree file of a program before the rows' cell-format reference: records of 39 bytes, copied
// by the record copy of an upgrade that drops the last field.
QByteArray TreeFileOfOldRecords(const QByteArray& current)
{
    auto file = recordtest::Open(current, true);
    TFldDescs descs = OthersStreamDescs(orfOrgData);
    descs[0].DataSize = orgdata::kFormatRecNo;
    auto older = TSDSRecordFile::CreateNew(
        QString(), false, descs, false, file->ChainedRec(), file->Indexed(), 0, false, true);
    UpgradeRecordStream(*file, *older, nullptr,
        {{uint16_t(orgdata::kFormatRecNo), uint16_t(orgdata::kLen - orgdata::kFormatRecNo),
            int16_t(orgdata::kFormatRecNo - orgdata::kLen)}});
    return recordtest::Bytes(*older);
}

// A set that opening would have to upgrade is refused read-only in the unpacked form, where the
// upgrade could not be written back, and left as it was; opened writable, it opens upgraded.
TEST_F(PackTest, ReadOnlyUnpackedOpenRefusesAnUpgrade)
{
    MakeUnpacked();
    const auto file = [](const char* name) { return kUnpackedDir + u'/' + QLatin1String(name); };
    struct Case {
        const char* what;
        std::function<void()> makeOlder; // the set as an older program left it
        bool addField; // this program declares a field the set does not hold
        QString message;
    };
    const std::vector<Case> cases = {
        {"the unchanged set", {}, false, {}},
        {"a field declared since", {}, true, QStringLiteral("不能只读打开一个需要升级的数据库文件！")},
        {"main file of 109-byte directory records",
            [&] {
                fs.setContent(
                    kUnpacked, MainFileOfOldRecords(*fs.content(kUnpacked), classdef::kPart1Len + 1));
            },
            false, QStringLiteral("不能只读打开一个需要升级的数据库文件。")},
        {"tree file of 39-byte records",
            [&] {
                fs.setContent(file("OrgData.data"), TreeFileOfOldRecords(*fs.content(file("OrgData.data"))));
            },
            false, QStringLiteral("不能只读打开一个需要升级的数据库文件。")},
    };
    std::map<QString, QByteArray> saved;
    for (const QString& name : fs.list(kUnpackedDir))
        saved[name] = *fs.content(kUnpackedDir + u'/' + name);
    const auto open = [&](const Case& c, bool readOnly) {
        TSFTestDb db;
        if (c.addField)
            TSFRowField::CreateNew(db.Item, sftInteger, rfoData, QStringLiteral("Added"));
        OpenFile(db, kUnpacked, readOnly);
        return Codes(db);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, bytes] : saved)
            fs.setContent(kUnpackedDir + u'/' + name, bytes);
        if (c.makeOlder)
            c.makeOlder();
        std::map<QString, QByteArray> older;
        for (const auto& [name, bytes] : saved)
            older[name] = *fs.content(kUnpackedDir + u'/' + name);
        try {
            EXPECT_EQ(open(c, true), QStringList({"A", "B", "C"}));
            EXPECT_TRUE(c.message.isEmpty()) << "a read-only open upgraded the set";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        for (const auto& [name, bytes] : older)
            EXPECT_EQ(*fs.content(kUnpackedDir + u'/' + name), bytes) << name.toStdString();
        EXPECT_EQ(open(c, false), QStringList({"A", "B", "C"}));
    }
}

TEST_F(PackTest, JournalNamesOutsideTheFolderAreNeverActedOn)
{
    MakeUnpacked();
    const QString outside = QStringLiteral("/db/keep.data");
    fs.setContent(outside, "keep");
    fs.setContent(sfdb_storage::SavingPath(outside), "not this");
    fs.setContent(sfdb_storage::JournalPath(kUnpacked),
        "R\t../db/keep.data\nD\t../db/keep.data\nD\t/db/keep.data\nX\tOrgData.data\nR\n\n");
    TSFTestDb db;
    OpenFile(db, kUnpacked);
    EXPECT_EQ(Codes(db), QStringList({"A", "B", "C"}));
    EXPECT_EQ(fs.content(outside), QByteArray("keep"));
    EXPECT_FALSE(fs.exists(sfdb_storage::JournalPath(kUnpacked)));
}

} // namespace

namespace {

TEST_F(PackTest, UnpackedFilesNeverOverwriteTheMainFile)
{
    TSFTestDb db;
    Fill(db, QStringLiteral("/db/item.DATA"));
    ASSERT_TRUE(db.Ds.Save());
    try {
        db.Ds.DatabaseUnpackTo(kUnpackedDir);
        ADD_FAILURE() << "unpacked over its own main file";
    } catch (const Exception& e) {
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("Database file name clashes with a stream file: ")));
    }
    EXPECT_TRUE(!fs.isDirectory(kUnpackedDir) || fs.list(kUnpackedDir).isEmpty());
}

} // namespace

namespace {

// Codes and quantities of the root's children, loading them.
QStringList CodesAndQty(TSFTestDb& db)
{
    QStringList out;
    TSFRowItem* root = db.Ds.SFRoot();
    for (int i = 0; i < root->Count(); ++i)
        out << root->GetChildren(i)->GetPropAsString(db.Code) + u'='
                + QString::number(root->GetChildren(i)->GetPropAsFloat(db.Qty));
    return out;
}

} // namespace

// Rows deleted from the front leave free records at the front of the table's stream: a purge
// moves the last records into them, and every row still finds its values, also after an edit,
// a save and reopening.
TEST_F(PackTest, PurgeCompactsTableStreamsAndRowsKeepTheirValues)
{
    {
        TSFTestDb db;
        db.Ds.DatabaseName = kPacked;
        TSFRowItem* root = db.Open();
        for (int i = 0; i < 40; ++i)
            db.AddItem(root, QStringLiteral("R%1").arg(i), i, i);
        ASSERT_TRUE(db.Ds.Save());
        for (int i = 0; i < 30; ++i)
            root->DeleteItem(0);
        ASSERT_TRUE(db.Ds.Save());
    }
    TSFTestDb db;
    OpenFile(db, kPacked);
    TSDSRecordFile* stream = db.Item->WorkStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Count(), 10);
    EXPECT_GT(stream->Capacity(), 30);
    const QStringList before = CodesAndQty(db);
    db.Ds.SFRoot()->GetChildren(0)->GetPropAsString(db.Code); // a row holding its record
    ASSERT_TRUE(db.Ds.Purge());
    EXPECT_EQ(stream->Capacity(), 10);
    EXPECT_TRUE(db.Ds.Edited());
    EXPECT_EQ(CodesAndQty(db), before);
    TSFRowItem* last = db.Ds.SFRoot()->GetChildren(9);
    ASSERT_TRUE(db.Ds.Edit(last));
    last->SetPropAsFloat(db.Qty, 99);
    ASSERT_EQ(db.Ds.Post(), 0);
    ASSERT_TRUE(db.Ds.Save());
    db.Ds.Close();
    TSFTestDb reopened;
    OpenFile(reopened, kPacked);
    QStringList expected = before;
    expected.last() = QStringLiteral("R39=99");
    EXPECT_EQ(CodesAndQty(reopened), expected);
    EXPECT_EQ(reopened.Item->WorkStream()->Capacity(), 10);
}

// An open compacts the blob streams when their free share reaches PurgeOnVoidSpace; with the
// default it leaves them unless they hold nothing but free space.
TEST_F(PackTest, OpeningPurgesByTheVoidSpaceSetting)
{
    int32_t keptRef = -1;
    {
        TSFTestDb db;
        Fill(db, kPacked);
        TSDSRecordFile& blobs = db.Ds.OthersStream(orfBlobData);
        TSStream big(std::make_unique<TSMemoryFile>(QByteArray(40 * 1024, 'x')));
        const int32_t bigRef = blobs.WriteBlobData(big, big.Size(), -1, db.Ds.BlobIndexStream());
        TSStream kept(std::make_unique<TSMemoryFile>(QByteArray(20 * 1024, 'k')));
        keptRef = blobs.WriteBlobData(kept, kept.Size(), -1, db.Ds.BlobIndexStream());
        TSStream none(std::make_unique<TSMemoryFile>());
        blobs.WriteBlobData(none, 0, bigRef, db.Ds.BlobIndexStream());
        ASSERT_TRUE(db.Ds.Save());
    }
    struct Case {
        TPurgeOnVoidSpace setting;
        bool readOnly;
        bool purged;
    };
    // Two thirds of the blob records are free.
    const Case cases[] = {{pvsNever, false, false}, {pvs70Percent, false, false}, {pvs50Percent, true, false},
        {pvs50Percent, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.setting));
        TSFTestDb db;
        db.Ds.PurgeOnVoidSpace = c.setting;
        OpenFile(db, kPacked, c.readOnly);
        EXPECT_EQ(db.Ds.Edited(), c.purged);
        const TSDSRecordFile& blobs = db.Ds.OthersStream(orfBlobData);
        EXPECT_EQ(blobs.Capacity() == blobs.Count(), c.purged) << blobs.Capacity() << " " << blobs.Count();
        EXPECT_EQ(Blob(db, keptRef), QByteArray(20 * 1024, 'k'));
        EXPECT_EQ(Blob(db, blobRef), blobText);
    }
}

// The header's custom identifier: written through OnWriteCustomId, kept by later saves, and
// checked by OnReadCustomId when opening.
TEST_F(PackTest, CustomIdentifierIsWrittenKeptAndChecked)
{
    {
        TSFTestDb db;
        db.Ds.OnWriteCustomId = [](int32_t& id, uint16_t& version) {
            id = 0x5456;
            version = 3;
        };
        Fill(db, kPacked);
        ASSERT_TRUE(db.Ds.Save());
    }
    uint16_t version = 0;
    EXPECT_EQ(TSFDataSet::GetDataSetFileId(kPacked, version), 0x5456);
    EXPECT_EQ(version, 3);
    {
        TSFTestDb db;
        int32_t seen = -1;
        db.Ds.OnReadCustomId = [&](int32_t id, uint16_t) {
            seen = id;
            return true;
        };
        OpenFile(db, kPacked);
        EXPECT_EQ(seen, 0x5456);
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"));
        ASSERT_TRUE(db.Ds.Save()); // no write handler: the identifier stays
    }
    EXPECT_EQ(TSFDataSet::GetDataSetFileId(kPacked, version), 0x5456);
    TSFTestDb db;
    db.Ds.OnReadCustomId = [](int32_t id, uint16_t) { return id == 1; };
    try {
        OpenFile(db, kPacked);
        ADD_FAILURE() << "opened a file of another kind";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("不可识别的文件标识！"));
    }
    EXPECT_FALSE(db.Ds.Active());
}
