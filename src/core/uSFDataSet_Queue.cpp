// The idle driver of the database task queues; see uSFDataSet_Queue.h.
#include "uSFDataSet_Queue.h"

#include "uIdleHub.h"

#include <algorithm>

TAppEventsTask& TAppEventsTask::Instance()
{
    static TAppEventsTask driver;
    if (driver.FIdleHandlerId == 0)
        driver.FIdleHandlerId = platform::IdleHub::instance().add([] { return Instance().OnIdle(); });
    return driver;
}

void TAppEventsTask::AddDataSet(ITaskHost* dataSet)
{
    if (dataSet->FIsInIdleTask)
        return;
    FIdleTaskList.push_back(dataSet);
    dataSet->FIsInIdleTask = true;
}

void TAppEventsTask::RemoveDataSet(ITaskHost* dataSet)
{
    auto it = std::find(FIdleTaskList.begin(), FIdleTaskList.end(), dataSet);
    if (it != FIdleTaskList.end())
        FIdleTaskList.erase(it);
    dataSet->FIsInIdleTask = false;
}

bool TAppEventsTask::OnIdle()
{
    for (size_t i = 0; i < FIdleTaskList.size();) {
        ITaskHost* d = FIdleTaskList[i];
        if (d->HasEditRow()) {
            ++i;
            continue;
        }
        uint32_t message = 0;
        if (d->DispatchTaskCount() > 0)
            message = WM_SS_DISPATCHCALC;
        else if (d->IndependorNotifyCount() > 0)
            message = WM_SS_INDEPENDORNOTIFY;
        else if (d->RowNotifyCount() > 0)
            message = WM_SS_ROWNOTIFY;
        else if (d->CalcTaskCount() > 0)
            message = WM_SS_EXECUTECALC;
        else if (d->PendingRowWrites() >= PendingWritesThreshold)
            message = WM_SS_FILEOUT;
        if (message == 0) {
            d->FIsInIdleTask = false;
            FIdleTaskList.erase(FIdleTaskList.begin() + ptrdiff_t(i));
            continue;
        }
        d->PostTaskMessage(message);
        ++i;
    }
    return false;
}
