// Helpers of the document model tests.
#include "document_test_helpers.h"

#include "uSFDataHelpers.h"

#include <QFile>

namespace doctest {

// A value of the data type: two records differ so that rounding and numbering show.
static QString SampleValue(TCodeDataType type, const QString& caption, int record)
{
    // The two integers tell rounding rules apart: half to even they export as 2 and 4, where
    // rounding halves up would give 3 and 4, and cutting off 2 and 3.
    switch (type) {
    case cdtInteger:
        return record == 1 ? QStringLiteral("2.5") : QStringLiteral("3.5");
    case cdtYear:
        return QStringLiteral("2024");
    case cdtFloat:
        return record == 1 ? QStringLiteral("1.50") : QStringLiteral("1234567.125");
    case cdtDate:
        return QStringLiteral("2024-01-02");
    case cdtDateTime:
        return QStringLiteral("2024-1-2 3:04:05");
    default:
        // Text is the caption plus the record number, so a value in the wrong column or record
        // stands out: caption 甲 in record 2 gives 甲2.
        return caption + QString::number(record);
    }
}

// Item values go into the dictionary itself and table records into vf, so an export needs this
// same pair. Records are appended: a second call would leave each table with two more.
void FillEveryValue(TDmlData& data, TDmlValue& vf)
{
    ForEachLoadedRow(data.sd.SFRoot(), [&](TSFRowItem* row) {
        if (data.IsItemRow(row)) {
            TCodeDataType type = cdtString;
            data.FindDataType(row, type);
            // String and blob items take their text in Value, the other classes in SrcValue.
            const bool plain = row->ClassDef() == data.sd_StrProp || row->ClassDef() == data.sd_BlobProp;
            TSFRowItemHelper::SetStrValue(row,
                row->GetFieldByName(plain ? QStringLiteral("Value") : QStringLiteral("SrcValue")),
                SampleValue(type, data.GetRowName(row), 1), false);
        } else if (data.IsTableRow(row)) {
            for (int record = 1; record <= 2; ++record) {
                TSFRowItem* dataRow = vf.GetTableRow(data.GetRowCode(row))->Add(vf.sd_DataRow);
                for (int col = 0; col < data.FindColCount(row); ++col) {
                    const QString code = data.FindColCode(row, col);
                    TCodeDataType type = cdtString;
                    data.FindDataType(row, code, type);
                    TSFRowItem* cell = dataRow->Add(vf.sd_StrProp);
                    TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Code, code, false);
                    TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Value,
                        SampleValue(type, data.FindColCaption(row, code), record), false);
                }
            }
        }
    });
}

QString DumpTree(TDmlData& data)
{
    QStringList lines;
    ForEachLoadedRow(data.sd.SFRoot(), [&](TSFRowItem* row) {
        if (row->IsRoot() || row->ClassDef() == data.sd_None)
            return;
        // A row directly below the root is one level deeper than it and gets no blanks; a row two
        // levels below gets two.
        const QString indent(2 * (row->Level() - data.sd.SFRoot()->Level() - 1), QLatin1Char(' '));
        const QString cls = row->ClassDef()->DefName();
        if (data.IsChapterRow(row)) {
            lines << indent
                    + QStringLiteral("%1|%2|%3|%4")
                          .arg(cls, row->GetPropAsString(data.sd_Zj_Name),
                              row->GetPropAsString(data.sd_Zj_Value),
                              row->GetPropAsString(data.sd_Zj_DestCode));
            return;
        }
        QString flags;
        // The class is tested first because the AsFile field belongs to the string class; && keeps
        // it from being read on other rows.
        if (row->ClassDef() == data.sd_StrProp && row->GetPropAsInteger(data.sd_StrProp_AsFile))
            flags = QStringLiteral("|AsFile");
        if (row->ClassDef() == data.sd_IntProp && row->GetPropAsInteger(data.sd_IntProp_IsYear))
            flags = QStringLiteral("|IsYear");
        lines << indent
                + QStringLiteral("%1|%2|%3|%4%5")
                      .arg(cls, data.GetRowCode(row), data.GetRowName(row),
                          row->GetPropAsString(row->GetFieldByName(QStringLiteral("ZjValue"))), flags);
    });
    // The closing newline is added even for an empty tree, which therefore dumps as a single
    // newline.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString ReadText(const QString& path)
{
    QFile file(path);
    // A missing golden file thus shows up as a text mismatch in the caller's comparison, not as an
    // error of its own.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace doctest
