// The check of texts an exchange file cannot hold: a control character (other than tab and the
// line breaks) in a name, a feature or any other text reaches the file as U+FFFD.
#include "uDataCheck.h"

#include "uSFDataSet.h"
#include "uVtXml.h"

#include <functional>

void TDataCheck::CheckFileChars(TSFRowItem* top)
{
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        TSClass* cls = row->ClassDef();
        for (int i = 0; i < cls->Count(); ++i) {
            TSRowField* field = cls->Fields(i);
            if (field->FieldOption() != rfoData
                || (field->FieldType() != sftShortString && field->FieldType() != sftString))
                continue;
            if (const qsizetype bad = XmlForbiddenCount(row->GetPropAsString(field)); bad > 0)
                Add(row, crkWarnning,
                    QStringLiteral("%1的“%2”含有%3个交换文件不能保存的控制字符，导出时将替换为“\uFFFD”")
                        .arg(cls->Caption(), field->Caption())
                        .arg(bad),
                    RowPath(row, top), true);
        }
        for (int i = 0; i < cls->AggFieldCount(); ++i)
            if (TSFRowItem* agg = row->QueryAggObj(static_cast<TSFRowField*>(cls->GetRowItemFields(i))))
                walk(agg);
        for (int i = 0; i < row->Count() && !FCancelled; ++i)
            walk(row->GetChildren(i));
    };
    walk(top);
}
