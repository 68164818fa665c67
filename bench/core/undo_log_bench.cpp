// Cost of the undo log: logging many small records, undoing a large transaction of cell edits,
// and the memory the log streams of one dataset hold at most.
#include "../../tests/core/undo_test_helpers.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace undotest;

// Logs 100,000 small records into one transaction; the undo stream's 1 MiB ring spills to its
// archive file on the way.
void BM_UndoLog_100kSmallRecords(benchmark::State& state)
{
    QTemporaryDir dir;
    TUndoTestDataSet data(dir.path());
    for (auto _ : state) {
        data.Mgr().StartTransaction(QStringLiteral("log"), nullptr, nullptr);
        for (int32_t i = 0; i < 100000; ++i)
            data.LogChange(i);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    state.counters["memory_KiB"] = double(data.Manager().MemoryUsed()) / 1024;
}
BENCHMARK(BM_UndoLog_100kSmallRecords)->Unit(benchmark::kMillisecond);

// Undoes one transaction of 10,000 single field edits (each undo also logs the redo record).
void BM_UndoLog_Undo10kEdits(benchmark::State& state)
{
    QTemporaryDir dir;
    TUndoTestDataSet data(dir.path());
    for (int64_t row = 0; row < 10000; ++row)
        data.SetField(row, DoubleField, TUndoTestDataSet::DoubleBytes(double(row)));
    for (auto _ : state) {
        state.PauseTiming();
        data.Mgr().StartTransaction(QStringLiteral("edits"), nullptr, nullptr);
        for (int64_t row = 0; row < 10000; ++row) {
            auto param = std::make_shared<TSEditParam>(&data, cdsGeneral);
            param->SetEditBytes(row, DoubleField, TUndoTestDataSet::DoubleBytes(row + 0.5));
            data.Mgr().Execute(param);
        }
        state.ResumeTiming();
        data.Mgr().Undo();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_UndoLog_Undo10kEdits)->Unit(benchmark::kMillisecond);

// Fills both stacks with 30 transactions of about 400 KB each and undoes 20 of them, then reports
// what the log streams hold in memory: at most 3 x 1 MiB for undo and 3 x 256 KiB for redo.
void BM_UndoLog_MemoryBound(benchmark::State& state)
{
    QTemporaryDir dir;
    TUndoTestDataSet data(dir.path());
    data.PayloadPadding = 4000;
    for (auto _ : state) {
        for (int32_t t = 0; t < 30; ++t) {
            data.Mgr().StartTransaction(QStringLiteral("t"), nullptr, nullptr);
            for (int32_t i = 0; i < 100; ++i)
                data.LogChange(i);
        }
        while (data.Mgr().CanUndo())
            data.Mgr().Undo();
    }
    state.counters["undo_memory_KiB"] = double(data.Manager().Stack(true).MemoryUsed()) / 1024;
    state.counters["redo_memory_KiB"] = double(data.Manager().Stack(false).MemoryUsed()) / 1024;
}
BENCHMARK(BM_UndoLog_MemoryBound)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
