// The report template's XML reader and writer: through the one XML loader, with caps on
// size, object count and depth, bad values reported and unknown content kept for saving.
#include "uReportXml.h"

#include "uDateText.h"
#include "uFileSystem.h"
#include "uNumberText.h"
#include "uReportFormat.h"
#include "uXmlDocLoader.h"

#include <QHash>
#include <QSet>
#include <QTime>

#include <cmath>
#include <map>
#include <sstream>

namespace {

// The first line of the message in each EReportLoadError raised through Corrupt.
const QString kCorrupt = QStringLiteral("模板文件不可识别或已损坏！");

// Ends the load by throwing, so callers need no return after it. It serves problems that make the
// whole template unusable; smaller ones go into an error list and the reading continues.
[[noreturn]] void Corrupt(const QString& AReason)
{
    throw EReportLoadError(kCorrupt + u'\n' + AReason);
}

QString AttrText(const pugi::xml_attribute& attr)
{
    // A missing attribute gives an empty handle whose value is an empty string, so callers that
    // must tell missing from empty have to test the handle first.
    return QString::fromUtf8(attr.value());
}

std::string Utf8(const QString& text)
{
    // Callers pass `c_str()` of this temporary straight to pugixml, which copies the text within
    // the same expression. Do not store that pointer: it dies with the statement.
    return text.toStdString();
}

// Counts nodes and depth without recursion, so a hostile nesting cannot exhaust the stack.
void CheckShape(const pugi::xml_node& root)
{
    // An explicit stack of elements still to visit, each with its depth. The root has depth 1, so
    // the depth limit includes it.
    std::vector<std::pair<pugi::xml_node, int>> pending {{root, 1}};
    int nodes = 0;
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > ReportFormat::MaxDepth)
            Corrupt(QStringLiteral("元素嵌套超过 %1 层").arg(ReportFormat::MaxDepth));
        // One counter serves the whole document. The root itself is not counted: a root with two
        // attributes and three children brings it to 5. Exactly MaxNodes is still accepted; one
        // more is refused.
        auto count = [&nodes] {
            if (++nodes > ReportFormat::MaxNodes)
                Corrupt(QStringLiteral("对象数量超过 %1").arg(ReportFormat::MaxNodes));
        };
        // Attributes count as they are met, so elements full of them cannot pass the cap.
        for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute())
            count();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            // Text and other nodes count as well as elements, but only elements are pushed, since
            // only they can hold more nodes. A child that is too deep is refused when it is taken
            // from the stack.
            count();
            if (child.type() == pugi::node_element)
                pending.emplace_back(child, depth + 1);
        }
    }
}

std::string NodeXml(const pugi::xml_node& node)
{
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so the stored text holds just the element and
    // its content. WriteExtras parses it again on saving.
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// ---- variable values

QString VariableType(const TSVariant& value)
{
    // The names chosen here are the ones ParseVariable accepts; a new kind needs a branch in both,
    // and in VariableText if its text is special.
    switch (value.Kind()) {
    case TVarKind::Empty:
    // Both kinds share one type name, so an Empty value comes back as Null after saving and
    // loading.
    case TVarKind::Null:
        return QString::fromLatin1(ReportFormat::TypeNull);
    // The integer widths are not told apart in the file; each is read back as a 64-bit integer.
    case TVarKind::Byte:
    case TVarKind::SmallInt:
    case TVarKind::Integer:
    case TVarKind::Int64:
        return QString::fromLatin1(ReportFormat::TypeInteger);
    case TVarKind::Double:
        return QString::fromLatin1(ReportFormat::TypeFloat);
    case TVarKind::Boolean:
        return QString::fromLatin1(ReportFormat::TypeBoolean);
    case TVarKind::DateTime:
        return QString::fromLatin1(ReportFormat::TypeDateTime);
    case TVarKind::String:
        break;
    }
    return QString::fromLatin1(ReportFormat::TypeString);
}

QString VariableText(const TSVariant& value)
{
    // Gives the text that ParseVariable reads back under the type from VariableType. Kinds without
    // a branch of their own, such as integers and strings, use their plain string form.
    switch (value.Kind()) {
    case TVarKind::Empty:
    case TVarKind::Null:
        return {};
    case TVarKind::Double:
        return ReportNumberText(value.ToDouble());
    case TVarKind::Boolean:
        return value.ToBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case TVarKind::DateTime:
        return DaysToText(value.ToDouble());
    default:
        return value.ToString();
    }
}

// Turns a stored type name and text into a value. On failure it returns false and leaves `value`
// as it was, so the caller decides what a bad value means.
bool ParseVariable(const QString& type, const QString& text, TSVariant& value)
{
    // The text is ignored for this type; SaveReportToXml writes no value attribute for a clear
    // value.
    if (type == QLatin1String(ReportFormat::TypeNull)) {
        value = TSVariant::Null();
        return true;
    }
    if (type == QLatin1String(ReportFormat::TypeString)) {
        value = TSVariant(text);
        return true;
    }
    if (type == QLatin1String(ReportFormat::TypeInteger)) {
        qint64 n = 0;
        if (!platform::TryTextToInt64(text, n))
            return false;
        value = TSVariant(int64_t(n));
        return true;
    }
    if (type == QLatin1String(ReportFormat::TypeFloat)) {
        double d = 0;
        // Infinity and NaN are refused even if the number parser takes them.
        if (!platform::TryTextToFloat(text, d) || !std::isfinite(d))
            return false;
        value = TSVariant(d);
        return true;
    }
    if (type == QLatin1String(ReportFormat::TypeBoolean)) {
        // Only these two lower-case spellings count; "True" or "1" makes the value invalid.
        if (text != u"true" && text != u"false")
            return false;
        value = TSVariant(text == u"true");
        return true;
    }
    if (type == QLatin1String(ReportFormat::TypeDateTime)) {
        QDate date;
        // Splits at the first space: "2024-03-05 14:30:00" gives the date part "2024-03-05" and
        // the time part "14:30:00". Without a space the time part is empty and the time stays
        // midnight.
        const QString datePart = text.section(u' ', 0, 0);
        const QString timePart = text.section(u' ', 1);
        if (!TryParseDateText(datePart, date))
            return false;
        QTime time(0, 0);
        if (!timePart.isEmpty()) {
            // The time must have hours, minutes and seconds; anything else after the space makes
            // the whole value invalid, not just the time.
            time = QTime::fromString(timePart, QStringLiteral("hh:mm:ss"));
            if (!time.isValid())
                return false;
        }
        value = TSVariant::FromDateTime(DateTimeToDays(QDateTime(date, time)));
        return true;
    }
    // An unknown type name is handled like a bad value.
    return false;
}

// ---- reading one object's properties from its attributes

class TAttrReader : public TReportPropVisitor {
public:
    // The object being loaded calls the methods below for its properties, and each takes the
    // attribute of that name. A missing or bad attribute leaves the property as the object had it,
    // and a bad one is also reported.
    TAttrReader(const pugi::xml_node& AElement, const QString& AWhere, QStringList& AErrors)
        : FElement(AElement)
        , FWhere(AWhere)
        , FErrors(AErrors)
    {
    }

    // The names the object has asked for. ReadObject treats the remaining attributes as unknown,
    // so it may look here only after VisitProps has run.
    QSet<QString> Used;

    void Text(const char* AName, QString& AValue) override
    {
        // Any text is valid here, so an attribute that is present but empty does overwrite the old
        // value.
        if (pugi::xml_attribute attr = Take(AName))
            AValue = AttrText(attr);
    }
    void Number(const char* AName, double& AValue, double AMin, double AMax) override
    {
        pugi::xml_attribute attr = Take(AName);
        if (!attr)
            return;
        double value = 0;
        // Both limits are inclusive: with a range of 0 to 100, "100" is taken and "100.5" is
        // reported. A value out of range is not clamped.
        if (platform::TryTextToFloat(AttrText(attr), value) && std::isfinite(value) && value >= AMin
            && value <= AMax)
            AValue = value;
        else
            Bad(attr);
    }
    void Integer(const char* AName, int& AValue, int AMin, int AMax) override
    {
        pugi::xml_attribute attr = Take(AName);
        if (!attr)
            return;
        qint64 value = 0;
        // The range is checked on the 64-bit value before it is narrowed. Narrowed first,
        // "4294967297" would turn into 1 and could pass.
        if (platform::TryTextToInt64(AttrText(attr), value) && value >= AMin && value <= AMax)
            AValue = int(value);
        else
            Bad(attr);
    }
    void Boolean(const char* AName, bool& AValue) override
    {
        pugi::xml_attribute attr = Take(AName);
        if (!attr)
            return;
        const QString text = AttrText(attr);
        if (text == u"true" || text == u"false")
            AValue = text == u"true";
        else
            Bad(attr);
    }
    void Choice(const char* AName, int& AValue, const QStringList& ANames) override
    {
        pugi::xml_attribute attr = Take(AName);
        if (!attr)
            return;
        // The stored number is the name's position in the list, so "b" in the list "a", "b", "c"
        // gives 1. The comparison is case-sensitive.
        const qsizetype index = ANames.indexOf(AttrText(attr));
        if (index >= 0)
            AValue = int(index);
        else
            Bad(attr);
    }
    void Bytes(const char* AName, QByteArray& AValue) override
    {
        pugi::xml_attribute attr = Take(AName);
        if (!attr)
            return;
        // Decoding stops at the first wrong character instead of skipping it, so damaged data is
        // reported and never stored in part.
        auto result = QByteArray::fromBase64Encoding(
            QByteArray(attr.value()), QByteArray::AbortOnBase64DecodingErrors);
        if (result)
            AValue = *result;
        else
            Bad(attr);
    }

private:
    pugi::xml_attribute Take(const char* AName)
    {
        // Noted before the lookup, so a known attribute with a bad value is reported once as bad
        // and not a second time as unknown.
        Used.insert(QString::fromUtf8(AName));
        return FElement.attribute(AName);
    }
    void Bad(const pugi::xml_attribute& attr)
    {
        // The value is cut to 100 characters, so a long one, such as Base64 data, does not flood
        // the message.
        FErrors.append(QStringLiteral("%1：属性 %2 的值无效：%3")
                           .arg(FWhere, QString::fromUtf8(attr.name()), AttrText(attr).left(100)));
    }

    // Held by reference, so the element's handle must outlive this reader; ReadObject keeps both
    // within one call.
    const pugi::xml_node& FElement;
    QString FWhere;
    QStringList& FErrors;
};

// ---- building a report from the document

class TReader {
public:
    TReader(TReport& AReport, QStringList& AErrors)
        : FReport(AReport)
        , FErrors(AErrors)
    {
    }

    void Read(const pugi::xml_node& root)
    {
        // A wrong root means that this is no template, so the load ends here.
        if (QString::fromUtf8(root.name()) != QLatin1String(ReportFormat::RootElement))
            Corrupt(QStringLiteral("顶层元素应为 %1，而不是 %2")
                        .arg(QLatin1String(ReportFormat::RootElement), QString::fromUtf8(root.name())));
        // A template without a version is accepted. One that is not a whole number from 1 up, or
        // is newer than this program supports, ends the load instead of being read in part.
        if (pugi::xml_attribute version = root.attribute(ReportFormat::VersionAttr)) {
            qint64 n = 0;
            if (!platform::TryTextToInt64(AttrText(version), n) || n < 1)
                Corrupt(QStringLiteral("版本号无效：%1").arg(AttrText(version)));
            if (n > ReportFormat::CurrentVersion)
                Corrupt(QStringLiteral("版本 %1 高于本程序支持的版本 %2")
                            .arg(n)
                            .arg(ReportFormat::CurrentVersion));
        }
        FReport.Title = AttrText(root.attribute(ReportFormat::TitleAttr));
        TReportExtras& extras = FReport.Extras();
        KeepUnknownAttributes(root, {ReportFormat::VersionAttr, ReportFormat::TitleAttr}, extras,
            QString::fromLatin1(ReportFormat::RootElement));
        // Children are handled in document order, so pages keep their order. Text and comments
        // between them are skipped and not kept.
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const QString name = QString::fromUtf8(child.name());
            if (name == QLatin1String(ReportFormat::VariablesElement))
                ReadVariables(child);
            else if (name == QLatin1String(ReportFormat::FunctionsElement))
                ReadFunctions(child);
            else if (name == u"Page")
                ReadObject(child, nullptr);
            else
                KeepUnknownElement(child, extras, QString::fromLatin1(ReportFormat::RootElement));
        }
    }

private:
    void KeepUnknownAttributes(const pugi::xml_node& element, std::initializer_list<const char*> known,
        TReportExtras& extras, const QString& where)
    {
        for (pugi::xml_attribute attr = element.first_attribute(); attr; attr = attr.next_attribute()) {
            bool isKnown = false;
            // Compares the raw names exactly, so a known name in another case counts as unknown.
            for (const char* name : known)
                isKnown = isKnown || std::strcmp(name, attr.name()) == 0;
            if (!isKnown)
                KeepUnknownAttribute(attr, extras, where);
        }
    }
    void KeepUnknownAttribute(const pugi::xml_attribute& attr, TReportExtras& extras, const QString& where)
    {
        // Reported for the user and also stored, so WriteExtras can put the attribute back on
        // saving.
        FErrors.append(QStringLiteral("%1：未知的属性 %2").arg(where, QString::fromUtf8(attr.name())));
        extras.Attributes.append({QString::fromUtf8(attr.name()), AttrText(attr)});
    }
    void KeepUnknownElement(const pugi::xml_node& element, TReportExtras& extras, const QString& where)
    {
        FErrors.append(QStringLiteral("%1：未知的元素 %2").arg(where, QString::fromUtf8(element.name())));
        // Stores the element with all its content as text, so it does not depend on the parsed
        // document, which is gone after loading.
        extras.Elements.push_back(NodeXml(element));
    }

    void ReadVariables(const pugi::xml_node& element)
    {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const QString name = AttrText(child.attribute(ReportFormat::NameAttr));
            // A foreign element or an entry without a name is reported and skipped, and the rest
            // of the table is still read.
            if (QString::fromUtf8(child.name()) != QLatin1String(ReportFormat::VariableElement)
                || name.isEmpty()) {
                FErrors.append(
                    QStringLiteral("变量表：无法识别的条目 %1").arg(QString::fromUtf8(child.name())));
                continue;
            }
            // Stays empty when there is no type attribute, which is how a variable without a value
            // is saved, and also when the value is bad.
            std::optional<TSVariant> value;
            if (pugi::xml_attribute type = child.attribute(ReportFormat::TypeAttr)) {
                TSVariant parsed;
                if (ParseVariable(AttrText(type), AttrText(child.attribute(ReportFormat::ValueAttr)), parsed))
                    value = parsed;
                else
                    FErrors.append(QStringLiteral("变量 %1：值无效").arg(name));
            }
            // The variable is added even if its value was refused, so its name remains in the
            // report.
            FReport.AddVariable(name, value);
        }
    }

    void ReadFunctions(const pugi::xml_node& element)
    {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            TReportFunction function;
            function.Name = AttrText(child.attribute(ReportFormat::NameAttr));
            const QString params = AttrText(child.attribute(ReportFormat::ParamsAttr));
            // "a, b" gives the parameters "a" and "b": empty pieces are dropped and the spaces
            // around a name are trimmed.
            for (const QString& param : params.split(u',', Qt::SkipEmptyParts))
                function.Params.append(param.trimmed());
            function.Expr = AttrText(child.attribute(ReportFormat::ExprAttr));
            // The try block covers one entry, so a faulty function is reported and the next one is
            // still read.
            try {
                // Thrown inside the try block so that the handler below reports it like the other
                // failures; the entry is not stored.
                if (QString::fromUtf8(child.name()) != QLatin1String(ReportFormat::FunctionElement))
                    throw EScriptError(
                        QStringLiteral("无法识别的条目 %1").arg(QString::fromUtf8(child.name())));
                // Stored before it is compiled, so a function whose expression has an error stays
                // in the report and is saved again. The compile step only checks the expression
                // here; its result is not used.
                FReport.SetFunction(function);
                FReport.Script().Compile(function.Expr, function.Params);
            } catch (const Exception& e) {
                FErrors.append(QStringLiteral("函数 %1：%2").arg(function.Name, e.Message()));
            }
        }
    }

    // Reads one object and then its children by recursion, whose depth CheckShape has already
    // limited. The element's name must be a class that CreateReportComponent knows, because the
    // result is used without a test: Read passes only "Page", and the child loop below probes
    // first.
    void ReadObject(const pugi::xml_node& element, TReportComponent* parent)
    {
        const QString className = QString::fromUtf8(element.name());
        std::unique_ptr<TReportComponent> object = CreateReportComponent(className);
        const QString where
            = QStringLiteral("%1 %2").arg(className, AttrText(element.attribute(ReportFormat::NameAttr)));
        TAttrReader props(element, where, FErrors);
        object->VisitProps(props);
        // The name is read by Place and not as a property, so it is marked here to keep it from
        // being reported as unknown.
        props.Used.insert(QString::fromLatin1(ReportFormat::NameAttr));
        for (pugi::xml_attribute attr = element.first_attribute(); attr; attr = attr.next_attribute())
            if (!props.Used.contains(QString::fromUtf8(attr.name())))
                KeepUnknownAttribute(attr, object->Extras(), where);

        // From here on the object belongs to the report and only `added` may be used. It is placed
        // before its children are read, so they have a parent to go under and it claims its name
        // before they do.
        TReportComponent* added
            = Place(std::move(object), parent, AttrText(element.attribute(ReportFormat::NameAttr)));
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            // A throwaway object, made only to ask the parent whether it takes this class;
            // ReadObject creates the real one.
            std::unique_ptr<TReportComponent> probe = CreateReportComponent(QString::fromUtf8(child.name()));
            // A child of an unknown class, or one this parent does not accept, is kept as XML with
            // everything inside it and reported once.
            if (probe && added->AcceptsChild(*probe))
                ReadObject(child, added);
            else
                KeepUnknownElement(child, added->Extras(), where);
        }
    }

    // Adds the object under its parent (the report for a page) with its own name, or with a
    // unique name from its stem when the name is missing or taken.
    TReportComponent* Place(
        std::unique_ptr<TReportComponent> object, TReportComponent* parent, const QString& name)
    {
        const QString finalName = FreeReportName(FNames, name, object->ClassName());
        // A changed name is reported with its cause: missing, if it was blank, or else already
        // taken.
        if (finalName != name)
            FErrors.append(name.trimmed().isEmpty()
                    ? QStringLiteral("%1 缺少名称，已命名为 %2").arg(object->ClassName(), finalName)
                    : QStringLiteral("名称重复：%1，已改为 %2").arg(name, finalName));
        // Stored in lower case, so "Memo1" and "memo1" are the same entry.
        FNames.insert(finalName.toLower());
        return FReport.AddLoaded(parent, std::move(object), finalName);
    }

    // The temporary report that BuildReport fills, not the caller's.
    TReport& FReport;
    QStringList& FErrors;
    QSet<QString> FNames; // lower-case names taken so far
};

// ---- writing

void WriteExtras(pugi::xml_node& element, const TReportExtras& extras)
{
    // Unknown attributes go after those already written to the element, in the order they were
    // read.
    for (const auto& [name, value] : extras.Attributes)
        element.append_attribute(Utf8(name).c_str()).set_value(Utf8(value).c_str());
    for (const std::string& xml : extras.Elements) {
        // Each stored element is parsed in a document of its own and then deep-copied, because the
        // fragment dies at the end of the pass. Text that does not parse is left out.
        pugi::xml_document fragment;
        if (fragment.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
            element.append_copy(fragment.first_child());
    }
}

// The stored texts of a class's fresh object: properties equal to them are not written.
const QList<std::pair<QString, QString>>& DefaultProps(const QString& className)
{
    // Filled the first time a class is met and kept for later saves, so a default object is
    // created once per class and not once per object.
    static QHash<QString, QList<std::pair<QString, QString>>> cache;
    auto it = cache.find(className);
    if (it == cache.end())
        it = cache.insert(className, CreateReportComponent(className)->PropList());
    return *it;
}

void WriteObject(pugi::xml_node& parent, TReportComponent& object)
{
    pugi::xml_node element = parent.append_child(Utf8(object.ClassName()).c_str());
    const auto props = object.PropList();
    // This reference points into the cache, and writing the children can insert further classes
    // and move its entries. Finish with it before the recursion at the end.
    const auto& defaults = DefaultProps(object.ClassName());
    for (qsizetype i = 0; i < props.size(); ++i) {
        // Properties are compared by position, name and text together, so PropList must give the
        // same order for each object of a class. With a default of "10" a stored "10" is skipped
        // and "12" is written; on loading, a missing attribute leaves the fresh object's value.
        // The first property is written even when it equals the default.
        if (i > 0 && i < defaults.size() && defaults[i] == props[i])
            continue;
        element.append_attribute(Utf8(props[i].first).c_str()).set_value(Utf8(props[i].second).c_str());
    }
    WriteExtras(element, object.Extras());
    // Children follow in their order in the report, which is the order ReadObject adds them in.
    for (int i = 0; i < object.ChildCount(); ++i)
        WriteObject(element, *object.Child(i));
}

} // namespace

namespace {

// Builds the report from a parsed document; `AReport` changes only when all of it was read.
void BuildReport(TReport& AReport, const pugi::xml_document& doc)
{
    pugi::xml_node root = doc.document_element();
    if (!root)
        Corrupt(QStringLiteral("没有顶层元素"));
    // Must run before TReader, whose ReadObject calls itself once per level.
    CheckShape(root);
    // Everything is read into a temporary report, so an exception from the reader leaves the
    // caller's report untouched.
    TReport loaded;
    QStringList errors;
    TReader(loaded, errors).Read(root);
    // The caller's report is changed only from here on, once the reading has succeeded.
    AReport.Clear();
    AReport.TakeContent(loaded);
    // Added last, so that clearing and taking over the content cannot drop the messages of this
    // load.
    AReport.Errors().append(errors);
}

} // namespace

void LoadReportFromXml(TReport& AReport, const QByteArray& AData)
{
    pugi::xml_document doc;
    try {
        // The loader applies the size limit. Its errors are turned into EReportLoadError below, so
        // callers have one exception type for an unusable template.
        LoadXmlDocument(doc, AData, ReportFormat::MaxFileBytes);
    } catch (const EXmlLoadError& e) {
        Corrupt(e.Message());
    }
    BuildReport(AReport, doc);
}

void LoadReportFromFile(TReport& AReport, const QString& AFileName)
{
    pugi::xml_document doc;
    try {
        // Differs from loading out of memory only in where the document comes from; the size limit
        // and the translation of errors are the same.
        LoadXmlFile(doc, AFileName, ReportFormat::MaxFileBytes);
    } catch (const EXmlLoadError& e) {
        Corrupt(e.Message());
    }
    BuildReport(AReport, doc);
}

QByteArray SaveReportToXml(TReport& AReport)
{
    // Builds the whole tree in memory and turns it into text at the end. The order of the steps
    // below is the order in the file: unknown root content, variables, functions, pages.
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child(ReportFormat::RootElement);
    // The current version is written even if the template was loaded from an older one.
    root.append_attribute(ReportFormat::VersionAttr) = ReportFormat::CurrentVersion;
    // An empty title is left out and reads back as empty.
    if (!AReport.Title.isEmpty())
        root.append_attribute(ReportFormat::TitleAttr) = Utf8(AReport.Title).c_str();
    WriteExtras(root, AReport.Extras());
    // An empty table is left out altogether; the same goes for the functions below.
    if (!AReport.Variables().empty()) {
        pugi::xml_node variables = root.append_child(ReportFormat::VariablesElement);
        for (const TReportVariable& variable : AReport.Variables()) {
            pugi::xml_node element = variables.append_child(ReportFormat::VariableElement);
            element.append_attribute(ReportFormat::NameAttr) = Utf8(variable.Name).c_str();
            // A variable without a value is written with its name only, which ReadVariables turns
            // back into a variable without a value.
            if (variable.Value) {
                element.append_attribute(ReportFormat::TypeAttr)
                    = Utf8(VariableType(*variable.Value)).c_str();
                // For a clear value the type alone says enough, so no value attribute is written.
                if (!variable.Value->IsClear())
                    element.append_attribute(ReportFormat::ValueAttr)
                        = Utf8(VariableText(*variable.Value)).c_str();
            }
        }
    }
    if (!AReport.Functions().empty()) {
        pugi::xml_node functions = root.append_child(ReportFormat::FunctionsElement);
        for (const TReportFunction& function : AReport.Functions()) {
            pugi::xml_node element = functions.append_child(ReportFormat::FunctionElement);
            element.append_attribute(ReportFormat::NameAttr) = Utf8(function.Name).c_str();
            // Joined with commas, which ReadFunctions splits again, so a parameter name must not
            // contain one.
            element.append_attribute(ReportFormat::ParamsAttr) = Utf8(function.Params.join(u',')).c_str();
            element.append_attribute(ReportFormat::ExprAttr) = Utf8(function.Expr).c_str();
        }
    }
    for (int i = 0; i < AReport.PageCount(); ++i)
        WriteObject(root, *AReport.Page(i));
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = out.str();
    // The length is passed along, so the bytes are copied without a search for a terminating zero.
    return QByteArray(text.data(), qsizetype(text.size()));
}

void SaveReportToFile(TReport& AReport, const QString& AFileName)
{
    // The text is complete before the file is touched, so an error while building it cannot affect
    // the file on disk.
    const QByteArray data = SaveReportToXml(AReport);
    try {
        platform::fileSystem().writeFileAtomically(AFileName, data);
    } catch (const platform::FileSystemError& e) {
        // The file system's error becomes the general Exception, with the file name and the reason
        // in its text.
        throw Exception(QStringLiteral("无法保存文件：%1（%2）").arg(AFileName, QString::fromUtf8(e.what())));
    }
}
