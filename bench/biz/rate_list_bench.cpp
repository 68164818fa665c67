// A fee template's rates read from and written back to their comma text: SetValues, then
// ValueList, of a text of 50 rates.
#include "ubizRateList.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

void BM_RateList_RoundTrip50(benchmark::State& state)
{
    QStringList elements;
    for (int i = 1; i <= 50; ++i)
        elements << QStringLiteral("F%1=%2").arg(i).arg(i * 1.37 + 0.125, 0, 'g', 15);
    const QString text = elements.join(u',');
    TRateList list;
    for (auto _ : state) {
        list.SetValues(text);
        QString written = list.ValueList();
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RateList_RoundTrip50)->Unit(benchmark::kMicrosecond);

} // namespace
