// The tree grid over 100,000 rows in three levels (100 sections, 10 items each, 99 details per
// item): building the view, collapsing and expanding everything, finding a row, binding, a
// one-row insertion, and painting while scrolling. Run with --benchmark_filter=TreeGrid.
#include "bench_grid_app.h"
#include "uSFDataSet.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace grid;

// Three levels below the root: 100 * (1 + 10 * (1 + 99)) = 100,100 rows. The rows get no field
// values, so the benchmarks measure the tree's structure rather than its contents.
struct TBigTree {
    TSFDataSet Ds {QStringLiteral("BenchTree")};
    TSFClass* Node = nullptr;
    TSFRowItem* Root = nullptr;
    // Every row in depth-first order, a parent just before its children: section s is at s * 1001,
    // and its item i at s * 1001 + 1 + i * 100. The pointers stay usable only while no benchmark
    // deletes one of these rows.
    std::vector<TSFRowItem*> Rows;

    TBigTree()
    {
        Ds.Options.Include(sfoMemory);
        TSFClass* project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        TSFRowField::CreateNew(project, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        Node = TSFClass::CreateNew(&Ds, QStringLiteral("Node"));
        TSFRowField::CreateNew(Node, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        TSFRowField::CreateNew(Node, sftFloat, rfoData, QStringLiteral("Qty"));
        Ds.Open();
        Root = Ds.CreateRoot(project);
        for (int s = 0; s < 100; ++s) {
            TSFRowItem* section = Root->Add(Node, true);
            Rows.push_back(section);
            for (int i = 0; i < 10; ++i) {
                TSFRowItem* item = section->Add(Node, true);
                Rows.push_back(item);
                for (int d = 0; d < 99; ++d)
                    Rows.push_back(item->Add(Node, true));
            }
        }
    }
};

// One tree serves all the benchmarks, so one that changes it must put it back as it was.
TBigTree& Tree()
{
    static TBigTree* tree = new TBigTree();
    return *tree;
}

std::unique_ptr<TSGrid> MakeGrid()
{
    BenchGridApp();
    auto grid = std::make_unique<TSGrid>();
    grid->resize(1280, 900);
    for (const char* bind : {"Node.Code", "Node.Qty"}) {
        TSColDef* def = grid->ColDefs().Add();
        def->SetBindFields({QString::fromLatin1(bind)});
        def->SetCaption(QString::fromLatin1(bind));
        def->SetWidth(160);
    }
    // The first call of Tree() builds the rows here, before the caller's timed loop starts.
    grid->SetDataSet(&Tree().Ds);
    grid->SetLevelParent(Tree().Root);
    return grid;
}

void BM_TreeGridViewBuild(benchmark::State& state)
{
    auto grid = MakeGrid();
    for (auto _ : state)
        grid->Refresh();
    state.counters["rows"] = grid->ViewList()->Count();
    // Worked out from type sizes, the node data plus two pointers, not measured from memory in
    // use.
    state.counters["bytes_per_node"] = double(sizeof(TViewNodeData) + 2 * sizeof(void*));
}
BENCHMARK(BM_TreeGridViewBuild)->Unit(benchmark::kMillisecond);

void BM_TreeGridCollapseAll(benchmark::State& state)
{
    auto grid = MakeGrid();
    for (auto _ : state) {
        grid->ViewList()->Collapse(-1, true);
        state.PauseTiming();
        // Opens the tree again with the clock stopped, so that the next iteration has everything
        // to collapse.
        grid->ViewList()->Expand(-1, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeGridCollapseAll)->Unit(benchmark::kMillisecond);

void BM_TreeGridExpandAll(benchmark::State& state)
{
    auto grid = MakeGrid();
    for (auto _ : state) {
        state.PauseTiming();
        // Collapsing first, untimed, gives each iteration a closed tree to expand, the first one
        // included.
        grid->ViewList()->Collapse(-1, true);
        state.ResumeTiming();
        grid->ViewList()->Expand(-1, true);
    }
}
BENCHMARK(BM_TreeGridExpandAll)->Unit(benchmark::kMillisecond);

void BM_TreeGridFindAItem(benchmark::State& state)
{
    auto grid = MakeGrid();
    // The fixed seed gives the same sequence of rows in every run, which keeps results comparable.
    // Drawing the number is timed along with the lookup.
    std::mt19937 rng(7);
    const auto& rows = Tree().Rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(grid->ViewList()->FindAItem(rows[rng() % rows.size()]));
}
BENCHMARK(BM_TreeGridFindAItem)->Unit(benchmark::kMicrosecond);

void BM_TreeGridBinding(benchmark::State& state)
{
    auto grid = MakeGrid();
    for (auto _ : state) {
        // Unbinding first makes each iteration go through a whole detach and attach; the level
        // parent is then set after the data set, as in MakeGrid.
        grid->SetDataSet(nullptr);
        grid->SetDataSet(&Tree().Ds);
        grid->SetLevelParent(Tree().Root);
    }
}
BENCHMARK(BM_TreeGridBinding)->Unit(benchmark::kMillisecond);

// One row inserted in the middle of the tree and deleted again: two notifications.
void BM_TreeGridInsertAndDeleteOneRow(benchmark::State& state)
{
    // The loop never calls the grid, but it must stay alive and bound: its response to the data
    // set's changes is part of the cost.
    auto grid = MakeGrid();
    // Index 5000 is 4 * 1001 + 1 + 9 * 100 + 95: section 4, item 9, detail 94, all counted from 0.
    // It is a leaf, so the inserted row is its only child and deleting child 0 restores the tree.
    TSFRowItem* item = Tree().Rows[5000];
    for (auto _ : state) {
        item->Insert(0, Tree().Node, true);
        item->DeleteItem(0);
    }
}
BENCHMARK(BM_TreeGridInsertAndDeleteOneRow)->Unit(benchmark::kMicrosecond);

void BM_TreeGridScrollPaint(benchmark::State& state)
{
    auto grid = MakeGrid();
    QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int top = 1;
    for (auto _ : state) {
        // Moves 30 rows on and returns to row 1 before the end comes near. With a RowCount of 1000
        // the limit is 960: after 931 comes 1, since 961 is too far. The first page painted starts
        // at row 31.
        top = top + 30 < grid->RowCount() - 40 ? top + 30 : 1;
        grid->SetTopRow(top);
        // Made anew in each iteration, so it has released the image before the next painter opens
        // on it.
        QPainter painter(&image);
        grid->viewport()->render(&painter);
    }
}
BENCHMARK(BM_TreeGridScrollPaint)->Unit(benchmark::kMillisecond);

} // namespace
