// The project fee table: recalculating 2,000 items whose bases form one chain after the first
// item's amount changed, and a two-item cycle whose amounts keep changing, which ends at the
// recalculator's visit limit. Peak resident memory is reported with each.
#include "pricing_bench_helpers.h"
#include "uGcFybDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_ProjectFees.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

struct TGcFybBenchProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> Items;

    TGcFybBenchProject()
    {
        Fd = TFileDataHandler::InnCreate(
            Dir.filePath(QStringLiteral("gcfyb.kys")), Host, false, &pricing_bench::BizDataRegistry());
        SetPricingGroup(*Fd, {});
    }
    TGcFybDataImp& Imp() { return dynamic_cast<TGcFybDataImp&>(*Fd->GcZFybImp()); }
};

// X0 holds an amount; X<i> (method 5, no rate) is X<i-1>+1.
void BM_GcFybChainRecalc(benchmark::State& state)
{
    constexpr int Count = 2000;
    TGcFybBenchProject p;
    {
        TPricingProjectBuilder b(*p.Fd);
        TSFRowItem* table = GcFybTable(b);
        p.Items.push_back(b.Set(GcFyXmItem(b, table, QStringLiteral("X0"), QStringLiteral("起点")),
            {{p.Fd->Fields().GcFyXm.Je, 1.0}}));
        for (int i = 1; i < Count; ++i)
            p.Items.push_back(GcFyXmItem(b, table, QStringLiteral("X%1").arg(i),
                QStringLiteral("项%1").arg(i), 5, QStringLiteral("X%1+1").arg(i - 1)));
    }
    p.Imp().InitDict();
    TSFRowField* je = p.Fd->Fields().GcFyXm.Je;
    double start = 1;
    for (auto _ : state) {
        start += 1;
        TSFRowItemHelper::SetFloatValue(p.Items.front(), je, true, start);
        const auto t0 = std::chrono::steady_clock::now();
        const bool changed = p.Imp().Recalc(p.Items.front());
        state.SetIterationTime(pricing_bench::SecondsSince(t0));
        benchmark::DoNotOptimize(changed);
        if (p.Items.back()->GetPropAsFloat(je) != start + Count - 1)
            state.SkipWithError("the chain did not reach its end");
    }
    state.counters["items"] = Count;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_GcFybChainRecalc)->Apply(pricing_bench::AddMinMedianStatistics)->Unit(benchmark::kMillisecond);

// A = B+1 and B = A+1: every visit changes both amounts until each item has been visited 101 times.
void BM_GcFybCycleRecalc(benchmark::State& state)
{
    TGcFybBenchProject p;
    TSFRowItem* a = nullptr;
    TSFRowItem* c = nullptr;
    {
        TPricingProjectBuilder b(*p.Fd);
        TSFRowItem* table = GcFybTable(b);
        a = GcFyXmItem(b, table, QStringLiteral("A"), QStringLiteral("甲"), 5);
        c = GcFyXmItem(b, table, QStringLiteral("B"), QStringLiteral("乙"), 5);
    }
    p.Imp().InitDict();
    p.Imp().UpdateJsJs(a, QStringLiteral("B+1"));
    p.Imp().UpdateJsJs(c, QStringLiteral("A+1"));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool changed = p.Imp().Recalc(c);
        state.SetIterationTime(pricing_bench::SecondsSince(t0));
        benchmark::DoNotOptimize(changed);
    }
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_GcFybCycleRecalc)->Apply(pricing_bench::AddMinMedianStatistics)->Unit(benchmark::kMillisecond);

} // namespace
