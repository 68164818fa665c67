// The data-exchange XML import: the source index of "正文", then one walk over the dictionary
// that fills item values and replaces table records.
#include "uImportUtils.h"

#include "uDmlData.h"
#include "uDmlValue.h"
#include "uSFDataHelpers.h"
#include "uXmlDocLoader.h"

#include <QHash>

#include <cstring>

namespace {

// The children of "正文" by code and by caption; a later element replaces an earlier one.
struct TSourceIndex {
    QHash<QString, pugi::xml_node> ByCode;
    QHash<QString, pugi::xml_node> ByCaption;

    // Items and tables share one key space. The stored nodes are handles into the XML document,
    // which must outlive the index. A missing attribute reads as empty and is not indexed, so an
    // empty key finds nothing.
    TSourceIndex(const pugi::xml_node& body, bool withCaptions)
    {
        for (pugi::xml_node child : body.children()) {
            const char* codeAttr = nullptr;
            const char* captionAttr = nullptr;
            if (std::strcmp(child.name(), "数据项子目") == 0) {
                codeAttr = "数据项代码";
                captionAttr = "数据项名称";
            } else if (std::strcmp(child.name(), "数据表子目") == 0) {
                codeAttr = "数据表代码";
                captionAttr = "数据表名称";
            } else {
                continue;
            }
            const QString code = XmlText(child.attribute(codeAttr).value());
            if (!code.isEmpty())
                ByCode.insert(code, child);
            const QString caption = XmlText(child.attribute(captionAttr).value());
            if (withCaptions && !caption.isEmpty())
                ByCaption.insert(caption, child);
        }
    }
};

class TDataXmlImporter {
public:
    // The options are kept by reference and must outlive the importer. When captions are not
    // wanted their index stays empty, so FindSource need not test MatchByCaption itself.
    TDataXmlImporter(TDmlData* data, TDmlValue* valueFile, const pugi::xml_node& body,
        const TDataXmlImportOptions& options)
        : d(data)
        , vf(valueFile)
        , opts(options)
        , index(body, !options.FromOtherKind && options.MatchByCaption)
    {
    }

    void Walk(TSFRowItem* parent)
    {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            // Chapters are entered before the read-only test, so the options are applied to the
            // rows inside them one by one and not to the chapter as a whole.
            if (d->IsChapterRow(row)) {
                Walk(row);
                continue;
            }
            const bool readOnly = d->IsReadOnly(row);
            // A row falls under exactly one of the two switches: with ImportReadOnly off and
            // ImportEditable on, read-only rows are passed over and the others go on.
            if (readOnly ? !opts.ImportReadOnly : !opts.ImportEditable)
                continue;
            if (d->IsItemRow(row))
                ImportItem(row);
            else if (d->IsTableRow(row))
                ImportTable(row);
        }
    }

private:
    pugi::xml_node FindSource(TSFRowItem* row)
    {
        QString key = d->GetRowCode(row);
        if (opts.FromOtherKind) {
            QString mapped;
            // The first mapping attribute found replaces the row's own code, which is then not
            // tried. A row with neither attribute is looked up by its own code even in this mode.
            if (d->FindAttriValue(row, "资格预审数据项代码", mapped, false)
                || d->FindAttriValue(row, "招标数据项代码", mapped, false))
                key = mapped;
        }
        if (const auto it = index.ByCode.constFind(key); it != index.ByCode.constEnd())
            return it.value();
        if (!opts.FromOtherKind)
            return index.ByCaption.value(d->GetRowName(row));
        return {};
    }

    // Picks the code field of the value class that stores this kind of item. Dates and date-times
    // share the float class, and every class not named here falls to the string class.
    TSFRowField* ValueCodeField(const TSFRowItem* row) const
    {
        const TSClass* cls = row->ClassDef();
        if (cls == d->sd_IntProp)
            return vf->sd_IntProp_Code;
        if (cls == d->sd_FloatProp || cls == d->sd_DateProp || cls == d->sd_DateTimeProp)
            return vf->sd_FloatProp_Code;
        if (cls == d->sd_BlobProp)
            return vf->sd_BlobProp_Code;
        return vf->sd_StrProp_Code;
    }

    void ImportItem(TSFRowItem* row)
    {
        const pugi::xml_node source = FindSource(row);
        if (!source)
            return;
        // An element without text gives an empty value. When overriding, that empty value is
        // written over the present one; with DontOverride the row is left before its value row is
        // requested.
        const QString value = XmlText(source.text().get());
        if (opts.DontOverride && value.isEmpty())
            return;
        const QString code = d->GetRowCode(row);
        TSFRowItem* valueRow = vf->GetPropRow(ValueCodeField(row), code);
        if (opts.DontOverride && !vf->GetValue(valueRow).isEmpty())
            return;
        // The field is looked up by name because the class of the value row varies with the item's
        // type.
        TSRowField* valueField = valueRow->ClassDef()->GetFieldByName(QStringLiteral("Value"));
        // The write comes first in the condition so that it happens even without a ChangedCodes
        // list; the code is noted only when SetStrValue answers true.
        if (TSFRowItemHelper::SetStrValue(valueRow, valueField, value, false) && opts.ChangedCodes
            && !opts.ChangedCodes->contains(code))
            opts.ChangedCodes->append(code);
    }

    void ImportTable(TSFRowItem* tableRow)
    {
        const pugi::xml_node source = FindSource(tableRow);
        if (!source)
            return;
        const QString code = d->GetRowCode(tableRow);
        // Only element children count as records, so a table holding just text or comments is an
        // empty table and clears the stored records, unless DontOverride protects them.
        // FindTableRow may answer null here, and then there is nothing to clear.
        if (!source.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
            TSFRowItem* values = vf->FindTableRow(code);
            if (values && (!opts.DontOverride || values->Count() == 0))
                vf->DeleteTableRecords(code);
            return;
        }
        TSFRowItem* values = vf->GetTableRow(code);
        if (opts.DontOverride && values->Count() > 0)
            return;
        // The old records go before the new ones are added, so an import replaces and never
        // appends. The values row is used again below, so this call must remove the records but
        // keep the table row itself.
        vf->DeleteTableRecords(code);
        QStringList fields;
        d->FindTableFields(tableRow, fields, false);
        for (pugi::xml_node record : source.children()) {
            if (record.type() != pugi::node_element)
                continue;
            // The row is added before the record's content is looked at, so an empty record keeps
            // its place: of three records with the second empty, three rows result, the second
            // without cells.
            TSFRowItem* dataRow = values->Add(vf->sd_DataRow);
            if (record.first_child())
                ImportRecord(tableRow, fields, record, dataRow);
        }
    }

    // Answers the first matching cell, ignoring case. A cell lacking the attribute compares as
    // empty text, so an empty search value would match it.
    static pugi::xml_node FindCell(const pugi::xml_node& record, const char* attr, const QString& value)
    {
        for (pugi::xml_node cell : record.children()) {
            if (cell.type() == pugi::node_element
                && XmlText(cell.attribute(attr).value()).compare(value, Qt::CaseInsensitive) == 0)
                return cell;
        }
        return {};
    }

    pugi::xml_node FindSourceCell(TSFRowItem* tableRow, const QString& field, const pugi::xml_node& record)
    {
        const pugi::xml_node column = d->FindFieldNode(tableRow, field);
        // The first mapping attribute present decides alone, whatever the import options say. A
        // column "F1" mapped to "G1" looks only for "G1", with no fallback to "F1" or the caption.
        // An empty mapping leaves the column out, since FindCell would otherwise take a cell
        // without a code.
        for (const char* mapping : {"资格预审数据列代码", "招标数据列代码"}) {
            if (pugi::xml_attribute attr = column.attribute(mapping)) {
                const QString mapped = XmlText(attr.value());
                return mapped.isEmpty() ? pugi::xml_node() : FindCell(record, "数据列代码", mapped);
            }
        }
        if (pugi::xml_node cell = FindCell(record, "数据列代码", field))
            return cell;
        return FindCell(record, "数据列名称", d->FindColCaption(tableRow, field));
    }

    void ImportRecord(
        TSFRowItem* tableRow, const QStringList& fields, const pugi::xml_node& record, TSFRowItem* dataRow)
    {
        for (const QString& field : fields) {
            const pugi::xml_node cell = FindSourceCell(tableRow, field, record);
            if (!cell)
                continue;
            const QString value = XmlText(cell.text().get());
            // Empty cells are not stored; the data row simply has no child for that column.
            if (value.isEmpty())
                continue;
            TCodeDataType type;
            if (!d->FindDataType(tableRow, field, type))
                continue;
            int length = 0;
            switch (type) {
            case cdtString:
                // The column's declared length decides, not the text's: in a column of length 200
                // even "abc" becomes a blob, while length 100 or no declared length gives a string
                // cell.
                if (d->FindDataLen(tableRow, field, length) && length > 100) {
                    TSFRowItem* blob = dataRow->Add(vf->sd_BlobProp);
                    TSFRowItemHelper::SetStrValue(blob, vf->sd_BlobProp_Code, field, false);
                    TSFRowItemHelper::SetStrValue(blob, vf->sd_BlobProp_Value, value, false);
                } else {
                    SetCell(dataRow->Add(vf->sd_StrProp), vf->sd_StrProp_Code, vf->sd_StrProp_Value, field,
                        value);
                }
                break;
            case cdtInteger:
                SetCell(
                    dataRow->Add(vf->sd_IntProp), vf->sd_IntProp_Code, vf->sd_IntProp_Value, field, value);
                break;
            case cdtFloat:
            case cdtDate:
            case cdtDateTime:
                SetCell(dataRow->Add(vf->sd_FloatProp), vf->sd_FloatProp_Code, vf->sd_FloatProp_Value, field,
                    value);
                break;
            case cdtYear:
                break;
            }
        }
    }

    // Code and value are set in one call. The two lists are paired by position, so their order
    // must stay the same.
    static void SetCell(TSFRowItem* cell, TSFRowField* codeField, TSFRowField* valueField,
        const QString& code, const QString& value)
    {
        TSFRowItemHelper::SetFieldValues(
            cell, {codeField, valueField}, TVariantObject(QList<TSVariant> {code, value}));
    }

    TDmlData* d;
    TDmlValue* vf;
    const TDataXmlImportOptions& opts;
    TSourceIndex index;
};

} // namespace

void ImportDataXmlBody(TDmlData* AData, TDmlValue* AValueFile, const pugi::xml_node& ABody,
    const TDataXmlImportOptions& AOptions)
{
    // The walk follows the dictionary and not the XML, so source elements without a matching row
    // have no effect.
    TDataXmlImporter(AData, AValueFile, ABody, AOptions).Walk(AData->sd.SFRoot());
}

bool ImportDataXml(TDmlData* AData, TDmlValue* AValueFile, const pugi::xml_document& AXml,
    const TDataXmlImportOptions& AOptions, QString& AErrMsg)
{
    const pugi::xml_node root = AXml.document_element();
    if (!root) {
        AErrMsg = kImportNoRoot;
        return false;
    }
    // Both checks come before the walk, so a refusal leaves the value file untouched. On success
    // AErrMsg is not cleared; callers must go by the result.
    const pugi::xml_node body = root.child("正文");
    if (!body) {
        AErrMsg = kImportNoBody;
        return false;
    }
    ImportDataXmlBody(AData, AValueFile, body, AOptions);
    return true;
}

bool ImportDataXmlFile(TDmlData* AData, TDmlValue* AValueFile, const QString& AFileName,
    const TDataXmlImportOptions& AOptions, QString& AErrMsg)
{
    // The document stays alive through the whole import because the index holds nodes pointing
    // into it. A loading error is raised before anything is changed.
    pugi::xml_document doc;
    LoadXmlFile(doc, AFileName);
    return ImportDataXml(AData, AValueFile, doc, AOptions, AErrMsg);
}

bool ImportDataXmlFile(
    TDmlData* AData, TDmlValue* AValueFile, const QString& AFileName, const TDataXmlImportOptions& AOptions)
{
    // Only the text is dropped: a refusal still answers false, and loading errors still raise.
    QString message;
    return ImportDataXmlFile(AData, AValueFile, AFileName, AOptions, message);
}

bool ImportDataXmlStream(TDmlData* AData, TDmlValue* AValueFile, const QByteArray& AStream,
    const TDataXmlImportOptions& AOptions, QString& AErrMsg)
{
    pugi::xml_document doc;
    LoadXmlDocument(doc, AStream);
    return ImportDataXml(AData, AValueFile, doc, AOptions, AErrMsg);
}
