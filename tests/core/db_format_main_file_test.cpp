// The database main file: record layouts byte by byte, the class directory, record 517, the
// DataBlock sub-stream, and the version rules on files of versions 0x10000 and 0x20000 made by
// a generator written from the format tables.
#include "record_test_helpers.h"
#include "uDiagnostics.h"
#include "uSFDataSet_Format.h"

#include <QtEndian>

using namespace sfdb_format;
using namespace recordtest;

namespace {

QByteArray Encoded(const TClassDefRec& rec)
{
    QByteArray bytes(kClassDefRecLen, 0);
    rec.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

// One class of a generated file.
struct GenClass {
    const char* name;
    uint16_t classId;
    int32_t recInfo;
    uint8_t classType;
    const char* keyFields;
};

// Writes a file the way an older program did, from the format tables alone: a main file whose
// "ClassDefRec" has `recordLen` bytes, the directory from record `firstDirRec`, the information
// records of the streams the version had, record 517 and a DataBlock holding one blob.
QByteArray GenerateOldMainFile(int32_t version, int recordLen, int firstDirRec,
    const std::vector<GenClass>& classes, const std::vector<int32_t>& streamInfo,
    const TDatabaseInfoRec& info)
{
    TFldDesc desc;
    desc.FldName = QString::fromLatin1(kClassDefRecName);
    desc.DataSize = uint16_t(recordLen);
    auto file
        = TSDSRecordFile::CreateNew(QString(), false, {desc}, false, false, false, kMainCapacity, true, true);
    // Older records are a prefix of the present one, so a full-length record is encoded and then
    // cut to the length the old version had.
    auto put
        = [&](int recNo, const QByteArray& full) { file->Write(recNo, full.left(recordLen).constData()); };
    for (size_t i = 0; i < classes.size(); ++i) {
        TClassDefRec rec;
        rec.DefName = QString::fromLatin1(classes[i].name);
        rec.Caption = rec.DefName + QStringLiteral("表");
        rec.ClassId = classes[i].classId;
        rec.FormatRecNo = 77; // version 0x10000 moves reset it to -1
        rec.RecInfo = classes[i].recInfo;
        rec.SFClassType = classes[i].classType;
        rec.KeyFields = QString::fromLatin1(classes[i].keyFields);
        put(firstDirRec + int(i), Encoded(rec));
    }
    const int firstInfo = version == kVersion1 ? kV1FirstStreamInfoRec : kFirstStreamInfoRec;
    for (size_t n = 0; n < streamInfo.size(); ++n) {
        QByteArray rec(kClassDefRecLen, 0);
        // The parameter called info does not hide the namespace: a name in front of :: is looked
        // up among namespaces and types only.
        qToLittleEndian(streamInfo[n], rec.data() + info::kRecInfo);
        put(firstInfo + int(n), rec);
    }
    QByteArray infoRec(kClassDefRecLen, 0);
    info.Encode(reinterpret_cast<uint8_t*>(infoRec.data()));
    put(kDatabaseInfoRec, infoRec);
    TSDSRecordStream* dataBlock = file->CreateNextKindRecordStream(DataBlockDescs(), false, true, false, 0);
    TSStream blob(std::make_unique<TSMemoryFile>(QByteArray("old blob")));
    // 8 is the length of the text and -1 says that no earlier blob is replaced. As the first blob
    // of the stream it is found again at reference 0.
    dataBlock->WriteBlobData(blob, 8, -1, nullptr);
    QByteArray bytes = Bytes(*file);
    // The version is stamped into the finished bytes, since the file was made by present code. The
    // create version is set too, because it stays with the file and decides the layout of the blob
    // streams.
    qToLittleEndian(version, bytes.data() + sfile_format::hdr::kVersion);
    qToLittleEndian(version, bytes.data() + sfile_format::hdr::kCreateVersion);
    return bytes;
}

// The steps of opening a stored main file that belong to the format, in the order the dataset
// runs them; answers the opened, upgraded file.
struct Opened {
    std::unique_ptr<TSDSRecordFile> file;
    // This is the state as read before the moves: Version still names the old version after the
    // file has been raised.
    TMainFileInfo info;
    std::vector<TStoredClass> directory;
};

Opened OpenStored(const QByteArray& bytes)
{
    Opened o;
    o.file = Open(bytes);
    CheckMainFile(*o.file);
    // The records are widened first, because the later steps read and write them at their full
    // present length.
    if (MainFileNeedsUpgrade(*o.file))
        o.file = UpgradeMainFile(*o.file, QString(), true);
    o.info = ReadMainFileInfo(*o.file);
    // The directory has to leave its old place before it is read, and before the stream records
    // move to 500 and up: counted from record 3, a directory of 500 classes would reach record
    // 502.
    if (o.info.Version == kVersion1)
        MoveVersion1Directory(*o.file);
    o.directory = ReadClassDirectory(*o.file);
    if (o.info.Version == kVersion1)
        MoveVersion1StreamInfo(*o.file);
    // Streams the old version did not know get a record saying -1. A cleared record would read
    // back as 0, which is a valid blob reference.
    for (int n = o.info.StoredStreams; n < kOthersStreamCount; ++n)
        WriteStreamInfo(*o.file, TOthersRecFileEnum(n), o.info.OthersRecInfo[size_t(n)]);
    // Raising the version comes last, since until then it tells the reading steps which layout
    // they face.
    RaiseMainFileVersion(*o.file);
    return o;
}

QByteArray ReadBlob(TSDSRecordStream& stream, int32_t ref)
{
    TSStream dest(std::make_unique<TSMemoryFile>());
    stream.ReadBlobData(ref, dest, nullptr);
    return dest.ReadAllBytes();
}

} // namespace

TEST(DbFormatRecords, ClassDefRecIsByteExact)
{
    TClassDefRec rec;
    rec.DefName = QStringLiteral("Root");
    rec.Caption = QStringLiteral("根");
    rec.ClassId = 0x0102;
    rec.FormatRecNo = -1;
    rec.RecInfo = 0x11223344;
    rec.SFClassType = 1;
    rec.KeyFields = QStringLiteral("Code;Name");
    const QByteArray bytes = Encoded(rec);
    // The offsets add up from the fixed text sizes: the name takes 1 + 32 bytes, the caption 1 +
    // 64 from 33, the class id follows at 98, two numbers at 100 and 104, the type at 108, and the
    // key fields take 1 + 64 from 109, which ends the record at 174. Numbers are stored low byte
    // first.
    EXPECT_EQ(bytes.mid(0, 5), QByteArray("\x04Root", 5));
    EXPECT_EQ(bytes.mid(33, 3), QByteArray("\x02\xb8\xf9", 3)); // "根" in the ANSI code page
    EXPECT_EQ(bytes.mid(98, 2), QByteArray("\x02\x01", 2));
    EXPECT_EQ(bytes.mid(100, 4), QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_EQ(bytes.mid(104, 4), QByteArray("\x44\x33\x22\x11", 4));
    EXPECT_EQ(bytes.at(108), 1);
    // The literal is split because the C of Code is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(bytes.mid(109, 10),
        QByteArray("\x09"
                   "Code;Name",
            10));
    EXPECT_EQ(bytes.mid(119), QByteArray(kClassDefRecLen - 119, 0));
    EXPECT_EQ(TClassDefRec::Decode(reinterpret_cast<const uint8_t*>(bytes.constData())), rec);

    // Over-long texts are cut at a character boundary; corrupt length bytes are clamped.
    rec.DefName = QString(40, QLatin1Char('a'));
    // This character takes two bytes in the code page, so 80 bytes are cut to 64 and 32 whole
    // characters remain. The 40 letters of the name are cut to 32.
    rec.Caption = QString(40, QChar(0x6839));
    const QByteArray cut = Encoded(rec);
    EXPECT_EQ(uint8_t(cut.at(0)), 32);
    EXPECT_EQ(uint8_t(cut.at(33)), 64);
    QByteArray corrupt = cut;
    corrupt[0] = char(0xff);
    EXPECT_EQ(TClassDefRec::Decode(reinterpret_cast<const uint8_t*>(corrupt.constData())).DefName.size(), 32);
}

TEST(DbFormatRecords, DatabaseInfoRecordAndPackedModeByVersion)
{
    TDatabaseInfoRec info {1, 0x0102030405060708, false, 42};
    QByteArray bytes(kClassDefRecLen, 0);
    info.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
    // Settings take byte 0, the id seed bytes 1 to 8, packed mode byte 9 and the full-text index
    // number bytes 10 to 13, where 42 appears as 2a.
    EXPECT_EQ(bytes.mid(0, 14), QByteArray("\x01\x08\x07\x06\x05\x04\x03\x02\x01\x00\x2a\x00\x00\x00", 14));
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.constData());
    EXPECT_EQ(TDatabaseInfoRec::Decode(raw, kCurrentVersion), info);
    // Files up to 0x20000 were always packed, whatever byte 9 holds.
    EXPECT_TRUE(TDatabaseInfoRec::Decode(raw, kVersion2).PackedMode);
}

TEST(DbFormatRecords, OrgDataRecordKeepsFillAndLinks)
{
    uint8_t raw[orgdata::kLen];
    TOrgDataRec fresh;
    fresh.Encode(raw);
    // A fresh record is filled with ff, so every link in it reads as -1, that is, none.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(raw), orgdata::kLen), QByteArray(orgdata::kLen, char(0xff)));

    TOrgDataRec rec;
    rec.ClassId = 3;
    rec.ClassRecNo = 9;
    rec.ParentRecNo = 0;
    rec.NextRecNo = 5;
    rec.RowState = 0x21;
    rec.ExtIndex = 2;
    rec.Id64 = 0x1122334455667788;
    rec.Encode(raw);
    const QByteArray bytes(reinterpret_cast<char*>(raw), orgdata::kLen);
    // The class id takes 2 bytes, then class record, parent and next sibling take 4 each. Further
    // on, bytes 23 and 24 belong to none of the values set above and keep the ff fill.
    EXPECT_EQ(bytes.mid(0, 14), QByteArray("\x03\x00\x09\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00", 14));
    EXPECT_EQ(bytes.mid(22, 5), QByteArray("\x21\xff\xff\x02\x00", 5));
    EXPECT_EQ(bytes.mid(31, 8), QByteArray("\x88\x77\x66\x55\x44\x33\x22\x11", 8));
    EXPECT_EQ(TOrgDataRec::Decode(raw), rec);
}

TEST(DbFormatMainFile, NewMainFileLayout)
{
    auto file = CreateMainFile(QString(), false, true);
    InitMainFileRecords(*file, 1, true);
    AddDataBlockStream(*file);
    EXPECT_EQ(file->Name(), QStringLiteral("DataSetWorkStream"));
    // Records run from 0 to 517: class slots below 500, the stream records at 500 to 509 and the
    // database information in the last one.
    EXPECT_EQ(file->Capacity(), 518);
    EXPECT_EQ(file->DataLength(), 174);
    EXPECT_TRUE(file->CapacityFixed());
    TFldDescs descs;
    ASSERT_TRUE(file->ReadFldDesc(descs));
    EXPECT_EQ(descs.at(0).FldName, QStringLiteral("ClassDefRec"));
    TSDSRecordStream* dataBlock = DataBlockStream(*file);
    EXPECT_EQ(dataBlock->DataLength(), 8192);
    EXPECT_TRUE(dataBlock->ChainedRec());
    EXPECT_FALSE(dataBlock->CapacityFixed());

    const TMainFileInfo info = ReadMainFileInfo(*file);
    EXPECT_EQ(info.Version, kCurrentVersion);
    EXPECT_EQ(info.Info.Settings, 1);
    EXPECT_EQ(info.StoredStreams, 10);
    for (int32_t value : info.OthersRecInfo)
        EXPECT_EQ(value, -1);
    EXPECT_EQ(ReadClassDirectory(*file).size(), 0u);
    // Record 517 holds the settings; the form is written with the first save.
    EXPECT_EQ(ReadRecord(*file, 517), QByteArray(1, 1) + QByteArray(173, 0));
    EXPECT_EQ(ReadRecord(*file, 509), QByteArray(104, 0) + QByteArray(4, char(0xff)) + QByteArray(66, 0));

    // Reopened, the second stream is found again.
    auto reopened = Open(Bytes(*file));
    CheckMainFile(*reopened);
    EXPECT_EQ(DataBlockStream(*reopened)->DataLength(), 8192);
    // A main file has exactly one DataBlock stream, so adding another to a reopened file is
    // refused.
    EXPECT_THROW(AddDataBlockStream(*reopened), Exception);
}

TEST(DbFormatMainFile, ClassDirectorySlotsAndLimits)
{
    auto file = CreateMainFile(QString(), false, true);
    EXPECT_EQ(FindFreeClassDefRec(*file), 0);
    TClassDefRec rec;
    rec.DefName = QStringLiteral("A");
    rec.ClassId = 2;
    WriteClassDefRec(*file, 0, rec);
    // Record 1 is left out on purpose of the gap: it must be offered as the next free slot, while
    // the directory skips it and still reports the second class with its true record number 2.
    rec.DefName = QStringLiteral("B");
    rec.ClassId = 1;
    WriteClassDefRec(*file, 2, rec);
    EXPECT_EQ(FindFreeClassDefRec(*file), 1);
    const auto directory = ReadClassDirectory(*file);
    ASSERT_EQ(directory.size(), 2u);
    EXPECT_EQ(directory[1].RecNo, 2);
    EXPECT_EQ(FindFreeClassId(directory), 3);

    // This overwrites records 0 and 2 as well, so all 500 slots and all ids from 1 to 500 are
    // taken and both searches run out.
    for (int recNo = 0; recNo < kMaxClassCount; ++recNo) {
        rec.DefName = QStringLiteral("C%1").arg(recNo);
        rec.ClassId = uint16_t(recNo + 1);
        WriteClassDefRec(*file, recNo, rec);
    }
    EXPECT_EQ(MessageOf<Exception>([&] { FindFreeClassDefRec(*file); }),
        QStringLiteral("Max Class count reached: 500 !"));
    EXPECT_EQ(MessageOf<Exception>([&] { FindFreeClassId(ReadClassDirectory(*file)); }),
        QStringLiteral("Max Class count reached: 500 !"));
}

TEST(DbFormatMainFile, DamagedDirectoryIsRefused)
{
    struct Case {
        const char* what;
        uint16_t id1, id2;
        const char* name2;
        uint8_t type2;
    };
    // Only the second record varies; the first is always class A. Writing accepts all of these, so
    // the checks belong to reading. An id of 0 next to a name is damage and not a free slot, and
    // class names clash regardless of letter case.
    const Case cases[] = {
        {"class id 0", 1, 0, "B", 0},
        {"class id above 500", 1, 501, "B", 0},
        {"class id twice", 7, 7, "B", 0},
        {"name twice, other case", 1, 2, "a", 0},
        {"unknown class type", 1, 2, "B", 9},
    };
    for (const Case& c : cases) {
        auto file = CreateMainFile(QString(), false, true);
        TClassDefRec rec;
        rec.DefName = QStringLiteral("A");
        rec.ClassId = c.id1;
        WriteClassDefRec(*file, 0, rec);
        rec.DefName = QString::fromLatin1(c.name2);
        rec.ClassId = c.id2;
        rec.SFClassType = c.type2;
        WriteClassDefRec(*file, 1, rec);
        const QString message = MessageOf<EDamagedDatabase>([&] { ReadClassDirectory(*file); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Damaged Database File:DataSetWorkStream!"))) << c.what;
    }
}

TEST(DbFormatMainFile, NewerOrForeignMainFileIsRefused)
{
    auto file = CreateMainFile(QString(), false, true);
    QByteArray newer = Bytes(*file);
    qToLittleEndian<int32_t>(0x41001, newer.data() + sfile_format::hdr::kVersion);
    EXPECT_EQ(MessageOf<Exception>([&] { CheckMainFile(*Open(newer)); }), NewerFileMessage());

    TFldDesc wide;
    // One byte more than the present 174 is enough to take the file for a newer one, even though
    // its version number is current.
    wide.DataSize = 175;
    auto wider = TSDSRecordFile::CreateNew(QString(), false, {wide}, false, false, false, 518, true, true);
    EXPECT_EQ(MessageOf<Exception>([&] { CheckMainFile(*wider); }), NewerFileMessage());

    // The right record length alone does not make a main file.
    auto notMain = MemoryFile({174});
    EXPECT_TRUE(
        MessageOf<EDamagedDatabase>([&] { CheckMainFile(*notMain); }).startsWith("Damaged Database File:"));
}

TEST(DbFormatMainFile, DataBlockStoresAndLoadsAStream)
{
    auto main = CreateMainFile(QString(), false, true);
    TSDSRecordStream* dataBlock = AddDataBlockStream(*main);
    auto stream = MemoryFile({43});
    for (int i = 0; i < 50; ++i)
        stream->Add(Record(43, i).constData());
    stream->Flush();
    TSStream temp(std::make_unique<TSMemoryFile>());
    // -1 says that there is no earlier blob to free. The scratch stream temp is handed to every
    // store and load in turn, so no call may rely on what the last one left in it.
    const int32_t ref = StoreToDataBlock(*dataBlock, *stream, -1, false, temp);
    // Storing again over the previous blob frees it: the stream does not grow.
    stream->Write(3, Record(43, 99).constData());
    stream->Flush();
    const int32_t count = dataBlock->Count();
    const int32_t ref2 = StoreToDataBlock(*dataBlock, *stream, ref, false, temp);
    EXPECT_EQ(dataBlock->Count(), count);

    auto loaded = LoadFromDataBlock(*dataBlock, ref2, QString(), true, true, temp);
    EXPECT_EQ(loaded->Count(), 50);
    EXPECT_EQ(ReadRecord(*loaded, 3), Record(43, 99));
    EXPECT_EQ(ReadRecord(*loaded, 49), Record(43, 49));

    // Neither a reference past the end nor -1 may come back as an empty stream; both are reported
    // as damage.
    EXPECT_THROW(LoadFromDataBlock(*dataBlock, 12345, QString(), true, true, temp), EDamagedDatabase);
    EXPECT_THROW(LoadFromDataBlock(*dataBlock, -1, QString(), true, true, temp), EDamagedDatabase);
}

TEST(DbFormatVersions, StoredStreamsByVersion)
{
    // The count tells the reader how many stream records to expect; the rest of the ten come out
    // as -1 in OthersRecInfo.
    EXPECT_EQ(StoredStreamCount(0x10000), 5);
    EXPECT_EQ(StoredStreamCount(0x20000), 6);
    EXPECT_EQ(StoredStreamCount(0x30000), 7);
    EXPECT_EQ(StoredStreamCount(0x40000), 7);
    EXPECT_EQ(StoredStreamCount(0x41000), 10);
}

TEST(DbFormatVersions, Version1FileOpensAndIsRaised)
{
    // Directory at records 3 - 4, 108-byte records (no class type, no key fields), five streams
    // at 512 - 516.
    const QByteArray bytes = GenerateOldMainFile(kVersion1, classdef::kPart1Len, 3,
        {{"Root", 1, 0, 0, ""}, {"Item", 2, 5, 0, ""}}, {10, 11, 12, 13, 14}, {0, 77, false, 0});
    // The classes move from records 3 and 4 to 0 and 1. A record of 108 bytes stops right before
    // the type at offset 108, so type and key fields arrive as not recorded and can later be
    // filled from the declared class.
    Opened o = OpenStored(bytes);
    EXPECT_EQ(o.info.Version, kVersion1);
    EXPECT_TRUE(o.info.Info.PackedMode); // byte 9 was 0, but old files are packed
    EXPECT_EQ(o.info.Info.Id64Seed, 77);
    EXPECT_EQ(o.info.OthersRecInfo, (std::array<int32_t, 10> {10, 11, 12, 13, 14, -1, -1, -1, -1, -1}));
    ASSERT_EQ(o.directory.size(), 2u);
    EXPECT_EQ(o.directory[0].RecNo, 0);
    EXPECT_EQ(o.directory[0].Rec.DefName, QStringLiteral("Root"));
    EXPECT_EQ(o.directory[1].Rec.RecInfo, 5);
    EXPECT_EQ(o.directory[1].Rec.FormatRecNo, -1);
    EXPECT_EQ(o.directory[1].Rec.SFClassType, classdef::kNotRecorded);
    EXPECT_TRUE(o.directory[1].Rec.KeyFieldsNotRecorded);
    EXPECT_EQ(ReadRecord(*o.file, 3).at(0), 0); // the old place is a free slot now

    // After the move: stream records at 500 - 509, 505 - 516 cleared but for the fresh ones.
    auto reread = ReadMainFileInfo(*o.file);
    EXPECT_EQ(o.file->Version(), kCurrentVersion);
    EXPECT_EQ(o.file->CreateVersion(), kVersion1); // kept: it decides how the blob streams are laid out
    EXPECT_EQ(reread.OthersRecInfo, (std::array<int32_t, 10> {10, 11, 12, 13, 14, -1, -1, -1, -1, -1}));
    for (int recNo = 510; recNo < 517; ++recNo)
        EXPECT_EQ(ReadRecord(*o.file, recNo), QByteArray(174, 0)) << recNo;
    // Widening the main records must carry the second stream along, with its blob still under the
    // old reference.
    EXPECT_EQ(ReadBlob(*DataBlockStream(*o.file), 0), QByteArray("old blob"));

    // Written back and opened again, nothing more is due.
    auto again = Open(Bytes(*o.file));
    CheckMainFile(*again);
    EXPECT_FALSE(MainFileNeedsUpgrade(*again));
    EXPECT_EQ(again->Version(), kCurrentVersion);
}

TEST(DbFormatVersions, Version2FileOpensWithSixStreams)
{
    // One byte more than version 0x10000 reaches the class type. The directory already starts at
    // record 0 and the streams at 500, so nothing moves and only the four missing stream records
    // are added.
    const QByteArray bytes = GenerateOldMainFile(kVersion2, classdef::kPart1Len + 1, 0,
        {{"Root", 4, 0, 1, ""}}, {20, 21, 22, 23, 24, 25}, {1, 500, false, 3});
    Opened o = OpenStored(bytes);
    EXPECT_EQ(o.info.StoredStreams, 6);
    EXPECT_TRUE(o.info.Info.PackedMode);
    EXPECT_EQ(o.info.Info.FTIndexInfoRec, 3);
    EXPECT_EQ(o.info.OthersRecInfo, (std::array<int32_t, 10> {20, 21, 22, 23, 24, 25, -1, -1, -1, -1}));
    ASSERT_EQ(o.directory.size(), 1u);
    EXPECT_EQ(o.directory[0].Rec.ClassId, 4);
    EXPECT_EQ(o.directory[0].Rec.FormatRecNo, 77); // only version 0x10000 resets it
    EXPECT_EQ(o.directory[0].Rec.SFClassType, 1); // stored: 109 bytes reach it
    EXPECT_TRUE(o.directory[0].Rec.KeyFieldsNotRecorded); // 65 bytes missing
    EXPECT_EQ(o.file->Version(), kCurrentVersion);
    EXPECT_EQ(ReadMainFileInfo(*o.file).OthersRecInfo[6], -1);
}

TEST(DbFormatVersions, UpgradeDefaultsFollowTheMissingBytes)
{
    EXPECT_EQ(ClassDefRecUpgradeDefaults(174).size(), 0u);
    // The defaults are the missing bytes in order, so an index counts from the old length. From
    // 108, index 0 is the type at offset 108 and index 2 is offset 110, the first text byte of the
    // key fields. From 109 that same byte is index 1, behind a length of 0. An empty text followed
    // by 255 is thus the mark for key fields that were not recorded.
    const auto short108 = ClassDefRecUpgradeDefaults(108); // 66 missing: both markers
    EXPECT_EQ(short108[0], 255);
    EXPECT_EQ(short108[2], 255);
    const auto short109 = ClassDefRecUpgradeDefaults(109); // 65 missing: key fields only
    EXPECT_EQ(short109[0], 0);
    EXPECT_EQ(short109[1], 255);
    const auto short110 = ClassDefRecUpgradeDefaults(110); // 64 missing: none
    EXPECT_EQ(std::count(short110.begin(), short110.end(), 255), 0);

    const auto org39 = OrgDataUpgradeDefaults(39);
    // The four bytes missing from 39 are the format link, which must become -1. With 40 bytes the
    // link is partly present and the rest is filled with zeros.
    EXPECT_EQ(org39, (std::vector<uint8_t> {0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(OrgDataUpgradeDefaults(40), std::vector<uint8_t>(3, 0));
}

TEST(DbFormatVersions, OrgDataRecordSizeRules)
{
    auto current = MemoryFile({43});
    // False means that no upgrade is due, so read-only opening passes. A longer record is refused
    // even for writing, and a shorter one only when the file is read-only.
    EXPECT_FALSE(CheckOrgDataRecordSize(*current, true));
    auto newer = MemoryFile({44});
    EXPECT_EQ(MessageOf<Exception>([&] { CheckOrgDataRecordSize(*newer, false); }), NewerFileMessage());
    auto older = MemoryFile({39});
    EXPECT_EQ(MessageOf<Exception>([&] { CheckOrgDataRecordSize(*older, true); }), ReadOnlyUpgradeMessage());
    ASSERT_TRUE(CheckOrgDataRecordSize(*older, false));
    QByteArray old(39, 0);
    qToLittleEndian<int32_t>(-1, old.data() + orgdata::kParentRecNo);
    qToLittleEndian<int64_t>(4242, old.data() + orgdata::kId64);
    older->Add(old.constData());
    older->Flush();
    auto upgraded = UpgradeOrgData(*older, QString(), false, true);
    // The old 39 bytes are kept at their offsets and four bytes of ff are appended, which read as
    // a format link of -1.
    EXPECT_EQ(upgraded->DataLength(), 43);
    const TOrgDataRec rec = ReadOrgDataRec(*upgraded, 0);
    EXPECT_EQ(rec.Id64, 4242);
    EXPECT_EQ(rec.ParentRecNo, -1);
    EXPECT_EQ(rec.FormatRecNo, -1);
}

TEST(DbFormatVersions, LargeOrgDataWarnsThroughTheSink)
{
    // The collector is not passed to anything; while it exists it receives the diagnostics. The
    // limit itself is still allowed, and the warning starts one record above it.
    platform::CollectingDiagnostics diagnostics;
    EXPECT_FALSE(WarnLargeOrgData(kLargeOrgDataCount));
    EXPECT_TRUE(diagnostics.entries.empty());
    EXPECT_TRUE(WarnLargeOrgData(kLargeOrgDataCount + 1));
    ASSERT_EQ(diagnostics.entries.size(), 1u);
    EXPECT_EQ(diagnostics.entries[0].level, platform::DiagLevel::Warning);
    EXPECT_EQ(diagnostics.entries[0].text,
        QStringLiteral(
            "警告：数据库记录数过大，建议分割文件操作！继续增加数据库记录可能导致不可预料的错误！！！"));
}
