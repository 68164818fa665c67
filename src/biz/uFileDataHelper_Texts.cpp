// Description texts of the query vocabulary: bill features and work contents, the shown feature
// line, quantity formulas, fee-template summaries, division paths and the likeness of two bills.
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_CodesInternal.h"

#include "uCommaText.h"
#include "uListHelpers.h"
#include "uNumberText.h"

using namespace file_data_codes;

namespace {

// Builds texts from child rows and returns an empty string when the row belongs to another project
// or has the wrong class. Features and work contents share ListText, which is given the item class
// and a reader for the three values it needs. The functions in file_data_codes take the field
// table as an argument instead of the project, which lets GetQdSimilarity compare bills from
// different data sets. Texts made of lines end each line, the last included, with this break.
const QString kLineBreak = QStringLiteral("\r\n");

// One item of a feature or work-content list.
struct TListItem {
    bool Output = false;
    QString Name;
    QString Content;
};

using TItemReader = TListItem (*)(const file_schema::TFields& fs, TSFRowItem* row);

// The list's exported items as text: numbered, as lines or as a strict ";"-delimited list.
QString ListText(TSFRowItem* list, TSFClass* itemClass, TItemReader read, const file_schema::TFields& fs,
    bool itemReturn, bool ignoreBlankValueItem, bool needItemXh)
{
    if (!list || !itemClass)
        return {};
    QStringList items;
    const int count = list->Count();
    for (int i = 0; i < count; ++i) {
        TSFRowItem* child = list->GetChildren(i);
        if (child->SFClassDef() != itemClass)
            continue;
        TListItem item = read(fs, child);
        if (!item.Output || (ignoreBlankValueItem && item.Content.isEmpty()))
            continue;
        if (ignoreBlankValueItem) {
            item.Name = item.Name.trimmed();
            item.Content = item.Content.trimmed();
        }
        QString text = TStrArrayUtils::Join({item.Name, item.Content}, QStringLiteral(":"));
        // The number comes from the items already kept, so skipped ones leave no gap: if the first
        // and third items are exported they become 1 and 2. The text is inserted last, so a "%1"
        // inside it is not replaced.
        if (needItemXh)
            text = QStringLiteral("%1.%2").arg(items.size() + 1).arg(text);
        items << text;
    }
    if (items.isEmpty())
        return {};
    if (itemReturn)
        return items.join(kLineBreak) + kLineBreak;
    return DelimitedText(items, u';', true);
}

TListItem ReadXmTzItem(const file_schema::TFields& fs, TSFRowItem* row)
{
    return {row->GetPropAsBoolean(fs.QdXmTz.Output), row->GetPropAsString(fs.QdXmTz.Mc),
        row->GetPropAsString(fs.QdXmTz.Nr)};
}

// NrMs takes the place of the name and NrSm that of the content, so an empty NrSm is what drops an
// item when blank values are ignored.
TListItem ReadGzNrItem(const file_schema::TFields& fs, TSFRowItem* row)
{
    return {row->GetPropAsBoolean(fs.QdGzNr.Output), row->GetPropAsString(fs.QdGzNr.NrMs),
        row->GetPropAsString(fs.QdGzNr.NrSm)};
}

// Children are matched by class pointer. Taking the class from a bound field gives the one of the
// data set the table was bound to, so rows of another project match too.
TSFClass* ClassOfField(const TSFRowField* anyFieldOfClass)
{
    return anyFieldOfClass ? static_cast<TSFClass*>(anyFieldOfClass->DefClass()) : nullptr;
}

} // namespace

namespace file_data_codes {

// A row of this project uses the project's own table. For any other row a table is bound to the
// row's data set inside `storage`, and the returned pointer points into it, so `storage` must
// outlive its use.
const file_schema::TFields* FieldsOfRow(
    TdmlFileData& fd, TSFRowItem* row, std::optional<file_schema::TFields>& storage)
{
    if (!row)
        return nullptr;
    if (IsOwnRow(fd, row))
        return &fd.Fields();
    TSFDataSet* other = row->SFOwner();
    if (!other)
        return nullptr;
    try {
        storage.emplace();
        storage->Bind(*other);
        return &*storage;
    } catch (const std::exception&) {
        // A data set that cannot be bound counts as having no fields; the reset keeps a half-bound
        // table from staying behind.
        storage.reset();
        return nullptr;
    }
}

QString XmTzText(const file_schema::TFields& fs, TSFRowItem* list, bool itemReturn, bool ignoreBlankValueItem,
    bool needItemXh)
{
    return ListText(
        list, ClassOfField(fs.QdXmTz.Nr), ReadXmTzItem, fs, itemReturn, ignoreBlankValueItem, needItemXh);
}

QString GzNrText(const file_schema::TFields& fs, TSFRowItem* list, bool itemReturn, bool ignoreBlankValueItem,
    bool needItemXh)
{
    return ListText(
        list, ClassOfField(fs.QdGzNr.NrSm), ReadGzNrItem, fs, itemReturn, ignoreBlankValueItem, needItemXh);
}

// The bill must not be null and must belong to the data set of `fs`. Numbers are left out so that
// an item's position does not add differences of its own to the comparison.
QString SimilarityText(const file_schema::TFields& fs, TSFRowItem* qd, bool ignoreBlank)
{
    return qd->GetPropAsString(fs.Qd.Mc) + qd->GetPropAsString(fs.Qd.Dw)
        + XmTzText(fs, qd->QueryAggObj(fs.Qd.XmTz), false, ignoreBlank, false)
        + GzNrText(fs, qd->QueryAggObj(fs.Qd.GzNr), false, ignoreBlank, false);
}

} // namespace file_data_codes

QString GetAsXmTzStr(
    TdmlFileData& fd, TSFRowItem* xmTzRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh)
{
    // Only ownership is checked. A row of another class has no children of the item class and so
    // gives an empty text.
    if (!IsOwnRow(fd, xmTzRow))
        return {};
    return XmTzText(fd.Fields(), xmTzRow, itemReturn, ignoreBlankValueItem, needItemXh);
}

QString GetAsGzNrStr(
    TdmlFileData& fd, TSFRowItem* gzNrRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh)
{
    if (!IsOwnRow(fd, gzNrRow))
        return {};
    return GzNrText(fd.Fields(), gzNrRow, itemReturn, ignoreBlankValueItem, needItemXh);
}

QString GetQdXmTzStr(
    TdmlFileData& fd, TSFRowItem* qdRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh)
{
    // The class is checked as well, because an aggregate of the bill is read. A bill without that
    // aggregate passes null on, which ListText answers with an empty text.
    if (!IsRowOf(fd, qdRow, ClassId::Qd))
        return {};
    return XmTzText(
        fd.Fields(), qdRow->QueryAggObj(fd.Fields().Qd.XmTz), itemReturn, ignoreBlankValueItem, needItemXh);
}

QString GetQdGzNrStr(
    TdmlFileData& fd, TSFRowItem* qdRow, bool itemReturn, bool ignoreBlankValueItem, bool needItemXh)
{
    if (!IsRowOf(fd, qdRow, ClassId::Qd))
        return {};
    return GzNrText(
        fd.Fields(), qdRow->QueryAggObj(fd.Fields().Qd.GzNr), itemReturn, ignoreBlankValueItem, needItemXh);
}

namespace {

// "泵送混凝土C30 抗渗P6" is shown "C30 抗渗P6"; a grade that does not read as a number keeps the
// whole content.
QString ShortPumpedConcrete(const QString& content)
{
    static const QString kPumped = QStringLiteral("泵送混凝土C");
    const QStringList parts = content.split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return content;
    bool ok = false;
    // Removing the prefix leaves "30" of "泵送混凝土C30". Anything beyond digits, such as "30P6", fails
    // to convert and the content is returned unchanged.
    const int grade = parts[0].trimmed().remove(kPumped).toInt(&ok);
    if (!ok)
        return content;
    QString shown = QStringLiteral("C%1").arg(grade);
    if (parts.size() > 1) {
        const QString second = parts[1].trimmed();
        // "抗渗P6" has exactly four characters and is kept. A longer second part, one that starts
        // differently, and any further parts are dropped.
        if (second.size() <= 4 && second.startsWith(QStringLiteral("抗渗")))
            shown += u' ' + second;
    }
    return shown;
}

// The feature names kept in front of the content, with the name each is shown by.
QString ShownFeatureName(const QString& name)
{
    static const QStringList kKept = {QStringLiteral("运距"), QStringLiteral("设计桩长"),
        QStringLiteral("桩设计截面"), QStringLiteral("长度"), QStringLiteral("掺量"), QStringLiteral("厚度"),
        QStringLiteral("铺设深度"), QStringLiteral("井深")};
    // The name must match exactly. An empty result tells GetXmTzShowText to show the content
    // alone.
    if (!kKept.contains(name))
        return {};
    if (name == QStringLiteral("设计桩长"))
        return QStringLiteral("桩长");
    if (name == QStringLiteral("桩设计截面"))
        return QStringLiteral("桩截面");
    return name;
}

} // namespace

QString GetXmTzShowText(TdmlFileData& fd, TSFRowItem* xmTzItem)
{
    if (!IsRowOf(fd, xmTzItem, ClassId::QdXmTz))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    QString content = xmTzItem->GetPropAsString(fs.QdXmTz.Nr);
    if (content.isEmpty())
        return {};
    static const QString kSlump = QStringLiteral("塌落度");
    // The pumped form is tested first and has its own shortening; other grades starting with C are
    // only cut before the slump, so "C30塌落度120" becomes "C30".
    if (content.startsWith(QStringLiteral("泵送混凝土C"))) {
        content = ShortPumpedConcrete(content);
    } else if (content.startsWith(u'C')) {
        const qsizetype at = content.indexOf(kSlump);
        // The content starts with C, so the slump word cannot be at 0; the test only excludes the
        // -1 of no match.
        if (at > 0)
            content.truncate(at);
    }
    const QString name = ShownFeatureName(xmTzItem->GetPropAsString(fs.QdXmTz.Mc));
    return name.isEmpty() ? content : name + u':' + content;
}

QString GetAsGclMxStr(TdmlFileData& fd, TSFRowItem* gclMxHjRow, bool forEdit)
{
    if (!IsRowOf(fd, gclMxHjRow, ClassId::GclMxHj)
        || !gclMxHjRow->GetPropAsBoolean(fd.Fields().GclMxHj.IsValid))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    QStringList values;
    // Both lists are filled in one pass, but a detail whose value is 0 goes only into the lines,
    // since it adds nothing to a sum.
    QStringList lines;
    const int count = gclMxHjRow->Count();
    for (int i = 0; i < count; ++i) {
        TSFRowItem* detail = gclMxHjRow->GetChildren(i);
        if (detail->SFClassDef() != fd.Class(ClassId::GclMx) || !detail->GetPropAsBoolean(fs.GclMx.Lj))
            continue;
        const QString expr = detail->GetPropAsString(fs.GclMx.Bds);
        if (expr.isEmpty())
            continue;
        const double value = detail->GetPropAsFloat(fs.GclMx.Jsz);
        const QString valueText = platform::FloatToText(value);
        if (value != 0)
            values << valueText;
        // An expression that is already its own value is shown once. Name "墙" with "2*3" and value
        // 6 gives "墙: 2*3=6", while the expression "5" gives just "5".
        const QString shown = expr == valueText ? valueText : expr + u'=' + valueText;
        lines << TStrArrayUtils::Join({detail->GetPropAsString(fs.GclMx.Mc), shown}, QStringLiteral(": "));
    }
    // For editing, only the values are joined, as in "6+5". When there are no lines there are no
    // values either, so the result is empty.
    if (forEdit || lines.isEmpty())
        return values.join(u'+');
    return lines.join(kLineBreak) + kLineBreak;
}

QString GetFyMbStr(TdmlFileData& fd, TSFRowItem* fyXmList)
{
    if (!IsOwnRow(fd, fyXmList))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    QStringList items;
    const int count = fyXmList->Count();
    for (int i = 0; i < count; ++i) {
        TSFRowItem* fyXm = fyXmList->GetChildren(i);
        if (fyXm->SFClassDef() != fd.Class(ClassId::FyXm))
            continue;
        // The row is passed on as a list of its own, so its sub-items become the fourth part,
        // already delimited, and are delimited again within the parent's list. A row without
        // sub-items ends the recursion with an empty text.
        items << TStrArrayUtils::Join({fyXm->GetPropAsString(fs.FyXm.Mc), fyXm->GetPropAsString(fs.FyXm.Bds),
                                          fyXm->GetPropAsString(fs.FyXm.Jss), GetFyMbStr(fd, fyXm)},
            QStringLiteral(":"));
    }
    return items.isEmpty() ? QString() : DelimitedText(items, u';', true);
}

QString GetFbPath(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsOwnRow(fd, row))
        return {};
    QStringList names;
    // The walk goes from the row outwards, and prepending puts the outermost division first. The
    // row's own name is included if it is a division; blank names leave no extra space.
    for (TSFRowItem* node = row; node; node = node->SFParent()) {
        if (node->SFClassDef() != fd.Class(ClassId::Fb))
            continue;
        const QString name = node->GetPropAsString(fd.Fields().Fb.Mc).trimmed();
        if (!name.isEmpty())
            names.prepend(name);
    }
    return names.join(u' ');
}

double GetQdSimilarity(TdmlFileData& fd, TSFRowItem* qdRow, TSFRowItem* otherQdRow, bool ignoreBlank)
{
    // Each bill gets its own storage, because both may come from other data sets and one table
    // cannot serve two.
    std::optional<file_schema::TFields> ownStorage;
    std::optional<file_schema::TFields> otherStorage;
    const file_schema::TFields* ownFields = FieldsOfRow(fd, qdRow, ownStorage);
    const file_schema::TFields* otherFields = FieldsOfRow(fd, otherQdRow, otherStorage);
    // The field tables are tested first: a null row has none, so RowToFileType is never reached
    // with null. Rows that are not bills score 0.
    if (!ownFields || !otherFields || TdmlFileData::RowToFileType(qdRow) != fotQd
        || TdmlFileData::RowToFileType(otherQdRow) != fotQd)
        return 0;
    return TextSimilarity(SimilarityText(*ownFields, qdRow, ignoreBlank),
        SimilarityText(*otherFields, otherQdRow, ignoreBlank), false);
}
