// The computed fields of the dictionary that the file handler supplies from the value file:
// source value, shown value and message of every item, count, check and running text of every
// table, and the draw texts with their blank hints.
#include "uJsbFileHandler.h"

#include "uTableValueHandleUtils.h"

#include <QScopeGuard>

namespace {

// The text of a variant, empty for Null.
QString VariantText(const TSVariant& value)
{
    return value.IsNull() ? QString() : value.ToString();
}

// Trailing blanks and control characters (everything up to code 32) removed.
QString TrimRight(const QString& text)
{
    // Only the tail is cut, so leading blanks stay; a text made of nothing but such characters
    // becomes empty.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 32)
        --end;
    return text.left(end);
}

} // namespace

// The lambdas capture this handler, so the fields must not be calculated or drawn through them
// once the handler is gone.
void TJsbFileHandler::BindComputedFields()
{
    TDmlData& d = *FData;
    auto item = [this](TSFRowItem* row, TSFRowField* field) { return CalcItemField(row, field); };
    auto table = [this](TSFRowItem* row, TSFRowField* field) { return CalcTableField(row, field); };
    // The class that owns the field decides the calculator: fields of the table class go to
    // CalcTableField, those of other classes to CalcItemField.
    for (TSFRowField* field : d.ComputedFields())
        field->OnCalcField
            = field->SFClass() == d.sd_DataTable ? TSFCalcFieldEvent(table) : TSFCalcFieldEvent(item);
    auto srcDraw = [this](TSRowField*, TSBaseRowItem* row, const QString& text) {
        return SrcDrawText(static_cast<TSFRowItem*>(row), text);
    };
    for (TSFRowField* field : {d.sd_StrProp_SrcValue, d.sd_IntProp_SrcValue, d.sd_FloatProp_SrcValue,
             d.sd_DateProp_SrcValue, d.sd_DateTimeProp_SrcValue, d.sd_BlobProp_SrcValue})
        field->OnGetDrawText = srcDraw;
    // The text passed in is ignored: a table draws its record count, so 3 counted records show as
    // (3条记录).
    d.sd_DataTable_Value->OnGetDrawText = [this](TSRowField*, TSBaseRowItem* row, const QString&) {
        return QStringLiteral("(%1条记录)").arg(FindTableCount(static_cast<TSFRowItem*>(row)));
    };
}

// A value row wins even when its text is empty, so an emptied item does not fall back to its
// default. The default counts only while the item has no value row.
QString TJsbFileHandler::FindSrcValue(TSFRowItem* APropRow)
{
    if (TSFRowItem* valueRow = FindValueRow(APropRow))
        return FValueFile->GetValue(valueRow);
    QString defValue;
    FData->FindDefValue(APropRow, defValue);
    return defValue;
}

TSVariant TJsbFileHandler::CalcItemField(TSFRowItem* ARow, TSFRowField* AField)
{
    const QString name = AField->FieldName();
    const QString src = FindSrcValue(ARow);
    // The source text and the message are answered before the re-entry check, so asking for them
    // never marks the row as being computed.
    if (name == u"SrcValue")
        return TSVariant(src);
    if (name == u"ErrMsg")
        return TSVariant(ItemErrMsg(ARow));
    // Conditions of one item may read another's shown value and back: a row met again while
    // its own value is worked out shows its source text.
    if (!FComputing.insert(ARow).second)
        return TSVariant(src);
    // The guard removes the mark on every return below. A mark left behind would make the item
    // show its source text from then on.
    auto leave = qScopeGuard([this, ARow] { FComputing.erase(ARow); });
    TDmlData& d = *FData;
    const TSClass* cls = ARow->ClassDef();
    QString text = src;
    if (cls == d.sd_StrProp)
        return TSVariant(ShownStrValue(ARow));
    if (cls == d.sd_BlobProp) {
        d.HandleAsStr(ARow, text);
        return TSVariant(text);
    }
    // The text that remains after handling must parse as an int; anything else, an overflowing
    // number included, shows as 0.
    if (cls == d.sd_IntProp) {
        d.HandleAsInt(ARow, text);
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        return TSVariant(ok ? value : 0);
    }
    if (cls == d.sd_FloatProp) {
        d.HandleAsFloat(ARow, text);
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return TSVariant(ok ? value : 0.0);
    }
    // Dates stay texts after handling, and a class matched by no branch returns its source text
    // unchanged.
    if (cls == d.sd_DateProp)
        d.HandleAsDate(ARow, text);
    else if (cls == d.sd_DateTimeProp)
        d.HandleAsDateTime(ARow, text);
    return TSVariant(text);
}

QString TJsbFileHandler::ShownStrValue(TSFRowItem* APropRow)
{
    TDmlData& d = *FData;
    // A hidden item shows its default whatever the value file holds; the stored text is not
    // touched and shows again once the condition no longer hides the item.
    if (d.IsHidedByCondition(APropRow)) {
        QString defValue;
        d.FindDefValue(APropRow, defValue);
        return defValue;
    }
    QString text = FindSrcValue(APropRow);
    // A file item shows its text only when its value row has a file data row. Without a value row
    // even a default text is not shown, and the string handling is skipped.
    if (APropRow->GetPropAsBoolean(d.sd_StrProp_AsFile)) {
        TSFRowItem* valueRow = FindValueRow(APropRow);
        return valueRow && FValueFile->FindAsFileDataRow(valueRow) ? text : QString();
    }
    d.HandleAsStr(APropRow, text);
    return text;
}

QString TJsbFileHandler::ItemErrMsg(TSFRowItem* APropRow)
{
    TDmlData& d = *FData;
    const TSClass* cls = APropRow->ClassDef();
    QString text = FindSrcValue(APropRow);
    // Numbers and dates are checked without surrounding blanks, so " 12 " is checked as "12" and
    // blanks alone count as empty. String and blob texts keep their blanks, which therefore reach
    // the check.
    if (cls != d.sd_StrProp && cls != d.sd_BlobProp)
        text = text.trimmed();
    if (text.isEmpty())
        return {};
    if (cls == d.sd_StrProp || cls == d.sd_BlobProp)
        return d.FindAsStrErrMsg(APropRow, text);
    if (cls == d.sd_IntProp)
        return d.FindAsIntErrMsg(APropRow, text);
    if (cls == d.sd_FloatProp)
        return d.FindAsFloatErrMsg(APropRow, text);
    if (cls == d.sd_DateProp)
        return d.FindAsDateErrMsg(APropRow, text);
    if (cls == d.sd_DateTimeProp)
        return d.FindAsDateTimeErrMsg(APropRow, text);
    return {};
}

QString TJsbFileHandler::FindBlankHint(TSFRowItem* APropRow)
{
    // A disabled item draws no hint.
    return FData->IsDisnabled(APropRow) ? QString() : FData->GetBlankHint(APropRow);
}

QString TJsbFileHandler::SrcDrawText(TSFRowItem* APropRow, const QString& AText)
{
    TDmlData& d = *FData;
    // For all but blob items blanks alone count as empty and bring up the hint; a blob's text is
    // drawn as it came.
    QString text = APropRow->ClassDef() == d.sd_BlobProp ? AText : AText.trimmed();
    if (text.isEmpty())
        return FindBlankHint(APropRow);
    if (APropRow->ClassDef() == d.sd_StrProp)
        d.ConvertAsDescText(APropRow, text, DataFinder());
    return text;
}

// ---- tables

TSVariant TJsbFileHandler::CalcTableField(TSFRowItem* ARow, TSFRowField* AField)
{
    const QString name = AField->FieldName();
    if (name == u"Count")
        return TSVariant(FindTableCount(ARow));
    if (name == u"ErrMsg")
        return TSVariant(FindTableErrMsg(ARow));
    if (name == u"ValueStr")
        return TSVariant(FindTableValueStr(ARow));
    return TSVariant(QString());
}

int TJsbFileHandler::FindTableCount(TSFRowItem* ATableRow)
{
    TSFRowItem* table = FindTableValueRow(ATableRow);
    // Without a table row in the value file the count comes from the dictionary, so it can be
    // above 0 although no record is stored.
    if (!table)
        return FData->FindDefaultOrLeastRowCount(ATableRow);
    int count = table->Count();
    // Only blank records at the end are left out. Filled, blank, filled, blank counts as 3,
    // because the blank one in the middle still holds its place.
    while (count > 0
        && IsBlankTableRecord(FData.get(), FValueFile.get(), ATableRow, table->GetChildren(count - 1)))
        --count;
    return count;
}

QString TJsbFileHandler::FindTableErrMsg(TSFRowItem* ATableRow)
{
    const int count = FindTableCount(ATableRow);
    // Too few records are reported before any error inside a record: 2 records with a least count
    // of 3 give "必须含3条或以上记录". With a count of 0 only the required flag matters, and the least
    // count is not looked at.
    if (count > 0) {
        const int least = FData->FindLeastRowCount(ATableRow);
        if (count < least)
            return QStringLiteral("必须含%1条或以上记录").arg(least);
        return FValueFile->FindTableRecordErr(FData->GetRowCode(ATableRow));
    }
    return FData->IsNotNull(ATableRow) ? QStringLiteral("不可为空") : QString();
}

QString TJsbFileHandler::RowText(TSFRowItem* ATableRow, TSFRowItem* ADataRow, const QStringList& AColumns)
{
    auto cellText = [&](const QString& column) {
        return VariantText(FindTableCellValue(FData.get(), FValueFile.get(), ATableRow, column, ADataRow));
    };
    QString format = ATableRow->GetPropAsString(FData->sd_DataTable_FormatStr);
    // Each column code in square brackets is replaced by that column's shown value: "[A]([B])"
    // with x and 5 gives "x(5)". Fixed text stays even when the cells are empty, so a blank record
    // can still give a text here.
    if (!format.isEmpty()) {
        for (const QString& column : AColumns)
            format.replace(u'[' + column + u']', cellText(column), Qt::CaseSensitive);
        return format;
    }
    QString text;
    for (const QString& column : AColumns) {
        const QString value = cellText(column);
        if (value.isEmpty())
            continue;
        // A number column is set off by "、" only when nothing precedes it, and later values are
        // parted by blanks. The values 1, abc and 20 give "1、abc 20" once the last blank is
        // trimmed.
        if (text.isEmpty() && FData->IsNoField(ATableRow, column))
            text = value + QStringLiteral("、");
        else
            text += value + u' ';
    }
    return TrimRight(text);
}

QString TJsbFileHandler::FindTableValueStr(TSFRowItem* ATableRow)
{
    TSFRowItem* table = FindTableValueRow(ATableRow);
    if (!table)
        return {};
    QStringList columns;
    FData->FindTableFields(ATableRow, columns, false);
    if (columns.isEmpty())
        return {};
    std::vector<TSFRowItem*> rows;
    QStringList texts;
    // rows and texts run in parallel, one entry per record, and the grouping below relies on equal
    // indexes.
    for (int i = 0; i < table->Count(); ++i) {
        rows.push_back(table->GetChildren(i));
        texts << RowText(ATableRow, rows.back(), columns);
    }
    // Trailing records are dropped from both lists together. The blank test is needed beside the
    // empty text because a format's fixed text makes even a blank record's text non-empty.
    while (!rows.empty()
        && (texts.back().isEmpty()
            || IsBlankTableRecord(FData.get(), FValueFile.get(), ATableRow, rows.back()))) {
        rows.pop_back();
        texts.removeLast();
    }
    if (rows.empty())
        return {};
    const QString groupCode = ATableRow->GetPropAsString(FData->sd_DataTable_GroupCode);
    // Grouping needs a group column that is among the table's fields, letter case ignored;
    // otherwise the records are listed one per line.
    const bool grouped = !groupCode.isEmpty()
        && std::any_of(columns.begin(), columns.end(),
            [&](const QString& c) { return c.compare(groupCode, Qt::CaseInsensitive) == 0; });
    if (!grouped) {
        QString result;
        // Every line ends with a line break, the last one too.
        for (const QString& text : std::as_const(texts))
            result += text + QStringLiteral("\r\n");
        return result;
    }
    // QHash keeps no order, so keys remembers the order in which the group values first appear.
    QStringList keys;
    QHash<QString, QStringList> groups;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString key
            = VariantText(FindTableCellValue(FData.get(), FValueFile.get(), ATableRow, groupCode, rows[i]));
        if (!groups.contains(key))
            keys << key;
        groups[key] << texts.at(qsizetype(i));
    }
    const QString prefix = ATableRow->GetPropAsString(FData->sd_DataTable_GroupPrefix);
    QString result;
    // A flag is used because the first group's text can itself be empty, so an empty result does
    // not prove that no group was added.
    bool first = true;
    // Records of one group are joined by "与" and groups by "或"; a group of several is led by "同时".
    // With prefix P and records a, b, c, where a and c share a group value, the result is
    // "同时Pa与c或Pb".
    for (const QString& key : std::as_const(keys)) {
        const QStringList& members = groups[key];
        QString joined = members.first();
        // arg() with two texts fills both places in one pass, so a "%1" inside a record's text is
        // not taken for a placeholder.
        for (qsizetype i = 1; i < members.size(); ++i)
            joined = QStringLiteral("%1与%2").arg(joined, members.at(i));
        QString group = prefix + joined;
        if (members.size() > 1)
            group = QStringLiteral("同时") + group;
        result = first ? group : QStringLiteral("%1或%2").arg(result, group);
        first = false;
    }
    return result;
}
