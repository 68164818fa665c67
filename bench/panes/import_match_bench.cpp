// The import grid's automatic work after a load: the row matching of a loaded 10,000-row sheet
// with an importer that names every row's class at once (target: under 1 s), and the search for the
// title row among the first 51 rows of 50 columns with 30 fields, the title being the 51st row
// (target: under 50 ms). Both check their result each round.
#include "../grid/bench_grid_app.h"
#include "import_bench_helpers.h"
#include "uExcelRowMatcher.h"
#include "uFraGridImportExcel_Binding.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"
#include "uSheetReader.h"

#include <benchmark/benchmark.h>

namespace {

using namespace panes;

const QString kRowClass = QStringLiteral("清单");

class TBenchRowClass : public TExcelRowClass {
public:
    using TExcelRowClass::TExcelRowClass;
    QString GetCaption() override { return kRowClass; }
};

// Every row is of the one class; 30 fields "字段名称<n>".
class TBenchImporter : public TExcelRowImporter {
public:
    TBenchImporter(IExcelDataOwner* owner, TdmExcelData* ed)
        : TExcelRowImporter(owner, nullptr, ed)
    {
    }
    void FillColFields(std::vector<TColFieldDef>& defs) override
    {
        for (int f = 1; f <= 30; ++f)
            defs.emplace_back(QStringLiteral("字段名称%1").arg(f), 80, false);
    }
    void FillDataClasses(TExcelRowClassList& classes) override
    {
        classes.emplace_back(new TBenchRowClass(Owner(), ED()));
    }
    QString MatchRowClass(TSFRowItem*, TSFRowItem*, const QString&, const QString&, const QString&,
        const QStringList&, bool, bool&) override
    {
        return kRowClass;
    }
};

void InitRows(TGridImportRows& rows)
{
    importbench::Quiet(rows);
    rows.Init(QStringLiteral("bench"),
        TIntf<IExcelRowImporter>(new TBenchImporter(&rows, rows.FExcelData.get())), {});
}

void BM_AutoMatchAllRowClass(benchmark::State& state)
{
    BenchGridApp();
    const int count = int(state.range(0));
    auto book = sheet::OpenSheetBook(importbench::SheetOf(count, 10));
    TGridImportRows rows;
    InitRows(rows);
    rows.LoadDataFromSheet(*book, 0);
    // The first row is the title row: every row is compared with it before the importer is asked.
    rows.FTitleRow = rows.FDataRows.front();
    rows.SetDataRowClass(rows.FTitleRow, kTitleRowClass);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 1; i < rows.FDataRows.size(); ++i) {
            rows.SetDataRowClass(rows.FDataRows[i], kUnknownRowClass);
            TSFRowItemHelper::SetBoolValue(rows.FDataRows[i], rows.FExcelData->sdExcel_Data_Select, false);
        }
        state.ResumeTiming();
        const int classes = AutoMatchAllRowClass(rows);
        if (classes != 1 || rows.CountRowsOfClass(kRowClass) != count - 1
            || !rows.FDataRows.back()->GetPropAsBoolean(rows.FExcelData->sdExcel_Data_Select))
            state.SkipWithError("rows not matched");
    }
}
BENCHMARK(BM_AutoMatchAllRowClass)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TryMatchTitleRow(benchmark::State& state)
{
    BenchGridApp();
    constexpr int kRows = TColBinding::kTitleSearchRows;
    constexpr int kCols = 50;
    TGridImportRows rows;
    InitRows(rows);
    // Fifty data rows of values, then the title: the fields in reverse order over the first 30
    // columns, notes in the other 20.
    QStringList lines;
    for (int r = 0; r < kRows - 1; ++r) {
        QStringList cells;
        for (int c = 0; c < kCols; ++c)
            cells << QStringLiteral("数据%1行%2列").arg(r).arg(c);
        lines << cells.join(u'\t');
    }
    QStringList title;
    for (int c = 0; c < kCols; ++c)
        title << (c < 30 ? QStringLiteral("字段名称%1").arg(30 - c) : QStringLiteral("备注说明%1").arg(c));
    lines << title.join(u'\t');
    rows.LoadDataFromLines(lines);
    TColBinding binding(rows, nullptr);
    TSFRowItem* titleRow = rows.FDataRows.back();
    for (auto _ : state) {
        state.PauseTiming();
        rows.FTitleRow = nullptr;
        rows.FColFieldDict.clear();
        state.ResumeTiming();
        const bool found = binding.TryMatchTitleRow(QString());
        if (!found || rows.FTitleRow != titleRow || rows.FieldIndexOfCol(0) != 29
            || rows.FieldIndexOfCol(29) != 0)
            state.SkipWithError("title row not matched");
    }
}
BENCHMARK(BM_TryMatchTitleRow)->Unit(benchmark::kMillisecond);

} // namespace
