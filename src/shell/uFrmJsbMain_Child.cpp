// The main window over the real document window: the commands' view of a TFrmJsbChild, and the
// new document windows the new-document commands make and tie to the main window.
#include "uFrmJsbMain.h"

#include "uDmUndoRedo.h"
#include "uFrmJsbChild.h"
#include "uJsbCommandDoc.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// JsbChildCommands finds an existing adapter by this name and casts it unchecked, so no other
// direct child of a document window may carry it.
const QString ChildCommandsName = QStringLiteral("JsbChildCommands");

// Answers the commands from the document window; lives as its child, so it goes with it.
class TJsbChildCommands final : public QObject, public IJsbCommandDoc {
public:
    // The document window is both parent and target: Qt deletes the adapter with it, so C is used
    // without null checks and callers never free the adapter.
    explicit TJsbChildCommands(TFrmJsbChild* child)
        : QObject(child)
        , C(child)
    {
        setObjectName(ChildCommandsName);
    }

    TValueFileKind DocFileKind() const override { return C->FileKind(); }
    QString DocFilePath() const override { return C->FileName(); }
    bool DocModified() const override { return C->Edited(); }
    TDmlValue* DocValueFile() override { return C->ValueFile(); }
    // Lends the handler out of the window's smart pointer; the caller must not keep it beyond the
    // document.
    IJsbFileHandler* DocFileHandler() override { return C->FileHandler().get(); }
    IDocExporter* DocExporter() override { return C; }
    QString DocProjectName() override { return C->FileHandler()->FindProjectName(); }
    QString DocProjectCode() override { return C->FileHandler()->FindProjectCode(); }

    // The undo service may be missing. Then neither undo nor redo is offered and both captions are
    // empty. TranCount counts the steps that can be undone, UndoTranCount those already undone
    // that can be redone.
    bool CanUndo() const override { return C->UndoRedo() && C->UndoRedo()->TranCount() > 0; }
    bool CanRedo() const override { return C->UndoRedo() && C->UndoRedo()->UndoTranCount() > 0; }
    QString LastUndoCaption() const override { return C->UndoRedo() ? C->UndoRedo()->LastTran() : QString(); }
    QString LastRedoCaption() const override
    {
        return C->UndoRedo() ? C->UndoRedo()->LastUndoTran() : QString();
    }
    void FileUndo() override { C->FileUndo(); }
    void FileRedo() override { C->FileRedo(); }

    bool HasNextError() override { return C->HasNextError(); }
    bool HasPrevError() override { return C->HasPrevError(); }
    bool LocateNextError() override { return C->LocateNextError(); }
    int DocProblems(int AMax, QStringList& ATexts) override { return C->FindProblems(AMax, ATexts); }
    bool LocateFirstProblem() override { return C->LocateFirstProblem(); }
    bool LocatePrevError() override { return C->LocatePrevError(); }
    bool CanBackToLastCode() override { return C->CanBackToLastCode(); }
    bool CanForwordToLastCode() override { return C->CanForwordToLastCode(); }
    bool BackToLastCode() override { return C->BackToLastCode(); }
    bool ForwordToLastCode() override { return C->ForwordToLastCode(); }

    bool CanSetBookmark() override { return C->CanSetBookmark(); }
    void SetBookMark(int i) override { C->SetBookMark(i); }
    bool CanGotoBookMark(int i) override { return C->CanGotoBookMark(i); }
    void GotoBookMark(int i) override { C->GotoBookMark(i); }
    bool CanDeleteBookmark() override { return C->CanDeleteBookmark(); }
    void DeleteBookmark() override { C->DeleteBookmark(); }

    int DocPageNo() override { return C->DocPageNo(); }
    void SetDocPageNo(int page) override { C->SetDocPageNo(page); }
    int DocPageCount() override { return C->DocPageCount(); }
    bool PageUp() override { return C->PageUp(); }
    bool PageDown() override { return C->PageDown(); }
    bool SearchDocNext(const QString& text) override { return C->SearchDocNext(text); }
    bool SearchDocPrev(const QString& text) override { return C->SearchDocPrev(text); }

    void FindCode() override { C->FindCode(); }
    void ExportXmlDataFile() override { C->ExportXmlDataFile(); }
    void ImportXmlDataFile() override { C->ImportXmlDataFile(); }
    void ExportPDFFile() override { C->ExportPDFFile(); }
    void SetOrigDataFile(const QString& fileName) override { C->SetOrigDataFile(fileName); }
    QString FindCurrHintMsg() override { return C->FindCurrHintMsg(); }

private:
    TFrmJsbChild* C;
};

} // namespace

IJsbCommandDoc* JsbChildCommands(QWidget* widget)
{
    // A null widget passes through both casts and comes back as null, so callers may hand over
    // whatever the active subwindow holds.
    auto* child = qobject_cast<TFrmJsbChild*>(widget);
    // QWidget and IJsbCommandDoc are unrelated types, so only a run-time cast can find the
    // interface on a widget that implements it itself.
    if (!child)
        return dynamic_cast<IJsbCommandDoc*>(widget);
    // Reusing the adapter keeps one per window however often the commands ask. Only direct
    // children are searched, which spares walking the window's whole widget tree. The class has no
    // Q_OBJECT, so qobject_cast is not available for it and the name has to identify it.
    if (auto* known = child->findChild<QObject*>(ChildCommandsName, Qt::FindDirectChildrenOnly))
        return static_cast<TJsbChildCommands*>(known);
    return new TJsbChildCommands(child);
}

// The handlers ignore which window raised the event and show the active document, so a change in a
// background window cannot put its page number or hint into the main window. They capture this
// window, which must therefore outlive the events. Tying a window again just replaces its
// handlers.
void TFrmJsbMain::TieChildEvents(TFrmJsbChild* child)
{
    child->OnDocPageChanged = [this](TFrmJsbChild*) { ShowPageNo(ActiveCommandDoc()); };
    // Moving to another row can change the page as well as the hint, so both are refreshed; a
    // changed value below refreshes the hint alone.
    child->OnDataRowChanged = [this](TFrmJsbChild*) {
        UpdateHintMsg();
        ShowPageNo(ActiveCommandDoc());
    };
    child->OnDataValueChanged = [this](TFrmJsbChild*) { UpdateHintMsg(); };
}

bool TFrmJsbMain::CreateNewChild(TValueFileKind kind, const QString& source, const QString& caption)
{
    auto* child = new TFrmJsbChild(nullptr, true, kind, source, this);
    child->setWindowTitle(caption);
    // TieChild has to come first, as only a subwindow of the work area can be made active. From
    // then on ActiveDocWindow and the commands work on the new document.
    FMdiArea->setActiveSubWindow(TieChild(child));
    // There is no false answer here: a failure while the window is made leaves as an exception for
    // the calling command.
    return true;
}
