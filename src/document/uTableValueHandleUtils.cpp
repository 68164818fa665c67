// Table records of the value file seen through the dictionary's column rules; see
// uTableValueHandleUtils.h.
#include "uTableValueHandleUtils.h"

#include "uListHelpers.h"
#include "uSFDataHelpers.h"

TCustomTableRowHandler::TCustomTableRowHandler(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow)
    : FData(AData)
    , FValueFile(AValueFile)
    , FTableRow(ATableRow)
{
    // The finder captures this, so a copied handler would carry a finder bound to the original
    // object. It is only stored here: it calls a pure virtual method and can run only once the
    // derived handler is built. A column of this table answers with its own text even when that is
    // empty, without falling back to a document item of the same code.
    FFinder = [this](const QString& code) {
        return FData->ColExists(FTableRow, code) ? FindFieldSrcValue(code) : FData->FindCodeValue(code);
    };
}

// Null means the column cannot be typed. A typed column with no stored text still goes through its
// type's handling. Numbers stay texts here, unlike the item values of CalcItemField.
TSVariant TCustomTableRowHandler::FindFieldValue(const QString& AFieldName)
{
    TCodeDataType type;
    if (AFieldName.isEmpty() || !FData->FindDataType(FTableRow, AFieldName, type))
        return TSVariant::Null();
    QString value = FindFieldSrcValue(AFieldName);
    switch (type) {
    case cdtString:
        FData->HandleAsStr(FTableRow, AFieldName, value, FFinder);
        break;
    case cdtInteger:
        FData->HandleAsInt(FTableRow, AFieldName, value, FFinder);
        break;
    case cdtYear:
        FData->HandleAsYear(FTableRow, AFieldName, value, FFinder);
        break;
    case cdtFloat:
        FData->HandleAsFloat(FTableRow, AFieldName, value, FFinder);
        break;
    case cdtDate:
        FData->HandleAsDate(FTableRow, AFieldName, value, FFinder);
        break;
    case cdtDateTime:
        FData->HandleAsDateTime(FTableRow, AFieldName, value, FFinder);
        break;
    }
    return TSVariant(value);
}

// The stored text is checked, not the shown value, and an empty text is passed to the check like
// any other. Callers that want emptiness judged by the required flag must test for it first, as
// FindTableRecordErrMsg does.
QString TCustomTableRowHandler::FindFieldErrMsg(const QString& AFieldName)
{
    TCodeDataType type;
    if (AFieldName.isEmpty() || !FData->FindDataType(FTableRow, AFieldName, type))
        return {};
    const QString value = FindFieldSrcValue(AFieldName);
    switch (type) {
    case cdtString:
        return FData->FindAsStrErrMsg(FTableRow, AFieldName, value, FFinder);
    case cdtInteger:
        return FData->FindAsIntErrMsg(FTableRow, AFieldName, value, FFinder);
    case cdtYear:
        return FData->FindAsYearErrMsg(FTableRow, AFieldName, value, FFinder);
    case cdtFloat:
        return FData->FindAsFloatErrMsg(FTableRow, AFieldName, value, FFinder);
    case cdtDate:
        return FData->FindAsDateErrMsg(FTableRow, AFieldName, value, FFinder);
    case cdtDateTime:
        return FData->FindAsDateTimeErrMsg(FTableRow, AFieldName, value, FFinder);
    }
    return {};
}

// The finder goes along so that any code the rule asks for is answered from this record before the
// document.
bool TCustomTableRowHandler::FindFieldIsNotNull(const QString& AFieldName)
{
    return FData->IsNotNull(FTableRow, AFieldName, FFinder);
}

// Collects the column's own hint, type, choice list, file support and required flag, and leaves
// the wording to ComposeBlankHint.
QString TCustomTableRowHandler::FindFieldBlankHint(const QString& AFieldName)
{
    QString hint;
    FData->FindBlankHint(FTableRow, AFieldName, hint);
    TCodeDataType type;
    const bool typed = FData->FindDataType(FTableRow, AFieldName, type);
    return TDmlData::ComposeBlankHint(hint, typed, type, FData->SupportValueList(FTableRow, AFieldName),
        FData->SupportAsFile(FTableRow, AFieldName), FindFieldIsNotNull(AFieldName));
}

TTableRowHandler::TTableRowHandler(
    TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, TSFRowItem* AValueRow)
    : TCustomTableRowHandler(AData, AValueFile, ATableRow)
    , FValueRow(AValueRow)
{
}

// A null record is allowed and reads as empty in every column; a missing cell and a cell with
// empty text give the same answer.
QString TTableRowHandler::FindFieldSrcValue(const QString& AFieldName)
{
    TSFRowItem* cell = FValueRow ? FValueFile->FindFieldRow(FValueRow, AFieldName) : nullptr;
    return cell ? FValueFile->GetValue(cell) : QString();
}

namespace {

// Null stands both for a dictionary row that is no table and for a table the value file does not
// hold, so callers treat either as having no records.
TSFRowItem* ValueTableOf(TDmlData* data, TDmlValue* valueFile, TSFRowItem* tableRow)
{
    return data->IsTableRow(tableRow) ? valueFile->FindTableRow(data->GetRowCode(tableRow)) : nullptr;
}

} // namespace

// The handler lives only for this call; use a TTableRowHandler directly when several columns of
// one record are needed.
TSVariant FindTableCellValue(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow,
    const QString& AFieldName, TSFRowItem* AValueRow)
{
    return TTableRowHandler(AData, AValueFile, ATableRow, AValueRow).FindFieldValue(AFieldName);
}

// Values are appended to whatever AValues already holds, and the answer counts only the new ones.
int PickTableFieldValues(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, QStringList& AValues,
    const QString& AFieldName)
{
    TSFRowItem* table = ValueTableOf(AData, AValueFile, ATableRow);
    if (!table)
        return 0;
    int added = 0;
    for (int i = 0; i < table->Count(); ++i) {
        const TSVariant value
            = FindTableCellValue(AData, AValueFile, ATableRow, AFieldName, table->GetChildren(i));
        // The shown value is tested, not the stored text. Shown values a, empty, c add two
        // entries, so positions in AValues do not match record numbers.
        if (!value.IsNull() && !value.ToString().isEmpty()) {
            AValues << value.ToString();
            ++added;
        }
    }
    return added;
}

// Empty values leave no doubled separators, and a table without records gives an empty text.
QString JoinTableFieldValues(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow,
    const QString& ASeparator, const QString& AFieldName)
{
    QStringList values;
    PickTableFieldValues(AData, AValueFile, ATableRow, values, AFieldName);
    return TStrArrayUtils::Join(values, ASeparator);
}

bool FindTableCellIsNotNull(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow,
    const QString& AFieldName, TSFRowItem* AValueRow)
{
    return TTableRowHandler(AData, AValueFile, ATableRow, AValueRow).FindFieldIsNotNull(AFieldName);
}

void HandleAsTableFloat(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, double& AValue,
    const QString& AFieldName, TSFRowItem* AValueRow)
{
    TTableRowHandler handler(AData, AValueFile, ATableRow, AValueRow);
    QString text = handler.FindFieldSrcValue(AFieldName);
    // The handling rewrites the text in place before it is parsed, so the number follows the
    // column's rules and not the raw cell.
    AData->HandleAsFloat(ATableRow, AFieldName, text, handler.Finder());
    bool ok = false;
    const double value = text.toDouble(&ok);
    // AValue is assigned in either case; what the caller put in it is not used.
    AValue = ok ? value : 0;
}

// The cells themselves are tested, not the values shown for them.
bool IsBlankTableRecord(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, TSFRowItem* AValueRow)
{
    if (!AValueRow || AValueRow->Count() == 0)
        return true;
    QStringList fields;
    AData->FindTableFields(ATableRow, fields, false);
    // Only cells of the dictionary's fields count: a record whose filled cells all carry other
    // codes is still blank.
    for (const QString& field : fields) {
        TSFRowItem* cell = AValueFile->FindFieldRow(AValueRow, field);
        if (cell && !TSFRowItemHelper::IsBlank(cell))
            return false;
    }
    return true;
}

// Records are searched in stored order and fields in dictionary order, and the search stops at the
// first error.
QString FindTableRecordErrMsg(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow)
{
    TSFRowItem* table = ValueTableOf(AData, AValueFile, ATableRow);
    if (!table)
        return {};
    QStringList fields;
    AData->FindTableFields(ATableRow, fields, false);
    for (int i = 0; i < table->Count(); ++i) {
        TSFRowItem* record = table->GetChildren(i);
        // Without this skip an unfilled record would be reported for its required columns.
        if (IsBlankTableRecord(AData, AValueFile, ATableRow, record))
            continue;
        // Each record gets its own handler, so rules that look at other columns see the cells of
        // this record.
        TTableRowHandler handler(AData, AValueFile, ATableRow, record);
        for (const QString& field : fields) {
            QString message;
            // A filled cell is checked by its type, an empty one only for being required. If A
            // passes, B is empty but required and C is wrong, the answer is about B and C is not
            // reached.
            if (!handler.FindFieldSrcValue(field).isEmpty())
                message = handler.FindFieldErrMsg(field);
            else if (handler.FindFieldIsNotNull(field))
                return QStringLiteral("[%1|%2]不可为空").arg(field, AData->FindColCaption(ATableRow, field));
            if (!message.isEmpty())
                return QStringLiteral("表字段[%1%2]%3")
                    .arg(field, AData->FindColCaption(ATableRow, field), message);
        }
    }
    return {};
}
