// The data-items pane: the document's chapters, items and tables in a tree grid with code, name
// and value; typed values and the item dialogs each write one named undo step, recompute what
// depends on them and tell the host (the preview beside it) which items changed.
#pragma once

#include "SSDatasIntf_TLB.h"
#include "uAppIntf.h"
#include "uFlagScope.h"
#include "uJsbFileHandlerIntf.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class IBasicRow;
class ISRowField;
class QKeyEvent;

namespace grid {
class TSGrid;
}
namespace ui {
class TPopupMonthCalendar;
class TFraViewFind;
class TFrmExecuter;
} // namespace ui

namespace panes {

class TFraData;

using platform::TFlagScope;

using TNeedBoldEvent = std::function<void(TFraData*, TSFRowItem* ARow, bool& ANeedBold)>;
using TFindCodePagesEvent
    = std::function<void(TFraData*, const QStringList& ACodes, QList<uint>& APages, int& APageCount)>;
using TGotoPageEvent = std::function<void(TFraData*, int APageNo)>;
using TRowValueChangedEvent = std::function<void(TFraData*, const QList<TSFRowItem*>& ARows)>;
using TTableRowCountChangedEvent = std::function<void(TFraData*, TSFRowItem* ATableRow)>;
using TPaneNotifyEvent = std::function<void(TFraData*)>;

class TFraData : public QWidget, public IAppIdleResponser {
    Q_OBJECT
public:
    // A filter rebuild waits this long after the first action-code edit.
    static constexpr int kRefreshDelayMs = 500;
    static constexpr int kChapterColor = 16575179; // 0x00BBGGRR: light blue
    static constexpr int kTitleHeight = 30;

    // `ASys` (may be null in tests) gives the input history and the idle service.
    TFraData(QWidget* AOwner, IJsbService* ASys);
    ~TFraData() override;

    // Binds the pane to the open document; the handler is kept while the pane lives.
    void LoadData(IJsbFileHandlerPtr AFileHandler);
    // The code of the selected dictionary row, empty when none.
    QString CurrCode() const;
    bool RowEditing() const { return FRowEditing; }
    // Selects the first shown item or table whose code equals ACode exactly; false when none.
    bool LocateCode(const QString& ACode);
    bool InnerLocateRow(TSFRowItem* ARow);
    // Repaints the grid.
    void InvaliteData();
    // Writes the text typed into the value editor and not yet confirmed, as Enter would, and
    // keeps the editor open with its caret where it was.
    void PostEditor();
    // The value editor is open and holds text the user typed and has not confirmed.
    bool EditorHoldsTyping() const;
    // The queued filter rebuild (the idle job).
    void DoAppIdle();
    void DoAppIdleResponse() override { DoAppIdle(); }
    // Rebuilds the shown rows keeping the selected (or the edited) row at its distance from the top.
    void RefreshGridFilter();

    // ---- the value edit road: a typed text for an item row; answers false (the grid writes
    // nothing itself). Errors raise after the flags and cursor are restored.
    bool SetFieldEditText(TSFRowItem* ARow, const QString& AText);
    // The value file's code and typed-by-the-clerk fields of an item's class.
    std::pair<TSFRowField*, TSFRowField*> TypedValueFields(const TSFRowItem* ARow) const;
    // Whether the item holds `AText` already as typed by the clerk.
    bool TypedValueHeld(TSFRowItem* ARow, const QString& AText) const;

    // ---- item dialogs and value commands
    void ShowAsMemo(TSFRowItem* ARow);
    bool ShowAsTable(TSFRowItem* ATableRow);
    void ShowAsValueList(TSFRowItem* ARow);
    void SelectAttachedFile(TSFRowItem* ARow);
    std::vector<TSFRowItem*> FindSelectedRowsWithValue(bool ASkipReadOnly);
    // Recomputes what depends on the codes, adds the codes that changed and reports them all.
    void UpdateRelatedCodes(QStringList& ACodes);
    void ClearValue();
    void SetExpr();
    void FileSaveAs();
    // The double-click and the ellipsis button on a cell of the row (field name as bound).
    void DblClickRow(TSFRowItem* ARow, const QString& AFieldName);
    void EditButtonClick(TSFRowItem* ARow, const QString& AFieldName);
    // Shows and enables the actions for the selected row, as the popup menu does.
    void UpdateActions();
    void pm1Popup();
    // The view and edit table actions: the table dialog for the selected table row.
    void ShowSelectedTable();

    // ---- the host's events (all optional)
    TPaneNotifyEvent OnDataRowChanged;
    TPaneNotifyEvent OnDataFieldChanged;
    TRowValueChangedEvent OnRowValueChanged;
    TTableRowCountChangedEvent OnTableRowCountChanged;
    TPaneNotifyEvent OnDataImported;
    TNeedBoldEvent OnCodeNeedBold;
    TFindCodePagesEvent OnFindCodePages;
    TGotoPageEvent OnGotoPage;
    TPaneNotifyEvent OnAutoLocateChanged;

    grid::TSGrid* grdData;
    QMenu* pm1;
    QAction* actViewTable;
    QAction* actEditTable;
    QAction* actFileSavAs;
    QAction* actClearValue;
    QAction* actSetExpr;
    QAction* miSplEdit;
    QAction* actAutoSyncByDoc;
    QAction* actBoldCodeOnCurrPage;
    QAction* actShowHideCodes;

    IJsbFileHandler* FileHandler() const { return FFileHandler.get(); }
    TDmlData* Data() const { return FData; }
    TDmlValue* ValueFile() const { return FValueFile; }
    const QStringList& FilterActionCodes() const { return FFilterActionCodes; }
    bool RefreshQueued() const { return FNeedRefreshGrid; }
    TSFRowItem* SelectedRow() const;
    // The grid row showing the dictionary row, 0 when not shown.
    int GridRowOf(TSFRowItem* ARow) const;
    // The grid column bound to a field name of the value columns: 1 code, 2 name, 3 value.
    static constexpr int kCodeCol = 1, kNameCol = 2, kValueCol = 3;

    // ==== navigation (uFraData_Nav.cpp): history of visited rows, bookmarks kept in the
    // document, jumps between items in error, the find window, views of the preview's page
    static constexpr int kMaxHistory = 1000;
    static constexpr int kBookmarkCount = 10;
    bool CanBackToLastCode() const;
    bool BackToLastCode();
    bool CanForwordToLastCode() const;
    bool ForwordToLastCode();
    bool CanSetBookmark() const;
    void SetBookMark(int AIndex);
    bool CanDeleteBookmark();
    bool DeleteBookmark();
    bool CanGotoBookMark(int AIndex);
    bool GotoBookMark(int AIndex);
    bool HasNextError();
    bool HasPrevError();
    bool LocateNextError();
    bool LocatePrevError();
    // The items and tables the document's own checks refuse, the ones the grid marks in red (a
    // required value missing, a value its type, length or range refuses), in document order and
    // shown or not; each as "名称(代码)：reason". Answers how many there are; `ATexts` gets the
    // first `AMax` of them.
    int FindProblems(int AMax, QStringList& ATexts) const;
    // Selects the first of them (shown or not); false when there is none.
    bool LocateFirstProblem();
    // What goes out of the document is checked first: true when no item is refused, or when the
    // user, told how many and which first, goes on; otherwise the first problem is selected.
    bool ConfirmProblemsBeforeExport(const QString& ATitle);
    // The question of a refused export: the count and the first texts; true for "是".
    static bool AskExportDespiteProblems(int ACount, const QStringList& ATexts, const QString& ATitle);
    // How many problems the question lists.
    static constexpr int kShownProblems = 8;
    // Selects the row and records the move in the history; false when it is not shown.
    bool Locate(TSFRowItem* ARow);
    // The find window, created on the first call and shown; the search value box gets the focus.
    void ShowFinder();
    // The next cell matching the find window's value; false without a window or a match.
    bool FindNext();
    // Empties and fills the submenu of pages showing the selected row's codes.
    void FillToPageMenu();
    // Enables the bookmark and delete-bookmark actions for the selected row (on every row change
    // and bookmark edit, and when the popup menu opens).
    void UpdateNavActions();
    // The search history file: "SearchTexts.txt" in "科途技术标" below the roaming data folder.
    QString SearchHistoryFile() const;
    // A bookmark key (Ctrl+digit, Ctrl+Shift+digit, the shifted symbol included): triggers the
    // bookmark action and answers true.
    bool HandleBookmarkKey(QKeyEvent* AEvent, bool ATrigger);

    const QList<IBasicRow*> BackHistory() const;
    const QList<IBasicRow*> ForwardHistory() const;
    const QList<QAction*>& BookmarkActs() const { return FBookmarkActs; }
    const QList<QAction*>& SetBookmarkActs() const { return FSetBookmarkActs; }
    ui::TFrmExecuter* FindWindow() const { return FFrmFind.get(); }
    ui::TFraViewFind* FindFrame() const { return FFraViewFind; }

    QMenu* miSetBookmark = nullptr;
    QMenu* miBookmark = nullptr;
    QMenu* miToPage = nullptr;
    QAction* actDeleteBookmark = nullptr;
    QAction* actFind = nullptr;
    QAction* actFindNext = nullptr;
    QAction* actShowOnlyCurrPageVars = nullptr;
    QAction* actShowOnlyCurrPageZj = nullptr;

    // ==== data exchange (uFraData_Exchange.cpp): the document's data as an exchange XML file
    // and back, and the values of bill files
    void TryExportXmlDataFile();
    void TryImportXmlDataFile();
    void ExportXmlDataFile(const QString& ATitle, const QString& ADefaultFileName);
    bool DoExportXmlDataFile(const QString& AFileName, bool AAllCode);
    void ImportXmlDataFileAs(const QString& ACaption, const QString& AFileType);
    bool ImportXmlDataFile(const QString& ACaption, const QString& AFileType, QStringList& AChangedCodes,
        const QString& AFileName);
    // The bill imports: `AZbQD` for the priced bill (ZBQD, ZGXJQD), else the bid bill (TBQD).
    void ImportQDFile(bool AZbQD);
    // The default export file name of the document: project code, kind code, ".XML".
    QString ExportFileName() const;
    bool ImportWithOverride() const { return FImportWithOverride; }

    QAction* actExportAsZbXml = nullptr;
    QAction* actExportAsTbXml = nullptr;
    QAction* actExportAsZgYsXml = nullptr;
    QAction* actExportAsZySqXml = nullptr;
    QAction* actImportAsZbXml = nullptr;
    QAction* actImportAsTbXml = nullptr;
    QAction* actImportAsZgYsXml = nullptr;
    QAction* actImportAsZySqXml = nullptr;
    QAction* actImportTBQD = nullptr;
    QAction* actImportZbQD = nullptr;

private:
    void CreateActions();
    void BindGridEvents();
    void BuildColumns();
    void GetFieldDrawParam(
        ISRowField* AField, IBasicRow* AObj, int AGridRow, TxFontRec& AFont, TxDrawBackParam& ABack);
    void GetFieldEditStyle(ISRowField* AField, IBasicRow* AObj, int& AStyle);
    void GetFieldPickList(ISRowField* AField, IBasicRow* AObj, QWidget*& APickList, QString& ASimpleText);
    void SelectedCell(int ACol, int ARow, IBasicRow* APrior);
    bool TabSelectCell();
    void NodeExpandChanged(int AIndex);
    bool FilterObj(IBasicRow* ARow);
    bool IsHidedOrParent(TSFRowItem* ARow);
    bool ChapterNeedBold(TSFRowItem* AChapter);
    bool RowNeedBold(TSFRowItem* ARow);
    QString BookmarkText(TSFRowItem* ARow);
    // A string item holding an attached file.
    bool IsAttachment(TSFRowItem* ARow) const;
    // Whether an attachment item's value holds its file.
    bool HoldsAttachedFile(TSFRowItem* ARow) const;
    void WriteTypedValue(TSFRowItem* ARow, const QString& AText);
    // Under the hourglass with RowEditing set: the dependents of the code, then the event.
    void UpdateRowValue(const QString& ACode);
    void DoRowValueChanged(const QStringList& ACodes);
    void QueueRefreshGrid(TSFRowItem* ARow);
    void PushHistory(TSFRowItem* ARow, const QString& AText);
    void StartStep(const QString& ACaption);
    void LeaveEditAndRepaint();
    void CollectFilterActionCodes(TSFRowItem* AParent);

    IJsbService* FSys;
    IJsbFileHandlerPtr FFileHandler;
    TDmlData* FData = nullptr;
    TDmlValue* FValueFile = nullptr;
    bool FGridExpanding = false;
    bool FFilterChecking = false;
    bool FNeedRefreshGrid = false;
    TSFRowItem* FRefreshActionRow = nullptr;
    bool FRowLocating = false;
    bool FRowEditing = false;
    QStringList FFilterActionCodes;
    ui::TPopupMonthCalendar* FDatePicker = nullptr;

    // ==== navigation (uFraData_Nav.cpp)
    void CreateNavActions();
    void RecordLocate(IBasicRow* APrior);
    bool FindError(bool ANext, bool ALocate);
    bool PageViewOn() const;
    bool CodeOnPage(TSFRowItem* ARow);
    bool ChapterOnPage(TSFRowItem* AChapter);
    bool PageFilterObj(TSFRowItem* ARow);
    void PageViewToggled(QAction* AAction, bool AChecked);
    void CollectPageCodes(TSFRowItem* ARow, QStringList& ACodes);
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

    QList<TIntf<IBasicRow>> FRowLocateList;
    QList<TIntf<IBasicRow>> FRowBackList;
    QList<QAction*> FBookmarkActs;
    QList<QAction*> FSetBookmarkActs;
    std::unique_ptr<ui::TFrmExecuter> FFrmFind;
    ui::TFraViewFind* FFraViewFind = nullptr;

    // ==== data exchange (uFraData_Exchange.cpp)
    void CreateExchangeActions();
    void ShowExchangeActions();

    bool FImportWithOverride = false;
};

} // namespace panes
