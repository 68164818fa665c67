// The compressed form of a record file: the whole byte stream as one zlib stream (level 1),
// and opening a record file from that form, inflating no more than its headers declare: the
// headers through zlib, the rest in one piece through libdeflate.
#include "uLargeBlock.h"
#include "uParallelDeflate.h"
#include "uSFile.h"
#include "uSFileFormat.h"

#include <cerrno>
#include <limits>
#include <utility>

#include <QFileInfo>
#include <QtEndian>
#include <libdeflate.h>
#include <zlib.h>

using namespace sfile_format;

namespace {

constexpr int64_t kChunk = 1 << 20;
constexpr int kDeflateLevel = 1;
constexpr int64_t kMaxMemoryInflated = int64_t(4) << 30;
// No zlib stream inflates to more than about 1032 times its own size.
constexpr int64_t kMaxInflateRatio = 1032;
// Bytes accepted after the last slot of the last stream: an upgrade copy keeps whatever
// followed the old stream's slots, though saves write nothing there.
constexpr int64_t kTrailingBytes = 1 << 20;
// Bytes inflated, and thrown away, after a header that is no record file's.
constexpr int64_t kDiscardedBytes = 16 << 20;
// The most bytes held in one buffer beside the file they come from or go to: compressed bytes
// read from a file, or a stream inflated for a copy on disk. Beyond it they go piece by piece,
// so that an open with its copies on disk takes bounded memory.
constexpr int64_t kMaxBuffered = int64_t(256) << 20;

[[noreturn]] void badCompressedData()
{
    throw EArrayException(QStringLiteral("Bad Compressed Data.\r文件不可识别或已损坏！"));
}

struct Deflater {
    z_stream z {};
    Deflater()
    {
        if (deflateInit(&z, kDeflateLevel) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&z); }
};

struct Inflater {
    z_stream z {};
    Inflater()
    {
        if (inflateInit(&z) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&z); }
};

// A buffer of `size` bytes that are not zero-filled first: every byte used is written before.
// The chunk buffers (a MiB each) are large blocks, touched in huge pages where the kernel can.
class TRawBuffer {
public:
    TRawBuffer() = default;
    explicit TRawBuffer(int64_t size)
        : FBytes(size_t(std::max<int64_t>(size, 1)))
    {
        FData = static_cast<uint8_t*>(
            Large() ? large_block::Allocate(large_block::RoundUp(FBytes)) : ::operator new(FBytes));
        if (Large())
            large_block::MarkUsed(FData, FBytes, large_block::RoundUp(FBytes));
    }
    TRawBuffer(TRawBuffer&& other) noexcept
        : FData(std::exchange(other.FData, nullptr))
        , FBytes(std::exchange(other.FBytes, 0))
    {
    }
    TRawBuffer& operator=(TRawBuffer&& other) noexcept
    {
        std::swap(FData, other.FData);
        std::swap(FBytes, other.FBytes);
        return *this;
    }
    ~TRawBuffer()
    {
        if (!FData)
            return;
        if (Large())
            large_block::Release(FData, large_block::RoundUp(FBytes));
        else
            ::operator delete(FData);
    }
    uint8_t* get() const { return FData; }

private:
    bool Large() const { return FBytes >= (size_t(256) << 10); }
    uint8_t* FData = nullptr;
    size_t FBytes = 0;
};

// Follows the streams of a record file while it is being inflated: each header is read as soon
// as its 74 bytes are out, and output is accepted only up to the end of the streams the headers
// declare. The state word of every slot is checked as it arrives: a free slot names another slot
// of the stream or ends the free list, and since the free list is a list, no two free slots name
// the same slot or both end it; zero-filled slots claimed by a crafted header fail at once.
class TInflateGuard {
public:
    // Headers that declare more than `maxInflated` are bad data; more than `space` (when not
    // negative), more than the disk can take: `noSpace` raises then with the bytes needed.
    TInflateGuard(TSStream& copy, int64_t maxInflated, int64_t space,
        const std::function<void(int64_t)>& noSpace, const TSDSRecordFile::TDeclaredCheck& check)
        : FCopy(copy)
        , FMax(maxInflated)
        , FSpace(space)
        , FNoSpace(noSpace)
        , FCheck(check)
    {
    }

    // How many more bytes may be written at `outPos` before the guard must look again; 0 when
    // nothing more may come (the zlib stream has to end there).
    int64_t Room(int64_t outPos) const
    {
        const int64_t limit = std::min(FCheckAt >= 0 ? FCheckAt : FLimit, std::min(FLimit, FMax));
        return std::max<int64_t>(0, limit - outPos);
    }

    // Takes note of `n` bytes written at `pos` (`data`). Returns false when a header is
    // unreadable: nothing more is kept, and opening the copy reports the header.
    bool Accept(int64_t pos, const uint8_t* data, int64_t n)
    {
        CheckStateWords(pos, data, n);
        const int64_t end = pos + n;
        if (FHeaderPending && end >= FStreamStart + kHeaderLen && !TakeHeader())
            return false;
        if (FCheckAt >= 0 && end >= FCheckAt)
            RunCheck();
        return true;
    }

    // The end of the streams the headers declared so far.
    int64_t DeclaredEnd() const { return FSlotsEnd; }
    // The end of the last stream once its header is read and the first stream's declaration
    // checked, -1 before: all that may still be kept is known then.
    int64_t KnownEnd() const { return !FHeaderPending && FCheckAt < 0 ? FSlotsEnd : -1; }

    // Whether everything from `outPos` on lies past the last stream and the bytes kept after
    // it: a slice cache writes whole slices, and files saved before saves left that out carry
    // far more unused space after their declared slots than is kept.
    bool PastTrailingBytes(int64_t outPos) const { return !FHeaderPending && outPos >= FLimit; }

private:
    // The first stream's declaration, shown to the caller's check before its slots come.
    void RunCheck()
    {
        FCheckAt = -1;
        uint8_t header[kHeaderLen];
        FCopy.File().readExactAt(0, header, kHeaderLen);
        const TSDSRecordStream::TDeclaredLayout layout = TSDSRecordStream::DeclaredLayout(header);
        TSDSRecordFile::TDeclaredStream declared;
        declared.DataLength = layout.DataLength;
        declared.Count = layout.Count;
        declared.Capacity = layout.Capacity;
        std::vector<uint8_t> descs(size_t(layout.FldCount) * kFldDescLen);
        FCopy.File().readExactAt(
            layout.SlotsOffset - int64_t(descs.size()), descs.data(), int64_t(descs.size()));
        for (int32_t i = 0; i < layout.FldCount; ++i)
            declared.FldDescs.push_back(TFldDesc::Decode(descs.data() + size_t(i) * kFldDescLen));
        FCheck(declared);
    }

    bool TakeHeader()
    {
        uint8_t header[kHeaderLen];
        FCopy.File().readExactAt(FStreamStart, header, kHeaderLen);
        const TSDSRecordStream::TDeclaredLayout layout = TSDSRecordStream::DeclaredLayout(header);
        if (layout.Length < 0)
            return false;
        const int64_t streamEnd = FStreamStart + layout.Length;
        if (streamEnd > FMax)
            badCompressedData();
        if (FSpace >= 0 && streamEnd > FSpace)
            FNoSpace(streamEnd);
        // The descriptors of a record file's own stream are in the inflated bytes, whatever
        // the file's size: only a count that fits the stream is read.
        if (FCheck && FStreamStart == 0)
            FCheckAt = layout.SlotsOffset;
        FSlot = FStreamStart + layout.SlotsOffset;
        FSlotSize = layout.SlotSize;
        FSlotsEnd = streamEnd;
        FCapacity = layout.Capacity;
        FWordBytes = 0;
        FZeroWords = FEndWords = 0;
        if (layout.CapacityFixed) {
            // Another stream may follow: its header is read when it is out.
            FStreamStart = streamEnd;
            FLimit = streamEnd + kHeaderLen;
        } else {
            FHeaderPending = false;
            FLimit = streamEnd + kTrailingBytes;
        }
        return true;
    }

    void CheckStateWords(int64_t pos, const uint8_t* data, int64_t n)
    {
        const int64_t end = pos + n;
        // Words wholly inside `data` are read at once (a whole inflate hands over every slot
        // in one piece); a word split between two pieces is assembled byte by byte.
        while (FWordBytes == 0 && FSlot >= pos && FSlot + 4 <= end && FSlot < FSlotsEnd) {
            CheckStateWord(qFromLittleEndian<qint32>(data + (FSlot - pos)));
            FSlot += FSlotSize;
        }
        while (FSlot < FSlotsEnd && FSlot + FWordBytes < end) {
            const int64_t at = FSlot + FWordBytes;
            if (at >= pos)
                FWord[FWordBytes] = data[at - pos];
            if (++FWordBytes < 4)
                continue;
            CheckStateWord(qFromLittleEndian<qint32>(FWord));
            FWordBytes = 0;
            FSlot += FSlotSize;
        }
    }

    void CheckStateWord(int32_t state)
    {
        const bool valid = state == kLiveRecord || (state == kFreeListEnd && ++FEndWords == 1)
            || (state >= 0 && state < FCapacity && (state != 0 || ++FZeroWords == 1));
        if (!valid)
            badCompressedData();
    }

    TSStream& FCopy;
    const int64_t FMax;
    const int64_t FSpace;
    const std::function<void(int64_t)>& FNoSpace;
    const TSDSRecordFile::TDeclaredCheck& FCheck;
    int64_t FCheckAt = -1; // where the first stream's slots start while its check is due
    int64_t FLimit = kHeaderLen;
    int64_t FStreamStart = 0;
    bool FHeaderPending = true;
    // The slots of the stream being inflated and the state word being assembled.
    int64_t FSlot = 0;
    int64_t FSlotsEnd = 0;
    int64_t FSlotSize = 1;
    int32_t FCapacity = 0;
    uint8_t FWord[4] {};
    int FWordBytes = 0;
    int FZeroWords = 0;
    int FEndWords = 0;
};

// Inflates the whole zlib stream `in` again in one call, straight into `copy`'s memory (or a
// buffer written to its file at once) when the streams it holds end at `end` and nothing is kept
// after them; the first `from` bytes are in `copy` already, and the guard sees the rest. Answers
// false, `copy` as it was, when more is there (bytes after the last stream, which only files of
// older saves carry, or a stream too large for a buffer): the caller inflates on piece by piece.
bool InflateWhole(const uint8_t* in, int64_t inSize, TSStream& copy, int64_t from, int64_t end,
    TInflateGuard& guard, const std::function<void(int64_t)>& noSpace)
{
    auto* memory = dynamic_cast<TSMemoryFile*>(&copy.File());
    if (!memory && end > kMaxBuffered)
        return false;
    struct TDecompressor {
        libdeflate_decompressor* Handle = libdeflate_alloc_decompressor();
        ~TDecompressor() { libdeflate_free_decompressor(Handle); }
    } decompressor;
    if (!decompressor.Handle)
        throw std::bad_alloc();
    const TRawBuffer buffer = memory ? TRawBuffer() : TRawBuffer(end);
    uint8_t* out = memory ? memory->Extend(end) : buffer.get();
    size_t got = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor.Handle, in, size_t(inSize), out, size_t(end), nullptr, &got);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        if (memory)
            memory->resize(from);
        return false;
    }
    if (result != LIBDEFLATE_SUCCESS || int64_t(got) < from)
        badCompressedData();
    const int64_t produced = int64_t(got) - from;
    if (memory) {
        memory->resize(int64_t(got));
    } else {
        try {
            copy.File().writeAllAt(from, out + from, produced);
        } catch (const platform::FileSystemError& e) {
            if (e.code() != ENOSPC)
                throw;
            noSpace(end);
        }
    }
    guard.Accept(from, out + from, produced);
    return true;
}

} // namespace

QString NoSpaceMessage(const QString& folder, int64_t needed, int64_t free)
{
    constexpr int64_t kMiB = 1 << 20;
    const int64_t freeMiB = std::max<int64_t>(free, 0) / kMiB;
    if (needed < 0)
        return QStringLiteral("磁盘空间不足：文件夹“%1”所在的磁盘只剩 %2M 可用空间。")
            .arg(folder)
            .arg(freeMiB);
    return QStringLiteral("磁盘空间不足：文件夹“%1”所在的磁盘至少需要 %2M 可用空间，现有 %3M。")
        .arg(folder)
        .arg((std::max<int64_t>(needed, 1) + kMiB - 1) / kMiB)
        .arg(freeMiB);
}

void RaiseNoSpace(const QString& folder, int64_t needed, const QString& suffix)
{
    throw ENoSpace(
        NoSpaceMessage(folder, needed, platform::fileSystem().freeSpace(folder)) + suffix, ENOSPC, folder);
}

bool TSDSRecordStream::GetCompressStream(TSStream& dest)
{
    CheckSavable();
    Flush();
    const int64_t size = StoredLength();
    // A stream in memory is deflated where it lies; any other is read a chunk at a time.
    const auto* memory = dynamic_cast<const TSMemoryFile*>(&FStream->File());
    // A large stream is deflated in blocks on a few threads; its bytes differ from the serial
    // stream's, but any inflater reads the same data from either.
    if (size >= parallel_deflate::kMinSize) {
        parallel_deflate::TInput input;
        input.Size = size;
        if (memory)
            input.Data = memory->data();
        else
            input.Read
                = [this](int64_t pos, int64_t n, uint8_t* to) { FStream->File().readExactAt(pos, to, n); };
        parallel_deflate::Deflate(
            input, kDeflateLevel, [&dest](const uint8_t* bytes, int64_t n) { dest.WriteBuffer(bytes, n); });
        return true;
    }
    Deflater deflater;
    z_stream& z = deflater.z;
    const int64_t inSize = std::min(kChunk, size);
    const int64_t outSize = std::min<int64_t>(kChunk, int64_t(deflateBound(&z, uLong(inSize))));
    const TRawBuffer in = memory ? TRawBuffer() : TRawBuffer(inSize);
    const auto out = TRawBuffer(outSize);
    for (int64_t pos = 0;;) {
        const int64_t n = std::min(kChunk, size - pos);
        uint8_t* chunk = in.get();
        if (memory)
            chunk = const_cast<uint8_t*>(memory->data()) + pos; // deflate only reads its input
        else
            FStream->File().readExactAt(pos, chunk, n);
        pos += n;
        const int flush = pos >= size ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = chunk;
        z.avail_in = uInt(n);
        int rc;
        do {
            z.next_out = out.get();
            z.avail_out = uInt(outSize);
            rc = deflate(&z, flush);
            dest.WriteBuffer(out.get(), outSize - z.avail_out);
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            if (rc != Z_STREAM_END)
                throw EStreamError(QStringLiteral("Stream write error"));
            return true;
        }
    }
}

bool TSDSRecordFile::GetCompressStreamAppending(TSStream& dest, int32_t appended, const TAppendedSlots& fill)
{
    if (appended <= 0)
        return GetCompressStream(dest);
    CheckSavable();
    Flush();
    if (FSubKindRecordStream.size() != 1 || FChainedRec || FCapacityFixed || FZeroPosition != 0
        || int64_t(FCapacity) + appended > std::numeric_limits<int32_t>::max())
        RaiseError(QStringLiteral("Invalid Append Op!"), "GetCompressStreamAppending", appended);
    const int64_t base = EndPosition();
    if (FStream->Size() < base)
        RaiseCorrupt("GetCompressStreamAppending", base);
    // The header the adds would leave: more slots, more live records, the same free list.
    std::array<uint8_t, kHeaderLen> header = FHeaderRec;
    const auto put = [&header](int at, int32_t value) {
        for (int i = 0; i < 4; ++i)
            header[size_t(at + i)] = uint8_t(uint32_t(value) >> (8 * i));
    };
    put(hdr::kCapacity, FCapacity + appended);
    put(hdr::kCount, FCount + appended);
    const int64_t slotSize = FRecordSize;
    const auto* memory = dynamic_cast<const TSMemoryFile*>(&FStream->File());
    std::vector<uint8_t> part; // one appended slot read in part (a block starting inside it)
    parallel_deflate::TInput input;
    input.Size = base + int64_t(appended) * slotSize;
    input.Read = [&](int64_t pos, int64_t n, uint8_t* to) {
        int64_t done = 0;
        if (pos < base) {
            done = std::min(n, base - pos);
            if (memory)
                std::memcpy(to, memory->data() + pos, size_t(done));
            else
                FStream->File().readExactAt(pos, to, done);
            for (int64_t at = pos; at < std::min<int64_t>(pos + done, kHeaderLen); ++at)
                to[at - pos] = header[size_t(at)];
        }
        while (done < n) {
            const int64_t at = pos + done - base;
            const int64_t record = at / slotSize;
            const int64_t offset = at % slotSize;
            const int64_t whole = offset == 0 ? (n - done) / slotSize : 0;
            if (whole > 0) {
                fill(record, whole, to + done);
                done += whole * slotSize;
                continue;
            }
            part.resize(size_t(slotSize));
            fill(record, 1, part.data());
            const int64_t take = std::min(n - done, slotSize - offset);
            std::memcpy(to + done, part.data() + offset, size_t(take));
            done += take;
        }
    };
    parallel_deflate::Deflate(
        input, kDeflateLevel, [&dest](const uint8_t* bytes, int64_t n) { dest.WriteBuffer(bytes, n); });
    return true;
}

std::unique_ptr<TSDSRecordFile> TSDSRecordFile::CreateOpenFromCompressStream(TSStream& source,
    const QString& aFileName, bool readOnly, bool createMemoryFile, int64_t maxInflated,
    const TDeclaredCheck& check)
{
    auto copy
        = createMemoryFile ? TSStream::CreateMemory() : TExtFileStream::CreateDeleteOnCloseFile(aFileName);
    // A temporary file may take at most the free space of its folder, and when the headers
    // declare more, the disk is too small, not the data bad; memory has a fixed cap.
    const QString folder = createMemoryFile ? QString() : QFileInfo(aFileName).absolutePath();
    int64_t space = -1;
    if (maxInflated < 0) {
        space = createMemoryFile ? -1 : platform::fileSystem().freeSpace(folder);
        maxInflated = space >= 0 ? std::numeric_limits<int64_t>::max() : kMaxMemoryInflated;
    }
    const int64_t size = source.Size();
    // More than zlib can make of the input is refused before anything is inflated.
    maxInflated = std::min(maxInflated, size * kMaxInflateRatio + kHeaderLen);
    Inflater inflater;
    z_stream& z = inflater.z;
    const std::function<void(int64_t)> noSpace = [&folder](int64_t needed) { RaiseNoSpace(folder, needed); };
    TInflateGuard guard(*copy, maxInflated, space, noSpace, check);
    // Compressed bytes in memory are inflated where they lie; from a file they are read in one
    // piece first when they fit a buffer, else a chunk at a time.
    const auto* memorySource = dynamic_cast<const TSMemoryFile*>(&source.File());
    const bool readWhole = !memorySource && size <= kMaxBuffered;
    const auto in = memorySource ? TRawBuffer() : TRawBuffer(readWhole ? size : std::min(kChunk, size));
    if (readWhole)
        source.File().readExactAt(0, in.get(), size);
    const uint8_t* whole = memorySource ? memorySource->data() : readWhole ? in.get() : nullptr;
    bool wholeTried = false;
    TRawBuffer out;
    int64_t outSize = 0;
    int64_t inPos = 0, outPos = 0;
    bool headerUnreadable = false;
    bool trailing = false;
    int64_t discarded = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            const int64_t n = std::min(kChunk, size - inPos);
            if (n <= 0)
                badCompressedData(); // the data ends before the zlib stream does
            if (whole) {
                z.next_in = const_cast<uint8_t*>(whole) + inPos; // inflate only reads it
            } else {
                source.File().readExactAt(inPos, in.get(), n);
                z.next_in = in.get();
            }
            inPos += n;
            z.avail_in = uInt(n);
        }
        // At the guard's limit one byte more is asked for: only the end of the stream may come.
        // After an unreadable header the rest is inflated without being kept, so that damaged
        // data is told from intact data that is no record file, but only so far.
        // Unused space past the trailing bytes kept is inflated and dropped, but no further
        // than the inflated size allowed.
        if (!headerUnreadable && !trailing && guard.PastTrailingBytes(outPos))
            trailing = true;
        const int64_t room = headerUnreadable ? int64_t(64) << 10
            : trailing                        ? std::max<int64_t>(0, maxInflated - outPos - discarded)
                                              : guard.Room(outPos);
        const int64_t want = std::min(kChunk, std::max<int64_t>(room, 1));
        if (want > outSize) {
            outSize = std::min(kChunk, std::max(want, outSize * 4));
            out = TRawBuffer(outSize);
        }
        z.next_out = out.get();
        z.avail_out = uInt(want);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            badCompressedData();
        const int64_t produced = want - z.avail_out;
        if (produced > room)
            badCompressedData();
        if (headerUnreadable || trailing) {
            discarded += produced;
            if (headerUnreadable && discarded > kDiscardedBytes)
                badCompressedData();
            continue;
        }
        try {
            copy->File().writeAllAt(outPos, out.get(), produced);
        } catch (const platform::FileSystemError& e) {
            if (e.code() != ENOSPC || createMemoryFile)
                throw;
            noSpace(std::max(guard.DeclaredEnd(), outPos + produced));
        }
        headerUnreadable = !guard.Accept(outPos, out.get(), produced);
        outPos += produced;
        // Once the headers tell where the streams end, the rest comes in one call of libdeflate
        // (with its vectorised checksum) rather than through a chunk buffer and a copy.
        if (!wholeTried && whole && !headerUnreadable && guard.KnownEnd() > outPos && rc != Z_STREAM_END) {
            wholeTried = true;
            if (InflateWhole(whole, size, *copy, outPos, guard.KnownEnd(), guard, noSpace))
                break;
        }
    }
    return OpenOn(std::move(copy), aFileName, readOnly, {});
}
