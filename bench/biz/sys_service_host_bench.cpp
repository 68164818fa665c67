// The program's system service: unit-converter lookups and locale number reading per call
// (peer: std::from_chars on the same texts), and loading the shipped configuration data
// (time, and the growth of the process's peak resident memory).
#include "uLocaleNumber.h"
#include "uSysServiceHost.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <charconv>
#include <sys/resource.h>
#include <vector>

namespace {

const QString kBenchConfig = QStringLiteral(TENVORA_SOURCE_DIR "/data/Config");

// Unit pairs as bills and materials give them: table pairs, amount-prefixed units, the same
// unit, and pairs without a factor.
const std::vector<std::pair<QString, QString>>& UnitPairs()
{
    static const std::vector<std::pair<QString, QString>> pairs {{"t", "kg"}, {"kg", "t"}, {"m2", "10m2"},
        {"100m2", "m2"}, {"M3", "m3"}, {"10t", "kg"}, {"个", "kg"}, {"m", "km"}};
    return pairs;
}

void BM_UnitConverter_Lookup(benchmark::State& state)
{
    TSysServiceHost host(kBenchConfig);
    IUnitConverter& units = *host.GetDwConverter();
    const auto& pairs = UnitPairs();
    size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = pairs[i++ % pairs.size()];
        double factor = 1;
        benchmark::DoNotOptimize(units.GetFactor(from, to, factor));
        benchmark::DoNotOptimize(factor);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnitConverter_Lookup)->Iterations(1000000)->Unit(benchmark::kNanosecond);

// Quantity texts in the program's own form (the "." path).
const QStringList& DottedTexts()
{
    static const QStringList texts {"1.5", "-0.25", "12345.678", "0.001", "100", "2.5E-3", "99999.99", "7"};
    return texts;
}

void BM_TryStrToFloatLocale_Dotted(benchmark::State& state)
{
    const QStringList& texts = DottedTexts();
    const QLocale locale(QLocale::German);
    size_t i = 0;
    for (auto _ : state) {
        double value = 0;
        benchmark::DoNotOptimize(TryStrToFloatLocale(texts[qsizetype(i++ % texts.size())], value, locale));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TryStrToFloatLocale_Dotted)->Iterations(1000000)->Unit(benchmark::kNanosecond);

// The fallback path: comma decimals under a comma-decimal locale.
void BM_TryStrToFloatLocale_CommaFallback(benchmark::State& state)
{
    const QStringList texts {"1,5", "-0,25", "12345,678", "0,001", "2,5", "99999,99", "7,125", "3,0"};
    const QLocale locale(QLocale::German);
    size_t i = 0;
    for (auto _ : state) {
        double value = 0;
        benchmark::DoNotOptimize(TryStrToFloatLocale(texts[qsizetype(i++ % texts.size())], value, locale));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TryStrToFloatLocale_CommaFallback)->Iterations(1000000)->Unit(benchmark::kNanosecond);

// The peer: std::from_chars over the same texts, already in 8-bit form.
void BM_FromChars_Dotted(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (const QString& text : DottedTexts())
        texts.push_back(text.toStdString());
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        double value = 0;
        benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromChars_Dotted)->Iterations(1000000)->Unit(benchmark::kNanosecond);

long PeakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Loading the shipped data, then the template projects and one overview template, as a
// program's first template request does. The peak growth counts from the first run's start
// (benchmark runs the function more than once), so the schema parsed by the first load is in it
// when this benchmark runs alone.
void BM_SysServiceHost_LoadShippedData(benchmark::State& state)
{
    static const long before = PeakRssKb();
    for (auto _ : state) {
        TSysServiceHost host(kBenchConfig);
        benchmark::DoNotOptimize(host.GetGcTemplates()->GetTemplateData());
        benchmark::DoNotOptimize(host.GetGcGkTemplate(jgk13Qd));
    }
    state.counters["peak_rss_growth_MB"] = double(PeakRssKb() - before) / 1024.0;
}
BENCHMARK(BM_SysServiceHost_LoadShippedData)->Unit(benchmark::kMillisecond);

// The data files alone, without building the template projects.
void BM_SysServiceHost_ReadDataFiles(benchmark::State& state)
{
    for (auto _ : state) {
        TSysServiceHost host(kBenchConfig);
        benchmark::DoNotOptimize(host.Hints());
    }
}
BENCHMARK(BM_SysServiceHost_ReadDataFiles)->Unit(benchmark::kMillisecond);

} // namespace
