// Record files: the byte stream of a whole file (disk, temporary or memory) with its list of
// streams, copies, the proxy stream, reset and the file identity check.
#include "uSFile.h"

#include "uSFileBuffered.h"
#include "uSFileCache.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace sfile_format;

namespace {

QString folderOf(const QString& fileName)
{
    const QString dir = QFileInfo(fileName).absolutePath();
    // Qt can give back an empty path, for instance for an empty name; "." then keeps the result
    // usable as a folder.
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

// Copies `count` bytes from `from` at `fromPos` to `to` at `toPos` in bounded pieces.
void copyRange(platform::IFile& from, int64_t fromPos, platform::IFile& to, int64_t toPos, int64_t count)
{
    // The buffer never exceeds 1 MiB, and a shorter range allocates only its own size. A count of
    // 2,621,440 goes over as two pieces of 1,048,576 and one of 524,288. A count of zero copies
    // nothing; a negative one must not be passed, since it is cast to size_t here before the loop
    // tests it.
    std::vector<char> buffer(size_t(std::min<int64_t>(count, 1 << 20)));
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, int64_t(buffer.size()));
        from.readExactAt(fromPos, buffer.data(), n);
        to.writeAllAt(toPos, buffer.data(), n);
        fromPos += n, toPos += n, count -= n;
    }
}

} // namespace

std::unique_ptr<TSStream> TExtFileStream::CreateDeleteOnCloseFile(const QString& aFileName)
{
    // Only the folder of aFileName is used, to place the temporary file. A platform error leaves
    // here as EStreamError carrying the code and its system text; other exceptions pass through
    // unchanged.
    try {
        // Only this process ever sees the file: its small record reads are served from pages.
        return std::make_unique<TSStream>(
            std::make_unique<TSBufferedFile>(platform::fileSystem().openTemporary(folderOf(aFileName))));
    } catch (const platform::FileSystemError& e) {
        throw EStreamError(QStringLiteral("ExtFileStream Create Failed! Error Code: %1.\r%2")
                               .arg(e.code())
                               .arg(QString::fromLocal8Bit(std::strerror(e.code()))));
    }
}

TSDSRecordFile::~TSDSRecordFile() = default;

std::unique_ptr<TSDSRecordFile> TSDSRecordFile::CreateNew(const QString& aFileName, bool aDelOnClose,
    const TFldDescs& fldDescs, bool bEncrypt, bool aChainedRec, bool aIndexed, int32_t aFixedCapacity,
    bool bFillData, bool createMemoryFile)
{
    std::unique_ptr<TSStream> stream;
    // Memory is tested first, so it wins over aDelOnClose, and aFileName is then merely recorded
    // as the file's name.
    if (createMemoryFile)
        stream = TSStream::CreateMemory();
    else if (aDelOnClose)
        stream = TExtFileStream::CreateDeleteOnCloseFile(aFileName);
    else
        stream = std::make_unique<TSStream>(
            platform::fileSystem().open(aFileName, platform::OpenMode::CreateTruncate));
    return CreateNewOn(
        std::move(stream), aFileName, fldDescs, bEncrypt, aChainedRec, aIndexed, aFixedCapacity, bFillData);
}

std::unique_ptr<TSDSRecordFile> TSDSRecordFile::CreateNewOn(std::unique_ptr<TSStream> byteStream,
    const QString& aFileName, const TFldDescs& fldDescs, bool bEncrypt, bool aChainedRec, bool aIndexed,
    int32_t aFixedCapacity, bool bFillData)
{
    std::unique_ptr<TSDSRecordFile> file(new TSDSRecordFile);
    file->FFileName = aFileName;
    file->FOwnStream = std::move(byteStream);
    // Old content is dropped and the position rewound before InitNew, so that the new layout
    // starts at byte 0 with no stale bytes behind it.
    if (file->FOwnStream->Size() > 0)
        file->FOwnStream->SetSize(0);
    file->FOwnStream->Seek(0);
    file->InitNew(
        file->FOwnStream.get(), bFillData, aFixedCapacity, aIndexed, aChainedRec, bEncrypt, fldDescs);
    // Entry 0 of the list is the file object itself, unowned. Streams further on are owned by
    // FOwnedKinds, which is why loops elsewhere start at 1.
    file->FSubKindRecordStream = {file.get()};
    return file;
}

std::unique_ptr<TSDSRecordFile> TSDSRecordFile::OpenOn(std::unique_ptr<TSStream> byteStream,
    const QString& fileName, bool readOnly, const TSOnReadCustomId& onReadCustomId)
{
    std::unique_ptr<TSDSRecordFile> file(new TSDSRecordFile);
    file->FFileName = fileName;
    file->FOwnStream = std::move(byteStream);
    file->FOwnStream->Seek(0);
    // The callback is set before InitOpen so that it is already in place while the header is read.
    // LoadAllSubKindRecInfo must come last, because it works on the stream and end position that
    // InitOpen sets up.
    file->OnReadCustomId = onReadCustomId;
    file->InitOpen(file->FOwnStream.get(), readOnly);
    file->LoadAllSubKindRecInfo();
    return file;
}

std::unique_ptr<TSDSRecordFile> TSDSRecordFile::CreateOpen(
    const QString& aFileName, bool readOnly, const TSOnReadCustomId& onReadCustomId, bool createMemoryFile)
{
    auto& fs = platform::fileSystem();
    if (createMemoryFile) {
        // Read straight into the memory file, sized once: no second copy of the whole file.
        TSStream source(fs.open(aFileName, platform::OpenMode::ReadOnly));
        // The source is opened read-only and closed on return, whatever readOnly says; that flag
        // applies to the memory copy. Changes to the copy therefore do not reach the disk file by
        // themselves.
        return CreateOpenFromStream(source, aFileName, readOnly, onReadCustomId, true);
    }
    auto stream = std::make_unique<TSStream>(
        fs.open(aFileName, readOnly ? platform::OpenMode::ReadOnly : platform::OpenMode::ReadWrite));
    return OpenOn(std::move(stream), aFileName, readOnly, onReadCustomId);
}

std::unique_ptr<TSDSRecordFile> TSDSRecordFile::CreateOpenFromStream(TSStream& source,
    const QString& aFileName, bool readOnly, const TSOnReadCustomId& onReadCustomId, bool createMemoryFile)
{
    // The whole source is copied from byte 0, wherever its position stands, and the caller keeps
    // ownership of it. The result works on its own copy, so source may be closed afterwards.
    const int64_t size = source.Size();
    std::unique_ptr<TSStream> copy;
    if (createMemoryFile) {
        // Read straight into the copy, sized once.
        auto memory = std::make_unique<TSMemoryFile>();
        memory->assignFrom(source.File(), size);
        copy = std::make_unique<TSStream>(std::move(memory));
    } else {
        copy = TExtFileStream::CreateDeleteOnCloseFile(aFileName);
        copyRange(source.File(), 0, copy->File(), 0, size);
    }
    return OpenOn(std::move(copy), aFileName, readOnly, onReadCustomId);
}

void TSDSRecordFile::LoadAllSubKindRecInfo()
{
    // Clearing destroys the streams found earlier, so pointers handed out for them become invalid;
    // the list is rebuilt at once to hold no dangling entries.
    FOwnedKinds.clear();
    FSubKindRecordStream = {this};
    const int64_t size = FStream->Size();
    // Each stream starts where the previous ends and begins with its own header, so the walk
    // moves forward by at least 74 bytes per stream and ends within the file.
    for (TSDSRecordStream* last = this; last->CapacityFixed() && size > last->EndPosition();) {
        // The constructor reads a header at the current position. With a size of 1500 and a first
        // stream ending at 1000, the second header is read at 1000; if that stream ends at 1500,
        // the walk stops. A stream without fixed capacity also stops it, as nothing may follow
        // one.
        FStream->Seek(last->EndPosition());
        FOwnedKinds.push_back(std::make_unique<TSDSRecordStream>(FStream, ReadOnly()));
        last = FOwnedKinds.back().get();
        FSubKindRecordStream.push_back(last);
    }
}

TSDSRecordStream* TSDSRecordFile::CreateNextKindRecordStream(
    const TFldDescs& fldDescs, bool bEncrypt, bool aChainedRec, bool aIndexed, int32_t aFixedCapacity)
{
    if (!FStream)
        return nullptr;
    TSDSRecordStream* last = FSubKindRecordStream.back();
    // A stream that can still grow needs the space behind it. A successor would also be lost on
    // reopening, because LoadAllSubKindRecInfo stops at the first stream without fixed capacity.
    if (!last->CapacityFixed())
        RaiseError(QStringLiteral("Can not create a RecordStream after a NOT-FixedCapation RecordStream!"),
            "CreateNextKindRecordStream", int64_t(FSubKindRecordStream.size()));
    CheckWritable("CreateNextKindRecordStream");
    FStream->Seek(FStream->Size());
    // The new stream is laid out from the position just sought. The file owns it, so the returned
    // pointer must not be deleted and dies with the file.
    FOwnedKinds.push_back(std::make_unique<TSDSRecordStream>(
        FStream, false, aFixedCapacity, aIndexed, aChainedRec, bEncrypt, fldDescs));
    FSubKindRecordStream.push_back(FOwnedKinds.back().get());
    return FSubKindRecordStream.back();
}

TSDSRecordStream* TSDSRecordFile::GetSubKindRecordStream(int index)
{
    // Valid indexes run from 0 to SubKindCount() - 1, and 0 gives this file itself.
    if (index < 0 || index >= SubKindCount())
        RaiseError(QStringLiteral("Array out of range!"), "GetSubKindRecordStream", index);
    return FSubKindRecordStream[size_t(index)];
}

void TSDSRecordFile::Flush()
{
    // The base call covers entry 0, which is this object; the loop handles the rest.
    TSDSRecordStream::Flush();
    for (size_t i = 1; i < FSubKindRecordStream.size(); ++i)
        FSubKindRecordStream[i]->Flush();
}

void TSDSRecordFile::CheckSavable() const
{
    // A half-packed stream or one whose last write failed must never be saved as if sound.
    TSDSRecordStream::CheckSavable();
    for (size_t i = 1; i < FSubKindRecordStream.size(); ++i)
        FSubKindRecordStream[i]->CheckSavable();
}

// With a byte stream of 1,000,000 bytes and a last slot ending at 40,000 the result is 40,000. If
// the byte stream is the shorter of the two, its size is returned.
int64_t TSDSRecordFile::StoredLength() const
{
    // A slice cache writes whole slices, so the byte stream may run far past the last slot:
    // 255 unused records of a wide table are megabytes of zeros. They are no part of the file.
    return std::min(FStream->Size(), FSubKindRecordStream.back()->EndPosition());
}

void TSDSRecordFile::CopyStreamTo(TSStream& dest, int idxOfSubStream)
{
    // The check precedes the flush, so an unsound stream stops the copy before anything is
    // written. The flush must precede the copy, because copyRange reads the underlying file
    // directly.
    CheckSavable();
    Flush();
    if (idxOfSubStream < 0) {
        copyRange(FStream->File(), 0, dest.File(), dest.Position(), FStream->Size());
        // copyRange works with explicit offsets, so the position of dest is moved past the copied
        // bytes by hand, ready for a following write.
        dest.Seek(dest.Position() + FStream->Size());
        return;
    }
    TSDSRecordStream* stream = GetSubKindRecordStream(idxOfSubStream);
    // A stream reaches to the start of the next one, the last to the end of the bytes. With starts
    // at 0 and 900 and a size of 2000, index 0 copies 900 bytes and index 1 copies 1100.
    const int64_t end = idxOfSubStream + 1 < SubKindCount()
        ? FSubKindRecordStream[size_t(idxOfSubStream) + 1]->ZeroPosition()
        : FStream->Size();
    const int64_t count = end - stream->ZeroPosition();
    copyRange(FStream->File(), stream->ZeroPosition(), dest.File(), dest.Position(), count);
    dest.Seek(dest.Position() + count);
}

bool TSDSRecordFile::CreateProxyStream(bool includeRecData)
{
    if (SubKindCount() != 1 || FProxyStream)
        return false;
    // Without record data only the part ahead of the first slot is copied.
    const int64_t length = (includeRecData ? EndPosition() : FRecordBaseOffset) - FZeroPosition;
    std::unique_ptr<TSStream> proxy;
    try {
        proxy = TSStream::CreateMemory();
        if (FCache)
            FCache->Invalidate();
        copyRange(FStream->File(), FZeroPosition, proxy->File(), 0, length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Members change only after the copy has succeeded, so running out of memory leaves the stream
    // on its file.
    FProxyStream = std::move(proxy);
    FOrigZeroPosition = FZeroPosition;
    FOrigRecordBaseOffset = FRecordBaseOffset;
    FStream = FProxyStream.get();
    // Offsets become relative to the proxy, which starts at 0: a zero position of 100 and a record
    // base of 300 turn into 0 and 200. The subtraction must come before FZeroPosition is cleared.
    FRecordBaseOffset -= FZeroPosition;
    FZeroPosition = 0;
    FCache.reset();
    if (!includeRecData) {
        // The proxy holds no slots here, so counts and free list must describe an empty table.
        FCount = FCapacity = 0;
        FFirstDel = kFreeListEnd;
        SyncHeaderCounts();
    }
    FDirtyData = true;
    return true;
}

bool TSDSRecordFile::ReleaseProxyStream(bool dataWriteBack)
{
    if (!FProxyStream)
        return false;
    TSStream* file = FOwnStream.get();
    if (dataWriteBack) {
        // FZeroPosition is still 0 here, so EndPosition() equals the number of bytes to copy.
        // Restoring the offsets first would make it wrong.
        copyRange(FProxyStream->File(), 0, file->File(), FOrigZeroPosition, EndPosition());
        file->SetSize(FOrigZeroPosition + FProxyStream->Size());
    }
    // FStream is pointed back at the file before the proxy it referred to is destroyed.
    FStream = file;
    FZeroPosition = FOrigZeroPosition;
    FRecordBaseOffset = FOrigRecordBaseOffset;
    FProxyStream.reset();
    if (!dataWriteBack) {
        // The kept file is unchanged: take its header back.
        InitOpen(file, ReadOnly());
    }
    FDirtyData = false;
    return true;
}

bool TSDSRecordFile::Reset()
{
    // Cutting at the first stream's record base would also remove every stream behind it, so files
    // with several are refused.
    if (SubKindCount() > 1)
        return false;
    CheckWritable("Reset");
    if (FCache)
        FCache->Invalidate();
    // Everything ahead of the first slot stays; all slots go.
    FStream->SetSize(FRecordBaseOffset);
    FCount = FCapacity = 0;
    FFirstDel = kFreeListEnd;
    SyncHeaderCounts();
    return true;
}

int32_t TSDSRecordFile::GetSSFileId(const QString& aFileName, uint16_t& fileVersion)
{
    try {
        auto stream = std::make_unique<TSStream>(
            platform::fileSystem().open(aFileName, platform::OpenMode::ReadOnly));
        // The probe is declared after the stream it reads, so it is destroyed first. If opening or
        // reading the header fails, the result is -1 and fileVersion keeps the caller's value.
        TSDSRecordStream probe(stream.get(), true);
        fileVersion = probe.CustomVersion();
        return probe.CustomId();
    } catch (const std::exception&) {
        return -1;
    }
}
