// Runs the update assistant without a shell, with a time-out, and keeps the last exit code.
#include "uAppVersionCheck.h"

#include "uAppVersion.h"
#include "uDialogSeam.h"
#include "uProcess.h"
#include "uRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Asks an external updater program whether a newer version exists and keeps its last exit code as
// the answer. A check runs in the background and reports through a callback, or runs at once while
// the event loop turns. Both ways end in the same two fields: whether the latest check gave a
// code, and the last code received. A failed check clears the first and leaves the second, so a
// known new version outlives a later failure.
const QStringList& checkArguments()
{
    static const QStringList arguments {QString::fromUtf16(platform::AppCode)};
    return arguments;
}

} // namespace

TAppVersionCheckSettings ReadAppVersionCheckSettings(const platform::Registry& registry)
{
    const QString key = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\Update");
    TAppVersionCheckSettings settings;
    // The defaults go in by reference with the range for each entry: 1 second to 1 hour here, 1
    // second to 24 hours for the background check.
    registry.readNumber(key, QStringLiteral("SyncTimeoutMs"), settings.SyncTimeoutMs, 1000, 3600000);
    registry.readNumber(
        key, QStringLiteral("BackgroundTimeoutMs"), settings.BackgroundTimeoutMs, 1000, 86400000);
    return settings;
}

TAppVersionCheck::TAppVersionCheck(QString updaterFileName, int syncTimeoutMs, int backgroundTimeoutMs)
    : FUpdaterFileName(updaterFileName.isEmpty() ? GetUpdaterFileName() : std::move(updaterFileName))
    , FSyncTimeoutMs(syncTimeoutMs)
    , FBackgroundTimeoutMs(backgroundTimeoutMs)
{
}

// Defined here because destroying the unique_ptr needs the complete AsyncProgram, which the header
// only declares.
TAppVersionCheck::~TAppVersionCheck() = default;

QString TAppVersionCheck::GetUpdaterFileName()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Renvane");
}

bool TAppVersionCheck::CanCheckAppVersion(bool supportCheckVersion) const
{
    return supportCheckVersion && QFileInfo(FUpdaterFileName).isFile();
}

void TAppVersionCheck::StartCheckAppVersion()
{
    if (FAppVersionCheckStarted)
        return;
    // Never reset, so a background check that fails is not started again.
    FAppVersionCheckStarted = true;
    // The end arrives through the event loop on the main thread, never from a worker.
    FCheckAppVersionThread = std::make_unique<platform::AsyncProgram>(FUpdaterFileName, checkArguments(),
        FBackgroundTimeoutMs, [this](std::optional<int> code) { StoreResult(code); });
}

bool TAppVersionCheck::CheckRunning() const
{
    return FCheckAppVersionThread && !FCheckAppVersionThread->finished();
}

void TAppVersionCheck::StoreResult(std::optional<int> code)
{
    FAppVersionChecked = code.has_value();
    // A negative exit code wraps to a large number (-1 becomes 4294967295), so it cannot be
    // mistaken for 1.
    if (code)
        FAppVersionCheckStatus = static_cast<uint32_t>(*code);
}

bool TAppVersionCheck::CheckAppVersion(int& code)
{
    const std::optional<int> result
        = platform::RunProgramInLoop(FUpdaterFileName, checkArguments(), FSyncTimeoutMs);
    if (result)
        code = *result;
    return result.has_value();
}

uint32_t TAppVersionCheck::GetAppVersionCheckStatus()
{
    // Only a 1 confirmed by the latest check is reused. A stored 0, or a 1 followed by a failed
    // check, starts the updater again.
    if (FAppVersionChecked && FAppVersionCheckStatus == NewVersionCode)
        return FAppVersionCheckStatus;
    int code = 0;
    FAppVersionChecked = CheckAppVersion(code);
    if (FAppVersionChecked)
        FAppVersionCheckStatus = static_cast<uint32_t>(code);
    return FAppVersionCheckStatus;
}

bool TAppVersionCheck::ConfirmInstallNewVersion()
{
    if (!HasNewAppVersion())
        return true;
    const int answer = ui::dialogs().MessageBox({QStringLiteral("当前软件已有新版本可用，是否先安装新版本？"),
        QStringLiteral("提示"), ui::MB_YESNO | ui::MB_ICONQUESTION});
    if (answer != ui::mrYes)
        return true;
    GetAppVersionCheckStatus();
    return false;
}
