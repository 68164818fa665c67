// Matching the 2,000 bill items of a new division against its done division and cloning the
// price composition of each pair (two norm rows a bill) through the exchange entry point. One
// bill in twenty has a changed name; ten bills share each code.
#include "pricing_bench_helpers.h"

#include "uExchangeRegistry.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uSelMatchedGc.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kBills = 2000;

const TFileDataImpRegistry& ExchangeRegistry()
{
    static const TFileDataImpRegistry registry = [] {
        TFileDataImpRegistry made;
        InstallBizDataImps(made);
        InstallExchangeImps(made);
        return made;
    }();
    return registry;
}

// A project with one division of kBills bills; with `priced`, two norm rows under each bill.
TSFRowItem* Division(TFileDataHandler& fd, bool priced, bool changed)
{
    TPricingProjectBuilder b(fd);
    TSFRowItem* fb = b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("01"),
        QStringLiteral("土石方工程"));
    for (int i = 0; i < kBills; ++i) {
        const QString origBh = QStringLiteral("010101%1").arg(i % 200, 3, 10, QLatin1Char('0'));
        QString mc = QStringLiteral("挖一般土方 第%1项 含运输与回填").arg(i);
        if (changed && i % 20 == 7)
            mc = QStringLiteral("人工挖沟槽 第%1项").arg(i);
        TSFRowItem* qd = b.Qd(fb, origBh + QStringLiteral("%1").arg(i / 200 + 1, 3, 10, QLatin1Char('0')),
            {.Mc = mc, .Dw = QStringLiteral("m3"), .OrigBh = origBh, .Sl = 10});
        b.XmTz(qd, QStringLiteral("土壤类别"), QStringLiteral("三类土"));
        b.XmTz(qd, QStringLiteral("挖土深度"), QStringLiteral("%1m内").arg(1 + i % 4));
        if (priced) {
            b.De(qd, QStringLiteral("01-1-1-%1").arg(i % 9 + 1), {.Mc = QStringLiteral("机械挖土"), .Sl = 10});
            b.De(qd, QStringLiteral("01-1-3-1"), {.Mc = QStringLiteral("土方运输"), .Sl = 10});
        }
    }
    return fb;
}

void BM_MatchBillsAndClone(benchmark::State& state)
{
    pricing_bench::TBenchFolder folder;
    auto done = TFileDataHandler::InnCreate(folder.FilePath(QStringLiteral("done.kys")), folder.Host, false,
        &ExchangeRegistry());
    auto fresh = TFileDataHandler::InnCreate(folder.FilePath(QStringLiteral("new.kys")), folder.Host, false,
        &ExchangeRegistry());
    SetPricingGroup(*done, {});
    SetPricingGroup(*fresh, {});
    TSFRowItem* doneFb = Division(*done, true, false);
    TSFRowItem* newFb = Division(*fresh, false, true);
    // As on import, the target queues no calculation while it is filled.
    TPricingProjectBuilder quiet(*fresh);
    exchange::TBillMatchResult result;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        result = exchange::MatchBillsAndClone(*done, doneFb, *fresh, newFb, 40, true, false);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    state.counters["matched"] = result.Matched;
    state.counters["unmatched"] = result.Unmatched;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_MatchBillsAndClone)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
