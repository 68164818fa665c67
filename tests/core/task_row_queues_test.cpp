// The orderings of the calculation, dispatch and notification queues over real rows, and
// the references their nodes hold.
#include "task_test_helpers.h"

#include <gtest/gtest.h>

namespace {

// Runs the task queues on rows of an in-memory data set to check their order and their hold on
// rows. The fixture supplies two classes with different calc levels and a root to hang rows under.
// Ordering tests queue rows, then read LastNode and call Popup until the queue is empty, turning
// each node into text for comparison. Others watch reference and live counts, and the last does so
// with mock lists instead of rows.
class RowQueues : public ::testing::Test {
protected:
    RowQueues()
    {
        Low = AddItemClass(ds, QStringLiteral("Low"));
        High = AddItemClass(ds, QStringLiteral("High"));
        Low->SetCalcLevel(1);
        High->SetCalcLevel(3);
        root = ds.OpenWithRoot(AddItemClass(ds, QStringLiteral("Top")));
    }
    TMemRowItem* Row(TSBaseRowItem* parent, TSClass* cls, const QString& code)
    {
        return Coded(ds.Add(parent, cls), code);
    }

    TMemDataSet ds;
    TSClass* Low;
    TSClass* High;
    TMemRowItem* root;
};

// Writes each node as name/class/tag, so ctcRefer with tag 1 on low1 reads low1/6/1. The text is
// built before Popup, which drops the node's reference and may free the row.
QStringList Drain(TCalcTaskQueue& q)
{
    QStringList out;
    while (const TCalcTaskNode* n = q.LastNode()) {
        out << QStringLiteral("%1/%2/%3").arg(TMockGrid::Name(n->Dest)).arg(int(n->CalcClass)).arg(n->Tag);
        q.Popup();
    }
    return out;
}

TEST_F(RowQueues, CalcQueueTakesLowerCalcLevelChildrenLowerClassAndTagFirst)
{
    TMemRowItem* lowParent = Row(root, Low, "lowParent");
    TMemRowItem* highChild = Row(lowParent, High, "highChild");
    TMemRowItem* high = Row(root, High, "high");
    // low1 must be created before low2: the equal-rank case relies on low2 having the higher Id64.
    TMemRowItem* low1 = Row(root, Low, "low1");
    TMemRowItem* low2 = Row(root, Low, "low2");
    struct Case {
        std::vector<std::tuple<TSBaseRowItem*, TCalcTaskClass, uint16_t>> adds;
        QStringList expected;
    };
    // In the one-row case tag 1 comes out after tags 2 and 9, since the class is compared before
    // the tag and 0 goes ahead of 6.
    const Case cases[] = {
        // unrelated rows: the lower CalcLevel first, whatever the depth or the order added
        {{{high, ctcDefault, 0}, {low1, ctcDefault, 0}}, {"low1/0/0", "high/0/0"}},
        {{{highChild, ctcDefault, 0}, {low1, ctcDefault, 0}}, {"low1/0/0", "highChild/0/0"}},
        // a child before its parent even with the higher CalcLevel
        {{{lowParent, ctcDefault, 0}, {highChild, ctcDefault, 0}}, {"highChild/0/0", "lowParent/0/0"}},
        // one row: lower class, then lower tag
        {{{low1, ctcRefer, 1}, {low1, ctcDefault, 9}, {low1, ctcDefault, 2}},
            {"low1/0/2", "low1/0/9", "low1/6/1"}},
        // equal rank, unrelated: the higher Id64 (created later) first, however added
        {{{low1, ctcDefault, 0}, {low2, ctcDefault, 0}}, {"low2/0/0", "low1/0/0"}},
    };
    for (const Case& c : cases) {
        TCalcTaskQueue q;
        for (const auto& [row, cls, tag] : c.adds)
            EXPECT_TRUE(q.AddTask(row, cls, tag));
        EXPECT_EQ(Drain(q), c.expected);
    }
}

TEST_F(RowQueues, DuplicatesAreRefusedAndEveryNodeHoldsOneReference)
{
    TMemRowItem* row = Row(root, Low, "r");
    // Taken once the row is in the tree, so later differences show only the references added by
    // the queues.
    const int base = row->RefCount();
    TCalcTaskQueue calc;
    TDispatchTaskQueue dispatch;
    TRowNotifyQueue notify;
    EXPECT_TRUE(calc.AddTask(row, ctcDefault, 3));
    EXPECT_FALSE(calc.AddTask(row, ctcDefault, 3));
    EXPECT_TRUE(calc.AddTask(row, ctcDefault, 4));
    EXPECT_TRUE(dispatch.AddTask(row, 1, ctcDefault));
    EXPECT_FALSE(dispatch.AddTask(row, 1, ctcDefault));
    EXPECT_TRUE(notify.AddNotify(1, true, false, row));
    EXPECT_FALSE(notify.AddNotify(1, true, false, row));
    EXPECT_TRUE(notify.AddNotify(1, false, false, row));
    EXPECT_FALSE(notify.AddNotify(1, false, false, nullptr));
    EXPECT_FALSE(calc.AddTask(nullptr, ctcDefault, 0));
    // Two nodes in calc, one in dispatch and two in notify make 5; the refused adds took no
    // reference.
    EXPECT_EQ(row->RefCount(), base + 5);
    calc.Popup();
    EXPECT_EQ(row->RefCount(), base + 4);
    calc.Clear();
    dispatch.Clear();
    notify.Clear();
    EXPECT_EQ(row->RefCount(), base);
}

TEST_F(RowQueues, QueuedRowOutlivesItsRemovalFromTheTree)
{
    TMemRowItem* row = Row(root, Low, "gone");
    // Includes the row just created. The count falls by one only when the queue goes out of scope
    // and drops the last reference.
    const int live = TRowCounters::Live;
    {
        TCalcTaskQueue q;
        q.AddTask(row, ctcDefault, 0);
        root->DeleteItem(0);
        EXPECT_EQ(TRowCounters::Live, live); // the node's reference keeps it
        EXPECT_EQ(q.LastNode()->Dest->Owner(), nullptr);
    }
    EXPECT_EQ(TRowCounters::Live, live - 1);
}

TEST_F(RowQueues, DispatchAndRowNotifyQueuesTakeDeeperRowsFirst)
{
    TMemRowItem* parent = Row(root, Low, "p");
    TMemRowItem* child = Row(parent, Low, "c");
    TDispatchTaskQueue dispatch;
    // AddTask takes the tag before the class here, the reverse of the calculation queue's argument
    // order.
    dispatch.AddTask(parent, 0, ctcDefault);
    dispatch.AddTask(child, 7, ctcDefault);
    dispatch.AddTask(child, 2, ctcDefault);
    dispatch.AddTask(parent, 0, ctcRefer);
    QStringList taken;
    while (const TDispatchTaskNode* n = dispatch.LastNode()) {
        taken << QStringLiteral("%1/%2/%3")
                     .arg(TMockGrid::Name(n->Dest))
                     .arg(int(n->CalcClass))
                     .arg(n->DispatchTag);
        dispatch.Popup();
    }
    // Both c nodes precede p; within one row, tag 2 precedes 7 and class 0 precedes 6.
    EXPECT_EQ(taken, (QStringList {"c/0/2", "c/0/7", "p/0/0", "p/6/0"}));

    TRowNotifyQueue notify;
    notify.AddNotify(1, false, false, parent);
    notify.AddNotify(1, false, false, child);
    notify.AddNotify(2, false, false, child);
    taken.clear();
    while (const TRowNotifyNode* n = notify.LastNode()) {
        taken << QStringLiteral("%1/%2").arg(TMockGrid::Name(n->NotifyObj)).arg(n->Tag);
        notify.Popup();
    }
    // Unlike in the dispatch queue, the lower tag does not win within one row: c/2 precedes c/1.
    EXPECT_EQ(taken, (QStringList {"c/2", "c/1", "p/1"}));
}

TEST(IndependorQueue, KeepsArrivalOrderRefusesARepeatOfTheLastAndReleasesLists)
{
    // The counter is static, so it is reset to keep counts from elsewhere out of the checks below.
    TMockRefList::Freed = 0;
    auto* a = new TMockRefList;
    auto* b = new TMockRefList;
    {
        TIndependorNotifyQueue q;
        EXPECT_TRUE(q.AddNotify(5, true, false, a));
        EXPECT_TRUE(q.AddNotify(5, true, false, b));
        EXPECT_FALSE(q.AddNotify(5, true, false, b)); // equal to the last node
        EXPECT_TRUE(q.AddNotify(6, true, false, b));
        // One reference from creation and one for each of the two accepted nodes.
        EXPECT_EQ(b->Refs, 3);
        a->_Release(); // the dictionary lets go: the queue's reference keeps the list
        b->_Release();
        EXPECT_EQ(TMockRefList::Freed, 0);
        EXPECT_EQ(q.LastNode()->Tag, 6); // the last added is taken first
        q.Popup();
        EXPECT_EQ(q.LastNode()->NotifyObj, b);
        // After the creator's release b had 2 references; the first Popup left 1 and this one
        // leaves 0, which frees it. The node for a is still queued.
        q.Popup();
        EXPECT_EQ(TMockRefList::Freed, 1);
    }
    // Destroying the queue released the node for a, and with it the last reference.
    EXPECT_EQ(TMockRefList::Freed, 2);
}

} // namespace
