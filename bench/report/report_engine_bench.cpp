// Speed of the report engine and page renderer: preparing 300 and 1,005 text pages (with the
// memory a prepared page takes), drawing an A4 text page and a PDF page view page at zoom 1, and
// reading and writing 1 MB of RTF.
#include "../grid/bench_grid_app.h"
#include "uPdfPageView.h"
#include "uReportEngine.h"
#include "uReportRender.h"
#include "uRtfReader.h"
#include "uRtfWriter.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// A page header with the page number and count, and a data band of three memos printed `ARows`
// times: 24 rows fill a page.
void BuildTextReport(TReport& AReport, int ARows)
{
    TReportPage* page = AReport.AddPage();
    TReportBand* header = AReport.AddBand(page, bkPageHeader);
    header->Height = 30;
    auto* number = static_cast<TReportMemoView*>(AReport.AddView(header, QStringLiteral("Memo")));
    number->Text = QStringLiteral("第[Page#]页 共[TotalPages#]页");
    number->Width = 718;
    number->Height = 24;
    TReportBand* data = AReport.AddBand(page, bkMasterData);
    // The band is repeated by count, with no dataset. 24 rows of height 41 take 984.
    data->RowCount = ARows;
    data->Height = 41;
    const QString texts[]
        = {QStringLiteral("[Line#]"), QStringLiteral("土石方开挖及回填，含运输、堆放和场地平整"),
            QStringLiteral("按招标文件第[Line#]条的技术要求施工并验收")};
    // The widths add up to 718, the width of the header memo, and the running sum puts the memos
    // at 0, 60 and 389.
    const double widths[] = {60, 329, 329};
    double left = 0;
    for (int i = 0; i < 3; ++i) {
        auto* memo = static_cast<TReportMemoView*>(AReport.AddView(data, QStringLiteral("Memo")));
        memo->Text = texts[i];
        memo->Left = left;
        memo->Width = widths[i];
        memo->Height = 41;
        left += widths[i];
    }
}

void PreparePages(benchmark::State& state)
{
    BenchGridApp();
    const int pages = int(state.range(0));
    TReport report;
    // Arguments 300 and 1005 become 7,200 and 24,120 rows.
    BuildTextReport(report, pages * 24);
    size_t prepared = 0;
    double bytesPerPage = 0;
    for (auto _ : state) {
        // uordblks is the number of bytes malloc has handed out and not got back. The second
        // reading is taken while the result is still alive, so the difference is what the prepared
        // pages hold, not what the engine used and freed on the way.
        const size_t before = mallinfo2().uordblks;
        TPreparedReport result = PrepareReport(report);
        const size_t after = mallinfo2().uordblks;
        prepared = result.Pages.size();
        // The max keeps an empty result from dividing by zero. The figure is overwritten in each
        // iteration, so the last one is reported.
        bytesPerPage = double(after - before) / double(std::max<size_t>(1, prepared));
        benchmark::DoNotOptimize(result);
    }
    // This is the count actually prepared, which shows whether 24 rows still fill a page when
    // compared with the argument.
    state.counters["pages"] = double(prepared);
    state.counters["bytes_per_page"] = bytesPerPage;
}
BENCHMARK(PreparePages)->Arg(300)->Arg(1005)->Unit(benchmark::kMillisecond);

void RenderTextPage(benchmark::State& state)
{
    BenchGridApp();
    TReport report;
    // 24 rows make one page, prepared once before the loop so that only the drawing is timed.
    BuildTextReport(report, 24);
    const TPreparedReport prepared = PrepareReport(report);
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderPreparedPageImage(prepared.Pages.front(), 1));
    state.counters["objects"] = double(prepared.Pages.front().Objects.size());
}
BENCHMARK(RenderTextPage)->Unit(benchmark::kMillisecond);

QByteArray MakeA4Pdf(int APages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point, so the last line, at 60 + 49 * 14 = 746, fits A4's
    // height of 842. The resolution and page size are set before the painter starts on the writer.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int i = 0; i < APages; ++i) {
        // The writer already starts with a first page, so a call for i = 0 would leave a blank one
        // in front.
        if (i > 0)
            writer.newPage();
        for (int line = 0; line < 50; ++line)
            painter.drawText(40, 60 + line * 14,
                QStringLiteral("Page %1, line %2: the works and their terms").arg(i + 1).arg(line));
    }
    // Ending the painter finishes the PDF; bytes must not be returned before that.
    painter.end();
    return bytes;
}

// One PDF page view filling an A4 page. Cold: a fresh page set each time (opened and rastered);
// warm: the page set keeps its scratch bitmap.
void RenderPdfViewPage(benchmark::State& state)
{
    BenchGridApp();
    const bool warm = state.range(0) != 0;
    const QByteArray pdf = MakeA4Pdf(3);
    std::shared_ptr<TPdfPageSet> pages
        = std::make_shared<TPdfPageSet>(QStringLiteral("k"), pdf, QStringLiteral("a.pdf"));
    TReport report;
    // The same set is returned for any name. The lambda captures pages by reference, which holds
    // because pages is declared before report and outlives it.
    report.OnFindPageSet = [&](const QString&) { return pages; };
    TReportBand* band = report.AddBand(report.AddPage(), bkMasterData);
    band->Height = 1000;
    auto* view = static_cast<TPDFPageView*>(report.AddView(band, QStringLiteral("PDFPageView")));
    view->Width = 718;
    view->Height = 1000;
    view->SetPDFFile(QStringLiteral("k"));
    // Not const, because the cold run swaps the page sets inside it.
    TPreparedReport prepared = PrepareReport(report);
    TPreparedPage& page = prepared.Pages.front();
    for (auto _ : state) {
        if (!warm) {
            // Creating the replacement set is left out of the timing, so the cold figure covers
            // only the work the set does when it is drawn. Objects without a page set are left
            // alone.
            state.PauseTiming();
            for (TPreparedObject& object : page.Objects)
                if (object.PageSet)
                    object.PageSet
                        = std::make_shared<TPdfPageSet>(QStringLiteral("k"), pdf, QStringLiteral("a.pdf"));
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(RenderPreparedPageImage(page, 1));
    }
}
BENCHMARK(RenderPdfViewPage)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// About 1 MB of RTF: Chinese paragraphs in changing formats, bullets and a colour.
QByteArray MegabyteRtf()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextCharFormat plain, bold, red;
    // bold and red are copies of plain, so its family and size must be set before they are made.
    plain.setFontFamilies({QStringLiteral("宋体")});
    plain.setFontPointSize(10.5);
    bold = plain;
    bold.setFontWeight(QFont::Bold);
    red = plain;
    red.setForeground(QColor(200, 0, 0));
    QByteArray rtf;
    // rtf stays empty until the first write after paragraph 199, so the size is tested against the
    // latest batch and the result always holds a multiple of 200 paragraphs.
    for (int i = 0; rtf.size() < (1 << 20); ++i) {
        if (i > 0)
            cursor.insertBlock();
        // A new block inherits the list of the one before it, so every paragraph is bulleted and a
        // new list begins at every fifth.
        if (i % 5 == 0)
            cursor.createList(QTextListFormat::ListDisc);
        cursor.insertText(QStringLiteral("第%1条 ").arg(i), bold);
        cursor.insertText(
            QStringLiteral("投标人应按招标文件的要求编制投标文件，Bid documents in order; "), plain);
        cursor.insertText(QStringLiteral("逾期送达的投标文件不予受理。"), red);
        // Writing the whole document after each paragraph would make building the sample
        // quadratic.
        if (i % 200 == 199)
            rtf = WriteRtf(doc);
    }
    return rtf;
}

void ReadRtfMegabyte(benchmark::State& state)
{
    BenchGridApp();
    const QByteArray rtf = MegabyteRtf();
    for (auto _ : state) {
        // A fresh document each time, so text never piles up between iterations; its destruction
        // is timed too.
        QTextDocument doc;
        benchmark::DoNotOptimize(ReadRtf(rtf, doc).Complete);
    }
    // The real size, somewhat over 1 MiB, for turning the time into a rate.
    state.counters["bytes"] = double(rtf.size());
}
BENCHMARK(ReadRtfMegabyte)->Unit(benchmark::kMillisecond);

void WriteRtfMegabyte(benchmark::State& state)
{
    BenchGridApp();
    QTextDocument doc;
    // The document is filled by the reader, so the writer is timed on the structure ReadRtf
    // produces.
    ReadRtf(MegabyteRtf(), doc);
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteRtf(doc));
}
BENCHMARK(WriteRtfMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
