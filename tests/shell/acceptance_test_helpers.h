// The acceptance walk's session: the real main window offscreen over private home, XDG and temp
// folders, the repository's program data, a fake cloud client taking the usage log, and scripted
// dialogs; with the steps a user takes (fill an item, Ctrl+S, reopen from the recent menu, export)
// and the independent checks of what comes out (qpdf and QtPdf for PDFs, python3 for packages).
#pragma once

#include "action_log_test_helpers.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uDmlValue.h"
#include "uMachineIds.h"

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class TActionLogSender;
class TFrmJsbChild;
class TFrmJsbMain;
class TSFRowItem;

namespace acceptance {

// The program folder of the repository, as an installation lays it out ("Jsb/NewFile", ...).
QString ProgramDataFolder();

// One session of the document tool. Each test gets a fresh home and a fresh main window, shown
// 1280 x 800; the window's first show has logged "OpenApp".
class AcceptanceSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The private home folder and a path under it (folders made).
    QString Home() const { return FHome.path(); }
    QString HomeFile(const QString& relative) const;
    // Writes a file under the home folder and answers its path.
    QString WriteHomeFile(const QString& relative, const QByteArray& bytes);

    // Runs the idle hub and the event loop until nothing is left for a moment.
    static void Settle();
    // The action, menu of that object name; fails the test when missing.
    QAction* Act(const char* name) const;
    QMenu* Menu(const char* name) const;
    // Triggers the command as its menu item would (after the window re-checked its state).
    void Trigger(const char* name);

    // The active document window, or null.
    TFrmJsbChild* ActiveChild() const;
    int DocumentCount() const;

    // Picture of the main window under <artifacts>/acceptance/<name>.png.
    void Shot(const QString& name);
    // The same with the dialog on top (for a wizard, shown in its place over the window).
    void ShotDialog(QDialog& dialog, const QString& name);

    // Sets a value in the active document's pane as a user typing into the value cell does;
    // the pane selects the item first. Fails the test when the item is not in the dictionary.
    void FillItem(const QString& code, const QString& text);
    // Types into the pane as a fast typist does, through the main window and with no waiting:
    // a click on each item's value cell, its text key by key, Enter; at the end a click on the
    // first item's code cell ends the last edit.
    void TypeIntoItems(const std::vector<std::pair<QString, QString>>& items);
    // Adds one record to a table item through its table dialog, `values` per column code.
    void AddTableRow(const QString& tableCode, const std::vector<std::pair<QString, QString>>& values);
    // The value stored for an item of the active document.
    QString StoredValue(const QString& code) const;
    // Whether any object of the preview's prepared pages shows `text` (its whole text or a part).
    bool PreviewShows(const QString& text) const { return PreviewObjectsShowing(text) > 0; }
    int PreviewObjectsShowing(const QString& text) const;
    int PreviewPageCount() const;

    // Ctrl+S on the main window; a new document's save dialog answers `fileName`.
    void SaveWithCtrlS(const QString& fileName = {});
    // Closes the active document window (answering `answer` to a close question, if asked).
    void CloseActive(int answer = ui::mrNo);
    // Opens the file from the file menu's recent list; fails the test when it is not listed.
    void ReopenFromRecent(const QString& fileName);
    // The captions of the file menu's recent items.
    QStringList RecentCaptions() const;

    // Runs the kind's PDF command ("actExportAsZbPDF", ...) with the file dialog answering
    // `fileName`; the page choice is confirmed as shown.
    void ExportPdf(const char* action, const QString& fileName);
    // Runs the kind's package command with the wizard driven by `fill` (which presses OK); a
    // document with problems is exported as it stands, and the question whether to open the
    // folder is answered No.
    void ExportPackage(const char* action, const std::function<void(QDialog&)>& fill);

    // The messages shown so far, "title:text" joined by "|" (for failure output).
    QString MessagesShown() const;

    // The usage log's action names the fake client received, waiting up to `ms` for `count`.
    QStringList LoggedActionNames(size_t count = 0, int ms = 0);

    QTemporaryDir FHome;
    std::unique_ptr<FakeCloudClient> Cloud;
    std::unique_ptr<TActionLogSender> Sender;
    std::unique_ptr<TFrmJsbMain> Window;
    ui::TScriptedDialogs Dialogs;
    platform::gui::RecordingDesktop Desktop;
    platform::FakeMachineIds Ids;

private:
    std::vector<std::pair<const char*, QByteArray>> FSavedEnv;
    std::unique_ptr<platform::ScopedMachineIds> FScopedIds;
};

// Presses OK on a wizard or confirmation window of the dialog kit, after an idle moment.
void PressOk(QDialog& dialog);

// The frame of type T a wizard shows (frames without their own meta-object are found too).
template <class T> T* FrameOf(QWidget& window)
{
    for (QWidget* each : window.findChildren<QWidget*>())
        if (auto* frame = dynamic_cast<T*>(each))
            return frame;
    return nullptr;
}

// Independent checks of a PDF: qpdf's verdict ("" when it passes, its output otherwise), the
// page count and the text QtPdf extracts from every page.
QString QpdfCheck(const QString& fileName);
int PdfPageCount(const QString& fileName);
QString PdfText(const QString& fileName);

// The entry names and flags python3's zipfile reads from a package ("bad" set when broken).
struct TPackageEntry {
    QString Name;
    int Flags = 0;
    qint64 Size = 0;
};
std::vector<TPackageEntry> PackageEntries(const QString& fileName, bool* broken = nullptr);

} // namespace acceptance
