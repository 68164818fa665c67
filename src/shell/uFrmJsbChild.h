// The document child window: the data-items pane beside the live preview, each following the
// other, over one document's value file, file handler and undo module; the PDF exporter the
// export wizards use, and the load of a new document's source (a data XML or a package).
#pragma once

#include "uAppIntf.h"
#include "uDmUndoRedo.h"
#include "uImportUtils.h"
#include "uJsbDocWindow.h"
#include "uJsbFileHandlerIntf.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class TDmlData;
class TDmlValue;
class TFraDocPreview;
class TJsbChildSync;
class IChildDataPane;
class IChildDocPreview;
class QSplitter;
namespace panes {
class TFraData;
}

// Exports the open document as PDF. The child window implements it; the export wizards call it.
class IDocExporter {
public:
    virtual ~IDocExporter() = default;
    // Writes the whole document to AFileName; false when nothing usable was written.
    virtual bool ExportToPDFFile(const QString& AFileName) = 0;
    // Why the last ExportToPDFFile failed, in the system's words; empty when it did not say.
    virtual QString LastExportError() const { return {}; }
};

// Limits on what a source package may hold, from the settings (section "Package", keys
// "MaxEntryMB", "MaxPackageMB" and "MaxEntries"); a package over any is refused whole, and the
// exports refuse to write one over them, so that every package written here reads back.
struct TOrigDataCaps {
    qint64 EntryCap = qint64(512) << 20; // one entry, inflated
    qint64 PackageCap = qint64(1024) << 20; // all entries, inflated
    int MaxEntries = 10000; // entries of the archive, folders included
    static TOrigDataCaps FromOptions(ISysOption* AOptions);
};

// The import a new document makes of its source's data XML: empty values too, read-only and
// editable items both, matched by code only (the source kind's codes mapped through the
// dictionary's "招标数据项代码"/"资格预审数据项代码", never by caption). The codes whose values
// changed are added to AChangedCodes when given.
TDataXmlImportOptions OrigDataImportOptions(QStringList* AChangedCodes = nullptr);

// Loads the source AFileName into AValueFile, a new document over the dictionary AData:
// - a name ending in ".XML" (any case) is a data XML whose "正文" is imported;
// - anything else must be a zip package; its entries are matched by the ends of their names
//   and stored as file data, the tender or prequalification data also imported; the rest go
//   under "OtherZbPdfFile"/"OtherZbZipFile" for a bid, "OtherZyPdfFile"/"OtherZyZipFile"
//   otherwise (the zip repacked in the private temp folder of APaths).
// Every stored entry is read and CRC-checked before anything is stored, so a broken or
// oversized package stores nothing. Answers the messages to show, in order (empty when all
// went well). Throws nothing for bad input. The codes the import changed are added to
// AChangedCodes when given (their dependent items are then the caller's to recompute).
QStringList LoadOrigDataFile(TDmlData* AData, TDmlValue* AValueFile, const QString& AFileName,
    IPathService* APaths, const TOrigDataCaps& ACaps, QStringList* AChangedCodes = nullptr);

// The texts of a refused source.
inline const QString kOrigDataBadFormat = QStringLiteral("源文件格式错误");

// One open document: the data pane (left, 500 pixels) and the preview (right) kept in step.
// Made with the document already loaded: the create step runs in the constructor, in a fixed
// order (dictionary, defaults, source, bindings, panes, undo). Messages go through the dialog
// seam. The window is shown inside an MDI sub-window; the main window finds it there as an
// IJsbDocWindow.
class TFrmJsbChild : public QWidget, public IDocExporter, public IUndoRedoReceiver, public IJsbDocWindow {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TFrmJsbChild* ASender)>;

    // A new document of AFileKind that the window creates itself; a non-empty AOrigFileName
    // (a data XML or a ".CZB"/".CZY" package) is loaded into it.
    TFrmJsbChild(QWidget* AOwner, bool AIsNewFile, TValueFileKind AFileKind, const QString& AOrigFileName,
        IJsbService* ASys);
    // Over a value file the caller opened or created; the document counts as new only when
    // AIsNewFile says so (its defaults are then loaded). Both raise the document's errors (a
    // read-only file asked to take defaults) with nothing left behind.
    TFrmJsbChild(QWidget* AOwner, bool AIsNewFile, std::unique_ptr<TDmlValue> AValueFile, IJsbService* ASys);
    ~TFrmJsbChild() override;

    // ---- the document
    IJsbFileHandlerPtr FileHandler() const { return FFileHandler; }
    TDmlValue* ValueFile() const { return FValueFile; }
    TdmlUndoRedo* UndoRedo() const { return FDmUndoRedo.get(); }
    bool IsNewFile() const { return FIsNewFile; }
    TValueFileKind FileKind() const;
    // The value file's name; empty for a document never saved.
    QString FileName() const;
    // The value dataset has unsaved changes.
    bool Edited() const;
    // The source last given (SetOrigDataFile or the constructor).
    const QString& OrigFileName() const { return FOrigFileName; }

    // ---- pages
    int DocPageCount() const;
    int DocPageNo() const;
    // Asks the preview to show the page (it moves at the next idle moment).
    void SetDocPageNo(int AValue);

    // ---- the commands of the main window
    void FileUndo();
    void FileRedo();
    bool HasNextError();
    bool HasPrevError();
    bool LocateNextError();
    bool LocatePrevError();
    // The items and tables the document's own checks refuse, the ones the data pane marks in
    // red (a required value missing, a value its type, length or range refuses), in document
    // order; each as "名称(代码)：reason". Answers how many there are; `ATexts` gets the first
    // `AMax` of them.
    int FindProblems(int AMax, QStringList& ATexts);
    // Selects the first of them in the data pane and shows it in the document.
    bool LocateFirstProblem();
    bool CanBackToLastCode();
    bool CanForwordToLastCode();
    bool BackToLastCode();
    bool ForwordToLastCode();
    bool CanSetBookmark();
    void SetBookMark(int AIndex);
    bool CanGotoBookMark(int AIndex);
    void GotoBookMark(int AIndex);
    bool CanDeleteBookmark();
    void DeleteBookmark();
    // False on the last page (PageDown) or below page 2 (PageUp); otherwise the neighbouring
    // page, the data pane following it when its follow switch is on.
    bool PageDown();
    bool PageUp();
    bool SearchDocNext(const QString& AText);
    bool SearchDocPrev(const QString& AText);
    void FindCode();
    void ExportXmlDataFile();
    void ImportXmlDataFile();
    // The export dialog of the preview (asks the file name and the pages).
    void ExportPDFFile();
    // Loads another source into the document (empty: nothing), then rebuilds the bindings and
    // refreshes both panes.
    void SetOrigDataFile(const QString& AFileName);
    // The caption becomes the value file's name.
    void AfterSaveAs() override;
    // Records the selected row in the value file (RecentCode, RecentPath), writing only what
    // changed; called before every save.
    void SaveRecentCode() override;
    // Writes the value typed into the data pane's open editor.
    void PostEdits() override;
    // "code|name: message" of the selected item or table with a problem; empty otherwise.
    QString FindCurrHintMsg();

    // ---- start-up steps, open for the main window and the tests
    // The first idle moment: re-selects the item recorded by SaveRecentCode.
    void InitAfterLoad();
    bool InitedAfterLoad() const { return FInitedAfterLoad; }
    // Runs this window's idle work now (what the idle hub runs).
    bool DoIdle();
    // Pushes the rows' values into the preview.
    void PushRowValues(const QList<TSFRowItem*>& ARows);
    void PushCurrRowValues();

    // IDocExporter.
    bool ExportToPDFFile(const QString& AFileName) override;
    QString LastExportError() const override;
    // IUndoRedoReceiver.
    void AfterUndo() override;
    void AfterRedo() override;
    // IJsbDocWindow.
    // A value typed into the data pane and not yet confirmed is an unsaved change too.
    bool DocEdited() const override;
    QString DocFileName() const override { return FileName(); }
    void FreeDocWindow() override;

    panes::TFraData* DataPane() const { return FFraData; }
    TFraDocPreview* Preview() const { return FFraPreview; }
    TJsbChildSync* Sync() const { return FSync.get(); }

    TNotifyEvent OnDocPageChanged;
    TNotifyEvent OnDataRowChanged;
    TNotifyEvent OnDataValueChanged;

private:
    void CreateStep(std::unique_ptr<TDmlValue> AValueFile);
    void RunCreateStep(std::unique_ptr<TDmlValue> AValueFile);
    // Frees the panes, the undo module and the document, in that order.
    void ReleaseDocument();
    void LoadDictionary();
    // Loads the source and shows its messages; answers the codes of the items it wrote.
    QStringList LoadOrigData();
    // Recomputes the items that depend on the imported codes; the bindings must be built.
    void UpdateImportedDependents(const QStringList& AImportedCodes);
    void CreatePanes();
    void LoadPanes();
    void DoDocPageChanged();
    // Brings the document to the pane's row after a navigation move that succeeded.
    bool SyncAfterMove(bool AMoved);

    IJsbService* FSys;
    std::unique_ptr<TdmlUndoRedo> FDmUndoRedo;
    IJsbFileHandlerPtr FFileHandler;
    QString FOrigFileName;
    TValueFileKind FFileKind = vfkZb;
    TDmlValue* FValueFile = nullptr;
    bool FInitedAfterLoad = false;
    bool FIsNewFile = false;
    panes::TFraData* FFraData = nullptr;
    TFraDocPreview* FFraPreview = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FLeftPanel = nullptr;
    QWidget* FDocPanel = nullptr;
    std::unique_ptr<IChildDataPane> FPaneOps;
    std::unique_ptr<IChildDocPreview> FPreviewOps;
    std::unique_ptr<TJsbChildSync> FSync;
    int FIdleId = 0;
};
