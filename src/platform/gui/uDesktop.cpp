// The real desktop over QDesktopServices, the installed desktop and the recording fake.
#include "uDesktop.h"

#include "uDiagnostics.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::gui {

namespace {

// Qt hands files and URLs to xdg-open, or without it to a web browser it finds; it answers false
// only when it found neither.
class QtDesktop final : public IDesktop {
public:
    bool openFile(const QString& path) override { return open(QUrl::fromLocalFile(path)); }
    bool openFolder(const QString& path) override { return openFile(path); }
    bool openUrl(const QUrl& url) override { return url.isValid() && open(url); }
    bool showInFileManager(const QString& path) override
    {
        return openFolder(QFileInfo(path).absolutePath());
    }
    QString lastFailure() const override { return failure_; }

private:
    bool open(const QUrl& url)
    {
        failure_.clear();
        if (QDesktopServices::openUrl(url))
            return true;
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            failure_ = kNoOpenerText;
        return false;
    }

    QString failure_;
};

IDesktop* current = nullptr;

} // namespace

IDesktop& desktop()
{
    static QtDesktop real;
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
    reportError(reason + u'\n' + target);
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
    return OpenedOrSaid(desktop().showInFileManager(path), path);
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
