// Unix-domain socket client over non-blocking descriptors and poll, so that a server that
// never reads or never answers costs at most the caller's deadline.
#include "uLocalSocket.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes the descriptor when the exchange ends, however it ends.
class SocketHandle {
public:
    explicit SocketHandle(int fd)
        : fd_(fd)
    {
    }
    ~SocketHandle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, and by then it might belong to another open file.
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits until the socket is ready for `events` or the deadline has passed.
bool waitForSocket(int fd, short events, SteadyDeadline deadline)
{
    for (;;) {
        // Measured anew on each pass, so an interrupted poll does not extend the deadline. The
        // cast drops fractions: 0.7 ms left counts as 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd item {fd, events, 0};
        // poll takes an int of milliseconds, so long waits are cut into slices: 150 s left becomes
        // 60, 60 and 30 s.
        const int ready = ::poll(&item, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready < 0 && errno != EINTR)
            return false;
        // Errors and hang-ups end the wait too: the next call on the socket reports them.
        if (ready > 0)
            return true;
    }
}

int connectLocal(const QString& path, SteadyDeadline deadline)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating zero left by the empty initializer: with the 108
    // bytes Linux gives sun_path, a name may have at most 107. An empty name is refused too, since
    // a leading zero byte means an abstract address there.
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    // Non-blocking from the start, so that waiting happens in waitForSocket, under the deadline;
    // close-on-exec keeps the descriptor out of programs started meanwhile.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        int error = 0;
        socklen_t length = sizeof(error);
        if (waitForSocket(fd, POLLOUT, deadline)
            && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

bool LocalSocketAccepts(const QString& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    const int fd = connectLocal(path, deadline);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool LocalSocketExchange(
    const QString& path, const QByteArray& data, int answerSize, SteadyDeadline deadline, QByteArray* answer)
{
    // Holds -1 when the connection failed, which the destructor skips; otherwise each return below
    // closes the socket.
    const SocketHandle socket(connectLocal(path, deadline));
    if (socket.fd() < 0)
        return false;
    qsizetype written = 0;
    while (written < data.size()) {
        // Tried first and waited for only when the socket's buffer is full. A send may take part
        // of the data: if 4 of 10 bytes go, the next call starts at offset 4 with 6 left.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
        // program.
        const ssize_t sent = ::send(socket.fd(), data.constData() + written,
            static_cast<size_t>(data.size() - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
            && waitForSocket(socket.fd(), POLLOUT, deadline))
            continue;
        return false;
    }
    // With an answerSize of 0 the loop below is skipped, and success means only that the data was
    // handed over.
    QByteArray received(answerSize, '\0');
    qsizetype got = 0;
    while (got < answerSize) {
        const ssize_t read
            = ::recv(socket.fd(), received.data() + got, static_cast<size_t>(answerSize - got), 0);
        if (read > 0) {
            got += read;
            continue;
        }
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
            && waitForSocket(socket.fd(), POLLIN, deadline))
            continue;
        // Also reached when recv gives 0, the peer having closed before the full answer came.
        return false;
    }
    // Set only after the full answer, so a failed exchange leaves the caller's bytes as they were.
    if (answer)
        *answer = received;
    return true;
}

} // namespace platform
