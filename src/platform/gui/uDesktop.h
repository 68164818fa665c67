// The desktop seam: opening a file, folder or URL with the application the desktop chooses, and
// showing a file in the file manager. Tests install a recording fake.
#pragma once

#include <QString>
#include <QUrl>
#include <vector>

namespace platform::gui {

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Each answers false when the desktop has no application for the target (or refused it),
    // so the caller can say so.
    virtual bool openFile(const QString& path) = 0;
    virtual bool openFolder(const QString& path) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
    // Shows the file's folder in the file manager.
    virtual bool showInFileManager(const QString& path) = 0;
};

// The desktop the program uses: by default the real one (QDesktopServices, never a command line).
IDesktop& desktop();
void setDesktop(IDesktop* desktop); // null restores the real one

// Records every request and answers `Answer` (tests). Installed while alive.
class RecordingDesktop final : public IDesktop {
public:
    enum class Kind { File, Folder, Url, ShowInFileManager };
    struct Request {
        Kind kind;
        QString target; // the path, or the URL as text
        bool operator==(const Request&) const = default;
    };

    RecordingDesktop();
    ~RecordingDesktop() override;
    RecordingDesktop(const RecordingDesktop&) = delete;
    RecordingDesktop& operator=(const RecordingDesktop&) = delete;

    bool openFile(const QString& path) override { return record(Kind::File, path); }
    bool openFolder(const QString& path) override { return record(Kind::Folder, path); }
    bool openUrl(const QUrl& url) override { return record(Kind::Url, url.toString()); }
    bool showInFileManager(const QString& path) override { return record(Kind::ShowInFileManager, path); }

    std::vector<Request> requests;
    bool Answer = true;

private:
    bool record(Kind kind, const QString& target);
    IDesktop* previous_;
};

} // namespace platform::gui
