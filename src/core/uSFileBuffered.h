// Files only this process reads and writes, kept in a few cached pages that go out in large writes
// (see TSBufferedFile): working files of the record layer and the temporary files of a save.
#pragma once

#include "uFileSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A file read and written through a few cached pages. The record layer reads and writes one slot
// of a few dozen bytes at a time, so a walk over a table's records, or a save writing a dictionary
// of a million slots, would otherwise cost one system call per record. Written bytes stay in their
// page until it is pushed out for another, the file is flushed or resized, or a large read or write
// covers them; a page then goes out in one write of the range written. Reads and writes of a page
// or more go straight to the file. Every read answers what was written last, whatever the file
// holds yet. A failure of the file is raised by the call that met it, which may be a later call
// than the write whose bytes could not go out: those bytes stay in their page, so reads still
// answer them and the next flush tries again, and the first failure is kept for callers that
// report the file system's own words. A read never fails for bytes it could not write: when the
// page it needs could only take the place of one that cannot go out (a full disk), it reads the
// file itself. Bytes not flushed when the object goes are dropped: for
// nameless temporary files, or files their owner flushes. Another writer's changes are not seen.
class TSBufferedFile final : public platform::IFile {
public:
    static constexpr int64_t kPageSize = 32 << 10;
    static constexpr size_t kMaxPages = 64; // 2 MiB of the file in memory at most

    // Over `file`, which it owns, in `maxPages` pages of `pageSize` bytes.
    explicit TSBufferedFile(
        std::unique_ptr<platform::IFile> file, int64_t pageSize = kPageSize, size_t maxPages = kMaxPages);
    // Over `file`, which must outlive it.
    TSBufferedFile(platform::IFile& file, int64_t pageSize, size_t maxPages);
    ~TSBufferedFile() override;
    TSBufferedFile(const TSBufferedFile&) = delete;
    TSBufferedFile& operator=(const TSBufferedFile&) = delete;

    int64_t readAt(int64_t pos, void* buffer, int64_t count) override;
    int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) override;
    int64_t size() override;
    // Writes out what the pages hold first, then cuts or extends the file.
    void resize(int64_t newSize) override;
    // Writes out every written page, in file order, and flushes the file.
    void flush() override;
    void sync() override;
    QString path() const override { return FFile->path(); }

    // Raises the first failure the file reported, when there was one.
    void RaiseFailure() const;
    // System reads and writes made so far (tests of the buffering).
    int64_t FileReads() const { return FFileReads; }
    int64_t FileWrites() const { return FFileWrites; }

private:
    struct TPage {
        std::unique_ptr<uint8_t[]> Data;
        int64_t Index = -1; // -1: the slot holds no page
        // Loaded: the page's first Defined bytes are in Data (read from the file, written, or the
        // zeros of a gap) and the rest up to the file's end are zeros. Otherwise only the range
        // written is in Data: a page that is only written is never read from the file.
        bool Loaded = false;
        int64_t Defined = 0;
        int64_t DirtyFrom = 0; // [DirtyFrom, DirtyTo): written, not yet in the file
        int64_t DirtyTo = 0;
        uint64_t Used = 0;
        bool Dirty() const { return DirtyTo > DirtyFrom; }
    };

    TPage& Page(int64_t index);
    TPage* Cached(int64_t index);
    void Forget(TPage& page);
    void Load(TPage& page);
    void Define(TPage& page, int64_t end);
    void WriteOut(TPage& page);
    void MarkWrittenOut(TPage& page, int64_t fileSizeBefore);
    void WriteOutAll();
    void WriteOutWithNeighbours(TPage& page);
    void WriteOutInRuns(const std::vector<TPage*>& pages);
    // Writes out and forgets the pages that hold bytes of [pos, pos + count).
    void WriteOutRange(int64_t pos, int64_t count, bool forget);
    void ReadPiece(TPage& page, int64_t offset, int64_t n, uint8_t* to);
    // Reads `n` bytes at `pos` of a page not in memory straight from the file (what lies past
    // the file's end is a gap: zeros).
    void ReadUncached(int64_t pos, int64_t n, uint8_t* to);
    void WritePiece(TPage& page, int64_t offset, int64_t n, const uint8_t* from);
    template <typename Operation> auto Keep(Operation operation) -> decltype(operation());

    std::unique_ptr<platform::IFile> FOwned;
    platform::IFile* FFile;
    const int64_t FPageSize;
    const size_t FMaxPages;
    std::vector<TPage> FPages;
    std::vector<int32_t> FSlotOf; // page index -> slot + 1 (0: not in memory)
    TPage* FLast = nullptr; // the page of the last small read or write
    uint64_t FClock = 0;
    int64_t FSize = 0; // the file as read and written, pages included
    int64_t FFileSize = 0; // what the file itself holds
    int64_t FFileReads = 0;
    int64_t FFileWrites = 0;
    std::optional<platform::FileSystemError> FFailure;
    // A read found no page it could push out: reads of pages not in memory go to the file until
    // the next write, flush or resize tries the disk again.
    bool FWriteOutRefused = false;
};
