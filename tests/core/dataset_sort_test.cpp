// Row sorting and search: re-sort by sort fields, binary search with lower-bound
// placement, stored orders, installed comparisons and search by field values.
#include "dataset_test_helpers.h"

#include "uSCollation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <tuple>

namespace {

// Checks how a row's children are ordered and searched. Each test runs on an in-memory dataset
// whose root gets its children through Add in plain insertion order, so nothing is sorted until
// ReSort or DoResort runs. The binary search of FindItem depends on that sorted state, while
// LocateItem works on children in whatever order they stand. Tests that need other sort fields
// close the dataset, change the class and reopen it, which gives a new root that must replace the
// stored pointer.
class RowSort : public ::testing::Test {
protected:
    void SetUp() override
    {
        cls = AddItemClass(ds); // sorted by Num
        root = ds.OpenWithRoot(cls);
    }
    // The row is inserted before its values are set, so its position can't reflect its key.
    // Callers that need key order have to call ReSort afterwards.
    TMemRowItem* Add(int num, const QString& code = {})
    {
        TMemRowItem* row = ds.Add(root, cls);
        row->SetPropAsIntegerByName(QStringLiteral("Num"), num);
        row->SetPropAsStringByName(QStringLiteral("Code"), code);
        return row;
    }
    std::vector<int> Nums()
    {
        std::vector<int> out;
        for (int i = 0; i < root->Count(); ++i)
            out.push_back(root->GetChildrenObj(i)->GetPropAsIntegerByName(QStringLiteral("Num")));
        return out;
    }
    TMemDataSet ds;
    TSClass* cls = nullptr;
    TMemRowItem* root = nullptr;
};

TEST_F(RowSort, ReSortAndFindItem)
{
    for (int n : {5, 1, 3})
        Add(n);
    // The children stand as 5, 1, 3 here. A binary search over them would be meaningless, so
    // FindItem throws instead of returning a wrong index.
    EXPECT_THROW(
        {
            int index = 0;
            root->FindItem(TSVariant(3), index);
        },
        SSException);
    root->ReSort();
    EXPECT_EQ(Nums(), (std::vector<int> {1, 3, 5}));
    EXPECT_TRUE(root->IsSorted());
    // For a missing key the index is where it would be inserted: among 1, 3, 5 the key 4 gives 2,
    // the key 9 gives 3 (the child count) and 0 gives 0.
    const struct {
        int key;
        bool found;
        int index;
    } cases[] = {{3, true, 1}, {4, false, 2}, {9, false, 3}, {0, false, 0}, {1, true, 0}};
    for (const auto& c : cases) {
        // Starting at -1, which no case expects, shows that FindItem writes the index even when it
        // returns false.
        int index = -1;
        EXPECT_EQ(root->FindItem(TSVariant(c.key), index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    // Moving a child by hand drops the sorted state, so FindItem refuses again until the next
    // ReSort.
    root->ItemMoveTo(0, 2);
    EXPECT_FALSE(root->IsSorted());
    try {
        int index = 0;
        root->FindItem(TSVariant(3), index);
        // FAIL returns from the test body rather than throwing, so the catch below can't swallow
        // it.
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not call FindItem function on a UnSorted List!"));
    }
}

TEST_F(RowSort, FindsTheFirstOfEqualKeysAndPlacesShortKeysBefore)
{
    ds.Close();
    cls->SetSortFields(QStringLiteral("Num;Code"));
    root = ds.OpenWithRoot(cls);
    Add(2, QStringLiteral("b"));
    Add(1, QStringLiteral("z"));
    Add(2, QStringLiteral("a"));
    Add(3, QStringLiteral("a"));
    // The order becomes (1,z), (2,a), (2,b), (3,a), which the indexes below refer to.
    root->ReSort();
    int index = -1;
    EXPECT_TRUE(root->FindItem(QList<TSVariant> {TSVariant(2), TSVariant("b")}, index));
    EXPECT_EQ(index, 2);
    // A key with only the first value sorts before every child sharing it: a prefix search.
    EXPECT_FALSE(root->FindItem(TSVariant(2), index));
    EXPECT_EQ(index, 1);
    // (2,c) falls after (2,b) at index 2 and before (3,a), so the insertion place is 3.
    EXPECT_FALSE(root->FindItem(QList<TSVariant> {TSVariant(2), TSVariant("c")}, index));
    EXPECT_EQ(index, 3);
    // A row can serve as the key too. The probe is never added under root; only its Num and Code
    // matter, as those are the sort fields.
    TMemRowItem* probe = new TMemRowItem(cls);
    TIntf<TSBaseRowItem> hold(probe);
    probe->SetPropAsIntegerByName(QStringLiteral("Num"), 3);
    probe->SetPropAsStringByName(QStringLiteral("Code"), QStringLiteral("a"));
    EXPECT_TRUE(root->FindItem(probe, index));
    EXPECT_EQ(index, 3);
}

TEST_F(RowSort, StringSortFieldsUseTheCollation)
{
    ds.Close();
    // AddItemClass declares Code as sftString; the type is changed while the dataset is closed,
    // before Code becomes the sort field.
    cls->GetFieldByName(QStringLiteral("Code"))->SetFieldType(sftShortString);
    cls->SetSortFields(QStringLiteral("Code"));
    root = ds.OpenWithRoot(cls);
    const QStringList codes
        = {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("工程")};
    for (const QString& c : codes)
        Add(0, c);
    root->ReSort();
    QStringList sorted;
    for (int i = 0; i < root->Count(); ++i)
        sorted << root->GetChildrenObj(i)->GetPropAsStringByName(QStringLiteral("Code"));
    // Neighbours are checked against CompareCollated instead of a fixed list, so the test doesn't
    // depend on one particular collation order. The strict comparison also requires "b" and "B" to
    // differ.
    for (int i = 1; i < sorted.size(); ++i)
        EXPECT_LT(CompareCollated(sorted[i - 1], sorted[i]), 0) << sorted.join(u',').toStdString();
}

// The default sort reads each child's key once and compares typed keys. Against the rows'
// own comparison, run through the same quicksort (an installed comparison, even one that
// only passes the default on, is always called row by row), it must give the very same order, equal keys
// included, for whole numbers, doubles, texts, several sort fields and columns of mixed kinds (Null, NaN,
// integers beside doubles).
TEST_F(RowSort, KeyedSortGivesTheRowComparisonsOrder)
{
    ds.Close();
    cls->GetFieldByName(QStringLiteral("Code"))->SetFieldType(sftShortString);
    const QString num = QStringLiteral("Num"), qty = QStringLiteral("Qty"), code = QStringLiteral("Code"),
                  note = QStringLiteral("Note");
    const QStringList texts = {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"),
        QStringLiteral("工程"), QStringLiteral("a1"), QString()};
    // The fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(2121);
    // Plain values run from 0 to 2 in steps of 0.25. Mixed ones add Null, NaN and the integers 0
    // to 2, which can equal doubles in the same column, such as 1 and 4 / 4.
    auto qtyValue = [&](bool mixed) {
        if (!mixed)
            return TSVariant(double(int(rng() % 9)) / 4);
        switch (rng() % 5) {
        case 0:
            return TSVariant::Null();
        case 1:
            return TSVariant(std::numeric_limits<double>::quiet_NaN());
        case 2:
            return TSVariant(int(rng() % 3));
        default:
            return TSVariant(double(int(rng() % 9)) / 4);
        }
    };
    const struct {
        const char* sortFields;
        bool mixedQty;
    } cases[] = {{"Num", false}, {"Qty", false}, {"Code", false}, {"Num;Code", false}, {"Qty;Num", true},
        {"Code;Qty;Num", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sortFields);
        // Num takes just seven values, -3 to 3, so from 17 rows on ties are certain and the order
        // of equal keys is really tested.
        for (int size : {2, 3, 17, 600}) {
            // The values are drawn once and kept, because both passes must start from identical
            // children in identical order. Drawing them inside the pass loop would advance the
            // generator and make the tags incomparable.
            std::vector<std::tuple<int, TSVariant, QString>> values;
            for (int i = 0; i < size; ++i)
                values.emplace_back(
                    int(rng() % 7) - 3, qtyValue(c.mixedQty), texts[qsizetype(rng() % texts.size())]);
            // The same children twice, tagged with their place; sorted once by each comparison.
            std::vector<int> tags[2];
            for (int pass = 0; pass < 2; ++pass) {
                ds.Close();
                cls->SetSortFields(QString::fromLatin1(c.sortFields));
                root = ds.OpenWithRoot(cls);
                for (int i = 0; i < size; ++i) {
                    TMemRowItem* row = ds.Add(root, cls);
                    row->SetPropAsIntegerByName(num, std::get<0>(values[size_t(i)]));
                    row->SetPropValue(cls->GetFieldByName(qty), std::get<1>(values[size_t(i)]));
                    row->SetPropAsStringByName(code, std::get<2>(values[size_t(i)]));
                    // Note holds the insertion place and is in none of the sort field lists, so it
                    // tells apart rows with equal keys without affecting the sort.
                    row->SetPropAsIntegerByName(note, i);
                }
                if (pass == 0) {
                    ds.SetCompareItemFunc([](const TSortKey& key, TSBaseRowItem* item) {
                        return TSBaseRowItem::CompareRowItems(key, item);
                    });
                } else {
                    // The dataset is shared by all cases, so the comparison installed in pass 0
                    // has to be removed to get the default sort back.
                    ds.SetCompareItemFunc({});
                }
                root->ReSort();
                for (int i = 0; i < size; ++i) {
                    tags[pass].push_back(root->GetChildrenObj(i)->GetPropAsIntegerByName(note));
                    if (i > 0) {
                        // The key comes from row i and the item is the row before it. The result
                        // is negative when the item sorts before the key, so an ascending list
                        // gives at most 0 for each pair.
                        ASSERT_LE(TSBaseRowItem::CompareRowItems(
                                      {root->GetChildrenObj(i), nullptr}, root->GetChildrenObj(i - 1)),
                            0);
                    }
                }
            }
            EXPECT_EQ(tags[0], tags[1]) << "size " << size;
        }
    }
}

TEST_F(RowSort, StoredOrdersAndInstalledComparisons)
{
    TMemRowItem* a = Add(1);
    TMemRowItem* b = Add(2);
    TMemRowItem* c = Add(3);
    TId64Array order {c->Id64(), a->Id64(), b->Id64()};
    // The ids are listed in the wanted order, c, a, b, which yields 3, 1, 2. The second argument
    // becomes the sorted state.
    root->DoResort(&order, false);
    EXPECT_EQ(Nums(), (std::vector<int> {3, 1, 2}));
    EXPECT_EQ(a->Index(), 1);
    EXPECT_FALSE(root->IsSorted());
    TId64Array empty;
    // An empty order moves nothing and just sets the state, which is taken as given: the children
    // still stand as 3, 1, 2 while IsSorted returns true.
    root->DoResort(&empty, true);
    EXPECT_TRUE(root->IsSorted());
    root->DoResort(&empty, false);
    EXPECT_FALSE(root->IsSorted());
    // In turn: an id that belongs to no child, too few ids, a repeated id that leaves b out, and
    // the id of the root itself, which isn't its own child.
    const std::vector<TId64Array> bad = {{c->Id64(), a->Id64(), 999999}, {c->Id64(), a->Id64()},
        {c->Id64(), c->Id64(), a->Id64()}, {c->Id64(), a->Id64(), root->Id64()}};
    TMockGrid grid;
    grid.SetDataSet(&ds);
    for (const TId64Array& o : bad) {
        grid.Calls.clear();
        try {
            root->DoResort(&o, true);
            FAIL();
        } catch (const SSException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("ResortByParam Error!"));
        }
        // A rejected order must leave the children as they were, and the grid still has to be told
        // to reload. Root has no Code value, so the grid names it by its level, L1.
        EXPECT_EQ(Nums(), (std::vector<int> {3, 1, 2}));
        EXPECT_EQ(grid.Calls.last(), QStringLiteral("Reshow(L1)"));
    }
    grid.SetDataSet(nullptr);
    ds.SetCompareItemFunc([](const TSortKey& key, TSBaseRowItem* item) {
        return -TSBaseRowItem::CompareRowItems(key, item); // descending
    });
    root->ReSort();
    EXPECT_EQ(Nums(), (std::vector<int> {3, 2, 1}));
    // With the descending comparison removed, a real sort would give 1, 2, 3. The unchanged 3, 2,
    // 1 proves that ReSort does nothing during undo or redo.
    ds.UndoRedoing = true;
    ds.SetCompareItemFunc({});
    root->ReSort();
    EXPECT_EQ(Nums(), (std::vector<int> {3, 2, 1}));
}

TEST_F(RowSort, LocateItemByFieldValues)
{
    // Num runs 0, 1, 2, 3 twice and Code alternates c0 and c1, so (3,c1) stands at both index 3
    // and index 7.
    for (int i = 0; i < 8; ++i)
        Add(i % 4, QStringLiteral("c%1").arg(i % 2));
    QList<TSBaseRowItem*> handled;
    TSBaseRowItem* found = root->LocateItem(
        QStringLiteral("Num;Code"), TVariantObject({TSVariant(3), TSVariant("c1")}),
        [&](TSBaseRowItem* row, bool&) { handled << row; }, 0);
    EXPECT_EQ(found, root->GetChildrenObj(3));
    EXPECT_EQ(handled, QList<TSBaseRowItem*> {found});
    // A space separates field names as well as a semicolon. Starting at 5 skips the match at index
    // 3 and finds the one at 7.
    EXPECT_EQ(
        root->LocateItem(QStringLiteral("Num Code"), TVariantObject({TSVariant(3), TSVariant("c1")}), {}, 5),
        root->GetChildrenObj(7));
    EXPECT_EQ(root->LocateItem(QStringLiteral("Num"), TVariantObject(TSVariant(2)), {}, 3),
        root->GetChildrenObj(6));
    EXPECT_EQ(root->LocateItem(QStringLiteral("Num"), TVariantObject(TSVariant(9))), nullptr);
    try {
        root->LocateItem(QStringLiteral("Num;Nope"), TVariantObject({TSVariant(0), TSVariant(0)}));
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field not Found: Nope"));
    }
}

TEST(RowSortOrder, SortListPutsRowsIntoTreeOrder)
{
    TMemDataSet ds;
    TSClass* cls = AddItemClass(ds);
    TMemRowItem* root = ds.OpenWithRoot(cls);
    TMemRowItem* parent = ds.Add(root, cls);
    TMemRowItem* first = ds.Add(parent, cls);
    TMemRowItem* second = ds.Add(parent, cls);
    TMemRowItem* grandchild = ds.Add(first, cls);
    TBucketBasicRowList list;
    // The rows go in with second ahead of first, so SortList has to change something: a parent
    // comes before its children, and a whole branch before the next sibling.
    for (IBasicRow* r : std::initializer_list<IBasicRow*> {parent, second, first, grandchild})
        list.Add(r);
    list.SortList();
    const std::vector<IBasicRow*> expected {parent, first, grandchild, second};
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Items(i), expected[size_t(i)]) << i;
    EXPECT_TRUE(list.Exist(grandchild));
    EXPECT_FALSE(list.Exist(root));
    list.Remove(first);
    EXPECT_FALSE(list.Exist(first));
    // After first is removed, parent, grandchild and second remain, so second is the last row.
    EXPECT_EQ(list.RemoveLastRow().Get(), static_cast<IBasicRow*>(second));
    // ClearList returns true when there was something to clear and false on an already empty list.
    EXPECT_TRUE(list.ClearList());
    EXPECT_FALSE(list.ClearList());
    EXPECT_EQ(first->RefCount(), 2); // the list's references are gone
}

} // namespace
