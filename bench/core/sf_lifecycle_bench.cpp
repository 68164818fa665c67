// Speed of the stored database's life cycle with 100,000 rows of one table with ten fields:
// inserting and posting, saving the packed file, and opening it again with the whole tree.
#include "uSFDataSet.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct TBenchDb {
    TSFDataSet Ds {QStringLiteral("BenchDb")};
    TSFClass* Root;
    TSFClass* Row;
    std::vector<TSFRowField*> Fields;

    explicit TBenchDb(const QString& path)
    {
        Ds.Options.Include(sfoMemory);
        Ds.DatabaseName = path;
        Root = TSFClass::CreateNew(&Ds, QStringLiteral("Root"));
        Row = TSFClass::CreateNew(&Ds, QStringLiteral("Row"));
        Row->SetChunkCapacity(SFMaxChunkCapacity);
        for (int i = 0; i < 5; ++i)
            Fields.push_back(
                TSFRowField::CreateNew(Row, sftShortString, rfoData, QStringLiteral("S%1").arg(i), {}, 16));
        for (int i = 0; i < 5; ++i)
            Fields.push_back(TSFRowField::CreateNew(Row, sftFloat, rfoData, QStringLiteral("F%1").arg(i)));
    }

    void Fill(int rows)
    {
        TSFRowItem* root = Ds.CreateRoot(Root);
        for (int r = 0; r < rows; ++r) {
            TSFRowItem* row = root->Add(Row);
            Ds.Edit(row);
            for (int i = 0; i < 5; ++i)
                row->SetPropAsString(Fields[size_t(i)], QStringLiteral("T%1-%2").arg(r).arg(i));
            for (int i = 5; i < 10; ++i)
                row->SetPropAsFloat(Fields[size_t(i)], r * 0.5 + i);
            Ds.Post();
        }
    }
};

void BM_InsertAndPost(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        TBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
        db.Ds.Open();
        db.Fill(int(state.range(0)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save(benchmark::State& state)
{
    QTemporaryDir dir;
    TBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
    db.Ds.Open();
    db.Fill(int(state.range(0)));
    for (auto _ : state) {
        TSFRowItem* first = db.Ds.SFRoot()->GetChildren(0);
        db.Ds.Edit(first);
        first->SetPropAsFloat(db.Fields[5], double(state.iterations()));
        db.Ds.Post();
        benchmark::DoNotOptimize(db.Ds.SaveDatabase());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Open(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.tvd"));
    {
        TBenchDb db(path);
        db.Ds.Open();
        db.Fill(int(state.range(0)));
        db.Ds.SaveDatabase();
    }
    TBenchDb db(path);
    for (auto _ : state) {
        db.Ds.Open();
        benchmark::DoNotOptimize(db.Ds.SFRoot());
        db.Ds.Close();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_InsertAndPost)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Save)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Open)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
