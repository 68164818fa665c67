// The store of bill sequence numbers: 10,000 draws into one project's store (spread over eleven
// 9-digit prefixes, as a prefix holds 999 numbers), and release-then-draw of the same count.
// Each pass starts from an empty store of a fresh in-memory project. Min and median of 5
// repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingTestHost.h"
#include "uQdSeqImp.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Times a project's sequence store under two loads: filling it from empty, and handing back then
// redrawing numbers one at a time once it is filled. Both benchmarks derive the prefix from the
// draw index, which lets the second one work out the number it expects back. The clock starts
// after the project is set up, so that cost stays out of the recorded time.
constexpr int QdSeqBenchDraws = 10000;

pricing_bench::TBenchFolder& QdSeqBenchFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> NewQdSeqBenchProject()
{
    // Shared by both benchmarks, so each project gets its own file name: seq1.kys, then seq2.kys.
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = QdSeqBenchFolder().FilePath(QStringLiteral("seq%1.kys").arg(++made));
    params.SysService = QdSeqBenchFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {});
    return fd;
}

QString QdSeqBenchPrefix(int i)
{
    // Integer division changes the prefix after 999 draws: i = 998 gives 010101000, i = 999 gives
    // 010101001, and i = 9990 to 9999 share 010101010.
    return QStringLiteral("0101010%1").arg(i / 999, 2, 10, QChar(u'0'));
}

void BM_QdSeqDraw10000(benchmark::State& state)
{
    int drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fd = NewQdSeqBenchProject();
        IQdSeq& seq = *fd->QdSeq();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < QdSeqBenchDraws; ++i) {
            QString prefix = QdSeqBenchPrefix(i);
            QString dw;
            // A result of 0 is not counted as a draw; the sum runs on over the iterations.
            drawn += seq.GetNextSeq(prefix, dw) != 0;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["drawn"] = drawn;
}
BENCHMARK(BM_QdSeqDraw10000)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);

void BM_QdSeqReleaseAndRedraw10000(benchmark::State& state)
{
    int drawn = 0;
    for (auto _ : state) {
        auto fd = NewQdSeqBenchProject();
        IQdSeq& seq = *fd->QdSeq();
        // Untimed fill, so that each release below has a drawn number to give back.
        for (int i = 0; i < QdSeqBenchDraws; ++i) {
            QString prefix = QdSeqBenchPrefix(i);
            QString dw;
            seq.GetNextSeq(prefix, dw);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < QdSeqBenchDraws; ++i) {
            // Position within the prefix, from 1: i = 998 gives 999, i = 999 gives 1 under the
            // next prefix.
            const int n = i % 999 + 1;
            seq.ReleaseSeq(QdSeqBenchPrefix(i), n);
            QString prefix = QdSeqBenchPrefix(i);
            QString dw;
            // Counts only a draw that returns the very number just released.
            drawn += seq.GetNextSeq(prefix, dw) == n;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["redrawn"] = drawn;
}
BENCHMARK(BM_QdSeqReleaseAndRedraw10000)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
