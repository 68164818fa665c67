// The analysed-resource calculator over the 250,000 analysed resources of the generated project:
// every resource queued from empty queues and recalculated to quiescence (default and fee-table
// tasks), in calculation modes 0 and 1, against the same run with a no-op calculator that only
// counts its tasks (the runner's own cost). Only the analysed-resource class is calculated, so
// the figures are the calculator's. Each repetition first changes every resource price, so each
// run writes new totals.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uFxGljCalc.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>


namespace {

using file_schema::ClassId;

struct TFxGljBenchProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> FxGljRows;
    std::vector<TSFRowItem*> GljRows;
    std::shared_ptr<ISFCalcor> Calcor; // the engine's analysed-resource calculator
    std::shared_ptr<pricing_bench::TCountingCalc> Counting = std::make_shared<pricing_bench::TCountingCalc>();
    int Round = 0;

    TFxGljBenchProject()
    {
        InstallCalcEngine();
        InstallBizDataImps();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("fxglj.kys")), Host);
        SetPricingGroup(*Fd, {.PrecControl = true});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        TSFDataSet& ds = Fd->sdFile();
        ds.Tasks().SetDisableTask(true);
        TSFClass* fxGlj = Fd->Class(ClassId::FxGlj);
        Calcor = fxGlj->Calcor;
        // Only analysed resources are calculated.
        for (int i = 0; i < ds.Classes().Count(); ++i)
            if (ds.SFClasses(i) != fxGlj)
                ds.SFClasses(i)->Calcor = nullptr;
        Collect(Fd->QtGc());
        for (int i = 0; i < Fd->GljRoot()->Count(); ++i)
            GljRows.push_back(Fd->GljRoot()->GetChildren(i));
    }
    ~TFxGljBenchProject()
    {
        Fd.reset();
        ReleaseBizDataImps();
        ReleaseCalcEngine();
    }
    void Collect(TSFRowItem* row)
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == Fd->Class(ClassId::FxGlj))
                FxGljRows.push_back(child);
            else
                Collect(child);
        }
    }
    // New prices for every resource, with tasks off; the calculation mode by price digits.
    void Prepare(int calcMode)
    {
        TSFDataSet& ds = Fd->sdFile();
        const file_schema::TFields& f = Fd->Fields();
        ds.Tasks().SetDisableTask(true);
        ds.Edit(Fd->QtGc());
        Fd->QtGc()->SetPropAsInteger(f.QtGc.TruncGljDjDigit, calcMode == 1 ? 3 : 2);
        ds.Post();
        ++Round;
        for (size_t i = 0; i < GljRows.size(); ++i) {
            ds.Edit(GljRows[i]);
            GljRows[i]->SetPropAsFloat(f.Glj.Dj, 10.0 + double(i % 50) + 0.001 * Round);
            ds.Post();
        }
        // The price changes' notifications to the referring rows are dropped: every run starts
        // from empty queues and calculates what it queues itself.
        ds.Tasks().ClearAllTask();
        ds.Tasks().SetDisableTask(false);
    }
    // Queues every analysed resource and runs the queues to their end; the tasks run.
    int64_t Run()
    {
        TSFTaskRunner& runner = Fd->sdFile().Tasks();
        const int64_t before = runner.CalcedCount();
        for (TSFRowItem* row : FxGljRows)
            runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->SFParent(), row), false);
        runner.ProcessTasks();
        return runner.CalcedCount() - before;
    }
};

TFxGljBenchProject& FxGljBenchProject()
{
    static TFxGljBenchProject project;
    return project;
}

void RunFxGljBench(benchmark::State& state, bool noOp)
{
    TFxGljBenchProject& p = FxGljBenchProject();
    const int calcMode = int(state.range(0));
    p.Fd->Class(ClassId::FxGlj)->Calcor = noOp ? std::shared_ptr<ISFCalcor>(p.Counting) : p.Calcor;
    int64_t tasks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.Prepare(calcMode);
        state.ResumeTiming();
        tasks = p.Run();
        state.PauseTiming();
        p.Fd->sdFile().Tasks().SetDisableTask(true);
        state.ResumeTiming();
    }
    p.Fd->Class(ClassId::FxGlj)->Calcor = p.Calcor;
    state.counters["rows"] = double(p.FxGljRows.size());
    state.counters["tasks"] = double(tasks);
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
    // A spot check that the run priced the resources.
    const double zj = p.FxGljRows.front()->GetPropAsFloat(p.Fd->Fields().FxGlj.Zj);
    state.counters["first_zj"] = noOp ? 0 : zj;
}

void BM_FxGljCalc_AllResources(benchmark::State& state)
{
    RunFxGljBench(state, false);
}

void BM_FxGljCalc_RunnerOnly(benchmark::State& state)
{
    RunFxGljBench(state, true);
}

} // namespace

BENCHMARK(BM_FxGljCalc_AllResources)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxGljCalc_RunnerOnly)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
