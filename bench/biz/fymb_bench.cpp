// Fee templates at project size: a 60-item template with 50 rates loaded into the fee tables of
// 1,000 bills of another unit (the first bill adds a copy of the template to the unit, the others
// find it by comparison), and the reload from the library of every template of the generated
// 10,000-bill project (1 group, 2 single projects, 10 units), with the growth of the peak
// resident memory.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uFileDataHelper_Fees.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_FeeSettings.h"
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

// The generated project, priced as the recalculation benchmark prices it (a level template in
// every project row, a default template of four rated items in every unit), every template on
// the charging basis of the library's one category. The library names a unit total, unit price,
// single-project and group template of eight items each and a rate table of ten rates.
struct TReloadFixture : pricing_bench::TBenchFolder {
    TEngine Engine;
    std::unique_ptr<TFileDataHandler> Fd;
    static constexpr int kLibItems = 8;

    TReloadFixture()
    {
        const QString basis = QStringLiteral("沪2016");
        TPricingLibraryBuilder lib(Dir.filePath(QStringLiteral("qd13.lib")), jgk13Qd);
        TSFRowItem* category = lib.FybMbFl(1, 8, jgk13Qd, {}, basis, QStringLiteral("房屋建筑与装饰工程"));
        SetCategoryCodes(lib, category,
            {{"ZhdjZFyb", QStringLiteral("DWZ")}, {"ZhdjFyb", QStringLiteral("DJ")}, {"DxGcFyb", QStringLiteral("DXZ")},
                {"ZtGcFyb", QStringLiteral("ZTZ")}, {"Flb", QStringLiteral("FL")}});
        for (const char* code : {"DWZ", "DXZ", "ZTZ"})
            AddLibFeeTemplate(lib, QString::fromLatin1(code), QStringLiteral("汇总"),
                {{QStringLiteral("分部分项"), QStringLiteral("E10")}, {QStringLiteral("措施项目"), QStringLiteral("E20")},
                    {QStringLiteral("其他项目"), QStringLiteral("E30")}, {QStringLiteral("规费"), QStringLiteral("(R1+R2+R3)*F6")},
                    {QStringLiteral("社会保险费"), QStringLiteral("R1*F7")}, {QStringLiteral("住房公积金"), QStringLiteral("R1*F8")},
                    {QStringLiteral("税金"), QStringLiteral("(R1+R2+R3+R4)*F9")}, {QStringLiteral("合计"), QStringLiteral("R1+R2+R3+R4+R7")}});
        AddLibFeeTemplate(lib, QStringLiteral("DJ"), QStringLiteral("综合单价"),
            {{QStringLiteral("人工费"), QStringLiteral("E2")}, {QStringLiteral("材料费"), QStringLiteral("E3")},
                {QStringLiteral("机械费"), QStringLiteral("E4")}, {QStringLiteral("直接费"), QStringLiteral("R1+R2+R3")},
                {QStringLiteral("管理费"), QStringLiteral("R4*F1")}, {QStringLiteral("利润"), QStringLiteral("R4*F2")},
                {QStringLiteral("税金"), QStringLiteral("(R4+R5+R6)*F3")}, {QStringLiteral("合计"), QStringLiteral("R4+R5+R6+R7")}});
        AddLibRateTable(lib, QStringLiteral("FL"),
            {{QStringLiteral("F1"), 8}, {QStringLiteral("F2"), 5}, {QStringLiteral("F3"), 9}, {QStringLiteral("F4"), 1},
                {QStringLiteral("F5"), 2}, {QStringLiteral("F6"), 3}, {QStringLiteral("F7"), 2.5},
                {QStringLiteral("F8"), 0.5}, {QStringLiteral("F9"), 9}, {QStringLiteral("F10"), 1.5}});
        Host->SetLibrary(jgk13Qd, lib.Finish());

        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("project.kys")), Host);
        SetPricingGroup(*Fd, {});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        pricing_bench::MakeGeneratedProjectCalculable(*Fd);
        const file_schema::TFields& f = Fd->Fields();
        TPricingProjectBuilder b(*Fd);
        b.Group({{f.QtGc.JsFs, 1}}); // the category's tax method
        ForEachProjectRow([&](TSFRowItem* gc) {
            TSFRowItem* list = gc->QueryAggObjByName(QStringLiteral("FyMb"));
            for (int i = 0; list && i < list->Count(); ++i)
                b.Set(list->GetChildren(i), {{f.FyMbb.Wh, basis}});
        });
    }
    template <typename F>
    void ForEachProjectRow(F&& visit)
    {
        TSFRowItem* qtGc = Fd->QtGc();
        visit(qtGc);
        for (int i = 0; i < qtGc->Count(); ++i) {
            TSFRowItem* dx = qtGc->GetChildren(i);
            if (TdmlFileData::RowToFileType(dx) != fotDxGc)
                continue;
            visit(dx);
            for (int j = 0; j < dx->Count(); ++j)
                if (TdmlFileData::RowToFileType(dx->GetChildren(j)) == fotDwGc)
                    visit(dx->GetChildren(j));
        }
    }
    // Empty when every project row's templates of scope "-" (and "default" for units) hold the
    // library's items with the library's rates; else what is missing.
    std::string NotReloaded()
    {
        const file_schema::TFields& f = Fd->Fields();
        QString missing;
        int rows = 0;
        ForEachProjectRow([&](TSFRowItem* gc) {
            ++rows;
            TSFRowItem* list = gc->QueryAggObjByName(QStringLiteral("FyMb"));
            int found = 0;
            for (int i = 0; list && i < list->Count(); ++i) {
                TSFRowItem* tpl = list->GetChildren(i);
                const QString scope = tpl->GetPropAsString(f.FyMbb.SyFw);
                if (scope != QStringLiteral("-") && scope != QStringLiteral("default"))
                    continue;
                ++found;
                // The rates each template's items use, at the library's values.
                const QString rate = scope == QStringLiteral("-") ? QStringLiteral("F7=2.5") : QStringLiteral("F2=5");
                if (tpl->Count() != kLibItems || !tpl->GetPropAsString(f.FyMbb.FlList).contains(rate))
                    missing += QStringLiteral("%1 %2: %3 items, rates %4; ")
                                  .arg(gc->GetPropAsString(gc->GetFieldByName(QStringLiteral("Mc"))), scope)
                                  .arg(tpl->Count())
                                  .arg(tpl->GetPropAsString(f.FyMbb.FlList));
            }
            if (found < (TdmlFileData::RowToFileType(gc) == fotDwGc ? 2 : 1))
                missing += QStringLiteral("%1: %2 templates; ").arg(gc->GetPropAsString(gc->GetFieldByName(QStringLiteral("Mc")))).arg(found);
        });
        if (missing.isEmpty() && rows != 13)
            missing = QStringLiteral("%1 project rows").arg(rows);
        return missing.toStdString();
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
        if (const std::string missing = fixture.NotReloaded(); !missing.empty()) {
            state.SkipWithError(("not reloaded from the library: " + missing).c_str());
            break;
        }
    }
}
BENCHMARK(BM_ReloadAllGcFyMb)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
