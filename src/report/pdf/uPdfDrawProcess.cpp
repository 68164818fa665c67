// Running the drawing programs: each started with posix_spawn and an argument vector one ahead of
// need, given its PDF as a memory file over its socket, each drawing awaited no longer than a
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
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A program started and waiting for its PDF.
struct TWaiting {
    pid_t Pid = 0;
    int Socket = -1;
};

// The programs given a PDF, the one drawn with last at the end, and those waiting for one: started
// ahead, or done with a PDF, the latter last. Never destroyed: a page set may end its program
// while the process exits.
struct TPrograms {
    std::mutex Lock;
    std::vector<TPdfDrawProcess*> Given;
    std::vector<TWaiting> Waiting;
};

// Programs done with a PDF kept waiting for the next at the most, and the private memory such a
// program may hold to be kept (an idle program holds some tens of megabytes).
constexpr size_t WaitingPrograms = 2;
constexpr qint64 ReusedProgramBytes = qint64(96) << 20;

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

// A program started with its socket; a zero Pid when it could not be.
TWaiting Spawn()
{
    const std::string program = ProgramFile();
    int sockets[2] = {-1, -1};
    if (program.empty() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return {};
    std::vector<char*> argv {
        const_cast<char*>(program.c_str()), const_cast<char*>(pdf_draw::ProgramArgument), nullptr};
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
    return {pid, sockets[0]};
}

void Discard(const TWaiting& AProgram)
{
    close(AProgram.Socket);
    kill(AProgram.Pid, SIGKILL);
    while (waitpid(AProgram.Pid, nullptr, 0) < 0 && errno == EINTR) { }
}

// A waiting program, the one done with a PDF last first, or one started now.
TWaiting TakeWaiting()
{
    {
        const std::lock_guard<std::mutex> lock(Programs().Lock);
        std::vector<TWaiting>& waiting = Programs().Waiting;
        if (!waiting.empty()) {
            const TWaiting taken = waiting.back();
            waiting.pop_back();
            return taken;
        }
    }
    return Spawn();
}

// Starts a program ahead for the next PDF, unless one waits.
void KeepProgramsWaiting()
{
    {
        const std::lock_guard<std::mutex> lock(Programs().Lock);
        if (!Programs().Waiting.empty())
            return;
    }
    const TWaiting ahead = Spawn();
    if (ahead.Pid == 0)
        return;
    const std::lock_guard<std::mutex> lock(Programs().Lock);
    Programs().Waiting.insert(Programs().Waiting.begin(), ahead);
}

// Keeps `AProgram`, done with its PDF, for the next one, unless enough wait or it holds too much.
void KeepWaiting(const TWaiting& AProgram)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(AProgram.Pid));
    const QList<QByteArray> pages
        = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ') : QList<QByteArray>();
    const qint64 privateBytes = pages.size() > 2
        ? (pages[1].toLongLong() - pages[2].toLongLong()) * qint64(sysconf(_SC_PAGESIZE))
        : ReusedProgramBytes + 1;
    if (privateBytes <= ReusedProgramBytes) {
        const std::lock_guard<std::mutex> lock(Programs().Lock);
        std::vector<TWaiting>& waiting = Programs().Waiting;
        if (waiting.size() < WaitingPrograms) {
            waiting.push_back(AProgram);
            return;
        }
    }
    Discard(AProgram);
}

// Sends `AOpen` with the memory file `AData` to a waiting program.
bool SendOpen(int ASocket, const pdf_draw::TOpen& AOpen, int AData)
{
    iovec data {const_cast<pdf_draw::TOpen*>(&AOpen), sizeof AOpen};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &AData, sizeof AData);
    ssize_t sent = -1;
    do
        sent = sendmsg(ASocket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof AOpen);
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
    if (FMemoryFile >= 0)
        close(FMemoryFile);
}

int TPdfDrawProcess::MemoryFile()
{
    if (FMemoryFile >= 0)
        return FMemoryFile;
    const int fd = memfd_create("tenvora-pdf", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const char* at = FData.constData();
    qsizetype left = FData.size();
    while (left > 0) {
        const ssize_t put = write(fd, at, size_t(left));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            close(fd);
            return -1;
        }
        at += put;
        left -= put;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return FMemoryFile = fd;
}

void TPdfDrawProcess::Stop()
{
    if (FPid <= 0)
        return;
    // A program that opened the PDF and draws nothing closes it and waits for the next.
    const pdf_draw::TRequest close {pdf_draw::ClosePage, 0, 0, 0};
    if (!FSent && FReading == TReading::Reply
        && send(FSocket, &close, sizeof close, MSG_NOSIGNAL) == ssize_t(sizeof close)) {
        const TWaiting program {FPid, FSocket};
        FPid = 0;
        FSocket = -1;
        if (FNotifier) {
            FNotifier->setEnabled(false);
            FNotifier.release()->deleteLater();
        }
        if (FTimer)
            FTimer->stop();
        DropPictureFile();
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
    if (FSocket >= 0)
        close(FSocket);
    FSocket = -1;
    if (AKill)
        kill(FPid, SIGKILL);
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) { }
    FPid = 0;
    DropPictureFile();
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
    const int data = MemoryFile();
    if (data < 0)
        return false;
    const pdf_draw::TOpen open {ALimits.TimeMs, ALimits.MemoryMiB, ALimits.OperatorCap, ALimits.ContentCap};
    // A program started ahead that went meanwhile is replaced once.
    TWaiting program;
    for (int tries = 0; tries < 2 && program.Pid == 0; ++tries) {
        program = TakeWaiting();
        if (program.Pid != 0 && !SendOpen(program.Socket, open, data)) {
            Discard(program);
            program = {};
        }
    }
    if (program.Pid == 0)
        return false;
    FPid = program.Pid;
    FSocket = program.Socket;
    fcntl(FSocket, F_SETFL, fcntl(FSocket, F_GETFL) | O_NONBLOCK);
    FReading = TReading::Hello;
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
        if (fault == TPdfDrawFault::None && FPid <= 0 && !Start(job.Limits, fault))
            FOpenFault = fault;
        if (fault != TPdfDrawFault::None) {
            Finish({}, fault);
            continue;
        }
        const pdf_draw::TRequest request {job.Page, job.Size.width(), job.Size.height(), job.Turn ? 1 : 0};
        if (send(FSocket, &request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) {
            Finish({}, Ended(false));
            continue;
        }
        FSent = true;
        // The first drawing of a program waits for the opening of the PDF too; meanwhile the
        // next program is started.
        FDeadline = NowMs() + WallMs(job.Limits) + (FReading == TReading::Hello ? 10000 : 0);
        if (FReading == TReading::Hello)
            KeepProgramsWaiting();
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
        FNotifier = std::make_unique<QSocketNotifier>(qintptr(FSocket), QSocketNotifier::Read);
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
    IPdfReader::TDrawn done = std::move(FJobs.front().Done);
    FJobs.pop_front();
    FSent = false;
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (done)
        done(AImage, AFault);
}

void TPdfDrawProcess::TakePictureFile(int AFd)
{
    DropPictureFile();
    // Only a file that cannot shrink is read: reading past the end of a mapping would end this
    // process.
    struct stat file { };
    if ((fcntl(AFd, F_GET_SEALS) & F_SEAL_SHRINK) && fstat(AFd, &file) == 0 && file.st_size > 0) {
        void* map = mmap(nullptr, size_t(file.st_size), PROT_READ, MAP_SHARED, AFd, 0);
        if (map != MAP_FAILED) {
            FPictures = static_cast<const char*>(map);
            FPicturesSize = size_t(file.st_size);
        }
    }
    close(AFd);
}

void TPdfDrawProcess::DropPictureFile()
{
    if (FPictures)
        munmap(const_cast<char*>(FPictures), FPicturesSize);
    FPictures = nullptr;
    FPicturesSize = 0;
}

QImage TPdfDrawProcess::Picture(const pdf_draw::TReply& AReply, const TJob& AJob) const
{
    const auto format = QImage::Format(AReply.Format);
    if (AReply.Width != AJob.Size.width() || AReply.Height != AJob.Size.height()
        || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    QImage picture(AReply.Width, AReply.Height, format);
    if (picture.isNull() || picture.bytesPerLine() != AReply.BytesPerLine || !FPictures
        || size_t(picture.sizeInBytes()) > FPicturesSize)
        return {};
    std::memcpy(picture.bits(), FPictures, size_t(picture.sizeInBytes()));
    return picture;
}

void TPdfDrawProcess::ReadSome()
{
    while (FSent && FSocket >= 0) {
        const qsizetype want = FReading == TReading::Hello ? qsizetype(sizeof(pdf_draw::THello))
                                                           : qsizetype(sizeof(pdf_draw::TReply));
        char buffer[sizeof(pdf_draw::TReply)];
        iovec data {buffer, size_t(want - FReceived.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(FSocket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && (errno == EINTR))
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (const cmsghdr* header = CMSG_FIRSTHDR(&message);
            got > 0 && header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            TakePictureFile(fd);
        }
        if (got <= 0) {
            const TPdfDrawFault fault = Ended(false);
            if (FReading == TReading::Hello)
                FOpenFault = fault;
            Finish({}, fault);
            break;
        }
        FReceived.append(buffer, got);
        if (FReceived.size() < want)
            continue;
        if (FReading == TReading::Hello) {
            pdf_draw::THello hello {};
            std::memcpy(&hello, FReceived.constData(), sizeof hello);
            FReceived.clear();
            FReading = TReading::Reply;
            if (!hello.Opened) {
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
        pollfd wait {FSocket, POLLIN, 0};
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
