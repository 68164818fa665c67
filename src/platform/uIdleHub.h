// The idle hub: the program's one "application is idle" event. Work that must run when
// the user is not waiting (dataset task queues, preview page preparation) registers a
// handler here; the hub runs the handlers from a 0 ms timer whenever the event loop is
// about to block after handling events, and again while a handler reports more work.
// Tests call runIdle() directly and never need an event loop.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <map>

namespace platform {

// Asked between units of work by runners that must stop when the user waits.
class IYieldProbe {
public:
    virtual ~IYieldProbe() = default;
    // True when the runner should stop now and come back at the next idle moment.
    virtual bool shouldYield() = 0;
};

// Never asks a runner to stop (tests, draining all work).
class NeverYield final : public IYieldProbe {
public:
    bool shouldYield() override { return false; }
};

// Stops a batch once its time budget is spent; the program uses about 10-15 ms.
class BudgetYield final : public IYieldProbe {
public:
    explicit BudgetYield(int budgetMs = 12) : FBudgetMs(budgetMs) { FTimer.start(); }
    bool shouldYield() override { return FTimer.elapsed() >= FBudgetMs; }

private:
    int FBudgetMs;
    QElapsedTimer FTimer;
};

// Yields after a fixed number of questions, then again after each further `every` (tests).
class ScriptedYield final : public IYieldProbe {
public:
    explicit ScriptedYield(int every) : FEvery(every) {}
    bool shouldYield() override { return ++FAsked % FEvery == 0; }
    int asked() const { return FAsked; }

private:
    int FEvery;
    int FAsked = 0;
};

// A handler runs one batch and returns true when more work is left.
using IdleHandler = std::function<bool()>;

class IdleHub final : public QObject {
    Q_OBJECT
public:
    // The hub of the main thread.
    static IdleHub& instance();

    // Registers a handler; handlers run in the order they were added. Returns its id.
    int add(IdleHandler handler);
    void remove(int id);

    // Runs every handler once; returns true when any reported more work. A handler
    // that throws is reported through the diagnostics sink and does not stop the others.
    bool runIdle();

    // Hooks the hub to the current thread's event dispatcher (needs a Qt application).
    void attach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    IdleHub() = default;
    void aboutToBlock();

    std::map<int, IdleHandler> FHandlers;
    int FNextId = 1;
    int FTimerId = 0;
    bool FDirty = true;    // events were handled since the last idle run
    bool FMoreWork = false; // a handler asked to be called again
    bool FAttached = false;
};

} // namespace platform
