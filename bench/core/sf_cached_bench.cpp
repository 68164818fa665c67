// Speed of cached updates on a row with many children: making the deep copy, and applying it
// back with every tenth child edited and the children's order reversed.
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

namespace {

// Measures the two halves of a cached update on a parent with many children: copying it with
// BeginCacheUpdate and writing an edited, reordered copy back with ApplyCacheUpdate. The
// constructor builds the in-memory rows that both benchmarks use. The first discards each copy;
// the second prepares its copy untimed, in a transaction started for the round.
struct TCachedBenchDb {
    TSFDataSet Ds {QStringLiteral("CachedBenchDb")};
    TSFClass* Root;
    TSFClass* Row;
    TSFClass* Util;
    TSFRowField* Code;
    TSFRowField* Qty;
    TSFRowItem* Parent = nullptr;

    explicit TCachedBenchDb(int rows)
    {
        Ds.Options.Include(sfoMemory);
        Root = TSFClass::CreateNew(&Ds, QStringLiteral("Root"));
        Row = TSFClass::CreateNew(&Ds, QStringLiteral("Row"));
        Row->SetChunkCapacity(SFMaxChunkCapacity);
        Util = TSFClass::CreateNew(&Ds, QStringLiteral("Util"));
        Code = TSFRowField::CreateNew(Row, sftShortString, rfoData, QStringLiteral("Code"), {}, 16);
        Qty = TSFRowField::CreateNew(Row, sftFloat, rfoData, QStringLiteral("Qty"));
        Row->SetKeyFields(QStringLiteral("Code"));
        Ds.Open();
        TSFRowItem* root = Ds.CreateRoot(Root);
        Ds.SetUtilityNode(nullptr, Ds.AddUtilityRow(Util));
        Parent = root->Add(Row);
        for (int r = 0; r < rows; ++r) {
            TSFRowItem* row = Parent->Add(Row);
            Ds.Edit(row);
            // Code is the key field, so each row gets its own value: R0, R1 and so on.
            row->SetPropAsString(Code, QStringLiteral("R%1").arg(r));
            row->SetPropAsFloat(Qty, r);
            Ds.Post();
        }
        // Turned on only after the fill, so building the rows is not logged.
        Ds.EnableLog = true;
    }
};

void BM_BeginCacheUpdate(benchmark::State& state)
{
    TCachedBenchDb db(int(state.range(0)));
    for (auto _ : state) {
        TSFRowItem* copy = db.Ds.BeginCacheUpdate(db.Parent);
        benchmark::DoNotOptimize(copy);
        // Discarding the copy is inside the timing, so the figure covers both making and dropping
        // it.
        db.Ds.CancelCacheUpdate(copy);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ApplyCacheUpdate(benchmark::State& state)
{
    const int rows = int(state.range(0));
    TCachedBenchDb db(rows);
    for (auto _ : state) {
        state.PauseTiming();
        db.Ds.CmdMgr()->StartTransaction(QStringLiteral("apply"), nullptr, nullptr);
        TSFRowItem* copy = db.Ds.BeginCacheUpdate(db.Parent);
        // Edits children 0, 10, 20 and so on, 100 edits for 1,000 rows; adding 1 makes each edited
        // value differ from the one in the original.
        for (int r = 0; r < rows; r += 10) {
            TSFRowItem* row = copy->GetChildren(r);
            db.Ds.Edit(row);
            row->SetPropAsFloat(db.Qty, row->GetPropAsFloat(db.Qty) + 1);
            db.Ds.Post();
        }
        // Reverses the children: step r moves the last child to position r. Four rows 0 1 2 3
        // become 3 0 1 2, then 3 2 0 1, then 3 2 1 0, so rows - 1 moves are enough.
        for (int r = 0; r < rows - 1; ++r)
            copy->ItemMoveTo(rows - 1, r);
        state.ResumeTiming();
        benchmark::DoNotOptimize(db.Ds.ApplyCacheUpdate(copy));
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

BENCHMARK(BM_BeginCacheUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyCacheUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
