// Speed and memory of the row tree: appending under one parent, sorting children by a
// sort field (beside std::sort by a key read beforehand; run with
// --benchmark_enable_random_interleaving), and the heap bytes one in-memory row takes.
#include "bench_dataset.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>
#include <utility>
#include <vector>

namespace {

// The smallest useful row: one integer value, the sort key.
class TBenchRow final : public TSBaseRowItem {
public:
    using TSBaseRowItem::TSBaseRowItem;
    TSVariant GetPropValue(TSRowField*) override { return TSVariant(Value); }
    bool GetPropAsBoolean(TSRowField*) override { return Value != 0; }
    double GetPropAsFloat(TSRowField*) override { return Value; }
    int64_t GetPropAsInt64(TSRowField*) override { return Value; }
    int GetPropAsInteger(TSRowField*) override { return Value; }
    QString GetPropAsString(TSRowField*) override { return QString::number(Value); }
    void SetPropValue(TSRowField*, const TSVariant& v) override { Value = v.ToInteger(); }
    void SetPropAsBoolean(TSRowField*, bool v) override { Value = v; }
    void SetPropAsFloat(TSRowField*, double v) override { Value = int(v); }
    void SetPropAsInt64(TSRowField*, int64_t v) override { Value = int(v); }
    void SetPropAsInteger(TSRowField*, int v) override { Value = v; }
    void SetPropAsString(TSRowField*, const QString& v) override { Value = v.toInt(); }
    TSBaseRowItem* NewItem(int index, TSClass* cls, TRowStates states) override
    {
        auto* row = new TBenchRow(cls);
        InsertItem(index, row, -1, states);
        return row;
    }
    TSBaseRowItem* NewAggObj(int) override { return nullptr; }
    int Value = 0;
};

class TBenchDataSet final : public TBenchDataSetBase {
public:
    TBenchDataSet()
    {
        Cls = AddClass(QStringLiteral("Row"));
        Cls->AddField(QStringLiteral("Num"), sftInteger);
        Cls->SetSortFields(QStringLiteral("Num"));
        Open();
        SetRootItemChecked(new TBenchRow(Cls));
    }
    ~TBenchDataSet() override { Close(); }
    TSClass* Cls;
};

void BM_AppendOneMillionRows(benchmark::State& state)
{
    for (auto _ : state) {
        TBenchDataSet ds;
        TSBaseRowItem* root = ds.RootObject();
        for (int i = 0; i < 1000000; ++i)
            root->NewItem(-1, ds.Cls, {});
        benchmark::DoNotOptimize(root->Count());
        state.PauseTiming(); // the close is not part of the append
        ds.Close();
        state.ResumeTiming();
    }
}
// The first iteration runs on a cold heap: its time is mostly the kernel faulting in fresh
// pages. Several iterations show the steady state too.
BENCHMARK(BM_AppendOneMillionRows)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(1);

void BM_Sort100kChildren(benchmark::State& state)
{
    TBenchDataSet ds;
    TSBaseRowItem* root = ds.RootObject();
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i)
        static_cast<TBenchRow*>(root->NewItem(-1, ds.Cls, {}))->Value = int(rng() % 1000000);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < root->Count(); ++i)
            static_cast<TBenchRow*>(root->GetChildrenObj(i))->Value = int(rng() % 1000000);
        state.ResumeTiming();
        root->ReSort();
    }
}
BENCHMARK(BM_Sort100kChildren)->Unit(benchmark::kMillisecond);

// The sort alone (without the re-sort's notifications and renumbering), by the default
// comparison: the figure to hold against the peer below.
void BM_SortChildren100k(benchmark::State& state)
{
    TBenchDataSet ds;
    TSBaseRowItem* root = ds.RootObject();
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i)
        root->NewItem(-1, ds.Cls, {});
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < root->Count(); ++i)
            static_cast<TBenchRow*>(root->GetChildrenObj(i))->Value = int(rng() % 1000000);
        state.ResumeTiming();
        root->SortChildren(&TSBaseRowItem::CompareRowItems);
    }
    root->ReSort(); // renumbers the children, which closing the dataset relies on
}
BENCHMARK(BM_SortChildren100k)->Unit(benchmark::kMillisecond);

// The peer: std::sort of the same rows by their key, read before timing.
void BM_PeerStdSort100k(benchmark::State& state)
{
    TBenchDataSet ds;
    TSBaseRowItem* root = ds.RootObject();
    std::mt19937 rng(7);
    std::vector<std::pair<int64_t, TSBaseRowItem*>> keyed;
    for (int i = 0; i < 100000; ++i)
        keyed.emplace_back(0, root->NewItem(-1, ds.Cls, {}));
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& [key, row] : keyed)
            key = static_cast<TBenchRow*>(row)->Value = int(rng() % 1000000);
        state.ResumeTiming();
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(keyed.data());
    }
}
BENCHMARK(BM_PeerStdSort100k)->Unit(benchmark::kMillisecond);

void BM_BytesPerRow(benchmark::State& state)
{
    constexpr int rows = 100000;
    for (auto _ : state) {
        TBenchDataSet ds;
        TSBaseRowItem* root = ds.RootObject();
        TSBaseRowItem* parent = root->NewItem(-1, ds.Cls, {});
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < rows; ++i)
            parent->NewItem(-1, ds.Cls, {});
        const size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_row"] = double(after - before) / rows;
        state.counters["sizeof_row"] = double(sizeof(TBenchRow));
    }
}
BENCHMARK(BM_BytesPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
