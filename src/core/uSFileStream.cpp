// Memory file and positioned byte stream used by the record files and the AES stream routines.
#include "uSFileStream.h"

#include "uLargeBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

TSMemoryFile::TSMemoryFile(QByteArrayView initial)
{
    ensureCapacity(size_t(initial.size()));
    if (!initial.isEmpty())
        std::memcpy(FData, initial.data(), size_t(initial.size()));
    FSize = size_t(initial.size());
}

int64_t TSMemoryFile::readAt(int64_t pos, void* buffer, int64_t count)
{
    if (pos < 0 || count <= 0 || uint64_t(pos) >= FSize)
        return 0;
    const size_t n = size_t(std::min<uint64_t>(uint64_t(count), FSize - uint64_t(pos)));
    std::memcpy(buffer, FData + pos, n);
    return int64_t(n);
}

namespace {

#ifdef __linux__
// From this size a memory file is a large block of its own: a table of a million rows is hundreds
// of MiB, and growing it through realloc copies it again and again, touching fresh 4 KiB pages each
// time; a large block grows by moving its pages and is backed by huge pages where the kernel can.
constexpr size_t kMapFrom = large_block::kGranule;
#endif

// Whether a file of this capacity is a large block (the capacity tells: large blocks are never
// smaller than kMapFrom, heap ones always are).
bool isMapped(size_t capacity)
{
#ifdef __linux__
    return capacity >= kMapFrom;
#else
    (void)capacity;
    return false;
#endif
}

} // namespace

TSMemoryFile::~TSMemoryFile()
{
    if (isMapped(FCapacity)) {
        large_block::Release(FData, FCapacity);
        return;
    }
    std::free(FData);
}

void TSMemoryFile::ensureCapacity(size_t needed)
{
    if (needed <= FCapacity)
        return;
    size_t grown = std::max<size_t>({needed, FCapacity * 2, 4096});
#ifdef __linux__
    if (grown >= kMapFrom) {
        grown = large_block::RoundUp(grown);
        const bool mapped = isMapped(FCapacity);
        auto* data = static_cast<uint8_t*>(
            mapped ? large_block::Grow(FData, FCapacity, grown) : large_block::Allocate(grown));
        if (!mapped) {
            if (FSize > 0)
                std::memcpy(data, FData, FSize);
            std::free(FData);
        }
        FData = data;
        FCapacity = grown;
        return;
    }
#endif
    auto* data = static_cast<uint8_t*>(std::realloc(FData, grown));
    if (!data)
        throw std::bad_alloc();
    FData = data;
    FCapacity = grown;
}

int64_t TSMemoryFile::writeSomeAt(int64_t pos, const void* buffer, int64_t count)
{
    if (pos < 0 || count < 0
        || uint64_t(pos) + uint64_t(count) > uint64_t(std::numeric_limits<int64_t>::max()))
        throw platform::FileSystemError(QStringLiteral("write failed: invalid position"), EINVAL, path());
    const size_t end = size_t(pos) + size_t(count);
    ensureCapacity(end);
    if (size_t(pos) > FSize)
        std::memset(FData + FSize, 0, size_t(pos) - FSize);
    std::memcpy(FData + pos, buffer, size_t(count));
    FSize = std::max(FSize, end);
    return count;
}

void TSMemoryFile::resize(int64_t newSize)
{
    if (newSize < 0)
        throw platform::FileSystemError(QStringLiteral("truncate failed: invalid size"), EINVAL, path());
    ensureCapacity(size_t(newSize));
    if (size_t(newSize) > FSize)
        std::memset(FData + FSize, 0, size_t(newSize) - FSize);
    FSize = size_t(newSize);
}

uint8_t* TSMemoryFile::Extend(int64_t newSize)
{
    if (newSize < 0)
        throw platform::FileSystemError(QStringLiteral("truncate failed: invalid size"), EINVAL, path());
    ensureCapacity(size_t(newSize));
    FSize = std::max(FSize, size_t(newSize));
    return FData;
}

void TSMemoryFile::assignFrom(platform::IFile& source, int64_t count)
{
    FSize = 0;
    ensureCapacity(size_t(std::max<int64_t>(count, 0)));
    source.readExactAt(0, FData, count);
    FSize = size_t(std::max<int64_t>(count, 0));
}

QByteArray TSMemoryFile::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(FData), qsizetype(FSize));
}

TSStream::TSStream(std::unique_ptr<platform::IFile> file)
    : FOwned(std::move(file))
    , FFile(FOwned.get())
{
}

TSStream::TSStream(platform::IFile& file)
    : FFile(&file)
{
}

std::unique_ptr<TSStream> TSStream::CreateMemory(QByteArrayView initial)
{
    return std::make_unique<TSStream>(std::make_unique<TSMemoryFile>(initial));
}

void TSStream::Seek(int64_t position)
{
    if (position < 0)
        throw EStreamError(QStringLiteral("Stream seek error"));
    FPosition = position;
}

void TSStream::SetSize(int64_t newSize)
{
    FFile->resize(newSize);
    FPosition = std::min(FPosition, newSize);
}

int64_t TSStream::Read(void* buffer, int64_t count)
{
    const int64_t n = FFile->readAt(FPosition, buffer, count);
    FPosition += n;
    return n;
}

void TSStream::ReadBuffer(void* buffer, int64_t count)
{
    if (Read(buffer, count) != count)
        throw EStreamError(QStringLiteral("Stream read error"));
}

void TSStream::WriteBuffer(const void* buffer, int64_t count)
{
    FFile->writeAllAt(FPosition, buffer, count);
    FPosition += count;
}

QByteArray TSStream::ReadAllBytes()
{
    const int64_t size = Size();
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    FFile->readExactAt(0, bytes.data(), size);
    return bytes;
}
