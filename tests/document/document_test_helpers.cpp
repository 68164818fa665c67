// Helpers of the document model tests.
#include "document_test_helpers.h"

#include <QFile>

namespace doctest {

QString DumpTree(TDmlData& data)
{
    QStringList lines;
    ForEachLoadedRow(data.sd.SFRoot(), [&](TSFRowItem* row) {
        if (row->IsRoot() || row->ClassDef() == data.sd_None)
            return;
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
        if (row->ClassDef() == data.sd_StrProp && row->GetPropAsInteger(data.sd_StrProp_AsFile))
            flags = QStringLiteral("|AsFile");
        if (row->ClassDef() == data.sd_IntProp && row->GetPropAsInteger(data.sd_IntProp_IsYear))
            flags = QStringLiteral("|IsYear");
        lines << indent
                + QStringLiteral("%1|%2|%3|%4%5")
                      .arg(cls, data.GetRowCode(row), data.GetRowName(row),
                          row->GetPropAsString(row->GetFieldByName(QStringLiteral("ZjValue"))), flags);
    });
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace doctest
