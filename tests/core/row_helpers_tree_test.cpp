// Row-tree navigation and searches for one child: blank rows, recursion order, paths, tree
// positions, and walks whose callbacks detach rows.
#include "row_helpers_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using H = TSFRowItemHelper;

// Checks the static tree helpers on small trees that each test builds under a fresh root. Most
// expectations depend on child order, because searches run in pre-order and indexes are counted
// among siblings. Several helpers take flags that change which rows count, so the same row is
// looked up with different flags to show the effect of each. Failed lookups answer with null, -1,
// 0 or false, depending on the helper.
class RowHelperTree : public ::testing::Test, public TRowHelperDb { };

TEST_F(RowHelperTree, FindChildByClassSkipsBlankAndSearchesPreOrder)
{
    TSBaseRowItem* g = Group(root, QStringLiteral("G"));
    TSBaseRowItem* nested = Item(g, QStringLiteral("nested"));
    TSBaseRowItem* blank = Item(root, QStringLiteral("blank"));
    MakeBlank(blank);
    TSBaseRowItem* direct = Item(root, QStringLiteral("direct"));

    EXPECT_EQ(H::FindChild(root, item, false, false), blank);
    // The children of the root are G at 0, blank at 1 and direct at 2. Skipping blank rows moves
    // the answer from index 1 to index 2.
    EXPECT_EQ(H::FindChild(root, item, true, false), direct);
    EXPECT_EQ(H::FindChild(root, item, true, true), nested); // grandchild under an earlier child
    EXPECT_EQ(H::FindChild(root, detail, false, true), nullptr);
    EXPECT_EQ(H::FirstNonBlankChild(root), g);
    EXPECT_EQ(H::LastNonBlankIndex(root), 2);
    // A negative start index is accepted and the search still finds the blank row at 1. Starting
    // at 2, as on the next line, is already past it.
    EXPECT_EQ(H::IndexOfBlankChild(root, -5), 1);
    EXPECT_EQ(H::FindBlankChild(root, 2), nullptr);
    EXPECT_EQ(H::IndexInParent(blank, false, true), -1);
    // G counts as 0 and the blank row is not counted, so direct gets 1 although its real index is
    // 2.
    EXPECT_EQ(H::IndexInParent(direct, false, true), 1);
    EXPECT_EQ(H::IndexInParent(direct, true, false), 1); // the group is another class
    EXPECT_EQ(H::IndexInParent(root, false, false), -1);
}

TEST_F(RowHelperTree, FindChildByValueAndLikeness)
{
    Item(root, QStringLiteral("AB"));
    TSBaseRowItem* xaby = Item(root, QStringLiteral("xaby"), 2);
    TSBaseRowItem* ab = Item(root, QStringLiteral("ab"), 3);
    const QString code = QStringLiteral("Code");
    // AB comes first but does not match, so the comparison is case-sensitive. With false a text
    // inside the code is enough, and xaby precedes ab.
    EXPECT_EQ(H::FindChildLike(root, code, QStringLiteral("ab"), false), xaby);
    EXPECT_EQ(H::FindChildLike(root, code, QStringLiteral("ab"), true), ab);
    EXPECT_EQ(H::FindChildLike(root, code, QStringLiteral("zz"), false), nullptr);
    EXPECT_EQ(H::FindChild(root, F(item, "Qty"), TSVariant(3)), ab); // 3 equals 3.0
    EXPECT_EQ(H::FindChild(root, QStringLiteral("Code"), TSVariant("xaby")), xaby);
    // By name every child must have the field: the search ends with the row's field error.
    Group(root, QStringLiteral("g"));
    // No item has Num 99, so the search runs on to the group, which lacks the field. An earlier
    // match would have ended it before that row.
    EXPECT_THROW(H::FindChild(root, QStringLiteral("Num"), TSVariant(99)), SSException);
}

TEST_F(RowHelperTree, FindRowOfPathTrimsOnASecondLook)
{
    TSBaseRowItem* a = Group(root, QStringLiteral("A"));
    TSBaseRowItem* b = Group(a, QStringLiteral("B "));
    Group(root, QStringLiteral("C"));
    const QString code = QStringLiteral("Code");
    // The stored code has one trailing space and the path text has spaces on both sides. They are
    // equal only after both are trimmed.
    EXPECT_EQ(H::FindRowOfPath(root, {QStringLiteral("A"), QStringLiteral(" B ")}, code), b);
    EXPECT_EQ(H::FindRowOfPath(root, {QStringLiteral("A")}, code), a);
    // C exists, but under the root and not under B. A path that cannot be followed to its last
    // part gives null, not the deepest row reached.
    EXPECT_EQ(H::FindRowOfPath(root, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, code),
        nullptr);
    EXPECT_EQ(H::FindRowOfPath(root, {}, code), nullptr);
    EXPECT_EQ(H::FindRowOfPath(root, {QStringLiteral("a")}, code), nullptr); // case-sensitive
    // The texts come back as stored, with the trailing space kept, and the starting row adds no
    // entry of its own.
    EXPECT_EQ(
        H::GetPathTexts(root, b, F(group, "Code")), QStringList({QStringLiteral("A"), QStringLiteral("B ")}));
}

TEST_F(RowHelperTree, TreePositionsAndLevels)
{
    TSBaseRowItem* c1 = Group(root, QStringLiteral("c1"));
    TSBaseRowItem* g1 = Group(c1, QStringLiteral("g1"));
    TSBaseRowItem* gg = Group(g1, QStringLiteral("gg"));
    TSBaseRowItem* c2 = Group(root, QStringLiteral("c2"));
    // Positions count the rows below the given row in pre-order, without that row itself: c1 is 0,
    // g1 is 1, gg is 2 and c2 is 3.
    EXPECT_EQ(H::GetTreeIndexOf(root, c1), 0);
    EXPECT_EQ(H::GetTreeIndexOf(root, g1), 1);
    EXPECT_EQ(H::GetTreeIndexOf(root, c2), 3);
    // Zero is also the position of the first child, so the result alone cannot tell a caller that
    // the row is not below the given one.
    EXPECT_EQ(H::GetTreeIndexOf(c1, c2), 0); // not below c1
    EXPECT_EQ(H::GetTreeIndexOf(g1, c1), 0); // not deeper
    EXPECT_EQ(H::GetChildByTreeIndex(root, 1), g1);
    EXPECT_EQ(H::GetChildByTreeIndex(root, 2), gg);
    EXPECT_EQ(H::GetChildByTreeIndex(root, 4), nullptr);
    EXPECT_EQ(H::GetChildByTreeIndex(root, -1), nullptr);
    EXPECT_EQ(H::GetMaxLevel(root), gg->Level());
    // A row without children reports its own level, so the result is an absolute level and not a
    // depth below the row.
    EXPECT_EQ(H::GetMaxLevel(c2), c2->Level());
    EXPECT_EQ(H::PrevSibling(c2), c1);
    EXPECT_EQ(H::PrevSibling(c1), nullptr);
    EXPECT_EQ(H::PrevSibling(g1), nullptr); // an only child
    EXPECT_EQ(H::FirstChild(root), c1);
    EXPECT_EQ(H::LastChild(root), c2);
    EXPECT_EQ(H::LastChild(gg), nullptr);
    EXPECT_TRUE(H::IsDescendantOf(gg, root));
    EXPECT_FALSE(H::IsDescendantOf(root, gg));
    EXPECT_FALSE(H::IsDescendantOf(c2, c1));
    EXPECT_EQ(H::FindParent(gg, [&](TSBaseRowItem* r) { return Code(r) == QStringLiteral("c1"); }), c1);
    EXPECT_EQ(H::FindParent(gg, [](TSBaseRowItem*) { return false; }), nullptr);
}

TEST_F(RowHelperTree, ClassTestsAndFields)
{
    TSBaseRowItem* g = Group(root, QStringLiteral("g"));
    TSBaseRowItem* i = Item(g, QStringLiteral("i"));
    EXPECT_TRUE(H::IsClassIn(i, {detail, item}));
    EXPECT_FALSE(H::IsOfClasses(i, {group}, false));
    EXPECT_TRUE(H::IsOfClasses(i, {group}, true));
    // The same arguments as above with a null row give false, so callers may pass the result of a
    // failed search.
    EXPECT_FALSE(H::IsOfClasses(nullptr, {group}, true));
    EXPECT_TRUE(H::HasField(i, QStringLiteral("Num")));
    EXPECT_FALSE(H::HasField(i, QString()));
    EXPECT_FALSE(H::HasField(g, QStringLiteral("Num")));
}

TEST_F(RowHelperTree, EnumeratorAndEmptyChildren)
{
    TSBaseRowItem* leaf = Item(root, QStringLiteral("leaf"));
    auto none = H::GetEnumerator(leaf);
    EXPECT_FALSE(none.MoveNext());
    // Asking again after the end stays false, so a finished enumerator does not start over.
    EXPECT_FALSE(none.MoveNext());
    TSBaseRowItem* empty = Item(root, QString());
    TSBaseRowItem* parent = Item(root, QString());
    Item(parent, QStringLiteral("x"));
    QStringList seen;
    for (auto e = H::GetEnumerator(root); e.MoveNext();)
        seen << Code(e.Current());
    // Only direct children are visited, so x below parent does not appear.
    EXPECT_EQ(seen, QStringList({QStringLiteral("leaf"), QString(), QString()}));
    const TSFRowFieldArray fields {F(item, "Code"), F(group, "Code")};
    // The list names a Code field for each of two classes, and the rows here are all items. Row 1
    // is the first with neither a code nor children.
    EXPECT_EQ(H::IndexOfEmptyChild(root, fields, 0), 1); // leaf has a code, parent has children
    EXPECT_EQ(H::IndexOfEmptyChild(root, fields, 2), -1);
    (void)empty;
}

TEST_F(RowHelperTree, WalkGoesOnPastAChildItsCallbackDetaches)
{
    TSBaseRowItem* a = Group(root, QStringLiteral("a"));
    Group(a, QStringLiteral("a1"));
    Group(root, QStringLiteral("b"));
    Group(root, QStringLiteral("c"));
    QStringList visited;
    // Detaching a moves b into index 0. A walk that simply went on to index 1 would miss b, so the
    // visited list must show both b and c.
    H::TraverseChildren(root, [&](TSBaseRowItem* row) {
        visited << Code(row);
        if (Code(row) == QStringLiteral("a")) {
            H::RemoveFromParent(row); // detached: its children are not entered
            return true;
        }
        return true;
    });
    EXPECT_EQ(visited, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(root->Count(), 2);
    // The root has no parent to be removed from, which is reported as false.
    EXPECT_FALSE(H::RemoveFromParent(root));
}

} // namespace
