// Speed of the document preview: a value change re-evaluated on three pages and repainted, a
// page move at idle with its repaint, and binding plus first preparation of a 300-page document.
#include "../grid/bench_grid_app.h"
#include "doc_preview_fixture.h"

#include <QAbstractScrollArea>
#include <benchmark/benchmark.h>

using namespace previewdoc;

namespace {

// A cover, then the records of T ten to a page, each with its item memos and the row's fields.
void BuildDocTemplate(TReport& report)
{
    TReportPage* cover = AddPage(report, QStringLiteral("Cover"));
    TReportBand* title = AddBand(report, cover, bkReportTitle, 300);
    AddMemo(report, title, QStringLiteral("[A1]"), QStringLiteral("Name"));
    AddMemo(report, title, QStringLiteral("[UpperCurrency(<A3>)]"), QStringLiteral("Money"), 30);
    TReportPage* body = AddPage(report, QStringLiteral("Body"));
    TReportBand* header = AddBand(report, body, bkPageHeader, 30);
    AddMemo(report, header, QStringLiteral("[A1] 第[Page#]页"), QStringLiteral("Header"));
    TReportBand* rows = AddBand(report, body, bkMasterData, 96, QStringLiteral("T"));
    AddMemo(report, rows, QStringLiteral("[A1]"), QStringLiteral("RowName"));
    TReportMemoView* n = AddMemo(report, rows, {}, QStringLiteral("RowN"), 24);
    n->DataSetName = QStringLiteral("T");
    n->DataField = QStringLiteral("N");
    AddCheckBox(report, rows, QStringLiteral("<YN> = '是'"), QStringLiteral("RowBox"));
    AddMemo(report, rows, QStringLiteral("本页说明文字，与数据项无关"), QStringLiteral("RowText"), 48);
}

struct TBenchDoc {
    TPreviewDoc doc {kDict};
    explicit TBenchDoc(int pages)
    {
        BenchGridApp();
        doc.Set(QStringLiteral("A1"), QStringLiteral("城南污水处理厂工程"));
        doc.Set(QStringLiteral("A3"), QStringLiteral("1234567.8"));
        for (int i = 0; i < pages * 10; ++i)
            doc.AddRecord(
                QStringLiteral("T"), {QStringLiteral("K=%1").arg(i), QStringLiteral("N=第%1项").arg(i)});
        TReport report;
        BuildDocTemplate(report);
        doc.EmbedTemplate(SaveReportToXml(report));
    }
};

// A hidden widget ignores repaint(), so the preview's page area is rendered into a picture at a
// desktop size, as the screen would show it.
void Repaint(TFraDocPreview& frame)
{
    if (frame.size() != QSize(1280, 900))
        frame.resize(1280, 900);
    benchmark::DoNotOptimize(frame.Preview()->Workspace()->viewport()->grab());
}

void UpdatePropValueRoundTrip(benchmark::State& state)
{
    TBenchDoc bench(30);
    TFraDocPreview& frame = bench.doc.Open();
    frame.SetDocPageNo(10);
    TPreviewDoc::IdleAll();
    int i = 0;
    for (auto _ : state) {
        frame.UpdatePropValue(QStringLiteral("A1"), QStringLiteral("工程名称%1").arg(++i));
        Repaint(frame);
    }
    state.counters["pages"] = double(frame.LastUpdatedPages().size());
}
BENCHMARK(UpdatePropValueRoundTrip)->Unit(benchmark::kMillisecond);

void PageMoveAndRepaint(benchmark::State& state)
{
    TBenchDoc bench(30);
    TFraDocPreview& frame = bench.doc.Open();
    int page = 1;
    for (auto _ : state) {
        page = page % 29 + 2;
        frame.SetDocPageNo(page);
        frame.DoIdle();
        Repaint(frame);
    }
}
BENCHMARK(PageMoveAndRepaint)->Unit(benchmark::kMillisecond);

void LoadDataAndFirstPreparation(benchmark::State& state)
{
    TBenchDoc bench(int(state.range(0)));
    int pages = 0;
    for (auto _ : state) {
        TFraDocPreview& frame = bench.doc.Open();
        pages = frame.DocPageCount();
        state.PauseTiming();
        bench.doc.frame.reset();
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(LoadDataAndFirstPreparation)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
