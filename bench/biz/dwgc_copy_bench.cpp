// Copying a unit project of 5,000 bills (50 divisions of 100 bills, two norms with a resource
// line each per bill, a fee table on every bill bound to one of the unit's templates) from one
// open project into another (bound 5 s, peak memory growth bound 300 MB). The copy runs once
// per repetition into a fresh target; min and median of 5 repetitions, memory growth of each
// repetition's copy.
#include "pricing_bench_helpers.h"
#include "uDwGcDataImp.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Templates.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

// The host gives the project templates a new unit project is made from.
pricing_bench::TBenchFolder& DwGcCopyFolder()
{
    static pricing_bench::TBenchFolder folder;
    // The templates are set on the first call only. Projects take their host through this
    // function, so none is created before the host has them.
    if (!folder.Host->Templates)
        folder.Host->Templates = std::make_shared<TBuilderGcTemplates>();
    return folder;
}

std::unique_ptr<TFileDataHandler> DwGcCopyProject(const QString& name)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = DwGcCopyFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = DwGcCopyFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    return fd;
}

// Counts the bills below the row at any depth, not the row itself. Classes are compared by
// pointer, so fd must be the project that the row belongs to.
int CountBills(TFileDataHandler& fd, TSFRowItem* row)
{
    int n = 0;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* c = row->GetChildren(i);
        n += (c->SFClassDef() == fd.Class(file_schema::ClassId::Qd) ? 1 : 0) + CountBills(fd, c);
    }
    return n;
}

void BM_DwGcCopyUnit5000Bills(benchmark::State& state)
{
    auto source = DwGcCopyProject(QStringLiteral("src"));
    TSFRowItem* unit = nullptr;
    {
        TPricingProjectBuilder b(*source);
        const auto& fs = b.F();
        unit = b.DwGc(
            b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1, .QdKind = 1, .JfMs = 2});
        TSFRowItem* own = b.Set(b.FyMbb(unit, QStringLiteral("1"), QStringLiteral("本工程")),
            {{fs.FyMbb.SyFw, QStringLiteral("-")}});
        TSFRowItem* other = b.FyMbb(unit, QStringLiteral("2"), QStringLiteral("安装"));
        // Both templates get the same two fee rows; they differ in name and in the SyFw value set
        // on the first.
        for (TSFRowItem* mb : {own, other}) {
            b.FyXm(mb, QStringLiteral("直接费"), QStringLiteral("E1"));
            b.FyXm(mb, QStringLiteral("管理费"), QStringLiteral("E1*F1"));
        }
        for (int d = 0; d < 50; ++d) {
            TSFRowItem* fb = b.Fb(unit, QStringLiteral("01%1").arg(d + 1, 2, 10, QLatin1Char('0')),
                QStringLiteral("分部%1").arg(d));
            for (int i = 0; i < 100; ++i) {
                // The code is twelve digits: d = 3 and i = 4 give "0101", "03" and "000005". The
                // division part counts from 0 here, while the division's own code above counts
                // from 1.
                TSFRowItem* qd = b.Qd(fb,
                    QStringLiteral("0101%1%2")
                        .arg(d, 2, 10, QLatin1Char('0'))
                        .arg(i + 1, 6, 10, QLatin1Char('0')),
                    {.Mc = QStringLiteral("清单%1-%2").arg(d).arg(i), .Dw = QStringLiteral("m3"), .Sl = 10});
                // Even bills are bound to one template and odd bills to the other, 2,500 each, by
                // the template's key. The copied unit thus holds bindings to two different
                // templates, not just one.
                b.Set(b.Fyb(qd), {{fs.Fyb.MbKey, (i % 2 ? other : own)->GetKey()}});
                // Over all bills this makes 10,000 norms and 10,000 resource lines to copy along
                // with the 5,000 bills.
                for (int j = 0; j < 2; ++j) {
                    TSFRowItem* de
                        = b.De(qd, QStringLiteral("1-%1").arg(j + 1), {.Kind = 1, .Sl = double(1 + j)});
                    b.FxGlj(de, QStringLiteral("R%1").arg(j + 1, 3, 10, QLatin1Char('0')),
                        {.Kind = 1, .Hl = 1.5});
                }
            }
        }
    }
    int bills = 0;
    double growthMb = 0;
    for (auto _ : state) {
        // A new target for each iteration keeps earlier copies from adding to the work or the
        // memory. The source is built once, before the loop, and must stay open because the copy
        // reads from it.
        auto target = DwGcCopyProject(QStringLiteral("dst"));
        TSFRowItem* dx = nullptr;
        {
            TPricingProjectBuilder b(*target);
            dx = b.DxGc(QStringLiteral("目标"));
        }
        const double peakBefore = pricing_bench::PeakRssMb();
        const double residentBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        TSFRowItem* copy = target->DwGcImp()->CopyAt(dx, unit, -1);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        // The peak rises only once the copy passes the earlier peak, often set by building the
        // source, so resident growth is considered too. With a peak going from 400 to 420 MB and
        // resident memory from 250 to 380 MB, the result is 130. The 0.0 keeps a shrinking process
        // from reporting negative growth.
        growthMb = std::max({pricing_bench::PeakRssMb() - std::max(peakBefore, residentBefore),
            pricing_bench::ResidentMb() - residentBefore, 0.0});
        // Counted after the time and memory readings, so the walk affects neither. A null copy
        // counts as 0 bills and so fails the check below, which runs in each iteration.
        bills = copy ? CountBills(*target, copy) : 0;
        if (bills != 5000)
            state.SkipWithError(("the unit project was not copied whole: " + std::to_string(bills) + " bills").c_str());
    }
    state.counters["bills"] = bills;
    state.counters["peak_growth_mb"] = growthMb;
}
BENCHMARK(BM_DwGcCopyUnit5000Bills)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
