// The pricing project file module: a new file, and the open and save of a generated project of
// 10,000 bills, 50,000 norms and 250,000 analysed resources through the project handler against
// the bare database's open and save of the same file (ratios per repetition; min and median of 5
// repetitions), with the peak memory of the process.
#include "pricing_bench_helpers.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

pricing_bench::TBenchFolder& BenchFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

struct TLargeProject {
    QString Path;
    TPricingProjectCounts Counts;
    double GenerateMs = 0;
    double FileMb = 0;
};

// Generated and saved once per process.
const TLargeProject& LargeProject()
{
    static const TLargeProject project = [] {
        TLargeProject made;
        made.Path = BenchFolder().FilePath(QStringLiteral("large.kys"));
        const auto start = std::chrono::steady_clock::now();
        auto fileData = TFileDataHandler::InnCreate(made.Path, BenchFolder().Host);
        SetPricingGroup(*fileData, {.JjGf = jgk13Qd, .Mc = QStringLiteral("大型工程")});
        made.Counts = GeneratePricingProject(*fileData, LargePricingProjectShape());
        if (!fileData->SaveFile())
            throw std::runtime_error("the generated project was not saved");
        made.GenerateMs = pricing_bench::MillisecondsSince(start);
        made.FileMb = double(QFileInfo(made.Path).size()) / (1024.0 * 1024.0);
        return made;
    }();
    return project;
}

// A new project: the skeleton built and the business objects bound (InnCreate), then saved.
void BM_FileDataNewFile(benchmark::State& state)
{
    const QString path = BenchFolder().FilePath(QStringLiteral("new.kys"));
    double createMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto fileData = TFileDataHandler::InnCreate(path, BenchFolder().Host, true);
        createMs += pricing_bench::MillisecondsSince(start);
        if (!fileData->SaveFile())
            state.SkipWithError("not saved");
        state.SetIterationTime(pricing_bench::MillisecondsSince(start) / 1000.0);
    }
    state.counters["create_ms"] = createMs / double(state.iterations());
}
BENCHMARK(BM_FileDataNewFile)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddMinMedianStatistics);

// Opening the large project: the handler (bind, create the objects, open, locate the key rows,
// the after-open upgrade and the objects' initialisation) against the bare database's open.
void BM_FileDataOpenLarge(benchmark::State& state)
{
    const TLargeProject& project = LargeProject();
    double handlerMs = 0;
    double bareMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        TFileDataHandlerParams params;
        params.FileName = project.Path;
        params.SysService = BenchFolder().Host;
        auto fileData = TFileDataHandler::Create(params);
        const double handler = pricing_bench::MillisecondsSince(start);
        fileData.reset();
        start = std::chrono::steady_clock::now();
        {
            TdmlFileData bare;
            bare.sdFile().DatabaseName = project.Path;
            bare.sdFile().Open();
            bareMs += pricing_bench::MillisecondsSince(start);
        }
        handlerMs += handler;
        state.SetIterationTime(handler / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["handler_ms"] = handlerMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["ratio"] = handlerMs / bareMs;
    state.counters["file_mb"] = project.FileMb;
    state.counters["bills"] = project.Counts.Qd;
    state.counters["norms"] = project.Counts.De;
    state.counters["resources"] = project.Counts.FxGlj;
    state.counters["generate_ms"] = project.GenerateMs;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_FileDataOpenLarge)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddMinMedianStatistics);

// Saving the large project after one change of the project group: the handler's SaveFile
// against the bare database's save of the same change.
void BM_FileDataSaveLarge(benchmark::State& state)
{
    const TLargeProject& project = LargeProject();
    TFileDataHandlerParams params;
    params.FileName = project.Path;
    params.SysService = BenchFolder().Host;
    double handlerMs = 0;
    double bareMs = 0;
    int round = 0;
    for (auto _ : state) {
        double handler = 0;
        {
            auto fileData = TFileDataHandler::Create(params);
            SetPricingGroup(*fileData, {.JjGf = jgk13Qd, .Mc = QStringLiteral("工程%1").arg(++round)});
            const auto start = std::chrono::steady_clock::now();
            if (!fileData->SaveFile())
                state.SkipWithError("not saved");
            handler = pricing_bench::MillisecondsSince(start);
        }
        {
            TdmlFileData bare;
            TSFDataSet& ds = bare.sdFile();
            ds.DatabaseName = project.Path;
            ds.Open();
            TSFRowItem* qtGc = bare.DataRoot()->GetChildren(0);
            ds.Edit(qtGc);
            qtGc->SetPropAsString(bare.Fields().QtGc.Mc, QStringLiteral("工程%1").arg(++round));
            ds.Post();
            const auto start = std::chrono::steady_clock::now();
            if (ds.SaveToDatabase() != TSFDataSet::TSaveResult::Saved)
                state.SkipWithError("bare not saved");
            bareMs += pricing_bench::MillisecondsSince(start);
        }
        handlerMs += handler;
        state.SetIterationTime(handler / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["handler_ms"] = handlerMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["ratio"] = handlerMs / bareMs;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_FileDataSaveLarge)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddMinMedianStatistics);

} // namespace
