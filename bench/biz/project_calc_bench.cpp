// The whole generated 10,000-bill project (1 group, 5 single projects, 20 units, 10,000 bills,
// 50,000 norms, 250,000 analysed resources) recalculated by the whole engine: every row of the
// row level queued from empty queues and the queues run to quiescence, the tasks climbing
// through divisions, units, single projects and the group; in calculation modes 0 and 1,
// against the same queueing with recording no-op calculators on every class (the runner's own
// cost). Then one analysed resource's content change and one resource price change, each
// recalculated as an edit does, with the number of tasks they took.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>


namespace {

using file_schema::ClassId;

struct TProjectCalcBench : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> Rows; // analysed resources, norms and bills, leaves first
    std::vector<TSFRowItem*> FxGljRows;
    std::vector<TSFRowItem*> GljRows;
    std::vector<std::shared_ptr<ISFCalcor>> Calcors; // by class index
    std::shared_ptr<pricing_bench::TCountingCalc> Recording
        = std::make_shared<pricing_bench::TCountingCalc>();
    int Round = 0;

    TProjectCalcBench()
    {
        InstallCalcEngine();
        InstallBizDataImps();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("project.kys")), Host);
        SetPricingGroup(*Fd, {.PrecControl = true});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        AddTemplates();
        AddGroupTemplate();
        TSFDataSet& ds = Fd->sdFile();
        ds.Tasks().SetDisableTask(true);
        for (int i = 0; i < ds.Classes().Count(); ++i)
            Calcors.push_back(ds.SFClasses(i)->Calcor);
        Collect(Fd->QtGc());
        const file_schema::TFxGljFields& fx = Fd->Fields().FxGlj;
        const file_schema::TDeFields& de = Fd->Fields().De;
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
            } else {
                row->SetPropAsInteger(de.Kind, int(dgkTj));
                row->SetPropAsFloat(de.TzSl, row->GetPropAsFloat(de.Sl));
            }
            ds.Post();
        }
        for (int i = 0; i < Fd->GljRoot()->Count(); ++i)
            GljRows.push_back(Fd->GljRoot()->GetChildren(i));
    }
    ~TProjectCalcBench()
    {
        Fd.reset();
        ReleaseBizDataImps();
        ReleaseCalcEngine();
    }
    // Bills priced by a template of their unit; units total their divisions with tax, single
    // projects and the group their lower levels (E99).
    void AddTemplates()
    {
        TPricingProjectBuilder b(*Fd);
        const file_schema::TFields& f = Fd->Fields();
        int u = 0;
        for (int i = 0; i < Fd->QtGc()->Count(); ++i) {
            TSFRowItem* dx = Fd->QtGc()->GetChildren(i);
            if (TdmlFileData::RowToFileType(dx) != fotDxGc)
                continue;
            AddLevelTemplate(b, dx, QStringLiteral("DX%1").arg(i), {{"hj", "合计", "E99"}});
            for (int j = 0; j < dx->Count(); ++j) {
                TSFRowItem* dw = dx->GetChildren(j);
                if (TdmlFileData::RowToFileType(dw) != fotDwGc)
                    continue;
                AddLevelTemplate(b, dw, QStringLiteral("DW%1").arg(u),
                    {{"fbfx", "分部分项", "E10"}, {"sj", "税金", "R1*F1"}, {"hj", "合计", "R1+R2"}}, {{"F1", 0.09}});
                TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("QD%1").arg(u), QStringLiteral("清单"),
                    QStringLiteral("default"), {{"F1", 0.10}, {"F2", 0.09}});
                const std::pair<const char*, const char*> items[]
                    = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"sj", "(R1+R2)*F2"}, {"hj", "R1+R2+R3"}};
                for (const auto& item : items)
                    b.Set(b.FyXm(mb, QString::fromLatin1(item.first), QString::fromLatin1(item.second)),
                        {{f.FyXm.Bh, QString::fromLatin1(item.first)}});
                ++u;
            }
        }
    }
    void AddGroupTemplate()
    {
        TPricingProjectBuilder b(*Fd);
        AddLevelTemplate(b, Fd->QtGc(), QStringLiteral("QT"), {{"hj", "合计", "E99"}});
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
        TSFDataSet& ds = Fd->sdFile();
        for (int i = 0; i < ds.Classes().Count(); ++i)
            if (Calcors[size_t(i)])
                ds.SFClasses(i)->Calcor = recording ? std::shared_ptr<ISFCalcor>(Recording) : Calcors[size_t(i)];
    }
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
    int64_t Run()
    {
        TSFTaskRunner& runner = Fd->sdFile().Tasks();
        const int64_t before = runner.CalcedCount();
        for (TSFRowItem* row : Rows)
            runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->SFParent(), row), false);
        runner.ProcessTasks();
        return runner.CalcedCount() - before;
    }
    double GroupZj() const { return Fd->QtGc()->GetPropAsFloat(Fd->Fields().QtGc.Zj); }
};

TProjectCalcBench& ProjectCalcBench()
{
    static TProjectCalcBench project;
    return project;
}

void RunProjectCalc(benchmark::State& state, bool recording)
{
    TProjectCalcBench& p = ProjectCalcBench();
    p.UseCalcors(recording);
    int64_t tasks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.Prepare(int(state.range(0)));
        state.ResumeTiming();
        tasks = p.Run();
        state.PauseTiming();
        p.Fd->sdFile().Tasks().SetDisableTask(true);
        state.ResumeTiming();
    }
    p.UseCalcors(false);
    state.counters["tasks"] = double(tasks);
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
    state.counters["group_zj"] = recording ? 0 : p.GroupZj();
}

void BM_ProjectCalc_Full(benchmark::State& state)
{
    RunProjectCalc(state, false);
}

void BM_ProjectCalc_RunnerOnly(benchmark::State& state)
{
    RunProjectCalc(state, true);
}

// One analysed resource's content changed as an edit does, recalculated to the group.
void BM_ProjectCalc_OneContentChange(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench();
    p.UseCalcors(false);
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TFxGljFields& fx = p.Fd->Fields().FxGlj;
    TSFRowItem* row = p.FxGljRows[p.FxGljRows.size() / 2];
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    int64_t tasks = 0;
    double hl = row->GetPropAsFloat(fx.Hl);
    const double zjBefore = p.GroupZj();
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
    state.counters["group_zj_changed"] = p.GroupZj() != zjBefore ? 1 : 0;
}

// One resource price changed as an edit does: every analysed resource of it and everything above.
void BM_ProjectCalc_OnePriceChange(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench();
    p.UseCalcors(false);
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TGljFields& g = p.Fd->Fields().Glj;
    TSFRowItem* glj = p.GljRows.front();
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    int64_t tasks = 0;
    double dj = glj->GetPropAsFloat(g.Dj);
    for (auto _ : state) {
        dj += 0.01;
        const int64_t before = ds.Tasks().CalcedCount();
        ds.Edit(glj);
        glj->SetPropAsFloat(g.Dj, dj);
        ds.Post();
        ds.Tasks().ProcessTasks();
        tasks = ds.Tasks().CalcedCount() - before;
    }
    ds.Tasks().SetDisableTask(true);
    state.counters["tasks"] = double(tasks);
}

} // namespace

BENCHMARK(BM_ProjectCalc_Full)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_RunnerOnly)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_OneContentChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_OnePriceChange)->Iterations(3)->Unit(benchmark::kMillisecond);
