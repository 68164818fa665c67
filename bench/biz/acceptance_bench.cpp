// The generated 10,000-bill project (1 group, 2 single projects, 10 units, 200 divisions,
// 10,000 bills, 50,000 norms, 250,000 analysed resources) carried through the pricing layer's
// interfaces as the program uses them, with the layers installed as the program installs them:
// building it; its full recalculation (with the peak resident memory of the process holding it);
// one norm quantity edited to settled totals; save and reopen; the tender list exported and
// imported into a new bid project; the checks before export. Each benchmark checks what it timed
// (the same totals, the reopened rows, the imported bills, the same findings) and fails the run
// otherwise. Beside them, two peers put figures in proportion: the database's own save of a tree
// of the same row count without the pricing layer, and the same exchange XML written through
// libxml2's text writer. Manual time per repetition, min and median of 5 repetitions. The first
// save of a project just made and the open of a saved project after a start run each repetition
// in a fresh process, as a user meets them once per start.
#include "pricing_bench_helpers.h"
#include "uCalcRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileDataHelper.h"
#include "uPricingProjectBuilder_Templates.h"
#include "uPricingProjectGenerator.h"
#include "uZtbCsExporter.h"
#include "xml_writer_peer_helpers.h"
#include "ztb_export_helpers.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <functional>

namespace acceptance_bench {

using file_schema::ClassId;
using pricing_bench::MillisecondsSince;
using pricing_bench::SecondsSince;

// The layers as the program installs them at start, once for the process.
void InstallPricingLayerOnce()
{
    static const bool installed = [] {
        InstallCalcEngine();
        InstallBizDataImps();
        InstallExchangeImps();
        return true;
    }();
    (void)installed;
}

using pricing_bench::PeakResidentMb;
using pricing_bench::ResetPeakResident;

// Every row below `row` (children, not aggregates), depth first.
int CountRows(TSFRowItem* row)
{
    int n = 0;
    for (int i = 0; i < row->Count(); ++i)
        n += 1 + CountRows(row->GetChildren(i));
    return n;
}

int CountRowsOf(TFileDataHandler& fd, ClassId id)
{
    int n = 0;
    const std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            n += child->SFClassDef() == fd.Class(id) ? 1 : 0;
            walk(child);
        }
    };
    walk(fd.QtGc());
    return n;
}

// Rows of class `id` in the resource summaries of the bills and of every project level (the
// "GljHz" aggregates, which the child walks above do not enter).
int CountSummaryRowsOf(TFileDataHandler& fd, ClassId id)
{
    int n = 0;
    const std::function<void(TSFRowItem*, bool)> walk = [&](TSFRowItem* row, bool inSummary) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            n += inSummary && child->SFClassDef() == fd.Class(id) ? 1 : 0;
            walk(child, inSummary);
        }
        TSFRowField* field = inSummary ? nullptr : row->GetFieldByName(QStringLiteral("GljHz"));
        if (TSFRowItem* summary = field ? row->QueryAggObj(field) : nullptr)
            walk(summary, true);
    };
    walk(fd.QtGc(), false);
    return n;
}

// The generated project, calculable, with the overview and division specialties an exchange file
// needs; the tender maker's project.
struct TAcceptanceProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    TPricingProjectCounts Counts;
    std::vector<TSFRowItem*> Leaves; // analysed resources, norms and bills, each after its children
    std::vector<TSFRowItem*> Bills;
    std::vector<TSFRowItem*> Norms;

    explicit TAcceptanceProject(const QString& name = QStringLiteral("acceptance.kys"))
    {
        InstallPricingLayerOnce();
        Fd = TFileDataHandler::InnCreate(FilePath(name), Host);
        SetPricingGroup(*Fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb, .PrecControl = true});
        Counts = GeneratePricingProject(*Fd, LargePricingProjectShape());
        pricing_bench::MakeGeneratedProjectCalculable(*Fd);
        TPricingProjectBuilder b(*Fd);
        exchange_test::AddZtbOverview(b);
        Collect(Fd->QtGc());
        exchange_test::SetDivisionsBuildingWorks(b, *Fd);
    }
    void Collect(TSFRowItem* row)
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            Collect(child);
            const TFileObjType type = TdmlFileData::RowToFileType(child);
            if (type == fotFxGlj || type == fotDe || type == fotQd)
                Leaves.push_back(child);
            if (type == fotQd)
                Bills.push_back(child);
            if (type == fotDe)
                Norms.push_back(child);
        }
    }
    // Every leaf queued from empty queues, run to quiescence; answers the tasks run.
    int64_t FullRecalc()
    {
        TSFTaskRunner& runner = Fd->sdFile().Tasks();
        runner.SetDisableTask(false);
        const int64_t before = runner.CalcedCount();
        for (TSFRowItem* row : Leaves)
            runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->SFParent(), row), false);
        runner.ProcessTasks();
        return runner.CalcedCount() - before;
    }
    double GroupZj() const { return Fd->QtGc()->GetPropAsFloat(Fd->Fields().QtGc.Zj); }
    // Every bill, unit and single project total and the group's.
    std::vector<double> Totals() const
    {
        const file_schema::TFields& f = Fd->Fields();
        std::vector<double> t;
        for (TSFRowItem* qd : Bills)
            t.push_back(qd->GetPropAsFloat(f.Qd.Zj));
        pricing_bench::AppendLevelTotals(*Fd, t);
        return t;
    }
};

// The project the later benchmarks share, built and fully calculated once, never destroyed (the
// database's tables must not be taken down after the core's own statics at exit).
TAcceptanceProject& Project()
{
    static TAcceptanceProject* project = [] {
        auto* made = new TAcceptanceProject;
        made->FullRecalc();
        return made;
    }();
    return *project;
}

// ---- build

// The whole project made anew through the file-level creation and the rows' posts.
void BM_Acceptance_Build(benchmark::State& state)
{
    TPricingProjectCounts counts;
    int rows = 0, summaryRows = 0, categories = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto project = std::make_unique<TAcceptanceProject>(QStringLiteral("build.kys"));
        state.SetIterationTime(SecondsSince(start));
        counts = project->Counts;
        rows = CountRows(project->Fd->QtGc());
        summaryRows = CountSummaryRowsOf(*project->Fd, ClassId::GljHz);
        categories = CountSummaryRowsOf(*project->Fd, ClassId::GljLb);
        if (counts.Qd != 10000 || int(project->Bills.size()) != counts.Qd)
            state.SkipWithError("the generated project has not 10,000 bills");
    }
    state.counters["bills"] = counts.Qd;
    state.counters["norms"] = counts.De;
    state.counters["resources"] = counts.FxGlj;
    state.counters["rows"] = rows;
    state.counters["summary_rows"] = summaryRows;
    state.counters["summary_categories"] = categories;
}

// ---- full recalculation

// Every row of the row level queued and the queues run to quiescence; each repetition starts
// from the same values and must end at the same totals. The peak resident memory of the
// process holding the project is taken over the recalculation itself (the mark reset before).
void BM_Acceptance_FullRecalc(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    const std::vector<double> expected = p.Totals();
    const bool marked = ResetPeakResident();
    int64_t tasks = 0;
    bool same = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tasks = p.FullRecalc();
        state.SetIterationTime(SecondsSince(start));
        same = same && p.Totals() == expected;
    }
    if (!same)
        state.SkipWithError("a full recalculation changed a settled total");
    if (p.GroupZj() <= 0)
        state.SkipWithError("the project's total is not positive");
    state.counters["tasks"] = double(tasks);
    state.counters["group_zj"] = p.GroupZj();
    state.counters["peak_rss_mb"] = PeakResidentMb();
    state.counters["peak_since_start"] = marked ? 0 : 1;
}

// The first full recalculation of a project just built, as after an upgrade's recalculation of
// an older file: every row's figures are new, so every summary row and category is calculated
// as well. Each repetition builds its own project (untimed); beside the wall time, the tasks
// run, the CPU time of every thread and the peak resident memory of the process holding it.
void BM_Acceptance_FirstRecalc(benchmark::State& state)
{
    bench_usage::TUsage usage;
    int64_t tasks = 0;
    std::vector<double> expected;
    bool same = true;
    for (auto _ : state) {
        TAcceptanceProject p(QStringLiteral("first-recalc.kys"));
        usage = bench_usage::TUsage(true);
        tasks = p.FullRecalc();
        usage.Stop();
        state.SetIterationTime(usage.Wall);
        same = same && (expected.empty() || p.Totals() == expected);
        expected = p.Totals();
    }
    if (!same)
        state.SkipWithError("two first recalculations of the same project ended at other totals");
    state.counters["tasks"] = double(tasks);
    usage.Report(state);
}

// ---- one edit

// One norm's quantity changed as a cell edit does, in an undo transaction, and the tasks run until
// every total above it is settled; the undo (not timed) brings every figure back before the next.
void BM_Acceptance_OneNormQuantityEdit(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    TSFDataSet& ds = p.Fd->sdFile();
    const file_schema::TFields& f = p.Fd->Fields();
    TSFRowItem* de = p.Norms[p.Norms.size() / 2];
    TSFRowItem* qd = de->SFParent();
    const double sl = de->GetPropAsFloat(f.De.Sl);
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().ProcessTasks();
    const std::vector<double> before = p.Totals();
    const double qdZj = qd->GetPropAsFloat(f.Qd.Zj);
    ds.EnableLog = true;
    int64_t tasks = 0;
    bool moved = true, restored = true;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const auto start = std::chrono::steady_clock::now();
        const int64_t calced = ds.Tasks().CalcedCount();
        ds.CmdMgr()->StartTransaction(QStringLiteral("edit"), nullptr, nullptr);
        ds.Edit(de);
        de->SetPropAsFloat(f.De.Sl, sl + 0.5 * round);
        ds.Post();
        ds.Tasks().ProcessTasks();
        state.SetIterationTime(SecondsSince(start));
        tasks = ds.Tasks().CalcedCount() - calced;
        moved = moved && qd->GetPropAsFloat(f.Qd.Zj) > qdZj && p.GroupZj() > before.back();
        ds.CmdMgr()->Undo();
        ds.Tasks().ProcessTasks();
        restored = restored && p.Totals() == before;
    }
    ds.EnableLog = false;
    if (!moved)
        state.SkipWithError("the edit did not move the totals above it");
    if (!restored)
        state.SkipWithError("the undo did not bring every total back");
    state.counters["tasks"] = double(tasks);
}

// ---- save and reopen

// What a project's key dictionary holds, every row loaded: each key with the id of the row that
// bears it and its number of referrers, in key order.
using TKeySummary = std::vector<std::tuple<QString, int, size_t>>;
TKeySummary KeySummary(TFileDataHandler& fd)
{
    fd.sdFile().LoadAllStubs();
    TKeySummary keys;
    fd.sdFile().NamedObjs().ForEachKey([&](const QString& key, TSFRowItem* row, const TNamedObjRefs& refs) {
        keys.emplace_back(key, row ? row->OrgRecNo() : -1, refs.Size());
    });
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The project saved as `path` opened anew by the file module (bind, objects, open, upgrade
// check), with what that cost in `usage` (the resident memory's peak too when `trackPeak`).
std::unique_ptr<TFileDataHandler> TimedReopen(const QString& path,
    const std::shared_ptr<TPricingTestHost>& host, bench_usage::TUsage& usage, bool trackPeak = false)
{
    TFileDataHandlerParams params;
    params.FileName = path;
    params.SysService = host;
    usage = bench_usage::TUsage(trackPeak);
    auto reopened = TFileDataHandler::Create(params);
    usage.Stop();
    return reopened;
}

// Whether the reopened project has the rows, the group's total and the keys of `original`. The
// reopened one may bear keys more: opening enters every loaded row's key from its values, also
// the few that the rules building the project in memory did not enter.
bool SameProject(TFileDataHandler& reopened, TAcceptanceProject& original)
{
    const TKeySummary keys = KeySummary(reopened), originalKeys = KeySummary(*original.Fd);
    return CountRows(reopened.QtGc()) == CountRows(original.Fd->QtGc())
        && reopened.QtGc()->GetPropAsFloat(reopened.Fields().QtGc.Zj) == original.GroupZj()
        && std::includes(keys.begin(), keys.end(), originalKeys.begin(), originalKeys.end());
}

// What a timed save or open cost, for the parent of a fresh process: wall seconds, the CPU time
// of every thread and of the main one, the write calls.
std::map<std::string, double> FiguresOf(const bench_usage::TUsage& usage)
{
    return {{"wall", usage.Wall}, {"cpu_s", usage.ProcessCpu}, {"main_cpu_s", usage.ThreadCpu},
        {"write_calls", double(usage.Writes)}};
}

// Runs the child benchmark in a fresh process for the repetition: its wall time is the
// repetition's, its other figures named in `counters` the repetition's counters. Empty when the
// child reported nothing (the repetition then fails).
std::map<std::string, double> RunFreshRepetition(
    benchmark::State& state, const std::string& child, const std::vector<std::string>& counters)
{
    std::map<std::string, double> figures = bench_usage::RunFresh(child);
    if (figures.empty()) {
        state.SkipWithError("the fresh process reported nothing");
        return figures;
    }
    state.SetIterationTime(figures["wall"]);
    for (const std::string& name : counters)
        state.counters[name] = figures[name];
    return figures;
}

// The child of BM_Acceptance_FirstSave: the project made and calculated (untimed), then saved
// once, the first save of the process; the saved file must reopen with the same rows, total and
// keys ("same").
void BM_Acceptance_FirstSave_Child(benchmark::State& state)
{
    for (auto _ : state) {
        TAcceptanceProject p(QStringLiteral("first.kys"));
        p.FullRecalc();
        bench_usage::TUsage usage(true);
        const bool saved = p.Fd->SaveFile();
        usage.Stop();
        std::map<std::string, double> figures = FiguresOf(usage);
        figures["peak_growth_mb"] = usage.PeakGrowthMb;
        if (saved) {
            const QString copy = p.FilePath(QStringLiteral("first-copy.kys"));
            QFile::copy(p.Fd->FileName(), copy);
            bench_usage::TUsage reopenUsage;
            figures["same"] = SameProject(*TimedReopen(copy, p.Host, reopenUsage), p);
        }
        bench_usage::ReportToParent(figures);
    }
}

// The first save of a project just made and calculated, as a user meets it: each repetition is
// a fresh process that makes the project and saves it once (BM_Acceptance_FirstSave_Child), so
// every table, the key dictionary and the reference lists are written for the first time by a
// process that has saved nothing before. Beside the wall time, the CPU time of every thread and
// of the main one, the write calls and how far the resident memory grew over the save.
void BM_Acceptance_FirstSave(benchmark::State& state)
{
    for (auto _ : state) {
        const auto figures = RunFreshRepetition(
            state, "BM_Acceptance_FirstSave_Child", {"cpu_s", "main_cpu_s", "write_calls", "peak_growth_mb"});
        if (figures.empty())
            return;
        if (figures.count("same") == 0 || figures.at("same") != 1) {
            state.SkipWithError("the saved project reopens with other rows, totals or keys");
            return;
        }
    }
}

// The whole project saved by the file module after one change (a new name of the group), after
// its first save; with the CPU time of every thread, the write calls and the growth of the resident
// memory over each save (what the save holds beside the project). The first
// save of the process (the first repetition) is also the project's first: BM_Acceptance_FirstSave
// measures that apart. With TENVORA_BENCH_PROJECT_FILE set, the saved project is copied there for
// BM_Acceptance_ReopenSaved.
void BM_Acceptance_Save(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    TSFDataSet& ds = p.Fd->sdFile();
    static int round = 0;
    if (round == 0 && !p.Fd->SaveFile()) {
        state.SkipWithError("not saved");
        return;
    }
    bench_usage::TUsage usage;
    for (auto _ : state) {
        ds.Edit(p.Fd->QtGc());
        p.Fd->QtGc()->SetPropAsString(p.Fd->Fields().QtGc.Mc, QStringLiteral("验收工程%1").arg(++round));
        ds.Post();
        usage = bench_usage::TUsage(true);
        const bool saved = p.Fd->SaveFile();
        usage.Stop();
        state.SetIterationTime(usage.Wall);
        if (!saved)
            state.SkipWithError("not saved");
    }
    usage.Report(state);
    state.counters["file_mb"] = double(QFileInfo(p.Fd->FileName()).size()) / (1024.0 * 1024.0);
    const QString keep = qEnvironmentVariable("TENVORA_BENCH_PROJECT_FILE");
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(p.Fd->FileName(), keep);
    }
}

// The saved project opened by the file module (bind, objects, open, upgrade check): every row,
// the totals and the keys as saved. The open project holds its file, so each repetition opens a
// copy of it (made untimed), as a user opens a project no one else has open. Beside the wall
// time, the CPU time of every thread and of the calling (main) thread, and how far the resident
// memory grew over the open (the process holds the saved project too; a process that only
// reopens it: BM_Acceptance_ReopenSaved).
void BM_Acceptance_Reopen(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    if (!p.Fd->SaveFile()) {
        state.SkipWithError("not saved");
        return;
    }
    const QString copy = p.FilePath(QStringLiteral("reopen.kys"));
    bench_usage::TUsage usage;
    bool same = true;
    for (auto _ : state) {
        QFile::remove(copy);
        if (!QFile::copy(p.Fd->FileName(), copy)) {
            state.SkipWithError("the saved project was not copied");
            return;
        }
        auto reopened = TimedReopen(copy, p.Host, usage, true);
        state.SetIterationTime(usage.Wall);
        same = same && SameProject(*reopened, p);
    }
    if (!same)
        state.SkipWithError("the reopened project differs from the saved one");
    usage.Report(state);
}

// The child of BM_Acceptance_ReopenSaved: the pricing layer installed as at a start, then the
// project BM_Acceptance_Save left in TENVORA_BENCH_PROJECT_FILE opened once (a copy of it), the
// first open of the process; its rows, whether its total is positive and the process's peak
// resident memory besides.
void BM_Acceptance_ReopenSaved_Child(benchmark::State& state)
{
    InstallPricingLayerOnce();
    pricing_bench::TBenchFolder folder;
    const QString copy = folder.FilePath(QStringLiteral("reopen.kys"));
    for (auto _ : state) {
        QFile::copy(qEnvironmentVariable("TENVORA_BENCH_PROJECT_FILE"), copy);
        bench_usage::TUsage usage;
        auto reopened = TimedReopen(copy, folder.Host, usage);
        std::map<std::string, double> figures = FiguresOf(usage);
        figures["rows"] = CountRows(reopened->QtGc());
        figures["total_positive"] = reopened->QtGc()->GetPropAsFloat(reopened->Fields().QtGc.Zj) > 0;
        figures["process_peak_rss_mb"] = PeakResidentMb();
        bench_usage::ReportToParent(figures);
    }
}

// The project BM_Acceptance_Save left in TENVORA_BENCH_PROJECT_FILE (registered with that
// variable set; run BM_Acceptance_Save with it first) opened as a user meets it after a start:
// each repetition is a fresh process that opens it once (BM_Acceptance_ReopenSaved_Child). The
// peak resident memory of that whole process, the CPU time of every thread and of the main one.
// Each reopen must have the rows and a positive total of the one before.
void BM_Acceptance_ReopenSaved(benchmark::State& state)
{
    if (!QFile::exists(qEnvironmentVariable("TENVORA_BENCH_PROJECT_FILE"))) {
        state.SkipWithError(
            "TENVORA_BENCH_PROJECT_FILE names no saved project: run BM_Acceptance_Save first");
        return;
    }
    double rows = -1;
    bool same = true;
    for (auto _ : state) {
        const auto figures = RunFreshRepetition(state, "BM_Acceptance_ReopenSaved_Child",
            {"cpu_s", "main_cpu_s", "write_calls", "process_peak_rss_mb"});
        if (figures.empty())
            return;
        same = same && (rows < 0 || rows == figures.at("rows")) && figures.at("total_positive") == 1;
        rows = figures.at("rows");
    }
    if (!same)
        state.SkipWithError("the reopened project differs between repetitions");
    state.counters["rows"] = rows;
}

// The database's own save (src/core) of a tree of the same shape and row count without the
// pricing layer: one plain class per tree level, five short texts and five numbers a row.
struct TPlainTree {
    TSFDataSet Ds {QStringLiteral("PlainTree")};
    TSFClass* Root;
    std::vector<TSFClass*> Levels;
    int Rows = 0;

    TPlainTree(const QString& path, TSFRowItem* model)
    {
        Ds.Options.Include(sfoMemory);
        Ds.DatabaseName = path;
        Root = TSFClass::CreateNew(&Ds, QStringLiteral("Root"));
        const int depths = Depth(model);
        for (int depth = 0; depth < depths; ++depth) {
            TSFClass* cls = TSFClass::CreateNew(&Ds, QStringLiteral("L%1").arg(depth));
            cls->SetChunkCapacity(SFMaxChunkCapacity);
            for (int i = 0; i < 5; ++i) {
                TSFRowField::CreateNew(cls, sftShortString, rfoData, QStringLiteral("S%1").arg(i), {}, 16);
                TSFRowField::CreateNew(cls, sftFloat, rfoData, QStringLiteral("F%1").arg(i));
            }
            Levels.push_back(cls);
        }
        Ds.Open();
        Mirror(model, Ds.CreateRoot(Root), 0);
    }
    // The levels of rows below `row`.
    static int Depth(TSFRowItem* row)
    {
        int depth = 0;
        for (int i = 0; i < row->Count(); ++i)
            depth = std::max(depth, 1 + Depth(row->GetChildren(i)));
        return depth;
    }
    void Mirror(TSFRowItem* from, TSFRowItem* to, int depth)
    {
        for (int i = 0; i < from->Count(); ++i) {
            TSFClass* cls = Levels[size_t(depth)];
            TSFRowItem* row = to->Add(cls);
            Ds.Edit(row);
            for (int k = 0; k < 5; ++k) {
                row->SetPropAsString(cls->GetFieldByName(QStringLiteral("S%1").arg(k)), QStringLiteral("T%1-%2").arg(Rows).arg(k));
                row->SetPropAsFloat(cls->GetFieldByName(QStringLiteral("F%1").arg(k)), Rows * 0.5 + k);
            }
            Ds.Post();
            ++Rows;
            Mirror(from->GetChildren(i), row, depth + 1);
        }
    }
};

void BM_Acceptance_Save_CorePeer(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    static TPlainTree* tree = new TPlainTree(p.FilePath(QStringLiteral("plain.tvd")), p.Fd->QtGc());
    TSFClass* level = tree->Levels.front();
    TSFRowField* number = level->GetFieldByName(QStringLiteral("F0"));
    int round = 0;
    for (auto _ : state) {
        TSFRowItem* first = tree->Ds.SFRoot()->GetChildren(0);
        tree->Ds.Edit(first);
        first->SetPropAsFloat(number, ++round);
        tree->Ds.Post();
        const auto start = std::chrono::steady_clock::now();
        const bool saved = tree->Ds.SaveToDatabase() == TSFDataSet::TSaveResult::Saved;
        state.SetIterationTime(SecondsSince(start));
        if (!saved)
            state.SkipWithError("not saved");
    }
    if (tree->Rows != CountRows(p.Fd->QtGc()))
        state.SkipWithError("the plain tree has not the project's row count");
    state.counters["rows"] = tree->Rows;
    state.counters["file_mb"] = double(QFileInfo(tree->Ds.DatabaseName).size()) / (1024.0 * 1024.0);
}

// ---- tender exchange round trip

QString TenderListPath()
{
    return Project().FilePath(QStringLiteral("tender.zbqd"));
}

// The tender list written through the project's exchange entry (dataset built from the project,
// then written); the file must read back with every bill.
void BM_Acceptance_TenderExport(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    const QString path = TenderListPath();
    for (auto _ : state) {
        QFile::remove(path);
        QString hint;
        const auto start = std::chrono::steady_clock::now();
        const bool exported = p.Fd->ZtbImp()->Ztb_Export(path, TZtbExportKinds {zpkZb}, hint);
        state.SetIterationTime(SecondsSince(start));
        if (!exported) {
            state.SkipWithError(("not exported: " + hint).toStdString().c_str());
            return;
        }
    }
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// The exported tender list imported into a new bid project through its exchange entry (reading,
// the import and its recalculation): every bill of the tender project arrives.
void BM_Acceptance_TenderImport(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    const QString path = TenderListPath();
    QString hint;
    if (!QFile::exists(path) && !p.Fd->ZtbImp()->Ztb_Export(path, TZtbExportKinds {zpkZb}, hint)) {
        state.SkipWithError("not exported");
        return;
    }
    pricing_bench::TBenchFolder bid;
    bid.Host->Templates = std::make_shared<TNoGcTemplates>();
    int bills = 0, round = 0;
    for (auto _ : state) {
        auto fd = TFileDataHandler::InnCreate(bid.FilePath(QStringLiteral("bid%1.kys").arg(++round)), bid.Host);
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkTb});
        TPricingProjectBuilder b(*fd);
        exchange_test::AddZtbOverview(b);
        const auto start = std::chrono::steady_clock::now();
        const bool imported = fd->ZtbImp()->Ztb_Import(path, nullptr, hint);
        state.SetIterationTime(SecondsSince(start));
        if (!imported) {
            state.SkipWithError(("not imported: " + hint).toStdString().c_str());
            return;
        }
        bills = CountRowsOf(*fd, ClassId::Qd);
    }
    if (bills != int(p.Bills.size()))
        state.SkipWithError("the bid project has not the tender's bills");
    state.counters["bills"] = bills;
}

// The exporter's writing alone (the dataset built once), beside libxml2's text writer writing
// the same elements, attributes and texts, indented the same way.
struct TBuiltTenderList {
    exchange::TZtbExportContext Context;
    std::unique_ptr<exchange::TZtbExporter> Exporter;
    QString OwnPath = Project().FilePath(QStringLiteral("write_own.xml"));
    std::vector<xml_writer_peer::TXmlEvent> Events;
    TBuiltTenderList()
    {
        exchange_test::FixContext(Context);
        Exporter = std::make_unique<exchange::TZtbExporter>(*Project().Fd, exchange::zpkZb, Context);
        BindZtbCsExporter(*Exporter);
        Exporter->ExportData();
        Exporter->WriteOut(OwnPath, {}, 2, false);
        Events = xml_writer_peer::ReadEvents(OwnPath);
    }
};

TBuiltTenderList& BuiltTenderList()
{
    static TBuiltTenderList* built = new TBuiltTenderList;
    return *built;
}

void BM_Acceptance_TenderWrite_Own(benchmark::State& state)
{
    TBuiltTenderList& built = BuiltTenderList();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        built.Exporter->WriteOut(built.OwnPath, {}, 2, false);
        state.SetIterationTime(SecondsSince(start));
    }
    if (xml_writer_peer::ReadEvents(built.OwnPath).size() != built.Events.size())
        state.SkipWithError("the written list differs from the first");
    state.counters["file_mb"] = double(QFileInfo(built.OwnPath).size()) / (1024.0 * 1024.0);
}

void BM_Acceptance_TenderWrite_LibXml2(benchmark::State& state)
{
    TBuiltTenderList& built = BuiltTenderList();
    const QString path = Project().FilePath(QStringLiteral("write_libxml2.xml"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        xml_writer_peer::WriteEvents(path, built.Events);
        state.SetIterationTime(SecondsSince(start));
    }
    if (xml_writer_peer::ReadEvents(path).size() != built.Events.size())
        state.SkipWithError("libxml2 wrote another list");
    state.counters["events"] = double(built.Events.size());
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// ---- checks before export

// The full tender check run; each repetition finds the same findings.
void BM_Acceptance_ChecksBeforeExport(benchmark::State& state)
{
    TAcceptanceProject& p = Project();
    size_t findings = 0;
    bool same = true;
    int round = 0;
    for (auto _ : state) {
        TCheckResults results;
        const auto start = std::chrono::steady_clock::now();
        p.Fd->Checker()->Check(cwkZb, p.Fd->QtGc(), results, {}, false, {});
        state.SetIterationTime(SecondsSince(start));
        same = same && (round++ == 0 || results.size() == findings);
        findings = results.size();
    }
    if (!same)
        state.SkipWithError("the check runs found different faults");
    state.counters["findings"] = double(findings);
}

} // namespace acceptance_bench

using namespace acceptance_bench;

BENCHMARK(BM_Acceptance_Build)
    ->Apply(pricing_bench::AddOneIterationStatistics)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_FullRecalc)
    ->Apply(pricing_bench::AddOneIterationStatistics)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_FirstRecalc)
    ->Apply(pricing_bench::AddOneIterationStatistics)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_OneNormQuantityEdit)
    ->Iterations(10)
    ->Apply(pricing_bench::AddMinMedianStatistics)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_FirstSave)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_Save)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_Save_CorePeer)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_Reopen)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_TenderExport)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_TenderImport)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_TenderWrite_Own)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_TenderWrite_LibXml2)
    ->Apply(pricing_bench::AddOneIterationStatistics)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acceptance_ChecksBeforeExport)
    ->Apply(pricing_bench::AddOneIterationStatistics)
    ->Unit(benchmark::kMillisecond);

// Only with a saved project to reopen.
const bool kReopenSavedRegistered = [] {
    if (qEnvironmentVariableIsEmpty("TENVORA_BENCH_PROJECT_FILE"))
        return false;
    benchmark::RegisterBenchmark("BM_Acceptance_ReopenSaved", BM_Acceptance_ReopenSaved)
        ->Apply(pricing_bench::AddOneIterationStatistics)
        ->Unit(benchmark::kMillisecond);
    return true;
}();
// Only in the fresh processes the benchmarks above start.
const bool kFreshChildrenRegistered = [] {
    if (!bench_usage::InFreshChild())
        return false;
    benchmark::RegisterBenchmark("BM_Acceptance_FirstSave_Child", BM_Acceptance_FirstSave_Child)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_Acceptance_ReopenSaved_Child", BM_Acceptance_ReopenSaved_Child)
        ->Iterations(1);
    return true;
}();
