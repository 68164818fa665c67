// The sheet data module of the spreadsheet import: one in-memory dataset holding the rows read from
// a sheet or pasted text, each with its cells, its class and its check mark, and the rules for which
// rows may be checked.
#pragma once

#include "uSFDataSet.h"

#include <QString>

#include <functional>
#include <memory>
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

    // ---- compact cells. A load keeps a Data row's cells as one text with the end and column of
    // each cell, not as Value rows with their keys: a large sheet would otherwise take a database
    // row per cell. The first caller that needs the Value rows (FillCellValue on the row's Values,
    // RealizeCells) turns them into rows once; the readers below answer for both forms.
    struct TCellMark {
        quint32 End; // where the cell's text ends in TCellLine::Text
        quint32 Col; // 0-based sheet column
    };
    struct TCellLine {
        QString Text;
        std::vector<TCellMark> Marks;
        void Clear()
        {
            Text.clear();
            Marks.clear();
        }
        // Appends a cell; columns come in rising order.
        void Add(int ACol, QStringView AText)
        {
            Text.append(AText);
            Marks.push_back({quint32(Text.size()), quint32(ACol)});
        }
    };
    // Gives the data row (which has no cells yet) the line's cells, copied to their exact size.
    void SetRowCells(TSFRowItem* ADataRow, const TCellLine& ALine);
    // Makes Value rows of the data row's compact cells, once.
    void RealizeCells(TSFRowItem* ADataRow);
    // The text of the data row's cell at the 0-based column; false when there is no cell.
    bool FindCellText(TSFRowItem* ADataRow, int ACol, QString& AText);
    // Calls AFunc(col, text) for each cell of the data row in order, whichever form it has.
    void ForEachCell(TSFRowItem* ADataRow, const std::function<void(int, const QString&)>& AFunc);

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
    // Compact cells by the data row's id; null once realized or for a row without them.
    std::vector<std::unique_ptr<TCellLine>> FCellLines;
    TCellLine* LineOf(const TSFRowItem* ADataRow) const;
};

} // namespace panes
