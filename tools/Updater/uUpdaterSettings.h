// Settings of the update assistant, read from the values of its own registry key
// ("\SOFTWARE\<word>\Updater\"), each with the built-in default used when it is missing
// or out of range. Every time-out, pause and count is here so tests can shrink them.
#pragma once

#include "uHttpService.h"

#include <QString>

namespace platform {
class Registry;
}

namespace updater {

struct TUpdaterSettings {
    QString ConfigUrl
        = QStringLiteral("https://update.keltostar.cn/%s.xml"); // "ConfigUrl": built-in manifest address
    bool AllowHttp = false; // "AllowHttp": 1 accepts plain http addresses
    QString CaBundle; // "CaBundle": PEM file of extra trusted CA certificates
    int CheckDeadlineMs = 60000; // "CheckDeadlineMs": the whole check mode
    int ConnectTimeoutMs = 20000; // "ConnectTimeoutMs"
    int ReadTimeoutMs = 20000; // "ReadTimeoutMs"
    int RetryPauseMs = 3000; // "RetryPauseMs"
    int RetryLimit = 20; // "RetryLimit"
    int ResumePauseMs = 100; // "ResumePauseMs"
    int MaxRedirects = 5; // "MaxRedirects"
    int64_t MaxDownloadBytes = int64_t(4) << 30; // "MaxDownloadBytes"
    bool StartResident = true; // "StartResident": check mode starts the resident when newer
    int FirstWaitMs = 60000; // "FirstWaitMs": resident, before the first pass
    int PassIntervalMs = 14400000; // "PassIntervalMs": resident, between passes
    QString InstallerArgs = QStringLiteral("/u"); // "InstallerArgs": blank-separated
    int NoticeAnimationMs = 500; // "NoticeAnimationMs": the notice's slide
    bool UnattendedInstall = false; // "UnattendedInstall": 1 starts verified installers without asking
    QString PublicKey; // "PublicKey": base64 Ed25519 key; set: installers need a "Signature"

    // Reads the settings under `mainKey`.
    static TUpdaterSettings Load(const platform::Registry& registry, const QString& mainKey);
    // Download settings made from these (proxy from the store, no deadline).
    THttpSettings HttpSettings(const platform::Registry& registry) const;
};

} // namespace updater
