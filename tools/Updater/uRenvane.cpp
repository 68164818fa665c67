// Program modes of the update assistant.
#include "uRenvane.h"

#include "uSingleInstance.h"
#include "uUpdateService.h"
#include "uUtils.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace updater {

namespace {

// Ends the process with crFailed when the check overruns its deadline by a margin; the
// download service already stops at the deadline, this guards everything else.
class Watchdog {
public:
    Watchdog(const QString& appWord, int deadlineMs)
        : thread_([this, appWord, deadlineMs] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(
                    lock, std::chrono::milliseconds(deadlineMs + 2000), [this] { return done_; })) {
                WriteLog(appWord, QStringLiteral("检查超时"));
                std::_Exit(crFailed);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace

int RunCheckMode(const QString& programPath, const QString& code)
{
    const QString word = ReadAppWord(programPath);
    TUpdateService service(word, platform::Registry(), programPath);
    Watchdog watchdog(word, service.Settings().CheckDeadlineMs);
    return service.CheckUpdate(code);
}

int RunResidentMode(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString word = ReadAppWord(QCoreApplication::applicationFilePath());
    const auto instance = platform::NamedLock::acquire(word + QStringLiteral("-Updater"));
    if (!instance)
        return 0;
    WriteLog(word, QStringLiteral("Resident"));
    return 0;
}

} // namespace updater
