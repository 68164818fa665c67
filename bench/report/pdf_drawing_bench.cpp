// The drawing of attached PDFs beside the PDF library in-process, side by side in one run: five
// PDFs shown in turn, 30 pages, and the first page of a file (goals: at most 1.2 and 1.5 times
// the library's own time); a page of each real attachment of the tests; and the export of each,
// the 200-page scanned book among them: its time and how far the resident memory grows above the
// attachment held in memory (goal: at most 300 MB).
#include "../../tests/common/cost_test_helpers.h"
#include "../../tests/report/real_pdf_helpers.h"
#include "report_bench_app.h"
#include "uFonts.h"
#include "uPageSet.h"
#include "uReportPdf.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

// A PDF of `pages` A4 pages of a tender's attachment: a heading, forty lines of text and a
// ruled table, as a word processor exports them; `seed` varies the text from file to file.
QByteArray AttachmentPdf(int pages, int seed)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int p = 0; p < pages; ++p) {
            if (p > 0)
                writer.newPage();
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
            painter.drawText(QPointF(60, 60), QStringLiteral("附件%1 第%2页").arg(seed).arg(p + 1));
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
            for (int line = 0; line < 40; ++line)
                painter.drawText(QPointF(60, 90 + line * 12),
                    QStringLiteral("%1.%2 Earthwork and backfill, item %3, quantity %4 m3, rate %5")
                        .arg(p + 1)
                        .arg(line + 1)
                        .arg(seed * 1000 + line)
                        .arg(123.5 * line + p)
                        .arg(45.25 + seed));
            for (int row = 0; row <= 12; ++row)
                painter.drawLine(QPointF(60, 600 + row * 16), QPointF(535, 600 + row * 16));
            for (int column = 0; column <= 6; ++column)
                painter.drawLine(QPointF(60 + column * 79, 600), QPointF(60 + column * 79, 792));
        }
    }
    return buffer.data();
}

// The size an A4 page is drawn at in the preview at 100 %.
const QSize kPreviewPage(794, 1123);

// Five PDFs of ten pages, each opened a moment after the one before (its first page drawn), then
// shown in turn, page 2 of each, then page 3 of each, and so on, 30 pages: through the drawing
// programs (page sets) and through the PDF library in this process. The two sides take turns
// page by page, the one that goes first alternating, so that both meet the same load of the
// machine. The first page of a file counts the set or document made and its page drawn; the
// moment between files (half a second, not counted) is what a user takes to choose the next, in
// which the program for the next PDF gets ready. first_page_at_once_ms: the same with no moment
// between.
void BM_PdfFivePdfsInTurn(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    std::vector<QByteArray> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(AttachmentPdf(10, i + 1));
    double ours = 0, library = 0, oursFirst = 0, libraryFirst = 0, oursAtOnce = 0;
    int rounds = 0, turn = 0;
    QElapsedTimer clock;
    // Runs the two sides of one step, the one that goes first alternating.
    auto bothSides = [&turn](const std::function<void()>& AOurs, const std::function<void()>& ALibrary) {
        if (++turn % 2) {
            AOurs();
            ALibrary();
        } else {
            ALibrary();
            AOurs();
        }
    };
    for (auto _ : state) {
        std::vector<std::unique_ptr<QBuffer>> buffers;
        std::vector<std::unique_ptr<QPdfDocument>> documents;
        std::vector<std::shared_ptr<TPdfPageSet>> sets;
        for (size_t i = 0; i < files.size(); ++i) {
            QThread::msleep(500);
            bothSides(
                [&] {
                    clock.start();
                    sets.push_back(std::make_shared<TPdfPageSet>(
                        QString::number(i), files[i], QStringLiteral("附件.pdf")));
                    if (sets.back()->RenderPage(1, kPreviewPage, false).isNull())
                        state.SkipWithError("not drawn");
                    oursFirst += double(clock.nsecsElapsed()) / 1e6 / 5;
                },
                [&] {
                    clock.start();
                    buffers.push_back(std::make_unique<QBuffer>());
                    buffers.back()->setData(files[i]);
                    buffers.back()->open(QIODevice::ReadOnly);
                    documents.push_back(std::make_unique<QPdfDocument>());
                    documents.back()->load(buffers.back().get());
                    benchmark::DoNotOptimize(documents.back()->render(0, kPreviewPage));
                    libraryFirst += double(clock.nsecsElapsed()) / 1e6 / 5;
                });
        }
        for (int i = 0; i < 30; ++i)
            bothSides(
                [&] {
                    clock.start();
                    if (sets[size_t(i % 5)]->RenderPage(i / 5 + 2, kPreviewPage, false).isNull())
                        state.SkipWithError("not drawn");
                    ours += double(clock.nsecsElapsed()) / 1e6;
                },
                [&] {
                    clock.start();
                    benchmark::DoNotOptimize(documents[size_t(i % 5)]->render(i / 5 + 1, kPreviewPage));
                    library += double(clock.nsecsElapsed()) / 1e6;
                });
        // Five files at once.
        QThread::msleep(500);
        std::vector<std::shared_ptr<TPdfPageSet>> atOnce;
        clock.start();
        for (size_t i = 0; i < files.size(); ++i) {
            atOnce.push_back(
                std::make_shared<TPdfPageSet>(QString::number(i), files[i], QStringLiteral("附件.pdf")));
            benchmark::DoNotOptimize(atOnce.back()->RenderPage(1, kPreviewPage, false));
        }
        oursAtOnce += double(clock.nsecsElapsed()) / 1e6 / 5;
        ++rounds;
    }
    state.counters["pages30_ms"] = ours / rounds;
    state.counters["pages30_library_ms"] = library / rounds;
    state.counters["pages30_ratio"] = ours / library;
    state.counters["first_page_ms"] = oursFirst / rounds;
    state.counters["first_page_library_ms"] = libraryFirst / rounds;
    state.counters["first_page_ratio"] = oursFirst / libraryFirst;
    state.counters["first_page_at_once_ms"] = oursAtOnce / rounds;
}
BENCHMARK(BM_PdfFivePdfsInTurn)->Unit(benchmark::kMillisecond)->Iterations(10);

// The real attachments of the benchmarks below: the 200-page colour book (0), the A1 colour scan
// (1), the 40-page grey scan (2), the A0 sheet of 3,000,000 segments (3), the A1 sheet of Type 3
// labels (4).
QByteArray RealAttachment(int64_t AKind)
{
    using namespace reporttest;
    return AKind == 0 ? ScannedBookPdf(200)
        : AKind == 1  ? ScannedSheetPdf(14043, 19866, 82, 10)
        : AKind == 2  ? GreyScanPdf(40)
        : AKind == 3  ? CadSheetPdf(3000000, 2000)
                      : LineFontSheetPdf(20000);
}

// Real attachments exported into a tender PDF file, every page spliced: the 200-page colour book
// scanned at 300 dpi (0), the A1 sheet scanned at 600 dpi (1), the 40-page grey scan (2), the A0
// sheet of 3,000,000 segments (3), the A1 sheet of Type 3 labels (4). The growth of the resident
// memory to its peak is above the process with the attachment already in memory.
void BM_PdfExportRealAttachment(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const QByteArray pdf = RealAttachment(state.range(0));
    auto set = std::make_shared<TPdfPageSet>(QStringLiteral("k"), pdf, QStringLiteral("附件.pdf"));
    const TPreparedReport prepared = reporttest::EmbeddingDocument(set);
    QTemporaryDir dir;
    costtest::TWorkCost cost;
    TPdfExportResult result;
    for (auto _ : state)
        cost = costtest::CostOfWork([&] {
            result = ExportReportToPdf(prepared, nullptr, {}, dir.filePath(QStringLiteral("ZB.PDF")));
        });
    if (!result.Ok || result.SplicedPages != set->GetCount())
        state.SkipWithError("not spliced");
    state.counters["attachment_MB"] = double(pdf.size()) / 1e6;
    state.counters["output_MB"] = double(QFileInfo(dir.filePath(QStringLiteral("ZB.PDF"))).size()) / 1e6;
    state.counters["seconds"] = cost.Seconds;
    state.counters["peak_growth_MB"] = cost.PeakGrowthMb;
    state.counters["spliced"] = result.SplicedPages;
}
BENCHMARK(BM_PdfExportRealAttachment)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

// A page of each real attachment drawn as the preview draws it at 100 % (an A4 page at 96 dpi)
// by the drawing program, beside the PDF library in this process.
void BM_PdfDrawRealPage(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const QByteArray pdf = RealAttachment(state.range(0));
    double ours = 0, library = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TPdfPageSet set(QStringLiteral("k"), pdf, QStringLiteral("附件.pdf"));
        if (set.RenderPage(set.GetCount(), kPreviewPage, false).isNull())
            state.SkipWithError("not drawn");
        ours = double(clock.nsecsElapsed()) / 1e9;
        clock.start();
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        benchmark::DoNotOptimize(document.render(document.pageCount() - 1, kPreviewPage));
        library = double(clock.nsecsElapsed()) / 1e9;
    }
    state.counters["seconds"] = ours;
    state.counters["library_seconds"] = library;
}
BENCHMARK(BM_PdfDrawRealPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
