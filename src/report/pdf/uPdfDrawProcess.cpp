// Running the drawing program: started with posix_spawn and an argument vector, the PDF handed
// over in a memory file and a socket for the drawings, each drawing awaited no longer than a
// deadline well past the program's own time limit.
#include "uPdfDrawProcess.h"

#include "uPdfDrawProtocol.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The running programs, the one drawn with last at the end. Never destroyed: a page set may end
// its program while the process exits.
struct TRunning {
    std::mutex Lock;
    std::vector<TPdfDrawProcess*> Processes;
};

TRunning& Running()
{
    static auto* running = new TRunning;
    return *running;
}

void Used(TPdfDrawProcess* AProcess)
{
    const std::lock_guard<std::mutex> lock(Running().Lock);
    std::erase(Running().Processes, AProcess);
    Running().Processes.push_back(AProcess);
}

void Gone(TPdfDrawProcess* AProcess)
{
    const std::lock_guard<std::mutex> lock(Running().Lock);
    std::erase(Running().Processes, AProcess);
}

TPdfDrawProcess* LongestUnused()
{
    const std::lock_guard<std::mutex> lock(Running().Lock);
    const std::vector<TPdfDrawProcess*>& processes = Running().Processes;
    return int(processes.size()) >= PdfDrawProgramsRunning ? processes.front() : nullptr;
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

// A memory file holding `AData`, read from its start; -1 when it cannot be made.
int MemoryFile(const QByteArray& AData)
{
    const int fd = memfd_create("tenvora-pdf", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const char* at = AData.constData();
    qsizetype left = AData.size();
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
    return fd;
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
    Stop();
}

void TPdfDrawProcess::Stop()
{
    if (FPid > 0)
        Ended(true);
}

TPdfDrawFault TPdfDrawProcess::Ended(bool AKill)
{
    if (FSocket >= 0)
        close(FSocket);
    FSocket = -1;
    if (AKill)
        kill(FPid, SIGKILL);
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) { }
    FPid = 0;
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
    if (TPdfDrawProcess* oldest = LongestUnused())
        oldest->Stop();
    FLimits = ALimits;
    const std::string program = ProgramFile();
    const std::string time = std::to_string(ALimits.TimeMs), memory = std::to_string(ALimits.MemoryMiB);
    std::vector<char*> argv {const_cast<char*>(program.c_str()), const_cast<char*>(time.c_str()),
        const_cast<char*>(memory.c_str()), nullptr};
    AFault = TPdfDrawFault::NoProgram;
    int sockets[2] = {-1, -1};
    const int data = MemoryFile(FData);
    if (program.empty() || data < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        if (data >= 0)
            close(data);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], pdf_draw::SocketFd);
    posix_spawn_file_actions_adddup2(&actions, data, pdf_draw::DataFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, pdf_draw::DataFd + 1);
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
    close(data);
    if (spawned != 0) {
        close(sockets[0]);
        return false;
    }
    FPid = pid;
    FSocket = sockets[0];
    Used(this);
    // Opening the PDF counts against the program's time limit, the start against the deadline.
    pdf_draw::THello hello {};
    if (const TReceived received = Receive(&hello, sizeof hello, NowMs() + WallMs(ALimits) + 10000);
        received != TReceived::All) {
        AFault = Ended(received == TReceived::Late);
        return false;
    }
    if (!hello.Opened) {
        AFault = TPdfDrawFault::Failed;
        Stop();
        return false;
    }
    AFault = TPdfDrawFault::None;
    return true;
}

TPdfDrawProcess::TReceived TPdfDrawProcess::Receive(void* AData, size_t ASize, qint64 ADeadline)
{
    auto* at = static_cast<char*>(AData);
    while (ASize > 0) {
        const qint64 left = ADeadline - NowMs();
        if (left <= 0)
            return TReceived::Late;
        pollfd wait {FSocket, POLLIN, 0};
        const int ready = poll(&wait, 1, int(std::min<qint64>(left, 1000)));
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const ssize_t got = ready > 0 ? read(FSocket, at, ASize) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return TReceived::Closed;
        at += got;
        ASize -= size_t(got);
    }
    return TReceived::All;
}

QImage TPdfDrawProcess::Render(
    int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault)
{
    AFault = TPdfDrawFault::None;
    if (ASize.width() < 1 || ASize.height() < 1 || ASize.width() > pdf_draw::MaxSide
        || ASize.height() > pdf_draw::MaxSide)
        return {};
    if (!(FLimits == ALimits)) {
        Stop();
        FOpenFault = TPdfDrawFault::None;
    }
    // A PDF the program could not open within the limits is not given to it again.
    if (FOpenFault != TPdfDrawFault::None) {
        AFault = FOpenFault;
        return {};
    }
    if (FPid <= 0 && !Start(ALimits, AFault)) {
        FOpenFault = AFault;
        return {};
    }
    Used(this);
    const pdf_draw::TRequest request {AIndex, ASize.width(), ASize.height(), ATurn ? 1 : 0};
    const qint64 deadline = NowMs() + WallMs(ALimits);
    pdf_draw::TReply reply {};
    if (send(FSocket, &request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) {
        AFault = Ended(false);
        return {};
    }
    if (const TReceived received = Receive(&reply, sizeof reply, deadline); received != TReceived::All) {
        AFault = Ended(received == TReceived::Late);
        return {};
    }
    if (!reply.Drawn)
        return {};
    const auto format = QImage::Format(reply.Format);
    QImage image;
    if (reply.Width == ASize.width() && reply.Height == ASize.height() && format > QImage::Format_Invalid
        && format < QImage::NImageFormats)
        image = QImage(reply.Width, reply.Height, format);
    if (image.isNull() || image.bytesPerLine() != reply.BytesPerLine) {
        // Not the picture asked for: the program is not trusted further.
        AFault = TPdfDrawFault::Failed;
        Ended(true);
        return {};
    }
    if (const TReceived received = Receive(image.bits(), size_t(image.sizeInBytes()), deadline);
        received != TReceived::All) {
        AFault = Ended(received == TReceived::Late);
        return {};
    }
    return image;
}
