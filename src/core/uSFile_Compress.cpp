// The compressed form of a record file: the whole byte stream as one zlib stream (level 1),
// and opening a record file from that form with a capped inflated size.
#include "uSFile.h"

#include <QFileInfo>
#include <zlib.h>

namespace {

constexpr int64_t kChunk = 1 << 20;
constexpr int64_t kMaxMemoryInflated = int64_t(4) << 30;

[[noreturn]] void badCompressedData()
{
    throw EArrayException(QStringLiteral("Bad Compressed Data.\r文件不可识别或已损坏！"));
}

struct Deflater {
    z_stream z {};
    Deflater()
    {
        if (deflateInit(&z, 1) != Z_OK)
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

} // namespace

bool TSDSRecordStream::GetCompressStream(TSStream& dest)
{
    CheckSavable();
    Flush();
    Deflater deflater;
    z_stream& z = deflater.z;
    std::vector<uint8_t> in(static_cast<size_t>(kChunk)), out(static_cast<size_t>(kChunk));
    const int64_t size = FStream->Size();
    for (int64_t pos = 0;;) {
        const int64_t n = std::min(kChunk, size - pos);
        FStream->File().readExactAt(pos, in.data(), n);
        pos += n;
        const int flush = pos >= size ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = uInt(n);
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = deflate(&z, flush);
            dest.WriteBuffer(out.data(), int64_t(out.size()) - z.avail_out);
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            if (rc != Z_STREAM_END)
                throw EStreamError(QStringLiteral("Stream write error"));
            return true;
        }
    }
}

std::unique_ptr<TSDSRecordFile> TSDSRecordFile::CreateOpenFromCompressStream(
    TSStream& source, const QString& aFileName, bool readOnly, bool createMemoryFile, int64_t maxInflated)
{
    auto copy
        = createMemoryFile ? TSStream::CreateMemory() : TExtFileStream::CreateDeleteOnCloseFile(aFileName);
    if (maxInflated < 0) {
        // A temporary file may take at most the free space of its folder; memory a fixed cap.
        const int64_t free
            = createMemoryFile ? -1 : platform::fileSystem().freeSpace(QFileInfo(aFileName).absolutePath());
        maxInflated = free >= 0 ? free : kMaxMemoryInflated;
    }
    Inflater inflater;
    z_stream& z = inflater.z;
    std::vector<uint8_t> in(static_cast<size_t>(kChunk)), out(static_cast<size_t>(kChunk));
    const int64_t size = source.Size();
    int64_t inPos = 0, outPos = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            const int64_t n = std::min(kChunk, size - inPos);
            if (n <= 0)
                badCompressedData(); // the data ends before the zlib stream does
            source.File().readExactAt(inPos, in.data(), n);
            inPos += n;
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            badCompressedData();
        const int64_t produced = int64_t(out.size()) - z.avail_out;
        if (outPos + produced > maxInflated)
            badCompressedData();
        copy->File().writeAllAt(outPos, out.data(), produced);
        outPos += produced;
    }
    return OpenOn(std::move(copy), aFileName, readOnly, {});
}
