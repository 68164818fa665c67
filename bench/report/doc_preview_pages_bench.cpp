// Speed of the preview's page operations: the groups of a 1,005-page document, a 50-page group
// pasted from the clipboard into a document, and 300 pages of text exported as RTF.
#include "../grid/bench_grid_app.h"
#include "doc_preview_fixture.h"
#include "uFraCheckList.h"
#include "uFrmConfirm.h"
#include "uReportRtf.h"

#include <QClipboard>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace previewdoc;

namespace {

// `templatePages` template pages of `rows` full-page rows each, every row with a few memos.
void RowPages(TReport& report, int templatePages, int rows)
{
    for (int p = 0; p < templatePages; ++p) {
        TReportPage* page = AddPage(report, QStringLiteral("P%1").arg(p + 1));
        TReportBand* band = AddBand(report, page, bkMasterData, kPageBandHeight, {}, rows);
        for (int m = 0; m < 4; ++m)
            AddMemo(report, band, QStringLiteral("第%1页说明文字%2").arg(p).arg(m), {}, m * 30);
    }
}

void ListGroupsOf1005Pages(benchmark::State& state)
{
    TReport report;
    RowPages(report, 335, 3);
    const TPreparedReport pages = PrepareReport(report);
    for (auto _ : state)
        benchmark::DoNotOptimize(ListPageGroups(report, pages, 500));
    state.counters["pages"] = double(pages.Pages.size());
}
BENCHMARK(ListGroupsOf1005Pages)->Unit(benchmark::kMillisecond);

void Paste50PageGroup(benchmark::State& state)
{
    BenchGridApp();
    TReport copied;
    RowPages(copied, 1, 50);
    const QString clipboardText = QString::fromUtf8(SaveReportToXml(copied));
    TPreviewDoc doc(kDict);
    TReport report;
    RowPages(report, 5, 2);
    int pasted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh five-page document every round, so each pastes the same group into the same pages.
        TFraDocPreview& frame = doc.Open(report);
        const int before = frame.DocPageCount();
        QGuiApplication::clipboard()->setText(clipboardText);
        doc.dialogs.ModalActions.push_back([](QDialog& dialog) {
            dialog.findChild<ui::TFraCheckList*>()->CheckListBox1->item(0)->setCheckState(Qt::Checked);
            TPreviewDoc::Idle(); // the OK button follows the checks at idle
            static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
        });
        state.ResumeTiming();
        frame.ActionAppendFromClipbrd()->trigger();
        state.PauseTiming();
        pasted = frame.DocPageCount() - before;
        state.ResumeTiming();
    }
    if (pasted != 50)
        state.SkipWithError("the group was not pasted");
    state.counters["pasted_pages"] = double(pasted);
}
BENCHMARK(Paste50PageGroup)->Unit(benchmark::kMillisecond)->Iterations(5);

void Export300TextPagesToRtf(benchmark::State& state)
{
    BenchGridApp();
    TReport report;
    RowPages(report, 100, 3);
    for (TReportComponent* object : report.AllObjects())
        if (auto* memo = dynamic_cast<TReportMemoView*>(object))
            memo->Text = QStringLiteral(
                "本工程位于城南片区，招标范围为施工图纸所示全部内容，工期三百六十五日历天。");
    const TPreparedReport pages = PrepareReport(report);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray rtf = ExportReportToRtfData(pages);
        bytes = rtf.size();
        benchmark::DoNotOptimize(rtf);
    }
    state.counters["pages"] = double(pages.Pages.size());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(Export300TextPagesToRtf)->Unit(benchmark::kMillisecond);

} // namespace
