// What a piece of work cost the test's own process: its wall time and how far the resident memory
// grew above what it was when the work began. Shared by the common and shell tests that bound the
// reading of hostile files.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

struct TWorkCost {
    double Seconds = 0;
    double PeakGrowthMb = 0;
};

// Resident memory now, in MB, from /proc/self/statm; 0 where it cannot be read.
inline double ResidentMbNow()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The peak resident memory since the kernel's mark was last reset (VmHWM), in MB; the process's
// lifetime peak where the kernel keeps no such mark.
inline double PeakResidentMbNow()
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

// Runs `work` with the kernel's peak mark set back to the memory resident now (where the kernel
// allows it), so that the growth is that of this work alone.
inline TWorkCost CostOfWork(const std::function<void()>& work)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const double resident = ResidentMbNow();
    QElapsedTimer timer;
    timer.start();
    work();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return {seconds, PeakResidentMbNow() - resident};
}
