// The row comparers that decide every sort order and best match of the row helpers, and the
// tree-position rules they end with (see uSFDataHelpers.h).
#include "uListHelpers.h"
#include "uSFDataHelpers_Internal.h"

#include <cmath>

namespace sfdatahelpers {

// Decides which of two rows comes first, either in plain field order or by closeness to target
// values. A field's type selects number or text comparison; the number helpers answer 2 when texts
// must be compared instead. With targets, a first pass looks for the first field that decides, a
// second pass uses plain order, and tree position settles what is left. A negative result puts the
// first row ahead, and 0 lets a stable sort keep the existing order. One comparer takes field
// objects, another field names, and a third looks at tree position alone.
bool IsIntegerField(const TSRowField* field)
{
    switch (field->FieldType()) {
    case sftInteger:
    case sftDWORD:
    case sftByte:
    case sftChar:
    case sftBoolean:
    case sftInt64:
        return true;
    default:
        return false;
    }
}

bool IsFloatField(const TSRowField* field)
{
    return field->FieldType() == sftFloat;
}

// These types also count as integer fields, so a caller that treats them apart must test for them
// first.
bool IsByteField(const TSRowField* field)
{
    const TSFieldType type = field->FieldType();
    return type == sftByte || type == sftChar || type == sftBoolean;
}

} // namespace sfdatahelpers

using namespace sfdatahelpers;

namespace {

// Comparing instead of subtracting avoids overflow, and the result stays within -1, 0 and 1, which
// leaves 2 free as the marker for text fields.
template <class T> int Sign(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A row and the field through which it is read.
struct TReading {
    // May be the parent of the row being compared; see ResolveReading.
    TSBaseRowItem* Row;
    TSRowField* Field;
};

[[noreturn]] void CannotCompare(TSBaseRowItem* row, TSRowField* field)
{
    DataSetError(QStringLiteral("Can not compare a row of class %1 by field %2.%3!")
                     .arg(row->ClassDef()->DefName(), field->DefClass()->DefName(), field->FieldName()));
}

// The row's own field, the same-named field of a same-named class, or the parent's field.
TReading ResolveReading(TSBaseRowItem* row, TSRowField* field)
{
    TSClass* cls = row->ClassDef();
    TSClass* fieldClass = field->DefClass();
    if (cls == fieldClass)
        return {row, field};
    // The class objects differ but their names match, so the field must be looked up again in the
    // row's own class. If it is missing there, the comparison raises without trying the parent.
    if (fieldClass && cls->DefName().compare(fieldClass->DefName(), Qt::CaseInsensitive) == 0) {
        if (TSRowField* same = cls->GetFieldByName(field->FieldName()))
            return {row, same};
        CannotCompare(row, field);
    }
    // Only the direct parent is tried. Siblings sorted by a field of their parent read the same
    // value, so they tie and the next field decides.
    if (TSBaseRowItem* parent = row->ParentObj(); parent && parent->ClassDef() == fieldClass)
        return {parent, field};
    CannotCompare(row, field);
}

// Plain order of two readings whose field decides the kind of comparison.
int CompareAsNumbers(const TReading& a, const TReading& b, TSRowField* typeField)
{
    // Integers are compared as 64-bit values, not as doubles, which could not tell
    // 9007199254740992 from 9007199254740993.
    if (IsIntegerField(typeField))
        return Sign(a.Row->GetPropAsInt64(a.Field), b.Row->GetPropAsInt64(b.Field));
    if (IsFloatField(typeField))
        return Sign(a.Row->GetPropAsFloat(a.Field), b.Row->GetPropAsFloat(b.Field));
    return 2; // not a number: the caller compares texts
}

// Target order of numbers and Booleans; 2 when the field is compared as text.
int CompareToNumberTarget(
    const TReading& a, const TReading& b, TSRowField* typeField, const TSVariant& target)
{
    if (target.IsOrdinal() && IsByteField(typeField)) {
        const bool x = a.Row->GetPropAsBoolean(a.Field);
        const bool y = b.Row->GetPropAsBoolean(b.Field);
        if (x == y)
            return 0;
        // The two values differ here, so exactly one equals the target, and that row goes first.
        return x == target.ToBoolean() ? -1 : 1;
    }
    if (IsIntegerField(typeField) || IsFloatField(typeField)) {
        const double x = a.Row->GetPropAsFloat(a.Field);
        const double y = b.Row->GetPropAsFloat(b.Field);
        if (x == y)
            return 0;
        const double goal = target.ToDouble();
        // The nearer number goes first: for goal 10, 9 beats 12. The numbers 8 and 12 are equally
        // far and give 0, and the callers then fall back on plain order, which puts 8 first.
        return Sign(std::fabs(x - goal), std::fabs(y - goal));
    }
    return 2;
}

// Texts against a target: a text starting with the target first (the shorter of two), then the
// likelier, then the greater.
int ComparePrefixTarget(const QString& a, const QString& b, const QString& target)
{
    const bool aStarts = a.startsWith(target, Qt::CaseSensitive);
    const bool bStarts = b.startsWith(target, Qt::CaseSensitive);
    // Only the length counts here: for target "AB", "ABC" goes before "ABCDE", while "ABC" and
    // "ABD" tie.
    if (aStarts && bStarts)
        return Sign(a.size(), b.size());
    if (aStarts != bStarts)
        return aStarts ? -1 : 1;
    // The arguments are swapped so that the higher similarity sorts first. The second measure is
    // asked only when this one ties.
    if (int c = Sign(TextSimilarity(b, target, false), TextSimilarity(a, target, false)))
        return c;
    if (int c = Sign(TextSimilarity(b, target, true), TextSimilarity(a, target, true)))
        return c;
    return Sign(b.compare(a), 0);
}

} // namespace

// Climbs from the deeper row, or from both at equal depth, until the two share a parent, and then
// compares their indexes in it. A row and its own ancestor end up as the same row and give 0. Rows
// without a common parent are climbed to their roots, whose levels are compared.
int CompareTreePosition(TSBaseRowItem* a, TSBaseRowItem* b)
{
    while (true) {
        TSBaseRowItem* pa = a->ParentObj();
        TSBaseRowItem* pb = b->ParentObj();
        if (pa && pa == pb)
            return Sign(pa->IndexOfItem(a), pa->IndexOfItem(b));
        if (!pa && !pb)
            return Sign(a->Level(), b->Level());
        if (pa && (!pb || a->Level() > b->Level()))
            a = pa;
        else if (pb && (!pa || b->Level() > a->Level()))
            b = pb;
        else {
            a = pa;
            b = pb;
        }
    }
}

// ---- TSFRowItemComparer

TRowComparer TSFRowItemComparer::Create(const TSFRowFieldArray& fields, TGetAggFieldStrFunc adjuster)
{
    return std::make_shared<TSFRowItemComparer>(fields, TVariantArray {}, std::move(adjuster));
}

TRowComparer TSFRowItemComparer::Create(
    const TSFRowFieldArray& fields, const TVariantArray& values, TGetAggFieldStrFunc adjuster)
{
    return std::make_shared<TSFRowItemComparer>(fields, values, std::move(adjuster));
}

TSFRowItemComparer::TSFRowItemComparer(
    TSFRowFieldArray fields, TVariantArray values, TGetAggFieldStrFunc adjuster)
    : FCompareFields(std::move(fields))
    , FDestValues(std::move(values))
    , FGetAggFieldStrFunc(std::move(adjuster))
{
}

QString TSFRowItemComparer::TextOf(TSBaseRowItem* row, TSRowField* field)
{
    const TReading r = ResolveReading(row, field);
    QString text = r.Row->GetPropAsString(r.Field);
    // The adjuster gets the row and field that were asked for, not the parent or same-named field
    // the text was read from. It affects text comparisons only, since numbers never pass through
    // here.
    if (FGetAggFieldStrFunc)
        FGetAggFieldStrFunc(row, field, text);
    return text;
}

int TSFRowItemComparer::PlainOrder(TSRowField* field, TSBaseRowItem* a, TSBaseRowItem* b)
{
    if (IsIntegerField(field) || IsFloatField(field))
        return CompareAsNumbers(ResolveReading(a, field), ResolveReading(b, field), field);
    return Sign(TextOf(a, field).compare(TextOf(b, field)), 0);
}

int TSFRowItemComparer::TargetOrder(
    TSRowField* field, const TSVariant& target, TSBaseRowItem* a, TSBaseRowItem* b)
{
    const int c = CompareToNumberTarget(ResolveReading(a, field), ResolveReading(b, field), field, target);
    if (c != 2)
        return c;
    return CompareBySimilarity(TextOf(a, field), TextOf(b, field), target.ToString(), false);
}

int TSFRowItemComparer::Compare(TSBaseRowItem* a, TSBaseRowItem* b)
{
    if (a == b)
        return 0;
    if (!FDestValues.empty()) {
        for (size_t i = 0; i < FCompareFields.size(); ++i) {
            TSRowField* field = FCompareFields[i];
            const int c = PlainOrder(field, a, b);
            if (c == 0)
                continue;
            if (i >= FDestValues.size())
                return c;
            // A clear target postpones the field instead of ending the search. With targets clear
            // and 10, rows (1, 20) and (2, 12) are decided by the second field, where 12 is
            // nearer; the first field counts only if the second ties.
            if (FDestValues[i].IsClear())
                continue;
            const int t = TargetOrder(field, FDestValues[i], a, b);
            // Values that differ can be equally close to the target; plain order then decides.
            return t != 0 ? t : c;
        }
    }
    // Reached with targets only when each field was equal or had a clear target, so this pass
    // picks up the postponed fields.
    for (TSRowField* field : FCompareFields)
        if (int c = PlainOrder(field, a, b))
            return c;
    return CompareTreePosition(a, b);
}

// ---- TSFRowItemComparer2

TRowComparer TSFRowItemComparer2::Create(const QStringList& fieldNames, const TVariantArray& values)
{
    return std::make_shared<TSFRowItemComparer2>(fieldNames, values);
}

TSFRowItemComparer2::TSFRowItemComparer2(const QStringList& fieldNames, TVariantArray values)
    : FCompareFields(fieldNames)
    , FDestValues(std::move(values))
{
    // Kept parallel to FCompareFields: "A;B" at a position gives the group A, B there, and an
    // empty list marks a single name.
    FCompareExtFields.resize(size_t(fieldNames.size()));
    for (qsizetype i = 0; i < fieldNames.size(); ++i)
        if (fieldNames[i].contains(u';'))
            FCompareExtFields[size_t(i)] = fieldNames[i].split(u';');
}

namespace {

TReading NamedReading(TSBaseRowItem* row, const QString& name)
{
    // The name is looked up for each row, so rows of different classes can be compared.
    return {row, row->FieldByName(name)};
}

int PlainNamedOrder(const QString& name, TSBaseRowItem* a, TSBaseRowItem* b)
{
    const TReading x = NamedReading(a, name);
    const TReading y = NamedReading(b, name);
    // The field type of the first row decides the kind of comparison for both.
    const int c = CompareAsNumbers(x, y, x.Field);
    if (c != 2)
        return c;
    return Sign(a->GetPropAsString(x.Field).compare(b->GetPropAsString(y.Field)), 0);
}

QString GroupText(TSBaseRowItem* row, const QStringList& names)
{
    QString text;
    // The texts are joined without a separator, so a target for a group must be written the same
    // way: "AB" and "C" are matched as "ABC".
    for (const QString& name : names)
        text += row->GetPropAsString(row->FieldByName(name));
    return text;
}

} // namespace

int TSFRowItemComparer2::PlainOrder(int position, TSBaseRowItem* a, TSBaseRowItem* b)
{
    const QStringList& group = FCompareExtFields[size_t(position)];
    if (group.isEmpty())
        return PlainNamedOrder(FCompareFields[position], a, b);
    for (const QString& name : group)
        if (int c = PlainNamedOrder(name, a, b))
            return c;
    return 0;
}

int TSFRowItemComparer2::TargetOrder(
    int position, const TSVariant& target, TSBaseRowItem* a, TSBaseRowItem* b)
{
    const TReading x = NamedReading(a, FCompareFields[position]);
    const TReading y = NamedReading(b, FCompareFields[position]);
    const int c = CompareToNumberTarget(x, y, x.Field, target);
    if (c != 2)
        return c;
    return ComparePrefixTarget(a->GetPropAsString(x.Field), b->GetPropAsString(y.Field), target.ToString());
}

int TSFRowItemComparer2::Compare(TSBaseRowItem* a, TSBaseRowItem* b)
{
    if (a == b)
        return 0;
    const int count = int(FCompareFields.size());
    const int targets = int(FDestValues.size());
    if (targets > 0) {
        for (int i = 0; i < count; ++i) {
            const QStringList& group = FCompareExtFields[size_t(i)];
            if (!group.isEmpty() && i < targets) {
                const QString target
                    = FDestValues[size_t(i)].IsClear() ? QString() : FDestValues[size_t(i)].ToString();
                // A group with a target is matched as one joined text. On a tie the next position
                // is tried, and the later plain pass compares the group's fields one by one.
                if (int t = ComparePrefixTarget(GroupText(a, group), GroupText(b, group), target))
                    return t;
                continue;
            }
            const int c = PlainOrder(i, a, b);
            if (c == 0)
                continue;
            if (i >= targets)
                return c;
            if (FDestValues[size_t(i)].IsClear())
                continue;
            const int t = TargetOrder(i, FDestValues[size_t(i)], a, b);
            return t != 0 ? t : c;
        }
    }
    for (int i = 0; i < count; ++i)
        if (int c = PlainOrder(i, a, b))
            return c;
    return CompareTreePosition(a, b);
}

// ---- TSFRowItemIndexComparer

TRowComparer TSFRowItemIndexComparer::Create()
{
    return std::make_shared<TSFRowItemIndexComparer>();
}

// Gives the order of a pre-order walk: a row comes before its descendants, and otherwise the
// branches below the common parent decide. If A and B are children 0 and 1 of one parent, a child
// of A climbs to A and so goes before B. Rows with no common ancestor give 0.
int TSFRowItemIndexComparer::Compare(TSBaseRowItem* a, TSBaseRowItem* b)
{
    while (a != b) {
        TSBaseRowItem* pa = a->ParentObj();
        TSBaseRowItem* pb = b->ParentObj();
        if (pa == pb)
            return pa ? Sign(pa->IndexOfItem(a), pa->IndexOfItem(b)) : 0;
        // This test must come before the climb; otherwise both sides would become the same row and
        // the ancestor would no longer go first.
        if (pb == a)
            return -1;
        if (pa == b)
            return 1;
        if (a->Level() < b->Level()) {
            if (!pb)
                return 0;
            b = pb;
        } else if (a->Level() > b->Level()) {
            if (!pa)
                return 0;
            a = pa;
        } else {
            if (!pa || !pb)
                return 0;
            a = pa;
            b = pb;
        }
    }
    return 0;
}
