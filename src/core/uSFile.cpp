// Record stream core: header, descriptors, key derivation, slot access and the record
// operations Add, Delete, Read, Write, Clear, Pack and Flush.
#include "uSFile.h"

#include "uAnsiCodec.h"
#include "uSFileCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

using namespace sfile_format;

namespace {

// Shifting byte by byte reads little-endian whatever the host's byte order or the pointer's
// alignment: 01 02 00 00 gives 513. The sum is built unsigned and cast last, so FF FF FF FF comes
// back as -1.
int32_t get32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void put32(uint8_t* p, int32_t value)
{
    const auto v = uint32_t(value);
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

// The field takes maxBytes + 1 bytes: a length byte, the encoded text, then zeros. maxBytes limits
// encoded bytes, not characters, so the text is shortened through the codec before it is encoded;
// the copy relies on that limit to stay inside the field.
void putShortString(uint8_t* p, const QString& text, int maxBytes)
{
    const QByteArray bytes
        = platform::AnsiCodec::encode(platform::AnsiCodec::truncateToBytes(text, maxBytes));
    std::memset(p, 0, size_t(maxBytes) + 1);
    p[0] = uint8_t(bytes.size());
    std::memcpy(p + 1, bytes.constData(), size_t(bytes.size()));
}

// The stored length is capped at maxBytes, so a damaged length byte cannot make the read run past
// the field.
QString getShortString(const uint8_t* p, int maxBytes)
{
    const int n = std::min<int>(p[0], maxBytes);
    return platform::AnsiCodec::decode(QByteArrayView(reinterpret_cast<const char*>(p + 1), n));
}

// Built-in record key constants of this system (see doc/formats/record-file.md).
constexpr TRecordKeyConstants kDefaultKeyConstants {
    {0x6a, 0xbd, 0x8c, 0xd5, 0xa0, 0x34, 0xc2, 0xc9, 0xbe, 0xc7, 0x85, 0x29, 0x6b, 0x71, 0x7b, 0xc2},
    {0x77, 0x4d, 0xdd, 0x9a, 0x14, 0x6e, 0xac, 0x5c, 0x5d, 0xa7, 0xe4, 0xe3, 0xf9, 0x2a, 0xe6, 0x64},
};

// Shared by every stream of the process and read only while a key is derived; see DeriveKey.
TRecordKeyConstants g_keyConstants = kDefaultKeyConstants;
std::function<int32_t()> g_keySeedSource;

int32_t drawKeySeed()
{
    if (g_keySeedSource)
        return g_keySeedSource();
    // bounded() excludes its upper limit, hence the + 1: seeds run from 0 to kMaxKeySeed
    // inclusive. A seed from an installed source is returned above without this range being
    // applied.
    QRandomGenerator generator(
        quint32(QDateTime::currentMSecsSinceEpoch()) ^ QRandomGenerator::system()->generate());
    return int32_t(generator.bounded(quint32(kMaxKeySeed) + 1));
}

} // namespace

TRecordKeyConstants RecordKeyConstants()
{
    return g_keyConstants;
}
// Takes effect for streams created or opened afterwards. A stream that already exists keeps the
// key it derived from the earlier constants.
void SetRecordKeyConstants(const TRecordKeyConstants& constants)
{
    g_keyConstants = constants;
}
void ResetRecordKeyConstants()
{
    g_keyConstants = kDefaultKeyConstants;
}
void SetKeySeedSource(std::function<int32_t()> source)
{
    g_keySeedSource = std::move(source);
}

// The whole descriptor is zeroed first, so bytes that no field covers have a fixed value on disk.
// The offsets must stay in step with Decode.
void TFldDesc::Encode(uint8_t* out) const
{
    std::memset(out, 0, kFldDescLen);
    putShortString(out + fld::kFldName, FldName, fld::kNameBytes);
    put16(out + fld::kDataType, DataType);
    put16(out + fld::kDataSize, DataSize);
    putShortString(out + fld::kCaption, Caption, fld::kCaptionBytes);
    uint8_t* f = out + fld::kFieldFormat;
    put32(f + fld::kBkColor, FieldFormat.BkColor);
    putShortString(f + fld::kFontName, FieldFormat.FontName, fld::kNameBytes);
    put32(f + fld::kFontColor, FieldFormat.FontColor);
    put16(f + fld::kFontHeight, uint16_t(FieldFormat.FontHeight));
    f[fld::kFontStyles] = FieldFormat.FontStyles;
    f[fld::kFontCharSet] = FieldFormat.FontCharSet;
    put32(out + fld::kExtInfo, ExtInfo);
}

TFldDesc TFldDesc::Decode(const uint8_t* in)
{
    TFldDesc d;
    d.FldName = getShortString(in + fld::kFldName, fld::kNameBytes);
    d.DataType = get16(in + fld::kDataType);
    d.DataSize = get16(in + fld::kDataSize);
    d.Caption = getShortString(in + fld::kCaption, fld::kCaptionBytes);
    const uint8_t* f = in + fld::kFieldFormat;
    d.FieldFormat.BkColor = get32(f + fld::kBkColor);
    d.FieldFormat.FontName = getShortString(f + fld::kFontName, fld::kNameBytes);
    d.FieldFormat.FontColor = get32(f + fld::kFontColor);
    // The height is stored as 16 bits of two's complement. The cast through int16_t restores the
    // sign: -12 is stored as 0xFFF4 and would otherwise read as 65524.
    d.FieldFormat.FontHeight = int16_t(get16(f + fld::kFontHeight));
    d.FieldFormat.FontStyles = f[fld::kFontStyles];
    d.FieldFormat.FontCharSet = f[fld::kFontCharSet];
    d.ExtInfo = get32(in + fld::kExtInfo);
    return d;
}

// ---- construction ----

TSDSRecordStream::TSDSRecordStream(TSStream* stream, bool bFillData, int32_t aFixedCapacity, bool aIndexed,
    bool aChainedRec, bool bEncrypt, const TFldDescs& fldDescs)
{
    InitNew(stream, bFillData, aFixedCapacity, aIndexed, aChainedRec, bEncrypt, fldDescs);
}

// The callback is set in the initialiser list because InitOpen already calls it to accept or
// refuse the file.
TSDSRecordStream::TSDSRecordStream(TSStream* stream, bool readOnly, const TSOnReadCustomId& onReadCustomId)
    : OnReadCustomId(onReadCustomId)
{
    InitOpen(stream, readOnly);
}

TSDSRecordStream::~TSDSRecordStream() = default;

// Does not return: callers use it as the end of a failed check and go on without an else branch.
// The value is whatever number helps to locate the error, such as a record number, a length or a
// byte position.
void TSDSRecordStream::RaiseError(const QString& message, const char* method, int64_t value) const
{
    const QString name = FName.isEmpty() ? QStringLiteral("-unnamed-") : FName;
    throw EArrayException(message
        + QStringLiteral("\rUnit:%1, Class:%2, Method:%3, ObjName:%4, Value:%5.")
              .arg(QStringLiteral("uSFile"), QLatin1String(ClassName()), QLatin1String(method), name)
              .arg(value));
}

void TSDSRecordStream::RaiseCorrupt(const char* method, int64_t value) const
{
    RaiseError(QStringLiteral("Bad File Record Link.") + kCorruptSuffix, method, value);
}

void TSDSRecordStream::CheckWritable(const char* method) const
{
    if (FReadOnly)
        RaiseError(QStringLiteral("Stream ReadOnly!"), method, 0);
}

// Runs a changing operation and sets the failed-write mark on any exception handled here, which
// makes CheckSavable refuse from then on. A rejected index or a write to a read-only stream inside
// the operation counts too. Callers see an SSException: one that is already of that type passes
// unchanged, others are converted with the code sseStreamWrite.
template <class F> auto TSDSRecordStream::Guarded(F&& op) -> decltype(op())
{
    try {
        return op();
    } catch (const SSException&) {
        FHaveFailedWritting = true;
        throw;
    } catch (const Exception& e) {
        FHaveFailedWritting = true;
        throw SSException(e.Message(), sseStreamWrite);
    } catch (const platform::FileSystemError& e) {
        FHaveFailedWritting = true;
        // A full disk is said in the user's words first: the folder and its free space.
        const bool full = (e.code() == ENOSPC || e.code() == EDQUOT) && !dynamic_cast<const ENoSpace*>(&e);
        if (!full)
            throw SSException(e.message(), sseStreamWrite);
        const QString folder = QFileInfo(e.path()).path();
        throw SSException(
            NoSpaceMessage(folder, -1, platform::fileSystem().freeSpace(folder)) + u'\r' + e.message(),
            sseStreamWrite);
    } catch (const std::exception& e) {
        FHaveFailedWritting = true;
        throw SSException(QString::fromUtf8(e.what()), sseStreamWrite);
    }
}

void TSDSRecordStream::InitNew(TSStream* stream, bool bFillData, int32_t aFixedCapacity, bool aIndexed,
    bool aChainedRec, bool bEncrypt, const TFldDescs& fldDescs)
{
    if (!stream)
        RaiseError(QStringLiteral("No Stream Exists."), "Create", 0);
    if (aChainedRec && aIndexed)
        RaiseError(QStringLiteral("Can not Create a Chained and Indexed SDSRecordStream!"), "Create", 0);
    FStream = stream;
    FMemory = dynamic_cast<TSMemoryFile*>(&stream->File());
    // The stream's current position becomes the origin of the record file, so it may start behind
    // other data. Header, descriptor and slot positions are all counted from here.
    FZeroPosition = stream->Position();
    int64_t dataLen = 0;
    for (const TFldDesc& d : fldDescs)
        dataLen += d.DataSize;
    if (dataLen > kMaxRecordLen)
        RaiseError(QStringLiteral("Record Length Too Large."), "Create", dataLen);
    // Encrypted data is rounded up to whole 16-byte blocks: 20 data bytes give a record length of
    // 32, and 32 stay 32. Both lengths go into the header, because decoding needs the true data
    // length as well.
    const int32_t recordLen = bEncrypt ? int32_t((dataLen + 15) / 16 * 16) : int32_t(dataLen);

    FHeaderRec.fill(0);
    uint8_t* h = FHeaderRec.data();
    put32(h + hdr::kSignature, kSignature);
    put32(h + hdr::kVersion, kVersion);
    put32(h + hdr::kHeaderLen, kHeaderLen);
    put32(h + hdr::kRecordLen, recordLen);
    h[hdr::kCapacityFixed] = aFixedCapacity != 0;
    h[hdr::kChainedRec] = aChainedRec;
    put32(h + hdr::kFirstDelRec, kFreeListEnd);
    put32(h + hdr::kFldCount, int32_t(fldDescs.size()));
    h[hdr::kEncrypt] = bEncrypt;
    put32(h + hdr::kDataLen, int32_t(dataLen));
    put32(h + hdr::kKeySeed, drawKeySeed());
    put32(h + hdr::kCreateVersion, kVersion);
    h[hdr::kIndexed] = aIndexed;
    // The members are loaded from the header image through the same path as for an opened file.
    // This must come before GrowFixed, which needs the record size, the slot base and the derived
    // key.
    TakeHeader();

    std::vector<uint8_t> descs(fldDescs.size() * kFldDescLen);
    for (size_t i = 0; i < fldDescs.size(); ++i)
        fldDescs[i].Encode(descs.data() + i * kFldDescLen);
    FStream->File().writeAllAt(FZeroPosition, FHeaderRec.data(), kHeaderLen);
    FStream->File().writeAllAt(FZeroPosition + kHeaderLen, descs.data(), int64_t(descs.size()));
    // The capacity flag above is set for any non-zero value, but slots are laid out only for a
    // positive one.
    if (aFixedCapacity > 0)
        GrowFixed(aFixedCapacity, bFillData);
    FNeedFlushHead = false;
}

void TSDSRecordStream::GrowFixed(int32_t capacity, bool fillData)
{
    // Slots are written in large runs: the state words follow the free-list rule slot by slot.
    const int32_t perRun = std::max<int32_t>(1, int32_t((1 << 20) / FRecordSize));
    std::vector<uint8_t> run(size_t(std::min(perRun, capacity)) * size_t(FRecordSize), 0);
    std::vector<uint8_t> zeroData;
    // A live encrypted slot left as raw zeros would not decode to zeros, so the enciphered form of
    // an all-zero record is prepared. Once is enough, since every slot is encoded with the same
    // key and initial vector. Plain slots already have their zeros from the run buffer.
    if (fillData && FEncrypt) {
        zeroData.assign(size_t(FRecordLen), 0);
        const std::vector<uint8_t> zeros(size_t(FDataLen), 0);
        EncodeData(zeros.data(), zeroData.data());
    }
    for (int32_t first = 0; first < capacity; first += perRun) {
        const int32_t n = std::min(perRun, capacity - first);
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* slot = run.data() + size_t(i) * size_t(FRecordSize);
            const int32_t recNo = first + i;
            // Without fill data each free slot names the one below it and slot 0 ends the list.
            // With a capacity of 3, slot 2 names 1, slot 1 names 0, and the list head set below is
            // 2, so records are handed out as 2, 1, 0.
            put32(slot + kSlotState, fillData ? kLiveRecord : (recNo == 0 ? kFreeListEnd : recNo - 1));
            if (FChainedRec) {
                put32(slot + kSlotPrior, kNoLink);
                put32(slot + kSlotNext, kNoLink);
            } else if (FIndexed) {
                put32(slot + kSlotPrior, kNoLink);
            }
            if (!zeroData.empty())
                std::memcpy(slot + FRecDataShift, zeroData.data(), zeroData.size());
        }
        FStream->File().writeAllAt(SlotPos(first), run.data(), int64_t(n) * FRecordSize);
    }
    FCapacity = capacity;
    FFirstDel = fillData ? kFreeListEnd : capacity - 1;
    SyncHeaderCounts();
    WriteHeader();
}

// Checks a raw header image without touching any member, and returns a default layout as soon as
// one rule fails; InitOpen recognises that by its negative Length. TakeHeader does no checks of
// its own, so a rule dropped here is not caught later.
TSDSRecordStream::TDeclaredLayout TSDSRecordStream::DeclaredLayout(const uint8_t* h)
{
    const int32_t headerLen = get32(h + hdr::kHeaderLen);
    const int32_t recordLen = get32(h + hdr::kRecordLen);
    const int32_t dataLen = get32(h + hdr::kDataLen);
    const int32_t capacity = get32(h + hdr::kCapacity);
    const int32_t count = get32(h + hdr::kCount);
    const int32_t firstDel = get32(h + hdr::kFirstDelRec);
    const int32_t fldCount = get32(h + hdr::kFldCount);
    const bool chained = h[hdr::kChainedRec] != 0, indexed = h[hdr::kIndexed] != 0;
    const int64_t shift = chained ? kRecDataShiftChained
        : indexed                 ? kRecDataShiftIndexed
                                  : kRecDataShiftPlain;
    // A data length of 0 means that the whole record is data. TakeHeader applies the same rule,
    // and the two must agree.
    const int32_t effDataLen = dataLen == 0 ? recordLen : dataLen;
    bool valid = get32(h + hdr::kSignature) == kSignature && count >= 0 && capacity >= count;
    valid = valid && headerLen >= kHeaderLen && fldCount >= 0;
    valid = valid && recordLen >= 0 && recordLen <= kMaxRecordLen && dataLen >= 0 && effDataLen <= recordLen;
    // An encrypted record must be whole blocks with less than one block of padding: 20 data bytes
    // in a 32-byte record pass, while 20 in 48 are refused because 28 bytes would be padding.
    valid = valid && (h[hdr::kEncrypt] == 0 || (recordLen % 16 == 0 && recordLen - effDataLen < 16));
    valid = valid && !(chained && indexed);
    // A list head must be an existing slot, and there must be fewer live records than slots, since
    // a free slot cannot exist in a full file.
    valid = valid && (firstDel == kFreeListEnd || (firstDel >= 0 && firstDel < capacity && count < capacity));
    TDeclaredLayout layout;
    if (!valid)
        return layout;
    // The sums are done in 64 bits, because a capacity times a slot size can exceed 32 bits and a
    // wrapped result could look like a file that fits.
    layout.SlotsOffset = int64_t(headerLen) + int64_t(fldCount) * kFldDescLen;
    layout.SlotSize = recordLen + shift;
    layout.Capacity = capacity;
    layout.Count = count;
    layout.DataLength = effDataLen;
    layout.FldCount = fldCount;
    layout.CapacityFixed = h[hdr::kCapacityFixed] != 0;
    layout.Length = layout.SlotsOffset + int64_t(capacity) * layout.SlotSize;
    return layout;
}

// Copies the header image into the working members. The image must be valid already: built by
// InitNew, or checked by InitOpen.
void TSDSRecordStream::TakeHeader()
{
    const uint8_t* h = FHeaderRec.data();
    FRecordLen = get32(h + hdr::kRecordLen);
    FDataLen = get32(h + hdr::kDataLen);
    if (FDataLen == 0)
        FDataLen = FRecordLen;
    FCapacity = get32(h + hdr::kCapacity);
    FCount = get32(h + hdr::kCount);
    FFirstDel = get32(h + hdr::kFirstDelRec);
    FCapacityFixed = h[hdr::kCapacityFixed] != 0;
    FChainedRec = h[hdr::kChainedRec] != 0;
    FIndexed = h[hdr::kIndexed] != 0;
    FEncrypt = h[hdr::kEncrypt] != 0;
    FRecDataShift = FChainedRec ? kRecDataShiftChained : FIndexed ? kRecDataShiftIndexed : kRecDataShiftPlain;
    FRecordSize = FRecordLen + FRecDataShift;
    // The header length comes from the file rather than from kHeaderLen, so a file with a longer
    // header still finds its descriptors and slots.
    FRecordBaseOffset
        = FZeroPosition + get32(h + hdr::kHeaderLen) + int64_t(get32(h + hdr::kFldCount)) * kFldDescLen;
    // One slot-sized scratch buffer, shared by TakeSlot, Read, Write and Pack. Its content lasts
    // only until the next of these calls, and two threads cannot use one stream at the same time,
    // not even for reading.
    FRecord.assign(size_t(FRecordSize), 0);
    DeriveKey();
}

// Builds the key and initial vector from the constants and the seed in the header, so a file opens
// only under the constants it was created with. Each of the four 32-bit words has the seed added
// for the vector and subtracted for the key, unsigned so that it wraps: for a base word of 5 and a
// seed of 7 the results are 12 and 0xFFFFFFFE.
void TSDSRecordStream::DeriveKey()
{
    const auto seed = uint32_t(get32(FHeaderRec.data() + hdr::kKeySeed));
    TAESKey128 key;
    for (int i = 0; i < 16; i += 4) {
        const auto iv = uint32_t(get32(g_keyConstants.InitVBase.data() + i)) + seed;
        const auto k = uint32_t(get32(g_keyConstants.KeyBase.data() + i)) - seed;
        put32(FInitV.data() + i, int32_t(iv));
        put32(key.data() + i, int32_t(k));
    }
    AesExpandKey(key, FEKey);
    // The decryption schedule is made in place from a copy of the expanded encryption schedule, so
    // the expansion has to come first.
    FDKey = FEKey;
    AesInvertKey(FDKey);
}

// Updates only the header image in memory. The file gets it with the next WriteHeader, so a run of
// adds does not rewrite the header for each record.
void TSDSRecordStream::SyncHeaderCounts()
{
    put32(FHeaderRec.data() + hdr::kCapacity, FCapacity);
    put32(FHeaderRec.data() + hdr::kCount, FCount);
    put32(FHeaderRec.data() + hdr::kFirstDelRec, FFirstDel);
    FNeedFlushHead = true;
    ++FChangeCount;
}

void TSDSRecordStream::WriteHeader()
{
    FStream->File().writeAllAt(FZeroPosition, FHeaderRec.data(), kHeaderLen);
    // Cleared only after the write has succeeded. If the write throws, the mark stays and the next
    // Flush tries again.
    FNeedFlushHead = false;
}

void TSDSRecordStream::InitOpen(TSStream* stream, bool readOnly)
{
    if (!stream)
        RaiseError(QStringLiteral("No Stream Exists."), "Create", 0);
    FStream = stream;
    FMemory = dynamic_cast<TSMemoryFile*>(&stream->File());
    FZeroPosition = stream->Position();
    const int64_t available = stream->Size() - FZeroPosition;
    if (available < kHeaderLen
        || stream->File().readAt(FZeroPosition, FHeaderRec.data(), kHeaderLen) != kHeaderLen)
        RaiseError(QStringLiteral("No File Header Record.") + kCorruptSuffix, "rsReadHeaderRec", 0);

    // Every field is checked against the others and the byte stream before it is used, so a
    // damaged file cannot make a later operation read out of bounds or allocate without limit.
    const uint8_t* h = FHeaderRec.data();
    // The declared length may be shorter than what the stream holds, so trailing bytes are
    // accepted. A longer one means that slots named by the header are not there.
    const int64_t length = DeclaredLayout(h).Length;
    if (length < 0 || length > available)
        RaiseError(QStringLiteral("Bad File Header Record.") + kCorruptSuffix, "rsReadHeaderRec", 0);
    // Called after the layout checks and before any member is taken from the header. Returning
    // false refuses the file.
    if (OnReadCustomId && !OnReadCustomId(get32(h + hdr::kCustomId), get16(h + hdr::kCustomVersion)))
        throw EArrayException(QStringLiteral("不可识别的文件标识！"));
    TakeHeader();
    FReadOnly = readOnly;
}

// ---- slot access ----

void TSDSRecordStream::CheckIndex(int32_t aIndex, const char* method) const
{
    if (aIndex < 0 || aIndex >= FCapacity)
        RaiseError(QStringLiteral("File Record Index Out of Bounds."), method, aIndex);
}

// With a cache attached, slots are read through it and never directly from the file, because
// WriteSlot puts its changes there first. Without one, a file-system error and a short read end in
// the same error, since `got` then differs from the length; the value reported is the byte
// position.
void TSDSRecordStream::ReadSlot(int32_t recNo, int offset, void* buffer, int length, const char* method)
{
    if (FCache) {
        std::memcpy(buffer, FCache->Seek(recNo) + offset, size_t(length));
        return;
    }
    const int64_t pos = SlotPos(recNo) + offset;
    int64_t got = -1;
    try {
        got = FStream->File().readAt(pos, buffer, length);
    } catch (const platform::FileSystemError&) {
    }
    if (got != length)
        RaiseError(QStringLiteral("File Record Seek Error."), method, pos);
}

// Numbers are unique within the process across all streams and threads, and start at 1, so 0 is
// never handed out until the 64-bit counter wraps.
uint64_t TSDSRecordStream::NextSerial()
{
    static std::atomic<uint64_t> serial {0};
    return ++serial;
}

void TSDSRecordStream::WriteSlot(int32_t recNo, int offset, const void* buffer, int length, const char*)
{
    // Counted before the write, so an attempt that fails half-way also counts as a change.
    ++FChangeCount;
    if (FCache) {
        std::memcpy(FCache->Seek(recNo) + offset, buffer, size_t(length));
        // The cache is told separately, because the copy above goes straight into its memory and
        // it cannot notice the change by itself.
        FCache->MarkWritten();
        return;
    }
    FStream->File().writeAllAt(SlotPos(recNo) + offset, buffer, length);
}

int32_t TSDSRecordStream::SlotWord(int32_t recNo, int offset, const char* method)
{
    uint8_t word[4];
    ReadSlot(recNo, offset, word, 4, method);
    return get32(word);
}

// Reads FDataLen bytes from the caller's record. The output needs room for FRecordLen bytes,
// because encryption fills whole blocks: 20 bytes in, 32 out.
void TSDSRecordStream::EncodeData(const void* aRecord, uint8_t* out) const
{
    if (FEncrypt)
        AesEncryptBufferCbc(static_cast<const uint8_t*>(aRecord), FDataLen, FEKey, out, FInitV);
    else
        std::memcpy(out, aRecord, size_t(FDataLen));
}

// The reverse of EncodeData: takes the full record length from the slot but hands out only
// FDataLen bytes, so the caller's buffer need not have room for the padding.
void TSDSRecordStream::DecodeData(const uint8_t* in, void* aRecord) const
{
    if (FEncrypt)
        AesDecryptBufferCbc(in, FRecordLen, FDataLen, static_cast<uint8_t*>(aRecord), FInitV, FDKey);
    else
        std::memcpy(aRecord, in, size_t(FDataLen));
}

// Builds a complete slot image in the caller's buffer without writing it or changing the counts.
// Chain links are not set here, so the two link words of a chained slot keep what the buffer held.
void TSDSRecordStream::EncodeLiveSlot(const void* aRecord, int32_t idxRecNo, uint8_t* slot) const
{
    put32(slot + kSlotState, kLiveRecord);
    if (FIndexed)
        put32(slot + kSlotPrior, idxRecNo);
    EncodeData(aRecord, slot + FRecDataShift);
    // What an encipherment or a shorter record leaves of the slot is written as Add writes it.
    const int64_t used = FRecDataShift + (FEncrypt ? FRecordLen : FDataLen);
    // Needed for a plain file whose record is longer than its data: with 20 data bytes in a
    // 32-byte record, the last 12 are zeroed.
    if (used < FRecordSize)
        std::memset(slot + used, 0, size_t(FRecordSize - used));
}

// ---- record operations ----

int32_t TSDSRecordStream::NextFreeSlot(int32_t& nextFree)
{
    // An empty free list means appending, and the returned number then equals FCapacity. Nothing
    // is changed here: TakeSlot makes the choice final, so an error in between leaves the list as
    // it was.
    if (FFirstDel == kFreeListEnd) {
        if (FCapacityFixed || FCapacity == INT32_MAX)
            RaiseError(QStringLiteral("Reach Limited Capacity!"), "Add", FCapacity);
        nextFree = kFreeListEnd;
        return FCapacity;
    }
    // The slot freed last is reused first, and its state word holds the next free one.
    const int32_t recNo = FFirstDel;
    nextFree = SlotWord(recNo, kSlotState, "Add");
    // A free slot names the next free one; anything else means a damaged list.
    if (nextFree != kFreeListEnd && (nextFree < 0 || nextFree >= FCapacity))
        RaiseCorrupt("Add", recNo);
    return recNo;
}

// Writes the record into the slot chosen by NextFreeSlot and then commits the choice. The counters
// change only after the write, so a write that throws leaves capacity, list head and count as they
// were.
void TSDSRecordStream::TakeSlot(
    int32_t recNo, int32_t nextFree, const void* aRecord, int32_t chainTo, int32_t idxRecNo)
{
    uint8_t* slot = FRecord.data();
    put32(slot + kSlotState, kLiveRecord);
    if (FChainedRec) {
        put32(slot + kSlotPrior, chainTo);
        put32(slot + kSlotNext, kNoLink);
    } else if (FIndexed) {
        put32(slot + kSlotPrior, idxRecNo);
    }
    EncodeData(aRecord, slot + FRecDataShift);
    WriteSlot(recNo, 0, slot, FRecordSize, "Add");
    // Only an append meets this condition: with a capacity of 5, record 5 is written and the
    // capacity becomes 6.
    if (recNo == FCapacity)
        ++FCapacity;
    FFirstDel = nextFree;
    ++FCount;
    SyncHeaderCounts();
}

// Decides whether Add may hand out record 0 again once it is on the free list. It does not affect
// the first record of an empty stream, which still gets number 0 by appending.
void TSDSRecordStream::SetRecordZeroReusable(bool reusable)
{
    if (!reusable && FIndexed)
        RaiseError(
            QStringLiteral("Record 0 of an indexed stream is always reusable!"), "SetRecordZeroReusable", 0);
    FRecordZeroReusable = reusable;
}

// Returns the number of the new record. The two argument checks stand before Guarded, so a call
// that does not suit the stream's kind is refused without setting the failed-write mark.
int32_t TSDSRecordStream::Add(const void* aRecord, int32_t chainTo, int32_t idxRecNo)
{
    if (chainTo >= 0 && !FChainedRec)
        RaiseError(QStringLiteral("You Can not Add a Chained record to a No-Chained File!"), "Add", chainTo);
    if (FIndexed && idxRecNo == kNoLink)
        RaiseError(QStringLiteral("Invalid Add Record Op: Record Index not match!"), "Add", idxRecNo);
    return Guarded([&] {
        CheckWritable("Add");
        if (chainTo >= FCapacity)
            RaiseError(QStringLiteral("File Record Index Out of Bounds."), "Add", chainTo);
        int32_t nextFree = kFreeListEnd;
        // Record 0 is used up first and a second slot is then taken for the caller. If slot 0 is
        // the only free one of 3, it becomes live, the caller's record is appended as record 3,
        // and the count rises by 2.
        if (FFirstDel == 0 && !FRecordZeroReusable) {
            // Kept out of use for good: a live record of zeros, linked to nothing.
            const std::vector<uint8_t> zeros(size_t(FDataLen), 0);
            NextFreeSlot(nextFree);
            TakeSlot(0, nextFree, zeros.data(), kNoLink, kNoLink);
        }
        const int32_t recNo = NextFreeSlot(nextFree);
        // The predecessor must be a live record. It cannot be the slot about to be filled, which
        // is still free or not yet there, and that case is tested first so that such a slot is not
        // read.
        if (chainTo >= 0 && (chainTo == recNo || SlotWord(chainTo, kSlotState, "Add") != kLiveRecord))
            RaiseError(QStringLiteral("File Record is Deleted."), "Add", chainTo);
        TakeSlot(recNo, nextFree, aRecord, chainTo, idxRecNo);
        // The new record was written with its prior link before the predecessor is pointed at it,
        // so the chain never leads to an unwritten slot. chainTo should be the tail of its chain,
        // because its former next link is replaced without being looked at.
        if (FChainedRec && chainTo >= 0) {
            uint8_t word[4];
            put32(word, recNo);
            WriteSlot(chainTo, kSlotNext, word, 4, "Add");
        }
        return recNo;
    });
}

// The result depends on the stream's kind. A chained stream returns the prior record if the tail
// was deleted, so the caller learns the new tail, and kFreeListEnd otherwise. An indexed one
// returns the index record number kept in the slot, and a plain one kFreeListEnd.
int32_t TSDSRecordStream::Delete(int32_t aIndex)
{
    return Guarded([&] {
        CheckWritable("Delete");
        CheckIndex(aIndex, "Delete");
        uint8_t words[12];
        // Reads just the words in front of the data: the state, and the links if the kind has
        // them. The buffer has room for the three words of a chained slot.
        ReadSlot(aIndex, 0, words, FRecDataShift, "Delete");
        if (get32(words + kSlotState) != kLiveRecord)
            RaiseError(QStringLiteral("File Record already Deleted."), "Delete", aIndex);
        int32_t result = kFreeListEnd;
        if (FChainedRec) {
            const int32_t prior = get32(words + kSlotPrior), next = get32(words + kSlotNext);
            // Both links are checked before anything is written, so a damaged one does not leave
            // the neighbours half relinked.
            if ((prior != kNoLink && (prior < 0 || prior >= FCapacity))
                || (next != kNoLink && (next < 0 || next >= FCapacity)))
                RaiseCorrupt("Delete", aIndex);
            uint8_t word[4];
            if (prior >= 0) {
                put32(word, next);
                WriteSlot(prior, kSlotNext, word, 4, "Delete");
            }
            // In a chain 4, 7, 9, deleting 7 makes 4 and 9 point at each other and returns
            // kFreeListEnd. Deleting 9 instead only ends the chain at 7 and returns 7.
            if (next == kNoLink) {
                result = prior;
            } else {
                put32(word, prior);
                WriteSlot(next, kSlotPrior, word, 4, "Delete");
            }
        } else if (FIndexed) {
            result = get32(words + kSlotPrior);
        }
        uint8_t state[4];
        // Only the state word is replaced, by the former list head; the data bytes stay in the
        // slot until it is reused. With the head at 2, deleting 5 makes slot 5 name 2 and moves
        // the head to 5.
        put32(state, FFirstDel);
        WriteSlot(aIndex, kSlotState, state, 4, "Delete");
        FFirstDel = aIndex;
        --FCount;
        SyncHeaderCounts();
        return result;
    });
}

// Returns the prior link for a chained stream and kNoLink for the other kinds, an indexed one
// included. It does not run under Guarded, so a failed read does not block saving.
int32_t TSDSRecordStream::Read(int32_t aIndex, void* aRecord, bool& aIsDeleted)
{
    CheckIndex(aIndex, "Read");
    // If the slot can be reached in memory it is decoded from there directly; otherwise it is
    // first copied into the scratch buffer.
    const uint8_t* slot = SlotInMemory(aIndex);
    if (!slot) {
        ReadSlot(aIndex, 0, FRecord.data(), FRecordSize, "Read");
        slot = FRecord.data();
    }
    // The flag and the zeroed record are set before the error is raised, so a caller that catches
    // it finds defined values.
    if (get32(slot + kSlotState) != kLiveRecord) {
        aIsDeleted = true;
        std::memset(aRecord, 0, size_t(FDataLen));
        RaiseError(QStringLiteral("File Record is Deleted."), "Read", aIndex);
    }
    aIsDeleted = false;
    DecodeData(slot + FRecDataShift, aRecord);
    return FChainedRec ? get32(slot + kSlotPrior) : kNoLink;
}

int32_t TSDSRecordStream::Read(int32_t aIndex, void* aRecord)
{
    bool isDeleted = false;
    return Read(aIndex, aRecord, isDeleted);
}

// Replaces the data of a live record and leaves the state word and links alone, so its place in a
// chain or index is kept. The counts do not change either, so the header needs no update.
void TSDSRecordStream::Write(int32_t aIndex, const void* aRecord)
{
    Guarded([&] {
        CheckWritable("Write");
        CheckIndex(aIndex, "Write");
        if (SlotWord(aIndex, kSlotState, "Write") != kLiveRecord)
            RaiseError(QStringLiteral("File Record is Deleted."), "Write", aIndex);
        uint8_t* data = FRecord.data() + FRecDataShift;
        EncodeData(aRecord, data);
        WriteSlot(aIndex, FRecDataShift, data, FRecordLen, "Write");
    });
}

void TSDSRecordStream::DropCache()
{
    if (FCache)
        FCache->Invalidate();
}

// Frees every live record but keeps the slots, so the capacity and file size stay the same. The
// slots are pushed in ascending order: with three live records and an empty list the head ends at
// 2, followed by 1 and 0.
void TSDSRecordStream::Clear()
{
    CheckWritable("Clear");
    DropCache();
    uint8_t state[4];
    for (int32_t recNo = 0; recNo < FCapacity; ++recNo) {
        if (SlotWord(recNo, kSlotState, "Clear") != kLiveRecord)
            continue;
        put32(state, FFirstDel);
        WriteSlot(recNo, kSlotState, state, 4, "Clear");
        FFirstDel = recNo;
    }
    DropCache();
    FCount = 0;
    SyncHeaderCounts();
    WriteHeader();
}

// Cuts the slots off instead of listing them as free; the header and field descriptors remain.
// Whatever else follows the slots in the byte stream goes too.
void TSDSRecordStream::ClearAndPack()
{
    CheckWritable("ClearAndPack");
    DropCache();
    FStream->SetSize(FRecordBaseOffset);
    FCapacity = FCount = 0;
    FFirstDel = kFreeListEnd;
    SyncHeaderCounts();
    WriteHeader();
}

// Moves live records from the end into free slots and cuts off the rest. Returns false when there
// is nothing worth doing. It needs an indexed stream, because each slot names the index record
// that has to learn its new number.
bool TSDSRecordStream::Pack(TSDSRecordStream* idxStream)
{
    // A capacity up to 1.1 times the count is left alone: 110 slots for 100 records stay, 111 are
    // packed. A count of 0 is tested first to avoid the division, and such a stream is packed down
    // to no slots.
    if (!FIndexed || FCapacity == 0 || (FCount > 0 && double(FCapacity) / FCount <= 1.1))
        return false;
    CheckWritable("Pack");
    DropCache();
    // Set until the pack has finished. If any step throws, it stays set and CheckSavable refuses
    // to save a stream whose records and index may disagree.
    FDirtyData = true;
    std::vector<int32_t> holes;
    for (int32_t recNo = 0; recNo < FCapacity && int32_t(holes.size()) < FCapacity - FCount; ++recNo)
        if (SlotWord(recNo, kSlotState, "Pack") != kLiveRecord)
            holes.push_back(recNo);
    // Example with slots 0, 2 and 4 live and 1 and 3 free: slot 4 moves to hole 1, slot 3 is
    // skipped as free, and slot 2 lies below the remaining hole 3, which ends the loop. Slots 0 to
    // 2 are then the three live records.
    size_t nextHole = 0;
    int32_t top = FCapacity - 1;
    for (; top >= 0 && nextHole < holes.size(); --top) {
        ReadSlot(top, 0, FRecord.data(), FRecordSize, "Pack");
        if (get32(FRecord.data() + kSlotState) != kLiveRecord)
            continue;
        if (top < holes[nextHole])
            break;
        const int32_t newRecNo = holes[nextHole++];
        // The slot is copied as it stands, with its state, its index number and still-encrypted
        // data. That works because the encoding does not depend on the record number. The source
        // keeps its live mark until the stream is cut below.
        WriteSlot(newRecNo, 0, FRecord.data(), FRecordSize, "Pack");
        if (OnPackMoved)
            OnPackMoved(top, newRecNo);
        const int32_t idxRecNo = get32(FRecord.data() + kSlotPrior);
        // A callback on the index stream replaces the default update. Otherwise the new number is
        // written as the whole index record, so that stream must have records of no more than 4
        // data bytes. Without an index stream, only OnPackMoved tells anyone about the move.
        if (idxStream && idxStream->OnPackUpdateIndex) {
            idxStream->OnPackUpdateIndex(idxRecNo, newRecNo);
        } else if (idxStream) {
            uint8_t word[4];
            put32(word, newRecNo);
            idxStream->Write(idxRecNo, word);
        }
    }
    // Every slot from `top` up is free or moved; what stays below must be exactly the live records.
    int32_t reached = top + 1;
    while (reached > 0 && SlotWord(reached - 1, kSlotState, "Pack") != kLiveRecord)
        --reached;
    // Checked before the stream is cut, so a count that disagrees with the slots raises an error
    // instead of cutting off live records.
    if (reached != FCount)
        RaiseError(QStringLiteral("Pack Stream Error!"), "Pack", reached);
    DropCache();
    FStream->SetSize(SlotPos(FCount));
    FCapacity = FCount;
    FFirstDel = kFreeListEnd;
    SyncHeaderCounts();
    WriteHeader();
    FDirtyData = false;
    return true;
}

void TSDSRecordStream::Flush()
{
    // A failed flush changes no record: the header image, the cache's slices and a buffered byte
    // stream's pages keep what could not go out, and the next flush writes them again. So it
    // leaves the failed-write mark as it was, and a save passes once the disk has room again.
    const bool failedBefore = FHaveFailedWritting;
    try {
        Guarded([&] {
            if (FReadOnly)
                return;
            // The callback receives the present values and may change them. The header is marked
            // for writing only if one really differs, so an unchanged flush does not rewrite it.
            if (OnWriteCustomId) {
                int32_t customId = get32(FHeaderRec.data() + hdr::kCustomId);
                uint16_t customVersion = get16(FHeaderRec.data() + hdr::kCustomVersion);
                OnWriteCustomId(customId, customVersion);
                if (customId != get32(FHeaderRec.data() + hdr::kCustomId)
                    || customVersion != get16(FHeaderRec.data() + hdr::kCustomVersion)) {
                    put32(FHeaderRec.data() + hdr::kCustomId, customId);
                    put16(FHeaderRec.data() + hdr::kCustomVersion, customVersion);
                    FNeedFlushHead = true;
                }
            }
            // Slots first: a header never names slots that are not yet on disk.
            if (FCache)
                FCache->WriteBack();
            if (FNeedFlushHead)
                WriteHeader();
            // What a buffered byte stream still holds goes to the file now, so that a disk that
            // refuses it fails this flush.
            FStream->File().flush();
        });
    } catch (...) {
        // Put back rather than cleared, so a mark left by an earlier failed operation survives a
        // failed flush.
        FHaveFailedWritting = failedBefore;
        throw;
    }
}

// Changes only the header image, which reaches the file with the next Flush. The creation version
// stays as it was.
void TSDSRecordStream::UpgradeVersionNo()
{
    put32(FHeaderRec.data() + hdr::kVersion, kVersion);
    FNeedFlushHead = true;
}

int32_t TSDSRecordStream::Version() const
{
    return get32(FHeaderRec.data() + hdr::kVersion);
}

int32_t TSDSRecordStream::CreateVersion() const
{
    return get32(FHeaderRec.data() + hdr::kCreateVersion);
}

void TSDSRecordStream::SetCreateVersion(int32_t version)
{
    put32(FHeaderRec.data() + hdr::kCreateVersion, version);
    FNeedFlushHead = true;
}

int32_t TSDSRecordStream::CustomId() const
{
    return get32(FHeaderRec.data() + hdr::kCustomId);
}

uint16_t TSDSRecordStream::CustomVersion() const
{
    return get16(FHeaderRec.data() + hdr::kCustomVersion);
}

// Throws if a pack was broken off or a guarded operation failed, since the records may then be
// only partly changed.
void TSDSRecordStream::CheckSavable() const
{
    if (FDirtyData || FHaveFailedWritting) {
        const QString name = FName.isEmpty() ? QStringLiteral("-unnamed-") : FName;
        throw EArrayException(QStringLiteral("Dirty Data in %1. You have to abort Saving Data.").arg(name));
    }
}

// Reads the descriptors from the file again on each call. If the read fails or comes up short it
// returns false and leaves the caller's list as it was.
bool TSDSRecordStream::ReadFldDesc(TFldDescs& fldDescs)
{
    const int32_t fldCount = get32(FHeaderRec.data() + hdr::kFldCount);
    std::vector<uint8_t> bytes(size_t(fldCount) * kFldDescLen);
    const int64_t pos = FZeroPosition + get32(FHeaderRec.data() + hdr::kHeaderLen);
    try {
        if (FStream->File().readAt(pos, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    fldDescs.clear();
    for (int32_t i = 0; i < fldCount; ++i)
        fldDescs.push_back(TFldDesc::Decode(bytes.data() + size_t(i) * kFldDescLen));
    return true;
}

// Two positive sizes switch the cache on, anything else switches it off. Switching on does nothing
// if a cache exists, so new sizes need it switched off first; it is also skipped for a fixed
// capacity or slots under 12 bytes.
void TSDSRecordStream::SetCache(int32_t sliceLen, int32_t memCapacity)
{
    if (sliceLen > 0 && memCapacity > 0) {
        if (!FCache && !FCapacityFixed && FRecordSize >= 12)
            FCache = std::make_unique<TStreamCache>(
                FStream, sliceLen, FRecordSize, memCapacity, FRecordBaseOffset);
    } else if (FCache) {
        // Changes held only in the cache are written out before it is destroyed. If that throws,
        // the cache stays attached with its content.
        FCache->WriteBack();
        FCache.reset();
    }
}
