// Building a full-text index over 100,000 rows of about 20 terms, and searching it.
#include "dataset_test_helpers.h"
#include "uSFDataSet_FullText.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>

namespace {

// Builds and searches a full-text index over rows of random text drawn from this word list.
// IndexedData adds the rows under one root and sets each row's Code; the fixed seed gives the same
// rows on every run. One benchmark measures the time and heap growth of a single build, the other
// queries an index that was built once.
const char16_t kWords[][4] = {u"钢筋", u"混凝土", u"模板", u"土方", u"开挖", u"回填", u"砌体", u"抹灰", u"防水",
    u"管道", u"电缆", u"桥架", u"照明", u"给水", u"排水", u"道路", u"基层", u"面层", u"C30", u"C25"};

struct IndexedData {
    TMemDataSet ds;
    TMemFullTextStore store;
    // Initialised from store, so store has to be declared above it.
    TFullTextIndexes indexes {store};

    explicit IndexedData(int rows)
    {
        TSClass* item = AddItemClass(ds);
        auto* root = ds.OpenWithRoot(item);
        std::mt19937 rng(42);
        for (int i = 0; i < rows; ++i) {
            QString text;
            // A space follows words 2 and 5, so a row is runs of 3, 3 and 2 words. The 20 in the
            // draw must match the length of kWords.
            for (int w = 0; w < 8; ++w) // 8 words of 2-3 characters: about 20 terms
                text += QString::fromUtf16(kWords[rng() % 20]) + (w % 3 == 2 ? QStringLiteral(" ") : QString());
            ds.Add(root, item)->SetPropAsStringByName(QStringLiteral("Code"), text);
        }
    }
};

void BM_BuildFullTextIndex100k(benchmark::State& state)
{
    IndexedData data(100000);
    for (auto _ : state) {
        // uordblks counts heap bytes in use, so the difference is what the build leaves allocated;
        // memory it frees before returning does not show.
        struct mallinfo2 before = mallinfo2();
        data.indexes.BuildFullTextIndex(QStringLiteral("idx"), QStringLiteral("Item,Code"), data.ds, nullptr);
        struct mallinfo2 after = mallinfo2();
        state.counters["index_MB"] = double(after.uordblks - before.uordblks) / 1048576.0;
    }
    state.counters["terms"] = data.store.TermCount();
}
BENCHMARK(BM_BuildFullTextIndex100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SearchThreeTerms100k(benchmark::State& state)
{
    static IndexedData data(100000);
    // The library may call this function several times to settle on an iteration count; the
    // statics keep the rows and the index from being built again for each call.
    static bool built = false;
    if (!built) {
        data.indexes.BuildFullTextIndex(QStringLiteral("idx"), QStringLiteral("Item,Code"), data.ds, nullptr);
        built = true;
    }
    size_t found = 0;
    for (auto _ : state)
        found = data.indexes.FullTextSearch(QStringLiteral("idx"), QStringLiteral("钢筋土"), 0, 100).size();
    state.counters["results"] = double(found);
}
BENCHMARK(BM_SearchThreeTerms100k)->Unit(benchmark::kMillisecond);

} // namespace
