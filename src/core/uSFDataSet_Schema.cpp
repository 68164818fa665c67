// Declaring a file-backed dataset from a schema text: the text is read into plain records and
// checked as a whole before any class is made, so a faulty schema never reaches a dataset.
#include "uSFDataSet_Schema.h"

#include "json.h"
#include "uSCommDef_Text.h"
#include "uSFDataSet_FormatClassDefs.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace {

// Every fault found here ends in this overload, which throws ESchemaError and does not return.
// Callers rely on that: code after a failed check uses the value without testing it again.
[[noreturn]] void Fail(const QString& where, const QString& problem)
{
    throw ESchemaError(QStringLiteral("Schema: ") + where + QStringLiteral(": ") + problem);
}

// Where a fault lies: an object of the text, or a field of a class ("Class.Field"). Its text is
// made only when a fault is raised; it views the names it is made from.
class TSchemaPlace {
public:
    // Not explicit on purpose of use: readers that have just a QString pass it where a place is
    // expected. The string must outlive the place, since nothing is copied.
    TSchemaPlace(const QString& owner)
        : FOwner(owner)
    {
    }
    // Both names are viewed, not copied, so the strings behind them must stay alive and unchanged
    // while the place is in use.
    TSchemaPlace(QStringView owner, QStringView field)
        : FOwner(owner)
        , FField(field)
        , FHasField(true)
    {
    }
    QString Text() const
    {
        // Owner "Order" with field "Id" gives "Order.Id"; without a field it gives "Order".
        return FHasField ? FOwner.toString() + u'.' + FField.toString() : FOwner.toString();
    }

private:
    QStringView FOwner;
    QStringView FField;
    // Kept apart from FField being empty: a field with an empty name still prints the dot
    // ("Order."), which shows that a field is at fault and not its class.
    bool FHasField = false;
};

// Builds the text of the place and hands it to the QString overload, so both kinds of place give
// messages of the same form.
[[noreturn]] void Fail(const TSchemaPlace& where, const QString& problem)
{
    Fail(where.Text(), problem);
}

// A hash of a name that ignores the letter case of ASCII letters: equal for two definition names
// that differ only in case (such names are ASCII).
size_t FoldedNameHash(QStringView name)
{
    uint64_t hash = 14695981039346656037ull;
    for (const QChar c : name) {
        char16_t unit = c.unicode();
        // Folding stops at A to Z. Other letters keep their case here although a case-insensitive
        // compare may treat them as equal, so the hash can rule out a match between ASCII names
        // only.
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit - u'A' + u'a');
        hash = (hash ^ unit) * 1099511628211ull;
    }
    // Where size_t has 32 bits the upper half is dropped. That only makes equal hashes likelier,
    // and the users of the hash compare the names themselves before they report a match.
    return size_t(hash);
}

// Pairs the word a schema uses for a type with the field type it selects.
struct TTypeName {
    const char* Name;
    TSFieldType Type;
};
// ReadField compares these words exactly, letter case included, so "Integer" is refused. A type
// without a row here cannot be declared from a schema.
constexpr TTypeName kTypeNames[] = {
    {"float", sftFloat},
    {"byte", sftByte},
    {"boolean", sftBoolean},
    {"word", sftWORD},
    {"smallint", sftSmallInt},
    {"integer", sftInteger},
    {"dword", sftDWORD},
    {"int64", sftInt64},
    {"string", sftShortString},
    {"blob", sftBlob},
    {"aggregate", sftAggField},
};

// The members of an object node matched in one pass against the names its kind of object may
// have (in the order of that list); a member that is not among them raises, as a misspelt
// attribute would otherwise be dropped without a word.
class TSchemaMembers {
public:
    // Must be at least the length of the longest name list. kFieldMembers has 20 names and fills
    // it, so one more field member needs a larger value here; the static_assert below stops the
    // build otherwise.
    static constexpr size_t MaxKnown = 20;

    // N is taken from the array passed in. The object keeps a pointer to that array and to nodes
    // of the tree, so both must outlive it.
    template <size_t N>
    TSchemaMembers(const TJSON& node, const TSchemaPlace& where, const QStringView (&known)[N])
        : FKnown(known)
    {
        static_assert(N <= MaxKnown);
        const TJSONItems* items = node.Items();
        if (!items)
            Fail(where, QStringLiteral("an object is expected"));
        for (int i = 0; i < items->Count(); ++i) {
            const QString& name = items->Name(i);
            size_t k = 0;
            // Exact, case-sensitive search; k ends as the position in the list, or as N when the
            // name is unknown.
            while (k < N && name != known[k])
                ++k;
            if (k == N)
                Fail(where, QStringLiteral("unknown member \"") + name + u'"');
            // The slot is the position in the known list, not in the text, so members may be
            // written in any order. If a name occurs twice among the items, the later one stays.
            FFound[k] = items->Node(i);
        }
    }

    // The member of the known name `k`; null when absent.
    const TJSON* operator[](size_t k) const { return FFound[k]; }
    QString Name(size_t k) const { return FKnown[k].toString(); }

private:
    const QStringView* FKnown;
    // Starts as all nulls, which is how an absent member is told from a present one. The nodes are
    // borrowed from the parsed tree.
    std::array<const TJSON*, MaxKnown> FFound {};
};

// The members of a field, a class, the dataset and the text.
enum : size_t {
    fmName,
    fmCaption,
    fmType,
    fmLength,
    fmAggClass,
    fmOption,
    fmLookup,
    fmLookupKey,
    fmCalcSender,
    fmNotifySender,
    fmCalcReceiver,
    fmRefCalcExpr,
    fmCalcTag,
    fmSetAtStart,
    fmDefault,
    fmModuleId,
    fmCheckBox,
    fmCheckBoxSetByHandler,
    fmCalcByHandler,
    fmAddition,
};
// Must stay in the order of the fm constants, since the position of a name is its index in
// TSchemaMembers. Swapping two names would read one member as another without any error from the
// compiler.
constexpr QStringView kFieldMembers[]
    = {u"name", u"caption", u"type", u"length", u"aggClass", u"option", u"lookup", u"lookupKey",
        u"calcSender", u"notifySender", u"calcReceiver", u"refCalcExpr", u"calcTag", u"setAtStart",
        u"default", u"moduleId", u"checkBox", u"checkBoxSetByHandler", u"calcByHandler", u"addition"};
enum : size_t {
    // These constants start at 0 again, so cmName and fmName are equal. Using one group with the
    // members of another compiles but reads the wrong member.
    cmName,
    cmCaption,
    cmRecordSize,
    cmKey,
    cmSort,
    cmAutoFilter,
    cmClassType,
    cmCalcRoot,
    cmSkipLog,
    cmGlobalChildrenOrderNo,
    cmChunkCapacity,
    cmFields,
};
// Same order as the cm constants above; a new member goes to the same place in both.
constexpr QStringView kClassMembers[] = {u"name", u"caption", u"recordSize", u"key", u"sort", u"autoFilter",
    u"classType", u"calcRoot", u"skipLog", u"globalChildrenOrderNo", u"chunkCapacity", u"fields"};
enum : size_t {
    dmName,
    dmTag,
    dmId,
    dmOptions,
    dmFieldHashSize,
    dmViewZoomRatio,
    dmDefaultAggClass,
};
// Same order as the dm constants.
constexpr QStringView kDataSetMembers[]
    = {u"name", u"tag", u"id", u"options", u"fieldHashSize", u"viewZoomRatio", u"defaultAggClass"};
enum : size_t {
    rmFormat,
    rmDataSet,
    rmClasses,
};
// Same order as the rm constants.
constexpr QStringView kTextMembers[] = {u"format", u"dataSet", u"classes"};

// Absent and "" both come back as an empty text, so a caller that needs a value has to test for
// empty itself. A member of another kind raises.
QString Text(const TSchemaMembers& members, size_t k, const TSchemaPlace& where)
{
    const TJSON* member = members[k];
    if (!member)
        return {};
    if (!member->IsString())
        Fail(where, members.Name(k) + QStringLiteral(" must be a text"));
    return member->AsString();
}

// Absent means false. Numbers are not taken as flags, so 1 raises instead of reading as true.
bool Flag(const TSchemaMembers& members, size_t k, const TSchemaPlace& where)
{
    const TJSON* member = members[k];
    if (!member)
        return false;
    if (!member->IsBoolean())
        Fail(where, members.Name(k) + QStringLiteral(" must be true or false"));
    return member->AsBoolean();
}

// A whole number in [low, high]; `def` when absent.
int64_t Number(const TSchemaMembers& members, size_t k, const TSchemaPlace& where, int64_t low, int64_t high,
    int64_t def)
{
    const TJSON* member = members[k];
    // The fallback skips the range check below. Callers use this to spot a missing member:
    // recordSize passes -1 with a range that starts at 0.
    if (!member)
        return def;
    int64_t value = 0;
    try {
        // Nodes that are no number are refused before the conversion is tried. Throwing the
        // converter's own exception sends them through the handler below, so they get the same
        // message as a failed conversion.
        if (member->IsString() || member->IsBoolean() || member->Items() || member->ListItems())
            throw EJSONConvertError(QString());
        value = member->AsInt64();
    } catch (const EJSONConvertError&) {
        Fail(where, members.Name(k) + QStringLiteral(" must be a whole number"));
    }
    // Checked on the full 64 bits, before callers narrow the result to types such as uint16_t or
    // int8_t; a cast there could otherwise turn a large number into an acceptable one.
    if (value < low || value > high)
        Fail(where, members.Name(k) + QStringLiteral(" is out of range: ") + QString::number(value));
    return value;
}

// The default of a field of `type` as the value a new row gets.
TSVariant DefaultOf(const TJSON& node, TSFieldType type, const TSchemaPlace& where)
{
    // Raises on each call, so the statements after a bad() below run only for values that passed.
    const auto bad = [&] { Fail(where, QStringLiteral("the default does not fit the field's type")); };
    try {
        switch (type) {
        case sftBoolean:
            // Besides true and false the numbers 0 and 1 are accepted; 2 or "true" in quotes
            // raises.
            if (!node.IsBoolean() && (node.IsString() || node.AsInteger() < 0 || node.AsInteger() > 1))
                bad();
            return TSVariant(node.AsBoolean());
        case sftFloat:
            if (node.IsString() || node.IsBoolean())
                bad();
            return TSVariant(node.AsFloat());
        case sftShortString:
            if (!node.IsString())
                bad();
            return TSVariant(node.AsString());
        case sftByte:
        case sftWORD:
        case sftSmallInt:
        case sftInteger:
        case sftDWORD:
        case sftInt64: {
            if (node.IsString() || node.IsBoolean())
                bad();
            const int64_t value = node.AsInt64();
            // The value must fit the field's own range, so 256 is refused for a byte, -1 for a
            // word and 40000 for a smallint, though all three are valid integers in the text.
            const bool fits = (type == sftByte && value >= 0 && value <= 0xFF)
                || (type == sftWORD && value >= 0 && value <= 0xFFFF)
                || (type == sftSmallInt && value >= -0x8000 && value <= 0x7FFF)
                || (type == sftInteger && value >= INT32_MIN && value <= INT32_MAX)
                || (type == sftDWORD && value >= 0 && value <= UINT32_MAX) || type == sftInt64;
            if (!fits)
                bad();
            // An int64 field keeps its 64-bit value; the narrower whole-number types are all
            // handed over as int.
            return type == sftInt64 ? TSVariant(value) : TSVariant(int(value));
        }
        default:
            bad();
        }
    } catch (const EJSONConvertError&) {
        bad();
    }
    // Not reached, as each path above returns or raises; it gives the function a return value on
    // its last line.
    return {};
}

// Reads one field and checks what can be judged from the field alone. References to other fields
// and classes are left to CheckSchema, because their targets may not have been read yet.
TSchemaField ReadField(const TJSON& node, const QString& className)
{
    // The name is not known yet, so a fault up to that point is reported as "Order.?".
    TSchemaPlace where(className, u"?");
    const TSchemaMembers m(node, where, kFieldMembers);
    TSchemaField f;
    // Read before the other members so that their messages can name the field. The new place views
    // f.Name, which must not change from here on.
    f.Name = Text(m, fmName, where);
    where = TSchemaPlace(className, f.Name);
    if (!IsValidDefName(f.Name))
        Fail(where, QStringLiteral("invalid field name"));
    f.Caption = Text(m, fmCaption, where);
    if (!IsValidCaption(f.Caption))
        Fail(where, QStringLiteral("the caption does not fit 64 bytes of the ANSI code page"));
    const QString type = Text(m, fmType, where);
    bool known = false;
    for (const TTypeName& t : kTypeNames)
        if (type == QLatin1String(t.Name)) {
            f.Type = t.Type;
            known = true;
        }
    // A missing type ends here as well: it reads as an empty text, which matches no row of the
    // table.
    if (!known)
        Fail(where, QStringLiteral("unknown type \"") + type + u'"');
    const bool text = f.Type == sftShortString;
    // Text fields allow 1 to SFMaxFieldLength, other types allow just 0, so "length": 4 on an
    // integer is out of range. An absent length gives 0 without a range check, which is why text
    // fields are tested again below.
    f.Length = uint16_t(Number(m, fmLength, where, text ? 1 : 0, text ? SFMaxFieldLength : 0, 0));
    if (text && f.Length == 0)
        Fail(where, QStringLiteral("a text field needs a length"));
    f.AggClass = Text(m, fmAggClass, where);
    if (!f.AggClass.isEmpty() && f.Type != sftAggField)
        Fail(where, QStringLiteral("only an aggregate has an aggregate class"));
    const QString option = Text(m, fmOption, where);
    if (option == QLatin1String("calc"))
        f.Option = rfoCalc;
    else if (option == QLatin1String("lookup"))
        f.Option = rfoLookup;
    else if (!option.isEmpty())
        Fail(where, QStringLiteral("unknown option \"") + option + u'"');
    const QString lookup = Text(m, fmLookup, where);
    f.LookupKey = Text(m, fmLookupKey, where);
    if (f.Option == rfoLookup) {
        // For "Customer.Name" the dot is at 8, giving class "Customer" and field "Name". A missing
        // dot, ".Name" and "Customer." are refused, so neither half can be empty.
        const qsizetype dot = lookup.indexOf(u'.');
        if (!lookup.isEmpty() && (dot <= 0 || dot == lookup.size() - 1))
            Fail(where, QStringLiteral("a lookup is written Class.Field"));
        // The two sides must be equal: an aggregate lookup has no "lookup" text, any other lookup
        // must have one.
        if (lookup.isEmpty() != (f.Type == sftAggField))
            Fail(where, QStringLiteral("a lookup aggregate reads no field, any other lookup one"));
        // With an empty lookup the dot is -1 and both parts stay empty. An empty LookupClass later
        // tells CheckSchema and Declare that there is no target field.
        f.LookupClass = lookup.left(dot);
        f.LookupField = dot > 0 ? lookup.mid(dot + 1) : QString();
        if (f.LookupKey.isEmpty())
            Fail(where, QStringLiteral("a lookup needs its key fields"));
    } else if (!lookup.isEmpty() || !f.LookupKey.isEmpty()) {
        Fail(where, QStringLiteral("only a lookup field has a lookup"));
    }
    f.CalcSender = Flag(m, fmCalcSender, where);
    f.NotifySender = Flag(m, fmNotifySender, where);
    f.CalcReceiver = Flag(m, fmCalcReceiver, where);
    f.RefCalcExpr = Flag(m, fmRefCalcExpr, where);
    // Declare casts such a field to TSFShortStringField, so the text type has to be ensured here.
    if (f.RefCalcExpr && (!text || f.Option == rfoLookup))
        Fail(where, QStringLiteral("only a text field that is no lookup holds an expression reference"));
    f.CalcTag = int8_t(Number(m, fmCalcTag, where, 0, 126, 0));
    f.SetAtStart = Flag(m, fmSetAtStart, where);
    // ApplySetAtStart carries over just these three settings. With none of them given, the flag
    // would have no effect.
    if (f.SetAtStart && !f.CalcSender && !f.NotifySender && f.CalcTag == 0)
        Fail(where, QStringLiteral("nothing is set at start"));
    if (const TJSON* def = m[fmDefault]) {
        // Calculated and lookup fields store nothing in the record, and DefaultOf has no
        // conversion for aggregates or blobs.
        if (f.Option != rfoData || f.Type == sftAggField || f.Type == sftBlob)
            Fail(where, QStringLiteral("only a stored field has a default"));
        f.Default = DefaultOf(*def, f.Type, where);
    }
    f.ModuleId = uint16_t(Number(m, fmModuleId, where, 0, 0xFFFF, 0));
    // true and "nonBlank" select a kind of check box, and false leaves the field as if the member
    // were absent. Numbers and other texts raise.
    if (const TJSON* box = m[fmCheckBox]) {
        if (box->IsBoolean() && box->AsBoolean())
            f.CheckBox = TSchemaCheckBox::Always;
        else if (box->IsString() && box->AsString() == QLatin1String("nonBlank"))
            f.CheckBox = TSchemaCheckBox::NonBlank;
        else if (!box->IsBoolean())
            Fail(where, QStringLiteral("checkBox is true, false or \"nonBlank\""));
    }
    f.CheckBoxSetByHandler = Flag(m, fmCheckBoxSetByHandler, where);
    if (f.CheckBoxSetByHandler && f.CheckBox == TSchemaCheckBox::None)
        Fail(where, QStringLiteral("a check-box handler needs a check box"));
    f.CalcByHandler = Flag(m, fmCalcByHandler, where);
    if (f.CalcByHandler && f.Option != rfoCalc)
        Fail(where, QStringLiteral("only a calculated field is calculated by a handler"));
    // An addition is left out of the size that CheckSchema compares with the declared recordSize.
    f.Addition = Flag(m, fmAddition, where);
    return f;
}

TSchemaClass ReadClass(const TJSON& node, int index)
{
    // Until the name is read the class goes by its position, counted from 0: the first one is
    // "class 0".
    QString where = QStringLiteral("class %1").arg(index);
    const TSchemaMembers m(node, where, kClassMembers);
    TSchemaClass c;
    c.Name = Text(m, cmName, where);
    where = c.Name;
    if (!IsValidDefName(c.Name) || IsReservedStreamName(c.Name))
        Fail(where, QStringLiteral("invalid class name"));
    c.Caption = Text(m, cmCaption, where);
    if (!IsValidCaption(c.Caption))
        Fail(where, QStringLiteral("the caption does not fit 64 bytes of the ANSI code page"));
    // -1 lies outside the allowed range, so it can only mean that the member is absent. A written
    // 0 is accepted here and still has to agree with the stored fields in CheckSchema.
    c.RecordSize = int(Number(m, cmRecordSize, where, 0, 0xFFFF, -1));
    if (c.RecordSize < 0)
        Fail(where, QStringLiteral("recordSize is missing"));
    c.KeyFields = Text(m, cmKey, where);
    c.SortFields = Text(m, cmSort, where);
    c.AutoFilterFields = Text(m, cmAutoFilter, where);
    const QString type = Text(m, cmClassType, where);
    if (type == QLatin1String("independentor"))
        c.ClassType = sfctIndependentor;
    else if (!type.isEmpty() && type != QLatin1String("general"))
        Fail(where, QStringLiteral("unknown class type \"") + type + u'"');
    c.CalcRoot = Flag(m, cmCalcRoot, where);
    c.SkipLog = Flag(m, cmSkipLog, where);
    c.GlobalChildrenOrderNo = Flag(m, cmGlobalChildrenOrderNo, where);
    // 0, written or by absence, makes Declare leave the chunk capacity of the class alone.
    c.ChunkCapacity = uint32_t(Number(m, cmChunkCapacity, where, 0, SFMaxChunkCapacity, 0));
    const TJSON* fields = m[cmFields];
    if (!fields || !fields->ListItems())
        Fail(where, QStringLiteral("fields must be a list"));
    // A field whose name (letter case ignored) an earlier one has. Names are checked ASCII first.
    std::unordered_set<size_t> hashes;
    c.Fields.reserve(fields->ListItems()->size());
    for (const TJSON* f : *fields->ListItems()) {
        c.Fields.push_back(ReadField(*f, c.Name));
        const QString& name = c.Fields.back().Name;
        // Names are compared only when a hash comes up again, so a class without repeats is read
        // without comparing each pair. "Id" and "ID" share a hash and raise; different names that
        // happen to share one pass the scan. The scan stops before the last entry, which is the
        // new field itself.
        if (!hashes.insert(FoldedNameHash(name)).second)
            for (size_t i = 0; i + 1 < c.Fields.size(); ++i)
                if (c.Fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                    Fail(c.Name + u'.' + name, QStringLiteral("duplicate field"));
    }
    return c;
}

TSchemaDataSet ReadDataSet(const TJSON& node)
{
    const QString where = QStringLiteral("dataSet");
    const TSchemaMembers m(node, where, kDataSetMembers);
    TSchemaDataSet d;
    d.Name = Text(m, dmName, where);
    d.Tag = Text(m, dmTag, where);
    d.Id = int(Number(m, dmId, where, INT32_MIN, INT32_MAX, 0));
    if (const TJSON* options = m[dmOptions]) {
        // The position found becomes the TSFDataSetOption value, so this list must follow the
        // order of that enum from 0.
        static const char* const kOptions[]
            = {"sfoUnExistsCreate", "sfoMemory", "sfoCalcSkipBlank", "sfoCreateEncrypted"};
        for (const QString& name : options->AsStrings()) {
            int found = -1;
            for (int i = 0; i < 4; ++i)
                if (name == QLatin1String(kOptions[i]))
                    found = i;
            if (found < 0)
                Fail(where, QStringLiteral("unknown option \"") + name + u'"');
            d.Options.Include(TSFDataSetOption(found));
        }
    }
    // Cast by position as well; the order must be that of TSFDataSetFiledHashSize.
    static const char* const kHashSizes[] = {"shsMini", "shsSmall", "shsMedium", "shsLarge"};
    const QString hashSize = Text(m, dmFieldHashSize, where);
    // An absent or empty size counts as known and leaves the preset value in place.
    bool known = hashSize.isEmpty();
    for (int i = 0; i < 4; ++i)
        if (hashSize == QLatin1String(kHashSizes[i])) {
            d.FiledHashSize = TSFDataSet::TSFDataSetFiledHashSize(i);
            known = true;
        }
    if (!known)
        Fail(where, QStringLiteral("unknown field hash size \"") + hashSize + u'"');
    if (const TJSON* zoom = m[dmViewZoomRatio]) {
        try {
            d.ViewZoomRatio = zoom->AsFloat();
        } catch (const EJSONConvertError&) {
            Fail(where, QStringLiteral("viewZoomRatio must be a number"));
        }
        // Written as a negated "inside" test so that a NaN, for which every comparison is false,
        // is refused too.
        if (!(d.ViewZoomRatio >= 0.1 && d.ViewZoomRatio <= 10))
            Fail(where, QStringLiteral("viewZoomRatio lies between 0.1 and 10"));
    }
    d.DefaultAggClass = Text(m, dmDefaultAggClass, where);
    return d;
}

// Every name of a ";"-separated list must be a field of `cls`.
void CheckFieldList(const TSchemaClass& cls, const QString& list, const char* what)
{
    // An empty list is allowed; whether a class needs a key at all depends on the lookups that
    // point to it.
    if (list.isEmpty())
        return;
    // A list that has text but yields no name is a fault, and is told apart from a list that was
    // left empty.
    const QStringList names = SplitFieldNames(list);
    if (names.isEmpty())
        Fail(cls.Name, QLatin1String(what) + QStringLiteral(" names no field"));
    for (const QString& name : names)
        if (cls.IndexOfField(name) < 0)
            Fail(cls.Name, QLatin1String(what) + QStringLiteral(" names no field: ") + name);
}

// The checks across classes: references to classes and fields, and the record sizes.
void CheckSchema(const TSFSchema& schema)
{
    // The pointer leads into the schema's own class list and holds while that list is unchanged,
    // as it is during these checks.
    const auto classOf = [&](const QString& name) -> const TSchemaClass* {
        const int i = schema.IndexOfClass(name);
        return i >= 0 ? &schema.Classes()[size_t(i)] : nullptr;
    };
    if (!schema.DataSet().DefaultAggClass.isEmpty() && !classOf(schema.DataSet().DefaultAggClass))
        Fail(QStringLiteral("dataSet"), QStringLiteral("no class ") + schema.DataSet().DefaultAggClass);
    for (const TSchemaClass& cls : schema.Classes()) {
        CheckFieldList(cls, cls.KeyFields, "key");
        CheckFieldList(cls, cls.SortFields, "sort");
        CheckFieldList(cls, cls.AutoFilterFields, "autoFilter");
        for (const TSchemaField& f : cls.Fields) {
            const QString where = cls.Name + u'.' + f.Name;
            if (!f.AggClass.isEmpty() && !classOf(f.AggClass))
                Fail(where, QStringLiteral("aggregate of no class: ") + f.AggClass);
            if (f.Option != rfoLookup)
                continue;
            // Key fields are looked up in the class that holds the lookup, not in its target, and
            // must be stored ones: a calculated or lookup field cannot serve as a key.
            for (const QString& key : SplitFieldNames(f.LookupKey)) {
                const int k = cls.IndexOfField(key);
                if (k < 0 || cls.Fields[size_t(k)].Option != rfoData)
                    Fail(where, QStringLiteral("lookup key names no stored field: ") + key);
            }
            // This is a lookup aggregate, which reads no field, so there is no target to check.
            if (f.LookupClass.isEmpty())
                continue;
            const TSchemaClass* target = classOf(f.LookupClass);
            if (!target)
                Fail(where, QStringLiteral("lookup of no class: ") + f.LookupClass);
            if (target->IndexOfField(f.LookupField) < 0)
                Fail(where, QStringLiteral("lookup of no field: ") + f.LookupClass + u'.' + f.LookupField);
            // The target must declare key fields, or the lookup would have nothing to match its
            // own key against.
            if (target->KeyFields.isEmpty())
                Fail(where, QStringLiteral("lookup of a class without key fields: ") + f.LookupClass);
        }
        // recordSize acts as a cross-check on the field list. If the stored fields without
        // additions come to 30 bytes and 32 are declared, a field or a length is wrong and the
        // schema is refused.
        const int size = cls.StoredSize(false);
        if (size != cls.RecordSize)
            Fail(cls.Name,
                QStringLiteral("the stored fields take %1 bytes, the record is declared with %2")
                    .arg(size)
                    .arg(cls.RecordSize));
    }
}

} // namespace

// Calculated, lookup and other fields that are not rfoData take no room in the record and count as
// 0.
uint16_t TSchemaField::StoredSize() const
{
    return Option == rfoData ? sfdb_format::FieldDataSize(uint16_t(Type), Length) : 0;
}

// Letter case is ignored. Returns -1 when no field matches, which callers must test before using
// it as an index.
int TSchemaClass::IndexOfField(const QString& name) const
{
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Pass false to get the size that must equal RecordSize, true to count the additions too.
int TSchemaClass::StoredSize(bool withAdditions) const
{
    int size = 0;
    for (const TSchemaField& f : Fields)
        if (withAdditions || !f.Addition)
            size += f.StoredSize();
    return size;
}

// Reads the text in three steps: tree, plain records, checks across classes. The schema is handed
// out only after the last check, so a fault on the way throws and leaves the caller with no
// half-read result.
std::unique_ptr<TSFSchema> TSFSchema::Parse(const QString& text)
{
    std::unique_ptr<TJSON> root;
    try {
        root = TJSON::Parse(text);
    } catch (const EJSONParseError& e) {
        // Turned into ESchemaError, so syntax faults and faults of content reach the caller as the
        // same exception type.
        Fail(QStringLiteral("text"), e.Message());
    }
    if (!root)
        Fail(QStringLiteral("text"), QStringLiteral("no object"));
    const TSchemaMembers m(*root, QStringLiteral("text"), kTextMembers);
    // A missing format falls back to 0 and gets the message below; a written 2 already fails
    // inside Number as out of range.
    if (Number(m, rmFormat, QStringLiteral("text"), 1, 1, 0) != 1)
        Fail(QStringLiteral("text"), QStringLiteral("format 1 expected"));
    auto schema = std::make_unique<TSFSchema>();
    if (const TJSON* dataSet = m[rmDataSet])
        schema->FDataSet = ReadDataSet(*dataSet);
    const TJSON* classes = m[rmClasses];
    if (!classes || !classes->ListItems())
        Fail(QStringLiteral("text"), QStringLiteral("classes must be a list"));
    // Tested before any class is read, so an oversized list is refused at once.
    if (classes->ListItems()->size() > size_t(SFMaxClassCount))
        Fail(QStringLiteral("text"), QStringLiteral("more classes than a database holds"));
    for (const TJSON* c : *classes->ListItems()) {
        TSchemaClass cls = ReadClass(*c, int(schema->FClasses.size()));
        if (schema->IndexOfClass(cls.Name) >= 0)
            Fail(cls.Name, QStringLiteral("duplicate class"));
        // The current size is the index the class is about to get, so this has to come before the
        // push_back. The name is also read here, before cls is moved from.
        schema->FClassesByName.emplace(FoldedNameHash(cls.Name), int(schema->FClasses.size()));
        schema->FClasses.push_back(std::move(cls));
    }
    // Runs after the whole list is read, because a class may refer to one that stands later in the
    // text.
    CheckSchema(*schema);
    return schema;
}

int TSFSchema::IndexOfClass(const QString& name) const
{
    // Class names are ASCII, so an ASCII name matches only names of its hash; any other name is
    // compared with each class (letter case is then ignored as Unicode folds it).
    const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Keeps the smallest matching index whatever order the entries come in, so the result is
        // the same as that of the front-to-back scan below.
        int found = -1;
        const auto [first, last] = FClassesByName.equal_range(FoldedNameHash(name));
        for (auto it = first; it != last; ++it)
            if ((found < 0 || it->second < found)
                && FClasses[size_t(it->second)].Name.compare(name, Qt::CaseInsensitive) == 0)
                found = it->second;
        return found;
    }
    // Needed since Unicode folding can match a non-ASCII name to an ASCII one: the Kelvin sign
    // (U+212A) equals "k" here, yet their hashes differ.
    for (size_t i = 0; i < FClasses.size(); ++i)
        if (FClasses[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TSFSchema::FieldCount() const
{
    int count = 0;
    for (const TSchemaClass& c : FClasses)
        count += int(c.Fields.size());
    return count;
}

// Expects a schema that passed Parse: results of IndexOfClass are used as indexes without a test
// for -1. All classes are made first, then all fields, then the settings of the dataset. Fields
// marked SetAtStart are finished by ApplySetAtStart.
void TSFSchema::Declare(TSFDataSet& ds) const
{
    // Named first: renaming a dataset renames every class and field component again.
    if (!FDataSet.Name.isEmpty())
        ds.SetName(FDataSet.Name);
    ds.BeginDefinition();
    // Runs parallel to FClasses: made[i] is the class built from FClasses[i], so an index from
    // IndexOfClass fits both.
    std::vector<TSFClass*> made;
    made.reserve(FClasses.size());
    for (const TSchemaClass& c : FClasses) {
        TSFClass* cls = TSFClass::CreateNew(&ds, c.Name, c.Caption);
        cls->SetKeyFields(c.KeyFields);
        cls->SetSortFields(c.SortFields);
        cls->SetAutoFilterFields(c.AutoFilterFields);
        cls->SetSFClassType(c.ClassType);
        cls->IsCalcRoot = c.CalcRoot;
        cls->SkipLog = c.SkipLog;
        cls->SetGlobalChildrenOrderNo(c.GlobalChildrenOrderNo);
        cls->SetInheritCanEdit(false);
        if (c.ChunkCapacity)
            cls->SetChunkCapacity(c.ChunkCapacity);
        made.push_back(cls);
    }
    // A second pass, because a field may aggregate a class further down the list: a field of class
    // 0 can refer to made[2], which exists by now.
    for (size_t i = 0; i < FClasses.size(); ++i)
        for (const TSchemaField& f : FClasses[i].Fields) {
            TSFRowField* field
                = TSFRowField::CreateNew(made[i], f.Type, f.Option, f.Name, f.Caption, f.Length);
            // A definition being built takes no edit limit from its length by itself.
            if (f.Length > 0)
                field->SetEditLimit(f.Length);
            if (!f.AggClass.isEmpty())
                field->SetFieldAggClass(made[size_t(IndexOfClass(f.AggClass))]);
            if (f.Option == rfoLookup) {
                field->SetLookupKeyFields(f.LookupKey);
                if (!f.LookupClass.isEmpty())
                    field->SetLookupResultFields(f.LookupClass + u'.' + f.LookupField);
            }
            // For a SetAtStart field these three are held back here and set by ApplySetAtStart.
            if (!f.SetAtStart) {
                field->SetIsCalcSender(f.CalcSender);
                field->SetIsNotifySender(f.NotifySender);
                field->SetCalcTag(f.CalcTag);
            }
            field->SetIsCalcReceiver(f.CalcReceiver);
            if (f.RefCalcExpr)
                static_cast<TSFShortStringField*>(field)->SetIsRefCalcExpr(true);
            if (!f.Default.IsEmpty())
                field->SetDefaultValue(f.Default);
            field->SetModuleId(f.ModuleId);
            // A field tied to a module other than 0 starts inactive.
            field->SetActive(f.ModuleId == 0);
            if (f.CheckBox != TSchemaCheckBox::None)
                field->CheckBoxItems().Add();
        }
    ds.EndDefinition();
    ds.Id = FDataSet.Id;
    // Options are only added; one that the dataset already has stays even if the schema does not
    // list it.
    for (int o = sfoUnExistsCreate; o <= sfoCreateEncrypted; ++o)
        if (FDataSet.Options.Has(TSFDataSetOption(o)))
            ds.Options.Include(TSFDataSetOption(o));
    ds.FiledHashSize = FDataSet.FiledHashSize;
    ds.SetViewZoomRatio(FDataSet.ViewZoomRatio);
    if (!FDataSet.DefaultAggClass.isEmpty())
        ds.SetDefaultAggFieldClass(made[size_t(IndexOfClass(FDataSet.DefaultAggClass))]);
}

// Second half of Declare, for the settings held back there; call it once the dataset has its
// classes. Fields are found by name, as Declare keeps no pointers, and a class or field that is
// not in the dataset is passed over without an error.
void TSFSchema::ApplySetAtStart(TSFDataSet& ds) const
{
    for (const TSchemaClass& c : FClasses)
        for (const TSchemaField& f : c.Fields) {
            if (!f.SetAtStart)
                continue;
            auto* cls = static_cast<TSFClass*>(ds.GetSClassByName(c.Name));
            TSFRowField* field = cls ? cls->GetFieldByName(f.Name) : nullptr;
            if (!field)
                continue;
            field->SetIsCalcSender(f.CalcSender);
            field->SetIsNotifySender(f.NotifySender);
            field->SetCalcTag(f.CalcTag);
        }
}
