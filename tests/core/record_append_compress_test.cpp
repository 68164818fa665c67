// The compressed form of a record file with records appended that were never written into it:
// it inflates to the bytes the adds would have made, whatever the stream's kind and wherever the
// deflate's blocks cut the slots, and a file with free slots keeps them free.
#include "record_test_helpers.h"

#include "uFakeFileSystem.h"
#include "uParallelDeflate.h"

#include <gtest/gtest.h>

using namespace recordtest;

namespace appendcompress {

// Wide enough that the appended slots span several deflate blocks, and of a size that does not
// divide a block, so that blocks and their dictionaries start inside a slot.
constexpr uint16_t kDataSize = 997;
constexpr int kStored = 300;
constexpr int kAppended = 2500;

int32_t IndexOf(int64_t k)
{
    return int32_t(10000 + k);
}

struct TAppendCase {
    const char* Name;
    bool Indexed;
    bool Encrypted;
    bool OnDisk;
};

class AppendCompressTest : public ::testing::TestWithParam<TAppendCase> {
protected:
    AppendCompressTest()
        : scope(fs)
    {
        fs.makeDirectories(QStringLiteral("/work"));
    }

    std::unique_ptr<TSDSRecordFile> NewFile(const QString& name)
    {
        const TAppendCase& c = GetParam();
        return TSDSRecordFile::CreateNew(QStringLiteral("/work/") + name, true, Fields({kDataSize}),
            c.Encrypted, false, c.Indexed, 0, false, !c.OnDisk);
    }

    // `count` records of the pattern from `from` on.
    static void AddRecords(TSDSRecordStream& stream, int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            stream.Add(Record(kDataSize, i).constData(), -1, IndexOf(i));
    }

    static TSDSRecordFile::TAppendedSlots Filler(const TSDSRecordStream& stream, int from)
    {
        return [&stream, from](int64_t first, int64_t count, uint8_t* out) {
            for (int64_t k = 0; k < count; ++k)
                stream.EncodeLiveSlot(Record(kDataSize, int(from + first + k)).constData(),
                    IndexOf(from + first + k), out + k * stream.RecordSize());
        };
    }

    static std::unique_ptr<TSDSRecordFile> Inflate(TSStream& packed)
    {
        packed.Seek(0);
        return TSDSRecordFile::CreateOpenFromCompressStream(
            packed, QStringLiteral("/work/back.rec"), false, true);
    }

    const FixedKeySeed seed {4711};
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope;
};

TEST_P(AppendCompressTest, InflatesToTheBytesTheAddsMake)
{
    auto appended = NewFile(QStringLiteral("appended.rec"));
    auto added = NewFile(QStringLiteral("added.rec"));
    AddRecords(*appended, 0, kStored);
    AddRecords(*added, 0, kStored + kAppended);
    added->Flush();
    TSStream packed(std::make_unique<TSMemoryFile>());
    ASSERT_TRUE(appended->GetCompressStreamAppending(packed, kAppended, Filler(*appended, kStored)));
    ASSERT_GT(packed.Size(), 0);
    auto back = Inflate(packed);
    EXPECT_TRUE(Bytes(*back) == Bytes(*added)) << "differs from the file the adds made";
    EXPECT_EQ(back->Count(), kStored + kAppended);
    EXPECT_EQ(ReadRecord(*back, kStored + kAppended - 1), Record(kDataSize, kStored + kAppended - 1));
    // The file itself is as it was.
    EXPECT_EQ(appended->Count(), kStored);
    EXPECT_EQ(appended->Capacity(), kStored);
}

TEST_P(AppendCompressTest, FreeSlotsStayFreeAndTakeTheNextAdd)
{
    auto file = NewFile(QStringLiteral("holes.rec"));
    AddRecords(*file, 0, kStored);
    for (int32_t recNo : {7, 150, 299})
        file->Delete(recNo);
    TSStream packed(std::make_unique<TSMemoryFile>());
    ASSERT_TRUE(file->GetCompressStreamAppending(packed, kAppended, Filler(*file, kStored)));
    auto back = Inflate(packed);
    EXPECT_EQ(back->Capacity(), kStored + kAppended);
    EXPECT_EQ(back->Count(), kStored - 3 + kAppended);
    bool deleted = false;
    QByteArray data(kDataSize, 0);
    back->Read(kStored + 5, data.data(), deleted);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(data, Record(kDataSize, kStored + 5));
    EXPECT_THROW(back->Read(150, data.data(), deleted), EArrayException);
    EXPECT_TRUE(deleted);
    // The free list is the file's: the next adds fill its slots before any new one.
    std::vector<int32_t> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(back->Add(Record(kDataSize, 90000 + i).constData(), -1, 1));
    std::sort(taken.begin(), taken.begin() + 3);
    EXPECT_EQ(taken, (std::vector<int32_t> {7, 150, 299, kStored + kAppended}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AppendCompressTest,
    ::testing::Values(TAppendCase {"plain", false, false, false}, TAppendCase {"indexed", true, false, false},
        TAppendCase {"indexed_encrypted_on_disk", true, true, true},
        TAppendCase {"plain_encrypted", false, true, false}),
    [](const ::testing::TestParamInfo<TAppendCase>& info) { return std::string(info.param.Name); });

TEST(AppendCompress, RefusesFilesTheAddsCouldNotGrow)
{
    const platform::FakeFileSystem fs;
    TSStream packed(std::make_unique<TSMemoryFile>());
    const auto none = [](int64_t, int64_t, uint8_t*) { FAIL() << "nothing may be filled"; };
    auto fixed = MemoryFile({16}, false, false, false, 4, true);
    EXPECT_THROW(fixed->GetCompressStreamAppending(packed, 1, none), EArrayException);
    auto chained = MemoryFile({16}, false, true, false, 0, false);
    EXPECT_THROW(chained->GetCompressStreamAppending(packed, 1, none), EArrayException);
    auto two = MemoryFile({16}, false, false, false, 2, false);
    two->CreateNextKindRecordStream(Fields({8}), false, false, false, 0);
    EXPECT_THROW(two->GetCompressStreamAppending(packed, 1, none), EArrayException);
    // Nothing appended: the plain compressed form.
    auto plain = MemoryFile({16});
    plain->Add(Record(16, 1).constData());
    ASSERT_TRUE(plain->GetCompressStreamAppending(packed, 0, none));
    packed.Seek(0);
    auto back = TSDSRecordFile::CreateOpenFromCompressStream(packed, QString(), false, true);
    EXPECT_TRUE(Bytes(*back) == Bytes(*plain));
}

} // namespace appendcompress
