// The script engine's cached evaluation of a formula with two named values, beside the field
// calculation evaluator on the same arithmetic: their ratio is the price of the richer language.
#include "uSCalcExpr.h"
#include "uScriptExpr.h"

#include <benchmark/benchmark.h>

static void BM_ScriptCachedFormula(benchmark::State& state)
{
    TScriptContext script;
    script.SetGetValueHook([](const QString& name, TSVariant& value) {
        value = TSVariant(name.size() == 1 && name[0] == u'A' ? 2.5 : 4.0);
        return true;
    });
    const QString formula = QStringLiteral("A*B+1");
    for (auto _ : state)
        benchmark::DoNotOptimize(script.Calc(formula));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptCachedFormula);

static void BM_CalcExprSameFormula(benchmark::State& state)
{
    TCalcExprExtParam ext;
    ext.OnGetValue = [](TGetValueParam& p) { return p.Expr == u"A" ? 2.5 : 4.0; };
    TCalcExprParam param {QStringLiteral("A*B+1"), false, &ext, nullptr};
    for (auto _ : state)
        benchmark::DoNotOptimize(EvaluateExpression(param));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcExprSameFormula);
