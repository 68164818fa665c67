// An in-memory file system for tests, able to inject the failures real disks produce:
// a short write, a full disk, a failure at the Nth write, and a crash that drops all
// content not yet synced.
#pragma once

#include "uFileSystem.h"

#include <map>
#include <memory>
#include <optional>

namespace platform {

class FakeFileSystem final : public IFileSystem {
public:
    enum class WriteFault {
        ShortWrite, // the write stores half its bytes and reports that; the next write finds the disk full
        NoSpace,    // the write fails with ENOSPC
        IoError,    // the write fails with EIO
    };

    FakeFileSystem();
    ~FakeFileSystem() override;

    // The `n`th write from now (1 = the next one) fails as `fault`.
    void failWriteAt(int n, WriteFault fault);
    // Writes that would take the total of all file bytes (open nameless temporaries included)
    // above `bytes` fail with ENOSPC.
    void setCapacity(int64_t bytes);
    // After `n` more successful writes the machine "crashes": every later operation
    // throws EIO until recoverFromCrash().
    void crashAfterWrites(int n);
    bool crashed() const;
    // Brings the file system back as a restarted machine would see it: each file holds
    // what it held at its last sync (files never synced are empty), renames and removals
    // are kept, open handles are dead.
    void recoverFromCrash();
    // Every later sync fails with EIO (a disk that cannot make data durable).
    void failSyncs(bool fail);
    // A read-only file refuses to be opened for writing, replaced or removed; a read-only
    // folder refuses new, renamed and removed entries (EACCES), as for a user without rights.
    void setReadOnly(const QString& path, bool readOnly = true);

    int writeCount() const;
    // The content of a file as the next reader would see it; nullopt when absent.
    std::optional<QByteArray> content(const QString& path) const;
    void setContent(const QString& path, const QByteArray& data);

    std::unique_ptr<IFile> open(const QString& path, OpenMode mode) override;
    std::unique_ptr<IFile> openTemporary(const QString& dir) override;
    bool exists(const QString& path) override;
    bool isDirectory(const QString& path) override;
    int64_t fileSize(const QString& path) override;
    void rename(const QString& from, const QString& to) override;
    void remove(const QString& path) override;
    void makeDirectories(const QString& path) override;
    void removeDirectory(const QString& path) override;
    QStringList list(const QString& dir) override;
    void syncDirectory(const QString& dir) override;
    std::unique_ptr<IFileLock> lockFile(const QString& path, bool wait) override;
    int64_t freeSpace(const QString& path) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace platform
