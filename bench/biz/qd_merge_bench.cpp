// Bill merge over the generated 10,000-bill project: 2 single projects of 5 unit projects, 1,000
// bills each; the i-th bill of every unit project carries the same code, so the merge combines
// 9,000 bills into the 1,000 of the first unit project and removes nine unit projects (bound
// 5 s). Each repetition works on a freshly generated project (not timed). Min and median of 5
// repetitions.
#include "pricing_bench_helpers.h"
#include "uPricingProjectGenerator.h"
#include "uQdMerger.h"
#include "uSFDataSet.h"
#include "uSFDataHelpers.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& MergeFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> MergeProject(QList<TSFRowItem*>& gcRows)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = MergeFolder().FilePath(QStringLiteral("merge%1.kys").arg(++made));
    params.SysService = MergeFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    GeneratePricingProject(*fd, LargePricingProjectShape());
    const auto& fs = fd->Fields();
    TSFDataSet& ds = fd->sdFile();
    gcRows.clear();
    for (int x = 0; x < fd->QtGc()->Count(); ++x) {
        TSFRowItem* dx = fd->QtGc()->GetChildren(x);
        if (dx->SFClassDef() != fd->Class(ClassId::DxGc))
            continue;
        gcRows.push_back(dx);
        for (int w = 0; w < dx->Count(); ++w) {
            TSFRowItem* dw = dx->GetChildren(w);
            if (dw->SFClassDef() != fd->Class(ClassId::DwGc))
                continue;
            gcRows.push_back(dw);
            int i = 0;
            for (TSBaseRowItem* qdItem : TSFRowItemHelper::GetChildRows(dw, fd->Class(ClassId::Qd), true)) {
                auto* qd = static_cast<TSFRowItem*>(qdItem);
                ds.Edit(qd);
                qd->SetPropAsString(fs.Qd.OrigBh, QStringLiteral("0101%1").arg(++i, 5, 10, QChar(u'0')));
                ds.Post();
            }
        }
    }
    return fd;
}

void BM_QdMergeLargeProject(benchmark::State& state)
{
    size_t billsAfter = 0;
    double peakGrowthMb = 0;
    for (auto _ : state) {
        QList<TSFRowItem*> gcRows;
        auto fd = MergeProject(gcRows);
        const double peakBefore = pricing_bench::PeakRssMb();
        const auto start = std::chrono::steady_clock::now();
        TQdMerger(fd->SysService(), gcRows, {}, *fd).Execute();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        peakGrowthMb = pricing_bench::PeakRssMb() - peakBefore;
        billsAfter = TSFRowItemHelper::GetChildRows(fd->QtGc(), fd->Class(ClassId::Qd), true).size();
    }
    if (billsAfter != 1000)
        state.SkipWithError("the merge did not leave 1,000 bills");
    state.counters["bills_after"] = double(billsAfter);
    state.counters["peak_growth_mb"] = peakGrowthMb;
}
BENCHMARK(BM_QdMergeLargeProject)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
