/*
 * Builds the inputs of import tests and turns their outcome into text. A test sets up a project
 * with ImportRegistry and AddImportOverview, writes a tender file from the bytes of TenderXml, and
 * after the import compares the text of DumpImportedProject. The dump reads the overview through
 * OverviewValue and walks the rows with the recursive DumpRow. Row order and field order in that
 * text are fixed here, so changing either changes the dumps that tests compare.
 */
#include "ztb_import_test_helpers.h"

#include "uBizDataRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileData.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <QDir>

namespace exchange_test {

// Returns the number of unit projects created: 1, or 0 when the parent row yields no file handler,
// in which case nothing is inserted.
int TBidGcTemplates::CreateDwGcs(const QString& key, TSFRowItem* parent, int index)
{
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(parent);
    if (!fd)
        return 0;
    TSFDataSet& ds = fd->sdFile();
    // An index outside the list appends. With 3 children, -1 and 4 both become 3, while 2 inserts
    // before the last child.
    const int at = index < 0 || index > parent->Count() ? parent->Count() : index;
    TSFRowItem* dw = parent->Insert(at, fd->Class(ClassId::DwGc));
    if (ds.Edit(dw)) {
        dw->SetPropAsString(fd->Fields().DwGc.Mc, key);
        ds.Post();
    }
    dw->Add(fd->Class(ClassId::FbFx));
    TSFRowItem* cs = dw->Add(fd->Class(ClassId::Cs));
    fd->ZjCsXmImp()->InitZjCsFl(cs);
    fd->QtXmImp()->InitDefData(dw->Add(fd->Class(ClassId::QtXm)));
    // A fee template whose management-fee-and-profit rate is not 0.
    TPricingProjectBuilder b(*fd);
    fd->FyMbbImp()->UpdateFyMbFlz(
        b.FyMbb(dw, QStringLiteral("MB1"), QStringLiteral("工程费用")), QStringLiteral("F1"), 12);
    return 1;
}

TFileDataImpRegistry ImportRegistry()
{
    TFileDataImpRegistry registry;
    InstallBizDataImps(registry);
    InstallExchangeImps(registry);
    return registry;
}

void AddImportOverview(TFileDataHandler& fd)
{
    TPricingProjectBuilder b(fd);
    // Each item gets only its id here, so a value that shows up later was written by the import.
    const auto addItems = [&](TSFRowItem* category, std::initializer_list<const char*> ids) {
        for (const char* id : ids)
            b.Add(category, ClassId::GcGkXm, {{fd.Fields().GcGkXm.Id, QString::fromLatin1(id)}});
    };
    addItems(b.GcGkLb(1, QStringLiteral("工程概况")), {"#GcBjh", "#GcMc", "#Bdh"});
    addItems(b.GcGkLb(2, QStringLiteral("招标")),
        {"#ZbZbr", "#ZbZbDlr", "#ZbZbDl", "#ZbZbDlDlr", "#ZbZbBzr", "#ZbZbBzSj", "#ZbZbFhr", "#ZbZbFhSj",
            "#ZbZbFw"});
}

QString OverviewValue(TFileDataHandler& fd, const QString& key)
{
    TSFRowItem* row = fd.sdFile().FindObject(key, true);
    // A missing item and an item with an empty value give the same empty result.
    return row ? row->GetPropAsString(fd.Fields().GcGkXm.SValue) : QString();
}

// Names of single projects are escaped, but the other texts go in as they are and must already be
// valid XML.
QByteArray TenderXml(const TTenderFile& file)
{
    QString x;
    const QString root = file.Water ? QStringLiteral("上海市水利工程量清单电子文件")
                                    : QStringLiteral("上海市工程量清单电子文件");
    // Passing the three texts in one call replaces them in a single pass, so a percent sign inside
    // one is not taken for a placeholder.
    x += QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%1 文件类型=\"%2\" 版本号=\"%3\">\n<正文>\n")
             .arg(root, file.Kind, file.Version);
    x += QStringLiteral("<项目基本信息><工程报建号>B1</工程报建号><工程名称>生成工程</工程名称><标段号>S1</"
                        "标段号></项目基本信息>\n");
    x += QStringLiteral("<清单文件编制属性信息><招标清单编制信息><招标-招标人>甲</招标-招标人>"
                        "<文件创建信息><创建文件的软件厂商>%1</创建文件的软件厂商></文件创建信息>"
                        "</招标清单编制信息></清单文件编制属性信息>\n")
             .arg(file.Vendor);
    x += QStringLiteral("<工程量清单 总合计=\"%1\">\n").arg(file.Zhj);
    int dx = 0;
    for (const TTenderDxGc& d : file.DxGcs) {
        ++dx;
        x += QStringLiteral(
            "<单项工程><单项工程序号 序号GUID=\"%1\">%2</单项工程序号><单项工程名称>%3</单项工程名称>\n")
                 .arg(d.Guid)
                 .arg(dx)
                 .arg(d.Mc.toHtmlEscaped());
        // The fourth placeholder takes the whole attribute with its leading space, so an empty
        // QdGuid leaves a plain number element.
        x += QStringLiteral(
            "<单位工程><单位工程序号>1</单位工程序号><单位工程名称>%1单位</单位工程名称><分部分项>"
            "<分部分项专业工程清单><清单序号%4>1</清单序号><清单名称>%2</清单名称><专业类别>%3</专业类别>\n")
                 .arg(d.Mc.toHtmlEscaped(), d.QdMc.isEmpty() ? d.ZyLb : d.QdMc, d.ZyLb,
                     d.QdGuid.isEmpty() ? QString() : QStringLiteral(" 序号GUID=\"%1\"").arg(d.QdGuid));
        int qd = 0;
        for (const TTenderQd& q : d.Qds) {
            ++qd;
            QString tz;
            // Feature numbers restart at 1 for each bill, so {T-1} can occur many times in one
            // file.
            int tzXh = 0;
            for (const auto& [name, content] : q.Tz) {
                ++tzXh;
                tz += QStringLiteral(
                    "<项目特征描述><项目特征序号 序号GUID=\"{T-%1}\">%2</项目特征序号>"
                    "<项目特征名称>%3</项目特征名称><项目特征内容>%4</项目特征内容></项目特征描述>")
                          .arg(tzXh)
                          .arg(tzXh)
                          .arg(name, content);
            }
            // The bill's GUID ends in dx * 1000 + qd, padded to 12 digits: bill 3 of project 2
            // gives 000000002003. These stay distinct up to 1000 bills per project. The features
            // are inserted last, so no later replacement touches their text.
            x += QStringLiteral(
                "<清单项子目><清单项子目序号 序号GUID=\"{6F1C2D3E-0004-4A5B-8C7D-%1}\">%2</清单项子目序号>"
                "<项目编码>%3</项目编码><项目名称>%4</项目名称>%6<计量单位>m3</计量单位>"
                "<工程量>%5</工程量></清单项子目>\n")
                     .arg(dx * 1000 + qd, 12, 10, QLatin1Char('0'))
                     .arg(qd)
                     .arg(q.Bh, q.Mc)
                     .arg(q.Gcl)
                     .arg(tz);
        }
        x += QStringLiteral("</分部分项专业工程清单></分部分项>%1</单位工程></单项工程>\n").arg(d.DwGcTail);
    }
    x += QStringLiteral("</工程量清单>\n</正文>\n</%1>\n").arg(root);
    return x.toUtf8();
}

namespace {

// Writes the row's own line first, then the entries of its aggregate lists, then its children,
// both one level deeper.
void DumpRow(TFileDataHandler& fd, TSFRowItem* row, int depth, QString& out)
{
    // One list serves rows of every class, because a name the class lacks is skipped.
    static const char* const kFields[] = {"Xh", "Guid", "Bh", "OrigBh", "Mc", "Dw", "Sl", "SlExpr", "DyFx",
        "Nr", "NrMs", "NrSm", "Output", "ZtbKind", "ZtbKindSet", "QdKind", "Kind", "GcLx", "Fys", "QdBh",
        "QdOrigBh", "QdXh", "QdGuid", "Tz", "Gg", "SbBh", "Dj", "Fl", "Je", "Lb", "JsJc", "Jsjc"};
    QString line = QString(depth * 2, u' ') + row->ClassDef()->DefName();
    for (const char* name : kFields) {
        TSFRowField* field = row->GetFieldByName(QString::fromLatin1(name));
        if (!field)
            continue;
        const QString value = row->GetPropAsString(field);
        // Empty and "0" are left out, so the dump cannot tell them from a missing field.
        if (!value.isEmpty() && value != QStringLiteral("0"))
            line += QStringLiteral(" %1=%2").arg(QString::fromLatin1(name), value);
    }
    out += line + u'\n';
    // Aggregate lists hang on fields and not among the children, so they need their own walk. Only
    // their entries are printed, not the list row.
    for (const char* agg : {"XmTz", "GzNr", "SlSb", "DxGcExtInfo", "Gf", "Sj"}) {
        TSFRowField* field = row->GetFieldByName(QString::fromLatin1(agg));
        TSFRowItem* list = field ? row->QueryAggObj(field) : nullptr;
        for (int i = 0; list && i < list->Count(); ++i)
            DumpRow(fd, list->GetChildren(i), depth + 1, out);
    }
    for (int i = 0; i < row->Count(); ++i)
        DumpRow(fd, row->GetChildren(i), depth + 1, out);
}

} // namespace

QString DumpImportedProject(TFileDataHandler& fd)
{
    QString out;
    // These are the same twelve keys that AddImportOverview creates; a missing item still prints
    // its key with nothing after the equals sign.
    for (const char* key : {"#GcBjh", "#GcMc", "#Bdh", "#ZbZbr", "#ZbZbDlr", "#ZbZbDl", "#ZbZbDlDlr",
             "#ZbZbBzr", "#ZbZbBzSj", "#ZbZbFhr", "#ZbZbFhSj", "#ZbZbFw"})
        out += QStringLiteral("%1=%2\n").arg(
            QString::fromLatin1(key), OverviewValue(fd, QString::fromLatin1(key)));
    out += QStringLiteral("QtGc Mc=%1\n").arg(fd.QtGc()->GetPropAsString(fd.Fields().QtGc.Mc));
    // The project's own lists: equipment, measures, other items, statutory fees and taxes.
    for (const char* agg : {"SlSb", "Cs", "QtXm", "Gf", "Sj"}) {
        TSFRowField* field = fd.QtGc()->GetFieldByName(QString::fromLatin1(agg));
        // Here the list row itself is printed at depth 1, with its entries at depth 2.
        if (TSFRowItem* list = field ? fd.QtGc()->QueryAggObj(field) : nullptr)
            DumpRow(fd, list, 1, out);
    }
    // Children of other classes are passed over.
    for (int i = 0; i < fd.QtGc()->Count(); ++i)
        if (fd.QtGc()->GetChildren(i)->ClassDef() == fd.Class(ClassId::DxGc))
            DumpRow(fd, fd.QtGc()->GetChildren(i), 0, out);
    return out;
}

QStringList FolderEntries(const QString& folder)
{
    // Hidden and system entries are included so that leftover files also show up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace exchange_test
