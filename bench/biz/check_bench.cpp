// The checker: a full tender check run over the generated 10,000-bill project (findings
// included), and the repair of overused code stems over 10,000 bills under 20 stems (every
// single project copied three times, so each stem counts 1,500). Manual time per repetition,
// min and median of 5 repetitions; the peak resident growth of the check run as a counter.
#include "pricing_bench_helpers.h"
#include "uCalcRegistry.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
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
std::unique_ptr<TCheckProject> NewProject()
{
    InstallOnce();
    auto made = std::make_unique<TCheckProject>();
    auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
    made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("check.kys")), host);
    SetPricingGroup(*made->FileData, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    GeneratePricingProject(*made->FileData, LargePricingProjectShape());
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
    int repaired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        static std::vector<TCheckProject*> keep;
        auto made = NewProject();
        TFileDataHandler& fd = *made->FileData;
        const file_schema::TFields& f = fd.Fields();
        TSFRowItems bills;
        FillAllQdRows(fd, fd.QtGc(), bills);
        TSFDataSet& ds = fd.sdFile();
        for (int i = 0; i < bills.Count(); ++i) {
            auto* qd = static_cast<TSFRowItem*>(bills[i]);
            const QString stem = QStringLiteral("0101%1").arg(i % 20 * 100, 5, 10, QLatin1Char('0'));
            ds.Edit(qd);
            qd->SetPropAsString(f.Qd.OrigBh, stem);
            qd->SetPropAsString(f.Qd.Bh, stem + QStringLiteral("%1").arg(i / 20 % 1000, 3, 10, QLatin1Char('0')));
            ds.Post();
        }
        for (int i = 0; i < fd.QtGc()->Count(); ++i) {
            TSFRowItem* dxGc = fd.QtGc()->GetChildren(i);
            ds.Edit(dxGc);
            dxGc->SetPropAsInteger(f.DxGc.Fys, 3);
            ds.Post();
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        repaired = fd.Checker()->RepairQdBh();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        keep.push_back(made.release());
    }
    state.counters["repaired"] = repaired;
}
BENCHMARK(BM_RepairQdBh10kBills20Stems)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddMinMedianStatistics);

} // namespace
