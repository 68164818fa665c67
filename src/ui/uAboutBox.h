// The about box: the program's version, the about text from "Jsb/about.rtf" in the program's
// folder, the version check through the update assistant and its download folder.
#pragma once

#include "uAppIntf.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;

namespace ui {

// The update assistant in the program's folder (it is given the application code of this program).
inline constexpr char16_t UpdateAssistantName[] = u"Renvane";
// How long a version check may take before it counts as failed: option section and key (in
// seconds), and the default.
inline constexpr char16_t VersionCheckSection[] = u"Update";
inline constexpr char16_t VersionCheckTimeoutKey[] = u"CheckTimeoutSeconds";
inline constexpr int VersionCheckTimeoutDefault = 120;

// The message for a check's answer: 0 current, 1 newer version, anything else a failure.
QString VersionCheckMessage(int AStatus);
// The time-out of a version check in ms, from the options (the default without options; at
// least one second).
int VersionCheckTimeoutMs(ISysOption* AOptions);

// The about text out of the bytes of "about.rtf". For now the rich-text file's control words,
// groups and destinations are stripped and its text kept (paragraphs as line breaks, "\'hh" in
// the Chinese code page, "\uN"); the rich-text reader of the rendering layer replaces this one
// function when it lands.
QString AboutTextFromRtf(const QByteArray& ARtf);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `ASys` outlives the box. Version checks are offered only when it allows them.
    TAboutBox(QWidget* AOwner, IJsbService* ASys);

    // Opens the version menu below the version label.
    void lblVerClick();
    // The check through the service, behind the hourglass; shows the answer's message.
    void actCheckVersionExecute();
    // Opens the assistant's download folder, or says that no check has run yet.
    void actOpenDownloadDirExecute();
    // The check by starting the assistant directly (no control is bound to it): the same
    // messages by exit code, none when no code arrived.
    void lblCheckUpdateClick();

    // The download folder: local application data, the application word, "Updater".
    QString DownloadFolder() const;

    QLabel* lblVer;
    QTextEdit* Memo1;
    QPushButton* OKButton;
    QMenu* pm1;
    QAction* actCheckVersion;
    QAction* actOpenDownloadDir;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void LoadAboutText();

    IJsbService* FSys;
};

} // namespace ui
