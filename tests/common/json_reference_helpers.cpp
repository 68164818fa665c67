// The reference JSON reader of the tests: see json_reference_helpers.h.
#include "json_reference_helpers.h"

#include "uNumberText.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace jsonref {

// ---- Members ----

namespace {

// Turns JSON text into a tree of RefJSON nodes and converts the kept scalar text only when an
// accessor asks for it. Parse runs a short-lived recursive-descent RefParser whose methods share
// one read position, FPos, and fill nodes through MakeObject, MakeList and SetValue. Each
// container owns its children, and each child gets a plain pointer back to its parent. The typed
// accessors all go through a lookup by name and then one of the As conversions, so parse errors
// and conversion errors surface at different times.
constexpr int refIndexFrom = 8; // objects with more members than this get a hash index

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for another character; 'b' gives
// 98 - 97 + 10 = 11.
int refHexValue(QChar c)
{
    char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

const RefListItems& refNoElements()
{
    // One static vector serves all nodes without a list, so iterators into it stay valid after the
    // call.
    static const RefListItems none;
    return none;
}

} // namespace

RefJSON* RefItems::Find(const QString& name) const
{
    // An empty index means the object is still small and is scanned in order; once built, the
    // index covers all members, so a miss there is final.
    if (!FIndex.isEmpty()) {
        auto it = FIndex.constFind(name);
        return it == FIndex.constEnd() ? nullptr : FItems[size_t(*it)].second.get();
    }
    for (const auto& [key, node] : FItems)
        if (key == name)
            return node.get();
    return nullptr;
}

// Names stay unique because the lookup comes first. A refused node is destroyed with the
// parameter. The ninth member triggers the index: the loop enters members 0 to 7 and the insert
// after it adds the new one at 8.
bool RefItems::Add(const QString& name, std::unique_ptr<RefJSON> node)
{
    if (Find(name))
        return false;
    FItems.emplace_back(name, std::move(node));
    if (FItems.size() > size_t(refIndexFrom)) {
        if (FIndex.isEmpty())
            for (size_t i = 0; i + 1 < FItems.size(); ++i)
                FIndex.insert(FItems[i].first, int(i));
        FIndex.insert(name, int(FItems.size() - 1));
    }
    return true;
}

// ---- Parser ----

class RefParser {
public:
    // Keeps only a pointer into the text, so the string must outlive the parser and stay
    // unmodified.
    explicit RefParser(const QString& text)
        : FText(text.constData())
        , FSize(text.size())
    {
    }

    // The whole text is checked before a lone scalar is turned into null, so "42" gives null but
    // "42 x" raises an error. Blank text returns null before a node is made.
    std::unique_ptr<RefJSON> ParseDocument()
    {
        SkipBlanks();
        if (FPos >= FSize)
            return nullptr;
        auto root = std::make_unique<RefJSON>(nullptr);
        ParseValue(*root, 0);
        SkipBlanks();
        if (FPos < FSize)
            Fail(QStringLiteral("end of text"));
        if (!root->FItems && !root->FListItems)
            return nullptr;
        return root;
    }

private:
    // Reports FPos as it stands, so callers must leave it on the offending character before they
    // call.
    [[noreturn]] void Fail(const QString& expected) const
    {
        throw EJSONParseError(
            QStringLiteral("Invalid JSON: %1 expected at offset %2").arg(expected).arg(FPos));
    }

    void SkipBlanks()
    {
        while (FPos < FSize) {
            char16_t c = FText[FPos].unicode();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++FPos;
        }
    }

    // Returns 0 at the end of the text, which matches no JSON token, so callers can compare
    // without a bounds check. A NUL character in the text looks the same, which is why loops over
    // string content test FPos itself.
    char16_t Peek() const { return FPos < FSize ? FText[FPos].unicode() : 0; }

    // Skips blanks first, so the reported offset is that of the wrong character: {"a" 1} fails
    // with ':' expected at offset 5.
    void Expect(char16_t c)
    {
        SkipBlanks();
        if (Peek() != c)
            Fail(QStringLiteral("'%1'").arg(QChar(c)));
        ++FPos;
    }

    // Chooses the rule from the first character that is not blank. `depth` counts the containers
    // around this value, so a container is entered with one more.
    void ParseValue(RefJSON& node, int depth)
    {
        SkipBlanks();
        switch (Peek()) {
        case '{':
            ParseObject(node, depth + 1);
            return;
        case '[':
            ParseList(node, depth + 1);
            return;
        case '"':
            node.SetValue(ParseString());
            return;
        case 't':
            ParseLiteral(u"true", node);
            return;
        case 'f':
            ParseLiteral(u"false", node);
            return;
        case 'n':
            ParseLiteral(u"null", node);
            // ParseLiteral has just stored the text "null" and marked the node as valued; both are
            // undone here, and so must follow that call.
            node.FValue.clear();
            node.FIsNull = true;
            return;
        // Stray characters and the end of the text land here too, and ParseNumber rejects them
        // with "value expected".
        default:
            ParseNumber(node);
        }
    }

    // Runs before the bracket is consumed, so the offset names the bracket that goes too deep. The
    // limit also bounds the recursion of ParseValue and with it the stack use.
    void CheckDepth(int depth) const
    {
        if (depth > RefJSON::MaxDepth)
            throw EJSONParseError(QStringLiteral("Invalid JSON: nesting deeper than %1 levels at offset %2")
                                      .arg(RefJSON::MaxDepth)
                                      .arg(FPos));
    }

    void ParseObject(RefJSON& node, int depth)
    {
        CheckDepth(depth);
        ++FPos;
        // Creates the member store that the loop below adds to.
        node.MakeObject();
        SkipBlanks();
        // The empty object is handled apart from the loop, so a comma must be followed by a member
        // name and {"a":1,} is an error.
        if (Peek() == '}') {
            ++FPos;
            return;
        }
        for (;;) {
            SkipBlanks();
            if (Peek() != '"')
                Fail(QStringLiteral("member name"));
            QString name = ParseName();
            Expect(':');
            // The parent pointer stays valid because nodes live on the heap: growing a member or
            // element vector moves the owning pointers, not the nodes.
            auto member = std::make_unique<RefJSON>(&node);
            ParseValue(*member, depth);
            if (!node.FItems->Add(name, std::move(member)))
                throw EJSONParseError(QStringLiteral("Duplicates not allowed"));
            SkipBlanks();
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            Expect('}');
            return;
        }
    }

    void ParseList(RefJSON& node, int depth)
    {
        CheckDepth(depth);
        ++FPos;
        node.MakeList();
        SkipBlanks();
        if (Peek() == ']') {
            ++FPos;
            return;
        }
        for (;;) {
            auto element = std::make_unique<RefJSON>(&node);
            // After a comma a value is required: in [1,] this call meets the bracket and raises
            // "value expected".
            ParseValue(*element, depth);
            node.FListItems->push_back(std::move(element));
            SkipBlanks();
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            Expect(']');
            return;
        }
    }

    void ParseLiteral(QStringView literal, RefJSON& node)
    {
        // The length is clamped to the rest of the text; a shorter view cannot equal the literal,
        // so a cut-off word fails without reading past the end.
        if (QStringView(FText + FPos, std::min(FSize - FPos, literal.size())) != literal)
            Fail(QStringLiteral("value"));
        node.SetValue(literal.toString());
        FPos += literal.size();
    }

    // Consumes a run of digits, possibly empty, and tells whether there was at least one.
    bool Digits()
    {
        qsizetype start = FPos;
        while (Peek() >= '0' && Peek() <= '9')
            ++FPos;
        return FPos > start;
    }

    void ParseNumber(RefJSON& node)
    {
        qsizetype start = FPos;
        if (Peek() == '-')
            ++FPos;
        // A leading zero stands alone: in [01] the number ends after 0 and the list then fails
        // because it expects ']' at the 1.
        if (Peek() == '0')
            ++FPos;
        else if (!Digits())
            Fail(QStringLiteral("value"));
        if (Peek() == '.') {
            ++FPos;
            if (!Digits())
                Fail(QStringLiteral("digit"));
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '+' || Peek() == '-')
                ++FPos;
            if (!Digits())
                Fail(QStringLiteral("digit"));
        }
        // Stores the source characters, not a number, so -1.5e2 keeps its spelling and a long
        // integer loses no digits.
        node.SetValue(QString(FText + start, FPos - start));
    }

    // Four hexadecimal digits after "\u"; raises "Invalid unicode \uXXXX" otherwise.
    char16_t ParseHex4()
    {
        QStringView digits(FText + FPos, std::min<qsizetype>(4, FSize - FPos));
        char16_t value = 0;
        bool ok = digits.size() == 4;
        for (qsizetype i = 0; ok && i < digits.size(); ++i) {
            int v = refHexValue(digits[i]);
            ok = v >= 0;
            // Shifts the earlier digits up by one hexadecimal place: 4E2D goes 4, 78, 1250, 20013.
            // A -1 also passes through here, but `ok` is then false and the value is dropped.
            value = char16_t(value * 16 + v);
        }
        // The message quotes the up to four characters found, whatever they are, and FPos has not
        // moved.
        if (!ok)
            throw EJSONParseError(QStringLiteral("Invalid unicode \\u%1").arg(digits));
        FPos += 4;
        return value;
    }

    // A member name. Replies repeat the same names in every record, so names without escapes
    // are shared through a cache keyed by their text in the source.
    QString ParseName()
    {
        qsizetype start = FPos + 1;
        qsizetype end = start;
        while (end < FSize && FText[end] != QLatin1Char('"') && FText[end] != QLatin1Char('\\'))
            ++end;
        // A name with an escape, or without a closing quote, is left to ParseString. FPos still
        // stands on the opening quote, as that method needs.
        if (end >= FSize || FText[end] != QLatin1Char('"'))
            return ParseString();
        // The key views the source text without a copy; it stays usable because the text outlives
        // the cache.
        std::u16string_view key(reinterpret_cast<const char16_t*>(FText + start), size_t(end - start));
        FPos = end + 1;
        auto it = FNames.find(key);
        if (it == FNames.end())
            it = FNames.emplace(key, QString(FText + start, end - start)).first;
        return it->second;
    }

    QString ParseString()
    {
        ++FPos; // the opening quote
        qsizetype start = FPos;
        while (FPos < FSize && FText[FPos] != QLatin1Char('"') && FText[FPos] != QLatin1Char('\\'))
            ++FPos;
        // The length uses the position of the closing quote, and the increment then steps over it.
        // Strings without escapes end here with a single copy.
        if (Peek() == '"')
            return QString(FText + start, FPos++ - start);
        // Reached at the first backslash or at the end of the text; the part scanned so far is
        // kept and the rest is added unit by unit.
        QString out(FText + start, FPos - start);
        for (;;) {
            if (FPos >= FSize)
                Fail(QStringLiteral("'\"'"));
            QChar c = FText[FPos++];
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (FPos >= FSize)
                Fail(QStringLiteral("escape"));
            char16_t e = FText[FPos++].unicode();
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += QChar(e);
                break;
            case 'b':
                out += QChar(8);
                break;
            case 'f':
                out += QChar(12);
                break;
            case 'n':
                out += QChar(10);
                break;
            case 'r':
                out += QChar(13);
                break;
            case 't':
                out += QChar(9);
                break;
            case 'u':
                AppendUnicodeEscape(out);
                break;
            default:
                // Steps back so that the error offset names the character after the backslash.
                --FPos;
                Fail(QStringLiteral("escape"));
            }
        }
    }

    // A \u escape; a high surrogate combines with a following \u low surrogate, and a
    // surrogate without its partner becomes U+FFFD.
    void AppendUnicodeEscape(QString& out)
    {
        char16_t unit = ParseHex4();
        // The bounds test must precede the two reads, since the text may end right after the first
        // escape.
        if (QChar::isHighSurrogate(unit) && FPos + 1 < FSize && FText[FPos] == QLatin1Char('\\')
            && FText[FPos + 1] == QLatin1Char('u')) {
            qsizetype back = FPos;
            FPos += 2;
            char16_t low = ParseHex4();
            if (QChar::isLowSurrogate(low)) {
                out += QChar(unit);
                out += QChar(low);
                return;
            }
            FPos = back;
        }
        out += QChar::isSurrogate(unit) ? QChar(QChar::ReplacementCharacter) : QChar(unit);
    }

    const QChar* FText;
    qsizetype FSize;
    qsizetype FPos = 0;
    // Lives as long as one parse. The first sight of a name creates its QString; later ones return
    // a copy that shares its data.
    std::unordered_map<std::u16string_view, QString> FNames;
};

std::unique_ptr<RefJSON> RefJSON::Parse(const QString& aJSON)
{
    return RefParser(aJSON).ParseDocument();
}

// Also gives the node a value text, so that IsNull is false for an object even when it has no
// members.
void RefJSON::MakeObject()
{
    FIsList = false;
    FItems = std::make_unique<RefItems>();
    SetValue(QStringLiteral("{JSON_OBJECT}"));
}

void RefJSON::MakeList()
{
    FIsList = true;
    FListItems = std::make_unique<RefListItems>();
    SetValue(QStringLiteral("{JSON_LIST}"));
}

// ---- Conversions ----

namespace {

[[noreturn]] void refCannotConvert(bool isNull, const char* type)
{
    throw EJSONConvertError(
        QStringLiteral("Could not convert variant of type (%1) into type (%2)")
            .arg(isNull ? QStringLiteral("Null") : QStringLiteral("String"), QLatin1String(type)));
}

bool refToInt64(const QString& text, qint64& value)
{
    // The integer reader goes first to keep all digits: through double, 9007199254740993 would
    // become 9007199254740992.
    if (platform::TryTextToInt64(text, value))
        return true;
    double d = 0;
    if (!platform::TryTextToFloat(text, d) || !std::isfinite(d))
        return false;
    // Other number texts are rounded to an integer; in the default rounding mode halves go to the
    // even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    d = std::nearbyint(d);
    // The bounds are -2^63, which fits, and 2^63, which does not, hence the uneven comparisons.
    // They must hold before the cast, which is undefined outside the range.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    value = qint64(d);
    return true;
}

} // namespace

QString RefJSON::AsString() const
{
    return FIsNull ? QString() : FValue;
}

qint64 RefJSON::AsInt64() const
{
    qint64 value = 0;
    if (FIsNull || !refToInt64(FValue, value))
        refCannotConvert(FIsNull, "Int64");
    return value;
}

// Converts through 64 bits and then checks the int range, so 3000000000 raises an error instead of
// wrapping.
int RefJSON::AsInteger() const
{
    qint64 value = 0;
    if (FIsNull || !refToInt64(FValue, value) || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        refCannotConvert(FIsNull, "Integer");
    return int(value);
}

double RefJSON::AsFloat() const
{
    double value = 0;
    if (FIsNull || !platform::TryTextToFloat(FValue, value) || !std::isfinite(value))
        refCannotConvert(FIsNull, "Double");
    return value;
}

// A null node has the text '', matches neither word and raises an error at the FIsNull test.
bool RefJSON::AsBoolean() const
{
    QString text = AsString();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    double number = 0;
    if (FIsNull || !platform::TryTextToFloat(text, number))
        refCannotConvert(FIsNull, "Boolean");
    return number != 0;
}

// The length of the text alone picks the format: 10 characters are read as a date, 8 as a time,
// others as ISO 8601. A null node gives '', which yields an invalid date-time and so an error.
QDateTime RefJSON::AsDateTime() const
{
    const QString text = AsString();
    QDateTime result;
    if (text.size() == 10)
        result = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    else if (text.size() == 8)
        result = QDateTime(QDate(1899, 12, 30), QTime::fromString(text, QStringLiteral("HH:mm:ss")));
    else
        result = QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime();
    if (!result.isValid())
        refCannotConvert(FIsNull, "Date");
    return result;
}

QStringList RefJSON::AsStrings() const
{
    QStringList strings;
    for (const auto& element : *this)
        strings << element->AsString();
    return strings;
}

// ---- Lookups ----

RefJSON* RefJSON::JSONByName(const QString& aName) const
{
    return FItems ? FItems->Find(aName) : nullptr;
}

RefJSON* RefJSON::JSONByPath(const QStringList& aNames) const
{
    // Lookups are const but hand out nodes that can be changed, hence the cast. An empty list of
    // names returns this node.
    RefJSON* node = const_cast<RefJSON*>(this);
    for (const QString& name : aNames) {
        if (!node->FItems)
            return node;
        node = node->FItems->Find(name);
        if (!node)
            return nullptr;
    }
    return node;
}

const RefJSON* RefJSON::ValuedMember(const QString& aName) const
{
    const RefJSON* member = JSONByName(aName);
    return member && !member->FIsNull ? member : nullptr;
}

// Only a missing or null member gives the default. One that is present but does not convert raises
// an error in the typed forms below.
QString RefJSON::GetAsStringDef(const QString& aName, const QString& aDefValue) const
{
    const RefJSON* m = ValuedMember(aName);
    return m ? m->AsString() : aDefValue;
}

int RefJSON::GetAsIntegerDef(const QString& aName, int aDefValue) const
{
    const RefJSON* m = ValuedMember(aName);
    return m ? m->AsInteger() : aDefValue;
}

qint64 RefJSON::GetAsInt64Def(const QString& aName, int aDefValue) const
{
    const RefJSON* m = ValuedMember(aName);
    return m ? m->AsInt64() : aDefValue;
}

double RefJSON::GetAsFloatDef(const QString& aName, double aDefValue) const
{
    const RefJSON* m = ValuedMember(aName);
    return m ? m->AsFloat() : aDefValue;
}

bool RefJSON::GetAsBooleanDef(const QString& aName, bool aDefValue) const
{
    const RefJSON* m = ValuedMember(aName);
    return m ? m->AsBoolean() : aDefValue;
}

bool RefJSON::TryGetAsString(const QString& aName, QString& aValue) const
{
    // Cleared first, so the old content is gone even when false is returned.
    aValue.clear();
    const RefJSON* member = JSONByName(aName);
    if (member)
        aValue = member->AsString();
    return member != nullptr;
}

bool RefJSON::TryGetAsInteger(const QString& aName, int& aValue) const
{
    const RefJSON* m = ValuedMember(aName);
    // The assignment follows a successful conversion, so `aValue` also keeps its content when
    // AsInteger raises an error.
    if (m)
        aValue = m->AsInteger();
    return m != nullptr;
}

bool RefJSON::TryGetAsInt64(const QString& aName, qint64& aValue) const
{
    const RefJSON* m = ValuedMember(aName);
    if (m)
        aValue = m->AsInt64();
    return m != nullptr;
}

bool RefJSON::TryGetAsFloat(const QString& aName, double& aValue) const
{
    const RefJSON* m = ValuedMember(aName);
    if (m)
        aValue = m->AsFloat();
    return m != nullptr;
}

bool RefJSON::TryGetAsBoolean(const QString& aName, bool& aValue) const
{
    const RefJSON* m = ValuedMember(aName);
    if (m)
        aValue = m->AsBoolean();
    return m != nullptr;
}

// Unlike GetAsStringDef, a null member counts as present here and gives '' instead of the default.
QString RefJSON::AsStringDef(const QString& aName, const QString& aDefValue) const
{
    QString value;
    return TryGetAsString(aName, value) ? value : aDefValue;
}

int RefJSON::AsIntegerDef(const QString& aName, int aDefValue) const
{
    // The by-value parameter serves as default and as result: it is overwritten only when a value
    // was found.
    TryGetAsInteger(aName, aDefValue);
    return aDefValue;
}

qint64 RefJSON::AsInt64Def(const QString& aName, qint64 aDefValue) const
{
    TryGetAsInt64(aName, aDefValue);
    return aDefValue;
}

double RefJSON::AsFloatDef(const QString& aName, double aDefValue) const
{
    TryGetAsFloat(aName, aDefValue);
    return aDefValue;
}

bool RefJSON::AsBooleanDef(const QString& aName, bool aDefValue) const
{
    TryGetAsBoolean(aName, aDefValue);
    return aDefValue;
}

RefJSON& RefJSON::GetJSONByNameOrIndex(const QVariant& aData) const
{
    switch (aData.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::UChar: {
        // Widening to a signed 64-bit number keeps a negative index negative, so it is caught
        // before the cast to size_t.
        qint64 index = aData.toLongLong();
        if (!FListItems || index < 0 || index >= qint64(FListItems->size()))
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown index: %1").arg(index));
        return *(*FListItems)[size_t(index)];
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::UShort:
    case QMetaType::UInt: {
        // Unsigned 16 and 32-bit numbers are names, not indexes: 5 looks up the member "5".
        QString name = aData.toString();
        RefJSON* member = JSONByName(name);
        if (!member)
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown field: %1").arg(name));
        return *member;
    }
    default:
        break;
    }
    // Names the type for the message; types not listed leave the name empty, which gives "Unknown
    // field variant type: .".
    QString kind;
    switch (aData.typeId()) {
    case QMetaType::UnknownType:
        kind = QStringLiteral("varEmpty");
        break;
    case QMetaType::Nullptr:
        kind = QStringLiteral("varNull");
        break;
    case QMetaType::Float:
        kind = QStringLiteral("varSingle");
        break;
    case QMetaType::Double:
        kind = QStringLiteral("varDouble");
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        kind = QStringLiteral("varDate");
        break;
    case QMetaType::Bool:
        kind = QStringLiteral("varBoolean");
        break;
    default:
        break;
    }
    throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown field variant type: %1.").arg(kind));
}

RefListItems::const_iterator RefJSON::begin() const
{
    // Must choose its container by the same test as end(), or a loop would compare iterators of
    // two vectors.
    return FListItems ? FListItems->cbegin() : refNoElements().cbegin();
}

RefListItems::const_iterator RefJSON::end() const
{
    return FListItems ? FListItems->cend() : refNoElements().cend();
}

} // namespace jsonref
