// The check mode and the manifest download with its fallback address.
#include "uUpdateService.h"

#include "uProcess.h"
#include "uUtils.h"

#include <QUrl>

namespace updater {

TUpdateService::TUpdateService(
    const QString& appName, platform::Registry registry, const QString& programPath)
    : FAppName(appName)
    , FRegMainKey(QStringLiteral("\\SOFTWARE\\%1\\Updater\\").arg(appName))
    , FProgramPath(programPath)
    , FRegistry(std::move(registry))
    , FSettings(TUpdaterSettings::Load(FRegistry, FRegMainKey))
    , FHttpSettings(FSettings.HttpSettings(FRegistry))
{
    FHttp = NewHttp(true);
}

TUpdateService::~TUpdateService() = default;

std::unique_ptr<THttpService> TUpdateService::NewHttp(bool resume) const
{
    auto http = std::make_unique<THttpService>(FHttpSettings);
    http->SetResume(resume);
    return http;
}

void TUpdateService::Log(const QString& message) const
{
    WriteLog(FAppName, message);
}

QString TUpdateService::FormatConfigUrl(const QString& format) const
{
    if (format.count(QLatin1String("%s")) != 1)
        return {};
    QString url = format;
    url.replace(QLatin1String("%s"), QString::fromLatin1(QUrl::toPercentEncoding(FAppCode)));
    return url;
}

bool TUpdateService::TryDownloadConfig(const QString& format)
{
    const QString url = FormatConfigUrl(format);
    if (url.isEmpty()) {
        Log(QStringLiteral("配置地址无效：%1").arg(RedactUrl(format)));
        return false;
    }
    try {
        QByteArray data;
        FHttp->DownLoad(url, data, -1);
        Log(RedactUrl(url));
        Log(QStringLiteral("配置下载成功"));
        FCfgInfo.Load(data);
        FHttp->CheckedUrl(FCfgInfo.DownloadUrl());
        FConfigSecure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
        return true;
    } catch (const Exception& error) {
        Log(RedactUrl(url));
        Log(error.Message());
        return false;
    }
}

bool TUpdateService::DownloadConfig()
{
    if (TryDownloadConfig(FSettings.ConfigUrl))
        return true;
    // The fallback runs on a fresh service without resume, which stays in use.
    FHttp = NewHttp(false);
    const std::optional<QString> format = FRegistry.readString(FRegMainKey, QStringLiteral("ConfigFmt"));
    return format && TryDownloadConfig(*format);
}

int TUpdateService::CheckUpdate(const QString& code)
{
    FAppCode = code;
    Log(QStringLiteral("CheckUpdate ") + code);
    FHttpSettings.Deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.CheckDeadlineMs);
    FHttp = NewHttp(true);
    try {
        if (!IsPlainName(code))
            throw Exception(QStringLiteral("应用代码无效：%1").arg(code));
        const QString key = FRegMainKey + code;
        if (!FRegistry.keyExists(key))
            throw Exception(key);
        const QString installed = FRegistry.readString(key, QStringLiteral("Version")).value_or(QString());
        // A check from the application makes a declined version eligible again.
        if (!FRegistry.deleteValue(key, QStringLiteral("Cancel")))
            Log(QStringLiteral("无法写入设置：%1").arg(FRegistry.userFile()));
        if (!DownloadConfig())
            throw Exception(QStringLiteral("DownloadConfig Fail"));
        if (CompareVersion(FCfgInfo.VerNum(), installed) <= 0)
            return crCurrent;
        if (FSettings.StartResident)
            platform::StartProgram(FProgramPath, {});
        return crNewer;
    } catch (const Exception& error) {
        Log(error.Message());
        return crFailed;
    }
}

} // namespace updater
