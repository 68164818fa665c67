// Enqueueing and taking a million calculation-like tasks through the block queue, beside
// Abseil's B-tree set with the same ordering. Run with --benchmark_enable_random_interleaving.
#include "uSFDataSet_Queue.h"

#include <absl/container/btree_set.h>
#include <benchmark/benchmark.h>
#include <random>

namespace {

struct Node {
    int32_t level;
    uint32_t row;
};

// Three-way order: level decides first and row only breaks ties, so {2, 9} sorts before {3, 1}.
// The result is 0 only when both fields match.
int CompareTasks(const Node& a, const Node& b)
{
    if (a.level != b.level)
        return a.level < b.level ? -1 : 1;
    // Compared rather than subtracted because row is unsigned: 1 - 2 would wrap to 4294967295
    // instead of going negative.
    return a.row < b.row ? -1 : (a.row > b.row ? 1 : 0);
}

class Queue : public TBaseNotifyQueue<Node> {
public:
    bool Add(const Node& n) { return AddNode(n, false); }

protected:
    int CompareNode(const Node& a, const Node& b) const override { return CompareTasks(a, b); }
};

// Reduces the three-way result to the strict less-than the set needs. Two equal nodes are then
// equivalent, so the set keeps just one of them.
struct TaskLess {
    bool operator()(const Node& a, const Node& b) const { return CompareTasks(a, b) < 0; }
};

std::vector<Node> millionNodes()
{
    std::vector<Node> nodes;
    // The fixed seed gives every benchmark the same nodes in the same order, which keeps the queue
    // and set timings comparable.
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < 1000000; ++i)
        nodes.push_back({int32_t(rng() % 8), uint32_t(rng())});
    return nodes;
}

void BM_EnqueueMillionTasks(benchmark::State& state)
{
    const auto nodes = millionNodes();
    for (auto _ : state) {
        Queue q;
        for (const Node& n : nodes)
            q.Add(n);
        benchmark::DoNotOptimize(q.Count());
        state.PauseTiming(); // destruction is not enqueueing
        q.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(nodes.size()));
}
BENCHMARK(BM_EnqueueMillionTasks)->Unit(benchmark::kMillisecond);

void BM_PeerBtreeEnqueueMillionTasks(benchmark::State& state)
{
    const auto nodes = millionNodes();
    for (auto _ : state) {
        // Held by pointer so that reset() can free the whole tree while the clock is paused; a
        // plain local would be destroyed at the end of the loop body, with timing resumed.
        auto set = std::make_unique<absl::btree_set<Node, TaskLess>>();
        for (const Node& n : nodes)
            set->insert(n);
        benchmark::DoNotOptimize(set->size());
        state.PauseTiming(); // destruction is not enqueueing
        set.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(nodes.size()));
}
BENCHMARK(BM_PeerBtreeEnqueueMillionTasks)->Unit(benchmark::kMillisecond);

void BM_PopMillionTasks(benchmark::State& state)
{
    const auto nodes = millionNodes();
    for (auto _ : state) {
        state.PauseTiming();
        // Filled afresh in each iteration with the clock stopped, since the timed loop drains it.
        Queue q;
        for (const Node& n : nodes)
            q.Add(n);
        state.ResumeTiming();
        while (q.LastNode())
            q.Popup();
        benchmark::DoNotOptimize(q.Count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(nodes.size()));
}
BENCHMARK(BM_PopMillionTasks)->Unit(benchmark::kMillisecond);

void BM_PeerBtreePopMillionTasks(benchmark::State& state)
{
    const auto nodes = millionNodes();
    for (auto _ : state) {
        state.PauseTiming();
        absl::btree_set<Node, TaskLess> set(nodes.begin(), nodes.end());
        state.ResumeTiming();
        // The emptiness test also guards std::prev, which is invalid on an empty set. Each step
        // erases the greatest node: highest level, then highest row.
        while (!set.empty())
            set.erase(std::prev(set.end()));
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(nodes.size()));
}
BENCHMARK(BM_PeerBtreePopMillionTasks)->Unit(benchmark::kMillisecond);

} // namespace
