// The tree grid's view list: built under the level parent, kept in step with the dataset's
// changes, expanded and collapsed, checked against a brute-force recomputation.
#include "sgrid_test_helpers.h"

#include <random>
#include <set>

namespace {

using namespace sgridtest;

// What a list of view nodes should hold: each row with its shown descendant count and, for a
// collapsed row, what its branch should hold.
struct TExpectedNode {
    TSBaseRowItem* Row;
    // Shown descendants that follow this row in the same list. It stays 0 for a collapsed row,
    // whose descendants are held in Branch instead.
    int Count = 0;
    bool Collapsed = false;
    // Left empty when a collapsed row has no accepted children; ExpectListMatches then accepts a
    // null branch as well as an empty one.
    std::vector<TExpectedNode> Branch;
};

// Rebuilds the expected view from the dataset tree on every call, using only the rows' Expanded
// flags and the Hidden set. Nothing is carried over from an earlier step, so an error in the
// grid's incremental updates can't slip into the expectation too.
class TOracle {
public:
    std::set<TSBaseRowItem*> Hidden; // rows the grid's filter refuses

    // The level parent itself gets no entry; the list starts with its first accepted child.
    std::vector<TExpectedNode> Expected(TSBaseRowItem* levelParent)
    {
        std::vector<TExpectedNode> list;
        AddChildren(levelParent, list);
        return list;
    }

private:
    // A hidden child is skipped before Add can recurse, so its whole subtree drops out, even the
    // rows the filter would accept by themselves.
    void AddChildren(TSBaseRowItem* parent, std::vector<TExpectedNode>& list)
    {
        for (int i = 0; i < parent->Count(); ++i) {
            TSBaseRowItem* child = parent->GetChildrenObj(i);
            if (!Hidden.count(child))
                Add(child, list);
        }
    }
    void Add(TSBaseRowItem* row, std::vector<TExpectedNode>& list)
    {
        // An index is kept rather than a reference, because the recursion below pushes onto the
        // same vector and may reallocate it.
        const size_t at = list.size();
        list.push_back({row});
        if (row->Expanded()) {
            AddChildren(row, list);
            // Everything pushed since the row itself is its shown subtree. For A(A1,A2-(A2a,A2b)),
            // A sits at 0 and the list has grown to 3, so Count is 3 - 0 - 1 = 2; A2a and A2b went
            // into A2's branch and aren't counted.
            list[at].Count = int(list.size() - at - 1);
        } else {
            list[at].Collapsed = true;
            // The branch is a list of its own, so hidden rows raise no ancestor's Count. Rows
            // inside it still get their own counts and nested branches, as they would in the main
            // list.
            std::vector<TExpectedNode> branch;
            AddChildren(row, branch);
            list[at].Branch = std::move(branch);
        }
    }
};

// Compares a node list with what it should hold; counts the nodes met.
void ExpectListMatches(const TViewDataList* list, const std::vector<TExpectedNode>& expected,
    const QString& where, int& nodes, std::set<TSBaseRowItem*>& materialised)
{
    // A null list counts as empty, which lets the recursion below pass node->Branch without a
    // check.
    const int count = list ? list->Count() : 0;
    // The sizes must agree before the loop indexes both lists by i. A failed ASSERT only leaves
    // this call, so a mismatch in one branch doesn't stop the caller from comparing the remaining
    // nodes.
    ASSERT_EQ(count, int(expected.size())) << where.toStdString();
    for (int i = 0; i < count; ++i) {
        TViewNodeData* node = list->Get(i);
        const TExpectedNode& e = expected[size_t(i)];
        // Nodes in collapsed branches are counted as well, since the recursion shares this
        // counter. The total is later compared with the number of live nodes.
        ++nodes;
        materialised.insert(e.Row);
        ASSERT_EQ(node->Obj.Get(), static_cast<IBasicRow*>(e.Row)) << where.toStdString() << " at " << i;
        EXPECT_EQ(node->CountOfInheritor, e.Count) << where.toStdString() << " at " << i;
        // Only an expanded row is required to have no branch object. A collapsed row's branch is
        // judged by its contents in the recursive call.
        if (!e.Collapsed) {
            EXPECT_EQ(node->Branch, nullptr) << where.toStdString() << " at " << i;
        }
        // The path grows with each branch: a mismatch inside the branch of the second top node is
        // reported as "view/1".
        ExpectListMatches(node->Branch, e.Branch, where + QStringLiteral("/%1").arg(i), nodes, materialised);
    }
}

// Checks the whole view against the recomputation: lists, counts, branches, view counts, the
// order-object list and the number of live nodes.
void ExpectViewMatches(TGridFixture& f, TOracle& oracle, int64_t baseNodes)
{
    int nodes = 0;
    std::set<TSBaseRowItem*> materialised;
    ExpectListMatches(
        &f.Grid->ViewList()->List(), oracle.Expected(f.Db.Root), QStringLiteral("view"), nodes, materialised);
    // Nodes that existed before the test are subtracted. A node that leaked, or was dropped from a
    // list without being released, makes the difference larger than the number met by the walk.
    EXPECT_EQ(LiveViewNodeCount() - baseNodes, nodes);
    // Grid row 0 is not a data row, so view index i is grid row i + 1. The tests below convert
    // with RowOf(...) - 1.
    EXPECT_EQ(f.Grid->RowCount(), f.Grid->ViewList()->Count() + 1);
    std::vector<TSBaseRowItem*> all;
    // Collects the whole tree in depth-first order, whatever is collapsed or hidden, so that rows
    // which should have no node are checked too.
    std::function<void(TSBaseRowItem*)> walk = [&](TSBaseRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSBaseRowItem* child = row->GetChildrenObj(i);
            all.push_back(child);
            walk(child);
        }
    };
    walk(f.Db.Root);
    std::vector<TSBaseRowItem*> inOrder;
    for (TSBaseRowItem* row : all) {
        // A row in a collapsed branch still has a node and counts 1; only rows refused by the
        // filter, or below a refused one, count 0.
        EXPECT_EQ(row->ViewCount(), materialised.count(row) ? 1 : 0);
        if (materialised.count(row))
            inOrder.push_back(row);
    }
    // The order list also holds the rows of collapsed branches. In A(A1,A2-(A2a,A2b)),B row B has
    // view index 3 but absolute index 5.
    TOrderObjList& order = f.Grid->ViewList()->ObjList();
    ASSERT_EQ(order.Count(), int(inOrder.size()));
    for (int i = 0; i < order.Count(); ++i) {
        EXPECT_EQ(order.Items(i), static_cast<IBasicRow*>(inOrder[size_t(i)])) << "order entry " << i;
        EXPECT_EQ(f.Grid->GetAbsIndex(inOrder[size_t(i)]), i);
    }
}

// Makes one random change per step and compares the whole view after each. The seeds are fixed and
// the trace names seed, step and operation, so a failure can be found again.
TEST(SGridViewList, RandomChangesKeepTheViewEqualToARecomputation)
{
    // Taken before any fixture exists; the check after the inner block needs it to prove that
    // destroying the grid released its nodes.
    const int64_t baseNodes = LiveViewNodeCount();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        // Gives 0 to n - 1, and 0 for an empty range, where the remainder would otherwise divide
        // by zero.
        auto pick = [&](int n) { return int(rng() % unsigned(std::max(n, 1))); };
        // Declared before the fixture because the grid's filter refers to it and must not outlive
        // it.
        TOracle oracle;
        {
            TGridFixture f(QStringLiteral("A(A1,A2-(A2a,A2b)),B-(B1(B1a)),C"));
            // The filter and the recomputation read the same Hidden set, so they can't disagree
            // about which rows are refused.
            f.Grid->OnFilterObj = [&](IBasicRow* row, bool& accept) {
                accept = !oracle.Hidden.count(dynamic_cast<TSBaseRowItem*>(row->GetObject()));
            };
            f.Grid->Refresh();
            ExpectViewMatches(f, oracle, baseNodes);
            int serial = 0;
            // Stops at the first failure, since every later step would start from a view that is
            // already wrong.
            for (int step = 0; step < 160 && !testing::Test::HasFailure(); ++step) {
                // Collected anew at every step, because a delete or clear in the step before may
                // have removed rows.
                std::vector<TSFRowItem*> rows;
                std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
                    for (int i = 0; i < row->Count(); ++i) {
                        rows.push_back(row->GetChildren(i));
                        walk(row->GetChildren(i));
                    }
                };
                walk(f.Db.Root);
                auto anyRow = [&]() -> TSFRowItem* {
                    return rows.empty() ? nullptr : rows[size_t(pick(int(rows.size())))];
                };
                // Values 0 to 8. Operation 3 clears only one time in three; otherwise it falls
                // through to the last branch with operation 8, so expanding or collapsing
                // everything comes up more often than its one number suggests.
                const int op = pick(9);
                QString what;
                // With fewer than four rows the step always inserts. The branches below can
                // therefore use anyRow() without checking for null.
                if (op == 0 || rows.size() < 4) {
                    TSFRowItem* parent = pick(3) == 0 || rows.empty() ? f.Db.Root : anyRow();
                    // The position ranges from 0 to Count(), so the new row may go first, between
                    // two rows or at the end.
                    f.Db.Add(
                        parent, QStringLiteral("N%1").arg(++serial), pick(2) == 0, pick(parent->Count() + 1));
                    what = QStringLiteral("insert");
                } else if (op == 1) {
                    TSFRowItem* row = anyRow();
                    row->ParentObj()->DeleteItem(row->Index());
                    what = QStringLiteral("delete");
                } else if (op == 2) {
                    TSFRowItem* row = anyRow();
                    TSBaseRowItem* parent = row->ParentObj();
                    // A lone child has nowhere to go. With more children the target may equal the
                    // present index, which covers a move that changes nothing.
                    if (parent->Count() > 1)
                        parent->ItemMoveTo(row->Index(), pick(parent->Count()));
                    what = QStringLiteral("move");
                } else if (op == 3 && pick(3) == 0) {
                    TSFRowItem* row = anyRow();
                    row->ClearItems();
                    what = QStringLiteral("clear");
                } else if (op == 4) {
                    // The parent may be a leaf, in which case the order is empty and the resort
                    // has nothing to arrange.
                    TSFRowItem* parent = pick(2) ? f.Db.Root : anyRow();
                    TId64Array order;
                    for (int i = 0; i < parent->Count(); ++i)
                        order.push_back(parent->GetChildren(i)->Id64());
                    std::shuffle(order.begin(), order.end(), rng);
                    parent->DoResort(&order, false);
                    what = QStringLiteral("resort");
                } else if (op == 5) {
                    TSFRowItem* row = anyRow();
                    // Hidden is changed before the refilter, so the filter already gives its new
                    // answer when the row is checked again.
                    if (oracle.Hidden.count(row))
                        oracle.Hidden.erase(row);
                    else
                        oracle.Hidden.insert(row);
                    f.Db.Ds.ReFilterAItem(row);
                    // A row refused by the filter takes its subtree with it; rows below it that
                    // changed meanwhile are refiltered by their own notices.
                    what = QStringLiteral("refilter");
                } else if (op == 6 || op == 7) {
                    // The index picks a shown row only; rows inside collapsed branches can't be
                    // chosen. It may hit a leaf or a row already in the wanted state, and the view
                    // must hold then too.
                    const int count = f.Grid->ViewList()->Count();
                    if (count > 0) {
                        const int index = pick(count);
                        if (op == 6)
                            f.Grid->ViewList()->Expand(index, pick(2) == 0);
                        else
                            f.Grid->ViewList()->Collapse(index, pick(2) == 0);
                    }
                    what = op == 6 ? QStringLiteral("expand") : QStringLiteral("collapse");
                } else {
                    // Index -1 addresses the whole view instead of a single row.
                    if (pick(2))
                        f.Grid->ViewList()->Collapse(-1, true);
                    else
                        f.Grid->ViewList()->Expand(-1, true);
                    what = QStringLiteral("all");
                }
                SCOPED_TRACE(
                    QStringLiteral("seed %1 step %2 %3").arg(seed).arg(step).arg(what).toStdString());
                ExpectViewMatches(f, oracle, baseNodes);
            }
        }
        EXPECT_EQ(LiveViewNodeCount(), baseNodes) << "every node went back to the pool";
    }
}

// Moves one grid through its level parent settings in sequence; each step builds on the state left
// by the one before.
TEST(SGridViewList, LevelParentBoundsTheView)
{
    TGridFixture f(QStringLiteral("A(A1,A2(A2a)),B"), false);
    f.Grid->SetDataSet(&f.Db.Ds);
    EXPECT_EQ(f.Grid->ViewList()->Count(), 0) << "no level parent: no rows";
    EXPECT_EQ(f.Grid->LevelFrom(), 1);
    f.Grid->SetLevelParent(f.Db.Root);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,A1,A2,A2a,B"));
    // The first shown level is one below the level parent, and drops to the parent's own level
    // once it is shown as a row.
    EXPECT_EQ(f.Grid->LevelFrom(), f.Db.Root->Level() + 1);
    f.Grid->SetLevelParentAsRoot(true);
    EXPECT_EQ(f.Shown(), QStringLiteral("root,A,A1,A2,A2a,B")) << "the level parent is row 1";
    EXPECT_EQ(f.Grid->LevelFrom(), f.Db.Root->Level());
    f.Grid->SetLevelParentAsRoot(false);
    f.Grid->SetLevelParent(f.Db.Find(QStringLiteral("A")));
    EXPECT_EQ(f.Shown(), QStringLiteral("A1,A2,A2a"));
    // A is still expanded, yet only the direct children of the level parent appear.
    f.Grid->SetShowOneLevel(true);
    f.Grid->SetLevelParent(f.Db.Root);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B"));
}

// B is a leaf, so the collapse hides 0 rows. It must then leave the row expanded and create no
// branch.
TEST(SGridViewList, CollapseWithoutShownChildrenMakesNoBranch)
{
    TGridFixture f(QStringLiteral("A(A1),B"));
    const int index = f.RowOf(QStringLiteral("B")) - 1;
    EXPECT_EQ(f.Grid->ViewList()->Collapse(index, false), 0);
    EXPECT_EQ(f.Grid->ViewList()->Node(index)->Branch, nullptr);
    EXPECT_TRUE(f.Grid->Expanded(index));
}

// Collapse returns the number of rows it hid and Expand the number it brought back. C starts on
// grid row 6; hiding A1, A2 and A3 puts it on 6 - 3 = 3, and expanding returns it to 6.
TEST(SGridViewList, CollapseAndExpandKeepTheCurrentRow)
{
    TGridFixture f(QStringLiteral("A(A1,A2,A3),B,C"));
    f.Grid->SetCurrentRowQuiet(f.RowOf(QStringLiteral("C")));
    EXPECT_EQ(f.Grid->ViewList()->Collapse(0, false), 3);
    EXPECT_EQ(f.Current(), QStringLiteral("C")) << "moved up by the hidden rows";
    EXPECT_EQ(f.Grid->Row(), 3);
    EXPECT_EQ(f.Grid->ViewList()->Expand(0, false), 3);
    EXPECT_EQ(f.Current(), QStringLiteral("C"));
    EXPECT_EQ(f.Grid->Row(), 6);
    // Now the current row is itself among those being hidden, so it can't be kept.
    f.Grid->SetCurrentRowQuiet(f.RowOf(QStringLiteral("A2")));
    f.Grid->ViewList()->Collapse(0, false);
    EXPECT_EQ(f.Current(), QStringLiteral("A")) << "the collapsed row takes over";
}

TEST(SGridViewList, DeletingTheLevelParentClearsTheView)
{
    TGridFixture f(QStringLiteral("A(A1,A2(A2a)),B"));
    f.Grid->SetLevelParent(f.Db.Find(QStringLiteral("A")));
    ASSERT_EQ(f.Shown(), QStringLiteral("A1,A2,A2a"));
    // A is child 0 of the root, so this removes the level parent together with every row shown.
    // The grid must drop its references to both the parent and the selected row.
    f.Db.Root->DeleteItem(0);
    EXPECT_EQ(f.Grid->ViewList()->Count(), 0);
    EXPECT_EQ(f.Grid->LevelParent(), nullptr);
    EXPECT_EQ(f.Grid->SelectedIntf(), nullptr);
}

// A already has a branch with A1 in it, while B is collapsed without children and so has none to
// begin with. Both insertions must leave the shown rows alone and appear only on expanding.
TEST(SGridViewList, InsertionUnderACollapsedParentGoesIntoItsBranch)
{
    TGridFixture f(QStringLiteral("A-(A1),B-,C"));
    const int rows = f.Grid->RowCount();
    f.Db.Add(f.Db.Find(QStringLiteral("A")), QStringLiteral("A0"), true, 0);
    f.Db.Add(f.Db.Find(QStringLiteral("B")), QStringLiteral("B1"));
    EXPECT_EQ(f.Grid->RowCount(), rows);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C"));
    f.Grid->ViewList()->Expand(0, false);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,A0,A1,B,C"));
    // B has moved to index 3, behind A, A0 and A1.
    f.Grid->ViewList()->Expand(3, false);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,A0,A1,B,B1,C"));
}

// Deletes B with its two children while it is current, then the first row, which has no
// predecessor, and finally inserts above the current row. The current row is compared by name, as
// its number changes.
TEST(SGridViewList, DeletingTheCurrentRowMakesThePreviousRowCurrent)
{
    TGridFixture f(QStringLiteral("A,B(B1,B2),C"));
    f.Grid->SetCurrentRowQuiet(f.RowOf(QStringLiteral("B")));
    f.Db.Root->DeleteItem(1);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,C"));
    EXPECT_EQ(f.Current(), QStringLiteral("A"));
    f.Db.Root->DeleteItem(0);
    EXPECT_EQ(f.Current(), QStringLiteral("C")) << "the first row gone: the new first row";
    f.Grid->SetCurrentRowQuiet(1);
    f.Db.Add(f.Db.Root, QStringLiteral("Z"), true, 0);
    EXPECT_EQ(f.Current(), QStringLiteral("C")) << "an insertion above keeps the same row current";
}

// Expand and Collapse close an open editor first, which lets outside code run. They must notice
// that the index then points at another row and raise an error instead of acting on the wrong one.
TEST(SGridViewList, ChangedRowUnderTheIndexStopsExpandAndCollapse)
{
    TGridFixture f(QStringLiteral("A-(A1),B(B1)"));
    f.Show();
    // Hiding the editor hands its text back; here a host swaps the rows at that moment.
    f.Grid->OnSetFieldEditText = [&](ISRowField*, IBasicRow*, QString&) {
        f.Db.Root->ItemMoveTo(0, 1);
        return false;
    };
    struct TCase {
        bool Expand;
        const char* Message;
    };
    for (const TCase& c :
        {TCase {true, "Expand Error:Item Changed!"}, TCase {false, "Collapse Error:Item Changed! "}}) {
        f.Grid->Refresh();
        // B is looked up by name because the first case has already swapped the two rows.
        const int index = c.Expand ? 0 : f.RowOf(QStringLiteral("B")) - 1;
        ASSERT_TRUE(f.TypeIntoCell(2, index + 1, QStringLiteral("x")));
        try {
            if (c.Expand)
                f.Grid->ViewList()->Expand(index, false);
            else
                f.Grid->ViewList()->Collapse(index, false);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
}

TEST(SGridViewList, AbsoluteIndexStaysRightPastTheOldCap)
{
    // Declared before the grid, so the dataset outlives the grid attached to it.
    TTreeDb db;
    // Large enough to test indices on both sides of 102400. The rows are inserted before the grid
    // is attached, so the view is built in one go.
    const int n = 102410;
    for (int i = 0; i < n; ++i)
        db.Root->Insert(i, db.Node, true);
    TSGrid grid;
    grid.ColDefs().Add()->SetBindFields({QStringLiteral("Node.Code")});
    grid.SetDataSet(&db.Ds);
    grid.SetLevelParent(db.Root);
    ASSERT_EQ(grid.ViewList()->Count(), n);
    // All rows are direct children of the root, so a row's absolute index equals its child index.
    for (int i : {0, 102399, 102400, 102409})
        EXPECT_EQ(grid.GetAbsIndex(db.Root->GetChildren(i)), i);
}

// Q is not a level parent, so C stays out although Q lies between P and R. A parent is refused if
// it is there already, lies below one, or lies above one.
TEST(SGridViewList, SeveralLevelParentsShowTheirSubtreesInTurn)
{
    TGridFixture f(QStringLiteral("P(A,B(B1)),Q(C),R(D)"));
    f.Grid->SetLevelParent(f.Db.Find(QStringLiteral("P")));
    EXPECT_TRUE(f.Grid->AddLevelParent(f.Db.Find(QStringLiteral("R"))));
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,B1,D"));
    EXPECT_FALSE(f.Grid->AddLevelParent(f.Db.Find(QStringLiteral("R")))) << "already a level parent";
    EXPECT_FALSE(f.Grid->AddLevelParent(f.Db.Find(QStringLiteral("B")))) << "below a level parent";
    EXPECT_FALSE(f.Grid->AddLevelParent(f.Db.Root)) << "above one, and of another class";
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,B1,D"));
    // B is a shown row, not a level parent, so its new child appears at once.
    f.Db.Add(f.Db.Find(QStringLiteral("B")), QStringLiteral("B2"));
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,B1,B2,D"));
    EXPECT_TRUE(f.Grid->Locate(f.Db.Find(QStringLiteral("D"))));
    EXPECT_EQ(f.Current(), QStringLiteral("D"));
}

// Pins down which insertions reach the view at once: those under a shown row do, those right under
// one of several level parents don't.
TEST(SGridViewList, WithSeveralLevelParentsTheirNewChildrenWaitForARefresh)
{
    TGridFixture f(QStringLiteral("P(A),Q(C),R(D)"));
    f.Grid->SetLevelParent(f.Db.Find(QStringLiteral("P")));
    ASSERT_TRUE(f.Grid->AddLevelParent(f.Db.Find(QStringLiteral("R"))));
    f.Db.Add(f.Db.Find(QStringLiteral("R")), QStringLiteral("D2"));
    f.Db.Add(f.Db.Find(QStringLiteral("P")), QStringLiteral("A0"), true, 0);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,D"))
        << "a later insertion right under a level parent is not added";
    f.Db.Add(f.Db.Find(QStringLiteral("D")), QStringLiteral("D1"));
    EXPECT_EQ(f.Shown(), QStringLiteral("A,D,D1")) << "deeper rows are";
    f.Db.Add(f.Db.Find(QStringLiteral("Q")), QStringLiteral("C2"));
    EXPECT_EQ(f.Shown(), QStringLiteral("A,D,D1")) << "rows under no level parent stay out";

    // Shown as roots, the level parents take their new children at once.
    TGridFixture g(QStringLiteral("P(A),R(D)"));
    // Here P and R are rows of the view themselves, so D2 is inserted under a shown row like any
    // other.
    g.Grid->SetLevelParentAsRoot(true);
    g.Grid->SetLevelParent(g.Db.Find(QStringLiteral("P")));
    ASSERT_TRUE(g.Grid->AddLevelParent(g.Db.Find(QStringLiteral("R"))));
    EXPECT_EQ(g.Shown(), QStringLiteral("P,A,R,D"));
    g.Db.Add(g.Db.Find(QStringLiteral("R")), QStringLiteral("D2"));
    EXPECT_EQ(g.Shown(), QStringLiteral("P,A,R,D,D2"));
}

} // namespace
