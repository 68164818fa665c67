// The table-rows editor's spreadsheet import: the table's columns as fields, one row class that
// appends to the working copy, and the recognition of the code row that the editor's export writes.
#include "uMyExcelRowImporter.h"

#include "uFraTableData.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "udmExcelData.h"

namespace panes {

namespace {

// Ties a spreadsheet import to one table of the editor. FillColFields offers the table's columns
// under their captions, and the same captions later fetch the cell texts in ImportRowData and
// IsCodeRow, so all three must keep using them. MatchRowClass sorts each sheet row into data or
// ignored, and the single row class turns a data row into a new row of the working copy. The file
// history goes through the option store, in a section named after the table.
const QString kHistoryKey = QStringLiteral("LastImportExcelFileNames");
const QString kDataRowClass = QStringLiteral("数据行");
const QString kIgnoredRowClass = QStringLiteral("忽略行");

// Null when the editor has no system object; both history methods test for that before using the
// store.
ISysOption* OptionOf(TFraTableData* AEditor)
{
    IJsbService* sys = AEditor->Sys();
    return sys ? sys->SysOption() : nullptr;
}

// The section of the table's settings: its code.
QString TableSection(TFraTableData* AEditor)
{
    TDmlTableData* copy = AEditor->TempData();
    return copy && copy->TempDef() ? copy->TempDef()->DefName() : QString();
}

} // namespace

// ---- the row class

TMyExcelItemClass::TMyExcelItemClass(IExcelDataOwner* AOwner, TMyExcelRowImporter* AImporter)
    : TExcelRowClass(AOwner, AImporter->ED())
    , FImporter(AImporter)
{
}

QString TMyExcelItemClass::GetCaption()
{
    return kDataRowClass;
}

TSFRowItem* TMyExcelItemClass::ImportRowData(
    const QString&, TSFRowItem* ADataRow, TSFRowItem*, TSFRowItem*, bool&)
{
    TFraTableData* editor = FImporter->Editor();
    TDmlTableData* copy = editor->TempData();
    // The row is added before any cell is read, so a sheet row whose cells are all skipped still
    // leaves a new row.
    TSFRowItem* row = copy->Root()->Add(copy->TempDef());
    for (TSRowField* column : editor->TableColumns()) {
        const QString text = Owner()->GetDataRowFieldValue(ADataRow, column->Caption());
        // A cell holding the column's input hint is an empty cell: earlier exports wrote the
        // grey placeholder text the editor shows in empty cells.
        if (text.isEmpty() || text == editor->FindCellBlankHint(row, column->FieldName()))
            continue;
        copy->WriteField(row, column->FieldName(), text);
        // Runs after each single write, so a later column with its own text in the sheet
        // overwrites what an earlier column's recompute put there.
        copy->UpdateRelatedFields(row, column->FieldName());
    }
    editor->grdData->Locate(row);
    return row;
}

// ---- the importer

TMyExcelRowImporter::TMyExcelRowImporter(
    TFraTableData* AOwner, IExcelDataOwner* AExcelDataOwner, grid::TSGrid* AGrid, TdmExcelData* AED)
    : TExcelRowImporter(AExcelDataOwner, AGrid, AED)
    , FOwner(AOwner)
{
    // The row class keeps a plain pointer back to this importer, through which it reaches the
    // editor.
    FRowClass = TIntf<IExcelRowClass>(new TMyExcelItemClass(AExcelDataOwner, this));
}

QString TMyExcelRowImporter::GetLastFileNames()
{
    ISysOption* option = OptionOf(FOwner);
    return option ? option->ReadString(TableSection(FOwner), kHistoryKey, QString()) : QString();
}

void TMyExcelRowImporter::SetLastFileNames(const QString& AValue)
{
    if (ISysOption* option = OptionOf(FOwner))
        option->WriteString(TableSection(FOwner), kHistoryKey, AValue);
}

QString TMyExcelRowImporter::FindMatchestSheetName(const QStringList&)
{
    TDmlTableData* copy = FOwner->TempData();
    return copy && copy->TempDef() ? copy->TempDef()->Caption() : QString();
}

void TMyExcelRowImporter::FillColFields(std::vector<TColFieldDef>& AColDefs)
{
    for (TSRowField* column : FOwner->TableColumns())
        AColDefs.emplace_back(column->Caption(), 100, false, QStringList {column->Caption()});
}

void TMyExcelRowImporter::FillDataClasses(TExcelRowClassList& ADataClasses)
{
    // The base's classes stay first in the list; the table's own class follows them.
    TExcelRowImporter::FillDataClasses(ADataClasses);
    ADataClasses.push_back(FRowClass);
}

QString TMyExcelRowImporter::MatchRowClass(TSFRowItem*, TSFRowItem* ADataRow, const QString&,
    const QString& APrevClass, const QString&, const QStringList&, bool, bool&)
{
    // Only the row directly after a title row is tested, so the same texts further down are
    // imported as data.
    if (APrevClass == kTitleRowClass && IsCodeRow(ADataRow))
        return kIgnoredRowClass;
    return FRowClass->GetCaption();
}

bool TMyExcelRowImporter::IsCodeRow(TSFRowItem* ADataRow)
{
    TSFRowItem* codeRow = FOwner->CodeRow();
    if (!codeRow)
        return false;
    const std::vector<TSRowField*> columns = FOwner->TableColumns();
    const int codeFields = codeRow->ClassDef()->Count();
    int hits = 0;
    // Columns and code fields are paired by position, and the loop stops at the shorter of the
    // two; a column that the sheet lacks is skipped.
    for (int i = 0; i < int(columns.size()) && i < codeFields; ++i) {
        QString text;
        if (!Owner()->TryGetDataRowFieldValue(ADataRow, columns[size_t(i)]->Caption(), text, 0))
            continue;
        const QString code = codeRow->GetPropAsString(codeRow->ClassDef()->Fields(i));
        if (text == code || text == QStringLiteral("[%1]").arg(code))
            ++hits;
    }
    // The half is rounded down: with 5 cells, 2 hits are enough. With 1 cell the half is 0, so the
    // separate test for a hit keeps an unrelated row from passing.
    return hits > 0 && hits >= Owner()->GetDataRowFieldCount(ADataRow) / 2;
}

} // namespace panes
