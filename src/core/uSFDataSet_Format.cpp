// Main-file records, version rules and upgrades, OrgData records and the DataBlock sub-stream;
// see uSFDataSet_Format.h and doc/formats/database-file.md.
#include "uSFDataSet_Format.h"

#include "uAnsiCodec.h"
#include "uDiagnostics.h"

#include <QSet>
#include <QtEndian>
#include <cstring>

using namespace sfdb_format;

namespace {

// T fixes how many bytes are read, so the caller has to name the stored width. Qt's pointer
// overload accepts unaligned addresses, which packed record offsets need.
template <class T> T getLE(const uint8_t* p)
{
    return qFromLittleEndian<T>(p);
}

// The type of the value decides how many bytes are written. A bare literal would be an int, so
// callers passing -1 spell out int32_t to keep the width visible.
template <class T> void putLE(uint8_t* p, T value)
{
    qToLittleEndian(value, p);
}

// A length byte followed by up to maxBytes ANSI bytes; a length above maxBytes is clamped.
QString readLengthPrefixed(const uint8_t* p, int maxBytes)
{
    // The clamp keeps a wrong length byte from running into the next field: with maxBytes 32 and a
    // stored length of 200, only 32 bytes are decoded.
    const int n = std::min<int>(p[0], maxBytes);
    return platform::AnsiCodec::decode(QByteArrayView(reinterpret_cast<const char*>(p + 1), n));
}

// The field needs maxBytes + 1 bytes at p. Text is cut before it is encoded, so a multi-byte
// character is not split. Bytes after the text are left alone; the Encode methods zero the whole
// record first.
void writeLengthPrefixed(uint8_t* p, const QString& text, int maxBytes)
{
    const QByteArray bytes
        = platform::AnsiCodec::encode(platform::AnsiCodec::truncateToBytes(text, maxBytes));
    p[0] = uint8_t(bytes.size());
    std::memcpy(p + 1, bytes.constData(), size_t(bytes.size()));
}

using TRawRecord = std::array<uint8_t, kClassDefRecLen>;

// The buffer is 174 bytes, so the stream's records may not be longer. With shorter records the
// tail stays zero. A deleted slot raises, because this Read has no deleted flag to report it
// through.
TRawRecord readRaw(TSDSRecordStream& mainFile, int recNo)
{
    TRawRecord raw {};
    mainFile.Read(recNo, raw.data());
    return raw;
}

void writeRaw(TSDSRecordStream& mainFile, int recNo, const TRawRecord& raw)
{
    mainFile.Write(recNo, raw.data());
}

// Marked noreturn so that the two search functions can end in this call without returning a value.
[[noreturn]] void maxClassCountReached()
{
    throw Exception(QStringLiteral("Max Class count reached: %1 !").arg(kMaxClassCount));
}

// Describes a whole record as one field of `size` bytes. The record file therefore knows nothing
// of the inner layout, which only the Encode and Decode methods handle.
TFldDescs singleDesc(const char* name, uint16_t size)
{
    TFldDesc desc;
    desc.FldName = QString::fromLatin1(name);
    desc.DataSize = size;
    return {desc};
}

// Resets a scratch stream between uses, so that bytes of an earlier, longer blob cannot trail the
// next one.
void emptyStream(TSStream& stream)
{
    stream.SetSize(0);
    stream.Seek(0);
}

} // namespace

EDamagedDatabase::EDamagedDatabase(const QString& streamName, const QString& detail)
    : Exception(QStringLiteral("Damaged Database File:") + streamName + QStringLiteral("!\r") + detail
        + kCorruptSuffix)
{
}

// Tells the user that a database file of a higher version cannot be opened and that the software
// should be upgraded. The main-file check and the OrgData check share this text.
QString sfdb_format::NewerFileMessage()
{
    return QStringLiteral("不能打开高版本的数据库文件，请升级软件！");
}

// Tells the user that a database file needing an upgrade cannot be opened read-only.
QString sfdb_format::ReadOnlyUpgradeMessage()
{
    return QStringLiteral("不能只读打开一个需要升级的数据库文件。");
}

// The heading says that the file format is not recognised and the software may need an upgrade;
// the problem text follows after two carriage returns.
void sfdb_format::RaiseUnRecognized(const QString& problem)
{
    throw EUnRecognized(QStringLiteral("文件格式不可识别，软件可能需要升级！\r\r") + problem);
}

// ---- records

TClassDefRec TClassDefRec::Decode(const uint8_t* in)
{
    TClassDefRec rec;
    rec.DefName = readLengthPrefixed(in + classdef::kDefName, classdef::kNameBytes);
    rec.Caption = readLengthPrefixed(in + classdef::kCaption, classdef::kCaptionBytes);
    rec.ClassId = getLE<uint16_t>(in + classdef::kClassId);
    rec.FormatRecNo = getLE<int32_t>(in + classdef::kFormatRecNo);
    rec.RecInfo = getLE<int32_t>(in + classdef::kRecInfo);
    rec.SFClassType = in[classdef::kSFClassType];
    // The mark sits in the first character of KeyFields, not in its length byte, so it is tested
    // before the field is decoded as text. KeyFields then stays empty and the flag tells "not
    // recorded" from "no key fields".
    rec.KeyFieldsNotRecorded = in[classdef::kKeyFieldsFirstChar] == classdef::kNotRecorded;
    if (!rec.KeyFieldsNotRecorded)
        rec.KeyFields = readLengthPrefixed(in + classdef::kKeyFields, classdef::kKeyFieldsBytes);
    return rec;
}

void TClassDefRec::Encode(uint8_t* out) const
{
    // Clearing first gives unused bytes and the tails of short names a fixed value. It also leaves
    // the KeyFields length byte at 0 when only the "not recorded" mark is written below.
    std::memset(out, 0, kClassDefRecLen);
    writeLengthPrefixed(out + classdef::kDefName, DefName, classdef::kNameBytes);
    writeLengthPrefixed(out + classdef::kCaption, Caption, classdef::kCaptionBytes);
    putLE(out + classdef::kClassId, ClassId);
    putLE(out + classdef::kFormatRecNo, FormatRecNo);
    putLE(out + classdef::kRecInfo, RecInfo);
    out[classdef::kSFClassType] = SFClassType;
    if (KeyFieldsNotRecorded)
        out[classdef::kKeyFieldsFirstChar] = classdef::kNotRecorded;
    else
        writeLengthPrefixed(out + classdef::kKeyFields, KeyFields, classdef::kKeyFieldsBytes);
}

// The version is needed because files up to kVersion2 do not store the packed mode: they count as
// packed whatever the byte holds. Later versions take any non-zero byte as packed.
TDatabaseInfoRec TDatabaseInfoRec::Decode(const uint8_t* in, int32_t version)
{
    TDatabaseInfoRec rec;
    rec.Settings = in[info::kSettingData];
    rec.Id64Seed = getLE<int64_t>(in + info::kId64Seed);
    rec.PackedMode = version <= kVersion2 || in[info::kPackedMode] != 0;
    rec.FTIndexInfoRec = getLE<int32_t>(in + info::kFTIndexInfoRec);
    return rec;
}

// Writes the packed mode explicitly whatever the file's version, which is what
// RaiseMainFileVersion relies on.
void TDatabaseInfoRec::Encode(uint8_t* out) const
{
    std::memset(out, 0, kClassDefRecLen);
    out[info::kSettingData] = Settings;
    putLE(out + info::kId64Seed, Id64Seed);
    out[info::kPackedMode] = PackedMode ? 1 : 0;
    putLE(out + info::kFTIndexInfoRec, FTIndexInfoRec);
}

TOrgDataRec TOrgDataRec::Decode(const uint8_t* in)
{
    TOrgDataRec rec;
    rec.ClassId = getLE<uint16_t>(in + orgdata::kClassId);
    rec.ClassRecNo = getLE<int32_t>(in + orgdata::kClassRecNo);
    rec.ParentRecNo = getLE<int32_t>(in + orgdata::kParentRecNo);
    rec.NextRecNo = getLE<int32_t>(in + orgdata::kNextRecNo);
    rec.FirstChildRecNo = getLE<int32_t>(in + orgdata::kFirstChildRecNo);
    rec.FirstAggRecNo = getLE<int32_t>(in + orgdata::kFirstAggRecNo);
    rec.RowState = in[orgdata::kRowState];
    // The two spare bytes are carried through Decode and Encode, so rewriting a row keeps what was
    // stored there.
    rec.Unused = {in[orgdata::kUnused], in[orgdata::kUnused + 1]};
    rec.ExtIndex = getLE<int16_t>(in + orgdata::kExtIndex);
    rec.HashItemRecNo = getLE<int32_t>(in + orgdata::kHashItemRecNo);
    rec.Id64 = getLE<int64_t>(in + orgdata::kId64);
    rec.FormatRecNo = getLE<int32_t>(in + orgdata::kFormatRecNo);
    return rec;
}

void TOrgDataRec::Encode(uint8_t* out) const
{
    // The fill is laid down before the fields, so a byte that no field covers has the fill value
    // rather than stack contents.
    std::memset(out, orgdata::kFill, orgdata::kLen);
    putLE(out + orgdata::kClassId, ClassId);
    putLE(out + orgdata::kClassRecNo, ClassRecNo);
    putLE(out + orgdata::kParentRecNo, ParentRecNo);
    putLE(out + orgdata::kNextRecNo, NextRecNo);
    putLE(out + orgdata::kFirstChildRecNo, FirstChildRecNo);
    putLE(out + orgdata::kFirstAggRecNo, FirstAggRecNo);
    out[orgdata::kRowState] = RowState;
    out[orgdata::kUnused] = Unused[0];
    out[orgdata::kUnused + 1] = Unused[1];
    putLE(out + orgdata::kExtIndex, ExtIndex);
    putLE(out + orgdata::kHashItemRecNo, HashItemRecNo);
    putLE(out + orgdata::kId64, Id64);
    putLE(out + orgdata::kFormatRecNo, FormatRecNo);
}

// ---- descriptors and creation

TFldDescs sfdb_format::MainFileDescs()
{
    return singleDesc(kClassDefRecName, kClassDefRecLen);
}

TFldDescs sfdb_format::DataBlockDescs()
{
    return singleDesc(kDataBlockName, kDataBlockLen);
}

TFldDescs sfdb_format::OthersStreamDescs(TOthersRecFileEnum n)
{
    const TOthersStreamDef& def = kOthersStreams[n];
    return singleDesc(def.FldName, def.RecordLen);
}

// Indexing depends on the version the main file was created with, not its current one, so raising
// the version number does not change the answer for an existing file.
bool sfdb_format::OthersStreamIndexed(TOthersRecFileEnum n, int32_t createVersion)
{
    return kOthersStreams[n].IndexedFromV3 && createVersion >= kIndexedBlobVersion;
}

// The link rule comes from the stream table. UnlessIndexed makes chaining the exact opposite of
// indexing for that stream, while UnlessMemory looks only at where the stream lives.
bool sfdb_format::OthersStreamChained(TOthersRecFileEnum n, int32_t createVersion, bool inMemory)
{
    switch (kOthersStreams[n].Chained) {
    case TLinkRule::Never:
        return false;
    case TLinkRule::Always:
        return true;
    case TLinkRule::UnlessIndexed:
        return !OthersStreamIndexed(n, createVersion);
    case TLinkRule::UnlessMemory:
        return !inMemory;
    }
    // Reached only for a value outside the cases above; such a stream counts as not chained.
    return false;
}

std::unique_ptr<TSDSRecordFile> sfdb_format::CreateMainFile(
    const QString& fileName, bool delOnClose, bool inMemory)
{
    // The shape set here, unchained, unindexed and with a fixed capacity of 518, is the one
    // CheckMainFile demands on opening. Change both together.
    auto file = TSDSRecordFile::CreateNew(
        fileName, delOnClose, MainFileDescs(), false, false, false, kMainCapacity, true, inMemory);
    file->SetName(QString::fromLatin1(kMainStreamName));
    return file;
}

std::unique_ptr<TSDSRecordFile> sfdb_format::CreateMainFileOn(std::unique_ptr<TSStream> byteStream)
{
    auto file = TSDSRecordFile::CreateNewOn(
        std::move(byteStream), QString(), MainFileDescs(), false, false, false, kMainCapacity, true);
    file->SetName(QString::fromLatin1(kMainStreamName));
    return file;
}

TSDSRecordStream* sfdb_format::AddDataBlockStream(TSDSRecordFile& mainFile)
{
    // The count includes the main record stream itself, so 1 means no DataBlock yet and the new
    // stream becomes sub-kind 1, where DataBlockStream looks for it.
    if (mainFile.SubKindCount() > 1)
        throw Exception(QStringLiteral("DataBlock Stream Exist!"));
    TSDSRecordStream* dataBlock
        = mainFile.CreateNextKindRecordStream(DataBlockDescs(), false, true, false, 0);
    dataBlock->SetName(QString::fromLatin1(kDataBlockName));
    return dataBlock;
}

TSDSRecordStream* sfdb_format::DataBlockStream(TSDSRecordFile& mainFile)
{
    if (mainFile.SubKindCount() < 2)
        throw EDamagedDatabase(QString::fromLatin1(kMainStreamName), QStringLiteral("No DataBlock stream."));
    TSDSRecordStream* dataBlock = mainFile.GetSubKindRecordStream(1);
    // Blobs run over chained records of a fixed length, so a stream of another shape is refused
    // before any reference is followed.
    if (dataBlock->DataLength() != kDataBlockLen || !dataBlock->ChainedRec())
        throw EDamagedDatabase(QString::fromLatin1(kMainStreamName), QStringLiteral("Bad DataBlock stream."));
    dataBlock->SetName(QString::fromLatin1(kDataBlockName));
    return dataBlock;
}

// All 518 records are written first, which leaves no slot unset for later reads by number. The
// information records and record 517 are then laid over the zeros.
void sfdb_format::InitMainFileRecords(TSDSRecordFile& mainFile, uint8_t settings, bool packed)
{
    const TRawRecord zeros {};
    for (int recNo = 0; recNo < kMainCapacity; ++recNo)
        writeRaw(mainFile, recNo, zeros);
    for (int n = 0; n < kOthersStreamCount; ++n)
        WriteStreamInfo(mainFile, TOthersRecFileEnum(n), FreshRecInfo(packed));
    // Only the settings byte is filled. `packed` reaches the information records but not this one,
    // so the packed byte stays 0 until WriteDatabaseInfo stores the mode.
    TRawRecord info {};
    info[info::kSettingData] = settings;
    writeRaw(mainFile, kDatabaseInfoRec, info);
}

// ---- version rules

void sfdb_format::CheckMainFile(TSDSRecordFile& mainFile)
{
    mainFile.SetName(QString::fromLatin1(kMainStreamName));
    // The "newer" test comes before the shape test, because a later format may have longer records
    // and should ask for an upgrade of the software, not be reported as damaged.
    if (mainFile.Version() > kCurrentVersion || mainFile.DataLength() > kClassDefRecLen)
        throw Exception(NewerFileMessage());
    if (!mainFile.CapacityFixed() || mainFile.Capacity() != kMainCapacity || mainFile.ChainedRec()
        || mainFile.Indexed() || mainFile.DataLength() < kKeyFieldsMissingThreshold)
        throw EDamagedDatabase(
            QString::fromLatin1(kMainStreamName), QStringLiteral("Not a database main file."));
}

bool sfdb_format::MainFileNeedsUpgrade(const TSDSRecordFile& mainFile)
{
    return mainFile.DataLength() < kClassDefRecLen;
}

// The result holds just the bytes after storedLen, so a field's index in it is its record offset
// minus storedLen. A full 174-byte record yields an empty vector.
std::vector<uint8_t> sfdb_format::ClassDefRecUpgradeDefaults(int storedLen)
{
    const int missing = kClassDefRecLen - storedLen;
    std::vector<uint8_t> defaults(size_t(std::max(missing, 0)), 0);
    if (missing > kClassTypeMissingThreshold)
        defaults[size_t(classdef::kSFClassType - storedLen)] = classdef::kNotRecorded;
    if (missing > kKeyFieldsMissingThreshold)
        defaults[size_t(classdef::kKeyFieldsFirstChar - storedLen)] = classdef::kNotRecorded;
    return defaults;
}

// Builds a full-length image, copies it to the target, restores the old header values and then
// appends the DataBlock bytes. The result is checked again before it is handed over.
std::unique_ptr<TSDSRecordFile> sfdb_format::UpgradeMainFile(
    TSDSRecordFile& oldFile, const QString& newFileName, bool inMemory)
{
    // This check bounds storedLen to 174, so below the stored bytes plus the defaults fill one raw
    // record exactly: 174 - storedLen bytes follow storedLen bytes.
    CheckMainFile(oldFile);
    const int storedLen = oldFile.DataLength();
    const std::vector<uint8_t> defaults = ClassDefRecUpgradeDefaults(storedLen);

    // The new image is built in memory (518 records), then the DataBlock stream's bytes follow
    // it unchanged: a stream's slots are placed relative to its own header.
    auto image = CreateMainFile(QString(), false, true);
    std::vector<uint8_t> stored(static_cast<size_t>(storedLen));
    TRawRecord raw;
    for (int recNo = 0; recNo < kMainCapacity; ++recNo) {
        bool deleted = false;
        try {
            oldFile.Read(recNo, stored.data(), deleted);
        } catch (const EArrayException&) {
            // A deleted slot is tolerated so that one free record does not stop the upgrade; any
            // other read error goes to the caller.
            if (!deleted)
                throw;
        }
        std::memcpy(raw.data(), stored.data(), stored.size());
        std::memcpy(raw.data() + storedLen, defaults.data(), defaults.size());
        writeRaw(*image, recNo, raw);
    }
    auto target = inMemory ? TSStream::CreateMemory() : TExtFileStream::CreateDeleteOnCloseFile(newFileName);
    image->CopyStreamTo(*target, -1);
    uint8_t header[4];
    // The value is laid out little-endian and only its first `width` bytes are written, so width 2
    // stores the low half, as the custom version needs.
    auto patch = [&](int offset, int32_t value, int width) {
        putLE(header, value);
        target->File().writeAllAt(offset, header, width);
    };
    // The fresh image carries its own version numbers. The old ones must come back because
    // StoredStreamCount, ReadDatabaseInfo and the version 1 moves still depend on them; this step
    // changes the record size, not the version.
    patch(sfile_format::hdr::kVersion, oldFile.Version(), 4);
    patch(sfile_format::hdr::kCreateVersion, oldFile.CreateVersion(), 4);
    patch(sfile_format::hdr::kCustomId, oldFile.CustomId(), 4);
    patch(sfile_format::hdr::kCustomVersion, oldFile.CustomVersion(), 2);
    if (oldFile.SubKindCount() > 1)
        oldFile.CopyStreamTo(*target, 1);
    auto upgraded = TSDSRecordFile::CreateOpenFromStream(*target, newFileName, false, {}, inMemory);
    CheckMainFile(*upgraded);
    return upgraded;
}

// The first two versions are matched exactly. Any other value up to kVersion4 gets the third
// count, and later ones have the full set.
int sfdb_format::StoredStreamCount(int32_t version)
{
    if (version == kVersion1)
        return kV1StreamInfoCount;
    if (version == kVersion2)
        return kV2StreamInfoCount;
    if (version <= kVersion4)
        return kV4StreamInfoCount;
    return kOthersStreamCount;
}

// Record 517 is read first because the packed mode decides the value of streams the version lacks.
// A 0x20000 file, for example, stores six streams and counts as packed, so entries 6 to 9 become
// -1.
TMainFileInfo sfdb_format::ReadMainFileInfo(TSDSRecordFile& mainFile)
{
    TMainFileInfo result;
    result.Version = mainFile.Version();
    result.Info = ReadDatabaseInfo(mainFile, result.Version);
    result.StoredStreams = StoredStreamCount(result.Version);
    // Version 1 keeps these records at 512, so such a file must be read before
    // MoveVersion1StreamInfo copies them down and zeroes their old place.
    const int first = result.Version == kVersion1 ? kV1FirstStreamInfoRec : kFirstStreamInfoRec;
    const bool packed = result.Info.PackedMode;
    // -1 and 0 both mean "nothing stored yet" (a new file carries its form only from its first save).
    for (int n = 0; n < kOthersStreamCount; ++n) {
        if (n >= result.StoredStreams) {
            result.OthersRecInfo[size_t(n)] = FreshRecInfo(packed);
            continue;
        }
        // The raw record is a temporary that lives to the end of this statement; getLE returns a
        // copy of the number, so nothing points into it afterwards.
        const int32_t value = getLE<int32_t>(readRaw(mainFile, first + n).data() + info::kRecInfo);
        // FreshRecInfo(true) is -1, the lowest legal value, so -2 and below are taken as damage in
        // packed and unpacked files alike.
        if (value < FreshRecInfo(true))
            throw EDamagedDatabase(QString::fromLatin1(kMainStreamName),
                QStringLiteral("Bad information record of stream %1.")
                    .arg(QLatin1String(kOthersStreams[n].StreamName)));
        result.OthersRecInfo[size_t(n)] = value;
    }
    return result;
}

// Must run before MoveVersion1StreamInfo. The old directory reaches up to record 511, and the
// zeroing at the end here would wipe information records already copied to 500 - 504.
void sfdb_format::MoveVersion1Directory(TSDSRecordFile& mainFile)
{
    const TRawRecord zeros {};
    int freeSlots = 0;
    for (int recNo = 0; recNo < mainFile.Capacity(); ++recNo) {
        bool deleted = false;
        try {
            // The contents go to a throwaway buffer; only whether the slot is deleted matters in
            // this pass.
            mainFile.Read(recNo, std::array<uint8_t, kClassDefRecLen> {}.data(), deleted);
        } catch (const EArrayException&) {
            if (!deleted)
                throw;
            ++freeSlots;
        }
    }
    // One Add for each hole counted above fills the free slots with zero records, so the plain
    // reads below do not stop at a deleted one.
    for (int i = 0; i < freeSlots; ++i)
        mainFile.Add(zeros.data());
    // Keeping the end value means no named record was found. The copy loop then does nothing and
    // the last loop zeroes the whole range.
    int first = kV1DirectoryEnd;
    for (int recNo = 0; recNo < kV1DirectoryEnd && first == kV1DirectoryEnd; ++recNo) {
        if (readRaw(mainFile, recNo)[classdef::kDefName] != 0)
            first = recNo;
    }
    // Going upwards is essential, since source and target ranges can overlap: the target is never
    // above the source, so a record is read before it can be overwritten.
    for (int recNo = first; recNo < kV1DirectoryEnd; ++recNo) {
        TRawRecord raw = readRaw(mainFile, recNo);
        // Old format record numbers are dropped; -1 is also the default of TClassDefRec.
        putLE<int32_t>(raw.data() + classdef::kFormatRecNo, -1);
        writeRaw(mainFile, recNo - first, raw);
    }
    // Clears what the move left behind. With the first name in record 509, records 509 - 511 go to
    // 0 - 2 and this loop zeroes 3 - 511. With first 0 nothing is left to clear.
    for (int recNo = kV1DirectoryEnd - first; recNo < kV1DirectoryEnd; ++recNo)
        writeRaw(mainFile, recNo, zeros);
}

void sfdb_format::MoveVersion1StreamInfo(TSDSRecordFile& mainFile)
{
    for (int n = 0; n < kV1StreamInfoCount; ++n)
        writeRaw(mainFile, kFirstStreamInfoRec + n, readRaw(mainFile, kV1FirstStreamInfoRec + n));
    const TRawRecord zeros {};
    // Stops short of record 517, which keeps its place in all versions. The zeros read later as
    // "nothing stored yet" for the streams version 1 did not have.
    for (int recNo = kFirstStreamInfoRec + kV1StreamInfoCount; recNo < kDatabaseInfoRec; ++recNo)
        writeRaw(mainFile, recNo, zeros);
}

void sfdb_format::RaiseMainFileVersion(TSDSRecordFile& mainFile)
{
    if (mainFile.ReadOnly() || mainFile.Version() >= kCurrentVersion)
        return;
    // Files up to 0x20000 were packed without saying so; from now on record 517 must say it.
    if (mainFile.Version() <= kVersion2) {
        // Reading with the old version yields PackedMode true, and writing it back stores the
        // mark. This has to precede UpgradeVersionNo: under the new number the unset byte would be
        // read as unpacked.
        TDatabaseInfoRec info = ReadDatabaseInfo(mainFile, mainFile.Version());
        WriteDatabaseInfo(mainFile, info);
    }
    mainFile.UpgradeVersionNo();
}

// ---- main-file records

TClassDefRec sfdb_format::ReadClassDefRec(TSDSRecordStream& mainFile, int recNo)
{
    return TClassDefRec::Decode(readRaw(mainFile, recNo).data());
}

void sfdb_format::WriteClassDefRec(TSDSRecordStream& mainFile, int recNo, const TClassDefRec& rec)
{
    TRawRecord raw;
    rec.Encode(raw.data());
    writeRaw(mainFile, recNo, raw);
}

TDatabaseInfoRec sfdb_format::ReadDatabaseInfo(TSDSRecordStream& mainFile, int32_t version)
{
    return TDatabaseInfoRec::Decode(readRaw(mainFile, kDatabaseInfoRec).data(), version);
}

void sfdb_format::WriteDatabaseInfo(TSDSRecordStream& mainFile, const TDatabaseInfoRec& info)
{
    TRawRecord raw;
    info.Encode(raw.data());
    writeRaw(mainFile, kDatabaseInfoRec, raw);
}

void sfdb_format::WriteStreamInfo(TSDSRecordStream& mainFile, TOthersRecFileEnum n, int32_t recInfo)
{
    // The record is replaced as a whole, so anything else stored in it becomes zero.
    TRawRecord raw {};
    putLE(raw.data() + info::kRecInfo, recInfo);
    writeRaw(mainFile, kFirstStreamInfoRec + n, raw);
}

// Entries come back in record order, each with its record number, since free slots are skipped and
// the index in the vector need not match the record.
std::vector<TStoredClass> sfdb_format::ReadClassDirectory(TSDSRecordStream& mainFile)
{
    std::vector<TStoredClass> classes;
    QSet<uint16_t> ids;
    QSet<QString> names;
    for (int recNo = 0; recNo < kMaxClassCount; ++recNo) {
        const TRawRecord raw = readRaw(mainFile, recNo);
        // A zero length byte in the name marks a free slot, so its remaining bytes are not
        // validated.
        if (raw[classdef::kDefName] == 0)
            continue;
        TStoredClass stored {recNo, TClassDefRec::Decode(raw.data())};
        const TClassDefRec& rec = stored.Rec;
        // The "not recorded" mark must pass too, because a main file upgraded from shorter records
        // carries it in place of a class type.
        const bool typeKnown = rec.SFClassType <= classdef::kClassTypeIndependentor
            || rec.SFClassType == classdef::kNotRecorded;
        // Names are compared in lower case, so "Order" and "ORDER" in two records count as a
        // duplicate.
        if (rec.ClassId < 1 || rec.ClassId > kMaxClassCount || ids.contains(rec.ClassId)
            || names.contains(rec.DefName.toLower()) || !typeKnown)
            throw EDamagedDatabase(QString::fromLatin1(kMainStreamName),
                QStringLiteral("Bad class directory record %1 (%2, ClassId %3).")
                    .arg(recNo)
                    .arg(rec.DefName)
                    .arg(rec.ClassId));
        ids.insert(rec.ClassId);
        names.insert(rec.DefName.toLower());
        classes.push_back(std::move(stored));
    }
    return classes;
}

// Searches by name length alone, the same test ReadClassDirectory uses. The slot is not reserved:
// until a named record is written there, the next call returns it again.
int sfdb_format::FindFreeClassDefRec(TSDSRecordStream& mainFile)
{
    for (int recNo = 0; recNo < kMaxClassCount; ++recNo) {
        if (readRaw(mainFile, recNo)[classdef::kDefName] == 0)
            return recNo;
    }
    maxClassCountReached();
}

uint16_t sfdb_format::FindFreeClassId(const std::vector<TStoredClass>& used)
{
    // One extra element lets an id serve directly as the index; element 0 is unused because ids
    // start at 1.
    std::vector<bool> taken(kMaxClassCount + 1, false);
    for (const TStoredClass& stored : used) {
        // An id outside 1 - 500 is skipped here, as it would index past the vector and cannot
        // collide with a result.
        if (stored.Rec.ClassId >= 1 && stored.Rec.ClassId <= kMaxClassCount)
            taken[stored.Rec.ClassId] = true;
    }
    for (uint16_t id = 1; id <= kMaxClassCount; ++id) {
        if (!taken[id])
            return id;
    }
    maxClassCountReached();
}

// ---- OrgData

TOrgDataRec sfdb_format::ReadOrgDataRec(TSDSRecordStream& orgData, int32_t recNo)
{
    // The buffer below holds exactly one full record, so the size is checked before reading;
    // streams with shorter records have to go through UpgradeOrgData first.
    if (orgData.DataLength() != orgdata::kLen)
        throw EDamagedDatabase(orgData.Name(), QStringLiteral("Bad OrgData record size."));
    if (recNo < 0 || recNo >= orgData.Capacity())
        throw EDamagedDatabase(orgData.Name(), QStringLiteral("Row link %1 out of range.").arg(recNo));
    uint8_t raw[orgdata::kLen];
    bool deleted = false;
    try {
        orgData.Read(recNo, raw, deleted);
    } catch (const EArrayException&) {
        // The flag tells a free slot from other read failures: a link to a free slot is reported
        // as damage with its number, anything else is passed on unchanged.
        if (!deleted)
            throw;
        throw EDamagedDatabase(
            orgData.Name(), QStringLiteral("Row link %1 names a deleted record.").arg(recNo));
    }
    return TOrgDataRec::Decode(raw);
}

int32_t sfdb_format::AddOrgDataRec(TSDSRecordStream& orgData, const TOrgDataRec& rec)
{
    uint8_t raw[orgdata::kLen];
    rec.Encode(raw);
    return orgData.Add(raw);
}

void sfdb_format::WriteOrgDataRec(TSDSRecordStream& orgData, int32_t recNo, const TOrgDataRec& rec)
{
    uint8_t raw[orgdata::kLen];
    rec.Encode(raw);
    orgData.Write(recNo, raw);
}

std::vector<uint8_t> sfdb_format::OrgDataUpgradeDefaults(int storedLen)
{
    const int missing = orgdata::kLen - storedLen;
    std::vector<uint8_t> defaults(size_t(std::max(missing, 0)), 0);
    // A missing FormatRecNo becomes -1, the default of TOrgDataRec, because 0 would look like a
    // record number. For 39-byte records the field starts at index 0 of the defaults.
    if (missing > orgdata::kFormatDefaultMissing)
        putLE<int32_t>(defaults.data() + (orgdata::kFormatRecNo - storedLen), -1);
    return defaults;
}

// The order of the tests decides the message: newer first, then the read-only refusal, and only
// then the lower limit. A read-only unpacked database with too short records therefore gets the
// read-only message.
bool sfdb_format::CheckOrgDataRecordSize(const TSDSRecordStream& orgData, bool readOnlyUnpacked)
{
    if (orgData.DataLength() > orgdata::kLen)
        throw Exception(NewerFileMessage());
    if (orgData.DataLength() == orgdata::kLen)
        return false;
    if (readOnlyUnpacked)
        throw Exception(ReadOnlyUpgradeMessage());
    // Rows before the first upgrade still had their links and Id64 (the first 39 bytes).
    if (orgData.DataLength() < orgdata::kFormatRecNo)
        throw EDamagedDatabase(orgData.Name(), QStringLiteral("Bad OrgData record size."));
    return true;
}

std::unique_ptr<TSDSRecordFile> sfdb_format::NewBucketStream(TOthersRecFileEnum n, int32_t buckets)
{
    auto stream = TSDSRecordFile::CreateNew(
        QString(), false, OthersStreamDescs(n), false, false, false, 0, false, true);
    // Four 0xFF bytes are -1 as a 32-bit number, the empty mark of a bucket. This fits only
    // streams whose records are four bytes long.
    const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (int32_t i = 0; i < buckets; ++i)
        stream->Add(none);
    stream->SetName(QString::fromLatin1(kOthersStreams[n].StreamName));
    return stream;
}

std::unique_ptr<TSDSRecordFile> sfdb_format::SettleOthersStream(
    std::unique_ptr<TSDSRecordFile> filled, TOthersRecFileEnum n, const QString& workPath)
{
    const QString name = QString::fromLatin1(kOthersStreams[n].StreamName);
    if (!workPath.isEmpty()) {
        // Flushing comes first because the copy is taken from the underlying byte stream, not
        // through the record file.
        filled->Flush();
        // The in-memory file is released by this assignment, after the new one has been opened
        // from its stream; pointers to the old file are invalid from here on.
        filled = TSDSRecordFile::CreateOpenFromStream(
            *filled->Stream(), workPath + u'/' + name + QStringLiteral(".work"), false, {}, false);
    }
    filled->SetName(name);
    return filled;
}

std::unique_ptr<TSDSRecordFile> sfdb_format::UpgradeOrgData(
    TSDSRecordStream& oldStream, const QString& newFileName, bool delOnClose, bool inMemory)
{
    // Chaining and indexing are taken over from the old stream instead of the stream rules, so
    // only the record length changes.
    auto newFile = TSDSRecordFile::CreateNew(newFileName, delOnClose, OthersStreamDescs(orfOrgData), false,
        oldStream.ChainedRec(), oldStream.Indexed(), 0, false, inMemory);
    const std::vector<uint8_t> defaults = OrgDataUpgradeDefaults(oldStream.DataLength());
    UpgradeRecordStream(oldStream, *newFile, defaults.data(), {});
    newFile->SetName(QString::fromLatin1(kOthersStreams[orfOrgData].StreamName));
    return newFile;
}

QString sfdb_format::LargeOrgDataMessage()
{
    return QStringLiteral(
        "警告：数据库记录数过大，建议分割文件操作！继续增加数据库记录可能导致不可预料的错误！！！");
}

bool sfdb_format::WarnLargeOrgData(int32_t recordCount)
{
    // The limit itself is still accepted: 268,435,454 records give no warning, one more does.
    if (recordCount <= kLargeOrgDataCount)
        return false;
    platform::reportWarning(LargeOrgDataMessage());
    return true;
}

// ---- DataBlock

int32_t sfdb_format::StoreToDataBlock(
    TSDSRecordStream& dataBlock, TSDSRecordFile& file, int32_t previous, bool rebuild, TSStream& temp)
{
    emptyStream(temp);
    file.GetCompressStream(temp);
    // Passing -1 makes a rebuild write a new blob even when an earlier one exists, so the caller
    // must keep the returned reference in place of `previous`.
    return dataBlock.WriteBlobData(temp, temp.Size(), rebuild ? -1 : previous, nullptr);
}

std::unique_ptr<TSDSRecordFile> sfdb_format::LoadFromDataBlock(TSDSRecordStream& dataBlock, int32_t ref,
    const QString& workFileName, bool readOnly, bool inMemory, TSStream& temp, int64_t maxInflated,
    const TSDSRecordFile::TDeclaredCheck& check)
{
    // The reference comes from stored data, so it is checked against the capacity before the chain
    // is read. Negative values, including the -1 of a stream not stored yet, are refused, so
    // callers must test for those first.
    if (ref < 0 || ref >= dataBlock.Capacity())
        throw EDamagedDatabase(dataBlock.Name(), QStringLiteral("Blob reference %1 out of range.").arg(ref));
    emptyStream(temp);
    dataBlock.ReadBlobData(ref, temp, nullptr);
    // Reading the blob leaves the position behind the written bytes; inflating has to start at the
    // beginning.
    temp.Seek(0);
    return TSDSRecordFile::CreateOpenFromCompressStream(
        temp, workFileName, readOnly, inMemory, maxInflated, check);
}
