// The bucket hash table under a bulk load: a million Add calls, then a million Find calls,
// beside Abseil's flat hash map and QHash on the same keys (pre-sized, destruction included
// for all). Run with --benchmark_enable_random_interleaving and repetitions.
#include "uMemoryPool.h"
#include "uSHash.h"

#include <QHash>
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <benchmark/benchmark.h>
#include <string_view>
#include <utility>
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
            found += table.Find(keys[i], data) && data == reinterpret_cast<void*>(uintptr_t(i + 1));
        benchmark::DoNotOptimize(found);
        if (found != count || int(table.Count()) != count) {
            state.SkipWithError("a key added was not found with its value");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * count);
}
BENCHMARK(BM_MillionAddAndFind)->Unit(benchmark::kMillisecond);

namespace {

// An entry of the peers: the table's Data and Data1.
using TPeerValue = std::pair<void*, void*>;

// Abseil's own string hash over the UTF-16 code units, so the map gets the hash quality it expects.
struct QStringHasher {
    size_t operator()(const QString& key) const
    {
        return absl::Hash<std::u16string_view> {}(
            std::u16string_view(reinterpret_cast<const char16_t*>(key.utf16()), size_t(key.size())));
    }
};

// Adds that keep a present key's entry, as the table's Add refuses a present key.
template <typename Map> void AddIfAbsent(Map& map, const QString& key, const TPeerValue& value)
{
    map.try_emplace(key, value);
}

void AddIfAbsent(QHash<QString, TPeerValue>& map, const QString& key, const TPeerValue& value)
{
    auto it = map.find(key);
    if (it == map.end())
        map.insert(key, value);
}

// The Data found for a key, null when absent.
template <typename Map> void* FoundData(const Map& map, const QString& key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.first;
}

void* FoundData(const QHash<QString, TPeerValue>& map, const QString& key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it.value().first;
}

template <typename Map> void PeerMillionAddAndFind(benchmark::State& state)
{
    const int count = 1000000;
    const std::vector<QString> keys = makeKeys(count);
    for (auto _ : state) {
        Map map;
        map.reserve(count);
        for (int i = 0; i < count; ++i)
            AddIfAbsent(map, keys[i], TPeerValue {reinterpret_cast<void*>(uintptr_t(i + 1)), nullptr});
        int found = 0;
        for (int i = 0; i < count; ++i)
            found += FoundData(map, keys[i]) == reinterpret_cast<void*>(uintptr_t(i + 1));
        benchmark::DoNotOptimize(found);
        if (found != count) {
            state.SkipWithError("a key added was not found with its value");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * count);
}

} // namespace

static void BM_PeerAbslMillionAddAndFind(benchmark::State& state)
{
    PeerMillionAddAndFind<absl::flat_hash_map<QString, TPeerValue, QStringHasher>>(state);
}
BENCHMARK(BM_PeerAbslMillionAddAndFind)->Unit(benchmark::kMillisecond);

static void BM_PeerQHashMillionAddAndFind(benchmark::State& state)
{
    PeerMillionAddAndFind<QHash<QString, TPeerValue>>(state);
}
BENCHMARK(BM_PeerQHashMillionAddAndFind)->Unit(benchmark::kMillisecond);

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
