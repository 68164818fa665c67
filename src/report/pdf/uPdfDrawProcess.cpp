// Running the drawing programs: each started with posix_spawn and an argument vector one ahead of
// need, given its PDF over a data socket that a thread serves, each drawing awaited no longer than a
// deadline well past the program's own time limit; a program is kept for its PDF while no more
// than PdfDrawProgramsRunning are, so that PDFs shown in turn do not start one on every page.
#include "uPdfDrawProcess.h"

#include "uPdfDrawProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The programs given a PDF, the one drawn with last at the end, and those waiting for one: started
// ahead, or done with a PDF, the latter last. Never destroyed: a page set may end its program
// while the process exits.
struct TPrograms {
    std::mutex Lock;
    std::vector<TPdfDrawProcess*> Given;
    std::vector<TPdfDrawProgram> Waiting;
    bool Starting = false; // a program is being started ahead
};

// Programs done with a PDF kept waiting for the next at the most, and the private memory such a
// program may hold to be kept (an idle program holds some tens of megabytes), its picture file
// apart: that file, which cannot shrink, may be a few preview pages large to be kept.
constexpr size_t WaitingPrograms = 2;
constexpr qint64 ReusedProgramBytes = qint64(96) << 20;
constexpr size_t ReusedPicturesBytes = size_t(64) << 20;
// How long a program started ahead may take to be ready, on a busy machine.
constexpr int ReadyWaitMs = 30000;

TPrograms& Programs()
{
    static auto* programs = new TPrograms;
    return *programs;
}

void Used(TPdfDrawProcess* AProcess)
{
    const std::lock_guard<std::mutex> lock(Programs().Lock);
    std::erase(Programs().Given, AProcess);
    Programs().Given.push_back(AProcess);
}

void Gone(TPdfDrawProcess* AProcess)
{
    const std::lock_guard<std::mutex> lock(Programs().Lock);
    std::erase(Programs().Given, AProcess);
}

// The program given a PDF that was drawn with longest ago and draws nothing now, once more than
// PdfDrawProgramsRunning are given one; null otherwise.
TPdfDrawProcess* LongestUnused()
{
    const std::lock_guard<std::mutex> lock(Programs().Lock);
    const std::vector<TPdfDrawProcess*>& given = Programs().Given;
    if (int(given.size()) <= PdfDrawProgramsRunning)
        return nullptr;
    const auto idle
        = std::find_if(given.begin(), given.end(), [](TPdfDrawProcess* p) { return !p->Drawing(); });
    return idle == given.end() ? nullptr : *idle;
}

// The program beside the component's own file.
std::string ProgramFile()
{
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&ProgramFile), &info) || !info.dli_fname)
        return {};
    std::string folder = info.dli_fname;
    folder.erase(folder.find_last_of('/') + 1);
    return folder + PdfDrawProgramFileName;
}

// A program started with its socket, ahead of need or not (see pdf_draw::AheadArgument); a zero
// Pid when it could not be.
TPdfDrawProgram Spawn(bool AAhead)
{
    const std::string program = ProgramFile();
    int sockets[2] = {-1, -1};
    if (program.empty() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return {};
    std::vector<char*> argv {const_cast<char*>(program.c_str()),
        const_cast<char*>(AAhead ? pdf_draw::AheadArgument : pdf_draw::ProgramArgument), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], pdf_draw::SocketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, pdf_draw::SocketFd + 1);
    // The program starts with no signal blocked and every handler back to its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(sockets[1]);
    if (spawned != 0) {
        close(sockets[0]);
        return {};
    }
    TPdfDrawProgram started;
    started.Pid = pid;
    started.Socket = sockets[0];
    return started;
}

void DropPictures(TPdfDrawProgram& AProgram)
{
    if (AProgram.Pictures)
        munmap(const_cast<char*>(AProgram.Pictures), AProgram.PicturesSize);
    AProgram.Pictures = nullptr;
    AProgram.PicturesSize = 0;
}

// Maps the picture file `AFd` (taken) for `AProgram` in place of the one before. Only a file that
// cannot shrink is read: reading past the end of a mapping would end this process.
void TakePictures(TPdfDrawProgram& AProgram, int AFd)
{
    DropPictures(AProgram);
    struct stat file { };
    if ((fcntl(AFd, F_GET_SEALS) & F_SEAL_SHRINK) && fstat(AFd, &file) == 0 && file.st_size > 0) {
        // Mapped whole at once: the pictures are read from it page after page.
        void* map = mmap(nullptr, size_t(file.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, AFd, 0);
        if (map != MAP_FAILED) {
            AProgram.Pictures = static_cast<const char*>(map);
            AProgram.PicturesSize = size_t(file.st_size);
        }
    }
    close(AFd);
}

// Waits up to `AWaitMs` for the TReady of `AProgram`, just started, and maps its picture file,
// read once through, so that the first picture copied out of it meets a mapping already made;
// false when it did not come.
bool AwaitReady(TPdfDrawProgram& AProgram, int AWaitMs)
{
    pollfd wait {AProgram.Socket, POLLIN, 0};
    int polled = -1;
    do
        polled = poll(&wait, 1, AWaitMs);
    while (polled < 0 && errno == EINTR);
    pdf_draw::TReady ready {};
    int fd = -1;
    if (polled <= 0
        || pdf_draw::ReceiveWithFile(AProgram.Socket, &ready, sizeof ready, fd) != ssize_t(sizeof ready)) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (fd >= 0)
        TakePictures(AProgram, fd);
    if (!ready.Ready || !AProgram.Pictures)
        return false;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const volatile char* pictures = AProgram.Pictures;
    for (size_t at = 0; at < AProgram.PicturesSize; at += page)
        static_cast<void>(pictures[at]);
    AProgram.Ready = true;
    return true;
}

void Discard(TPdfDrawProgram& AProgram)
{
    close(AProgram.Socket);
    kill(AProgram.Pid, SIGKILL);
    while (waitpid(AProgram.Pid, nullptr, 0) < 0 && errno == EINTR) { }
    DropPictures(AProgram);
    AProgram = {};
}

// A waiting program, the one done with a PDF last first, or one started now (not ready yet).
TPdfDrawProgram TakeWaiting()
{
    {
        const std::lock_guard<std::mutex> lock(Programs().Lock);
        std::vector<TPdfDrawProgram>& waiting = Programs().Waiting;
        if (!waiting.empty()) {
            const TPdfDrawProgram taken = waiting.back();
            waiting.pop_back();
            return taken;
        }
    }
    return Spawn(false);
}

// Starts a program ahead for the next PDF, unless one waits or is being started: on a thread of
// its own, which waits for it to be ready, so that neither its start nor the mapping of its
// picture file lies on the path of a page.
void KeepProgramsWaiting()
{
    {
        const std::lock_guard<std::mutex> lock(Programs().Lock);
        if (!Programs().Waiting.empty() || Programs().Starting)
            return;
        Programs().Starting = true;
    }
    const auto started = [](const TPdfDrawProgram& AProgram) {
        const std::lock_guard<std::mutex> lock(Programs().Lock);
        Programs().Starting = false;
        if (AProgram.Pid != 0)
            Programs().Waiting.insert(Programs().Waiting.begin(), AProgram);
    };
    try {
        std::thread([started] {
            TPdfDrawProgram ahead = Spawn(true);
            if (ahead.Pid != 0 && !AwaitReady(ahead, ReadyWaitMs))
                Discard(ahead);
            started(ahead);
        }).detach();
    } catch (const std::system_error&) {
        started({});
    }
}

// Keeps `AProgram`, done with its PDF, for the next one, unless enough wait or it holds too much.
void KeepWaiting(TPdfDrawProgram& AProgram)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(AProgram.Pid));
    const QList<QByteArray> pages
        = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ') : QList<QByteArray>();
    const qint64 privateBytes = pages.size() > 2
        ? (pages[1].toLongLong() - pages[2].toLongLong()) * qint64(sysconf(_SC_PAGESIZE))
        : ReusedProgramBytes + 1;
    if (privateBytes <= ReusedProgramBytes && AProgram.PicturesSize <= ReusedPicturesBytes) {
        const std::lock_guard<std::mutex> lock(Programs().Lock);
        std::vector<TPdfDrawProgram>& waiting = Programs().Waiting;
        if (waiting.size() < WaitingPrograms) {
            waiting.push_back(AProgram);
            AProgram = {};
            return;
        }
    }
    Discard(AProgram);
}

// Serves the PDF `AData` over the data socket `ASocket` (see pdf_draw::TRange) on a thread of its
// own until the program closes it or asks for what is not there, so that neither the window
// waits for a program nor a program for the window. The thread shares the bytes: the PDF is
// never copied whole.
void ServeData(int ASocket, const QByteArray& AData)
{
    std::thread([ASocket, AData] {
        const auto size = uint64_t(AData.size());
        bool going = true;
        for (const uint64_t chunk : pdf_draw::PushedChunks(size)) {
            const uint64_t offset = chunk * pdf_draw::ChunkBytes;
            going = going
                && pdf_draw::SendAll(ASocket, AData.constData() + offset,
                    size_t(std::min(pdf_draw::ChunkBytes, size - offset)));
        }
        pdf_draw::TRange range {};
        while (going && pdf_draw::ReceiveAll(ASocket, &range, sizeof range) && range.Offset <= size
            && range.Length <= size - range.Offset)
            going = pdf_draw::SendAll(ASocket, AData.constData() + range.Offset, size_t(range.Length));
        close(ASocket);
    }).detach();
}

// Gives the PDF `AData` to a waiting program: `AOpen` with a data socket served from now on.
bool GiveData(int ASocket, const pdf_draw::TOpen& AOpen, const QByteArray& AData)
{
    int data[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data) != 0)
        return false;
    const bool sent = pdf_draw::SendWithFile(ASocket, &AOpen, sizeof AOpen, data[1]);
    close(data[1]);
    if (!sent) {
        close(data[0]);
        return false;
    }
    try {
        ServeData(data[0], AData);
    } catch (const std::system_error&) {
        // Without its data the program ends by itself.
        close(data[0]);
        return false;
    }
    return true;
}

// The deadline of a drawing on the wall clock: the program's limit is processor time, which a
// busy machine stretches.
qint64 WallMs(const TPdfDrawLimits& ALimits)
{
    return std::max<qint64>(qint64(ALimits.TimeMs) * 4, qint64(ALimits.TimeMs) + 3000);
}

qint64 NowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

TPdfDrawProcess::TPdfDrawProcess(const QByteArray& AData)
    : FData(AData)
{
}

TPdfDrawProcess::~TPdfDrawProcess()
{
    FJobs.clear();
    FNotifier.reset();
    Stop();
}

void TPdfDrawProcess::Stop()
{
    if (FProgram.Pid <= 0)
        return;
    // A program that opened the PDF and draws nothing closes it and waits for the next.
    const pdf_draw::TRequest close {pdf_draw::ClosePage, 0, 0, 0};
    if (!FSent && FReading == TReading::Reply
        && send(FProgram.Socket, &close, sizeof close, MSG_NOSIGNAL) == ssize_t(sizeof close)) {
        TPdfDrawProgram program = std::exchange(FProgram, {});
        if (FNotifier) {
            FNotifier->setEnabled(false);
            FNotifier.release()->deleteLater();
        }
        if (FTimer)
            FTimer->stop();
        Gone(this);
        KeepWaiting(program);
        return;
    }
    Ended(true);
}

TPdfDrawFault TPdfDrawProcess::Ended(bool AKill)
{
    // Ended from its own signal too: the notifier goes once that has returned.
    if (FNotifier) {
        FNotifier->setEnabled(false);
        FNotifier.release()->deleteLater();
    }
    if (FTimer)
        FTimer->stop();
    if (FProgram.Socket >= 0)
        close(FProgram.Socket);
    if (AKill)
        kill(FProgram.Pid, SIGKILL);
    int status = 0;
    while (waitpid(FProgram.Pid, &status, 0) < 0 && errno == EINTR) { }
    DropPictures(FProgram);
    FProgram = {};
    Gone(this);
    if (AKill)
        return TPdfDrawFault::OverTime;
    if (WIFEXITED(status) && WEXITSTATUS(status) == pdf_draw::ExitOverTime)
        return TPdfDrawFault::OverTime;
    if (WIFEXITED(status) && WEXITSTATUS(status) == pdf_draw::ExitOverMemory)
        return TPdfDrawFault::OverMemory;
    return TPdfDrawFault::Failed;
}

bool TPdfDrawProcess::Start(const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault)
{
    FLimits = ALimits;
    AFault = TPdfDrawFault::NoProgram;
    const pdf_draw::TOpen open {
        ALimits.TimeMs, ALimits.MemoryMiB, ALimits.OperatorCap, ALimits.ContentCap, uint64_t(FData.size())};
    // A program started ahead that went meanwhile is replaced once.
    TPdfDrawProgram program;
    for (int tries = 0; tries < 2 && program.Pid == 0; ++tries) {
        program = TakeWaiting();
        if (program.Pid != 0 && !GiveData(program.Socket, open, FData))
            Discard(program);
    }
    if (program.Pid == 0)
        return false;
    FProgram = program;
    fcntl(FProgram.Socket, F_SETFL, fcntl(FProgram.Socket, F_GETFL) | O_NONBLOCK);
    FReading = FProgram.Ready ? TReading::Hello : TReading::Ready;
    FReceived.clear();
    Used(this);
    if (TPdfDrawProcess* unused = LongestUnused(); unused && unused != this)
        unused->Stop();
    AFault = TPdfDrawFault::None;
    return true;
}

void TPdfDrawProcess::Next()
{
    while (!FSent && !FJobs.empty()) {
        const TJob& job = FJobs.front();
        if (!(FLimits == job.Limits)) {
            Stop();
            FOpenFault = TPdfDrawFault::None;
        }
        // A PDF the program could not open within the limits is not given to it again.
        TPdfDrawFault fault = FOpenFault;
        if (fault == TPdfDrawFault::None && FProgram.Pid <= 0 && !Start(job.Limits, fault))
            FOpenFault = fault;
        if (fault != TPdfDrawFault::None) {
            Finish({}, fault);
            continue;
        }
        const pdf_draw::TRequest request {job.Page, job.Size.width(), job.Size.height(), job.Turn ? 1 : 0};
        if (send(FProgram.Socket, &request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) {
            Finish({}, Ended(false));
            continue;
        }
        FSent = true;
        // The first drawing of a program waits for the opening of the PDF too. The program for
        // the next PDF is started once it is done: a program warming up would take the processor
        // from the first page of this one.
        FDeadline = NowMs() + WallMs(job.Limits) + (FReading != TReading::Reply ? 10000 : 0);
        FStartAhead = FStartAhead || FReading != TReading::Reply;
        Used(this);
        Watch();
    }
}

std::unique_ptr<QTimer> TPdfDrawProcess::NewTimer()
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this] {
        if (FSent && NowMs() >= FDeadline)
            Late();
        else if (FSent)
            FTimer->start(int(std::max<qint64>(1, FDeadline - NowMs())));
    });
    return timer;
}

void TPdfDrawProcess::Watch()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || application->thread() != QThread::currentThread())
        return;
    if (!FNotifier) {
        FNotifier = std::make_unique<QSocketNotifier>(qintptr(FProgram.Socket), QSocketNotifier::Read);
        QObject::connect(
            FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] { ReadSome(); });
    }
    FNotifier->setEnabled(true);
    if (!FTimer)
        FTimer = NewTimer();
    FTimer->start(int(std::max<qint64>(1, FDeadline - NowMs())));
}

void TPdfDrawProcess::Late()
{
    Finish({}, Ended(true));
    Next();
}

void TPdfDrawProcess::Finish(const QImage& AImage, TPdfDrawFault AFault)
{
    if (FJobs.empty())
        return;
    if (std::exchange(FStartAhead, false))
        KeepProgramsWaiting();
    IPdfReader::TDrawn done = std::move(FJobs.front().Done);
    FJobs.pop_front();
    FSent = false;
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (done)
        done(AImage, AFault);
}

QImage TPdfDrawProcess::Picture(const pdf_draw::TReply& AReply, const TJob& AJob) const
{
    const auto format = QImage::Format(AReply.Format);
    if (AReply.Width != AJob.Size.width() || AReply.Height != AJob.Size.height()
        || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    QImage picture(AReply.Width, AReply.Height, format);
    if (picture.isNull() || picture.bytesPerLine() != AReply.BytesPerLine || !FProgram.Pictures
        || size_t(picture.sizeInBytes()) > FProgram.PicturesSize)
        return {};
    std::memcpy(picture.bits(), FProgram.Pictures, size_t(picture.sizeInBytes()));
    return picture;
}

void TPdfDrawProcess::ReadSome()
{
    while (FSent && FProgram.Socket >= 0) {
        const qsizetype want = FReading == TReading::Ready ? qsizetype(sizeof(pdf_draw::TReady))
            : FReading == TReading::Hello                  ? qsizetype(sizeof(pdf_draw::THello))
                                                           : qsizetype(sizeof(pdf_draw::TReply));
        char buffer[sizeof(pdf_draw::TReply)];
        int fd = -1;
        const ssize_t got
            = pdf_draw::ReceiveWithFile(FProgram.Socket, buffer, size_t(want - FReceived.size()), fd);
        if (got < 0 && (errno == EINTR))
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (fd >= 0)
            TakePictures(FProgram, fd);
        if (got <= 0) {
            const TPdfDrawFault fault = Ended(false);
            if (FReading != TReading::Reply)
                FOpenFault = fault;
            Finish({}, fault);
            break;
        }
        FReceived.append(buffer, got);
        if (FReceived.size() < want)
            continue;
        if (FReading != TReading::Reply) {
            // THello and TReady say the same: 1 when the program goes on.
            int32_t going = 0;
            std::memcpy(&going, FReceived.constData(), sizeof going);
            FReceived.clear();
            FProgram.Ready = true;
            FReading = FReading == TReading::Ready ? TReading::Hello : TReading::Reply;
            if (!going || (FReading == TReading::Hello && !FProgram.Pictures)) {
                FOpenFault = TPdfDrawFault::Failed;
                Ended(true);
                Finish({}, FOpenFault);
                break;
            }
            continue;
        }
        pdf_draw::TReply reply {};
        std::memcpy(&reply, FReceived.constData(), sizeof reply);
        FReceived.clear();
        if (!reply.Drawn) {
            Finish({},
                reply.Refused == pdf_draw::OverOperators     ? TPdfDrawFault::OverOperators
                    : reply.Refused == pdf_draw::OverContent ? TPdfDrawFault::OverContent
                                                             : TPdfDrawFault::None);
            break;
        }
        const QImage picture = Picture(reply, FJobs.front());
        if (picture.isNull()) {
            // Not the picture asked for: the program is not trusted further.
            Ended(true);
            Finish({}, TPdfDrawFault::Failed);
            break;
        }
        Finish(picture, TPdfDrawFault::None);
        break;
    }
    Next();
}

QImage TPdfDrawProcess::Render(
    int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault)
{
    AFault = TPdfDrawFault::None;
    if (ASize.width() < 1 || ASize.height() < 1 || ASize.width() > pdf_draw::MaxSide
        || ASize.height() > pdf_draw::MaxSide)
        return {};
    bool done = false;
    QImage drawn;
    const auto waited = FJobs.begin() + (FSent ? 1 : 0);
    FJobs.insert(waited,
        TJob {++FTickets, AIndex, ASize, ATurn, ALimits, [&](const QImage& AImage, TPdfDrawFault AWhy) {
                  drawn = AImage;
                  AFault = AWhy;
                  done = true;
              }});
    Next();
    while (!done) {
        const qint64 left = FDeadline - NowMs();
        if (left <= 0) {
            Late();
            continue;
        }
        pollfd wait {FProgram.Socket, POLLIN, 0};
        poll(&wait, 1, int(std::min<qint64>(left, 1000)));
        ReadSome();
    }
    return drawn;
}

quint64 TPdfDrawProcess::RenderLater(
    int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, IPdfReader::TDrawn ADone)
{
    const quint64 ticket = ++FTickets;
    FJobs.push_back(TJob {ticket, AIndex, ASize, ATurn, ALimits, std::move(ADone)});
    // Started from the event loop: the caller has its number before anything is answered.
    if (!FTimer)
        FTimer = NewTimer();
    QTimer::singleShot(0, FTimer.get(), [this] { Next(); });
    return ticket;
}

void TPdfDrawProcess::Cancel(quint64 ATicket)
{
    const auto job
        = std::find_if(FJobs.begin(), FJobs.end(), [&](const TJob& j) { return j.Ticket == ATicket; });
    if (job == FJobs.end())
        return;
    if (job == FJobs.begin() && FSent) {
        // The PDF library cannot be told to stop: its program is.
        Ended(true);
        FSent = false;
    }
    FJobs.erase(job);
    Next();
}
