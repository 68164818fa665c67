// Row-tree navigation, tests and searches for one child (see uSFDataHelpers.h).
#include "uSFDataHelpers_Internal.h"

using namespace sfdatahelpers;

// Steps through the row tree and looks up rows, positions and path texts in it. Searches that
// return a row mostly pass through FindChildBy and SearchChild to WalkChildren, whose callback
// returns whether to descend into the child and sets stop once the answer is known. Searches that
// return an index loop over the direct children instead, because a walk position is not a child
// index. Upward searches follow ParentObj until it gives null.
bool TSFRowItemHelper::TEnumerator::MoveNext()
{
    const int count = FRow->Count();
    // At the end FIndex stays equal to the count, so further calls keep returning false without
    // moving it.
    if (FIndex >= count)
        return false;
    ++FIndex;
    return FIndex < count;
}

TSBaseRowItem* TSFRowItemHelper::FirstChild(TSBaseRowItem* row)
{
    return row->Count() > 0 ? row->GetChildrenObj(0) : nullptr;
}

TSBaseRowItem* TSFRowItemHelper::LastChild(TSBaseRowItem* row)
{
    const int count = row->Count();
    return count > 0 ? row->GetChildrenObj(count - 1) : nullptr;
}

TSBaseRowItem* TSFRowItemHelper::PrevSibling(TSBaseRowItem* row)
{
    TSBaseRowItem* parent = row->ParentObj();
    // An only child has no previous sibling, so the index lookup is skipped.
    if (!parent || parent->Count() <= 1)
        return nullptr;
    const int index = parent->IndexOfItem(row);
    return index > 0 ? parent->GetChildrenObj(index - 1) : nullptr;
}

// The climb starts at the parent, so the row itself is not tested. An empty predicate accepts the
// first candidate, which makes the result the direct parent.
TSBaseRowItem* TSFRowItemHelper::FindParent(TSBaseRowItem* row, const TRowMatchEvent& predicate)
{
    for (TSBaseRowItem* p = row->ParentObj(); p; p = p->ParentObj())
        if (!predicate || predicate(p))
            return p;
    return nullptr;
}

// Gives the position among the siblings that pass the chosen filters. With children of classes A,
// B, A and sameClassOnly set, the last one gets 1, while its plain index is 2.
int TSFRowItemHelper::IndexInParent(TSBaseRowItem* row, bool sameClassOnly, bool skipBlank)
{
    TSBaseRowItem* parent = row->ParentObj();
    if (!parent)
        return -1;
    if (!sameClassOnly && !skipBlank)
        return parent->IndexOfItem(row);
    auto counted = [&](TSBaseRowItem* r) {
        return (!sameClassOnly || r->ClassDef() == row->ClassDef()) && (!skipBlank || !IsBlank(r));
    };
    // The row passes its own class test, so this rejects only a blank row when skipBlank is set.
    if (!counted(row))
        return -1;
    int position = 0;
    for (int i = 0; i < parent->Count(); ++i) {
        TSBaseRowItem* child = parent->GetChildrenObj(i);
        // Tested before counting, so the position covers only the siblings ahead of the row.
        if (child == row)
            return position;
        if (counted(child))
            ++position;
    }
    return -1;
}

bool TSFRowItemHelper::IsDescendantOf(TSBaseRowItem* row, TSBaseRowItem* ancestor)
{
    // Null on either side gives false, and rows with different owners are ruled out before the
    // tree is asked.
    return row && ancestor && row->Owner() == ancestor->Owner() && row->IsDescendantOf(ancestor, true);
}

bool TSFRowItemHelper::IsClassIn(const TSBaseRowItem* row, const TSClassArray& classes)
{
    return IsClassInArray(row->ClassDef(), classes);
}

// Accepts a null row, unlike IsClassIn, which dereferences it. With ancestors set, one matching
// parent at any height is enough.
bool TSFRowItemHelper::IsOfClasses(const TSBaseRowItem* row, const TSClassArray& classes, bool ancestors)
{
    if (!row)
        return false;
    if (IsClassIn(row, classes))
        return true;
    if (ancestors)
        for (const TSBaseRowItem* p = row->ParentObj(); p; p = p->ParentObj())
            if (IsClassIn(p, classes))
                return true;
    return false;
}

bool TSFRowItemHelper::HasField(const TSBaseRowItem* row, const QString& fieldName)
{
    return !fieldName.isEmpty() && row->ClassDef()->GetFieldByName(fieldName);
}

// The result is an absolute level, not a depth below the row: a row at level 2 whose deepest
// descendant is at level 4 gives 4, and a childless row gives its own level.
int TSFRowItemHelper::GetMaxLevel(TSBaseRowItem* row)
{
    int level = row->Level();
    WalkChildren(row, 0, [&](TSBaseRowItem* child, bool&) {
        level = std::max(level, int(child->Level()));
        return true;
    });
    return level;
}

// Counts from 0 in the order WalkChildren visits. The result is 0 for the first visited row and
// also when the descendant is null or not found.
int TSFRowItemHelper::GetTreeIndexOf(TSBaseRowItem* row, TSBaseRowItem* descendant)
{
    // A descendant must lie deeper than the row, so this avoids a full walk that could not
    // succeed.
    if (!descendant || !descendant->ParentObj() || descendant->Level() <= row->Level())
        return 0;
    int position = 0;
    int found = 0;
    WalkChildren(row, 0, [&](TSBaseRowItem* child, bool& stop) {
        if (child == descendant) {
            found = position;
            stop = true;
        }
        ++position;
        return true;
    });
    return found;
}

TSBaseRowItem* TSFRowItemHelper::GetChildByTreeIndex(TSBaseRowItem* row, int position)
{
    if (position < 0)
        return nullptr;
    TSBaseRowItem* found = nullptr;
    int at = 0;
    WalkChildren(row, 0, [&](TSBaseRowItem* child, bool& stop) {
        // Uses the same numbering as GetTreeIndexOf, so position 0 is the first row visited; a
        // position past the last one leaves found null.
        if (at++ == position) {
            found = child;
            stop = true;
        }
        return true;
    });
    return found;
}

// Collects texts from the descendant upwards and prepends each, so they read top down. For row R
// with child A and grandchild B, the path to B is A, B; R is left out. If the row is not an
// ancestor, the climb runs to the root.
QStringList TSFRowItemHelper::GetPathTexts(TSBaseRowItem* row, TSBaseRowItem* descendant, TSRowField* field)
{
    QStringList texts;
    for (TSBaseRowItem* r = descendant; r && r != row; r = r->ParentObj())
        texts.prepend(r->GetPropAsString(field));
    return texts;
}

TSBaseRowItem* TSFRowItemHelper::FindChildBy(TSBaseRowItem* row, const TRowMatchEvent& filter, bool recursive)
{
    return SearchChild(row, [&](TSBaseRowItem* child, bool& descend) {
        descend = recursive;
        return !filter || filter(child);
    });
}

// The predicate both reports a match and decides whether to go deeper. As descend starts false for
// each child, a predicate that leaves it alone searches direct children only.
TSBaseRowItem* TSFRowItemHelper::SearchChild(TSBaseRowItem* row, const TRowDescendEvent& predicate)
{
    TSBaseRowItem* found = nullptr;
    WalkChildren(row, 0, [&](TSBaseRowItem* child, bool& stop) {
        bool descend = false;
        if (predicate(child, descend)) {
            found = child;
            stop = true;
        }
        return descend;
    });
    return found;
}

TSBaseRowItem* TSFRowItemHelper::FindChild(
    TSBaseRowItem* row, TSClass* ADestClass, bool AIgnoreBlankRow, bool recursive)
{
    return FindChildBy(
        row,
        [&](TSBaseRowItem* r) { return r->ClassDef() == ADestClass && (!AIgnoreBlankRow || !IsBlank(r)); },
        recursive);
}

TSBaseRowItem* TSFRowItemHelper::FindChild(TSBaseRowItem* row, TSRowField* ADestField, const TSVariant& value)
{
    return FindChildBy(
        row,
        [&](TSBaseRowItem* r) {
            // The class is compared first, so the field is read only from rows of the class that
            // defines it.
            return r->ClassDef() == ADestField->DefClass() && r->GetPropValue(ADestField) == value;
        },
        false);
}

TSBaseRowItem* TSFRowItemHelper::FindChild(
    TSBaseRowItem* row, const QString& ADestField, const TSVariant& value)
{
    return FindChildBy(
        row, [&](TSBaseRowItem* r) { return r->GetPropValueByName(ADestField) == value; }, false);
}

TSBaseRowItem* TSFRowItemHelper::FindChildLike(
    TSBaseRowItem* row, const QString& AFieldName, const QString& AKey, bool ACloseLike)
{
    return FindChildBy(
        row,
        [&](TSBaseRowItem* r) {
            const QString text = r->GetPropAsStringByName(AFieldName);
            // With ACloseLike the whole text must equal the key; otherwise containing it is
            // enough. Key "ab" finds "xabc" only in the second mode, where an empty key matches
            // the first child.
            return ACloseLike ? text == AKey : text.contains(AKey, Qt::CaseSensitive);
        },
        false);
}

TSBaseRowItem* TSFRowItemHelper::FindBlankChild(TSBaseRowItem* row, int start)
{
    const int index = IndexOfBlankChild(row, start);
    return index >= 0 ? row->GetChildrenObj(index) : nullptr;
}

int TSFRowItemHelper::IndexOfBlankChild(TSBaseRowItem* row, int start)
{
    // A negative start counts as 0, and start itself is included, so a caller resuming a search
    // passes the last index plus one.
    for (int i = std::max(start, 0); i < row->Count(); ++i)
        if (IsBlank(row->GetChildrenObj(i)))
            return i;
    return -1;
}

int TSFRowItemHelper::IndexOfEmptyChild(TSBaseRowItem* row, const TSFRowFieldArray& fields, int start)
{
    for (int i = std::max(start, 0); i < row->Count(); ++i) {
        TSBaseRowItem* child = row->GetChildrenObj(i);
        if (child->Count() > 0)
            continue;
        // Null fields and fields of other classes are ignored, so a childless row with no listed
        // field of its class counts as empty. Text of only whitespace also counts as empty.
        const bool empty = std::none_of(fields.begin(), fields.end(), [&](TSRowField* field) {
            return field && field->DefClass() == child->ClassDef()
                && !child->GetPropDrawText(field).trimmed().isEmpty();
        });
        if (empty)
            return i;
    }
    return -1;
}

TSBaseRowItem* TSFRowItemHelper::FirstNonBlankChild(TSBaseRowItem* row)
{
    return FindChildBy(
        row, [](TSBaseRowItem* r) { return !IsBlank(r); }, false);
}

int TSFRowItemHelper::LastNonBlankIndex(TSBaseRowItem* row)
{
    return LastIndexOfChild(row, [](TSBaseRowItem* r) { return !IsBlank(r); });
}

int TSFRowItemHelper::LastIndexOfChild(TSBaseRowItem* row, const TRowMatchEvent& filter)
{
    // The count is read again on each pass, which keeps the index in range if the filter removes
    // rows.
    for (int i = row->Count() - 1; i >= 0; --i)
        if (i < row->Count() && (!filter || filter(row->GetChildrenObj(i))))
            return i;
    return -1;
}

// Each text selects the row from which the next one is looked up. A miss at any step gives null,
// not the part of the path already found.
TSBaseRowItem* TSFRowItemHelper::FindRowOfPath(
    TSBaseRowItem* row, const QStringList& path, const QString& APathField)
{
    if (path.isEmpty())
        return nullptr;
    TSBaseRowItem* current = row;
    for (const QString& text : path) {
        if (current->Count() == 0)
            return nullptr;
        TSBaseRowItem* next = current->LocateItem(APathField, TVariantObject(TSVariant(text)));
        if (!next) {
            // Second try with both sides trimmed, so " Item" in the path still finds a row whose
            // text is "Item ".
            const QString trimmed = text.trimmed();
            next = FindChildBy(
                current,
                [&](TSBaseRowItem* r) { return r->GetPropAsStringByName(APathField).trimmed() == trimmed; },
                false);
        }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}
