// The base row class's field copies: one sheet field read through the grid, converted, and written
// to the destination row only when it differs.
#include "uExcelRowImporter.h"

#include "uNumberText.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"

#include <limits>

namespace panes {

bool TExcelRowClass::ReadField(TSFRowItem* ADataRow, const QString& AFieldCaption, QString& AText)
{
    // With no owner the read fails before AText is touched, so the callers look at the text only
    // after a true answer.
    return FOwner && FOwner->TryGetDataRowFieldValue(ADataRow, AFieldCaption, AText, 0);
}

bool TExcelRowClass::ImportIntField(
    TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
{
    QString text;
    if (!ReadField(ADataRow, AFieldCaption, text) || text.isEmpty())
        return false;
    qint64 value = 0;
    // The range is checked while the value still has 64 bits: 3000000000 parses but exceeds
    // 2147483647, so it becomes 0 here, where the bare cast below would give -1294967296.
    if (!platform::TryTextToInt64(text, value) || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        value = 0;
    return TSFRowItemHelper::SetIntValue(ADestRow, ADestField, int(value));
}

bool TExcelRowClass::ImportBoolField(
    TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
{
    QString text;
    // Unlike the number imports, an empty text goes on from here, so a blank cell overwrites a
    // true with false.
    if (!ReadField(ADataRow, AFieldCaption, text))
        return false;
    // The whole text is compared, so "FALSE" gives false but "0.0" gives true.
    const bool value = !(text.isEmpty() || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("0") || text == QStringLiteral("否"));
    return TSFRowItemHelper::SetBoolValue(ADestRow, ADestField, value);
}

bool TExcelRowClass::ImportFloatField(
    TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
{
    QString text;
    if (!ReadField(ADataRow, AFieldCaption, text) || text.isEmpty())
        return false;
    double value = 0;
    // A failed conversion still goes on to the setter, replacing the number the row held with 0.
    if (!platform::TryTextToFloat(text, value))
        value = 0;
    return TSFRowItemHelper::SetFloatValue(ADestRow, ADestField, false, value);
}

bool TExcelRowClass::ImportStrField(
    TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
{
    QString text;
    if (!ReadField(ADataRow, AFieldCaption, text))
        return false;
    // Trimming comes last, so a cell of spaces alone clears the field too.
    return TSFRowItemHelper::SetStrValue(ADestRow, ADestField, text.trimmed(), false);
}

} // namespace panes
