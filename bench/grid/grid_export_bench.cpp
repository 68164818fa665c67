// The grid's spreadsheet export of 10,000 rows x 20 columns into a saved ".xlsx", and the cell
// searches of the grid helpers over 100,000 rows with the grid's contains-matcher (and, for
// comparison, one asking Qt's "contains" for every cell). Run with --benchmark_filter=GridExport
// or =GridSearch.
#include "bench_grid_app.h"
#include "uCellTextFinder.h"
#include "uGridExcelUtils.h"
#include "uSFDataSet.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGridHelper.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <type_traits>

namespace {

using namespace grid;

// A flat table of `rows` rows: a code, a name and 18 quantities.
struct TExportTable {
    TSFDataSet Ds {QStringLiteral("BenchExport")};
    TSFClass* Node = nullptr;
    TSFRowItem* Root = nullptr;

    // Classes and fields are created before Open, the root and the rows after it. The project's
    // own Code field feeds no column, because the grid binds only fields of Node.
    explicit TExportTable(int rows)
    {
        Ds.Options.Include(sfoMemory);
        TSFClass* project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        TSFRowField::CreateNew(project, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        Node = TSFClass::CreateNew(&Ds, QStringLiteral("Node"));
        TSFRowField* code
            = TSFRowField::CreateNew(Node, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        TSFRowField* name
            = TSFRowField::CreateNew(Node, sftShortString, rfoData, QStringLiteral("Name"), {}, 40);
        // Keeps the fields in order of k, so that the row loop writes Qk through qty[k] without a
        // lookup by name.
        std::vector<TSFRowField*> qty;
        for (int k = 0; k < 18; ++k)
            qty.push_back(TSFRowField::CreateNew(Node, sftFloat, rfoData, QStringLiteral("Q%1").arg(k)));
        Ds.Open();
        Root = Ds.CreateRoot(project);
        for (int r = 0; r < rows; ++r) {
            TSFRowItem* row = Root->Add(Node, true);
            Ds.Edit(row);
            // Padded to six digits: row 42 gets "000042". With 100,000 rows only the last one, r =
            // 99999, contains the searched "99999", in its code "099999" and in its name; the
            // quantities end at 99999 * 0.25 + 17 = 25016.75. A search from the top thus passes
            // every other row first.
            row->SetPropAsString(code, QString::asprintf("%06d", r));
            row->SetPropAsString(name, QStringLiteral("清单项目%1").arg(r));
            for (int k = 0; k < 18; ++k)
                row->SetPropAsFloat(qty[size_t(k)], r * 0.25 + k);
            Ds.Post();
        }
    }
};

// The grid is given the address of the table's data set, so the table must outlive the grid. The
// callers pass static tables.
std::unique_ptr<TSGrid> MakeExportGrid(TExportTable& table)
{
    BenchGridApp();
    auto grid = std::make_unique<TSGrid>();
    // Code is bound twice, so 3 + 18 = 21 columns are defined over the 20 fields of Node.
    QStringList binds {QStringLiteral("Node.Code"), QStringLiteral("Node.Code"), QStringLiteral("Node.Name")};
    for (int k = 0; k < 18; ++k)
        binds << QStringLiteral("Node.Q%1").arg(k);
    for (const QString& bind : binds) {
        TSColDef* def = grid->ColDefs().Add();
        def->SetBindFields({bind});
        def->SetCaption(bind);
        def->SetWidth(80);
    }
    grid->SetDataSet(&table.Ds);
    grid->SetLevelParent(table.Root);
    return grid;
}

void BM_GridExportToXlsx(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; being
    // static, the table is filled only once.
    static TExportTable table(10000);
    auto grid = MakeExportGrid(table);
    QTemporaryDir dir;
    // Filling the sheet and saving it are both timed. Each iteration starts with an empty writer
    // and saves to the same path.
    for (auto _ : state) {
        sheet::TSheetWriter book;
        TGridExcelUtils::ExportToExcelSheet(grid.get(), book);
        book.Save(dir.filePath(QStringLiteral("export.xlsx")));
    }
    state.counters["rows"] = grid->ViewList()->Count();
}
BENCHMARK(BM_GridExportToXlsx)->Unit(benchmark::kMillisecond);

TExportTable& SearchTable()
{
    // Built on first use, outside the timed loops, and shared by the four search benchmarks. It is
    // never deleted, so no destructor runs at exit.
    static TExportTable* table = new TExportTable(100000);
    return *table;
}

// Qt's own "contains" for every cell, for comparison with the grid's prepared matcher.
class TQtContainsMatcher final : public ICellMatcher {
public:
    // Case-sensitive by Qt's default, like the prepared matcher; the text must stay the same as in
    // MakeMatcher for the timings to compare.
    bool IsMatched(const QString& text) override { return text.contains(u"99999"); }
};

template <class TMatcher> TMatcher MakeMatcher()
{
    // The branch not taken is not instantiated, so TContainsCellMatcher needs no default
    // constructor here.
    if constexpr (std::is_same_v<TMatcher, TContainsCellMatcher>)
        return TContainsCellMatcher(QStringLiteral("99999"), Qt::CaseSensitive);
    else
        return TMatcher();
}

template <class TMatcher> void GridSearchLocateNextMatchedRow(benchmark::State& state)
{
    auto grid = MakeExportGrid(SearchTable());
    TMatcher matcher = MakeMatcher<TMatcher>();
    for (auto _ : state) {
        // Every iteration must start from the same row, or the searches would not cover equal
        // distances. This reset is part of the measured time.
        grid->SetRow(1);
        benchmark::DoNotOptimize(TSGridUtils::LocateNextMatchedRow(grid.get(), &matcher, false, false));
    }
}

template <class TMatcher> void GridSearchSelectAllMatchedRows(benchmark::State& state)
{
    auto grid = MakeExportGrid(SearchTable());
    TMatcher matcher = MakeMatcher<TMatcher>();
    for (auto _ : state)
        benchmark::DoNotOptimize(TSGridUtils::SelectAllMatchedRows(grid.get(), &matcher, false));
}

void BM_GridSearchLocateNextMatchedRow(benchmark::State& state)
{
    GridSearchLocateNextMatchedRow<TContainsCellMatcher>(state);
}
BENCHMARK(BM_GridSearchLocateNextMatchedRow)->Unit(benchmark::kMillisecond);

void BM_GridSearchSelectAllMatchedRows(benchmark::State& state)
{
    GridSearchSelectAllMatchedRows<TContainsCellMatcher>(state);
}
BENCHMARK(BM_GridSearchSelectAllMatchedRows)->Unit(benchmark::kMillisecond);

void BM_GridSearchLocateNextMatchedRowQtContains(benchmark::State& state)
{
    GridSearchLocateNextMatchedRow<TQtContainsMatcher>(state);
}
BENCHMARK(BM_GridSearchLocateNextMatchedRowQtContains)->Unit(benchmark::kMillisecond);

void BM_GridSearchSelectAllMatchedRowsQtContains(benchmark::State& state)
{
    GridSearchSelectAllMatchedRows<TQtContainsMatcher>(state);
}
BENCHMARK(BM_GridSearchSelectAllMatchedRowsQtContains)->Unit(benchmark::kMillisecond);

} // namespace
