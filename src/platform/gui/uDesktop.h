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
    // Why the last request answered false, in the user's words; empty when the desktop gave no
    // reason (it has no application for the target, or refused it).
    virtual QString lastFailure() const { return {}; }
};

// The desktop the program uses: by default the real one (QDesktopServices, never a command line).
IDesktop& desktop();
void setDesktop(IDesktop* desktop); // null restores the real one

// The real desktop's reason when nothing opens: the desktop's opener, xdg-open (xdg-utils), is not
// on the PATH.
inline const QString kNoOpenerText = QStringLiteral("无法打开：系统缺少xdg-open");

// Tells the user (reportError) that `target` did not open: the desktop's reason when it gave one,
// else `otherwise` ("无法打开" when empty), with the target on a line of its own.
void ReportNotOpened(const QString& target, const QString& otherwise = {});

// The desktop's requests as commands make them: each tells the user when nothing opened
// (ReportNotOpened) and answers whether it opened.
bool OpenFileOrSay(const QString& path);
bool OpenFolderOrSay(const QString& path);
bool OpenUrlOrSay(const QUrl& url);
bool ShowInFileManagerOrSay(const QString& path);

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
    QString lastFailure() const override { return Answer ? QString() : Reason; }

    std::vector<Request> requests;
    bool Answer = true;
    QString Reason; // given for a request answered false

private:
    bool record(Kind kind, const QString& target);
    IDesktop* previous_;
};

} // namespace platform::gui
