// The import grid's rows without widgets: loading a sheet in ranges of rows (hidden rows and columns
// left out, merged blanks marked, outline levels as a row tree), loading pasted lines, the data-owner
// operations over the cells and the binding, and the walk that imports the checked rows.
#include "uFraGridImportExcel_Rows.h"

#include "uDialogUtils.h"
#include "uIntf_Progress.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"
#include "uSheetReader.h"
#include "uSheetWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace panes {

// Takes a 1-based column number, while bindings and cells count columns from 0; callers therefore
// pass the index plus 1.
QString ColName(int n)
{
    return sheet::SheetColumnLetters(n);
}

// What a load notes before it replaces the rows.
struct TGridImportRows::TLoadNote {
    // Handed to AfterLoadLocked, where an equal title text means that the binding can stay.
    QString TitleText;
    int MaxLevel = 0;
};

// One sheet load in progress.
struct TGridImportRows::TSheetRead {
    sheet::ISheetBook& Book;
    int Sheet;
    int RowCount;
    int ColCount;
    std::vector<bool> HiddenCols; // by 1-based column
    sheet::TSheetValues Values; // the range being read
    // Sheet row held by the first row of Values. With a range starting at row 65, sheet row 70 is
    // row 6 of Values.
    int RangeFirst = 1;
    // Rows of the outline tree with their depth below the Root row.
    std::vector<std::pair<TSFRowItem*, int>> LevelStack;
    // Reused for each row, so it must be cleared before a row is read.
    TdmExcelData::TCellLine Line; // the cells of the row being read
};

TGridImportRows::TGridImportRows()
    : FExcelData(std::make_unique<TdmExcelData>())
{
    FExcelData->Open();
    // About every 12 ms, so a cancel is seen quickly and the events do not dominate the load.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // The clock is shared with the closure and lives as long as it. It restarts only on a true
    // answer, so the interval runs from the last time events were processed.
    ShouldYield = [clock] {
        if (clock->elapsed() < 12)
            return false;
        clock->restart();
        return true;
    };
    ProcessMessages = [] { QCoreApplication::processEvents(); };
}

TGridImportRows::~TGridImportRows()
{
    // The data module goes first; the importer is released afterwards with the lists.
    FExcelData.reset();
}

// Without a ShouldYield function every call processes events. Event handlers run inside this call
// and may set FNeedCancel, so the loops look at that flag again afterwards.
void TGridImportRows::Yield()
{
    if (ProcessMessages && (!ShouldYield || ShouldYield()))
        ProcessMessages();
}

void TGridImportRows::SetProgress(qint64 part, qint64 whole)
{
    // Whole percent, rounded down: 37 of 150 gives 24. The clamp comes before the narrowing to
    // quint16, so a part beyond the whole shows as 100 instead of wrapping. A whole of 0 is
    // skipped to avoid the division.
    if (FProgress && whole > 0)
        FProgress->SetValue(quint16(std::clamp<qint64>(part * 100 / whole, 0, 100)));
}

int TGridImportRows::TextWidth(const QString& AText) const
{
    return View.TextWidth ? View.TextWidth(AText) : int(AText.size()) * 8;
}

// ---- Init and columns

void TGridImportRows::Init(const QString& ADataKind, const TIntf<IExcelRowImporter>& ARowImporter,
    TDestRowLocateFunc ADestRowLocateFunc)
{
    FDataKind = ADataKind;
    FDestRowLocateFunc = std::move(ADestRowLocateFunc);
    TdmExcelData& ed = *FExcelData;
    // The list and the title row point at items of the tree, so they are dropped before the items
    // are cleared.
    FDataRows.clear();
    FTitleRow = nullptr;
    if (FRootRow) {
        FRootRow->ClearItems();
        ed.ClearCellTexts();
    } else
        FRootRow = ed.sdExcel.CreateRoot(ed.sdExcel_Root);
    TSFRowItemHelper::SetStrValue(FRootRow, ed.sdExcel_Root_Class, kTitleRowClass, false);
    FColFieldDefs.clear();
    FFieldCaptions.clear();
    FClassPickList.clear();
    FRowClasses.clear();
    FRowClassDict.clear();
    FColFieldDict.clear();
    FColumns.clear();
    FRowImporter = ARowImporter;
    if (FRowImporter) {
        FRowImporter->FillDataClasses(FRowClasses);
        FRowImporter->FillColFields(FColFieldDefs);
    }
    int longest = 0;
    for (const TIntf<IExcelRowClass>& cls : FRowClasses) {
        const QString caption = cls->GetCaption();
        FClassPickList << caption;
        FRowClassDict.insert(caption, cls);
        longest = std::max(longest, int(caption.size()));
    }
    // Eight pixels for every character by which the longest class caption exceeds the title class
    // name: three characters more add 24.
    FClassColWidth = kClassColWidth + std::max(0, longest - int(kTitleRowClass.size())) * 8;
    if (FRowClasses.size() > 7)
        FClassColWidth += 16;
    for (int i = 0; i < int(FColFieldDefs.size()); ++i) {
        const TColFieldDef& def = FColFieldDefs[size_t(i)];
        FColumns.push_back({ColName(i + 1), def.DefWidth});
        FFieldCaptions << def.Caption;
        if (!def.IsOtherField)
            FColFieldDict[i] = i;
    }
    UpdateColCaptions();
    // The order of the pick list counts: title first, then the importer's classes, then the three
    // built-in ones with the unknown class last, where SetRowClass looks for it. The built-in
    // names do not enter FRowClassDict, so ImportChildren finds no class for them unless an
    // importer uses the same caption.
    FClassPickList.prepend(kTitleRowClass);
    FClassPickList << kBlankRowClass << kInvalidRowClass << kUnknownRowClass;
    FLevelParentAsRoot = true;
    if (View.ColumnsChanged)
        View.ColumnsChanged();
    // The importer loads its settings last, when columns, binding and class lists are complete.
    if (FRowImporter)
        FRowImporter->LoadCfg();
}

// A column without an entry and one whose field was taken away (-1) give the same answer.
int TGridImportRows::FieldIndexOfCol(int AColIndex) const
{
    const auto it = FColFieldDict.find(AColIndex);
    return it == FColFieldDict.end() ? -1 : it->second;
}

int TGridImportRows::ColIndexOfField(int AFieldIndex) const
{
    // Unbound columns may stay in the dictionary with -1. Without this test, looking up an unknown
    // caption, whose index is -1, would find such a column.
    if (AFieldIndex < 0)
        return -1;
    for (const auto& [col, field] : FColFieldDict)
        if (field == AFieldIndex)
            return col;
    return -1;
}

QString TGridImportRows::FieldCaptionOfCol(int AColIndex) const
{
    const int field = FieldIndexOfCol(AColIndex);
    return field >= 0 && field < FFieldCaptions.size() ? FFieldCaptions[field] : QString();
}

int TGridImportRows::FieldIndex(const QString& AFieldCaption) const
{
    return FFieldCaptions.indexOf(AFieldCaption);
}

// Unbinding keeps an existing entry at -1 and adds none for a column that had none. Other columns
// holding the same field are not touched; TColBinding::BindColToField takes care of them.
void TGridImportRows::SetColField(int ACol, int AField)
{
    if (AField >= 0)
        FColFieldDict[ACol] = AField;
    else if (auto it = FColFieldDict.find(ACol); it != FColFieldDict.end())
        it->second = -1;
    // A column may be bound before it exists in FColumns; its caption is then set when
    // EnsureColCount adds it.
    if (ACol >= 0 && ACol < int(FColumns.size())) {
        const QString field = FieldCaptionOfCol(ACol);
        FColumns[size_t(ACol)].Caption
            = field.isEmpty() ? ColName(ACol + 1) : ColName(ACol + 1) + u'=' + field;
    }
}

// Only grows: columns from a wider earlier load stay in the list.
void TGridImportRows::EnsureColCount(int ACount)
{
    while (int(FColumns.size()) < ACount)
        FColumns.push_back({ColName(int(FColumns.size()) + 1), 64});
    UpdateColCaptions();
}

void TGridImportRows::UpdateColCaptions()
{
    for (int c = 0; c < int(FColumns.size()); ++c) {
        const QString field = FieldCaptionOfCol(c);
        FColumns[size_t(c)].Caption
            = field.isEmpty() ? ColName(c + 1) : QStringLiteral("%1=%2").arg(ColName(c + 1), field);
    }
}

// ---- cells

TSFRowItem* TGridImportRows::FillCellValue(
    TSFRowItem* AValueParentRow, int ARow, int ACol, const QString& AValue)
{
    TSFRowItem* cell = FExcelData->FillCellValue(AValueParentRow, ARow, ACol, AValue);
    // Keeps the last column index right for cells written one by one, since the hiding question
    // and the binding by values rely on it.
    FMaxColIndex = std::max(FMaxColIndex, ACol);
    return cell;
}

std::vector<TSFRowItem*> TGridImportRows::Cells(TSFRowItem* ADataRow)
{
    std::vector<TSFRowItem*> cells;
    if (!FExcelData->IsDataRow(ADataRow))
        return cells;
    // A loaded row holds its cells in compact form, so they are turned into items before the value
    // list is asked for. Where texts are enough, CellTexts and CellTextOf read without this step.
    FExcelData->RealizeCells(ADataRow);
    TSFRowItem* values = ADataRow->QueryAggObj(FExcelData->sdExcel_Data_Values);
    const int count = values ? values->Count() : 0;
    cells.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        cells.push_back(values->GetChildren(i));
    return cells;
}

int TGridImportRows::CellCol(TSFRowItem* ACell)
{
    return int(ACell->GetPropAsInt64(FExcelData->sdExcel_Value_Col));
}

TSFRowItem* TGridImportRows::FindCell(TSFRowItem* ADataRow, int ACol)
{
    for (TSFRowItem* cell : Cells(ADataRow))
        if (CellCol(cell) == ACol)
            return cell;
    return nullptr;
}

// The answer tells whether the row has a cell in that column at all; a cell with empty text still
// counts as found.
bool TGridImportRows::CellTextOf(TSFRowItem* ADataRow, int ACol, QString& AText)
{
    return FExcelData->FindCellText(ADataRow, ACol, AText);
}

bool TGridImportRows::FieldCellText(TSFRowItem* ADataRow, const QString& AFieldCaption, QString& AText)
{
    const int col = ColIndexOfField(FieldIndex(AFieldCaption));
    return col >= 0 && CellTextOf(ADataRow, col, AText);
}

std::vector<std::pair<int, QString>> TGridImportRows::CellTexts(TSFRowItem* ADataRow)
{
    std::vector<std::pair<int, QString>> cells;
    FExcelData->ForEachCell(ADataRow, [&](int col, const QString& text) { cells.emplace_back(col, text); });
    return cells;
}

// ---- IExcelDataOwner

bool TGridImportRows::IsFieldBinded(const QString& AFieldCaption)
{
    return ColIndexOfField(FieldIndex(AFieldCaption)) >= 0;
}

// Gives an empty text for an unknown field, an unbound field and a missing cell alike.
// TryGetDataRowFieldValue keeps a missing cell apart from an empty one.
QString TGridImportRows::GetDataRowFieldValue(TSFRowItem* ADataRow, const QString& AFieldCaption)
{
    QString text;
    FieldCellText(ADataRow, AFieldCaption, text);
    return text;
}

bool TGridImportRows::IsSameFieldValues(TSFRowItem* ADataRow1, TSFRowItem* ADataRow2)
{
    const std::vector<std::pair<int, QString>> cells1 = CellTexts(ADataRow1);
    const std::vector<std::pair<int, QString>> cells2 = CellTexts(ADataRow2);
    auto boundText = [this](const std::pair<int, QString>& cell) {
        // Cells in unbound columns count as empty, so a difference there does not make two rows
        // different.
        return FieldIndexOfCol(cell.first) >= 0 ? cell.second : QString();
    };
    for (size_t i = 0; i < cells1.size(); ++i) {
        const QString other = i < cells2.size() ? boundText(cells2[i]) : QString();
        if (boundText(cells1[i]) != other)
            return false;
    }
    return true;
}

int TGridImportRows::GetDataRowFieldCount(TSFRowItem* ADataRow)
{
    int count = 0;
    FExcelData->ForEachCell(ADataRow, [&](int, const QString&) { ++count; });
    return count;
}

QString TGridImportRows::GetDataRowText(TSFRowItem* ADataRow)
{
    QString text;
    FExcelData->ForEachCell(ADataRow, [&](int, const QString& cell) { text += cell; });
    return text;
}

// AAddRows moves to a sibling under the same parent: -1 is the row before, 1 the row after. A move
// past either end gives false and does not continue in another branch of the tree.
bool TGridImportRows::TryGetDataRowFieldValue(
    TSFRowItem* ADataRow, const QString& AFieldCaption, QString& AFieldValue, int AAddRows)
{
    const int col = ColIndexOfField(FieldIndex(AFieldCaption));
    if (col < 0 || !ADataRow)
        return false;
    TSFRowItem* row = ADataRow;
    if (AAddRows != 0) {
        TSFRowItem* parent = ADataRow->SFParent();
        if (!parent)
            return false;
        const int index = parent->IndexOfItem(ADataRow) + AAddRows;
        if (index < 0 || index >= parent->Count())
            return false;
        row = parent->GetChildren(index);
    }
    return CellTextOf(row, col, AFieldValue);
}

bool TGridImportRows::IsNullOrBlankField(TSFRowItem* ADataRow, const QString& AFieldCaption)
{
    QString text;
    return !FieldCellText(ADataRow, AFieldCaption, text) || text.trimmed().isEmpty();
}

// A sheet load stores an ordinary empty cell with empty text but leaves a merged blank out, so
// here a bound column without a cell is read as merged.
bool TGridImportRows::IsFieldMerged(TSFRowItem* ADataRow, const QString& AFieldCaption)
{
    const int col = ColIndexOfField(FieldIndex(AFieldCaption));
    QString text;
    return col >= 0 && !CellTextOf(ADataRow, col, text);
}

QString TGridImportRows::GetDataRowClass(TSFRowItem* ADataRow)
{
    return FExcelData->IsDataRow(ADataRow) ? ADataRow->GetPropAsString(FExcelData->sdExcel_Data_Class)
                                           : QString();
}

void TGridImportRows::SetDataRowClass(TSFRowItem* ADataRow, const QString& ARowClass)
{
    if (!FExcelData->IsDataRow(ADataRow))
        return;
    if (TSFRowItemHelper::SetStrValue(ADataRow, FExcelData->sdExcel_Data_Class, ARowClass, false)
        && View.Repaint)
        View.Repaint();
}

// Adds to the dictionary without clearing it, and a field already there is overwritten. Cells in
// unbound columns are neither stored nor counted.
int TGridImportRows::GetDataRowFieldValues(TSFRowItem* ADataRow, QHash<QString, QString>& AValueDict)
{
    int count = 0;
    FExcelData->ForEachCell(ADataRow, [&](int col, const QString& text) {
        const QString field = FieldCaptionOfCol(col);
        if (field.isEmpty())
            return;
        AValueDict.insert(field, text.trimmed());
        ++count;
    });
    return count;
}

bool TGridImportRows::HasClassSelected(const QString& ADataClass, bool AIncludeChild)
{
    TdmExcelData& ed = *FExcelData;
    auto matches = [&](TSBaseRowItem* row) {
        return ed.IsDataRow(row) && row->GetPropAsBoolean(ed.sdExcel_Data_Select)
            && row->GetPropAsString(ed.sdExcel_Data_Class) == ADataClass;
    };
    if (!FRootRow)
        return false;
    if (!AIncludeChild) {
        for (int i = 0; i < FRootRow->Count(); ++i)
            if (matches(FRootRow->GetChildren(i)))
                return true;
        return false;
    }
    return TSFRowItemHelper::FindChildBy(FRootRow, matches, true) != nullptr;
}

bool TGridImportRows::HasSelected()
{
    TdmExcelData& ed = *FExcelData;
    return FRootRow
        && TSFRowItemHelper::FindChildBy(
            FRootRow,
            [&](TSBaseRowItem* row) {
                return ed.IsDataRow(row) && row->GetPropAsBoolean(ed.sdExcel_Data_Select);
            },
            true);
}

int TGridImportRows::CountRowsOfClass(const QString& AClass)
{
    TdmExcelData& ed = *FExcelData;
    int count = 0;
    TSFRowItemHelper::TraverseChildren(FRootRow, [&](TSBaseRowItem* row) {
        if (ed.IsDataRow(row) && row->GetPropAsString(ed.sdExcel_Data_Class) == AClass)
            ++count;
        return true;
    });
    return count;
}

bool TGridImportRows::IsRowFiltered(TSBaseRowItem* ARow) const
{
    return FExcelData->IsDataRow(ARow) && !FHidedRowClasses.isEmpty()
        && FHidedRowClasses.contains(ARow->GetPropAsString(FExcelData->sdExcel_Data_Class));
}

void TGridImportRows::SetHidedRowClasses(const QStringList& AClasses)
{
    FHidedRowClasses = AClasses;
}

// ---- loading

TGridImportRows::TLoadNote TGridImportRows::BeginLoad()
{
    TLoadNote note;
    if (FTitleRow) {
        QStringList texts;
        FExcelData->ForEachCell(FTitleRow, [&](int, const QString& text) { texts << text; });
        note.TitleText = texts.join(u',');
    }
    note.MaxLevel = FRootRow ? TSFRowItemHelper::GetMaxLevel(FRootRow) : 0;
    // Title text and depth are read above because the clearing removes the very rows they come
    // from.
    FDataRows.clear();
    FRootRow->ClearItems();
    FExcelData->ClearCellTexts();
    FTitleRow = nullptr;
    FDataRowCount = 0;
    FMaxColIndex = -1;
    return note;
}

// Wraps a write in Edit and Post. If the write or the Post throws, the edit is cancelled before
// the exception goes on, so the row is not left in edit state.
void TGridImportRows::EditDataRow(TSFRowItem* ARow, const std::function<void()>& AWrite)
{
    TdmExcelData& ed = *FExcelData;
    if (!ARow || !ed.sdExcel.Edit(ARow))
        throw Exception(QStringLiteral("不能添加数据行"));
    try {
        AWrite();
        ed.sdExcel.Post();
    } catch (...) {
        ed.sdExcel.CancelEdit();
        throw;
    }
}

// ARowNo is the row number in the source, so hidden sheet rows leave gaps: with row 3 hidden the
// numbers run 1, 2, 4. The row enters FDataRows only after its number has been written.
TSFRowItem* TGridImportRows::AddDataRow(TSFRowItem* AParent, int ARowNo)
{
    TdmExcelData& ed = *FExcelData;
    TSFRowItem* row = AParent->Add(ed.sdExcel_Data, true);
    EditDataRow(row, [&] { row->SetPropAsInteger(ed.sdExcel_Data_RowNo, ARowNo); });
    FDataRows.push_back(row);
    ++FDataRowCount;
    return row;
}

void TGridImportRows::SetRowClass(TSFRowItem* ADataRow, bool ANonBlank, bool AMerged)
{
    // "未识别" (the pick list's last) when the row holds a non-blank cell, else "空白行".
    TdmExcelData& ed = *FExcelData;
    const QString& cls = !ANonBlank ? kBlankRowClass
        : FClassPickList.isEmpty()  ? kUnknownRowClass
                                    : FClassPickList.last();
    EditDataRow(ADataRow, [&] {
        ADataRow->SetPropAsString(ed.sdExcel_Data_Class, cls);
        if (AMerged)
            ADataRow->SetPropAsBoolean(ed.sdExcel_Data_MergeCells, true);
    });
}

// Reads the sheet in ranges, sets the widths, lets the binding run under the locked view and then
// unlocks. A cancel does not undo anything: the rows read so far stay and are bound like a full
// load.
void TGridImportRows::LoadDataFromSheet(sheet::ISheetBook& ABook, int ASheet)
{
    const int rowCount = ABook.UsedRows(ASheet);
    int colCount = ABook.UsedCols(ASheet);
    // An empty sheet returns before BeginLoad, so the rows already loaded remain.
    if (rowCount <= 0 || colCount <= 0)
        return;
    if (colCount > kMaxCols) {
        ui::Dialog::Show(QStringLiteral("工作表共有%1列，只读取了前%2列。").arg(colCount).arg(kMaxCols));
        colCount = kMaxCols;
    }
    const TLoadNote note = BeginLoad();
    FNeedCancel = false;
    TSheetRead read {
        ABook, ASheet, rowCount, colCount, std::vector<bool>(size_t(colCount) + 1, false), {}, 1, {}, {}};
    if (View.LockUpdate)
        View.LockUpdate();
    // Tells the error path whether BeginProgress has succeeded, so EndProgress is not called
    // without it.
    bool progressing = false;
    try {
        for (int c = 1; c <= colCount; ++c)
            read.HiddenCols[size_t(c)] = ABook.ColumnHidden(ASheet, c);
        if (FProgress) {
            FProgress->BeginProgress(QStringLiteral("读取Excel数据"), nullptr, false);
            progressing = true;
        }
        ReadSheetRows(read);
    } catch (...) {
        if (progressing)
            FProgress->EndProgress();
        if (View.UnlockUpdate)
            View.UnlockUpdate();
        throw;
    }
    if (progressing)
        FProgress->EndProgress();
    // Widths come before the binding callback. That callback may hide columns by noting their
    // width and setting it to 0, and widths set afterwards would bring them back into view.
    SetSheetColumnWidths(read);
    RunAfterLoadLocked(note.TitleText);
    FinishLoadWidths(note);
    FLevelParentAsRoot = false;
    if (View.UnlockUpdate)
        View.UnlockUpdate();
    if (View.ColumnsChanged)
        View.ColumnsChanged();
    // Runs last because it may ask the user a question, and by then the view is unlocked and knows
    // the new columns.
    if (AfterLoadUnlocked)
        AfterLoadUnlocked();
}

// Keeps one range of values in memory at a time. Rows 1 to kFirstRangeRows form the first range,
// and the following ones take kRangeRows each, with the last cut off at RowCount. A range that
// comes back without rows adds none.
void TGridImportRows::ReadSheetRows(TSheetRead& read)
{
    for (int first = 1; first <= read.RowCount && !FNeedCancel;) {
        const int last = std::min(read.RowCount, first + (first == 1 ? kFirstRangeRows : kRangeRows) - 1);
        SetProgress(first, read.RowCount);
        read.Values = read.Book.Values(read.Sheet, first, last, read.ColCount);
        read.RangeFirst = first;
        if (read.Values.Rows > 0)
            for (int i = first; i <= last && !FNeedCancel; ++i)
                ReadSheetRow(read, i);
        SetProgress(last, read.RowCount);
        Yield();
        first = last + 1;
    }
}

void TGridImportRows::ReadSheetRow(TSheetRead& read, int i)
{
    SetProgress(i, read.RowCount);
    // Skipped before the outline is looked at, so a hidden row does not become a parent either.
    if (read.Book.RowHidden(read.Sheet, i))
        return;
    int depth = 1;
    TSFRowItem* parent = LevelParentOf(read, i, depth);
    TSFRowItem* row = AddDataRow(parent, i);
    // Rows are also stacked while the question about levels is still open. If the user agrees at
    // the first outlined row, the row above it is then already there to be its parent.
    if (FReadLevels || FNeedQueryLevels)
        read.LevelStack.emplace_back(row, depth);
    TdmExcelData::TCellLine& line = read.Line;
    line.Clear();
    bool nonBlank = false;
    bool merged = false;
    const int r = i - read.RangeFirst + 1;
    for (int c = 1; c <= read.ColCount; ++c) {
        if (read.HiddenCols[size_t(c)])
            continue;
        Yield();
        QString text;
        // An error value is stored as an empty cell. It does not make the row non-blank and is not
        // tested for merging.
        if (!read.Values.IsError(r, c)) {
            text = read.Values.Text(r, c);
            if (text.isEmpty()) {
                // Every blank cell is tested, in every range, so a field under a merged cell is
                // never taken for an empty one.
                if (i > 1 && read.Book.MergeCells(read.Sheet, i - 1, c)) {
                    merged = true;
                    // No cell is stored for a merged blank, and IsFieldMerged depends on that gap.
                    continue;
                }
            } else if (!nonBlank && !text.trimmed().isEmpty()) {
                nonBlank = true;
            }
        }
        // Sheet columns count from 1, stored cells from 0. Empty cells raise FMaxColIndex as well,
        // so it marks the last column stored, not the last one with text.
        line.Add(c - 1, text);
        FMaxColIndex = std::max(FMaxColIndex, c - 1);
    }
    FExcelData->SetRowCells(row, line);
    SetRowClass(row, nonBlank, merged);
}

// Finds the parent by the stack of open rows. Example with levels 1, 2, 3, 2 for rows A, B, C, D:
// B goes under A and C under B; for D both C and B are popped, so D goes under A with depth 2.
TSFRowItem* TGridImportRows::LevelParentOf(TSheetRead& read, int row, int& depth)
{
    depth = 1;
    if (!FReadLevels && !FNeedQueryLevels)
        return FRootRow;
    const int level = read.Book.RowOutlineLevel(read.Sheet, row);
    if (level <= 1) {
        // A row at the outermost level closes all open branches; the caller then stacks it with
        // depth 1.
        read.LevelStack.clear();
        return FRootRow;
    }
    if (FNeedQueryLevels) {
        // Cleared before asking, so the question comes once, at the first outlined row. After a
        // "no" both flags are false and the rest loads flat.
        FNeedQueryLevels = false;
        FReadLevels = ui::Dialog::Question(QStringLiteral("是否从EXEL读取层次结构？"));
        if (!FReadLevels)
            return FRootRow;
    }
    while (!read.LevelStack.empty() && read.LevelStack.back().second >= level)
        read.LevelStack.pop_back();
    if (read.LevelStack.empty())
        return FRootRow;
    depth = read.LevelStack.back().second + 1;
    return read.LevelStack.back().first;
}

void TGridImportRows::SetSheetColumnWidths(TSheetRead& read)
{
    EnsureColCount(read.ColCount);
    for (int c = 1; c <= read.ColCount; ++c) {
        TImportColumn& column = FColumns[size_t(c - 1)];
        if (read.HiddenCols[size_t(c)]) {
            // Width 1 and not 0, because 0 is the mark of columns hidden for having no field, and
            // UpdateVisibleOfOtherCols could give such a column a noted width back.
            column.Width = 1;
            continue;
        }
        // Six pixels per unit of sheet width, rounded: 8.43 gives 50.58 and so 51. A bound column
        // keeps its present width if that is larger, so its longer caption still fits.
        const int width = int(std::lround(read.Book.ColumnWidth(read.Sheet, c) * 6));
        column.Width = FieldIndexOfCol(c - 1) >= 0 ? std::max(column.Width, width) : width;
    }
}

void TGridImportRows::FinishLoadWidths(const TLoadNote& note)
{
    // Room for the digits of the row count plus 8: at 8 pixels per character, 250 rows need 24 + 8
    // = 32.
    FRowNoColWidth = TextWidth(QString::number(FDataRowCount)) + 8;
    const int maxLevel = TSFRowItemHelper::GetMaxLevel(FRootRow);
    FClassColWidth += 10 * std::abs(maxLevel - note.MaxLevel);
}

// Builds a flat list of rows from tab-separated lines. Without an importer it throws before
// BeginLoad, so the present rows stay.
void TGridImportRows::LoadDataFromLines(const QStringList& ALines)
{
    if (!FRowImporter)
        throw Exception(QStringLiteral("没有导入器，不能读取粘贴的数据"));
    const TLoadNote note = BeginLoad();
    if (View.LockUpdate)
        View.LockUpdate();
    TdmExcelData& ed = *FExcelData;
    std::vector<int> longest;
    try {
        TdmExcelData::TCellLine cells;
        for (const QString& line : ALines) {
            cells.Clear();
            const int rowNo = FRootRow->Count() + 1;
            int c = 0;
            // Empty parts are kept by the split, so positions hold: a line of "a", two tabs and
            // "b" puts "a" in column 0 and "b" in column 2, with nothing stored for column 1.
            for (const QStringView text : QStringView(line).tokenize(u'\t')) {
                if (!text.trimmed().isEmpty()) {
                    cells.Add(c, text);
                    FMaxColIndex = std::max(FMaxColIndex, c);
                    if (longest.size() <= size_t(c))
                        longest.resize(size_t(c) + 1, 0);
                    longest[size_t(c)] = std::max(longest[size_t(c)], int(text.size()));
                }
                ++c;
            }
            // Trailing empty parts widen the table too, although they store no cell and do not
            // raise FMaxColIndex.
            if (longest.size() < size_t(c))
                longest.resize(size_t(c), 0);
            TSFRowItem* row = AddDataRow(FRootRow, rowNo);
            ed.SetRowCells(row, cells);
            SetRowClass(row, !cells.Marks.empty(), false);
        }
    } catch (...) {
        if (View.UnlockUpdate)
            View.UnlockUpdate();
        throw;
    }
    // At least one column is made even when no line was pasted.
    EnsureColCount(std::max<int>(1, int(longest.size())));
    for (int c = 0; c < int(FColumns.size()) && c < int(longest.size()); ++c) {
        TImportColumn& column = FColumns[size_t(c)];
        // Wide enough for the caption plus four characters or the longest text: a caption of 1 and
        // a text of 12 give 8 * 12 = 96.
        const int width = 8 * std::max(int(column.Caption.size()) + 4, longest[size_t(c)]);
        column.Width = FieldIndexOfCol(c) >= 0 ? std::max(column.Width, width) : width;
    }
    RunAfterLoadLocked(note.TitleText);
    if (View.UnlockUpdate)
        View.UnlockUpdate();
    FinishLoadWidths(note);
    FLevelParentAsRoot = false;
    if (View.ColumnsChanged)
        View.ColumnsChanged();
    if (AfterLoadUnlocked)
        AfterLoadUnlocked();
}

// ---- the import walk

void TGridImportRows::ImportData(const QString& AAction, int& AHandleRowCount, int& AImportedCount)
{
    FNeedCancel = false;
    TSFRowItem* dest = FDestRowLocateFunc ? FDestRowLocateFunc() : nullptr;
    ImportChildren(FRootRow, dest, AAction, AHandleRowCount, AImportedCount);
    if (FRowImporter)
        FRowImporter->AfterImport();
    for (const TIntf<IExcelRowClass>& cls : FRowClasses)
        cls->AfterAllImported();
    if (View.Repaint)
        View.Repaint();
}

// Walks depth first: a row is imported before its children, which receive its destination row as
// their parent.
void TGridImportRows::ImportChildren(TSBaseRowItem* AParent, TSFRowItem* ADestParent, const QString& AAction,
    int& AHandleRowCount, int& AImportedCount)
{
    TdmExcelData& ed = *FExcelData;
    // Both are set together at the end of a turn, so lastClass is valid whenever lastRow is not
    // null. Each level of the tree has its own pair.
    TSFRowItem* lastRow = nullptr;
    TIntf<IExcelRowClass> lastClass;
    for (int i = 0; i < AParent->Count(); ++i) {
        Yield();
        if (FNeedCancel)
            return;
        auto* row = static_cast<TSFRowItem*>(AParent->GetChildrenObj(i));
        ++AHandleRowCount;
        SetProgress(AHandleRowCount, FDataRowCount);
        const bool checked
            = ed.IsDataRow(row) && row->GetPropAsBoolean(ed.sdExcel_Data_Select) && ed.CanCheckDataRow(row);
        if (!checked) {
            // Unchecked: its checked children still go under the same destination.
            ImportChildren(row, ADestParent, AAction, AHandleRowCount, AImportedCount);
            continue;
        }
        const TIntf<IExcelRowClass> cls = FRowClassDict.value(row->GetPropAsString(ed.sdExcel_Data_Class));
        // A checked row without an importer class is passed over together with its children,
        // unlike an unchecked row, whose children are still visited.
        if (!cls)
            continue;
        // Starts as true, and the class may set it to false. The returned row then still serves as
        // parent for the children but is not counted.
        bool imported = true;
        TSFRowItem* destRow = cls->ImportRowData(AAction, row, ADestParent, lastRow, imported);
        // Without a destination row the children have nowhere to go, so the whole branch is
        // skipped.
        if (!destRow)
            continue;
        if (imported)
            ++AImportedCount;
        ImportChildren(row, destRow, AAction, AHandleRowCount, AImportedCount);
        if (lastRow && lastRow->SFParent() != destRow->SFParent())
            lastClass->AfterImported(lastRow);
        lastRow = destRow;
        lastClass = cls;
    }
}

} // namespace panes
