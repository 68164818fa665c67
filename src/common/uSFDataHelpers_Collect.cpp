// Collecting rows of the tree into lists, the best-matching child, and sums over children and
// referring rows (see uSFDataHelpers.h).
#include "uListHelpers.h"
#include "uSFDataHelpers_Internal.h"

#include <QSet>

using namespace sfdatahelpers;

namespace {

// Gathers the rows below a row, or those that refer to it, into lists, counts and sums. Callbacks
// steer each walk: one answer takes a row, another decides whether its children are walked too,
// and an unset filter accepts every row. The list-filling methods append without clearing and
// return how many rows they added, if anything. The array-returning methods fill a temporary list,
// sort it here and hand out plain pointers, so the array does not keep its rows alive. Without a
// comparer the rows stay in the order in which they were collected.
TSFRowItemArray SortedArray(TSFRowItems& list, const TRowComparer& comparer)
{
    list.Sort(comparer);
    return list.ToArray();
}

} // namespace

// The answer of enter decides only whether the child's own children are visited; the walk cannot
// be ended early. The callback is called untested, so it must be set.
void TSFRowItemHelper::TraverseChildren(TSBaseRowItem* row, const TRowMatchEvent& enter)
{
    WalkChildren(row, 0, [&](TSBaseRowItem* child, bool&) { return enter(child); });
}

int TSFRowItemHelper::AddChildrenTo(TSBaseRowItem* row, TSFRowItems& list, const TRowMatchEvent& filter)
{
    int added = 0;
    ForEachChild(row, 0, [&](TSBaseRowItem* child) {
        if (!filter || filter(child)) {
            list.Add(child);
            ++added;
        }
        return true;
    });
    return added;
}

TSFRowItemArray TSFRowItemHelper::SelectChildRows(
    TSBaseRowItem* row, const TRowMatchEvent& filter, const TRowComparer& comparer)
{
    TSFRowItems list;
    AddChildrenTo(row, list, filter);
    return SortedArray(list, comparer);
}

// Taking a row and entering it are separate answers, so a rejected row can still be searched.
// Without a predicate descend stays false and only direct children are listed. The start index
// applies to the children of row, not to deeper levels, and a negative one counts as 0.
int TSFRowItemHelper::CollectChildren(
    TSBaseRowItem* row, TSFRowItems& list, const TRowDescendEvent& predicate, int start)
{
    int added = 0;
    WalkChildren(row, start, [&](TSBaseRowItem* child, bool&) {
        bool descend = false;
        if (!predicate || predicate(child, descend)) {
            list.Add(child);
            ++added;
        }
        return descend;
    });
    return added;
}

int TSFRowItemHelper::ChildrenToList(
    TSBaseRowItem* row, const TRowMatchEvent& ARowMatchEvent, bool ARecursive, TSFRowItems& list, int start)
{
    return CollectChildren(
        row, list,
        [&](TSBaseRowItem* child, bool& descend) {
            // Set before the match is tested, so matches below a non-matching child are found too.
            descend = ARecursive;
            return !ARowMatchEvent || ARowMatchEvent(child);
        },
        start);
}

TSFRowItemArray TSFRowItemHelper::GetDescendantRows(
    TSBaseRowItem* row, bool ARecursive, const TRowMatchEvent& ARowMatchEvent, const TRowComparer& comparer)
{
    TSFRowItems list;
    ChildrenToList(row, ARowMatchEvent, ARecursive, list, 0);
    return SortedArray(list, comparer);
}

TSFRowItemArray TSFRowItemHelper::CollectChildRows(
    TSBaseRowItem* row, const TRowDescendEvent& predicate, const TRowComparer& comparer)
{
    TSFRowItems list;
    CollectChildren(row, list, predicate, 0);
    return SortedArray(list, comparer);
}

int TSFRowItemHelper::PickChildren(TSBaseRowItem* row, TSFRowItems& list, const TRowDescendEvent& predicate)
{
    return CollectChildren(row, list, predicate, 0);
}

// In the recursive case a row of the class is taken but not entered. If X1 holds X2 of the same
// class, only X1 is listed, whereas GetChildRows with recursive set lists both. A null class is
// not a wildcard here, as it is there.
int TSFRowItemHelper::PickChildRows(
    TSBaseRowItem* row, TSClass* AChildClass, TSFRowItems& list, bool recursive)
{
    if (!recursive)
        return AddChildrenTo(row, list, [&](TSBaseRowItem* r) { return r->ClassDef() == AChildClass; });
    return PickChildren(row, list, [&](TSBaseRowItem* r, bool& descend) {
        const bool taken = r->ClassDef() == AChildClass;
        descend = !taken;
        return taken;
    });
}

TSFRowItemArray TSFRowItemHelper::GetChildRows(
    TSBaseRowItem* row, TSClass* AChildClass, bool recursive, const TRowComparer& comparer)
{
    auto ofClass = [&](TSBaseRowItem* r) { return !AChildClass || r->ClassDef() == AChildClass; };
    if (!recursive)
        return SelectChildRows(row, ofClass, comparer);
    TSFRowItems list;
    PickChildren(row, list, [&](TSBaseRowItem* r, bool& descend) {
        descend = true;
        return ofClass(r);
    });
    return SortedArray(list, comparer);
}

// The event answers whether to list the child and may fill a list of further rows whose children
// are to be walked. Those further rows are not listed by that alone. The pending entries hold
// counted references, because the list the event filled is gone after each child.
void TSFRowItemHelper::CollectRows(
    TSBaseRowItem* row, TSFRowItems& list, const TCollectRowsEvent& event, int start)
{
    // Rows still to walk, each with the child to start from; a stack keeps the order of the
    // nested calls without nesting them.
    std::vector<std::pair<TIntf<TSBaseRowItem>, int>> pending {{row, start}};
    while (!pending.empty()) {
        auto [parent, from] = std::move(pending.back());
        pending.pop_back();
        std::vector<std::pair<TIntf<TSBaseRowItem>, int>> nested;
        ForEachChild(parent.Get(), from, [&](TSBaseRowItem* child) {
            TSFRowItems further;
            if (!event || event(child, further))
                list.Add(child);
            for (int i = 0; i < further.Count(); ++i)
                nested.emplace_back(further[i], 0);
            return true;
        });
        // Pushed in reverse so that the first one is popped first. If children A and B each hand
        // in themselves, the list gets A, B, then everything below A, then everything below B.
        pending.insert(pending.end(), nested.rbegin(), nested.rend());
    }
}

// Rows of the class are never entered, even when the filter rejects them, so a row of the class
// nested in another one is not counted. Rows of other classes are searched through.
int TSFRowItemHelper::CountOfClass(TSClass* cls, TSBaseRowItem* row, const TRowMatchEvent& filter)
{
    int count = 0;
    WalkChildren(row, 0, [&](TSBaseRowItem* child, bool&) {
        if (child->ClassDef() != cls)
            return true;
        if (!filter || filter(child))
            ++count;
        return false;
    });
    return count;
}

void TSFRowItemHelper::GetChildTexts(TSBaseRowItem* row, TSRowField* field, QStringList& texts,
    TSFRowItemArray& objects, const TRowMatchEvent& filter, const TRowComparer& comparer)
{
    // Both outputs grow together, so a text and its row share an index if the two lists were
    // equally long before the call.
    for (TSBaseRowItem* child : SelectChildRows(row, filter, comparer)) {
        texts.append(child->GetPropAsString(field));
        objects.push_back(child);
    }
}

void TSFRowItemHelper::ChildTextsToStrings(
    TSBaseRowItem* row, QStringList& texts, const TRowTextEvent& text, const TRowMatchEvent& filter)
{
    ForEachChild(row, 0, [&](TSBaseRowItem* child) {
        if (!filter || filter(child))
            texts.append(text(child));
        return true;
    });
}

double TSFRowItemHelper::SumChildren(
    TSBaseRowItem* row, const QString& fieldName, const TRowMatchEvent& filter)
{
    double sum = 0;
    ForEachChild(row, 0, [&](TSBaseRowItem* child) {
        // The field is looked up by name in each child's class, so children of different classes
        // can add to one sum. A child without the field is skipped before the filter is asked.
        if (TSRowField* field = child->ClassDef()->GetFieldByName(fieldName);
            field && (!filter || filter(child)))
            sum += child->GetPropAsFloat(field);
        return true;
    });
    return sum;
}

double TSFRowItemHelper::SumChildField(TSBaseRowItem* row, TSRowField* field, const TRowMatchEvent& filter)
{
    double sum = 0;
    ForEachChild(row, 0, [&](TSBaseRowItem* child) {
        // The class test comes first, so the filter sees only rows of the field's own class.
        if (child->ClassDef() == field->DefClass() && (!filter || filter(child)))
            sum += child->GetPropAsFloat(field);
        return true;
    });
    return sum;
}

double TSFRowItemHelper::SumChildValues(TSBaseRowItem* row, const TRowValueFinder& value)
{
    double sum = 0;
    ForEachChild(row, 0, [&](TSBaseRowItem* child) {
        sum += value(child);
        return true;
    });
    return sum;
}

namespace {

TSFRowItemArray ReferList(TSBaseRowItem* row)
{
    // An owner that is no ISRowHelperHost, or a null owner, gives an empty list and so ends the
    // descent there.
    auto* host = dynamic_cast<ISRowHelperHost*>(row->Owner());
    return host ? host->HostGetReferList(row) : TSFRowItemArray {};
}

} // namespace

// The event is asked about referrers of any class and can replace the value, which starts at 0 for
// a row of another class. It also decides whether the referrer's own referrers follow. The pending
// pairs are plain pointers, so the event must not free rows that are still queued.
double TSFRowItemHelper::SumReferValues(TSBaseRowItem* row, TSRowField* field, const TReferValueEvent& event)
{
    // Referrers still to sum, with the row they refer to. Each row is summed once, so rows that
    // refer to each other in a ring cannot make the sum run forever.
    double sum = 0;
    std::vector<std::pair<TSBaseRowItem*, TSBaseRowItem*>> pending;
    QSet<const TSBaseRowItem*> entered {row};
    auto enter = [&](TSBaseRowItem* target) {
        const TSFRowItemArray referrers = ReferList(target);
        for (auto it = referrers.rbegin(); it != referrers.rend(); ++it)
            pending.emplace_back(*it, target);
    };
    enter(row);
    while (!pending.empty()) {
        auto [referrer, target] = pending.back();
        pending.pop_back();
        if (referrer == target)
            continue;
        double value = referrer->ClassDef() == field->DefClass() ? referrer->GetPropAsFloat(field) : 0;
        bool descend = false;
        if (event)
            event(referrer, descend, value);
        sum += value;
        // If A refers to R and R to A, the sum for R takes A and enters it, then takes R as a
        // referrer of A. R is already marked, so the loop ends there.
        if (descend && !entered.contains(referrer)) {
            entered.insert(referrer);
            enter(referrer);
        }
    }
    return sum;
}

double TSFRowItemHelper::CalcRowsTotal(
    TSRowField* field, const TSFRowItemArray& rows, const TRowMatchEvent& filter)
{
    double sum = 0;
    for (TSBaseRowItem* row : rows)
        if (!filter || filter(row))
            sum += row->GetPropAsFloat(field);
    return sum;
}

TSBaseRowItem* TSFRowItemHelper::FindMatchestChild(TSBaseRowItem* row, const TSFRowFieldArray& fields,
    const TVariantArray& values, bool recursive, int start)
{
    // The first field alone sets the class of the candidates; with no fields there is no match.
    TSClass* cls = fields.empty() ? nullptr : fields.front()->DefClass();
    if (!cls)
        return nullptr;
    auto candidate = [cls](TSBaseRowItem* r) { return r->ClassDef() == cls && !IsBlank(r); };
    TSFRowItems candidates;
    if (recursive)
        CollectChildren(
            row, candidates,
            [&](TSBaseRowItem* r, bool& descend) {
                // Only candidates are entered, so a matching row below a blank row or a row of
                // another class is not reached.
                descend = candidate(r);
                return descend;
            },
            start);
    else
        AddChildrenTo(row, candidates, candidate);
    // The first of a stable sort is the earliest row that no other row beats: one pass finds it.
    TRowComparer comparer = TSFRowItemComparer::Create(fields, values);
    TSBaseRowItem* best = candidates.First();
    // Strictly less keeps the earlier row when two compare equal.
    for (int i = 1; i < candidates.Count(); ++i)
        if (comparer->Compare(candidates[i], best) < 0)
            best = candidates[i];
    return best;
}

TSBaseRowItem* TSFRowItemHelper::FindSimilarChild(
    TSBaseRowItem* row, TSRowField* field, const QString& text, bool recursive, int start, double minimum)
{
    TSBaseRowItem* found = FindMatchestChild(row, {field}, {TSVariant(text)}, recursive, start);
    // Only the best match is held against the minimum; if it falls short, no other child is tried.
    // A minimum of 0 turns the test off.
    if (found && minimum != 0 && TextSimilarity(found->GetPropAsString(field), text, false) < minimum)
        return nullptr;
    return found;
}
