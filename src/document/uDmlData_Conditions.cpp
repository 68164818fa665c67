// The dictionary's rules that make fields depend on each other: conditions, enumerations chosen
// by conditions, hidden/required/not-applicable items, derived values and their hints.
#include "uCommaText.h"
#include "uDmlData.h"
#include "uNumberText.h"

namespace {

QString Text(const pugi::xml_node& node, const char* name)
{
    // A missing node or attribute reads as an empty string in pugixml, so callers can chain
    // lookups without checks but cannot tell a missing attribute from an empty one here.
    return QString::fromUtf8(node.attribute(name).value());
}

bool HasElementChild(const pugi::xml_node& node)
{
    // Text and comment nodes are passed over, so an element holding only text or a comment still
    // counts as a leaf.
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element)
            return true;
    return false;
}

// A condition element without child conditions that names a field is a leaf by itself.
bool IsOwnLeaf(const pugi::xml_node& node)
{
    // empty() on a pugixml attribute means the attribute is absent. An element written with 域代码=""
    // is therefore still a leaf, which is why FindHideActionCodes tests the code text again.
    return !HasElementChild(node) && !node.attribute("域代码").empty();
}

bool LeafHolds(const pugi::xml_node& leaf, const TCodeValueFinder& finder)
{
    const QString expected = Text(leaf, "域值");
    // Without a finder the current value is empty: a leaf expecting an empty value then holds, and
    // so does 不等于 with a non-empty 域值.
    const QString current = finder ? finder(Text(leaf, "域代码")) : QString();
    const QString relation = Text(leaf, "匹配关系");
    if (relation == u"不等于")
        return expected.compare(current, Qt::CaseInsensitive) != 0;
    // An empty string is contained in every string, so an empty 域值 is ruled out first; otherwise
    // 包含 would hold for any value. 不包含 below is the exact negation. Both are case-sensitive,
    // unlike the equality tests.
    if (relation == u"包含")
        return !expected.isEmpty() && current.contains(expected);
    if (relation == u"不包含")
        return expected.isEmpty() || !current.contains(expected);
    // A missing relation, or one not listed above, falls through to equality ignoring case.
    return expected.compare(current, Qt::CaseInsensitive) == 0;
}

// A date or a date-time; a plain date counts as its midnight.
bool ReadDateTime(const QString& text, QDateTime& value)
{
    // The fuller form is tried first; only text that is not a date-time is read as a plain date.
    if (TryParseIsoDateTime(text, value))
        return true;
    QDate date;
    if (!TryParseIsoDate(text, date))
        return false;
    value = date.startOfDay();
    return true;
}

bool ReadInt(const QString& text, qint64& value)
{
    bool ok = false;
    // The number is parsed as 32 bits but kept in 64, so the sum of base and offset in IntTarget
    // cannot overflow. On failure the caller's value stays as it was.
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// A relation reads "关联域代码" R, the current value B of R and the offset "关联域运算" P.
struct TRelation {
    QString Code;
    // Empty when R has no value. UpdateValue and HintOf deal with an empty base or offset
    // themselves, before any target is computed.
    QString Base;
    // Kept as text because its reading depends on the data type: whole days for dates, an integer
    // for int, a template number for decimal.
    QString Offset;
};

// Whether `value` lies on the wrong side of `target`: the sign of the offset tells the side,
// a positive offset asks for at least the target, any other for at most it.
template <typename T> bool BreaksBound(const T& value, const T& target, bool positiveOffset)
{
    // A value equal to the target keeps the bound on either side. With base 10 and offset 5 the
    // target is 15, so 14 breaks it and 15 or 20 does not; with offset -5 the target is 5, so 6
    // breaks it and 5 or 3 does not. Offset 0 asks for at most the base.
    return positiveOffset ? value < target : target < value;
}

bool DateTarget(const TRelation& r, QDateTime& target, qint64& days)
{
    QDateTime base;
    // The offset must be a whole number of days. `days` may already be filled when the base proves
    // unreadable, so callers use the outputs only on true.
    if (!ReadInt(r.Offset, days) || !ReadDateTime(r.Base, base))
        return false;
    target = base.addDays(days);
    return true;
}

bool IntTarget(const TRelation& r, qint64& target, qint64& offset)
{
    qint64 base = 0;
    if (!ReadInt(r.Offset, offset) || !ReadInt(r.Base, base))
        return false;
    // The offset is handed back beside the target because BreaksBound needs its sign, which the
    // sum no longer shows.
    target = base + offset;
    return true;
}

bool FloatTarget(const TRelation& r, double& target, double& offset)
{
    double base = 0;
    if (!TryParseTemplateNumber(r.Offset, offset) || !TryParseTemplateNumber(r.Base, base))
        return false;
    // Compared as the text it is written as, so that 0.1 + 0.2 is 0.3.
    return TryParseTemplateNumber(platform::FloatToText(base + offset), target);
}

// The hint condition of a relation for `value`; the data type is "数据类型" as written.
bool RelationBroken(const QString& type, const TRelation& r, const QString& value)
{
    // Unreadable input is treated differently by type. For dates an unreadable base or offset
    // counts as broken and an unreadable value does not; for int and decimal it is the other way
    // round. Keep this in mind before merging the branches.
    if (type.compare(u"DateTime", Qt::CaseInsensitive) == 0
        || type.compare(u"Date", Qt::CaseInsensitive) == 0) {
        QDateTime target;
        qint64 days = 0;
        if (!DateTarget(r, target, days))
            return true;
        QDateTime current;
        return ReadDateTime(value, current) && BreaksBound(current, target, days > 0);
    }
    if (type.compare(u"int", Qt::CaseInsensitive) == 0) {
        qint64 target = 0, offset = 0, current = 0;
        if (!IntTarget(r, target, offset))
            return false;
        // The value is tested for readability first, so an empty or non-numeric entry is broken
        // whatever the target is.
        return !ReadInt(value, current) || BreaksBound(current, target, offset > 0);
    }
    if (type.compare(u"decimal", Qt::CaseInsensitive) == 0) {
        double target = 0, offset = 0, current = 0;
        if (!FloatTarget(r, target, offset))
            return false;
        return !TryParseTemplateNumber(value, current) || BreaksBound(current, target, offset > 0);
    }
    // Relations on other data types, such as plain text, are not checked and so give no hint.
    return false;
}

// The derived value of a plain relation; false keeps `value`.
bool DeriveByRelation(const QString& type, const TRelation& r, QString& value)
{
    // Each branch works alike: compute the target, keep a readable value that respects the bound,
    // otherwise write the target. With base 10 and offset 5, the value 20 stays, while 12, an
    // empty value or "abc" becomes 15.
    if (type.compare(u"DateTime", Qt::CaseInsensitive) == 0
        || type.compare(u"Date", Qt::CaseInsensitive) == 0) {
        QDateTime target;
        qint64 days = 0;
        if (!DateTarget(r, target, days))
            return false;
        QDateTime current;
        // A date the user moved further out in the permitted direction survives a change of the
        // base; only a date past the bound or unreadable text is replaced.
        if (ReadDateTime(value, current) && !BreaksBound(current, target, days > 0))
            return false;
        // The derived value takes the form of the item's own type, whatever the old value held.
        const bool withTime = type.compare(u"DateTime", Qt::CaseInsensitive) == 0;
        value = withTime ? FormatIsoDateTime(false, target) : FormatIsoDate(target.date());
        return true;
    }
    if (type.compare(u"int", Qt::CaseInsensitive) == 0) {
        qint64 target = 0, offset = 0, current = 0;
        if (!IntTarget(r, target, offset))
            return false;
        if (ReadInt(value, current) && !BreaksBound(current, target, offset > 0))
            return false;
        value = QString::number(target);
        return true;
    }
    if (type.compare(u"decimal", Qt::CaseInsensitive) == 0) {
        double target = 0, offset = 0, current = 0;
        if (!FloatTarget(r, target, offset))
            return false;
        if (TryParseTemplateNumber(value, current) && !BreaksBound(current, target, offset > 0))
            return false;
        // Written with the same formatter FloatTarget used for rounding, so the stored text reads
        // back as the target that was compared.
        value = platform::FloatToText(target);
        return true;
    }
    return false;
}

// Codes written in brackets: each "[" with a "]" at least two characters further on.
QStringList BracketedCodes(const QString& text)
{
    QStringList codes;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'[', from);
        if (open < 0)
            break;
        // Searching from open + 2 guarantees at least one character between the brackets.
        // "[A]-[B]" gives A and B, "[]" gives nothing, and "[]A]" gives "]A".
        const qsizetype close = text.indexOf(u']', open + 2);
        if (close < 0)
            break;
        codes << text.mid(open + 1, close - open - 1);
        // The scan resumes after the closing bracket, so matches cannot overlap; an opening
        // bracket left without a partner ends the scan.
        from = close + 1;
    }
    return codes;
}

// Whether any descendant leaf of the default table's entries names `code`.
bool DefaultTableReads(const pugi::xml_node& table, const QString& code)
{
    for (const pugi::xml_node& entry : table.children()) {
        bool found = false;
        // The walk stops as soon as the predicate returns true, so `found` stays true only for a
        // hit; on any other node it is overwritten with false.
        entry.find_node([&](const pugi::xml_node& n) {
            found = n.type() == pugi::node_element && !HasElementChild(n)
                && Text(n, "域代码").compare(code, Qt::CaseInsensitive) == 0;
            return found;
        });
        if (found)
            return true;
    }
    return false;
}

bool DeriveByDefaultTable(const pugi::xml_node& table, const TCodeValueFinder& finder, QString& value)
{
    // The settings 拼接 and 拼接符 are siblings of the entries. The loop below passes over them because
    // they have no 值 child.
    const bool join = QString::fromUtf8(table.child("拼接").text().get()) == u"是";
    const pugi::xml_node joinText = table.child("拼接符");
    // Only a missing 拼接符 element gives the comma. An element that is present but empty joins the
    // texts with nothing between them.
    const QString separator = joinText ? QString::fromUtf8(joinText.text().get()) : QStringLiteral(",");
    bool matched = false;
    for (const pugi::xml_node& entry : table.children()) {
        if (entry.type() != pugi::node_element)
            continue;
        const pugi::xml_node valueNode = entry.child("值");
        if (!valueNode || !TDmlData::CheckConditions(entry, finder))
            continue;
        const QString text = QString::fromUtf8(valueNode.text().get());
        // The first matching entry replaces the incoming value and later ones are appended. With
        // joining on and two matches "A" and "B" the result is "A,B"; if nothing matches, the old
        // value is left alone and false is returned.
        value = matched ? value + separator + text : text;
        matched = true;
        // Without joining the first matching entry wins, so the order of the entries in the
        // dictionary matters.
        if (!join)
            break;
    }
    return matched;
}

} // namespace

TCodeValueFinder TDmlData::OwnFinder()
{
    // The lambda captures `this`, so the finder must not outlive the object it came from.
    return [this](const QString& code) { return FindCodeValue(code); };
}

bool TDmlData::CheckConditions(const pugi::xml_node& AElement, const TCodeValueFinder& AFinder)
{
    // An exclusion written as one condition on its own element (<隐藏排除 域代码=".." 域值=".."/>)
    // is that condition; read as an empty group it would always hold and the rule would do nothing.
    if (IsOwnLeaf(AElement))
        return LeafHolds(AElement, AFinder);
    // 或者 makes the group hold when one child holds; any other text, or none, requires all children
    // to hold.
    const bool any = Text(AElement, "条件关系") == u"或者";
    for (const pugi::xml_node& child : AElement.children()) {
        if (child.type() != pugi::node_element)
            continue;
        // Children with elements of their own are nested groups and are evaluated recursively,
        // each by its own 条件关系.
        const bool holds
            = HasElementChild(child) ? CheckConditions(child, AFinder) : LeafHolds(child, AFinder);
        // One test serves both kinds of group: the first true child settles an "or", the first
        // false child settles an "and". If none settles it, the opposite is returned, so a group
        // without children is true as an "and" and false as an "or".
        if (holds == any)
            return any;
    }
    return !any;
}

// With a finder the conditional choices take precedence over the static name. Without one,
// conditions cannot be judged, so the static name comes first and the first typed choice is only a
// fallback.
QString TDmlData::FindEnumName(
    const pugi::xml_node& AElement, const char* ACaptionAttr, const TCodeValueFinder& AFinder)
{
    if (!AElement)
        return {};
    auto staticChoice = [&]() {
        const QString name = Text(AElement, "枚举类型");
        if (!name.isEmpty())
            return name;
        const QString caption = Text(AElement, ACaptionAttr);
        // The caption serves as an enumeration name only if a list of that name is loaded. An
        // explicit 枚举类型 above is returned unchecked, so looking up its list may still fail.
        return FEnumDict.contains(caption) ? caption : QString();
    };
    // The conditional choice; false when there is no "枚举类型" element with children.
    auto conditionalChoice = [&](bool useConditions, QString& name) {
        // Only the first descendant element of this name is considered. Comparing with a
        // string_view compares the characters; two plain char pointers would compare addresses.
        const pugi::xml_node choices = AElement.find_node([](const pugi::xml_node& n) {
            return n.type() == pugi::node_element && n.name() == std::string_view("枚举类型");
        });
        if (!choices || !HasElementChild(choices))
            return false;
        for (const pugi::xml_node& choice : choices.children()) {
            if (choice.type() != pugi::node_element || Text(choice, "类型").isEmpty())
                continue;
            if (!useConditions || CheckConditions(choice, AFinder)) {
                name = Text(choice, "类型");
                break;
            }
        }
        // True even if no choice fitted. The name is then empty and FindEnumName does not fall
        // back to the static one: the item has no enumeration at present.
        return true;
    };
    QString name;
    if (AFinder)
        return conditionalChoice(true, name) ? name : staticChoice();
    name = staticChoice();
    if (name.isEmpty())
        conditionalChoice(false, name);
    return name;
}

bool TDmlData::IsHided(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder)
{
    const pugi::xml_node node = FindRowNode(APropRow);
    if (!NodeYes(node, "隐藏"))
        return false;
    const pugi::xml_node exclusion = node.child("隐藏排除");
    // 隐藏 hides the item and 隐藏排除 lifts that while its conditions hold. Without an exclusion the
    // item is hidden regardless of other values.
    return !exclusion || !CheckConditions(exclusion, ARelateCodeValueFinder);
}

bool TDmlData::IsHided(const TSFRowItem* APropRow)
{
    return IsHided(APropRow, OwnFinder());
}

bool TDmlData::IsHidedByCondition(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder)
{
    const pugi::xml_node node = FindRowNode(APropRow);
    const pugi::xml_node exclusion = node.child("隐藏排除");
    // Unlike IsHided, this requires an exclusion to exist, so an item that is hidden
    // unconditionally gives false here.
    return NodeYes(node, "隐藏") && exclusion && !CheckConditions(exclusion, ARelateCodeValueFinder);
}

bool TDmlData::IsHidedByCondition(const TSFRowItem* APropRow)
{
    return IsHidedByCondition(APropRow, OwnFinder());
}

void TDmlData::FindHideActionCodes(const TSFRowItem* APropRow, QStringList& ACodes)
{
    const pugi::xml_node node = FindRowNode(APropRow);
    const pugi::xml_node exclusion = node.child("隐藏排除");
    if (!NodeYes(node, "隐藏") || !exclusion)
        return;
    // CheckConditions reads such an exclusion as one condition on itself, so its code has to be
    // taken from the element and not from children.
    if (IsOwnLeaf(exclusion)) {
        const QString code = Text(exclusion, "域代码");
        if (!code.isEmpty() && !ACodes.contains(code))
            ACodes << code;
        return;
    }
    for (const pugi::xml_node& child : exclusion.children()) {
        const QString code = Text(child, "域代码");
        if (child.type() == pugi::node_element && !code.isEmpty() && !ACodes.contains(code))
            ACodes << code;
    }
}

bool TDmlData::RequiredBy(const pugi::xml_node& node, const TCodeValueFinder& finder) const
{
    // Same scheme as hiding: 必填 sets the requirement and 必填排除 lifts it while its conditions hold.
    // A null node, as for an unknown column, is not required.
    if (!NodeYes(node, "必填"))
        return false;
    const pugi::xml_node exclusion = node.child("必填排除");
    return !exclusion || !CheckConditions(exclusion, finder);
}

bool TDmlData::IsNotNull(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder)
{
    // Rows use the flag and exclusion stored in their binding, while columns read the attributes
    // through RequiredBy. A change to the rule has to be made in both.
    const TRowBinding* binding = FindBinding(APropRow);
    if (!binding || !binding->Required)
        return false;
    return !binding->RequiredExclusion
        || !CheckConditions(binding->RequiredExclusion, ARelateCodeValueFinder);
}

bool TDmlData::IsNotNull(const TSFRowItem* APropRow)
{
    return IsNotNull(APropRow, OwnFinder());
}

bool TDmlData::IsNotNull(
    const TSFRowItem* ATableRow, const QString& AFieldName, const TCodeValueFinder& ARelateCodeValueFinder)
{
    return RequiredBy(FindFieldNode(ATableRow, AFieldName), ARelateCodeValueFinder);
}

bool TDmlData::IsNotNull(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return IsNotNull(ATableRow, AFieldName, OwnFinder());
}

bool TDmlData::IsDisnabled(const TSFRowItem* APropRow)
{
    QString code;
    if (!ItemAttr(APropRow, "不适用条件域", code) || code.isEmpty())
        return false;
    // A code without a row leaves the item enabled.
    TSFRowItem* source = FindPropRow(code);
    if (!source)
        return false;
    // Decimal, date and date-time rows hold their normalised value (0 when nothing was
    // entered), so only text and integer fields are read.
    const TSClass* cls = source->ClassDef();
    const bool readable = cls == sd_StrProp || cls == sd_IntProp || cls == sd_BlobProp;
    const QString value = readable ? GetRowValue(source).ToString() : QString();
    QString values;
    // The result can be ignored because FindAttr writes only on success: a missing attribute
    // leaves `values` empty.
    ItemAttr(APropRow, "不适用条件域值", values);
    // An empty source matches only an empty list. Without this branch "A|" would match it too,
    // through the empty part after the bar. Source rows of the unread types also arrive here as
    // empty.
    if (value.isEmpty())
        return values.isEmpty();
    const QStringList parts = values.split(u'|');
    // One match is enough: with "A|B" the item is not applicable while the source holds "b", since
    // case is ignored.
    return std::any_of(parts.begin(), parts.end(),
        [&](const QString& part) { return part.compare(value, Qt::CaseInsensitive) == 0; });
}

const QStringList* TDmlData::EnumListOf(
    const pugi::xml_node& node, const char* captionAttr, const TCodeValueFinder& finder, bool forShow)
{
    const QString name = FindEnumName(node, captionAttr, finder);
    if (name.isEmpty())
        return nullptr;
    return forShow ? FindEnumDescs(name) : FindEnumValues(name);
}

int TDmlData::FindValueList(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder,
    QStringList& AValues, bool AForShow)
{
    const QStringList* list = EnumListOf(FindRowNode(APropRow), "子目名称", ARelateCodeValueFinder, AForShow);
    if (!list)
        return 0;
    // The values are appended to what the caller already holds, while the result counts only those
    // added.
    AValues << *list;
    return int(list->size());
}

int TDmlData::FindValueList(const TSFRowItem* ATableRow, const QString& AFieldName,
    const TCodeValueFinder& ARelateCodeValueFinder, QStringList& AValues, bool AForShow)
{
    const QStringList* list
        = EnumListOf(FindFieldNode(ATableRow, AFieldName), "数据列名称", ARelateCodeValueFinder, AForShow);
    if (!list)
        return 0;
    AValues << *list;
    return int(list->size());
}

QString TDmlData::FindValueListText(
    const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder, bool AForShow)
{
    QStringList values;
    FindValueList(APropRow, ARelateCodeValueFinder, values, AForShow);
    // An item without an enumeration leaves the list empty, so the result is the text of an empty
    // list and not an error.
    return CommaText(values);
}

QString TDmlData::FindValueListText(const TSFRowItem* ATableRow, const QString& AFieldName,
    const TCodeValueFinder& ARelateCodeValueFinder, bool AForShow)
{
    QStringList values;
    FindValueList(ATableRow, AFieldName, ARelateCodeValueFinder, values, AForShow);
    return CommaText(values);
}

bool TDmlData::ConvertAsDescText(
    const TSFRowItem* APropRow, QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder)
{
    const pugi::xml_node node = FindRowNode(APropRow);
    if (AValue.isEmpty() || !node)
        return false;
    const QString name = FindEnumName(node, "子目名称", ARelateCodeValueFinder);
    const pugi::xml_node enumNode = FindEnumNode(name);
    const QStringList* lines = FindEnumDescs(name);
    // A name without a loaded list, or an enumeration not marked 显示描述, leaves the value as the
    // plain code and returns false.
    if (name.isEmpty() || !NodeYes(enumNode, "显示描述") || !lines || lines->isEmpty())
        return false;
    QStringList parts = CommaItems(AValue);
    for (QString& part : parts) {
        for (const QString& line : *lines) {
            const qsizetype eq = line.indexOf(u'=');
            // The whole text before "=" must equal the part, so "1" does not pick up "10=X". With
            // the lines "1=A" and "2=B" the value "1,2" becomes "A,B"; a part without a line stays
            // as it is.
            if (eq >= 0 && QStringView(line).left(eq).compare(part, Qt::CaseInsensitive) == 0) {
                part = line.mid(eq + 1);
                break;
            }
        }
    }
    AValue = CommaText(parts);
    return true;
}

bool TDmlData::UpdateValue(const TSFRowItem* APropRow, QString& AValue, const QString& ARelateCode)
{
    const pugi::xml_node node = FindRowNode(APropRow);
    if (!node)
        return false;
    // A default table takes precedence: when one exists the plain relation is not looked at, even
    // if the table yields nothing.
    if (const pugi::xml_node table = node.child("默认值")) {
        // Recalculating only for codes the table reads keeps a change elsewhere from overwriting
        // what the user entered.
        if (!DefaultTableReads(table, ARelateCode))
            return false;
        return DeriveByDefaultTable(table, OwnFinder(), AValue);
    }
    const QString code = Text(node, "关联域代码");
    // Text with bracketed codes is not a plain relation, so no value is derived from it here,
    // although FindRelatedCodes still reports its codes.
    if (code.isEmpty() || !BracketedCodes(code).isEmpty())
        return false;
    TSFRowItem* source = FindPropRow(code);
    if (code.compare(ARelateCode, Qt::CaseInsensitive) != 0 || !source)
        return false;
    const TRelation relation {code, GetRowValue(source).IsNull() ? QString() : GetRowValue(source).ToString(),
        Text(node, "关联域运算")};
    // One assignment covers two cases: an empty base clears the item, and a missing offset copies
    // the base unchanged.
    if (relation.Base.isEmpty() || relation.Offset.isEmpty()) {
        AValue = relation.Base;
        return true;
    }
    return DeriveByRelation(Text(node, "数据类型"), relation, AValue);
}

int TDmlData::FindRelatedCodes(const TSFRowItem* APropRow, QStringList& ACodes)
{
    const pugi::xml_node node = FindRowNode(APropRow);
    // ACodes may already hold codes of other items, so the result is the growth of the list and
    // not its size.
    const qsizetype before = ACodes.size();
    if (const pugi::xml_node table = node.child("默认值")) {
        // An entry names its trigger itself or only in its conditions: both bind.
        QStringList found;
        for (const pugi::xml_node& entry : table.children()) {
            if (entry.type() != pugi::node_element)
                continue;
            const QString code = Text(entry, "域代码");
            if (!code.isEmpty())
                found << code;
            entry.find_node([&](const pugi::xml_node& n) {
                const QString leafCode = Text(n, "域代码");
                if (n.type() == pugi::node_element && !HasElementChild(n) && !leafCode.isEmpty()
                    && !found.contains(leafCode, Qt::CaseInsensitive))
                    found << leafCode;
                // Returning false keeps find_node going, so every leaf below the entry is visited
                // and not just the first.
                return false;
            });
        }
        ACodes << found;
        return int(ACodes.size() - before);
    }
    const QString code = Text(node, "关联域代码");
    if (code.isEmpty())
        return 0;
    const QStringList bracketed = BracketedCodes(code);
    // "[A][B]" gives both codes, while text without a usable bracket pair is itself the one code.
    ACodes << (bracketed.isEmpty() ? QStringList {code} : bracketed);
    return int(ACodes.size() - before);
}

namespace {

QString HintOf(const pugi::xml_node& node, const QString& value, const TCodeValueFinder& finder)
{
    const QString code = Text(node, "关联域代码");
    const TRelation relation {
        code, code.isEmpty() || !finder ? QString() : finder(code), Text(node, "关联域运算")};
    // Without a base value or an offset there is nothing to compare, so no hint appears until the
    // related item is filled in.
    if (code.isEmpty() || relation.Base.isEmpty() || relation.Offset.isEmpty())
        return {};
    return RelationBroken(Text(node, "数据类型"), relation, value) ? Text(node, "关联域提示") : QString();
}

} // namespace

QString TDmlData::FindRelateCodeHint(const TSFRowItem* APropRow, const QString& AValue)
{
    return HintOf(FindRowNode(APropRow), AValue, OwnFinder());
}

QString TDmlData::FindRelateCodeHint(const TSFRowItem* ATableRow, const QString& AFieldName,
    const QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder)
{
    return HintOf(FindFieldNode(ATableRow, AFieldName), AValue, ARelateCodeValueFinder);
}

QString TDmlData::GetBlankHint(const TSFRowItem* APropRow)
{
    QString hint;
    FindBlankHint(APropRow, hint);
    TCodeDataType type;
    const bool typed = FindDataType(APropRow, type);
    // Reading the attributes is kept apart from wording the hint, so ComposeBlankHint works on
    // plain values and needs no row.
    return ComposeBlankHint(
        hint, typed, type, SupportValueList(APropRow), SupportAsFile(APropRow), IsNotNull(APropRow));
}

QString TDmlData::ComposeBlankHint(
    QString AHint, bool ATyped, TCodeDataType AType, bool AValueList, bool AAsFile, bool ARequired)
{
    // A hint already written in parentheses is final: it is returned as it stands, without the
    // required mark.
    if (AHint.startsWith(u'(') && AHint.endsWith(u')'))
        return AHint;
    if (AHint.isEmpty() && ATyped) {
        // Indexed by the numeric value of TCodeDataType, so the words must follow the order of
        // that enumeration and cover all its values.
        static const char16_t* const kWords[] = {u"文本", u"整数", u"年份", u"数字", u"日期", u"日期时间"};
        AHint = QString::fromUtf16(kWords[AType]);
        if (AType == cdtString && AValueList)
            AHint = QStringLiteral("选择");
        else if (AType == cdtString && AAsFile)
            AHint = QStringLiteral("附件");
    }
    if (ARequired) {
        // For a required item with a list or an attachment the fixed text replaces the hint, even
        // one given by the dictionary.
        if (AValueList || AAsFile)
            return QStringLiteral("(必选)");
        // A required date without a hint of its own gives "(日期|必填)"; the same item when optional
        // gives "(日期)" below.
        return AHint.isEmpty() ? QStringLiteral("(必填)") : QStringLiteral("(%1|必填)").arg(AHint);
    }
    return AHint.isEmpty() ? QString() : QStringLiteral("(%1)").arg(AHint);
}
