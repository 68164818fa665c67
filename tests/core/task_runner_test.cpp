// The calculation runner: posting, dispatching, the calculator protocol, the batch limits,
// draining with ProcessTasks and the idle driver's messages to a runner.
#include "task_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using platform::NeverYield;
using platform::ScriptedYield;

class TaskRunner : public ::testing::Test {
protected:
    TaskRunner()
    {
        Group = AddItemClass(ds, QStringLiteral("Group"));
        Item = AddItemClass(ds, QStringLiteral("Item"));
        Plain = AddItemClass(ds, QStringLiteral("Plain")); // no calculator
        root = Coded(ds.OpenWithRoot(Group), "root");
        host.Calcors = {{Group, &calcor}, {Item, &calcor}};
    }
    TMemRowItem* Row(TSBaseRowItem* parent, TSClass* cls, const QString& code)
    {
        return Coded(ds.Add(parent, cls), code);
    }
    // `n` rows of Item under the root, each queued for calculation.
    void QueueCalcs(int n)
    {
        for (int i = 0; i < n; ++i)
            runner.PostCalc(Row(root, Item, QStringLiteral("i%1").arg(i)), ctcDefault, 0, false);
    }

    TMemDataSet ds;
    TSClass* Group;
    TSClass* Item;
    TSClass* Plain;
    TMemRowItem* root;
    TMockCalcor calcor;
    TTestTaskHost host {ds};
    TAppEventsTask driver;
    TSFTaskRunner runner {host, driver};
    NeverYield never;
};

TEST_F(TaskRunner, DeepPostLandsOnTheNearestCalculableAncestorNeverAboveACalcRoot)
{
    TMemRowItem* group = Row(root, Group, "g");
    TMemRowItem* plain = Row(group, Plain, "p");
    TMemRowItem* leaf = Row(plain, Plain, "leaf");
    runner.PostCalc(leaf, ctcDefault, 4, false);
    EXPECT_EQ(runner.GetTaskCount(), 0);
    EXPECT_EQ(driver.DataSetCount(), 0);
    runner.PostCalc(leaf, ctcDefault, 4, true);
    runner.PostCalc(plain, ctcDefault, 4, true); // the same task again: refused
    TSBaseRowItem* dest = nullptr;
    TCalcTaskClass cls;
    uint16_t tag = 0;
    ASSERT_TRUE(runner.PeekTask(dest, cls, tag));
    EXPECT_EQ(dest, group);
    EXPECT_EQ(tag, 4);
    EXPECT_EQ(runner.GetTaskCount(), 1);
    EXPECT_EQ(driver.DataSetCount(), 1);

    // A calculation root without a calculator stops the climb.
    runner.ClearAllTask();
    host.CalcRoots[Plain] = true;
    runner.PostCalc(leaf, ctcDefault, 4, true);
    EXPECT_EQ(runner.GetTaskCount(), 0);
}

TEST_F(TaskRunner, RefusedPostsQueueNothing)
{
    TMemDataSet other(QStringLiteral("Other"));
    TMemRowItem* foreign = other.OpenWithRoot(AddItemClass(other, QStringLiteral("Item")));
    TMemRowItem* cached = Row(root, Item, "cached");
    TRowStates states = cached->RowState();
    states.Include(rsCachedObj);
    cached->SetRowState(states);
    TMemRowItem* blank = Row(root, Item, "blank");
    states = blank->RowState();
    states.Include(rsBlank);
    blank->SetRowState(states);
    host.SkipBlank = true;

    runner.PostCalc(nullptr, ctcDefault, 0, true);
    runner.PostCalc(foreign, ctcDefault, 0, true);
    runner.PostCalc(cached, ctcDefault, 0, true);
    runner.DispatchCalc(cached, 0, ctcDefault);
    runner.PostCalc(blank, ctcDefault, 0, false); // blank, no children: skipped
    EXPECT_EQ(runner.GetTaskCount(), 0);

    runner.SetDisableTask(true);
    runner.PostCalc(root, ctcDefault, 0, false);
    runner.DispatchCalc(root, 0, ctcDefault);
    EXPECT_EQ(runner.GetTaskCount(), 0);
    EXPECT_EQ(driver.DataSetCount(), 0);

    // Disabling drops what was queued and leaves the idle driver.
    runner.SetDisableTask(false);
    runner.PostCalc(root, ctcDefault, 0, false);
    ASSERT_EQ(driver.DataSetCount(), 1);
    runner.SetDisableTask(true);
    EXPECT_EQ(runner.GetTaskCount(), 0);
    EXPECT_EQ(driver.DataSetCount(), 0);
}

TEST_F(TaskRunner, ParentAndReferredPostsChooseTheirClass)
{
    TMemRowItem* group = Row(root, Group, "g");
    TMemRowItem* child = Row(group, Item, "c");
    runner.PostParentCalc(child, 3);
    TSBaseRowItem* dest = nullptr;
    TCalcTaskClass cls = ctcMix;
    uint16_t tag = 0;
    ASSERT_TRUE(runner.PeekTask(dest, cls, tag));
    EXPECT_EQ(dest, group);
    EXPECT_EQ(cls, ctcDefault);
    runner.PostParentCalc(root, 3); // the root has no parent
    EXPECT_EQ(runner.GetTaskCount(), 1);
}

TEST_F(TaskRunner, CalculatorSeesTheProtocolForEachClass)
{
    TMemRowItem* group = Row(root, Group, "g");
    Row(group, Plain, "a");
    Row(group, Plain, "b");
    TMemRowItem* referrer = Row(root, Plain, "ref");
    host.Referrers[group] = {referrer, nullptr}; // the second cannot be loaded
    struct Case {
        TCalcTaskClass cls;
        bool answer;
        QStringList calls;
        QString error;
    };
    const Case cases[] = {
        {ctcDefault, true, {"begin(g,0,9)", "item(a)", "item(b)", "end(1,2)"}, {}},
        {ctcAggFields, false, {"begin(g,1,9)", "end(0,0)"}, {}},
        {ctcRefer, true, {"begin(g,6,9)", "item(ref)", "end(1,2)"}, RefObjectMissingText},
        {ctcMix, true, {"begin(g,7,9)", "item(a)", "item(b)", "item(ref)", "end(1,4)"}, RefObjectMissingText},
    };
    for (const Case& c : cases) {
        calcor.Calls.clear();
        calcor.Answer = c.answer;
        runner.ClearErrorMsgOfCalc();
        runner.PostCalc(group, c.cls, 9, false);
        EXPECT_EQ(runner.RunCalcTasks(never), 1);
        EXPECT_EQ(calcor.Calls, c.calls) << c.cls;
        EXPECT_EQ(runner.ErrorMsgOfCalc(), c.error) << c.cls;
    }
    EXPECT_EQ(runner.CalcedCount(), 4);
    EXPECT_EQ(runner.TaskContextCount(), 4);
    EXPECT_EQ(host.Cancels, 4); // an edit a calculator left open is cancelled after each
}

TEST_F(TaskRunner, StateDuringACalculationAndAThrowingCalculator)
{
    TMemRowItem* a = Row(root, Item, "a");
    TMemRowItem* b = Row(root, Item, "b");
    calcor.ThrowOn = a;
    calcor.OnBegin = [&](TSBaseRowItem* row) {
        EXPECT_TRUE(runner.InCalcing());
        EXPECT_EQ(runner.CalcingDest(), row);
        EXPECT_EQ(runner.CalcingTag(), 3); // tag div 512
        EXPECT_FALSE(runner.CanRunTasks());
        EXPECT_FALSE(runner.ProcessTasks()); // not from inside a task
    };
    runner.PostCalc(a, ctcDefault, 3 * 512 + 1, false);
    runner.PostCalc(b, ctcDefault, 3 * 512 + 1, false);
    EXPECT_EQ(runner.RunCalcTasks(never), 1); // a raised, b was calculated
    EXPECT_EQ(calcor.Begun, 2);
    EXPECT_EQ(runner.ErrorMsgOfCalc(), QStringLiteral("calc failed"));
    EXPECT_FALSE(runner.InCalcing());
    EXPECT_EQ(runner.CalcingDest(), nullptr);
    EXPECT_EQ(host.Cancels, 2);
    EXPECT_EQ(runner.GetTaskCount(), 0);
}

TEST_F(TaskRunner, DispatchWalksTheSubtreeAndCalculatesItsLeaves)
{
    TMemRowItem* g = Row(root, Group, "g");
    Row(g, Item, "x");
    TMemRowItem* h = Row(g, Group, "h");
    Row(h, Item, "y");
    QStringList seen;
    runner.OnDispatchCalc = [&](TSBaseRowItem* row, uint16_t tag, TCalcTaskClass, uint16_t calcTag, bool&) {
        seen << QStringLiteral("%1:%2:%3").arg(TMockGrid::Name(row)).arg(tag).arg(calcTag);
        return true;
    };
    runner.DispatchCalc(g, 5, ctcElse);
    // Four nodes taken (g, h, y, x) and three queued under them.
    EXPECT_EQ(runner.RunDispatchTasks(never), 7);
    EXPECT_EQ(seen, (QStringList {"g:5:0", "h:5:0", "y:5:0", "x:5:0"}));
    // The leaves were posted, deep, with their calc tag: the class id (Item is class 2).
    QStringList calcs;
    TSBaseRowItem* dest = nullptr;
    TCalcTaskClass cls;
    uint16_t tag = 0;
    while (runner.PeekTask(dest, cls, tag)) {
        calcs << QStringLiteral("%1:%2:%3").arg(TMockGrid::Name(dest)).arg(int(cls)).arg(tag);
        runner.CalcTaskQueue().Popup();
    }
    EXPECT_EQ(calcs, (QStringList {"y:2:2", "x:2:2"}));
}

TEST_F(TaskRunner, DispatchHandlerCanStopTheWalk)
{
    TMemRowItem* g = Row(root, Group, "g");
    Row(g, Item, "x");
    struct Case {
        bool postIt;
        int calcs;
    };
    for (const Case& c : {Case {false, 0}, Case {true, 1}}) {
        runner.OnDispatchCalc = [&](TSBaseRowItem*, uint16_t, TCalcTaskClass, uint16_t, bool& postIt) {
            postIt = c.postIt;
            return false;
        };
        runner.DispatchCalc(g, 1, ctcDefault);
        EXPECT_EQ(runner.RunDispatchTasks(never), 1);
        EXPECT_EQ(runner.DispatchTaskCount(), 0); // no child was queued
        EXPECT_EQ(runner.CalcTaskCount(), c.calcs);
        runner.ClearAllTask();
    }
}

TEST_F(TaskRunner, CalcBatchesHandOverAfterTenAndStopAboveTheLimit)
{
    QueueCalcs(25);
    runner.DispatchCalc(Row(root, Plain, "leafless"), 0, ctcDefault);
    EXPECT_EQ(runner.RunCalcTasks(never), 10); // another queue waits
    runner.ClearAllTask();

    QueueCalcs(10050);
    EXPECT_EQ(runner.RunCalcTasks(never), 10000);
    EXPECT_EQ(runner.CalcTaskCount(), 50);
    ScriptedYield probe(7);
    EXPECT_EQ(runner.RunCalcTasks(probe), 7); // the user waits
    EXPECT_EQ(probe.asked(), 7);
}

TEST_F(TaskRunner, FinishTaskFiresOnceTheQueuesAreEmpty)
{
    int finished = 0;
    runner.OnFinishTask = [&] { ++finished; };
    QueueCalcs(3);
    ScriptedYield probe(2);
    runner.RunCalcTasks(probe);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(driver.DataSetCount(), 1);
    runner.RunCalcTasks(probe);
    EXPECT_EQ(finished, 1);
}

TEST_F(TaskRunner, DispatchAndNotificationBatchSizes)
{
    // 1,300 leaf children: dispatch nodes of the root's children in batches of 512.
    for (int i = 0; i < 1300; ++i)
        runner.DispatchQueue().AddTask(Row(root, Plain, QStringLiteral("d%1").arg(i)), 0, ctcDefault);
    ScriptedYield yieldAtOnce(1);
    EXPECT_EQ(runner.RunDispatchTasks(yieldAtOnce), 512);
    EXPECT_EQ(runner.DispatchTaskCount(), 1300 - 512);
    runner.ClearAllTask();

    std::vector<TSBaseRowItem*> rows;
    for (int i = 0; i < 600; ++i) {
        rows.push_back(Row(root, Plain, QStringLiteral("n%1").arg(i)));
        runner.RowNotifyQueue().AddNotify(0, false, false, rows.back());
    }
    EXPECT_EQ(runner.RunRowNotifyTasks(yieldAtOnce), 256);
    // Without a waiting user, a waiting dispatch also ends the row notification batch.
    runner.DispatchQueue().AddTask(root, 0, ctcDefault);
    EXPECT_EQ(runner.RunRowNotifyTasks(never), 256);
    runner.ClearAllTask();

    for (int i = 0; i < 700; ++i) {
        auto* list = new TMockRefList;
        list->Rows = {rows[size_t(i % 600)]};
        runner.IndependorNotifyQueue().AddNotify(uint16_t(i), false, false, list);
        list->_Release();
    }
    EXPECT_EQ(runner.RunRefListNotifyTasks(yieldAtOnce), 512 * 2); // each list and its referrer
    EXPECT_EQ(runner.IndependorNotifyCount(), 700 - 512);
    EXPECT_EQ(runner.RowNotifyCount(), 512);
}

TEST_F(TaskRunner, NotificationsReachGridsCalculationsAndTheClass)
{
    TMockGrid grid;
    grid.SetDataSet(&ds);
    TMemRowItem* a = Row(root, Item, "a");
    TMemRowItem* b = Row(root, Item, "b");
    a->IncViewCount(); // both shown in the grid
    b->IncViewCount();
    auto* list = new TMockRefList;
    list->Rows = {a, nullptr, b};
    auto* dropped = new TMockRefList;
    dropped->DeletedFlag = true;
    runner.IndependorNotifyQueue().AddNotify(7, false, true, list);
    runner.IndependorNotifyQueue().AddNotify(7, false, true, dropped);
    list->_Release();
    dropped->_Release();
    EXPECT_EQ(runner.RunRefListNotifyTasks(never), 1 + 4);
    EXPECT_EQ(runner.RowNotifyCount(), 2);
    runner.RowNotifyQueue().AddNotify(1, true, false, a); // word wrap: the row height
    grid.Calls.clear();
    EXPECT_EQ(runner.RunRowNotifyTasks(never), 3);
    EXPECT_TRUE(grid.Calls.contains(QStringLiteral("RowNotify(a)")));
    EXPECT_TRUE(grid.Calls.contains(QStringLiteral("RowNotify(b)")));
    EXPECT_TRUE(grid.Calls.contains(QStringLiteral("RowHeight(3)")));
    EXPECT_EQ(host.Refed, (QStringList {"b", "a", "a"}));
    EXPECT_EQ(runner.CalcTaskCount(), 2); // the calc-sender flag posted both rows
    grid.SetDataSet(nullptr);
}

TEST_F(TaskRunner, ProcessTasksDrainsEverythingOrSaysWhyNot)
{
    TMemRowItem* g = Row(root, Group, "g");
    Row(g, Item, "x");
    runner.DispatchCalc(g, 0, ctcDefault);
    QueueCalcs(30);
    runner.RowNotifyQueue().AddNotify(0, false, true, g);
    EXPECT_TRUE(runner.ProcessTasks());
    EXPECT_FALSE(runner.HaveUnFinishedTask());
    EXPECT_EQ(runner.CalcedCount(), 32); // the 30, the dispatched leaf, g from its notification

    // An open edit or a suspended queue: no progress possible, nothing lost.
    QueueCalcs(3);
    host.Editing = true;
    EXPECT_FALSE(runner.ProcessTasks());
    EXPECT_EQ(runner.GetTaskCount(), 3);
    host.Editing = false;
    runner.SuspendTask(sstkExecuteCalc);
    EXPECT_FALSE(runner.ProcessTasks());
    EXPECT_EQ(runner.GetTaskCount(), 3);
    runner.ResumeTask(sstkExecuteCalc);
    EXPECT_TRUE(runner.ProcessTasks());
    EXPECT_EQ(runner.GetTaskCount(), 0);
}

TEST_F(TaskRunner, RowsRemovedWhileQueuedAreTakenOffWithoutACalculation)
{
    // Each queue holds the only reference left to its row once the row leaves the tree; taking
    // the node off must not free the row before the runner has looked at it.
    TMemRowItem* calced = Row(root, Item, "calced");
    TMemRowItem* dispatched = Row(root, Group, "dispatched");
    Row(dispatched, Item, "leaf");
    TMemRowItem* notified = Row(root, Item, "notified");
    runner.PostCalc(calced, ctcDefault, 0, false);
    runner.DispatchQueue().AddTask(dispatched, 0, ctcDefault);
    runner.RowNotifyQueue().AddNotify(0, false, true, notified);
    const int live = TRowCounters::Live;
    while (root->Count() > 0)
        root->DeleteItem(root->Count() - 1);
    EXPECT_EQ(TRowCounters::Live, live - 1); // the leaf; the queued rows live on their nodes

    EXPECT_TRUE(runner.ProcessTasks());
    EXPECT_FALSE(runner.HaveUnFinishedTask());
    EXPECT_EQ(runner.CalcedCount(), 0);
    EXPECT_EQ(TRowCounters::Live, live - 4); // released once each, after their turn
}

TEST_F(TaskRunner, ProcessTasksPassesAHandlerFailureOnAndGoesOn)
{
    QStringList errors;
    driver.SetExceptionHandler([&](const QString& message) { errors << message; });
    runner.OnDispatchCalc = [](TSBaseRowItem* row, uint16_t, TCalcTaskClass, uint16_t, bool&) -> bool {
        if (TMockGrid::Name(row) == QStringLiteral("bad"))
            throw SSException(QStringLiteral("dispatch failed"), -1);
        return true;
    };
    runner.DispatchCalc(Row(root, Item, "bad"), 0, ctcDefault);
    runner.DispatchCalc(Row(root, Item, "good"), 0, ctcDefault);
    EXPECT_TRUE(runner.ProcessTasks());
    EXPECT_EQ(errors, QStringList {"dispatch failed"});
    EXPECT_EQ(calcor.Calls.first(), QStringLiteral("begin(good,0,2)"));
}

TEST_F(TaskRunner, IdleDriverServesTheRunnerInRankAndWaitsForThePost)
{
    TMemRowItem* g = Row(root, Group, "g");
    Row(g, Item, "x");
    runner.DispatchCalc(g, 0, ctcDefault);
    host.Editing = true;
    EXPECT_FALSE(driver.OnIdle()); // under edit: skipped, no work, no spin
    EXPECT_EQ(runner.DispatchTaskCount(), 1);
    EXPECT_EQ(driver.DataSetCount(), 1);
    host.Editing = false;
    EXPECT_TRUE(driver.OnIdle()); // the dispatch first
    EXPECT_EQ(runner.DispatchTaskCount(), 0);
    EXPECT_EQ(runner.CalcTaskCount(), 1);
    EXPECT_TRUE(driver.OnIdle()); // then the calculation
    EXPECT_EQ(runner.CalcedCount(), 1);
    // A suspended queue gets its message but makes no work: the hub may rest.
    QueueCalcs(1);
    runner.SuspendAllTask();
    EXPECT_FALSE(driver.OnIdle());
    runner.ResumeAllTask();
    EXPECT_TRUE(driver.OnIdle());
    EXPECT_FALSE(driver.OnIdle()); // nothing left: the runner leaves the driver
    EXPECT_EQ(driver.DataSetCount(), 0);
    // Pending writes at the threshold bring a write message.
    host.Pending = 650;
    runner.RegisterIdle();
    EXPECT_TRUE(driver.OnIdle());
    EXPECT_EQ(host.Pending, 550);
    EXPECT_FALSE(driver.OnIdle());
    EXPECT_EQ(driver.DataSetCount(), 0);
}

} // namespace
