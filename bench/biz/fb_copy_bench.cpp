// Copying a division of 2,000 bills with 5 norms each from one open project into another
// (bound 2 s, peak memory growth bound 150 MB). The copy runs once per repetition into a fresh
// target; min and median of 5 repetitions, memory growth of each repetition's copy.
#include "pricing_bench_helpers.h"
#include "uFbDataImp.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

pricing_bench::TBenchFolder& FbCopyFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> FbCopyProject(const QString& name)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = FbCopyFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = FbCopyFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    return fd;
}

TSFRowItem* FbCopyUnit(TPricingProjectBuilder& b)
{
    return b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
}

void BM_FbCopyDivision2000Bills5Norms(benchmark::State& state)
{
    auto source = FbCopyProject(QStringLiteral("src"));
    TSFRowItem* division = nullptr;
    {
        TPricingProjectBuilder b(*source);
        TSFRowItem* dw = FbCopyUnit(b);
        division = b.Fb(dw, QStringLiteral("0101"), QStringLiteral("土方"));
        for (int i = 0; i < 2000; ++i) {
            TSFRowItem* qd = b.Qd(division, QStringLiteral("0101010%1").arg(i + 1, 5, 10, QLatin1Char('0')),
                {.Mc = QStringLiteral("清单%1").arg(i), .Dw = QStringLiteral("m3"), .Sl = 10});
            for (int j = 0; j < 5; ++j)
                b.De(qd, QStringLiteral("1-%1").arg(j + 1), {.Kind = 1, .Sl = double(1 + j)});
        }
    }
    int rows = 0;
    double growthMb = 0;
    for (auto _ : state) {
        auto target = FbCopyProject(QStringLiteral("dst"));
        TSFRowItem* fbFx = nullptr;
        {
            TPricingProjectBuilder b(*target);
            fbFx = b.FbFx(FbCopyUnit(b));
        }
        const double peakBefore = pricing_bench::PeakRssMb();
        const double residentBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        TSFRowItem* copy = target->FbImp()->InsertAt(fbFx, division, true, -1, false, false);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        // The peak grows only past the earlier peak (the source's build); the resident growth
        // is what the copy holds afterwards. The larger of the two is reported.
        growthMb = std::max({pricing_bench::PeakRssMb() - std::max(peakBefore, residentBefore),
            pricing_bench::ResidentMb() - residentBefore, 0.0});
        rows = copy ? copy->Count() : 0;
        if (!copy || rows != 2000)
            state.SkipWithError("the division was not copied whole");
    }
    state.counters["bills"] = rows;
    state.counters["peak_growth_mb"] = growthMb;
}
BENCHMARK(BM_FbCopyDivision2000Bills5Norms)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
