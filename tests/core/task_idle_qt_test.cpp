// The task runner under a real event loop: the process's idle driver, fed by the idle hub,
// works off queued calculations in batches that keep within the time budget.
#include "task_test_helpers.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

TEST(TaskIdleQt, WorkQueuedBeforeTheLoopCompletesInBudgetedBatches)
{
    int argc = 1;
    char name[] = "tests_core";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::IdleHub& hub = platform::IdleHub::instance();
    hub.attach();

    TMemDataSet ds;
    TSClass* item = AddItemClass(ds);
    TMemRowItem* root = ds.OpenWithRoot(item);
    TMockCalcor calcor;
    calcor.OnBegin = [](TSBaseRowItem*) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    TTestTaskHost host(ds);
    host.Calcors = {{item, &calcor}};
    TSFTaskRunner runner(host); // the process's driver
    constexpr int Rows = 60;
    for (int i = 0; i < Rows; ++i)
        runner.PostCalc(ds.Add(root, item), ctcDefault, 0, false);

    // Runs after the driver in every idle pass: one entry per batch.
    std::vector<int> batches;
    int seen = 0;
    const int observer = hub.add([&] {
        if (calcor.Begun != seen)
            batches.push_back(calcor.Begun - std::exchange(seen, calcor.Begun));
        return false;
    });
    runner.OnFinishTask = [&] { app.quit(); };
    QTimer::singleShot(10000, &app, [&] { app.quit(); }); // a guard, never reached when all is well
    app.exec();
    hub.remove(observer);

    EXPECT_EQ(calcor.Begun, Rows);
    EXPECT_FALSE(runner.HaveUnFinishedTask());
    ASSERT_GT(batches.size(), 1u);
    // Each calculation takes at least 1 ms: a 12 ms budget allows at most 12 per batch.
    for (int batch : batches)
        EXPECT_LE(batch, TAppEventsTask::IdleBatchBudgetMs);
}
