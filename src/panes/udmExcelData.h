// The sheet data module of the spreadsheet import: one in-memory dataset holding the rows read from
// a sheet or pasted text, each with its cells, its class and its check mark, and the rules for which
// rows may be checked.
#pragma once

#include "uSFDataSet.h"

#include <QString>

#include <vector>

class TSFRowItem;
class TSFRowField;
class TSBaseRowItem;

namespace panes {

// Class names the import gives rows itself, besides the importer's row classes.
inline const QString kTitleRowClass = QStringLiteral("标题行"); // names the fields; not checkable
inline const QString kBlankRowClass = QStringLiteral("空白行"); // no non-blank cell; checkable
inline const QString kInvalidRowClass = QStringLiteral("无效行"); // to ignore; not checkable
inline const QString kUnknownRowClass = QStringLiteral("未识别"); // not classified; not checkable

class TdmExcelData {
public:
    // Declares the dataset (memory only, created empty); `Open` makes it usable.
    TdmExcelData();
    ~TdmExcelData();
    TdmExcelData(const TdmExcelData&) = delete;
    TdmExcelData& operator=(const TdmExcelData&) = delete;

    void Open();

    // The row's class is none of "标题行", "无效行", "未识别".
    bool CanCheckDataRow(TSBaseRowItem* ADataRow);
    // A Data row whose class may be checked: the grid's test whether a check box may change.
    bool CheckEnabled(TSBaseRowItem* ARow);
    // Sets Select on the row and every descendant (checking passes over rows that may not be
    // checked; unchecking reaches every Data row); answers how many rows changed.
    int SetSelect(TSBaseRowItem* ARow, bool AValue);
    // Gives every descendant the row's own Select value, by the rules of SetSelect.
    void SyncChildrenCheckState(TSBaseRowItem* ARow);
    // Adds a cell to the Values aggregate row in one edit; on failure the edit is cancelled and the
    // error goes on. Answers the cell row.
    TSFRowItem* FillCellValue(TSFRowItem* AValueParentRow, int ARow, int ACol, const QString& AValue);
    static QString GetValueKey(int ARowIndex, int AColIndex);
    // The whole text of a cell row, and setting it; true when it changed.
    QString CellText(TSFRowItem* ACell) const;
    bool SetCellText(TSFRowItem* ACell, const QString& AValue);
    // Forgets every cell text; for when all Data rows were removed.
    void ClearCellTexts();

    bool IsDataRow(const TSBaseRowItem* ARow) const;

    TSFDataSet sdExcel;
    TSFClass* sdExcel_Root = nullptr;
    TSFClass* sdExcel_Data = nullptr;
    TSFClass* sdExcel_Value = nullptr;
    TSFRowField* sdExcel_Root_Class = nullptr;
    TSFRowField* sdExcel_Root_Values = nullptr;
    TSFRowField* sdExcel_Data_RowNo = nullptr;
    TSFRowField* sdExcel_Data_Select = nullptr;
    TSFRowField* sdExcel_Data_Class = nullptr;
    TSFRowField* sdExcel_Data_ManualClass = nullptr;
    TSFRowField* sdExcel_Data_Values = nullptr;
    TSFRowField* sdExcel_Data_MergeCells = nullptr;
    TSFRowField* sdExcel_Value_Row = nullptr;
    TSFRowField* sdExcel_Value_Col = nullptr;
    TSFRowField* sdExcel_Value_Value = nullptr;

private:
    void DeclareDataSet();
    // Sets Select on one row by the rules of SetSelect; true when it changed.
    bool SetRowSelect(TSBaseRowItem* ARow, bool AValue);
    // Cell texts by the cell row's id.
    std::vector<QString> FCellTexts;
};

} // namespace panes
