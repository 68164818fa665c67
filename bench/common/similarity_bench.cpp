// Speed of the similarity score on typical Chinese names and of the best-match search over a
// large candidate list (targets: 200,000 scores a second; 10,000 candidates under 50 ms).
#include "uListHelpers.h"
#include "uTextSimilarity.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Texts are drawn from this one QChar at a time. 土 stands here twice, so it comes up twice as
// often as the others.
const QString kWords
    = QStringLiteral("土方开挖回填混凝土钢筋模板砌筑抹灰防水保温涂料管道阀门电缆桥架基础垫层");

QString randomChinese(std::mt19937& rng, int length)
{
    // Both ends of the range are inclusive, so the last index is the size less one; the size
    // itself would index past the end.
    std::uniform_int_distribution<int> pick(0, int(kWords.size()) - 1);
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += kWords[pick(rng)];
    return out;
}

void BM_SimChinese100(benchmark::State& state)
{
    // The fixed seed gives the same two texts for both flag values, so their timings compare like
    // with like.
    std::mt19937 rng(7);
    const QString a = randomChinese(rng, 100);
    const QString b = randomChinese(rng, 100);
    const bool ignoreCase = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::Sim(a, b, ignoreCase));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimChinese100)->Arg(0)->Arg(1);

void BM_IndexOfMaxSimilarity10000(benchmark::State& state)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> length(4, 30);
    QStringList candidates;
    // Each candidate is 4 to 30 Chinese characters and a suffix from -C0 to -C49: i = 123 ends in
    // -C23.
    for (int i = 0; i < 10000; ++i)
        candidates << randomChinese(rng, length(rng)) + QStringLiteral("-C") + QString::number(i % 50);
    const QString searched = randomChinese(rng, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TStrArrayUtils::IndexOfMaxSimilarity(candidates, searched, state.range(0) != 0));
    // Counts candidates, not searches: one pass adds 10,000 items.
    state.SetItemsProcessed(state.iterations() * candidates.size());
}
BENCHMARK(BM_IndexOfMaxSimilarity10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SimLongTexts(benchmark::State& state)
{
    std::mt19937 rng(3);
    // The argument is the length of each text, and both come from one generator in turn.
    const QString a = randomChinese(rng, int(state.range(0)));
    const QString b = randomChinese(rng, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::Sim(a, b, false));
}
BENCHMARK(BM_SimLongTexts)->Arg(1000)->Arg(16000)->Arg(17000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
