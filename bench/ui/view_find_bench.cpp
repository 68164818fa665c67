// The find bar's IsMatched over 100,000 cells of 20 characters, as a grid search asks it, for
// "包含", the similarity type and a regular expression (offscreen, controls read at every call).
#include "uFraViewFind.h"

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

QApplication& FindApp()
{
    static int argc = 1;
    static char name[] = "bench_ui";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// 100,000 cells of 20 characters mixing the words of a bill of quantities with codes and numbers.
const std::vector<QString>& Cells()
{
    static const std::vector<QString> cells = [] {
        const QString alphabet = QStringLiteral("混凝土钢筋模板土方开挖回填砌体C30HRB400-0123456789.m³");
        std::mt19937 random(34);
        std::uniform_int_distribution<int> pick(0, alphabet.size() - 1);
        std::vector<QString> out;
        out.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            QString cell;
            for (int c = 0; c < 20; ++c)
                cell += alphabet[pick(random)];
            out.push_back(cell);
        }
        return out;
    }();
    return cells;
}

void RunFind(benchmark::State& state, ui::TFraViewFind::TFindType type, const QString& value)
{
    FindApp();
    ui::TFraViewFind frame;
    frame.cmbFindType->setCurrentIndex(type);
    frame.cmbValue->setCurrentText(value);
    frame.edSimilarity->setValue(60);
    const auto& cells = Cells();
    for (auto _ : state) {
        int matched = 0;
        for (const QString& cell : cells)
            matched += frame.IsMatched(cell) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
        state.counters["matched"] = matched;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

// Target: under 20 ms for the 100,000 cells.
void BM_IsMatchedContains(benchmark::State& state)
{
    RunFind(state, ui::TFraViewFind::ftContains, QStringLiteral("钢筋"));
}
BENCHMARK(BM_IsMatchedContains)->Unit(benchmark::kMillisecond);

void BM_IsMatchedSimilar(benchmark::State& state)
{
    RunFind(state, ui::TFraViewFind::ftSimilar, QStringLiteral("C30混凝土模板土方开挖回填"));
}
BENCHMARK(BM_IsMatchedSimilar)->Unit(benchmark::kMillisecond);

void BM_IsMatchedRegExpr(benchmark::State& state)
{
    RunFind(state, ui::TFraViewFind::ftRegExpr, QStringLiteral("C[0-9]{2}.*钢筋"));
}
BENCHMARK(BM_IsMatchedRegExpr)->Unit(benchmark::kMillisecond);

} // namespace
