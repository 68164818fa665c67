// TUpdateService: the update check of one application code (check mode) and, in the
// resident mode, the worker's pass over every registered application.
#pragma once

#include "uCfgInfo.h"
#include "uHttpService.h"
#include "uRegistry.h"
#include "uUpdaterSettings.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace updater {

// Exit codes of the check mode.
enum TCheckResult { crCurrent = 0, crNewer = 1, crFailed = 2 };

// The user's answer to an install notice; Stopped when the program ends before one came.
enum class TAnswer { Install, Decline, Stopped };

// Shows the install notice for a verified installer and blocks the calling (worker)
// thread until the user answers. Implemented by the notice window and by tests.
class IInstallPresenter {
public:
    virtual ~IInstallPresenter() = default;
    virtual TAnswer Ask(const TCfgInfoView& info) = 0;
};

// Starts a verified installer; false when it could not be started.
class IInstallerLauncher {
public:
    virtual ~IInstallerLauncher() = default;
    virtual bool Start(const QString& file, const QStringList& arguments) = 0;
};

// The real launcher: an argument vector, no shell, the process detached.
class TProcessLauncher final : public IInstallerLauncher {
public:
    bool Start(const QString& file, const QStringList& arguments) override;
};

class TUpdateService {
public:
    // A service for application word `appName` over the settings store `registry`.
    // `programPath` is the program started for the resident mode.
    TUpdateService(const QString& appName, platform::Registry registry, const QString& programPath);
    ~TUpdateService();

    // Registers the document tool when it lies beside `programPath`: they are built and installed
    // together, so its installed version is this program's own. The "Version" of its code is
    // written into the user's scope when it differs, as a setup program would write it, so that
    // an installation checks from its first start and after every upgrade.
    void RegisterInstalledApp();

    // The check mode for `code`: logs "CheckUpdate <code>", deletes the code's "Cancel",
    // downloads the manifest and compares versions. Returns crCurrent, crNewer (after
    // starting the resident program when the settings allow) or crFailed (reason logged).
    // Ends within the settings' check deadline.
    int CheckUpdate(const QString& code);

    // Downloads and loads the manifest of the current code from the built-in address, else
    // from "ConfigFmt"; logs each try. False when both fail ("DownloadConfig Fail" is the
    // caller's to log).
    bool DownloadConfig();

    // Resident mode: starts the worker thread, which waits FirstWaitMs, runs a pass, and
    // then runs one pass every PassIntervalMs. Both objects must outlive Stop().
    void Run(IInstallPresenter& presenter, IInstallerLauncher& launcher);
    // Ends the worker: a running transfer is aborted and a pending wait ends. Returns when
    // the worker has ended (at once when it never ran).
    void Stop();
    // One pass over every registered application code (sorted): manifest, "Cancel",
    // version, old installers, download and verification, then the user's answer.
    void CheckAll(IInstallPresenter& presenter, IInstallerLauncher& launcher);
    // Gets the installer of the current code and manifest into FFileName: reuses a verified
    // earlier file, else downloads "<file>.part", verifies it (one more download when that
    // fails), and only then renames it and makes it executable. False on failure (logged;
    // no unverified file is left).
    bool DownloadSetup();
    // Checks FFileName once more and starts it with the installer arguments. Logs "Install".
    bool Install(IInstallerLauncher& launcher);
    // Records the declined version as "Cancel" of the current code's key (only when the key
    // exists). Logs "Cancel".
    void Cancel();
    // The installer file of the current code for `version`: folder + "<code>_<version>.exe".
    QString InstallerFile(const QString& version) const;
    const QString& FileName() const { return FFileName; }

    const TCfgInfo& VerInfo() const { return FCfgInfo; }
    // True when the manifest held came over verified TLS.
    bool ConfigSecure() const { return FConfigSecure; }
    const TUpdaterSettings& Settings() const { return FSettings; }
    const QString& AppName() const { return FAppName; }
    const QString& RegMainKey() const { return FRegMainKey; }
    platform::Registry& Registry() { return FRegistry; }
    THttpService& Http() { return *FHttp; }
    void SetAppCode(const QString& code) { FAppCode = code; }
    const QString& AppCode() const { return FAppCode; }
    // The address for the current code from a format with exactly one "%s" (the code is
    // percent-encoded and put in literally); empty when the format is unusable.
    QString FormatConfigUrl(const QString& format) const;
    void Log(const QString& message) const;

protected:
    std::unique_ptr<THttpService> NewHttp(bool resume) const;
    bool TryDownloadConfig(const QString& format);
    // The whole chain authenticated and every check of the manifest passed; logs why not.
    bool Verify(const QString& file) const;
    bool DownloadAndVerify(const QString& partFile);
    void DeleteOldInstallers(const QString& code) const;
    void Worker(IInstallPresenter& presenter, IInstallerLauncher& launcher);

    QString FAppName;
    QString FRegMainKey;
    QString FProgramPath;
    platform::Registry FRegistry;
    TUpdaterSettings FSettings;
    THttpSettings FHttpSettings;
    TCfgInfo FCfgInfo;
    bool FConfigSecure = false;
    std::unique_ptr<THttpService> FHttp;
    QString FAppCode;
    QString FFileName;
    std::atomic<bool> FStop {false};
    std::mutex FWakeMutex;
    std::condition_variable FImmediate;
    std::thread FWorker;
};

} // namespace updater
