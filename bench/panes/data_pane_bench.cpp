// The data-items pane over the generated 5,000-item template: loading and painting the first
// screen, a typed value that 50 items' expressions read (write, dependents, event, repaint), a
// rebuild of the hidden-item filter and of the current-page view, a history move, the jump to
// the next item in error over 20,000 items, and a click from one value to another while typing.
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
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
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

    explicit TGeneratedDoc(int AItems = 5000, int ATables = 200)
    {
        const QString file = QDir::temp().filePath(QStringLiteral("tenvora_bench_data_pane.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(doctest::GenerateTemplate(AItems, ATables));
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

void BM_HistoryMove(benchmark::State& state)
{
    TGeneratedDoc& doc = GeneratedDoc();
    TExpandedPane expanded(doc);
    panes::TFraData& pane = expanded.Pane;
    TSFRowItem* first = doc.Handler->Data()->FindPropRow(ItemCode(10));
    TSFRowItem* second = doc.Handler->Data()->FindPropRow(ItemCode(4000));
    pane.Locate(first);
    pane.Locate(second);
    bool back = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(back ? pane.BackToLastCode() : pane.ForwordToLastCode());
        back = !back;
    }
    if (pane.CurrCode() != ItemCode(10) && pane.CurrCode() != ItemCode(4000))
        state.SkipWithError("the history lost its rows");
}
BENCHMARK(BM_HistoryMove)->Unit(benchmark::kMicrosecond);

// 100 codes on the page, spread over the document; the codes view shows only them.
void BM_CurrentPageViewRebuild5000(benchmark::State& state)
{
    TGeneratedDoc& doc = GeneratedDoc();
    TExpandedPane expanded(doc);
    panes::TFraData& pane = expanded.Pane;
    QSet<TSFRowItem*> onPage;
    for (int n = 1; n <= 5000; n += 50)
        onPage.insert(doc.Handler->Data()->FindPropRow(ItemCode(n)));
    pane.OnCodeNeedBold = [&](panes::TFraData*, TSFRowItem* row, bool& bold) { bold = onPage.contains(row); };
    pane.actShowOnlyCurrPageVars->trigger();
    grid::TSGridUtils::ExpandAll(pane.grdData);
    for (auto _ : state)
        pane.InvaliteData();
    int items = 0;
    for (int i = 0; i < pane.grdData->ViewList()->Count(); ++i)
        items += doc.Handler->Data()->IsItemRow(
            static_cast<TSFRowItem*>(pane.grdData->ViewList()->Items(i)->GetObject()));
    if (items != onPage.size())
        state.SkipWithError(QStringLiteral("%1 items shown").arg(items).toStdString().c_str());
}
BENCHMARK(BM_CurrentPageViewRebuild5000)->Unit(benchmark::kMillisecond);

// 20,000 items without tables, the only one in error the last number item: the jump from the
// first row walks every shown row.
void BM_LocateNextError20000(benchmark::State& state)
{
    BenchGridApp();
    static TGeneratedDoc doc(20000, 0);
    const QString last = ItemCode(19999);
    doc.Handler->SaveValues({{last, QStringLiteral("x")}}, nullptr);
    TExpandedPane expanded(doc);
    panes::TFraData& pane = expanded.Pane;
    TSFRowItem* first = doc.Handler->Data()->FindPropRow(ItemCode(1));
    for (auto _ : state) {
        pane.InnerLocateRow(first);
        benchmark::DoNotOptimize(pane.LocateNextError());
    }
    if (pane.CurrCode() != last || pane.grdData->ViewList()->Count() < 20000)
        state.SkipWithError("the item in error was not reached");
}
BENCHMARK(BM_LocateNextError20000)->Unit(benchmark::kMillisecond);

// 20,000 items: a value typed into one item, then a click on the value cell of another and one
// key there, as a typist does; measured from the click until the clicked item's editor holds
// the key (the old edit written on the way). Two items far apart take turns.
void BM_ClickToEditor20000(benchmark::State& state)
{
    BenchGridApp();
    static TGeneratedDoc doc(20000, 0);
    TExpandedPane expanded(doc);
    panes::TFraData& pane = expanded.Pane;
    pane.show();
    QApplication::setActiveWindow(&pane);
    grid::TSGrid& g = *pane.grdData;
    const int items[2] = {6000, 18000};
    const auto cellOf = [&](int n) {
        pane.LocateCode(ItemCode(n));
        return g.CellRect(3, g.Row()).center();
    };
    const auto click = [&](QPoint at) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, g.viewport()->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(g.viewport(), &e);
        }
    };
    const auto key = [](const QString& text) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(QApplication::focusWidget(), &e);
    };
    const QPoint cells[2] = {cellOf(items[0]), cellOf(items[1])};
    click(cells[0]);
    key(QStringLiteral("a"));
    int turn = 1;
    for (auto _ : state) {
        click(cells[turn]);
        key(QStringLiteral("b"));
        state.PauseTiming();
        key(QStringLiteral("c"));
        state.ResumeTiming();
        turn = 1 - turn;
    }
    click(g.CellRect(3, 1).center());
    if (doc.Handler->Data()->GetCodeValueStr(ItemCode(items[1 - turn])) != QStringLiteral("bc"))
        state.SkipWithError(("the keys did not reach the clicked item: "
            + doc.Handler->Data()->GetCodeValueStr(ItemCode(items[1 - turn])).toStdString())
                                .c_str());
}
BENCHMARK(BM_ClickToEditor20000)->Unit(benchmark::kMillisecond);

} // namespace
