// The idle service: queue order, delays and the timer, jobs queued from inside a job, a job
// that raises, the busy probe, and clearing the queue.
#include "uAppIdle.h"
#include "uDiagnostics.h"
#include "uIdleHub.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A job that notes its name in a shared log when it runs.
class TLoggingJob final : public IAppIdleResponser {
public:
    TLoggingJob(QString name, QStringList& log)
        : FName(std::move(name))
        , FLog(log)
    {
    }
    void DoAppIdleResponse() override
    {
        // The name goes into the log before OnRun is called, so a job that raises still leaves its
        // mark and a check inside OnRun already finds its own name.
        FLog << FName;
        if (OnRun)
            OnRun();
    }
    std::function<void()> OnRun;

private:
    QString FName;
    QStringList& FLog;
};

class AppIdleTest : public ::testing::Test {
protected:
    // Idle moments until nothing more runs, at most `limit`.
    void idleUntilQuiet(int limit = 10)
    {
        // A moment that adds no log entry ends the loop, even when a delayed job is still waiting
        // for its tick; the limit stops a job that keeps queuing itself.
        for (int i = 0; i < limit; ++i) {
            const qsizetype before = log.size();
            platform::IdleHub::instance().runIdle();
            if (log.size() == before)
                return;
        }
    }
    // Members are destroyed in reverse order, so the queue goes before the jobs it points to, and
    // the jobs before the log they refer to. Keep this order.
    QStringList log;
    TLoggingJob a {QStringLiteral("A"), log}, b {QStringLiteral("B"), log}, c {QStringLiteral("C"), log};
    TDMAppIdle idle;
};

TEST_F(AppIdleTest, FirstInFirstOutAndReappendingMovesToTheBack)
{
    for (IAppIdleResponser* job : {&a, &b, &c})
        idle.AppendAppIdleResponser(job, 0);
    EXPECT_TRUE(idle.HasTask());
    idleUntilQuiet();
    EXPECT_EQ(log, (QStringList {"A", "B", "C"}));

    log.clear();
    // The second append of A moves its entry instead of adding one, so A runs once, after B and C.
    for (IAppIdleResponser* job : {&a, &b, &c, &a})
        idle.AppendAppIdleResponser(job, 0);
    idleUntilQuiet();
    EXPECT_EQ(log, (QStringList {"B", "C", "A"}));
    EXPECT_FALSE(idle.HasTask());
}

TEST_F(AppIdleTest, OneJobPerIdleMoment)
{
    idle.AppendAppIdleResponser(&a, 0);
    idle.AppendAppIdleResponser(&b, 0);
    EXPECT_TRUE(idle.DoAppIdleResponse()) << "more work left";
    EXPECT_EQ(log, QStringList {"A"});
    EXPECT_FALSE(idle.DoAppIdleResponse());
    EXPECT_EQ(log, (QStringList {"A", "B"}));
}

TEST_F(AppIdleTest, DelayedJobWaitsForTheTimerUnlessReappendedWithoutDelay)
{
    idle.AppendAppIdleResponser(&a, 3000);
    idleUntilQuiet();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(idle.TimerEnabled());
    EXPECT_EQ(idle.TimerInterval(), 3000);
    idle.tmrRespTimer();
    EXPECT_TRUE(log.isEmpty()) << "the tick only lifts the delay";
    idleUntilQuiet();
    EXPECT_EQ(log, QStringList {"A"});

    log.clear();
    // The second append replaces the delayed entry: B runs without a tick, and once rather than
    // twice.
    idle.AppendAppIdleResponser(&b, 3000);
    idleUntilQuiet();
    idle.AppendAppIdleResponser(&b, 0);
    idleUntilQuiet();
    EXPECT_EQ(log, QStringList {"B"});
}

TEST_F(AppIdleTest, EmptyQueueReleasesTheHookAfterTheLongTick)
{
    idle.AppendAppIdleResponser(&a, 0);
    EXPECT_TRUE(idle.IdleHooked());
    idleUntilQuiet();
    // With the queue empty the hook stays until the timer, now at 5000, ticks: the release comes
    // from tmrRespTimer, not from the idle call.
    platform::IdleHub::instance().runIdle();
    EXPECT_TRUE(idle.TimerEnabled());
    EXPECT_EQ(idle.TimerInterval(), 5000);
    idle.tmrRespTimer();
    EXPECT_FALSE(idle.TimerEnabled());
    EXPECT_FALSE(idle.IdleHooked());
}

TEST_F(AppIdleTest, JobQueuedInsideAJobRunsLater)
{
    // Runs inside A: ExecuteNext must return without starting B, which stays queued for the next
    // call.
    a.OnRun = [&] {
        idle.AppendAppIdleResponser(&b, 0);
        idle.ExecuteNext();
        EXPECT_EQ(log, QStringList {"A"}) << "no job starts while one runs";
        EXPECT_TRUE(idle.HasTask());
    };
    idle.AppendAppIdleResponser(&a, 0);
    idle.DoAppIdleResponse();
    EXPECT_EQ(log, QStringList {"A"});
    idle.DoAppIdleResponse();
    EXPECT_EQ(log, (QStringList {"A", "B"}));
}

TEST_F(AppIdleTest, RaisingJobIsReportedAndTheQueueGoesOn)
{
    platform::CollectingDiagnostics diagnostics;
    // A raises after logging its name. Its entry is dropped rather than retried, its message goes
    // to the diagnostics, and B still gets its turn.
    a.OnRun = [] { throw std::runtime_error("保存失败"); };
    idle.AppendAppIdleResponser(&a, 0);
    idle.AppendAppIdleResponser(&b, 0);
    idleUntilQuiet();
    EXPECT_EQ(log, (QStringList {"A", "B"}));
    EXPECT_EQ(diagnostics.texts(), QStringList {QStringLiteral("保存失败")});
    EXPECT_FALSE(idle.HasTask());
}

TEST_F(AppIdleTest, NothingRunsWhileBusy)
{
    bool busy = true;
    // The probe refers to a local variable but is installed through a free function, so it must be
    // replaced before the test returns; otherwise it would read a dead variable.
    SetAppBusyProbe([&] { return busy; });
    idle.AppendAppIdleResponser(&a, 0);
    idleUntilQuiet();
    idle.tmrRespTimer();
    EXPECT_TRUE(log.isEmpty());
    busy = false;
    idleUntilQuiet();
    SetAppBusyProbe({});
    EXPECT_EQ(log, QStringList {"A"});
}

TEST_F(AppIdleTest, RemoveAndClear)
{
    for (IAppIdleResponser* job : {&a, &b, &c})
        idle.AppendAppIdleResponser(job, 100);
    idle.RemoveResponser(&b);
    // Each tick is followed by idle moments because a tick only makes a job ready. Four rounds
    // leave room for A and C to come due one after the other.
    for (int tick = 0; tick < 4; ++tick) {
        idle.tmrRespTimer();
        idleUntilQuiet();
    }
    EXPECT_EQ(log, (QStringList {"A", "C"}));

    idle.AppendAppIdleResponser(&a, 0);
    // Taking out the last waiting job releases the hook at once, with no long tick as after a job
    // that ran.
    idle.RemoveResponser(&a);
    EXPECT_FALSE(idle.HasTask());
    EXPECT_FALSE(idle.IdleHooked());

    idle.AppendAppIdleResponser(&a, 0);
    idle.AppendAppIdleResponser(&b, 200);
    idle.ClearResponsers();
    EXPECT_FALSE(idle.HasTask());
    EXPECT_FALSE(idle.TimerEnabled());
    idleUntilQuiet();
    EXPECT_EQ(log.size(), 2);
    EXPECT_EQ(GetMainFormService(), nullptr);
}

TEST(AppIdleWatcher, WatcherRunsAtEveryIdleMomentAndTick)
{
    QStringList log;
    TLoggingJob watcher(QStringLiteral("W"), log);
    TDMAppIdle idle(&watcher);
    EXPECT_TRUE(idle.IdleHooked());
    platform::IdleHub::instance().runIdle();
    idle.tmrRespTimer();
    EXPECT_EQ(log, (QStringList {"W", "W"}));
    EXPECT_TRUE(idle.IdleHooked()) << "the watcher keeps the hook";
}

} // namespace
