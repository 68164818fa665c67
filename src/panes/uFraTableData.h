// The table-rows editor: one document table edited in a working copy with its own undo log, shown
// in the tree grid with a code row on top, and written back into the document as one undo step.
#pragma once

#include "uAppIntf.h"
#include "uDmlTableData.h"
#include "uJsbFileHandlerIntf.h"
#include "uTableValueHandleUtils.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class IBasicRow;
class ISRowField;

namespace grid {
class TSGrid;
}
namespace ui {
class TPopupMonthCalendar;
}

namespace panes {

class TFraTableData;

// Writes an attached file's content to ATarget atomically after the overwrite question, then
// offers to show it in the file manager. A failed write says so and leaves the old file.
void SaveAttachmentAs(const QString& ATarget, const QByteArray& AContent);

// The column checks of one working-copy row: a column's source text is the row's field when the
// row has one, else what the document's value saver finds for that name, else empty.
class TTempTableRowHandler : public TCustomTableRowHandler {
public:
    TTempTableRowHandler(TFraTableData* AOwner, TSFRowItem* AValueRow);
    QString FindFieldSrcValue(const QString& AFieldName) override;

private:
    TFraTableData* FOwner;
    TSFRowItem* FValueRow;
};

// The variables a cell expression of one row may use: the row's fields (code and caption of each
// column), then those of the base saver. Values set here stay pending until SubmitCache, which
// writes a row field into the row and any other name into the editor's pending item values.
class TTableRowCacher : public ICodeValuesCacher {
public:
    // `ABaseSaver` may be null; `ACodeValueDict` and the row belong to the editor.
    TTableRowCacher(TFraTableData* AOwner, std::shared_ptr<IVarContainSaver> ABaseSaver,
        QHash<QString, QString>* ACodeValueDict, TSFRowItem* AValueRow);

    bool FindVarValue(const QString& AName, TSVariant& AValue) override;
    int GetVarCount() override;
    QString GetVarName(int AIndex) override;
    QString GetVarCaption(int AIndex) override;
    bool IsReadOnly(const QString& ACode) override;
    bool CheckValue(const QString& ACode, const QString& AValue, QString& AMsg) override;
    QString GetBlankHint(const QString& ACode) override;
    void SetVarValue(const QString& ACode, const QString& AValue) override;
    bool HasCachedValue() override { return !FValueDict.isEmpty(); }
    void SubmitCache() override;

private:
    bool IsRowField(const QString& AName) const;

    TFraTableData* FOwner;
    TTempTableRowHandler FRowHandler;
    TSFRowItem* FValueRow;
    QHash<QString, QString> FValueDict;
    QHash<QString, QString>* FCodeValueDict;
    std::shared_ptr<IVarContainSaver> FBaseSaver;
    QStringList FFieldNames;
};

class TFraTableData : public QWidget {
    Q_OBJECT
public:
    // `ASys` (may be null) gives the input-history store; `ADefaultFieldName` the column
    // selected at the first idle moment (empty: the first column that is no row number).
    TFraTableData(QWidget* AOwner, IJsbService* ASys, const QString& ADefaultFieldName = {});
    ~TFraTableData() override;

    // Builds the working copy of the table and shows it; nothing done here can be undone
    // inside the editor. `AFileHandler` must outlive the frame.
    void LoadData(IJsbFileHandler* AFileHandler, TSFRowItem* ATableRow);
    // Writes the working copy and the pending item values back as one document undo step
    // "编辑数表记录" and recomputes what depends on the table. The changed codes are added to
    // `AValueChangedCodes` (may be null). A failure raises with the waiting cursor restored; what
    // was written stays in the one step, so a single undo removes it.
    void ConfirmTempData(QStringList* AValueChangedCodes);
    // The hint of the selected data cell: empty for an empty cell, the code row or no column.
    QString FindCurrHint();

    // ---- cells (row of the working copy, column code)
    QString FindCellErrMsg(TSFRowItem* ARow, const QString& AFieldName);
    QString FindCellBlankHint(TSFRowItem* ARow, const QString& AFieldName);
    bool IsCellRequired(TSFRowItem* ARow, const QString& AFieldName);
    // The selected row's text of that field; empty when the row has no such field.
    QString FindSelectedFieldValue(const QString& AFieldName);
    // The cell edit road of a typed text (see the source for the type rules).
    void SetCellEditText(TSFRowItem* ARow, const QString& AFieldName, const QString& AText);
    // The text the in-place editor starts from.
    QString CellEditText(TSFRowItem* ARow, const QString& AFieldName);
    void SelectCellFile(TSFRowItem* ARow, const QString& AFieldName);
    void ShowAsValueList(TSFRowItem* ARow, const QString& AFieldName);
    // Numbers the row-number columns of a row after the previous data row.
    void FillRowNumbers(TSFRowItem* ARow, const QString& AExceptField = {});
    void SelFieldByName(const QString& AFieldName);

    // ---- commands (the actions run these)
    void InsertRow();
    void AppendRow();
    void DeleteRows();
    void MoveUp();
    void MoveDown();
    void CopyRows();
    void PasteRows();
    void SelectAll();
    void Undo();
    void Redo();
    void SetExpr();
    void FileSaveAs();
    // Offers the grid, code row included, to the spreadsheet application under a sheet name the
    // user confirms (the holding window's caption proposed).
    void ExportExcel();
    // Runs the spreadsheet import dialog into the working copy as one undo step.
    void ImportFromExcel();
    // Enables and shows the actions as the idle moment does.
    void UpdateActions();

    grid::TSGrid* grdData;
    QMenu* pm1;
    QAction* actInsert;
    QAction* actAppend;
    QAction* actDelete;
    QAction* actMoveUp;
    QAction* actMoveDown;
    QAction* actExportExcel;
    QAction* actFileSaveAs;
    QAction* actSetExpr;
    QAction* actCopy;
    QAction* actPaste;
    QAction* actSelectAll;
    QAction* actImportFromExcel;
    QAction* actUndo;
    QAction* actRedo;

    IJsbService* Sys() const { return FSys; }
    TDmlTableData* TempData() const { return FTempData.get(); }
    // The fields the grid shows as columns, in column order (the code row has one per column).
    std::vector<TSRowField*> TableColumns() const;
    TSFRowItem* CodeRow() const { return FCodeRow; }
    TSFRowItem* TableRow() const { return FTableRow; }
    IJsbFileHandler* FileHandler() const { return FFileHandler; }
    TDmlData* Data() const { return FData; }
    TDmlValue* ValueFile() const { return FValue; }
    const QHash<QString, QString>& CodeValueDict() const { return FCodeValueDict; }
    const QStringList& TableVarFields() const { return FTableVarFields; }
    int RevertVarCount() const { return FRevertVarCount; }
    const QString& DefaultFieldName() const { return FDefaultFieldName; }
    // The working-copy row at a grid row (null for the title or outside).
    TSFRowItem* RowAt(int AGridRow) const;
    // The grid row of a working-copy row, 0 when not shown.
    int GridRowOf(TSFRowItem* ARow) const;
    // The column code a grid column shows, empty for the indicator.
    QString FieldNameAt(int AGridCol) const;
    int GridColOf(const QString& AFieldName) const;
    TSFRowItem* SelectedRow() const;
    // The selected rows in view order (the current row when none is marked).
    std::vector<TSFRowItem*> SelectedRows() const;
    ui::TPopupMonthCalendar* DatePicker() const { return FDatePicker; }
    // The working copy's undo log (ignores what LoadData did).
    bool CanUndo() const;
    bool CanRedo() const;
    // One idle pass: the action visibility and the first selection of the default column.
    void ApplicationIdle();

private:
    void CreateActions();
    void BindGridEvents();
    void BindCellEvents();
    void BuildColumns();
    void LoadRows();
    void InitNewRow(TSFRowItem* ARow);
    void StartStep(const QString& ACaption);
    bool TabSelectCell();
    void ShowRows(bool AVisible);
    void PushCellHistory(TSFRowItem* ARow, TSRowField* AField);
    TCodeDataType ColumnDataType(const QString& AFieldName, bool* AKnown = nullptr);
    void SetPlainCellText(TSFRowItem* ARow, TSRowField* AField, const QString& AText);
    void SetExprCellText(TSFRowItem* ARow, const QString& AFieldName, const QString& AExpr);
    void WriteExprResult(TSFRowItem* ARow, const QString& AFieldName, const QString& AExpr);
    void PrepareDatePicker(TSFRowItem* ARow, const QString& AFieldName, QWidget*& APickList);
    void LeaveEditAndRepaint();
    void WritePendingItems(QStringList& AChanged);

    IJsbService* FSys;
    IJsbFileHandler* FFileHandler = nullptr;
    std::unique_ptr<TDmlTableData> FTempData;
    TDmlData* FData = nullptr;
    TDmlValue* FValue = nullptr;
    TSFRowItem* FCodeRow = nullptr;
    TSFRowItem* FTableRow = nullptr;
    QStringList FTableVarFields;
    int FRevertVarCount = 0;
    ui::TPopupMonthCalendar* FDatePicker = nullptr;
    QHash<QString, QString> FCodeValueDict;
    QString FDefaultFieldName;
    bool FNeedLocateDefaultField = true;
    int FIdleId = 0;
};

} // namespace panes
