// Blobs in record streams: every remainder class of the piece rule, direct and indirect forms,
// overwriting, read limits.
#include "record_test_helpers.h"

#include <gtest/gtest.h>

using namespace recordtest;

namespace {

// Writes blobs into in-memory record streams and reads them back, checking how the bytes are cut
// into fixed-size pieces. BlobStreams pairs the data stream with the index stream that the
// indirect form passes to both write and read. Write returns the record number of the blob's tail
// piece, which is the handle for reading, overwriting or freeing it later, and -1 stands for no
// blob.
QByteArray Blob(int size)
{
    return Record(size, size);
}

struct BlobStreams {
    std::unique_ptr<TSDSRecordFile> data;
    std::unique_ptr<TSDSRecordFile> index; // null for the direct form

    // The data stream is either chained or indexed, not both; the indirect form leaves the
    // chaining to a separate stream of 4-byte records.
    static BlobStreams Make(bool indirect, bool encrypt, uint16_t pieceLen = 8)
    {
        BlobStreams s;
        s.data = MemoryFile({pieceLen}, encrypt, !indirect, indirect);
        if (indirect)
            s.index = MemoryFile({4}, false, true);
        return s;
    }
    int32_t Write(const QByteArray& bytes, int32_t old = -1)
    {
        TSStream source(std::make_unique<TSMemoryFile>(bytes));
        return data->WriteBlobData(source, bytes.size(), old, index.get());
    }
    QByteArray Read(int32_t blob, int64_t* length = nullptr, int64_t limit = 0)
    {
        TSStream dest(std::make_unique<TSMemoryFile>());
        const int64_t n = data->ReadBlobData(blob, dest, index.get(), limit);
        if (length)
            *length = n;
        return dest.ReadAllBytes();
    }
};

TEST(RecordBlobTest, EveryRemainderClassRoundTrips)
{
    for (bool indirect : {false, true})
        for (bool encrypt : {false, true})
            for (int size : {1, 3, 4, 5, 7, 8, 12, 20, 1000}) {
                BlobStreams s = BlobStreams::Make(indirect, encrypt);
                const int32_t blob = s.Write(Blob(size));
                int64_t length = 0;
                EXPECT_EQ(s.Read(blob, &length), Blob(size)) << size << indirect << encrypt;
                EXPECT_EQ(length, size);
                // The blob shares its pieces with a 4-byte count, and the + 7 rounds up: 4 bytes
                // give 15 / 8 = 1 piece, 5 bytes give 16 / 8 = 2.
                const int pieces = (size + 4 + 7) / 8;
                EXPECT_EQ(s.data->Count(), pieces) << size;
            }
}

TEST(RecordBlobTest, PieceLayoutWithPieceSizeEight)
{
    // The head starts with a little-endian count, (size + 4) mod 8 with 8 in place of 0. For 5
    // bytes that is 1, too small to cover the count itself, so the head carries no data. For 12
    // bytes it is 8: the tail takes the first 8 bytes and the head the last 4.
    struct Case {
        int size;
        std::vector<QByteArray> pieces; // in record order: head first, tail last
    } cases[] = {
        {3, {QByteArray::fromHex("07000000") + Blob(3).append('\0')}},
        {4, {QByteArray::fromHex("08000000") + Blob(4)}},
        {5, {QByteArray::fromHex("0100000000000000"), Blob(5) + QByteArray(3, 0)}},
        {12, {QByteArray::fromHex("08000000") + Blob(12).mid(8), Blob(12).left(8)}},
    };
    for (const Case& c : cases) {
        BlobStreams s = BlobStreams::Make(false, false);
        const int32_t tail = s.Write(Blob(c.size));
        EXPECT_EQ(tail, int32_t(c.pieces.size()) - 1);
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(ReadRecord(*s.data, int32_t(i)), c.pieces[i]) << c.size << " piece " << i;
    }
}

TEST(RecordBlobTest, OverwritingFreesEveryOldPiece)
{
    for (bool indirect : {false, true}) {
        BlobStreams s = BlobStreams::Make(indirect, false);
        const int32_t keep = s.Write(Blob(30));
        const int32_t countAfterKeep = s.data->Count();
        int32_t blob = s.Write(Blob(100));
        // 9 bytes need (9 + 4 + 7) / 8 = 2 pieces, so the 13 pieces of the old blob must all be
        // gone for the count to match.
        blob = s.Write(Blob(9), blob);
        EXPECT_EQ(s.data->Count(), countAfterKeep + 2);
        EXPECT_EQ(s.Read(blob), Blob(9));
        // Writing nothing over a blob deletes it and yields no new handle.
        EXPECT_EQ(s.Write(QByteArray(), blob), -1);
        EXPECT_EQ(s.data->Count(), countAfterKeep);
        if (indirect) {
            // The index stream holds one record per data piece, so it has to shrink together with
            // the data.
            EXPECT_EQ(s.index->Count(), countAfterKeep);
        }
        EXPECT_EQ(s.Read(keep), Blob(30));
    }
}

TEST(RecordBlobTest, ReadLimitAndMissingBlob)
{
    BlobStreams s = BlobStreams::Make(false, false);
    const int32_t blob = s.Write(Blob(1000));
    int64_t length = 0;
    // A blob longer than the limit reports -1 as its length; a limit equal to the size still
    // reads, and the default 0 sets none.
    s.Read(blob, &length, 100);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(s.Read(blob, &length, 1000), Blob(1000));
    EXPECT_EQ(length, 1000);
    s.Read(-1, &length);
    EXPECT_EQ(length, 0);
}

TEST(RecordBlobTest, ReadAppendsAtTheDestinationPosition)
{
    BlobStreams s = BlobStreams::Make(true, true);
    const int32_t blob = s.Write(Blob(5));
    TSStream dest(std::make_unique<TSMemoryFile>(QByteArray("head:")));
    dest.Seek(5);
    EXPECT_EQ(s.data->ReadBlobData(blob, dest, s.index.get()), 5);
    EXPECT_EQ(dest.ReadAllBytes(), QByteArray("head:") + Blob(5));
}

TEST(RecordBlobTest, StreamsThatCannotHoldBlobsAreRefused)
{
    auto plain = MemoryFile({8});
    TSStream source(std::make_unique<TSMemoryFile>(QByteArray("abc")));
    EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { plain->WriteBlobData(source, 3, -1, nullptr); })),
        QStringLiteral("Invalid Blob Stream!"));
    // Chained, but a 2-byte piece cannot hold the 4-byte count.
    auto tiny = MemoryFile({2}, false, true);
    EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { tiny->WriteBlobData(source, 3, -1, nullptr); })),
        QStringLiteral("Invalid Blob Stream!"));
}

} // namespace
