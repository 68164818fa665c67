// Speed of the preview's PDF pages: every page of a 200-page PDF embedded and the document
// prepared again, and ten pages converted into page pictures.
#include "../grid/bench_grid_app.h"
#include "doc_preview_fixture.h"
#include "uFraCheckList.h"
#include "uFraInsertPdfOption.h"
#include "uFrmConfirm.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

using namespace previewdoc;

namespace {

const QString kBenchPdf = QStringLiteral("/t/bench.pdf");

// A PDF of `count` A4 pages with a line of text and a few rectangles each.
QByteArray TextPdf(int count)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(72, 72), QStringLiteral("Page %1").arg(i + 1));
        for (int r = 0; r < 5; ++r)
            painter.drawRect(QRectF(72, 100 + r * 40, 300, 30));
    }
    return bytes;
}

// Checks the pages given (1-based; empty: leave all checked) and presses OK.
ui::TScriptedDialogs::TModalAction CheckPages(QList<int> pages)
{
    return [pages](QDialog& dialog) {
        QListWidget* box = dialog.findChild<ui::TFraCheckList*>()->CheckListBox1;
        if (!pages.isEmpty())
            for (int i = 0; i < box->count(); ++i)
                box->item(i)->setCheckState(pages.contains(i + 1) ? Qt::Checked : Qt::Unchecked);
        TPreviewDoc::Idle();
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    };
}

ui::TScriptedDialogs::TModalAction Options(bool convert)
{
    return [convert](QDialog& dialog) {
        dialog.findChild<TFraInsertPdfOption*>()->SelectConvert(convert);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    };
}

TReport& OnePage(TReport& report)
{
    AddMemo(report, AddBand(report, AddPage(report, QStringLiteral("P1"))), QStringLiteral("正文"));
    return report;
}

void InsertPdf(benchmark::State& state, int pages, const QList<int>& checked, bool convert)
{
    BenchGridApp();
    const QByteArray pdf = TextPdf(pages);
    TReport report;
    OnePage(report);
    int inserted = 0, shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh document every round, so that the file is new each time.
        TPreviewDoc doc(kDict);
        doc.fs.setContent(kBenchPdf, pdf);
        TFraDocPreview& frame = doc.Open(report);
        doc.dialogs.ModalActions.push_back(CheckPages(checked));
        doc.dialogs.ModalActions.push_back(Options(convert));
        state.ResumeTiming();
        inserted = frame.InsertPdfPagesAt(1, kBenchPdf);
        state.PauseTiming();
        shown = frame.DocPageCount();
        doc.frame.reset();
        state.ResumeTiming();
    }
    state.counters["new_template_pages"] = inserted;
    state.counters["pages_shown"] = shown;
}

void EmbedAllOf200Pages(benchmark::State& state)
{
    InsertPdf(state, 200, {}, false);
}
BENCHMARK(EmbedAllOf200Pages)->Unit(benchmark::kMillisecond);

void Convert10Pages(benchmark::State& state)
{
    InsertPdf(state, 20, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, true);
}
BENCHMARK(Convert10Pages)->Unit(benchmark::kMillisecond);

} // namespace
