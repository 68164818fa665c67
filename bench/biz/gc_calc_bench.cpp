// The project levels of the generated 10,000-bill project (20 unit projects): every division
// queued from empty queues and recalculated with everything above it (divisions, division items,
// unit projects, single projects, the group), after the row level was calculated once; and one
// analysed resource's content change recalculated up to the group, in projects of 2,000 and
// 10,000 bills with the same 20 units, against the same change with recording no-op calculators
// (the runner's own cost). Each unit prices its bills with a bill template and totals with a "-"
// template of its own; single projects and the group total their lower level (E99).
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uCalcRowValues.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using file_schema::ClassId;

// Takes every task, records it and queues the parent's task as a calculator that changed its row
// would: the runner's own cost of carrying a change to the group, one task a level.
class TGcRecordingCalc final : public pricing_bench::TCountingCalc {
public:
    void OnEndCalc(bool, int) override
    {
        TSFRowItem* dest = FCtx.Dest;
        if (dest && dest->SFParent() && FCtx.FileData)
            FCtx.FileData->sdFile().Tasks().PostParentCalc(
                dest, FCtx.FileData->sdFile().Tasks().BuildCalcTag(0, dest->SFParent(), dest));
    }
};

void AddGcTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& bh,
    std::initializer_list<std::pair<const char*, const char*>> items, TPricingRates rates = {})
{
    TSFRowItem* mb = AddFeeTemplate(b, gc, bh, bh, QStringLiteral("-"), rates);
    for (const auto& item : items)
        b.Set(b.FyXm(mb, QString::fromLatin1(item.first), QString::fromLatin1(item.second)),
            {{b.F().FyXm.Bh, QString::fromLatin1(item.first)}});
    UseFeeTemplate(b, gc, mb);
}

struct TGcBenchProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> Rows; // analysed resources, norms and bills, leaves first
    std::vector<TSFRowItem*> FbRows; // divisions, leaves first
    std::vector<TSFRowItem*> FxGljRows;
    std::map<TSFClass*, std::shared_ptr<ISFCalcor>> Calcors;
    std::shared_ptr<TGcRecordingCalc> Recording = std::make_shared<TGcRecordingCalc>();

    explicit TGcBenchProject(int fbPerDwGc)
    {
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("gc.kys")), Host);
        SetPricingGroup(*Fd, {.PrecControl = true});
        // 4 single projects of 5 units: 20 units of fbPerDwGc divisions of 50 bills.
        GeneratePricingProject(*Fd, {4, 5, fbPerDwGc, 50, 5, 5, 2000});
        AddTemplates();
        TSFDataSet& ds = Fd->sdFile();
        ds.Tasks().SetDisableTask(true);
        for (int i = 0; i < ds.Classes().Count(); ++i)
            Calcors[ds.SFClasses(i)] = ds.SFClasses(i)->Calcor;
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
        // Resource prices, then the row level and everything above it calculated once.
        for (int i = 0; i < Fd->GljRoot()->Count(); ++i) {
            TSFRowItem* glj = Fd->GljRoot()->GetChildren(i);
            ds.Edit(glj);
            glj->SetPropAsFloat(Fd->Fields().Glj.Dj, 10.0 + double(i % 50));
            ds.Post();
        }
        ds.Tasks().SetDisableTask(false);
        TSFTaskRunner& runner = ds.Tasks();
        for (TSFRowItem* row : Rows)
            runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->SFParent(), row), false);
        runner.ProcessTasks();
        ds.Tasks().SetDisableTask(true);
    }
    void AddTemplates()
    {
        TPricingProjectBuilder b(*Fd);
        TSFRowItem* qt = Fd->QtGc();
        AddGcTemplate(b, qt, QStringLiteral("QT"), {{"hj", "E99"}});
        int u = 0;
        for (int i = 0; i < qt->Count(); ++i) {
            TSFRowItem* dx = qt->GetChildren(i);
            if (TdmlFileData::RowToFileType(dx) != fotDxGc)
                continue;
            AddGcTemplate(b, dx, QStringLiteral("DX%1").arg(i), {{"hj", "E99"}});
            for (int j = 0; j < dx->Count(); ++j) {
                TSFRowItem* dw = dx->GetChildren(j);
                if (TdmlFileData::RowToFileType(dw) != fotDwGc)
                    continue;
                ++u;
                AddGcTemplate(b, dw, QStringLiteral("DW%1").arg(u), {{"fbfx", "E10"}, {"sj", "R1*F1"}, {"hj", "R1+R2"}},
                    {{"F1", 0.09}});
                TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("QD%1").arg(u), QStringLiteral("清单"),
                    QStringLiteral("default"), {{"F1", 0.10}, {"F2", 0.09}});
                const std::pair<const char*, const char*> items[]
                    = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"sj", "(R1+R2)*F2"}, {"hj", "R1+R2+R3"}};
                for (const auto& item : items)
                    b.Set(b.FyXm(mb, QString::fromLatin1(item.first), QString::fromLatin1(item.second)),
                        {{b.F().FyXm.Bh, QString::fromLatin1(item.first)}});
            }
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
            if (type == fotFb)
                FbRows.push_back(child);
        }
    }
    void UseCalcors(bool recording)
    {
        for (auto& [cls, calcor] : Calcors)
            if (calcor)
                cls->Calcor = recording ? std::shared_ptr<ISFCalcor>(Recording) : calcor;
    }
};

struct TGcBenchInstall {
    TGcBenchInstall()
    {
        InstallCalcEngine();
        InstallBizDataImps();
    }
};

TGcBenchProject& GcBenchProject(int fbPerDwGc)
{
    // Kept to the end of the process: the projects are never torn down after the engine.
    static auto* install = new TGcBenchInstall;
    static auto* projects = new std::map<int, std::unique_ptr<TGcBenchProject>>;
    (void)install;
    auto& p = (*projects)[fbPerDwGc];
    if (!p)
        p = std::make_unique<TGcBenchProject>(fbPerDwGc);
    return *p;
}

// Every division queued, the levels recalculated up to the group.
void BM_GcCalc_ProjectLevels(benchmark::State& state)
{
    TGcBenchProject& p = GcBenchProject(10);
    p.UseCalcors(false);
    TSFDataSet& ds = p.Fd->sdFile();
    TSFTaskRunner& runner = ds.Tasks();
    int64_t tasks = 0;
    for (auto _ : state) {
        ds.Tasks().SetDisableTask(false);
        const int64_t before = runner.CalcedCount();
        for (TSFRowItem* fb : p.FbRows)
            runner.PostCalc(fb, ctcDefault, runner.BuildCalcTag(0, fb->SFParent(), fb), false);
        runner.ProcessTasks();
        tasks = runner.CalcedCount() - before;
        state.PauseTiming();
        ds.Tasks().SetDisableTask(true);
        state.ResumeTiming();
    }
    state.counters["divisions"] = double(p.FbRows.size());
    state.counters["tasks"] = double(tasks);
    // Spot checks that the run priced the levels.
    state.counters["group_zj"] = p.Fd->QtGc()->GetPropAsFloat(p.Fd->Fields().QtGc.Zj);
    TSFRowItem* fb = p.FbRows.front();
    state.counters["first_fb_zj"] = fb->GetPropAsFloat(p.Fd->Fields().Fb.Zj);
    state.counters["first_qd_zj"] = fb->Count() > 0 ? calcrow::FloatOf(fb->GetChildren(0), QStringLiteral("Zj")) : -1;
    TSFRowItem* dw = fb->SFParent() ? fb->SFParent()->SFParent() : nullptr;
    state.counters["first_dw_zj"] = calcrow::FloatOf(dw, QStringLiteral("Zj"));
    state.counters["first_dw_fbfxfy"] = calcrow::FloatOf(dw, QStringLiteral("FbFxFy"));
}

// One analysed resource's content changed as an edit does, recalculated up to the group.
void RunGcContentChange(benchmark::State& state, bool recording)
{
    TGcBenchProject& p = GcBenchProject(int(state.range(0)));
    p.UseCalcors(recording);
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TFxGljFields& fx = p.Fd->Fields().FxGlj;
    TSFRowItem* row = p.FxGljRows[p.FxGljRows.size() / 2];
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    int64_t tasks = 0;
    double hl = row->GetPropAsFloat(fx.Hl);
    const double rssBefore = pricing_bench::ResidentMb();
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
    state.counters["rss_growth_mb"] = pricing_bench::ResidentMb() - rssBefore;
    ds.Tasks().SetDisableTask(true);
    p.UseCalcors(false);
    state.counters["bills"] = double(p.FbRows.size() * 50);
    state.counters["tasks"] = double(tasks);
}

void BM_GcCalc_OneContentChange(benchmark::State& state)
{
    RunGcContentChange(state, false);
}

void BM_GcCalc_OneContentChange_RunnerOnly(benchmark::State& state)
{
    RunGcContentChange(state, true);
}

} // namespace

BENCHMARK(BM_GcCalc_ProjectLevels)->Iterations(1)->Unit(benchmark::kMillisecond);
// Arguments: divisions per unit (2: 2,000 bills; 10: 10,000 bills).
BENCHMARK(BM_GcCalc_OneContentChange)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GcCalc_OneContentChange_RunnerOnly)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);
