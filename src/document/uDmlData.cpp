// The data dictionary: its classes, loading a template into rows bound to their elements,
// the table row classes built from a table's columns, and the date texts of the model.
#include "uDmlData.h"

#include "uDateText.h"
#include "uDmlSchema.h"
#include "uFileSystem.h"
#include "uSCommDef_Text.h"
#include "uSFDataHelpers.h"
#include "uXmlDocLoader.h"

#include <QLocale>
#include <QRegularExpression>

// ---- data types

namespace {

// Indexed by TCodeDataType, so the order must follow the enum: cdtString is 0 and cdtDateTime is
// 5. A new type needs its text at the same position here.
const char16_t* const kDataTypeTexts[] = {u"string", u"int", u"year", u"decimal", u"date", u"datetime"};

} // namespace

// Precondition: `type` is one of the enumerators, because it indexes the table directly.
QString CodeDataTypeText(TCodeDataType type)
{
    return QString::fromUtf16(kDataTypeTexts[type]);
}

// Leaves `type` untouched when nothing matches. " Year " is trimmed, matches entry 2 ignoring case
// and gives cdtYear.
bool TryParseCodeDataType(const QString& text, TCodeDataType& type)
{
    const QString t = text.trimmed();
    // The bound is the last enumerator itself, so cdtDateTime must keep the highest value for the
    // loop to reach every text.
    for (int i = 0; i <= cdtDateTime; ++i) {
        if (t.compare(QString::fromUtf16(kDataTypeTexts[i]), Qt::CaseInsensitive) == 0) {
            type = TCodeDataType(i);
            return true;
        }
    }
    return false;
}

// ---- date texts

QString FormatIsoDate(const QDate& date)
{
    // In Qt formats "MM" is the month and "mm" the minute. An invalid date gives an empty text.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString FormatIsoDateTime(bool AWithT, const QDateTime& dateTime)
{
    const QString date = FormatIsoDate(dateTime.date());
    // "HH" keeps the 24-hour clock; fractions of a second are dropped.
    const QString time = dateTime.time().toString(QStringLiteral("HH:mm:ss"));
    return AWithT ? QStringLiteral("%1T%2").arg(date, time) : QStringLiteral("%1 %2").arg(date, time);
}

bool TryParseIsoDate(const QString& text, QDate& date)
{
    // The shared date reader also takes "yyyy/mm/dd"; the document's ISO form is "-" only.
    if (text.contains(u'/'))
        return false;
    return TryParseDateText(text, date);
}

// Splits at the first blank, hands the left part to TryParseIsoDate and matches the rest as a
// time. "2024-3-1T9:05" becomes "2024-3-1 9:05", splits at index 8 and yields 09:05:00 on that
// day. `dateTime` is written only on success.
bool TryParseIsoDateTime(const QString& text, QDateTime& dateTime)
{
    // Trimming comes first, otherwise a leading blank would be taken for the separator and leave
    // an empty date part.
    QString t = text.trimmed();
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return false;
    QDate date;
    if (!TryParseIsoDate(t.left(blank), date))
        return false;
    // The hour may have one digit, minutes and seconds need two, and the seconds group is
    // optional. Being static, the pattern is built once.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    // The second trim lets several blanks stand between date and time.
    const QRegularExpressionMatch m = pattern.match(t.mid(blank + 1).trimmed());
    if (!m.hasMatch())
        return false;
    const QTime time(
        m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    // The pattern checks only the digit counts, so 25:70 gets this far; QTime rejects it, and
    // 24:00 as well.
    if (!time.isValid())
        return false;
    dateTime = QDateTime(date, time);
    return true;
}

bool IsIsoDate(const QString& text)
{
    QDate date;
    return TryParseIsoDate(text, date);
}

bool IsIsoDateTime(const QString& text)
{
    QDateTime dateTime;
    return TryParseIsoDateTime(text, dateTime);
}

// `value` changes only on success, so a caller's preset survives a failed parse.
bool TryParseTemplateNumber(const QString& text, double& value)
{
    QLocale c = QLocale::c();
    // Without this option "1,234" would be read as 1234 instead of being refused.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(text.trimmed(), &ok);
    // The conversion can accept texts such as "inf" and "nan"; the finite check turns them away.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// ---- the dictionary dataset

namespace {

using TClass = dml_schema::TClassDecl<TDmlData>;
using TField = dml_schema::TFieldDecl<TDmlData>;

constexpr uint32_t kCodeLen = 255;
constexpr uint32_t kNameLen = 255;
constexpr uint32_t kValueLen = 255;
constexpr uint32_t kSerialLen = 64;
constexpr uint32_t kErrLen = 255;

// The first text of each kFields entry is one of these class names, and so is the "None" that
// Root's FieldDefs refers to.
const TClass kClasses[] = {
    {"Root", u"根", &TDmlData::sd_Root},
    {"Zj", u"章节", &TDmlData::sd_Zj},
    {"DataTable", u"数据表", &TDmlData::sd_DataTable},
    {"StrProp", u"字符串项", &TDmlData::sd_StrProp},
    {"IntProp", u"整型数据", &TDmlData::sd_IntProp},
    {"FloatProp", u"小数项", &TDmlData::sd_FloatProp},
    {"DateProp", u"日期项", &TDmlData::sd_DateProp},
    {"DateTimeProp", u"日期时间项", &TDmlData::sd_DateTimeProp},
    {"BlobProp", u"Blob项", &TDmlData::sd_BlobProp},
    {"None", u"空类型", &TDmlData::sd_None},
};

// Builds one short-text field entry from the bare class and field names. DML_S(Zj, Name, ...)
// yields "Zj", "Name" and &TDmlData::sd_Zj_Name, so both names must match a member declared in the
// header.
#define DML_S(C, F, CAP, LEN)                                                                                \
    {                                                                                                        \
#C, #F, CAP, sftShortString, LEN, nullptr, &TDmlData::sd_##C##_##F                                   \
    }
// The item classes share Code, Name, SrcValue, ZjValue and ErrMsg, while the type of Value
// differs, hence a head and a tail with Value placed between them. BlobProp spells out its tail
// because its SrcValue precedes Value.
#define DML_ITEM_HEAD(C) DML_S(C, Code, u"编码", kCodeLen), DML_S(C, Name, u"名称", kNameLen)
#define DML_ITEM_TAIL(C)                                                                                     \
    DML_S(C, SrcValue, u"原始值", kValueLen), DML_S(C, ZjValue, u"章节序号值", kSerialLen),                  \
        DML_S(C, ErrMsg, u"ErrMsg", kErrLen)

// AddItem looks up Code, Name and ZjValue by name in whichever item class it picked, so each item
// class must keep these three.
const TField kFields[] = {
    {"Root", "FieldDefs", u"字段定义", sftAggField, 0, "None", &TDmlData::sd_Root_FieldDefs},
    DML_S(Zj, Name, u"名称", kNameLen),
    DML_S(Zj, Value, u"章节序号值", kSerialLen),
    DML_S(Zj, DestCode, u"目标域代码", kCodeLen),
    DML_S(DataTable, Code, u"代码", kCodeLen),
    DML_S(DataTable, Name, u"名称", kNameLen),
    DML_S(DataTable, Value, u"值", kValueLen),
    DML_S(DataTable, ZjValue, u"章节序号值", kSerialLen),
    DML_S(DataTable, GroupCode, u"逻辑分组域", kCodeLen),
    DML_S(DataTable, GroupPrefix, u"分组前缀", kNameLen),
    DML_S(DataTable, FormatStr, u"格式化串", kValueLen),
    DML_S(DataTable, ValueStr, u"ValueStr", kValueLen),
    DML_S(DataTable, ErrMsg, u"ErrMsg", kErrLen),
    DML_S(DataTable, RecordErr, u"RecordErr", kErrLen),
    {"DataTable", "Count", u"记录量", sftInteger, 0, nullptr, &TDmlData::sd_DataTable_Count},
    DML_ITEM_HEAD(StrProp),
    DML_S(StrProp, Value, u"值", kValueLen),
    DML_ITEM_TAIL(StrProp),
    {"StrProp", "AsFile", u"AsFile", sftByte, 0, nullptr, &TDmlData::sd_StrProp_AsFile},
    DML_ITEM_HEAD(IntProp),
    {"IntProp", "Value", u"值", sftInteger, 0, nullptr, &TDmlData::sd_IntProp_Value},
    DML_ITEM_TAIL(IntProp),
    {"IntProp", "IsYear", u"IsYear", sftByte, 0, nullptr, &TDmlData::sd_IntProp_IsYear},
    DML_ITEM_HEAD(FloatProp),
    {"FloatProp", "Value", u"值", sftFloat, 0, nullptr, &TDmlData::sd_FloatProp_Value},
    DML_ITEM_TAIL(FloatProp),
    DML_ITEM_HEAD(DateProp),
    DML_S(DateProp, Value, u"值", kValueLen),
    DML_ITEM_TAIL(DateProp),
    DML_ITEM_HEAD(DateTimeProp),
    DML_S(DateTimeProp, Value, u"值", kValueLen),
    DML_ITEM_TAIL(DateTimeProp),
    DML_ITEM_HEAD(BlobProp),
    DML_S(BlobProp, SrcValue, u"原始值", kValueLen),
    DML_S(BlobProp, Value, u"Value", kValueLen),
    DML_S(BlobProp, ZjValue, u"章节序号值", kSerialLen),
    DML_S(BlobProp, ErrMsg, u"ErrMsg", kErrLen),
};

#undef DML_ITEM_TAIL
#undef DML_ITEM_HEAD
#undef DML_S

// Longest column code: the table's working copy names its side fields "Code_" + code.
constexpr int kMaxColumnCodeLen = 27;

// A missing attribute and an empty one both give an empty text; use HasAttr where the difference
// matters.
QString Attr(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

bool HasAttr(const pugi::xml_node& node, const char* name)
{
    return bool(node.attribute(name));
}

// The match is exact and untrimmed, so a missing attribute or any other text counts as no.
bool IsYes(const QString& text)
{
    return text == u"是";
}

// Field names of a class are unique ignoring case.
bool HasFieldNamed(const TSClass* cls, const QString& name)
{
    for (int i = 0; i < cls->Count(); ++i)
        if (cls->Fields(i)->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Hashes the same two members that equality compares. The field name is case-sensitive here, so
// "Name" and "name" are separate keys.
size_t TDmlData::TFieldKeyHash::operator()(const TFieldKey& key) const noexcept
{
    return std::hash<const void*>()(key.Row) ^ (size_t(qHash(key.Field)) * 31u);
}

// Order matters: Declare fills the sd_ members, ComputedFields then reads them, and the calculated
// option is set before the dataset opens. FXml starts as an empty document so that Xml() can be
// called before any load.
TDmlData::TDmlData(bool AComputedFields)
    : FXml(std::make_unique<pugi::xml_document>())
{
    sd.Options.Include(sfoMemory);
    dml_schema::Declare<TDmlData>(sd, *this, kClasses, kFields);
    if (AComputedFields)
        for (TSFRowField* field : ComputedFields()) {
            field->SetFieldOption(rfoCalc);
            // Typed values are as long as their item allows; the item's length is checked when
            // the value is written, so the grid's editor sets no limit of its own.
            field->SetEditLimit(0);
        }
    sd.FiledHashSize = TSFDataSet::shsMini;
    sd.Open();
    // The root row exists even before a template is loaded.
    sd.CreateRoot(sd_Root);
}

TDmlData::~TDmlData() = default;

std::vector<TSFRowField*> TDmlData::ComputedFields() const
{
    // None of the fields that loading writes is listed here, so AddChapter, AddItem and AddTable
    // work alike in both modes. A field left out, such as RecordErr, stays stored.
    return {sd_DataTable_Value, sd_DataTable_ValueStr, sd_DataTable_ErrMsg, sd_DataTable_Count,
        sd_StrProp_SrcValue, sd_StrProp_Value, sd_StrProp_ErrMsg, sd_IntProp_SrcValue, sd_IntProp_Value,
        sd_IntProp_ErrMsg, sd_FloatProp_SrcValue, sd_FloatProp_Value, sd_FloatProp_ErrMsg,
        sd_DateProp_SrcValue, sd_DateProp_Value, sd_DateProp_ErrMsg, sd_DateTimeProp_SrcValue,
        sd_DateTimeProp_Value, sd_DateTimeProp_ErrMsg, sd_BlobProp_SrcValue, sd_BlobProp_Value,
        sd_BlobProp_ErrMsg};
}

// The dictionaries hold row pointers and handles into the XML tree, so they must be emptied before
// the rows and the document are replaced. FLastBinding points into FRowNodeDict and has to be
// reset along with it.
void TDmlData::ClearBindings()
{
    FEnumDict.clear();
    FEnumDescDict.clear();
    FRowNodeDict.clear();
    FLastBoundRow = nullptr;
    FLastBinding = nullptr;
    FEnumNodeDict.clear();
    FFieldNodeDict.clear();
    FCodeDict.clear();
}

QString TDmlData::LoadFrom(const QString& AFileName)
{
    if (!platform::fileSystem().exists(AFileName))
        return QStringLiteral("模板文件不存在：%1").arg(AFileName);
    // Parsing goes into a local document, so an exception up to the depth check leaves FXml, the
    // rows and the bindings as they were.
    auto doc = std::make_unique<pugi::xml_document>();
    try {
        LoadXmlFile(*doc, AFileName);
    } catch (const EXmlLoadError& e) {
        throw Exception(QStringLiteral("模板文件格式错误：%1").arg(e.Message()));
    }
    const pugi::xml_node root = doc->document_element();
    if (!root)
        return {};
    // Chapters are loaded by recursion, one call per level.
    if (XmlElementDepth(root) > XmlMaxElementDepth)
        throw Exception(QStringLiteral("模板文件格式错误：%1").arg(XmlTooDeepText()));

    // From here on the old dictionary is given up; all checks that can refuse the file must stay
    // above this line.
    ClearBindings();
    sd.Close();
    // Only ownership moves, not the document itself, so `root` and the handles taken from it stay
    // valid.
    FXml = std::move(doc);
    if (const pugi::xml_node dict = root.child("数据字典"))
        LoadEnums(dict);
    sd.FiledHashSize = TSFDataSet::shsMini;
    sd.Open();
    TSFRowItem* rootRow = sd.CreateRoot(sd_Root);
    QStringList report;
    if (const pugi::xml_node body = root.child("正文"))
        LoadLevel(rootRow, body, QString(), report);
    return report.join(QLatin1Char('\n'));
}

// Builds two parallel lists per enumeration. An entry with value 1 and description A adds "1" to
// the values and "1=A" to the descriptions; the display dictionary gets the second list only when
// "显示描述" is "是", else the plain values. A repeated enumeration name replaces the earlier one.
void TDmlData::LoadEnums(const pugi::xml_node& dict)
{
    for (const pugi::xml_node& e : dict.children()) {
        if (e.type() != pugi::node_element)
            continue;
        const QString name = QString::fromUtf8(e.name());
        FEnumNodeDict.insert(name, e);
        QStringList values;
        QStringList descs;
        for (const pugi::xml_node& entry : e.children()) {
            // An entry needs the "值" attribute, but it may be empty; the entry's element name is
            // not looked at.
            if (entry.type() != pugi::node_element || !HasAttr(entry, "值"))
                continue;
            const QString value = Attr(entry, "值");
            values << value;
            descs << QStringLiteral("%1=%2").arg(value, Attr(entry, "描述"));
        }
        FEnumDescDict.insert(name, IsYes(Attr(e, "显示描述")) ? descs : values);
        FEnumDict.insert(name, values);
    }
}

// Call this after the row's fields are filled, because the code is read back from the row.
// Chapters pass an empty code and so get a binding but no entry in the code index.
void TDmlData::Bind(TSFRowItem* row, const pugi::xml_node& node, const QString& code)
{
    TRowBinding& binding = FRowNodeDict[row];
    // Starts from a blank binding so that nothing from an earlier one for this row survives.
    binding = TRowBinding {};
    binding.Node = node;
    if (TSFRowField* codeField = code.isEmpty() ? nullptr : FieldOf(row, "Code"))
        binding.Code = row->GetPropAsString(codeField); // as the row holds it
    // HasDefValue keeps an empty default apart from no default at all.
    if (const pugi::xml_attribute defValue = node.attribute("默认值")) {
        binding.HasDefValue = true;
        binding.DefValue = QString::fromUtf8(defValue.value());
    }
    binding.Required = NodeYes(node, "必填");
    binding.RequiredExclusion = node.child("必填排除");
    // The one-entry cache may hold an earlier answer for this row, so it is dropped.
    FLastBoundRow = nullptr;
    // insert replaces an existing entry: when a code occurs twice, the row loaded last is the one
    // found by code.
    if (!code.isEmpty())
        FCodeDict.insert(code, row);
}

// Rows are added in document order. AddChapter calls back into this method for its own children;
// elements with other names are skipped.
void TDmlData::LoadLevel(
    TSFRowItem* parent, const pugi::xml_node& level, const QString& inheritedSerial, QStringList& report)
{
    for (const pugi::xml_node& node : level.children()) {
        if (node.type() != pugi::node_element)
            continue;
        const char* name = node.name();
        // pugixml names are UTF-8 bytes, so these comparisons need the source literals compiled as
        // UTF-8.
        if (std::strcmp(name, "章节") == 0)
            AddChapter(parent, node, inheritedSerial, report);
        else if (std::strcmp(name, "项") == 0)
            AddItem(parent, node, inheritedSerial);
        else if (std::strcmp(name, "表") == 0)
            AddTable(parent, node, inheritedSerial, report);
    }
}

void TDmlData::AddChapter(
    TSFRowItem* parent, const pugi::xml_node& node, const QString& inheritedSerial, QStringList& report)
{
    TSFRowItem* row = parent->Add(sd_Zj);
    // An attribute that is present but empty still overrides the inherited number; only a missing
    // one inherits.
    const QString serial = HasAttr(node, "章节序号") ? Attr(node, "章节序号") : inheritedSerial;
    // Fields and values pair up by position, so both lists must change together.
    TSFRowItemHelper::SetFieldValues(row, {sd_Zj_Name, sd_Zj_DestCode, sd_Zj_Value},
        TVariantObject(QList<TSVariant> {Attr(node, "名称"), Attr(node, "目标域代码"), serial}));
    Bind(row, node, QString());
    // Hands down this chapter's number: under a chapter numbered 3, an item without its own
    // attribute gets "3".
    LoadLevel(row, node, serial, report);
}

void TDmlData::AddItem(TSFRowItem* parent, const pugi::xml_node& node, const QString& inheritedSerial)
{
    const QString code = Attr(node, "数据项代码");
    const QString serial = HasAttr(node, "章节序号") ? Attr(node, "章节序号") : inheritedSerial;
    TCodeDataType type = cdtString;
    // A missing or unknown data type makes the item a string.
    if (!TryParseCodeDataType(Attr(node, "数据类型"), type))
        type = cdtString;
    TSFClass* cls = sd_StrProp;
    TSFRowField* flag = nullptr;
    switch (type) {
    case cdtInteger:
        cls = sd_IntProp;
        break;
    case cdtYear:
        cls = sd_IntProp;
        flag = sd_IntProp_IsYear;
        break;
    case cdtFloat:
        cls = sd_FloatProp;
        break;
    case cdtDate:
        cls = sd_DateProp;
        break;
    case cdtDateTime:
        cls = sd_DateTimeProp;
        break;
    case cdtString: {
        int len = 0;
        // The attachment mark wins over length, so such an item stays a StrProp. Otherwise a
        // length of 100 still gives StrProp, while 101 or "不限长度" gives BlobProp.
        if (IsYes(Attr(node, "附件")))
            flag = sd_StrProp_AsFile;
        else if ((IntOf(Attr(node, "长度"), len) && len > 100) || IsYes(Attr(node, "不限长度")))
            cls = sd_BlobProp;
        break;
    }
    }
    TSFRowItem* row = parent->Add(cls);
    // The class varies, so the shared fields are found by name rather than through the sd_
    // members.
    TSFRowFieldArray fields {cls->GetFieldByName(QStringLiteral("Code")),
        cls->GetFieldByName(QStringLiteral("Name")), cls->GetFieldByName(QStringLiteral("ZjValue"))};
    QList<TSVariant> values {code, Attr(node, "子目名称"), serial};
    // The flag is appended to both lists to keep them parallel; items without a flag leave that
    // field unset.
    if (flag) {
        fields.push_back(flag);
        values << TSVariant::FromByte(1);
    }
    TSFRowItemHelper::SetFieldValues(row, fields, TVariantObject(values));
    Bind(row, node, code);
}

void TDmlData::AddTable(
    TSFRowItem* parent, const pugi::xml_node& node, const QString& inheritedSerial, QStringList& report)
{
    const QString code = Attr(node, "数据表代码").trimmed();
    QString serial = Attr(node, "章节序号").trimmed();
    // Here an empty or blank number also inherits, unlike for chapters and items.
    if (serial.isEmpty())
        serial = inheritedSerial;
    TSFRowItem* row = parent->Add(sd_DataTable);
    TSFRowItemHelper::SetFieldValues(row,
        {sd_DataTable_Code, sd_DataTable_Name, sd_DataTable_FormatStr, sd_DataTable_GroupCode,
            sd_DataTable_GroupPrefix, sd_DataTable_ZjValue},
        TVariantObject(
            QList<TSVariant> {code, Attr(node, "子目名称").trimmed(), Attr(node, "格式化串").trimmed(),
                Attr(node, "分组域").trimmed(), Attr(node, "分组前缀").trimmed(), serial}));
    // Binding comes before the name checks, so a table whose code is reported below is still bound
    // and indexed.
    Bind(row, node, code);
    if (code.isEmpty())
        return;
    if (!IsValidDefName(code))
        report << QStringLiteral("数据表代码“%1”不能用作表名，该表的数据无法编辑").arg(code);
    // Without a "数据列" element the null node has no children and the loop does nothing.
    for (const pugi::xml_node& col : node.child("数据列").children()) {
        if (col.type() != pugi::node_element)
            continue;
        const QString colCode = Attr(col, "数据列代码").trimmed();
        // Only reports; CreateClassDef applies the same test to leave the column out, so keep the
        // two in step. A valid name of 27 characters passes, one of 28 is reported, and an empty
        // code is passed over silently.
        if (!colCode.isEmpty() && (!IsValidDefName(colCode) || colCode.size() > kMaxColumnCodeLen))
            report << QStringLiteral(
                "数据表“%1”的数据列代码“%2”无效（须为字母或下划线开头、不超过%3个字符的名称）")
                          .arg(code, colCode)
                          .arg(kMaxColumnCodeLen);
    }
}

// `value` keeps its content on failure, which lets callers preset a default. An empty text or
// "12.5" fails.
bool TDmlData::IntOf(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

TSFClass* TDmlData::CreateClassDef(TSFDataSet* ADataSet, const QString& ATableCode)
{
    TSFRowItem* table = FCodeDict.value(ATableCode);
    const pugi::xml_node node = FindRowNode(table);
    // The code index also holds items, so a row that was found must still be checked to be a
    // table.
    if (!IsTableRow(table) || !node)
        return nullptr;
    TSFClass* cls = TSFClass::CreateNew(ADataSet, ATableCode, Attr(node, "子目名称").trimmed());
    for (const pugi::xml_node& col : node.child("数据列").children()) {
        if (col.type() != pugi::node_element)
            continue;
        const QString code = Attr(col, "数据列代码").trimmed();
        // Besides the columns AddTable reports, this drops repeated codes: with "Name" followed by
        // "name" only the first becomes a field.
        if (code.isEmpty() || !IsValidDefName(code) || code.size() > kMaxColumnCodeLen
            || HasFieldNamed(cls, code))
            continue;
        QString caption = Attr(col, "数据列名称").trimmed();
        if (caption.isEmpty())
            caption = code;
        // Only an explicit "string" counts here. A column of any other type, or of none, becomes a
        // short text of length 100.
        const bool isString = Attr(col, "数据类型").trimmed().compare(u"string", Qt::CaseInsensitive) == 0;
        int len = 100;
        // IntOf may succeed with 0 or a negative number and overwrite the preset, so 100 is put
        // back.
        if (isString && (!IntOf(Attr(col, "长度"), len) || len < 1))
            len = 100;
        // A string column of length 40 becomes a short text of 40, one of 300 a blob created
        // without a length.
        TSFRowField* field = isString && len > 100
            ? TSFRowField::CreateNew(cls, sftBlob, rfoData, code, caption)
            : TSFRowField::CreateNew(cls, sftShortString, rfoData, code, caption, uint32_t(len));
        if (isString)
            field->SetWordWrap(true);
    }
    return cls;
}
