// The check mode and the manifest download with its fallback address.
#include "uUpdateService.h"

#include "uAppVersion.h"
#include "uProcess.h"
#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace updater {

// Finds newer versions of registered applications through a manifest, then fetches, verifies and
// starts their installers. CheckUpdate handles a single code and only answers whether a newer
// version exists. Run starts a worker thread that waits and calls CheckAll, which takes a code
// through DownloadConfig, the version test, DownloadSetup, the presenter's answer and Install or
// Cancel. These steps share FAppCode, FCfgInfo, FConfigSecure and FFileName, so they must run in
// that order, one code at a time. FStop ends the worker's wait as well as a running transfer.
TUpdateService::TUpdateService(
    const QString& appName, platform::Registry registry, const QString& programPath)
    : FAppName(appName)
    , FRegMainKey(QStringLiteral("\\SOFTWARE\\%1\\Updater\\").arg(appName))
    , FProgramPath(programPath)
    , FRegistry(std::move(registry))
    , FSettings(TUpdaterSettings::Load(FRegistry, FRegMainKey))
    , FHttpSettings(FSettings.HttpSettings(FRegistry))
{
    // NewHttp passes on a copy of these settings, so the pointer has to be set first; services
    // made later then watch the same FStop.
    FHttpSettings.StopFlag = &FStop;
    FHttp = NewHttp(true);
}

TUpdateService::~TUpdateService()
{
    Stop();
}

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
    // The code is put in by text replacement, not as a printf format, so other percent signs stay
    // as they are: "x/%s.xml" with the code "a b" becomes "x/a%20b.xml".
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
        // Called only for its exception: a manifest whose installer address is refused counts as a
        // failed try. FConfigSecure changes only after this has passed.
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

void TUpdateService::RegisterInstalledApp()
{
    const QString code = QString::fromUtf16(platform::AppCode);
    if (!QFileInfo(QFileInfo(FProgramPath).dir().filePath(code)).isExecutable())
        return;
    const QString key = FRegMainKey + code;
    const QString version = platform::AppVersion();
    if (FRegistry.readString(key, QStringLiteral("Version")) != version
        && !FRegistry.writeString(key, QStringLiteral("Version"), version))
        Log(QStringLiteral("无法写入设置：%1").arg(FRegistry.userFile()));
}

int TUpdateService::CheckUpdate(const QString& code)
{
    FAppCode = code;
    Log(QStringLiteral("CheckUpdate ") + code);
    // The deadline is a fixed point in time, set before NewHttp copies the settings. The fallback
    // service gets the same one, so both addresses share a single allowance.
    FHttpSettings.Deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.CheckDeadlineMs);
    FHttp = NewHttp(true);
    try {
        if (!IsPlainName(code))
            throw Exception(QStringLiteral("应用代码无效：%1").arg(code));
        const QString key = FRegMainKey + code;
        if (!FRegistry.keyExists(key))
            throw Exception(QStringLiteral("应用未登记：%1").arg(key));
        const QString installed = FRegistry.readString(key, QStringLiteral("Version")).value_or(QString());
        // A check from the application makes a declined version eligible again.
        if (!FRegistry.deleteValue(key, QStringLiteral("Cancel")))
            Log(QStringLiteral("无法写入设置：%1").arg(FRegistry.userFile()));
        if (!DownloadConfig())
            throw Exception(QStringLiteral("DownloadConfig Fail"));
        // An equal or lower version in the manifest counts as current, so a downgrade is not
        // offered.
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

bool TProcessLauncher::Start(const QString& file, const QStringList& arguments)
{
    return platform::StartProgram(file, arguments).pid != 0;
}

QString TUpdateService::InstallerFile(const QString& version) const
{
    // The folder text is joined directly, so it must end with a separator. DeleteOldInstallers
    // relies on this shape: code "Abc" and version "1.2" give "Abc_1.2.exe".
    return GetLogDir(FAppName) + FAppCode + QLatin1Char('_') + version + QStringLiteral(".exe");
}

bool TUpdateService::Verify(const QString& file) const
{
    const TCfgInfoView& info = FCfgInfo.View();
    const bool secureChain
        = FConfigSecure && info.DownloadUrl.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    // Without a SHA256 the file is accepted on the strength of the connections, so both the
    // manifest and the installer address must be https.
    if (!secureChain && info.SHA256.isEmpty()) {
        Log(QStringLiteral("安装程序未经验证：清单没有 SHA256，且不是经安全连接取得"));
        return false;
    }
    const TFileDigests digests = FileDigests(file);
    // A CRC32 of 0 in the manifest data skips this comparison.
    if (info.CRC32 != 0 && digests.Crc32 != info.CRC32) {
        Log(QStringLiteral("CRC32 %1 <> %2").arg(info.CRC32, 0, 16).arg(digests.Crc32, 0, 16));
        return false;
    }
    if (!info.SHA256.isEmpty() && digests.Sha256 != info.SHA256) {
        Log(QStringLiteral("SHA256 %1 <> %2").arg(info.SHA256, digests.Sha256));
        return false;
    }
    if (!FSettings.PublicKey.isEmpty()) {
        // The signed text is code, version and digest, one per line, so a signature made for one
        // application or version does not fit another.
        const QByteArray message
            = (FAppCode + QLatin1Char('\n') + info.VerNum + QLatin1Char('\n') + digests.Sha256).toUtf8();
        // With a key set, a manifest without SHA256 fails here even when it came over https.
        if (info.SHA256.isEmpty() || !VerifyEd25519(FSettings.PublicKey, message, info.Signature)) {
            Log(QStringLiteral("签名验证失败"));
            return false;
        }
    }
    return true;
}

bool TUpdateService::DownloadAndVerify(const QString& partFile)
{
    FHttp->DownLoad(FCfgInfo.DownloadUrl(), partFile, -1);
    if (Verify(partFile))
        return true;
    // With resume on, a rejected file of full length would be taken as complete by the second try.
    // It has to be gone first, so failing to delete it throws.
    if (!QFile::remove(partFile))
        throw Exception(QStringLiteral("无法删除文件：%1").arg(partFile));
    return false;
}

bool TUpdateService::DownloadSetup()
{
    FFileName = InstallerFile(FCfgInfo.VerNum());
    const QString partFile = FFileName + QStringLiteral(".part");
    try {
        if (QFile::exists(FFileName)) {
            if (Verify(FFileName))
                return true;
            QFile::remove(FFileName);
        }
        // One more download when the first one does not verify; then give up.
        if (!DownloadAndVerify(partFile) && !DownloadAndVerify(partFile))
            return false;
        // QFile::rename does not overwrite, so a leftover must go first. The final name is given
        // only to a file that passed Verify.
        QFile::remove(FFileName);
        if (!QFile::rename(partFile, FFileName))
            throw Exception(QStringLiteral("无法保存文件：%1").arg(FFileName));
        QFile::setPermissions(FFileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    } catch (const Exception& error) {
        Log(RedactUrl(FCfgInfo.DownloadUrl()));
        Log(error.Message());
        return false;
    }
}

void TUpdateService::DeleteOldInstallers(const QString& code) const
{
    const QString folder = GetLogDir(FAppName);
    // For the code "Abc" this matches "Abc_1.2.exe" and "Abc_1.2.exe.part" but not
    // "Abc_Pro_1.2.exe", which belongs to another code. Escaping keeps a dot in the code literal.
    const QRegularExpression own(QStringLiteral("^%1_[0-9]{1,9}(\\.[0-9]{1,9}){0,7}\\.exe(\\.part)?$")
                                     .arg(QRegularExpression::escape(code)));
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (own.match(name).hasMatch())
            QFile::remove(folder + name);
    }
}

bool TUpdateService::Install(IInstallerLauncher& launcher)
{
    Log(QStringLiteral("Install"));
    try {
        // The file may have changed while the notice was shown.
        if (!Verify(FFileName))
            return false;
    } catch (const Exception& error) {
        Log(error.Message());
        return false;
    }
    // Split at blanks without any quoting: "/u /s" gives two arguments, and one argument cannot
    // contain a blank.
    if (!launcher.Start(FFileName, FSettings.InstallerArgs.split(QLatin1Char(' '), Qt::SkipEmptyParts))) {
        Log(QStringLiteral("无法启动：%1").arg(FFileName));
        return false;
    }
    return true;
}

void TUpdateService::Cancel()
{
    Log(QStringLiteral("Cancel"));
    const QString key = FRegMainKey + FAppCode;
    // The application may have been removed while the notice was open; writing then could bring
    // its key back.
    if (FRegistry.keyExists(key))
        FRegistry.writeString(key, QStringLiteral("Cancel"), FCfgInfo.VerNum());
}

void TUpdateService::CheckAll(IInstallPresenter& presenter, IInstallerLauncher& launcher)
{
    FHttp = NewHttp(true);
    for (const QString& code : FRegistry.subKeys(FRegMainKey)) {
        if (FStop)
            return;
        if (!IsPlainName(code))
            continue;
        FAppCode = code;
        if (!DownloadConfig())
            continue;
        const QString key = FRegMainKey + code;
        if (!FRegistry.keyExists(key))
            continue;
        const QString declined = FRegistry.readString(key, QStringLiteral("Cancel")).value_or(QString());
        // Only the declined version itself is skipped: after declining 2.0, the user is asked
        // again for 2.1.
        if (declined.compare(FCfgInfo.VerNum(), Qt::CaseInsensitive) == 0)
            continue;
        const QString installed = FRegistry.readString(key, QStringLiteral("Version")).value_or(QString());
        if (CompareVersion(FCfgInfo.VerNum(), installed) <= 0) {
            DeleteOldInstallers(code);
            continue;
        }
        Log(QStringLiteral("%1 %2").arg(FCfgInfo.AppName(), FCfgInfo.VerNum()));
        if (!DownloadSetup())
            continue;
        Log(QStringLiteral("Downloaded"));
        const TAnswer answer = presenter.Ask(FCfgInfo.View());
        // Install and Decline let the pass go on to the next code, even when the installer did not
        // start; Stopped ends the whole pass.
        if (answer == TAnswer::Install)
            Install(launcher);
        else if (answer == TAnswer::Decline)
            Cancel();
        else
            return;
    }
}

void TUpdateService::Worker(IInstallPresenter& presenter, IInstallerLauncher& launcher)
{
    int waitMs = FSettings.FirstWaitMs;
    for (;;) {
        {
            std::unique_lock lock(FWakeMutex);
            // The predicate also catches an FStop set before the wait began. The time runs from
            // the end of the last pass, not from its start.
            FImmediate.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return FStop.load(); });
        }
        if (FStop)
            return;
        Log(QStringLiteral("Check"));
        // An exception leaving the thread function would end the process, so a failed pass is
        // logged and the next one still runs.
        try {
            CheckAll(presenter, launcher);
        } catch (const Exception& error) {
            Log(error.Message());
        }
        waitMs = FSettings.PassIntervalMs;
    }
}

void TUpdateService::Run(IInstallPresenter& presenter, IInstallerLauncher& launcher)
{
    // Cleared so that Run works again after Stop. Calling it while a worker runs would terminate
    // the program, because the std::thread assigned to is still joinable.
    FStop = false;
    FWorker = std::thread([this, &presenter, &launcher] { Worker(presenter, launcher); });
}

void TUpdateService::Stop()
{
    {
        // Without the lock, FStop could change between the worker's test and its sleep, and the
        // worker would sleep on until its time ran out.
        std::lock_guard lock(FWakeMutex);
        FStop = true;
    }
    FImmediate.notify_all();
    // Not joinable when the worker never ran or was already joined, so the destructor may call
    // Stop again. The worker must not call it, as it would join itself.
    if (FWorker.joinable())
        FWorker.join();
}

} // namespace updater
