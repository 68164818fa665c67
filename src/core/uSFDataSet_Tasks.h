// The database's deferred work: the calculation, dispatch and notification queues, and the
// runner that queues calculations, works the queues off in small batches when the idle driver
// asks, and drives each class's calculator through its three-call protocol.
//
// The runner is a component of the file-backed database, which owns it, forwards its task
// operations to it and answers the narrow ISFTaskHost interface below. Everything runs on
// the main thread.
#pragma once

#include "uSFDataSet_Queue.h"
#include "uSSDataSet.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The kinds of calculation a row can be queued for.
enum TCalcTaskClass : uint8_t { ctcDefault, ctcAggFields, ctcElse, ctcC3, ctcC4, ctcC5, ctcRefer, ctcMix };

// The database's task kinds: one per queue, plus pending file writes.
enum TSSTaskKind : uint8_t {
    sstkIndependorNotify,
    sstkRowNotify,
    sstkExecuteCalc,
    sstkDispatchCalc,
    sstkFileOut,
};

// The calculator of a class, implemented by the calculation engine. For each queued task the
// runner calls OnBeginCalc, then OnCalcItem once per item when it answered true, then OnEndCalc.
class ISFCalcor {
public:
    virtual ~ISFCalcor() = default;
    // Starts the calculation of `destObj`; false: no items follow.
    virtual bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) = 0;
    // One item: a child of the row, or a row that refers to the row's key.
    virtual void OnCalcItem(TSBaseRowItem* curObj) = 0;
    // Finishes: `needDetail` is what OnBeginCalc answered, `detailCount` the items given.
    virtual void OnEndCalc(bool needDetail, int detailCount) = 0;
};

// The rows that refer to one independent row's key (the key dictionary's referrer list).
// Counted: a queued independor notification holds one reference.
class IRefDataList {
public:
    virtual int _AddRef() = 0;
    virtual int _Release() = 0; // frees the list when the count reaches 0
    virtual bool IsDeleted() const = 0; // the list was dropped from its key
    virtual int Count() const = 0;
    // The referring row at `index`, loaded on access; null when it cannot be loaded.
    virtual TSBaseRowItem* GetObjects(int index) = 0;

protected:
    ~IRefDataList() = default;
};

// ---- queues. Each node holds a counted reference on its row (or list) from the moment it
// is queued until it is taken off or the queue is cleared. Rows that rank equal and are
// unrelated are ordered by Id64 (the higher, newer row first, so rows queued in the order they
// were made go to the end of their rank without shifting the others), then by address through
// std::less, so a run is reproducible; addresses are never subtracted.

// Called when a suspended queue is resumed: registers the database with the idle driver.
using TTaskQueueResumed = std::function<void()>;

// A block queue that tells its database when it is resumed.
template <typename Node> class TTaskQueue : public TBaseNotifyQueue<Node> {
public:
    using typename TBaseNotifyQueue<Node>::OnDelete;
    TTaskQueue(OnDelete onDelete, TTaskQueueResumed onResumed)
        : TBaseNotifyQueue<Node>(std::move(onDelete))
        , FOnResumed(std::move(onResumed))
    {
    }
    void Resume() override
    {
        TBaseNotifyQueue<Node>::Resume();
        if (FOnResumed)
            FOnResumed();
    }

protected:
    // Adds `node` (see AddNode); when added, the node holds a reference on `target`.
    template <class Target> bool AddHolding(const Node& node, bool appendAtEnd, Target* target)
    {
        if (!target || !this->AddNode(node, appendAtEnd))
            return false;
        target->_AddRef();
        return true;
    }

private:
    TTaskQueueResumed FOnResumed;
};

struct TCalcTaskNode {
    TSBaseRowItem* Dest;
    uint16_t Tag;
    TCalcTaskClass CalcClass;
};

// Calculations. Unrelated rows: the table with the lower CalcLevel first; then deeper rows
// first (a child before its parent whatever the CalcLevels); then lower calc class, lower tag.
class TCalcTaskQueue final : public TTaskQueue<TCalcTaskNode> {
public:
    explicit TCalcTaskQueue(TTaskQueueResumed onResumed = {});
    // Queues (row, class, tag); false for a duplicate, which takes no reference.
    bool AddTask(TSBaseRowItem* item, TCalcTaskClass calcClass, uint16_t tag);

protected:
    int CompareNode(const TCalcTaskNode& a, const TCalcTaskNode& b) const override;
};

struct TDispatchTaskNode {
    TSBaseRowItem* Dest;
    uint16_t DispatchTag;
    TCalcTaskClass CalcClass;
};

// Dispatches down a subtree: deeper rows first, then lower calc class, then row, then lower tag.
class TDispatchTaskQueue final : public TTaskQueue<TDispatchTaskNode> {
public:
    explicit TDispatchTaskQueue(TTaskQueueResumed onResumed = {});
    bool AddTask(TSBaseRowItem* item, uint16_t dispatchTag, TCalcTaskClass calcClass);

protected:
    int CompareNode(const TDispatchTaskNode& a, const TDispatchTaskNode& b) const override;
};

struct TRowNotifyNode {
    TSBaseRowItem* NotifyObj;
    uint16_t Tag;
    bool IsWordWrap;
    bool IsCalcSender;
};

// Notifications of rows that refer to a changed key: deeper rows first, then row, tag, flags.
class TRowNotifyQueue final : public TTaskQueue<TRowNotifyNode> {
public:
    explicit TRowNotifyQueue(TTaskQueueResumed onResumed = {});
    // Nothing (false) for a row that is deleted or invalid, or a duplicate.
    bool AddNotify(uint16_t tag, bool isWordWrap, bool isCalcSender, TSBaseRowItem* notifyTarget);

protected:
    int CompareNode(const TRowNotifyNode& a, const TRowNotifyNode& b) const override;
};

struct TIndependorNotifyNode {
    IRefDataList* NotifyObj;
    uint16_t Tag;
    bool IsWordWrap;
    bool IsCalcSender;
};

// Notifications of whole referrer lists, kept in the order they come (appended at the end);
// a node equal to the last one is refused.
class TIndependorNotifyQueue final : public TTaskQueue<TIndependorNotifyNode> {
public:
    explicit TIndependorNotifyQueue(TTaskQueueResumed onResumed = {});
    bool AddNotify(uint16_t tag, bool isWordWrap, bool isCalcSender, IRefDataList* notifyTarget);

protected:
    int CompareNode(const TIndependorNotifyNode& a, const TIndependorNotifyNode& b) const override;
};

// ---- the runner

// What the runner needs of its database and of the database's classes.
class ISFTaskHost {
public:
    virtual ~ISFTaskHost() = default;
    // The dataset whose rows may be queued; rows of any other dataset are refused.
    virtual TCustomSDataSet* TaskDataSet() = 0;
    // A row is being edited or posted.
    virtual bool HasEditRow() const = 0;
    // Cancels an edit a calculator left open; nothing when none is open.
    virtual void CancelEditRow() = 0;
    // Changed rows waiting to be written to their table streams, and writing them.
    virtual int PendingRowWrites() const = 0;
    virtual void WritePendingRows() = 0;
    // Calculation facts of a class: its calculator (null: rows of the class are not calculated),
    // whether deep posts stop at it, whether blank childless rows are skipped, its id.
    virtual ISFCalcor* Calcor(TSClass* cls) = 0;
    virtual bool IsCalcRoot(TSClass* cls) = 0;
    virtual bool CalcSkipBlank(TSClass* cls) = 0;
    virtual uint16_t ClassId(TSClass* cls) = 0;
    // The class's calc-tag handler of `obj`: may change the tag byte. Nothing by default.
    virtual void GetCalcTag(TSBaseRowItem* parent, TSBaseRowItem* obj, uint8_t& tag);
    // The class's handler for a row whose referred key changed. Nothing by default.
    virtual void RefedNotify(TSBaseRowItem* row);
    // The fields of the class that receive calculations (aggregate fields).
    virtual std::vector<TSRowField*> CalcReceiverFields(TSClass* cls);
    // Visits every row that refers to `row`'s key, group by group in order; a referrer that
    // cannot be loaded is visited as null. By default the key dictionary of the file-backed
    // database that owns `row` answers (GetReferList); rows of other datasets have none.
    virtual void ForEachReferrer(TSBaseRowItem* row, const std::function<void(TSBaseRowItem*)>& visit);
};

// The text a calculation of a row that refers to a missing row leaves in ErrorMsgOfCalc.
inline const QString RefObjectMissingText = QStringLiteral("引用对象为空！");

// Fired by a dispatch for a row: `postIt` (true on entry) says whether the row itself is
// then calculated; false as the answer stops the dispatch there.
using TDispatchCalcEvent = std::function<bool(
    TSBaseRowItem* row, uint16_t dispatchTag, TCalcTaskClass calcClass, uint16_t calcTag, bool& postIt)>;

class TSFTaskRunner final : public ITaskHost {
public:
    static constexpr int CalcHandOverEvery = 10; // calculations between looks at other queues
    static constexpr int CalcBatchLimit = 9999; // a batch stops once above this many
    static constexpr int DispatchBatch = 512;
    static constexpr int RowNotifyBatch = 256;
    static constexpr int RefListNotifyBatch = 512;

    explicit TSFTaskRunner(ISFTaskHost& host, TAppEventsTask& driver = TAppEventsTask::Instance());
    // Leaves the idle driver and releases every queued node.
    ~TSFTaskRunner() override;
    TSFTaskRunner(const TSFTaskRunner&) = delete;
    TSFTaskRunner& operator=(const TSFTaskRunner&) = delete;

    // ---- queuing
    // Queues a calculation of `obj`, or with `deepPost` of its nearest calculable ancestor,
    // never above a calculation root. Nothing while tasks are disabled, for none, for a row of
    // another dataset, or for a cached or fetched copy.
    void PostCalc(TSBaseRowItem* obj, TCalcTaskClass calcClass, uint16_t tag, bool deepPost);
    // A deep post of the parent: ctcAggFields for an aggregated sub-row, else ctcDefault.
    void PostParentCalc(TSBaseRowItem* obj, uint16_t tag);
    // A ctcRefer post of each calculation-receiver sub-row of `obj`, not deep.
    void PostRefedCalc(TSBaseRowItem* obj, uint16_t tag);
    // Queues a dispatch of `obj`; nothing while tasks are disabled or for a cached or fetched copy.
    void DispatchCalc(TSBaseRowItem* obj, uint16_t dispatchTag, TCalcTaskClass calcClass);
    // The class id of `obj` plus the tag byte (which the class may change) times 512, as 16 bits.
    uint16_t BuildCalcTag(uint8_t tag, TSBaseRowItem* parent, TSBaseRowItem* obj);
    // False for an invalid row, a class without calculator, or a skipped blank childless row.
    bool CanCalc(TSBaseRowItem* row);
    // No row is edited or posted and no calculation runs.
    bool CanRunTasks() const { return !FHost.HasEditRow() && !FInCalcing; }
    // The next calculation; false when there is none or its row is gone.
    bool PeekTask(TSBaseRowItem*& dest, TCalcTaskClass& calcClass, uint16_t& tag) const;

    // ---- message handlers. Each runs one batch; the probe says when the user waits.
    // Runs the handler of a task message; answers whether it did any work.
    bool HandleTaskMessage(uint32_t message, platform::IYieldProbe& probe);
    int RunCalcTasks(platform::IYieldProbe& probe); // the number of calculations
    int RunOneCalcTask(); // 1 when a calculation ran, 0 when the row was gone
    int RunDispatchTasks(platform::IYieldProbe& probe); // nodes taken plus nodes added
    int RunRowNotifyTasks(platform::IYieldProbe& probe); // nodes handled
    int RunRefListNotifyTasks(platform::IYieldProbe& probe); // lists plus referrers

    // Works off every queue now, calling the handlers in the idle driver's order without
    // yielding. User input is left alone. False at once when called from inside a task (not
    // re-entrant), and false when work remains that cannot progress: an open edit, or only
    // suspended queues. Exceptions of a handler go to the driver's exception handler.
    bool ProcessTasks();
    bool HaveUnFinishedTask() const { return GetTaskCount() > 0; }
    int GetTaskCount() const;

    // ---- controls
    void SuspendTask(TSSTaskKind kind);
    void ResumeTask(TSSTaskKind kind); // registers the database with the idle driver
    void SuspendAllTask();
    void ResumeAllTask();
    // Leaves the idle driver and clears every queue (close, disabling tasks).
    void AbortAllTask();
    // Clears every queue; the database stays registered.
    void ClearAllTask();
    bool DisableTask() const { return FDisableTask; }
    void SetDisableTask(bool value); // true aborts all tasks
    const QString& ErrorMsgOfCalc() const { return FErrorMsgOfCalc; }
    void ClearErrorMsgOfCalc() { FErrorMsgOfCalc.clear(); }

    // ---- state
    bool InCalcing() const { return FInCalcing; }
    TSBaseRowItem* CalcingDest() const { return FCalcingDest; }
    uint8_t CalcingTag() const { return FCalcingTag; }
    int64_t CalcedCount() const { return FCalculatedCount; }
    int64_t TaskContextCount() const { return FTaskContextCount; }
    bool ProcessingTask() const { return FProcessingTask || FHandlerDepth > 0; }

    TDispatchCalcEvent OnDispatchCalc;
    std::function<void()> OnFinishTask; // after a calculation batch that left every queue empty

    // The queues; the key dictionary adds its notifications to the last two.
    TCalcTaskQueue& CalcTaskQueue() { return FCalcTaskQueue; }
    TDispatchTaskQueue& DispatchQueue() { return FCalcDispatchQueue; }
    TRowNotifyQueue& RowNotifyQueue() { return FRowNotifyQueue; }
    TIndependorNotifyQueue& IndependorNotifyQueue() { return FRefListNotifyQueue; }
    // Registers the database with the idle driver (after queuing work from outside).
    void RegisterIdle() { FDriver.AddDataSet(this); }

    // ---- ITaskHost, for the idle driver
    bool HasEditRow() const override { return FHost.HasEditRow(); }
    int DispatchTaskCount() const override { return FCalcDispatchQueue.Count(); }
    int IndependorNotifyCount() const override { return FRefListNotifyQueue.Count(); }
    int RowNotifyCount() const override { return FRowNotifyQueue.Count(); }
    int CalcTaskCount() const override { return FCalcTaskQueue.Count(); }
    int PendingRowWrites() const override { return FHost.PendingRowWrites(); }
    bool PostTaskMessage(uint32_t message) override;

private:
    bool IsLive(const TSBaseRowItem* row) const;
    bool Refused(const TSBaseRowItem* row) const;
    void CalcItems(ISFCalcor& calcor, TSBaseRowItem* row, TCalcTaskClass calcClass, int& count);
    void DispatchOne(const TDispatchTaskNode& node, int& result);
    void NotifyRow(const TRowNotifyNode& node);
    int NotifyRefList(const TIndependorNotifyNode& node);
    // The message of the first queue, in the driver's order, that has work and is not suspended.
    uint32_t NextRunnableMessage() const;
    // Calls `fn` with the queue of a task kind; nothing for pending file writes.
    template <class F> void ForQueue(TSSTaskKind kind, F&& fn);
    // Takes the greatest node off `queue`, keeping a copy.
    template <class Queue> auto TakeLast(Queue& queue);

    ISFTaskHost& FHost;
    TAppEventsTask& FDriver;
    TCalcTaskQueue FCalcTaskQueue;
    TDispatchTaskQueue FCalcDispatchQueue;
    TRowNotifyQueue FRowNotifyQueue;
    TIndependorNotifyQueue FRefListNotifyQueue;
    TSBaseRowItem* FCalcingDest = nullptr;
    uint8_t FCalcingTag = 0;
    bool FInCalcing = false;
    bool FDisableTask = false;
    bool FProcessingTask = false;
    int FHandlerDepth = 0; // handlers running now (ProcessTasks refuses to start inside one)
    int64_t FTakenCount = 0; // nodes taken off the queues so far: the measure of progress
    int64_t FCalculatedCount = 0;
    int64_t FTaskContextCount = 0;
    QString FErrorMsgOfCalc;
};
