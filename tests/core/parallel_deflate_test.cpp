// The deflate of large streams on several threads: one zlib stream that plain zlib inflates to
// the input (sizes at the threshold and around the blocks, records, random and constant bytes),
// from memory or read in pieces, with the header and checksum of the serial stream and bytes that
// do not depend on the run; a failing worker, reader or writer fails the deflate cleanly.
#include "uParallelDeflate.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using parallel_deflate::kBlockSize;
using parallel_deflate::kMinSize;
using TDeflateBytes = std::vector<uint8_t>;

enum class TSampleKind { Records, Random, Zeros };

// `size` bytes: fixed-size records with counters and texts (what tables hold), random bytes (no
// match to find) or zeros (long matches across every block edge).
TDeflateBytes DeflateSample(int64_t size, TSampleKind kind)
{
    TDeflateBytes bytes(size_t(size), 0);
    std::mt19937 random {unsigned(size)};
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (kind == TSampleKind::Random)
            bytes[i] = uint8_t(random());
        else if (kind == TSampleKind::Records) {
            const size_t record = i / 48;
            const std::string text = "T" + std::to_string(record) + "-" + std::to_string(record % 7);
            bytes[i] = i % 48 < 8 ? uint8_t(record >> (8 * (i % 48 % 4))) : uint8_t(text[i % text.size()]);
        }
    }
    return bytes;
}

TDeflateBytes ParallelDeflateOf(const TDeflateBytes& input, bool fromMemory,
    std::vector<int64_t>* reads = nullptr, int threads = 0, int level = 1)
{
    parallel_deflate::TInput source;
    source.Size = int64_t(input.size());
    source.Threads = threads;
    if (fromMemory)
        source.Data = input.data();
    else
        source.Read = [&](int64_t pos, int64_t n, uint8_t* to) {
            if (reads)
                reads->push_back(pos);
            std::copy_n(input.data() + pos, n, to);
        };
    TDeflateBytes out;
    parallel_deflate::Deflate(
        source, level, [&](const uint8_t* bytes, int64_t n) { out.insert(out.end(), bytes, bytes + n); });
    return out;
}

TDeflateBytes SerialDeflateOf(const TDeflateBytes& input)
{
    TDeflateBytes out(compressBound(uLong(input.size())));
    uLongf length = uLongf(out.size());
    EXPECT_EQ(compress2(out.data(), &length, input.data(), uLong(input.size()), 1), Z_OK);
    out.resize(length);
    return out;
}

// Plain zlib's inflate of the whole stream; empty when it is not one complete zlib stream with
// nothing after it.
TDeflateBytes PlainInflateOf(const TDeflateBytes& stream, size_t expected)
{
    TDeflateBytes out(expected + 1);
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return whole ? out : TDeflateBytes {};
}

} // namespace

TEST(ParallelDeflate, PlainZlibInflatesEveryStreamToItsInputWithTheSerialHeaderAndChecksum)
{
    const struct {
        int64_t size;
        TSampleKind kind;
    } cases[] = {
        {kMinSize, TSampleKind::Records}, {kMinSize + 1, TSampleKind::Random},
        {kBlockSize * 7 + 17, TSampleKind::Records}, {kBlockSize * 8, TSampleKind::Zeros},
        {kBlockSize * 40 + 3, TSampleKind::Records}, // more blocks than the workers have slots
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, kind " << int(c.kind));
        const TDeflateBytes input = DeflateSample(c.size, c.kind);
        const TDeflateBytes serial = SerialDeflateOf(input);
        std::vector<int64_t> reads;
        const TDeflateBytes fromMemory = ParallelDeflateOf(input, true);
        const TDeflateBytes readInPieces = ParallelDeflateOf(input, false, &reads);
        EXPECT_TRUE(PlainInflateOf(fromMemory, input.size()) == input);
        EXPECT_TRUE(PlainInflateOf(serial, input.size()) == input);
        EXPECT_TRUE(readInPieces == fromMemory) << "the input's source changed the bytes";
        EXPECT_TRUE(ParallelDeflateOf(input, true) == fromMemory) << "a second run gave other bytes";
        // On one processor the calling thread deflates the same blocks: the same bytes.
        EXPECT_TRUE(ParallelDeflateOf(input, true, nullptr, 1) == fromMemory) << "one thread";
        EXPECT_TRUE(ParallelDeflateOf(input, false, nullptr, 1) == fromMemory) << "one thread, read";
        ASSERT_GE(fromMemory.size(), 6u);
        EXPECT_TRUE(TDeflateBytes(fromMemory.begin(), fromMemory.begin() + 2)
            == TDeflateBytes(serial.begin(), serial.begin() + 2));
        EXPECT_TRUE(TDeflateBytes(fromMemory.end() - 4, fromMemory.end())
            == TDeflateBytes(serial.end() - 4, serial.end()));
        EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
        // Random bytes do not shrink: the stream stays within zlib's bound all the same.
        EXPECT_LE(
            fromMemory.size(), compressBound(uLong(input.size())) + size_t(c.size / kBlockSize + 1) * 16);
    }
}

TEST(ParallelDeflate, AFailingWorkerReaderOrWriterFailsTheDeflateAndTheNextOneWorks)
{
    const TDeflateBytes input = DeflateSample(kBlockSize * 12, TSampleKind::Records);
    const struct {
        const char* name;
        bool fromMemory;
        parallel_deflate::TBlockHook hook;
        int failingRead; // the nth read fails (0: none)
        int failingWrite;
    } cases[] = {
        {"worker, first block", true,
            [](int64_t block) {
                if (block == 0)
                    throw std::runtime_error("worker");
            },
            0, 0},
        {"worker, later block", false,
            [](int64_t block) {
                if (block == 9)
                    throw std::runtime_error("worker");
            },
            0, 0},
        {"reader", false, nullptr, 4, 0},
        {"writer", true, nullptr, 0, 5},
    };
    const TDeflateBytes expected = ParallelDeflateOf(input, true);
    // On workers, and on the calling thread alone as on one processor.
    for (const int threads : {0, 1})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
            parallel_deflate::SetBlockHook(c.hook);
            parallel_deflate::TInput source;
            source.Size = int64_t(input.size());
            source.Threads = threads;
            int reads = 0;
            int writes = 0;
            if (c.fromMemory)
                source.Data = input.data();
            else
                source.Read = [&](int64_t pos, int64_t n, uint8_t* to) {
                    if (++reads == c.failingRead)
                        throw std::runtime_error("reader");
                    std::copy_n(input.data() + pos, n, to);
                };
            EXPECT_THROW(parallel_deflate::Deflate(source, 1,
                             [&](const uint8_t*, int64_t) {
                                 if (++writes == c.failingWrite)
                                     throw std::runtime_error("writer");
                             }),
                std::runtime_error);
            parallel_deflate::SetBlockHook(nullptr);
            EXPECT_TRUE(ParallelDeflateOf(input, c.fromMemory) == expected);
        }
}

// Every level the deflater is asked for (zlib's default, its lightest and heaviest among them)
// gives a stream plain zlib inflates, on workers and on the calling thread alike.
TEST(ParallelDeflate, EveryLevelWritesAStreamPlainZlibInflates)
{
    const TDeflateBytes input = DeflateSample(kBlockSize * 5 + 11, TSampleKind::Records);
    for (const int level : {-1, 0, 1, 2, 6, 7, 9}) {
        SCOPED_TRACE(testing::Message() << "level " << level << ", " << parallel_deflate::DeflaterName());
        const TDeflateBytes stream = ParallelDeflateOf(input, true, nullptr, 0, level);
        EXPECT_TRUE(PlainInflateOf(stream, input.size()) == input);
        EXPECT_TRUE(ParallelDeflateOf(input, true, nullptr, 1, level) == stream);
    }
}
