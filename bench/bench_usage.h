// What a timed piece of work cost the process beside its wall time: CPU time of all threads and
// of the calling thread, write system calls and peak resident memory, read from the kernel's own
// accounts so that a benchmark can report them with little cost of its own. And the work a user
// meets once per start (the first open, the first save), timed in a process of its own.
#pragma once

#include "../tests/common/cost_test_helpers.h"

#include <QFile>
#include <QList>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench_usage {

// CPU time (user and system) of every thread of the process so far, in seconds.
inline double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread so far, in seconds.
inline double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Write system calls of the process so far (write, pwrite and their vector forms, every thread),
// from /proc/self/io; -1 where the kernel does not keep the count.
inline int64_t WriteCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The resident memory now, its peak since the mark was last reset, and the reset, in MB.
using costtest::PeakResidentMb;
using costtest::ResetPeakResident;
using costtest::ResidentMb;

// The cost of the work between construction and Stop(): wall time, CPU of all threads, CPU of
// the thread that made it, write calls, and, when `trackPeak`, the resident memory's growth to
// its peak.
class TUsage {
public:
    explicit TUsage(bool trackPeak = false)
        : FTrackPeak(trackPeak && ResetPeakResident())
        , FResident(FTrackPeak ? ResidentMb() : 0)
        , FWrites(WriteCalls())
        , FThreadCpu(ThreadCpuSeconds())
        , FProcessCpu(ProcessCpuSeconds())
        , FStart(std::chrono::steady_clock::now())
    {
    }

    void Stop()
    {
        Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        ProcessCpu = ProcessCpuSeconds() - FProcessCpu;
        ThreadCpu = ThreadCpuSeconds() - FThreadCpu;
        const int64_t writes = WriteCalls();
        Writes = writes < 0 || FWrites < 0 ? -1 : writes - FWrites;
        if (FTrackPeak) {
            PeakMb = PeakResidentMb();
            PeakGrowthMb = PeakMb - FResident;
        }
    }

    // Adds "<prefix>cpu_s" (every thread), "<prefix>main_cpu_s", "<prefix>write_calls" and, with
    // the peak tracked, "<prefix>peak_rss_mb" and "<prefix>peak_growth_mb" to the counters.
    void Report(benchmark::State& state, const std::string& prefix = {}) const
    {
        state.counters[prefix + "cpu_s"] = ProcessCpu;
        state.counters[prefix + "main_cpu_s"] = ThreadCpu;
        state.counters[prefix + "write_calls"] = double(Writes);
        if (FTrackPeak) {
            state.counters[prefix + "peak_rss_mb"] = PeakMb;
            state.counters[prefix + "peak_growth_mb"] = PeakGrowthMb;
        }
    }

    double Wall = 0;
    double ProcessCpu = 0;
    double ThreadCpu = 0;
    int64_t Writes = 0;
    double PeakMb = 0;
    double PeakGrowthMb = 0;

private:
    bool FTrackPeak;
    double FResident;
    int64_t FWrites;
    double FThreadCpu;
    double FProcessCpu;
    std::chrono::steady_clock::time_point FStart;
};

// ---- Fresh processes
// A benchmark of what a user meets once per start runs each repetition in a fresh process: this
// benchmark program started again for one child benchmark, which is registered only in such a
// child, does the untimed preparation and the timed work once and hands its figures back in a
// file of "name value" lines. The child inherits the environment and the processors it may run on.

// The variable that names the child's figures file.
inline constexpr const char* kFreshFiguresVar = "TENVORA_BENCH_FRESH_FIGURES";

// Whether this process is a child started by RunFresh.
inline bool InFreshChild()
{
    return std::getenv(kFreshFiguresVar) != nullptr;
}

// In a child: hands `figures` to the parent.
inline void ReportToParent(const std::map<std::string, double>& figures)
{
    QFile out(QString::fromLocal8Bit(std::getenv(kFreshFiguresVar)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const auto& [name, value] : figures)
        out.write((name + ' ' + std::to_string(value) + '\n').c_str());
}

// Runs the child benchmark `name` in a fresh process of this program, with `env` ("NAME=value")
// added to the environment; answers its figures, empty when it reported none (its errors go to
// standard error, its report nowhere).
inline std::map<std::string, double> RunFresh(
    const std::string& name, const std::vector<std::string>& env = {})
{
    char figuresPath[] = "/tmp/tenvora-bench-figures-XXXXXX";
    const int fd = mkstemp(figuresPath);
    if (fd < 0)
        return {};
    close(fd);
    std::vector<std::string> variables {std::string(kFreshFiguresVar) + '=' + figuresPath};
    variables.insert(variables.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    for (char** each = environ; *each; ++each)
        envp.push_back(*each);
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--benchmark_filter=^" + name + "(/|$)";
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::map<std::string, double> figures;
    QFile in(QString::fromLocal8Bit(figuresPath));
    if (status == 0 && in.open(QIODevice::ReadOnly))
        for (const QByteArray& line : in.readAll().split('\n'))
            if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
                figures[parts[0].toStdString()] = parts[1].toDouble();
    in.remove();
    return figures;
}

} // namespace bench_usage
