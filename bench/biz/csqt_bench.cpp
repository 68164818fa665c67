// Measures and other items: the default structure and default other items of 1,000 new unit
// projects (bound 1 s), and copying the measures and other items of 100 unit projects into
// another project, as a bid file (bound 2 s, peak growth 50 MB) and as a tender file. One
// timed run per repetition into a fresh project; min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using file_schema::ClassId;

namespace {

pricing_bench::TBenchFolder& CsQtFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

std::unique_ptr<TFileDataHandler> CsQtProject(const QString& name, TFileWorkKind kind)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = CsQtFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = CsQtFolder().Host;
    params.Registry = &pricing_bench::BizDataAndFeeRegistry(); // a bid copy goes through the merger
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = kind});
    return fd;
}

TSFRowItem* CsQtChild(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
            return parent->GetChildren(i);
    return nullptr;
}

// `count` unit projects (10 per single project), each with an empty measures row and an empty
// other-items row; answers the (Cs, QtXm) pairs.
std::vector<std::pair<TSFRowItem*, TSFRowItem*>> CsQtUnits(TFileDataHandler& fd, int count)
{
    std::vector<std::pair<TSFRowItem*, TSFRowItem*>> units;
    TPricingProjectBuilder b(fd);
    TSFRowItem* dx = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0)
            dx = b.DxGc(QStringLiteral("单项%1").arg(i / 10));
        TSFRowItem* dw = b.Add(dx, ClassId::DwGc, {{fd.Fields().DwGc.Mc, QStringLiteral("单位%1").arg(i)}});
        units.emplace_back(b.Add(dw, ClassId::Cs), b.Add(dw, ClassId::QtXm));
    }
    return units;
}

void BM_CsQtInitDefaults1000Units(benchmark::State& state)
{
    int rows = 0;
    for (auto _ : state) {
        auto fd = CsQtProject(QStringLiteral("init"), fwkZb);
        const auto units = CsQtUnits(*fd, 1000);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [cs, qtXm] : units) {
            fd->ZjCsXmImp()->InitZjCsFl(cs);
            fd->QtXmImp()->InitDefData(qtXm);
        }
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        rows = units.back().first->Count() + units.back().second->Count();
        if (rows != 2 + 5)
            state.SkipWithError("the defaults were not made");
    }
    state.counters["units"] = 1000;
}
BENCHMARK(BM_CsQtInitDefaults1000Units)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// A source of 100 unit projects with filled measures (4 lump-sum items, a division of 5
// bills) and other items (every category with rows, 6 day-work rows).
std::unique_ptr<TFileDataHandler> CsQtSource(std::vector<std::pair<TSFRowItem*, TSFRowItem*>>& units)
{
    auto fd = CsQtProject(QStringLiteral("src"), fwkZb);
    units = CsQtUnits(*fd, 100);
    const auto& fs = fd->Fields();
    TPricingProjectBuilder b(*fd);
    for (const auto& [cs, qtXm] : units) {
        fd->ZjCsXmImp()->InitZjCsFl(cs);
        fd->QtXmImp()->InitDefData(qtXm);
        TSFRowItem* zjCs = CsQtChild(*fd, cs, ClassId::ZjCs);
        for (int k = 0; k < zjCs->Count(); ++k)
            for (int n = 0; n < 2; ++n)
                b.Add(zjCs->GetChildren(k), ClassId::ZjCsXm,
                    {{fs.ZjCsXm.Mc, QStringLiteral("措施%1").arg(n)}, {fs.ZjCsXm.JsJc, QStringLiteral("#GC.E1")},
                        {fs.ZjCsXm.Fl, 1.5}, {fs.ZjCsXm.Hj, 100.0 * (n + 1)}});
        TSFRowItem* fb = b.Fb(CsQtChild(*fd, cs, ClassId::DjCs), QStringLiteral("0117"), QStringLiteral("脚手架"));
        for (int n = 0; n < 5; ++n)
            b.Qd(fb, QStringLiteral("0117010010%1").arg(n + 1, 2, 10, QLatin1Char('0')),
                {.Mc = QStringLiteral("脚手架%1").arg(n), .Dw = QStringLiteral("m2"), .Sl = 10});
        TSFRowItem* jrgFl = fd->QtXmImp()->FindFl(qtXm, qxlJrg);
        for (int n = 0; n < 6; ++n)
            b.Set(n == 0 ? jrgFl->GetChildren(0) : fd->QtXmImp()->AddMx(jrgFl, qxlJrg, {}),
                {{fs.Jrg.Lx, 1 + n % 3}, {fs.Jrg.Mc, QStringLiteral("工种%1").arg(n)}, {fs.Jrg.Dw, QStringLiteral("工日")},
                    {fs.Jrg.Sl, 10.0}, {fs.Jrg.Dj, 150.0 + n}, {fs.Jrg.Guid, n < 3 ? QStringLiteral("{J%1}").arg(n) : QString()}});
        b.Set(fd->QtXmImp()->FindFl(qtXm, qxlZlJe)->GetChildren(0), {{fs.ZlJe.Mc, QStringLiteral("暂列")}, {fs.ZlJe.Je, 1000.0}});
    }
    return fd;
}

void CsQtCopy100Units(benchmark::State& state, TFileWorkKind targetKind)
{
    std::vector<std::pair<TSFRowItem*, TSFRowItem*>> sources;
    auto source = CsQtSource(sources);
    double growthMb = 0;
    int rows = 0;
    for (auto _ : state) {
        auto target = CsQtProject(QStringLiteral("dst"), targetKind);
        const auto units = CsQtUnits(*target, 100);
        for (const auto& [cs, qtXm] : units) {
            target->ZjCsXmImp()->InitZjCsFl(cs);
            target->QtXmImp()->InitDefData(qtXm);
        }
        const double peakBefore = pricing_bench::PeakRssMb();
        const double residentBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < units.size(); ++i) {
            target->CsImp()->CopyData(units[i].first, sources[i].first);
            target->QtXmImp()->CopyAllData(units[i].second, sources[i].second);
        }
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        growthMb = std::max({pricing_bench::PeakRssMb() - std::max(peakBefore, residentBefore),
            pricing_bench::ResidentMb() - residentBefore, 0.0});
        TSFRowItem* jrgFl = target->QtXmImp()->FindFl(units.back().second, qxlJrg);
        rows = jrgFl ? jrgFl->Count() : 0;
        if (rows == 0)
            state.SkipWithError("the day work was not copied");
    }
    state.counters["units"] = 100;
    state.counters["day_work_rows"] = rows;
    state.counters["peak_growth_mb"] = growthMb;
}

// In a bid file the unit-price and lump-sum parts go to the project's merger (its time is part
// of this figure); the other items are copied with the bid rule and the day-work merge.
void BM_CsQtBidCopy100Units(benchmark::State& state)
{
    CsQtCopy100Units(state, fwkTb);
}
BENCHMARK(BM_CsQtBidCopy100Units)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// In a tender file the measures are replaced by copies: the lump-sum items cloned, the
// divisions copied through the division object.
void BM_CsQtTenderCopy100Units(benchmark::State& state)
{
    CsQtCopy100Units(state, fwkZb);
}
BENCHMARK(BM_CsQtTenderCopy100Units)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
