// The idle service: small jobs (saving options, refreshing a pane) queued by components and
// run one at a time when the program has nothing else to do. Also the application-access
// functions background code asks whether the program may work now.
#pragma once

#include "uAppIntf.h"

#include <QHash>
#include <QList>
#include <functional>
#include <memory>

class QCoreApplication;
class QTimer;

// Runs on the idle hub (platform::IdleHub) of the main thread. The queue is first in, first
// out; a job waits in it at most once. A delayed job runs at the first idle moment after the
// timer fired with its delay. A job that raises is reported through the diagnostics sink and
// the queue goes on. Main thread only.
class TDMAppIdle final : public IAppIdleService {
public:
    // AWatcher (not owned, may be null) runs at every idle moment and timer tick.
    explicit TDMAppIdle(IAppIdleResponser* AWatcher = nullptr);
    ~TDMAppIdle() override;
    TDMAppIdle(const TDMAppIdle&) = delete;
    TDMAppIdle& operator=(const TDMAppIdle&) = delete;

    void AppendAppIdleResponser(IAppIdleResponser* AResponser, int ADelayMillSenconds) override;
    void RemoveResponser(IAppIdleResponser* AResponser) override;
    void ClearResponsers() override;
    bool HasTask() const override;

    // The application's idle moment (the hub calls it); returns whether an undelayed job waits.
    bool DoAppIdleResponse();
    // The timer's tick; tests call it in place of the timer.
    void tmrRespTimer();
    // Runs the job at the back of the queue unless the program is busy or a job runs.
    void ExecuteNext();

    // The timer's state: the delay it counts and whether it runs.
    int TimerInterval() const { return FTimerInterval; }
    bool TimerEnabled() const { return FTimerEnabled; }
    // Whether the service is hooked to the idle hub.
    bool IdleHooked() const { return FIdleHandlerId != 0; }

private:
    void HookIdle();
    void UnhookIdle();
    void SetTimer(int AInterval, bool AEnabled);

    IAppIdleResponser* FWatcher;
    QList<IAppIdleResponser*> FAppIdleResponsers; // front: the newest, back: the next to run
    QHash<IAppIdleResponser*, int> FIdleDelayDict;
    int FIdleHandlerId = 0;
    bool FExecuting = false;
    int FTimerInterval = 100;
    bool FTimerEnabled = false;
    std::unique_ptr<QTimer> FTimer; // only with a Qt application
};

// The application object (null before it exists).
QCoreApplication* GetApplication();

// A main window that can say whether the program is busy.
class IMainFormService {
public:
    virtual ~IMainFormService() = default;
    virtual bool IsBusy() = 0;
};

// The main window's service; our main window offers none, so this gives null.
IMainFormService* GetMainFormService();

// Whether the program is too busy for idle jobs: the installed probe's answer, false without
// one. The shell installs a probe that answers true while there is no main window or it is
// being destroyed; tests install their own.
bool AppIsBusy();
void SetAppBusyProbe(std::function<bool()> AProbe);
