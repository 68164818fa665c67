// Process start helper: a detached start by double fork and exec with an argument vector, a
// waiting run with a time-out over QProcess, and a start whose end the event loop reads later.
#include "uProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool readFull(int fd, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The program's name and arguments as exec takes them, null-terminated.
class ArgumentVector {
public:
    ArgumentVector(const QString& program, const QStringList& arguments)
    {
        FStorage.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments)
            FStorage.push_back(argument.toLocal8Bit());
        for (QByteArray& item : FStorage)
            FPointers.push_back(item.data());
        FPointers.push_back(nullptr);
    }
    char* const* data() const { return FPointers.data(); }

private:
    std::vector<QByteArray> FStorage;
    std::vector<char*> FPointers;
};

} // namespace

bool ProcessRunning(qint64 pid)
{
    // A detached program is no child of ours, so it leaves no zombie: once it ends, the id is gone.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

ProcessInfo StartProgram(const QString& program, const QStringList& arguments)
{
    // Everything exec needs is prepared before fork: only async-signal-safe calls follow.
    ArgumentVector argv(program, arguments);
    rlimit limit {};
    const int maxFd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536))
        : 4096;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {};
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return {};
    }
    if (middle == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            for (int fd = 3; fd < maxFd; ++fd) {
                if (fd != report[1])
                    ::close(fd);
            }
            const int devNull = ::open("/dev/null", O_RDONLY);
            if (devNull >= 0) {
                ::dup2(devNull, 0);
                ::close(devNull);
            }
            ::execvp(argv.data()[0], argv.data());
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        const int64_t childPid = child;
        (void)!::write(report[1], &childPid, sizeof childPid);
        ::_exit(child > 0 ? 0 : 1);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    int64_t childPid = 0;
    int execError = 0;
    const bool gotPid = readFull(report[0], &childPid, sizeof childPid);
    const bool execFailed = readFull(report[0], &execError, sizeof execError);
    ::close(report[0]);
    if (!gotPid || childPid <= 0 || execFailed)
        return {};
    return {childPid};
}

std::optional<int> RunProgram(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process.exitCode();
}

AsyncProgram::AsyncProgram(const QString& program, const QStringList& arguments, int timeoutMs, Done done)
    : FProcess(std::make_unique<QProcess>())
    , FTimer(std::make_unique<QTimer>())
    , FDone(std::move(done))
{
    FProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess->setInputChannelMode(QProcess::ForwardedInputChannel);
    QObject::connect(FProcess.get(), &QProcess::finished, FProcess.get(),
        [this](int exitCode, QProcess::ExitStatus status) {
            finish(status == QProcess::NormalExit ? std::optional<int>(exitCode) : std::nullopt);
        });
    QObject::connect(
        FProcess.get(), &QProcess::errorOccurred, FProcess.get(), [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finish(std::nullopt);
        });
    FTimer->setSingleShot(true);
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] { finish(std::nullopt); });
    FTimer->start(std::max(timeoutMs, 0));
    FProcess->start(program, arguments);
}

AsyncProgram::~AsyncProgram()
{
    FFinished = true;
    FTimer->stop();
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->disconnect();
        FProcess->kill();
        FProcess->waitForFinished(1000);
    }
}

void AsyncProgram::finish(std::optional<int> code)
{
    if (FFinished)
        return;
    FFinished = true;
    FTimer->stop();
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->kill();
        FProcess->waitForFinished(1000);
    }
    if (FDone)
        FDone(code);
}

std::optional<int> RunProgramInLoop(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QEventLoop loop;
    std::optional<int> result;
    AsyncProgram started(program, arguments, timeoutMs, [&](std::optional<int> code) {
        result = code;
        loop.quit();
    });
    if (!started.finished())
        loop.exec(QEventLoop::AllEvents);
    return result;
}

namespace {

int watchedRunning = 0;

// Looks from the event loop whether a watched program has ended, first soon, then less and less
// often, and reaps it once it has. Owned by the application object until then.
class ProgramWatch final : public QObject {
public:
    ProgramWatch(pid_t pid, std::function<void(ProgramEnd)> ended)
        : QObject(QCoreApplication::instance())
        , FPid(pid)
        , FEnded(std::move(ended))
    {
        ++watchedRunning;
        FTimer.setSingleShot(true);
        connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
        FTimer.start(FIntervalMs);
    }
    ~ProgramWatch() override
    {
        if (FPid > 0)
            --watchedRunning;
    }

private:
    static constexpr int kFirstIntervalMs = 20;
    static constexpr int kLongestIntervalMs = 1000;

    void Look()
    {
        int status = 0;
        pid_t got = 0;
        do
            got = ::waitpid(FPid, &status, WNOHANG);
        while (got < 0 && errno == EINTR);
        if (got == 0) {
            FIntervalMs = std::min(FIntervalMs * 2, kLongestIntervalMs);
            FTimer.start(FIntervalMs);
            return;
        }
        // Reaped now (or, should another have reaped it, gone without a status to tell).
        ProgramEnd end;
        if (got == FPid && WIFEXITED(status))
            end.exitCode = WEXITSTATUS(status);
        else
            end.how = ProgramEnd::How::Crashed;
        FPid = 0;
        --watchedRunning;
        // `ended` may run a modal box: the watch is no longer needed by then.
        auto ended = std::move(FEnded);
        deleteLater();
        if (ended)
            ended(end);
    }

    pid_t FPid;
    std::function<void(ProgramEnd)> FEnded;
    QTimer FTimer;
    int FIntervalMs = kFirstIntervalMs;
};

} // namespace

bool StartWatchedProgram(
    const QString& program, const QStringList& arguments, std::function<void(ProgramEnd)> ended)
{
    if (!QCoreApplication::instance())
        return false;
    const ArgumentVector argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A session of its own, no signal blocked and every handler back to its default: the program
    // outlives us as any program the desktop starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv.data()[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    new ProgramWatch(pid, std::move(ended));
    return true;
}

int WatchedProgramsRunning()
{
    return watchedRunning;
}

namespace {

int terminateSignalPipe[2] = {-1, -1};

void onTerminateSignal(int)
{
    const char byte = 1;
    (void)!::write(terminateSignalPipe[1], &byte, 1);
}

} // namespace

bool CatchTerminateSignals()
{
    if (terminateSignalPipe[0] >= 0)
        return true;
    if (::pipe2(terminateSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

bool QuitOnTerminateSignals()
{
    static bool listening = false;
    if (listening)
        return true;
    if (!CatchTerminateSignals())
        return false;
    listening = true;
    // A signal caught before this point left its byte in the pipe: the notifier reports it as
    // soon as the loop runs.
    auto* notifier
        = new QSocketNotifier(terminateSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char bytes[16];
        while (::read(terminateSignalPipe[0], bytes, sizeof(bytes)) > 0) { }
        QCoreApplication::exit(0);
        // A loop that starts later (the main loop, when the signal came while a window opened
        // before it ran a modal box) ends as soon as it runs.
        auto* again = new QTimer(notifier);
        QObject::connect(again, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        again->start(20);
    });
    return true;
}

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace platform
