// The idle driver of the database task queues; see uSFDataSet_Queue.h.
#include "uSFDataSet_Queue.h"

#include "uDiagnostics.h"
#include "uException.h"

#include <algorithm>

// Hooks the driver up on the first call; later calls leave it alone, so a probe factory set since
// then stays.
TAppEventsTask& TAppEventsTask::Instance()
{
    static TAppEventsTask driver;
    if (driver.FIdleHandlerId == 0) {
        driver.FProbeFactory = [] { return std::make_unique<platform::BudgetYield>(IdleBatchBudgetMs); };
        driver.FIdleHandlerId = platform::IdleHub::instance().add([] { return Instance().OnIdle(); });
    }
    return driver;
}

// The flag on the database stands for membership in the list, which spares a search and prevents
// double entries.
void TAppEventsTask::AddDataSet(ITaskHost* dataSet)
{
    if (dataSet->FIsInIdleTask)
        return;
    FIdleTaskList.push_back(dataSet);
    dataSet->FIsInIdleTask = true;
}

// The list holds bare pointers, so a database must be removed before it is destroyed.
void TAppEventsTask::RemoveDataSet(ITaskHost* dataSet)
{
    auto it = std::find(FIdleTaskList.begin(), FIdleTaskList.end(), dataSet);
    if (it != FIdleTaskList.end())
        FIdleTaskList.erase(it);
    dataSet->FIsInIdleTask = false;
}

std::unique_ptr<platform::IYieldProbe> TAppEventsTask::NewYieldProbe() const
{
    if (FProbeFactory)
        return FProbeFactory();
    return std::make_unique<platform::NeverYield>();
}

// Rethrows the stored exception to learn its type and get the message text.
void TAppEventsTask::HandleException(std::exception_ptr error) const
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error in a task handler");
    }
    if (FOnException)
        FOnException(message);
    else
        platform::reportError(message);
}

// Chooses all messages before delivering any, since handlers may change the list while they run.
// The if chain sets the rank: a database with dispatch tasks gets only that message in this pass.
bool TAppEventsTask::OnIdle()
{
    std::vector<std::pair<ITaskHost*, uint32_t>> posted;
    for (size_t i = 0; i < FIdleTaskList.size();) {
        ITaskHost* d = FIdleTaskList[i];
        // A database under edit gets no message but keeps its place in the list.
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
        // With empty queues and, say, 599 pending writes, the database leaves the list until
        // AddDataSet is called again. The index stays put because the erase moves the next entry
        // into its place.
        if (message == 0) {
            d->FIsInIdleTask = false;
            FIdleTaskList.erase(FIdleTaskList.begin() + ptrdiff_t(i));
            continue;
        }
        posted.emplace_back(d, message);
        ++i;
    }
    // A handler may close another database: deliver only to those still in the list.
    bool worked = false;
    for (const auto& [d, message] : posted) {
        if (std::find(FIdleTaskList.begin(), FIdleTaskList.end(), d) == FIdleTaskList.end())
            continue;
        try {
            // The call stands left of the "or" so that it runs even when an earlier database
            // already reported work.
            worked = d->PostTaskMessage(message) || worked;
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
    return worked;
}
