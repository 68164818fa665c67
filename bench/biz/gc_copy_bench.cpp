// Copying a single project whose unit project holds 5,000 bills, each with two norms and a fee
// table, together with the fee templates, from one open project into another (bound 5 s, peak
// memory growth bound 300 MB). The copy runs once per repetition into a fresh target; the
// memory growth of each repetition's copy is reported.
#include "pricing_bench_helpers.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Templates.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

// The host gives the project templates a new unit project is made from.
pricing_bench::TBenchFolder& GcCopyFolder()
{
    // One folder and host serve every project here; the null test installs the templates on the
    // first call and leaves them in place afterwards.
    static pricing_bench::TBenchFolder folder;
    if (!folder.Host->Templates)
        folder.Host->Templates = std::make_shared<TBuilderGcTemplates>();
    return folder;
}

// The counter is shared by all names, so the source and each target get different file names in
// the one folder, such as src1.kys and then dst2.kys.
std::unique_ptr<TFileDataHandler> GcCopyProject(const QString& name)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = GcCopyFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = GcCopyFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    return fd;
}

// Counts the rows below the given one, not the row itself: a leaf gives 0 and a row with two leaf
// children gives 2.
int CountRows(TSFRowItem* row)
{
    int n = 0;
    for (int i = 0; i < row->Count(); ++i)
        n += 1 + CountRows(row->GetChildren(i));
    return n;
}

void BM_GcCopySingleProject5000Bills(benchmark::State& state)
{
    auto source = GcCopyProject(QStringLiteral("src"));
    TSFRowItem* dx = nullptr;
    TSFRowItem* dw = nullptr;
    {
        TPricingProjectBuilder b(*source);
        dx = b.DxGc(QStringLiteral("办公楼"));
        dw = b.DwGc(dx, QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
        for (TSFRowItem* gc : {dx, dw}) {
            TSFRowItem* tpl = b.FyMbb(gc, QStringLiteral("M1"), QStringLiteral("建筑"));
            b.FyXm(tpl, QStringLiteral("直接费"), QStringLiteral("E1"));
            b.FyXm(tpl, QStringLiteral("管理费"), QStringLiteral("E1*F1"));
        }
        for (int f = 0; f < 10; ++f) {
            // Numbers are zero-padded to a fixed width: the first division gets code 0101 and its
            // first bill 0101010001, the tenth division 0110.
            TSFRowItem* fb = b.Fb(dw, QStringLiteral("01%1").arg(f + 1, 2, 10, QLatin1Char('0')),
                QStringLiteral("分部%1").arg(f + 1));
            for (int i = 0; i < 500; ++i) {
                TSFRowItem* qd = b.Qd(fb, QStringLiteral("0101%1%2").arg(f + 1, 2, 10, QLatin1Char('0')).arg(i + 1, 4, 10, QLatin1Char('0')),
                    {.Mc = QStringLiteral("清单%1").arg(i), .Dw = QStringLiteral("m3"), .Sl = 10});
                b.De(qd, QStringLiteral("1-1"), {.Kind = 1, .Sl = 1});
                b.De(qd, QStringLiteral("1-2"), {.Kind = 1, .Sl = 2});
                TSFRowItem* fyb = b.Fyb(qd);
                b.Fyh(fyb, QStringLiteral("A"), QStringLiteral("直接费"), QStringLiteral("E1"));
                b.Fyh(fyb, QStringLiteral("B"), QStringLiteral("管理费"), QStringLiteral("A*0.1"));
            }
        }
    }
    // Taken from the finished source tree, so rows the builder adds on its own are counted too.
    const int expected = CountRows(dx);
    int copied = 0;
    double growthMb = 0;
    for (auto _ : state) {
        // The target is created before the clock starts and lives for one iteration, so each copy
        // meets a project without earlier copies.
        auto target = GcCopyProject(QStringLiteral("dst"));
        const double peakBefore = pricing_bench::PeakRssMb();
        const double residentBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        TSFRowItem* copy = target->DxGcImp()->CopyAt(dx, -1, false);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        // The peak is a high-water mark that building the source may already have raised, so it
        // can miss the copy's growth. With a peak of 900 MB before and after, and resident memory
        // going from 600 to 750, the first term is 0 and the second reports 150. The 0.0 keeps a
        // shrinking process from giving a negative figure.
        growthMb = std::max({pricing_bench::PeakRssMb() - std::max(peakBefore, residentBefore),
            pricing_bench::ResidentMb() - residentBefore, 0.0});
        // Counted after the time is recorded, so the tree walk is not charged to the copy; a null
        // result counts as 0.
        copied = copy ? CountRows(copy) : 0;
        if (!copy || copied < expected)
            state.SkipWithError("the single project was not copied whole");
    }
    // Both counters hold the values of the last iteration.
    state.counters["rows"] = copied;
    state.counters["peak_growth_mb"] = growthMb;
}
BENCHMARK(BM_GcCopySingleProject5000Bills)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
