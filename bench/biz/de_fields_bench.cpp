// The norm's calculated columns: every calculated field of the norm table (the norm object's,
// the five quantity-detail columns and those without a handler) read as a grid would, for the
// first 1,000 norms and for all 50,000 norms of the generated 10,000-bill project, in a
// bill-mode project with composite prices on norms; min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

namespace {

struct TDeFieldsProject {
    QTemporaryDir Dir;
    TFileDataImpRegistry Registry;
    std::unique_ptr<TFileDataHandler> FileData;
    std::vector<TSFRowItem*> Norms;
    std::vector<TSFRowField*> CalcFields;
};

// Made once; it lives to the end of the run and is never destroyed (the database's tables must
// not be taken down after the core's own statics at exit).
TDeFieldsProject& DeFieldsProject()
{
    static TDeFieldsProject* project = [] {
        auto* made = new TDeFieldsProject;
        InstallBizDataImps(made->Registry);
        auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
        host->GclMxItems = QStringList {QStringLiteral("长"), QStringLiteral("宽")};
        made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("de.kys")), host, false,
            &made->Registry);
        SetPricingGroup(*made->FileData, {.JjGf = jgk13Qd, .PrecControl = true, .ZhDjOnDe = true});
        GeneratePricingProject(*made->FileData, LargePricingProjectShape());
        made->FileData->DeImp()->UpdateGclMxFields();
        TSFClass* deClass = made->FileData->Class(file_schema::ClassId::De);
        ForEachLoadedRow(made->FileData->QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == deClass)
                made->Norms.push_back(row);
        });
        for (int i = 0; i < deClass->Count(); ++i)
            if (TSFRowField* field = deClass->GetSFields(i); field->FieldOption() == rfoCalc)
                made->CalcFields.push_back(field);
        return made;
    }();
    return *project;
}

void BM_DeCalcFields(benchmark::State& state)
{
    TDeFieldsProject& project = DeFieldsProject();
    const size_t count = std::min(project.Norms.size(), size_t(state.range(0)));
    double sink = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i) {
            TSFRowItem* de = project.Norms[i];
            for (TSFRowField* field : project.CalcFields)
                sink += de->GetPropValue(field).IsNumeric() ? 1 : 0;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(sink);
    state.counters["norms"] = double(count);
    state.counters["fields"] = double(project.CalcFields.size());
}

} // namespace

BENCHMARK(BM_DeCalcFields)
    ->Arg(1000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddMinMedianStatistics);
