// Byte layout of a database file: the main record file of 518 records of 174 bytes (class
// directory, stream information records, record 517), its DataBlock stream, the 43-byte OrgData
// row-tree record and the ten auxiliary streams. All values little-endian, nothing aligned.
// Described in doc/formats/database-file.md.
#pragma once

#include <cstdint>

// The auxiliary streams of a database, in stored order; stream n has information record 500 + n.
enum TOthersRecFileEnum : uint8_t {
    orfOrgData,
    orfRefData,
    orfHashBucket,
    orfHashItem,
    orfBlobData,
    orfRowFormat,
    orfIndex,
    orfFullTextHash,
    orfFullTextItem,
    orfFullTextData,
};

namespace sfdb_format {

// Main-file header versions (hrVersion of the record file).
constexpr int32_t kVersion1 = 0x10000; // directory below 512, five stream records at 512 - 516
constexpr int32_t kVersion2 = 0x20000; // six auxiliary streams, always packed
constexpr int32_t kVersion4 = 0x40000; // last version with seven auxiliary streams
constexpr int32_t kCurrentVersion = 0x41000; // written now; anything newer is refused
constexpr int32_t kIndexedBlobVersion = 0x30000; // creation version from which blob streams are indexed

// The main record file (stream 0 of the database file).
constexpr char kMainStreamName[] = "DataSetWorkStream"; // stream name used in messages
constexpr char kClassDefRecName[] = "ClassDefRec"; // its single field descriptor, data type 0
constexpr int kClassDefRecLen = 174; // bytes of TClassDefRec
constexpr int kMainCapacity = 518; // fixed capacity, filled with zero records at creation
constexpr int kMaxClassCount = 500; // directory records 0 - 499
constexpr int kFirstStreamInfoRec = 500; // information record of auxiliary stream n: 500 + n
constexpr int kOthersStreamCount = 10; // auxiliary streams of a current file
constexpr int kDatabaseInfoRec = 517; // the database information record

// Version 0x10000 files: directory in records 0 - 511, stream records 512 - 516.
constexpr int kV1DirectoryEnd = 512;
constexpr int kV1FirstStreamInfoRec = 512;
constexpr int kV1StreamInfoCount = 5;
constexpr int kV2StreamInfoCount = 6;
constexpr int kV4StreamInfoCount = 7;

// TClassDefRec, class directory layout (records 0 - 499).
namespace classdef {
constexpr int kDefName = 0; // length byte + up to 32 ANSI bytes; length 0 = free slot
constexpr int kCaption = 33; // length byte + up to 64 ANSI bytes
constexpr int kClassId = 98; // unsigned 16: 1 - 500
constexpr int kFormatRecNo = 100; // signed 32: cell-format blob in RowFormat, -1 none
constexpr int kRecInfo = 104; // signed 32: packed: DataBlock blob (-1 none); unpacked: ".data" record count
constexpr int kSFClassType = 108; // byte: 0 general, 1 independentor, 255 not yet recorded
constexpr int kKeyFields = 109; // length byte + up to 64 ANSI bytes
constexpr int kKeyFieldsFirstChar = 110; // 255: key fields not yet recorded
constexpr int kNameBytes = 32;
constexpr int kCaptionBytes = 64;
constexpr int kKeyFieldsBytes = 64;
constexpr int kPart1Len = 108; // the variant part TClassDefRecPart1
constexpr uint8_t kNotRecorded = 255; // SFClassType / first KeyFields character of an upgraded record
constexpr uint8_t kClassTypeGeneral = 0; // sfctGeneral
constexpr uint8_t kClassTypeIndependentor = 1; // sfctIndependentor
} // namespace classdef

// TClassDefRec, information layout (records 500 - 509 and 517); other bytes are zero.
namespace info {
constexpr int kSettingData = 0; // byte: TSFDatasetSettings, bit 0 sfdsNoReference (517 only)
constexpr uint8_t kSettingNoReference = 0x01; // sfdsNoReference
constexpr int kId64Seed = 1; // signed 64: next 64-bit row identifier (517 only)
constexpr int kPackedMode = 9; // byte: 1 = packed form (517 only, versions above 0x20000)
constexpr int kFTIndexInfoRec = 10; // signed 32: full-text directory blob in BlobData, <= 0 none (517 only)
constexpr int kRecInfo = 104; // signed 32: as classdef::kRecInfo, for auxiliary stream n
} // namespace info

// The DataBlock stream: stream 1 of the main file; one blob per stored stream (packed form).
constexpr char kDataBlockName[] = "DataBlock"; // field descriptor, data type 0
constexpr int kDataBlockLen = 8192; // chained, not indexed, not encrypted, capacity not fixed

// TOrgDataRec: one per row; its record number is the row's 32-bit identifier.
namespace orgdata {
constexpr int kClassId = 0; // unsigned 16: ClassId of the row's class
constexpr int kClassRecNo = 2; // signed 32: data record in the class stream, -1 none yet
constexpr int kParentRecNo = 6; // signed 32: parent's OrgData record, -1 for the root
constexpr int kNextRecNo = 10; // signed 32: next sibling in the same list, -1 last
constexpr int kFirstChildRecNo = 14; // signed 32: first child, -1 none
constexpr int kFirstAggRecNo = 18; // signed 32: first aggregated sub-row, -1 none
constexpr int kRowState = 22; // byte: TRowStates
constexpr int kUnused = 23; // 2 bytes, written 0xFF
constexpr int kExtIndex = 25; // signed 16: aggregation field index of a sub-row, -1 for a child
constexpr int kHashItemRecNo = 27; // signed 32: key record in HashItem, -1 no key
constexpr int kId64 = 31; // signed 64: the row's 64-bit identifier, 0 <= Id64 < kId64Limit
constexpr int kFormatRecNo = 39; // signed 32: cell-format blob in RowFormat, -1 none
constexpr int kLen = 43;
constexpr uint8_t kFill = 0xFF; // a new record is filled with this before its fields are set
constexpr int kRootRecNo = 0; // stub loading starts here
constexpr int kFormatDefaultMissing = 3; // upgrade: more bytes missing than this -> FormatRecNo -1
// Row ids are counted up by one per new row from the stored Id64Seed, which is never negative:
// no writer comes near this limit, and a counter below it never overflows.
constexpr int64_t kId64Limit = int64_t(1) << 62;
} // namespace orgdata

// Upgrade of a ClassDefRec shorter than 174 bytes: more bytes missing than these thresholds set
// the "not recorded" markers of SFClassType and KeyFields.
constexpr int kClassTypeMissingThreshold = 65;
constexpr int kKeyFieldsMissingThreshold = 64;

// Leading 10-byte blob of BlobData, written when the stream is created: the first blob there,
// it takes record 0 of a new index and keeps it (see TSFDataSet::PutOthersStream).
constexpr int kBlobDataLeadLen = 10;
// Bucket counts requested for "Hash" by FiledHashSize, and for "FullTextHash".
constexpr int32_t kHashBucketsMini = 1000;
constexpr int32_t kHashBucketsSmall = 40000;
constexpr int32_t kHashBucketsMedium = 400000;
constexpr int32_t kHashBucketsLarge = 1000000;
constexpr int32_t kFullTextBuckets = 100000;
// More OrgData records than this open with a warning.
constexpr int32_t kLargeOrgDataCount = 268435454;

// How an auxiliary stream is created.
enum class TLinkRule : uint8_t {
    Never,
    Always,
    UnlessIndexed, // chained when the blob streams are not indexed (creation version below 0x30000)
    UnlessMemory, // chained unless the database lives in memory
};
struct TOthersStreamDef {
    const char* StreamName; // file "<name>.data" in the unpacked form
    const char* EnumName; // name used in messages of a loaded packed stream
    const char* FldName; // its single field descriptor, data type 0
    uint16_t RecordLen;
    TLinkRule Chained;
    bool IndexedFromV3; // indexed when the main file's creation version is 0x30000 or above
    bool EncryptWhenAsked; // enciphered with sfoCreateEncrypted (not in memory)
    bool Buckets; // pre-filled with one 32-bit -1 per bucket
};

constexpr TOthersStreamDef kOthersStreams[kOthersStreamCount] = {
    {"OrgData", "orfOrgData", "OrgDataRec", 43, TLinkRule::Never, false, false, false},
    {"RefData", "orfRefData", "RefDataBlock", 64, TLinkRule::UnlessIndexed, true, false, false},
    {"Hash", "orfHashBucket", "HashBucket", 4, TLinkRule::Never, false, false, true},
    {"HashItem", "orfHashItem", "HashItem", 41, TLinkRule::UnlessMemory, false, false, false},
    {"BlobData", "orfBlobData", "BlobDataBlock", 1024, TLinkRule::UnlessIndexed, true, true, false},
    {"RowFormat", "orfRowFormat", "CellFormatDataBlock", 96, TLinkRule::UnlessIndexed, true, false, false},
    {"IdxOfBlob", "orfIndex", "IndexFileRec", 4, TLinkRule::Always, false, false, false},
    {"FullTextHash", "orfFullTextHash", "FullTextBucket", 4, TLinkRule::Never, false, false, true},
    {"FullTextItem", "orfFullTextItem", "FullTextItem", 41, TLinkRule::UnlessMemory, false, false, false},
    {"FullTextData", "orfFullTextData", "FullTextDataBlock", 1536, TLinkRule::UnlessIndexed, true, false,
        false},
};

// TSFieldType codes that a stored class field may carry (sftFloatWithExpr 8 and sftString 10 are
// never stored; 14 and above are unknown).
constexpr uint16_t kMaxFieldDataType = 13;
constexpr uint16_t kFieldTypeFloatWithExpr = 8;
constexpr uint16_t kFieldTypeString = 10;
constexpr uint16_t kFieldTypeAgg = 12;
constexpr uint16_t kFieldTypeBlob = 13;
// The built-in first descriptor of every class stream.
constexpr char kBuiltInFieldName[] = "__BuildInField";
constexpr uint16_t kBuiltInFieldType = 1;
constexpr uint16_t kBuiltInFieldSize = 12;

} // namespace sfdb_format
