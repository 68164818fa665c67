// Database files of older versions opened by the dataset: files of versions 0x10000, 0x20000 and
// 0x40000 are generated from the format tables with rows (and, before 0x30000, a blob in the
// chained "BlobData") for the test tables; they open with their rows, and the next save writes a
// current file. Files of a newer version are refused.
#include "record_test_helpers.h"
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFileFormat.h"

#include <QtEndian>

using namespace sfdb_format;

namespace {

const QString kOldDbPath = QStringLiteral("/db/old.tvd");

// How an older program laid out its file.
struct OldLayout {
    const char* what;
    int32_t version;
    int classDefRecLen; // bytes of the stored "ClassDefRec"
    int firstDirRec; // first class directory record (version 0x10000 kept free slots before it)
    int orgDataLen; // bytes of the stored "OrgDataRec"
};

struct StoredParts {
    std::unique_ptr<TSDSRecordFile> Main;
    TMainFileInfo Info;
    std::vector<TStoredClass> Directory;
};

StoredParts ReadParts(const QByteArray& image)
{
    StoredParts parts;
    TSStream source(std::make_unique<TSMemoryFile>(image));
    parts.Main = TSDSRecordFile::CreateOpenFromStream(source, QString(), true, {}, true);
    parts.Info = ReadMainFileInfo(*parts.Main);
    parts.Directory = ReadClassDirectory(*parts.Main);
    return parts;
}

// A record file holding the first `len` bytes of each record of `stream`.
std::unique_ptr<TSDSRecordFile> Narrowed(TSDSRecordFile& stream, TOthersRecFileEnum n, int len)
{
    TFldDescs descs = OthersStreamDescs(n);
    descs[0].DataSize = uint16_t(len);
    auto narrow = TSDSRecordFile::CreateNew(QString(), false, descs, false, false, false, 0, false, true);
    std::vector<uint8_t> record(size_t(stream.DataLength()));
    for (int32_t i = 0; i < stream.Capacity(); ++i) {
        stream.Read(i, record.data());
        narrow->Add(record.data());
    }
    return narrow;
}

const QByteArray kBlobPayload = QByteArray("旧版本的大字段").repeated(200);

// A "BlobData" stream laid out as a file of `version` made it (chained, without the index
// stream before 0x30000): the 10-byte lead blob, then kBlobPayload, whose reference goes to `ref`.
std::unique_ptr<TSDSRecordFile> OldBlobData(int32_t version, int32_t& ref)
{
    auto blobData = TSDSRecordFile::CreateNew(QString(), false, OthersStreamDescs(orfBlobData), false,
        OthersStreamChained(orfBlobData, version, true), false, 0, false, true);
    TSStream lead(std::make_unique<TSMemoryFile>(QByteArray(10, 0)));
    blobData->WriteBlobData(lead, 10, -1, nullptr);
    TSStream payload(std::make_unique<TSMemoryFile>(kBlobPayload));
    ref = blobData->WriteBlobData(payload, kBlobPayload.size(), -1, nullptr);
    return blobData;
}

// Rewrites a current database image the way an older program stored the same database: the
// main file with `layout`'s record size, directory place and stream information records; the
// class streams and the OrgData stream (cut to the old record size) in a new DataBlock stream;
// record 517, without the packed mark before version 0x30000, which did not keep it. With
// `blobRef`, "BlobData" holds kBlobPayload in the layout of the version (OldBlobData).
QByteArray OldFile(const QByteArray& currentImage, const OldLayout& layout, int32_t* blobRef = nullptr)
{
    StoredParts current = ReadParts(currentImage);
    TSDSRecordStream& currentBlocks = *DataBlockStream(*current.Main);
    TSStream temp(std::make_unique<TSMemoryFile>());

    TFldDesc desc;
    desc.FldName = QString::fromLatin1(kClassDefRecName);
    desc.DataSize = uint16_t(layout.classDefRecLen);
    auto file
        = TSDSRecordFile::CreateNew(QString(), false, {desc}, false, false, false, kMainCapacity, true, true);
    const auto put = [&](int recNo, const QByteArray& full) { file->Write(recNo, full.constData()); };
    TSDSRecordStream* blocks = file->CreateNextKindRecordStream(DataBlockDescs(), false, true, false, 0);
    const auto copyStream = [&](int32_t ref, TOthersRecFileEnum n, int len) {
        auto stream = LoadFromDataBlock(currentBlocks, ref, QString(), true, true, temp);
        if (len > 0 && len != stream->DataLength())
            stream = Narrowed(*stream, n, len);
        return StoreToDataBlock(*blocks, *stream, -1, true, temp);
    };

    for (size_t i = 0; i < current.Directory.size(); ++i) {
        TClassDefRec rec = current.Directory[i].Rec;
        if (rec.RecInfo >= 0)
            rec.RecInfo = copyStream(rec.RecInfo, orfOrgData, -1);
        QByteArray bytes(kClassDefRecLen, 0);
        rec.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
        put(layout.firstDirRec + int(i), bytes);
    }
    const int firstInfo = layout.version == kVersion1 ? kV1FirstStreamInfoRec : kFirstStreamInfoRec;
    for (int n = 0; n < StoredStreamCount(layout.version); ++n) {
        const int32_t ref = current.Info.OthersRecInfo[size_t(n)];
        QByteArray rec(kClassDefRecLen, 0);
        int32_t stored = ref >= 0
            ? copyStream(ref, TOthersRecFileEnum(n), n == orfOrgData ? layout.orgDataLen : -1)
            : -1;
        if (n == orfBlobData && blobRef) {
            auto blobData = OldBlobData(layout.version, *blobRef);
            stored = StoreToDataBlock(*blocks, *blobData, -1, true, temp);
        }
        qToLittleEndian(stored, rec.data() + info::kRecInfo);
        put(firstInfo + n, rec);
    }
    TDatabaseInfoRec infoRec = current.Info.Info;
    infoRec.PackedMode = layout.version > kVersion2; // earlier versions left the byte zero
    QByteArray bytes(kClassDefRecLen, 0);
    infoRec.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
    put(kDatabaseInfoRec, bytes);

    QByteArray image = recordtest::Bytes(*file);
    qToLittleEndian(layout.version, image.data() + sfile_format::hdr::kVersion);
    qToLittleEndian(layout.version, image.data() + sfile_format::hdr::kCreateVersion);
    return image;
}

struct OldVersionsTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }

    // The test tables with key fields on "Item", which files before 174-byte directory records
    // could not store.
    static void Declare(TSFTestDb& db)
    {
        db.Item->SetKeyFields(QStringLiteral("Code"));
        db.Ds.DatabaseName = kOldDbPath;
    }

    // A current image holding a root with items A (1.5), B (2.5), C (3.5), and their Id64s.
    QByteArray CurrentImage(std::vector<int64_t>& ids)
    {
        TSFTestDb db;
        Declare(db);
        TSFRowItem* root = db.Open();
        for (int i = 0; i < 3; ++i)
            db.AddItem(root, QString(QChar(u'A' + i)), 1.5 + i, i + 1);
        ids = Ids(db);
        EXPECT_TRUE(db.Ds.Save());
        QByteArray image = *fs.content(kOldDbPath);
        db.Ds.Close();
        fs.remove(kOldDbPath);
        return image;
    }

    static std::vector<int64_t> Ids(TSFTestDb& db)
    {
        std::vector<int64_t> ids {db.Ds.SFRoot()->Id64()};
        for (int i = 0; i < db.Ds.SFRoot()->Count(); ++i)
            ids.push_back(db.Ds.SFRoot()->GetChildren(i)->Id64());
        return ids;
    }

    static QByteArray ReadBlob(TSFTestDb& db, int32_t ref)
    {
        TSStream dest(std::make_unique<TSMemoryFile>());
        db.Ds.OthersStream(orfBlobData).ReadBlobData(ref, dest, db.Ds.BlobIndexStream());
        return dest.ReadAllBytes();
    }

    static QStringList Rows(TSFTestDb& db)
    {
        QStringList rows;
        for (int i = 0; i < db.Ds.SFRoot()->Count(); ++i) {
            TSFRowItem* row = db.Ds.SFRoot()->GetChildren(i);
            rows << row->GetPropAsString(db.Code) + QLatin1Char('=') + row->GetPropAsString(db.Qty);
        }
        return rows;
    }
};

} // namespace

TEST_F(OldVersionsTest, OlderFilesOpenWithTheirRowsAndSaveAsCurrent)
{
    const OldLayout layouts[] = {
        {"0x10000: 108-byte directory from record 3, 39-byte OrgData", kVersion1, classdef::kPart1Len, 3, 39},
        {"0x20000: 109-byte directory", kVersion2, classdef::kPart1Len + 1, 0, orgdata::kLen},
        {"0x40000: seven streams", kVersion4, kClassDefRecLen, 0, orgdata::kLen},
    };
    std::vector<int64_t> ids;
    const QByteArray current = CurrentImage(ids);
    for (const OldLayout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        // Files before 0x30000 also carry a blob in their chained "BlobData".
        int32_t blobRef = -1;
        const bool withBlob = layout.version < kIndexedBlobVersion;
        const QByteArray old = OldFile(current, layout, withBlob ? &blobRef : nullptr);
        ASSERT_EQ(qFromLittleEndian<int32_t>(old.constData() + sfile_format::hdr::kVersion), layout.version);
        fs.setContent(kOldDbPath, old);

        TSFTestDb db;
        Declare(db);
        ASSERT_NO_THROW(db.Ds.Open());
        ASSERT_NE(db.Ds.SFRoot(), nullptr);
        EXPECT_EQ(db.Ds.SFRoot()->SFClassDef(), db.Project);
        EXPECT_EQ(Rows(db), (QStringList {"A=1.5", "B=2.5", "C=3.5"}));
        EXPECT_EQ(Ids(db), ids);
        EXPECT_EQ(db.Ds.CreateVersion(), layout.version);
        EXPECT_EQ(db.Ds.BlobStreamsIndexed(), layout.version >= kIndexedBlobVersion);
        if (withBlob) {
            EXPECT_EQ(ReadBlob(db, blobRef), kBlobPayload);
        }
        // The file is not written by opening; the upgrade is a change the next save writes.
        EXPECT_EQ(*fs.content(kOldDbPath), old);
        EXPECT_TRUE(db.Ds.Edited());
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        db.Ds.Close();

        const QByteArray saved = *fs.content(kOldDbPath);
        StoredParts parts = ReadParts(saved);
        EXPECT_EQ(parts.Main->Version(), kCurrentVersion);
        EXPECT_EQ(parts.Info.StoredStreams, kOthersStreamCount);
        EXPECT_TRUE(parts.Info.Info.PackedMode);
        EXPECT_GE(parts.Info.OthersRecInfo[orfOrgData], 0);
        for (int n = 0; n < kOthersStreamCount; ++n) {
            QByteArray rec(kClassDefRecLen, 0);
            parts.Main->Read(kFirstStreamInfoRec + n, rec.data());
            EXPECT_EQ(rec.left(info::kRecInfo), QByteArray(info::kRecInfo, 0)) << "stream " << n;
        }
        for (int recNo = kFirstStreamInfoRec + kOthersStreamCount; recNo < kDatabaseInfoRec; ++recNo) {
            QByteArray rec(kClassDefRecLen, 1);
            parts.Main->Read(recNo, rec.data());
            EXPECT_EQ(rec, QByteArray(kClassDefRecLen, 0)) << "record " << recNo;
        }
        // Class types and key fields that the old directory could not hold are the declared ones.
        ASSERT_EQ(parts.Directory.size(), 2u);
        for (const TStoredClass& stored : parts.Directory) {
            EXPECT_NE(stored.Rec.SFClassType, classdef::kNotRecorded) << stored.Rec.DefName.toStdString();
            EXPECT_FALSE(stored.Rec.KeyFieldsNotRecorded) << stored.Rec.DefName.toStdString();
        }
        EXPECT_EQ(parts.Directory[1].Rec.KeyFields, QStringLiteral("Code"));

        // The current file opens unchanged and holds the same rows.
        TSFTestDb again;
        Declare(again);
        again.Ds.Open();
        EXPECT_EQ(Rows(again), (QStringList {"A=1.5", "B=2.5", "C=3.5"}));
        EXPECT_EQ(Ids(again), ids);
        if (withBlob) {
            EXPECT_EQ(ReadBlob(again, blobRef), kBlobPayload);
        }
        EXPECT_FALSE(again.Ds.Edited());
        again.Ds.Close();
    }
}

TEST_F(OldVersionsTest, NewerFilesAreRefusedAndLeftAlone)
{
    std::vector<int64_t> ids;
    const QByteArray current = CurrentImage(ids);
    struct Case {
        const char* what;
        QByteArray image;
    };
    QByteArray newerHeader = current;
    qToLittleEndian<int32_t>(kCurrentVersion + 1, newerHeader.data() + sfile_format::hdr::kVersion);
    QByteArray widerOrgData;
    {
        // An OrgData record one byte longer than this program knows.
        StoredParts parts = ReadParts(current);
        auto main = recordtest::Open(current);
        TSStream temp(std::make_unique<TSMemoryFile>());
        TSDSRecordStream& blocks = *DataBlockStream(*main);
        auto orgData
            = LoadFromDataBlock(blocks, parts.Info.OthersRecInfo[orfOrgData], QString(), true, true, temp);
        TFldDescs descs = OthersStreamDescs(orfOrgData);
        descs[0].DataSize = orgdata::kLen + 1;
        auto wider = TSDSRecordFile::CreateNew(QString(), false, descs, false, false, false, 0, false, true);
        QByteArray record(orgdata::kLen + 1, char(0xff));
        for (int32_t i = 0; i < orgData->Capacity(); ++i) {
            orgData->Read(i, record.data());
            wider->Add(record.constData());
        }
        WriteStreamInfo(*main, orfOrgData, StoreToDataBlock(blocks, *wider, -1, true, temp));
        widerOrgData = recordtest::Bytes(*main);
    }
    const Case cases[] = {{"header version 0x41001", newerHeader}, {"OrgData of 44 bytes", widerOrgData}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs.setContent(kOldDbPath, c.image);
        TSFTestDb db;
        Declare(db);
        try {
            db.Ds.Open();
            ADD_FAILURE() << "opened";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("不能打开高版本的数据库文件，请升级软件！"));
        }
        EXPECT_FALSE(db.Ds.Active());
        EXPECT_EQ(*fs.content(kOldDbPath), c.image);
    }
}

// A database created before 0x30000 keeps its creation version through a save, so blob streams
// created later are laid out like its stored, chained "BlobData" (no "IdxOfBlob").
TEST_F(OldVersionsTest, SaveKeepsTheCreationVersionOfAnOlderFile)
{
    std::vector<int64_t> ids;
    const QByteArray current = CurrentImage(ids);
    const OldLayout layout {"0x20000", kVersion2, classdef::kPart1Len + 1, 0, orgdata::kLen};
    int32_t ref = -1;
    fs.setContent(kOldDbPath, OldFile(current, layout, &ref));
    {
        TSFTestDb db;
        Declare(db);
        db.Ds.Open();
        ASSERT_TRUE(db.Ds.Save());
    }
    TSFTestDb db;
    Declare(db);
    db.Ds.Open();
    EXPECT_EQ(db.Ds.CreateVersion(), kVersion2);
    EXPECT_EQ(ReadParts(*fs.content(kOldDbPath)).Main->CreateVersion(), kVersion2);
    // A blob stream created now must be laid out like the stored "BlobData", whose index stream
    // the stores pass for all blob streams alike.
    EXPECT_EQ(db.Ds.OthersStream(orfRowFormat).Indexed(), db.Ds.OthersStream(orfBlobData).Indexed());
    const QByteArray format("cell format");
    TSStream source(std::make_unique<TSMemoryFile>(format));
    const int32_t formatRef
        = db.Ds.OthersStream(orfRowFormat).WriteBlobData(source, format.size(), -1, db.Ds.BlobIndexStream());
    TSStream dest(std::make_unique<TSMemoryFile>());
    db.Ds.OthersStream(orfRowFormat).ReadBlobData(formatRef, dest, db.Ds.BlobIndexStream());
    EXPECT_EQ(dest.ReadAllBytes(), format);
}
