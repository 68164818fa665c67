// The parameter grid over a trivial container: Init with 2,000 variables, and one repaint of a
// full 40-row viewport. The counter shows the container questions per repaint: only rows on
// screen are asked.
#include "../grid/bench_grid_app.h"
#include "uFraParams.h"
#include "uSGrid.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// Every variable writable, its value its own index; counts the questions asked.
class TTrivialVars final : public IVarContainSaver {
public:
    explicit TTrivialVars(int count)
    {
        // The index is padded with zeros to five digits, so 7 becomes BL_00007.
        for (int i = 0; i < count; ++i)
            FNames << QStringLiteral("BL_%1").arg(i, 5, 10, QLatin1Char('0'));
    }
    // Public so that a benchmark can zero it after its own setup. The count, name and caption
    // getters do not add to it.
    int64_t Lookups = 0;

    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        ++Lookups;
        // Cutting the three characters of "BL_" leaves the padded index as text: BL_00042 answers
        // "00042".
        AValue = TSVariant(AName.mid(3));
        return true;
    }
    int GetVarCount() override { return int(FNames.size()); }
    QString GetVarName(int AIndex) override { return FNames.at(AIndex); }
    QString GetVarCaption(int AIndex) override { return QStringLiteral("变量 ") + FNames.at(AIndex); }
    bool IsReadOnly(const QString&) override
    {
        ++Lookups;
        return false;
    }
    bool CheckValue(const QString&, const QString&, QString& AMsg) override
    {
        ++Lookups;
        AMsg.clear();
        return true;
    }
    QString GetBlankHint(const QString&) override
    {
        ++Lookups;
        return {};
    }
    // Writes are dropped, so the answers stay the same from one paint to the next.
    void SetVarValue(const QString&, const QString&) override { }

private:
    QStringList FNames;
};

void BM_ParamsInit2000(benchmark::State& state)
{
    BenchGridApp();
    TTrivialVars vars(2000);
    for (auto _ : state) {
        // Built inside the loop, so each round also times the frame's construction and
        // destruction, not Init alone.
        panes::TFraParams frame(nullptr, &vars);
        frame.Init();
        benchmark::DoNotOptimize(frame.grdData->RowCount());
    }
}
BENCHMARK(BM_ParamsInit2000)->Unit(benchmark::kMillisecond);

void BM_ParamsRepaint40Rows(benchmark::State& state)
{
    BenchGridApp();
    TTrivialVars vars(2000);
    panes::TFraParams frame(nullptr, &vars);
    frame.Init();
    frame.show();
    // Grows the frame 4 pixels at a time until the grid itself reports 40 visible rows, which
    // avoids assuming a row height. Events are processed after each resize so that the layout is
    // up to date when the count is read again.
    for (int height = 300; frame.grdData->VisibleRowCount() < 40; height += 4) {
        frame.resize(600, height);
        QApplication::processEvents();
    }
    QImage image(frame.grdData->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Init and the first showing have already asked questions; without this reset they would be
    // spread over the repaints in lookups_per_paint.
    vars.Lookups = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        frame.grdData->viewport()->render(&painter);
    }
    state.counters["rows_shown"] = frame.grdData->VisibleRowCount();
    state.counters["lookups_per_paint"] = double(vars.Lookups) / double(state.iterations());
}
BENCHMARK(BM_ParamsRepaint40Rows)->Unit(benchmark::kMicrosecond);

} // namespace
