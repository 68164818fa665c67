// The spreadsheet import dialog: a file box with its history, the sheet list and the import grid,
// hosted in the executer dialog; loads a workbook (chosen, typed, dropped) or the clipboard text and
// imports the checked rows through the caller's importer.
#pragma once

#include "uFraGridImportExcel.h"
#include "uIntf_Progress.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>

class IPathService;
class ISysOption;

namespace sheet {
class TSheetApplication;
}

namespace panes {

class TfrmImportExcel : public QWidget,
                        public ui::IProgressClient,
                        public ui::IClosableProgressClient,
                        public ui::IFileDragHandler {
    Q_OBJECT
public:
    TfrmImportExcel(QWidget* AOwner, ui::IProgress* AProgress, ISysOption* AOption, IPathService* APath,
        const QStringList& AExcelApps);
    ~TfrmImportExcel() override;

    // Runs the dialog; true when the user confirmed an import at least once.
    static bool Execute(QWidget* AOwner, TExcelRowImporterCreateFunc AImporterCreateFunc,
        TDestRowLocateFunc ADestRowLocateFunc, TImportBeginFunc AImportBeginFunc,
        TImportEndFunc AImportEndFunc, const QString& ATitle, const QString& ADataKind, ISysOption* AOption,
        IPathService* APath, const QStringList& AExcelApps = {});
    void SetParams(TExcelRowImporterCreateFunc AImporterCreateFunc, TDestRowLocateFunc ADestRowLocateFunc,
        TImportBeginFunc AImportBeginFunc, TImportEndFunc AImportEndFunc);
    // Takes the host's progress when none was given.
    void Init();
    void ImportData(const QString& AAction);
    bool HasSelected();
    void LoadExcelFile(const QString& AFileName);
    void LoadFromClipboard();
    void SelectExcelFile();
    void LoadSheet(int ASheet);
    // Looks at the file box's text as the user changed it.
    void FileNameChanged();
    // Enter in the file box.
    void FileNameEntered();
    // The idle work: the history handed to the importer, a typed file loaded.
    void CheckPendingFile();
    void CloseExcelApp();

    bool HandleFiles(const QStringList& AFiles) override;
    void QueryCancel(QString& AMessage, bool& AMayCancel) override;
    void Cancelled() override { }

    TFraGridImportExcel* FraGrid() const { return FFraGrid; }
    const QStringList& ImportTypeCaptions() const { return FImportTypeCaptions; }
    bool Working() const { return FIsDataLoading || FIsImporting; }
    int LastImportedCount() const { return FLastImportedCount; }

    QWidget* Panel3;
    QLabel* lblFileName;
    QComboBox* cmbFileName;
    QToolButton* btnSelectData;
    QComboBox* cmbPages;
    QMenu* pmSelectData;
    QAction* actLoadFromExcel;
    QAction* actLoadFromClipbrd;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void SetFileLabel(bool AExists, const QString& AHint);
    QStringList HistoryItems() const;
    void PutFirstInHistory(const QString& AFileName);
    void LoadSelectedSheet();
    // After a load or an import: a close asked for meanwhile is carried out now.
    void FinishWork();
    template <class F> void Guarded(F&& command);

    ui::IProgress* FProgress;
    ISysOption* FOption;
    IPathService* FPath;
    QString FDataKind;
    TFraGridImportExcel* FFraGrid = nullptr;
    std::unique_ptr<sheet::TSheetApplication> FExcelApp;
    QStringList FExcelApps;
    QString FOpendFileName;
    bool FNeedLoadFileName = false;
    bool FFileNameChanged = false;
    TIntf<IExcelRowImporter> FRowImporter;
    TImportBeginFunc FImportBeginFunc;
    TImportEndFunc FImportEndFunc;
    TDestRowLocateFunc FDestRowLocateFunc;
    bool FIsImporting = false;
    bool FPageIniting = false;
    bool FIsDataLoading = false;
    bool FCloseRequested = false;
    QStringList FImportTypeCaptions;
    int FIdleId = 0;
    int FLastImportedCount = 0;
    QPointer<QWidget> FHost; // the host window, gone before this frame
};

} // namespace panes
