// The business-rule layer: the field-change dispatcher with an empty registry on 100,000 norm
// posts against the same posts with the post hook unset (ratio and overhead per post reported
// per repetition), and the norm-name rule on a norm with 30 resources.
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "ubizClasses.h"
#include "ubizDeMc.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

namespace {

using file_schema::ClassId;

// Both benchmarks share this folder, so each project needs its own file name in it. It is created
// on first use and QTemporaryDir removes it at program exit.
QTemporaryDir& BenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Holds one project with a single norm to work on. The file data gets a raw pointer to Registry,
// so Registry is declared first and outlives it.
struct TRuleProject {
    std::shared_ptr<TPricingTestHost> Host = std::make_shared<TPricingTestHost>(BenchDir().path());
    // The norm object computes the library name (De.OrigMc) the name rule reads.
    TFileDataImpRegistry Registry;
    std::unique_ptr<TFileDataHandler> FD;
    std::unique_ptr<TPricingProjectBuilder> B;
    TSFRowItem* De = nullptr;

    // Builds the chain down to the norm: single project, unit project, division, bill, norm. The
    // business data classes are installed in Registry before the file data is created with it.
    explicit TRuleProject(const QString& name)
    {
        InstallBizDataImps(Registry);
        FD = TFileDataHandler::InnCreate(BenchDir().filePath(name), Host, false, &Registry);
        SetPricingGroup(*FD, {});
        B = std::make_unique<TPricingProjectBuilder>(*FD);
        TSFRowItem* dw = B->DwGc(B->DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1});
        TSFRowItem* qd = B->Qd(B->Fb(dw, QStringLiteral("101")), QStringLiteral("010101001001"));
        De = B->De(qd, QStringLiteral("5-1"), {.Kind = 1, .Mc = QStringLiteral("现浇混凝土")});
        EnsureBizExtData(FD.get());
    }
    ~TRuleProject()
    {
        // The builder was made from a reference to the file data, so it goes first.
        B.reset();
        FD.reset();
    }

    // `count` posts of the norm's quantity; the elapsed milliseconds.
    double Posts(int count)
    {
        TSFDataSet& ds = FD->sdFile();
        TSFRowField* sl = FD->Fields().De.Sl;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            ds.Edit(De);
            // The values cycle through 1 to 1000 (i = 999 gives 1000, i = 1000 gives 1), so each
            // post differs from the one before, also across two runs of 100,000.
            De->SetPropAsFloat(sl, double(i % 1000) + 1);
            ds.Post();
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_BizOnFieldsChanged_EmptyRegistry_100kPosts(benchmark::State& state)
{
    constexpr int posts = 100000;
    TRuleProject project(QStringLiteral("posts.kys"));
    double hookedMs = 0;
    double bareMs = 0;
    for (auto _ : state) {
        // The bare pass runs with no hook, then the hook is set for the second pass on the same
        // norm.
        project.FD->OnBizFieldsChanged = nullptr;
        bareMs = project.Posts(posts);
        HookBizFieldsChanged(*project.FD);
        hookedMs = project.Posts(posts);
        state.SetIterationTime((hookedMs + bareMs) / 1000.0);
    }
    state.counters["hooked_ms"] = hookedMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["ratio"] = hookedMs / bareMs;
    // Milliseconds times 1e6 are nanoseconds: 50 ms extra over 100,000 posts gives 500 ns per
    // post. Noise can make it negative.
    state.counters["overhead_ns_per_post"] = (hookedMs - bareMs) * 1e6 / posts;
}
BENCHMARK(BM_BizOnFieldsChanged_EmptyRegistry_100kPosts)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TbizDeMc_Adjust_30Children(benchmark::State& state)
{
    TRuleProject project(QStringLiteral("demc.kys"));
    TPricingProjectBuilder& b = *project.B;
    const file_schema::TFields& fs = project.FD->Fields();
    for (int i = 0; i < 30; ++i) {
        const QString bh = QStringLiteral("C%1").arg(i);
        TSFRowItem* fx = b.FxGlj(project.De, bh, {.Kind = 2, .Mc = QStringLiteral("材料%1").arg(i)});
        // Every third resource, starting with i = 0, gets "*" as its mark, 10 of the 30.
        b.Set(b.FindGlj(bh), {{fs.Glj.Gg, QStringLiteral("规格")}, {fs.Glj.Bj, i % 3 == 0 ? QStringLiteral("*") : QString()}});
        b.Set(fx, {{fs.FxGlj.TzHl, double(i + 1)}, {fs.FxGlj.WqdClBh, i == 7 ? QStringLiteral("W7") : QString()}});
    }
    // The same "W7" was written to the row with i = 7 above, so the two refer to one value.
    b.Set(project.De->GetAggObj(fs.De.DeMcTz), {{fs.DeMcTz.FxKzMcBh, QStringLiteral("W7")}});
    // Only the middle pair has differing numbers, 2.0 against 2.5.
    for (auto [ys, tz] : {std::pair {1.0, 1.0}, {2.0, 2.5}, {3.0, 3.0}})
        b.AddTo(project.De, fs.De.HhlPhb, ClassId::HhlPhb, {{fs.HhlPhb.YsPhb, ys}, {fs.HhlPhb.TzPhb, tz}});
    // With state.range(0) the switch flips on every run, so each run writes a new name.
    const bool rewrite = state.range(0) != 0;
    bool show = false;
    for (auto _ : state) {
        if (rewrite) {
            // The switch is written with the clock paused, so only Adjust is timed.
            state.PauseTiming();
            show = !show;
            b.Group({{fs.QtGc.JpClShowAtDeMc, show}});
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(TbizDeMc::Adjust(project.De));
    }
}
BENCHMARK(BM_TbizDeMc_Adjust_30Children)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
