// The fee-table business object: 50 rates applied to a nested template of 200 items (every item
// re-derived), and relinking a freshly cloned unit project of 100 divisions and 500 bills.
#include "pricing_bench_helpers.h"
#include "uCalcRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_FeeSettings.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingTestHost.h"
#include "ubizFyb.h"

#include <benchmark/benchmark.h>


namespace {

struct TFybSettingsBenchProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    std::unique_ptr<TPricingProjectBuilder> B;
    TSFRowItem* Dx = nullptr;
    TSFRowItem* Dw = nullptr;

    TFybSettingsBenchProject()
    {
        InstallCalcEngine();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("bench.kys")), Host);
        B = std::make_unique<TPricingProjectBuilder>(*Fd);
        Dx = B->DxGc(QStringLiteral("单项"));
        Dw = B->DwGc(Dx, QStringLiteral("土建"), {.JfMs = 2});
    }
    ~TFybSettingsBenchProject()
    {
        // The builder was made on *Fd, so it goes first, then the handler, and the engine is
        // released last.
        B.reset();
        Fd.reset();
        ReleaseCalcEngine();
    }
};

// 50 top-level items, each with three children; the top items use the rates F1 .. F50.
void BM_FybLoadRates(benchmark::State& state)
{
    TFybSettingsBenchProject p;
    TPricingProjectBuilder& b = *p.B;
    TSFRowItem* mb = AddFeeTemplate(b, p.Dw, QStringLiteral("1"), QStringLiteral("建筑工程"), QStringLiteral("default"));
    for (int i = 0; i < 50; ++i) {
        TSFRowItem* top = b.FyXm(mb, QStringLiteral("费用%1").arg(i), QStringLiteral("E1*F%1").arg(i + 1));
        // The children of each top item use R1+E2, R2+E2 and R3+E2, so they name no rate
        // themselves.
        for (int k = 0; k < 3; ++k)
            b.FyXm(top, QStringLiteral("子项%1.%2").arg(i).arg(k), QStringLiteral("R%1+E2").arg(k + 1));
    }
    // Two lists with the same 50 names but different values: F1 is 1 or 2 and F50 is 25.5 or
    // 14.25. Only F5 is 3 in both.
    TRateList rates[2];
    for (int i = 0; i < 50; ++i) {
        rates[0].Add(QStringLiteral("F%1").arg(i + 1), 1 + i * 0.5);
        rates[1].Add(QStringLiteral("F%1").arg(i + 1), 2 + i * 0.25);
    }
    TbizFyb biz(p.Fd.get());
    int n = 0;
    // Alternating the lists gives each pass new values to apply; with a single list, passes after
    // the first would bring in the rates already set.
    for (auto _ : state)
        biz.LoadRates(mb, &rates[n++ % 2]);
}
BENCHMARK(BM_FybLoadRates)->Unit(benchmark::kMillisecond);

// 20 top-level divisions with 4 child divisions each (100 divisions), 5 bills under every
// division (500 bills); four templates, two of them scoped to every fifth division.
void BM_FybRelinkGcMb(benchmark::State& state)
{
    TFybSettingsBenchProject p;
    TPricingProjectBuilder& b = *p.B;
    TSFRowItem* project = AddFeeTemplate(b, p.Dw, QStringLiteral("1"), {}, QStringLiteral("-"));
    TSFRowItem* def = AddFeeTemplate(b, p.Dw, QStringLiteral("2"), {}, QStringLiteral("default"));
    // These two start with an empty scope, which is filled in below once the divisions they cover
    // exist and have ids.
    TSFRowItem* scoped[2] = {AddFeeTemplate(b, p.Dw, QStringLiteral("3"), {}, {}),
        AddFeeTemplate(b, p.Dw, QStringLiteral("4"), {}, {})};
    UseFeeTemplate(b, p.Dw, project);
    for (int i = 0; i < 20; ++i) {
        TSFRowItem* top = b.Fb(p.Dw, QStringLiteral("%1").arg(i + 1), QStringLiteral("分部%1").arg(i));
        // Tops 0 and 10 take scoped[0], tops 5 and 15 take scoped[1], and the other sixteen take
        // the default template.
        TSFRowItem* mb = i % 5 == 0 ? scoped[(i / 5) % 2] : def;
        UseFeeTemplate(b, top, mb);
        for (int k = 0; k < 5; ++k) {
            // Round k = 0 reuses the top division, so it gets five bills of its own next to its
            // four child divisions: 20 * 5 = 100 divisions in all.
            TSFRowItem* fb = k == 0 ? top : b.Fb(top, QStringLiteral("%1.%2").arg(i + 1).arg(k));
            UseFeeTemplate(b, fb, mb);
            for (int q = 0; q < 5; ++q)
                UseFeeTemplate(b, b.Qd(fb, QStringLiteral("0101%1%2%3").arg(i, 2, 10, QChar(u'0')).arg(k).arg(q)), mb);
        }
    }
    for (int i = 0; i < 2; ++i) {
        QStringList ids;
        for (TSFRowItem* fb : TbizFyb(p.Fd.get()).DivisionsOf(p.Dw, scoped[i]))
            ids << QString::number(fb->GetId());
        // The scope is stored as division ids joined by commas. These ids belong to the source
        // unit, so a clone cannot simply keep them.
        b.Set(scoped[i], {{p.Fd->Fields().FyMbb.SyFw, ids.join(u',')}});
    }
    // Once untimed: the clone's last bill must end up on the clone's own template.
    {
        TSFRowItem* clone = CloneUnitProject(b, p.Dx, p.Dw);
        TbizFyb::RelinkGcMb(clone, p.Dw);
        TSFRowItem* lastTop = b.FbFx(clone)->GetChildren(b.FbFx(clone)->Count() - 1);
        TSFRowItem* lastFb = lastTop->GetChildren(lastTop->Count() - 1);
        TSFRowItem* lastQd = lastFb->GetChildren(lastFb->Count() - 1);
        const QString key = b.Fyb(lastQd)->GetPropAsString(p.Fd->Fields().Fyb.MbKey);
        // The bill's fee table refers to its template by key. Two parents above the template is
        // its unit, so a key still pointing into the source unit would lead to p.Dw and fail the
        // check.
        TSFRowItem* mb = p.Fd->sdFile().FindObject(key, true);
        if (!mb || mb->SFParent()->SFParent() != clone)
            state.SkipWithError("the clone was not relinked");
        // Removes the trial clone, so the timed loop starts with only the source unit under the
        // single project.
        p.Dx->DeleteItem(clone->Index());
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration needs a new clone, because one that was already relinked would no longer
        // show the full work. Cloning and deleting stay outside the timing, and deleting also
        // keeps the project from growing with the iteration count.
        TSFRowItem* clone = CloneUnitProject(b, p.Dx, p.Dw);
        state.ResumeTiming();
        TbizFyb::RelinkGcMb(clone, p.Dw);
        state.PauseTiming();
        p.Dx->DeleteItem(clone->Index());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FybRelinkGcMb)->Unit(benchmark::kMillisecond);

} // namespace
