// The resource builder on the generated 10,000-bill project with 5,000 resources: Find with a
// given code (against the dataset's bare key lookup of the same codes), Find without a code
// (a record that matches nothing, so the whole resource tree is searched), and BuildAllGljs
// for a subtree of 1,000 norms of another project into a fresh project, with the growth of the
// resident memory. Min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uGljBuilder.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& GljBenchFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

// Every resource keeps its code as its origin code, as built resources do.
void SetOrigins(TFileDataHandler& fd)
{
    TSFDataSet& ds = fd.sdFile();
    const file_schema::TGljFields& f = fd.Fields().Glj;
    TSFRowItem* root = fd.GljRoot();
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* glj = root->GetChildren(i);
        ds.Edit(glj);
        glj->SetPropAsString(f.OrigBh, glj->GetPropAsString(f.Bh));
        glj->SetPropAsInteger(f.Kind, 1 + i % 3);
        ds.Post();
    }
}

std::unique_ptr<TFileDataHandler> NewBenchProject(const QString& name)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = GljBenchFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = GljBenchFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd});
    return fd;
}

// The generated 10,000-bill project with 5,000 resources, made once per process.
TFileDataHandler& LargeGljProject()
{
    static std::unique_ptr<TFileDataHandler> project = [] {
        auto fd = NewBenchProject(QStringLiteral("large"));
        TPricingProjectShape shape = LargePricingProjectShape();
        shape.ResourceCount = 5000;
        GeneratePricingProject(*fd, shape);
        SetOrigins(*fd);
        return fd;
    }();
    return *project;
}

// Records of every resource of the project, with their codes given.
std::vector<IGljKeyInfoPtr> CodedRecords(TFileDataHandler& fd, std::vector<QString>& codes)
{
    std::vector<IGljKeyInfoPtr> keys;
    TSFRowItem* root = fd.GljRoot();
    for (int i = 0; i < root->Count(); ++i) {
        IGljKeyInfoPtr key;
        fd.GljBuilder()->BuildKeyInfoWith(nullptr, root->GetChildren(i), key);
        codes.push_back(key->OrigBh());
        keys.push_back(std::move(key));
    }
    return keys;
}

// Find with a given code, for each of the 5,000 resources; the bare key lookup of the same
// codes for the ratio.
void BM_GljFindWithCode(benchmark::State& state)
{
    TFileDataHandler& fd = LargeGljProject();
    std::vector<QString> codes;
    std::vector<IGljKeyInfoPtr> keys = CodedRecords(fd, codes);
    IGljBuilder& builder = *fd.GljBuilder();
    TSFDataSet& ds = fd.sdFile();
    int found = 0;
    double findUs = 0, bareUs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (IGljKeyInfoPtr& key : keys)
            found += builder.Find(*key) != nullptr ? 1 : 0;
        const double findSeconds = pricing_bench::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (const QString& code : codes)
            benchmark::DoNotOptimize(ds.FindObject(code, true));
        const double bareSeconds = pricing_bench::SecondsSince(start);
        findUs = findSeconds * 1e6 / double(keys.size());
        bareUs = bareSeconds * 1e6 / double(codes.size());
        state.SetIterationTime(findSeconds / double(keys.size()));
    }
    if (found != int(keys.size()) * int(state.iterations()))
        state.SkipWithError("a resource was not found by its own record");
    state.counters["find_us"] = findUs;
    state.counters["bare_find_object_us"] = bareUs;
    state.counters["ratio"] = findUs / bareUs;
    state.counters["resources"] = double(keys.size());
}
BENCHMARK(BM_GljFindWithCode)->Unit(benchmark::kMicrosecond)->Apply(pricing_bench::AddOneIterationStatistics);

// Find without a code: a record no resource matches searches all 5,000.
void BM_GljFindWithoutCode(benchmark::State& state)
{
    TFileDataHandler& fd = LargeGljProject();
    IGljBuilder& builder = *fd.GljBuilder();
    constexpr int kFinds = 50;
    int found = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFinds; ++i) {
            IGljKeyInfoPtr key;
            builder.BuildKeyInfo(key);
            key->SetMc(QStringLiteral("资源%1").arg(i + 1));
            key->SetDw(QStringLiteral("kg"));
            key->SetSrDj(-1.0 - i); // no resource has a negative price
            found += builder.Find(*key) != nullptr ? 1 : 0;
        }
        state.SetIterationTime(pricing_bench::SecondsSince(start) / kFinds);
    }
    if (found != 0)
        state.SkipWithError("a record without a match found a resource");
    state.counters["resources"] = double(fd.GljRoot()->Count());
}
BENCHMARK(BM_GljFindWithoutCode)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// A project of 1,000 norms (200 bills of 5 norms, 5 analysed resources each, 2,000 resources),
// made once per process.
TFileDataHandler& NormSourceProject()
{
    static std::unique_ptr<TFileDataHandler> project = [] {
        auto fd = NewBenchProject(QStringLiteral("source"));
        GeneratePricingProject(*fd, {1, 1, 10, 20, 5, 5, 2000});
        SetOrigins(*fd);
        return fd;
    }();
    return *project;
}

// BuildAllGljs of the 1,000 norms into a fresh project; memory growth of the run.
void BM_GljBuildAllGljs1000Norms(benchmark::State& state)
{
    TFileDataHandler& source = NormSourceProject();
    TSFRowItem* subtree = source.QtGc();
    int built = 0;
    double growthMb = 0;
    for (auto _ : state) {
        auto dest = NewBenchProject(QStringLiteral("dest"));
        const double rssBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        dest->GljBuilder()->BuildAllGljs(subtree);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        growthMb = pricing_bench::ResidentMb() - rssBefore;
        built = dest->GljRoot()->Count();
    }
    state.counters["resources_built"] = built;
    state.counters["rss_growth_mb"] = growthMb;
}
BENCHMARK(BM_GljBuildAllGljs1000Norms)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
