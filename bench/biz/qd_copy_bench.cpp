// Copying bills between open projects: 1,000 bills of the generated 10,000-bill project (every
// tenth, each with 5 norms of 5 analysed resources) copied one by one with their norms into a
// division of a second open project (bound 2 s); memory growth reported. Min and median of 5
// repetitions. The argument is the number of bills copied (the first of every tenth bill); 100
// shows the per-bill cost on a short run.
#include "pricing_bench_helpers.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr int QdCopyBills = 1000;

pricing_bench::TBenchFolder& QdCopyFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> QdCopyProject(const QString& name)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = QdCopyFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = QdCopyFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    return fd;
}

TSFRowItem* QdCopyDivision(TPricingProjectBuilder& b)
{
    return b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1}), QStringLiteral("101"));
}

// The generated source project and every tenth of its bills, made once per process.
const std::vector<TSFRowItem*>& QdCopySourceBills()
{
    static std::vector<TSFRowItem*> picked;
    static std::unique_ptr<TFileDataHandler> source = [] {
        auto fd = QdCopyProject(QStringLiteral("source"));
        GeneratePricingProject(*fd, LargePricingProjectShape());
        TSFClass* qdClass = fd->Class(file_schema::ClassId::Qd);
        int seen = 0;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() != qdClass)
                    walk(child);
                else if (seen++ % 10 == 0)
                    picked.push_back(child);
            }
        };
        walk(fd->QtGc());
        return fd;
    }();
    return picked;
}

void BM_QdCopy1000BillsWithNormsFromAnotherProject(benchmark::State& state)
{
    const std::vector<TSFRowItem*>& allSources = QdCopySourceBills();
    const size_t wanted = std::min(allSources.size(), size_t(state.range(0)));
    const std::vector<TSFRowItem*> sources(allSources.begin(), allSources.begin() + std::ptrdiff_t(wanted));
    int sourceNorms = 0;
    for (TSFRowItem* qd : sources)
        sourceNorms += qd->Count();
    int bills = 0;
    int norms = 0;
    double growthMb = 0;
    for (auto _ : state) {
        auto fd = QdCopyProject(QStringLiteral("dest"));
        TSFRowItem* fb = nullptr;
        {
            TPricingProjectBuilder b(*fd);
            fb = QdCopyDivision(b);
        }
        IQdDataImp& imp = *fd->QdImp();
        const double rssBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        for (TSFRowItem* source : sources)
            imp.InsertAt(fb, source, false, -1, false, false);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        growthMb = pricing_bench::ResidentMb() - rssBefore;
        bills = fb->Count();
        norms = 0;
        for (int i = 0; i < fb->Count(); ++i)
            norms += fb->GetChildren(i)->Count();
    }
    if (bills != state.range(0) || int(sources.size()) != state.range(0) || norms != sourceNorms)
        state.SkipWithError("not every bill came with its norms");
    state.counters["bills"] = bills;
    state.counters["norms"] = norms;
    state.counters["rss_growth_mb"] = growthMb;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_QdCopy1000BillsWithNormsFromAnotherProject)
    ->Arg(100)
    ->Arg(QdCopyBills)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
