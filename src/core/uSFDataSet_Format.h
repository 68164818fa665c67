// Readers and writers of a database file's own structures on top of the record files: the main
// file (class directory, stream information records, record 517), its version rules and
// upgrades, the OrgData record and the DataBlock sub-stream. The dataset calls these; they know
// nothing of rows in memory. Layout constants: uSFDataSet_FormatDefs.h.
#pragma once

#include "uSFDataSet_FormatDefs.h"
#include "uSFile.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

// A stored definition the program does not recognise (a newer or foreign file). The message
// starts "文件格式不可识别，软件可能需要升级！\r\r" followed by the problem text.
class EUnRecognized : public Exception {
public:
    using Exception::Exception;
};

// A stored structure that cannot be right (out-of-range link, loop, bad count). The message is
// "Damaged Database File:" + stream name + "!" + "\r" + what was found + "\r文件不可识别或已损坏！".
class EDamagedDatabase : public Exception {
public:
    EDamagedDatabase(const QString& streamName, const QString& detail);
};

namespace sfdb_format {
// "不能打开高版本的数据库文件，请升级软件！"
QString NewerFileMessage();
// "不能只读打开一个需要升级的数据库文件。"
QString ReadOnlyUpgradeMessage();
// Raises EUnRecognized with the standard heading and `problem`.
[[noreturn]] void RaiseUnRecognized(const QString& problem);
} // namespace sfdb_format

// ---- records of the main file

// A class directory record (records 0 - 499).
struct TClassDefRec {
    QString DefName; // empty: a free slot
    QString Caption;
    uint16_t ClassId = 0;
    int32_t FormatRecNo = -1;
    int32_t RecInfo = -1; // PackFirstBlockRecNo (packed) / UnPackedRecCount (unpacked)
    uint8_t SFClassType = 0; // classdef::kNotRecorded after a record-size upgrade
    QString KeyFields;
    bool KeyFieldsNotRecorded = false; // first KeyFields character was 255

    // Reads 174 bytes; over-long length bytes are clamped to their field.
    static TClassDefRec Decode(const uint8_t* in);
    // Writes 174 bytes: names cut at a character to 32 / 64 / 64 ANSI bytes, unused bytes zero.
    void Encode(uint8_t* out) const;
    bool operator==(const TClassDefRec&) const = default;
};

// Record 517.
struct TDatabaseInfoRec {
    uint8_t Settings = 0; // TSFDatasetSettings bits
    int64_t Id64Seed = 0;
    bool PackedMode = true;
    int32_t FTIndexInfoRec = 0; // <= 0: no full-text index directory

    static TDatabaseInfoRec Decode(const uint8_t* in, int32_t version);
    void Encode(uint8_t* out) const;
    bool operator==(const TDatabaseInfoRec&) const = default;
};

// The OrgData record of one row. A default record is the 0xFF fill: every link -1.
struct TOrgDataRec {
    uint16_t ClassId = 0xFFFF;
    int32_t ClassRecNo = -1;
    int32_t ParentRecNo = -1;
    int32_t NextRecNo = -1;
    int32_t FirstChildRecNo = -1;
    int32_t FirstAggRecNo = -1;
    uint8_t RowState = 0xFF;
    std::array<uint8_t, 2> Unused {0xFF, 0xFF};
    int16_t ExtIndex = -1;
    int32_t HashItemRecNo = -1;
    int64_t Id64 = -1;
    int32_t FormatRecNo = -1;

    static TOrgDataRec Decode(const uint8_t* in);
    void Encode(uint8_t* out) const;
    bool operator==(const TOrgDataRec&) const = default;
};

// One aux stream's information value (offset 104) when it is not stored yet.
constexpr int32_t FreshRecInfo(bool packed)
{
    return packed ? -1 : 0;
}

// What the main file says about the database (LoadDataSetInfo steps 1 - 2, 7).
struct TMainFileInfo {
    int32_t Version = 0;
    TDatabaseInfoRec Info;
    int StoredStreams = 0; // auxiliary streams the version has; the others hold FreshRecInfo
    std::array<int32_t, sfdb_format::kOthersStreamCount> OthersRecInfo {};
};

// A class directory entry with its record number.
struct TStoredClass {
    int RecNo = -1;
    TClassDefRec Rec;
};

// ---- the main file

namespace sfdb_format {

// Descriptors of the main file, of the DataBlock stream and of auxiliary stream n.
TFldDescs MainFileDescs();
TFldDescs DataBlockDescs();
TFldDescs OthersStreamDescs(TOthersRecFileEnum n);
// How auxiliary stream n is created for a main file of `createVersion`.
bool OthersStreamChained(TOthersRecFileEnum n, int32_t createVersion, bool inMemory);
bool OthersStreamIndexed(TOthersRecFileEnum n, int32_t createVersion);

// A new main working file: "DataSetWorkStream", 518 zero records, no DataBlock yet. Arguments
// as TSDSRecordFile::CreateNew.
std::unique_ptr<TSDSRecordFile> CreateMainFile(const QString& fileName, bool delOnClose, bool inMemory);
// The same on a given byte stream (emptied first): a save writes its image straight into the
// temporary file that replaces the database.
std::unique_ptr<TSDSRecordFile> CreateMainFileOn(std::unique_ptr<TSStream> byteStream);
// A new bucket stream of auxiliary stream n ("Hash" or "FullTextHash") in memory: `buckets`
// records of -1, named as the stream.
std::unique_ptr<TSDSRecordFile> NewBucketStream(TOthersRecFileEnum n, int32_t buckets);
// A stream filled in memory, moved into its working file "<workPath>/<stream name>.work" in one
// copy (kept in memory when workPath is empty) and named as auxiliary stream n: filling the file
// itself would write it a record at a time.
std::unique_ptr<TSDSRecordFile> SettleOthersStream(
    std::unique_ptr<TSDSRecordFile> filled, TOthersRecFileEnum n, const QString& workPath);
// Appends the DataBlock stream to a main file; raises when it has one already.
TSDSRecordStream* AddDataBlockStream(TSDSRecordFile& mainFile);
// The DataBlock stream; "Damaged Database File:DataSetWorkStream!" when the file has none.
TSDSRecordStream* DataBlockStream(TSDSRecordFile& mainFile);
// Writes zero records 0 - 517, record 517 (settings only) and ten fresh information records.
void InitMainFileRecords(TSDSRecordFile& mainFile, uint8_t settings, bool packed);

// Refuses a main file newer than this program (NewerFileMessage) and one whose shape is not a
// main file's (EDamagedDatabase): the record stream must have fixed capacity 518 and records of
// at most 174 bytes. Names the stream "DataSetWorkStream".
void CheckMainFile(TSDSRecordFile& mainFile);
// Whether the "ClassDefRec" records are shorter than 174 bytes (an upgrade is due).
bool MainFileNeedsUpgrade(const TSDSRecordFile& mainFile);
// Copies a main file whose directory records are shorter than 174 bytes into a new main file at
// `newFileName` (memory, or a delete-on-close file in its folder), appending the defaults of the format
// (SFClassType and KeyFields marked "not recorded" when they were missing) and carrying the
// DataBlock stream, the header version, creation version and custom identity over unchanged.
// The old file is left as it was; on failure the new one is discarded and the error passed on.
std::unique_ptr<TSDSRecordFile> UpgradeMainFile(
    TSDSRecordFile& oldFile, const QString& newFileName, bool inMemory);
// The appended default bytes of a record-size upgrade from `storedLen` to 174 bytes.
std::vector<uint8_t> ClassDefRecUpgradeDefaults(int storedLen);

// Auxiliary streams stored by a file of `version` (5, 6, 7 or 10).
int StoredStreamCount(int32_t version);
// Reads record 517 and the stored information records (records 512 - 516 for version
// 0x10000, 500 + n otherwise); the other entries get FreshRecInfo(packed).
TMainFileInfo ReadMainFileInfo(TSDSRecordFile& mainFile);

// Version 0x10000: turns free slots into zero records and moves the class
// directory from records F - 511 to 0 - (511 - F) with FormatRecNo -1 (rule 4, first half).
void MoveVersion1Directory(TSDSRecordFile& mainFile);
// Version 0x10000: copies records 512 - 516 to 500 - 504 and zeroes 505 - 516 (rule 4, second half).
void MoveVersion1StreamInfo(TSDSRecordFile& mainFile);
// A writable main file older than 0x41000 gets version 0x41000; one of 0x20000 or older also
// gets the packed mark in record 517, which those versions did not keep.
void RaiseMainFileVersion(TSDSRecordFile& mainFile);

TClassDefRec ReadClassDefRec(TSDSRecordStream& mainFile, int recNo);
void WriteClassDefRec(TSDSRecordStream& mainFile, int recNo, const TClassDefRec& rec);
TDatabaseInfoRec ReadDatabaseInfo(TSDSRecordStream& mainFile, int32_t version);
void WriteDatabaseInfo(TSDSRecordStream& mainFile, const TDatabaseInfoRec& info);
// Record 500 + n: 174 zero bytes with `recInfo` at offset 104.
void WriteStreamInfo(TSDSRecordStream& mainFile, TOthersRecFileEnum n, int32_t recInfo);

// The named records 0 - 499, validated: ClassId 1 - 500 and no ClassId or name twice
// (EDamagedDatabase otherwise).
std::vector<TStoredClass> ReadClassDirectory(TSDSRecordStream& mainFile);
// The lowest free directory record; "Max Class count reached: 500 !" when none.
int FindFreeClassDefRec(TSDSRecordStream& mainFile);
// The lowest ClassId 1 - 500 not in `used`; "Max Class count reached: 500 !" when none.
uint16_t FindFreeClassId(const std::vector<TStoredClass>& used);

// ---- OrgData

// Reads OrgData record recNo, raising EDamagedDatabase for a number outside the stream or a
// free slot.
TOrgDataRec ReadOrgDataRec(TSDSRecordStream& orgData, int32_t recNo);
// Appends a record and returns its number.
int32_t AddOrgDataRec(TSDSRecordStream& orgData, const TOrgDataRec& rec);
void WriteOrgDataRec(TSDSRecordStream& orgData, int32_t recNo, const TOrgDataRec& rec);
// The appended default bytes of an OrgData upgrade from `storedLen` to 43 bytes.
std::vector<uint8_t> OrgDataUpgradeDefaults(int storedLen);
// Checks the stored OrgData record size: equal is fine, smaller needs UpgradeOrgData (refused
// for a read-only unpacked database with ReadOnlyUpgradeMessage), larger is NewerFileMessage.
// Returns whether an upgrade is due.
bool CheckOrgDataRecordSize(const TSDSRecordStream& orgData, bool readOnlyUnpacked);
// Copies an OrgData stream with shorter records into a new record file at newFileName.
std::unique_ptr<TSDSRecordFile> UpgradeOrgData(
    TSDSRecordStream& oldStream, const QString& newFileName, bool delOnClose, bool inMemory);
// Reports the warning on an OrgData stream of more than 268,435,454 records (its Count())
// through the diagnostics sink; answers whether it was given. Opening goes on either way.
bool WarnLargeOrgData(int32_t recordCount);
// "警告：数据库记录数过大，建议分割文件操作！继续增加数据库记录可能导致不可预料的错误！！！"
QString LargeOrgDataMessage();

// ---- the DataBlock sub-stream

// Writes the compressed copy of `file` through `temp` (emptied first) as one blob of DataBlock,
// over the blob `previous` when it is >= 0 and not `rebuild`, else as a new blob. Returns the
// blob's reference.
int32_t StoreToDataBlock(
    TSDSRecordStream& dataBlock, TSDSRecordFile& file, int32_t previous, bool rebuild, TSStream& temp);
// Opens the stream stored as blob `ref`: the blob is read into `temp` (emptied first) and
// inflated into a working record file (memory, or a temporary file in workFileName's folder).
// A reference outside DataBlock, a damaged chain or bad compressed data raise the record
// file's errors; nothing is inflated past maxInflated (-1: the folder's free space). `check`
// sees the stream's declaration before its records are inflated.
std::unique_ptr<TSDSRecordFile> LoadFromDataBlock(TSDSRecordStream& dataBlock, int32_t ref,
    const QString& workFileName, bool readOnly, bool inMemory, TSStream& temp, int64_t maxInflated = -1,
    const TSDSRecordFile::TDeclaredCheck& check = {});

} // namespace sfdb_format
