// Fee templates at project size: a 60-item template with 50 rates loaded into the fee tables of
// 1,000 bills of another unit (the first bill adds a copy of the template to the unit, the others
// find it by comparison), and the reload of every template of the generated 10,000-bill project
// (1 group, 5 single projects, 20 units, each unit with a 4-item default template), with the
// growth of the peak resident memory.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uFileDataHelper_Fees.h"
#include "uPricingProjectBuilder_FeeTemplates.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectGenerator.h"

#include <benchmark/benchmark.h>

namespace {

struct TEngine {
    TEngine()
    {
        InstallCalcEngine();
        InstallBizDataImps();
    }
    ~TEngine()
    {
        ReleaseBizDataImps();
        ReleaseCalcEngine();
    }
};

// A unit with the 60-item, 50-rate template and a second unit with 1,000 bills.
struct TLoadFixture : pricing_bench::TBenchFolder {
    TEngine Engine;
    std::unique_ptr<TFileDataHandler> Fd;
    TSFRowItem* Source = nullptr;
    std::vector<TSFRowItem*> Bills;

    explicit TLoadFixture(int round)
    {
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("load%1.kys").arg(round)), Host);
        SetPricingGroup(*Fd, {});
        TPricingProjectBuilder b(*Fd);
        TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
        TSFRowItem* from = b.DwGc(dx, QStringLiteral("来源"));
        TSFRowItem* to = b.DwGc(dx, QStringLiteral("目标"));
        AddClassedTemplate(b, to, QStringLiteral("土建"), QStringLiteral("default"), QStringLiteral("F1=1"));
        QStringList rates;
        for (int n = 1; n <= 50; ++n)
            rates << QStringLiteral("F%1=%2").arg(n).arg(n % 7 + 0.5);
        Source = AddClassedTemplate(b, from, QStringLiteral("安装"), {}, rates.join(u',').left(256));
        for (int i = 0; i < 60; ++i) {
            const QString bds = i == 0 ? QStringLiteral("E1") : QStringLiteral("R%1*F%2").arg(i).arg(i % 50 + 1);
            b.FyXm(Source, QStringLiteral("费用%1").arg(i), bds);
        }
        Fd->FyMbbImp()->FillFlb(Source);
        TSFRowItem* fb = b.Fb(to, QStringLiteral("01"));
        for (int i = 0; i < 1000; ++i)
            Bills.push_back(b.Qd(fb, QStringLiteral("0101010%1").arg(i + 1, 5, 10, QChar(u'0'))));
    }
};

void BM_FyMbLoadIntoFeeTables(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        TLoadFixture fixture(round++);
        IFyMbbDataImp& imp = *fixture.Fd->FyMbbImp();
        const auto start = std::chrono::steady_clock::now();
        for (TSFRowItem* bill : fixture.Bills)
            imp.CopyFyMbData(bill, fixture.Source);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        benchmark::DoNotOptimize(GetFybOfRowEx(*fixture.Fd, fixture.Bills.back(), false));
    }
}
BENCHMARK(BM_FyMbLoadIntoFeeTables)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);

// The generated project with a default template of four rated items in every unit.
struct TReloadFixture : pricing_bench::TBenchFolder {
    TEngine Engine;
    std::unique_ptr<TFileDataHandler> Fd;

    TReloadFixture()
    {
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("project.kys")), Host);
        SetPricingGroup(*Fd, {});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        TPricingProjectBuilder b(*Fd);
        for (int i = 0; i < Fd->QtGc()->Count(); ++i) {
            TSFRowItem* dx = Fd->QtGc()->GetChildren(i);
            if (TdmlFileData::RowToFileType(dx) != fotDxGc)
                continue;
            for (int j = 0; j < dx->Count(); ++j) {
                TSFRowItem* dw = dx->GetChildren(j);
                if (TdmlFileData::RowToFileType(dw) != fotDwGc)
                    continue;
                TSFRowItem* mb = AddClassedTemplate(b, dw, QStringLiteral("土建"), QStringLiteral("default"),
                    QStringLiteral("F1=10,F2=9"));
                for (const char* bds : {"E1", "R1*F1", "(R1+R2)*F2", "R1+R2+R3"})
                    b.FyXm(mb, QString::fromLatin1(bds), QString::fromLatin1(bds));
            }
        }
    }
};

void BM_ReloadAllGcFyMb(benchmark::State& state)
{
    static TReloadFixture fixture;
    for (auto _ : state) {
        const double peakBefore = pricing_bench::PeakRssMb();
        const auto start = std::chrono::steady_clock::now();
        fixture.Fd->FileDataImp()->ReloadAllGcFyMb();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        state.counters["peak_growth_mb"] = pricing_bench::PeakRssMb() - peakBefore;
    }
}
BENCHMARK(BM_ReloadAllGcFyMb)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
