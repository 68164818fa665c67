// Field hash table on a memory record file: 100,000 Add of distinct keys, then Find of each,
// with the key dictionary's medium bucket count (NextPrime(400,000)).
#include "uSFile.h"
#include "uSFiledHash.h"

#include <benchmark/benchmark.h>

namespace {

// Times Add and Find of a TFiledHashTable over two record files held in memory. Dictionary creates
// the files, fills the buckets and then opens the table; Keys makes the strings before timing
// starts. The add benchmark begins each round with a new dictionary, while the find benchmark
// fills one and then only searches it.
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

// The table is given raw pointers to both files, so they are declared before it and destroyed
// after it.
struct Dictionary {
    std::unique_ptr<TSDSRecordFile> buckets;
    std::unique_ptr<TSDSRecordFile> items;
    TFiledHashTable table;

    Dictionary()
    {
        buckets
            = TSDSRecordFile::CreateNew(QString(), false, Fields({4}), false, false, false, 0, false, true);
        // Four 0xFF bytes, -1 as a signed 32-bit number, stand for a bucket without items.
        const uint8_t empty[4] = {0xff, 0xff, 0xff, 0xff};
        // NextPrime runs once, and the countdown adds that many records; they must be in place
        // before the table is opened.
        for (uint32_t b = NextPrime(400'000); b > 0; --b)
            buckets->Add(empty);
        items = TSDSRecordFile::CreateNew(
            QString(), false, Fields({33, 4, 4}), false, true, false, 0, false, true);
        table.Open(buckets.get(), items.get());
    }
};

std::vector<QString> Keys()
{
    std::vector<QString> keys;
    // Even i gives "清单0", odd i gives "Row.1": the number keeps the keys distinct, and the two
    // forms mix Chinese and ASCII text.
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(i % 2 ? QStringLiteral("Row.%1").arg(i) : QStringLiteral("清单%1").arg(i));
    return keys;
}

void BM_FiledHashAdd(benchmark::State& state)
{
    const auto keys = Keys();
    for (auto _ : state) {
        // Building the dictionary is not timed, but its destruction at the end of the round is.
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
