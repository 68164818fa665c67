// Compiling many distinct expressions, as a document with thousands of cell formulas does
// when it is first evaluated.
#include "uRptFuncExt.h"
#include "uScriptExpr.h"

#include <benchmark/benchmark.h>

static void BM_ScriptCompileTenThousand(benchmark::State& state)
{
    TScriptContext script;
    TRptFuncExt::Reg(script);
    QStringList texts;
    for (int i = 0; i < 10000; ++i) {
        texts.append(QStringLiteral("IIF(Qty%1 > %2, FRound(Qty%1*Price%1*1.05, 2), Add(A%1, '%2'))")
                         .arg(i % 97)
                         .arg(i));
    }
    for (auto _ : state) {
        for (const QString& text : texts)
            benchmark::DoNotOptimize(script.Compile(text));
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_ScriptCompileTenThousand)->Unit(benchmark::kMillisecond);
