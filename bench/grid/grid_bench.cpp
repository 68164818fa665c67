// The draw grid with a million rows of 24 pixels in a 1920 × 1080 client area: a full repaint,
// page-downs, and the relayout after a column width change. The counters show how many row
// heights each operation asked for: only the rows on screen.
#include "bench_grid_app.h"
#include "uExtDrawGrid.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 1000000;
constexpr int kCols = 16;
const QSize kClient(1920, 1080);

// A grid of text cells whose rows all are 24 pixels high; counts the heights it is asked for.
class TBenchGrid : public grid::TExtDrawGrid {
public:
    TBenchGrid()
    {
        while (ColCount() < kCols)
            InsertCol(ColCount());
        for (int c = 0; c < kCols; ++c)
            SetColWidths(c, true, c == 0 ? 40 : 118);
        SetRowCount(kRows);
        SetFixedRows(1);
        OnDrawCell = [](grid::TCustomExtDrawGrid* g, QPainter& p, int col, int row, const QRect& rect,
                         grid::TSSGridDrawState, bool) {
            static_cast<TBenchGrid*>(g)->DrawStr(p, rect,
                row == 0 ? QStringLiteral("工程量清单") : QStringLiteral("%1 项目 %2").arg(row).arg(col),
                Qt::AlignLeft);
        };
    }
    mutable int64_t HeightsAsked = 0;
    int GetRowHeights(int, bool) const override
    {
        ++HeightsAsked;
        return 24;
    }
    bool RowIsSelected(int) const override { return false; }

protected:
    void MouseOverCell(Qt::KeyboardModifiers, int, int, grid::TSSGridCoord) override { }
    void ColumnDragSized(int) override { }
    void ZoomRatioChanged() override { }
};

// A shown grid whose client area is exactly 1920 × 1080.
std::unique_ptr<TBenchGrid> MakeGrid()
{
    BenchGridApp();
    auto g = std::make_unique<TBenchGrid>();
    g->resize(kClient);
    g->show();
    QApplication::processEvents();
    g->resize(g->size() + (kClient - g->viewport()->size()));
    QApplication::processEvents();
    return g;
}

void BM_FullRepaint(benchmark::State& state)
{
    auto g = MakeGrid();
    QImage image(g->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    g->SetTopRow(kRows / 2);
    g->HeightsAsked = 0;
    for (auto _ : state) {
        g->viewport()->render(&image);
        benchmark::ClobberMemory();
    }
    state.counters["heights_per_op"] = double(g->HeightsAsked) / double(state.iterations());
    state.counters["client_w"] = g->viewport()->width();
    state.counters["client_h"] = g->viewport()->height();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// 1,000 page-downs, then back to the top; each op is one page-down. With `repaint` every
// page-down also paints the new page.
void PageDowns(benchmark::State& state, bool repaint)
{
    auto g = MakeGrid();
    QImage image(g->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    g->HeightsAsked = 0;
    int pages = 0;
    for (auto _ : state) {
        int key = Qt::Key_PageDown;
        g->GridKeyDown(key, Qt::NoModifier);
        if (repaint)
            g->viewport()->render(&image);
        if (++pages == 1000) {
            state.PauseTiming();
            pages = 0;
            g->GoToCell(1, 1, true, true);
            state.ResumeTiming();
        }
    }
    state.counters["heights_per_op"] = double(g->HeightsAsked) / double(state.iterations());
    state.counters["top_row"] = g->TopRow();
}

void BM_PageDown(benchmark::State& state)
{
    PageDowns(state, false);
}
BENCHMARK(BM_PageDown)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_PageDownWithRepaint(benchmark::State& state)
{
    PageDowns(state, true);
}
BENCHMARK(BM_PageDownWithRepaint)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// A column width changes (as by a drag) and the layout is computed again.
void BM_RelayoutAfterWidthChange(benchmark::State& state)
{
    auto g = MakeGrid();
    g->SetTopRow(kRows / 2);
    g->HeightsAsked = 0;
    int width = 100;
    for (auto _ : state) {
        width = width == 100 ? 140 : 100;
        g->SetColWidths(3, true, width);
        benchmark::DoNotOptimize(g->DrawInfo().Vert.LastFullVisibleCell);
    }
    state.counters["heights_per_op"] = double(g->HeightsAsked) / double(state.iterations());
}
BENCHMARK(BM_RelayoutAfterWidthChange)->Unit(benchmark::kMicrosecond);

} // namespace
