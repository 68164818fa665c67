// Program modes of the update assistant.
#include "uRenvane.h"

#include "uSingleInstance.h"
#include "uUpdateService.h"
#include "uUtils.h"

#include "uFonts.h"
#include "uFormQuery.h"
#include "uProcess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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
            // The predicate is tested before sleeping and after each wake-up, so neither an early
            // finish nor a spurious wake-up is taken for a timeout. With a deadline of 60000 ms
            // the process ends after 62000 ms.
            if (!done_cv_.wait_for(
                    lock, std::chrono::milliseconds(deadlineMs + 2000), [this] { return done_; })) {
                WriteLog(appWord, QStringLiteral("检查超时"));
                // _Exit runs no destructors, so a stuck check cannot hold up the exit; the log
                // line has to be written before it.
                std::_Exit(crFailed);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            // Setting done_ under the mutex keeps the change from falling between the thread's
            // test and its sleep, where the notification would be lost.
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
    // Declared last so that the mutex, the condition variable and done_ exist before the thread
    // starts to use them.
    std::thread thread_;
};

} // namespace

std::optional<int> AnswerOption(const QString& argument)
{
    if (!argument.startsWith(u'-') || argument.size() < 2)
        return std::nullopt;
    const QString usage = QStringLiteral(
        "用法：Renvane [应用代码]\n"
        "  Renvane <应用代码>  检查该应用是否有新版本，然后结束；退出码0：已是最新版本，1：有新版本，"
        "2：检查失败\n"
        "  Renvane             常驻运行：定期检查已登记的应用，下载并校验新版本的安装程序后提示安装\n"
        "  Renvane --help      显示本说明\n");
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
        std::fputs(usage.toUtf8().constData(), stdout);
        return 0;
    }
    std::fputs(QStringLiteral("Renvane：未知的选项“%1”\n").arg(argument).toUtf8().constData(), stderr);
    std::fputs(usage.toUtf8().constData(), stderr);
    return crFailed;
}

int RunCheckMode(const QString& programPath, const QString& code)
{
    const QString word = ReadAppWord(programPath);
    TUpdateService service(word, platform::Registry(), programPath);
    service.RegisterInstalledApp();
    // Declared after service, so it is destroyed first and the countdown is cancelled once
    // CheckUpdate has returned.
    Watchdog watchdog(word, service.Settings().CheckDeadlineMs);
    return service.CheckUpdate(code);
}

namespace {

// Runs verified installers without asking (managed machines: the "UnattendedInstall" setting).
class TUnattended final : public IInstallPresenter {
public:
    TAnswer Ask(const TCfgInfoView&) override { return TAnswer::Install; }
};

} // namespace

int RunResidentMode(int& argc, char** argv)
{
    const QString programPath = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString word = ReadAppWord(programPath);
    // One of the three variables is enough. They are tested before QApplication is made, because
    // Qt aborts the process when it finds no usable display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        WriteLog(word, QStringLiteral("没有可用的显示，常驻模式结束。"));
        return crFailed;
    }
    // A SIGTERM from here on ends the resident as after a normal close, even one that comes
    // while the application object is still being made.
    if (!platform::CatchTerminateSignals())
        return crFailed;
    // Held until this function returns. Check mode may start the program again while a resident
    // runs; that second copy ends here with 0, which is not a failure.
    const auto instance = platform::NamedLock::acquire(word + QStringLiteral("-Updater"));
    if (!instance)
        return 0;
    QApplication app(argc, argv);
    platform::gui::InstallFontSubstitutions();
    // Closing a notice must not end the event loop, as later passes still need it.
    app.setQuitOnLastWindowClosed(false);
    if (!platform::QuitOnTerminateSignals())
        return crFailed;

    WriteLog(word, QStringLiteral("Resident"));
    TUpdateService service(word, platform::Registry(), programPath);
    service.RegisterInstalledApp();
    TNoticePresenter notice(service.Settings().NoticeAnimationMs);
    TUnattended unattended;
    TProcessLauncher launcher;
    IInstallPresenter& presenter
        = service.Settings().UnattendedInstall ? static_cast<IInstallPresenter&>(unattended) : notice;
    service.Run(presenter, launcher);
    app.exec();
    // The worker may be blocked in Ask, and Stop joins it, so the notice has to be shut down
    // first.
    notice.Shutdown();
    // The worker uses the presenter and launcher by reference, and both are destroyed before
    // service, so it must end here and not in the service's destructor.
    service.Stop();
    WriteLog(word, QStringLiteral("Exit"));
    return 0;
}

} // namespace updater
