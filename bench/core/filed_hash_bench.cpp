// Field hash table on a memory record file: 100,000 Add of distinct keys, then Find of each,
// with the key dictionary's medium bucket count (NextPrime(400,000)).
#include "uSFile.h"
#include "uSFiledHash.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kKeys = 100'000;

TFldDescs Fields(std::initializer_list<uint16_t> sizes)
{
    TFldDescs descs;
    for (uint16_t size : sizes) {
        TFldDesc d;
        d.FldName = QStringLiteral("F%1").arg(descs.size());
        d.DataSize = size;
        descs.push_back(d);
    }
    return descs;
}

struct Dictionary {
    std::unique_ptr<TSDSRecordFile> file;
    TFiledHashTable table;

    Dictionary()
    {
        const int32_t buckets = int32_t(NextPrime(400'000));
        file = TSDSRecordFile::CreateNew(
            QString(), false, Fields({4}), false, false, false, buckets, true, true);
        const int32_t empty = -1;
        for (int32_t b = 0; b < buckets; ++b)
            file->Write(b, &empty);
        file->CreateNextKindRecordStream(Fields({33, 4, 4}), false, true, false, 0);
        table.Open(file->GetSubKindRecordStream(0), file->GetSubKindRecordStream(1));
    }
};

std::vector<QString> Keys()
{
    std::vector<QString> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(i % 2 ? QStringLiteral("Row.%1").arg(i) : QStringLiteral("清单%1").arg(i));
    return keys;
}

void BM_FiledHashAdd(benchmark::State& state)
{
    const auto keys = Keys();
    for (auto _ : state) {
        state.PauseTiming();
        Dictionary dict;
        state.ResumeTiming();
        for (int i = 0; i < kKeys; ++i)
            benchmark::DoNotOptimize(dict.table.Add(keys[size_t(i)], i));
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_FiledHashAdd)->Unit(benchmark::kMillisecond);

void BM_FiledHashFind(benchmark::State& state)
{
    const auto keys = Keys();
    Dictionary dict;
    for (int i = 0; i < kKeys; ++i)
        dict.table.Add(keys[size_t(i)], i);
    for (auto _ : state) {
        for (const QString& key : keys) {
            int32_t data, recNo;
            benchmark::DoNotOptimize(dict.table.Find(key, data, recNo));
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_FiledHashFind)->Unit(benchmark::kMillisecond);

} // namespace
