// Rows as text and the full recalculation, for before-and-after comparisons of pricing projects.
#include "uPricingProjectImage.h"

#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

using file_schema::ClassId;
using namespace Qt::StringLiterals;

namespace {

QString FieldText(TSFRowItem* row, TSFRowField* field)
{
    switch (field->FieldType()) {
    case sftFloat:
    case sftFloatWithExpr:
        return QString::number(row->GetPropAsFloat(field), 'g', 17);
    case sftBlob: {
        const std::optional<QByteArray> bytes = row->SFOwner()->BlobContent(row, field);
        if (!bytes || bytes->isEmpty())
            return {};
        return QStringLiteral("%1 bytes %2")
            .arg(bytes->size())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex().left(16)));
    }
    default:
        return row->GetPropAsString(field);
    }
}

// A field that cannot be read (one over a field its class does not carry) shows as such, the
// same way each time.
QString SafeFieldText(TSFRowItem* row, TSFRowField* field)
{
    try {
        return FieldText(row, field);
    } catch (const std::exception&) {
        return u"<unreadable>"_s;
    }
}

void DumpRow(TSFRowItem* row, const QString& indent, QStringList& out)
{
    TSFClass* cls = row->SFClassDef();
    if (cls->DefName() == u"Utility")
        return; // made again by every open, never stored
    QStringList values;
    std::vector<TSFRowField*> aggregates;
    for (int i = 0; i < cls->Count(); ++i) {
        auto* field = static_cast<TSFRowField*>(cls->Fields(i));
        if (field->FieldType() == sftAggField) {
            aggregates.push_back(field);
            continue;
        }
        const QString text = SafeFieldText(row, field);
        if (!text.isEmpty() && text != u"0")
            values << field->FieldName() + u'=' + text;
    }
    // A reopened class lists its stored fields first: the fields go by name.
    values.sort();
    out << indent + cls->DefName() + u' ' + values.join(u' ');
    std::sort(aggregates.begin(), aggregates.end(),
        [](TSFRowField* a, TSFRowField* b) { return a->FieldName() < b->FieldName(); });
    for (TSFRowField* field : aggregates)
        // An aggregate without rows holds no value (the open gives a fee template its empty
        // rate table).
        if (TSFRowItem* sub = row->QueryAggObj(field); sub && sub->Count() > 0) {
            out << indent + u"  ["_s + field->FieldName() + u']';
            for (int i = 0; i < sub->Count(); ++i)
                DumpRow(sub->GetChildren(i), indent + u"    "_s, out);
        }
    for (int i = 0; i < row->Count(); ++i)
        DumpRow(row->GetChildren(i), indent + u"  "_s, out);
}

} // namespace

QString DumpRows(TSFRowItem* top)
{
    QStringList out;
    if (top)
        DumpRow(top, {}, out);
    return out.join(u'\n') + u'\n';
}

bool RecalcAllFigures(TFileDataHandler& fd)
{
    // Every row below the project group is queued from empty queues, the resource summary rows
    // through their referrers; the runner takes them level by level, leaves first. The units
    // are queued by the file-level operation as the program's own full recalculation does.
    TSFTaskRunner& tasks = fd.sdFile().Tasks();
    tasks.SetDisableTask(false);
    TSFClass* gljHz = fd.Class(ClassId::GljHz);
    std::function<void(TSFRowItem*)> post = [&](TSFRowItem* row) {
        TSClass* cls = row->SFClassDef();
        for (int i = 0; i < cls->Count(); ++i) {
            auto* field = static_cast<TSFRowField*>(cls->Fields(i));
            if (field->FieldType() == sftAggField && field->Active() && field->DefClass() == row->ClassDef())
                if (TSFRowItem* agg = row->QueryAggObj(field))
                    post(agg);
        }
        for (int i = 0; i < row->Count(); ++i)
            post(row->GetChildren(i));
        tasks.PostCalc(row, row->SFClassDef() == gljHz ? ctcRefer : ctcDefault,
            tasks.BuildCalcTag(0, row->SFParent(), row), false);
    };
    post(fd.QtGc());
    fd.FileDataImp()->RecalcAllDwGc();
    const bool ran = tasks.ProcessTasks();
    return ran && !tasks.HaveUnFinishedTask();
}
