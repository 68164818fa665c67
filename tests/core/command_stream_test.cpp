// The undo log stream: the ring of memory blocks, the archive file behind it, cutting the archive
// on a write inside it, reuse after SetSize(0) and the stream's error texts.
#include "uCommandStream.h"
#include "uException.h"
#include "uFakeFileSystem.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using TSeekOrigin = TCommandStream::TSeekOrigin;
// Bytes written to the stream stay in a ring of fixed-size memory blocks, and once the ring is
// full the oldest block spills to an archive in the given folder. The tests write reproducible
// patterns, read them back across both places and watch ArchiveSize(), MemoryUsed() and the file
// system's write count to see where the bytes went. A fake file system stands in for the disk, so
// write faults can be raised on demand. Test sizes are given relative to Block, so that they fall
// just on or past a block boundary.
constexpr int32_t Block = TCommandStream::BlockSize;

// The same size and seed give the same bytes, so a failing run can be repeated. Only the low eight
// bits of each generated number are kept.
QByteArray pattern(int64_t size, uint32_t seed)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (auto& byte : bytes)
        byte = char(random.generate());
    return bytes;
}

class CommandStreamTest : public ::testing::Test {
protected:
    // The folder has to exist before a stream is made, because creation fails for a missing one.
    CommandStreamTest() { fs.makeDirectories(QStringLiteral("/work")); }

    void write(TCommandStream& stream, const QByteArray& bytes)
    {
        // ASSERT only leaves this helper, not the calling test, and needs a function returning
        // void.
        ASSERT_EQ(stream.Write(bytes.constData(), int32_t(bytes.size())), bytes.size());
    }
    QByteArray readAt(TCommandStream& stream, int64_t pos, int64_t count)
    {
        // The seek makes each read independent of earlier steps, but the position is left at pos +
        // count afterwards. A test that writes next has to seek first unless it wants to continue
        // there.
        stream.Seek(pos, TSeekOrigin::soBeginning);
        QByteArray bytes(qsizetype(count), Qt::Uninitialized);
        // EXPECT is used because ASSERT cannot appear in a function that returns a value.
        EXPECT_EQ(stream.Read(bytes.data(), int32_t(count)), count);
        return bytes;
    }

    platform::FakeFileSystem fs;
    // Declared after `fs`, so it is built on a finished object and destroyed before it.
    platform::ScopedFileSystem scope {fs};
};

TEST_F(CommandStreamTest, OneBlockRingArchivesExactlyOneBlockAndReadsAllBack)
{
    TCommandStream stream(1, QStringLiteral("/work"));
    // The one byte beyond a full block is what forces the spill; the ring then holds just that
    // byte.
    const QByteArray data = pattern(Block + 1, 1);
    write(stream, data);
    EXPECT_EQ(stream.ArchiveSize(), Block);
    EXPECT_EQ(stream.Position(), Block + 1);
    EXPECT_EQ(fs.writeCount(), 1);
    EXPECT_EQ(stream.MemoryUsed(), Block);
    // This read starts in the archive and ends in the ring, so it also checks the join between
    // them.
    EXPECT_EQ(readAt(stream, 0, Block + 1), data);
}

TEST_F(CommandStreamTest, FourBlockRingTouchesNoFileBelowOneMiB)
{
    TCommandStream stream(4, QStringLiteral("/work"));
    const QByteArray data = pattern(4 * Block + 1, 2);
    // Filling the ring exactly must not spill yet; a block goes out only when the next byte needs
    // room, as the write below shows.
    write(stream, data.left(4 * Block));
    EXPECT_EQ(fs.writeCount(), 0);
    EXPECT_EQ(stream.ArchiveSize(), 0);
    EXPECT_EQ(readAt(stream, 0, 4 * Block), data.left(4 * Block));

    write(stream, data.mid(4 * Block));
    EXPECT_EQ(fs.writeCount(), 1);
    EXPECT_EQ(stream.ArchiveSize(), Block);
    EXPECT_EQ(stream.MemoryUsed(), 4 * Block);
    EXPECT_EQ(readAt(stream, 0, data.size()), data);
}

TEST_F(CommandStreamTest, WriteInsideArchiveCutsTheArchiveThere)
{
    TCommandStream stream(1, QStringLiteral("/work"));
    // With a one-block ring, three full blocks go to the archive and the last 10 bytes stay in
    // memory.
    const QByteArray data = pattern(3 * Block + 10, 3);
    write(stream, data);
    ASSERT_EQ(stream.ArchiveSize(), 3 * Block);
    const int writesBefore = fs.writeCount();

    stream.Seek(100, TSeekOrigin::soBeginning);
    // The write cuts the archive to 100 bytes and restarts the ring at position 100, so the stream
    // now ends at 103.
    write(stream, "XYZ");
    EXPECT_EQ(stream.ArchiveSize(), 100);
    EXPECT_EQ(readAt(stream, 100, 3), QByteArray("XYZ"));
    EXPECT_EQ(readAt(stream, 0, 100), data.left(100));
    EXPECT_EQ(fs.writeCount(), writesBefore) << "the new bytes live in memory";
    char byte;
    // Seeking to 103 is allowed because it is the end of the data; only the read there fails.
    stream.Seek(103, TSeekOrigin::soBeginning);
    EXPECT_THROW(stream.Read(&byte, 1), Exception) << "the old bytes after the cut are gone";
}

// A read that stops inside the archive followed by a forward seek must not move where the ring
// starts: the next write lands at its logical place and every earlier byte stays readable.
TEST_F(CommandStreamTest, ForwardSeekAfterReadInArchiveKeepsTheMapping)
{
    TCommandStream stream(1, QStringLiteral("/work"));
    QByteArray model = pattern(2 * Block + 50, 4);
    write(stream, model);
    // This leaves the position at 15, inside the archive, before the jump back to the end.
    readAt(stream, 10, 5);
    stream.Seek(2 * Block + 50, TSeekOrigin::soBeginning);
    const QByteArray tail = pattern(20, 5);
    write(stream, tail);
    model += tail;
    EXPECT_EQ(stream.ArchiveSize(), 2 * Block);
    EXPECT_EQ(readAt(stream, 0, model.size()), model);

    readAt(stream, 7, 1);
    stream.Seek(2 * Block + 30, TSeekOrigin::soBeginning);
    // The ring begins at 2 * Block, so this overwrites its bytes 30 to 32 and must leave the later
    // ones in place.
    write(stream, "abc");
    model.replace(2 * Block + 30, 3, "abc");
    EXPECT_EQ(readAt(stream, 0, model.size()), model);
}

// Random writes, seeks and reads checked against a plain byte array: a write inside the archive
// drops everything after it, a write in the ring overwrites in place.
TEST_F(CommandStreamTest, RandomOperationsMatchAByteArray)
{
    for (int32_t ring : {1, 2}) {
        TCommandStream stream(ring, QStringLiteral("/work"));
        QByteArray model;
        QRandomGenerator random(uint32_t(ring) * 77);
        for (int step = 0; step < 150; ++step) {
            // The extra 1 lets pos equal the size, so some writes append at the end.
            const int64_t pos = random.bounded(int(model.size()) + 1);
            stream.Seek(pos, TSeekOrigin::soBeginning);
            // Nothing can be read at the very end, and the count below needs at least one
            // remaining byte, so that case falls through to a write.
            if (random.bounded(3) == 0 && pos < model.size()) {
                const int64_t count = random.bounded(int(model.size() - pos)) + 1;
                ASSERT_EQ(readAt(stream, pos, count), model.mid(pos, count)) << "step " << step;
                continue;
            }
            const QByteArray bytes = pattern(random.bounded(Block / 2), uint32_t(step));
            // ArchiveSize() has to be asked before the write, because the write itself changes it.
            if (pos < stream.ArchiveSize())
                model.truncate(pos);
            // Replacing as many bytes as are inserted overwrites in place, and extends the model
            // where fewer bytes follow pos.
            model.replace(pos, bytes.size(), bytes);
            write(stream, bytes);
            ASSERT_LE(stream.MemoryUsed(), int64_t(ring) * Block);
        }
        EXPECT_EQ(readAt(stream, 0, model.size()), model) << "ring " << ring;
    }
}

TEST_F(CommandStreamTest, SetSizeZeroReusesTheBlocks)
{
    TCommandStream stream(2, QStringLiteral("/work"));
    // Three blocks through a two-block ring leave one in the archive and two in memory.
    write(stream, pattern(3 * Block, 6));
    ASSERT_EQ(stream.ArchiveSize(), Block);
    ASSERT_EQ(stream.MemoryUsed(), 2 * Block);

    stream.SetSize(0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.ArchiveSize(), 0);
    // Block + 5 bytes need both blocks but still fit in the ring, so nothing may reach the
    // archive.
    const QByteArray again = pattern(Block + 5, 7);
    write(stream, again);
    EXPECT_EQ(stream.MemoryUsed(), 2 * Block);
    EXPECT_EQ(stream.ArchiveSize(), 0);
    EXPECT_EQ(readAt(stream, 0, again.size()), again);
}

TEST_F(CommandStreamTest, ErrorsUseTheStreamTexts)
{
    TCommandStream stream(1, QStringLiteral("/work"));
    write(stream, "0123456789");
    char buffer[16];
    struct Case {
        const char* name;
        std::function<void()> action;
        QString text;
    };
    // The cases share one stream and run in this order. The read case moves to 8 and asks for 3 of
    // the 2 remaining bytes; the position check after the loop relies on that 8. Seeking to 10,
    // the end, would be legal, so 11 is the first bad position. The first two texts differ in
    // letter case and are compared exactly.
    const Case cases[] = {
        {"seek from the end", [&] { stream.Seek(0, TSeekOrigin::soEnd); }, QStringLiteral("Op Not Support.")},
        {"size other than 0", [&] { stream.SetSize(5); }, QStringLiteral("Op not support.")},
        {"read past the written bytes",
            [&] {
                stream.Seek(8, TSeekOrigin::soBeginning);
                stream.Read(buffer, 3);
            },
            QStringLiteral("Error Read UndoRedo Stream Data.")},
        {"seek past the written bytes", [&] { stream.Seek(11, TSeekOrigin::soBeginning); },
            QStringLiteral("UndoRedo Stream Seek Error.")},
        {"seek overflowing", [&] { stream.Seek(INT64_MAX, TSeekOrigin::soCurrent); },
            QStringLiteral("UndoRedo Stream Seek Error.")},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            // Reached only if the action did not throw; ADD_FAILURE lets the remaining cases run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.text) << c.name;
        }
    }
    EXPECT_EQ(stream.Position(), 8) << "failed operations leave the position alone";
    EXPECT_EQ(readAt(stream, 0, 10), QByteArray("0123456789"));
}

TEST_F(CommandStreamTest, NegativePositionOrCountDoesNothing)
{
    TCommandStream stream(1, QStringLiteral("/work"));
    write(stream, "abc");
    char buffer[4] = {};
    EXPECT_EQ(stream.Write("x", -1), 0);
    EXPECT_EQ(stream.Read(buffer, -1), 0);
    // From position 3 this lands on -2. The seek itself succeeds, and the following write and read
    // each return 0 instead of throwing.
    EXPECT_EQ(stream.Seek(-5, TSeekOrigin::soCurrent), -2);
    EXPECT_EQ(stream.Write("x", 1), 0);
    EXPECT_EQ(stream.Read(buffer, 1), 0);
    EXPECT_EQ(readAt(stream, 0, 3), QByteArray("abc"));
}

TEST_F(CommandStreamTest, FailedSpillLeavesTheStreamUsable)
{
    for (auto fault :
        {platform::FakeFileSystem::WriteFault::NoSpace, platform::FakeFileSystem::WriteFault::ShortWrite}) {
        TCommandStream stream(1, QStringLiteral("/work"));
        const QByteArray data = pattern(Block + 10, 8);
        // The ring is now exactly full, so the next 10 bytes must spill this block first.
        write(stream, data.left(Block));
        fs.failWriteAt(1, fault);
        EXPECT_THROW(stream.Write(data.constData() + Block, 10), platform::FileSystemError);
        // The position and the archive are as before the failed call, so the caller can repeat the
        // same write without seeking.
        EXPECT_EQ(stream.Position(), Block);
        EXPECT_EQ(stream.ArchiveSize(), 0);
        // A short write leaves the disk full for the next write; the spill is tried again.
        if (fault == platform::FakeFileSystem::WriteFault::ShortWrite)
            EXPECT_THROW(stream.Write(data.constData() + Block, 10), platform::FileSystemError);
        else
            write(stream, data.mid(Block));
        if (fault == platform::FakeFileSystem::WriteFault::NoSpace)
            EXPECT_EQ(readAt(stream, 0, data.size()), data);
        else
            EXPECT_EQ(readAt(stream, 0, Block), data.left(Block));
    }
}

TEST_F(CommandStreamTest, MissingArchiveFolderIsReportedAtCreation)
{
    // The constructor throws, so the problem shows up before any undo data is written.
    EXPECT_THROW(TCommandStream(1, QStringLiteral("/missing")), platform::FileSystemError);
}

} // namespace
