// Throughput of the common rounding call.
#include "uFloatRound.h"

#include <benchmark/benchmark.h>
#include <vector>

static void BM_FloatRound2(benchmark::State& state)
{
    std::vector<double> values;
    for (int i = 0; i < 1024; ++i)
        values.push_back(i * 1.0037 + 0.005);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, 1024 & 1023 being 0. It works only while the number of values
        // is a power of two.
        benchmark::DoNotOptimize(FloatRound(2, values[i++ & 1023]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatRound2);
