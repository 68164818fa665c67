// MD5 digests in chunks and the in-use test over the file-system seam.
#include "uFileHelpers.h"

#include "uFileSystem.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QUuid>

#include <cerrno>

namespace {

// Computes MD5 digests of bytes, streams and files as upper-case hexadecimal, reading streams and
// files in chunks so that memory use does not grow with their size. For a file, the lock test
// decides whether to hash it in place or through a temporary copy, and a failed copy leads back to
// hashing in place. Copying errors are swallowed, while errors of the final read reach the caller.
constexpr int64_t kHashChunkBytes = 1 << 20;

QString hexDigest(const QCryptographicHash& AHash)
{
    return QString::fromLatin1(AHash.result().toHex().toUpper());
}

QString md5OfFileItself(const QString& AFileName)
{
    std::unique_ptr<platform::IFile> file
        = platform::fileSystem().open(AFileName, platform::OpenMode::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(kHashChunkBytes, Qt::Uninitialized);
    for (int64_t pos = 0;;) {
        const int64_t got = file->readAt(pos, buffer.data(), kHashChunkBytes);
        if (got <= 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        // Advancing by the bytes received, not by the chunk size, keeps a short read from skipping
        // data.
        pos += got;
    }
    return hexDigest(hash);
}

// Copies the file under a fresh name into the folder; the copy's path, or empty on failure
// (nothing left behind then).
QString copyForHashing(const QString& AFileName, const QString& AFolder)
{
    platform::IFileSystem& fs = platform::fileSystem();
    const QString folder = AFolder.endsWith(u'/') ? AFolder : AFolder + u'/';
    // A fresh UUID as the name keeps simultaneous calls that share the folder apart, and CreateNew
    // below asks for a file that is not there yet.
    const QString copy = folder + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    try {
        fs.makeDirectories(folder);
        std::unique_ptr<platform::IFile> source = fs.open(AFileName, platform::OpenMode::ReadOnly);
        std::unique_ptr<platform::IFile> target = fs.open(copy, platform::OpenMode::CreateNew);
        QByteArray buffer(kHashChunkBytes, Qt::Uninitialized);
        for (int64_t pos = 0;;) {
            const int64_t got = source->readAt(pos, buffer.data(), kHashChunkBytes);
            if (got <= 0)
                break;
            target->writeAllAt(pos, buffer.constData(), got);
            pos += got;
        }
        return copy;
    } catch (const platform::FileSystemError&) {
        // The copy may not exist yet if the folder or the source failed first, so an error from
        // this removal is ignored. Both file objects are already destroyed here, since they belong
        // to the try block.
        try {
            fs.remove(copy);
        } catch (const platform::FileSystemError&) {
        }
        return {};
    }
}

} // namespace

bool IsFileInUse(const QString& AFileName)
{
    platform::IFileSystem& fs = platform::fileSystem();
    // A missing path and a folder count as in use, so false means there is a file whose lock could
    // be had.
    if (!fs.exists(AFileName) || fs.isDirectory(AFileName))
        return true;
    try {
        return fs.lockFile(AFileName, false) == nullptr;
    } catch (const platform::FileSystemError&) {
        return true;
    }
}

QString MD5OfBytes(QByteArrayView ABytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(ABytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString MD5OfStream(QIODevice& AStream)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(kHashChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = AStream.read(buffer.data(), kHashChunkBytes);
        // A negative count is a read error and must not pass for the end, or the digest of a
        // partial stream would be returned.
        if (got < 0)
            throw platform::FileSystemError(AStream.errorString(), EIO, QString());
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    return hexDigest(hash);
}

QString MD5OfFile(const QString& AFileName, const QString& ATempFolder)
{
    // Without a temporary folder the lock is not tested at all. A missing file counts as in use,
    // so with a folder it takes the copy path, fails there and is then reported by the direct
    // read.
    if (ATempFolder.isEmpty() || !IsFileInUse(AFileName))
        return md5OfFileItself(AFileName);
    const QString copy = copyForHashing(AFileName, ATempFolder);
    if (copy.isEmpty())
        return md5OfFileItself(AFileName);
    // The destructor removes the copy on return and on an exception alike, after md5OfFileItself
    // has let go of its file. It must swallow errors, because an exception leaving a destructor
    // ends the program.
    struct TRemoveCopy {
        QString Path;
        ~TRemoveCopy()
        {
            try {
                platform::fileSystem().remove(Path);
            } catch (const platform::FileSystemError&) {
            }
        }
    } removeCopy {copy};
    return md5OfFileItself(copy);
}
