// The database's task queues and runner: a million calculation tasks over a 100,000-row
// tree queued and taken, one idle batch with a 1 ms calculator, and the event loop at rest
// while the only dataset with work is under edit.
#include "bench_dataset.h"
#include "uSFDataSet_Tasks.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

namespace {

// A row without values: the queues look only at its class, depth and Id64.
class TTaskRow final : public TSBaseRowItem {
public:
    explicit TTaskRow(TSClass* cls)
        : TSBaseRowItem(cls)
        , FId64(++NextId64)
    {
    }
    static inline int64_t NextId64 = 0;
    TSVariant GetPropValue(TSRowField*) override { return {}; }
    bool GetPropAsBoolean(TSRowField*) override { return false; }
    double GetPropAsFloat(TSRowField*) override { return 0; }
    int64_t GetPropAsInt64(TSRowField*) override { return 0; }
    int GetPropAsInteger(TSRowField*) override { return 0; }
    QString GetPropAsString(TSRowField*) override { return {}; }
    void SetPropValue(TSRowField*, const TSVariant&) override { }
    void SetPropAsBoolean(TSRowField*, bool) override { }
    void SetPropAsFloat(TSRowField*, double) override { }
    void SetPropAsInt64(TSRowField*, int64_t) override { }
    void SetPropAsInteger(TSRowField*, int) override { }
    void SetPropAsString(TSRowField*, const QString&) override { }
    TSBaseRowItem* NewItem(int index, TSClass* cls, TRowStates states) override
    {
        auto* row = new TTaskRow(cls);
        InsertItem(index, row, -1, states);
        return row;
    }
    TSBaseRowItem* NewAggObj(int) override { return nullptr; }
    int64_t GetId64() const override { return FId64; }

private:
    int64_t FId64;
};

// Groups (CalcLevel 2) under the root, items (CalcLevel 1) under the groups.
class TTaskDataSet final : public TBenchDataSetBase, public ISFTaskHost {
public:
    TTaskDataSet(int groups, int itemsPerGroup)
    {
        Group = AddClass(QStringLiteral("Group"));
        Item = AddClass(QStringLiteral("Item"));
        Group->SetCalcLevel(2);
        Item->SetCalcLevel(1);
        Open();
        SetRootItemChecked(new TTaskRow(Group));
        for (int g = 0; g < groups; ++g) {
            TSBaseRowItem* group = RootObject()->NewItem(-1, Group, {});
            Rows.push_back(group);
            for (int i = 0; i < itemsPerGroup; ++i)
                Rows.push_back(group->NewItem(-1, Item, {}));
        }
    }
    ~TTaskDataSet() override { Close(); }

    TCustomSDataSet* TaskDataSet() override { return this; }
    bool HasEditRow() const override { return Editing; }
    void CancelEditRow() override { }
    int PendingRowWrites() const override { return 0; }
    void WritePendingRows() override { }
    ISFCalcor* Calcor(TSClass*) override { return Calculator; }
    bool IsCalcRoot(TSClass*) override { return false; }
    bool CalcSkipBlank(TSClass*) override { return false; }
    uint16_t ClassId(TSClass* cls) override { return uint16_t(Classes().IndexOf(cls) + 1); }

    TSClass* Group;
    TSClass* Item;
    std::vector<TSBaseRowItem*> Rows;
    ISFCalcor* Calculator = nullptr;
    bool Editing = false;
};

// Takes `ms` milliseconds of processor time per row.
class TBusyCalcor final : public ISFCalcor {
public:
    explicit TBusyCalcor(int ms)
        : FSpan(std::chrono::milliseconds(ms))
    {
    }
    bool OnBeginCalc(TCalcTaskClass, uint16_t, TSBaseRowItem*) override
    {
        const auto until = std::chrono::steady_clock::now() + FSpan;
        while (std::chrono::steady_clock::now() < until) { }
        return false;
    }
    void OnCalcItem(TSBaseRowItem*) override { }
    void OnEndCalc(bool, int) override { }

private:
    std::chrono::steady_clock::duration FSpan;
};

struct TTask {
    TSBaseRowItem* Row;
    uint16_t Tag;
};

// A million tasks: every row of a 100,000-row tree with ten tags, in tree order (as a
// dispatch or a bulk change posts them) or in random order (the worst case: every insertion
// lands inside a block).
const std::vector<TTask>& MillionTasks(bool shuffled)
{
    static TTaskDataSet data(1000, 99);
    static const std::vector<TTask> inTreeOrder = [] {
        std::vector<TTask> all;
        for (TSBaseRowItem* row : data.Rows)
            for (uint16_t tag = 0; tag < 10; ++tag)
                all.push_back({row, tag});
        return all;
    }();
    static const std::vector<TTask> inRandomOrder = [] {
        std::vector<TTask> all = inTreeOrder;
        std::shuffle(all.begin(), all.end(), std::mt19937(3));
        return all;
    }();
    return shuffled ? inRandomOrder : inTreeOrder;
}

void BM_EnqueueMillionCalcTasks(benchmark::State& state)
{
    const auto& tasks = MillionTasks(state.range(0) != 0);
    for (auto _ : state) {
        TCalcTaskQueue q;
        for (const TTask& t : tasks)
            q.AddTask(t.Row, ctcDefault, t.Tag);
        benchmark::DoNotOptimize(q.Count());
        state.PauseTiming(); // releasing is not enqueueing
        q.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(tasks.size()));
}
BENCHMARK(BM_EnqueueMillionCalcTasks)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PopMillionCalcTasks(benchmark::State& state)
{
    const auto& tasks = MillionTasks(true);
    for (auto _ : state) {
        state.PauseTiming();
        TCalcTaskQueue q;
        for (const TTask& t : tasks)
            q.AddTask(t.Row, ctcDefault, t.Tag);
        state.ResumeTiming();
        while (q.LastNode())
            q.Popup();
        benchmark::DoNotOptimize(q.Count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(tasks.size()));
}
BENCHMARK(BM_PopMillionCalcTasks)->Unit(benchmark::kMillisecond);

// One calculation batch as the program runs it: the idle budget with a 1 ms calculator.
void BM_IdleBatchWithOneMsCalculator(benchmark::State& state)
{
    TTaskDataSet ds(10, 49);
    TBusyCalcor calcor(1);
    ds.Calculator = &calcor;
    TAppEventsTask driver;
    TSFTaskRunner runner(ds, driver);
    int64_t calculated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (TSBaseRowItem* row : ds.Rows)
            runner.PostCalc(row, ctcDefault, 0, false);
        state.ResumeTiming();
        platform::BudgetYield probe(TAppEventsTask::IdleBatchBudgetMs);
        calculated += runner.RunCalcTasks(probe);
        state.PauseTiming();
        runner.ClearAllTask();
        state.ResumeTiming();
    }
    state.counters["calcs_per_batch"] = double(calculated) / double(state.iterations());
}
BENCHMARK(BM_IdleBatchWithOneMsCalculator)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 ms of event loop while the only dataset with work is under edit: the idle hub runs
// only as often as events arrive, so the processor time stays near zero.
void BM_EventLoopWhileTheOnlyDatasetIsInEdit(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_core";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    platform::IdleHub& hub = platform::IdleHub::instance();
    hub.attach();
    TTaskDataSet ds(1, 10);
    TBusyCalcor calcor(0);
    ds.Calculator = &calcor;
    ds.Editing = true;
    TSFTaskRunner runner(ds); // the process's driver, fed by the hub
    for (TSBaseRowItem* row : ds.Rows)
        runner.PostCalc(row, ctcDefault, 0, false);
    int passes = 0;
    const int observer = hub.add([&] {
        ++passes;
        return false;
    });
    for (auto _ : state) {
        QTimer::singleShot(100, &app, [] { QCoreApplication::quit(); });
        app.exec();
    }
    hub.remove(observer);
    state.counters["idle_passes_per_100ms"] = double(passes) / double(state.iterations());
    state.counters["tasks_left"] = runner.GetTaskCount();
}
BENCHMARK(BM_EventLoopWhileTheOnlyDatasetIsInEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
