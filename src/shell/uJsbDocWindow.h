// What the main window needs of a document window to save it and to close the program: whether
// its document has unsaved changes, its file name and value file, and closing it without a
// question. The document window implements it; the exit question and the recent list work over
// it alone.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class TDmlValue;

class IJsbDocWindow {
public:
    virtual ~IJsbDocWindow() = default;
    // The document's dataset reports unsaved changes.
    virtual bool DocEdited() const = 0;
    // The value file's name; empty for a document never saved.
    virtual QString DocFileName() const = 0;
    // Closes the window at once, asking nothing; the object may be gone afterwards.
    virtual void FreeDocWindow() = 0;

    // What saving needs; a window without a value file cannot be saved.
    virtual TDmlValue* DocValueFile() { return nullptr; }
    // The name proposed for the first save of a new document (empty: none).
    virtual QString DocDefFileName() { return {}; }
    // Records the selected row in the value file; called before each save.
    virtual void SaveRecentCode() {}
    // Writes what the user typed and has not confirmed yet (an item's open editor) into the
    // document: every command that reads or writes the document calls it first.
    virtual void PostEdits() {}
    // The value file took a new name: the caption follows it.
    virtual void AfterSaveAs() {}
};

// The question when the program closes. `children` in window order (index 0 first), `active`
// the active one (or none); `ask` shows the question (text, title "退出程序") and answers
// ui::mrYes, mrNo or mrCancel; `saveChild` saves one document, false when the user cancelled.
// Answers whether the program may close. On Yes, unedited windows are closed first, then each
// edited one is saved and closed, from the active one backwards; a cancelled save stops there
// with the windows handled so far closed. When the program may close, every window left is
// closed.
bool JsbExitCloseQuery(const QList<IJsbDocWindow*>& children, IJsbDocWindow* active,
    const std::function<int(const QString& text)>& ask, const std::function<bool(IJsbDocWindow*)>& saveChild);

// The file names of open documents put at the top of `recentFiles` (the first window first),
// skipping unnamed ones and keeping each file once. True when the list changed.
bool PutOpenFilesToRecentList(const QList<IJsbDocWindow*>& children, QStringList& recentFiles);
// The same over the windows' file names, taken while they were open.
bool PutOpenFilesToRecentList(const QStringList& openFileNames, QStringList& recentFiles);
