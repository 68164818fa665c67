// Comparison and bill-pricing merge between two copies of the generated 10,000-bill project:
// comparing the two project groups' unit projects (bound 3 s) and MergeQdZj of all 10,000 bills
// (bound 8 s, resident growth reported against 200 MB). Min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uDataComparer.h"
#include "uDataMerger.h"
#include "uFeeServices.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

// Builds two projects from the same shape once, on first use, and times a comparison and a merge
// on that shared pair. Each project is generated in memory with its tasks disabled, and both
// benchmarks reach the pair through one function-local static. The merge's changes to the
// destination therefore carry over into its later repetitions.
pricing_bench::TBenchFolder& MergeFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> MergeProject(const QString& name)
{
    TFileDataHandlerParams params;
    params.FileName = MergeFolder().FilePath(name);
    params.SysService = MergeFolder().Host;
    // The registry with the fee services is needed here because it supplies the comparer and the
    // merger.
    params.Registry = &pricing_bench::BizDataAndFeeRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    GeneratePricingProject(*fd, LargePricingProjectShape());
    // Disabled only after generation and not enabled again here, so both benchmarks run with tasks
    // off.
    fd->sdFile().Tasks().SetDisableTask(true);
    return fd;
}

struct TMergePair {
    std::unique_ptr<TFileDataHandler> Dest = MergeProject(QStringLiteral("dest.kys"));
    std::unique_ptr<TFileDataHandler> Src = MergeProject(QStringLiteral("src.kys"));
};

// The folder and registry statics are finished while the pair is being constructed, so at exit
// they are destroyed after the projects that use them.
TMergePair& Pair()
{
    static TMergePair pair;
    return pair;
}

// Looks exactly two levels below the group and keeps tree order, so equal positions in the two
// lists hold corresponding units.
QList<TSFRowItem*> UnitsOf(TFileDataHandler& fd)
{
    QList<TSFRowItem*> units;
    TSFRowItem* qtGc = fd.QtGc();
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dx = qtGc->GetChildren(i);
        for (int k = 0; k < dx->Count(); ++k)
            if (dx->GetChildren(k)->SFClassDef() == fd.Class(ClassId::DwGc))
                units.append(dx->GetChildren(k));
    }
    return units;
}

void BM_CompareTwoCopiesOf10000Bills(benchmark::State& state)
{
    TMergePair& pair = Pair();
    const QList<TSFRowItem*> dest = UnitsOf(*pair.Dest);
    const QList<TSFRowItem*> src = UnitsOf(*pair.Src);
    // Starts at 0 rather than -1, so a loop that never ran is not taken for a match.
    int diff = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        diff = pair.Dest->Comparer()->IndexOfDiffRow(dest, src, false, {});
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    if (diff != -1)
        state.SkipWithError("the two copies compared as different");
    state.counters["units"] = double(dest.size());
}
// Registered ahead of the merge, so in the default order it sees the pair before Dest is merged
// into.
BENCHMARK(BM_CompareTwoCopiesOf10000Bills)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);

void BM_MergeQdZjOf10000Bills(benchmark::State& state)
{
    TMergePair& pair = Pair();
    int merged = 0;
    double growth = 0;
    for (auto _ : state) {
        const double before = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        merged = pair.Dest->Merger()->MergeQdZj(pair.Dest->QtGc(), pair.Src->QtGc(), 0);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        // Read after the time is recorded. Starting from 0 hides shrinkage: 900 MB before and 880
        // MB after reports 0, not -20.
        growth = std::max(growth, pricing_bench::ResidentMb() - before);
    }
    // Repetitions after the first merge into bills already merged, and must still count all
    // 10,000.
    if (merged < 10000)
        state.SkipWithError("not every bill received pricing");
    state.counters["bills"] = merged;
    state.counters["growth_mb"] = growth;
    // The process-wide peak, which includes generating both projects.
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_MergeQdZjOf10000Bills)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
