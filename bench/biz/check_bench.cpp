// The checker: a full tender check run over the generated 10,000-bill project (findings
// included), and the repair of overused code stems over 10,000 bills under 20 stems (every
// single project copied three times, so each stem counts 1,500; every bill is a candidate).
// Manual time per repetition, min and median of 5 repetitions; the peak resident growth of the
// check run as a counter.
#include "pricing_bench_helpers.h"
#include "uCalcRegistry.h"
#include "uFileDataHelper.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

namespace {

struct TCheckProject {
    QTemporaryDir Dir;
    std::unique_ptr<TFileDataHandler> FileData;
};

void InstallOnce()
{
    static const bool installed = [] {
        InstallCalcEngine();
        InstallBizDataImps();
        return true;
    }();
    (void)installed;
}

// The projects live to the end of the run and are never destroyed: the database's tables must
// not be taken down after the core's own statics at exit.
std::unique_ptr<TCheckProject> NewProject(const TPricingProjectShape& shape = LargePricingProjectShape())
{
    InstallOnce();
    auto made = std::make_unique<TCheckProject>();
    auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
    made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("check.kys")), host);
    SetPricingGroup(*made->FileData, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    GeneratePricingProject(*made->FileData, shape);
    return made;
}

void BM_CheckRun10kBills(benchmark::State& state)
{
    static TCheckProject* project = NewProject().release();
    TFileDataHandler& fd = *project->FileData;
    const double before = pricing_bench::PeakRssMb();
    size_t findings = 0;
    int counted = 0;
    for (auto _ : state) {
        TCheckResults results;
        const auto start = std::chrono::steady_clock::now();
        counted = fd.Checker()->Check(cwkZb, fd.QtGc(), results, {}, false, {});
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        findings = results.size();
    }
    state.counters["findings"] = double(findings);
    state.counters["counted"] = counted;
    state.counters["peak_growth_MB"] = pricing_bench::PeakRssMb() - before;
}
BENCHMARK(BM_CheckRun10kBills)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddMinMedianStatistics);

void BM_RepairQdBh10kBills20Stems(benchmark::State& state)
{
    // Only the bills matter to the repair: the generator writes their 20 stems and the copy
    // counts, without norms and analysed resources.
    TPricingProjectShape shape = LargePricingProjectShape();
    shape.DePerQd = 0;
    shape.FxGljPerDe = 0;
    shape.ResourceCount = 1;
    shape.QdStemCount = 20;
    shape.DxGcFys = 3;
    int repaired = 0;
    int candidates = 0;
    for (auto _ : state) {
        static std::vector<TCheckProject*> keep;
        auto made = NewProject(shape);
        TFileDataHandler& fd = *made->FileData;
        candidates = fd.Checker()->CalcCountOfNeedAutoRepairQdBh();
        const auto start = std::chrono::steady_clock::now();
        repaired = fd.Checker()->RepairQdBh();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        keep.push_back(made.release());
    }
    state.counters["candidates"] = candidates;
    state.counters["repaired"] = repaired;
}
// One project a repetition: each is generated anew, as the repair changes it.
BENCHMARK(BM_RepairQdBh10kBills20Stems)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddMinMedianStatistics);

} // namespace
