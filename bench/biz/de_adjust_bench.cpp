// Content and price adjustments of norms: UpdateAllFxHl on a composite norm of 30 sub-norms
// (5 analysed resources each, conversion coefficients at two levels, kind coefficients on the
// composite norm), each run writing new contents; and AdjustZhDj over 1,000 norms, each run
// adding to their difference lines. Min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& DeAdjustFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> DeAdjustProject()
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = DeAdjustFolder().FilePath(QStringLiteral("adjust%1.kys").arg(++made));
    params.SysService = DeAdjustFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd});
    return fd;
}

// UpdateAllFxHl of a composite norm with 30 sub-norms; the composite norm's material
// coefficient changes before each run so that every material content is written again.
void BM_DeUpdateAllFxHlComposite30(benchmark::State& state)
{
    auto fd = DeAdjustProject();
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1, .JfMs = 2});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 10});
    TSFRowItem* top = b.De(qd, QStringLiteral("Z-1"), {.Kind = 7, .Marks = {dmZhDe}, .Sl = 10});
    b.Set(top, {{fs.De.Dw, QStringLiteral("m3")}, {fs.De.RgXs, 1.1}});
    const auto& m = fs.XsTzMx;
    for (int i = 0; i < 30; ++i) {
        TSFRowItem* sub = b.De(top, QStringLiteral("1-%1").arg(i + 1), {.Kind = 1, .Sl = 1});
        b.Set(sub, {{fs.De.Dw, QStringLiteral("m3")}, {fs.De.SlExpr, QStringLiteral("1")}});
        b.AddTo(sub, fs.De.HsXs, ClassId::XsTzMx, {{m.TzLb, 1}, {m.MbDx, QStringLiteral("rc")}, {m.Tzz, 1.1}, {m.JsCc, 1}});
        b.AddTo(sub, fs.De.HsXs, ClassId::XsTzMx, {{m.TzLb, 2}, {m.MbDx, QStringLiteral("j")}, {m.Tzz, 0.5}, {m.JsCc, 2}});
        for (int k = 0; k < 5; ++k) {
            const QString bh = QStringLiteral("G%1").arg(k + 1);
            TSFRowItem* row = b.FxGlj(sub, bh, {.Kind = 1 + k % 3, .Hl = 1.0 + k});
            b.Set(row, {{fs.FxGlj.SysHl, 1.0 + k}});
        }
    }
    IDeDataImp& imp = *fd->DeImp();
    int changed = 0;
    int run = 0;
    for (auto _ : state) {
        b.Set(top, {{fs.De.ClXs, ++run % 2 == 0 ? 1.2 : 1.3}});
        const auto start = std::chrono::steady_clock::now();
        changed = imp.UpdateAllFxHl(top, false);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    if (changed < 150)
        state.SkipWithError("the contents were not all written");
    state.counters["rows_changed"] = changed;
}
BENCHMARK(BM_DeUpdateAllFxHlComposite30)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// AdjustZhDj on 1,000 norms of 100 bills: the first run builds their difference lines, the
// later ones add to them; the time shown is per norm.
void BM_DeAdjustZhDj1000Norms(benchmark::State& state)
{
    auto fd = DeAdjustProject();
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    for (TDeGljKind kind : {dgkRg, dgkCl, dgkJx})
        b.Add(b.GljRoot(), ClassId::Glj,
            {{fs.Glj.Bh, kind == dgkRg ? QStringLiteral("R0069") : kind == dgkCl ? QStringLiteral("CB149") : QStringLiteral("J0021")},
                {fs.Glj.Kind, int(kind)}, {fs.Glj.Dw, QStringLiteral("元")}, {fs.Glj.SrDj, 1.0}});
    std::vector<TSFRowItem*> norms;
    for (int q = 0; q < 100; ++q) {
        TSFRowItem* qd = b.Qd(fb, QStringLiteral("0101010010%1").arg(q, 2, 10, QLatin1Char('0')), {.Sl = 1});
        for (int d = 0; d < 10; ++d) {
            TSFRowItem* de = b.De(qd, QStringLiteral("1-%1").arg(d + 1), {.Kind = 1, .Sl = 1});
            b.Set(de, {{fs.De.ZhDj, 100.0}, {fs.De.Rgf, 30.0}, {fs.De.Clf, 50.0}, {fs.De.Jxf, 20.0}});
            norms.push_back(de);
        }
    }
    IDeDataImp& imp = *fd->DeImp();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (TSFRowItem* de : norms)
            imp.AdjustZhDj(de, 110);
        state.SetIterationTime(pricing_bench::SecondsSince(start) / double(norms.size()));
    }
    int lines = 0;
    for (TSFRowItem* de : norms)
        lines += de->Count();
    if (lines != 3 * int(norms.size()))
        state.SkipWithError("a norm got more than one line per kind");
    state.counters["norms"] = double(norms.size());
}
BENCHMARK(BM_DeAdjustZhDj1000Norms)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
