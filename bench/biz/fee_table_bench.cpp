// Fee-table evaluation over 10,000 bills with a nested 10-item template inherited from their unit
// project (100,000 fee rows): the first run from empty fee tables, the next one when only values
// change, memory growth, and the ratio to the bare evaluator on the same 100,000 expressions.
// Also the whole-number rounding with halves to even against FloatRound(0, x).
#include "pricing_bench_helpers.h"
#include "uCalcRegistry.h"
#include "uFloatRound.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSCalcExpr.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

// A bill calculator reduced to its fee table: E1 = Base, rates F<n> = n / 100.
class TFybBenchCalc final : public TCalcBase {
public:
    // E1 in the item formulas. BM_FeeTables raises it from 1000 to 1250 between its passes, so
    // E1*F5 goes from 50 to 62.5 while the formulas stay as they were.
    double Base = 1000;
    double Element(int n, TSFRowItem* row) override { return n == 1 ? Base : TCalcBase::Element(n, row); }
    double GetFlValue(TSFRowItem*, int n) override { return n / 100.0; }
    // OnBeginCalc ties the calculator to the bill before CalcFyb runs. The sums start fresh for
    // each bill, and their total is returned so that the caller can keep the result alive.
    double Run(TSFRowItem* qd)
    {
        OnBeginCalc(ctcDefault, 0, qd);
        TFybSums sums;
        bool skipped = false;
        CalcFyb(sums, skipped, false);
        return sums.Value + sums.GfFy + sums.SjFy;
    }
};

// The ten items: five top-level rows, four of them with one child each, then the tax.
const std::vector<std::pair<QString, QString>>& FybBenchItems()
{
    // Order matters. The project constructor picks the children by position, and the tax formula
    // names rows 1, 2, 4, 6 and 8, the top-level ones, by the numbers on the right. Inserting an
    // item means changing both.
    static const std::vector<std::pair<QString, QString>> items {
        {QStringLiteral("gl"), QStringLiteral("E1*F5")}, // 1
        {QStringLiteral("gf100.1"), QStringLiteral("RZ")}, // 2
        {QStringLiteral("gf110.1"), QStringLiteral("E1*F3")}, // 3, child of 2
        {QStringLiteral("gf"), QStringLiteral("RZ")}, // 4
        {QStringLiteral("gf1"), QStringLiteral("(E1+R1)*F1")}, // 5, child of 4
        {QStringLiteral("gf200"), QStringLiteral("E1*F2")}, // 6
        {QStringLiteral("gf5"), QStringLiteral("R6*F50")}, // 7, child of 6
        {QStringLiteral("qt"), QStringLiteral("R1+R2+R4")}, // 8
        {QStringLiteral("qt1"), QStringLiteral("R8*F10")}, // 9, child of 8
        {QStringLiteral("sj"), QStringLiteral("(E1+R1+R2+R4+R6+R8)*F9")}, // 10
    };
    return items;
}

struct TFybBenchProject : pricing_bench::TBenchFolder {
    // Times the ten items this gives the 100,000 expressions that the bare evaluator is also
    // given.
    static constexpr int Bills = 10000;
    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> Qds;

    TFybBenchProject()
    {
        // The engine is installed before the project is created and released only after the
        // project is gone.
        InstallCalcEngine();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("fyb.kys")), Host);
        const file_schema::TFields& f = Fd->Fields();
        TPricingProjectBuilder b(*Fd);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        b.FyMbb(dw, QStringLiteral("FIRST"));
        TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("BILLS"));
        TSFRowItem* top = nullptr;
        const auto& items = FybBenchItems();
        for (size_t i = 0; i < items.size(); ++i) {
            // Zero-based positions of items 3, 5, 7 and 9. Each goes under the latest top-level
            // row: i = 2 (gf110.1) lands under i = 1 (gf100.1). Position 0 is no child, so top is
            // set before its first use.
            const bool child = i == 2 || i == 4 || i == 6 || i == 8;
            TSFRowItem* item = b.FyXm(child ? top : mb, items[i].first, items[i].second);
            b.Set(item, {{f.FyXm.Bh, items[i].first}});
            if (!child)
                top = item;
        }
        TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
        // The last two digits repeat every 100 bills: bills 7 and 107 both get 010101001007.
        for (int i = 0; i < Bills; ++i)
            Qds.push_back(b.Qd(fb, QStringLiteral("0101010010%1").arg(i % 100, 2, 10, QLatin1Char('0'))));
    }
    ~TFybBenchProject()
    {
        // Members are destroyed after the destructor body, so without this explicit reset the
        // project would outlive the engine.
        Fd.reset();
        ReleaseCalcEngine();
    }
};

void BM_FeeTables(benchmark::State& state)
{
    double firstSeconds = 0;
    double valuesSeconds = 0;
    double peerSeconds = 0;
    double growthMb = 0;
    double sum = 0;
    for (auto _ : state) {
        // Built anew inside the loop but before the clock starts, so the first pass meets empty
        // fee tables and setup is not timed.
        TFybBenchProject project;
        TFybBenchCalc calc;
        // Read after setup, so the growth covers the first pass only. A peak never falls: if setup
        // peaked higher than the pass, the growth shows as zero.
        const double rssBefore = pricing_bench::PeakRssMb();

        auto start = std::chrono::steady_clock::now();
        for (TSFRowItem* qd : project.Qds)
            sum += calc.Run(qd);
        firstSeconds = pricing_bench::SecondsSince(start);
        growthMb = pricing_bench::PeakRssMb() - rssBefore;

        calc.Base = 1250;
        start = std::chrono::steady_clock::now();
        for (TSFRowItem* qd : project.Qds)
            sum += calc.Run(qd);
        valuesSeconds = pricing_bench::SecondsSince(start);

        // The same 100,000 expressions through the bare evaluator with a trivial name callback.
        TCalcExprExtParam peerExt;
        // Two-character names such as E1 or F5 give 2.5, longer ones such as F50 give 1.0, so name
        // lookup costs next to nothing here.
        peerExt.OnGetValue = [](TGetValueParam& p) { return p.Expr.size() == 2 ? 2.5 : 1.0; };
        start = std::chrono::steady_clock::now();
        for (int bill = 0; bill < TFybBenchProject::Bills; ++bill)
            for (const auto& item : FybBenchItems()) {
                TCalcExprParam param {item.second, false, &peerExt, nullptr};
                sum += EvaluateExpression(param);
            }
        peerSeconds = pricing_bench::SecondsSince(start);
        // Only the first pass becomes the reported time; the other two timings appear as counters.
        state.SetIterationTime(firstSeconds);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["first_s"] = firstSeconds;
    state.counters["values_s"] = valuesSeconds;
    state.counters["peer_s"] = peerSeconds;
    // Above 1 the fee tables cost more than the bare evaluator: 0.3 s against 0.1 s gives 3.
    state.counters["ratio_values_to_peer"] = valuesSeconds / peerSeconds;
    state.counters["rss_growth_mb"] = growthMb;
}
BENCHMARK(BM_FeeTables)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<double> FybRoundInputs()
{
    std::vector<double> values(1 << 16);
    // Quarter steps from -7500 to 8883.75, so one value in four lies at a half. Where i is a
    // multiple of 7 the half is exact: i = 30002 gives 0.5. Elsewhere a tiny offset is added: i =
    // 30006 gives 1.5 + 4e-13. Above 4096 doubles are too far apart to hold the smaller offsets.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (double(i) - 30000.0) * 0.25 + (i % 7) * 1e-13;
    return values;
}

void BM_RoundHalfEven(benchmark::State& state)
{
    const std::vector<double> values = FybRoundInputs();
    double sum = 0;
    for (auto _ : state)
        for (double x : values)
            sum += RoundHalfEven(x);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_RoundHalfEven);

// Takes the same inputs as BM_RoundHalfEven and counts items the same way, so the two
// items-per-second rates compare directly.
void BM_FloatRoundWhole(benchmark::State& state)
{
    const std::vector<double> values = FybRoundInputs();
    double sum = 0;
    for (auto _ : state)
        for (double x : values)
            sum += FloatRound(0, x);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_FloatRoundWhole);

} // namespace
