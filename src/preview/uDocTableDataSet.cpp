// The report dataset over a document table: navigation (plain and as a detail), values,
// the variable lookup per record, the aggregates of the table functions, and the helpers
// that fill a report's variables from the document.
#include "uDocTableDataSet.h"

#include "uNumberText.h"
#include "uRptFuncExt.h"
#include "uTableValueHandleUtils.h"

#include <QScopeGuard>

namespace {

// Keeps the cursor of a dataset across a walk, so a band walking the same dataset is not
// disturbed by a table function in one of its memos.
class TCursorKeeper {
public:
    // Holds a reference to the live index beside the saved number, so the dataset must outlive the
    // keeper.
    explicit TCursorKeeper(int& AIndex)
        : FIndex(AIndex)
        , FSaved(AIndex)
    {
    }
    // Runs on an exception as well, so a failing expression cannot leave the cursor in the middle
    // of the table.
    ~TCursorKeeper() { FIndex = FSaved; }
    TCursorKeeper(const TCursorKeeper&) = delete;
    TCursorKeeper& operator=(const TCursorKeeper&) = delete;

private:
    int& FIndex;
    int FSaved;
};

// A value as a number for a running total: numbers as they are, texts read with "." as the
// decimal point; anything else (an empty cell, a text that is no number) counts 0.
double TotalPart(const TSVariant& AValue)
{
    if (AValue.IsNumeric())
        return AValue.ToDouble();
    double number = 0;
    // A text cell " 12.5 " adds 12.5, since the blanks around it are cut first.
    if (AValue.IsString() && platform::TryTextToFloat(AValue.ToString().trimmed(), number))
        return number;
    return 0;
}

// Variant equality of a cell against a filter text: numbers compare numerically with the text
// read as a number, texts compare exactly.
bool CellEquals(const TSVariant& ACell, const QString& AText)
{
    // An empty cell matches no filter text, not even the empty one.
    if (ACell.IsClear())
        return false;
    // A numeric cell 5 matches "5" and "5.0" alike, while a text cell "5" does not match "5.0". A
    // filter text that is no number never matches a numeric cell.
    if (ACell.IsNumeric()) {
        double number = 0;
        return platform::TryTextToFloat(AText.trimmed(), number) && ACell.ToDouble() == number;
    }
    return ACell.ToString() == AText;
}

// The value of a filter expression lets a record pass.
bool FilterPasses(const TSVariant& AValue)
{
    // Whole-number and truth values pass unless they are 0. A text passes only as one of the words
    // below, so the text "1" rejects the record, as does a value that is neither ordinal nor text.
    if (AValue.IsOrdinal())
        return AValue.ToInt64() != 0;
    if (AValue.IsString()) {
        const QString text = AValue.ToString();
        return text == u"是" || text.compare(u"true", Qt::CaseInsensitive) == 0
            || text.compare(u"yes", Qt::CaseInsensitive) == 0;
    }
    return false;
}

// The table levels ".F" may climb through before giving up: guards against a dictionary whose
// master tables form a ring.
constexpr int MaxMasterLevels = 64;

} // namespace

TDocTableDataSet::TDocTableDataSet(TSFRowItem* ATableRow, TDmlValue* AValue, TDmlData* AData,
    IVarContainer* AVarContainer, IStrExprParser* AStrParser, IExprParser* AParser,
    const TDocDataSetDict* ADatSetDict)
    : FDatSetDict(ADatSetDict)
    , FVarContainer(AVarContainer)
    , FParser(AParser)
    , FStrParser(AStrParser)
    , FData(AData)
    , FValue(AValue)
    , FTableRow(ATableRow)
{
    // The code is read once here; later lookups of the value rows go by it. Without a table row it
    // stays empty.
    if (FTableRow && FData->sd_DataTable_Code)
        FTableCode = FTableRow->GetPropAsString(FData->sd_DataTable_Code);
}

void TDocTableDataSet::AddDetailDataSet(
    TDocTableDataSet* ADetailDataSet, const QString& AMasterFeild, const QString& AForeignField)
{
    // Called on the master, but the link is kept in the detail, which filters its own rows by it.
    // A detail has one master: a second call replaces the earlier link.
    ADetailDataSet->FMaster = this;
    ADetailDataSet->FMasterField = AMasterFeild;
    ADetailDataSet->FForeignField = AForeignField;
    FDetailDataSets.append(ADetailDataSet);
}

// ---- navigation

TSFRowItem* TDocTableDataSet::ValueTable() const
{
    // During a Walk the row found at its start is used; otherwise the table is looked up at each
    // call, so a table added to or taken from the document in between is noticed. Null means that
    // the document holds no such table.
    return FWalkTable ? FWalkTable : FValue->FindTableRow(FTableCode);
}

bool TDocTableDataSet::IsDetail() const
{
    // With either link field empty the dataset behaves as a plain table and shows all its rows,
    // even under a master.
    return FMaster && !FMasterField.isEmpty() && !FForeignField.isEmpty();
}

QString TDocTableDataSet::LinkValue()
{
    // Read from the master's current record at each use. When the master moves, the detail's
    // cursor does not follow by itself; First() has to place it on the new master record's rows.
    return ScriptValueToText(FMaster->GetValue(FMasterField));
}

bool TDocTableDataSet::RowMatches(TSFRowItem* ATable, int AIndex, const QString& ALinkValue)
{
    const TSVariant value
        = FindTableCellValue(FData, FValue, FTableRow, FForeignField, ATable->GetChildren(AIndex));
    // ASCII letters only, as the link values are codes.
    const QString text = ScriptValueToText(value);
    // Folding ASCII letters keeps the length, so texts of different length cannot match. "AB1" and
    // "ab1" match; letters outside ASCII must be identical.
    if (text.size() != ALinkValue.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t a = text[i].unicode(), b = ALinkValue[i].unicode();
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// Moves a detail's cursor to the first matching row at or after its present place, and to the row
// count when none is left. A plain table needs no search. The link value is read once, as the
// master stands still meanwhile.
void TDocTableDataSet::SeekForward()
{
    TSFRowItem* table = ValueTable();
    if (!table || !IsDetail())
        return;
    const QString link = LinkValue();
    const int count = table->Count();
    while (FIndex < count && !RowMatches(table, FIndex, link))
        ++FIndex;
}

void TDocTableDataSet::First()
{
    // The cursor counts rows of the whole table, for a detail too; rows of other master records
    // are skipped, not renumbered.
    FIndex = 0;
    SeekForward();
}

void TDocTableDataSet::Next()
{
    ++FIndex;
    SeekForward();
}

void TDocTableDataSet::Prior()
{
    // The mirror of SeekForward. Running off the front leaves -1, which Eof reports as the end and
    // GetValue answers with Null.
    --FIndex;
    TSFRowItem* table = ValueTable();
    if (!table || !IsDetail())
        return;
    const QString link = LinkValue();
    while (FIndex >= 0 && !RowMatches(table, FIndex, link))
        --FIndex;
}

bool TDocTableDataSet::Eof()
{
    if (FIndex < 0)
        return true;
    TSFRowItem* table = ValueTable();
    // Without value rows the walk still goes over the table's default number of rows, whose cells
    // all read as Null. RecordCount answers 0 in the same case, so it cannot stand in for this
    // loop condition.
    if (!table)
        return FIndex >= FData->FindDefaultOrLeastRowCount(FTableRow);
    if (!IsDetail())
        return FIndex >= table->Count();
    // Asks whether a matching row remains at or after the cursor, without moving it. After First
    // or Next the cursor already stands on a match, so the first comparison usually settles it.
    const QString link = LinkValue();
    for (int i = FIndex; i < table->Count(); ++i)
        if (RowMatches(table, i, link))
            return false;
    return true;
}

int TDocTableDataSet::RecordCount()
{
    TSFRowItem* table = ValueTable();
    if (!table)
        return 0;
    if (!IsDetail())
        return table->Count();
    // Counts by testing all rows against the master's current record; the cursor is neither used
    // nor moved.
    const QString link = LinkValue();
    int count = 0;
    for (int i = 0; i < table->Count(); ++i)
        count += RowMatches(table, i, link) ? 1 : 0;
    return count;
}

// ---- fields

int TDocTableDataSet::FieldsCount()
{
    return FData->FindColCount(FTableRow);
}

void TDocTableDataSet::GetFieldList(QStringList& AList)
{
    AList.clear();
    const int count = FieldsCount();
    for (int i = 0; i < count; ++i)
        AList.append(FData->FindColCode(FTableRow, i));
}

TSVariant TDocTableDataSet::GetValue(const QString& AFieldName)
{
    TSFRowItem* table = ValueTable();
    // Covers the places a cursor may legally stand outside the rows: -1 after Prior, the row count
    // at the end, and the default rows of a table without values.
    if (!table || FIndex < 0 || FIndex >= table->Count())
        return TSVariant::Null();
    return FindTableCellValue(FData, FValue, FTableRow, AFieldName, table->GetChildren(FIndex));
}

int TDocTableDataSet::GetDisplayWidth(const QString& AFieldName)
{
    int width = 0;
    // A column without a known width gets 100.
    return FData->FindColWidth(FTableRow, AFieldName, width) ? width : 100;
}

TReportFieldType TDocTableDataSet::GetFieldType(const QString& AFieldName)
{
    TCodeDataType type = cdtString;
    if (!FData->FindDataType(FTableRow, AFieldName, type))
        return fftString;
    // Years count as numbers here; an unknown column and the remaining types are treated as text.
    return type == cdtInteger || type == cdtYear || type == cdtFloat ? fftNumeric : fftString;
}

// ---- variables per record

TDocTableDataSet* TDocTableDataSet::DataSetOf(const QString& ATableCode) const
{
    return FDatSetDict ? FDatSetDict->value(ATableCode) : nullptr;
}

TDocTableDataSet* TDocTableDataSet::FindDottedDataSet(const QString& APrefix, QString& AField)
{
    // With a prefix, "T.F" simply names table T, related to this one or not. Whether T has the
    // column F is not checked, so the caller takes whatever its GetValue answers.
    if (!APrefix.isEmpty())
        return DataSetOf(APrefix);
    const QString masterCode = FData->FindMasterTableCode(FTableRow);
    if (masterCode.isEmpty())
        return nullptr;
    // ".F" looks at the direct master only and gives up when that has no such column.
    if (!AField.startsWith(u'.')) {
        TSFRowItem* masterRow = FData->FindPropRow(masterCode);
        return masterRow && FData->ColExists(masterRow, AField) ? DataSetOf(masterCode) : nullptr;
    }
    // "..F" arrives here as ".F". The second dot is removed from the caller's text too, as the
    // caller reads the field by it afterwards. The search starts above the direct master and
    // climbs until a table has the column.
    AField.remove(0, 1);
    QString code = FData->FindMasterTableCode(FData->FindPropRow(masterCode));
    // The level limit ends the climb when the master codes lead round in a circle.
    for (int level = 0; !code.isEmpty() && level < MaxMasterLevels; ++level) {
        TSFRowItem* row = FData->FindPropRow(code);
        if (!row)
            return nullptr;
        if (FData->ColExists(row, AField))
            return DataSetOf(code);
        code = FData->FindMasterTableCode(row);
    }
    return nullptr;
}

bool TDocTableDataSet::FindVarValue(const QString& AName, TSVariant& AValue)
{
    // The order decides which meaning wins: an own column, the record number, a dotted name, then
    // the outer container. An own column hides a variable of the same name further out, and a
    // column called "No#" would replace the record number.
    if (FData->ColExists(FTableRow, AName)) {
        AValue = GetValue(AName);
        return true;
    }
    if (AName.compare(u"No#", Qt::CaseInsensitive) == 0) {
        // The place in the whole table, counted from 1. A detail whose matching rows are the
        // second and the fifth gives 2 and 5, not 1 and 2.
        AValue = TSVariant(FIndex + 1);
        return true;
    }
    const qsizetype dot = AName.indexOf(u'.');
    // A name that ends at its first dot has no field and goes on to the container.
    if (dot >= 0 && dot < AName.size() - 1) {
        QString field = AName.mid(dot + 1);
        if (TDocTableDataSet* dataSet = FindDottedDataSet(AName.left(dot), field)) {
            // Read at the other dataset's own cursor, so the result depends on where that dataset
            // stands at the moment.
            AValue = dataSet->GetValue(field);
            return true;
        }
    }
    return FVarContainer && FVarContainer->FindVarValue(AName, AValue);
}

// ---- aggregates

TDocTableDataSet::TRecordFilter TDocTableDataSet::FieldFilter(
    const QString& AFilterField, const QString& AFilterValue)
{
    // An empty function stands for no filter, and Walk then takes all records.
    if (AFilterField.isEmpty())
        return {};
    // The texts are captured by copy, the dataset by pointer. The cell is read when Walk calls the
    // filter, with the cursor on the record to be tested.
    return [this, AFilterField, AFilterValue] { return CellEquals(GetValue(AFilterField), AFilterValue); };
}

TDocTableDataSet::TRecordFilter TDocTableDataSet::ExprFilter(const QString& AFilter)
{
    if (AFilter.isEmpty())
        return {};
    return [this, AFilter] {
        TSVariant value;
        QString errMsg;
        // Passing this dataset as the source of variables makes names in the expression mean the
        // current record's cells. A missing parser or a failed expression rejects the record and
        // raises no error.
        return FParser && FParser->Parse(AFilter, nullptr, value, errMsg, this) && FilterPasses(value);
    };
}

void TDocTableDataSet::Walk(const TRecordFilter& AFilter, const std::function<void()>& AOnRecord)
{
    // The callbacks get no record: they read through the cursor, which is why it has to move and
    // be put back. Expressions may call table functions on this same dataset, so walks can nest;
    // an inner one restores both the cursor and the table row of the outer one.
    TCursorKeeper keeper(FIndex);
    // Expressions cannot change the document, so one walk may keep the table row it found.
    TSFRowItem* const outerTable = FWalkTable;
    FWalkTable = FValue->FindTableRow(FTableCode);
    // Puts the row back when an exception leaves the walk, too. A row left behind would be used by
    // later calls after the document has changed.
    const auto restore = qScopeGuard([&] { FWalkTable = outerTable; });
    // For a detail, First and Next skip the rows of other master records, so aggregates cover only
    // the current master record.
    for (First(); !Eof(); Next())
        if (!AFilter || AFilter())
            AOnRecord();
}

double TDocTableDataSet::SumFieldWhere(const QString& AFieldName, const TRecordFilter& AFilter)
{
    double total = 0.0;
    // Cells 10, "2.5" and an empty one add up to 12.5; no cell can make the sum fail.
    Walk(AFilter, [&] { total += TotalPart(GetValue(AFieldName)); });
    return total;
}

double TDocTableDataSet::SumRecordsWhere(const QString& ARecordExpr, const TRecordFilter& AFilter)
{
    double total = 0.0;
    Walk(AFilter, [&] {
        TSVariant value;
        QString errMsg;
        // A record whose expression fails adds nothing, and its error text is dropped. An empty
        // expression gives 0.
        if (!ARecordExpr.isEmpty() && FParser && FParser->Parse(ARecordExpr, nullptr, value, errMsg, this))
            total += TotalPart(value);
    });
    return total;
}

QString TDocTableDataSet::ListFieldWhere(const QString& AFieldName, const TRecordFilter& AFilter)
{
    // Without a field the answer is an empty text, not one blank line per record.
    if (AFieldName.isEmpty())
        return {};
    QStringList lines;
    // A record that passes the filter adds a line even when its cell is empty, so the lines keep
    // step with the records.
    Walk(AFilter, [&] { lines.append(ScriptValueToText(GetValue(AFieldName))); });
    return LineListText(lines);
}

QString TDocTableDataSet::ListRecordsWhere(const QString& ARecordExpr, const TRecordFilter& AFilter)
{
    QStringList lines;
    Walk(AFilter, [&] {
        QString text;
        QString errMsg;
        // Here an empty expression or a missing parser still adds an empty line for the record,
        // unlike ListFieldWhere with an empty field name.
        if (!ARecordExpr.isEmpty() && FStrParser)
            FStrParser->ParseAsStr(ARecordExpr, nullptr, text, errMsg, this, QStringLiteral("[,]"));
        lines.append(text);
    });
    return LineListText(lines);
}

double TDocTableDataSet::SumField(const QString& AFieldName)
{
    return SumFieldWhere(AFieldName, {});
}

double TDocTableDataSet::SumField(const QString& AFieldName, const QString& AFilter)
{
    // An empty filter text sums all records, as the overload without a filter does.
    return SumFieldWhere(AFieldName, ExprFilter(AFilter));
}

double TDocTableDataSet::SumField(
    const QString& AFieldName, const QString& AFilterField, const QString& AFilterValue)
{
    // The comparison follows CellEquals, so a numeric filter field is compared by value. An empty
    // filter field lets all records through.
    return SumFieldWhere(AFieldName, FieldFilter(AFilterField, AFilterValue));
}

double TDocTableDataSet::SumRecords(const QString& ARecordExpr)
{
    return SumRecordsWhere(ARecordExpr, {});
}

double TDocTableDataSet::SumRecords(const QString& ARecordExpr, const QString& AFilter)
{
    // Both texts are expressions evaluated on the same record: the filter first, the summed one
    // only when the record passes.
    return SumRecordsWhere(ARecordExpr, ExprFilter(AFilter));
}

double TDocTableDataSet::SumRecords(
    const QString& ARecordExpr, const QString& AFilterField, const QString& AFilterValue)
{
    return SumRecordsWhere(ARecordExpr, FieldFilter(AFilterField, AFilterValue));
}

QString TDocTableDataSet::ListField(const QString& AFieldName)
{
    return ListFieldWhere(AFieldName, {});
}

QString TDocTableDataSet::ListField(const QString& AFieldName, const QString& AFilter)
{
    return ListFieldWhere(AFieldName, ExprFilter(AFilter));
}

QString TDocTableDataSet::ListField(
    const QString& AFieldName, const QString& AFilterField, const QString& AFilterValue)
{
    return ListFieldWhere(AFieldName, FieldFilter(AFilterField, AFilterValue));
}

QString TDocTableDataSet::ListRecords(const QString& ARecordExpr)
{
    return ListRecordsWhere(ARecordExpr, {});
}

QString TDocTableDataSet::ListRecords(const QString& ARecordExpr, const QString& AFilter)
{
    // The filter goes through the expression parser, the listed text through the string parser.
    return ListRecordsWhere(ARecordExpr, ExprFilter(AFilter));
}

QString TDocTableDataSet::ListRecords(
    const QString& ARecordExpr, const QString& AFilterField, const QString& AFilterValue)
{
    return ListRecordsWhere(ARecordExpr, FieldFilter(AFilterField, AFilterValue));
}

// ---- report variables

void FillReportVariables(TReport* AReport, TDmlData* AData, TDmlValue* AValue,
    const QHash<QString, TSFRowItem*>& ACodeItems, const QStringList& ACodes)
{
    for (const QString& code : ACodes) {
        TSFRowItem* item = ACodeItems.value(code);
        // A code without an entry adds no variable at all, whereas a known row that is neither
        // table nor item is registered below without a value.
        if (!item)
            continue;
        if (AData->IsTableRow(item)) {
            AReport->AddVariable(code, AData->GetRowValue(item));
            // A table brings its columns' variables along, after the variable of its own code.
            FillTableReportVariables(AReport, AData, AValue, item);
        } else if (AData->IsItemRow(item)) {
            AReport->AddVariable(code, AData->GetRowValue(item));
        } else {
            AReport->AddVariable(code, std::nullopt);
        }
    }
}

void FillTableReportVariables(TReport* AReport, TDmlData* AData, TDmlValue* AValue, TSFRowItem* ATableRow)
{
    QStringList fields;
    AData->FindTableVarFields(ATableRow, fields);
    const int rowCount = AData->FindTableRevertToVarCount(ATableRow);
    TSFRowItem* table = AValue->FindTableRow(ATableRow->GetPropAsString(AData->sd_DataTable_Code));
    for (const QString& field : fields) {
        // The field's plain name holds the column's values joined into one text; the numbered
        // names below give single cells.
        AReport->AddVariable(
            field, TSVariant(JoinTableFieldValues(AData, AValue, ATableRow, QStringLiteral("\r"), field)));
        // Numbers in the names start at 1, child rows at 0. For field "Price", a count of 3 and a
        // table of 2 rows, Price_1 and Price_2 hold the cells and Price_3 an empty text.
        for (int i = 1; i <= rowCount; ++i) {
            // Preset to an empty text, so a report naming a row the document lacks still finds the
            // variable.
            TSVariant cell {QString()};
            if (table && i <= table->Count())
                cell = FindTableCellValue(AData, AValue, ATableRow, field, table->GetChildren(i - 1));
            AReport->AddVariable(QStringLiteral("%1_%2").arg(field).arg(i), cell);
        }
    }
}

TReportPage* FindReportPageByName(TReport* AReport, const QString& AName)
{
    // The first page of exactly this name wins, letter case included; null when there is none.
    for (int i = 0; i < AReport->PageCount(); ++i)
        if (AReport->Page(i)->Name() == AName)
            return AReport->Page(i);
    return nullptr;
}
