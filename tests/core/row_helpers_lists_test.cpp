// Row lists, the lists and dictionary of row interfaces, and the three row comparers: removal
// walks, rounding totals, best matches, tree order, and rows of unrelated classes.
#include "row_helpers_test_helpers.h"

#include <gtest/gtest.h>

namespace {

// Exercises row lists, interface lists, the keyed row dictionary and the comparers against rows of
// a live dataset. The fixture inherits the helper database, so every test starts with its own
// root, and the inherited builders add rows below it. A test collects those rows into a list, runs
// one operation, and then compares either row pointers or the codes read back through Codes.
// Pointers are compared where two rows share a code or where identity matters. Creation order
// under the root also matters, because it sets the tree position that settles ties.
class RowHelperLists : public ::testing::Test, public TRowHelperDb {
protected:
    // Each call adds new children to the shared root, so a second call in one test leaves the
    // earlier rows in place. The returned list holds only its own rows, and a code given twice
    // makes two distinct rows.
    TSFRowItems ItemsOf(std::initializer_list<const char*> codes)
    {
        TSFRowItems list;
        for (const char* code : codes)
            list.Add(Item(root, QString::fromUtf8(code)));
        return list;
    }
    QStringList CodesOf(const TSFRowItems& list) { return Codes(list.ToArray()); }
};

TEST_F(RowHelperLists, RemovalsWalkFromTheEnd)
{
    TSFRowItems list = ItemsOf({"a", "b", "a", "c"});
    auto isA = [](TSBaseRowItem* r) { return Code(r) == QStringLiteral("a"); };
    EXPECT_EQ(list.RemoveMatched(isA, 1), 1); // index 0 is never looked at
    EXPECT_EQ(CodesOf(list), QStringList({"a", "b", "c"}));
    // A lower bound past the last index leaves nothing to walk, so the result is 0 and no error is
    // raised.
    EXPECT_EQ(list.RemoveMatched(isA, 9), 0);
    // The list is now a, b, c. The two rows that fail the test are removed, and the count returned
    // is of removed rows, not of kept ones.
    EXPECT_EQ(list.RemoveNotMatched(isA, 0), 2);
    EXPECT_EQ(CodesOf(list), QStringList({"a"}));
    EXPECT_EQ(list.RemoveNotSameLevelRows(), 0);

    TSFRowItems repeated = ItemsOf({"a", "b", "a", "b"});
    // The four rows are separate objects, so only the callback's comparison of codes makes them
    // repeats. One a and one b are dropped, which gives 2.
    const int removed = repeated.RemoveRepeated(
        [](TSBaseRowItem* later, TSBaseRowItem* earlier) { return Code(later) == Code(earlier); });
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(CodesOf(repeated), QStringList({"a", "b"}));

    TSFRowItems levels = ItemsOf({"x", "y"});
    // This row hangs below x and so sits one level deeper than x and y. The level check drops it
    // alone. The blank y is on the right level and stays until RemoveBlanked.
    levels.Add(Item(levels[0], QStringLiteral("deep")));
    MakeBlank(levels[1]);
    EXPECT_EQ(levels.RemoveNotSameLevelRows(), 1);
    EXPECT_EQ(levels.RemoveBlanked(), 1);
    EXPECT_EQ(CodesOf(levels), QStringList({"x"}));
}

TEST_F(RowHelperLists, SearchesContainmentAndTotals)
{
    TSFRowItems list = ItemsOf({"a", "b"});
    list[0]->SetPropAsFloatByName(QStringLiteral("Qty"), 0.005);
    list[1]->SetPropAsFloatByName(QStringLiteral("Qty"), 0.005);
    auto qty = [](TSBaseRowItem* r) { return r->GetPropAsFloatByName(QStringLiteral("Qty")); };
    // With two digits each 0.005 becomes 0.01 before adding, so the total is 0.02. The field
    // overload below is given no digits and adds the raw values to 0.01.
    EXPECT_DOUBLE_EQ(list.CalcTotal(qty, 2), 0.02); // each term rounded first
    EXPECT_DOUBLE_EQ(list.CalcTotal(F(item, "Qty")), 0.01);
    EXPECT_EQ(list.Find([](TSBaseRowItem* r) { return Code(r) == QStringLiteral("b"); }), 1);
    // The lambda's parameter type picks the overload: an int receives the list index, while a row
    // pointer on the next line receives the row.
    EXPECT_EQ(list.FindRow([](int index) { return index == 1; }), list[1]);
    EXPECT_EQ(list.FindRow([](TSBaseRowItem*) { return false; }), nullptr);
    // Both rows are offered to the callback but only one answers true, so the result is 1 rather
    // than the number of rows in the list.
    EXPECT_EQ(list.ForEach([](TSBaseRowItem* r) { return Code(r) == QStringLiteral("a"); }), 1);
    QStringList values;
    list.GetFieldValues(F(item, "Code"), values);
    EXPECT_EQ(values, QStringList({"a", "b"}));
    EXPECT_TRUE(list.ContainsAll({}));
    EXPECT_TRUE(list.ContainsAll({list[1], list[0]}));
    // The chain is a, then c, then gc. The ancestor search therefore has to climb two levels to
    // reach a listed row, while gc itself is not in the list.
    TSBaseRowItem* grandchild = Item(Item(list[0], QStringLiteral("c")), QStringLiteral("gc"));
    EXPECT_TRUE(list.ContainsAncestor(grandchild));
    EXPECT_FALSE(list.ContainsAll({grandchild}));
    EXPECT_THROW(list.Delete(5), SSException);
}

TEST_F(RowHelperLists, ListKeepsADeletedRowReadable)
{
    TSFRowItems list = ItemsOf({"gone"});
    // The list was built from the first row added to a fresh root, so child 0 is that same row.
    root->DeleteItem(0);
    ASSERT_EQ(root->Count(), 0);
    EXPECT_EQ(Code(list[0]), QStringLiteral("gone")); // the list's reference keeps it alive
    EXPECT_EQ(list[0]->Owner(), nullptr);
}

TEST_F(RowHelperLists, BasicRowsAnswerOnlyRowsInADataSet)
{
    TSBaseRowItem* a = Item(root, QStringLiteral("a"));
    TSBaseRowItem* b = Item(root, QStringLiteral("b"));
    TSBaseRowItem* c = Item(root, QStringLiteral("c"));
    TBasicRows rows;
    for (TSBaseRowItem* r : {a, b, c})
        rows.Add(r);
    root->RemoveItem(a); // detached, still referenced by the list
    auto notB = [](TSBaseRowItem* r) { return Code(r) != QStringLiteral("b"); };
    // Row a fails because it has left the dataset and b fails the predicate, which leaves c.
    // Without a predicate the next check skips a and stops at b.
    EXPECT_EQ(Codes(rows.GetValidRows(notB)), QStringList({"c"}));
    EXPECT_EQ(rows.FindFirstValidRow(), b);

    TBasicRowsDict dict;
    EXPECT_TRUE(dict.AddRow(QStringLiteral("k"), b));
    // The same row under the same key is refused, so a single RemoveRow is enough to empty the
    // list of that key.
    EXPECT_FALSE(dict.AddRow(QStringLiteral("k"), b));
    EXPECT_TRUE(dict.AddRow(QStringLiteral("K"), c)); // keys are case-sensitive
    EXPECT_FALSE(dict.RemoveRow(QStringLiteral("absent"), b));
    EXPECT_TRUE(dict.RemoveRow(QStringLiteral("k"), b));
    EXPECT_TRUE(dict.ContainsKey(QStringLiteral("k"))); // an emptied list stays
    EXPECT_EQ(dict.FindFirstValidRow(QStringLiteral("k")), nullptr);
    EXPECT_EQ(dict.FindFirstValidRow(QStringLiteral("K")), c);
    // A key that was never added gives an empty result and no error, so callers need no
    // ContainsKey check first.
    EXPECT_TRUE(dict.GetValidRows(QStringLiteral("none")).empty());
    dict.Clear();
    EXPECT_EQ(dict.Count(), 0);

    // Turning rows into interfaces keeps a null as an empty entry, so indexes still line up. The
    // reverse call with true drops it and returns two rows.
    const TBasicRowArray intfs = TSFRowItems::RevertRows(TSFRowItemArray {b, nullptr, c});
    ASSERT_EQ(intfs.size(), 3u);
    EXPECT_FALSE(intfs[1]);
    EXPECT_EQ(Codes(TSFRowItems::RevertRows(intfs, true)), QStringList({"b", "c"}));
}

TEST_F(RowHelperLists, ComparerRanksByTargetThenTreePosition)
{
    TSBaseRowItem* a1 = Item(root, QStringLiteral("A-1"));
    // Both A-01 rows match the target equally well, so the order in which they are created here
    // decides between them. The list starts with second in front to show that input order does not
    // count.
    TSBaseRowItem* first = Item(root, QStringLiteral("A-01"));
    TSBaseRowItem* second = Item(root, QStringLiteral("A-01"));
    TSFRowItems list(TSFRowItemArray {second, a1, first});
    list.SortBy(TSFRowFieldArray {F(item, "Code")}, {TSVariant("A-01")});
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {first, second, a1}));

    TSBaseRowItem* ten = Item(root, QStringLiteral("ten"), 10);
    TSBaseRowItem* minus4 = Item(root, QStringLiteral("m4"), -4);
    // The target -5 is 1 away from -4 and 15 away from 10, so minus4 is the best match although
    // ten is offered first.
    EXPECT_EQ(TSFRowItems::FindMatchestRow({ten, minus4}, TSFRowFieldArray {F(item, "Qty")}, {TSVariant(-5)}),
        minus4);
    // Without targets, plain ascending order; Null targets leave the plain order.
    EXPECT_EQ(TSFRowItems::FindMatchestRow({ten, minus4}, TSFRowFieldArray {F(item, "Qty")}, {}), minus4);
    EXPECT_EQ(
        TSFRowItems::FindMatchestRow({ten, minus4}, TSFRowFieldArray {F(item, "Qty")}, {TSVariant::Null()}),
        minus4);
    EXPECT_EQ(TSFRowItems().FindMatchestRow(TSFRowFieldArray {F(item, "Qty")}, {}), nullptr);
}

TEST_F(RowHelperLists, ComparerReadsBooleansAndWideIntegers)
{
    TSBaseRowItem* on = Group(root, QStringLiteral("on"));
    TSBaseRowItem* off = Group(root, QStringLiteral("off"));
    // Flag is written only on the first row. In both searches below the expected row is passed
    // last, so an answer that merely returned the first candidate would fail.
    on->SetPropAsBooleanByName(QStringLiteral("Flag"), true);
    EXPECT_EQ(
        TSFRowItems::FindMatchestRow({off, on}, TSFRowFieldArray {F(group, "Flag")}, {TSVariant(true)}), on);
    EXPECT_EQ(
        TSFRowItems::FindMatchestRow({on, off}, TSFRowFieldArray {F(group, "Flag")}, {TSVariant(false)}),
        off);
    // 64-bit values that agree in their low 32 bits still compare by their whole value.
    on->SetPropAsInt64ByName(QStringLiteral("Big"), (int64_t(1) << 32) + 1);
    // The values are 4294967297 and 1. Cut to 32 bits both would be 1, and the tie would leave the
    // earlier row, on, in front.
    off->SetPropAsInt64ByName(QStringLiteral("Big"), 1);
    TSFRowItems list(TSFRowItemArray {on, off});
    list.SortBy(TSFRowFieldArray {F(group, "Big")}, {});
    EXPECT_EQ(list.First(), off);
}

TEST_F(RowHelperLists, ComparerReadsParentsAndSameNamedClassesAndRefusesOthers)
{
    // The parents' codes run against creation order and both items share the code x. Only a
    // comparison of the parents' codes can put i2 first.
    TSBaseRowItem* g1 = Group(root, QStringLiteral("b-group"));
    TSBaseRowItem* g2 = Group(root, QStringLiteral("a-group"));
    TSBaseRowItem* i1 = Item(g1, QStringLiteral("x"));
    TSBaseRowItem* i2 = Item(g2, QStringLiteral("x"));
    TSFRowItems list(TSFRowItemArray {i1, i2});
    list.SortBy(TSFRowFieldArray {F(group, "Code")}, {}); // items read through their parents
    EXPECT_EQ(list.First(), i2);

    TRowHelperDb other(QStringLiteral("Other"));
    // The foreign row's class is a different object that shares only its name with item. Its code
    // 0 sorts before x, so it moves to the front.
    TSBaseRowItem* foreign = other.Item(other.root, QStringLiteral("0"));
    TSFRowItems mixed(TSFRowItemArray {i1, foreign});
    mixed.SortBy(TSFRowFieldArray {F(item, "Code")}, {}); // a class of the same name
    EXPECT_EQ(mixed.First(), foreign);

    // Detail has a Code field too, but sharing a field name is not enough: the sort is given a
    // field of Item, and this row's class is neither Item nor named like it.
    TSBaseRowItem* d = Detail(root, QStringLiteral("d"));
    TSFRowItems unrelated(TSFRowItemArray {i1, d, i2});
    EXPECT_THROW(unrelated.SortBy(TSFRowFieldArray {F(item, "Code")}, {}), SSException);
    EXPECT_EQ(unrelated.ToArray(), (TSFRowItemArray {i1, d, i2})); // left as it was
}

TEST_F(RowHelperLists, FindMatchestRowAcceptsTrailingLineBreaksAtFullSimilarity)
{
    TSFRowItems list = ItemsOf({"abc\r\n", "zzz"});
    EXPECT_EQ(
        Code(list.FindMatchestRow(F(item, "Code"), QStringLiteral("abc"), 100)), QStringLiteral("abc\r\n"));
    TSFRowItems other = ItemsOf({"abc\r\n", "zzz"});
    // At 100 a single differing letter is enough to reject a row. The line breaks are forgiven,
    // the d in place of c is not.
    EXPECT_EQ(other.FindMatchestRow(F(item, "Code"), QStringLiteral("abd"), 100), nullptr);
    TSFRowItems both = ItemsOf({"abc\n"});
    // The target ends in one kind of break and the stored code in another, so trailing breaks are
    // disregarded on both sides.
    EXPECT_EQ(
        Code(both.FindMatchestRow(F(item, "Code"), QStringLiteral("abc\r"), 100)), QStringLiteral("abc\n"));
    EXPECT_EQ(both.FindMatchestRow(F(item, "Code"), QStringLiteral("xyz"), 90), nullptr);
    // A threshold of 0 still cannot produce a row from an empty list, so callers must handle null
    // whatever similarity they ask for.
    EXPECT_EQ(TSFRowItems().FindMatchestRow(F(item, "Code"), QStringLiteral("abc"), 0), nullptr);
}

TEST_F(RowHelperLists, TreeOrderAndTreePosition)
{
    TSBaseRowItem* a = Group(root, QStringLiteral("a"));
    TSBaseRowItem* a1 = Group(a, QStringLiteral("a1"));
    TSBaseRowItem* a11 = Group(a1, QStringLiteral("a11"));
    TSBaseRowItem* b = Group(root, QStringLiteral("b"));
    TSBaseRowItem* b1 = Group(b, QStringLiteral("b1"));
    TSFRowItems list(TSFRowItemArray {b1, a11, b, root, a1, a});
    // The result is pre-order: each parent comes directly before its own subtree. The root was
    // never given a code, so it shows as the empty text in front.
    list.SortByIndex();
    EXPECT_EQ(Codes(list.ToArray()), QStringList({"", "a", "a1", "a11", "b", "b1"}));
    // Zero does not mean the same row here, so a caller that needs parents before children has to
    // tell the two apart by other means.
    EXPECT_EQ(CompareTreePosition(a, a11), 0); // a row and its descendant
    // Depth does not decide between branches: a11 lies two levels below a, yet it precedes b
    // because a comes before b under the root.
    EXPECT_LT(CompareTreePosition(a11, b), 0);
    EXPECT_GT(CompareTreePosition(b1, a1), 0);
    TRowHelperDb other(QStringLiteral("Other"));
    // Rows of two separate trees have no common order, and the comparer answers 0 for them.
    EXPECT_EQ(TSFRowItemIndexComparer::Create()->Compare(root, other.root), 0);
}

TEST_F(RowHelperLists, NameComparerWithGroupsAndPrefixes)
{
    // The longer code is created first, so tree order alone would put it ahead. The exact match
    // with the target has to outrank it.
    TSBaseRowItem* longer = Item(root, QStringLiteral("ab-long"));
    TSBaseRowItem* shorter = Item(root, QStringLiteral("ab"));
    TSBaseRowItem* unlike = Item(root, QStringLiteral("zz"));
    TSFRowItems list(TSFRowItemArray {unlike, longer, shorter});
    list.SortBy(QStringList {QStringLiteral("Code")}, {TSVariant("ab")});
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {shorter, longer, unlike}));

    shorter->SetPropAsStringByName(QStringLiteral("Note"), QStringLiteral("-x"));
    longer->SetPropAsStringByName(QStringLiteral("Note"), QString());
    // The group "Code;Note" joins the texts: "ab-x" against "ab-long" and "zz".
    EXPECT_EQ(TSFRowItems::FindMatchestRow(
                  {unlike, longer, shorter}, QStringList {QStringLiteral("Code;Note")}, {TSVariant("ab-x")}),
        shorter);
    // A Null target of a group is the empty text: the shorter joined text first.
    EXPECT_EQ(TSFRowItems::FindMatchestRow(
                  {longer, unlike}, QStringList {QStringLiteral("Code;Note")}, {TSVariant::Null()}),
        unlike);
    // Without targets, the group compares field by field.
    TSFRowItems plain(TSFRowItemArray {unlike, longer, shorter});
    // Code already differs in all three rows, so it decides the order and Note is not needed to
    // break a tie.
    plain.SortBy(QStringList {QStringLiteral("Code;Note")}, {});
    EXPECT_EQ(plain.ToArray(), (TSFRowItemArray {shorter, longer, unlike}));
    EXPECT_THROW(plain.SortBy(QStringList {QStringLiteral("Missing")}, {}), SSException);
}

} // namespace
