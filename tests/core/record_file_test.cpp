// Record files: streams in one file, disk and temporary files, compressed form, copies, proxy,
// reset, file identity, the upgrade copy and the slice cache.
#include "record_test_helpers.h"

#include "uFakeFileSystem.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>
#include <map>

using namespace recordtest;

namespace {

// Runs record files through their whole life on a fake file system: create, fill, flush, close,
// reopen, compress, copy, pack, upgrade. The fixture installs that file system and makes /work, so
// paths in the tests touch no real disk. Many tests take the bytes of one file as the reference
// and compare them with a second file that reached the same state another way. Flush comes before
// stored content is read directly, because rows may still be held back until then.
class RecordFileTest : public ::testing::Test {
protected:
    RecordFileTest()
        : scope(fs)
    {
        fs.makeDirectories(QStringLiteral("/work"));
    }
    // Must be declared before scope: members are constructed in this order and destroyed in
    // reverse, so the file system exists for as long as scope refers to it.
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope;
};

TEST_F(RecordFileTest, DiskFileReopensWithItsStreamsAndIdentity)
{
    const QString path = QStringLiteral("/work/data.rec");
    {
        // Two slots with a fixed capacity. A further stream can follow only such a stream, which
        // is why the next one is allowed and the one after it, behind a growing stream, is
        // refused.
        auto file = TSDSRecordFile::CreateNew(path, false, Fields({4}), false, false, false, 2, true, false);
        // Supplies the id and version that GetSSFileId reads back from the closed file below.
        file->OnWriteCustomId = [](int32_t& id, uint16_t& version) { id = 0x5A5A, version = 7; };
        file->Write(0, "abcd");
        TSDSRecordStream* next = file->CreateNextKindRecordStream(Fields({6}), true, true, false, 0);
        next->Add("uvwxyz");
        file->Flush();
        EXPECT_EQ(MessageOf<EArrayException>([&] {
            file->CreateNextKindRecordStream(Fields({2}), false, false, false, 0);
        }).section(QLatin1Char('\r'), 0, 0),
            QStringLiteral("Can not create a RecordStream after a NOT-FixedCapation RecordStream!"));
    }
    uint16_t version = 0;
    EXPECT_EQ(TSDSRecordFile::GetSSFileId(path, version), 0x5A5A);
    EXPECT_EQ(version, 7);
    // A missing file is answered with -1 and not with an exception.
    EXPECT_EQ(TSDSRecordFile::GetSSFileId(QStringLiteral("/work/missing.rec"), version), -1);

    // The same file has to open both as a disk file and loaded into memory. The empty callback
    // means that no id is demanded.
    for (bool memory : {false, true}) {
        auto file = TSDSRecordFile::CreateOpen(path, true, {}, memory);
        ASSERT_EQ(file->SubKindCount(), 2);
        EXPECT_EQ(ReadRecord(*file, 0), QByteArray("abcd"));
        EXPECT_EQ(ReadRecord(*file->GetSubKindRecordStream(1), 0), QByteArray("uvwxyz"));
    }
    // The callback accepts id 1 alone while the file carries 0x5A5A, so opening has to stop with
    // the identity error.
    const QString refused = MessageOf<EArrayException>([&] {
        TSDSRecordFile::CreateOpen(
            path, true, [](int32_t id, uint16_t) { return id == 1; }, false);
    });
    EXPECT_EQ(refused, QStringLiteral("不可识别的文件标识！"));
}

TEST_F(RecordFileTest, StreamsAfterAnUnfixedStreamAreNotRead)
{
    // This stream can grow, so reading ends with it: the well-formed stream appended below must
    // not be counted.
    auto file = MemoryFile({4});
    file->Add("abcd");
    QByteArray bytes = Bytes(*file);
    auto other = MemoryFile({4}, false, false, false, 1);
    bytes += Bytes(*other);
    EXPECT_EQ(Open(bytes)->SubKindCount(), 1);
}

TEST_F(RecordFileTest, TemporaryFileVanishesWhenClosed)
{
    {
        // The second argument makes the file temporary; the block closes it before the directory
        // is listed.
        auto file = TSDSRecordFile::CreateNew(
            QStringLiteral("/work/tmp.rec"), true, Fields({4}), false, false, false, 0, false, false);
        file->Add("abcd");
        EXPECT_EQ(ReadRecord(*file, 0), QByteArray("abcd"));
    }
    EXPECT_TRUE(fs.list(QStringLiteral("/work")).isEmpty());
    // The directory does not exist, so creation fails. Only the start of the message is compared,
    // since an error code follows it.
    const QString message = MessageOf<EStreamError>([] {
        TSDSRecordFile::CreateNew(
            QStringLiteral("/nowhere/tmp.rec"), true, Fields({4}), false, false, false, 0, false, false);
    });
    EXPECT_TRUE(message.startsWith(QStringLiteral("ExtFileStream Create Failed! Error Code: ")))
        << message.toStdString();
}

TEST_F(RecordFileTest, CompressedFormRoundTripsByteForByte)
{
    // Fixed at four slots with record 1 alone written, so unused slots have to survive the round
    // trip as well.
    auto file = MemoryFile({16}, false, false, false, 4, true);
    file->Write(1, Record(16, 1).constData());
    TSDSRecordStream* next = file->CreateNextKindRecordStream(Fields({20}), true, true, false, 0);
    // Links every record to the one before it, which gives one chain of 100 in an enciphered
    // stream.
    for (int i = 0; i < 100; ++i)
        next->Add(Record(20, i).constData(), i > 0 ? i - 1 : -1);
    const QByteArray original = Bytes(*file);
    TSStream packed(std::make_unique<TSMemoryFile>());
    ASSERT_TRUE(file->GetCompressStream(packed));
    EXPECT_LT(packed.Size(), original.size());
    EXPECT_EQ(packed.ReadAllBytes().left(2).toHex(), QByteArray("7801")) << "zlib header of level 1";
    // The compressed form read from a file opens as the one in memory.
    TSStream packedOnDisk(fs.open(QStringLiteral("/work/packed.z"), platform::OpenMode::CreateNew));
    ASSERT_TRUE(file->GetCompressStream(packedOnDisk));
    for (TSStream* source : {&packed, &packedOnDisk}) {
        SCOPED_TRACE(source == &packed ? "from memory" : "from a file");
        // A source is opened twice with no seek in between, so it has to be readable again after
        // one open.
        for (bool memory : {true, false}) {
            auto back = TSDSRecordFile::CreateOpenFromCompressStream(
                *source, QStringLiteral("/work/unpacked.rec"), false, memory);
            EXPECT_EQ(Bytes(*back), original);
            ASSERT_EQ(back->SubKindCount(), 2);
            EXPECT_EQ(ReadRecord(*back->GetSubKindRecordStream(1), 99), Record(20, 99));
        }
    }
}

// A disk file behind a slice cache ends with whole slices, most of them unused slots. The
// compressed form leaves them out and reopens with the same rows; a compressed form that still
// holds them (as saves made them before) opens with the same rows too.
TEST_F(RecordFileTest, CompressedFormLeavesOutUnusedSpaceAfterTheSlotsAndStillReadsItWhenPresent)
{
    constexpr int kWide = 4000;
    constexpr int kRows = 3;
    auto file = TSDSRecordFile::CreateNew(
        QStringLiteral("/work/wide.rec"), false, Fields({kWide}), false, true, false, 0, false, false);
    // Slices of 256 slots for three rows leave more than 250 unused slots at the end of the file,
    // about a million bytes, which the assertion on the size below relies on.
    file->SetCache(256, 2);
    for (int i = 0; i < kRows; ++i)
        file->Add(Record(kWide, i).constData(), i > 0 ? i - 1 : -1);
    file->Flush();
    // The end of the slots in use by the stream, not the end of the file, which lies at the end of
    // the slice.
    const int64_t end = file->EndPosition();
    const QByteArray whole = *fs.content(QStringLiteral("/work/wide.rec"));
    ASSERT_GT(whole.size(), end + 200 * kWide) << "the cache wrote a whole slice";

    TSStream packed(std::make_unique<TSMemoryFile>());
    ASSERT_TRUE(file->GetCompressStream(packed));
    const QByteArray oldForm = qCompress(whole, 1).mid(4); // zlib's stream without Qt's size prefix
    TSStream oldPacked(std::make_unique<TSMemoryFile>(oldForm));
    for (TSStream* source : {&packed, &oldPacked}) {
        SCOPED_TRACE(source == &packed ? "without the unused space" : "with the unused space");
        for (bool memory : {true, false}) {
            // Opened from both forms, to memory and to disk. The comparison stops at the end of
            // the slots because the older form brings the unused space along.
            auto back = TSDSRecordFile::CreateOpenFromCompressStream(
                *source, QStringLiteral("/work/unpacked.rec"), false, memory);
            EXPECT_EQ(Bytes(*back).left(end), whole.left(end));
            ASSERT_EQ(back->Count(), kRows);
            for (int i = 0; i < kRows; ++i)
                EXPECT_EQ(ReadRecord(*back, i), Record(kWide, i));
            // The reopened file grows on as before.
            back->Add(Record(kWide, kRows).constData(), kRows - 1);
            // The added row must land directly after the existing ones, at number 3, even where
            // unused space follows them.
            EXPECT_EQ(ReadRecord(*back, kRows), Record(kWide, kRows));
        }
    }
    // Inflated, the new form is exactly the slots' bytes (Qt's form wants the size in front).
    QByteArray sized(4, '\0');
    qToBigEndian(quint32(end), sized.data());
    // Equality here, unlike the prefix comparison above, shows that nothing is stored after the
    // slots.
    EXPECT_EQ(qUncompress(sized + packed.ReadAllBytes()), whole.left(end));
}

TEST_F(RecordFileTest, CopiesRefuseDuringAPack)
{
    // An indexed stream: every row is added with the number of its record in the index file, which
    // Pack needs to report rows that move.
    auto file = MemoryFile({4}, false, false, true);
    file->SetName(QStringLiteral("Rows"));
    auto index = MemoryFile({4});
    for (int i = 0; i < 4; ++i)
        file->Add("abcd", -1, index->Add("\0\0\0\0"));
    // Holes at the front make Pack move the later rows down, and each move calls the callback
    // below.
    file->Delete(0);
    file->Delete(1);
    QString during;
    index->OnPackUpdateIndex = [&](int32_t, int32_t) {
        TSStream dest(std::make_unique<TSMemoryFile>());
        // Runs in the middle of the pack, when rows and index do not agree yet. If the callback
        // never ran, the string would stay empty and the check below would fail.
        during = MessageOf<EArrayException>([&] { file->GetCompressStream(dest); });
    };
    ASSERT_TRUE(file->Pack(index.get()));
    EXPECT_EQ(during, QStringLiteral("Dirty Data in Rows. You have to abort Saving Data."));
    TSStream dest(std::make_unique<TSMemoryFile>());
    // The refusal ends with the pack; the same copy now succeeds.
    EXPECT_TRUE(file->GetCompressStream(dest));
}

TEST_F(RecordFileTest, CopyStreamToCopiesOneStreamOrAll)
{
    auto file = MemoryFile({4}, false, false, false, 1);
    file->Add("abcd");
    TSDSRecordStream* next = file->CreateNextKindRecordStream(Fields({2}), false, false, false, 0);
    next->Add("xy");
    const QByteArray all = Bytes(*file);
    TSStream whole(std::make_unique<TSMemoryFile>()), first(std::make_unique<TSMemoryFile>()),
        second(std::make_unique<TSMemoryFile>());
    // -1 copies the whole file, a number just that stream with its own header. The single copies
    // therefore join up to the original, and the second one opens as a file by itself.
    file->CopyStreamTo(whole, -1);
    file->CopyStreamTo(first, 0);
    file->CopyStreamTo(second, 1);
    EXPECT_EQ(whole.ReadAllBytes(), all);
    EXPECT_EQ(first.ReadAllBytes() + second.ReadAllBytes(), all);
    EXPECT_EQ(ReadRecord(*Open(second.ReadAllBytes()), 0), QByteArray("xy"));
}

TEST_F(RecordFileTest, ProxyWritesBackOrIsDropped)
{
    auto file = MemoryFile({4});
    file->Add("abcd");
    file->Flush();
    const QByteArray before = Bytes(*file);

    // While a proxy is in place a second one is refused and the file counts as dirty. Changes go
    // to the proxy, so releasing it with false brings back the one old row and the old bytes.
    ASSERT_TRUE(file->CreateProxyStream(true));
    EXPECT_FALSE(file->CreateProxyStream(true));
    EXPECT_TRUE(file->DirtyData());
    file->Add("efgh");
    ASSERT_TRUE(file->ReleaseProxyStream(false));
    EXPECT_EQ(file->Count(), 1);
    EXPECT_EQ(Bytes(*file), before);

    // With false the proxy starts empty, so the first add gets number 0. Releasing it with true
    // replaces the old content: the reopened file holds ijkl and no longer abcd.
    ASSERT_TRUE(file->CreateProxyStream(false));
    EXPECT_EQ(file->Count(), 0);
    EXPECT_EQ(file->Add("ijkl"), 0);
    file->Flush();
    ASSERT_TRUE(file->ReleaseProxyStream(true));
    EXPECT_FALSE(file->DirtyData());
    auto reopened = Open(Bytes(*file));
    EXPECT_EQ(reopened->Count(), 1);
    EXPECT_EQ(ReadRecord(*reopened, 0), QByteArray("ijkl"));
    // Without a proxy there is nothing to release, and the call returns false.
    EXPECT_FALSE(file->ReleaseProxyStream(true));
}

TEST_F(RecordFileTest, ResetRemovesSlotsOfAOneStreamFile)
{
    auto file = MemoryFile({4});
    file->Add("abcd");
    // Reset takes away the slots themselves, not just the records, so the capacity drops to 0 and
    // numbering starts again. With a second stream in the file it is refused.
    ASSERT_TRUE(file->Reset());
    EXPECT_EQ(file->Capacity(), 0);
    EXPECT_EQ(file->Add("efgh"), 0);
    auto twoStreams = MemoryFile({4}, false, false, false, 1);
    twoStreams->CreateNextKindRecordStream(Fields({4}), false, false, false, 0);
    EXPECT_FALSE(twoStreams->Reset());
}

TEST_F(RecordFileTest, UpgradeCopyResizesFieldsAndAppendsDefaults)
{
    for (bool oldEncrypt : {false, true}) {
        for (bool newEncrypt : {false, true}) {
            // Old record: a(4) b(6) c(2); new: a(4) b(3) c(5) d(2 appended).
            auto old = MemoryFile({4, 6, 2}, oldEncrypt, true);
            const int32_t first = old->Add("AAAAbbbbbbCC");
            old->Add("aaaaBBBBBBcc", first);
            // Leaves slot 0 free in the old file, so the copy has to carry over a gap and not just
            // live rows.
            old->Delete(first);
            auto upgraded = TSDSRecordFile::CreateNew(
                QString(), false, Fields({4, 3, 5, 2}), newEncrypt, true, false, 0, false, true);
            const uint8_t defaults[] = {'D', 'd'};
            // Each entry gives a field's offset and length in the old record and its change in
            // length: b at 4 shrinks from 6 to 3, c at 10 grows from 2 to 5 and is padded with
            // zeros. Field a is unchanged and needs no entry. The defaults fill the 2 appended
            // bytes, giving 4 + 3 + 5 + 2 = 14.
            ASSERT_TRUE(UpgradeRecordStream(*old, *upgraded, defaults, {{4, 6, -3}, {10, 2, 3}}));
            EXPECT_EQ(upgraded->Count(), 1);
            EXPECT_EQ(upgraded->Capacity(), 2);
            // The row keeps its number although slot 0 is free, so numbers stored elsewhere still
            // fit after the upgrade.
            EXPECT_EQ(ReadRecord(*upgraded, 1), QByteArray("aaaaBBBcc\0\0\0Dd", 14))
                << oldEncrypt << newEncrypt;
            QByteArray buffer(14, 0);
            EXPECT_EQ(upgraded->Read(1, buffer.data()), -1);
            EXPECT_EQ(upgraded->Add("0123456789abcd"), 0) << "the free list came across";
        }
    }
}

TEST_F(RecordFileTest, UpgradeRecordsMustFitTheOldRecord)
{
    auto old = MemoryFile({4});
    auto upgraded = MemoryFile({4});
    // The entry covers bytes 2 to 5 of a record of 4 bytes, so the copy has to be refused.
    EXPECT_FALSE(MessageOf<EArrayException>([&] {
        UpgradeRecordStream(*old, *upgraded, nullptr, {{2, 4, 0}});
    }).isEmpty());
}

// Random operation sequences give identical results with and without the slice cache.
TEST_F(RecordFileTest, SliceCacheIsTransparent)
{
    // The third seed enciphers both files, and they are compared byte for byte at the end, so
    // their keys must not differ by chance.
    FixedKeySeed keySeed(42);
    for (uint32_t seed : {1u, 2u, 3u}) {
        // A fixed seed makes the sequence repeat exactly, so a failing step can be reproduced.
        QRandomGenerator random(seed);
        auto plain = TSDSRecordFile::CreateNew(
            QStringLiteral("/work/plain.rec"), false, Fields({9}), seed == 3, true, false, 0, false, false);
        auto cached = TSDSRecordFile::CreateNew(
            QStringLiteral("/work/cached.rec"), false, Fields({9}), seed == 3, true, false, 0, false, false);
        cached->SetCache(4, 3);
        ASSERT_TRUE(cached->HasCache());
        std::vector<int32_t> live;
        // Runs one operation on both files and requires the same result or the same exception
        // text. After an exception the result stays 0. The operation is executed twice, so random
        // numbers have to be drawn outside it, or the two files would get different arguments.
        auto same = [&](auto op) {
            QString a, b;
            int64_t ra = 0, rb = 0;
            try {
                ra = op(*plain);
            } catch (const Exception& e) {
                a = e.Message();
            }
            try {
                rb = op(*cached);
            } catch (const Exception& e) {
                b = e.Message();
            }
            EXPECT_EQ(ra, rb);
            EXPECT_EQ(a, b);
            return ra;
        };
        for (int step = 0; step < 3000; ++step) {
            const int kind = random.bounded(10);
            const int32_t pick = live.empty() ? 0 : live[random.bounded(int(live.size()))];
            const QByteArray record = Record(9, step);
            // Of ten kinds, four add, two delete, two write and two read, so the files tend to
            // grow while free slots keep appearing. With no live record, an add is forced.
            if (kind < 4 || live.empty()) {
                // Kind 0 starts a new chain; kinds 1 to 3 link the new record to a random live
                // one.
                const int32_t chainTo = live.empty() || kind == 0 ? -1 : pick;
                live.push_back(
                    int32_t(same([&](TSDSRecordStream& s) { return s.Add(record.constData(), chainTo); })));
            } else if (kind < 6) {
                same([&](TSDSRecordStream& s) { return s.Delete(pick); });
                // Keeps live in step with the files, so that later picks do not name a deleted
                // record.
                live.erase(std::find(live.begin(), live.end(), pick));
            } else if (kind < 8) {
                same([&](TSDSRecordStream& s) {
                    s.Write(pick, record.constData());
                    return 0;
                });
            } else {
                // Reaches up to two numbers past the last slot and may hit deleted ones, so the
                // error paths are compared as well.
                const int32_t any = random.bounded(plain->Capacity() + 2);
                same([&](TSDSRecordStream& s) {
                    QByteArray out(9, 0);
                    const int32_t link = s.Read(any, out.data());
                    // Folds data and link into one number, so a difference in either shows up in
                    // the comparison.
                    return int64_t(qHash(out)) ^ link;
                });
            }
        }
        plain->Flush();
        cached->Flush();
        // The cached file may continue with unused slots up to the end of a slice, so only the
        // part up to the last slot is compared.
        const int64_t end = plain->EndPosition();
        EXPECT_EQ(fs.content(QStringLiteral("/work/plain.rec"))->left(end),
            fs.content(QStringLiteral("/work/cached.rec"))->left(end));
        // Zero lengths remove the cache again.
        cached->SetCache(0, 0);
        EXPECT_FALSE(cached->HasCache());
    }
}

TEST_F(RecordFileTest, SliceLengthMustBeAPowerOfTwo)
{
    // 6 lies between the powers 4 and 8, so it has to be rejected and not rounded.
    auto file = MemoryFile({12});
    EXPECT_EQ(MessageOf<EArrayException>([&] { file->SetCache(6, 2); }),
        QStringLiteral("SliceLen of StreamCache must be 2^n."));
}

} // namespace
