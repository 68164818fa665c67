// Field kinds by name: FileFieldNameOf over every field name and as many misses, beside a plain
// QHash<QString, int> of the same names in the same program (the peer).
#include "uDataTypeDefines.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QStringList>

namespace {

constexpr int LookupsPerIteration = 1'000'000;

// The 510 field names, then as many texts that name no field (a changed last letter, a suffix,
// lower case), each a separate QString as a caller would hold it.
QStringList ProbeNames()
{
    QStringList names;
    for (int i = 0; i < FileFieldNameCount; ++i) {
        const QString name = FileFieldNameText(TFileFieldName(i));
        names << QString(name.constData(), name.size());
    }
    const int hits = int(names.size());
    for (int i = 0; i < hits; ++i) {
        switch (i % 3) {
        case 0:
            names << names[i] + u'_';
            break;
        case 1:
            names << names[i].toLower() + u'x';
            break;
        default:
            names << u'X' + names[i];
        }
    }
    return names;
}

void BM_FieldName_FileFieldNameOf(benchmark::State& state)
{
    const QStringList names = ProbeNames();
    FileFieldNameOf(names[0]); // the index is built on first use, outside the timing
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0, n = 0; i < LookupsPerIteration; ++i, n = n + 1 == names.size() ? 0 : n + 1)
            sum += int(FileFieldNameOf(names[n]));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * LookupsPerIteration);
}
BENCHMARK(BM_FieldName_FileFieldNameOf)->Unit(benchmark::kMillisecond);

void BM_FieldName_QHash(benchmark::State& state)
{
    const QStringList names = ProbeNames();
    QHash<QString, int> hash;
    for (int i = 0; i < FileFieldNameCount; ++i)
        hash.insert(names[i], i);
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0, n = 0; i < LookupsPerIteration; ++i, n = n + 1 == names.size() ? 0 : n + 1)
            sum += hash.value(names[n], 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * LookupsPerIteration);
}
BENCHMARK(BM_FieldName_QHash)->Unit(benchmark::kMillisecond);

} // namespace
