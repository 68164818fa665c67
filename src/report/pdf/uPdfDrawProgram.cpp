// The drawing program of the PDF component (tenvora-pdf-draw): opens the PDF it is given with the
// PDF library and draws the pages asked for, ending itself the moment a drawing, or the opening,
// passes its limit on processor time or the process its limit on private memory. A watch thread
// looks every two milliseconds; the data limit of the kernel stops an allocation that races past.
#include "uPdfDrawProtocol.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> GBusy {false};
std::atomic<int64_t> GBusySince {0}; // processor time at the start of the drawing, ns

int64_t CpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Resident pages of the process not shared with a file or another process, in bytes; -1 when
// the kernel does not say.
int64_t PrivateBytes(int AStatm)
{
    char text[128] = {};
    const ssize_t got = pread(AStatm, text, sizeof text - 1, 0);
    long long size = 0, resident = 0, shared = 0;
    if (got <= 0 || sscanf(text, "%lld %lld %lld", &size, &resident, &shared) != 3)
        return -1;
    return (resident - shared) * int64_t(sysconf(_SC_PAGESIZE));
}

void Watch(int64_t ATimeLimitNs, int64_t AMemoryLimit)
{
    const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const timespec pause {0, 2000000};
    for (;;) {
        nanosleep(&pause, nullptr);
        if (PrivateBytes(statm) > AMemoryLimit)
            _exit(pdf_draw::ExitOverMemory);
        if (GBusy.load() && CpuNanoseconds() - GBusySince.load() > ATimeLimitNs)
            _exit(pdf_draw::ExitOverTime);
    }
}

void Busy(bool ABusy)
{
    if (ABusy)
        GBusySince.store(CpuNanoseconds());
    GBusy.store(ABusy);
}

bool ReadAll(int AFd, void* AData, size_t ASize)
{
    auto* at = static_cast<char*>(AData);
    while (ASize > 0) {
        const ssize_t got = read(AFd, at, ASize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        ASize -= size_t(got);
    }
    return true;
}

bool WriteAll(int AFd, const void* AData, size_t ASize)
{
    const auto* at = static_cast<const char*>(AData);
    while (ASize > 0) {
        const ssize_t put = send(AFd, at, ASize, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        ASize -= size_t(put);
    }
    return true;
}

QImage Draw(QPdfDocument& ADocument, const pdf_draw::TRequest& ARequest)
{
    if (ARequest.Page < 0 || ARequest.Page >= ADocument.pageCount() || ARequest.Width < 1
        || ARequest.Height < 1 || ARequest.Width > pdf_draw::MaxSide || ARequest.Height > pdf_draw::MaxSide)
        return {};
    QPdfDocumentRenderOptions options;
    // The library turns the page inside the image's own size.
    if (ARequest.Turn)
        options.setRotation(QPdfDocumentRenderOptions::Rotation::Clockwise90);
    return ADocument.render(ARequest.Page, QSize(ARequest.Width, ARequest.Height), options);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return pdf_draw::ExitBadStart;
    const long timeMs = std::strtol(argv[1], nullptr, 10);
    const long memoryMiB = std::strtol(argv[2], nullptr, 10);
    struct stat data { };
    if (timeMs <= 0 || memoryMiB <= 0 || fstat(pdf_draw::DataFd, &data) != 0 || data.st_size <= 0)
        return pdf_draw::ExitBadStart;
    // A crash leaves no core file behind; an allocation past twice the limit fails outright.
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlim_t dataLimit = rlim_t(memoryMiB) * 2 << 20;
    const rlimit dataCap {dataLimit, dataLimit};
    setrlimit(RLIMIT_DATA, &dataCap);
    void* mapped = mmap(nullptr, size_t(data.st_size), PROT_READ, MAP_PRIVATE, pdf_draw::DataFd, 0);
    close(pdf_draw::DataFd);
    if (mapped == MAP_FAILED)
        return pdf_draw::ExitBadStart;
    std::thread(Watch, int64_t(timeMs) * 1000000, int64_t(memoryMiB) << 20).detach();

    Busy(true);
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(mapped), qsizetype(data.st_size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    Busy(false);
    const pdf_draw::THello hello {document.status() == QPdfDocument::Status::Ready ? 1 : 0};
    if (!WriteAll(pdf_draw::SocketFd, &hello, sizeof hello))
        return 0;
    pdf_draw::TRequest request {};
    while (ReadAll(pdf_draw::SocketFd, &request, sizeof request)) {
        Busy(true);
        const QImage image = Draw(document, request);
        Busy(false);
        const pdf_draw::TReply reply {image.isNull() ? 0 : 1, image.width(), image.height(),
            int32_t(image.bytesPerLine()), int32_t(image.format())};
        if (!WriteAll(pdf_draw::SocketFd, &reply, sizeof reply)
            || (reply.Drawn && !WriteAll(pdf_draw::SocketFd, image.constBits(), size_t(image.sizeInBytes()))))
            return 0;
    }
    return 0;
}
