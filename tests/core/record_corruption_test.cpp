// Damaged record files: each kind of damage gives the clean error of the record stream, never a
// crash, a hang or an unbounded allocation.
#include "record_test_helpers.h"
#include "uSFileFormat.h"

#include <gtest/gtest.h>

using namespace recordtest;

namespace {

// Builds small record files in memory, overwrites chosen bytes or damages the compressed form,
// then opens, reads or inflates the result and compares the exception text with the expected
// message. OpenError and BlobError give an empty string when nothing is thrown, so the undamaged
// input goes through the same helper before its damaged copies do. The offsets in the tests
// restate the file layout by hand and have to follow any change to it.
const QString kNoHeader = QStringLiteral("No File Header Record.\r文件不可识别或已损坏！");
const QString kBadHeader = QStringLiteral("Bad File Header Record.\r文件不可识别或已损坏！");
const QString kBadBlob = QStringLiteral("Bad Blob Data.\r文件不可识别或已损坏！");
const QString kBadLink = QStringLiteral("Bad File Record Link.\r文件不可识别或已损坏！");
const QString kBadCompressed = QStringLiteral("Bad Compressed Data.\r文件不可识别或已损坏！");

// The message of opening `bytes`, without the context suffix; "" when it opens.
QString OpenError(const QByteArray& bytes)
{
    // The suffix names unit, class, method and value; cutting it leaves the two-part message that
    // the constants above hold.
    const QString message = MessageOf<EArrayException>([&] { Open(bytes); });
    return message.section(QStringLiteral("\rUnit:"), 0, 0);
}

QByteArray SampleFile()
{
    // Two slots with one record, so the header damage below has a free slot to work with. The
    // second stream is enciphered and chained, which two of the cases depend on.
    auto file = MemoryFile({8}, false, false, false, 2);
    file->Add("abcdefgh");
    file->CreateNextKindRecordStream(Fields({4}), true, true, false, 0)->Add("wxyz");
    return Bytes(*file);
}

TEST(RecordCorruptionTest, HeaderDamageIsRejected)
{
    const QByteArray good = SampleFile();
    // Start of the second stream's header: 74 header bytes, 151 for the one field description, and
    // two slots of 4 state bytes plus 8 data bytes, 249 in all. It must stay a const with a
    // constant initializer, because the lambdas below use it without capturing it.
    const int secondZ = 74 + 151 + 2 * 12;
    ASSERT_EQ(OpenError(good), QString());
    // Too few bytes for a whole header give kNoHeader, as with 73 of 74 bytes or 40 bytes of the
    // second header. A complete header whose values contradict each other or the file size gives
    // kBadHeader. Most cases change one value, so a failure points to one check.
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
        QString error;
    } cases[] = {
        {"empty file", [](QByteArray& b) { b.clear(); }, kNoHeader},
        {"truncated header", [](QByteArray& b) { b.truncate(73); }, kNoHeader},
        {"flipped signature", [](QByteArray& b) { b[0] = char(b[0] ^ 0x40); }, kBadHeader},
        {"count above capacity", [](QByteArray& b) { SetWord(b, 22, 3); }, kBadHeader},
        {"negative count", [](QByteArray& b) { SetWord(b, 22, -1); }, kBadHeader},
        {"capacity past the end", [](QByteArray& b) { SetWord(b, secondZ + 16, 2); }, kBadHeader},
        {"shrunk by one byte", [](QByteArray& b) { b.chop(1); }, kBadHeader},
        {"huge capacity", [](QByteArray& b) { SetWord(b, 16, 0x7fffffff); }, kBadHeader},
        {"huge record length", [](QByteArray& b) { SetWord(b, 12, 0x7ffffff0); }, kBadHeader},
        {"negative record length", [](QByteArray& b) { SetWord(b, 12, -4); }, kBadHeader},
        {"data longer than record", [](QByteArray& b) { SetWord(b, 39, 9); }, kBadHeader},
        {"huge field count", [](QByteArray& b) { SetWord(b, 30, 0x10000000); }, kBadHeader},
        {"short header length", [](QByteArray& b) { SetWord(b, 8, 10); }, kBadHeader},
        {"free list head out of range", [](QByteArray& b) { SetWord(b, 26, 5); }, kBadHeader},
        {"free list head on a full stream", [](QByteArray& b) { SetWord(b, 26, 0), SetWord(b, 22, 2); },
            kBadHeader},
        {"chained and indexed", [](QByteArray& b) { b[secondZ + 51] = 1; }, kBadHeader},
        {"enciphered length not a block multiple", [](QByteArray& b) { SetWord(b, secondZ + 12, 20); },
            kBadHeader},
        {"second stream truncated", [](QByteArray& b) { b.truncate(secondZ + 40); }, kNoHeader},
    };
    // Damage is applied to a fresh copy, so the cases do not add up.
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        EXPECT_EQ(OpenError(bytes), c.error) << c.what;
    }
}

TEST(RecordCorruptionTest, HeaderErrorsCarryTheContextSuffix)
{
    // Ten bytes are less than a header. The whole text is compared here, since the other header
    // tests cut the suffix off.
    const QString message = MessageOf<EArrayException>([] { Open(QByteArray(10, 'x')); });
    EXPECT_EQ(message,
        kNoHeader
            + QStringLiteral(
                "\rUnit:uSFile, Class:TSDSRecordFile, Method:rsReadHeaderRec, ObjName:-unnamed-, "
                "Value:0."));
}

TEST(RecordCorruptionTest, CyclicFreeListIsDetected)
{
    auto file = MemoryFile({4});
    file->Add("abcd");
    file->Add("efgh");
    file->Delete(1);
    QByteArray bytes = Bytes(*file);
    // Slots are 4 + 4 bytes here, so slot 1 starts 8 bytes after the first one.
    SetWord(bytes, 74 + 151 + 8, 1); // slot 1 names itself as the next free slot
    auto damaged = Open(bytes);
    // Opening does not follow the free list, so the file opens and the first add still gets slot
    // 1. The list then leads back to that slot, which is now live, and the next add has to fail
    // instead of overwriting it.
    EXPECT_EQ(damaged->Add("ijkl"), 1);
    EXPECT_EQ(FirstLine(MessageOf<SSException>([&] { damaged->Add("mnop"); })), FirstLine(kBadLink));
}

// A file holding one direct blob, with the numbers needed to address its slots: a chained slot has
// 12 bytes before its 8 data bytes, and the first slot follows the header and one field
// description.
struct DirectBlob {
    QByteArray bytes;
    int32_t tail;
    int slotSize = 12 + 8;
    int base = 74 + 151;
};

DirectBlob WriteBlob(int size)
{
    auto file = MemoryFile({8}, false, true);
    TSStream source(std::make_unique<TSMemoryFile>(Record(size, 1)));
    const int32_t tail = file->WriteBlobData(source, size, -1, nullptr);
    return {Bytes(*file), tail};
}

QString BlobError(const QByteArray& bytes, int32_t tail)
{
    auto file = Open(bytes);
    TSStream dest(std::make_unique<TSMemoryFile>());
    return MessageOf<EArrayException>([&] {
        file->ReadBlobData(tail, dest, nullptr);
    }).section(QStringLiteral("\rUnit:"), 0, 0);
}

TEST(RecordCorruptionTest, DamagedBlobChainsAreRejected)
{
    // 30 + 4 bytes fill four pieces and 2 bytes of a fifth, so the head's count is 2. Reading
    // starts at the tail and follows the links down to record 0.
    DirectBlob blob = WriteBlob(30); // 5 pieces: head is record 0, tail record 4
    ASSERT_EQ(blob.tail, 4);
    ASSERT_EQ(BlobError(blob.bytes, blob.tail), QString());
    // Within a slot, offset 0 is the state word, 4 the link and 12 the first data word, which in
    // the head is the count. The link of record 3 is thus at 225 + 3 * 20 + 4 = 289. The last two
    // cases fail on fetching the linked record, so they give the record stream's own errors and
    // not kBadBlob.
    struct Case {
        const char* what;
        int record, offset;
        int32_t value;
        QString error;
    } cases[] = {
        {"cycle back to the tail", 0, 4, 4, kBadBlob},
        {"self-loop", 2, 4, 2, kBadBlob},
        {"head count zero", 0, 12, 0, kBadBlob},
        {"head count above the piece size", 0, 12, 9, kBadBlob},
        {"head count negative", 0, 12, -5, kBadBlob},
        {"link out of range", 3, 4, 77, QStringLiteral("File Record Index Out of Bounds.")},
        {"link to a free slot", 3, 0, -2, QStringLiteral("File Record is Deleted.")},
    };
    for (const Case& c : cases) {
        QByteArray bytes = blob.bytes;
        SetWord(bytes, blob.base + c.record * blob.slotSize + c.offset, c.value);
        EXPECT_EQ(BlobError(bytes, blob.tail), c.error) << c.what;
    }
}

TEST(RecordCorruptionTest, ShortHeadWithoutAFollowingPieceIsRejected)
{
    // The length follows from the full pieces after the head: 1 * 8 + 1 - 4 = 5. With the head
    // alone it would be 0 + 1 - 4 = -3.
    DirectBlob blob = WriteBlob(5); // head (record 0) holds 1, the tail the bytes
    // Reading record 0 alone (a head with count 1 and nothing before it) must not cut bytes it never read.
    EXPECT_EQ(BlobError(blob.bytes, 0), kBadBlob);
}

TEST(RecordCorruptionTest, GarbageCompressedDataIsRejected)
{
    auto file = MemoryFile({8});
    for (int i = 0; i < 50; ++i)
        file->Add(Record(8, i).constData());
    TSStream packed(std::make_unique<TSMemoryFile>());
    file->GetCompressStream(packed);
    const QByteArray good = packed.ReadAllBytes();
    // XOR with a nonzero value is certain to change the byte, whatever the compressor produced
    // there.
    const auto flipped = [&good](qsizetype at) {
        QByteArray bytes = good;
        bytes[at] = char(bytes[at] ^ 0x55);
        return bytes;
    };
    // The last byte belongs to zlib's Adler-32 trailer, while the eighth from the end lies before
    // that trailer. The cap case uses intact data: 225 + 50 * 12 = 825 bytes inflated, well over
    // 100.
    struct Case {
        const char* what;
        QByteArray bytes;
        int64_t cap;
    } cases[] = {
        {"not zlib", QByteArray("this is not a zlib stream at all"), -1},
        {"truncated", good.left(good.size() / 2), -1},
        {"empty", QByteArray(), -1},
        {"flipped byte", QByteArray(good).replace(10, 1, "\xff"), -1},
        {"flipped byte in the slots", flipped(good.size() - 8), -1},
        {"checksum", flipped(good.size() - 1), -1},
        {"over the cap", good, 100},
    };
    for (const Case& c : cases) {
        TSStream source(std::make_unique<TSMemoryFile>(c.bytes));
        // The message is compared uncut, so these errors must come without the context suffix that
        // header errors carry.
        const QString message = MessageOf<EArrayException>(
            [&] { TSDSRecordFile::CreateOpenFromCompressStream(source, QString(), true, true, c.cap); });
        EXPECT_EQ(message, kBadCompressed) << c.what;
    }
}

// Every slot's state word is checked as the file inflates: live, the end of the free list (once)
// or a slot of the stream (slot 0 once). Damage is refused whether the slots come out in one
// piece or, for a file with bytes after its last stream, a MiB at a time, and also in the word
// that the boundary of two such pieces splits.
TEST(RecordCorruptionTest, DamagedSlotStatesAreRefusedWhileInflating)
{
    using namespace sfile_format;
    // The length is chosen so that a state word straddles the boundary. Slots are 2372 bytes, and
    // (1048650 - 225) / 2372 gives slot 442, whose state starts at 1048649: one byte before the
    // boundary and three after. The assertion below catches a layout change that loses this.
    const int recordLen = 2368;
    const int64_t slotSize = recordLen + kRecDataShiftPlain;
    const int64_t firstSlot = kHeaderLen + kFldDescLen;
    const int64_t boundary = kHeaderLen + (int64_t(1) << 20); // the header comes out alone first
    const int32_t split = int32_t((boundary - firstSlot) / slotSize);
    ASSERT_GT(firstSlot + split * slotSize + 4, boundary);
    auto file = MemoryFile({uint16_t(recordLen)});
    for (int i = 0; i < split + 8; ++i)
        file->Add(Record(recordLen, i).constData());
    file->Delete(3); // the free list: slot 3, its end
    const QByteArray intact = Bytes(*file);
    // Slots run from 0 to capacity - 1, so the capacity itself is the smallest slot number that is
    // out of range.
    const int32_t capacity = Word(intact, hdr::kCapacity);
    const auto state = [&](int32_t slot) { return firstSlot + slot * slotSize; };
    // The intact case shows that the setup alone raises no error. Slot 5 lies well inside the
    // first MiB, so its word is not split in either mode.
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> words; // slot, state
    } cases[] = {
        {"intact", {}},
        {"a slot past the stream", {{split, capacity}}},
        {"a negative state", {{split, -3}}},
        {"a second end of the free list", {{split, kFreeListEnd}}},
        {"two free slots naming slot 0", {{3, 0}, {split, 0}}},
        {"a slot past the stream, in one piece", {{5, capacity}}},
    };
    for (const Case& c : cases) {
        QByteArray bytes = intact;
        for (const auto& [slot, value] : c.words)
            SetWord(bytes, state(slot), value);
        for (const bool pieces : {false, true}) {
            // The 64 extra bytes follow the last stream and so select inflating by pieces. mid(4)
            // drops the size that qCompress puts in front of the zlib data.
            TSStream source(std::make_unique<TSMemoryFile>(
                qCompress(pieces ? bytes + QByteArray(64, '\0') : bytes).mid(4)));
            const QString message = MessageOf<EArrayException>(
                [&] { TSDSRecordFile::CreateOpenFromCompressStream(source, QString(), true, true); });
            EXPECT_EQ(message, c.words.empty() ? QString() : kBadCompressed)
                << c.what << ", pieces " << pieces;
        }
    }
}

TEST(RecordCorruptionTest, CompressedGarbageThatInflatesToNoRecordFileIsRejected)
{
    // The zlib data is valid and 100 bytes are enough for a header, so the error comes from the
    // header check and not from inflating.
    TSStream source(std::make_unique<TSMemoryFile>(qCompress(QByteArray(100, 'z')).mid(4)));
    const QString message = MessageOf<EArrayException>(
        [&] { TSDSRecordFile::CreateOpenFromCompressStream(source, QString(), true, true); });
    EXPECT_EQ(message.section(QStringLiteral("\rUnit:"), 0, 0), kBadHeader);
}

} // namespace
