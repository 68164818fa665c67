// The ".xlsx" reader over sheets written by libxlsxwriter: 10,000 rows x 20 columns read whole
// (with the MB/s of sheet XML), and 100,000 rows x 20 columns read in blocks of 501 rows (with
// the process's peak resident memory), and a 65,536-row ".xls" read whole beside xlrd reading the
// same file (tests/data/sheets/make_xls_fixtures.py writes it), five bombs refused (blanks,
// merged areas, rows), eight parts of tiny repeated nodes (sheet_bomb_helpers.h) and the largest
// real table of shared strings beside them, and bills with a merged area on every row read
// whole. Run with --benchmark_filter=SheetReader.
#include "bench_usage.h"
#include "sheet_bomb_helpers.h"
#include "uSheetReader.h"
#include "uZipFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <sys/resource.h>

namespace {

QTemporaryDir& SheetBenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A sheet of `rows` rows: a code and a name (shared strings) and 18 numbers.
QString WriteSheetBook(int rows)
{
    const QString path = SheetBenchDir().filePath(QStringLiteral("rows-%1.xlsx").arg(rows));
    if (QFile::exists(path))
        return path;
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(book, "清单");
    for (int r = 0; r < rows; ++r) {
        worksheet_write_string(
            ws, lxw_row_t(r), 0, QString::asprintf("%06d", r).toUtf8().constData(), nullptr);
        worksheet_write_string(
            ws, lxw_row_t(r), 1, QStringLiteral("清单项目%1").arg(r % 500).toUtf8().constData(), nullptr);
        for (int c = 2; c < 20; ++c)
            worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), r * 0.25 + c, nullptr);
    }
    workbook_close(book);
    return path;
}

qint64 SheetXmlBytes(const QString& path)
{
    TZipReader zip(path);
    return zip.Read(QStringLiteral("xl/worksheets/sheet1.xml"), qint64(1) << 32).size();
}

void BM_SheetReaderWhole10k(benchmark::State& state)
{
    const QString path = WriteSheetBook(10000);
    const qint64 xmlBytes = SheetXmlBytes(path);
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        benchmark::DoNotOptimize(book->Values(0, 1, book->UsedRows(0), book->UsedCols(0)));
    }
    state.counters["sheet_xml_MB"] = double(xmlBytes) / 1e6;
    // Two passes over the sheet XML per read: the scan and the values.
    state.counters["sheet_xml_MBps"]
        = benchmark::Counter(double(xmlBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SheetReaderWhole10k)->Unit(benchmark::kMillisecond);

void BM_SheetReaderBlocks100k(benchmark::State& state)
{
    const QString path = WriteSheetBook(100000);
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        const int rows = book->UsedRows(0);
        for (int first = 1; first <= rows; first += 501)
            benchmark::DoNotOptimize(book->Values(0, first, std::min(first + 500, rows), 20));
    }
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    state.counters["peak_rss_MB"] = double(after.ru_maxrss) / 1024.0;
    state.counters["peak_rss_growth_MB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SheetReaderBlocks100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The ".xls" of `rows` rows x 8 columns (two texts, six numbers); empty when python3 is missing.
QString WriteXlsBook(int rows)
{
    const QString path = SheetBenchDir().filePath(QStringLiteral("rows-%1.xls").arg(rows));
    if (QFile::exists(path))
        return path;
    const QString script = QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/sheets/make_xls_fixtures.py");
    QProcess make;
    make.setWorkingDirectory(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/sheets"));
    make.start(
        QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("--rows"), QString::number(rows), path});
    return make.waitForFinished(600000) && make.exitCode() == 0 ? path : QString();
}

void BM_SheetReaderXls65k(benchmark::State& state)
{
    const QString path = WriteXlsBook(65536);
    if (path.isEmpty()) {
        state.SkipWithError("python3 cannot write the workbook");
        return;
    }
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        benchmark::DoNotOptimize(book->Values(0, 1, book->UsedRows(0), book->UsedCols(0)));
    }
    // xlrd on the same file, every value taken: the reference reader's time, process start
    // included.
    QElapsedTimer timer;
    timer.start();
    QProcess xlrd;
    xlrd.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\ns = b.sheet_by_index(0)\n"
                           "[s.row_values(r) for r in range(s.nrows)]"),
            path});
    if (xlrd.waitForFinished(600000) && xlrd.exitCode() == 0)
        state.counters["xlrd_ms"] = double(timer.elapsed());
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_SheetReaderXls65k)->Unit(benchmark::kMillisecond);

// Opens `path` as the spreadsheet import does (read-only, and on a refusal once more in
// extract-data mode) and reads its first sheet whole with its merges asked for, in every
// iteration: the usage counters, and refused=1 when the reader refused the workbook.
void RunBookAsImported(benchmark::State& state, const QString& path)
{
    bench_usage::TUsage usage(true);
    bool refused = false;
    for (auto _ : state) {
        try {
            sheet::TSheetApplication app;
            try {
                app.Open(path);
            } catch (const sheet::SheetReadError&) {
                app.OpenExtract(path);
            }
            sheet::ISheetBook& book = app.Book();
            book.Values(0, 1, book.UsedRows(0), book.UsedCols(0));
            book.MergeCells(0, 1, 1);
        } catch (const sheet::SheetReadError&) {
            refused = true;
        }
    }
    usage.Stop();
    usage.Report(state);
    state.counters["refused"] = refused;
}

// Workbooks of tests/data/sheets/make_sheet_bombs.py, each small: a run of 500 MB of blanks in
// the shared strings (0) and in the sheet (1), one merged area listed a million times (2), a
// million different merged areas (3), and 3 GiB of "<row r="1"/>" whose headers declare 1 MB (4).
// The time and the growth of the resident memory to its peak (peak_growth_mb) are those of the
// whole open and read; each should stay under 2 s and 300 MB and end refused (refused=1), but
// for the repeated area, read as the one area it is (refused=0).
void BM_SheetReaderBombs(benchmark::State& state)
{
    static const char* const kinds[][3] = {
        {"strings-bomb.xlsx", "500", nullptr},
        {"sheet-bomb.xlsx", "500", nullptr},
        {"merges-repeated.xlsx", "1000000", "--merges-repeated"},
        {"merges-distinct.xlsx", "1000000", "--merges-distinct"},
        {"rows-bomb.xlsx", "3072", "--rows"},
    };
    const auto pathOf
        = [](int kind) { return SheetBenchDir().filePath(QString::fromLatin1(kinds[kind][0])); };
    const int kind = int(state.range(0));
    const QString path = pathOf(kind);
    if (!QFile::exists(path)) {
        const QString script = QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/sheets/make_sheet_bombs.py");
        const QStringList arguments = kinds[kind][2]
            ? QStringList {script, QString::fromLatin1(kinds[kind][2]), QString::fromLatin1(kinds[kind][1]),
                path}
            : QStringList {script, QString::fromLatin1(kinds[kind][1]), pathOf(0), pathOf(1)};
        QProcess make;
        make.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!make.waitForFinished(600000) || make.exitCode() != 0) {
            state.SkipWithError("python3 cannot write the workbook");
            return;
        }
    }
    RunBookAsImported(state, path);
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_SheetReaderBombs)
    ->ArgName("kind")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The parts of sheet_bomb_helpers.h, each declaring 1,000 bytes and inflating to 3 GiB of one
// tiny node: time and peak growth of the open and read as the import opens, refused=1 when
// refused (the empty cells of one row break the sheet off, and extract-data mode would read it).
// Each should stay under 2 s.
void BM_SheetReaderNodeBombs(benchmark::State& state)
{
    const TSheetNodeBomb bomb = SheetNodeBombs()[size_t(state.range(0))];
    const QString path = SheetBenchDir().filePath(QStringLiteral("nodes-%1.xlsx").arg(state.range(0)));
    WriteSheetNodeBomb(path, bomb);
    state.SetLabel(bomb.Title);
    RunBookAsImported(state, path);
}
BENCHMARK(BM_SheetReaderNodeBombs)
    ->ArgName("kind")
    ->DenseRange(0, int(SheetNodeBombs().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The largest real table of shared strings (sheet_bomb_helpers.h: a full sheet column of the
// shortest texts there can be), which the bounds on tiny nodes must let through: the open and a
// row that refers to texts of each kind, read as the import opens. refused=0.
void BM_SheetReaderLargestSharedStrings(benchmark::State& state)
{
    const QString path = SheetBenchDir().filePath(QStringLiteral("largest-strings.xlsx"));
    if (!QFile::exists(path))
        WriteLargestSharedStringsBook(path);
    RunBookAsImported(state, path);
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_SheetReaderLargestSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

// A bill with columns C:D merged on every row, every merge asked for: 100,000 rows of ".xlsx"
// (kind 0) and 65,536 of ".xls" (kind 1, the most it holds), and an ".xls" listing one area
// 70,000 times (kind 2).
void BM_SheetReaderMergedBill(benchmark::State& state)
{
    const int kind = int(state.range(0));
    QString path;
    int rows = 1;
    if (kind == 0) {
        rows = 100000;
        path = SheetBenchDir().filePath(QStringLiteral("merged-bill.xlsx"));
        lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet* ws = workbook_add_worksheet(book, "清单");
        for (int r = 0; r < rows; ++r) {
            worksheet_write_string(
                ws, lxw_row_t(r), 0, QString::asprintf("%06d", r).toUtf8().constData(), nullptr);
            worksheet_merge_range(ws, lxw_row_t(r), 2, lxw_row_t(r), 3,
                QStringLiteral("项目特征%1").arg(r % 50).toUtf8().constData(), nullptr);
            worksheet_write_number(ws, lxw_row_t(r), 4, r * 0.25, nullptr);
        }
        workbook_close(book);
    } else {
        rows = kind == 1 ? 65536 : 1;
        path = SheetBenchDir().filePath(QStringLiteral("merged-%1.xls").arg(kind));
        QProcess make;
        make.setWorkingDirectory(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/sheets"));
        make.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/sheets/make_xls_fixtures.py"),
                kind == 1 ? QStringLiteral("--merged-bill") : QStringLiteral("--repeated-merge"),
                kind == 1 ? QStringLiteral("65536") : QStringLiteral("70000"), path});
        if (!make.waitForFinished(600000) || make.exitCode() != 0) {
            state.SkipWithError("python3 cannot write the workbook");
            return;
        }
    }
    bench_usage::TUsage usage(true);
    int merged = 0;
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        merged = 0;
        for (int r = 1; r <= rows; ++r)
            merged += book->MergeCells(0, r + (kind == 2), 3) && book->MergeCells(0, r + (kind == 2), 4);
        benchmark::DoNotOptimize(book->Values(0, 1, book->UsedRows(0), 5));
    }
    usage.Stop();
    usage.Report(state);
    state.counters["rows_merged"] = merged;
}
BENCHMARK(BM_SheetReaderMergedBill)
    ->ArgName("kind")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
