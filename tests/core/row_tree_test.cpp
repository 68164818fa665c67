// The row tree: insertion, moves, the deletion path, object counts, reference counts,
// numbering (local and global), ancestry, and a randomised property test.
#include "dataset_test_helpers.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Gives each test an open dataset with one root row. Both classes and their fields, including the
// aggregate field that points at the second class, are declared before the open. Tests that close
// the dataset must assign root again, because closing drops the rows.
class RowTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        cls = AddItemClass(ds);
        sub = ds.AddClass(QStringLiteral("Sub"));
        sub->AddField(QStringLiteral("Code"), sftString);
        agg = cls->AddField(QStringLiteral("Detail"), sftAggField);
        agg->SetFieldAggClass(sub);
        root = ds.OpenWithRoot(cls);
    }
    // With the default index of -1 the row goes behind its siblings. The code is written after the
    // row is linked, so the row is already part of the tree when its property changes.
    TMemRowItem* Add(TSBaseRowItem* parent, const QString& code, int index = -1)
    {
        TMemRowItem* row = ds.Add(parent, cls, index);
        row->SetPropAsStringByName(QStringLiteral("Code"), code);
        return row;
    }
    // Lists the children's codes in order and, on the way, checks that each child's Index equals
    // its position. Every test that compares codes therefore tests the numbering too.
    static QString Codes(TSBaseRowItem* parent)
    {
        QStringList out;
        for (int i = 0; i < parent->Count(); ++i) {
            TSBaseRowItem* c = parent->GetChildrenObj(i);
            EXPECT_EQ(c->Index(), i);
            out << c->GetPropAsStringByName(QStringLiteral("Code"));
        }
        return out.join(u',');
    }

    TMemDataSet ds;
    TSClass* cls = nullptr;
    TSClass* sub = nullptr;
    TSRowField* agg = nullptr;
    TMemRowItem* root = nullptr;
};

TEST_F(RowTree, InsertOutOfRangeAppendsAndMoveRenumbers)
{
    Add(root, QStringLiteral("A"));
    Add(root, QStringLiteral("B"), root->Count());
    // With two children the index is 7, past the end, and the row is appended just as it is for an
    // index equal to Count(). The insertion at 0 then pushes the others back, giving Z,A,B,C.
    Add(root, QStringLiteral("C"), root->Count() + 5);
    Add(root, QStringLiteral("Z"), 0);
    EXPECT_EQ(Codes(root), QStringLiteral("Z,A,B,C"));
    root->DeleteItem(0);
    root->ReSort();
    EXPECT_TRUE(root->IsSorted());
    // The second argument is the position the row ends up at: from A,B,C, row A leaves slot 0 and
    // lands in slot 2, giving B,C,A. A move by hand also ends the sorted state that ReSort set.
    root->ItemMoveTo(0, 2);
    EXPECT_EQ(Codes(root), QStringLiteral("B,C,A"));
    EXPECT_FALSE(root->IsSorted());
    // Four children were added and one deleted, yet Room() stays at 4 and does not follow Count()
    // down to 3.
    EXPECT_EQ(root->Room(), 4);
    try {
        // With three children the valid targets are 0 to 2, so 3 is the first one refused, and the
        // message carries the offending index.
        root->ItemMoveTo(0, 3);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (3)"));
    }
    EXPECT_THROW(root->GetChildrenObj(-1), EListError);
    TSBaseRowItem* b = root->GetChildrenObj(0);
    EXPECT_THROW(root->InsertItem(-1, b), SSException); // already linked
    EXPECT_THROW(root->InsertItem(-1, root), SSException);
    EXPECT_EQ(Codes(root), QStringLiteral("B,C,A"));
    // The root and three children. Neither the refused move nor the refused insertions may change
    // the count.
    EXPECT_EQ(ds.ObjCount(), 4);
}

TEST_F(RowTree, DeletingARowDeletesItsSubtreeAndLowersTheCounts)
{
    TMemRowItem* a = Add(root, QStringLiteral("A"));
    Add(a, QStringLiteral("A1"));
    Add(a, QStringLiteral("A2"));
    Add(root, QStringLiteral("B"));
    EXPECT_EQ(ds.ObjCount(), 5);
    // The dataset counts the root as well, the class does not: five rows against four.
    EXPECT_EQ(cls->ObjCount(), 4);
    const int live = TRowCounters::Live;
    TIntf<IBasicRow> held = a; // a grid keeps a reference
    root->DeleteItem(0);
    EXPECT_EQ(ds.ObjCount(), 2);
    EXPECT_EQ(cls->ObjCount(), 1);
    // Of the three rows taken out of the tree, A1 and A2 have no other holder and are destroyed. A
    // survives through the reference in held, cut loose from its parent and emptied of children,
    // until the Reset below brings the fall to three.
    EXPECT_EQ(TRowCounters::Live, live - 2); // the grandchildren are gone, A is held
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(held->GetParent().Get(), nullptr);
    EXPECT_EQ(held->GetCount(), 0);
    held.Reset();
    EXPECT_EQ(TRowCounters::Live, live - 3);
    EXPECT_EQ(Codes(root), QStringLiteral("B"));
    EXPECT_EQ(ds.Log.size(), 3);
}

TEST_F(RowTree, RefusalsLeaveTheTreeUnchanged)
{
    TMemRowItem* a = Add(root, QStringLiteral("A"));
    Add(root, QStringLiteral("B"));
    // There are three ways to stop a deletion. This one raises an exception, while the hook and
    // the undo flag below make the calls return quietly without any effect. In each case the order
    // A,B must survive.
    ds.RefuseDelete = a;
    EXPECT_THROW(root->DeleteItem(0), SSException);
    EXPECT_EQ(Codes(root), QStringLiteral("A,B"));
    ds.RefuseDelete = nullptr;
    ds.BeforeDeleteItem = [](TSBaseRowItem*, bool, bool& canDel) { canDel = false; };
    root->ClearItems();
    root->DeleteItem(1);
    EXPECT_EQ(Codes(root), QStringLiteral("A,B"));
    ds.BeforeDeleteItem = nullptr;
    ds.UndoRedoing = true;
    root->ClearItems();
    root->ItemMoveTo(0, 1);
    EXPECT_EQ(Codes(root), QStringLiteral("A,B"));
    ds.UndoRedoing = false;
    // With every block lifted the same call empties the root, which shows that the earlier calls
    // were held back by the switches and not by something else.
    root->ClearItems();
    EXPECT_EQ(root->Count(), 0);
}

TEST(RowTreeReadOnly, ClearItemsOnAReadOnlyDataSetKeepsTheChildren)
{
    TMemDataSet ds;
    TSClass* cls = AddItemClass(ds);
    // The flag has to be set before the dataset opens, since a change made while it is open is
    // ignored, as the end of the test checks. Adding a row through the test dataset still works,
    // so there is a child for ClearItems to leave alone.
    ds.SetReadOnly(true);
    TMemRowItem* root = ds.OpenWithRoot(cls);
    ds.Add(root, cls);
    root->ClearItems();
    EXPECT_EQ(root->Count(), 1);
    ds.SetReadOnly(false); // ignored while open
    EXPECT_TRUE(ds.ReadOnly());
}

TEST_F(RowTree, GlobalNumberingSkipsBlankRows)
{
    cls->SetGlobalChildrenOrderNo(false);
    // The setting is switched on while the dataset is closed. The old root goes with the close,
    // hence the new assignment below.
    ds.Close();
    cls->SetGlobalChildrenOrderNo(true);
    root = ds.OpenWithRoot(cls);
    TMemRowItem* p1 = Add(root, QStringLiteral("P1"));
    TMemRowItem* p2 = Add(root, QStringLiteral("P2"));
    TMemRowItem* x = Add(p1, QStringLiteral("X"));
    TMemRowItem* blank = static_cast<TMemRowItem*>(p1->NewItem(-1, cls, TRowStates {rsBlank}));
    TMemRowItem* y = Add(p1, QStringLiteral("Y"));
    TMemRowItem* z = Add(p2, QStringLiteral("Z"));
    // Numbering runs on from the children of p1 into those of p2: X gets 1, the blank row keeps 0
    // and uses up no number, Y gets 2 and Z gets 3.
    p1->RenumberGlobal(0, true);
    EXPECT_EQ(x->GlobalOrderNo(), 1);
    EXPECT_EQ(blank->GlobalOrderNo(), 0);
    EXPECT_EQ(y->GlobalOrderNo(), 2);
    EXPECT_EQ(z->GlobalOrderNo(), 3);
    // An insertion (not forced) renumbers Index only.
    TMemRowItem* w = Add(p1, QStringLiteral("W"), 0);
    EXPECT_EQ(w->Index(), 0);
    EXPECT_EQ(y->Index(), 3);
    // The children are now W, X, blank, Y, so Y has Index 3 but still its old global number 2, and
    // W has no global number yet.
    EXPECT_EQ(w->GlobalIndex(), -1);
    EXPECT_EQ(y->GlobalOrderNo(), 2);
    // A removal of a non-blank row forces the global numbers.
    p1->DeleteItem(0);
    // Taking W out leaves X, blank, Y, and the forced renumbering arrives at 1, 0, 2 and then 3
    // for Z, the same as before. Deleting X next moves Y to 1 and Z to 2.
    EXPECT_EQ(z->GlobalOrderNo(), 3);
    p1->DeleteItem(0);
    EXPECT_EQ(y->GlobalOrderNo(), 1);
    EXPECT_EQ(z->GlobalOrderNo(), 2);
}

TEST_F(RowTree, AncestryThroughChildrenAndSubRows)
{
    TMemRowItem* parent = Add(root, QStringLiteral("P"));
    TMemRowItem* owner = Add(parent, QStringLiteral("O"));
    // The first call creates the sub-row and the second returns the same one, so the class counts
    // a single object. ASSERT stops the test here because the lines below use the pointer.
    TSBaseRowItem* subRow = owner->AggObjOfField(agg, true);
    ASSERT_NE(subRow, nullptr);
    EXPECT_EQ(owner->AggObjOfField(agg, true), subRow);
    TMemRowItem* inner = ds.Add(subRow, cls);
    EXPECT_EQ(ds.ObjCount(), 5);
    EXPECT_EQ(sub->ObjCount(), 1);
    // The sub-row takes up a level of its own: root 1, parent 2, owner 3, subRow 4, inner 5.
    // Asking for a level below the row itself, such as 6, gives null.
    EXPECT_EQ(inner->Level(), 5);
    EXPECT_EQ(inner->GetAncestorOfLevel(1), root);
    EXPECT_EQ(inner->GetAncestorOfLevel(6), nullptr);
    EXPECT_EQ(inner->TrunkParentObj(), owner);
    EXPECT_EQ(owner->TrunkParentObj(), nullptr);
    IBasicRow* intf = inner;
    const struct {
        TSBaseRowItem* ancestor;
        bool parentFrom, dParentFrom, dParentFrom2;
    } cases[] = {
        {subRow, true, true, true},
        {owner, true, false, false},
        {parent, true, false, true},
        {root, true, false, true},
        {inner, false, false, false},
        {nullptr, false, false, false},
    };
    // The three tests differ at the sub-row link. ParentFrom accepts every row above, DParentFrom
    // accepts the sub-row alone, and DParentFrom2 accepts all but the owner of the sub-row. None
    // of them counts a row as its own ancestor, and null is answered with false.
    for (const auto& c : cases) {
        EXPECT_EQ(intf->ParentFrom(c.ancestor), c.parentFrom);
        EXPECT_EQ(intf->DParentFrom(c.ancestor), c.dParentFrom);
        EXPECT_EQ(intf->DParentFrom2(c.ancestor), c.dParentFrom2);
    }
    EXPECT_EQ(owner->GetExtChildren(0), subRow);
    EXPECT_EQ(owner->GetExtChildren(1), nullptr);
    // Null clears every aggregate of the row. The sub-row takes inner with it, so the count falls
    // from 5 to 3, and neither pointer may be used after this.
    owner->ClearAggObj(nullptr);
    EXPECT_EQ(owner->AggFieldsCount(), 0);
    EXPECT_EQ(ds.ObjCount(), 3);
    EXPECT_EQ(sub->ObjCount(), 0);
}

TEST_F(RowTree, AggregateWithoutClassNamesTheField)
{
    TSRowField* orphan = nullptr;
    ds.Close();
    orphan = cls->AddField(QStringLiteral("Orphan"), sftAggField);
    root = ds.OpenWithRoot(cls);
    TMemRowItem* row = Add(root, QStringLiteral("R"));
    try {
        row->AggObjOfField(orphan, true);
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("FieldAggClass not Assigned:Orphan!"));
    }
    // Once the dataset has a default class, the call that just failed succeeds for the same field,
    // without closing the dataset.
    ds.SetDefaultAggFieldClass(sub);
    EXPECT_EQ(row->AggObjOfField(orphan, true)->ClassDef(), sub);
    EXPECT_EQ(row->HexId(), QString::number(row->Id(), 16).toUpper());
}

// Random inserts, moves, deletes, clears and re-sorts against the invariants: every
// child's Index is its position, the object counts match a recount, every linked row is
// referenced by its parent slot and by each of its children, and closing frees every row.
TEST(RowTreeProperty, RandomOperationsKeepTheInvariants)
{
    // TRowCounters::Live is shared by all datasets, so the test compares against the value at its
    // start and not against zero.
    const int liveBefore = TRowCounters::Live;
    {
        TMemDataSet ds;
        TSClass* cls = AddItemClass(ds);
        TMemRowItem* root = ds.OpenWithRoot(cls);
        // The fixed seed repeats the same run with a given standard library. The distributions may
        // draw differently in another one.
        std::mt19937 rng(12345);
        std::vector<TSBaseRowItem*> all {root};
        auto pick = [&]() { return all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(rng)]; };
        // Must run after every step: a deletion can destroy whole subtrees, and pick would
        // otherwise hand out pointers to rows that are gone. The root is always collected, so pick
        // never meets an empty list.
        auto collect = [&]() {
            all.clear();
            std::function<void(TSBaseRowItem*)> walk = [&](TSBaseRowItem* r) {
                all.push_back(r);
                for (int i = 0; i < r->Count(); ++i)
                    walk(r->GetChildrenObj(i));
            };
            walk(root);
        };
        auto check = [&]() {
            int rows = 0;
            std::function<void(TSBaseRowItem*)> walk = [&](TSBaseRowItem* r) {
                ++rows;
                // one reference from the parent's slot (or the dataset), one per child
                EXPECT_EQ(r->RefCount(), 1 + r->Count());
                for (int i = 0; i < r->Count(); ++i) {
                    TSBaseRowItem* c = r->GetChildrenObj(i);
                    EXPECT_EQ(c->Index(), i);
                    EXPECT_EQ(c->ParentObj(), r);
                    EXPECT_EQ(c->Level(), r->Level() + 1);
                    walk(c);
                }
            };
            walk(root);
            EXPECT_EQ(ds.ObjCount(), rows);
            EXPECT_EQ(cls->ObjCount(), rows - 1);
        };
        for (int step = 0; step < 3000; ++step) {
            TSBaseRowItem* row = pick();
            switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // The index ranges from -1 to one past Count(), so both out-of-range ends are
                // tried along with the valid positions.
                TMemRowItem* c
                    = ds.Add(row, cls, std::uniform_int_distribution<int>(-1, row->Count() + 1)(rng));
                // With 21 possible values siblings often share a number, which is why the check
                // after a re-sort accepts equal neighbours.
                c->SetPropAsIntegerByName(
                    QStringLiteral("Num"), std::uniform_int_distribution<int>(0, 20)(rng));
                break;
            }
            case 4:
            case 5:
                if (row->Count() > 1)
                    row->ItemMoveTo(std::uniform_int_distribution<int>(0, row->Count() - 1)(rng),
                        std::uniform_int_distribution<int>(0, row->Count() - 1)(rng));
                break;
            case 6:
            case 7:
                if (row->Count() > 0)
                    row->DeleteItem(std::uniform_int_distribution<int>(0, row->Count() - 1)(rng));
                break;
            case 8:
                // One case in ten and then one chance in ten, so about one step in a hundred
                // clears a row. More would keep the tree too small to test much.
                if (std::uniform_int_distribution<int>(0, 9)(rng) == 0)
                    row->ClearItems();
                break;
            default: {
                row->ReSort();
                for (int i = 1; i < row->Count(); ++i)
                    EXPECT_LE(row->GetChildrenObj(i - 1)->GetPropAsIntegerByName(QStringLiteral("Num")),
                        row->GetChildrenObj(i)->GetPropAsIntegerByName(QStringLiteral("Num")));
                break;
            }
            }
            collect();
            if (step % 100 == 0)
                check();
        }
        check();
        // Shows that the counter does move while rows exist. Without this, the equality after
        // Close would also hold for a counter that never changed.
        EXPECT_GT(TRowCounters::Live, liveBefore);
        ds.Close();
        EXPECT_EQ(ds.ObjCount(), 0);
        EXPECT_EQ(cls->ObjCount(), 0);
        EXPECT_EQ(TRowCounters::Live, liveBefore);
    }
    EXPECT_EQ(TRowCounters::Live, liveBefore);
}

TEST(RowTreeLifetime, DestroyingAnOpenDataSetFreesEveryRow)
{
    const int liveBefore = TRowCounters::Live;
    TIntf<IBasicRow> survivor;
    {
        TMemDataSet ds;
        TSClass* cls = AddItemClass(ds);
        TMemRowItem* root = ds.OpenWithRoot(cls);
        for (int i = 0; i < 10; ++i)
            ds.Add(ds.Add(root, cls), cls);
        // Of the 21 rows, the root, ten children and ten grandchildren, this one alone is held
        // from outside the block. It must outlive the dataset, lose its link to it, and be freed
        // by the last Reset.
        survivor = root->GetChildrenObj(3);
    }
    EXPECT_EQ(TRowCounters::Live, liveBefore + 1);
    EXPECT_EQ(survivor->GetDataSet().Get(), nullptr);
    survivor.Reset();
    EXPECT_EQ(TRowCounters::Live, liveBefore);
}

} // namespace
