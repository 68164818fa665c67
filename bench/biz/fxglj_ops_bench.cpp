// The analysed-resource operations: CloneChildrenFrom of a norm with 15 lines from another
// project (bound 10 ms), and 1,000 analysed resources inserted one by one into the norms of the
// generated 10,000-bill project, each post with its summary step (bound 2 s), with the growth of
// the resident memory. Min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& FxOpsFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> FxOpsProject(const QString& name, TJjGfKind jjGf = jgk16De)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = FxOpsFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = FxOpsFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jjGf, .WorkKind = fwkYs});
    return fd;
}

// CloneChildrenFrom: a norm of 15 analysed resources of another project into a norm of 15 blank
// lines of a fresh project.
void BM_FxGljCloneChildrenFrom15Lines(benchmark::State& state)
{
    auto source = FxOpsProject(QStringLiteral("clonesrc"));
    TPricingProjectBuilder sb(*source);
    TSFRowItem* srcDe = sb.De(
        sb.Qd(sb.Fb(sb.DwGc(sb.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
            QStringLiteral("0101")),
        QStringLiteral("1-1"));
    const auto& sf = source->Fields();
    for (int i = 0; i < 15; ++i) {
        const QString bh = QStringLiteral("C%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        AddResource(sb, bh,
            {{sf.Glj.Mc, QStringLiteral("材料%1").arg(i)}, {sf.Glj.Kind, 1 + i % 3}, {sf.Glj.SrDj, 1.5 * i}});
        TSFRowItem* line = AddFxGljLine(sb, srcDe, bh, 1 + i % 3);
        sb.Set(line, {{sf.FxGlj.Hl, 0.1 * (i + 1)}});
    }
    int bound = 0;
    for (auto _ : state) {
        auto dest = FxOpsProject(QStringLiteral("clonedst"));
        TPricingProjectBuilder db(*dest);
        TSFRowItem* de = db.De(db.Qd(db.Fb(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建")),
                                         QStringLiteral("101")),
                                   QStringLiteral("0101")),
            QStringLiteral("1-1"));
        for (int i = 0; i < 15; ++i)
            db.Blank(de, ClassId::FxGlj);
        const auto start = std::chrono::steady_clock::now();
        dest->FxGljImp()->CloneChildrenFrom(srcDe, de, false, true);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        bound = 0;
        for (int i = 0; i < de->Count(); ++i)
            bound += de->GetChildren(i)->GetPropAsString(dest->Fields().FxGlj.Bh).isEmpty() ? 0 : 1;
    }
    if (bound != 15)
        state.SkipWithError("not every line was bound");
    state.counters["lines"] = bound;
}
BENCHMARK(BM_FxGljCloneChildrenFrom15Lines)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// The norms of the generated 10,000-bill project, made once per process.
TFileDataHandler& FxOpsLargeProject(std::vector<TSFRowItem*>& norms)
{
    static std::vector<TSFRowItem*> found;
    static std::unique_ptr<TFileDataHandler> project = [] {
        auto fd = FxOpsProject(QStringLiteral("large"), jgk13Qd);
        GeneratePricingProject(*fd, LargePricingProjectShape());
        TSFClass* deClass = fd->Class(ClassId::De);
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == deClass)
                    found.push_back(child);
                else
                    walk(child);
            }
        };
        walk(fd->QtGc());
        return fd;
    }();
    norms = found;
    return *project;
}

// 1,000 analysed resources inserted one by one (a resource code found in the project, the record
// amended by the callback), spread over the norms.
void BM_FxGljInsert1000InLargeProject(benchmark::State& state)
{
    std::vector<TSFRowItem*> norms;
    TFileDataHandler& fd = FxOpsLargeProject(norms);
    IFxGljDataImp& imp = *fd.FxGljImp();
    TSFRowItem* root = fd.GljRoot();
    const int resources = root->Count();
    const auto& g = fd.Fields().Glj;
    const TSetKeyInfoFun keep = [](TSFRowItem*, IGljKeyInfoPtr&, void*) { return true; };
    int inserted = 0;
    double growthMb = 0;
    for (auto _ : state) {
        std::vector<TSFRowItem*> made;
        made.reserve(1000);
        const double rssBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000 && !norms.empty() && resources > 0; ++i) {
            TSFRowItem* de = norms[size_t(i * 7) % norms.size()];
            const QString bh = root->GetChildren(i % resources)->GetPropAsString(g.Bh);
            if (TSFRowItem* row = imp.Insert(de, bh, nullptr, keep, -1))
                made.push_back(row);
        }
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        growthMb = pricing_bench::ResidentMb() - rssBefore;
        inserted = int(made.size());
        // The next repetition starts from the same project.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (TSFRowItem* parent = (*it)->SFParent())
                parent->DeleteItem(parent->IndexOfItem(*it));
    }
    if (inserted != 1000)
        state.SkipWithError("not every resource was inserted");
    state.counters["inserted"] = inserted;
    state.counters["norms"] = double(norms.size());
    state.counters["rss_growth_mb"] = growthMb;
}
BENCHMARK(BM_FxGljInsert1000InLargeProject)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
