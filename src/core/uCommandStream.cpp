// The undo log stream: ring of memory blocks in front of a delete-on-close archive file.
// The archive length is kept here, never taken from a file position, so reads and seeks
// cannot shift which logical bytes a ring block holds.
#include "uCommandStream.h"

#include "uException.h"

#include <algorithm>
#include <cstring>

TCommandStream::TCommandStream(int32_t buffCount, const QString& archiveDir)
    : FBlockCapacity(std::max<int32_t>(buffCount, 1))
    , FArchiveStream(platform::fileSystem().openTemporary(archiveDir))
{
    FBlockList.reserve(size_t(FBlockCapacity));
}

TCommandStream::~TCommandStream() = default;

int32_t TCommandStream::BlockOf(int64_t pos) const
{
    return int32_t((FBlockHead + (pos - FArchiveSize) / BlockSize) % FBlockCapacity);
}

uint8_t* TCommandStream::Block(int32_t index)
{
    // Blocks come into use in ring order from block 0, and the head leaves block 0 only once
    // every block exists, so a missing block is always the next one to allocate.
    if (size_t(index) == FBlockList.size())
        FBlockList.push_back(std::make_unique_for_overwrite<uint8_t[]>(BlockSize));
    return FBlockList[size_t(index)].get();
}

void TCommandStream::SpillHeadBlock()
{
    FArchiveStream->writeAllAt(FArchiveSize, FBlockList[size_t(FBlockHead)].get(), BlockSize);
    FArchiveSize += BlockSize;
    FBlockHead = (FBlockHead + 1) % FBlockCapacity;
}

int32_t TCommandStream::Write(const void* buffer, int32_t count)
{
    if (FPosition < 0 || count < 0)
        return 0;
    if (FPosition < FArchiveSize) {
        // Writing inside the archived part: the archive ends here and the ring starts here.
        FArchiveSize = FPosition;
        FWrittenEnd = FPosition;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t pos = FPosition;
    int64_t remaining = count;
    while (remaining > 0) {
        int64_t offset = pos - FArchiveSize;
        if (offset == int64_t(FBlockCapacity) * BlockSize) {
            SpillHeadBlock();
            continue;
        }
        int64_t shift = offset % BlockSize;
        int64_t n = std::min<int64_t>(remaining, BlockSize - shift);
        std::memcpy(Block(BlockOf(pos)) + shift, in, size_t(n));
        in += n;
        pos += n;
        remaining -= n;
    }
    FPosition = pos;
    FWrittenEnd = std::max(FWrittenEnd, pos);
    return count;
}

int32_t TCommandStream::Read(void* buffer, int32_t count)
{
    if (FPosition < 0 || count < 0)
        return 0;
    if (count > FWrittenEnd - FPosition)
        throw Exception(QStringLiteral("Error Read UndoRedo Stream Data."));
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t pos = FPosition;
    int64_t remaining = count;
    if (pos < FArchiveSize) {
        int64_t n = std::min(remaining, FArchiveSize - pos);
        FArchiveStream->readExactAt(pos, out, n);
        out += n;
        pos += n;
        remaining -= n;
    }
    while (remaining > 0) {
        int64_t shift = (pos - FArchiveSize) % BlockSize;
        int64_t n = std::min<int64_t>(remaining, BlockSize - shift);
        std::memcpy(out, FBlockList[size_t(BlockOf(pos))].get() + shift, size_t(n));
        out += n;
        pos += n;
        remaining -= n;
    }
    FPosition = pos;
    return count;
}

int64_t TCommandStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (origin == TSeekOrigin::soEnd)
        throw Exception(QStringLiteral("Op Not Support."));
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent && __builtin_add_overflow(FPosition, offset, &target))
        throw Exception(QStringLiteral("UndoRedo Stream Seek Error."));
    if (target > FWrittenEnd)
        throw Exception(QStringLiteral("UndoRedo Stream Seek Error."));
    FPosition = target;
    return FPosition;
}

void TCommandStream::SetSize(int64_t newSize)
{
    if (newSize != 0)
        throw Exception(QStringLiteral("Op not support."));
    FArchiveStream->resize(0);
    FArchiveSize = 0;
    FBlockHead = 0;
    FPosition = 0;
    FWrittenEnd = 0;
}
