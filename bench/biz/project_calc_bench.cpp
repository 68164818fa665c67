// The whole generated 10,000-bill project (1 group, 5 single projects, 20 units, 10,000 bills,
// 50,000 norms, 250,000 analysed resources, 5,000 resources) recalculated by the whole engine:
// every row of the row level queued from empty queues and the queues run to quiescence, the tasks
// climbing through divisions, units, single projects and the group; in calculation modes 0 and 1,
// against the same queueing with recording no-op calculators on every class (the runner's own
// cost), and in full precision against a plain bottom-up recomputation of the same totals from
// the entered rows. Then one analysed resource's content change and one resource price change, each
// recalculated as an edit does, with the number of tasks they took; the undo of each edit; one
// template rate used by every bill; and, on a project of few resources, one resource used by
// more than 20,000 analysed resources with summary rows on every project level.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uPricingBottomUp.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>


namespace {

using file_schema::ClassId;

// 5 single projects of 4 units, 10 divisions of 50 bills each: 10,000 bills; 5 norms a bill, 5
// analysed resources a norm; 5,000 resources.
TPricingProjectShape ProjectCalcShape()
{
    TPricingProjectShape shape = LargePricingProjectShape();
    shape.DxGcCount = 5;
    shape.DwGcPerDxGc = 4;
    shape.FbPerDwGc = 10;
    shape.QdPerFb = 50;
    shape.ResourceCount = 5000;
    return shape;
}

// The process's processor time, in milliseconds.
double CpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct TProjectCalcBench : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> Rows; // analysed resources, norms and bills, leaves first
    std::vector<TSFRowItem*> FxGljRows;
    std::vector<TSFRowItem*> GljRows;
    std::vector<std::shared_ptr<ISFCalcor>> Calcors; // by class index
    std::shared_ptr<pricing_bench::TCountingCalc> Recording
        = std::make_shared<pricing_bench::TCountingCalc>();

    int SummaryRows = 0;

    explicit TProjectCalcBench(const TPricingProjectShape& shape = ProjectCalcShape(), bool summaries = false)
    {
        InstallCalcEngine();
        InstallBizDataImps();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("project.kys")), Host);
        SetPricingGroup(*Fd, {.PrecControl = true});
        GeneratePricingProject(*Fd, shape);
        pricing_bench::MakeGeneratedProjectCalculable(*Fd);
        TSFDataSet& ds = Fd->sdFile();
        ds.Tasks().SetDisableTask(true);
        for (int i = 0; i < ds.Classes().Count(); ++i)
            Calcors.push_back(ds.SFClasses(i)->Calcor);
        Collect(Fd->QtGc());
        for (int i = 0; i < Fd->GljRoot()->Count(); ++i)
            GljRows.push_back(Fd->GljRoot()->GetChildren(i));
        if (summaries)
            AddSummaries();
    }
    // The resource summaries as the summary rules build them: each analysed resource's row in
    // its bill's summary, and the rows of the unit, the single project and the group above it.
    // (Rows made on the project levels alone would be referred to by no analysed resource: the
    // resources look their summary row up under their bill.)
    void AddSummaries()
    {
        TSFDataSet& ds = Fd->sdFile();
        ds.Tasks().SetDisableTask(true);
        Fd->GljHzImp()->BuildHzRows(FxGljRows);
        const TSFClass* hz = Fd->Class(ClassId::GljHz);
        std::function<void(TSFRowItem*)> count = [&](TSFRowItem* row) {
            SummaryRows += row->SFClassDef() == hz ? 1 : 0;
            for (int i = 0; i < row->Count(); ++i)
                count(row->GetChildren(i));
            for (int slot = 0; slot < row->AggFieldsCount(); ++slot)
                if (auto* sub = dynamic_cast<TSFRowItem*>(row->GetExtChildren(slot)))
                    count(sub);
        };
        count(Fd->QtGc());
    }
    // The totals an edit and its undo must restore: every bill, unit, single project and the group.
    std::vector<double> Totals() const
    {
        const file_schema::TFields& f = Fd->Fields();
        std::vector<double> t;
        for (TSFRowItem* row : Rows)
            if (TdmlFileData::RowToFileType(row) == fotQd)
                t.push_back(row->GetPropAsFloat(f.Qd.Zj));
        pricing_bench::AppendLevelTotals(*Fd, t);
        return t;
    }
    ~TProjectCalcBench()
    {
        Fd.reset();
        ReleaseBizDataImps();
        ReleaseCalcEngine();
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
        // The same prices every round: a full recalculation of a settled project must give the
        // same totals each time. (A price moved by a tenth of a cent a round would move the
        // totals once the norms' cent rounding tips over, whatever the engine does.)
        for (size_t i = 0; i < GljRows.size(); ++i) {
            ds.Edit(GljRows[i]);
            GljRows[i]->SetPropAsFloat(f.Glj.Dj, 10.0 + double(i % 50) + 0.001);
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
    // One full recalculation before the incremental benchmarks, when none ran yet.
    bool Calculated = false;
    void EnsureCalculated()
    {
        if (Calculated)
            return;
        UseCalcors(false);
        Prepare(0);
        Run();
        Fd->sdFile().Tasks().SetDisableTask(true);
        Calculated = true;
    }
};

// The project a benchmark works on: the 10,000-bill project, or the same shape over 12
// resources (each used by about 20,800 analysed resources) with summary rows on every project
// level. One at a time: each takes about half a gigabyte.
enum class TBenchProject { Large, SharedResource };

TProjectCalcBench& ProjectCalcBench(TBenchProject which = TBenchProject::Large)
{
    static std::unique_ptr<TProjectCalcBench> project;
    static TBenchProject current = TBenchProject::Large;
    // The project goes before the registry of open projects it signs out of (made with the first
    // project, so destroyed before a static made earlier would be).
    static bool releaseAtExit = false;
    if (!project || current != which) {
        project.reset();
        if (which == TBenchProject::Large) {
            project = std::make_unique<TProjectCalcBench>();
        } else {
            TPricingProjectShape shape = ProjectCalcShape();
            shape.ResourceCount = 12;
            project = std::make_unique<TProjectCalcBench>(shape, true);
        }
        current = which;
        if (!releaseAtExit)
            std::atexit([] { project.reset(); });
        releaseAtExit = true;
    }
    return *project;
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
        p.Calculated = !recording;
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

// The full recalculation in full precision (the engine rounds nothing but the group's total to
// the cent), against a plain bottom-up recomputation of the same totals from the entered rows and
// against the same run with recording no-op calculators. The bottom-up totals must equal the
// engine's: every bill, every unit, every single project and the group. The manual time is the
// engine's; the ratios and the other times are counters.
void BM_ProjectCalc_AgainstBottomUp(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench();
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TFields& f = p.Fd->Fields();
    ds.Tasks().SetDisableTask(true);
    ds.Edit(p.Fd->QtGc());
    p.Fd->QtGc()->SetPropAsBoolean(f.QtGc.NoAnyTrunc, true);
    ds.Post();
    double engineMs = 0, engineCpuMs = 0, bottomUpMs = 0, bottomUpCpuMs = 0, noOpMs = 0;
    double maxRel = 0;
    int64_t tasks = 0, compared = 0;
    bool equal = true;
    auto compare = [&](double engine, double bottomUp) {
        const double rel = std::fabs(engine - bottomUp) / std::max(std::fabs(bottomUp), 1.0);
        maxRel = std::max(maxRel, rel);
        equal = equal && rel <= 1e-9;
        ++compared;
    };
    for (auto _ : state) {
        p.UseCalcors(false);
        p.Prepare(0);
        auto start = std::chrono::steady_clock::now();
        double cpu = CpuMs();
        tasks = p.Run();
        engineMs = pricing_bench::MillisecondsSince(start);
        engineCpuMs = CpuMs() - cpu;
        ds.Tasks().SetDisableTask(true);

        start = std::chrono::steady_clock::now();
        cpu = CpuMs();
        const TBottomUpTotals expected = RecomputeBottomUp(*p.Fd);
        bottomUpMs = pricing_bench::MillisecondsSince(start);
        bottomUpCpuMs = CpuMs() - cpu;

        // The engine's totals in the same tree order.
        size_t bill = 0, unit = 0, single = 0;
        for (TSFRowItem* row : p.Rows)
            if (TdmlFileData::RowToFileType(row) == fotQd && bill < expected.BillZj.size())
                compare(row->GetPropAsFloat(f.Qd.Zj), expected.BillZj[bill++]);
        for (int i = 0; i < p.Fd->QtGc()->Count(); ++i) {
            TSFRowItem* dx = p.Fd->QtGc()->GetChildren(i);
            if (TdmlFileData::RowToFileType(dx) != fotDxGc || single >= expected.DxGcZj.size())
                continue;
            compare(dx->GetPropAsFloat(f.DxGc.Zj), expected.DxGcZj[single++]);
            for (int j = 0; j < dx->Count(); ++j)
                if (TdmlFileData::RowToFileType(dx->GetChildren(j)) == fotDwGc && unit < expected.UnitZj.size())
                    compare(dx->GetChildren(j)->GetPropAsFloat(f.DwGc.Zj), expected.UnitZj[unit++]);
        }
        compare(p.Fd->QtGc()->GetPropAsFloat(f.QtGc.DxGcHj), expected.GroupHj);
        equal = equal && bill == expected.BillZj.size() && unit == expected.UnitZj.size()
            && single == expected.DxGcZj.size() && p.GroupZj() == expected.GroupZj;

        p.UseCalcors(true);
        p.Prepare(0);
        start = std::chrono::steady_clock::now();
        p.Run();
        noOpMs = pricing_bench::MillisecondsSince(start);
        p.UseCalcors(false);
        ds.Tasks().SetDisableTask(true);
        state.SetIterationTime(engineMs / 1000);
    }
    ds.Edit(p.Fd->QtGc());
    p.Fd->QtGc()->SetPropAsBoolean(f.QtGc.NoAnyTrunc, false);
    ds.Post();
    p.Calculated = false;
    state.counters["tasks"] = double(tasks);
    state.counters["engine_ms"] = engineMs;
    state.counters["engine_cpu_ms"] = engineCpuMs;
    state.counters["bottom_up_ms"] = bottomUpMs;
    state.counters["bottom_up_cpu_ms"] = bottomUpCpuMs;
    state.counters["noop_ms"] = noOpMs;
    state.counters["engine_per_bottom_up"] = bottomUpMs > 0 ? engineMs / bottomUpMs : 0;
    state.counters["engine_per_noop"] = noOpMs > 0 ? engineMs / noOpMs : 0;
    state.counters["totals_compared"] = double(compared);
    state.counters["totals_equal"] = equal ? 1 : 0;
    state.counters["max_rel_diff"] = maxRel;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
    if (!equal)
        state.SkipWithError("the engine's totals differ from the bottom-up recomputation");
}

// One analysed resource's content changed as an edit does, recalculated to the group.
// Arg 1: on the project with summary rows, which the change reaches as well.
void BM_ProjectCalc_OneContentChange(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench(state.range(0) == 1 ? TBenchProject::SharedResource : TBenchProject::Large);
    p.EnsureCalculated();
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
    p.EnsureCalculated();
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

// One edit as a user makes it (in an undo transaction, its tasks run), then its undo and the
// tasks that follow: the time of the undo, the edit's time as a counter, and whether the undo
// restored every total exactly.
void RunUndo(benchmark::State& state, TProjectCalcBench& p, const std::function<void(int)>& edit)
{
    p.EnsureCalculated();
    TSFDataSet& ds = p.Fd->sdFile();
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    ds.EnableLog = true;
    const std::vector<double> before = p.Totals();
    double editMs = 0, undoMs = 0;
    int64_t editTasks = 0, undoTasks = 0;
    bool restored = true, changed = true;
    int round = 0;
    for (auto _ : state) {
        ++round;
        ds.CmdMgr()->StartTransaction(QStringLiteral("edit"), nullptr, nullptr);
        auto start = std::chrono::steady_clock::now();
        int64_t calced = ds.Tasks().CalcedCount();
        edit(round);
        ds.Tasks().ProcessTasks();
        editMs += pricing_bench::MillisecondsSince(start);
        editTasks = ds.Tasks().CalcedCount() - calced;
        changed = changed && p.GroupZj() != before.back();

        start = std::chrono::steady_clock::now();
        calced = ds.Tasks().CalcedCount();
        ds.CmdMgr()->Undo();
        ds.Tasks().ProcessTasks();
        const double ms = pricing_bench::MillisecondsSince(start);
        undoMs += ms;
        undoTasks = ds.Tasks().CalcedCount() - calced;
        state.SetIterationTime(ms / 1000);
        restored = restored && p.Totals() == before;
    }
    ds.EnableLog = false;
    ds.Tasks().SetDisableTask(true);
    state.counters["edit_ms"] = editMs / round;
    state.counters["undo_ms"] = undoMs / round;
    state.counters["edit_tasks"] = double(editTasks);
    state.counters["undo_tasks"] = double(undoTasks);
    state.counters["group_changed"] = changed ? 1 : 0;
    state.counters["restored"] = restored ? 1 : 0;
}

void BM_ProjectCalc_UndoContentChange(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench();
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TFxGljFields& fx = p.Fd->Fields().FxGlj;
    TSFRowItem* row = p.FxGljRows[p.FxGljRows.size() / 3];
    const double hl = row->GetPropAsFloat(fx.Hl);
    RunUndo(state, p, [&](int round) {
        ds.Edit(row);
        row->SetPropAsFloat(fx.Hl, hl + 0.01 * round);
        row->SetPropAsFloat(fx.TzHl, hl + 0.01 * round);
        ds.Post();
    });
}

void BM_ProjectCalc_UndoPriceChange(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench();
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TGljFields& g = p.Fd->Fields().Glj;
    TSFRowItem* glj = p.GljRows[1];
    const double dj = glj->GetPropAsFloat(g.Dj);
    RunUndo(state, p, [&](int round) {
        ds.Edit(glj);
        glj->SetPropAsFloat(g.Dj, dj + 0.01 * round);
        ds.Post();
    });
}

// The generated bills are priced by their unit's template; here every bill's fee table names
// one template, whose rate F1 is then edited.
TSFRowItem* OneTemplateForEveryBill(TProjectCalcBench& p)
{
    static TSFRowItem* shared = nullptr;
    if (shared)
        return shared;
    TPricingProjectBuilder b(*p.Fd);
    TSFRowItem* dw = nullptr;
    for (TSFRowItem* row : p.Rows)
        if (TdmlFileData::RowToFileType(row) == fotQd) {
            dw = row;
            while (dw && TdmlFileData::RowToFileType(dw) != fotDwGc)
                dw = dw->SFParent();
            break;
        }
    shared = AddFeeTemplate(
        b, dw, QStringLiteral("QDALL"), QStringLiteral("清单"), QStringLiteral("default"), {{"F1", 0.10}, {"F2", 0.09}});
    const std::pair<const char*, const char*> items[]
        = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"sj", "(R1+R2)*F2"}, {"hj", "R1+R2+R3"}};
    for (const auto& item : items)
        b.Set(b.FyXm(shared, QString::fromLatin1(item.first), QString::fromLatin1(item.second)),
            {{p.Fd->Fields().FyXm.Bh, QString::fromLatin1(item.first)}});
    int bills = 0;
    for (TSFRowItem* row : p.Rows)
        if (TdmlFileData::RowToFileType(row) == fotQd) {
            UseFeeTemplate(b, row, shared);
            ++bills;
        }
    // Priced once with the template before any edit is timed.
    TSFDataSet& ds = p.Fd->sdFile();
    ds.Tasks().SetDisableTask(false);
    for (TSFRowItem* row : p.Rows)
        if (TdmlFileData::RowToFileType(row) == fotQd)
            ds.Tasks().PostCalc(row, ctcDefault, ds.Tasks().BuildCalcTag(0, row->SFParent(), row), false);
    ds.Tasks().ProcessTasks();
    ds.Tasks().SetDisableTask(true);
    (void)bills;
    return shared;
}

void EditTemplateRate(TProjectCalcBench& p, TSFRowItem* fyMbb, double rate)
{
    TSFDataSet& ds = p.Fd->sdFile();
    TSFRowItem* flb = fyMbb->GetAggObj(p.Fd->Fields().FyMbb.Flb);
    ds.Edit(flb);
    flb->SetPropAsFloat(flb->GetFieldByName(QStringLiteral("F1")), rate);
    ds.Post();
}

// One template rate used by all 10,000 bills, recalculated as an edit does.
void BM_ProjectCalc_TemplateRateChange(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench();
    p.EnsureCalculated();
    p.UseCalcors(false);
    TSFRowItem* mb = OneTemplateForEveryBill(p);
    TSFDataSet& ds = p.Fd->sdFile();
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    const double zjBefore = p.GroupZj();
    int64_t tasks = 0;
    double rate = 0.10;
    for (auto _ : state) {
        rate += 0.001;
        const auto start = std::chrono::steady_clock::now();
        const int64_t before = ds.Tasks().CalcedCount();
        EditTemplateRate(p, mb, rate);
        ds.Tasks().ProcessTasks();
        tasks = ds.Tasks().CalcedCount() - before;
        state.SetIterationTime(pricing_bench::MillisecondsSince(start) / 1000);
    }
    ds.Tasks().SetDisableTask(true);
    state.counters["tasks"] = double(tasks);
    state.counters["group_zj_changed"] = p.GroupZj() != zjBefore ? 1 : 0;
}

void BM_ProjectCalc_UndoTemplateRateChange(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench();
    TSFRowItem* mb = OneTemplateForEveryBill(p);
    // Rates the rate benchmark before it left behind are not used again: each edit changes the totals.
    RunUndo(state, p, [&](int round) { EditTemplateRate(p, mb, 0.20 + 0.001 * round); });
}

// One resource used by more than 20,000 analysed resources, its price changed as an edit does,
// with summary rows on every project level; against the same edit with the summary rows'
// calculator replaced by a counting no-op, which gives the summaries' share of the time.
void RunSharedResource(benchmark::State& state, bool countSummaries)
{
    TProjectCalcBench& p = ProjectCalcBench(TBenchProject::SharedResource);
    p.EnsureCalculated();
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TGljFields& g = p.Fd->Fields().Glj;
    TSFRowItem* glj = p.GljRows.front();
    const QString code = glj->GetPropAsString(g.Bh);
    int64_t uses = 0;
    for (TSFRowItem* row : p.FxGljRows)
        uses += row->GetPropAsString(p.Fd->Fields().FxGlj.Bh) == code ? 1 : 0;
    TSFClass* hzClass = p.Fd->Class(ClassId::GljHz);
    const std::shared_ptr<ISFCalcor> hzCalcor = hzClass->Calcor;
    auto counting = std::make_shared<pricing_bench::TCountingCalc>();
    if (countSummaries)
        hzClass->Calcor = counting;
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    int64_t tasks = 0;
    double dj = glj->GetPropAsFloat(g.Dj);
    for (auto _ : state) {
        dj += 0.01;
        const auto start = std::chrono::steady_clock::now();
        const int64_t before = ds.Tasks().CalcedCount();
        ds.Edit(glj);
        glj->SetPropAsFloat(g.Dj, dj);
        ds.Post();
        ds.Tasks().ProcessTasks();
        tasks = ds.Tasks().CalcedCount() - before;
        state.SetIterationTime(pricing_bench::MillisecondsSince(start) / 1000);
    }
    hzClass->Calcor = hzCalcor;
    ds.Tasks().SetDisableTask(true);
    state.counters["uses"] = double(uses);
    state.counters["summary_rows"] = double(p.SummaryRows);
    state.counters["tasks"] = double(tasks);
    if (countSummaries)
        state.counters["summary_tasks"] = double(counting->Tasks) / double(state.iterations());
}

void BM_ProjectCalc_SharedResourcePrice(benchmark::State& state)
{
    RunSharedResource(state, false);
}

void BM_ProjectCalc_SharedResourcePrice_NoSummaryCalc(benchmark::State& state)
{
    RunSharedResource(state, true);
}

void BM_ProjectCalc_UndoSharedResourcePrice(benchmark::State& state)
{
    TProjectCalcBench& p = ProjectCalcBench(TBenchProject::SharedResource);
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TGljFields& g = p.Fd->Fields().Glj;
    TSFRowItem* glj = p.GljRows.front();
    const double dj = glj->GetPropAsFloat(g.Dj);
    RunUndo(state, p, [&](int round) {
        ds.Edit(glj);
        glj->SetPropAsFloat(g.Dj, dj + 0.01 * round);
        ds.Post();
    });
}

} // namespace

BENCHMARK(BM_ProjectCalc_Full)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_RunnerOnly)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_AgainstBottomUp)
    ->Apply(pricing_bench::AddOneIterationStatistics)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_OneContentChange)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_OnePriceChange)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_UndoContentChange)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_UndoPriceChange)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_TemplateRateChange)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_UndoTemplateRateChange)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_OneContentChange)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_SharedResourcePrice)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_SharedResourcePrice_NoSummaryCalc)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCalc_UndoSharedResourcePrice)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
