// The real desktop over xdg-open (or QDesktopServices without it), its answers read when they
// come, the installed desktop and the recording fake.
#include "uDesktop.h"

#include "uDiagnostics.h"
#include "uProcess.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::gui {

namespace {

// Why xdg-open did not open what it was given, in the user's words; empty when it opened. Its
// exit codes are xdg-utils' own: 1 a wrong command line, 2 a file that does not exist, 3 no
// tool for it ("no method available"), 4 the action failed.
QString OpenerFailure(const ProgramEnd& end)
{
    if (end.how == ProgramEnd::How::Crashed)
        return QStringLiteral("无法打开：xdg-open异常结束");
    switch (end.exitCode) {
    case 0:
        return {};
    case 2:
        return QStringLiteral("无法打开：文件或文件夹不存在");
    case 3:
        return QStringLiteral("无法打开：系统中没有能打开它的程序");
    case 4:
        return QStringLiteral("无法打开：打开它的程序报告失败");
    default:
        return QStringLiteral("无法打开：xdg-open出错（退出码%1）").arg(end.exitCode);
    }
}

IDesktop* current = nullptr;

} // namespace

bool XdgDesktop::openFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return open(absolute, QUrl::fromLocalFile(absolute), path);
}

bool XdgDesktop::openUrl(const QUrl& url)
{
    FFailure.clear();
    return url.isValid() && open(QString::fromUtf8(url.toEncoded()), url, url.toString());
}

bool XdgDesktop::showInFileManager(const QString& path)
{
    return openFolder(QFileInfo(path).absolutePath());
}

bool XdgDesktop::open(const QString& argument, const QUrl& url, const QString& target)
{
    FFailure.clear();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (QDesktopServices::openUrl(url))
            return true;
        FFailure = kNoOpenerText;
        return false;
    }
    const bool started = StartWatchedProgram(opener, {argument}, [target](const ProgramEnd& end) {
        const QString failure = OpenerFailure(end);
        if (!failure.isEmpty())
            reportError(NotOpenedText(failure, target));
    });
    if (!started)
        FFailure = QStringLiteral("无法打开：xdg-open未能启动");
    return started;
}

IDesktop& desktop()
{
    static XdgDesktop real;
    return current ? *current : real;
}

void setDesktop(IDesktop* desktop)
{
    current = desktop;
}

void ReportNotOpened(const QString& target, const QString& otherwise)
{
    QString reason = desktop().lastFailure();
    if (reason.isEmpty())
        reason = otherwise.isEmpty() ? QStringLiteral("无法打开") : otherwise;
    reportError(NotOpenedText(reason, target));
}

QString NotOpenedText(const QString& reason, const QString& target)
{
    return reason + u'\n' + target;
}

namespace {

bool OpenedOrSaid(bool opened, const QString& target)
{
    if (!opened)
        ReportNotOpened(target);
    return opened;
}

} // namespace

bool OpenFileOrSay(const QString& path)
{
    return OpenedOrSaid(desktop().openFile(path), path);
}

bool OpenFolderOrSay(const QString& path)
{
    return OpenedOrSaid(desktop().openFolder(path), path);
}

bool OpenUrlOrSay(const QUrl& url)
{
    return OpenedOrSaid(desktop().openUrl(url), url.toString());
}

bool ShowInFileManagerOrSay(const QString& path)
{
    return OpenedOrSaid(desktop().showInFileManager(path), QFileInfo(path).absolutePath());
}

RecordingDesktop::RecordingDesktop()
    : previous_(current)
{
    setDesktop(this);
}

RecordingDesktop::~RecordingDesktop()
{
    setDesktop(previous_);
}

bool RecordingDesktop::record(Kind kind, const QString& target)
{
    requests.push_back({kind, target});
    return Answer;
}

} // namespace platform::gui
