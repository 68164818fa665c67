// The socket calls both ends of the drawing protocol make.
#include "uPdfDrawProtocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace pdf_draw {

bool SendAll(int ASocket, const void* AData, size_t ASize)
{
    const auto* at = static_cast<const char*>(AData);
    while (ASize > 0) {
        // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE, which by
        // default ends the process, instead of a plain false.
        const ssize_t sent = send(ASocket, at, ASize, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // The socket may take only a part: of 65536 bytes with 40000 taken, the next turn sends
        // the other 25536.
        at += sent;
        ASize -= size_t(sent);
    }
    return true;
}

bool ReceiveAll(int ASocket, void* AInto, size_t ASize)
{
    auto* at = static_cast<char*>(AInto);
    while (ASize > 0) {
        const ssize_t got = recv(ASocket, at, ASize, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed; what came before stays in `AInto`, incomplete.
        if (got <= 0)
            return false;
        at += got;
        ASize -= size_t(got);
    }
    return true;
}

bool SendWithFile(int ASocket, const void* AData, size_t ASize, int AFd)
{
    iovec data {const_cast<void*>(AData), ASize};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // CMSG_SPACE counts the padding after the descriptor and sizes the buffer; CMSG_LEN, without
    // it, goes in the header.
    if (AFd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &AFd, sizeof AFd);
    }
    ssize_t sent = -1;
    do
        sent = sendmsg(ASocket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A short send is not continued as in SendAll, so it counts as a failure though the descriptor
    // may have gone.
    return sent == ssize_t(ASize);
}

ssize_t ReceiveWithFile(int ASocket, void* AInto, size_t ASize, int& AFd)
{
    iovec data {AInto, ASize};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Not repeated after a signal: the caller sees EINTR, as ReceiveOpen does. The descriptor is
    // closed on exec from the start.
    const ssize_t got = recvmsg(ASocket, &message, MSG_CMSG_CLOEXEC);
    // Set on every path, so the caller can test it even after a failure; one that came is the
    // caller's to close.
    AFd = -1;
    if (const cmsghdr* header = CMSG_FIRSTHDR(&message);
        got > 0 && header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(&AFd, CMSG_DATA(header), sizeof AFd);
    return got;
}

} // namespace pdf_draw
