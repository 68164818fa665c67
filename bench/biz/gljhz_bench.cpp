// The resource summary: building the summaries of the generated 10,000-bill, 250,000
// analysed-resource project from its lines (every line linked into its bill's summary, the
// levels above made with them; batched, bound 3 s, peak growth 200 MB; and row by row for
// comparison), and an owner-supply
// distribution over every summary row of the single project. Each repetition works on a freshly
// generated project (not timed). Min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& GljHzFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> GljHzProject(std::vector<TSFRowItem*>& lines)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = GljHzFolder().FilePath(QStringLiteral("gljhz%1.kys").arg(++made));
    params.SysService = GljHzFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    GeneratePricingProject(*fd, LargePricingProjectShape());
    TSFClass* fxClass = fd->Class(ClassId::FxGlj);
    lines.clear();
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == fxClass)
                lines.push_back(child);
            else
                walk(child);
        }
    };
    walk(fd->QtGc());
    return fd;
}

int CountSummaryRows(TFileDataHandler& fd, TSFRowItem* owner)
{
    TSFRowItem* root = owner->QueryAggObj(owner->GetFieldByName(QStringLiteral("GljHz")));
    int count = 0;
    for (int i = 0; root && i < root->Count(); ++i)
        count += root->GetChildren(i)->Count();
    (void)fd;
    return count;
}

// Builds the summaries of every line, batched (the default) or row by row (the path of one
// line linked at a time, kept for comparison).
void RunGljHzBuild(benchmark::State& state, bool batched)
{
    int linked = 0;
    size_t lineCount = 0;
    double growthMb = 0;
    double peakGrowthMb = 0;
    int groupRows = 0;
    for (auto _ : state) {
        std::vector<TSFRowItem*> lines;
        auto fd = GljHzProject(lines);
        lineCount = lines.size();
        IGljHzDataImp& imp = *fd->GljHzImp();
        const double rssBefore = pricing_bench::ResidentMb();
        const double peakBefore = pricing_bench::PeakRssMb();
        const auto start = std::chrono::steady_clock::now();
        linked = 0;
        if (batched) {
            linked = imp.BuildHzRows(lines);
        } else {
            for (TSFRowItem* line : lines)
                linked += imp.AddToUpLevelHz(line) ? 1 : 0;
        }
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        growthMb = pricing_bench::ResidentMb() - rssBefore;
        peakGrowthMb = pricing_bench::PeakRssMb() - peakBefore;
        groupRows = CountSummaryRows(*fd, fd->QtGc());
    }
    if (size_t(linked) != lineCount || groupRows == 0)
        state.SkipWithError("not every line was linked");
    state.counters["lines"] = double(lineCount);
    state.counters["group_rows"] = groupRows;
    state.counters["rss_growth_mb"] = growthMb;
    state.counters["peak_growth_mb"] = peakGrowthMb;
}

void BM_GljHzBuildFromLargeProject(benchmark::State& state)
{
    RunGljHzBuild(state, true);
}
BENCHMARK(BM_GljHzBuildFromLargeProject)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

void BM_GljHzBuildRowByRowFromLargeProject(benchmark::State& state)
{
    RunGljHzBuild(state, false);
}
BENCHMARK(BM_GljHzBuildRowByRowFromLargeProject)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// Owner supply on every summary row of the single projects, then distributed back down.
void BM_GljHzOwnerSupplyOverLargeProject(benchmark::State& state)
{
    int rows = 0;
    for (auto _ : state) {
        std::vector<TSFRowItem*> lines;
        auto fd = GljHzProject(lines);
        IGljHzDataImp& imp = *fd->GljHzImp();
        imp.BuildHzRows(lines);
        std::vector<TSFRowItem*> singles;
        TSFClass* hzClass = fd->Class(ClassId::GljHz);
        for (int i = 0; i < fd->QtGc()->Count(); ++i) {
            TSFRowItem* dx = fd->QtGc()->GetChildren(i);
            TSFRowItem* root = dx->QueryAggObj(dx->GetFieldByName(QStringLiteral("GljHz")));
            for (int c = 0; root && c < root->Count(); ++c)
                for (int r = 0; r < root->GetChildren(c)->Count(); ++r)
                    if (TSFRowItem* row = root->GetChildren(c)->GetChildren(r); row->SFClassDef() == hzClass)
                        singles.push_back(row);
        }
        const auto start = std::chrono::steady_clock::now();
        for (TSFRowItem* row : singles) {
            imp.SetAsAllJg(row);
            imp.DispachJgl(row, 1.0);
        }
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        rows = int(singles.size());
    }
    if (rows == 0)
        state.SkipWithError("no summary rows");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_GljHzOwnerSupplyOverLargeProject)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
