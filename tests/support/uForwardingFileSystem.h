// A file system that hands every call to another one (the real one unless told otherwise), for
// tests that watch or break a few calls and leave the rest as they are.
#pragma once

#include "uFileSystem.h"

// Passes each call with its arguments to a target file system and hands back the result, keeping
// nothing but a reference to the target. A test derives from it and overrides the calls it wants
// to watch or break. Exceptions thrown by the target reach the caller unchanged.
class ForwardingFileSystem : public platform::IFileSystem {
public:
    // The target is not owned and must outlive this object.
    explicit ForwardingFileSystem(platform::IFileSystem& target = platform::posixFileSystem())
        : FTarget(target)
    {
    }

    // The file returned is the target's own: its reads and writes do not pass through this class,
    // so a test that wants to break them must wrap the returned object.
    std::unique_ptr<platform::IFile> open(const QString& path, platform::OpenMode mode) override
    {
        return FTarget.open(path, mode);
    }
    std::unique_ptr<platform::IFile> openTemporary(const QString& dir) override
    {
        return FTarget.openTemporary(dir);
    }
    bool exists(const QString& path) override { return FTarget.exists(path); }
    bool isDirectory(const QString& path) override { return FTarget.isDirectory(path); }
    bool isSymLink(const QString& path) override { return FTarget.isSymLink(path); }
    QString resolvedPath(const QString& path) override { return FTarget.resolvedPath(path); }
    int64_t fileSize(const QString& path) override { return FTarget.fileSize(path); }
    void rename(const QString& from, const QString& to) override { FTarget.rename(from, to); }
    void remove(const QString& path) override { FTarget.remove(path); }
    void makeDirectories(const QString& path) override { FTarget.makeDirectories(path); }
    void removeDirectory(const QString& path) override { FTarget.removeDirectory(path); }
    QStringList list(const QString& dir) override { return FTarget.list(dir); }
    void syncDirectory(const QString& dir) override { FTarget.syncDirectory(dir); }
    std::unique_ptr<platform::IFileLock> lockFile(const QString& path, bool wait) override
    {
        return FTarget.lockFile(path, wait);
    }
    int64_t freeSpace(const QString& path) override { return FTarget.freeSpace(path); }

protected:
    // For overrides that still need the real call.
    platform::IFileSystem& target() { return FTarget; }

private:
    platform::IFileSystem& FTarget;
};
