// The real desktop over QDesktopServices, the installed desktop and the recording fake.
#include "uDesktop.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace platform::gui {

namespace {

class QtDesktop final : public IDesktop {
public:
    bool openFile(const QString& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    bool openFolder(const QString& path) override { return openFile(path); }
    bool openUrl(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
    bool showInFileManager(const QString& path) override
    {
        return openFolder(QFileInfo(path).absolutePath());
    }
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
