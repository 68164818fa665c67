// The calculation engine: fee expressions evaluated through a calculator against the bare
// evaluator on the same texts with a trivial name callback (ratio per repetition), quantity
// expressions of plain numbers and of items, and the diagnostic list under repeated failing
// recalculations (entries and memory).
#include "pricing_bench_helpers.h"
#include "uBizExpr.h"
#include "uCalcRegistry.h"
#include "uCalcRowValues.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSCalcExpr.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

// Elements 1 to 10 of the destination and rate F<n> = n / 100.
class TBenchFeeCalc final : public TCalcBase {
public:
    double Element(int n, TSFRowItem* row) override { return n <= 10 ? n * 1.5 : TCalcBase::Element(n, row); }
    double GetFlValue(TSFRowItem*, int n) override { return n / 100.0; }
};

// A new project with the engine installed: a unit project keyed "#GC" (what a fee row's
// "#GC." prefix names), a bill with a norm and a resource, and the bill's fee table of
// `fyhCount` rows.
struct TCalcBenchProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    TSFRowItem* Dw = nullptr;
    TSFRowItem* Qd = nullptr;
    TSFRowItem* De = nullptr;
    TSFRowItem* FxGlj = nullptr;
    TSFRowItem* Fyb = nullptr;
    std::vector<TSFRowItem*> Fyh;

    explicit TCalcBenchProject(int fyhCount)
    {
        InstallCalcEngine();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("bench.kys")), Host);
        const file_schema::TFields& f = Fd->Fields();
        TPricingProjectBuilder b(*Fd);
        Dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        b.Set(Dw, {{f.DwGc.Key, QStringLiteral("#GC")}});
        Qd = b.Qd(b.Fb(Dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 3});
        De = b.De(Qd, QStringLiteral("01-1-1"));
        FxGlj = b.FxGlj(De, QStringLiteral("C1"));
        f.Qd.Dwl->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(100); };
        f.De.Gcl->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(2.5); };
        f.De.Dwl->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(100); };
        Fyb = b.Fyb(Qd);
        for (int i = 0; i < fyhCount; ++i)
            Fyh.push_back(b.Set(b.Fyh(Fyb, QString::number(i + 1)), {{f.Fyh.Jsz, 100.0 + i}}));
        Fd->BuildAssFyh(Fyb);
    }
    ~TCalcBenchProject()
    {
        Fd.reset();
        ReleaseCalcEngine();
    }
};

// Ten fee expressions of 5 to 15 identifiers: plain and "#GC."-prefixed elements, R<n>, F<n>.
const QStringList& FeeExpressions()
{
    static const QStringList texts {
        QStringLiteral("E1+E2+E3+F1+R1"),
        QStringLiteral("(E1+E2)*F2+R1+R2+R3"),
        QStringLiteral("#GC.E1+E2*F3+R4-R2+E5"),
        QStringLiteral("E1*F1+E2*F2+E3*F3+R1+R2"),
        QStringLiteral("(R1+R2+R3+R4)*F5+E6+E7+#GC.E2"),
        QStringLiteral("E1+E2+E3+E4+E5+E6+E7+E8+E9+E10"),
        QStringLiteral("(#GC.E1+#GC.E2+#GC.E3)*F4+R5+R6+E1"),
        QStringLiteral("R1+R2+R3+R4+R5+R6+R7+R8+F1*E1+F2*E2"),
        QStringLiteral("(E1+E2+E3)*F1+(E4+E5+E6)*F2+(R1+R2+R3)*F3+#GC.E4"),
        QStringLiteral("E1*F1+E2*F2+E3*F3+E4*F4+E5*F5+R1+R2+R3+R4+R5+R6+R7"),
    };
    return texts;
}

constexpr int FeeEvaluationsPerText = 100000;

void BM_FeeExpressions(benchmark::State& state)
{
    TCalcBenchProject project(10);
    TBenchFeeCalc calc;
    // Prefixed elements read the unit project through its own calculator.
    project.Fd->Class(ClassId::DwGc)->Calcor = std::shared_ptr<ISFCalcor>(&calc, [](ISFCalcor*) {});
    calc.OnBeginCalc(ctcDefault, 0, project.Qd);
    TSFRowItem* row = project.Fyh.back(); // row 10: R1 to R9 precede it
    TCalcExprExtParam peerExt;
    peerExt.OnGetValue = [](TGetValueParam& p) { return p.Expr.size() == 2 ? 2.5 : 1.0; };
    double oursSeconds = 0;
    double peerSeconds = 0;
    double sum = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const QString& text : FeeExpressions())
            for (int i = 0; i < FeeEvaluationsPerText; ++i) {
                double value = 0;
                if (!calc.EvalFyExpr(row, text, 10, value))
                    state.SkipWithError("a benchmark expression is invalid");
                sum += value;
            }
        oursSeconds = pricing_bench::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (const QString& text : FeeExpressions())
            for (int i = 0; i < FeeEvaluationsPerText; ++i) {
                TCalcExprParam param {text, false, &peerExt, nullptr};
                sum += EvaluateExpression(param);
            }
        peerSeconds = pricing_bench::SecondsSince(start);
        state.SetIterationTime(oursSeconds);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ours_s"] = oursSeconds;
    state.counters["peer_s"] = peerSeconds;
    state.counters["ratio"] = oursSeconds / peerSeconds;
}
BENCHMARK(BM_FeeExpressions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QuantityPlainNumbers(benchmark::State& state)
{
    TCalcBenchProject project(0);
    ISFExpr& expr = *project.Fd->DeSlExpr();
    const QString texts[] = {QStringLiteral("12.5"), QStringLiteral("3"), QStringLiteral("0.125"),
        QStringLiteral("12。5"), QStringLiteral("-7.25")};
    double seconds = 0;
    double sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000000; ++i) {
            double value = 0;
            expr.Calc(project.De, texts[i % 5], value, false);
            sum += value;
        }
        seconds = pricing_bench::SecondsSince(start);
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["total_s"] = seconds;
}
BENCHMARK(BM_QuantityPlainNumbers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// "q*2+d/10" on a resource under a norm under a bill (its "q" is refused there: the failure path
// with its diagnostic entry), and the valid "d*2+d/10" on the same row.
void BM_QuantityItems(benchmark::State& state)
{
    TCalcBenchProject project(0);
    ISFExpr& expr = *project.Fd->DeSlExpr();
    const QString text = state.range(0) == 0 ? QStringLiteral("q*2+d/10") : QStringLiteral("d*2+d/10");
    double seconds = 0;
    double sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100000; ++i) {
            double value = 0;
            expr.Calc(project.FxGlj, text, value, false);
            sum += value;
        }
        seconds = pricing_bench::SecondsSince(start);
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["total_s"] = seconds;
    state.counters["entries"] = project.Fd->CalcDiagnostics().Count();
}
BENCHMARK(BM_QuantityItems)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ten recalculations of 10,000 fee rows whose expression fails: one entry per row and item.
void BM_FailingRecalculations(benchmark::State& state)
{
    TCalcBenchProject project(10000);
    TBenchFeeCalc calc;
    calc.OnBeginCalc(ctcDefault, 0, project.Qd);
    const double rssBefore = pricing_bench::PeakRssMb();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < 10; ++pass)
            for (size_t i = 0; i < project.Fyh.size(); ++i) {
                double value = 0;
                calc.EvalFyExpr(project.Fyh[i], QStringLiteral("E1+x"), int(i) + 1, value);
            }
        seconds = pricing_bench::SecondsSince(start);
        state.SetIterationTime(seconds);
    }
    state.counters["total_s"] = seconds;
    state.counters["entries"] = project.Fd->CalcDiagnostics().Count();
    state.counters["dropped"] = double(project.Fd->CalcDiagnostics().Dropped());
    state.counters["peak_rss_growth_mb"] = pricing_bench::PeakRssMb() - rssBefore;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_FailingRecalculations)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
