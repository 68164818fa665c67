// The spreadsheet import rows: loading a written ".xlsx" of 10,000 and 100,000 rows of 20 columns
// without matching (peak_MiB is the process's peak resident size, writing the sheet included;
// load_peak_MiB the peak while loading, from the resident size before it), loading sheets with
// a merge in every row (100,000 rows, one each; 10,000 rows, a hundred each) beside the read
// they make, and the import walk over 10,000 checked rows with an importer that makes one row
// each.
#include "../grid/bench_grid_app.h"
#include "import_bench_helpers.h"
#include "uFraGridImportExcel_Rows.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"
#include "uSheetReader.h"
#include "uSheetWriter.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <map>
#include <memory>

namespace {

using namespace panes;
using importbench::Quiet;
using importbench::SheetOf;

long PeakRssMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The peak resident size since the last ResetPeakRss, from /proc (VmHWM); -1 where unknown.
long PeakRssSinceResetMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

// Starts a new peak at the present resident size, so the writing of the sheet is not counted.
void ResetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void BM_LoadSheetRows(benchmark::State& state)
{
    BenchGridApp();
    const int count = int(state.range(0));
    const QString& path = SheetOf(count);
    malloc_trim(0);
    ResetPeakRss();
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        TGridImportRows rows;
        Quiet(rows);
        rows.Init(QStringLiteral("bench"), {}, {});
        rows.LoadDataFromSheet(*book, 0);
        if (rows.FDataRowCount != count)
            state.SkipWithError("rows missing");
    }
    state.counters["peak_MiB"] = double(PeakRssMiB());
    state.counters["load_peak_MiB"] = double(PeakRssSinceResetMiB());
}
BENCHMARK(BM_LoadSheetRows)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadSheetRows)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A bill sheet of `rows` rows with `merges` merged pairs of cells in each: a code in column A,
// then each pair's text over two columns; the import asks about every blank cell whether a
// merge covers it. Written once per shape.
const QString& MergedSheetOf(int rows, int merges)
{
    static QTemporaryDir dir;
    static std::map<std::pair<int, int>, QString> paths;
    auto it = paths.find({rows, merges});
    if (it != paths.end())
        return it->second;
    sheet::TSheetWriter writer;
    for (int r = 0; r < rows; ++r) {
        writer.SetValue(r, 0, QStringLiteral("0101%1").arg(r, 8, 10, QLatin1Char('0')));
        for (int m = 0; m < merges; ++m) {
            writer.SetValue(r, 1 + 2 * m, QStringLiteral("清单项目特征%1").arg((r + m) % 700));
            writer.Merge(r, 1 + 2 * m, r, 2 + 2 * m);
        }
    }
    const QString path = dir.filePath(QStringLiteral("merged%1x%2.xlsx").arg(rows).arg(merges));
    writer.Save(path);
    return paths.emplace(std::make_pair(rows, merges), path).first->second;
}

// The read the import makes of the merged sheet: every value, in blocks of 500 rows.
void BM_ReadMergedSheet(benchmark::State& state)
{
    const QString& path = MergedSheetOf(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        const int rows = book->UsedRows(0), cols = book->UsedCols(0);
        for (int first = 1; first <= rows; first += 500)
            benchmark::DoNotOptimize(book->Values(0, first, std::min(first + 499, rows), cols));
    }
}
BENCHMARK(BM_ReadMergedSheet)
    ->Args({100000, 1})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The import of the same sheet: within 1.5 times its read.
void BM_LoadMergedSheet(benchmark::State& state)
{
    BenchGridApp();
    const QString& path = MergedSheetOf(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        TGridImportRows rows;
        Quiet(rows);
        rows.Init(QStringLiteral("bench"), {}, {});
        rows.LoadDataFromSheet(*book, 0);
        if (rows.FDataRowCount != int(state.range(0)))
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_LoadMergedSheet)
    ->Args({100000, 1})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One destination row per imported row, under the parent given.
class TTrivialClass : public TExcelRowClass {
public:
    TTrivialClass(IExcelDataOwner* owner, TdmExcelData* ed, TSFClass* dest)
        : TExcelRowClass(owner, ed)
        , FDest(dest)
    {
    }
    QString GetCaption() override { return QStringLiteral("行"); }
    TSFRowItem* ImportRowData(const QString&, TSFRowItem*, TSFRowItem* parent, TSFRowItem*, bool&) override
    {
        return parent->Add(FDest);
    }

private:
    TSFClass* FDest;
};

class TTrivialImporter : public TExcelRowImporter {
public:
    TTrivialImporter(IExcelDataOwner* owner, TdmExcelData* ed, TSFClass* dest)
        : TExcelRowImporter(owner, nullptr, ed)
        , FDest(dest)
    {
    }
    void FillDataClasses(TExcelRowClassList& classes) override
    {
        classes.emplace_back(new TTrivialClass(Owner(), ED(), FDest));
    }

private:
    TSFClass* FDest;
};

void BM_ImportWalk(benchmark::State& state)
{
    BenchGridApp();
    const int count = int(state.range(0));
    TSFDataSet dest(QStringLiteral("Dest"));
    dest.Options.Include(sfoMemory);
    TSFClass* node = TSFClass::CreateNew(&dest, QStringLiteral("Node"));
    TSFRowField::CreateNew(node, sftInteger, rfoData, QStringLiteral("N"));
    dest.Open();
    TSFRowItem* root = dest.CreateRoot(node);
    TGridImportRows rows;
    Quiet(rows);
    rows.Init(QStringLiteral("bench"),
        TIntf<IExcelRowImporter>(new TTrivialImporter(&rows, rows.FExcelData.get(), node)),
        [root] { return root; });
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("%1\t名称%1").arg(i);
    rows.LoadDataFromLines(lines);
    for (TSFRowItem* row : rows.FDataRows) {
        rows.SetDataRowClass(row, QStringLiteral("行"));
        rows.FExcelData->SetSelect(row, true);
    }
    for (auto _ : state) {
        state.PauseTiming();
        root->ClearItems();
        state.ResumeTiming();
        int handled = 0;
        int imported = 0;
        rows.ImportData(QStringLiteral("导入"), handled, imported);
        if (imported != count)
            state.SkipWithError("rows not imported");
    }
}
BENCHMARK(BM_ImportWalk)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
