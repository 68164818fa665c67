// Byte streams of the record files: a stream with a current position over any platform file
// (disk, temporary or memory), and the growable in-memory file that memory record files use.
#pragma once

#include "uException.h"
#include "uFileSystem.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// A stream read or write that moved fewer bytes than asked ("Stream read error",
// "Stream write error"), or any other failure of a byte stream.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// An IFile held entirely in memory; it grows on writes past its end. Allocation failure
// surfaces as std::bad_alloc. Positions are 64-bit; sizes above the address space fail.
class TSMemoryFile final : public platform::IFile {
public:
    TSMemoryFile() = default;
    explicit TSMemoryFile(QByteArrayView initial);
    ~TSMemoryFile() override;
    TSMemoryFile(const TSMemoryFile&) = delete;
    TSMemoryFile& operator=(const TSMemoryFile&) = delete;

    int64_t readAt(int64_t pos, void* buffer, int64_t count) override;
    int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) override;
    int64_t size() override { return int64_t(FSize); }
    void resize(int64_t newSize) override;
    void flush() override { }
    void sync() override { }
    QString path() const override { return QStringLiteral("<memory>"); }

    // Allocates room for `bytes` at once, so that a file of known size is filled without growing.
    void reserve(int64_t bytes) { ensureCapacity(size_t(std::max<int64_t>(bytes, 0))); }
    // Grows the file to `newSize` bytes and answers its bytes for the caller to write the new
    // ones in place: unlike resize, the bytes added are not zero-filled first, so memory about to
    // be filled whole is touched once. Until written they hold anything.
    uint8_t* Extend(int64_t newSize);
    // Holds the first `count` bytes of `source` instead of what it held, read straight in.
    void assignFrom(platform::IFile& source, int64_t count);
    // The bytes held (valid until the next write or resize).
    const uint8_t* data() const { return FData; }
    QByteArray toByteArray() const;

private:
    void ensureCapacity(size_t needed);

    // malloc'ed so that growth can use realloc, which moves large blocks without copying.
    uint8_t* FData = nullptr;
    size_t FCapacity = 0; // bytes allocated; those past FSize are undefined
    size_t FSize = 0;
};

// A byte stream with a current position over an IFile, owned or borrowed. Sequential
// Read/Write move the position; the positional forms leave it alone. Failures of the file
// pass through as platform::FileSystemError; short transfers of the exact forms raise
// EStreamError.
class TSStream {
public:
    // Takes ownership of `file`.
    explicit TSStream(std::unique_ptr<platform::IFile> file);
    // Works on `file` without owning it; `file` must outlive the stream.
    explicit TSStream(platform::IFile& file);
    // A new, empty memory stream.
    static std::unique_ptr<TSStream> CreateMemory(QByteArrayView initial = {});

    platform::IFile& File() { return *FFile; }
    int64_t Position() const { return FPosition; }
    // Any position >= 0 is allowed, also past the end (a later write extends the file).
    void Seek(int64_t position);
    int64_t Size() { return FFile->size(); }
    // Cuts or extends the stream; the position is kept but not beyond the new end.
    void SetSize(int64_t newSize);

    // Reads up to `count` bytes at the position; returns how many arrived.
    int64_t Read(void* buffer, int64_t count);
    // Reads exactly `count` bytes or raises EStreamError("Stream read error").
    void ReadBuffer(void* buffer, int64_t count);
    // Writes all `count` bytes at the position or raises (FileSystemError from the file).
    void WriteBuffer(const void* buffer, int64_t count);
    // The whole content (tests and small streams).
    QByteArray ReadAllBytes();

private:
    std::unique_ptr<platform::IFile> FOwned;
    platform::IFile* FFile;
    int64_t FPosition = 0;
};
