// The idle hub runs handlers when the loop goes idle, and only then.
#include "uDiagnostics.h"
#include "uIdleHub.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

TEST(IdleHub, RunIdleCallsHandlersInOrderAndSurvivesAThrow)
{
    IdleHub& hub = IdleHub::instance();
    std::vector<int> calls;
    CollectingDiagnostics diag;
    int a = hub.add([&] { calls.push_back(1); return false; });
    int b = hub.add([&]() -> bool { calls.push_back(2); throw std::runtime_error("boom"); });
    int c = hub.add([&] { calls.push_back(3); return true; });
    EXPECT_TRUE(hub.runIdle());
    EXPECT_EQ(calls, (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(diag.texts(), QStringList {"boom"});
    hub.remove(a);
    hub.remove(b);
    hub.remove(c);
    EXPECT_FALSE(hub.runIdle());
}

TEST(IdleHub, EventLoopDrivesWorkAndThenRests)
{
    int argc = 1;
    char name[] = "tests_platform";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    IdleHub& hub = IdleHub::instance();
    hub.attach();

    int batches = 0;
    int restingCalls = 0;
    bool finished = false;
    int id = hub.add([&] {
        if (finished) {
            ++restingCalls;
            return false;
        }
        finished = ++batches == 5; // five batches of queued work
        return !finished;
    });
    // After the work is done, the hub must not spin: with no events in 50 ms, at most
    // the one idle run that follows the last batch happens.
    QTimer::singleShot(50, &app, [&] { app.quit(); });
    app.exec();
    hub.remove(id);
    EXPECT_EQ(batches, 5);
    EXPECT_LE(restingCalls, 1);
}
