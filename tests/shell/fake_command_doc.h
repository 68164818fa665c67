// A scripted document for the main window's commands, shared by the commands tests and the
// shell benchmarks: it answers from its fields and records what it was asked to do.
#pragma once

#include "uDmlValue.h"
#include "uJsbCommandDoc.h"
#include "uJsbDocWindow.h"

#include <QBuffer>
#include <QStringList>
#include <QWidget>

// Queries are answered mainly from public fields that a test sets beforehand, and several of the
// commands append a short text to Calls, so that list shows both which of them ran and in what
// order. Paging and searching share Page: a successful search moves the place from which PageUp
// and PageDown go on. Page steps leave no entry in Calls, so their effect is read back through
// DocPageNo. The object is a widget as well as both interfaces, so FreeDocWindow can act on a real
// parent window.
class TFakeCommandDoc final : public QWidget, public IJsbCommandDoc, public IJsbDocWindow {
public:
    explicit TFakeCommandDoc(TValueFileKind kind, QString fileName = {})
        : Kind(kind)
        , FileName(std::move(fileName))
    {
        // DocFileKind and the embedded value agree because both come from the same argument;
        // assigning Kind later does not reopen Value.
        Value.OpenAsNew(kind);
    }
    void Store(const QString& code, const QByteArray& bytes)
    {
        QBuffer buffer;
        // The bytes go in before open, because QBuffer ignores setData while it is open.
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        Value.SaveFileData(code, buffer);
    }

    TValueFileKind DocFileKind() const override { return Kind; }
    QString DocFilePath() const override { return FileName; }
    bool DocModified() const override { return false; }
    TDmlValue* DocValueFile() override { return &Value; }
    IJsbFileHandler* DocFileHandler() override { return nullptr; }
    IDocExporter* DocExporter() override { return nullptr; }
    QString DocProjectName() override { return ProjectName; }
    QString DocProjectCode() override { return QStringLiteral("P01"); }
    bool CanUndo() const override { return !UndoCaption.isEmpty(); }
    bool CanRedo() const override { return false; }
    QString LastUndoCaption() const override { return UndoCaption; }
    QString LastRedoCaption() const override { return {}; }
    void FileUndo() override { Calls << QStringLiteral("undo"); }
    void FileRedo() override { Calls << QStringLiteral("redo"); }
    bool HasNextError() override { return true; }
    bool HasPrevError() override { return false; }
    bool LocateNextError() override { return step(+1); }
    bool LocatePrevError() override { return false; }
    bool CanBackToLastCode() override { return false; }
    bool CanForwordToLastCode() override { return false; }
    bool BackToLastCode() override { return false; }
    bool ForwordToLastCode() override { return false; }
    bool CanSetBookmark() override { return true; }
    void SetBookMark(int i) override { Calls << QStringLiteral("set %1").arg(i); }
    // Slot 3 is the one bookmark that answers yes, which gives a test both an enabled and a
    // disabled slot.
    bool CanGotoBookMark(int i) override { return i == 3; }
    void GotoBookMark(int i) override { Calls << QStringLiteral("goto %1").arg(i); }
    bool CanDeleteBookmark() override { return false; }
    void DeleteBookmark() override { }
    int DocPageNo() override { return Page; }
    void SetDocPageNo(int page) override
    {
        Calls << QStringLiteral("page %1").arg(page);
        Page = page;
    }
    int DocPageCount() override { return Pages; }
    // The bound is tested first, so at page 1 step does not run and Page stays put; from page 2 it
    // goes to 1.
    bool PageUp() override { return Page > 1 && step(-1); }
    bool PageDown() override { return Page < Pages && step(+1); }
    bool SearchDocNext(const QString& text) override { return search(QStringLiteral("next"), text); }
    bool SearchDocPrev(const QString& text) override { return search(QStringLiteral("prev"), text); }
    void FindCode() override { }
    void ExportXmlDataFile() override { }
    void ImportXmlDataFile() override { }
    void ExportPDFFile() override { }
    void SetOrigDataFile(const QString& fileName) override { Calls << QStringLiteral("reload ") + fileName; }
    QString FindCurrHintMsg() override { return Hint; }

    bool DocEdited() const override { return false; }
    QString DocFileName() const override { return FileName; }
    // Deleting the parent also destroys this child widget, so nothing may touch the object
    // afterwards and it must live on the heap when it has a parent. Without a parent this deletes
    // null and does nothing.
    void FreeDocWindow() override { delete parentWidget(); }

    TValueFileKind Kind;
    QString FileName;
    QString ProjectName = QStringLiteral("桥梁工程");
    QString UndoCaption;
    QString Hint;
    TDmlValue Value;
    // Starting at 2 of 5 leaves room for a step in either direction.
    int Page = 2;
    int Pages = 5;
    bool Found = true;
    QStringList Calls;

private:
    bool step(int delta)
    {
        Page += delta;
        return true;
    }
    bool search(const QString& way, const QString& text)
    {
        // Recorded before the outcome is decided, so a failed search is listed too, for example
        // "next abc"; only a found text moves Page.
        Calls << way + u' ' + text;
        if (Found)
            Page = 4;
        return Found;
    }
};
