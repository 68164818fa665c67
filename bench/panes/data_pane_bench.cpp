// The data-items pane over the generated 5,000-item template: loading and painting the first
// screen, a typed value that 50 items' expressions read (write, dependents, event, repaint), and
// a rebuild of the hidden-item filter.
#include "../grid/bench_grid_app.h"
#include "template_generator_helpers.h"
#include "uFakeJsbService.h"
#include "uFraData.h"
#include "uJsbFileHandler.h"
#include "uSGrid.h"
#include "uSGridHelper.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kDependents = 50;

QString ItemCode(int n)
{
    return QStringLiteral("G%1").arg(n, 5, 10, QLatin1Char('0'));
}

// The first 50 plain text items of the generated template (every sixth item is text; some of
// them are lists or attachments), so each can hold "<n>号".
const std::vector<int>& DependentItems()
{
    static const std::vector<int> items = [] {
        std::vector<int> found;
        for (int n = 6; int(found.size()) < kDependents; n += 6)
            if (n % 7 == 0 || (n % 11 != 0 && n % 13 != 0))
                found.push_back(n);
        return found;
    }();
    return items;
}

struct TGeneratedDoc {
    TFakeJsbService Sys;
    std::shared_ptr<TJsbFileHandler> Handler;

    TGeneratedDoc()
    {
        const QString file = QDir::temp().filePath(QStringLiteral("tenvora_bench_data_pane.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(doctest::GenerateTemplate());
        out.close();
        auto valueFile = std::make_unique<TDmlValue>();
        valueFile->OpenAsNew(vfkTb);
        Handler = std::make_shared<TJsbFileHandler>(&Sys, std::move(valueFile));
        Handler->Data()->LoadFrom(file);
        QFile::remove(file);
        for (int n : DependentItems())
            Handler->UpdatePropRowExpr(
                Handler->Data()->FindPropRow(ItemCode(n)), QStringLiteral("[%1]号").arg(ItemCode(1)));
        Handler->ValueFile()->sd.EnableLog = true;
    }
};

// The application comes first: every benchmark here makes widgets.
TGeneratedDoc& GeneratedDoc()
{
    BenchGridApp();
    static TGeneratedDoc doc;
    return doc;
}

void Paint(panes::TFraData& APane)
{
    QImage image(APane.grdData->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    APane.grdData->viewport()->render(&painter);
}

void BM_DataPaneLoadAndFirstPaint5000(benchmark::State& state)
{
    BenchGridApp();
    TGeneratedDoc& doc = GeneratedDoc();
    for (auto _ : state) {
        panes::TFraData pane(nullptr, &doc.Sys);
        pane.resize(600, 900);
        pane.LoadData(doc.Handler);
        Paint(pane);
        benchmark::DoNotOptimize(pane.grdData->RowCount());
    }
}
BENCHMARK(BM_DataPaneLoadAndFirstPaint5000)->Unit(benchmark::kMillisecond);

// The pane over the generated document with every chapter open.
struct TExpandedPane {
    panes::TFraData Pane;
    explicit TExpandedPane(TGeneratedDoc& doc)
        : Pane(nullptr, &doc.Sys)
    {
        Pane.resize(600, 900);
        Pane.LoadData(doc.Handler);
        grid::TSGridUtils::ExpandAll(Pane.grdData);
    }
};

void BM_TypedValueWith50Dependents(benchmark::State& state)
{
    TGeneratedDoc& doc = GeneratedDoc();
    TExpandedPane expanded(doc);
    panes::TFraData& pane = expanded.Pane;
    int reported = 0;
    pane.OnRowValueChanged
        = [&](panes::TFraData*, const QList<TSFRowItem*>& rows) { reported = int(rows.size()); };
    TSFRowItem* source = doc.Handler->Data()->FindPropRow(ItemCode(1));
    pane.LocateCode(ItemCode(1));
    int typed = 0;
    for (auto _ : state) {
        pane.SetFieldEditText(source, QString::number(++typed));
        Paint(pane);
    }
    if (reported != 1 + kDependents
        || doc.Handler->Data()->GetCodeValueStr(ItemCode(DependentItems().back()))
            != QStringLiteral("%1号").arg(typed))
        state.SkipWithError(QStringLiteral("the dependents were not recomputed: %1 reported, %2 = %3")
                                .arg(reported)
                                .arg(ItemCode(DependentItems().back()),
                                    doc.Handler->Data()->GetCodeValueStr(ItemCode(DependentItems().back())))
                                .toStdString()
                                .c_str());
}
BENCHMARK(BM_TypedValueWith50Dependents)->Unit(benchmark::kMillisecond);

void BM_FilterRebuild5000(benchmark::State& state)
{
    TGeneratedDoc& doc = GeneratedDoc();
    TExpandedPane expanded(doc);
    panes::TFraData& pane = expanded.Pane;
    pane.LocateCode(ItemCode(2500));
    for (auto _ : state)
        pane.RefreshGridFilter();
    if (pane.CurrCode() != ItemCode(2500))
        state.SkipWithError("the row was lost");
}
BENCHMARK(BM_FilterRebuild5000)->Unit(benchmark::kMillisecond);

} // namespace
