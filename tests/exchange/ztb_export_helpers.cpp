// Steps of the bill export tests and benchmarks.
#include "ztb_export_helpers.h"

#include "uFileDatahandle.h"
#include "uPricingProjectBuilder_ProjectFees.h"

#include <functional>

namespace exchange_test {

using namespace exchange;

void SetDivisionsBuildingWorks(TPricingProjectBuilder& b, TFileDataHandler& fd)
{
    const std::function<void(TSFRowItem*)> divisions = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == fd.Class(file_schema::ClassId::Fb))
                b.Set(child, {{fd.Fields().Fb.ZtbKind, int(ztbTj)}});
            else
                divisions(child);
        }
    };
    divisions(fd.QtGc());
}

TSFRowItem* AddZtbOverview(TPricingProjectBuilder& b, const QMap<QString, QString>& values, const QString& notes)
{
    static const char* const kKeys[][2] = {{"#GcBjh", "2301000123"}, {"#GcMc", "滨江路小学扩建工程"},
        {"#Bdh", "A01"}, {"#ZbZbr", "某区教育局"}, {"#ZbZbDlr", "王某"}, {"#ZbZbDl", "某造价咨询有限公司"},
        {"#ZbZbDlDlr", "李某"}, {"#ZbZbBzr", "张某"}, {"#ZbZbBzSj", "2024-05-01"}, {"#ZbZbFhr", "赵某"},
        {"#ZbZbFhSj", "2024-05-02"}, {"#ZbZbFw", "土建及安装"}, {"#Tbr", "某建设集团"}, {"#TbDlr", "陈某"},
        {"#TbBzr", "周某"}, {"#TbBzSj", "2024-05-03"}, {"#XmJl", "吴某"}, {"#XmJlSfz", "310101199001011234"},
        {"#XmJlSjh", "13800000000"}, {"#Gq", "365"}, {"#ZbZl", "合格"}, {"#XjZbr", "某区教育局"},
        {"#XjZbDlr", "王某"}, {"#XjZbDl", "某造价咨询有限公司"}, {"#XjZbDlDlr", "李某"}, {"#XjZbBzr", "孙某"},
        {"#XjZbBzSj", "2024-05-04"}, {"#XjZbFhr", "钱某"}, {"#XjZbFhSj", "2024-05-05"}};
    TSFRowItem* lb = b.GcGkLb(1, QStringLiteral("招投标信息"), notes);
    for (const auto& [key, value] : kKeys) {
        const QString k = QString::fromUtf8(key);
        const QString v = values.value(k, QString::fromUtf8(value));
        if (v != QLatin1String("<none>"))
            GcGkItem(b, lb, k, v);
    }
    return lb;
}

void FixContext(TZtbExportContext& context)
{
    context.Now = [] { return QDateTime(QDate(2024, 5, 6), QTime(14, 3, 9, 45)); };
    auto counter = std::make_shared<int>(0);
    context.NewGuid = [counter] {
        return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(++*counter, 12, 10, QChar(u'0'));
    };
    context.VendorName = QStringLiteral("Keltostar");
}

std::vector<TSFRowItem*> RowsOf(TdmlZtb& db, TZtbClass cls)
{
    std::vector<TSFRowItem*> rows;
    ForEachLoadedRow(db.RootRow(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == db.Class(cls))
            rows.push_back(row);
    });
    return rows;
}

QString Text(TdmlZtb& db, TSFRowItem* row, TZtbField field)
{
    TSFRowField* f = db.Field(field);
    return f && row ? row->GetPropAsString(f) : QString();
}

} // namespace exchange_test
