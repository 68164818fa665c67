// Collecting rows, counting by class, sums over children and referring rows, and the best
// matching child.
#include "row_helpers_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using H = TSFRowItemHelper;

// Builds small row trees under a shared root and checks which rows the static row helpers visit,
// in what order, and what they add up. The fixture supplies the root, the row classes and the
// dataset whose referrer lists a test fills by hand. Expected lists are compared by row code, so
// the order in which a test creates its rows matters wherever no comparer is given.
class RowHelperCollect : public ::testing::Test, public TRowHelperDb { };

TEST_F(RowHelperCollect, PickAndCollectFollowTheDescendFlag)
{
    TSBaseRowItem* outer = Item(root, QStringLiteral("outer"));
    Item(outer, QStringLiteral("inner"));
    TSBaseRowItem* g = Group(root, QStringLiteral("g"));
    Item(g, QStringLiteral("g-item"));
    Detail(g, QStringLiteral("g-detail"));

    TSFRowItems picked;
    EXPECT_EQ(H::PickChildRows(root, item, picked, true), 2); // outer (not inner) and g-item
    EXPECT_EQ(Codes(picked.ToArray()), QStringList({"outer", "g-item"}));
    // A null class accepts rows of any class, and without descending only the direct children are
    // returned.
    EXPECT_EQ(Codes(H::GetChildRows(root, nullptr, false)), QStringList({"outer", "g"}));
    // Unlike PickChildRows, this also goes below rows it has taken, so inner is included.
    EXPECT_EQ(Codes(H::GetChildRows(root, item, true)), QStringList({"outer", "inner", "g-item"}));
    EXPECT_EQ(Codes(H::GetChildRows(root, item, true, TSFRowItemComparer::Create({F(item, "Code")}))),
        QStringList({"g-item", "inner", "outer"}));

    TSFRowItems three;
    // Taking a row and descending into it are separate answers: g is entered but not taken, outer
    // is taken but not entered. That gives outer, g-item and g-detail.
    const int taken = H::PickChildren(root, three, [&](TSBaseRowItem* r, bool& descend) {
        descend = r == g;
        return r == outer || r->ParentObj() == g;
    });
    EXPECT_EQ(taken, 3);
    // Three rows are of this class, yet the count is 2, and refusing outer leaves 1: inner is not
    // counted in its place.
    EXPECT_EQ(H::CountOfClass(item, root), 2);
    EXPECT_EQ(H::CountOfClass(item, root, [&](TSBaseRowItem* r) { return r != outer; }), 1);
    EXPECT_EQ(
        Codes(H::GetDescendantRows(root, true, [](TSBaseRowItem* r) { return Code(r).startsWith('g'); })),
        QStringList({"g", "g-item", "g-detail"}));

    TSFRowItems collected;
    // For g the callback returns false, so neither g nor its children are collected, but it queues
    // outer as a further row. Outer is also a child of root and must still appear only once.
    H::CollectRows(
        root, collected,
        [&](TSBaseRowItem* r, TSFRowItems& further) {
            if (r == g)
                further.Add(outer);
            return r != g;
        },
        0);
    EXPECT_EQ(Codes(collected.ToArray()), QStringList({"outer", "inner"}));
}

TEST_F(RowHelperCollect, SumsOverChildrenAndReferrers)
{
    Group(root, QStringLiteral("a"), 2);
    Group(root, QStringLiteral("b"), 3);
    Item(root, QStringLiteral("no total"), 100);
    // 2 + 3; the item's 100 is not part of the Total.
    EXPECT_DOUBLE_EQ(H::SumChildren(root, QStringLiteral("Total")), 5);
    EXPECT_DOUBLE_EQ(
        H::SumChildField(root, F(group, "Total"), [](TSBaseRowItem* r) { return Code(r) == "a"; }), 2);
    EXPECT_DOUBLE_EQ(H::SumChildValues(root, [](TSBaseRowItem*) { return 1.5; }), 4.5);
    EXPECT_DOUBLE_EQ(
        H::CalcRowsTotal(F(group, "Total"), {root->GetChildrenObj(0), root->GetChildrenObj(1)}), 5);

    TSBaseRowItem* target = root->GetChildrenObj(0);
    // Added after the sums over root's children, which these rows would change.
    TSBaseRowItem* r1 = Group(root, QStringLiteral("r1"), 10);
    TSBaseRowItem* r2 = Item(root, QStringLiteral("r2"), 7);
    TSBaseRowItem* r11 = Group(root, QStringLiteral("r11"), 100);
    // The target and r1 also list themselves as referrers, and r1 and r11 refer to each other, so
    // the walk must skip self-references and still come to an end.
    ds.Referrers[target] = {r1, target, r2};
    ds.Referrers[r1] = {r11, r1};
    ds.Referrers[r11] = {r1}; // a ring
    EXPECT_DOUBLE_EQ(H::SumReferValues(target, F(group, "Total")), 10); // r2 is of another class
    // The callback receives each referrer's Total, or 0 for r2, adds 1 and asks to go on. r1
    // counts twice, as referrer of the target and of r11, but is not expanded again: 11 + 1 + 101
    // + 11 = 124.
    EXPECT_DOUBLE_EQ(H::SumReferValues(target, F(group, "Total"),
                         [](TSBaseRowItem*, bool& descend, double& value) {
                             descend = true;
                             value += 1;
                         }),
        (10 + 1) + (0 + 1) + (100 + 1) + (10 + 1));
}

TEST_F(RowHelperCollect, BestMatchingChild)
{
    TSBaseRowItem* blank = Item(root, QStringLiteral("A-01"));
    MakeBlank(blank);
    // The only child has exactly the wanted code but is blank, and blank rows are passed over.
    EXPECT_EQ(H::FindMatchestChild(root, {F(item, "Code")}, {TSVariant("A-01")}, false, 0), nullptr);
    TSBaseRowItem* a1 = Item(root, QStringLiteral("A-1"));
    TSBaseRowItem* g = Group(root, QStringLiteral("g"));
    TSBaseRowItem* hidden = Item(g, QStringLiteral("A-01"));
    TSBaseRowItem* nested = Item(a1, QStringLiteral("A-01"));
    // Without descending, the merely similar A-1 wins, as the exact matches lie deeper; with it,
    // nested is found.
    EXPECT_EQ(H::FindMatchestChild(root, {F(item, "Code")}, {TSVariant("A-01")}, false, 0), a1);
    EXPECT_EQ(H::FindMatchestChild(root, {F(item, "Code")}, {TSVariant("A-01")}, true, 0), nested);
    EXPECT_EQ(H::FindMatchestChild(root, {}, {}, true, 0), nullptr);
    // The last argument acts as the least similarity accepted: at 0 even an unlike text yields a
    // row, at 50 it yields none.
    EXPECT_EQ(H::FindSimilarChild(root, F(item, "Code"), QStringLiteral("zzzz"), false, 0, 0), a1);
    EXPECT_EQ(H::FindSimilarChild(root, F(item, "Code"), QStringLiteral("zzzz"), false, 0, 50), nullptr);
    (void)hidden;
}

TEST_F(RowHelperCollect, TextsOfChildren)
{
    Item(root, QStringLiteral("b"));
    Item(root, QStringLiteral("a"));
    QStringList texts;
    TSFRowItemArray objects;
    // Fills both lists in the comparer's order, so each text and its row share an index.
    H::GetChildTexts(
        root, F(item, "Code"), texts, objects, {}, TSFRowItemComparer::Create({F(item, "Code")}));
    EXPECT_EQ(texts, QStringList({"a", "b"}));
    EXPECT_EQ(Codes(objects), texts);
    QStringList upper;
    H::ChildTextsToStrings(root, upper, [](TSBaseRowItem* r) { return Code(r).toUpper(); });
    EXPECT_EQ(upper, QStringList({"B", "A"}));
    TSFRowItems list;
    // The final 1 limits the result to one row, though root has two children.
    EXPECT_EQ(H::ChildrenToList(root, {}, false, list, 1), 1);
    EXPECT_EQ(Codes(H::CollectChildRows(root, {})), QStringList({"b", "a"}));
}

} // namespace
