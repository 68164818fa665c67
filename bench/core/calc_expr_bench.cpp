// Evaluations per second of a field formula with a trivial name callback.
#include "uSCalcExpr.h"

#include <benchmark/benchmark.h>

// Times EvaluateExpression on two formulas whose names are resolved by an OnGetValue callback, the
// second also asking for two result strings. The parameters point to the callback holder and the
// strings, so these must outlive the call.
static void BM_EvaluateFormula(benchmark::State& state)
{
    TCalcExprExtParam ext;
    // A1 and B2 each have two characters and give 2.5, so the formula comes to 2.5 * 2.5 + 3 =
    // 9.25.
    ext.OnGetValue = [](TGetValueParam& p) { return p.Expr.size() == 2 ? 2.5 : 0.0; };
    TCalcExprParam param {QStringLiteral("A1*B2+3"), false, &ext, nullptr};
    for (auto _ : state)
        benchmark::DoNotOptimize(EvaluateExpression(param));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateFormula);

static void BM_EvaluateWithDisplayForm(benchmark::State& state)
{
    TCalcExprExtParam ext;
    ext.OnGetValue = [](TGetValueParam& p) {
        *p.RetExprP = QStringLiteral("1.5");
        return 1.5;
    };
    for (auto _ : state) {
        // New strings each round, so no text is carried over; making them is timed too.
        QString used;
        QString display;
        TCalcExprRetParam ret {&used, &display};
        TCalcExprParam param {QStringLiteral("{quantity}Qty*RNDEX(Price*1.05,2)"), false, &ext, &ret};
        benchmark::DoNotOptimize(EvaluateExpression(param));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateWithDisplayForm);
