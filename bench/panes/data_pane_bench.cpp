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
#include <QPainter>
#include <QSet>
#include <QTest>
#include <QWindow>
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
// the key (the old edit written on the way). Two items a screen apart take turns: before each
// click the grid is scrolled (outside the measure) so that the clicked item shows, as the user
// drags the scroll bar there. Clicks and keys go through the pane's window as the desktop
// delivers them, so each key reaches whatever has the focus.
void BM_ClickToEditor20000(benchmark::State& state)
{
    BenchGridApp();
    static TGeneratedDoc doc(20000, 0);
    TExpandedPane expanded(doc);
    panes::TFraData& pane = expanded.Pane;
    pane.show();
    pane.activateWindow();
    QApplication::setActiveWindow(&pane);
    if (!QTest::qWaitForWindowExposed(&pane)) {
        state.SkipWithError("the pane's window was not shown");
        return;
    }
    QWindow* window = pane.windowHandle();
    grid::TSGrid& g = *pane.grdData;
    TSFRowItem* const rows[2] = {doc.Handler->Data()->FindPropRow(ItemCode(6000)),
        doc.Handler->Data()->FindPropRow(ItemCode(18000))};
    // Scrolls the item into view (a few rows below the top) and answers its value cell in the
    // window's coordinates; the selection stays where it is.
    const auto showCell = [&](TSFRowItem* row) {
        const int gridRow = pane.GridRowOf(row);
        g.SetTopRow(std::max(1, gridRow - 3));
        const QRect cell = g.CellRect(3, gridRow);
        return cell.isEmpty() ? QPoint(-1, -1) : g.viewport()->mapTo(&pane, cell.center());
    };
    const auto click = [&](QPoint at) { QTest::mouseClick(window, Qt::LeftButton, {}, at); };
    const auto key = [&](QChar ch) {
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    };
    const auto value = [&](int n) { return doc.Handler->Data()->GetCodeValueStr(ItemCode(n ? 18000 : 6000)); };

    const QPoint first = showCell(rows[0]);
    click(first);
    key(u'a');
    int turn = 1;
    QString fault;
    QString expected = QStringLiteral("a"); // what the item left holds after the next click
    for (auto _ : state) {
        state.PauseTiming();
        const QPoint at = showCell(rows[turn]);
        if (at.x() < 0 && fault.isEmpty())
            fault = QStringLiteral("the item did not show");
        state.ResumeTiming();
        click(at);
        key(u'b');
        state.PauseTiming();
        key(u'c');
        // The click ended the other item's edit: its text is written to its own item.
        const QString left = value(1 - turn);
        if (fault.isEmpty() && left != expected)
            fault = QStringLiteral("the item left holds \"%1\", not \"%2\"").arg(left, expected);
        expected = QStringLiteral("bc");
        if (fault.isEmpty() && g.InplaceEditor() && QApplication::focusWidget() != g.InplaceEditor())
            fault = QStringLiteral("the keys went elsewhere than the clicked item's editor");
        state.ResumeTiming();
        turn = 1 - turn;
    }
    // The last edit ends with a click on the first rows.
    g.SetTopRow(1);
    click(g.viewport()->mapTo(&pane, g.CellRect(3, 1).center()));
    const QString last = value(1 - turn);
    if (fault.isEmpty() && last != QStringLiteral("bc"))
        fault = QStringLiteral("the keys did not reach the clicked item: \"%1\"").arg(last);
    if (!fault.isEmpty())
        state.SkipWithError(fault.toStdString().c_str());
}
BENCHMARK(BM_ClickToEditor20000)->Unit(benchmark::kMillisecond);

} // namespace
