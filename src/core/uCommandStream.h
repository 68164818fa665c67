// The undo log stream: a byte stream that keeps its newest bytes in a ring of memory blocks
// and moves the oldest block to a delete-on-close archive file, so a long log costs bounded memory.
#pragma once

#include "uFileSystem.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// The stream supports appending, seeking backwards and forwards within what was written, and
// reading. It has no size and no end-relative seek. Logical bytes [0, archive length) lie in the
// archive file; the bytes from the archive length on lie in the ring, starting at the head block.
// Used from the thread that owns the dataset only.
class TCommandStream {
public:
    static constexpr int32_t BlockSize = 0x40000; // 262,144 bytes per ring block

    enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

    // A stream with a ring of `buffCount` blocks (at least 1); the archive is a nameless
    // delete-on-close file created at once in `archiveDir` through platform::fileSystem().
    // Throws platform::FileSystemError when the archive file cannot be created.
    TCommandStream(int32_t buffCount, const QString& archiveDir);
    ~TCommandStream();
    TCommandStream(const TCommandStream&) = delete;
    TCommandStream& operator=(const TCommandStream&) = delete;

    // Writes `count` bytes at the position and returns `count`; 0 (nothing written) for a negative
    // position or count. A write at a position inside the archived part first cuts the archive
    // there, so everything after the position is dropped. Archive-file failures throw
    // platform::FileSystemError; the position and the bytes before it are then unchanged.
    int32_t Write(const void* buffer, int32_t count);
    // Reads `count` bytes at the position and returns `count`; 0 for a negative position or count.
    // A read beyond the written bytes throws Exception "Error Read UndoRedo Stream Data." and
    // leaves the position unchanged.
    int32_t Read(void* buffer, int32_t count);
    // Moves the position and returns it. soEnd throws "Op Not Support."; a target beyond the
    // written bytes throws "UndoRedo Stream Seek Error." and leaves the position unchanged.
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    // Only 0 is accepted ("Op not support." otherwise): empties the archive and the ring, keeping
    // the allocated blocks for reuse.
    void SetSize(int64_t newSize);

    int64_t Position() const { return FPosition; }
    // How many logical bytes from 0 lie in the archive file.
    int64_t ArchiveSize() const { return FArchiveSize; }
    // Bytes held by the allocated ring blocks.
    int64_t MemoryUsed() const { return int64_t(FBlockList.size()) * BlockSize; }
    int32_t BlockCapacity() const { return FBlockCapacity; }

private:
    // The ring block and offset that hold logical position `pos` (pos >= FArchiveSize).
    int32_t BlockOf(int64_t pos) const;
    uint8_t* Block(int32_t index);
    void SpillHeadBlock();

    std::vector<std::unique_ptr<uint8_t[]>> FBlockList;
    int32_t FBlockCapacity;
    std::unique_ptr<platform::IFile> FArchiveStream;
    int64_t FArchiveSize = 0;
    int32_t FBlockHead = 0;
    int64_t FPosition = 0;
    // End of the written bytes: nothing at or beyond it can be read or sought to.
    int64_t FWrittenEnd = 0;
};
