// Speed of the unpacked form with 100,000 rows of a table with four fields: saving the set of
// files through its commit journal, opening it with its record-count checks, and converting
// between the forms (DatabaseUnpackTo, DatabasePackAs).
#include "uSFDataSet.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A database with a root table "Top" and a row table "Line" (two short strings, two floats).
class TPackBenchDb {
public:
    explicit TPackBenchDb(const QString& path)
    {
        FDs.Options.Include(sfoMemory);
        FDs.DatabaseName = path;
        FTop = TSFClass::CreateNew(&FDs, QStringLiteral("Top"));
        FLine = TSFClass::CreateNew(&FDs, QStringLiteral("Line"));
        FLine->SetChunkCapacity(SFMaxChunkCapacity);
        FCode = TSFRowField::CreateNew(FLine, sftShortString, rfoData, QStringLiteral("Code"), {}, 12);
        FText = TSFRowField::CreateNew(FLine, sftShortString, rfoData, QStringLiteral("Text"), {}, 24);
        FQty = TSFRowField::CreateNew(FLine, sftFloat, rfoData, QStringLiteral("Qty"));
        FPrice = TSFRowField::CreateNew(FLine, sftFloat, rfoData, QStringLiteral("Price"));
    }

    TSFDataSet& Ds() { return FDs; }

    // Opens a new database with `lines` rows under the root.
    void OpenFilled(int lines)
    {
        FDs.Open();
        TSFRowItem* top = FDs.CreateRoot(FTop);
        for (int n = 0; n < lines; ++n) {
            TSFRowItem* line = top->Add(FLine);
            FDs.Edit(line);
            line->SetPropAsString(FCode, QString::number(n));
            line->SetPropAsString(FText, QStringLiteral("line %1").arg(n));
            line->SetPropAsFloat(FQty, n * 0.25);
            line->SetPropAsFloat(FPrice, 10 + n % 7);
            FDs.Post();
        }
    }

    // Changes one row so that the next save writes.
    void Touch(double value)
    {
        TSFRowItem* first = FDs.SFRoot()->GetChildren(0);
        FDs.Edit(first);
        first->SetPropAsFloat(FQty, value);
        FDs.Post();
    }

private:
    TSFDataSet FDs {QStringLiteral("PackBenchDb")};
    TSFClass* FTop;
    TSFClass* FLine;
    TSFRowField* FCode;
    TSFRowField* FText;
    TSFRowField* FQty;
    TSFRowField* FPrice;
};

void BM_SaveUnpacked(benchmark::State& state)
{
    QTemporaryDir dir;
    TPackBenchDb db(dir.filePath(QStringLiteral("set/bench.tvd")));
    db.Ds().PackedMode = false;
    // A new unpacked database keeps its work streams in the work folder.
    db.Ds().Options.Set(sfoMemory, false);
    db.Ds().WorkPath = dir.path();
    db.OpenFilled(int(state.range(0)));
    for (auto _ : state) {
        db.Touch(double(state.iterations()));
        benchmark::DoNotOptimize(db.Ds().SaveToDatabase());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// An unpacked set of `lines` rows in `dir`/set, made by unpacking a packed file.
QString MakeUnpackedSet(const QTemporaryDir& dir, int lines)
{
    TPackBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
    db.OpenFilled(lines);
    db.Ds().SaveToDatabase();
    db.Ds().DatabaseUnpackTo(dir.filePath(QStringLiteral("set")));
    return dir.filePath(QStringLiteral("set/bench.tvd"));
}

void BM_OpenUnpacked(benchmark::State& state)
{
    QTemporaryDir dir;
    TPackBenchDb db(MakeUnpackedSet(dir, int(state.range(0))));
    int64_t rows = 0;
    for (auto _ : state) {
        db.Ds().Open();
        rows = db.Ds().SFRoot()->Count();
        db.Ds().Close();
    }
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnpackTo(benchmark::State& state)
{
    QTemporaryDir dir;
    TPackBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
    db.OpenFilled(int(state.range(0)));
    db.Ds().SaveToDatabase();
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Ds().DatabaseUnpackTo(dir.filePath(QStringLiteral("out"))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PackAs(benchmark::State& state)
{
    QTemporaryDir dir;
    TPackBenchDb db(MakeUnpackedSet(dir, int(state.range(0))));
    db.Ds().Open();
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Ds().DatabasePackAs(dir.filePath(QStringLiteral("packed.tvd"))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SaveUnpacked)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenUnpacked)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackTo)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PackAs)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
