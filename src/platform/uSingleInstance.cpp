// Lock files for named mutexes and single-instance flags.
#include "uSingleInstance.h"

#include "uSpecialFolders.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

// Closing the descriptor gives up the flock taken in acquire. The lock file stays on disk, so its
// existence alone does not mean that the name is held.
NamedLock::~NamedLock()
{
    ::close(fd_);
}

QString NamedLock::lockPath(const QString& name)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return SpecialFolders::runtimeDir() + '/' + safe + QStringLiteral(".lock");
}

std::unique_ptr<NamedLock> NamedLock::acquire(const QString& name, int waitMs)
{
    // The lock belongs to this open descriptor, not to the file's existence: a file left by an
    // ended process is simply opened and locked again. O_CLOEXEC keeps programs started later from
    // inheriting the descriptor and holding the lock on.
    const QByteArray path = QFile::encodeName(lockPath(name));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    int waited = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only a held lock or an interrupted call is worth another try; other errors end the wait
        // at once. Only the sleeps are counted, in steps of 10, so waitMs 25 gives up after the
        // try at 30.
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) {
            ::close(fd);
            return nullptr;
        }
        QThread::msleep(10);
        waited += 10;
    }
    // Written only once the lock is held, so a failed attempt never overwrites the holder's id.
    // Emptying the file first removes the tail of a longer earlier id, and a failed write does not
    // cost the lock.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), pid.size(), 0);
    return std::unique_ptr<NamedLock>(new NamedLock(fd));
}

} // namespace platform
