// The file-system seam: the POSIX implementation and the fault-injecting fake.
#include "uFakeFileSystem.h"
#include "uFileSystem.h"

#include <QTemporaryDir>
#include <functional>
#include <cerrno>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Returns 0 when the action throws nothing, so an expected 0 means success. Exceptions of other
// types pass through and fail the test.
int errorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FileSystemError& e) {
        return e.code();
    }
    return 0;
}

} // namespace

TEST(FakeFileSystem, ShortWriteIsReportedNotSwallowed)
{
    FakeFileSystem fs;
    fs.makeDirectories("/d");
    auto f = fs.open("/d/a", OpenMode::CreateNew);
    // Writes are counted from this call, starting at 1, so this names the very next write.
    fs.failWriteAt(1, FakeFileSystem::WriteFault::ShortWrite);
    const QByteArray data(100, 'x');
    // A short write stores half of the data and returns that count without throwing: 50 of 100.
    // The disk then behaves as full, so the following write fails with ENOSPC.
    EXPECT_EQ(f->writeSomeAt(0, data.constData(), data.size()), 50);
    EXPECT_EQ(errorCodeOf([&] { f->writeAllAt(50, data.constData(), 50); }), ENOSPC);
    // writeAllAt over a short write: the error reaches the caller.
    FakeFileSystem fs2;
    fs2.makeDirectories("/d");
    auto g = fs2.open("/d/b", OpenMode::CreateNew);
    fs2.failWriteAt(1, FakeFileSystem::WriteFault::ShortWrite);
    // The first 50 bytes go in, and the attempt to write the remaining 50 meets the full disk.
    EXPECT_EQ(errorCodeOf([&] { g->writeAllAt(0, data.constData(), data.size()); }), ENOSPC);
}

TEST(FakeFileSystem, InjectedFaultsHitTheNamedWrite)
{
    FakeFileSystem fs;
    fs.makeDirectories("/d");
    auto f = fs.open("/d/a", OpenMode::CreateNew);
    fs.failWriteAt(3, FakeFileSystem::WriteFault::IoError);
    char byte = 'a';
    f->writeAllAt(0, &byte, 1);
    f->writeAllAt(1, &byte, 1);
    EXPECT_EQ(errorCodeOf([&] { f->writeAllAt(2, &byte, 1); }), EIO);
    // An I/O error hits a single write and stores nothing, so repeating it at the same offset
    // succeeds and the content has no gap.
    f->writeAllAt(2, &byte, 1);
    EXPECT_EQ(*fs.content("/d/a"), QByteArray("aaa"));
}

TEST(FakeFileSystem, CapacityGivesNoSpace)
{
    FakeFileSystem fs;
    fs.makeDirectories("/d");
    // The capacity is in bytes: ten bytes fill it exactly, and an eleventh that would lengthen the
    // file is refused.
    fs.setCapacity(10);
    auto f = fs.open("/d/a", OpenMode::CreateNew);
    f->writeAllAt(0, "0123456789", 10);
    EXPECT_EQ(fs.freeSpace("/d"), 0);
    EXPECT_EQ(errorCodeOf([&] { f->writeAllAt(10, "x", 1); }), ENOSPC);
    f->writeAllAt(0, "abc", 3); // overwriting needs no space
    EXPECT_EQ(*fs.content("/d/a"), QByteArray("abc3456789"));
}

TEST(FakeFileSystem, CrashKeepsOnlySyncedContent)
{
    FakeFileSystem fs;
    fs.makeDirectories("/d");
    auto f = fs.open("/d/a", OpenMode::CreateNew);
    f->writeAllAt(0, "old", 3);
    // Only what was synced before the crash comes back, so this call makes "old" the content to
    // return to.
    f->sync();
    // Both of the next two writes still succeed; the crash comes right after the second, which is
    // why neither is wrapped in an error check.
    fs.crashAfterWrites(2);
    f->writeAllAt(0, "new", 3);
    f->writeAllAt(3, "!", 1);
    EXPECT_TRUE(fs.crashed());
    EXPECT_EQ(errorCodeOf([&] { f->writeAllAt(4, "?", 1); }), EIO);
    // After the crash the whole file system answers EIO, for a new open as well as for the handle
    // already held.
    EXPECT_EQ(errorCodeOf([&] { fs.open("/d/a", OpenMode::ReadOnly); }), EIO);
    fs.recoverFromCrash();
    // The two later writes were never synced, so "new!" is gone completely.
    EXPECT_EQ(*fs.content("/d/a"), QByteArray("old"));
    EXPECT_EQ(errorCodeOf([&] { f->size(); }), EIO); // handles from before the crash are dead
}

TEST(FakeFileSystem, AtomicWriteLeavesThePreviousFileOnFailure)
{
    FakeFileSystem fs;
    fs.setContent("/docs/p.kjsb", "previous");
    const QByteArray next(4096, 'n');
    const FakeFileSystem::WriteFault faults[] = {FakeFileSystem::WriteFault::ShortWrite,
                                                 FakeFileSystem::WriteFault::NoSpace,
                                                 FakeFileSystem::WriteFault::IoError};
    for (auto fault : faults) {
        fs.failWriteAt(1, fault);
        // The new content must not touch the target before it is completely written. A fault in
        // the first write therefore leaves the old bytes readable under the old name.
        EXPECT_THROW(fs.writeFileAtomically("/docs/p.kjsb", next), FileSystemError);
        EXPECT_EQ(*fs.content("/docs/p.kjsb"), QByteArray("previous"));
        EXPECT_EQ(fs.list("/docs"), QStringList {"p.kjsb"}); // no temporary file left behind
        fs.recoverFromCrash();
    }
    // A failed sync means the new data may not survive a crash, so it must not replace the old
    // file even though all of its bytes were written.
    fs.failSyncs(true);
    EXPECT_THROW(fs.writeFileAtomically("/docs/p.kjsb", next), FileSystemError);
    EXPECT_EQ(*fs.content("/docs/p.kjsb"), QByteArray("previous"));
    fs.failSyncs(false);
    // The same call succeeds once the faults are off, so the failed attempts left nothing behind
    // that blocks a later save.
    fs.writeFileAtomically("/docs/p.kjsb", next);
    EXPECT_EQ(*fs.content("/docs/p.kjsb"), next);
}

TEST(FakeFileSystem, CrashDuringAtomicWriteKeepsOldOrNewContent)
{
    const QByteArray next(1000, 'n');
    for (int crashAt = 1; crashAt <= 2; ++crashAt) {
        FakeFileSystem fs;
        fs.setContent("/docs/p.kjsb", "previous");
        fs.crashAfterWrites(crashAt);
        // Whether the call throws depends on where the crash falls, so both outcomes are accepted.
        // What counts is the content after recovery.
        try {
            fs.writeFileAtomically("/docs/p.kjsb", next);
        } catch (const FileSystemError&) {
        }
        fs.recoverFromCrash();
        auto after = fs.content("/docs/p.kjsb");
        // The file must exist at all: a crash between removing the old file and putting the new
        // one in place would show here.
        ASSERT_TRUE(after);
        EXPECT_TRUE(*after == "previous" || *after == next) << crashAt;
    }
}

TEST(FakeFileSystem, TemporaryFilesAreInvisible)
{
    FakeFileSystem fs;
    fs.makeDirectories("/w");
    auto t = fs.openTemporary("/w");
    t->writeAllAt(0, "scratch", 7);
    // The handle works normally although the folder lists no entry for the file.
    EXPECT_EQ(t->size(), 7);
    EXPECT_TRUE(fs.list("/w").isEmpty());
}

TEST(FakeFileSystem, LocksAreExclusive)
{
    FakeFileSystem fs;
    fs.makeDirectories("/w");
    auto first = fs.lockFile("/w/.lock", false);
    ASSERT_TRUE(first);
    // A lock that is already held gives an empty result; with this argument the call neither waits
    // nor throws.
    EXPECT_FALSE(fs.lockFile("/w/.lock", false));
    // Destroying the lock object is what releases the lock. The lock taken in the next line is a
    // temporary and ends with its statement.
    first.reset();
    EXPECT_TRUE(fs.lockFile("/w/.lock", false));
}

TEST(PosixFileSystem, ReadsWritesAndRenamesAtomically)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IFileSystem& fs = posixFileSystem();
    const QString path = dir.filePath("data.bin");
    fs.writeFileAtomically(path, "first");
    // The second write replaces an existing file, which is a different case from creating it. The
    // listing below then shows that no helper file stays beside it.
    fs.writeFileAtomically(path, "second");
    EXPECT_EQ(fs.readAll(path), QByteArray("second"));
    EXPECT_EQ(fs.list(dir.path()), QStringList {"data.bin"});
    EXPECT_EQ(errorCodeOf([&] { fs.open(dir.filePath("missing"), OpenMode::ReadOnly); }), ENOENT);
    EXPECT_EQ(errorCodeOf([&] { fs.open(path, OpenMode::CreateNew); }), EEXIST);

    auto f = fs.open(path, OpenMode::ReadWrite);
    char buf[16];
    // The file holds the 6 bytes of "second", so a read of 16 returns 6 and is not an error.
    EXPECT_EQ(f->readAt(0, buf, sizeof buf), 6);
    // Only 2 bytes are left from offset 4. Where readAt would return fewer, readExactAt must
    // throw.
    EXPECT_THROW(f->readExactAt(4, buf, 4), FileSystemError);
    EXPECT_GT(fs.freeSpace(dir.path()), 0);
}

TEST(PosixFileSystem, TemporaryFileLeavesNoNameAndLocksExclude)
{
    QTemporaryDir dir;
    IFileSystem& fs = posixFileSystem();
    {
        auto t = fs.openTemporary(dir.path());
        t->writeAllAt(0, "abc", 3);
        EXPECT_EQ(t->size(), 3);
        // Checked while the handle is still open, so it shows the file has no name even during
        // use.
        EXPECT_TRUE(fs.list(dir.path()).isEmpty());
    }
    const QString lockPath = dir.filePath(".lock");
    auto held = fs.lockFile(lockPath, false);
    ASSERT_TRUE(held);
    EXPECT_FALSE(fs.lockFile(lockPath, false)); // a second open file description is refused
    held.reset();
    EXPECT_TRUE(fs.lockFile(lockPath, false));
}

// A lock file that its holder removes on release leaves nothing behind; one removed behind the
// holder's back is no longer in place, a new lock is taken on a new file, and the old holder's
// release leaves that new file alone. The same on both file systems.
TEST(FileSystemLocks, RemovedLockFileIsNoLongerInPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeFileSystem fake;
    // The fake gets the same folder path as the real temporary directory, so the loop body can run
    // unchanged on both.
    fake.makeDirectories(dir.path());
    for (IFileSystem* fs : {static_cast<IFileSystem*>(&fake), &posixFileSystem()}) {
        const QString path = dir.filePath(".db.lock");
        auto first = fs->lockFile(path, false);
        ASSERT_TRUE(first);
        first->removeOnRelease();
        EXPECT_TRUE(first->inPlace());
        // Deletes the file by name while the lock on it is still held. From here the first lock
        // refers to a file that can no longer be reached by its path.
        fs->remove(path);
        EXPECT_FALSE(first->inPlace());
        auto second = fs->lockFile(path, false);
        ASSERT_TRUE(second);
        second->removeOnRelease();
        // The first lock was told to remove its file on release, but the path now belongs to the
        // second lock. It has to notice this; deleting by name alone would let a third caller lock
        // a fresh file beside the second holder.
        first.reset();
        EXPECT_TRUE(fs->exists(path));
        EXPECT_FALSE(fs->lockFile(path, false));
        second.reset();
        EXPECT_FALSE(fs->exists(path));
    }
}

// A read-only file refuses writing and replacing; a read-only folder refuses new, renamed and
// removed entries, while its files stay writable in place.
TEST(FakeFileSystem, ReadOnlyFilesAndFoldersRefuseChanges)
{
    FakeFileSystem fs;
    fs.setContent("/ro/file", "data");
    fs.setContent("/rw/file", "data");
    fs.setReadOnly("/rw/file");
    EXPECT_EQ(errorCodeOf([&] { fs.open("/rw/file", OpenMode::ReadWrite); }), EACCES);
    EXPECT_EQ(errorCodeOf([&] { fs.open("/rw/file", OpenMode::ReadOnly); }), 0);
    // The folder is writable, so the refusal has to come from the file's own flag, although
    // replacing it would only change a folder entry.
    EXPECT_EQ(errorCodeOf([&] { fs.writeFileAtomically("/rw/file", "new"); }), EACCES);
    EXPECT_EQ(*fs.content("/rw/file"), QByteArray("data"));
    fs.setReadOnly("/ro");
    EXPECT_EQ(errorCodeOf([&] { fs.open("/ro/new", OpenMode::CreateOrOpen); }), EACCES);
    // The lock file does not exist yet, and creating it would add an entry to the read-only
    // folder.
    EXPECT_EQ(errorCodeOf([&] { fs.lockFile("/ro/.lock", false); }), EACCES);
    EXPECT_EQ(errorCodeOf([&] { fs.remove("/ro/file"); }), EACCES);
    // Moving a file out takes an entry away from its old folder, so a writable target is not
    // enough.
    EXPECT_EQ(errorCodeOf([&] { fs.rename("/ro/file", "/rw/moved"); }), EACCES);
    EXPECT_EQ(errorCodeOf([&] { fs.open("/ro/file", OpenMode::ReadWrite)->writeAllAt(0, "x", 1); }), 0);
    fs.setReadOnly("/ro", false);
    // The same open was refused above; only the flag has changed in between.
    EXPECT_EQ(errorCodeOf([&] { fs.open("/ro/new", OpenMode::CreateOrOpen); }), 0);
}
