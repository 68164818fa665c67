// What the main window's commands need of the active document: its kind, navigation, bookmarks,
// search, undo and redo, the stored entries and the exports. The document window answers it;
// the menus, the toolbar, the page box and the status bar work over it alone.
#pragma once

#include "uDmlValue.h"

#include <QString>
#include <QStringList>

class IDocExporter;
class IJsbFileHandler;

class IJsbCommandDoc {
public:
    virtual ~IJsbCommandDoc() = default;

    virtual TValueFileKind DocFileKind() const = 0;
    // The value file's name; empty for a document never saved.
    virtual QString DocFilePath() const = 0;
    virtual bool DocModified() const = 0;
    // The value file (stored entries, the undo transaction of a reload); never null.
    virtual TDmlValue* DocValueFile() = 0;
    // What the export wizards work with.
    virtual IJsbFileHandler* DocFileHandler() = 0;
    virtual IDocExporter* DocExporter() = 0;
    virtual QString DocProjectName() = 0;
    virtual QString DocProjectCode() = 0;

    // Undo and redo: whether a transaction is there and the caption of the one that would go.
    virtual bool CanUndo() const = 0;
    virtual bool CanRedo() const = 0;
    virtual QString LastUndoCaption() const = 0;
    virtual QString LastRedoCaption() const = 0;
    virtual void FileUndo() = 0;
    virtual void FileRedo() = 0;

    // Items with problems and the navigation history of the data pane.
    virtual bool HasNextError() = 0;
    virtual bool HasPrevError() = 0;
    virtual bool LocateNextError() = 0;
    virtual bool LocatePrevError() = 0;
    // The document's own checks, run before it goes out: how many items they refuse, with the
    // texts of the first `AMax`; and the first of them selected.
    virtual int DocProblems(int /*AMax*/, QStringList& ATexts)
    {
        ATexts.clear();
        return 0;
    }
    virtual bool LocateFirstProblem() { return false; }
    virtual bool CanBackToLastCode() = 0;
    virtual bool CanForwordToLastCode() = 0;
    virtual bool BackToLastCode() = 0;
    virtual bool ForwordToLastCode() = 0;

    // Bookmarks 0 to 9.
    virtual bool CanSetBookmark() = 0;
    virtual void SetBookMark(int AIndex) = 0;
    virtual bool CanGotoBookMark(int AIndex) = 0;
    virtual void GotoBookMark(int AIndex) = 0;
    virtual bool CanDeleteBookmark() = 0;
    virtual void DeleteBookmark() = 0;

    // Pages of the shown document, from 1.
    virtual int DocPageNo() = 0;
    virtual void SetDocPageNo(int APageNo) = 0;
    virtual int DocPageCount() = 0;
    virtual bool PageUp() = 0;
    virtual bool PageDown() = 0;
    virtual bool SearchDocNext(const QString& AText) = 0;
    virtual bool SearchDocPrev(const QString& AText) = 0;

    virtual void FindCode() = 0;
    virtual void ExportXmlDataFile() = 0;
    virtual void ImportXmlDataFile() = 0;
    virtual void ExportPDFFile() = 0;
    // Reloads the source package into the document.
    virtual void SetOrigDataFile(const QString& AFileName) = 0;
    // The hint of the selected data row.
    virtual QString FindCurrHintMsg() = 0;
};
