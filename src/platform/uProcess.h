// Starting other programs: always with an argument vector (never through a shell) and,
// where the caller waits, with a time-out.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// What a start gives back; `pid` is 0 when the start failed.
struct ProcessInfo {
    qint64 pid = 0;
};

// Starts `program` with `arguments`, detached from the caller (it outlives it and leaves
// no zombie), with the caller's environment and current folder and no inherited
// descriptors besides the standard ones. Does not wait.
ProcessInfo StartProgram(const QString& program, const QStringList& arguments);

// Runs `program` and waits up to `timeoutMs` for it to end. Returns its exit code, or
// nullopt when it could not start, crashed, or ran out of time (it is then killed).
std::optional<int> RunProgram(const QString& program, const QStringList& arguments, int timeoutMs);

} // namespace platform
