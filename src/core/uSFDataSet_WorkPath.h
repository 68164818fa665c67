// The work folder of an open packed database: a private folder under the shared parent
// "~ssDatabase.work" that holds the working copies and temporary files while the
// database is open. Folders are created and cleaned up under a lock file in the parent,
// so several processes can share it; each work folder holds a lock file of its own for as
// long as its database is open, so a folder whose lock is free belongs to an ended
// process and is removed with its contents by the next creation.
#pragma once

#include "uFileSystem.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TSFWorkPath {
public:
    static constexpr int64_t LowSpaceReserve = 209715200; // 200 MiB
    static constexpr int OpenDatabaseSpaceFactor = 15;
    static constexpr int ParentLockTimeoutMs = 10000;

    // Folders tried in order for a new work folder; the first is the preferred one and
    // is kept when none has room. By default: the private temporary folder, the
    // documents folder, the home folder.
    using BaseFolders = std::function<QStringList()>;

    explicit TSFWorkPath(platform::IFileSystem& fs = platform::fileSystem());
    ~TSFWorkPath();
    TSFWorkPath(const TSFWorkPath&) = delete;
    TSFWorkPath& operator=(const TSFWorkPath&) = delete;

    // A new temporary name: "~" + a new GUID in braces, upper-case hex, + ".ss.tmp".
    static QString GetUniqueFileName();
    // `tag` reduced to a plain name usable in a file name: letters, digits, '_' and '-'
    // kept, anything else becomes '_', at most 32 characters.
    static QString SanitizeTag(const QString& tag);

    using FreeSpace = std::function<int64_t(const QString& path)>;

    void SetBaseFolders(BaseFolders folders) { FBaseFolders = std::move(folders); }
    // Replaces the free-space query (by default the file system's).
    void SetFreeSpace(FreeSpace freeSpace) { FFreeSpace = std::move(freeSpace); }

    // Creates the work folder under the shared parent lock, removes the parent's stale
    // folders, and returns the folder's path. `tag` prefixes the folder name.
    // `databaseFileSize` is the size of the open database file, or -1 when none is open;
    // it decides the low-space rule. Throws "Create Work Path Failed!\r\n" + path, followed by
    // the cause in brackets on a line of its own (the file system's words, or the lock held).
    QString CreateWorkPath(const QString& tag, int64_t databaseFileSize);

    // Releases the folder: removes every file left in it, then, under the parent's lock, its
    // lock file and the folder itself, and the shared parent when no other folder is left in it.
    // Waits for the parent's lock as a creation does; without it the emptied folder is left
    // for the next creation to remove as stale. Does nothing when no folder is held.
    void ReleaseWorkPath();

    const QString& Path() const { return FPath; }
    bool Held() const { return FLock != nullptr; }

    // Whether `path`'s volume is low on space; `freeBytes` receives the free bytes.
    // With a database open: free - 15 * its size < 200 MiB; else free < 400 MiB.
    bool IsDiskSpaceLow(const QString& path, int64_t databaseFileSize, int64_t& freeBytes) const;
    // Reports the low-space warning for the held folder through the diagnostics sink.
    void WarnLowDiskSpace(int64_t databaseFileSize) const;

    // A delete-on-close temporary file inside the work folder; the caller owns it.
    std::unique_ptr<platform::IFile> CreateTempFileStream() const;

private:
    void RemoveStaleFolders(const QString& parent);
    // Removes the parent when only its lock file is left in it; `parentLock` is that lock, held.
    void RemoveUnusedParent(const QString& parent, std::unique_ptr<platform::IFileLock> parentLock);
    void RemoveFolderTree(const QString& path);

    platform::IFileSystem& FFs;
    BaseFolders FBaseFolders;
    FreeSpace FFreeSpace;
    QString FPath;
    std::unique_ptr<platform::IFileLock> FLock;
};
