// POSIX implementation of the file-system seam and the helpers shared by every implementation.
#include "uFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

// Puts POSIX calls behind the file-system interface and builds whole-file helpers on its virtual
// methods, so the helpers work with any implementation. Most failures become a FileSystemError
// with an errno code and a path. fileSystem() gives the installed implementation or else the POSIX
// one; the choice is one plain pointer, neither owned nor locked. An atomic save locks a temporary
// file beside the target, writes and syncs it, renames it over the target and syncs the folder, in
// that order.
FileSystemError::FileSystemError(const QString& message, int code, const QString& path)
    : std::runtime_error(message.toStdString())
    , code_(code)
    , path_(path)
{
}

// Gives an empty string for a code without its own text; userReason() then falls back to the full
// message.
QString UserReasonOf(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("磁盘只读");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    default:
        return {};
    }
}

QString FileSystemError::userReason() const
{
    const QString reason = UserReasonOf(code_);
    return reason.isEmpty() ? message() : reason;
}

namespace {

// The default argument reads errno at the moment of the call. A caller that must clean up first,
// for example with close(), saves errno before that and passes it in.
[[noreturn]] void throwErrno(const char* what, const QString& path, int err = errno)
{
    throw FileSystemError(QStringLiteral("%1 failed: %2 (%3)")
                              .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(err)), path),
        err, path);
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Owns the descriptor and closes it at the end. Reads and writes name their position, so no
// current file offset has to be kept between calls.
class PosixFile final : public IFile {
public:
    PosixFile(int fd, QString path)
        : fd_(fd)
        , path_(std::move(path))
    {
    }
    ~PosixFile() override { ::close(fd_); }

    int64_t readAt(int64_t pos, void* buffer, int64_t count) override
    {
        int64_t done = 0;
        auto* out = static_cast<char*>(buffer);
        // pread may return less than asked, so it is repeated until the count is reached or the
        // file ends. Reading 8 bytes at 6 of a 10-byte file gets 4, then 0, and returns 4;
        // readExactAt() relies on a short result meaning the end.
        while (done < count) {
            ssize_t n = ::pread(fd_, out + done, size_t(count - done), off_t(pos + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("read", path_);
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) override
    {
        // Repeated only when a signal interrupts it. A partial count goes back to the caller, and
        // writeAllAt() carries on from there.
        for (;;) {
            ssize_t n = ::pwrite(fd_, buffer, size_t(count), off_t(pos));
            if (n >= 0)
                return n;
            if (errno != EINTR)
                throwErrno("write", path_);
        }
    }

    int64_t size() override
    {
        struct stat st;
        if (::fstat(fd_, &st) != 0)
            throwErrno("stat", path_);
        return st.st_size;
    }

    void resize(int64_t newSize) override
    {
        if (::ftruncate(fd_, off_t(newSize)) != 0)
            throwErrno("truncate", path_);
    }

    // Nothing is buffered in this object: pwrite has already handed the bytes to the system, and
    // sync() is what makes them durable.
    void flush() override { }

    void sync() override
    {
        if (::fsync(fd_) != 0)
            throwErrno("fsync", path_);
    }

    QString path() const override { return path_; }

private:
    int fd_;
    QString path_;
};

// Whether `path` names the file open as `fd`.
bool namesFile(int fd, const QString& path)
{
    // Device and inode together identify a file, whatever path or link leads to it. The answer is
    // also false when `path` is gone or cannot be examined.
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(nativePath(path).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

class PosixLock final : public IFileLock {
public:
    PosixLock(int fd, QString path)
        : fd_(fd)
        , path_(std::move(path))
    {
    }
    ~PosixLock() override
    {
        // Unlinked while the lock is still held; after unlocking, another process could take the
        // lock and then lose the file under it. inPlace() keeps a different file that now has this
        // name from being deleted.
        if (remove_ && inPlace())
            ::unlink(nativePath(path_).constData());
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }

    bool inPlace() override { return namesFile(fd_, path_); }
    bool named() override
    {
        struct stat held;
        // The link count drops to 0 when the last name is removed, so a file renamed elsewhere
        // still counts as named.
        return ::fstat(fd_, &held) == 0 && held.st_nlink > 0;
    }
    void removeOnRelease() override { remove_ = true; }

private:
    int fd_;
    QString path_;
    bool remove_ = false;
};

class PosixFileSystem final : public IFileSystem {
public:
    std::unique_ptr<IFile> open(const QString& path, OpenMode mode) override
    {
        // Programs started by this process must not inherit the descriptor.
        int flags = O_CLOEXEC;
        switch (mode) {
        case OpenMode::ReadOnly:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::CreateOrOpen:
            flags |= O_RDWR | O_CREAT;
            break;
        case OpenMode::CreateTruncate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case OpenMode::CreateNew:
            // O_EXCL makes the test and the creation one step: if the file appears just before,
            // the open fails with EEXIST.
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        }
        int fd = ::open(nativePath(path).constData(), flags, 0644);
        if (fd < 0)
            throwErrno("open", path);
        return std::make_unique<PosixFile>(fd, path);
    }

    std::unique_ptr<IFile> openTemporary(const QString& dir) override
    {
        // O_TMPFILE makes a file without a name, which disappears with its last descriptor even
        // when the process dies.
        int fd = ::open(nativePath(dir).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::make_unique<PosixFile>(fd, dir + QStringLiteral("/<temporary>"));
        // Folders on file systems without O_TMPFILE: create a unique name and unlink it at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The random number is padded to 8 hex digits, so 0x2a gives "~0000002a.tmp".
            QString name = dir
                + QStringLiteral("/~%1.tmp")
                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            fd = ::open(nativePath(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::unlink(nativePath(name).constData());
                return std::make_unique<PosixFile>(fd, name);
            }
            // Only a name already taken is worth another try; other errors would come back each
            // time.
            if (errno != EEXIST)
                throwErrno("create temporary file", dir);
        }
        throwErrno("create temporary file", dir, EEXIST);
    }

    bool exists(const QString& path) override
    {
        struct stat st;
        return ::stat(nativePath(path).constData(), &st) == 0;
    }

    bool isDirectory(const QString& path) override
    {
        struct stat st;
        return ::stat(nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool isSymLink(const QString& path) override
    {
        struct stat st;
        // lstat examines the link itself, where stat would follow it to its target.
        return ::lstat(nativePath(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    // realpath needs the file to exist, so for a missing one the folder is resolved alone and the
    // name put back: with "/a" linking to "/b", "/a/new" gives "/b/new". A path without a folder
    // part, directly below the root, or in a folder that cannot be resolved comes back unchanged.
    QString resolvedPath(const QString& path) override
    {
        const auto resolve = [](const QString& p) -> QString {
            // Given a null buffer, realpath allocates the result, which has to be released with
            // free().
            char* real = ::realpath(nativePath(p).constData(), nullptr);
            if (!real)
                return {};
            const QString resolved = QFile::decodeName(real);
            std::free(real);
            return resolved;
        };
        if (QString real = resolve(path); !real.isEmpty())
            return real;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return path;
        const QString folder = resolve(path.left(slash));
        return folder.isEmpty() ? path : folder + path.mid(slash);
    }

    int64_t fileSize(const QString& path) override
    {
        struct stat st;
        if (::stat(nativePath(path).constData(), &st) != 0)
            throwErrno("stat", path);
        return st.st_size;
    }

    void rename(const QString& from, const QString& to) override
    {
        // Replaces an existing target in one step, but only within one file system;
        // writeFileAtomically() therefore keeps its temporary in the target's folder.
        if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
            throwErrno("rename", from + QStringLiteral(" -> ") + to);
    }

    void remove(const QString& path) override
    {
        // A file that is already gone counts as removed.
        if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
            throwErrno("remove", path);
    }

    void makeDirectories(const QString& path) override
    {
        // mkpath reports only success or failure, so errno may be 0 here; EIO then gives the error
        // a code.
        if (!QDir().mkpath(path))
            throwErrno("create folder", path, errno ? errno : EIO);
    }

    void removeDirectory(const QString& path) override
    {
        if (::rmdir(nativePath(path).constData()) != 0 && errno != ENOENT)
            throwErrno("remove folder", path);
    }

    QStringList list(const QString& dir) override
    {
        QDir d(dir);
        if (!d.exists())
            throwErrno("list folder", dir, ENOENT);
        // Hidden entries must be included: the temporaries of an atomic save begin with a dot, and
        // removeStaleTemporaries() finds them through this list.
        return d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    void syncDirectory(const QString& dir) override
    {
        int fd = ::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throwErrno("open folder", dir);
        int rc = ::fsync(fd);
        // Saved because close() may change errno.
        int err = errno;
        ::close(fd);
        // EINVAL means that the file system cannot sync a folder, which is not treated as a
        // failure.
        if (rc != 0 && err != EINVAL)
            throwErrno("fsync folder", dir, err);
    }

    std::unique_ptr<IFileLock> lockFile(const QString& path, bool wait) override
    {
        for (int attempt = 0;; ++attempt) {
            // Gives up with EAGAIN when the file was replaced under the lock 100 times in a row.
            if (attempt == 100)
                throwErrno("lock", path, EAGAIN);
            int fd = ::open(nativePath(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            // A folder cannot be opened for writing; a read-only descriptor is enough for flock.
            if (fd < 0 && errno == EISDIR)
                fd = ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                throwErrno("open lock file", path);
            int rc;
            while ((rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) { }
            if (rc != 0) {
                int err = errno;
                ::close(fd);
                // Someone else holds the lock. This happens only without `wait`, since otherwise
                // flock blocks until the lock is free.
                if (err == EWOULDBLOCK)
                    return nullptr;
                throwErrno("lock", path, err);
            }
            // The holder before us may have removed the file while we waited for it: the lock
            // then guards a file no one else can find, and the path is opened again.
            if (namesFile(fd, path))
                return std::make_unique<PosixLock>(fd, path);
            ::close(fd);
        }
    }

    int64_t freeSpace(const QString& path) override
    {
        struct statvfs st;
        if (::statvfs(nativePath(path).constData(), &st) != 0)
            return -1;
        // Counts the blocks open to ordinary users, leaving out those reserved for the superuser:
        // 1000 blocks of 4096 bytes give 4096000.
        return int64_t(st.f_bavail) * int64_t(st.f_frsize);
    }
};

IFileSystem* g_current = nullptr;

} // namespace

void IFile::writeAllAt(int64_t pos, const void* buffer, int64_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    // If 6 of 10 bytes are stored, the next round writes the other 4 at pos + 6. A result of 0 is
    // taken as a full disk, as the loop could otherwise run forever. Bytes stored before a failure
    // stay in the file.
    while (count > 0) {
        int64_t n = writeSomeAt(pos, in, count);
        if (n <= 0)
            throw FileSystemError(
                QStringLiteral("write failed: no space left on device (%1)").arg(path()), ENOSPC, path());
        pos += n;
        in += n;
        count -= n;
    }
}

void IFile::readExactAt(int64_t pos, void* buffer, int64_t count)
{
    if (readAt(pos, buffer, count) != count)
        throw FileSystemError(
            QStringLiteral("read failed: unexpected end of file (%1)").arg(path()), EIO, path());
}

QByteArray IFileSystem::readAll(const QString& path)
{
    auto file = open(path, OpenMode::ReadOnly);
    int64_t size = file->size();
    // May stay uninitialized because readExactAt() fills it completely or throws, for instance
    // when the file shrinks after its size was read.
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    file->readExactAt(0, data.data(), size);
    return data;
}

void IFileSystem::writeFileAtomically(const QString& path, const QByteArray& data)
{
    writeFileAtomically(path, [&data](IFile& file) { file.writeAllAt(0, data.constData(), data.size()); });
}

namespace {

// The temporaries of writeFileAtomically(path): "." + its name + "." + 8 hex digits + ".tmp".
const QString kTemporarySuffix = QStringLiteral(".tmp");
// Used both to build a name and to recognise it, so the two stay in step; 8 hex digits hold any
// 32-bit random number.
constexpr qsizetype kTemporaryDigits = 8;

QString TemporaryPrefix(const QFileInfo& info)
{
    return QStringLiteral(".") + info.fileName() + QLatin1Char('.');
}

} // namespace

void IFileSystem::removeStaleTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QString prefix = TemporaryPrefix(info);
    QStringList names;
    try {
        names = list(dir);
    } catch (const FileSystemError&) {
        return; // no folder to clean
    }
    // A save holds its temporary's lock while writing it, so one whose lock is free is left over.
    for (const QString& name : names) {
        // The exact length keeps the temporaries of longer names out: for "a.txt" it is 7 + 8 + 4
        // = 19 characters, while ".a.txt.bak.0000002a.tmp" has 23.
        if (name.size() != prefix.size() + kTemporaryDigits + kTemporarySuffix.size() || !name.startsWith(prefix)
            || !name.endsWith(kTemporarySuffix))
            continue;
        try {
            // Does not wait: a null lock means that a save is still writing this file. Otherwise
            // the lock is held until the file has been removed.
            if (auto stale = lockFile(dir + QLatin1Char('/') + name, false))
                remove(dir + QLatin1Char('/') + name);
        } catch (const FileSystemError&) {
            // Not ours to remove, or gone meanwhile.
        }
    }
}

void IFileSystem::writeFileAtomically(const QString& path, const std::function<void(IFile&)>& write)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    removeStaleTemporaries(path);
    const QString temp = dir + QLatin1Char('/') + TemporaryPrefix(info)
        + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), int(kTemporaryDigits), 16, QLatin1Char('0'))
        + kTemporarySuffix;
    std::unique_ptr<IFileLock> tempLock;
    try {
        // Creates the temporary and locks it before it has content, so the cleanup of another save
        // to the same path leaves it alone.
        tempLock = lockFile(temp, false);
        if (!tempLock)
            throw FileSystemError(QStringLiteral("temporary file in use: %1").arg(temp), EEXIST, temp);
        auto file = open(temp, OpenMode::CreateTruncate);
        write(*file);
        file->flush();
        // Must come before the rename; otherwise a crash could leave the target's name on content
        // that never reached the disk.
        file->sync();
        file.reset();
        rename(temp, path);
    } catch (...) {
        // The target is untouched until the rename, so a failed write leaves its old content. An
        // error from this cleanup is dropped so that the caller gets the first one.
        try {
            remove(temp);
        } catch (...) {
        }
        throw;
    }
    // Makes the rename itself durable. It stands outside the try block: if it throws, the new
    // content is already in place under `path`.
    syncDirectory(dir);
}

IFileSystem& posixFileSystem()
{
    // Created on first use, so it is ready even for code that runs during static initialisation.
    static PosixFileSystem fs;
    return fs;
}

IFileSystem& fileSystem()
{
    return g_current ? *g_current : posixFileSystem();
}

void setFileSystem(IFileSystem* fs)
{
    g_current = fs;
}

ScopedFileSystem::ScopedFileSystem(IFileSystem& fs)
    : previous_(g_current)
{
    // The previous choice comes back in the destructor, so scopes nest and must end in reverse
    // order; `fs` has to outlive the scope.
    g_current = &fs;
}

ScopedFileSystem::~ScopedFileSystem()
{
    g_current = previous_;
}

} // namespace platform
