// The file-system seam: every file the core reads or writes goes through IFileSystem,
// so tests can run on an in-memory file system that injects short writes, a full disk
// or a crash (see uFakeFileSystem.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

// The reason in the user's words for an errno value a user can mend (rights, space, a read-only
// disk, a missing file or folder); empty for any other.
QString UserReasonOf(int code);

// An I/O failure. `code()` is the errno value (ENOSPC, EIO, ENOENT...), 0 when none applies.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString& message, int code, const QString& path);
    int code() const { return code_; }
    const QString& path() const { return path_; }
    QString message() const { return QString::fromUtf8(what()); }
    // The reason in the user's words for the faults a user can mend (rights, space, a missing
    // folder), the technical message otherwise.
    QString userReason() const;

private:
    int code_;
    QString path_;
};

enum class OpenMode {
    ReadOnly, // the file must exist
    ReadWrite, // the file must exist
    CreateOrOpen, // read-write, created when missing
    CreateTruncate, // read-write, created or emptied
    CreateNew, // read-write, fails with EEXIST when present
};

// An open file, addressed by 64-bit positions. Not thread-safe; one owner at a time.
// Every operation throws FileSystemError on failure; nothing fails silently.
class IFile {
public:
    virtual ~IFile() = default;

    // Reads up to `count` bytes at `pos`; returns the bytes read (less only at the end of the file).
    virtual int64_t readAt(int64_t pos, void* buffer, int64_t count) = 0;
    // Writes once at `pos`; returns the bytes written, which may be fewer than `count`
    // (a short write). Callers normally use writeAllAt.
    virtual int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) = 0;
    virtual int64_t size() = 0;
    virtual void resize(int64_t newSize) = 0;
    // Hands buffered data to the operating system.
    virtual void flush() = 0;
    // Makes the content durable (fsync).
    virtual void sync() = 0;
    virtual QString path() const = 0;

    // Writes all `count` bytes, retrying after a short write; a write that makes no
    // progress throws (ENOSPC when the system gave no reason).
    void writeAllAt(int64_t pos, const void* buffer, int64_t count);
    // Reads exactly `count` bytes or throws (EIO, "unexpected end of file").
    void readExactAt(int64_t pos, void* buffer, int64_t count);
};

// An advisory lock held on a file; released when destroyed.
class IFileLock {
public:
    virtual ~IFileLock() = default;
    // Whether the path still names the locked file: nobody removed or replaced it meanwhile.
    virtual bool inPlace() = 0;
    // Whether any name still reaches the locked file: its path, or another name of it (a hard
    // link) after the path was given to a new file.
    virtual bool named() = 0;
    // Makes the release remove the lock file first, while the lock is still held, so that no
    // lock file is left behind; a file that is no longer in place is left alone.
    virtual void removeOnRelease() = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    virtual std::unique_ptr<IFile> open(const QString& path, OpenMode mode) = 0;
    // A nameless temporary file in `dir`: it is gone when closed, whatever happens.
    virtual std::unique_ptr<IFile> openTemporary(const QString& dir) = 0;

    virtual bool exists(const QString& path) = 0;
    virtual bool isDirectory(const QString& path) = 0;
    // Whether the path itself is a symbolic link (not followed). The fake has none.
    virtual bool isSymLink(const QString& /*path*/) { return false; }
    // The path with its symbolic links followed: the file that opening it reaches, or for a file
    // not there yet its resolved folder and its name; the path itself where nothing resolves.
    virtual QString resolvedPath(const QString& path) { return path; }
    // Size of a file in bytes; throws when it does not exist.
    virtual int64_t fileSize(const QString& path) = 0;
    // Replaces `to` atomically when it exists.
    virtual void rename(const QString& from, const QString& to) = 0;
    // Removes a file; a missing file is not an error.
    virtual void remove(const QString& path) = 0;
    // Creates the folder and its missing parents.
    virtual void makeDirectories(const QString& path) = 0;
    // Removes an empty folder; a missing one is not an error.
    virtual void removeDirectory(const QString& path) = 0;
    // Names (not paths) of the entries of a folder, sorted.
    virtual QStringList list(const QString& dir) = 0;
    // Makes renames and creations inside the folder durable.
    virtual void syncDirectory(const QString& dir) = 0;
    // Takes an exclusive advisory lock (flock) on the file, creating it when missing; a path
    // that names a folder locks the folder. Returns null when another holder has it and `wait`
    // is false. The lock is on the file the path names once it is taken: a lock file removed by
    // its holder meanwhile is opened anew.
    virtual std::unique_ptr<IFileLock> lockFile(const QString& path, bool wait) = 0;
    // Free bytes on the volume that holds `path`, or -1 when unknown.
    virtual int64_t freeSpace(const QString& path) = 0;

    // Convenience: the whole content of a file.
    QByteArray readAll(const QString& path);
    // Removes the temporaries that writeFileAtomically(`path`) left when its process was killed
    // before the rename: those beside `path` whose lock no living process holds.
    void removeStaleTemporaries(const QString& path);
    // Saves `data` atomically: a temporary file beside the target is written, synced and
    // renamed over it, then the folder is synced. On failure the target is untouched and
    // the temporary file is removed.
    void writeFileAtomically(const QString& path, const QByteArray& data);
    // The same with the content written by `write` into the temporary file (at offset 0, in as
    // many writes as it likes), so that a large file is never held whole in memory. What `write`
    // raises fails the save as a write error would.
    void writeFileAtomically(const QString& path, const std::function<void(IFile&)>& write);
};

// The real POSIX file system.
IFileSystem& posixFileSystem();

// The file system the program uses; tests may replace it for a scope.
IFileSystem& fileSystem();
void setFileSystem(IFileSystem* fs); // null restores the POSIX one

// Replaces the process file system for a scope (tests).
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(IFileSystem& fs);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    IFileSystem* previous_;
};

} // namespace platform
