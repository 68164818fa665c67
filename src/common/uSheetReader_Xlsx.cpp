// The ".xlsx" reader: workbook, relationships and styles through pugixml; shared strings and
// sheets streamed through the pull reader, each part capped as it inflates. A sheet is scanned
// once for its used range, row and column attributes and merges, then read block by block from
// a cursor that only goes back to the start when an earlier block is asked for.
#include "uNumberText.h"
#include "uSheetLayout.h"
#include "uSheetReader.h"
#include "uSheetWriter.h"
#include "uVtXml.h"
#include "uXmlDocLoader.h"
#include "uZipFile.h"

#include <pugixml.hpp>

#include <QBuffer>
#include <limits>
#include <map>

namespace sheet::detail {

namespace {

QStringView XlsxLocalName(QStringView name)
{
    const qsizetype colon = name.lastIndexOf(u':');
    return colon < 0 ? name : name.mid(colon + 1);
}

// How many nodes a part may hold, counted as they are read: every element, comment, processing
// instruction and text costs the reading alike, however small (three bytes of "<c/>" or seven of
// "<!---->"), so all count against one budget. Allowed grows with what the part carries (cells
// with values, characters of text); past it the part is refused naming the file and the part.
struct TXlsxNodeBudget {
    QString File;
    QString Part;
    qint64 Allowed = 0;
    qint64 Nodes = 0;
};

// The pull reader with element and attribute names matched by local name, counting the nodes it
// reads against a budget.
class TXlsxXmlReader final : public TVtXmlReader {
public:
    TXlsxXmlReader(QIODevice* stream, TXlsxNodeBudget budget)
        : TVtXmlReader(stream)
        , FBudget(std::move(budget))
    {
    }
    // The next node; SheetReadError once the nodes read pass the budget.
    bool Read()
    {
        if (!TVtXmlReader::Read())
            return false;
        if (NodeType() != ntEndElement && ++FBudget.Nodes > FBudget.Allowed)
            throw SheetReadError(QStringLiteral("文件“%1”中的“%2”的XML节点超过%3个的限制。")
                                     .arg(FBudget.File, FBudget.Part)
                                     .arg(FBudget.Allowed));
        return true;
    }
    void Allow(qint64 more) { FBudget.Allowed += more; }
    bool IsStart(QStringView local) const
    {
        return NodeType() == ntElement && XlsxLocalName(Name()) == local;
    }
    bool IsEnd(QStringView local) const
    {
        return NodeType() == ntEndElement && XlsxLocalName(Name()) == local;
    }
    QString Attr(QStringView local) const
    {
        for (int i = 0; i < AttributeCount(); ++i)
            if (XlsxLocalName(Attrs(i)) == local)
                return Items(i);
        return {};
    }

private:
    TXlsxNodeBudget FBudget;
};

pugi::xml_node XlsxChild(pugi::xml_node node, const char* local)
{
    for (pugi::xml_node child : node.children()) {
        const char* name = child.name();
        const char* colon = strrchr(name, ':');
        if (strcmp(colon ? colon + 1 : name, local) == 0)
            return child;
    }
    return {};
}

std::vector<pugi::xml_node> XlsxChildren(pugi::xml_node node, const char* local)
{
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node child : node.children()) {
        const char* name = child.name();
        const char* colon = strrchr(name, ':');
        if (strcmp(colon ? colon + 1 : name, local) == 0)
            found.push_back(child);
    }
    return found;
}

QString XlsxAttr(pugi::xml_node node, const char* local)
{
    for (pugi::xml_attribute a : node.attributes()) {
        const char* name = a.name();
        const char* colon = strrchr(name, ':');
        if (strcmp(colon ? colon + 1 : name, local) == 0)
            return QString::fromUtf8(a.value());
    }
    return {};
}

bool XlsxTrue(const QString& value)
{
    return value == u"1" || value.compare(u"true", Qt::CaseInsensitive) == 0;
}

// "AB12" -> row 12, column 28; false for anything else.
bool XlsxCellRef(QStringView ref, int& row, int& col)
{
    qsizetype i = 0;
    qint64 c = 0, r = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > 16384)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit() || ref[i].unicode() >= 128)
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > 1048576)
            return false;
    }
    if (r < 1)
        return false;
    row = int(r);
    col = int(c);
    return true;
}

// Resolves a relationship target against the folder of the part that names it; empty when it
// leaves the archive.
QString XlsxResolveTarget(const QString& baseFolder, const QString& target)
{
    QStringList parts;
    if (!target.startsWith(u'/'))
        parts = baseFolder.split(u'/', Qt::SkipEmptyParts);
    for (const QString& p : target.split(u'/', Qt::SkipEmptyParts)) {
        if (p == u".")
            continue;
        if (p == u"..") {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
        } else {
            parts << p;
        }
    }
    return parts.join(u'/');
}

// What a sheet part held so far. A spreadsheet program writes one row element per row, one cell
// element per cell and one column element per range of columns, and a few nodes more for each cell
// at most (its value, formula, inline text and runs); a part holding more than the sheet can have
// is refused as the count passes, not at the end of a part that may inflate to hundreds of
// megabytes.
struct TSheetElementCounts {
    qint64 Rows = 0;
    qint64 Cells = 0;
    qint64 Cols = 0;
    int LastValueRow = 0, LastValueCol = 0; // the last cell with a value that came in order
};

// Nodes a sheet may hold whatever they carry (rows, empty formatted cells, merged areas, column
// ranges and the rest of a sheet's layout) are TSheetLimits::MaxPartNodes; the shared strings
// TSheetLimits::MaxSharedNodes.
// More nodes a sheet may hold for each cell with a value that comes after the one before it (a
// cell listed again adds nothing): its element, its value and the runs of an inline text.
constexpr qint64 kSheetNodesPerValueCell = 16;
// More nodes the shared strings may hold for each character of their texts. A text of one
// character takes three nodes ("<si><t>a</t></si>") and a second character pays for them, so an
// empty or one-character text listed over and over runs out of nodes (one more for each such
// text, and five read), as a real list of texts (each one once, most of several characters)
// does not.
constexpr qint64 kSharedNodesPerChar = 2;
// Workbook, relationships and styles are small: so many nodes (or MaxPartNodes where less) at
// most. Workbook and relationships are read into a document tree, some sixty bytes a node and
// forty an attribute: the nodes counted and so many bytes keep it under a few hundred megabytes.
constexpr qint64 kSmallPartNodes = qint64(1) << 20;
constexpr qint64 kTreePartBytes = qint64(8) << 20;

struct TXlsxSheet : TSheetLayout {
    QString Name;
    QString Part;
    bool Scanned = false;
    int UsedRows = 0;
    int UsedCols = 0;
    double DefaultWidth = 8.43;
};

class TXlsxBook final : public ISheetBook {
public:
    TXlsxBook(const QString& fileName, TSheetOpenMode mode, const TSheetLimits& limits)
        : FFile(fileName)
        , FMode(mode)
        , FLimits(limits)
        , FZip(fileName)
    {
        for (const QString& name : FZip.Names())
            if (FZip.IsEncrypted(name))
                throw SheetReadError(
                    QStringLiteral("文件“%1”已设置密码保护，请在Excel中取消密码后再导入。").arg(FFile));
        LoadWorkbook();
        LoadStyles();
        LoadSharedStrings();
    }

    QStringList SheetNames() override
    {
        QStringList names;
        for (const TXlsxSheet& s : FSheets)
            names << s.Name;
        return names;
    }
    int ActiveSheet() override { return FActive; }
    int UsedRows(int sheet) override { return Scanned(sheet).UsedRows; }
    int UsedCols(int sheet) override { return Scanned(sheet).UsedCols; }
    bool ColumnHidden(int sheet, int col) override { return Scanned(sheet).ColumnHidden(col); }
    double ColumnWidth(int sheet, int col) override
    {
        const TXlsxSheet& s = Scanned(sheet);
        return s.ColumnWidth(col, s.DefaultWidth);
    }
    bool RowHidden(int sheet, int row) override { return Scanned(sheet).RowHidden(row); }
    int RowOutlineLevel(int sheet, int row) override { return Scanned(sheet).RowOutlineLevel(row); }
    bool MergeCells(int sheet, int row, int col) override { return Scanned(sheet).InMerge(row, col); }
    TSheetValues Values(int sheet, int firstRow, int lastRow, int lastCol) override;

private:
    [[noreturn]] void Fail(const QString& why, bool strictModeOnly = false) const
    {
        throw SheetReadError(
            QStringLiteral("文件“%1”不是有效的Excel工作簿：%2").arg(FFile, why), strictModeOnly);
    }
    // A part that does not parse: refused in strict mode, read past in extract-data mode.
    void FailIfStrict(const QString& why) const
    {
        if (FMode == TSheetOpenMode::Strict)
            Fail(why, true);
    }
    // Errors that hold in either mode: caps and encryption.
    [[noreturn]] void FailOnRead(const TZipReadError& e) const
    {
        if (e.Fault() == TZipReader::TReadFault::TooLarge)
            throw SheetReadError(QStringLiteral("文件“%1”中的“%2”解压后超过%3字节的限制。")
                                     .arg(FFile, e.Entry())
                                     .arg(FLimits.MaxPartBytes));
        Fail(e.Message());
    }
    // What the pull reader holds of a part at most. A text is at most MaxStringChars characters,
    // each written in at most eight bytes (as "&#20013;"); no tag or text of a workbook Excel
    // writes comes near that, so a longer run (a megabyte of blanks between two elements) is
    // refused as soon as it is passed instead of when the part ends.
    TVtXmlLimits PartLimits() const
    {
        TVtXmlLimits limits;
        limits.MaxNodeBytes = 8 * FLimits.MaxStringChars + 4096;
        limits.MaxTagBytes = limits.MaxNodeBytes;
        return limits;
    }
    // Refuses the workbook in either mode when a part broke off because it passed a cap: it
    // inflated past MaxPartBytes, or the reader stopped at a node longer than PartLimits allow.
    void FailOnCap(
        const TXlsxXmlReader& xml, const TZipReader::TEntryDevice& device, const QString& part) const
    {
        if (device.Fault() == TZipReader::TReadFault::TooLarge)
            FailOnRead(TZipReadError(TZipReader::TReadFault::TooLarge, part, {}));
        if (xml.StreamPosition() - xml.NodeByteOffset() > xml.Limits().MaxNodeBytes)
            throw SheetReadError(QStringLiteral("文件“%1”中的“%2”有一段内容超过%3字节的限制。")
                                     .arg(FFile, part)
                                     .arg(xml.Limits().MaxNodeBytes));
    }
    void CountInflated(qint64 bytes)
    {
        FTotalInflated += bytes;
        if (FTotalInflated > FLimits.MaxTotalBytes)
            throw SheetReadError(
                QStringLiteral("文件“%1”解压后超过%2字节的限制。").arg(FFile).arg(FLimits.MaxTotalBytes));
    }
    qint64 SmallPartNodes() const { return std::min(kSmallPartNodes, FLimits.MaxPartNodes); }
    // A part read into a document tree: at most kTreePartBytes and SmallPartNodes() nodes,
    // counted by the pull reader before the tree is made.
    void ParsePart(pugi::xml_document& doc, const QString& name)
    {
        QByteArray data;
        try {
            data = FZip.Read(name, std::min(FLimits.MaxPartBytes, kTreePartBytes));
        } catch (const TZipReadError& e) {
            if (e.Fault() == TZipReader::TReadFault::TooLarge)
                throw SheetReadError(QStringLiteral("文件“%1”中的“%2”解压后超过%3字节的限制。")
                                         .arg(FFile, e.Entry())
                                         .arg(std::min(FLimits.MaxPartBytes, kTreePartBytes)));
            Fail(e.Message());
        }
        CountInflated(data.size());
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        TXlsxXmlReader count(&buffer, {FFile, name, SmallPartNodes()});
        try {
            while (count.Read()) { }
        } catch (const XmlException&) {
            // The tree's parse below names what is wrong.
        }
        const pugi::xml_parse_result r = doc.load_buffer(data.constData(), size_t(data.size()));
        if (!r)
            Fail(QStringLiteral("“%1”%2").arg(name, XmlParseFault(r)));
    }
    // Relationship id -> part name, for the relationships of part `part`.
    std::map<QString, QString> LoadRelationships(const QString& part, bool required);
    void LoadWorkbook();
    void LoadStyles();
    void LoadSharedStrings();
    // The part as a capped stream (FStreamDevice) and its pull reader with `allowed` nodes.
    std::unique_ptr<TXlsxXmlReader> OpenPartStream(const QString& part, qint64 allowed);
    const TXlsxSheet& Scanned(int sheet);
    void Scan(TXlsxSheet& s);
    // Counts a start element of the sheet part of `s` by its local name and refuses the sheet once
    // it holds more rows, cells or column ranges than a sheet can have.
    void CountElement(QStringView local, const TXlsxSheet& s, TSheetElementCounts& counts) const;
    void CheckStringLength(const QString& text) const
    {
        if (text.size() > FLimits.MaxStringChars)
            throw SheetReadError(QStringLiteral("文件“%1”中的文字超过%2个字符的限制。")
                                     .arg(FFile)
                                     .arg(FLimits.MaxStringChars));
    }
    // The text of the "t" elements up to the end of element `end` (rich runs joined, phonetic
    // runs left out).
    QString ReadRunText(TXlsxXmlReader& xml, QStringView end) const;
    // Reads one cell whose start element is current; answers its text and whether it is an error.
    QString ReadCellValue(TXlsxXmlReader& xml, bool& isError);

    QString FFile;
    TSheetOpenMode FMode;
    TSheetLimits FLimits;
    TZipReader FZip;
    qint64 FTotalInflated = 0;
    QString FWorkbookPart;
    QString FStylesPart;
    QString FSharedPart;
    std::vector<TXlsxSheet> FSheets;
    int FActive = 0;
    bool FDate1904 = false;
    std::vector<bool> FDateStyles;
    // The shared strings one after another, with where each ends: a sheet of unique texts would
    // otherwise hold a string object per cell while it is open.
    QString FSharedChars;
    std::vector<qsizetype> FSharedEnds;

    // The value cursor: a sheet stream positioned inside the sheet data.
    struct TCursor {
        int Sheet = -1;
        std::unique_ptr<TZipReader::TEntryDevice> Device;
        std::unique_ptr<TXlsxXmlReader> Xml;
        int PendingRow = 0; // a row whose start element was read and whose cells were not
        int LastRow = 0; // the last row passed
        bool Done = false;
    } FCursor;
    std::unique_ptr<TZipReader::TEntryDevice> FStreamDevice; // the device of OpenPartStream
};

std::map<QString, QString> TXlsxBook::LoadRelationships(const QString& part, bool required)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : part.left(slash);
    const QString relsPart = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
        + part.mid(slash + 1) + QStringLiteral(".rels");
    std::map<QString, QString> rels;
    if (!FZip.Contains(relsPart)) {
        if (required)
            Fail(QStringLiteral("缺少“%1”").arg(relsPart));
        return rels;
    }
    pugi::xml_document doc;
    ParsePart(doc, relsPart);
    for (pugi::xml_node rel : XlsxChildren(XlsxChild(doc, "Relationships"), "Relationship")) {
        const QString target = XlsxAttr(rel, "Target");
        const QString resolved = XlsxResolveTarget(folder, target);
        if (XlsxAttr(rel, "TargetMode").compare(u"External", Qt::CaseInsensitive) == 0 || resolved.isEmpty())
            rels[XlsxAttr(rel, "Id")] = QString(); // outside the archive: refused where used
        else
            rels[XlsxAttr(rel, "Id")] = resolved;
        const QString type = XlsxAttr(rel, "Type");
        if (type.endsWith(u"/officeDocument"))
            rels[QStringLiteral("#officeDocument")] = rels[XlsxAttr(rel, "Id")];
        else if (type.endsWith(u"/styles"))
            rels[QStringLiteral("#styles")] = rels[XlsxAttr(rel, "Id")];
        else if (type.endsWith(u"/sharedStrings"))
            rels[QStringLiteral("#sharedStrings")] = rels[XlsxAttr(rel, "Id")];
    }
    return rels;
}

void TXlsxBook::LoadWorkbook()
{
    const std::map<QString, QString> root = LoadRelationships(QStringLiteral(""), false);
    const auto office = root.find(QStringLiteral("#officeDocument"));
    if (office != root.end() && office->second.isEmpty())
        Fail(QStringLiteral("工作簿指向文件以外"));
    FWorkbookPart = office != root.end() ? office->second : QStringLiteral("xl/workbook.xml");
    if (!FZip.Contains(FWorkbookPart))
        Fail(QStringLiteral("缺少工作簿“%1”").arg(FWorkbookPart));
    const std::map<QString, QString> rels = LoadRelationships(FWorkbookPart, true);
    pugi::xml_document doc;
    ParsePart(doc, FWorkbookPart);
    const pugi::xml_node wb = XlsxChild(doc, "workbook");
    if (!wb)
        Fail(QStringLiteral("缺少工作簿元素"));
    FDate1904 = XlsxTrue(XlsxAttr(XlsxChild(wb, "workbookPr"), "date1904"));
    for (pugi::xml_node s : XlsxChildren(XlsxChild(wb, "sheets"), "sheet")) {
        const auto rel = rels.find(XlsxAttr(s, "id"));
        if (rel == rels.end())
            Fail(QStringLiteral("工作表“%1”没有对应的部件").arg(XlsxAttr(s, "name")));
        if (rel->second.isEmpty())
            Fail(QStringLiteral("工作表“%1”指向文件以外").arg(XlsxAttr(s, "name")));
        TXlsxSheet sheet;
        sheet.Name = XlsxAttr(s, "name");
        sheet.Part = rel->second;
        FSheets.push_back(std::move(sheet));
    }
    if (FSheets.empty())
        Fail(QStringLiteral("工作簿中没有工作表"));
    const int active = XlsxAttr(XlsxChild(XlsxChild(wb, "bookViews"), "workbookView"), "activeTab").toInt();
    FActive = std::clamp(active, 0, int(FSheets.size()) - 1);
    const auto styles = rels.find(QStringLiteral("#styles"));
    if (styles != rels.end())
        FStylesPart = styles->second;
    const auto shared = rels.find(QStringLiteral("#sharedStrings"));
    if (shared != rels.end())
        FSharedPart = shared->second;
}

void TXlsxBook::LoadStyles()
{
    if (FStylesPart.isEmpty() || !FZip.Contains(FStylesPart))
        return;
    std::unique_ptr<TXlsxXmlReader> xml = OpenPartStream(FStylesPart, SmallPartNodes());
    std::map<int, bool> custom;
    std::vector<int> formats; // the number format of each cell format, in order
    // Where the reader is: the style sheet at depth 1, its lists at depth 2, their items at 3.
    int depth = 0;
    bool inStyleSheet = false, inNumFmts = false, inCellXfs = false, ended = false;
    try {
        while (xml->Read()) {
            if (xml->NodeType() == ntEndElement) {
                if (--depth < 2)
                    inNumFmts = inCellXfs = false;
                ended = ended || (depth == 0 && inStyleSheet);
                continue;
            }
            if (xml->NodeType() != ntElement)
                continue;
            const int at = ++depth;
            if (xml->ElementEnd())
                --depth;
            if (at == 1)
                inStyleSheet = xml->IsStart(u"styleSheet");
            else if (at == 2 && inStyleSheet) {
                inNumFmts = xml->IsStart(u"numFmts") && !xml->ElementEnd();
                inCellXfs = xml->IsStart(u"cellXfs") && !xml->ElementEnd();
            } else if (at == 3 && inNumFmts && xml->IsStart(u"numFmt"))
                custom[xml->Attr(u"numFmtId").toInt()] = IsDateFormatCode(xml->Attr(u"formatCode"));
            else if (at == 3 && inCellXfs && xml->IsStart(u"xf"))
                formats.push_back(xml->Attr(u"numFmtId").toInt());
        }
        if (!ended && inStyleSheet)
            throw XmlException(QStringLiteral("数据意外结束"));
    } catch (const XmlException& e) {
        FailOnCap(*xml, *FStreamDevice, FStylesPart);
        FailIfStrict(QStringLiteral("“%1”格式错误（%2）").arg(FStylesPart, e.Message()));
        return; // extract-data mode: the numbers come without their date forms
    }
    CountInflated(FStreamDevice->Inflated());
    for (const int id : formats) {
        const auto it = custom.find(id);
        FDateStyles.push_back(it != custom.end() ? it->second : IsBuiltinDateFormat(id));
    }
}

QString TXlsxBook::ReadRunText(TXlsxXmlReader& xml, QStringView end) const
{
    QString text;
    int phonetic = 0;
    bool inText = false;
    if (xml.ElementEnd())
        return text;
    while (xml.Read()) {
        if (xml.IsEnd(end))
            return text;
        if (xml.IsStart(u"rPh") && !xml.ElementEnd())
            ++phonetic;
        else if (xml.IsEnd(u"rPh"))
            --phonetic;
        else if (xml.IsStart(u"t"))
            inText = !xml.ElementEnd();
        else if (xml.IsEnd(u"t"))
            inText = false;
        else if (xml.NodeType() == ntText && inText && phonetic == 0) {
            text += xml.value();
            CheckStringLength(text);
        }
    }
    throw XmlException(QStringLiteral("数据意外结束"));
}

void TXlsxBook::LoadSharedStrings()
{
    if (FSharedPart.isEmpty() || !FZip.Contains(FSharedPart))
        return;
    std::unique_ptr<TXlsxXmlReader> xml = OpenPartStream(FSharedPart, FLimits.MaxSharedNodes);
    TZipReader::TEntryDevice* device = FStreamDevice.get();
    try {
        bool ended = false;
        while (xml->Read()) {
            if (xml->IsStart(u"si")) {
                const QString text = ReadRunText(*xml, u"si");
                xml->Allow(kSharedNodesPerChar * text.size());
                FSharedChars.append(text);
                FSharedEnds.push_back(FSharedChars.size());
                if (qint64(FSharedEnds.size()) > FLimits.MaxCellsPerSheet)
                    throw SheetReadError(QStringLiteral("文件“%1”的共享文字超过%2条的限制。")
                                             .arg(FFile)
                                             .arg(FLimits.MaxCellsPerSheet));
            } else if (xml->IsEnd(u"sst")) {
                ended = true;
            }
        }
        CountInflated(device->Inflated());
        FSharedChars.squeeze();
        FSharedEnds.shrink_to_fit();
        if (!ended)
            throw XmlException(QStringLiteral("数据意外结束"));
    } catch (const XmlException& e) {
        FailOnCap(*xml, *device, FSharedPart);
        // In either mode: without its strings every text cell of the workbook would read empty.
        Fail(QStringLiteral("“%1”格式错误（%2）").arg(FSharedPart, e.Message()));
    }
}

std::unique_ptr<TXlsxXmlReader> TXlsxBook::OpenPartStream(const QString& part, qint64 allowed)
{
    try {
        FStreamDevice = FZip.OpenStream(part, FLimits.MaxPartBytes);
    } catch (const TZipReadError& e) {
        FailOnRead(e);
    }
    auto xml = std::make_unique<TXlsxXmlReader>(FStreamDevice.get(), TXlsxNodeBudget {FFile, part, allowed});
    xml->SetLimits(PartLimits());
    return xml;
}

const TXlsxSheet& TXlsxBook::Scanned(int sheet)
{
    if (sheet < 0 || sheet >= int(FSheets.size()))
        throw SheetReadError(QStringLiteral("文件“%1”中没有第%2个工作表。").arg(FFile).arg(sheet + 1));
    TXlsxSheet& s = FSheets[size_t(sheet)];
    if (!s.Scanned)
        Scan(s);
    return s;
}

void TXlsxBook::CountElement(QStringView local, const TXlsxSheet& s, TSheetElementCounts& counts) const
{
    const auto refuse = [&](const QString& what) {
        throw SheetReadError(QStringLiteral("文件“%1”的工作表“%2”%3").arg(FFile, s.Name, what));
    };
    if (local == u"row" && ++counts.Rows > kMaxSheetRows)
        refuse(QStringLiteral("超过%1行的限制。").arg(kMaxSheetRows));
    else if (local == u"c" && ++counts.Cells > FLimits.MaxCellsPerSheet)
        refuse(QStringLiteral("超过%1个单元格的限制。").arg(FLimits.MaxCellsPerSheet));
    else if (local == u"col" && ++counts.Cols > kMaxSheetCols)
        refuse(QStringLiteral("的列设置超过%1个的限制。").arg(kMaxSheetCols));
}

void TXlsxBook::Scan(TXlsxSheet& s)
{
    std::unique_ptr<TXlsxXmlReader> xml = OpenPartStream(s.Part, FLimits.MaxPartNodes);
    TZipReader::TEntryDevice* device = FStreamDevice.get();
    int row = 0;
    int col = 0;
    bool valueCell = false; // inside a cell element whose value has not been met yet
    int cellRow = 0; // that cell's row
    bool ended = false;
    TSheetElementCounts counts;
    try {
        while (xml->Read()) {
            if (xml->NodeType() != ntElement && xml->NodeType() != ntEndElement)
                continue;
            // Millions of elements pass here: the local name is found once for each.
            const QStringView local = XlsxLocalName(xml->Name());
            if (xml->NodeType() == ntEndElement) {
                if (local == u"worksheet")
                    ended = true;
                else if (local == u"c")
                    valueCell = false;
                continue;
            }
            CountElement(local, s, counts);
            if (local == u"row") {
                const int r = xml->Attr(u"r").toInt();
                row = r > 0 ? r : row + 1;
                col = 0;
                TSheetRowAttr attr;
                attr.Hidden = XlsxTrue(xml->Attr(u"hidden"));
                attr.Level = std::clamp(xml->Attr(u"outlineLevel").toInt(), 0, 7) + 1;
                if (attr.Hidden || attr.Level > 1)
                    s.Rows[row] = attr;
            } else if (local == u"c") {
                int r = row, c = col + 1;
                const QString ref = xml->Attr(u"r");
                if (!ref.isEmpty() && !XlsxCellRef(ref, r, c))
                    throw XmlException(QStringLiteral("单元格引用“%1”无效").arg(ref));
                if (c > kMaxSheetCols)
                    throw XmlException(QStringLiteral("第%1行的单元格超过%2列").arg(r).arg(kMaxSheetCols));
                row = std::max(row, r);
                col = c;
                valueCell = !xml->ElementEnd();
                cellRow = r;
            } else if (valueCell && (local == u"v" || local == u"is") && !xml->ElementEnd()) {
                // Only cells with a value make the used range; formatted empty cells do not.
                s.UsedRows = std::max(s.UsedRows, cellRow);
                s.UsedCols = std::max(s.UsedCols, col);
                valueCell = false;
                if (std::pair(cellRow, col) > std::pair(counts.LastValueRow, counts.LastValueCol)) {
                    counts.LastValueRow = cellRow;
                    counts.LastValueCol = col;
                    xml->Allow(kSheetNodesPerValueCell);
                }
                // Refused when the range grows past the cap, not after the rest of the part.
                if (qint64(s.UsedRows) * qint64(s.UsedCols) > FLimits.MaxCellsPerSheet)
                    throw SheetReadError(QStringLiteral("文件“%1”的工作表“%2”超过%3个单元格的限制。")
                                             .arg(FFile, s.Name)
                                             .arg(FLimits.MaxCellsPerSheet));
            } else if (local == u"col") {
                TSheetColAttr c;
                c.First = std::clamp(xml->Attr(u"min").toInt(), 1, 16384);
                c.Last = std::clamp(xml->Attr(u"max").toInt(), c.First, 16384);
                c.Width = xml->Attr(u"width").toDouble();
                c.Hidden = XlsxTrue(xml->Attr(u"hidden"));
                c.Level = std::clamp(xml->Attr(u"outlineLevel").toInt(), 0, 7) + 1;
                s.Cols.push_back(c);
            } else if (local == u"sheetFormatPr") {
                bool ok = false;
                const double width = xml->Attr(u"defaultColWidth").toDouble(&ok);
                if (ok && width > 0)
                    s.DefaultWidth = width;
            } else if (local == u"mergeCell") {
                const QStringList ends = xml->Attr(u"ref").split(u':');
                TSheetMergeArea m;
                if (ends.size() == 2 && XlsxCellRef(ends[0], m.FirstRow, m.FirstCol)
                    && XlsxCellRef(ends[1], m.LastRow, m.LastCol)) {
                    s.Merges.Add(m, FLimits.MaxMergeCostPerSheet);
                    CheckSheetMerges(s.Merges, FLimits.MaxMergeCostPerSheet, false, FFile, s.Name);
                }
            }
        }
        if (!ended)
            throw XmlException(QStringLiteral("数据意外结束"));
    } catch (const XmlException& e) {
        FailOnCap(*xml, *device, s.Part);
        FailIfStrict(QStringLiteral("工作表“%1”格式错误（%2）").arg(s.Name, e.Message()));
    }
    CountInflated(device->Inflated());
    s.Merges.Build(FLimits.MaxMergeCostPerSheet);
    CheckSheetMerges(s.Merges, FLimits.MaxMergeCostPerSheet, FMode == TSheetOpenMode::Strict, FFile, s.Name);
    s.Scanned = true;
}

QString TXlsxBook::ReadCellValue(TXlsxXmlReader& xml, bool& isError)
{
    isError = false;
    const QString type = xml.Attr(u"t");
    const int style = xml.Attr(u"s").toInt();
    if (xml.ElementEnd())
        return {};
    QString raw;
    bool inValue = false;
    while (xml.Read()) {
        if (xml.IsEnd(u"c"))
            break;
        if (xml.IsStart(u"is")) {
            raw = ReadRunText(xml, u"is");
        } else if (xml.IsStart(u"v")) {
            inValue = !xml.ElementEnd();
        } else if (xml.IsEnd(u"v")) {
            inValue = false;
        } else if (xml.NodeType() == ntText && inValue) {
            raw += xml.value();
            CheckStringLength(raw);
        }
    }
    if (type == u"e") {
        isError = true;
        return {};
    }
    if (type == u"inlineStr" || type == u"str")
        return raw;
    if (type == u"s") {
        bool ok = false;
        const qsizetype index = raw.toLongLong(&ok);
        if (!ok || index < 0 || index >= qsizetype(FSharedEnds.size()))
            return {};
        const qsizetype start = index > 0 ? FSharedEnds[size_t(index - 1)] : 0;
        return FSharedChars.mid(start, FSharedEnds[size_t(index)] - start);
    }
    if (type == u"b")
        return raw.isEmpty() ? QString() : XlsxTrue(raw) ? QStringLiteral("True") : QStringLiteral("False");
    if (type == u"d") {
        QString text = raw;
        text.replace(u'T', u' ');
        if (text.endsWith(QStringLiteral(" 00:00:00")))
            text.chop(9);
        return text;
    }
    double number = 0;
    if (raw.isEmpty() || !platform::TryTextToFloat(raw, number))
        return raw;
    if (style >= 0 && style < int(FDateStyles.size()) && FDateStyles[size_t(style)]) {
        const QString date = SheetSerialToText(number, FDate1904);
        if (!date.isEmpty())
            return date;
    }
    return platform::FloatToText(number);
}

TSheetValues TXlsxBook::Values(int sheet, int firstRow, int lastRow, int lastCol)
{
    const TXlsxSheet& s = Scanned(sheet);
    TSheetValues block;
    if (!StartValuesBlock(block, firstRow, lastRow, lastCol, FLimits.MaxCellsPerSheet, FFile, s.Name))
        return block;

    TCursor& cur = FCursor;
    if (cur.Sheet != sheet || cur.LastRow >= firstRow) {
        cur = TCursor {};
        // The scan counted this part's nodes already.
        cur.Xml = OpenPartStream(s.Part, std::numeric_limits<qint64>::max());
        cur.Device = std::move(FStreamDevice);
        cur.Sheet = sheet;
    }
    if (cur.Done)
        return block;
    int row = cur.PendingRow;
    bool inRow = row > 0;
    // A row the stream breaks off in is not given: only whole rows before the break are.
    const auto dropBrokenRow = [&] {
        if (inRow && row >= firstRow && row <= lastRow)
            for (int c = 1; c <= lastCol; ++c) {
                const size_t at = size_t(row - firstRow) * size_t(lastCol) + size_t(c - 1);
                block.Texts[at].clear();
                block.Errors[at] = false;
            }
    };
    try {
        int col = 0;
        if (inRow && row > lastRow)
            return block;
        while (cur.Xml->Read()) {
            if (cur.Xml->IsStart(u"row")) {
                const int r = cur.Xml->Attr(u"r").toInt();
                row = r > 0 ? r : cur.LastRow + 1;
                col = 0;
                inRow = !cur.Xml->ElementEnd();
                if (row > lastRow) {
                    cur.PendingRow = inRow ? row : 0;
                    if (!inRow)
                        cur.LastRow = row;
                    return block;
                }
                if (!inRow)
                    cur.LastRow = row;
            } else if (cur.Xml->IsEnd(u"row")) {
                cur.LastRow = row;
                cur.PendingRow = 0;
                inRow = false;
            } else if (cur.Xml->IsStart(u"c")) {
                int r = row, c = col + 1;
                const QString ref = cur.Xml->Attr(u"r");
                if (!ref.isEmpty() && !XlsxCellRef(ref, r, c))
                    throw XmlException(QStringLiteral("单元格引用“%1”无效").arg(ref));
                col = c;
                bool isError = false;
                const QString text = ReadCellValue(*cur.Xml, isError);
                if (r >= firstRow && r <= lastRow && c <= lastCol) {
                    const size_t at = size_t(r - firstRow) * size_t(lastCol) + size_t(c - 1);
                    block.Texts[at] = text;
                    block.Errors[at] = isError;
                }
            } else if (cur.Xml->IsEnd(u"sheetData")) {
                cur.Done = true;
                return block;
            }
        }
        cur.Done = true;
        dropBrokenRow();
        FailIfStrict(QStringLiteral("工作表“%1”格式错误（%2）").arg(s.Name, QStringLiteral("数据意外结束")));
    } catch (const XmlException& e) {
        cur.Done = true;
        dropBrokenRow();
        FailOnCap(*cur.Xml, *cur.Device, s.Part);
        FailIfStrict(QStringLiteral("工作表“%1”格式错误（%2）").arg(s.Name, e.Message()));
    }
    return block;
}

} // namespace

std::unique_ptr<ISheetBook> OpenXlsxBook(
    const QString& fileName, TSheetOpenMode mode, const TSheetLimits& limits)
{
    try {
        return std::make_unique<TXlsxBook>(fileName, mode, limits);
    } catch (const SheetReadError&) {
        throw;
    } catch (const Exception& e) {
        throw SheetReadError(QStringLiteral("文件“%1”不是有效的Excel工作簿：%2").arg(fileName, e.Message()));
    }
}

} // namespace sheet::detail
