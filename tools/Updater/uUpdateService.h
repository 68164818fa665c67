// TUpdateService: the update check of one application code (check mode) and, in the
// resident mode, the worker's pass over every registered application.
#pragma once

#include "uCfgInfo.h"
#include "uHttpService.h"
#include "uRegistry.h"
#include "uUpdaterSettings.h"

#include <QString>
#include <memory>

namespace updater {

// Exit codes of the check mode.
enum TCheckResult { crCurrent = 0, crNewer = 1, crFailed = 2 };

class TUpdateService {
public:
    // A service for application word `appName` over the settings store `registry`.
    // `programPath` is the program started for the resident mode.
    TUpdateService(const QString& appName, platform::Registry registry, const QString& programPath);
    ~TUpdateService();

    // The check mode for `code`: logs "CheckUpdate <code>", deletes the code's "Cancel",
    // downloads the manifest and compares versions. Returns crCurrent, crNewer (after
    // starting the resident program when the settings allow) or crFailed (reason logged).
    // Ends within the settings' check deadline.
    int CheckUpdate(const QString& code);

    // Downloads and loads the manifest of the current code from the built-in address, else
    // from "ConfigFmt"; logs each try. False when both fail ("DownloadConfig Fail" is the
    // caller's to log).
    bool DownloadConfig();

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
};

} // namespace updater
