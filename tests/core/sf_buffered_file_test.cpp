// Files kept in cached pages: every read answers what was written last, whatever mix of reads,
// writes, growth and cuts came before, the file holds the same bytes once flushed, and small
// record reads and writes cost few system calls.
#include "uFakeFileSystem.h"
#include "uSFile.h"
#include "uSFileBuffered.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace sf_buffered_file_test {

constexpr int64_t kPage = TSBufferedFile::kPageSize;

// A buffered file over a memory file, beside a plain memory file that gets the same calls.
struct TPair {
    TSMemoryFile* Inner = nullptr;
    std::unique_ptr<TSBufferedFile> Buffered;
    TSMemoryFile Plain;

    TPair()
    {
        auto inner = std::make_unique<TSMemoryFile>();
        Inner = inner.get();
        Buffered = std::make_unique<TSBufferedFile>(std::move(inner));
    }
    void Write(int64_t pos, const QByteArray& bytes)
    {
        Buffered->writeAllAt(pos, bytes.constData(), bytes.size());
        Plain.writeAllAt(pos, bytes.constData(), bytes.size());
    }
    void Resize(int64_t size)
    {
        Buffered->resize(size);
        Plain.resize(size);
    }
    // Once flushed, the file under the pages holds what the plain file holds.
    void ExpectSameFile()
    {
        Buffered->flush();
        ASSERT_EQ(Inner->toByteArray(), Plain.toByteArray());
    }
    // The same bytes and the same count from both.
    void ExpectSameRead(int64_t pos, int64_t count)
    {
        QByteArray a(count, '\x55'), b(count, '\x55');
        const int64_t gotA = Buffered->readAt(pos, a.data(), count);
        const int64_t gotB = Plain.readAt(pos, b.data(), count);
        ASSERT_EQ(gotA, gotB) << "read of " << count << " at " << pos;
        ASSERT_EQ(a.left(gotA), b.left(gotB)) << "read of " << count << " at " << pos;
        ASSERT_EQ(Buffered->size(), Plain.size());
    }
};

QByteArray Pattern(int64_t length, int seed)
{
    QByteArray bytes(qsizetype(length), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + seed * 7 + 1) & 0xff);
    return bytes;
}

TEST(BufferedFileTest, ReadsAtPageEdgesAndTheFileEndAnswerTheFile)
{
    TPair pair;
    pair.Write(0, Pattern(3 * kPage + 100, 1));
    struct TCase {
        int64_t Pos, Count;
    };
    const TCase cases[] = {
        {0, 1},
        {kPage - 20, 41}, // a record across a page boundary
        {kPage - 1, 2},
        {2 * kPage - 10, kPage + 20}, // over a whole page and two partial ones (read straight in)
        {3 * kPage + 100 - 41, 41}, // the last record of the file
        {3 * kPage + 90, 41}, // one running past the end: short
        {3 * kPage + 100, 10}, // at the end
        {5 * kPage, 10}, // past it
        {kPage - 1, 0},
    };
    for (const TCase& c : cases)
        pair.ExpectSameRead(c.Pos, c.Count);
    // Once in memory, the same small reads cost no further file reads.
    const int64_t reads = pair.Buffered->FileReads();
    pair.ExpectSameRead(kPage - 20, 41);
    pair.ExpectSameRead(3 * kPage + 100 - 41, 41);
    EXPECT_EQ(pair.Buffered->FileReads(), reads);
}

// A page read while it was the file's last one, then the file grown: by appending to it, by a
// write further on that leaves a gap of zeros, by a resize; and cut back.
TEST(BufferedFileTest, APageReadBeforeTheFileGrewAnswersWhatItHoldsAfter)
{
    TPair pair;
    pair.Write(0, Pattern(kPage + 50, 2));
    pair.ExpectSameRead(kPage + 10, 30); // the last page in memory, 50 bytes of it
    pair.Write(kPage + 50, Pattern(60, 3)); // appended in place
    pair.ExpectSameRead(kPage + 40, 60);
    pair.Write(3 * kPage + 5, Pattern(10, 4)); // a gap of zeros after the cached bytes
    pair.ExpectSameRead(kPage + 100, 200);
    pair.ExpectSameRead(2 * kPage - 8, 16);
    pair.ExpectSameRead(3 * kPage, 30);
    pair.Write(kPage + 300, Pattern(8, 5)); // into the gap of a page in memory
    pair.ExpectSameRead(kPage + 280, 60);
    pair.Resize(kPage + 70); // cut inside a page in memory
    pair.ExpectSameRead(kPage + 40, 100);
    pair.Resize(2 * kPage); // grown again: zeros where the bytes were
    pair.ExpectSameRead(kPage + 40, 100);
    pair.ExpectSameRead(2 * kPage - 4, 8);
}

// Random reads, writes and resizes against a plain file, with more pages touched than are kept.
TEST(BufferedFileTest, AnyMixOfCallsReadsWhatAPlainFileReads)
{
    TPair pair;
    std::mt19937 random(20261215);
    const int64_t span = int64_t(TSBufferedFile::kMaxPages + 8) * kPage;
    const auto upTo = [&](int64_t n) { return int64_t(random() % uint64_t(n)); };
    for (int step = 0; step < 4000; ++step) {
        const int64_t pos = upTo(span);
        switch (upTo(10)) {
        case 0:
        case 1:
        case 2:
            pair.Write(pos, Pattern(1 + upTo(step % 50 == 0 ? 3 * kPage : 200), step));
            break;
        case 3:
            if (step % 40 == 0)
                pair.Resize(upTo(span));
            if (step % 40 == 20)
                pair.ExpectSameFile();
            break;
        default:
            pair.ExpectSameRead(pos, 1 + upTo(step % 30 == 0 ? 2 * kPage : 120));
            break;
        }
        if (testing::Test::HasFatalFailure())
            FAIL() << "at step " << step;
    }
    pair.ExpectSameFile();
}

// Small writes stay in their pages until a flush: a page only written is never read from the
// file, and pages written end to end go out together in one write.
TEST(BufferedFileTest, SmallWritesGoOutInOneWriteOfTheirPages)
{
    TPair pair;
    for (int i = 0; i < 2000; ++i)
        pair.Write(int64_t(i) * 41, Pattern(41, i));
    pair.Write(8, Pattern(4, 9)); // a header count written again
    EXPECT_EQ(pair.Buffered->FileWrites(), 0);
    EXPECT_EQ(pair.Inner->size(), 0);
    pair.ExpectSameFile();
    EXPECT_EQ(pair.Buffered->FileReads(), 0);
    EXPECT_EQ(pair.Buffered->FileWrites(), 1);
    // Two writes apart in a page on file: the bytes between are read once, then both go out.
    pair.Write(kPage + 100, Pattern(8, 10));
    pair.Write(kPage + 900, Pattern(8, 11));
    pair.ExpectSameRead(kPage + 90, 830);
    pair.ExpectSameFile();
}

// A file written front to back, several times the pages held: each page pushed out takes the
// written pages after it along, so the file goes out a run at a time, not a page at a time.
TEST(BufferedFileTest, AFileWrittenFrontToBackGoesOutARunAtATime)
{
    TPair pair;
    const int64_t bytes = 6 << 20;
    const QByteArray record = Pattern(41, 12);
    for (int64_t pos = 0; pos + record.size() <= bytes; pos += record.size())
        pair.Buffered->writeAllAt(pos, record.constData(), record.size());
    pair.Buffered->flush();
    EXPECT_LE(pair.Buffered->FileWrites(), 2 * (bytes >> 20) + 2);
    EXPECT_EQ(pair.Buffered->FileReads(), 0);
    EXPECT_EQ(pair.Inner->size(), bytes / record.size() * record.size());
}

// A write-out the disk refuses is raised by the call that met it and kept; the bytes stay in their
// page, so reads answer them, and the next flush puts them out once the disk takes them.
TEST(BufferedFileTest, ARefusedWriteOutKeepsTheBytesAndReportsTheDisk)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/work"));
    auto inner = fs.openTemporary(QStringLiteral("/work"));
    platform::IFile& onDisk = *inner;
    TSBufferedFile file(std::move(inner));
    const QByteArray first = Pattern(kPage + 64, 6);
    file.writeAllAt(0, first.constData(), first.size());
    const QByteArray second = Pattern(32, 7);
    file.writeAllAt(kPage - 16, second.constData(), second.size());
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    try {
        file.flush();
        ADD_FAILURE() << "the refused write reported success";
    } catch (const platform::FileSystemError& e) {
        EXPECT_EQ(e.code(), ENOSPC);
    }
    char held[32];
    ASSERT_EQ(file.readAt(kPage - 16, held, 32), 32);
    EXPECT_EQ(QByteArray(held, 32), second);
    EXPECT_THROW(file.RaiseFailure(), platform::FileSystemError);
    file.flush();
    ASSERT_EQ(onDisk.readAt(kPage - 16, held, 32), 32);
    EXPECT_EQ(QByteArray(held, 32), second);
    EXPECT_EQ(file.size(), first.size());
}

// On a full disk, a read of a page not in memory, when every page holds written bytes the disk
// refuses, still answers what the file holds (and the written bytes their own), and reads go on so
// once room is made, when the next flush puts the bytes out.
TEST(BufferedFileTest, AReadNeedingARefusedWriteOutReadsTheFile)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/work"));
    auto inner = fs.openTemporary(QStringLiteral("/work"));
    const QByteArray stored = Pattern(8 * kPage, 8);
    inner->writeAllAt(0, stored.constData(), stored.size());
    platform::IFile& onDisk = *inner;
    TSBufferedFile file(std::move(inner), kPage, 2);
    // Both pages hold bytes written past the file's end.
    const QByteArray written = Pattern(2 * kPage, 9);
    for (int64_t pos = 0; pos < written.size(); pos += 100)
        file.writeAllAt(
            stored.size() + pos, written.constData() + pos, std::min<int64_t>(100, written.size() - pos));
    fs.setCapacity(stored.size());
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "disk full" : "room made");
        // Reads inside a page and across two, of pages never held, and of the written bytes.
        for (const int64_t pos : {int64_t(100), 3 * kPage - 20, 5 * kPage + 7, int64_t(stored.size()) + 50}) {
            char got[40];
            ASSERT_EQ(file.readAt(pos, got, 40), 40);
            const QByteArray& source = pos < stored.size() ? stored : written;
            const int64_t from = pos < stored.size() ? pos : pos - stored.size();
            EXPECT_EQ(QByteArray(got, 40), source.mid(from, 40)) << pos;
        }
        fs.setCapacity(-1);
    }
    file.flush();
    QByteArray whole(stored.size() + written.size(), '\0');
    ASSERT_EQ(onDisk.readAt(0, whole.data(), whole.size()), whole.size());
    EXPECT_EQ(whole, stored + written);
}

// The working files of the record layer are buffered: adding records writes the file a page at a
// time, walking them reads it so, records across page boundaries included, and every record
// comes back.
TEST(BufferedFileTest, WorkingRecordFilesReadRecordsAPageAtATime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFldDescs descs(1);
    descs[0].FldName = QStringLiteral("V");
    descs[0].DataType = 1;
    descs[0].DataSize = 37; // slots of 41 bytes: many straddle a page boundary
    auto file = TSDSRecordFile::CreateNew(
        dir.filePath(QStringLiteral("rows.work")), true, descs, false, false, false, 0, false, false);
    auto* buffered = dynamic_cast<TSBufferedFile*>(&file->Stream()->File());
    ASSERT_NE(buffered, nullptr);
    constexpr int kRecords = 20000;
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(file->Add(Pattern(37, i).constData()), i);
    file->Flush();
    // Added a record at a time, written a page at a time.
    EXPECT_LE(buffered->FileWrites(), file->Size() / kPage + 1);
    const int64_t before = buffered->FileReads();
    QByteArray record(37, '\0');
    for (int i = 0; i < kRecords; ++i) {
        file->Read(i, record.data());
        ASSERT_EQ(record, Pattern(37, i)) << i;
    }
    const int64_t pages = file->Size() / kPage + 1;
    EXPECT_LE(buffered->FileReads() - before, pages);
    // Overwritten while its page is in memory: read back as written.
    file->Write(kRecords - 1, Pattern(37, -1).constData());
    file->Read(kRecords - 1, record.data());
    EXPECT_EQ(record, Pattern(37, -1));
}

} // namespace sf_buffered_file_test
