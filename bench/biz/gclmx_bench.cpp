// Quantity details: RecalcGclMx over a division's 10,000 detail lines, from the first line. Each
// line's formula names the line above it by its code (with full-width parentheses in every
// tenth), so a new first value changes every line and the division's quantity in each run.
// Min and median of 5 repetitions; the peak resident memory is shown as a counter.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& GclMxFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> GclMxProject()
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = GclMxFolder().FilePath(QStringLiteral("gclmx%1.kys").arg(++made));
    params.SysService = GclMxFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {});
    return fd;
}

void BM_GclMxRecalc10000Lines(benchmark::State& state)
{
    constexpr int lineCount = 10000;
    auto fd = GclMxProject();
    const file_schema::TFields& fs = fd->Fields();
    const file_schema::TGclMxFields& g = fs.GclMx;
    TPricingProjectBuilder b(*fd);
    TSFRowItem* fb = b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("1"));
    TSFRowItem* root = b.GclMxHj(fb);
    for (int i = 0; i < lineCount; ++i) {
        const QString above = QStringLiteral("L%1").arg(i - 1);
        const QString bds = i == 0 ? QStringLiteral("1")
            : i % 10 == 0          ? QStringLiteral("（%1+0.5）*1").arg(above)
                                   : QStringLiteral("%1+1").arg(above);
        b.Add(root, ClassId::GclMx,
            {{g.Mc, QStringLiteral("明细%1").arg(i)}, {g.Code, QStringLiteral("L%1").arg(i)}, {g.Bds, bds},
                {g.Lj, i % 100 != 0}});
    }
    IGclMxDataImp& imp = *fd->GclMxImp();
    TSFRowItem* first = root->GetChildren(0);
    int run = 0;
    for (auto _ : state) {
        b.Set(first, {{g.Bds, QString::number(++run)}});
        const auto start = std::chrono::steady_clock::now();
        imp.RecalcGclMx(first);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    const double last = root->GetChildren(lineCount - 1)->GetPropAsFloat(g.Jsz);
    if (!imp.LastRecalcErrMsg().isEmpty() || last < lineCount / 2 || fb->GetPropAsFloat(fs.Fb.Sl) <= 0)
        state.SkipWithError("the lines were not all recomputed");
    state.counters["lines"] = lineCount;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_GclMxRecalc10000Lines)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
