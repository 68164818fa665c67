// The sheet data module: the import's dataset declared from one table, and the check rules.
#include "udmExcelData.h"

#include "uDmlSchema.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"

#include <algorithm>
#include <vector>

namespace panes {

namespace {

using TExcelClass = dml_schema::TClassDecl<TdmExcelData>;
using TExcelField = dml_schema::TFieldDecl<TdmExcelData>;

// Declares the sheet dataset from two tables and keeps the cell texts outside it. A Data row holds
// its cells either as one compact line, set by SetRowCells, or as Value rows made by
// FillCellValue, whose texts sit in a separate list. Both stores are indexed by the row's record
// number. FindCellText and ForEachCell read whichever form is present, the compact line first, and
// RealizeCells turns the compact form into Value rows. The check rules work on the Data rows'
// Select and Class.
const TExcelClass kExcelClasses[] = {
    {"Root", u"Root", &TdmExcelData::sdExcel_Root},
    {"Data", u"Data", &TdmExcelData::sdExcel_Data},
    {"Value", u"Value", &TdmExcelData::sdExcel_Value},
};

// A cell's Value is calculated from the module's text table, so a sheet cell is kept whole however
// long it is: a stored text field would cut it at its length.
const TExcelField kExcelFields[] = {
    {"Root", "Class", u"Class", sftShortString, 16, nullptr, &TdmExcelData::sdExcel_Root_Class},
    {"Root", "Values", u"Values", sftAggField, 0, "Value", &TdmExcelData::sdExcel_Root_Values},
    {"Data", "RowNo", u"RowNo", sftInteger, 0, nullptr, &TdmExcelData::sdExcel_Data_RowNo},
    {"Data", "Select", u"Select", sftBoolean, 0, nullptr, &TdmExcelData::sdExcel_Data_Select},
    {"Data", "Class", u"Class", sftShortString, 50, nullptr, &TdmExcelData::sdExcel_Data_Class},
    {"Data", "ManualClass", u"指定类型", sftBoolean, 0, nullptr, &TdmExcelData::sdExcel_Data_ManualClass},
    {"Data", "Values", u"Values", sftAggField, 0, "Value", &TdmExcelData::sdExcel_Data_Values},
    {"Data", "MergeCells", u"是否有合并单元格", sftBoolean, 0, nullptr,
        &TdmExcelData::sdExcel_Data_MergeCells},
    {"Value", "Row", u"Row", sftInteger, 0, nullptr, &TdmExcelData::sdExcel_Value_Row},
    {"Value", "Col", u"Col", sftDWORD, 0, nullptr, &TdmExcelData::sdExcel_Value_Col},
    {"Value", "Value", u"Value", sftShortString, 200, nullptr, &TdmExcelData::sdExcel_Value_Value},
};

} // namespace

TdmExcelData::TdmExcelData()
    : sdExcel(QStringLiteral("sdExcel"))
{
    DeclareDataSet();
}

TdmExcelData::~TdmExcelData() = default;

void TdmExcelData::DeclareDataSet()
{
    // The options are set before the fields are declared, and the handlers after, since the field
    // pointers they use are filled in by the declaration.
    sdExcel.Options.Include(sfoMemory);
    sdExcel.Options.Include(sfoUnExistsCreate);
    dml_schema::Declare<TdmExcelData>(sdExcel, *this, kExcelClasses, kExcelFields);
    sdExcel_Value_Value->SetFieldOption(rfoCalc);
    sdExcel_Value_Value->OnCalcField
        = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CellText(row)); };
    // Cells are keyed by their place; the holder row of a Values aggregate is no cell.
    sdExcel_Value->SetKeyFields(QStringLiteral("Row;Col"));
    sdExcel_Value->OnCanHaveKey = [](TSFRowItem* row) { return !row->IsExtChild(); };
    sdExcel_Value->OnBuildKey = [this](TSFRowItem* row, const QString&) {
        return GetValueKey(
            row->GetPropAsInteger(sdExcel_Value_Row), row->GetPropAsInteger(sdExcel_Value_Col));
    };
    sdExcel_Data_RowNo->SetAlignment(taRightJustify);
    sdExcel_Data_Class->SetEditStyle(esPickList);
    // The check box of a Data row sits in its Class cell; a row that may not be checked shows it
    // unticked whatever its Select says.
    sdExcel_Data_Class->CheckBoxItems().Add();
    sdExcel_Data_Class->SetCheckBoxVisible(true);
    sdExcel_Data_Class->OnGetCheckBoxValue = [this](TSRowField*, TSBaseRowItem* row, int) {
        return row->GetPropAsBoolean(sdExcel_Data_Select) && CanCheckDataRow(row);
    };
}

void TdmExcelData::Open()
{
    sdExcel.Open();
}

bool TdmExcelData::IsDataRow(const TSBaseRowItem* ARow) const
{
    return ARow && ARow->ClassDef() == sdExcel_Data;
}

bool TdmExcelData::CanCheckDataRow(TSBaseRowItem* ADataRow)
{
    const QString cls = ADataRow->GetPropAsString(sdExcel_Data_Class);
    return cls != kTitleRowClass && cls != kInvalidRowClass && cls != kUnknownRowClass;
}

bool TdmExcelData::CheckEnabled(TSBaseRowItem* ARow)
{
    return IsDataRow(ARow) && CanCheckDataRow(ARow);
}

// Only ticking asks whether the class may be checked; unticking works on every data row, so a row
// whose class has since become uncheckable can still be cleared.
bool TdmExcelData::SetRowSelect(TSBaseRowItem* ARow, bool AValue)
{
    if (!IsDataRow(ARow) || (AValue && !CanCheckDataRow(ARow)))
        return false;
    return TSFRowItemHelper::SetBoolValue(ARow, sdExcel_Data_Select, AValue);
}

int TdmExcelData::SetSelect(TSBaseRowItem* ARow, bool AValue)
{
    // Depth first without recursion: a deeply grouped sheet cannot exhaust the stack.
    int changed = 0;
    std::vector<TSBaseRowItem*> stack {ARow};
    while (!stack.empty()) {
        TSBaseRowItem* row = stack.back();
        stack.pop_back();
        if (SetRowSelect(row, AValue))
            ++changed;
        // Children are pushed last to first so that they are popped in sheet order. They are
        // visited even when the row itself could not be changed.
        for (int i = row->Count() - 1; i >= 0; --i)
            stack.push_back(row->GetChildrenObj(i));
    }
    return changed;
}

// Hands the row's own state down to all its descendants and leaves the row itself alone;
// descendants that may not be checked are passed over when the state is ticked.
void TdmExcelData::SyncChildrenCheckState(TSBaseRowItem* ARow)
{
    const bool value = ARow->GetPropAsBoolean(sdExcel_Data_Select);
    for (int i = 0; i < ARow->Count(); ++i)
        SetSelect(ARow->GetChildrenObj(i), value);
}

TSFRowItem* TdmExcelData::FillCellValue(
    TSFRowItem* AValueParentRow, int ARow, int ACol, const QString& AValue)
{
    // Cells added to a row that still keeps compact ones go after them, as rows.
    if (auto* owner = static_cast<TSFRowItem*>(AValueParentRow->ParentObj()); IsDataRow(owner))
        RealizeCells(owner);
    TSFRowItem* cell = AValueParentRow->Add(sdExcel_Value);
    if (!cell)
        throw Exception(QStringLiteral("不能添加单元格"));
    if (!sdExcel.Edit(cell))
        throw Exception(QStringLiteral("不能编辑单元格"));
    try {
        cell->SetPropAsInteger(sdExcel_Value_Row, ARow);
        cell->SetPropAsInt64(sdExcel_Value_Col, ACol);
        sdExcel.Post();
    } catch (...) {
        // Ends the edit before the error travels on, so the dataset is not left in edit state.
        sdExcel.CancelEdit();
        throw;
    }
    // The text is no part of the edit: it is stored under the cell's record number, and only after
    // the post has succeeded.
    SetCellText(cell, AValue);
    return cell;
}

QString TdmExcelData::CellText(TSFRowItem* ACell) const
{
    const int id = ACell->OrgRecNo();
    return id >= 0 && size_t(id) < FCellTexts.size() ? FCellTexts[size_t(id)] : QString();
}

// Answers whether the stored text changed. An empty text for a new cell answers false, because the
// freshly made slot is already empty.
bool TdmExcelData::SetCellText(TSFRowItem* ACell, const QString& AValue)
{
    const int id = ACell->OrgRecNo();
    if (id < 0)
        return false;
    if (size_t(id) >= FCellTexts.size())
        FCellTexts.resize(size_t(id) + 1);
    if (FCellTexts[size_t(id)] == AValue)
        return false;
    FCellTexts[size_t(id)] = AValue;
    return true;
}

// Clearing alone would keep the lists' capacity, hence the shrink requests. Rows still in the
// dataset afterwards read as empty: Value rows have no text and compact rows no cells.
void TdmExcelData::ClearCellTexts()
{
    FCellTexts.clear();
    FCellTexts.shrink_to_fit();
    FCellLines.clear();
    FCellLines.shrink_to_fit();
}

// Null means that the row has no compact line and its Value rows are to be read instead. The line
// belongs to the list and lives until SetRowCells replaces it, RealizeCells takes it or
// ClearCellTexts drops it.
TdmExcelData::TCellLine* TdmExcelData::LineOf(const TSFRowItem* ADataRow) const
{
    const int id = ADataRow ? ADataRow->OrgRecNo() : -1;
    return id >= 0 && size_t(id) < FCellLines.size() ? FCellLines[size_t(id)].get() : nullptr;
}

void TdmExcelData::SetRowCells(TSFRowItem* ADataRow, const TCellLine& ALine)
{
    const int id = ADataRow->OrgRecNo();
    if (id < 0)
        throw Exception(QStringLiteral("不能添加单元格"));
    // Grows by at least half, so rows arriving one by one do not resize the list each time: with
    // 100 slots, record 100 makes it 150 and the next 49 fit.
    if (size_t(id) >= FCellLines.size())
        FCellLines.resize(std::max(size_t(id) + 1, FCellLines.size() * 3 / 2));
    auto line = std::make_unique<TCellLine>();
    // Copies the characters into a string of just their length instead of sharing the caller's
    // buffer, which may have spare room or be reused for the next row.
    if (!ALine.Text.isEmpty())
        line->Text = QString(ALine.Text.constData(), ALine.Text.size());
    line->Marks.assign(ALine.Marks.begin(), ALine.Marks.end());
    FCellLines[size_t(id)] = std::move(line);
}

void TdmExcelData::RealizeCells(TSFRowItem* ADataRow)
{
    if (!LineOf(ADataRow))
        return;
    // The line is taken out of the list before any cell is added. FillCellValue calls back into
    // this method, and the empty slot is what ends that recursion and keeps the cells from being
    // added twice.
    std::unique_ptr<TCellLine> line = std::move(FCellLines[size_t(ADataRow->OrgRecNo())]);
    TSFRowItem* values = ADataRow->GetAggObj(sdExcel_Data_Values);
    // RowNo counts from one and a cell's Row from zero: RowNo 5 gives Row 4.
    const int row = ADataRow->GetPropAsInteger(sdExcel_Data_RowNo) - 1;
    quint32 start = 0;
    for (const TCellMark& mark : line->Marks) {
        FillCellValue(values, row, int(mark.Col), line->Text.mid(start, mark.End - start));
        start = mark.End;
    }
}

// Tells a missing cell from an empty one: false leaves AText untouched, while a cell without text
// answers true with an empty string.
bool TdmExcelData::FindCellText(TSFRowItem* ADataRow, int ACol, QString& AText)
{
    if (const TCellLine* line = LineOf(ADataRow)) {
        quint32 start = 0;
        // A mark stores only where its text ends; it starts where the previous one ended. With the
        // text "AB12" and marks of column 0 ending at 2 and column 3 ending at 4, column 0 reads
        // "AB" and column 3 "12".
        for (const TCellMark& mark : line->Marks) {
            if (int(mark.Col) == ACol) {
                AText = line->Text.mid(start, mark.End - start);
                return true;
            }
            start = mark.End;
        }
        return false;
    }
    // A null row also gets this far and counts as having no cells.
    TSFRowItem* values = IsDataRow(ADataRow) ? ADataRow->QueryAggObj(sdExcel_Data_Values) : nullptr;
    const int count = values ? values->Count() : 0;
    for (int i = 0; i < count; ++i) {
        TSFRowItem* cell = values->GetChildren(i);
        if (cell->GetPropAsInt64(sdExcel_Value_Col) == ACol) {
            AText = CellText(cell);
            return true;
        }
    }
    return false;
}

// Visits the cells in stored order without creating Value rows. The callback must not add cells to
// this same row, since that would release the compact line being walked.
void TdmExcelData::ForEachCell(TSFRowItem* ADataRow, const std::function<void(int, const QString&)>& AFunc)
{
    if (const TCellLine* line = LineOf(ADataRow)) {
        quint32 start = 0;
        for (const TCellMark& mark : line->Marks) {
            AFunc(int(mark.Col), line->Text.mid(start, mark.End - start));
            start = mark.End;
        }
        return;
    }
    TSFRowItem* values = IsDataRow(ADataRow) ? ADataRow->QueryAggObj(sdExcel_Data_Values) : nullptr;
    const int count = values ? values->Count() : 0;
    for (int i = 0; i < count; ++i) {
        TSFRowItem* cell = values->GetChildren(i);
        AFunc(int(cell->GetPropAsInt64(sdExcel_Value_Col)), CellText(cell));
    }
}

// Builds the text key from the same two fields that the key declaration names: row 3, column 2
// gives "Row=3;Col=2".
QString TdmExcelData::GetValueKey(int ARowIndex, int AColIndex)
{
    return QStringLiteral("Row=%1;Col=%2").arg(ARowIndex).arg(AColIndex);
}

} // namespace panes
