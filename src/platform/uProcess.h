// Starting other programs: always with an argument vector (never through a shell) and,
// where the caller waits, with a time-out.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTimer;

namespace platform {

// What a start gives back; `pid` is 0 when the start failed.
struct ProcessInfo {
    qint64 pid = 0;
};

// Starts `program` with `arguments`, detached from the caller (it outlives it and leaves
// no zombie), with the caller's environment and current folder and no inherited
// descriptors besides the standard ones. Does not wait.
ProcessInfo StartProgram(const QString& program, const QStringList& arguments);

// True while the process `pid` (as StartProgram answered it) still runs; false for 0.
bool ProcessRunning(qint64 pid);

// Runs `program` and waits up to `timeoutMs` for it to end. Returns its exit code, or
// nullopt when it could not start, crashed, or ran out of time (it is then killed).
std::optional<int> RunProgram(const QString& program, const QStringList& arguments, int timeoutMs);

// A program started without waiting: its exit code arrives later through the event loop.
// `done` runs once, with the exit code, or nullopt when the program could not start, crashed
// or outran `timeoutMs` (it is then killed). Destroying the object before that kills the
// process and releases it; `done` is then not called.
class AsyncProgram {
public:
    using Done = std::function<void(std::optional<int>)>;

    AsyncProgram(const QString& program, const QStringList& arguments, int timeoutMs, Done done);
    ~AsyncProgram();
    AsyncProgram(const AsyncProgram&) = delete;
    AsyncProgram& operator=(const AsyncProgram&) = delete;

    bool finished() const { return FFinished; }

private:
    void finish(std::optional<int> code);

    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<QTimer> FTimer;
    Done FDone;
    bool FFinished = false;
};

// From now on SIGTERM and SIGINT end the application's event loops with code 0 in place of
// killing the process, so that main returns and tears down as after a normal close; no window
// is asked whether it may close, and a loop started after the signal ends too. The handler only writes a byte
// into a pipe; a notifier on its other end ends the loops. False when the pipe could not be made. Call with
// the application object made.
bool QuitOnTerminateSignals();

// Catches SIGTERM and SIGINT from now on without acting on them yet: a program that must not be
// killed before its application object exists (it holds a lock, writes a log) calls this first;
// QuitOnTerminateSignals later ends its loops for a signal caught in between as well. False when
// the pipe could not be made.
bool CatchTerminateSignals();

// Runs `program` and keeps the caller's event loop running (timers fire, windows repaint)
// until it ends or `timeoutMs` passes. The exit code, or nullopt as for AsyncProgram.
std::optional<int> RunProgramInLoop(const QString& program, const QStringList& arguments, int timeoutMs);

// How a program started by StartWatchedProgram ended.
struct ProgramEnd {
    enum class How { Exited, Crashed };
    How how = How::Exited;
    int exitCode = 0; // for How::Exited
};

// Starts `program` (searched on the PATH when it holds no "/") with `arguments`, in a session of
// its own, with an empty standard input, its output going where ours goes and no other descriptor
// of ours, and returns at once: false when it could not start. Its end is read whenever it comes,
// through the calling thread's event loop (a timer looks, less and less often, at most a second
// apart), and `ended` then runs once. Nothing waits for it and nothing ends it: a program still
// running when the application object goes runs on by itself, and `ended` is not called. Needs
// the application object.
bool StartWatchedProgram(
    const QString& program, const QStringList& arguments, std::function<void(ProgramEnd)> ended);
// The programs StartWatchedProgram started whose end has not been read yet.
int WatchedProgramsRunning();

// The processors this process may run on (its affinity, which taskset or a container narrows),
// at least 1: work split over more threads than this only adds switching.
int UsableCores();

} // namespace platform
