// Speed of typed reads and writes on file-backed rows whose records are loaded, and the
// memory the row record cache of a table takes against its bound ChunkCapacity x (DataSize + 29).
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

namespace {

struct TBenchDb {
    TSFDataSet Ds;
    TSFClass* Item;
    TSFRowField* Code;
    TSFRowField* Qty;
    TSFRowField* Num;
    TSFRowItem* Root;
    std::vector<TSFRowItem*> Rows;

    explicit TBenchDb(int rowCount, uint32_t chunkCapacity = 256)
    {
        Ds.Options.Include(sfoMemory);
        TSFClass* project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        Item->SetChunkCapacity(chunkCapacity);
        Code = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        Qty = TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("Qty"));
        Num = TSFRowField::CreateNew(Item, sftInteger, rfoData, QStringLiteral("Num"));
        Ds.Open();
        Root = Ds.CreateRoot(project);
        for (int i = 0; i < rowCount; ++i) {
            TSFRowItem* row = Root->Add(Item);
            Ds.Edit(row);
            row->SetPropAsString(Code, QStringLiteral("C%1").arg(i));
            row->SetPropAsFloat(Qty, i * 0.5);
            row->SetPropAsInteger(Num, i);
            Ds.Post();
            Rows.push_back(row);
        }
    }
};

// Reads of an integer and a float field across rows that all hold their records.
void BM_SFTypedGet(benchmark::State& state)
{
    TBenchDb db(200);
    int64_t sum = 0;
    for (auto _ : state) {
        for (TSFRowItem* row : db.Rows) {
            sum += row->GetPropAsInteger(db.Num);
            sum += int64_t(row->GetPropAsFloat(db.Qty));
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * int64_t(db.Rows.size()) * 2);
}
BENCHMARK(BM_SFTypedGet);

// Writes of an integer and a float field into the edit of one row.
void BM_SFTypedSet(benchmark::State& state)
{
    TBenchDb db(1);
    TSFRowItem* row = db.Rows[0];
    db.Ds.Edit(row);
    int i = 0;
    for (auto _ : state) {
        row->SetPropAsInteger(db.Num, ++i);
        row->SetPropAsFloat(db.Qty, i * 0.25);
    }
    db.Ds.Post();
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SFTypedSet);

// A whole edit: Edit, two writes, Post (the row queued for writing).
void BM_SFEditPost(benchmark::State& state)
{
    TBenchDb db(100);
    int i = 0;
    for (auto _ : state) {
        TSFRowItem* row = db.Rows[size_t(i % 100)];
        db.Ds.Edit(row);
        row->SetPropAsInteger(db.Num, ++i);
        row->SetPropAsFloat(db.Qty, i * 0.25);
        db.Ds.Post();
        if (i % 4096 == 0)
            db.Ds.FlushPendingWrites();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SFEditPost);

// Reads of rows much more numerous than the ring: every pass recycles and reloads records.
void BM_SFCacheMemory(benchmark::State& state)
{
    const uint32_t chunk = uint32_t(state.range(0));
    TBenchDb db(int(chunk) * 4, chunk);
    db.Ds.FlushPendingWrites();
    int64_t sum = 0;
    for (auto _ : state)
        for (TSFRowItem* row : db.Rows)
            sum += row->GetPropAsInteger(db.Num);
    benchmark::DoNotOptimize(sum);
    const TRowDataMemorier& cache = db.Item->DataMemorier();
    state.counters["cache_bytes"] = double(cache.AllocatedBytes());
    state.counters["bound_bytes"] = double(uint64_t(db.Item->ChunkCapacity()) * (db.Item->DataSize() + 29u));
    state.SetItemsProcessed(state.iterations() * int64_t(db.Rows.size()));
}
BENCHMARK(BM_SFCacheMemory)->Arg(256)->Arg(4096);

} // namespace
