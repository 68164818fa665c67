// The project query vocabulary: whether each of 50,000 norms carries a fee calculation of its
// own (IsFyCalcRow) in a bill-mode project with unit prices on the norm level and in a norm-mode
// project, against the least a caller could do by hand (the parent's class and the group's
// ZhDjOnDe read directly); ratios per repetition, min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uFileDataHelper.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

namespace {

struct TFyCalcProject {
    QTemporaryDir Dir;
    std::unique_ptr<TFileDataHandler> FileData;
    std::vector<TSFRowItem*> Norms;
};

// 10,000 bills with 5 norms each, without analysed resources; made once per mode. The projects
// live to the end of the run and are never destroyed: the database's tables must not be taken
// down after the core's own statics at exit.
TFyCalcProject& FyCalcProject(bool qdMode)
{
    static auto* projects = new std::map<bool, std::unique_ptr<TFyCalcProject>>;
    std::unique_ptr<TFyCalcProject>& made = (*projects)[qdMode];
    if (made)
        return *made;
    made = std::make_unique<TFyCalcProject>();
    auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
    made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("fy.kys")), host);
    SetPricingGroup(*made->FileData,
        {.JjGf = qdMode ? jgk13Qd : jgk16De, .WorkKind = qdMode ? fwkZb : fwkYs, .ZhDjOnDe = qdMode});
    TPricingProjectShape shape = LargePricingProjectShape();
    shape.FxGljPerDe = 0;
    GeneratePricingProject(*made->FileData, shape);
    TSFClass* deClass = made->FileData->Class(file_schema::ClassId::De);
    ForEachLoadedRow(made->FileData->QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == deClass)
            made->Norms.push_back(row);
    });
    return *made;
}

void BM_IsFyCalcRow50kNorms(benchmark::State& state)
{
    const bool qdMode = state.range(0) != 0;
    TFyCalcProject& project = FyCalcProject(qdMode);
    TFileDataHandler& fd = *project.FileData;
    const file_schema::TFields& fs = fd.Fields();
    TSFClass* qdClass = fd.Class(file_schema::ClassId::Qd);
    double helperMs = 0, directMs = 0;
    int64_t helperCount = 0, directCount = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (TSFRowItem* de : project.Norms)
            helperCount += ::IsFyCalcRow(fd, de);
        const double helper = pricing_bench::MillisecondsSince(start);
        start = std::chrono::steady_clock::now();
        // By hand: every norm of the generated project sits below a bill.
        TSFRowItem* qtGc = fd.QtGc();
        for (TSFRowItem* de : project.Norms)
            directCount += de->SFParent()->SFClassDef() == qdClass && qtGc->GetPropAsBoolean(fs.QtGc.ZhDjOnDe)
                && fd.JjGf() == jgk13Qd;
        const double direct = pricing_bench::MillisecondsSince(start);
        state.SetIterationTime(helper / 1000.0);
        helperMs += helper;
        directMs += direct;
    }
    if (helperCount != directCount)
        state.SkipWithError("the helper and the direct test disagree");
    const double n = double(state.iterations());
    state.counters["helper_ms"] = helperMs / n;
    state.counters["direct_ms"] = directMs / n;
    state.counters["ratio"] = helperMs / directMs;
    state.counters["norms"] = double(project.Norms.size());
    state.counters["fee_rows"] = double(helperCount) / n / double(project.Norms.size());
}
BENCHMARK(BM_IsFyCalcRow50kNorms)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("qd_mode")
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddMinMedianStatistics);

} // namespace
