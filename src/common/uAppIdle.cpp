// The idle service over the idle hub, with its timer for delayed jobs.
#include "uAppIdle.h"

#include "uDiagnostics.h"
#include "uIdleHub.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Runs queued jobs one at a time from two entry points, the idle hub's callback and the timer's
// tick, which share ExecuteNext. New jobs enter at the front of the list and the one at the back
// runs next, while delays sit in a hash keyed by job. An idle moment starts the timer for a
// delayed job, or for this release delay once the queue is empty. A tick that finds no job stops
// the timer and, without a watcher, leaves the hub.
constexpr int kReleaseDelayMs = 5000;

std::function<bool()>& appBusyProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// Catches whatever a job throws, so that ExecuteNext gets to reset FExecuting; left set, the flag
// would block all later jobs.
void runGuarded(IAppIdleResponser* AJob)
{
    try {
        AJob->DoAppIdleResponse();
    } catch (const std::exception& e) {
        platform::reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        platform::reportError(QStringLiteral("An idle job failed."));
    }
}

} // namespace

QCoreApplication* GetApplication()
{
    return QCoreApplication::instance();
}

IMainFormService* GetMainFormService()
{
    return nullptr;
}

bool AppIsBusy()
{
    const std::function<bool()>& probe = appBusyProbe();
    return probe && probe();
}

void SetAppBusyProbe(std::function<bool()> AProbe)
{
    appBusyProbe() = std::move(AProbe);
}

TDMAppIdle::TDMAppIdle(IAppIdleResponser* AWatcher)
    : FWatcher(AWatcher)
{
    if (QCoreApplication::instance()) {
        FTimer = std::make_unique<QTimer>();
        FTimer->setInterval(FTimerInterval);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] { tmrRespTimer(); });
    }
    if (FWatcher)
        HookIdle();
}

TDMAppIdle::~TDMAppIdle()
{
    ClearResponsers();
    // ClearResponsers keeps the hook when there is a watcher, and the hub's callback captures this
    // object.
    UnhookIdle();
}

void TDMAppIdle::SetTimer(int AInterval, bool AEnabled)
{
    // Setting what the timer already has must not restart it.
    if (AInterval != FTimerInterval) {
        FTimerInterval = AInterval;
        if (FTimer)
            FTimer->setInterval(AInterval);
    }
    if (AEnabled != FTimerEnabled) {
        FTimerEnabled = AEnabled;
        if (FTimer)
            AEnabled ? FTimer->start() : FTimer->stop();
    }
}

void TDMAppIdle::HookIdle()
{
    if (FIdleHandlerId == 0)
        FIdleHandlerId = platform::IdleHub::instance().add([this] { return DoAppIdleResponse(); });
}

void TDMAppIdle::UnhookIdle()
{
    if (FIdleHandlerId != 0)
        platform::IdleHub::instance().remove(FIdleHandlerId);
    FIdleHandlerId = 0;
}

void TDMAppIdle::AppendAppIdleResponser(IAppIdleResponser* AResponser, int ADelayMillSenconds)
{
    if (!AResponser)
        return;
    FAppIdleResponsers.removeOne(AResponser);
    FAppIdleResponsers.prepend(AResponser);
    if (ADelayMillSenconds <= 0)
        FIdleDelayDict.remove(AResponser);
    else
        FIdleDelayDict.insert(AResponser, ADelayMillSenconds);
    HookIdle();
}

void TDMAppIdle::RemoveResponser(IAppIdleResponser* AResponser)
{
    if (!FAppIdleResponsers.contains(AResponser))
        return;
    if (FAppIdleResponsers.size() == 1) {
        // Taking out the last job also stops the timer and, without a watcher, unhooks.
        ClearResponsers();
        return;
    }
    FAppIdleResponsers.removeOne(AResponser);
    FIdleDelayDict.remove(AResponser);
}

void TDMAppIdle::ClearResponsers()
{
    SetTimer(FTimerInterval, false);
    FAppIdleResponsers.clear();
    FIdleDelayDict.clear();
    if (!FWatcher)
        UnhookIdle();
}

bool TDMAppIdle::HasTask() const
{
    return FExecuting || !FAppIdleResponsers.isEmpty();
}

bool TDMAppIdle::DoAppIdleResponse()
{
    if (FWatcher)
        runGuarded(FWatcher);
    if (FAppIdleResponsers.isEmpty()) {
        // Further idle moments do not restart the count, since SetTimer ignores unchanged values.
        SetTimer(kReleaseDelayMs, true);
        return false;
    }
    // Only the next job's delay is looked up, so a delayed job also holds back those queued after
    // it.
    const auto delay = FIdleDelayDict.constFind(FAppIdleResponsers.last());
    if (delay != FIdleDelayDict.constEnd()) {
        SetTimer(delay.value(), true);
        return false;
    }
    ExecuteNext();
    return !FAppIdleResponsers.isEmpty() && !FIdleDelayDict.contains(FAppIdleResponsers.last());
}

void TDMAppIdle::tmrRespTimer()
{
    if (FWatcher)
        runGuarded(FWatcher);
    if (!FAppIdleResponsers.isEmpty()) {
        ExecuteNext();
        return;
    }
    if (!FWatcher)
        UnhookIdle();
    SetTimer(FTimerInterval, false);
}

void TDMAppIdle::ExecuteNext()
{
    if (QCoreApplication::closingDown() || AppIsBusy() || FExecuting || FAppIdleResponsers.isEmpty())
        return;
    IAppIdleResponser* job = FAppIdleResponsers.last();
    const auto delay = FIdleDelayDict.find(job);
    // With a delay of 300, the tick after 300 ms only erases the entry and leaves the job queued;
    // the next idle moment or tick finds no entry and runs it.
    if (delay != FIdleDelayDict.end()) {
        const int ms = delay.value();
        FIdleDelayDict.erase(delay);
        if (ms > 0)
            return;
    }
    // The job leaves the queue before it runs, so it can queue itself again; FExecuting keeps a
    // nested event loop from starting a second one.
    FAppIdleResponsers.removeLast();
    FExecuting = true;
    runGuarded(job);
    FExecuting = false;
}
