// Work folder of a packed database; see uSFDataSet_WorkPath.h.
#include "uSFDataSet_WorkPath.h"

#include "uDiagnostics.h"
#include "uException.h"
#include "uTempFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <cerrno>
#include <optional>

namespace {

const QString kSharedParent = QStringLiteral("~ssDatabase.work");
const QString kLockName = QStringLiteral(".lock");

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The parent's lock, waited for with a time-out: the stand-in for the machine-wide mutex. The
// parent is made first, and again whenever another program that released its last folder
// removed it meanwhile: a parent or lock file that vanished between two calls here (ENOENT) is
// made and tried again. On time-out the error is the last file-system error, or the lock held.
std::unique_ptr<platform::IFileLock> lockParent(platform::IFileSystem& fs, const QString& parent)
{
    const QString lockPath = join(parent, kLockName);
    QElapsedTimer timer;
    timer.start();
    std::optional<platform::FileSystemError> vanished;
    for (;;) {
        try {
            fs.makeDirectories(parent);
            if (auto lock = fs.lockFile(lockPath, false))
                return lock;
            vanished.reset();
        } catch (const platform::FileSystemError& e) {
            if (e.code() != ENOENT)
                throw;
            vanished = e;
        }
        if (timer.elapsed() > TSFWorkPath::ParentLockTimeoutMs) {
            if (vanished)
                throw *vanished;
            throw Exception(QStringLiteral("Create Work Path Failed!\r\n") + parent
                + QStringLiteral("\r\n(the work folder lock is held by another program)"));
        }
        QThread::msleep(10);
    }
}

} // namespace

TSFWorkPath::TSFWorkPath(platform::IFileSystem& fs)
    : FFs(fs)
{
    FFreeSpace = [this](const QString& path) { return FFs.freeSpace(path); };
    FBaseFolders = [] {
        QStringList folders;
        try {
            folders << platform::PrivateTempFolder();
        } catch (const platform::FileSystemError&) {
        }
        folders << platform::DocumentsFolder() << QDir::homePath();
        return folders;
    };
}

TSFWorkPath::~TSFWorkPath()
{
    try {
        ReleaseWorkPath();
    } catch (...) {
    }
}

QString TSFWorkPath::GetUniqueFileName()
{
    return QStringLiteral("~") + QUuid::createUuid().toString(QUuid::WithBraces).toUpper()
        + QStringLiteral(".ss.tmp");
}

QString TSFWorkPath::SanitizeTag(const QString& tag)
{
    QString plain;
    for (QChar c : tag.left(32)) {
        bool keep = (c.unicode() < 0x80
            && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')));
        plain += keep ? c : QLatin1Char('_');
    }
    return plain;
}

QString TSFWorkPath::CreateWorkPath(const QString& tag, int64_t databaseFileSize)
{
    ReleaseWorkPath();
    QString name = GetUniqueFileName();
    const QString plainTag = SanitizeTag(tag);
    if (!plainTag.isEmpty())
        name = QStringLiteral("~") + plainTag + name.mid(1);

    const QStringList bases = FBaseFolders();
    if (bases.isEmpty())
        throw Exception(QStringLiteral("Create Work Path Failed!\r\n") + name);
    QString base = bases.first();
    int64_t freeBytes = 0;
    if (IsDiskSpaceLow(base, databaseFileSize, freeBytes)) {
        for (const QString& candidate : bases.mid(1)) {
            if (FFs.exists(candidate) && !IsDiskSpaceLow(candidate, databaseFileSize, freeBytes)) {
                base = candidate;
                break;
            }
        }
    }
    const QString parent = join(base, kSharedParent);
    const QString path = join(parent, name);
    try {
        auto parentLock = lockParent(FFs, parent);
        FFs.makeDirectories(path);
        FLock = FFs.lockFile(join(path, kLockName), false);
        if (!FLock)
            throw Exception(QStringLiteral("Create Work Path Failed!\r\n") + path
                + QStringLiteral("\r\n(its lock is held by another program)"));
        FPath = path;
        RemoveStaleFolders(parent);
    } catch (const platform::FileSystemError& e) {
        FLock.reset();
        // The file system's own words (the call, the system's reason, the path) say why.
        throw Exception(QStringLiteral("Create Work Path Failed!\r\n") + path + QStringLiteral("\r\n(")
            + e.message() + u')');
    }
    return FPath;
}

void TSFWorkPath::ReleaseWorkPath()
{
    if (!FLock)
        return;
    const QString path = FPath;
    const QString parent = QFileInfo(path).path();
    // The contents go while the folder's lock is held, so no clean-up of another program takes
    // the folder for stale half-way.
    for (const QString& entry : FFs.list(path)) {
        if (entry != kLockName)
            RemoveFolderTree(join(path, entry));
    }
    // The lock file and the folder go under the parent's lock, which the clean-up of other
    // programs runs under: one looking at the folder between the two would take it for stale
    // and make its lock file again inside it. Without the parent's lock (another program keeps
    // it too long, or it cannot be made) the folder stays with its lock file, and the next
    // creation removes it as stale.
    std::unique_ptr<platform::IFileLock> parentLock;
    try {
        parentLock = lockParent(FFs, parent);
    } catch (const platform::FileSystemError&) {
    } catch (const Exception&) {
    }
    if (!parentLock) {
        FLock.reset();
        FPath.clear();
        return;
    }
    FFs.remove(join(path, kLockName));
    FLock.reset();
    FPath.clear();
    FFs.removeDirectory(path);
    RemoveUnusedParent(parent, std::move(parentLock));
}

void TSFWorkPath::RemoveUnusedParent(const QString& parent, std::unique_ptr<platform::IFileLock> parentLock)
{
    // The last folder takes the shared parent with it, so an ended program leaves nothing in the
    // temporary folder. A parent that holds anything else stays.
    try {
        if (FFs.list(parent) != QStringList {kLockName})
            return;
        parentLock->removeOnRelease();
        parentLock.reset();
        FFs.removeDirectory(parent);
    } catch (const platform::FileSystemError&) {
    }
}

void TSFWorkPath::RemoveStaleFolders(const QString& parent)
{
    static const QRegularExpression pattern(QStringLiteral("^~.*\\.ss\\.tmp$"));
    for (const QString& entry : FFs.list(parent)) {
        const QString folder = join(parent, entry);
        if (folder == FPath || !pattern.match(entry).hasMatch() || !FFs.isDirectory(folder))
            continue;
        try {
            auto lock = FFs.lockFile(join(folder, kLockName), false);
            if (!lock)
                continue; // held by a running program
            RemoveFolderTree(folder);
        } catch (const platform::FileSystemError&) {
            // A folder that cannot be cleaned now is tried again at the next creation.
        }
    }
}

void TSFWorkPath::RemoveFolderTree(const QString& path)
{
    if (!FFs.isDirectory(path)) {
        FFs.remove(path);
        return;
    }
    for (const QString& entry : FFs.list(path))
        RemoveFolderTree(join(path, entry));
    FFs.removeDirectory(path);
}

bool TSFWorkPath::IsDiskSpaceLow(const QString& path, int64_t databaseFileSize, int64_t& freeBytes) const
{
    freeBytes = FFreeSpace(path);
    if (freeBytes < 0)
        return false; // unknown: assume there is room rather than refuse to work
    if (databaseFileSize >= 0)
        return freeBytes - OpenDatabaseSpaceFactor * databaseFileSize < LowSpaceReserve;
    return freeBytes < 2 * LowSpaceReserve;
}

void TSFWorkPath::WarnLowDiskSpace(int64_t databaseFileSize) const
{
    int64_t freeBytes = 0;
    if (FPath.isEmpty() || !IsDiskSpaceLow(FPath, databaseFileSize, freeBytes))
        return;
    platform::reportWarning(QStringLiteral("磁盘工作空间（%1M）太小！请及时迁移“我的文档”目录至其它分区！")
                                .arg(freeBytes / 1048576),
        QStringLiteral("警告!"));
}

std::unique_ptr<platform::IFile> TSFWorkPath::CreateTempFileStream() const
{
    if (FPath.isEmpty())
        throw Exception(QStringLiteral("Create Work Path Failed!\r\n"));
    return FFs.openTemporary(FPath);
}
