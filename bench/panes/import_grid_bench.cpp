// The spreadsheet import rows: loading a written ".xlsx" of 10,000 and 100,000 rows of 20 columns
// without matching (peak_MiB is the process's peak resident size, writing the sheet included;
// load_peak_MiB the peak while loading, from the resident size before it), loading sheets with
// merges in every row (100,000 rows with one each; 45,455 rows with 22 each, a million in all)
// beside the read they make, and the import walk over 10,000 checked rows with an importer that
// makes one row each.
#include "../grid/bench_grid_app.h"
#include "import_bench_helpers.h"
#include "uFraGridImportExcel_Rows.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"
#include "uSheetReader.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <memory>

namespace {

using namespace panes;
using importbench::MergedSheetOf;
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

// Each iteration opens the sheet at `path` and loads its `count` rows into the import rows.
void LoadRowsOf(benchmark::State& state, const QString& path, int count)
{
    for (auto _ : state) {
        auto book = sheet::OpenSheetBook(path);
        TGridImportRows rows;
        Quiet(rows);
        rows.Init(QStringLiteral("bench"), {}, {});
        rows.LoadDataFromSheet(*book, 0);
        if (rows.FDataRowCount != count)
            state.SkipWithError("rows missing");
    }
}

void BM_LoadSheetRows(benchmark::State& state)
{
    BenchGridApp();
    const int count = int(state.range(0));
    const QString& path = SheetOf(count);
    malloc_trim(0);
    ResetPeakRss();
    LoadRowsOf(state, path, count);
    state.counters["peak_MiB"] = double(PeakRssMiB());
    state.counters["load_peak_MiB"] = double(PeakRssSinceResetMiB());
}
BENCHMARK(BM_LoadSheetRows)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadSheetRows)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    ->Args({45455, 22})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The import of the same sheet: within 1.5 times its read.
void BM_LoadMergedSheet(benchmark::State& state)
{
    BenchGridApp();
    LoadRowsOf(state, MergedSheetOf(int(state.range(0)), int(state.range(1))), int(state.range(0)));
}
BENCHMARK(BM_LoadMergedSheet)
    ->Args({100000, 1})
    ->Args({45455, 22})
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
