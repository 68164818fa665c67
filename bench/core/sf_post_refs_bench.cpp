// Speed of posting rows that bear a key and refer to another row, of undoing a transaction of
// 1,000 inserted rows, and of rebuilding the references of 100,000 rows.
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

namespace {

// Items keyed by Code that refer to other items through the lookup key field Ref.
struct TRefBenchDb {
    TSFDataSet Ds;
    TSFClass* Item;
    TSFRowField* Code;
    TSFRowField* Ref;
    TSFRowField* Qty;
    TSFRowItem* Root;

    TRefBenchDb()
    {
        Ds.Options.Include(sfoMemory);
        TSFClass* project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        Code = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        Ref = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Ref"), {}, 20);
        Qty = TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("Qty"));
        TSFRowField* look = TSFRowField::CreateNew(Item, sftFloat, rfoLookup, QStringLiteral("RefQty"));
        look->SetLookupKeyFields(QStringLiteral("Ref"));
        look->SetLookupResultFields(QStringLiteral("Item.Qty"));
        Item->SetKeyFields(QStringLiteral("Code"));
        Ds.Open();
        Root = Ds.CreateRoot(project);
    }

    // Appends `count` posted rows numbered from `first`, each referring to the row before it.
    void AddRows(int first, int count)
    {
        for (int i = first; i < first + count; ++i) {
            TSFRowItem* row = Root->Add(Item);
            Ds.Edit(row);
            row->SetPropAsString(Code, QStringLiteral("C%1").arg(i));
            row->SetPropAsString(Ref, QStringLiteral("C%1").arg(i > 0 ? i - 1 : 0));
            row->SetPropAsFloat(Qty, i);
            Ds.Post();
        }
    }
};

// New rows posted with a key and a lookup reference.
void BM_SFPostKeyAndReference(benchmark::State& state)
{
    int64_t posted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<TRefBenchDb>();
        state.ResumeTiming();
        db->AddRows(0, 20000);
        posted += 20000;
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(posted);
}
BENCHMARK(BM_SFPostKeyAndReference)->Unit(benchmark::kMillisecond);

// Undo of one transaction that inserted and posted 1,000 rows.
void BM_SFUndoThousandRowTransaction(benchmark::State& state)
{
    TRefBenchDb db;
    db.AddRows(0, 1000);
    db.Ds.EnableLog = true;
    for (auto _ : state) {
        state.PauseTiming();
        db.Ds.CmdMgr()->StartTransaction(QStringLiteral("rows"), nullptr, nullptr);
        db.AddRows(1000, 1000);
        state.ResumeTiming();
        db.Ds.CmdMgr()->Undo();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SFUndoThousandRowTransaction)->Unit(benchmark::kMillisecond);

// RebuildRef over 100,000 rows.
void BM_SFRebuildRef(benchmark::State& state)
{
    TRefBenchDb db;
    db.AddRows(0, 100000);
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Ds.RebuildRef());
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SFRebuildRef)->Unit(benchmark::kMillisecond);

} // namespace
