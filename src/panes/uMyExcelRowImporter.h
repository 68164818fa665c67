// The table-rows editor's spreadsheet import: an importer whose fields are the table's columns and
// whose single row class appends rows to the editor's working copy; it knows the code row of a sheet
// that the editor exported, so that row is not taken for data.
#pragma once

#include "uExcelRowImporter.h"

namespace panes {

class TFraTableData;
class TMyExcelRowImporter;

// A table row: appended at the end of the working copy with the sheet row's texts.
class TMyExcelItemClass : public TExcelRowClass {
public:
    TMyExcelItemClass(IExcelDataOwner* AOwner, TMyExcelRowImporter* AImporter);

    // "数据行".
    QString GetCaption() override;
    // Appends a row of the table's class (no row numbers, no default values), writes every column
    // whose text in the sheet row is neither empty nor the column's input hint and recomputes what
    // depends on it, selects the new row in the editor's grid and answers it.
    TSFRowItem* ImportRowData(const QString& AImportAction, TSFRowItem* ADataRow, TSFRowItem* AParentRow,
        TSFRowItem* ALastRow, bool& AImported) override;

private:
    TMyExcelRowImporter* FImporter; // owns this class
};

class TMyExcelRowImporter : public TExcelRowImporter {
public:
    // `AOwner` must outlive the importer (the import dialog runs inside one of its commands).
    TMyExcelRowImporter(
        TFraTableData* AOwner, IExcelDataOwner* AExcelDataOwner, grid::TSGrid* AGrid, TdmExcelData* AED);

    TFraTableData* Editor() const { return FOwner; }

    // The history lives in the option store under the table's code; without a store it is empty
    // and not kept.
    QString GetLastFileNames() override;
    void SetLastFileNames(const QString& AValue) override;
    // Always the table's name: a workbook without such a sheet opens as the dialog decides.
    QString FindMatchestSheetName(const QStringList& ASheetNames) override;
    // One field per table column, in column order, captioned and matched by the column's caption.
    void FillColFields(std::vector<TColFieldDef>& AColDefs) override;
    void FillDataClasses(TExcelRowClassList& ADataClasses) override;
    // The code row right below the title row is "忽略行"; every other row is a data row.
    QString MatchRowClass(TSFRowItem* APrevDataRow, TSFRowItem* ADataRow, const QString& AParentClass,
        const QString& APrevClass, const QString& ANextClass, const QStringList& AChildClasses,
        bool AByChildClasses, bool& ASelect) override;

    // The sheet row reads the column codes (bare or in square brackets) in at least one cell and in
    // at least half of its cells.
    bool IsCodeRow(TSFRowItem* ADataRow);

private:
    TFraTableData* FOwner;
    TIntf<IExcelRowClass> FRowClass;
};

} // namespace panes
