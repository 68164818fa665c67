// Record streams and record files: fixed-size slots behind a 74-byte header with a free list,
// record chains, index back-references, enciphered records, blobs, several streams in one file,
// the compressed form, the slice cache and the upgrade copy. Layout: uSFileFormat.h and
// doc/formats/record-file.md. Knows nothing of datasets.
#pragma once

#include "uSAES.h"
#include "uSFileFormat.h"
#include "uSFileStream.h"
#include "uSSException.h"

#include <QString>
#include <QtEndian>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Range, state, seek and header errors of a record stream. Messages carry the context suffix
// "\rUnit:uSFile, Class:<class>, Method:<op>, ObjName:<stream name>, Value:<n>.".
class EArrayException : public Exception {
public:
    using Exception::Exception;
};

// Work that the free space of a disk cannot hold, said in the user's words (ENOSPC; the path is
// the folder).
class ENoSpace : public platform::FileSystemError {
public:
    using platform::FileSystemError::FileSystemError;
};
// The text for work that the free space of `folder`'s disk cannot hold: the folder, the bytes
// needed (rounded up) and the bytes free, in MiB; only the bytes free when `needed` is negative
// (not known).
QString NoSpaceMessage(const QString& folder, int64_t needed, int64_t free);
// Raises ENoSpace with NoSpaceMessage, the folder's free space now and `suffix` after the text.
[[noreturn]] void RaiseNoSpace(const QString& folder, int64_t needed, const QString& suffix = {});

// Display format of a field (TDispFormatRec, 45 bytes stored).
struct TDispFormatRec {
    int32_t BkColor = 0;
    QString FontName; // at most 32 ANSI bytes are stored
    int32_t FontColor = 0;
    int16_t FontHeight = 0;
    uint8_t FontStyles = 0; // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    uint8_t FontCharSet = 0;
    bool operator==(const TDispFormatRec&) const = default;
};

// One field descriptor (TFldDesc, 151 bytes stored). The stream only uses DataSize; the rest is
// kept for the database. Names longer than 32 ANSI bytes (captions: 64) are cut at a character.
struct TFldDesc {
    QString FldName;
    uint16_t DataType = 0;
    uint16_t DataSize = 0;
    QString Caption;
    TDispFormatRec FieldFormat;
    int32_t ExtInfo = 0;
    bool operator==(const TFldDesc&) const = default;

    // Writes the 151 stored bytes to `out`.
    void Encode(uint8_t* out) const;
    // Reads 151 stored bytes; an over-long length byte is clamped to the field's room.
    static TFldDesc Decode(const uint8_t* in);
};
using TFldDescs = std::vector<TFldDesc>;

// One changed field of an upgrade copy: offset and old size in the record data, and
// new size minus old size.
struct TFldUpgradeRec {
    uint16_t Shift = 0;
    uint16_t OrigSize = 0;
    int16_t SizeDiff = 0;
};

// The two 16-byte constants the record key and initial vector are built from. A setting of the
// program with a built-in default (see the format description); never logged or shown. Files
// exchanged between machines need the same constants on both.
struct TRecordKeyConstants {
    std::array<uint8_t, 16> InitVBase; // initial vector = words + key seed
    std::array<uint8_t, 16> KeyBase; // key = words - key seed
};
TRecordKeyConstants RecordKeyConstants();
// Replaces the constants for streams created or opened from now on.
void SetRecordKeyConstants(const TRecordKeyConstants& constants);
void ResetRecordKeyConstants();
// Overrides the key seed drawn for new streams (tests making byte-exact files); a null
// function restores the random draw.
void SetKeySeedSource(std::function<int32_t()> source);

// Returns false to refuse a file whose owner identity and version it does not know.
using TSOnReadCustomId = std::function<bool(int32_t customId, uint16_t customVersion)>;
// May change the identity and version written with the header at the next Flush.
using TSOnWriteCustomId = std::function<void(int32_t& customId, uint16_t& customVersion)>;
// Tells an index stream that its record `idxRecNo` must now name data record `newRecNo`.
using TSOnPackUpdateIndex = std::function<void(int32_t idxRecNo, int32_t newRecNo)>;

class TStreamCache;

// One record stream over a byte stream it does not own. Record numbers are slot numbers;
// callers pass and receive record data as buffers of DataLength() bytes.
class TSDSRecordStream {
public:
    // Creates a new stream at `stream`'s current position (Z): header, descriptors and, when
    // aFixedCapacity > 0, that many slots (live zero records when bFillData, else free).
    // Chained and indexed together raise EArrayException.
    TSDSRecordStream(TSStream* stream, bool bFillData, int32_t aFixedCapacity, bool aIndexed,
        bool aChainedRec, bool bEncrypt, const TFldDescs& fldDescs);
    // Opens the stream at `stream`'s current position, checking the header against the byte
    // stream's size. A bad header raises EArrayException "No File Header Record."/"Bad File
    // Header Record." with "\r文件不可识别或已损坏！"; a refused identity "不可识别的文件标识！".
    TSDSRecordStream(TSStream* stream, bool readOnly, const TSOnReadCustomId& onReadCustomId = {});
    // Releases buffers and cache without writing: flush first.
    virtual ~TSDSRecordStream();
    TSDSRecordStream(const TSDSRecordStream&) = delete;
    TSDSRecordStream& operator=(const TSDSRecordStream&) = delete;

    // Stores a new record and returns its number. chainTo: record to chain to (-1 none, chained
    // streams only); idxRecNo: the index record pointing here (required for indexed streams).
    // The argument checks raise EArrayException; any later failure marks the stream failed and
    // raises SSException(-107).
    int32_t Add(const void* aRecord, int32_t chainTo = -1, int32_t idxRecNo = -1);
    // Whether Add may hand out record 0 again once it was freed (true by default). When not,
    // a freed record 0 that heads the free list is made a live record of zeros linked to nothing,
    // and Add takes the next record: a number once given to one owner never comes to another.
    // For a stream whose first record goes to a lasting owner and whose other callers read the
    // number 0 as "none". Not stored: the owner sets it whenever it creates or opens the stream.
    // Refused (EArrayException) for an indexed stream, whose records a pack moves into any
    // free slot.
    void SetRecordZeroReusable(bool reusable);
    // Frees a record. Chained: the previous record when the tail of a chain was deleted (-1 when
    // the chain is now empty), else -2. Indexed: the back-reference. Else -2. Failures: -107.
    int32_t Delete(int32_t aIndex);
    // Copies a live record into aRecord; returns the previous link of a chained stream, else -1.
    // A free slot zero-fills aRecord, sets aIsDeleted and raises "File Record is Deleted.".
    int32_t Read(int32_t aIndex, void* aRecord, bool& aIsDeleted);
    int32_t Read(int32_t aIndex, void* aRecord);
    // Overwrites a live record's data; links stay. Failures: -107.
    void Write(int32_t aIndex, const void* aRecord);
    // The data of live record aIndex where it lies, for reading in place without a copy: only
    // for a stream held in memory whose records are not enciphered. Null otherwise, and for a
    // number out of range or a free slot (Read tells why). Valid until the stream changes.
    // Inline, as SlotInMemory: rows read their fields through it.
    const uint8_t* DataInPlace(int32_t aIndex) const
    {
        const uint8_t* slot = FEncrypt ? nullptr : SlotInMemory(aIndex);
        return slot && qFromLittleEndian<qint32>(slot + sfile_format::kSlotState) == sfile_format::kLiveRecord
            ? slot + FRecDataShift
            : nullptr;
    }

    // Frees every live record (capacity kept) and writes the header.
    void Clear();
    // Removes every slot and what follows them; writes the header.
    void ClearAndPack();
    // Compacts an indexed stream when Capacity/Count > 1.1, rewriting the moved records' index
    // records in idxStream (or through its OnPackUpdateIndex) and telling OnPackMoved of each
    // move. Returns false when nothing was done.
    bool Pack(TSDSRecordStream* idxStream);
    std::function<void(int32_t fromRecNo, int32_t toRecNo)> OnPackMoved;
    // Grows with every change of the records or their counts (not with flushes): two equal
    // readings mean the content did not change in between.
    uint64_t ChangeCount() const { return FChangeCount; }
    // Unique to this stream object in the process (never reused, unlike its address).
    uint64_t Serial() const { return FSerial; }
    // Writes a changed header and the cache's written slices, and flushes the byte stream
    // (a buffered file writes out its pages). Failures: -107.
    virtual void Flush();
    void UpgradeVersionNo();
    void ClearFailedMark() { FHaveFailedWritting = false; }
    // The stored descriptors; false when they cannot be read.
    bool ReadFldDesc(TFldDescs& fldDescs);
    // Puts a slice cache (sliceLen slots per slice, a power of two; at most memCapacity slices
    // in memory) in front of an unfixed stream; 0 for either removes it after writing back.
    void SetCache(int32_t sliceLen, int32_t memCapacity);
    bool HasCache() const { return FCache != nullptr; }

    // Stores bytes 0..size-1 of source as a blob, first freeing the blob whose tail is aPfbrn
    // (>= 0). Direct form (idxStream null): this stream is chained. Indirect form: this stream is
    // indexed, idxStream chained with 4-byte records. Returns the blob's number, -1 for size <= 0.
    int32_t WriteBlobData(TSStream& source, int64_t size, int32_t aPfbrn, TSDSRecordStream* idxStream);
    // Appends blob aPfbrn to dest at its position; returns its length, 0 for aPfbrn < 0, -1 when
    // readLimit > 0 and the blob is longer. A damaged chain raises EArrayException.
    int64_t ReadBlobData(int32_t aPfbrn, TSStream& dest, TSDSRecordStream* idxStream, int64_t readLimit = 0);
    // Writes the byte stream up to the end of its last stream's slots as one zlib stream (level
    // 1) to dest: what a slice cache wrote past the slots is left out. Refused (EArrayException)
    // while DirtyData or HaveFailedWritting is set.
    bool GetCompressStream(TSStream& dest);
    // The bytes Add writes for a new live record of a stream that is not chained: the state
    // word, the index back-reference `idxRecNo` when indexed, and the (enciphered) data, in
    // RecordSize() bytes at `slot`.
    void EncodeLiveSlot(const void* aRecord, int32_t idxRecNo, uint8_t* slot) const;
    // Refuses (EArrayException "Dirty Data in <name>. You have to abort Saving Data.") to copy
    // a stream that is half packed, has a proxy, or whose last write failed.
    virtual void CheckSavable() const;
    // The bytes of the byte stream a compressed copy keeps: all of them for a stream on its own,
    // up to the last stream's last slot for a record file.
    virtual int64_t StoredLength() const { return FStream->Size(); }

    TSStream* Stream() const { return FStream; }
    int32_t Capacity() const { return FCapacity; }
    bool CapacityFixed() const { return FCapacityFixed; }
    int32_t Count() const { return FCount; }
    int32_t RecordLength() const { return FRecordLen; }
    int32_t RecordSize() const { return FRecordSize; }
    int32_t DataLength() const { return FDataLen; }
    bool Indexed() const { return FIndexed; }
    bool ChainedRec() const { return FChainedRec; }
    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    int64_t Size() const { return FStream->Size(); }
    bool ReadOnly() const { return FReadOnly; }
    int32_t Version() const;
    int32_t CreateVersion() const;
    // Records the format version the data was first created with (a copy keeps its origin's).
    void SetCreateVersion(int32_t version);
    int32_t CustomId() const;
    uint16_t CustomVersion() const;
    bool Encrypted() const { return FEncrypt; }
    bool DirtyData() const { return FDirtyData; }
    bool HaveFailedWritting() const { return FHaveFailedWritting; }
    int64_t ZeroPosition() const { return FZeroPosition; }
    // Position just after the last slot.
    int64_t EndPosition() const { return FRecordBaseOffset + int64_t(FCapacity) * FRecordSize; }
    // The 74-byte header image as it will be written at the next Flush.
    const std::array<uint8_t, 74>& HeaderImage() const { return FHeaderRec; }

    // Where a stream's parts lie as its 74-byte header declares them, from the stream's origin.
    struct TDeclaredLayout {
        int64_t Length = -1; // header, field descriptors and slots; -1: the fields contradict each other
        int64_t SlotsOffset = 0;
        int64_t SlotSize = 0;
        int32_t Capacity = 0;
        int32_t Count = 0;
        int32_t DataLength = 0; // of a record's data, as DataLength() answers it
        int32_t FldCount = 0;
        bool CapacityFixed = false;
    };
    // The layout of a header, checked field against field (not against any file size).
    static TDeclaredLayout DeclaredLayout(const uint8_t* header);

    TSOnReadCustomId OnReadCustomId;
    TSOnWriteCustomId OnWriteCustomId;
    TSOnPackUpdateIndex OnPackUpdateIndex;

protected:
    // For record files, which create their byte stream before the stream itself.
    TSDSRecordStream() = default;
    void InitNew(TSStream* stream, bool bFillData, int32_t aFixedCapacity, bool aIndexed, bool aChainedRec,
        bool bEncrypt, const TFldDescs& fldDescs);
    void InitOpen(TSStream* stream, bool readOnly);
    virtual const char* ClassName() const { return "TSDSRecordStream"; }
    [[noreturn]] void RaiseError(const QString& message, const char* method, int64_t value) const;
    void CheckWritable(const char* method) const;
    void WriteHeader();
    // Where slot `aIndex` lies in FMemory, when the stream is held there uncached and holds the
    // whole slot; null otherwise (the slot is then read through the file).
    const uint8_t* SlotInMemory(int32_t aIndex) const
    {
        if (FCache || !FMemory || aIndex < 0 || aIndex >= FCapacity)
            return nullptr;
        const int64_t pos = SlotPos(aIndex);
        return pos + FRecordSize > FMemory->size() ? nullptr : FMemory->data() + pos;
    }
    // Runs a writing operation: any failure marks the stream failed and becomes SSException(-107).
    template <class F> auto Guarded(F&& op) -> decltype(op());

    TSStream* FStream = nullptr;
    // FStream's file when it is held in memory: rows are then read where they lie, and the
    // look-up is made once rather than on every field read.
    TSMemoryFile* FMemory = nullptr;
    std::unique_ptr<TStreamCache> FCache;
    bool FDirtyData = false;
    int64_t FZeroPosition = 0;
    int64_t FRecordBaseOffset = 0;
    int32_t FCount = 0;
    int32_t FCapacity = 0;
    int32_t FFirstDel = sfile_format::kFreeListEnd;
    bool FNeedFlushHead = false;
    uint64_t FChangeCount = 0;
    uint64_t FSerial = NextSerial();
    static uint64_t NextSerial();
    friend bool UpgradeRecordStream(TSDSRecordStream& oldStream, class TSDSRecordFile& newFile,
        const uint8_t* defaults, const std::vector<TFldUpgradeRec>& upgrades);

    void TakeHeader();
    void SyncHeaderCounts();
    void DeriveKey();
    void GrowFixed(int32_t capacity, bool fillData);
    int64_t SlotPos(int32_t recNo) const { return FRecordBaseOffset + int64_t(recNo) * FRecordSize; }
    void ReadSlot(int32_t recNo, int offset, void* buffer, int length, const char* method);
    void WriteSlot(int32_t recNo, int offset, const void* buffer, int length, const char* method);
    void CheckIndex(int32_t aIndex, const char* method) const;
    // The record Add takes next (the head of the free list, else a new slot at the end), and in
    // nextFree the free list's head after it.
    int32_t NextFreeSlot(int32_t& nextFree);
    // Writes record recNo as a new live record and takes it off the free list (or adds it).
    void TakeSlot(int32_t recNo, int32_t nextFree, const void* aRecord, int32_t chainTo, int32_t idxRecNo);
    int32_t SlotWord(int32_t recNo, int offset, const char* method);
    void EncodeData(const void* aRecord, uint8_t* out) const;
    void DecodeData(const uint8_t* in, void* aRecord) const;
    void DropCache();
    [[noreturn]] void RaiseCorrupt(const char* method, int64_t value) const;
    void DeleteBlob(int32_t aPfbrn, TSDSRecordStream* idxStream);

    std::array<uint8_t, 74> FHeaderRec {};
    QString FName;
    std::vector<uint8_t> FRecord; // one slot
    int32_t FRecordLen = 0;
    int32_t FRecordSize = 4;
    int32_t FDataLen = 0;
    int32_t FRecDataShift = 4;
    bool FCapacityFixed = false;
    bool FChainedRec = false;
    bool FIndexed = false;
    bool FEncrypt = false;
    bool FReadOnly = false;
    bool FHaveFailedWritting = false;
    bool FRecordZeroReusable = true;
    TAESExpandedKey128 FEKey {};
    TAESExpandedKey128 FDKey {};
    TAESBuffer FInitV {};
};

// A record file: owns its byte stream (disk file, delete-on-close temporary file or memory) and
// the list of record streams in it; element 0 is the file object itself.
class TSDSRecordFile : public TSDSRecordStream {
public:
    // A new file with one stream. CreateMemoryFile: in memory; aDelOnClose: a temporary file
    // in aFileName's folder that vanishes when closed; else aFileName is created or emptied.
    static std::unique_ptr<TSDSRecordFile> CreateNew(const QString& aFileName, bool aDelOnClose,
        const TFldDescs& fldDescs, bool bEncrypt, bool aChainedRec, bool aIndexed, int32_t aFixedCapacity,
        bool bFillData, bool createMemoryFile);
    // A new file with one stream on `byteStream` (emptied first), e.g. the temporary file of an
    // atomic save; the file is named aFileName in messages.
    static std::unique_ptr<TSDSRecordFile> CreateNewOn(std::unique_ptr<TSStream> byteStream,
        const QString& aFileName, const TFldDescs& fldDescs, bool bEncrypt, bool aChainedRec, bool aIndexed,
        int32_t aFixedCapacity, bool bFillData);
    // Opens a record file and all its streams; with createMemoryFile the whole file is loaded.
    static std::unique_ptr<TSDSRecordFile> CreateOpen(const QString& aFileName, bool readOnly,
        const TSOnReadCustomId& onReadCustomId, bool createMemoryFile);
    // Copies the whole of `source` into memory (createMemoryFile) or into a temporary file in
    // aFileName's folder, then opens it.
    static std::unique_ptr<TSDSRecordFile> CreateOpenFromStream(TSStream& source, const QString& aFileName,
        bool readOnly, const TSOnReadCustomId& onReadCustomId, bool createMemoryFile);
    // What the first stream of a compressed record file declares, shown to a check once its
    // header and field descriptors are inflated and before any of its slots is.
    struct TDeclaredStream {
        int32_t DataLength = 0;
        int32_t Count = 0;
        int32_t Capacity = 0;
        TFldDescs FldDescs;
    };
    // Raises to refuse a stream whose declaration the caller knows to be wrong.
    using TDeclaredCheck = std::function<void(const TDeclaredStream&)>;
    // As CreateOpenFromStream for the compressed form. The inflated size is capped by
    // maxInflated, or when -1 by the free space of aFileName's folder (memory: 4 GiB); bad or
    // over-long data raises EArrayException "Bad Compressed Data.\r文件不可识别或已损坏！".
    // `check` sees the first stream's declaration before its slots are inflated.
    static std::unique_ptr<TSDSRecordFile> CreateOpenFromCompressStream(TSStream& source,
        const QString& aFileName, bool readOnly, bool createMemoryFile, int64_t maxInflated = -1,
        const TDeclaredCheck& check = {});
    ~TSDSRecordFile() override;

    // Appends a new stream after the last one, which must have fixed capacity; null without a
    // byte stream. The file keeps ownership.
    TSDSRecordStream* CreateNextKindRecordStream(
        const TFldDescs& fldDescs, bool bEncrypt, bool aChainedRec, bool aIndexed, int32_t aFixedCapacity);
    // Stream `index` of the file (0 is the file itself); "Array out of range!" otherwise.
    TSDSRecordStream* GetSubKindRecordStream(int index);
    int SubKindCount() const { return int(FSubKindRecordStream.size()); }
    // Re-reads the list of streams: more follow while the last has fixed capacity and the byte
    // stream extends past its last slot.
    void LoadAllSubKindRecInfo();
    // Flushes every stream of the file.
    void Flush() override;
    // Fills the slots of `count` records appended after the last slot, the first of them the
    // `first`-th appended record, at `out` (RecordSize() bytes each).
    using TAppendedSlots = std::function<void(int64_t first, int64_t count, uint8_t* out)>;
    // As GetCompressStream for a file of one stream that is not chained and grows, as if
    // `appended` more live records had been added after its last slot (record Capacity() + k is
    // the k-th of them, filled by `fill`): the compressed form of the file those adds would
    // make, without making it. The header counts include them; no free slot is reused.
    // EArrayException when the file is not of that kind.
    bool GetCompressStreamAppending(TSStream& dest, int32_t appended, const TAppendedSlots& fill);
    // Copies the whole byte stream (idxOfSubStream -1) or one stream's bytes to dest.
    // Refused while any stream has DirtyData or a failed write.
    void CopyStreamTo(TSStream& dest, int idxOfSubStream);
    // Works on a memory copy of the header and descriptors (and the slots when includeRecData)
    // until ReleaseProxyStream; false when the file holds several streams or a proxy is active.
    bool CreateProxyStream(bool includeRecData);
    // Drops the proxy, first writing it over the file when dataWriteBack; false without a proxy.
    bool ReleaseProxyStream(bool dataWriteBack);
    // Removes every slot of a one-stream file; false when the file holds several streams.
    bool Reset();
    // hrCustomId of a record file (and its hrCustomVersion in fileVersion), or -1 when the file
    // cannot be read or holds no valid header.
    static int32_t GetSSFileId(const QString& aFileName, uint16_t& fileVersion);

    const QString& FileName() const { return FFileName; }
    bool EnsureSafe = false;

protected:
    const char* ClassName() const override { return "TSDSRecordFile"; }

private:
    TSDSRecordFile() = default;
    static std::unique_ptr<TSDSRecordFile> OpenOn(std::unique_ptr<TSStream> byteStream,
        const QString& fileName, bool readOnly, const TSOnReadCustomId& onReadCustomId);
    void CheckSavable() const override;
    int64_t StoredLength() const override;

    QString FFileName;
    std::unique_ptr<TSStream> FOwnStream;
    std::unique_ptr<TSStream> FProxyStream; // the stream in use while a proxy is active
    int64_t FOrigZeroPosition = 0; // Z and B of the kept file during a proxy
    int64_t FOrigRecordBaseOffset = 0;
    std::vector<TSDSRecordStream*> FSubKindRecordStream;
    std::vector<std::unique_ptr<TSDSRecordStream>> FOwnedKinds;
};

// Delete-on-close temporary files. The file is created anew in aFileName's folder and vanishes
// when its last handle closes; failure raises EStreamError "ExtFileStream Create Failed! Error
// Code: <errno>.\r<system message>".
namespace TExtFileStream {
std::unique_ptr<TSStream> CreateDeleteOnCloseFile(const QString& aFileName);
}

// Copies oldStream into newFile (new, empty, created with the new descriptors and the same
// chaining and index settings), resizing fields as `upgrades` (ascending Shift) says and
// appending newFile's extra bytes from `defaults` (zero when null). Returns true.
bool UpgradeRecordStream(TSDSRecordStream& oldStream, TSDSRecordFile& newFile, const uint8_t* defaults,
    const std::vector<TFldUpgradeRec>& upgrades);
