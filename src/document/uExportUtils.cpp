// The data-exchange XML export: walks the dictionary tree (items first, then tables) into the
// template's "正文", with the embedded documents of items exported as XML.
#include "uExportUtils.h"

#include "uDiagnostics.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFileSystem.h"
#include "uMachineIds.h"
#include "uNumberText.h"
#include "uSafeFileName.h"
#include "uTableValueHandleUtils.h"
#include "uXmlDocLoader.h"

#include <QBuffer>

#include <cmath>

namespace {

// "结构编码" keeps three characters; peers read no more.
constexpr int kStructureCodeLimit = 999;

// Callers take constData() from the returned temporary inside the same statement. That works
// because pugixml copies names, values and text as they are set; a pointer kept past the statement
// would dangle.
QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// Whitespace-only text between elements of the template would double the indentation of the
// saved file.
void DropLayoutWhitespace(pugi::xml_node node)
{
    // Whitespace counts as layout only where the node also has an element child. A leaf such as
    // <a> </a> keeps its blank text, since that may be a real value.
    bool hasElement = false;
    for (pugi::xml_node child : node.children())
        hasElement = hasElement || child.type() == pugi::node_element;
    for (pugi::xml_node child = node.first_child(); child;) {
        // The next sibling is fetched before the child may be removed, because a removed node can
        // no longer be asked for its sibling.
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element)
            DropLayoutWhitespace(child);
        else if (hasElement && child.type() == pugi::node_pcdata
            && QString::fromUtf8(child.value()).trimmed().isEmpty())
            node.remove_child(child);
        child = next;
    }
}

// Collects the serialized document in memory. pugixml hands its output over in several chunks, so
// write must append and not replace.
class TStringWriter final : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(size));
    }
    QByteArray bytes;
};

// An integer cell: halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
QString RoundedIntegerText(double value)
{
    // nearbyint follows the current floating-point rounding mode, which is half-to-even by
    // default. Format 'f' with no decimals keeps large values out of exponent notation.
    return QString::number(std::nearbyint(value), 'f', 0);
}

// A cell's text as a calculation over its record: each item names another cell of the record by
// code (any case) whose text is a number. Only cell texts are read, so no cell's expression is
// evaluated inside another's and a calculation cannot refer to itself without end.
bool EvaluateRecordExpr(TDmlValue* AValueFile, TSFRowItem* ADataRow, const QString& AText, double& ANumber)
{
    // The first cell whose code matches decides: if its text is not a number the lookup fails, and
    // later cells with the same code are not tried.
    const auto cellValue = [AValueFile](TSFRowItem* row, const QString& item, double& value, void*) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* cell = row->GetChildren(i);
            if (AValueFile->GetCode(cell).compare(item, Qt::CaseInsensitive) == 0)
                return platform::TryTextToFloat(AValueFile->GetValue(cell).trimmed(), value);
        }
        return false;
    };
    double result = 0;
    // Infinite and NaN results count as failure. ANumber is written only on success, so the
    // caller's number stays as it was otherwise.
    if (!ADataRow->CalcExpr(AText, result, cellValue, nullptr) || !std::isfinite(result))
        return false;
    ANumber = result;
    return true;
}

} // namespace

// Keeps the characters XML 1.0 permits and drops the others. ADropped is added to and not reset,
// so a caller can sum several texts into one counter but must start it at 0.
QString XmlSafeText(const QString& AText, int& ADropped)
{
    QString result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText.at(i).unicode();
        // A complete surrogate pair is copied as one unit and skipped over. A lone half falls
        // through to the range test, where it lies between 0xD7FF and 0xE000 and is dropped and
        // counted.
        if (QChar::isHighSurrogate(c) && i + 1 < AText.size()
            && QChar::isLowSurrogate(AText.at(i + 1).unicode())) {
            result.append(AText.at(i)).append(AText.at(i + 1));
            ++i;
            continue;
        }
        const bool allowed
            = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
        if (allowed)
            result.append(QChar(c));
        else
            ++ADropped;
    }
    return result;
}

// Rewrites only text that has a space and no 'T', the form with date and time set apart by a
// blank. A bare date, a text already using 'T' and anything that does not parse come back
// unchanged.
QString NormalizeExportDateTime(const QString& AText)
{
    if (AText.contains(u'T') || !AText.contains(u' '))
        return AText;
    QDateTime dateTime;
    if (!TryParseIsoDateTime(AText, dateTime))
        return AText;
    return FormatIsoDateTime(true, dateTime);
}

TXmlExporter::TXmlExporter(TDmlData* AData, bool AAllCode, TDmlValue* AValueFile)
    : FData(AData)
    , FValueFile(AValueFile)
    , FAllCode(AAllCode)
{
}

// Answers false with FLastError set when the template has no root, is nested too deeply or lacks
// its body node; these checks come before anything is written. Items and tables then go into the
// same body node in two passes over the dictionary, so all item elements precede the table
// elements.
bool TXmlExporter::ExportFile(const QString& ATemplateFile, const QString& ADestFile)
{
    FLastError.clear();
    pugi::xml_document doc;
    LoadXmlFile(doc, ATemplateFile);
    pugi::xml_node root = doc.document_element();
    if (!root) {
        FLastError = kExportTemplateNoRoot;
        return false;
    }
    // The template is walked by recursion and written indented, one step per level: a deep one
    // would overflow the stack or write the square of its depth.
    if (XmlElementDepth(root) > XmlMaxElementDepth) {
        FLastError = QStringLiteral("%1：%2").arg(kExportTemplateNoRoot, XmlTooDeepText());
        return false;
    }
    pugi::xml_node body = root.child("正文");
    if (!body) {
        FLastError = kExportTemplateNoBody;
        return false;
    }
    DropLayoutWhitespace(doc);
    FillRootAttributes(root);
    // Both destination codes start empty, so the main document takes the chapters that name no
    // destination. Chapters that name one are left to the embedded document of that code.
    const TWalk walk {{}, {}, false, true, false};
    HandlePropRows(FData->sd.SFRoot(), body, walk);
    HandleTableRows(FData->sd.SFRoot(), body, walk);

    // The document is serialized completely before the destination is touched, so an error raised
    // during the walks leaves an existing file at ADestFile as it was.
    TStringWriter writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    platform::fileSystem().writeFileAtomically(ADestFile, writer.bytes);
    return true;
}

// Fills only attributes the template already carries and adds none. The values are passed as
// functions so that a machine id is queried only when the template asks for it.
void TXmlExporter::FillRootAttributes(pugi::xml_node ARoot)
{
    auto fill = [&](const char* name, const std::function<QString()>& value) {
        if (pugi::xml_attribute attr = ARoot.attribute(name)) {
            int dropped = 0;
            attr.set_value(Utf8(XmlSafeText(value(), dropped)).constData());
        }
    };
    fill("CPU序列号", [] { return platform::machineIds().processorId(); });
    fill("网卡MAC号", [] { return platform::GetMacAddress(); });
    fill("硬盘序列号", [] { return platform::machineIds().rootDiskId(); });
    fill("文件生成时间", [this] { return FormatIsoDateTime(true, Now()); });
}

// Answers whether the row is exported, and separately through AHided whether it counts as hidden.
// A row can be both: the callers then write its element with reduced content. When all codes are
// exported, hiding is ignored altogether and AHided stays false.
bool TXmlExporter::RowVisibility(TSFRowItem* ARow, const TWalk& AWalk, bool ATableWalk, bool& AHided)
{
    AHided = false;
    if (FAllCode)
        return true;
    AHided = AWalk.ParentHided || FData->IsHided(ARow);
    // This is only the default handed to IsNeedExport, which gives the final answer. Tables
    // default to exported even when hidden; a hidden item defaults to skipped only in a walk that
    // ignores hidden rows.
    const bool exportDefault = ATableWalk || !AHided || !AWalk.IgnoreHided;
    return FData->IsNeedExport(ARow, exportDefault);
}

// Decides whether a walk enters a chapter, and prepares the state for its children. A chapter
// without its own destination code inherits the one of the chapter around it. In the walk for code
// "A", a chapter marked "A" is entered, its unmarked subchapter inherits "A" and is entered too,
// and a subchapter marked "B" is skipped. A chapter that does not match closes its whole subtree,
// and AInner is then left unset.
bool TXmlExporter::ChapterWalk(TSFRowItem* AChapter, bool AHided, const TWalk& AWalk, TWalk& AInner)
{
    QString dest = AChapter->GetPropAsString(FData->sd_Zj_DestCode);
    if (dest.isEmpty())
        dest = AWalk.DefaultDestCode;
    if (dest != AWalk.MatchedDestCode)
        return false;
    AInner = AWalk;
    AInner.DefaultDestCode = dest;
    AInner.ParentHided = AHided;
    return true;
}

// Chapters produce no element of their own: the recursion passes the same parent node on, so the
// items of nested chapters come out as one flat list in dictionary order. A row refused by
// RowVisibility takes its whole subtree with it. Tables are passed over here and handled by
// HandleTableRows.
void TXmlExporter::HandlePropRows(TSFRowItem* AParentRow, pugi::xml_node AParentNode, const TWalk& AWalk)
{
    for (int i = 0; i < AParentRow->Count(); ++i) {
        TSFRowItem* row = AParentRow->GetChildren(i);
        bool hided = false;
        if (!RowVisibility(row, AWalk, false, hided))
            continue;
        TWalk inner;
        if (FData->IsChapterRow(row)) {
            if (ChapterWalk(row, hided, AWalk, inner))
                HandlePropRows(row, AParentNode, inner);
        } else if (FData->IsItemRow(row)) {
            HandleAsPropRow(AParentNode, row, AWalk.ZjMust, hided);
        }
    }
}

void TXmlExporter::HandleTableRows(TSFRowItem* AParentRow, pugi::xml_node AParentNode, const TWalk& AWalk)
{
    for (int i = 0; i < AParentRow->Count(); ++i) {
        TSFRowItem* row = AParentRow->GetChildren(i);
        bool hided = false;
        if (!RowVisibility(row, AWalk, true, hided))
            continue;
        TWalk inner;
        if (FData->IsChapterRow(row)) {
            if (ChapterWalk(row, hided, AWalk, inner))
                HandleTableRows(row, AParentNode, inner);
        } else if (FData->IsTableRow(row)) {
            // A hidden table that is still exported gets its element with name and code but no
            // records.
            if (hided)
                ExportTableNode(row, AParentNode, AWalk.ZjMust);
            else
                HandleAsTableRow(row, AParentNode, AWalk.ZjMust);
        }
    }
}

// Text and blob items give their stored value untouched. Number and date items start from the
// trimmed source text, which the dictionary's handler for that type then processes; date-times are
// also brought to the export format. A row of another class gives an empty text.
QString TXmlExporter::ItemValue(TSFRowItem* APropRow)
{
    const TSClass* cls = APropRow->ClassDef();
    if (cls == FData->sd_StrProp)
        return APropRow->GetPropAsString(FData->sd_StrProp_Value);
    if (cls == FData->sd_BlobProp)
        return APropRow->GetPropAsString(FData->sd_BlobProp_Value);
    QString value;
    if (cls == FData->sd_IntProp) {
        value = APropRow->GetPropAsString(FData->sd_IntProp_SrcValue).trimmed();
        FData->HandleAsInt(APropRow, value);
    } else if (cls == FData->sd_FloatProp) {
        value = APropRow->GetPropAsString(FData->sd_FloatProp_SrcValue).trimmed();
        FData->HandleAsFloat(APropRow, value);
    } else if (cls == FData->sd_DateProp) {
        value = APropRow->GetPropAsString(FData->sd_DateProp_SrcValue).trimmed();
        FData->HandleAsDate(APropRow, value);
    } else if (cls == FData->sd_DateTimeProp) {
        value = APropRow->GetPropAsString(FData->sd_DateTimeProp_SrcValue).trimmed();
        FData->HandleAsDateTime(APropRow, value);
        value = NormalizeExportDateTime(value);
    }
    return value;
}

void TXmlExporter::HandleAsPropRow(
    pugi::xml_node AParentNode, TSFRowItem* APropRow, bool AZjMust, bool AAsHided)
{
    const QString name = FData->GetRowName(APropRow);
    const QString code = FData->GetRowCode(APropRow);
    QString value = ItemValue(APropRow);
    // A hidden item keeps its element but loses its value, unless the dictionary marks it as not
    // null.
    if (AAsHided && !FData->IsNotNull(APropRow))
        value.clear();
    pugi::xml_node node = AddPropNode(AParentNode, code, name);
    // An item exported as XML that sits where its own embedded document walks (directly below
    // the root, say) would embed itself without end: inside its own document it keeps its value.
    if (FData->IsExportAsXML(APropRow) && !FEmbeddingCodes.contains(code)) {
        QString rootName;
        if (!FData->FindAttriValue(APropRow, "根节点", rootName, false) || rootName.isEmpty())
            rootName = QStringLiteral("评标办法");
        // The embedded document replaces the item's own value, including one cleared above for a
        // hidden item. It is stored as text, so pugixml escapes its markup and a reader has to
        // parse that text a second time.
        value = AsXMLContent(code, rootName);
    }
    int dropped = 0;
    node.text().set(Utf8(XmlSafeText(value, dropped)).constData());
    if (dropped > 0)
        platform::reportWarning(
            QStringLiteral("数据项[%1]含有%2个XML不允许的字符，导出时已去掉").arg(code).arg(dropped));
    AddChapterSerial(node, APropRow, AZjMust);
}

pugi::xml_node TXmlExporter::AddPropNode(
    pugi::xml_node AParentNode, const QString& ACode, const QString& AName)
{
    pugi::xml_node node = AParentNode.append_child("数据项子目");
    int dropped = 0;
    node.append_attribute("数据项代码").set_value(Utf8(XmlSafeText(ACode, dropped)).constData());
    node.append_attribute("数据项名称").set_value(Utf8(XmlSafeText(AName, dropped)).constData());
    return node;
}

// With AZjMust the attribute is written even when the row has no serial; without it, a missing
// serial leaves the attribute out.
void TXmlExporter::AddChapterSerial(pugi::xml_node ANode, TSFRowItem* ARow, bool AZjMust)
{
    QString serial;
    if (FData->FindAttriValue(ARow, "章节序号", serial, AZjMust) || AZjMust) {
        int dropped = 0;
        ANode.append_attribute("章节序号").set_value(Utf8(XmlSafeText(serial, dropped)).constData());
    }
}

// Builds a separate document by walking the dictionary again from its root, this time entering the
// chapters whose destination code is ACode. Rows directly below the root are not filtered by
// destination, so they are candidates in this walk as well.
QString TXmlExporter::AsXMLContent(const QString& ACode, const QString& ARootName)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = doc.append_child(Utf8(ARootName).constData());
    const TWalk walk {{}, ACode, true, false, false};
    // The codes form a stack of the documents now being built. If A embeds B and B's walk meets A
    // again, A is found on the stack and keeps its plain value, which ends the recursion. The push
    // and the removal must stay paired around both walks, otherwise later exports of the same code
    // would not embed.
    FEmbeddingCodes.append(ACode);
    HandlePropRows(FData->sd.SFRoot(), root, walk);
    HandleTableRows(FData->sd.SFRoot(), root, walk);
    FEmbeddingCodes.removeLast();
    TStringWriter writer;
    // Raw format adds no indentation or line breaks, which would otherwise become part of the
    // item's text.
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return QString::fromUtf8(writer.bytes);
}

// Writes the table's element and attributes without records. It serves hidden tables as the
// complete output and HandleAsTableRow as the first step.
pugi::xml_node TXmlExporter::ExportTableNode(TSFRowItem* ATableRow, pugi::xml_node AParentNode, bool AZjMust)
{
    pugi::xml_node node = AParentNode.append_child("数据表子目");
    int dropped = 0;
    node.append_attribute("数据表名称")
        .set_value(Utf8(XmlSafeText(FData->GetRowName(ATableRow), dropped)).constData());
    node.append_attribute("数据表代码")
        .set_value(Utf8(XmlSafeText(FData->GetRowCode(ATableRow), dropped)).constData());
    AddChapterSerial(node, ATableRow, AZjMust);
    return node;
}

void TXmlExporter::HandleAsTableRow(TSFRowItem* ATableRow, pugi::xml_node AParentNode, bool AZjMust)
{
    pugi::xml_node tableNode = ExportTableNode(ATableRow, AParentNode, AZjMust);
    const QString code = FData->GetRowCode(ATableRow);
    // The element already exists at this point, so a table without stored values still appears in
    // the export, just empty.
    TSFRowItem* values = FValueFile->FindTableRow(code);
    if (!values)
        return;
    int number = 0;
    for (int i = 0; i < values->Count(); ++i) {
        TSFRowItem* record = values->GetChildren(i);
        if (record->Count() == 0 || IsBlankTableRecord(FData, FValueFile, ATableRow, record))
            continue;
        // Only exported records are counted, so skipping a blank one leaves no gap: with the
        // second of three records blank, the others get 1 and 2.
        ++number;
        pugi::xml_node rowNode = tableNode.append_child("数据行子目");
        rowNode.append_attribute("行排序号").set_value(number);
        // Pads to three digits by keeping the right end: 7 gives "007" and 12 gives "012". From
        // 1000 on the leading digits are cut, so 1000 gives "000" and 1001 gives "001" again; the
        // rows are still written, and one warning follows after the loop.
        rowNode.append_attribute("结构编码")
            .set_value(Utf8((QStringLiteral("00") + QString::number(number)).right(3)).constData());
        HandleAsDataRow(ATableRow, record, rowNode);
    }
    if (number > kStructureCodeLimit)
        platform::reportWarning(
            QStringLiteral("数据表[%1]有%2条记录，超过999条的结构编码会重复").arg(code).arg(number));
}

// Turns a stored cell text into its export form by the data type the dictionary gives the column,
// not by the class of the stored cell. A text cell in an integer column is therefore rounded like
// a number. A column without a known type keeps its text as it is.
QString TXmlExporter::CellText(
    TSFRowItem* ATableRow, TSFRowItem* ADataRow, const QString& ACode, QString AText)
{
    TCodeDataType type;
    if (!FData->FindDataType(ATableRow, ACode, type))
        return AText;
    // Kept as a function because the answer depends on the record and is needed only when a cell
    // is empty or holds no usable number.
    const auto required
        = [&] { return FindTableCellIsNotNull(FData, FValueFile, ATableRow, ACode, ADataRow); };
    double number = 0;
    switch (type) {
    case cdtInteger:
        if (AText.isEmpty())
            return required() ? QStringLiteral("0") : AText;
        // A plain number is tried first, and only then is the text calculated from the other cells
        // of the record. Both results are rounded, so "3.5" is exported as "4".
        if (platform::TryTextToFloat(AText, number)
            || EvaluateRecordExpr(FValueFile, ADataRow, AText, number))
            return RoundedIntegerText(number);
        return FData->IsNotNull(ATableRow, ACode) ? QStringLiteral("0") : QString();
    case cdtFloat:
        if (AText.isEmpty())
            return required() ? QStringLiteral("0") : AText;
        // Float cells accept plain numbers only; a calculation text is not evaluated here and ends
        // as "0" or empty. The column's float handling has to run before the number is formatted.
        if (platform::TryTextToFloat(AText, number)) {
            HandleAsTableFloat(FData, FValueFile, ATableRow, number, ACode, ADataRow);
            return platform::FloatToText(number);
        }
        return required() ? QStringLiteral("0") : QString();
    case cdtDateTime:
        return NormalizeExportDateTime(AText);
    default:
        return AText;
    }
}

// Writes one element per cell that has a value class and a code. Characters dropped from captions,
// codes and texts are summed over the whole record, so a record causes at most one warning.
void TXmlExporter::HandleAsDataRow(TSFRowItem* ATableRow, TSFRowItem* ADataRow, pugi::xml_node ARowNode)
{
    int dropped = 0;
    // k is the cell's position in the record, counted from 1, and is exported as the column
    // number. Skipped cells still use up their position: if the second of three cells has no code,
    // the others get 1 and 3.
    for (int k = 1; k <= ADataRow->Count(); ++k) {
        TSFRowItem* cell = ADataRow->GetChildren(k - 1);
        const TSClass* cls = cell->ClassDef();
        QString text;
        // Text and blob cells keep their surrounding blanks; only number cells are trimmed.
        if (cls == FValueFile->sd_StrProp || cls == FValueFile->sd_BlobProp)
            text = FValueFile->GetValue(cell);
        else if (cls == FValueFile->sd_IntProp || cls == FValueFile->sd_FloatProp)
            text = FValueFile->GetValue(cell).trimmed();
        else
            continue;
        const QString code = FValueFile->GetCode(cell);
        if (code.isEmpty())
            continue;
        text = CellText(ATableRow, ADataRow, code, text);
        pugi::xml_node node = ARowNode.append_child("数据列子目");
        node.append_attribute("列排序号").set_value(k);
        node.append_attribute("数据列名称")
            .set_value(Utf8(XmlSafeText(FData->FindColCaption(ATableRow, code), dropped)).constData());
        node.append_attribute("数据列代码").set_value(Utf8(XmlSafeText(code, dropped)).constData());
        node.text().set(Utf8(XmlSafeText(text, dropped)).constData());
    }
    if (dropped > 0)
        platform::reportWarning(QStringLiteral("数据表[%1]含有%2个XML不允许的字符，导出时已去掉")
                                    .arg(FData->GetRowCode(ATableRow))
                                    .arg(dropped));
}

// Runs one export with a fresh exporter. AErrMsg is overwritten in either case and is empty after
// success.
bool ExportDataXml(TDmlData* AData, TDmlValue* AValueFile, const QString& ATemplateFile, bool AAllCode,
    const QString& ADestFile, QString& AErrMsg)
{
    TXmlExporter exporter(AData, AAllCode, AValueFile);
    const bool done = exporter.ExportFile(ATemplateFile, ADestFile);
    AErrMsg = exporter.LastError();
    return done;
}

namespace {

// Hands the files attached to dictionary items and table cells to a sink, in dictionary order.
// Count adds up over calls of Walk, so a new count needs a new picker.
class TAttachedFilePicker {
public:
    TAttachedFilePicker(IAttachedFileSink& files, TDmlData* data, TDmlValue* valueFile)
        : FFiles(files)
        , d(data)
        , vf(valueFile)
    {
    }

    // Unlike the XML walks, this one enters every chapter and checks neither visibility nor
    // destination codes.
    void Walk(TSFRowItem* parent)
    {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            if (d->IsChapterRow(row))
                Walk(row);
            else if (row->ClassDef() == d->sd_StrProp)
                PickItem(row);
            else if (d->IsTableRow(row))
                PickTable(row);
        }
    }
    int Count = 0;

private:
    // The two sources are joined here: the dictionary row supplies the file name and the as-file
    // flag, while the content hangs below the value row of the same code in the value file.
    // Without that value row nothing is picked.
    void PickItem(TSFRowItem* row)
    {
        const QString name = row->GetPropAsString(d->sd_StrProp_Value);
        if (!row->GetPropAsBoolean(d->sd_StrProp_AsFile) || name.isEmpty())
            return;
        if (TSFRowItem* valueRow = vf->FindPropRow(vf->sd_StrProp_Code, d->GetRowCode(row)))
            Add(name, vf->FindAsFileDataRow(valueRow));
    }
    void PickTable(TSFRowItem* tableRow)
    {
        TSFRowItem* values = vf->FindTableRow(d->GetRowCode(tableRow));
        if (!values)
            return;
        for (int i = 0; i < values->Count(); ++i) {
            TSFRowItem* record = values->GetChildren(i);
            for (int k = 0; k < record->Count(); ++k) {
                TSFRowItem* cell = record->GetChildren(k);
                // File content is stored in rows below the cell, so a cell without children has
                // nothing to attach and is skipped before any lookup.
                if (cell->ClassDef() != vf->sd_StrProp || cell->Count() == 0)
                    continue;
                const QString name = vf->GetValue(cell);
                // The cell's own text is the file name, but only where the dictionary lets this
                // column hold files; elsewhere the text is ordinary data.
                if (!name.isEmpty() && d->SupportAsFile(tableRow, vf->GetCode(cell)))
                    Add(name, vf->FindAsFileDataRow(cell));
            }
        }
    }
    // Passes one file on and counts it. A missing content row is skipped silently, a name that
    // cannot become a file name with a warning, and neither is counted. A content row with an
    // empty blob still yields an empty file.
    void Add(const QString& name, TSFRowItem* contentRow)
    {
        if (!contentRow)
            return;
        const QString safeName = platform::SafeFileName(name);
        if (safeName.isEmpty()) {
            platform::reportWarning(QStringLiteral("附件名称[%1]不能作为文件名，已跳过").arg(name));
            return;
        }
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        vf->sd.ReadBlob(buffer, contentRow, vf->sd_BlobProp_Value);
        FFiles.AddFile(safeName, buffer.data());
        ++Count;
    }

    IAttachedFileSink& FFiles;
    TDmlData* d;
    TDmlValue* vf;
};

} // namespace

// Answers the number of files handed to the sink, which leaves out the skipped ones.
int PickAttachedFiles(IAttachedFileSink& AFiles, TDmlData* AData, TDmlValue* AValueFile)
{
    TAttachedFilePicker picker(AFiles, AData, AValueFile);
    picker.Walk(AData->sd.SFRoot());
    return picker.Count;
}
