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
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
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
// the kernel does not say. The picture file is shared and does not count; the parts of the PDF
// read do. Read from a signal handler: no library call but reading the file.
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

// The TOpen message and the descriptor that comes with it; -1 when none came.
int ReceiveOpen(pdf_draw::TOpen& AOpen)
{
    ssize_t got = -1;
    int fd = -1;
    do
        got = pdf_draw::ReceiveWithFile(pdf_draw::SocketFd, &AOpen, sizeof AOpen, fd);
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(sizeof AOpen)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// The picture file shared with the component, grown as a larger picture needs it, and kept from
// one PDF to the next. Its pages are allocated and mapped when it is made, while the program
// waits, not written into one by one on the path of a page: a fresh page costs far more than
// copying into it.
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
        // Whole mebibytes, so that pages of nearly one size share a file.
        const size_t size = (ASize + (size_t(1) << 20) - 1) & ~((size_t(1) << 20) - 1);
        FFd = memfd_create("tenvora-pdf-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (FFd < 0 || ftruncate(FFd, off_t(size)) != 0 || fallocate(FFd, 0, 0, off_t(size)) != 0
            || fcntl(FFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            return nullptr;
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, FFd, 0);
        if (map == MAP_FAILED)
            return nullptr;
        FMap = static_cast<char*>(map);
        FSize = size;
        ANew = true;
        return FMap;
    }
    int Fd() const { return FFd; }

private:
    int FFd = -1;
    char* FMap = nullptr;
    size_t FSize = 0;
};

// A page of some thousands of labels and lines drawn at the size of an A4 page in the preview,
// and counted, while the program waits: the PDF library sets up its fonts and renderer then, its
// memory grows to what a page takes, the picture file is made for such a page, and qpdf reads
// its first file, not at the first page of the PDF the program is given.
void WarmUp(TPictureFile& APictures)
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
    const QImage page = document.render(0, QSize(794, 1123));
    bool fresh = false;
    if (char* into = APictures.Take(size_t(page.sizeInBytes()), fresh))
        std::memcpy(into, page.constBits(), size_t(page.sizeInBytes()));
    report_qpdf::TPageInspector inspector(pdf.constData(), size_t(pdf.size()));
    report_qpdf::TPageWork work;
    inspector.Check(1, size_t(pdf.size()) * 2, uint64_t(1) << 20, work);
}

// The PDF as the component serves it over its data socket (see pdf_draw::TRange): the parts the
// PDF library and qpdf read, asked for as they need them and kept in chunks, the most recently
// used up to KeptBytes, so that the program holds no more of a large PDF than it reads.
class TServedPdf {
public:
    // Takes the socket.
    TServedPdf(int ASocket, uint64_t ASize)
        : FSocket(ASocket)
        , FSize(ASize)
    {
    }
    ~TServedPdf() { close(FSocket); }
    TServedPdf(const TServedPdf&) = delete;
    TServedPdf& operator=(const TServedPdf&) = delete;

    // Receives the chunks the component pushes at the opening; false when they do not come.
    bool TakePushed()
    {
        for (const uint64_t chunk : pdf_draw::PushedChunks(FSize)) {
            std::string& bytes = Keep(chunk);
            bytes.resize(ChunkSize(chunk));
            if (!pdf_draw::ReceiveAll(FSocket, bytes.data(), bytes.size())) {
                FChunks.erase(chunk);
                return false;
            }
        }
        return true;
    }
    uint64_t Size() const { return FSize; }
    // Copies `ALength` bytes at `AOffset` into `AInto`; false past the end, or when the component
    // does not answer.
    bool Read(uint64_t AOffset, char* AInto, size_t ALength)
    {
        if (AOffset > FSize || ALength > FSize - AOffset)
            return false;
        if (ALength == 0)
            return true;
        // A long read (a picture's or a font's data) is read into place, not kept.
        if (ALength >= DirectBytes)
            return Fetch(AOffset, AInto, ALength);
        const uint64_t first = AOffset / pdf_draw::ChunkBytes;
        const uint64_t last = (AOffset + ALength - 1) / pdf_draw::ChunkBytes;
        if (!Have(first, last))
            return false;
        for (uint64_t chunk = first; chunk <= last; ++chunk) {
            TChunk& kept = FChunks[chunk];
            kept.Used = ++FUses;
            const uint64_t from = std::max(AOffset, chunk * pdf_draw::ChunkBytes);
            const uint64_t to = std::min(AOffset + ALength, chunk * pdf_draw::ChunkBytes + kept.Bytes.size());
            std::memcpy(AInto + (from - AOffset), kept.Bytes.data() + (from - chunk * pdf_draw::ChunkBytes),
                size_t(to - from));
        }
        return true;
    }

private:
    static constexpr uint64_t KeptBytes = uint64_t(16) << 20;
    static constexpr uint64_t DirectBytes = 4 * pdf_draw::ChunkBytes;
    struct TChunk {
        std::string Bytes;
        uint64_t Used = 0;
    };

    size_t ChunkSize(uint64_t AChunk) const
    {
        return size_t(std::min(pdf_draw::ChunkBytes, FSize - AChunk * pdf_draw::ChunkBytes));
    }
    // The bytes of chunk `AChunk`, kept from now on: the one used longest ago goes to make room.
    std::string& Keep(uint64_t AChunk)
    {
        while (FChunks.size() * pdf_draw::ChunkBytes >= KeptBytes) {
            const auto oldest = std::min_element(FChunks.begin(), FChunks.end(),
                [](const auto& a, const auto& b) { return a.second.Used < b.second.Used; });
            FChunks.erase(oldest);
        }
        TChunk& chunk = FChunks[AChunk];
        chunk.Used = ++FUses;
        return chunk.Bytes;
    }
    // Asks for the chunks from `AFirst` to `ALast` that are not kept, in one range.
    bool Have(uint64_t AFirst, uint64_t ALast)
    {
        // Those kept are used now, so that none of them goes to make room for the others.
        for (uint64_t chunk = AFirst; chunk <= ALast; ++chunk)
            if (const auto kept = FChunks.find(chunk); kept != FChunks.end())
                kept->second.Used = ++FUses;
        uint64_t from = AFirst, to = ALast;
        while (from <= to && FChunks.count(from))
            ++from;
        while (to > from && FChunks.count(to))
            --to;
        if (from > to)
            return true;
        std::string bytes(size_t(to - from) * pdf_draw::ChunkBytes + ChunkSize(to), '\0');
        if (!Fetch(from * pdf_draw::ChunkBytes, bytes.data(), bytes.size()))
            return false;
        for (uint64_t chunk = from; chunk <= to; ++chunk)
            Keep(chunk).assign(bytes, size_t(chunk - from) * pdf_draw::ChunkBytes, ChunkSize(chunk));
        return true;
    }
    bool Fetch(uint64_t AOffset, char* AInto, size_t ALength)
    {
        const pdf_draw::TRange range {AOffset, ALength};
        return pdf_draw::SendAll(FSocket, &range, sizeof range)
            && pdf_draw::ReceiveAll(FSocket, AInto, ALength);
    }

    const int FSocket;
    const uint64_t FSize;
    std::map<uint64_t, TChunk> FChunks; // by number
    uint64_t FUses = 0;
};

// The served PDF as the PDF library reads it.
class TServedDevice final : public QIODevice {
public:
    explicit TServedDevice(TServedPdf& APdf)
        : FPdf(APdf)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(FPdf.Size()); }

protected:
    qint64 readData(char* AData, qint64 AMaxSize) override
    {
        const qint64 length = std::min(AMaxSize, size() - pos());
        if (length <= 0)
            return 0;
        return FPdf.Read(uint64_t(pos()), AData, size_t(length)) ? length : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TServedPdf& FPdf;
};

// How the pages of the PDF stand against the caps, each counted once.
class TPageCaps {
public:
    TPageCaps(TServedPdf& APdf, const pdf_draw::TOpen& AOpen)
        : FPdf(APdf)
        , FOpen(AOpen)
    {
    }
    pdf_draw::TRefusal Refusal(int APage)
    {
        const auto known = FRefusals.find(APage);
        if (known != FRefusals.end())
            return known->second;
        if (!FInspector)
            FInspector = std::make_unique<report_qpdf::TPageInspector>(
                FPdf.Size(), [this](uint64_t AOffset, char* AInto, size_t ALength) {
                    return FPdf.Read(AOffset, AInto, ALength);
                });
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
    TServedPdf& FPdf;
    pdf_draw::TOpen FOpen;
    std::unique_ptr<report_qpdf::TPageInspector> FInspector; // made at the first page
    std::map<int, pdf_draw::TRefusal> FRefusals;
};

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

// Draws the pages of the PDF served over the data socket `AData` under `ALimits` into
// `APictures` as they are asked for, until the component closes the PDF (the program then waits
// for the next) or goes.
TServed Serve(int AData, const pdf_draw::TOpen& ALimits, TPictureFile& APictures)
{
    TServedPdf pdf(AData, ALimits.Size);
    if (!pdf.TakePushed())
        return TServed::Gone;
    Busy(true);
    TServedDevice device(pdf);
    QPdfDocument document;
    document.load(&device);
    Busy(false);
    const pdf_draw::THello hello {document.status() == QPdfDocument::Status::Ready ? 1 : 0};
    TPageCaps caps(pdf, ALimits);
    pdf_draw::TRequest request {};
    bool going = pdf_draw::SendAll(pdf_draw::SocketFd, &hello, sizeof hello);
    while (going && pdf_draw::ReceiveAll(pdf_draw::SocketFd, &request, sizeof request)) {
        if (request.Page == pdf_draw::ClosePage)
            return TServed::Closed;
        Busy(true);
        const pdf_draw::TRefusal refusal = caps.Refusal(request.Page);
        const QImage image = refusal == pdf_draw::NotRefused ? Draw(document, request) : QImage();
        bool fresh = false;
        char* into = image.isNull() ? nullptr : APictures.Take(size_t(image.sizeInBytes()), fresh);
        if (into)
            std::memcpy(into, image.constBits(), size_t(image.sizeInBytes()));
        Busy(false);
        const pdf_draw::TReply reply {into ? 1 : 0, image.width(), image.height(),
            int32_t(image.bytesPerLine()), int32_t(image.format()), refusal, fresh ? 1 : 0};
        going = pdf_draw::SendWithFile(
            pdf_draw::SocketFd, &reply, sizeof reply, reply.NewFile ? APictures.Fd() : -1);
    }
    return TServed::Gone;
}

} // namespace

int main(int argc, char** argv)
{
    const bool ahead = argc == 2 && std::strcmp(argv[1], pdf_draw::AheadArgument) == 0;
    if (argc != 2 || (!ahead && std::strcmp(argv[1], pdf_draw::ProgramArgument) != 0))
        return pdf_draw::ExitBadStart;
    // A crash leaves no core file behind.
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Memory freed after a page stays with the program for the next, pictures of a page at
    // several times the preview's size included.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // One heap for every thread: what the warming up grew it to serves the drawings.
    mallopt(M_ARENA_MAX, 1);
    TPictureFile pictures;
    if (ahead) {
        // On a thread of the lowest priority, which ends with it: the program drawing keeps its own.
        std::thread([&pictures] {
            setpriority(PRIO_PROCESS, gettid(), 19);
            WarmUp(pictures);
        }).join();
    } else {
        WarmUp(pictures);
    }
    const pdf_draw::TReady ready {1};
    if (pictures.Fd() < 0 || !pdf_draw::SendWithFile(pdf_draw::SocketFd, &ready, sizeof ready, pictures.Fd()))
        return pdf_draw::ExitBadStart;
    bool watching = false;
    for (;;) {
        pdf_draw::TOpen limits {};
        const int data = ReceiveOpen(limits);
        if (data < 0)
            return 0; // the component went without giving a PDF
        if (limits.TimeMs <= 0 || limits.MemoryMiB <= 0 || limits.Size == 0)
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
        if (Serve(data, limits, pictures) == TServed::Gone)
            return 0;
    }
}
