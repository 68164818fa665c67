// Steps of the BIM import tests.
#include "bim_import_helpers.h"

#include "uBizDataRegistry.h"
#include "uExchangeRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <QFile>

namespace bim_import_test {

using file_schema::ClassId;

namespace {

TSFRowItem* AddPosted(TSFRowItem* parent, ClassId id, const char* field = nullptr, const QString& value = {})
{
    TSFDataSet* ds = parent->SFOwner();
    TSFRowItem* row = parent->Add(ds->SFClasses(int(id)));
    ds->Edit(row);
    if (TSFRowField* f = field ? row->GetFieldByName(QString::fromLatin1(field)) : nullptr)
        row->SetPropAsString(f, value);
    ds->Post();
    return row;
}

void DumpRows(TSFRowItem* row, QStringList& out, const QString& indent);

void DumpRow(TSFRowItem* row, QStringList& out, const QString& indent)
{
    static const QStringList skipped {QStringLiteral("Guid"), QStringLiteral("Xh"), QStringLiteral("StoreAddr"),
        QStringLiteral("Id"), QStringLiteral("CreateTime"), QStringLiteral("LastEditTime"), QStringLiteral("Key")};
    TSFClass* cls = row->SFClassDef();
    QStringList values;
    QList<TSFRowItem*> aggregated;
    for (int f = 0; f < cls->Count(); ++f) {
        auto* field = static_cast<TSFRowField*>(cls->Fields(f));
        if (field->FieldType() == sftAggField) {
            if (TSFRowItem* agg = row->QueryAggObj(field))
                aggregated << agg;
            continue;
        }
        if (field->FieldType() == sftBlob || skipped.contains(field->FieldName()))
            continue;
        const QString text = row->GetPropAsString(field);
        if (!text.isEmpty() && text != QStringLiteral("0"))
            values << field->FieldName() + u'=' + text;
    }
    values.sort();
    out << indent + cls->DefName() + u' ' + values.join(u' ');
    for (TSFRowItem* agg : aggregated) {
        out << indent + QStringLiteral("  [") + agg->SFClassDef()->DefName() + u']';
        DumpRows(agg, out, indent + QStringLiteral("    "));
    }
    DumpRows(row, out, indent + QStringLiteral("  "));
}

void DumpRows(TSFRowItem* row, QStringList& out, const QString& indent)
{
    for (int i = 0; i < row->Count(); ++i)
        DumpRow(row->GetChildren(i), out, indent);
}

} // namespace

int TUnitTemplates::CreateDwGcs(const QString& key, TSFRowItem* parent, int index)
{
    ++Calls;
    if (FailFrom > 0 && Calls >= FailFrom)
        return 0;
    TSFDataSet* ds = parent->SFOwner();
    const int at = index < 0 || index > parent->Count() ? parent->Count() : index;
    TSFRowItem* dw = parent->Insert(at, ds->SFClasses(int(ClassId::DwGc)));
    ds->Edit(dw);
    dw->SetPropAsString(dw->GetFieldByName(QStringLiteral("Mc")), key);
    ds->Post();
    TSFRowItem* fbFx = AddPosted(dw, ClassId::FbFx, "Mc", QStringLiteral("分部分项"));
    AddPosted(fbFx, ClassId::Fb, "Mc", QStringLiteral("模板分部"));
    TSFRowItem* cs = AddPosted(dw, ClassId::Cs, "Mc", QStringLiteral("措施项目"));
    TSFRowItem* djCs = AddPosted(cs, ClassId::DjCs, "Mc", QStringLiteral("单价措施"));
    AddPosted(djCs, ClassId::Fb, "Mc", QStringLiteral("模板措施分部"));
    AddPosted(cs, ClassId::ZjCs, "Mc", QStringLiteral("总价措施"));
    return 1;
}

const TFileDataImpRegistry& BizRegistry()
{
    static const TFileDataImpRegistry registry = [] {
        TFileDataImpRegistry made;
        InstallBizDataImps(made);
        InstallExchangeImps(made);
        return made;
    }();
    return registry;
}

void AddOverviewItems(TFileDataHandler& fd, const QString& except)
{
    TPricingProjectBuilder b(fd);
    const auto& f = fd.Fields();
    TSFRowItem* category = nullptr;
    for (const char* key : {"#GcBjh", "#GcMc", "#Bdh", "#ZbZbr", "#ZbZbDlr", "#ZbZbDl", "#ZbZbDlDlr"}) {
        const QString id = QString::fromLatin1(key);
        if (id == except || fd.sdFile().FindObject(id, true))
            continue;
        if (!category)
            category = b.GcGkLb(1, QStringLiteral("工程概况"));
        b.Add(category, ClassId::GcGkXm, {{f.GcGkXm.Id, id}, {f.GcGkXm.Mc, id.mid(1)}});
    }
}

QString OverviewValue(TFileDataHandler& fd, const QString& key)
{
    TSFRowItem* row = fd.sdFile().FindObject(key, true);
    return row ? row->GetPropAsString(fd.Fields().GcGkXm.SValue) : QString();
}

QString BimXml(const QString& kind, const QString& body, const QString& version, const QString& tail)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<上海市工程量清单电子文件 文件类型=\"%1\" 版本号=\"%2\">\n<正文>%3</正文>%4\n"
                          "</上海市工程量清单电子文件>\n")
        .arg(kind, version, body, tail);
}

QString TenderBody(const QString& singles)
{
    return QStringLiteral("<项目基本信息><工程报建号>2301000123</工程报建号><工程名称>滨江路小学扩建工程</工程名称>"
                          "<标段号>BD-01</标段号></项目基本信息>"
                          "<清单文件编制属性信息><招标清单编制信息><招标-招标人>某区教育局</招标-招标人>"
                          "<招标-工程造价咨询企业或招标代理机构>某咨询公司</招标-工程造价咨询企业或招标代理机构>"
                          "</招标清单编制信息></清单文件编制属性信息>"
                          "<工程量清单 总合计=\"0\">%1</工程量清单>")
        .arg(singles);
}

QString Single(const QString& mc, const QString& units)
{
    return QStringLiteral("<单项工程><单项工程名称>%1</单项工程名称>%2</单项工程>").arg(mc, units);
}

QString Unit(const QString& mc, const QString& zyLb, const QString& gcMx, const QString& fbFx, const QString& csXm)
{
    QString text = QStringLiteral("<单位工程><单位工程名称>%1</单位工程名称><专业类别>%2</专业类别><工程模型>%3</工程模型>")
                       .arg(mc, zyLb, gcMx);
    text += QStringLiteral("<分部分项>%1</分部分项>").arg(fbFx);
    if (!csXm.isEmpty())
        text += QStringLiteral("<措施项目>%1</措施项目>").arg(csXm);
    return text + QStringLiteral("</单位工程>");
}

QString ZyList(const QString& element, const QString& mc, const QString& bills)
{
    return QStringLiteral("<%1><清单名称>%2</清单名称>%3</%1>").arg(element, mc, bills);
}

QString Bill(const QString& code, const QString& mc, const QString& dw, const QString& gcl, const QString& bgl,
    const QString& extra)
{
    QString text = QStringLiteral("<清单项子目><项目编码>%1</项目编码><项目名称>%2</项目名称>%3").arg(code, mc, extra);
    if (!dw.isEmpty())
        text += QStringLiteral("<计量单位>%1</计量单位>").arg(dw);
    if (!gcl.isEmpty())
        text += QStringLiteral("<工程量>%1</工程量>").arg(gcl);
    if (!bgl.isEmpty())
        text += QStringLiteral("<变更量>%1</变更量>").arg(bgl);
    return text + QStringLiteral("</清单项子目>");
}

QString ChangeList(const QString& mc, const QString& gcMxOld, const QString& gcMx, const QString& bills)
{
    return QStringLiteral("<签证或变更清单><签证或变更名称>%1</签证或变更名称><工程模型_变更前>%2</工程模型_变更前>"
                          "<工程模型>%3</工程模型>%4</签证或变更清单>")
        .arg(mc, gcMxOld, gcMx, bills);
}

QString WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
    return path;
}

QString DumpProject(TFileDataHandler& fd)
{
    QStringList out;
    DumpRow(fd.QtGc(), out, {});
    return out.join(u'\n') + u'\n';
}

QList<TSFRowItem*> ChildrenOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    QList<TSFRowItem*> rows;
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
            rows << parent->GetChildren(i);
    return rows;
}

QString Str(TSFRowItem* row, const char* field)
{
    return row ? row->GetPropAsString(row->GetFieldByName(QString::fromLatin1(field))) : QString();
}

double Num(TSFRowItem* row, const char* field)
{
    return row ? row->GetPropAsFloat(row->GetFieldByName(QString::fromLatin1(field))) : 0;
}

} // namespace bim_import_test
