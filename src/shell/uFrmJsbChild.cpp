// The document child window: its create step in the order the document model relies on, the
// two panes wired to the follow rules, and the operations the main window's commands call.
#include "uFrmJsbChild.h"

#include "uDialogUtils.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFraData.h"
#include "uFraDocPreview.h"
#include "uFrmJsbChild_Sync.h"
#include "uHourglass.h"
#include "uIdleHub.h"
#include "uJsbFileHandler.h"
#include "uSGrid.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QSplitter>

// With no value file to hand over, the create step opens a new document of AFileKind and sets
// FIsNewFile itself, so AIsNewFile false still ends as a new document here.
TFrmJsbChild::TFrmJsbChild(QWidget* AOwner, bool AIsNewFile, TValueFileKind AFileKind,
    const QString& AOrigFileName, IJsbService* ASys)
    : QWidget(AOwner)
    , FSys(ASys)
    , FOrigFileName(AOrigFileName)
    , FFileKind(AFileKind)
    , FIsNewFile(AIsNewFile)
{
    CreateStep(nullptr);
}

// FOrigFileName stays empty, so the create step loads no source, and FFileKind keeps its default
// vfkZb until RunCreateStep reads the real kind from the value file.
TFrmJsbChild::TFrmJsbChild(
    QWidget* AOwner, bool AIsNewFile, std::unique_ptr<TDmlValue> AValueFile, IJsbService* ASys)
    : QWidget(AOwner)
    , FSys(ASys)
    , FIsNewFile(AIsNewFile)
{
    CreateStep(std::move(AValueFile));
}

// The panes are deleted here and not left to QWidget: its destructor frees child widgets only
// after this class's members are gone, the handler and the undo module among them.
TFrmJsbChild::~TFrmJsbChild()
{
    ReleaseDocument();
}

// Runs from the destructor and from a create step that failed at any point, so each member may
// still be null: deleting or resetting a null pointer does nothing, and the idle id and the undo
// module are tested first.
void TFrmJsbChild::ReleaseDocument()
{
    // The idle callback holds `this` and calls into FSync, so it is taken off the hub before
    // anything it uses is freed. An id of 0 means none was registered.
    if (FIdleId)
        platform::IdleHub::instance().remove(FIdleId);
    FIdleId = 0;
    // The preview keeps a plain pointer to the handler and the undo module follows the
    // handler's dataset: both go before the handler's last reference.
    FSync.reset();
    // FSync was built over these two wrappers, and they over the panes, so the teardown runs in
    // the reverse order of CreatePanes.
    FPaneOps.reset();
    FPreviewOps.reset();
    delete FFraPreview;
    FFraPreview = nullptr;
    delete FFraData;
    FFraData = nullptr;
    if (FDmUndoRedo)
        FDmUndoRedo->UnregisterReceiver(this);
    FDmUndoRedo.reset();
    // A borrowed pointer into the handler, cleared before the handler is let go; FileName and
    // Edited test it for null.
    FValueFile = nullptr;
    FFileHandler.reset();
}

void TFrmJsbChild::CreateStep(std::unique_ptr<TDmlValue> AValueFile)
{
    // A step that raises leaves no half-made window behind: the panes go before the document
    // they point into.
    try {
        RunCreateStep(std::move(AValueFile));
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the release has to be called
        // here before the error goes on to the caller.
        ReleaseDocument();
        throw;
    }
}

// Each step uses what the ones before it left: the handler takes over the value file, the
// dictionary is loaded into the handler's data, values are written next, and the panes are made
// last, over a document that is already filled.
void TFrmJsbChild::RunCreateStep(std::unique_ptr<TDmlValue> AValueFile)
{
    // The name is read before the value file is moved away. An empty name, or one with no file on
    // disk, shows the "new" caption, an existing file the "opening" one; LoadPanes then replaces
    // it with the file name unless that is empty.
    const QString givenName = AValueFile ? AValueFile->sd.DatabaseName : QString();
    setWindowTitle(givenName.isEmpty() || !QFileInfo::exists(givenName) ? QStringLiteral("正在新建...")
                                                                        : QStringLiteral("正在打开..."));
    FDmUndoRedo = std::make_unique<TdmlUndoRedo>();
    if (!AValueFile) {
        AValueFile = std::make_unique<TDmlValue>();
        AValueFile->OpenAsNew(FFileKind);
        FIsNewFile = true;
    }
    // Read back from the value file because LoadDictionary picks the template by FFileKind, which
    // the second constructor has not set.
    FFileKind = AValueFile->FileKind();
    FFileHandler = std::make_shared<TJsbFileHandler>(FSys, std::move(AValueFile));
    FValueFile = FFileHandler->ValueFile();
    LoadDictionary();
    if (FIsNewFile)
        FFileHandler->LoadDefaultValues();
    // Loaded after the defaults, with an import that does not hold back from values already there.
    // The codes are kept until BuildCodeRowsBinds has run, since recomputing their dependents
    // needs the bindings.
    const QStringList imported = FOrigFileName.isEmpty() ? QStringList() : LoadOrigData();
    FFileHandler->BuildCodeRowsBinds();
    UpdateImportedDependents(imported);
    CreatePanes();
    LoadPanes();
    // Registered last: DoIdle uses FSync, which exists only after CreatePanes.
    FIdleId = platform::IdleHub::instance().add([this] { return DoIdle(); });
}

// Without a path service, a program folder or a template file for this kind, the document simply
// goes on with no dictionary loaded. An Exception from the load is shown as a message and does not
// stop the create step.
void TFrmJsbChild::LoadDictionary()
{
    IPathService* paths = FSys ? FSys->PathService() : nullptr;
    IPathPtr program = paths ? paths->AppWorkPath() : nullptr;
    if (!program)
        return;
    QString folder = program->GetFullName();
    // A folder such as "D:/App/" becomes "D:/App" before the template's name is built from it.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    const QString fileName = DictTemplateFileName(folder, FFileKind);
    if (!QFileInfo::exists(fileName))
        return;
    QString message;
    try {
        message = FFileHandler->Data()->LoadFrom(fileName);
        FFileHandler->ValueSaver();
    } catch (const Exception& e) {
        message = e.Message();
    }
    if (!message.isEmpty())
        ui::TDialogUtils::Show(message, QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONINFORMATION);
}

// Without FSys the default caps apply. A message does not mean that nothing was loaded: a package
// can import its data and still report renamed attachments, so the codes are returned whatever was
// shown.
QStringList TFrmJsbChild::LoadOrigData()
{
    IPathService* paths = FSys ? FSys->PathService() : nullptr;
    const TOrigDataCaps caps = TOrigDataCaps::FromOptions(FSys ? FSys->SysOption() : nullptr);
    QStringList imported;
    const QStringList messages
        = LoadOrigDataFile(FFileHandler->Data(), FValueFile, FOrigFileName, paths, caps, &imported);
    for (const QString& message : messages)
        ui::TDialogUtils::Show(message);
    return imported;
}

void TFrmJsbChild::UpdateImportedDependents(const QStringList& AImportedCodes)
{
    // Items computed from imported values ("[A][B]" of a project number) follow them, as they
    // follow a typed value.
    if (!AImportedCodes.isEmpty())
        FFileHandler->UpdateRelatedCells(AImportedCodes);
}

// Events run in two stages: the panes call FSync, which applies the follow rules, and FSync calls
// back to this window, which passes the event on to its own handlers. The panes hold no document
// until LoadPanes.
void TFrmJsbChild::CreatePanes()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(FSplitter);
    FLeftPanel = new QWidget(FSplitter);
    FDocPanel = new QWidget(FSplitter);
    FSplitter->addWidget(FLeftPanel);
    FSplitter->addWidget(FDocPanel);
    // Extra width goes to the preview: from 500 and 700, a window 200 pixels wider gives 500 and
    // 900.
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setSizes({500, 700});

    FFraData = new panes::TFraData(FLeftPanel, FSys);
    auto* leftLayout = new QHBoxLayout(FLeftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(FFraData);
    FFraPreview = new TFraDocPreview(FDocPanel, FSys);
    auto* docLayout = new QHBoxLayout(FDocPanel);
    docLayout->setContentsMargins(0, 0, 0, 0);
    docLayout->addWidget(FFraPreview);

    FPaneOps = std::make_unique<TChildDataPaneOf>(*FFraData);
    FPreviewOps = std::make_unique<TChildDocPreviewOf>(*FFraPreview);
    FSync = std::make_unique<TJsbChildSync>(*FFileHandler, *FPaneOps, *FPreviewOps);
    // The pane handlers below capture this plain pointer, so replacing FSync would mean wiring
    // them all again.
    TJsbChildSync* sync = FSync.get();
    sync->OnDocPageChanged = [this] { DoDocPageChanged(); };
    // The handler is looked up when the event fires, so the owner may assign it after construction
    // or leave it empty; calling an empty std::function would throw.
    sync->OnDataRowChanged = [this] {
        if (OnDataRowChanged)
            OnDataRowChanged(this);
    };
    sync->OnDataValueChanged = [this] {
        if (OnDataValueChanged)
            OnDataValueChanged(this);
    };
    FFraData->OnDataImported = [sync](panes::TFraData*) { sync->DataImported(); };
    FFraData->OnAutoLocateChanged = [sync](panes::TFraData*) { sync->AutoLocateChanged(); };
    FFraData->OnDataRowChanged = [sync](panes::TFraData*) { sync->DataRowChanged(); };
    FFraData->OnDataFieldChanged = [sync](panes::TFraData*) { sync->DataFieldChanged(); };
    FFraData->OnCodeNeedBold
        = [sync](panes::TFraData*, TSFRowItem* row, bool& bold) { bold = sync->CodeNeedBold(row); };
    FFraData->OnRowValueChanged
        = [sync](panes::TFraData*, const QList<TSFRowItem*>& rows) { sync->RowValueChanged(rows); };
    FFraData->OnTableRowCountChanged
        = [sync](panes::TFraData*, TSFRowItem*) { sync->TableRowCountChanged(); };
    // The handler returns nothing: the pages and their count go back to the pane through the
    // reference parameters.
    FFraData->OnFindCodePages = [sync](panes::TFraData*, const QStringList& codes, QList<uint>& pages,
                                    int& count) { count = sync->FindCodePages(codes, pages); };
    FFraData->OnGotoPage = [sync](panes::TFraData*, int pageNo) { sync->GotoPage(pageNo); };
    FFraPreview->OnDocPageChanged = [sync](TFraDocPreview*) { sync->PreviewDocPageChanged(); };
    FFraPreview->OnValueChanged = [sync](TFraDocPreview*) { sync->PreviewValueChanged(); };
}

void TFrmJsbChild::LoadPanes()
{
    if (!FileName().isEmpty())
        setWindowTitle(FileName());
    FFraData->LoadData(FFileHandler);
    FFraPreview->LoadData(FFileHandler.get());
    // Set only now, with the defaults, the imported values and their dependents already written;
    // the undo module is attached after that, so these start-up writes come before it.
    FValueFile->sd.EnableLog = true;
    FDmUndoRedo->Init(&FValueFile->sd, nullptr);
    FDmUndoRedo->RegisterReceiver(this);
    // The pane goes before the history (see the destructor).
    grid::TSGrid* grid = FFraData->grdData;
    // The grid takes a mark from the history and can later hand it back to have the changes made
    // since then undone.
    grid->OnChangeMark = [this] { return FDmUndoRedo->Mark(); };
    grid->OnTakeBackChanges = [this](quint64 mark) { return FDmUndoRedo->TakeBackSince(mark); };
    DoDocPageChanged();
}

void TFrmJsbChild::DoDocPageChanged()
{
    if (OnDocPageChanged)
        OnDocPageChanged(this);
}

TValueFileKind TFrmJsbChild::FileKind() const
{
    return FValueFile->FileKind();
}

QString TFrmJsbChild::FileName() const
{
    return FValueFile ? FValueFile->sd.DatabaseName : QString();
}

bool TFrmJsbChild::Edited() const
{
    return FValueFile && FValueFile->sd.Edited();
}

int TFrmJsbChild::DocPageCount() const
{
    return FFraPreview->DocPageCount();
}

int TFrmJsbChild::DocPageNo() const
{
    return FFraPreview->DocPageNo();
}

void TFrmJsbChild::SetDocPageNo(int AValue)
{
    FFraPreview->SetDocPageNo(AValue);
}

// The first call only does the start-up work, and later ones go to FSync. The flag is set before
// InitAfterLoad, so a start-up that throws or lets idle work in again is not repeated.
bool TFrmJsbChild::DoIdle()
{
    if (!FInitedAfterLoad) {
        FInitedAfterLoad = true;
        InitAfterLoad();
        return false;
    }
    return FSync->DoIdle();
}

// Called directly, this leaves FInitedAfterLoad as it was, so the first idle moment still runs it.
void TFrmJsbChild::InitAfterLoad()
{
    FSync->InitAfterLoad();
}

void TFrmJsbChild::PushRowValues(const QList<TSFRowItem*>& ARows)
{
    FSync->PushRowValues(ARows);
}

void TFrmJsbChild::PushCurrRowValues()
{
    FSync->PushCurrRowValues();
}

// ---- commands

void TFrmJsbChild::FileUndo()
{
    // The values change under an open editor: it closes first, its text written.
    FFraData->grdData->HideInplaceEditor();
    platform::gui::THourglass hourglass;
    FDmUndoRedo->Undo();
    // Only the data pane is refreshed here; the preview is brought up to date in AfterUndo, which
    // this window receives from the undo module.
    FFraData->InvaliteData();
}

void TFrmJsbChild::FileRedo()
{
    FFraData->grdData->HideInplaceEditor();
    platform::gui::THourglass hourglass;
    FDmUndoRedo->Redo();
    FFraData->InvaliteData();
}

// The navigation commands are the data pane's; a move that succeeded brings the document
// to the item.
bool TFrmJsbChild::HasNextError()
{
    return FFraData->HasNextError();
}
bool TFrmJsbChild::HasPrevError()
{
    return FFraData->HasPrevError();
}
// Hands the move's result through, so a command can return it directly; after a failed move the
// document stays on its page.
bool TFrmJsbChild::SyncAfterMove(bool AMoved)
{
    if (AMoved)
        FSync->SyncDocToCurrRow();
    return AMoved;
}
bool TFrmJsbChild::LocateNextError()
{
    return SyncAfterMove(FFraData->LocateNextError());
}
int TFrmJsbChild::FindProblems(int AMax, QStringList& ATexts)
{
    // Emptied first, so that a caller never reads texts of an earlier call, even when there is no
    // pane and the answer is 0.
    ATexts.clear();
    return FFraData ? FFraData->FindProblems(AMax, ATexts) : 0;
}

bool TFrmJsbChild::LocateFirstProblem()
{
    return FFraData && SyncAfterMove(FFraData->LocateFirstProblem());
}

bool TFrmJsbChild::LocatePrevError()
{
    return SyncAfterMove(FFraData->LocatePrevError());
}
bool TFrmJsbChild::CanBackToLastCode()
{
    return FFraData->CanBackToLastCode();
}
bool TFrmJsbChild::CanForwordToLastCode()
{
    return FFraData->CanForwordToLastCode();
}
bool TFrmJsbChild::BackToLastCode()
{
    return SyncAfterMove(FFraData->BackToLastCode());
}
bool TFrmJsbChild::ForwordToLastCode()
{
    return SyncAfterMove(FFraData->ForwordToLastCode());
}
bool TFrmJsbChild::CanSetBookmark()
{
    return FFraData->CanSetBookmark();
}
void TFrmJsbChild::SetBookMark(int AIndex)
{
    FFraData->SetBookMark(AIndex);
}
bool TFrmJsbChild::CanGotoBookMark(int AIndex)
{
    return FFraData->CanGotoBookMark(AIndex);
}
void TFrmJsbChild::GotoBookMark(int AIndex)
{
    SyncAfterMove(FFraData->GotoBookMark(AIndex));
}
bool TFrmJsbChild::CanDeleteBookmark()
{
    return FFraData->CanDeleteBookmark();
}
void TFrmJsbChild::DeleteBookmark()
{
    FFraData->DeleteBookmark();
}
void TFrmJsbChild::FindCode()
{
    // Fires the pane's own action, so the main window's command runs whatever is connected to it
    // there.
    FFraData->actFind->trigger();
}
void TFrmJsbChild::ExportXmlDataFile()
{
    FFraData->TryExportXmlDataFile();
}
void TFrmJsbChild::ImportXmlDataFile()
{
    FFraData->TryImportXmlDataFile();
}

bool TFrmJsbChild::PageDown()
{
    return FSync->PageDown();
}

bool TFrmJsbChild::PageUp()
{
    return FSync->PageUp();
}

bool TFrmJsbChild::SearchDocNext(const QString& AText)
{
    return FSync->SearchDocNext(AText);
}

bool TFrmJsbChild::SearchDocPrev(const QString& AText)
{
    return FSync->SearchDocPrev(AText);
}

void TFrmJsbChild::ExportPDFFile()
{
    FFraPreview->ExportDoc();
}

// An empty name clears the recorded source but leaves the values loaded earlier in place.
// Otherwise the create step's order is repeated: import, bindings, dependents, then the panes.
// Unlike then, EnableLog is already set and the undo module attached.
void TFrmJsbChild::SetOrigDataFile(const QString& AFileName)
{
    FOrigFileName = AFileName;
    if (AFileName.isEmpty())
        return;
    const QStringList imported = LoadOrigData();
    FFileHandler->BuildCodeRowsBinds();
    UpdateImportedDependents(imported);
    FFraData->InvaliteData();
    FFraPreview->StartRefreshReport(true);
}

void TFrmJsbChild::AfterSaveAs()
{
    setWindowTitle(FileName());
}

// Edited sees only what has reached the value dataset; text in an open editor is not there until
// PostEdits, so asking Edited alone would miss it.
bool TFrmJsbChild::DocEdited() const
{
    return Edited() || FFraData->EditorHoldsTyping();
}

void TFrmJsbChild::PostEdits()
{
    FFraData->PostEditor();
}

void TFrmJsbChild::SaveRecentCode()
{
    FSync->SaveRecentCode();
}

QString TFrmJsbChild::FindCurrHintMsg()
{
    return FSync->FindCurrHintMsg();
}

bool TFrmJsbChild::ExportToPDFFile(const QString& AFileName)
{
    return FFraPreview->ExportToPDFFile(AFileName);
}

QString TFrmJsbChild::LastExportError() const
{
    return FFraPreview->LastExportError();
}

// An undo or redo may have taken the document's template back as well.
void TFrmJsbChild::AfterUndo()
{
    // Reloaded before the sync step, so that AfterUndoRedo works with the template the document
    // now has.
    FFraPreview->ReloadDocTemplate();
    FSync->AfterUndoRedo();
}

void TFrmJsbChild::AfterRedo()
{
    FFraPreview->ReloadDocTemplate();
    FSync->AfterUndoRedo();
}

// Inside an MDI area the sub-window is deleted and takes this window, its child, along. Either way
// the object is gone on return, so it must live on the heap and the caller must drop its pointer.
void TFrmJsbChild::FreeDocWindow()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        delete sub;
    else
        delete this;
}
