// Named mutexes and single-instance flags as lock files (flock) in the user's run-time
// folder. The holder's process id is written into the file so a person (or a test) can
// see who holds it. The lock ends with the process, however it ends.
#pragma once

#include <QString>
#include <memory>

namespace platform {

class NamedLock {
public:
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock `name` (a plain name: "/" and "\" are replaced), waiting up to
    // `waitMs` milliseconds (0: try once). Returns null when another process holds it or
    // the file cannot be made.
    static std::unique_ptr<NamedLock> acquire(const QString& name, int waitMs = 0);
    // Path of the lock file of `name`.
    static QString lockPath(const QString& name);

private:
    explicit NamedLock(int fd)
        : fd_(fd)
    {
    }
    int fd_;
};

} // namespace platform
