// Byte layout of a record stream: the 74-byte header, the 151-byte field descriptor, the slot
// words and the blob piece rule. All values little-endian, nothing aligned.
#pragma once

#include <cstdint>

namespace sfile_format {

constexpr int32_t kSignature = 19981009; // 0x0130E2D1
constexpr int32_t kVersion = 0x00041000; // written at creation and by UpgradeVersionNo
constexpr int32_t kHeaderLen = 74; // bytes of TRSHeaderRec
constexpr int32_t kFldDescLen = 151; // bytes of TFldDesc
constexpr int32_t kFreeListEnd = -2; // state word / hr1stDelRec: end of the free list
constexpr int32_t kLiveRecord = -1; // state word of a live record
constexpr int32_t kNoLink = -1; // chain link or back-reference naming nothing
constexpr int32_t kMaxKeySeed = 2147483646; // hrKeySeed is drawn from 0 .. kMaxKeySeed
constexpr int32_t kMaxRecordLen = 16 << 20; // longest record accepted from a file (16 MiB)

// TRSHeaderRec: offset of each field from the stream origin Z.
namespace hdr {
constexpr int kSignature = 0; // signed 32: kSignature
constexpr int kVersion = 4; // signed 32: format version
constexpr int kHeaderLen = 8; // signed 32: 74
constexpr int kRecordLen = 12; // signed 32: data bytes of a slot (dataLen rounded up to 16 when enciphered)
constexpr int kCapacity = 16; // signed 32: number of slots
constexpr int kCapacityFixed = 20; // 8-bit flag: the slot count never grows
constexpr int kChainedRec = 21; // 8-bit flag: slots carry previous/next links
constexpr int kCount = 22; // signed 32: live records
constexpr int kFirstDelRec = 26; // signed 32: head of the free list, -2 when empty
constexpr int kFldCount = 30; // signed 32: field descriptors after the header
constexpr int kCustomId = 34; // signed 32: identity word of the owning application
constexpr int kEncrypt = 38; // 8-bit flag: record data enciphered
constexpr int kDataLen = 39; // signed 32: logical record length (0: take kRecordLen)
constexpr int kKeySeed = 43; // signed 32: input of the record key
constexpr int kCreateVersion = 47; // signed 32: format version at creation
constexpr int kIndexed = 51; // 8-bit flag: slots carry an index back-reference
constexpr int kFldDescLen = 52; // unsigned 16: written 0, never read
constexpr int kCustomVersion = 54; // unsigned 16: version word of the owning application
constexpr int kFiller = 56; // 18 zero bytes up to kHeaderLen
} // namespace hdr

// TFldDesc: offset of each field inside one 151-byte descriptor.
namespace fld {
constexpr int kFldName = 0; // TNameString: length byte + 32 ANSI bytes
constexpr int kDataType = 33; // unsigned 16: field type code of the database
constexpr int kDataSize = 35; // unsigned 16: bytes of the field in a record
constexpr int kCaption = 37; // TCaptionString: length byte + 64 ANSI bytes
constexpr int kFieldFormat = 102; // TDispFormatRec, 45 bytes
constexpr int kExtInfo = 147; // signed 32
// TDispFormatRec, relative to kFieldFormat.
constexpr int kBkColor = 0; // signed 32: 0x00BBGGRR
constexpr int kFontName = 4; // TNameString, 33 bytes
constexpr int kFontColor = 37; // signed 32
constexpr int kFontHeight = 41; // signed 16
constexpr int kFontStyles = 43; // byte: bit 0 bold, 1 italic, 2 underline, 3 strike-out
constexpr int kFontCharSet = 44; // byte
constexpr int kNameBytes = 32; // characters of a TNameString, in bytes
constexpr int kCaptionBytes = 64; // characters of a TCaptionString, in bytes
} // namespace fld

// Words at the start of a slot; the record data follows at kRecDataShift*.
constexpr int kSlotState = 0; // -1 live, else the next free slot (-2 end)
constexpr int kSlotPrior = 4; // chained: previous record; indexed: index back-reference
constexpr int kSlotNext = 8; // chained: next record
constexpr int kRecDataShiftPlain = 4;
constexpr int kRecDataShiftIndexed = 8;
constexpr int kRecDataShiftChained = 12;

// TFldUpgradeRec: one changed field of an upgrade copy (6 bytes when stored).
constexpr int kFldUpgradeRecLen = 6;

} // namespace sfile_format
