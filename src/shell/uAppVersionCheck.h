// The update check of the document tool: the update assistant Renvane, beside the program,
// runs with the application code "Tenvora" and answers by its exit code (0 current, 1 a newer
// version exists, anything else the check failed). The check's state lives here, apart from
// the main window, which asks it through these operations.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {
class AsyncProgram;
class Registry;
} // namespace platform

// How long a check may wait for the update assistant, from the settings store under
// "\SOFTWARE\Keltostar\Tenvora\Update": "SyncTimeoutMs" (the about box and the install
// question, default 120 s) and "BackgroundTimeoutMs" (the check at start, default 600 s).
struct TAppVersionCheckSettings {
    int SyncTimeoutMs = 120000;
    int BackgroundTimeoutMs = 600000;
};
TAppVersionCheckSettings ReadAppVersionCheckSettings(const platform::Registry& registry);

class TAppVersionCheck {
public:
    static constexpr int NewVersionCode = 1;

    // `updaterFileName` empty: GetUpdaterFileName(). A synchronous check waits at most
    // `syncTimeoutMs` with the event loop running; a background one at most `backgroundTimeoutMs`.
    explicit TAppVersionCheck(QString updaterFileName = {},
        int syncTimeoutMs = TAppVersionCheckSettings().SyncTimeoutMs,
        int backgroundTimeoutMs = TAppVersionCheckSettings().BackgroundTimeoutMs);
    // A background check still running is killed; its result is dropped.
    ~TAppVersionCheck();
    TAppVersionCheck(const TAppVersionCheck&) = delete;
    TAppVersionCheck& operator=(const TAppVersionCheck&) = delete;

    // "Renvane" in the folder of the running program.
    static QString GetUpdaterFileName();
    const QString& UpdaterFileName() const { return FUpdaterFileName; }

    // Update checks allowed (`supportCheckVersion`) and the update assistant is there.
    bool CanCheckAppVersion(bool supportCheckVersion) const;
    // Starts the background check once per run; its exit code is stored on the main thread.
    void StartCheckAppVersion();
    bool AppVersionCheckStarted() const { return FAppVersionCheckStarted; }
    bool CheckRunning() const;

    // Runs the update assistant now and waits (events keep flowing). True when an exit code
    // could be read; it is then in `code`.
    bool CheckAppVersion(int& code);
    // The stored 1 when a newer version is known; otherwise a synchronous check, whose code is
    // stored and returned when it produced one, else the stored status (0 before any).
    uint32_t GetAppVersionCheckStatus();
    bool HasNewAppVersion() const { return FAppVersionCheckStatus == NewVersionCode; }
    bool AppVersionChecked() const { return FAppVersionChecked; }
    uint32_t AppVersionCheckStatus() const { return FAppVersionCheckStatus; }

    // Asked by every export: true to go on. With a newer version known it asks "当前软件已有
    // 新版本可用，是否先安装新版本？"; Yes answers false (the export stops).
    bool ConfirmInstallNewVersion();

private:
    void StoreResult(std::optional<int> code);

    QString FUpdaterFileName;
    int FSyncTimeoutMs;
    int FBackgroundTimeoutMs;
    bool FAppVersionChecked = false;
    uint32_t FAppVersionCheckStatus = 0;
    bool FAppVersionCheckStarted = false;
    std::unique_ptr<platform::AsyncProgram> FCheckAppVersionThread;
};
