// Speed and size of the PDF export and the outline: text pages exported per second, peak memory
// of a 1,000-page export, the outline of 1,005 pages, a 200-page PDF spliced page by page, a PDF
// page inflating to 1 GiB opened and exported, PDFs of pages each inflating to 250 MiB exported,
// eight such files in one export, and pages whose drawing would run away (forms drawing forms,
// tiny operators, slow fills, nested groups) drawn and exported, beside an ordinary page.
#include "../../tests/report/hostile_pdf_helpers.h"
#include "bench_usage.h"
#include "report_bench_app.h"
#include "uFonts.h"
#include "uPageSet.h"
#include "uReportPdf.h"
#include "uReportRender.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

TPreparedObject TextMemo(const QString& AText, int ATag, double ATop)
{
    TPreparedObject memo;
    memo.Kind = pkMemo;
    memo.Text = AText;
    memo.Tag = ATag;
    memo.FontName = QStringLiteral("宋体");
    memo.FontSize = 10.5;
    memo.Rect = QRectF(40, ATop, 700, 24);
    return memo;
}

// Text pages: a chapter every 20 pages, a section on each page, 35 lines of body text.
TPreparedReport TextPages(int ACount)
{
    TPreparedReport prepared;
    for (int p = 0; p < ACount; ++p) {
        TPreparedPage page;
        page.TemplateName = QStringLiteral("正文");
        page.Tag = 1;
        page.OutlineText = QStringLiteral("'第%1章'").arg(p / 20 + 1);
        page.Objects.push_back(
            TextMemo(QStringLiteral("%1. 第%2页的小节").arg(p % 20 + 1).arg(p + 1), 2, 40));
        for (int line = 0; line < 35; ++line)
            page.Objects.push_back(TextMemo(QStringLiteral("第%1行：土方开挖及回填 一二三四五 金额 %2 元")
                                                .arg(line + 1)
                                                .arg(1000.5 * line),
                0, 80 + line * 28));
        prepared.Pages.push_back(page);
    }
    return prepared;
}

long PeakRssMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void BM_PdfExportTextPages(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const TPreparedReport prepared = TextPages(int(state.range(0)));
    TReport report;
    TReportOutline outline;
    QHash<QString, int> paths;
    std::vector<TOutlineItem> items;
    BuildOutline(report, prepared, outline, paths, items);
    size_t bytes = 0;
    for (auto _ : state) {
        TPdfExportResult result;
        const QByteArray data = ExportReportToPdfData(prepared, &outline, {}, result);
        if (!result.Ok)
            state.SkipWithError(result.Error.toStdString().c_str());
        bytes = size_t(data.size());
    }
    state.counters["pages/s"] = benchmark::Counter(
        double(state.iterations()) * double(state.range(0)), benchmark::Counter::kIsRate);
    state.counters["KiB"] = double(bytes) / 1024;
    state.counters["peak_MiB"] = double(PeakRssMiB());
}
BENCHMARK(BM_PdfExportTextPages)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildOutline1005Pages(benchmark::State& state)
{
    const TPreparedReport prepared = TextPages(1005);
    TReport report;
    TReportOutline outline;
    QHash<QString, int> paths;
    std::vector<TOutlineItem> items;
    for (auto _ : state) {
        BuildOutline(report, prepared, outline, paths, items);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["headings"] = double(items.size());
}
BENCHMARK(BM_BuildOutline1005Pages)->Unit(benchmark::kMillisecond);

// A document of `count` pages each showing a page of `set` in a full-page view: page n its n-th
// page (`each`), or all its first page.
TPreparedReport PagesOfViews(const std::shared_ptr<TPdfPageSet>& set, int count, bool each)
{
    TPreparedReport prepared;
    for (int p = 0; p < count; ++p) {
        TPreparedPage page;
        TPreparedObject view;
        view.Kind = pkPageSet;
        view.PageSet = set;
        view.PageNo = each ? p + 1 : 1;
        view.Rect = QRectF(20, 20, 754, 1082);
        page.Objects.push_back(view);
        prepared.Pages.push_back(page);
    }
    return prepared;
}

// A 200-page PDF made here, then a document of 200 pages each showing one of its pages.
void BM_PdfSplice200Pages(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(96);
        QPainter painter(&writer);
        TPreparedReport source = TextPages(200);
        for (size_t i = 0; i < source.Pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            RenderPreparedPage(painter, source.Pages[i], 1);
        }
    }
    auto set
        = std::make_shared<TPdfPageSet>(QStringLiteral("k"), buffer.data(), QStringLiteral("source.pdf"));
    const TPreparedReport prepared = PagesOfViews(set, 200, true);
    size_t bytes = 0;
    for (auto _ : state) {
        TPdfExportResult result;
        bytes = size_t(ExportReportToPdfData(prepared, nullptr, {}, result).size());
        if (result.SplicedPages != 200)
            state.SkipWithError("not spliced");
    }
    state.counters["source_KiB"] = double(buffer.data().size()) / 1024;
    state.counters["output_KiB"] = double(bytes) / 1024;
}
BENCHMARK(BM_PdfSplice200Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

// `mib` MiB of blanks deflated in pieces (the blanks are never held whole).
QByteArray DeflatedBlanks(int mib)
{
    return reporttest::DeflatedRepeat(" ", qint64(mib) << 20);
}

// A one-page PDF of about 1 MB whose content stream inflates to 1 GiB of blanks.
const QByteArray& InflatingPdf1GiB()
{
    static const QByteArray pdf
        = reporttest::OnePagePdf(reporttest::DeflatedStreamObject("<<", DeflatedBlanks(1024)), "<< >>");
    return pdf;
}

// The page set of that PDF opened and its page drawn as the preview draws it (an A4 page at 96
// dpi: its content passes the drawing's cap of 512 MiB and is refused), and a two-page document
// showing the page exported (copied as it stands, its one content stream never decoded).
void BM_PdfInflatingPage(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const QByteArray& pdf = InflatingPdf1GiB();
    const long before = PeakRssMiB();
    for (auto _ : state) {
        auto set = std::make_shared<TPdfPageSet>(QStringLiteral("k"), pdf, QStringLiteral("bomb.pdf"));
        if (state.range(0) == 0) {
            QImage image(794, 1123, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            benchmark::DoNotOptimize(set->DrawPage(painter, 1, QRectF(0, 0, 794, 1123), false));
            continue;
        }
        TPdfExportResult result;
        benchmark::DoNotOptimize(ExportReportToPdfData(PagesOfViews(set, 2, false), nullptr, {}, result));
        if (!result.Ok)
            state.SkipWithError("export failed");
    }
    state.counters["pdf_KiB"] = double(pdf.size()) / 1024;
    state.counters["peak_rss_growth_MiB"] = double(PeakRssMiB() - before);
}
BENCHMARK(BM_PdfInflatingPage)
    ->ArgName("export")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A PDF of pages each decoding to so many MiB of blanks, every page shown in a document of as
// many pages and exported, as a user would: the pages are checked and spliced, and the export
// finished (1 page: 259 KB, 6 pages: 1.5 MB of 250 MiB pages; 60 MiB pages). The checks decode
// no more than the export's cap (2 GiB) in all; past it the pages are copied unchecked. Time and
// the growth of the resident memory to its peak (peak_growth_mb) for the whole export.
void BM_PdfExportBombPages(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const int pages = int(state.range(0));
    const QByteArray pdf = reporttest::PagesPdf(std::vector<QByteArray>(
        size_t(pages), reporttest::DeflatedStreamObject("<<", DeflatedBlanks(int(state.range(1))))));
    TPdfExportResult result;
    bench_usage::TUsage usage(true);
    for (auto _ : state) {
        auto set = std::make_shared<TPdfPageSet>(QStringLiteral("k"), pdf, QStringLiteral("bomb.pdf"));
        benchmark::DoNotOptimize(ExportReportToPdfData(PagesOfViews(set, pages, true), nullptr, {}, result));
        if (!result.Ok)
            state.SkipWithError("export failed");
    }
    usage.Stop();
    usage.Report(state);
    state.counters["pdf_KiB"] = double(pdf.size()) / 1024;
    state.counters["spliced"] = result.SplicedPages;
    state.counters["pictures"] = result.PicturePages;
    state.counters["warnings"] = double(result.Warnings.size());
}
BENCHMARK(BM_PdfExportBombPages)
    ->ArgNames({"pages", "MiB"})
    ->Args({1, 250})
    ->Args({6, 250})
    ->Args({1, 60})
    ->Args({9, 60})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Eight files of four pages, each page decoding to 63 MiB (2 GiB in all), every page shown in one
// export: the export's own cap ends the checks after 2 GiB, and every page is spliced.
void BM_PdfExportEightLargeFiles(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const QByteArray pdf = reporttest::PagesPdf(
        std::vector<QByteArray>(4, reporttest::DeflatedStreamObject("<<", DeflatedBlanks(63))));
    TPdfExportResult result;
    bench_usage::TUsage usage(true);
    for (auto _ : state) {
        TPreparedReport prepared;
        for (int file = 0; file < 8; ++file) {
            auto set = std::make_shared<TPdfPageSet>(
                QString::number(file), pdf, QStringLiteral("%1.pdf").arg(file));
            const TPreparedReport pages = PagesOfViews(set, 4, true);
            prepared.Pages.insert(prepared.Pages.end(), pages.Pages.begin(), pages.Pages.end());
        }
        benchmark::DoNotOptimize(ExportReportToPdfData(prepared, nullptr, {}, result));
        if (!result.Ok)
            state.SkipWithError("export failed");
    }
    usage.Stop();
    usage.Report(state);
    state.counters["spliced"] = result.SplicedPages;
    state.counters["pictures"] = result.PicturePages;
}
BENCHMARK(BM_PdfExportEightLargeFiles)->Unit(benchmark::kMillisecond)->Iterations(1);

// The largest drawing program ended so far by this process, in MB (its resident memory, the PDF
// library's code among it): run one case per process for a case's own figure.
double DrawingProgramPeakMb()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// A small PDF whose page would run away, drawn as the preview draws it (an A4 view at 96 dpi, the
// nested groups at 300 dpi) or exported in a page showing it twice (a damaged second content
// stream makes the export draw it as a picture where it would splice it). Each case ends, drawn
// or a placeholder, within the drawing's limits (90 seconds of processor time, 1 GiB), which the
// counts before drawing answer at once for forms drawing forms; "drawn" is 1 when the page was
// drawn.
const std::vector<std::pair<const char*, std::function<QByteArray(const QByteArray&)>>>& HostileCases()
{
    using namespace reporttest;
    static const std::vector<std::pair<const char*, std::function<QByteArray(const QByteArray&)>>> cases {
        {"forms 174762 x 3", [](const QByteArray& more) { return FormBomb(174762, 3, more); }},
        {"forms 100 x 3", [](const QByteArray& more) { return FormBomb(100, 3, more); }},
        {"60 MiB of re f", [](const QByteArray&) { return TinyOperators(60); }},
        {"8 MiB of re f", [](const QByteArray&) { return TinyOperators(8); }},
        {"curve fills", [](const QByteArray& more) { return CurveFills(more); }},
        {"nested groups", [](const QByteArray&) { return NestedGroups(); }},
        {"a tender page", [](const QByteArray& more) { return FormBomb(1, 1, more); }},
    };
    return cases;
}

void BM_PdfHostilePage(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const auto& [name, make] = HostileCases()[size_t(state.range(0))];
    const bool exported = state.range(1) != 0;
    const QByteArray pdf = make(exported ? reporttest::DamagedStream : QByteArray());
    const double zoom = std::string(name) == "nested groups" ? 300.0 / 96 : 1;
    bool drawn = false;
    bench_usage::TUsage usage(true);
    for (auto _ : state) {
        auto set = std::make_shared<TPdfPageSet>(QStringLiteral("k"), pdf, QStringLiteral("bomb.pdf"));
        if (!exported) {
            QImage image(int(794 * zoom), int(1123 * zoom), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.scale(zoom, zoom);
            drawn = set->DrawPage(painter, 1, QRectF(0, 0, 794, 1123), false);
            continue;
        }
        TPreparedReport prepared = PagesOfViews(set, 1, false);
        TPreparedObject second = prepared.Pages.front().Objects.front();
        second.Rect.translate(0, 10);
        prepared.Pages.front().Objects.push_back(second);
        TPdfExportResult result;
        benchmark::DoNotOptimize(ExportReportToPdfData(prepared, nullptr, {}, result));
        if (!result.Ok)
            state.SkipWithError("export failed");
        drawn = set->PageFault(1).isEmpty();
    }
    usage.Stop();
    usage.Report(state);
    state.SetLabel(name);
    state.counters["pdf_KiB"] = double(pdf.size()) / 1024;
    state.counters["drawn"] = drawn;
    state.counters["program_peak_mb"] = DrawingProgramPeakMb();
}
BENCHMARK(BM_PdfHostilePage)
    ->ArgNames({"case", "export"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An ordinary page drawn again and again at 96 dpi: the first drawing starts the drawing program,
// the others ask it. Milliseconds per drawing after the first.
void BM_PdfOrdinaryPageDrawn(benchmark::State& state)
{
    reportbench::EnsureGuiApp();
    const QByteArray pdf = reporttest::FormBomb(1, 1);
    auto set = std::make_shared<TPdfPageSet>(QStringLiteral("k"), pdf, QStringLiteral("a.pdf"));
    QImage image(794, 1123, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const auto first = std::chrono::steady_clock::now();
    set->DrawPage(painter, 1, QRectF(0, 0, 794, 1123), false);
    state.counters["first_ms"]
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    for (auto _ : state)
        benchmark::DoNotOptimize(set->DrawPage(painter, 1, QRectF(0, 0, 794, 1123), false));
}
BENCHMARK(BM_PdfOrdinaryPageDrawn)->Unit(benchmark::kMillisecond);

} // namespace
