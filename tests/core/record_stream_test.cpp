// Record streams: header and descriptor layout, free list, capacity, chains, reads of deleted
// records, pack of indexed streams, and failed writes.
#include "record_test_helpers.h"

#include "uFakeFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace recordtest;

namespace {

// Drives record files through their public calls and checks the record numbers they return, the
// errors they raise and the raw bytes they leave. A typical test builds a stream in memory, adds
// and deletes records, then takes the flushed bytes and may open them as a second, independent
// stream. The write-fault tests first install a fake file system, then make the file on it and arm
// a fault. The closing test leaves records aside and compares the underlying memory file with a
// vector. Key seed, key constants and file system are set outside the stream objects, so a test
// that changes one restores it before it ends.
TEST(RecordStreamTest, EncipheredHeaderMatchesTheLayoutTable)
{
    FixedKeySeed seed(0x01020304);
    auto file = MemoryFile({8, 12}, true, false, true);
    const QByteArray bytes = Bytes(*file);
    ASSERT_EQ(bytes.size(), 74 + 2 * 151);
    EXPECT_EQ(bytes.left(4).toHex(), QByteArray("d1e23001"));
    EXPECT_EQ(bytes.mid(4, 4).toHex(), QByteArray("00100400"));
    EXPECT_EQ(Word(bytes, 8), 74);
    EXPECT_EQ(Word(bytes, 12), 32); // hrRecordLen: 20 rounded up to 16
    EXPECT_EQ(Word(bytes, 39), 20); // hrDataLen
    EXPECT_EQ(Word(bytes, 26), -2); // empty free list
    EXPECT_EQ(Word(bytes, 30), 2); // descriptors
    EXPECT_EQ(bytes.at(38), 1); // enciphered
    EXPECT_EQ(bytes.at(51), 1); // indexed
    EXPECT_EQ(Word(bytes, 43), 0x01020304); // key seed
    EXPECT_EQ(Word(bytes, 47), 0x00041000); // create version
    EXPECT_EQ(bytes.mid(56, 18), QByteArray(18, 0));
    EXPECT_EQ(file->RecordSize(), 40);
    EXPECT_EQ(file->DataLength(), 20);
}

TEST(RecordStreamTest, RecordLengthRule)
{
    // Only an enciphered stream rounds its record length up to a multiple of 16: 12 + 8 = 20
    // becomes 32, while 16 is already a multiple and stays. The data length remains the plain sum
    // of the field sizes, and a stream without fields has length 0 either way.
    struct Case {
        std::initializer_list<uint16_t> sizes;
        bool encrypt;
        int recordLen, dataLen;
    } cases[] = {{{}, false, 0, 0}, {{}, true, 0, 0}, {{20}, false, 20, 20}, {{12, 8}, true, 32, 20},
        {{16}, true, 16, 16}};
    for (const Case& c : cases) {
        auto file = MemoryFile(c.sizes, c.encrypt);
        EXPECT_EQ(file->RecordLength(), c.recordLen);
        EXPECT_EQ(file->DataLength(), c.dataLen);
    }
}

TEST(RecordStreamTest, TwoStreamFileIsByteExactAndReopens)
{
    // The whole file is compared with a fixture below, so the key seed has to be fixed before the
    // file is created.
    FixedKeySeed seed(12345);
    TFldDesc id;
    id.FldName = QStringLiteral("ID");
    id.DataType = 3;
    id.DataSize = 8;
    id.Caption = QStringLiteral("编号");
    id.FieldFormat = {0x00FFFFFF, QStringLiteral("宋体"), 0, -12, 1, 134};
    id.ExtInfo = 7;
    // Starts as a copy, so whatever is not overwritten here, such as the format numbers and
    // ExtInfo, is the same in both descriptors.
    TFldDesc data = id;
    data.FldName = QStringLiteral("Data");
    data.DataType = 10;
    data.DataSize = 6;
    data.Caption.clear();
    data.FieldFormat.FontName.clear();

    // Three fixed slots are handed out from the top, so the two Adds get 2 and 1 and slot 0 stays
    // free in the fixture.
    auto file = TSDSRecordFile::CreateNew(QString(), false, {id}, false, false, false, 3, false, true);
    EXPECT_EQ(file->Add("AAAAAAAA"), 2);
    EXPECT_EQ(file->Add("BBBBBBBB"), 1);
    // The second stream is chained and has no fixed capacity: its numbers grow from 0, and its
    // second record may name record 0 as the one it follows.
    TSDSRecordStream* second = file->CreateNextKindRecordStream({data}, false, true, false, 0);
    EXPECT_EQ(second->Add("abcdef"), 0);
    EXPECT_EQ(second->Add("ghijkl", 0), 1);
    const QByteArray bytes = Bytes(*file);
    EXPECT_EQ(bytes, Fixture("two_streams_fixed.bin"));

    auto reopened = Open(Fixture("two_streams_fixed.bin"));
    ASSERT_EQ(reopened->SubKindCount(), 2);
    // Sub-kinds are numbered from 0 and the file's first stream is included in the count of 2, so
    // 1 is the last valid number and 2 raises below.
    TSDSRecordStream* kind = reopened->GetSubKindRecordStream(1);
    EXPECT_EQ(ReadRecord(*kind, 1), QByteArray("ghijkl"));
    EXPECT_EQ(ReadRecord(*reopened, 2), QByteArray("AAAAAAAA"));
    TFldDescs descs;
    ASSERT_TRUE(reopened->ReadFldDesc(descs));
    EXPECT_EQ(descs, TFldDescs {id});
    EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { reopened->GetSubKindRecordStream(2); })),
        QStringLiteral("Array out of range!"));
}

TEST(RecordStreamTest, FreeListIsAStack)
{
    auto file = MemoryFile({4});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(file->Add(Record(4, i).constData()), i);
    // A stream without chains has no neighbour to report, so Delete returns -2. Freeing 1 and then
    // 0 leaves the list as 0, 1.
    EXPECT_EQ(file->Delete(1), -2);
    EXPECT_EQ(file->Delete(0), -2);
    EXPECT_EQ(file->Add(Record(4, 7).constData()), 0);
    EXPECT_EQ(file->Add(Record(4, 8).constData()), 1);
    // Both freed slots are in use again, so this Add extends the stream from 3 slots to 4.
    EXPECT_EQ(file->Add(Record(4, 9).constData()), 3);
    EXPECT_EQ(file->Count(), 4);
    EXPECT_EQ(file->Capacity(), 4);
    EXPECT_EQ(ReadRecord(*file, 1), Record(4, 8));
}

// A stream whose record 0 is not reusable gives it to its first record as usual, but once it is
// freed, never again: when it comes to the head of the free list it is made a live record of
// zeros linked to nothing. The rule holds for a stream reopened with record 0 already free; by
// default record 0 is reused; an indexed stream refuses the rule.
TEST(RecordStreamTest, FreedRecordZeroIsNotHandedOutAgain)
{
    const struct {
        const char* Kind;
        bool Chained;
        bool Encrypted;
    } kinds[] = {{"plain", false, false}, {"chained", true, false}, {"chained, enciphered", true, true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Kind);
        auto file = MemoryFile({4}, kind.Encrypted, kind.Chained);
        // Set before the first Add to show that the rule does not stop record 0 from being given
        // out the first time.
        file->SetRecordZeroReusable(false);
        EXPECT_EQ(file->Add("AAAA"), 0);
        // Only a chained stream accepts a record to follow; the plain one must be given -1, or Add
        // raises.
        EXPECT_EQ(file->Add("BBBB", kind.Chained ? 0 : -1), 1);
        EXPECT_EQ(file->Add("CCCC"), 2);
        // After these two deletes the free list is 2, 0. DDDD takes slot 2, which brings 0 to the
        // head; EEEE then finds 0 there, turns it into a live zero record and gets the new slot 3.
        // All four slots are live, hence the count of 4.
        file->Delete(0);
        file->Delete(2); // record 0 second in the free list
        EXPECT_EQ(file->Add("DDDD"), 2);
        EXPECT_EQ(file->Add("EEEE"), 3);
        EXPECT_EQ(file->Count(), 4);
        EXPECT_EQ(ReadRecord(*file, 0), QByteArray(4, 0));
        QByteArray buffer(4, 0);
        // Read returns the number of the record this one follows, or -1 for none.
        EXPECT_EQ(file->Read(0, buffer.data()), -1);
        EXPECT_EQ(file->Read(1, buffer.data()), -1) << "B no longer chained to record 0";

        // Frees record 0 once more, now as the only free slot, so that the bytes taken next hold
        // it at the head of the list.
        file->Delete(0);
        auto reopened = Open(Bytes(*file));
        // The rule is a setting of the open object and is not kept in the file, so it has to be
        // set again after opening. The copy opened below without it gives record 0 out.
        reopened->SetRecordZeroReusable(false);
        EXPECT_EQ(reopened->Add("FFFF"), 4);
        EXPECT_EQ(ReadRecord(*reopened, 0), QByteArray(4, 0));
        auto reusing = Open(Bytes(*file));
        EXPECT_EQ(reusing->Add("GGGG"), 0);
    }
    auto indexed = MemoryFile({4}, false, false, true);
    EXPECT_EQ(FirstLine(MessageOf<EArrayException>([&] { indexed->SetRecordZeroReusable(false); })),
        QStringLiteral("Record 0 of an indexed stream is always reusable!"));
}

TEST(RecordStreamTest, FixedCapacityHandsOutSlotsFromTheTop)
{
    // The fifth argument fixes the capacity at 3. Slots go out as 2, 1, 0, and a fourth Add raises
    // instead of extending the stream.
    auto file = MemoryFile({4}, false, false, false, 3);
    EXPECT_EQ(file->Add("aaaa"), 2);
    EXPECT_EQ(file->Add("bbbb"), 1);
    EXPECT_EQ(file->Add("cccc"), 0);
    // Caught by hand because MessageOf returns just the text, and the error code has to be checked
    // too.
    try {
        file->Add("dddd");
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.ErrorCode(), sseStreamWrite);
        EXPECT_EQ(FirstLine(e.Message()), QStringLiteral("Reach Limited Capacity!"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Method:Add, ObjName:-unnamed-")));
    }
}

TEST(RecordStreamTest, FilledFixedStreamReadsZeroRecords)
{
    for (bool encrypt : {false, true}) {
        // With the fill flag set, the four slots can be read before any Add, though Count is 0.
        // Read must neither raise, as it does for a deleted record, nor return anything but zeros,
        // even when the stream is enciphered.
        auto file = MemoryFile({6}, encrypt, false, false, 4, true);
        EXPECT_EQ(file->Count(), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ReadRecord(*file, i), QByteArray(6, 0)) << encrypt;
    }
}

TEST(RecordStreamTest, DeletingChainMembersRelinksNeighbours)
{
    auto file = MemoryFile({4}, false, true);
    const int32_t a = file->Add("AAAA");
    const int32_t b = file->Add("BBBB", a);
    const int32_t c = file->Add("CCCC", b);
    // Deleting the last record of a chain returns the one before it, which is the new end; the
    // sole remaining record has none before it and returns -1.
    EXPECT_EQ(file->Delete(c), b);
    EXPECT_EQ(file->Delete(b), a);
    EXPECT_EQ(file->Delete(a), -1);

    const int32_t x = file->Add("XXXX");
    const int32_t y = file->Add("YYYY", x);
    const int32_t z = file->Add("ZZZZ", y);
    // y stands between x and z, so the chain's end does not change and Delete returns -2. It must
    // also make z follow x, which the Read of z and the Delete of z then confirm.
    EXPECT_EQ(file->Delete(y), -2);
    QByteArray buffer(4, 0);
    EXPECT_EQ(file->Read(z, buffer.data()), x);
    EXPECT_EQ(file->Delete(z), x);
}

TEST(RecordStreamTest, ReadingAFreeSlotZeroFillsAndFails)
{
    auto file = MemoryFile({4});
    file->Add("abcd");
    file->Delete(0);
    // Starts with non-zero bytes, so that the zeros expected at the end can only come from Read.
    QByteArray buffer("wxyz");
    bool deleted = false;
    // Read raises, but it has set the flag and cleared the buffer by then; both are captured by
    // reference and can be checked after the exception.
    const QString message = MessageOf<EArrayException>([&] { file->Read(0, buffer.data(), deleted); });
    EXPECT_EQ(FirstLine(message), QStringLiteral("File Record is Deleted."));
    EXPECT_TRUE(message.endsWith(QStringLiteral("Method:Read, ObjName:-unnamed-, Value:0.")));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(buffer, QByteArray(4, 0));
}

TEST(RecordStreamTest, RecordOperationErrors)
{
    auto plain = MemoryFile({4});
    auto indexed = MemoryFile({4}, false, false, true);
    plain->SetName(QStringLiteral("Rows"));
    plain->Add("abcd");
    plain->Delete(0);
    // `wrapped` tells the two kinds of refusal apart: true means an SSException with the write
    // error code and a stream marked as failed, false a bare EArrayException. The last case passes
    // a null buffer, so the range check has to come before Read touches the buffer.
    struct Case {
        std::function<void()> op;
        QString text;
        bool wrapped;
    } cases[] = {
        {[&] { plain->Add("x", 0); },
            QStringLiteral("You Can not Add a Chained record to a No-Chained File!"), false},
        {[&] { indexed->Add("x"); }, QStringLiteral("Invalid Add Record Op: Record Index not match!"), false},
        {[&] { plain->Delete(5); }, QStringLiteral("File Record Index Out of Bounds."), true},
        {[&] { plain->Delete(0); }, QStringLiteral("File Record already Deleted."), true},
        {[&] { plain->Write(0, "abcd"); }, QStringLiteral("File Record is Deleted."), true},
        {[&] { plain->Read(-1, nullptr); }, QStringLiteral("File Record Index Out of Bounds."), false},
    };
    for (const Case& c : cases) {
        // The mark stays set until it is cleared, so without this a later case could pass on the
        // mark left by an earlier one.
        plain->ClearFailedMark();
        try {
            c.op();
            ADD_FAILURE() << c.text.toStdString();
        } catch (const SSException& e) {
            EXPECT_TRUE(c.wrapped) << c.text.toStdString();
            EXPECT_EQ(e.ErrorCode(), sseStreamWrite);
            EXPECT_EQ(FirstLine(e.Message()), c.text);
            EXPECT_TRUE(plain->HaveFailedWritting());
        } catch (const EArrayException& e) {
            EXPECT_FALSE(c.wrapped) << c.text.toStdString();
            EXPECT_EQ(FirstLine(e.Message()), c.text);
        }
    }
}

TEST(RecordStreamTest, EnciphersEveryRecordOnItsOwn)
{
    auto file = MemoryFile({20}, true);
    const QByteArray record = Record(20, 3);
    file->Add(record.constData());
    file->Add(record.constData());
    const QByteArray bytes = Bytes(*file);
    // Records start after the 74-byte header and the single 151-byte descriptor.
    const int base = 74 + 151;
    // A record here takes 36 bytes: a 4-byte prefix, then 20 data bytes rounded up to 32 for the
    // cipher. Skipping the prefix leaves just the enciphered part of records 0 and 1.
    const QByteArray first = bytes.mid(base + 4, 32), second = bytes.mid(base + 36 + 4, 32);
    // Equal data gives equal bytes in both slots, so the result does not depend on the record
    // number and a record can be deciphered without its neighbours.
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.contains(record.left(8)));
    EXPECT_EQ(ReadRecord(*Open(bytes), 1), record);
}

TEST(RecordStreamTest, RecordsReadBackWithTheDefaultKeyConstants)
{
    // Written once with the built-in constants; must read back on every build of the program.
    auto file = Open(Fixture("enciphered_default_key.bin"), true);
    ASSERT_TRUE(file->Encrypted());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadRecord(*file, i), Record(20, i));

    // Changes one bit of a copy of the constants. The stream opened afterwards still opens and
    // reads without an error, but returns different data, so wrong constants are not noticed by
    // Read itself.
    TRecordKeyConstants other = RecordKeyConstants();
    other.KeyBase[0] ^= 1;
    SetRecordKeyConstants(other);
    auto misread = Open(Fixture("enciphered_default_key.bin"), true);
    EXPECT_NE(ReadRecord(*misread, 0), Record(20, 0));
    // The constants outlive this test; left changed, they would make later tests misread the
    // enciphered fixture.
    ResetRecordKeyConstants();
}

TEST(RecordStreamTest, PackRatioAndMoves)
{
    // Builds two files that point at each other: index record idx holds the number of a data
    // record, and that data record carries idx as its back-reference. Each call replaces both
    // files, so no state passes from one case to the next.
    auto build = [](int capacity, std::initializer_list<int> holes, std::unique_ptr<TSDSRecordFile>& file,
                     std::unique_ptr<TSDSRecordFile>& index) {
        file = MemoryFile({4}, false, false, true);
        index = MemoryFile({4});
        for (int i = 0; i < capacity; ++i) {
            // Adds a zero placeholder first, because the data record needs idx when it is added,
            // and its own number is known only after that.
            const int32_t idx = index->Add("\0\0\0\0");
            const int32_t rec = file->Add(Record(4, i).constData(), -1, idx);
            index->Write(idx, &rec);
        }
        for (int h : holes)
            EXPECT_EQ(file->Delete(h), h) << "back-reference of record " << h;
    };
    std::unique_ptr<TSDSRecordFile> file, index;
    build(11, {4}, file, index);
    EXPECT_FALSE(file->Pack(index.get())); // 11 / 10 = 1.1
    // Two holes leave 12 slots for 10 live records, a ratio of 1.2, which is enough for Pack to
    // act; 1.1 above was not.
    build(12, {2, 5}, file, index);
    ASSERT_TRUE(file->Pack(index.get()));
    EXPECT_EQ(file->Capacity(), 10);
    EXPECT_FALSE(file->DirtyData());
    // Each record takes 12 bytes: 4 of data and the 8-byte prefix of an indexed stream.
    EXPECT_EQ(file->Size(), 74 + 151 + 10 * 12);
    // Record 11 moved into hole 2, record 10 into hole 5; their index records follow.
    for (int idx = 0; idx < 12; ++idx) {
        // The data records of these two were deleted, so their index records lead to nothing that
        // could be compared.
        if (idx == 2 || idx == 5)
            continue;
        int32_t rec;
        index->Read(idx, &rec);
        // The content was derived from idx, so a match proves that the index record still leads to
        // its own data after the moves.
        EXPECT_EQ(ReadRecord(*file, rec), Record(4, idx));
    }
    int32_t moved;
    index->Read(11, &moved);
    EXPECT_EQ(moved, 2);
    // With each record deleted there is no live one to divide by; Pack must still run and cut the
    // file down to header and descriptor.
    build(3, {0, 1, 2}, file, index);
    ASSERT_TRUE(file->Pack(index.get()));
    EXPECT_EQ(file->Capacity(), 0);
    EXPECT_EQ(file->Size(), 74 + 151);
}

TEST(RecordStreamTest, ClearKeepsCapacityAndClearAndPackCutsSlots)
{
    auto file = MemoryFile({4});
    for (int i = 0; i < 3; ++i)
        file->Add("abcd");
    // Clear frees the records but keeps their slots, which are then handed out from the top as in
    // a fixed stream: the next Add gets 2, not 0.
    file->Clear();
    EXPECT_EQ(file->Count(), 0);
    EXPECT_EQ(file->Capacity(), 3);
    EXPECT_EQ(file->Add("zzzz"), 2);
    file->ClearAndPack();
    EXPECT_EQ(file->Capacity(), 0);
    EXPECT_EQ(file->Size(), 74 + 151);
    // No slot is left after ClearAndPack, so numbering starts again at 0.
    EXPECT_EQ(file->Add("zzzz"), 0);
}

// "/data/rows.rec" on the fake file system, holding one 8-byte record.
std::unique_ptr<TSDSRecordFile> FakeDiskFile(platform::FakeFileSystem& fs)
{
    // The folder must exist before the file is created in it. The caller must also have installed
    // `fs` already, since the file is opened through the file system in force.
    fs.makeDirectories(QStringLiteral("/data"));
    auto file = TSDSRecordFile::CreateNew(
        QStringLiteral("/data/rows.rec"), false, Fields({8}), false, false, false, 0, false, false);
    // Not flushed here, so what creation and this Add left pending is still to be written. The
    // flush test below depends on that.
    file->Add("12345678");
    return file;
}

// A stream in memory hands out a live record's data where it lies, the bytes Read copies; a free
// slot, a number out of range, an enciphered stream and a stream on disk hand out nothing, and
// their records are read by copy.
TEST(RecordStreamTest, DataInPlaceOnlyForPlainRecordsInMemory)
{
    auto plain = MemoryFile({6}, false, false, true);
    plain->Add("abcdef", -1, 7);
    plain->Add("ghijkl", -1, 8);
    // Leaves slot 0 free, so the loop below covers a free slot, the number just past the end and a
    // negative one.
    plain->Delete(0);
    const uint8_t* data = plain->DataInPlace(1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data), 6), ReadRecord(*plain, 1));
    for (int32_t recNo : {0, 2, -1})
        EXPECT_EQ(plain->DataInPlace(recNo), nullptr) << recNo;
    auto enciphered = MemoryFile({6}, true);
    enciphered->Add("abcdef");
    EXPECT_EQ(enciphered->DataInPlace(0), nullptr);
    platform::FakeFileSystem fs;
    // Declared after `fs` and so destroyed before it; the fake file system is never in force after
    // it is gone.
    platform::ScopedFileSystem scope(fs);
    EXPECT_EQ(FakeDiskFile(fs)->DataInPlace(0), nullptr);
}

TEST(RecordStreamTest, FailedWritesMarkTheStreamAndRaise107)
{
    using Fault = platform::FakeFileSystem::WriteFault;
    for (Fault fault : {Fault::ShortWrite, Fault::NoSpace, Fault::IoError}) {
        platform::FakeFileSystem fs;
        platform::ScopedFileSystem scope(fs);
        auto file = FakeDiskFile(fs);
        // Writes out what creation left pending, so that the fault armed next hits the Add and not
        // older data.
        file->Flush();
        fs.failWriteAt(1, fault);
        try {
            file->Add("abcdefgh");
            ADD_FAILURE() << "a failed write reported success";
        } catch (const SSException& e) {
            EXPECT_EQ(e.ErrorCode(), sseStreamWrite);
        }
        EXPECT_TRUE(file->HaveFailedWritting());
        // The refused record is not counted, so the stream still reports only the one it had.
        EXPECT_EQ(file->Count(), 1);
        // While the mark is set, copying the stream is refused, which keeps a half-written state
        // from being saved elsewhere.
        TSStream copy(std::make_unique<TSMemoryFile>());
        EXPECT_EQ(MessageOf<EArrayException>([&] { file->CopyStreamTo(copy, -1); }),
            QStringLiteral("Dirty Data in -unnamed-. You have to abort Saving Data."));
        if (fault == Fault::ShortWrite)
            continue; // the disk stays full
        // The other two faults strike once. With the mark cleared, the retry gets number 1, the
        // one the failed Add would have used.
        file->ClearFailedMark();
        EXPECT_EQ(file->Add("abcdefgh"), 1);
        file->Flush();
        // Reads the content held by the fake disk rather than the open stream, to show that the
        // record really got there.
        EXPECT_EQ(ReadRecord(*Open(fs.content(QStringLiteral("/data/rows.rec")).value()), 1),
            QByteArray("abcdefgh"));
    }
}

// A flush the disk refuses raises -107 in the user's words; it changed no record, so the stream is
// not marked failed, and the next flush writes what the first could not.
TEST(RecordStreamTest, FailedFlushRaises107AndIsTriedAgain)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    auto file = FakeDiskFile(fs);
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    try {
        file->Flush();
        ADD_FAILURE() << "a failed flush reported success";
    } catch (const SSException& e) {
        EXPECT_EQ(e.ErrorCode(), sseStreamWrite);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("磁盘空间不足：文件夹“/data”所在的磁盘")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(file->HaveFailedWritting());
    // Flushes again without clearing any mark, which shows that the pending data was kept through
    // the failure.
    file->Flush();
    auto reopened = Open(fs.content(QStringLiteral("/data/rows.rec")).value());
    EXPECT_EQ(reopened->Count(), 1);
    EXPECT_EQ(ReadRecord(*reopened, 0), QByteArray("12345678"));
}

TEST(RecordStreamTest, ReadOnlyStreamRefusesWrites)
{
    auto writable = MemoryFile({4});
    writable->Add("abcd");
    // The data has to come from a writable stream, since the read-only one refuses both Add and
    // Write and still serves Read.
    auto file = Open(Bytes(*writable), true);
    EXPECT_EQ(
        FirstLine(MessageOf<SSException>([&] { file->Add("efgh"); })), QStringLiteral("Stream ReadOnly!"));
    EXPECT_EQ(FirstLine(MessageOf<SSException>([&] { file->Write(0, "efgh"); })),
        QStringLiteral("Stream ReadOnly!"));
    EXPECT_EQ(ReadRecord(*file, 0), QByteArray("abcd"));
}

} // namespace

// The memory file under every record stream in memory, against a plain byte vector: random
// writes past the end (the gap reads as zeros), overwrites, shrinking and growing resizes and
// reads, through sizes where the file leaves the heap for a mapping of its own and grows there.
TEST(MemoryFileTest, RandomWritesResizesAndReadsMatchAByteVector)
{
    TSMemoryFile file;
    std::vector<uint8_t> oracle;
    // The fixed seed gives the same walk on each run, so a failure can be repeated.
    std::mt19937 rng(21);
    std::vector<uint8_t> buffer;
    // Compares sizes first, because std::equal reads as many bytes from the file as the vector
    // holds. A failed ASSERT leaves only this lambda, not the test.
    const auto checkAll = [&] {
        ASSERT_EQ(file.size(), int64_t(oracle.size()));
        ASSERT_TRUE(std::equal(oracle.begin(), oracle.end(), file.data()));
    };
    for (int step = 0; step < 400; ++step) {
        const int64_t size = int64_t(oracle.size());
        // Mostly near the end, sometimes far past it, so the file crosses several MiB quickly.
        const int64_t span = std::max<int64_t>(size, 4096);
        switch (rng() % 4) {
        case 0:
        case 1: {
            // One write in eight starts up to 3 MiB past the end and leaves a gap; the vector is
            // grown with zeros to match.
            const int64_t pos = rng() % 8 == 0 ? size + int64_t(rng() % (3 << 20)) : int64_t(rng() % uint64_t(span));
            buffer.resize(rng() % 70000);
            for (uint8_t& b : buffer)
                b = uint8_t(rng());
            ASSERT_EQ(file.writeSomeAt(pos, buffer.data(), int64_t(buffer.size())), int64_t(buffer.size()));
            if (size_t(pos) + buffer.size() > oracle.size())
                oracle.resize(size_t(pos) + buffer.size(), 0);
            std::copy(buffer.begin(), buffer.end(), oracle.begin() + pos);
            break;
        }
        case 2: {
            // Halves the file about once in 16 resizes and otherwise adds up to 1 MiB, so it keeps
            // growing overall.
            const int64_t newSize = rng() % 16 == 0 ? size / 2 : size + int64_t(rng() % (1 << 20));
            file.resize(newSize);
            oracle.resize(size_t(newSize), 0);
            break;
        }
        default: {
            const int64_t pos = int64_t(rng() % uint64_t(span + 100));
            // Filled with a non-zero byte, so that zeros in the result must have been written by
            // readAt.
            buffer.assign(rng() % 70000, 0xEE);
            const int64_t got = file.readAt(pos, buffer.data(), int64_t(buffer.size()));
            // A read near the end is cut short and one past it returns 0. With size 5000 and a
            // 200-byte buffer, position 4950 gives 50, and position 5050 gives -50, clamped to 0.
            const int64_t expected = std::clamp<int64_t>(size - pos, 0, int64_t(buffer.size()));
            ASSERT_EQ(got, expected);
            // A position past the end would put the vector's iterator out of range even with
            // nothing to compare, hence the min.
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, oracle.begin() + std::min(pos, size)));
        }
        }
        // Compares the full content only at every 50th step, as the file grows to many MiB.
        if (step % 50 == 49)
            checkAll();
    }
    checkAll();
    // Guards the walk itself: a changed seed or step count could otherwise keep the file small and
    // leave the mapped case untested.
    EXPECT_GT(oracle.size(), size_t(8) << 20) << "the walk should have reached a mapped file";
}

