// Bills of the generated 10,000-bill project (50,000 norms, 250,000 analysed resources):
// whether any bill code needs renumbering (every bill numbered in order under 1,000 prefixes of
// 10 bills, so the whole project is checked and nothing is deleted), the project-wide
// re-evaluation of the bill quantities (every quantity reset to 0 before each pass, so each
// bill is written and its norms follow), and every calculated column of the bill table read as
// a grid would, for the first 1,000 bills and for all 10,000. Min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

namespace {

struct TQdSlBenchProject {
    QTemporaryDir Dir;
    TFileDataImpRegistry Registry;
    std::unique_ptr<TFileDataHandler> FileData;
    std::vector<TSFRowItem*> Bills;
    std::vector<TSFRowField*> CalcFields;
};

// Made once; it lives to the end of the run and is never destroyed (the database's tables must
// not be taken down after the core's own statics at exit).
TQdSlBenchProject& QdSlBenchProject()
{
    static TQdSlBenchProject* project = [] {
        auto* made = new TQdSlBenchProject;
        InstallBizDataImps(made->Registry);
        auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
        made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("qd.kys")), host, false,
            &made->Registry);
        TFileDataHandler& fd = *made->FileData;
        SetPricingGroup(fd, {.JjGf = jgk13Qd, .PrecControl = true});
        GeneratePricingProject(fd, LargePricingProjectShape());
        fd.QdImp()->UpdateGclMxFields();
        TSFClass* qdClass = fd.Class(file_schema::ClassId::Qd);
        ForEachLoadedRow(fd.QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == qdClass)
                made->Bills.push_back(row);
        });
        // Ten bills under each 9-digit prefix, numbered 001 to 010 in tree order; quantities as
        // expressions in base units of a "100m3" bill.
        const file_schema::TQdFields& q = fd.Fields().Qd;
        for (size_t i = 0; i < made->Bills.size(); ++i) {
            TSFRowItem* qd = made->Bills[i];
            const QString origBh = QStringLiteral("010%1").arg(int(i / 10), 6, 10, QChar(u'0'));
            fd.sdFile().Edit(qd);
            qd->SetPropAsString(q.OrigBh, origBh);
            qd->SetPropAsString(q.Bh, origBh + QStringLiteral("%1").arg(int(i % 10) + 1, 3, 10, QChar(u'0')));
            qd->SetPropAsString(q.Dw, QStringLiteral("100m3"));
            qd->SetPropAsString(q.SlExpr, i % 2 ? QStringLiteral("1250") : QStringLiteral("12。5"));
            fd.sdFile().Post();
        }
        for (int i = 0; i < qdClass->Count(); ++i)
            if (TSFRowField* field = qdClass->GetSFields(i); field->FieldOption() == rfoCalc)
                made->CalcFields.push_back(field);
        return made;
    }();
    return *project;
}

void BM_QdNeedResetQdBh(benchmark::State& state)
{
    TQdSlBenchProject& project = QdSlBenchProject();
    bool need = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        need = project.FileData->QdImp()->NeedResetQdBh();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    if (need)
        state.SkipWithError("the generated bills should be in order");
    state.counters["bills"] = double(project.Bills.size());
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}

void BM_QdRecalcAllQdSl(benchmark::State& state)
{
    TQdSlBenchProject& project = QdSlBenchProject();
    TFileDataHandler& fd = *project.FileData;
    const file_schema::TQdFields& q = fd.Fields().Qd;
    for (auto _ : state) {
        state.PauseTiming();
        for (TSFRowItem* qd : project.Bills) {
            fd.sdFile().Edit(qd);
            qd->SetPropAsFloat(q.Sl, 0);
            fd.sdFile().Post();
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        fd.QdImp()->RecalcAllQdSl();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    if (project.Bills.empty() || project.Bills.front()->GetPropAsFloat(q.Sl) != 0.125)
        state.SkipWithError("the quantities were not evaluated");
    state.counters["bills"] = double(project.Bills.size());
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}

void BM_QdCalcFields(benchmark::State& state)
{
    TQdSlBenchProject& project = QdSlBenchProject();
    const size_t count = std::min(project.Bills.size(), size_t(state.range(0)));
    double sink = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i) {
            TSFRowItem* qd = project.Bills[i];
            for (TSFRowField* field : project.CalcFields)
                sink += qd->GetPropValue(field).IsNumeric() ? 1 : 0;
        }
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["bills"] = double(count);
    state.counters["fields"] = double(project.CalcFields.size());
}

} // namespace

BENCHMARK(BM_QdNeedResetQdBh)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddMinMedianStatistics);
BENCHMARK(BM_QdRecalcAllQdSl)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);
BENCHMARK(BM_QdCalcFields)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddMinMedianStatistics);
