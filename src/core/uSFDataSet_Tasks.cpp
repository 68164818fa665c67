// The calculation runner: queuing calculations and dispatches, the message handlers that
// work the queues off in batches, the calculator protocol and the task controls; see
// uSFDataSet_Tasks.h.
#include "uSFDataSet_Tasks.h"

#include "uException.h"
#include "uSFDataSet.h"

namespace {

// Holds a counted reference on a referrer list while its notification is worked off.
class TRefListHold {
public:
    // Takes its own reference, so the list outlives the queue node that held it; a null list is
    // accepted and then neither counted nor released.
    explicit TRefListHold(IRefDataList* list)
        : FList(list)
    {
        if (FList)
            FList->_AddRef();
    }
    ~TRefListHold()
    {
        if (FList)
            FList->_Release();
    }
    // Copying is off because two holders made from one _AddRef would release the list twice.
    TRefListHold(const TRefListHold&) = delete;
    TRefListHold& operator=(const TRefListHold&) = delete;

private:
    IRefDataList* FList;
};

QString MessageOf(const std::exception& e)
{
    // The project's own exceptions give their Message; for the rest, what() is read as UTF-8.
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

// ---- host defaults

void ISFTaskHost::GetCalcTag(TSBaseRowItem*, TSBaseRowItem*, uint8_t&) { }

void ISFTaskHost::RefedNotify(TSBaseRowItem*) { }

std::vector<TSRowField*> ISFTaskHost::CalcReceiverFields(TSClass*)
{
    return {};
}

void ISFTaskHost::ForEachReferrer(TSBaseRowItem* row, const std::function<void(TSBaseRowItem*)>& visit)
{
    // Both casts must succeed: a row of another kind, or one without a TSFDataSet as owner, has no
    // referrers and visit is not called.
    auto* sfRow = dynamic_cast<TSFRowItem*>(row);
    auto* dataSet = sfRow ? dynamic_cast<TSFDataSet*>(sfRow->Owner()) : nullptr;
    if (!dataSet)
        return;
    for (TSFRowItem* referrer : dataSet->GetReferList(dataSet->NamedObjs().KeyOf(sfRow)))
        visit(referrer);
}

// ---- construction

TSFTaskRunner::TSFTaskRunner(ISFTaskHost& host, TAppEventsTask& driver)
    : FHost(host)
    , FDriver(driver)
    , FCalcTaskQueue([this] { RegisterIdle(); })
    , FCalcDispatchQueue([this] { RegisterIdle(); })
    , FRowNotifyQueue([this] { RegisterIdle(); })
    , FRefListNotifyQueue([this] { RegisterIdle(); })
{
}

TSFTaskRunner::~TSFTaskRunner()
{
    // The driver was given this object's address by RegisterIdle, so it has to forget it before
    // the members go.
    FDriver.RemoveDataSet(this);
}

// ---- queuing

bool TSFTaskRunner::IsLive(const TSBaseRowItem* row) const
{
    // The test made when a node is worked off: a row may have been deleted, invalidated or moved
    // out of the dataset since it was queued. Null is allowed and counts as not live.
    return row && row->Owner() == FHost.TaskDataSet() && !row->Deleted() && !row->GetInvalid();
}

// The test made at queuing time. It lets a deleted or invalid row of this dataset through, so a
// deep PostCalc can still climb from such a row to its parent.
bool TSFTaskRunner::Refused(const TSBaseRowItem* row) const
{
    return FDisableTask || !row || row->Owner() != FHost.TaskDataSet() || row->IsCopyObj();
}

bool TSFTaskRunner::CanCalc(TSBaseRowItem* row)
{
    if (!IsLive(row) || !FHost.Calcor(row->ClassDef()))
        return false;
    // All three must hold for a skip: the class asks for it, the row is flagged blank, and it has
    // no children. A blank row with a child is still calculated.
    return !(FHost.CalcSkipBlank(row->ClassDef()) && row->RowState().Has(rsBlank) && row->Count() == 0);
}

void TSFTaskRunner::PostCalc(TSBaseRowItem* obj, TCalcTaskClass calcClass, uint16_t tag, bool deepPost)
{
    if (Refused(obj))
        return;
    // Climbs from the row to the first one CanCalc accepts and queues only that one. The root test
    // comes after the attempt, so a calculation root can itself be queued but nothing above it is.
    // Without deepPost the loop ends after the first row.
    for (TSBaseRowItem* row = obj; row; row = row->ParentObj()) {
        if (CanCalc(row)) {
            FCalcTaskQueue.AddTask(row, calcClass, tag);
            RegisterIdle();
            return;
        }
        if (!deepPost || FHost.IsCalcRoot(row->ClassDef()))
            return;
    }
}

void TSFTaskRunner::PostParentCalc(TSBaseRowItem* obj, uint16_t tag)
{
    // The parent itself may be null here; PostCalc refuses null.
    if (obj)
        PostCalc(obj->ParentObj(), obj->IsExtChild() ? ctcAggFields : ctcDefault, tag, true);
}

void TSFTaskRunner::PostRefedCalc(TSBaseRowItem* obj, uint16_t tag)
{
    if (!obj)
        return;
    // A field without a sub-row yields no post, because PostCalc drops a null row.
    for (TSRowField* field : FHost.CalcReceiverFields(obj->ClassDef()))
        PostCalc(obj->AggObjOfField(field, false), ctcRefer, tag, false);
}

// Unlike PostCalc this does not ask CanCalc; DispatchOne checks that the row is live when the node
// is taken, and the calculations it posts go through CanCalc.
void TSFTaskRunner::DispatchCalc(TSBaseRowItem* obj, uint16_t dispatchTag, TCalcTaskClass calcClass)
{
    if (Refused(obj))
        return;
    FCalcDispatchQueue.AddTask(obj, dispatchTag, calcClass);
    RegisterIdle();
}

uint16_t TSFTaskRunner::BuildCalcTag(uint8_t tag, TSBaseRowItem* parent, TSBaseRowItem* obj)
{
    FHost.GetCalcTag(parent, obj, tag);
    // Class id 37 with tag 3 gives 37 + 3 * 512 = 1573, and RunOneCalcTask gets the tag back as
    // 1573 / 512 = 3. Both parts can be recovered only while the id stays below 512 and the tag
    // below 128.
    return uint16_t(FHost.ClassId(obj->ClassDef()) + unsigned(tag) * 512u);
}

bool TSFTaskRunner::PeekTask(TSBaseRowItem*& dest, TCalcTaskClass& calcClass, uint16_t& tag) const
{
    // The last node is the next to run. Only that one is looked at, so the answer is false when
    // its row is gone even if live rows wait behind it.
    const TCalcTaskNode* node = FCalcTaskQueue.LastNode();
    if (!node || !IsLive(node->Dest))
        return false;
    dest = node->Dest;
    calcClass = node->CalcClass;
    tag = node->Tag;
    return true;
}

// ---- handlers

template <class Queue> auto TSFTaskRunner::TakeLast(Queue& queue)
{
    // The copy has to be made before Popup, which removes the node and gives up its reference on
    // the row or list. Callers that go on using the target must therefore hold it before calling
    // this. The counter also rises for nodes whose row turns out to be gone, since dropping them
    // is progress too.
    auto node = *queue.LastNode();
    queue.Popup();
    ++FTakenCount;
    return node;
}

bool TSFTaskRunner::HandleTaskMessage(uint32_t message, platform::IYieldProbe& probe)
{
    const int64_t taken = FTakenCount;
    ++FHandlerDepth;
    // Lowers the depth on every way out, exceptions included; a depth left above 0 would make
    // ProcessTasks refuse from then on.
    struct TDepth {
        int& depth;
        ~TDepth() { --depth; }
    } depth {FHandlerDepth};
    switch (message) {
    case WM_SS_EXECUTECALC:
        if (!FCalcTaskQueue.Suspended() && CanRunTasks())
            RunCalcTasks(probe);
        break;
    case WM_SS_DISPATCHCALC:
        if (!FCalcDispatchQueue.Suspended())
            RunDispatchTasks(probe);
        break;
    case WM_SS_ROWNOTIFY:
        if (!FRowNotifyQueue.Suspended())
            RunRowNotifyTasks(probe);
        break;
    case WM_SS_INDEPENDORNOTIFY:
        if (!FRefListNotifyQueue.Suspended())
            RunRefListNotifyTasks(probe);
        break;
    case WM_SS_FILEOUT: {
        // Writing takes no node off a queue, so FTakenCount cannot show this work; a drop in the
        // number of waiting rows does.
        const int pending = FHost.PendingRowWrites();
        FHost.WritePendingRows();
        return FHost.PendingRowWrites() < pending;
    }
    default:
        break;
    }
    return FTakenCount != taken;
}

bool TSFTaskRunner::PostTaskMessage(uint32_t message)
{
    auto probe = FDriver.NewYieldProbe();
    return HandleTaskMessage(message, *probe);
}

int TSFTaskRunner::RunCalcTasks(platform::IYieldProbe& probe)
{
    int sum = 0, total = 0;
    // CanRunTasks is asked before each calculation, because an edit may have been opened since the
    // last one.
    while (FCalcTaskQueue.Count() > 0 && CanRunTasks()) {
        int done = 0;
        try {
            done = RunOneCalcTask();
        } catch (const std::exception& e) {
            // A failed calculation leaves its message and counts as 0, and the batch goes on. Its
            // node is already off the queue, so it is not tried again. A later failure overwrites
            // the message.
            FErrorMsgOfCalc = MessageOf(e);
        }
        FCalculatedCount += done;
        total += done;
        if (probe.shouldYield())
            break;
        sum += done;
        // The other queues and the limit are looked at only after every 10 completed calculations.
        // With nothing else waiting, a total of 9990 passes and 10000, the first multiple of 10
        // above 9999, ends the batch.
        if (sum >= CalcHandOverEvery) {
            if (FRowNotifyQueue.Count() > 0 || FRefListNotifyQueue.Count() > 0
                || FCalcDispatchQueue.Count() > 0 || total > CalcBatchLimit)
                break;
            sum = 0;
        }
    }
    if (FCalcTaskQueue.Count() > 0 || total > 0)
        RegisterIdle();
    FTaskContextCount += total;
    // All four queues must be empty, not just the calculations, so a batch that hands over to
    // waiting notifications does not fire the event.
    if (!HaveUnFinishedTask() && OnFinishTask)
        OnFinishTask();
    return total;
}

int TSFTaskRunner::RunOneCalcTask()
{
    if (FCalcTaskQueue.Count() == 0)
        return 0;
    // Held before the node goes: the node's reference goes with it, and a row removed from the
    // tree while queued lives on that reference alone.
    TIntf<TSBaseRowItem> hold(FCalcTaskQueue.LastNode()->Dest);
    const TCalcTaskNode node = TakeLast(FCalcTaskQueue);
    if (!IsLive(node.Dest))
        return 0;
    // This state is visible to the calculator while it runs. FInCalcing makes CanRunTasks false,
    // which keeps a nested call from starting another calculation.
    FCalcingDest = node.Dest;
    FCalcingTag = uint8_t(node.Tag / 512);
    FInCalcing = true;
    // Runs after success and failure alike. An edit left open by the calculator would keep
    // CanRunTasks false and stall the remaining calculations.
    const auto finish = [this] {
        FInCalcing = false;
        FCalcingDest = nullptr;
        FCalcingTag = 0;
        FHost.CancelEditRow();
    };
    int result = 0;
    try {
        // Asked again although PostCalc did so: the row may have become blank and childless while
        // it waited.
        if (CanCalc(node.Dest)) {
            ISFCalcor& calcor = *FHost.Calcor(node.Dest->ClassDef());
            const bool needDetail = calcor.OnBeginCalc(node.CalcClass, node.Tag, node.Dest);
            int count = 0;
            if (needDetail)
                CalcItems(calcor, node.Dest, node.CalcClass, count);
            // OnEndCalc is also called when no items were wanted, then with a count of 0; only an
            // exception skips it.
            calcor.OnEndCalc(needDetail, count);
            result = 1;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

void TSFTaskRunner::CalcItems(ISFCalcor& calcor, TSBaseRowItem* row, TCalcTaskClass calcClass, int& count)
{
    // ctcRefer gives only the referrers, ctcMix the children and then the referrers, and every
    // other class only the children.
    if (calcClass != ctcRefer) {
        // By index, asking the count each time: a calculator may change the children.
        for (int i = 0; i < row->Count(); ++i) {
            // The reference keeps the child alive if the calculator removes it from the row during
            // the call.
            TIntf<TSBaseRowItem> child(row->GetChildrenObj(i));
            calcor.OnCalcItem(child.Get());
            ++count;
        }
    }
    if (calcClass == ctcRefer || calcClass == ctcMix) {
        // A referrer that cannot be loaded leaves a message instead of reaching the calculator,
        // but still raises the count.
        FHost.ForEachReferrer(row, [&](TSBaseRowItem* referrer) {
            TIntf<TSBaseRowItem> hold(referrer);
            if (referrer)
                calcor.OnCalcItem(referrer);
            else
                FErrorMsgOfCalc = RefObjectMissingText;
            ++count;
        });
    }
}

int TSFTaskRunner::RunDispatchTasks(platform::IYieldProbe& probe)
{
    int result = 0;
    while (FCalcDispatchQueue.Count() > 0) {
        // The probe is asked once per 512 nodes, or sooner when the queue runs empty. Nodes added
        // by DispatchOne are taken in the same run.
        for (int i = 0; i < DispatchBatch && FCalcDispatchQueue.Count() > 0; ++i) {
            TIntf<TSBaseRowItem> hold(FCalcDispatchQueue.LastNode()->Dest);
            const TDispatchTaskNode node = TakeLast(FCalcDispatchQueue);
            ++result;
            DispatchOne(node, result);
        }
        if (probe.shouldYield())
            break;
    }
    if (FCalcDispatchQueue.Count() > 0 || result > 0)
        RegisterIdle();
    return result;
}

// Moves a dispatch one level down. A row with children or aggregate sub-rows passes it on to them,
// and a leaf posts its calculation, so the calculations start at the bottom of the subtree.
void TSFTaskRunner::DispatchOne(const TDispatchTaskNode& node, int& result)
{
    TSBaseRowItem* row = node.Dest;
    if (!IsLive(row))
        return;
    bool postIt = true;
    bool doPost = false;
    if (row->Count() > 0 || row->ClassDef()->AggFieldCount() > 0) {
        // A false answer stops the descent here, and postIt alone decides whether this row is
        // calculated. Without a handler the descent goes on.
        if (OnDispatchCalc && !OnDispatchCalc(row, node.DispatchTag, node.CalcClass, 0, postIt)) {
            doPost = postIt;
        } else {
            bool added = false;
            const int children = row->Count();
            // AddTask stands left of the || so that it runs for every child; the other way round,
            // the first success would skip the rest.
            for (int i = 0; i < children; ++i)
                added = FCalcDispatchQueue.AddTask(row->GetChildrenObj(i), node.DispatchTag, node.CalcClass)
                    || added;
            result += children;
            const int aggSlots = row->AggFieldsCount();
            for (int slot = 0; slot < aggSlots; ++slot) {
                if (TSBaseRowItem* sub = row->GetExtChildren(slot)) {
                    added = FCalcDispatchQueue.AddTask(sub, node.DispatchTag, node.CalcClass) || added;
                    ++result;
                }
            }
            // The row is posted itself only when nothing below it was queued, for instance when
            // its sub-rows are all duplicates of waiting nodes or it has none.
            doPost = !added && postIt;
        }
    } else if (row->ParentObj()) {
        // For a leaf the handler's return value has no effect, as there is nothing to descend
        // into; only postIt counts. A leaf without a parent is not posted at all.
        if (OnDispatchCalc)
            OnDispatchCalc(row, node.DispatchTag, node.CalcClass, 0, postIt);
        doPost = postIt;
    }
    // The post is deep, so a leaf whose class has no calculator passes the calculation to its
    // nearest calculable ancestor.
    if (doPost)
        PostCalc(row, node.CalcClass, BuildCalcTag(0, row->ParentObj(), row), true);
}

int TSFTaskRunner::RunRowNotifyTasks(platform::IYieldProbe& probe)
{
    if (!CanRunTasks())
        return 0;
    int handled = 0;
    while (FRowNotifyQueue.Count() > 0) {
        TIntf<TSBaseRowItem> hold(FRowNotifyQueue.LastNode()->NotifyObj);
        const TRowNotifyNode node = TakeLast(FRowNotifyQueue);
        ++handled;
        NotifyRow(node);
        // Every 256 rows the batch may end, either for the user or for the two queues that come
        // earlier in the running order.
        if (handled % RowNotifyBatch == 0
            && (probe.shouldYield() || FRefListNotifyQueue.Count() > 0 || FCalcDispatchQueue.Count() > 0))
            break;
    }
    if (FRowNotifyQueue.Count() > 0)
        RegisterIdle();
    return handled;
}

void TSFTaskRunner::NotifyRow(const TRowNotifyNode& node)
{
    TSBaseRowItem* row = node.NotifyObj;
    if (!IsLive(row))
        return;
    if (node.IsWordWrap)
        row->Owner()->UpdateRowHeight(row);
    else
        row->Owner()->RowNotify(row);
    // Not deep: a row that cannot be calculated itself does not pass this on to its parent.
    if (node.IsCalcSender)
        PostCalc(row, ctcDefault, node.Tag, false);
    FHost.RefedNotify(row);
}

int TSFTaskRunner::RunRefListNotifyTasks(platform::IYieldProbe& probe)
{
    int count = 0, handled = 0;
    while (FRefListNotifyQueue.Count() > 0) {
        // The node is copied and its list held before TakeLast, since the queue's reference may be
        // the last one and NotifyRefList still reads the list.
        const TIndependorNotifyNode node = *FRefListNotifyQueue.LastNode();
        TRefListHold hold(node.NotifyObj);
        TakeLast(FRefListNotifyQueue);
        count += NotifyRefList(node);
        if (++handled % RefListNotifyBatch == 0 && probe.shouldYield())
            break;
    }
    // Registers even when this queue is empty, because the lists have usually put rows into the
    // row notification queue.
    RegisterIdle();
    return count;
}

// Only spreads the list into single row notifications; NotifyRow does the work later. A list of 5
// referrers answers 6, a dropped list 1.
int TSFTaskRunner::NotifyRefList(const TIndependorNotifyNode& node)
{
    IRefDataList* list = node.NotifyObj;
    if (list->IsDeleted())
        return 1;
    const int size = list->Count();
    for (int i = 0; i < size; ++i)
        FRowNotifyQueue.AddNotify(node.Tag, node.IsWordWrap, node.IsCalcSender, list->GetObjects(i));
    return size + 1;
}

// ---- draining and controls

int TSFTaskRunner::GetTaskCount() const
{
    return FCalcTaskQueue.Count() + FCalcDispatchQueue.Count() + FRowNotifyQueue.Count()
        + FRefListNotifyQueue.Count();
}

// Calculations come last because the other three kinds can queue more of them, which then take
// their place in the order before any runs.
uint32_t TSFTaskRunner::NextRunnableMessage() const
{
    if (FCalcDispatchQueue.Count() > 0 && !FCalcDispatchQueue.Suspended())
        return WM_SS_DISPATCHCALC;
    if (FRefListNotifyQueue.Count() > 0 && !FRefListNotifyQueue.Suspended())
        return WM_SS_INDEPENDORNOTIFY;
    if (FRowNotifyQueue.Count() > 0 && !FRowNotifyQueue.Suspended())
        return WM_SS_ROWNOTIFY;
    if (FCalcTaskQueue.Count() > 0 && !FCalcTaskQueue.Suspended())
        return WM_SS_EXECUTECALC;
    return 0;
}

bool TSFTaskRunner::ProcessTasks()
{
    // FHandlerDepth covers calls from within a handler, FInCalcing those from a calculator started
    // directly through RunOneCalcTask.
    if (ProcessingTask() || FInCalcing)
        return false;
    FProcessingTask = true;
    struct TGuard {
        bool& flag;
        ~TGuard() { flag = false; }
    } guard {FProcessingTask};
    platform::NeverYield never;
    // Handlers may return with work left, as at the calculation limit, so the loop goes on until
    // the four queues are empty. Pending row writes are not counted and stay for the driver.
    while (HaveUnFinishedTask()) {
        const uint32_t message = FHost.HasEditRow() ? 0 : NextRunnableMessage();
        if (message == 0)
            return false; // an open edit or only suspended queues: nothing can progress
        const int64_t taken = FTakenCount;
        try {
            HandleTaskMessage(message, never);
        } catch (...) {
            // The loop continues after an exception if the handler had already taken a node.
            FDriver.HandleException(std::current_exception());
        }
        // A handler that took nothing would do the same next time, so stopping here prevents an
        // endless loop.
        if (FTakenCount == taken)
            return false;
    }
    return true;
}

// The queues have different types, so fn must be a generic callable. File writes have no queue,
// which makes suspending or resuming sstkFileOut do nothing.
template <class F> void TSFTaskRunner::ForQueue(TSSTaskKind kind, F&& fn)
{
    switch (kind) {
    case sstkIndependorNotify:
        fn(FRefListNotifyQueue);
        break;
    case sstkRowNotify:
        fn(FRowNotifyQueue);
        break;
    case sstkExecuteCalc:
        fn(FCalcTaskQueue);
        break;
    case sstkDispatchCalc:
        fn(FCalcDispatchQueue);
        break;
    case sstkFileOut:
        break;
    }
}

void TSFTaskRunner::SuspendTask(TSSTaskKind kind)
{
    ForQueue(kind, [](auto& queue) { queue.Suspend(); });
}

void TSFTaskRunner::ResumeTask(TSSTaskKind kind)
{
    ForQueue(kind, [](auto& queue) { queue.Resume(); });
}

void TSFTaskRunner::SuspendAllTask()
{
    for (TSSTaskKind kind :
        {sstkIndependorNotify, sstkRowNotify, sstkExecuteCalc, sstkDispatchCalc, sstkFileOut})
        SuspendTask(kind);
}

void TSFTaskRunner::ResumeAllTask()
{
    for (TSSTaskKind kind :
        {sstkIndependorNotify, sstkRowNotify, sstkExecuteCalc, sstkDispatchCalc, sstkFileOut})
        ResumeTask(kind);
}

void TSFTaskRunner::AbortAllTask()
{
    // Unlike ClearAllTask this also unregisters; the next RegisterIdle brings the database back to
    // the driver.
    FDriver.RemoveDataSet(this);
    FRefListNotifyQueue.Clear();
    FRowNotifyQueue.Clear();
    FCalcTaskQueue.Clear();
    FCalcDispatchQueue.Clear();
}

void TSFTaskRunner::ClearAllTask()
{
    FCalcTaskQueue.Clear();
    FCalcDispatchQueue.Clear();
    FRowNotifyQueue.Clear();
    FRefListNotifyQueue.Clear();
}

void TSFTaskRunner::SetDisableTask(bool value)
{
    // Set before the abort, so PostCalc and DispatchCalc already refuse new work while the queues
    // are cleared. Setting it back to false does not restore the dropped tasks.
    FDisableTask = value;
    if (value)
        AbortAllTask();
}
