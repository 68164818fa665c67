// The row level of the generated 10,000-bill project (10,000 bills, 50,000 norms, 250,000
// analysed resources): every row of the three classes queued from empty queues and recalculated
// to quiescence by the analysed-resource, norm and bill calculators (default, fee-table and
// follow-up tasks), in calculation modes 0 and 1, against the same queueing with recording no-op
// calculators (the runner's own cost); and one analysed resource's content change recalculated
// up to its bill. Only the three row classes are calculated, so the figures are theirs. Each
// repetition first changes every resource price, so each run writes new values.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

struct TRowCalcBenchProject : pricing_bench::TBenchFolder {
    static constexpr ClassId RowClasses[] = {ClassId::FxGlj, ClassId::De, ClassId::Qd};

    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> Rows; // analysed resources, norms and bills, leaves first
    std::vector<TSFRowItem*> FxGljRows;
    std::vector<TSFRowItem*> GljRows;
    std::vector<std::shared_ptr<ISFCalcor>> Calcors; // the engine's, in RowClasses order
    std::shared_ptr<pricing_bench::TCountingCalc> Recording
        = std::make_shared<pricing_bench::TCountingCalc>();
    int Round = 0;

    TRowCalcBenchProject()
    {
        InstallCalcEngine();
        InstallBizDataImps();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("rows.kys")), Host);
        SetPricingGroup(*Fd, {.PrecControl = true});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        AddBillTemplates();
        TSFDataSet& ds = Fd->sdFile();
        ds.Tasks().SetDisableTask(true);
        for (ClassId id : RowClasses)
            Calcors.push_back(Fd->Class(id)->Calcor);
        // Only the row level is calculated.
        for (int i = 0; i < ds.Classes().Count(); ++i) {
            TSFClass* cls = ds.SFClasses(i);
            if (cls != Fd->Class(ClassId::FxGlj) && cls != Fd->Class(ClassId::De) && cls != Fd->Class(ClassId::Qd))
                cls->Calcor = nullptr;
        }
        Collect(Fd->QtGc());
        // What the insertion rules give the generated rows: the kind of a resource by its code
        // (R labour, C material, J machine), building norms, and the adjusted content and quantity
        // equal to the typed ones (contents 0.25, 0.5 ... by position).
        const file_schema::TFxGljFields& fx = Fd->Fields().FxGlj;
        const file_schema::TDeFields& de = Fd->Fields().De;
        // Norms first: a norm's rules rewrite the contents below it when its kind or quantity change.
        std::vector<TSFRowItem*> ordered;
        for (TFileObjType type : {fotDe, fotFxGlj})
            for (TSFRowItem* row : Rows)
                if (TdmlFileData::RowToFileType(row) == type)
                    ordered.push_back(row);
        for (TSFRowItem* row : ordered) {
            if (!ds.Edit(row))
                continue;
            if (TdmlFileData::RowToFileType(row) == fotFxGlj) {
                const QChar letter = row->GetPropAsString(fx.Bh).at(0);
                row->SetPropAsInteger(fx.Kind, int(letter == u'R' ? dgkRg : letter == u'C' ? dgkCl : dgkJx));
                const double hl = 0.25 * (row->Index() + 1);
                row->SetPropAsFloat(fx.Hl, hl);
                row->SetPropAsFloat(fx.TzHl, hl);
            } else if (TdmlFileData::RowToFileType(row) == fotDe) {
                row->SetPropAsInteger(de.Kind, int(dgkTj));
                row->SetPropAsFloat(de.TzSl, row->GetPropAsFloat(de.Sl));
            }
            ds.Post();
        }
        for (int i = 0; i < Fd->GljRoot()->Count(); ++i)
            GljRows.push_back(Fd->GljRoot()->GetChildren(i));
    }
    ~TRowCalcBenchProject()
    {
        Fd.reset();
        ReleaseBizDataImps();
        ReleaseCalcEngine();
    }
    // Every unit project's default template (the second of its list) prices its bills: direct
    // cost, management fee and profit, tax and total.
    void AddBillTemplates()
    {
        TPricingProjectBuilder b(*Fd);
        const file_schema::TFields& f = Fd->Fields();
        std::vector<TSFRowItem*> units;
        for (int i = 0; i < Fd->QtGc()->Count(); ++i) {
            TSFRowItem* dx = Fd->QtGc()->GetChildren(i);
            for (int j = 0; j < dx->Count(); ++j)
                if (TdmlFileData::RowToFileType(dx->GetChildren(j)) == fotDwGc)
                    units.push_back(dx->GetChildren(j));
        }
        for (size_t u = 0; u < units.size(); ++u) {
            TSFRowItem* dw = units[u];
            AddFeeTemplate(b, dw, QStringLiteral("DW%1").arg(u), QStringLiteral("单位"), QStringLiteral("-"));
            TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("QD%1").arg(u), QStringLiteral("清单"), QStringLiteral("default"),
                {{"F1", 0.10}, {"F2", 0.09}});
            const std::pair<const char*, const char*> items[]
                = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"sj", "(R1+R2)*F2"}, {"hj", "R1+R2+R3"}};
            for (const auto& item : items)
                b.Set(b.FyXm(mb, QString::fromLatin1(item.first), QString::fromLatin1(item.second)),
                    {{f.FyXm.Bh, QString::fromLatin1(item.first)}});
        }
    }
    void Collect(TSFRowItem* row)
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            Collect(child);
            const TFileObjType type = TdmlFileData::RowToFileType(child);
            if (type == fotFxGlj)
                FxGljRows.push_back(child);
            if (type == fotFxGlj || type == fotDe || type == fotQd)
                Rows.push_back(child);
        }
    }
    void UseCalcors(bool recording)
    {
        for (size_t i = 0; i < std::size(RowClasses); ++i)
            Fd->Class(RowClasses[i])->Calcor = recording ? std::shared_ptr<ISFCalcor>(Recording) : Calcors[i];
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
        ds.Tasks().SetDisableTask(false);
    }
    // Queues every row of the row level and runs the queues to their end; the tasks run.
    int64_t Run()
    {
        TSFTaskRunner& runner = Fd->sdFile().Tasks();
        const int64_t before = runner.CalcedCount();
        for (TSFRowItem* row : Rows)
            runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->SFParent(), row), false);
        runner.ProcessTasks();
        return runner.CalcedCount() - before;
    }
};

TRowCalcBenchProject& RowCalcBenchProject()
{
    static TRowCalcBenchProject project;
    return project;
}

void RunRowCalcBench(benchmark::State& state, bool recording)
{
    TRowCalcBenchProject& p = RowCalcBenchProject();
    const int calcMode = int(state.range(0));
    p.UseCalcors(recording);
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
    p.UseCalcors(false);
    state.counters["rows"] = double(p.Rows.size());
    state.counters["tasks"] = double(tasks);
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
    // A spot check that the run priced the first bill.
    TSFRowItem* qd = nullptr;
    for (TSFRowItem* row : p.Rows)
        if (TdmlFileData::RowToFileType(row) == fotQd) {
            qd = row;
            break;
        }
    state.counters["first_qd_zj"] = recording || !qd ? 0 : qd->GetPropAsFloat(p.Fd->Fields().Qd.Zj);
    state.counters["first_qd_rgf"] = recording || !qd ? 0 : qd->GetPropAsFloat(p.Fd->Fields().Qd.Rgf);
}

void BM_RowCalc_AllRows(benchmark::State& state)
{
    RunRowCalcBench(state, false);
}

void BM_RowCalc_RunnerOnly(benchmark::State& state)
{
    RunRowCalcBench(state, true);
}

// One analysed resource's content changed as an edit does, recalculated up to its bill.
void BM_RowCalc_OneContentChange(benchmark::State& state)
{
    TRowCalcBenchProject& p = RowCalcBenchProject();
    p.UseCalcors(false);
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TFxGljFields& fx = p.Fd->Fields().FxGlj;
    TSFRowItem* row = p.FxGljRows[p.FxGljRows.size() / 2];
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    int64_t tasks = 0;
    double hl = row->GetPropAsFloat(fx.Hl);
    for (auto _ : state) {
        hl += 0.01;
        const int64_t before = ds.Tasks().CalcedCount();
        ds.Edit(row);
        row->SetPropAsFloat(fx.Hl, hl);
        row->SetPropAsFloat(fx.TzHl, hl);
        ds.Post();
        ds.Tasks().ProcessTasks();
        tasks = ds.Tasks().CalcedCount() - before;
    }
    ds.Tasks().SetDisableTask(true);
    state.counters["tasks"] = double(tasks);
}

} // namespace

BENCHMARK(BM_RowCalc_AllRows)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowCalc_RunnerOnly)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowCalc_OneContentChange)->Unit(benchmark::kMillisecond);
