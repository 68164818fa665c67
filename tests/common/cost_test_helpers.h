// What a piece of work cost the process: its wall time and how far the resident memory grew above
// what it was when the work began, from the kernel's own accounts. Shared by the common and shell
// tests that bound the reading of hostile files, and by the benchmarks' usage counters.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace costtest {

// The resident memory now (not the peak), in MB; 0 when it cannot be read.
inline double ResidentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The peak resident memory of the process, in MB, since the last ResetPeakResident(); from
// /proc/self/status (VmHWM), or the process's lifetime peak where the kernel keeps no such mark.
inline double PeakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Sets the kernel's peak resident mark back to the resident memory now; false where it may not.
inline bool ResetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

struct TWorkCost {
    double Seconds = 0;
    double PeakGrowthMb = 0;
};

// Runs `work` with the kernel's peak mark set back to the memory resident now (where the kernel
// allows it), so that the growth is that of this work alone.
inline TWorkCost CostOfWork(const std::function<void()>& work)
{
    ResetPeakResident();
    const double resident = ResidentMb();
    QElapsedTimer timer;
    timer.start();
    work();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return {seconds, PeakResidentMb() - resident};
}

} // namespace costtest
