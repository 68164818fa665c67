// The bucket hash table under a bulk load: a million Add calls, then a million Find calls.
#include "uMemoryPool.h"
#include "uSHash.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

std::vector<QString> makeKeys(int count)
{
    std::vector<QString> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i)
        keys.push_back(QStringLiteral("Code%1").arg(qint64(i) * 7919));
    return keys;
}

} // namespace

// As the key dictionary loads: the bucket count set for the expected size, blocks from a pool.
static void BM_MillionAddAndFind(benchmark::State& state)
{
    const int count = 1000000;
    const std::vector<QString> keys = makeKeys(count);
    for (auto _ : state) {
        auto pool = std::make_shared<TSMemoryPool>(sizeof(TBucketItem), 1024);
        TBucketHashTable table(pool, count, 3.0f, nullptr);
        for (int i = 0; i < count; ++i)
            table.Add(keys[i], reinterpret_cast<void*>(uintptr_t(i + 1)));
        void* data = nullptr;
        int found = 0;
        for (int i = 0; i < count; ++i)
            found += table.Find(keys[i], data);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 2 * count);
}
BENCHMARK(BM_MillionAddAndFind)->Unit(benchmark::kMillisecond);

static void BM_FindInFieldIndex(benchmark::State& state)
{
    const std::vector<QString> keys = makeKeys(300);
    TBucketHashTable table(nullptr, 512, 3.0f, nullptr);
    for (const QString& key : keys)
        table.Add(key, nullptr);
    size_t i = 0;
    void* data = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.Find(keys[i++ % keys.size()], data));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindInFieldIndex);
