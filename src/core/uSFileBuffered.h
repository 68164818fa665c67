// Private working files read through cached pages (see TSBufferedFile).
#pragma once

#include "uFileSystem.h"

#include <cstdint>
#include <memory>
#include <vector>

// A private working file read through a few cached pages: the record layer reads one slot of a
// few dozen bytes at a time, so a walk over a table's stored records would otherwise cost one
// system call per record. Writes go straight through to the file (a failure is reported by the
// write that failed, as before) and are copied into the pages that hold their bytes, so the
// pages always say what the file says. For files only this process reads and writes: another
// writer's changes would not be seen.
class TSBufferedFile final : public platform::IFile {
public:
    static constexpr int64_t kPageSize = 32 << 10;
    static constexpr size_t kMaxPages = 64; // 2 MiB of the file in memory at most

    explicit TSBufferedFile(std::unique_ptr<platform::IFile> file);
    ~TSBufferedFile() override;
    TSBufferedFile(const TSBufferedFile&) = delete;
    TSBufferedFile& operator=(const TSBufferedFile&) = delete;

    int64_t readAt(int64_t pos, void* buffer, int64_t count) override;
    int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) override;
    int64_t size() override;
    void resize(int64_t newSize) override;
    void flush() override { FFile->flush(); }
    void sync() override { FFile->sync(); }
    QString path() const override { return FFile->path(); }

    // System reads made so far (tests of the buffering).
    int64_t FileReads() const { return FFileReads; }

private:
    struct TPage {
        std::unique_ptr<uint8_t[]> Data;
        int64_t Index = -1; // -1: the slot holds no page
        int64_t Valid = 0; // leading bytes that hold what the file holds
        uint64_t Used = 0;
    };

    TPage& PageFor(int64_t index, int64_t needed);
    TPage* Cached(int64_t index);
    void Forget(TPage& page);

    std::unique_ptr<platform::IFile> FFile;
    std::vector<TPage> FPages;
    std::vector<int32_t> FSlotOf; // page index -> slot + 1 (0: not in memory)
    TPage* FLast = nullptr;
    uint64_t FClock = 0;
    int64_t FSize = -1; // the file's size once asked (-1: not known)
    int64_t FFileReads = 0;
};
