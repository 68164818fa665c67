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
    // Each answers false when nothing could be asked to open the target (no application for it,
    // or the desktop refused it at once), so the caller can say so. A desktop whose answer comes
    // later answers true and tells a failure itself when it comes (reportError, in the words of
    // ReportNotOpened).
    virtual bool openFile(const QString& path) = 0;
    virtual bool openFolder(const QString& path) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
    // Shows the file's folder in the file manager.
    virtual bool showInFileManager(const QString& path) = 0;
    // Why the last request answered false, in the user's words; empty when the desktop gave no
    // reason (it has no application for the target, or refused it).
    virtual QString lastFailure() const { return {}; }
};

// The real desktop: xdg-open (xdg-utils), found on the PATH, opens files, folders and URLs with
// the application the desktop chooses. A request returns as soon as xdg-open has started; its
// answer is read whenever it comes (xdg-open may take seconds to find the application, and a
// plain window manager's xdg-open waits for the application it started), and a failure (no
// application for the target, "no method available") is told then, naming the target. Nothing
// waits for xdg-open or ends it: one still running when the program ends runs on by itself.
// Without xdg-open, Qt's own means are tried (a web browser it finds, for URLs).
class XdgDesktop final : public IDesktop {
public:
    bool openFile(const QString& path) override;
    bool openFolder(const QString& path) override { return openFile(path); }
    bool openUrl(const QUrl& url) override;
    bool showInFileManager(const QString& path) override;
    QString lastFailure() const override { return FFailure; }

private:
    // `argument` is what xdg-open is given, `target` what a failure names.
    bool open(const QString& argument, const QUrl& url, const QString& target);

    QString FFailure;
};

// The desktop the program uses: by default the real one (XdgDesktop, never through a shell).
IDesktop& desktop();
void setDesktop(IDesktop* desktop); // null restores the real one

// The real desktop's reason when nothing opens: the desktop's opener, xdg-open (xdg-utils), is not
// on the PATH.
inline const QString kNoOpenerText = QStringLiteral("无法打开：系统缺少xdg-open");

// Tells the user (reportError) that `target` did not open: the desktop's reason when it gave one,
// else `otherwise` ("无法打开" when empty), with the target on a line of its own.
void ReportNotOpened(const QString& target, const QString& otherwise = {});
// The text that tells `reason` for `target`, as ReportNotOpened writes it.
QString NotOpenedText(const QString& reason, const QString& target);

// The desktop's requests as commands make them: each tells the user when nothing opened
// (ReportNotOpened, naming what it tried to open: for ShowInFileManagerOrSay the file's folder)
// and answers whether it opened.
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
