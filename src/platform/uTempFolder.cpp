// Private temporary folder and the documents folder.
#include "uTempFolder.h"

#include "uFileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString PrivateTempFolder()
{
    const QString path = QDir::tempPath() + QStringLiteral("/tenvora-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError(QStringLiteral("create folder failed (%1)").arg(path), errno, path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw FileSystemError(QStringLiteral("temporary folder is not the user's own (%1)").arg(path), EPERM, path);
    if ((st.st_mode & 0777) != 0700)
        ::chmod(native.constData(), 0700);
    return path;
}

QString DocumentsFolder()
{
    // The system names a documents folder even when a new user has none yet; a file dialog
    // opened there would show the home folder with the missing folder's name as the file name.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !docs.isEmpty() && QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

} // namespace platform
