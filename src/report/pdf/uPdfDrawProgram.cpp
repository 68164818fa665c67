// The drawing program of the PDF component (tenvora-pdf-draw): started ahead of need, it loads
// the PDF library and waits for a PDF and its limits; then it draws the pages asked for, ending
// itself the moment a drawing, or the opening, passes its limit on processor time or the process
// its limit on private memory. A timer on the process's processor time looks every few
// milliseconds the program runs (nothing runs while it waits); the data limit of the kernel stops
// an allocation that races past. Before a page is first drawn, qpdf counts what it runs
// (report_qpdf::TPageInspector): a page past the caps is refused at once, not drawn for the whole
// time limit.
#include "uPdfDrawProtocol.h"
#include "uReportPdf_Qpdf.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> GBusy {false};
std::atomic<int64_t> GBusySince {0}; // processor time at the start of the drawing, ns
std::atomic<int64_t> GTimeLimitNs {0};
std::atomic<int64_t> GMemoryLimit {0};
int64_t GPageSize = 4096;
int GStatm = -1;

int64_t CpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Resident pages of the process not shared with a file or another process, in bytes; -1 when
// the kernel does not say. The PDF, mapped from its memory file, is shared and does not count.
// Read from a signal handler: no library call but reading the file.
int64_t PrivateBytes()
{
    char text[128] = {};
    const ssize_t got = pread(GStatm, text, sizeof text - 1, 0);
    if (got <= 0)
        return -1;
    int64_t fields[3] = {0, 0, 0};
    int field = 0;
    for (ssize_t i = 0; i < got && field < 3; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            fields[field] = fields[field] * 10 + (text[i] - '0');
        else if (text[i] == ' ')
            ++field;
    }
    return field < 2 ? -1 : (fields[1] - fields[2]) * GPageSize;
}

// Every few milliseconds of processor time the program takes: past a limit it ends.
void Watch(int)
{
    if (PrivateBytes() > GMemoryLimit)
        _exit(pdf_draw::ExitOverMemory);
    if (GBusy.load() && CpuNanoseconds() - GBusySince.load() > GTimeLimitNs)
        _exit(pdf_draw::ExitOverTime);
}

// Starts the watch of the limits (GTimeLimitNs, GMemoryLimit): a timer on the process's
// processor time, so that a program that waits costs nothing.
bool StartWatch()
{
    GPageSize = sysconf(_SC_PAGESIZE);
    GStatm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    struct sigaction action { };
    action.sa_handler = Watch;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGPROF;
    timer_t timer {};
    if (GStatm < 0 || timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0)
        return false;
    const itimerspec every {{0, 4000000}, {0, 4000000}};
    return timer_settime(timer, 0, &every, nullptr) == 0;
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

// The TOpen message and the descriptor that comes with it; -1 when none came.
int ReceiveOpen(pdf_draw::TOpen& AOpen)
{
    iovec data {&AOpen, sizeof AOpen};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = -1;
    do
        got = recvmsg(pdf_draw::SocketFd, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    int fd = -1;
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    if (got != ssize_t(sizeof AOpen) || (message.msg_flags & MSG_TRUNC)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// A page of some thousands of labels and lines drawn at the size of an A4 page in the preview,
// and counted, while the program waits: the PDF library sets up its fonts and renderer then, and
// its memory grows to what a page takes, and qpdf reads its first file, not at the first page of
// the PDF the program is given.
void WarmUp()
{
    QByteArray content;
    for (int i = 0; i < 1500; ++i)
        content += "BT /F 6 Tf " + QByteArray::number(20 + i % 20 * 28) + ' '
            + QByteArray::number(20 + i / 20 * 10) + " Td (Tenvora 1234) Tj ET"
            + (i % 10 ? "\n" : " 0 0 m 595 842 l S\n");
    const QByteArray objects[]
        = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F "
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray xref = "xref\n0 5\n0000000000 65535 f \n";
    for (int i = 0; i < 4; ++i) {
        xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const QByteArray start = QByteArray::number(pdf.size());
    pdf += xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
    QBuffer in(&pdf);
    in.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&in);
    document.render(0, QSize(794, 1123));
    report_qpdf::TPageInspector inspector(pdf.constData(), size_t(pdf.size()));
    report_qpdf::TPageWork work;
    inspector.Check(1, size_t(pdf.size()) * 2, uint64_t(1) << 20, work);
}

// How the pages of the PDF stand against the caps, each counted once.
class TPageCaps {
public:
    TPageCaps(const char* AData, size_t ASize, const pdf_draw::TOpen& AOpen)
        : FData(AData)
        , FSize(ASize)
        , FOpen(AOpen)
    {
    }
    pdf_draw::TRefusal Refusal(int APage)
    {
        const auto known = FRefusals.find(APage);
        if (known != FRefusals.end())
            return known->second;
        if (!FInspector)
            FInspector = std::make_unique<report_qpdf::TPageInspector>(FData, FSize);
        report_qpdf::TPageWork work;
        const report_qpdf::TPageCheck check
            = FInspector->Check(APage + 1, size_t(FOpen.ContentCap), FOpen.OperatorCap, work);
        const pdf_draw::TRefusal refusal = check == report_qpdf::TPageCheck::TooComplex
            ? pdf_draw::OverOperators
            : check == report_qpdf::TPageCheck::TooLarge ? pdf_draw::OverContent
                                                         : pdf_draw::NotRefused;
        return FRefusals[APage] = refusal;
    }

private:
    const char* FData;
    size_t FSize;
    pdf_draw::TOpen FOpen;
    std::unique_ptr<report_qpdf::TPageInspector> FInspector; // made at the first page
    std::map<int, pdf_draw::TRefusal> FRefusals;
};

// The picture file shared with the component, grown as a larger picture needs it.
class TPictureFile {
public:
    // A mapping of at least `ASize` bytes; `ANew` tells that the file was made anew. Null when
    // it cannot be had.
    char* Take(size_t ASize, bool& ANew)
    {
        ANew = false;
        if (ASize <= FSize)
            return FMap;
        if (FMap)
            munmap(FMap, FSize);
        if (FFd >= 0)
            close(FFd);
        FMap = nullptr;
        FSize = 0;
        FFd = memfd_create("tenvora-pdf-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (FFd < 0 || ftruncate(FFd, off_t(ASize)) != 0
            || fcntl(FFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            return nullptr;
        void* map = mmap(nullptr, ASize, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
        if (map == MAP_FAILED)
            return nullptr;
        FMap = static_cast<char*>(map);
        FSize = ASize;
        ANew = true;
        return FMap;
    }
    int Fd() const { return FFd; }

private:
    int FFd = -1;
    char* FMap = nullptr;
    size_t FSize = 0;
};

// Sends `AReply`, with the picture file when it is new.
bool SendReply(const pdf_draw::TReply& AReply, int APictureFile)
{
    iovec data {const_cast<pdf_draw::TReply*>(&AReply), sizeof AReply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (AReply.NewFile) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &APictureFile, sizeof APictureFile);
    }
    ssize_t sent = -1;
    do
        sent = sendmsg(pdf_draw::SocketFd, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof AReply);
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

namespace {

// How a PDF given to the program ended.
enum class TServed { Closed, Gone };

// Draws the pages of the PDF in the memory file `AData` under `ALimits` as they are asked for,
// until the component closes the PDF (the program then waits for the next) or goes.
TServed Serve(int AData, const pdf_draw::TOpen& ALimits)
{
    struct stat file { };
    if (fstat(AData, &file) != 0 || file.st_size <= 0) {
        close(AData);
        _exit(pdf_draw::ExitBadStart);
    }
    void* mapped = mmap(nullptr, size_t(file.st_size), PROT_READ, MAP_SHARED, AData, 0);
    close(AData);
    if (mapped == MAP_FAILED)
        _exit(pdf_draw::ExitBadStart);
    TServed served = TServed::Gone;
    {
        Busy(true);
        const auto* bytes = static_cast<const char*>(mapped);
        QByteArray pdf = QByteArray::fromRawData(bytes, qsizetype(file.st_size));
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        Busy(false);
        const pdf_draw::THello hello {document.status() == QPdfDocument::Status::Ready ? 1 : 0};
        TPageCaps caps(bytes, size_t(file.st_size), ALimits);
        TPictureFile pictures;
        pdf_draw::TRequest request {};
        bool going = WriteAll(pdf_draw::SocketFd, &hello, sizeof hello);
        while (going && ReadAll(pdf_draw::SocketFd, &request, sizeof request)) {
            if (request.Page == pdf_draw::ClosePage) {
                served = TServed::Closed;
                break;
            }
            Busy(true);
            const pdf_draw::TRefusal refusal = caps.Refusal(request.Page);
            const QImage image = refusal == pdf_draw::NotRefused ? Draw(document, request) : QImage();
            bool fresh = false;
            char* into = image.isNull() ? nullptr : pictures.Take(size_t(image.sizeInBytes()), fresh);
            if (into)
                std::memcpy(into, image.constBits(), size_t(image.sizeInBytes()));
            Busy(false);
            const pdf_draw::TReply reply {into ? 1 : 0, image.width(), image.height(),
                int32_t(image.bytesPerLine()), int32_t(image.format()), refusal, fresh ? 1 : 0};
            going = SendReply(reply, pictures.Fd());
        }
    }
    munmap(mapped, size_t(file.st_size));
    return served;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], pdf_draw::ProgramArgument) != 0)
        return pdf_draw::ExitBadStart;
    // A crash leaves no core file behind.
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    WarmUp();
    bool watching = false;
    for (;;) {
        pdf_draw::TOpen limits {};
        const int data = ReceiveOpen(limits);
        if (data < 0)
            return 0; // the component went without giving a PDF
        if (limits.TimeMs <= 0 || limits.MemoryMiB <= 0)
            return pdf_draw::ExitBadStart;
        // An allocation past twice the limit fails outright.
        rlimit dataCap {};
        getrlimit(RLIMIT_DATA, &dataCap);
        dataCap.rlim_cur = std::min<rlim_t>(rlim_t(limits.MemoryMiB) * 2 << 20, dataCap.rlim_max);
        setrlimit(RLIMIT_DATA, &dataCap);
        GTimeLimitNs = int64_t(limits.TimeMs) * 1000000;
        GMemoryLimit = int64_t(limits.MemoryMiB) << 20;
        if (!watching && !(watching = StartWatch()))
            return pdf_draw::ExitBadStart;
        if (Serve(data, limits) == TServed::Gone)
            return 0;
    }
}
