// Speed of the key dictionary on file: saving a database whose keys or references changed (the
// stored dictionary written again), saving one whose keys did not, and opening it (every key and
// reference entered from the rows and the stored dictionary checked), with N keyed rows that
// each refer to the row before them.
#include "uSFDataSet.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

struct TKeyBenchDb {
    TSFDataSet Ds {QStringLiteral("KeyBenchDb")};
    TSFClass* Root;
    TSFClass* Item;
    TSFRowField* Code;
    TSFRowField* Qty;
    TSFShortStringField* Expr;

    explicit TKeyBenchDb(const QString& path, TSFDataSet::TSFDataSetFiledHashSize size)
    {
        Ds.Options.Include(sfoMemory);
        Ds.DatabaseName = path;
        Ds.FiledHashSize = size;
        Root = TSFClass::CreateNew(&Ds, QStringLiteral("Root"));
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        Item->SetChunkCapacity(SFMaxChunkCapacity);
        Code = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Code"), {}, 16);
        Qty = TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("Qty"));
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 40));
        Expr->SetIsRefCalcExpr(true);
        Item->SetKeyFields(QStringLiteral("Code"));
    }

    void Fill(int rows)
    {
        TSFRowItem* root = Ds.CreateRoot(Root);
        for (int r = 0; r < rows; ++r) {
            TSFRowItem* row = root->Add(Item);
            Ds.Edit(row);
            row->SetPropAsString(Code, QStringLiteral("K%1").arg(r));
            if (r > 0)
                row->SetPropAsString(Expr, QStringLiteral("K%1.Qty+1").arg(r - 1));
            Ds.Post();
        }
    }
};

// Saves after each `edit` of the first row (given the round number).
void SaveAfterEdits(benchmark::State& state, const std::function<void(TKeyBenchDb&, TSFRowItem*, int)>& edit)
{
    QTemporaryDir dir;
    TKeyBenchDb db(dir.filePath(QStringLiteral("keys.tvd")), TSFDataSet::shsMedium);
    db.Ds.Open();
    db.Fill(int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        TSFRowItem* first = db.Ds.SFRoot()->GetChildren(0);
        db.Ds.Edit(first);
        edit(db, first, ++round);
        db.Ds.Post();
        // The references' follow-up work first: a save refuses while work is queued.
        db.Ds.ProcessTasks();
        if (db.Ds.SaveToDatabase() != TSFDataSet::TSaveResult::Saved)
            state.SkipWithError("the save did not save");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A new key each round: the stored dictionary is written again.
void BM_SaveChangedKeys(benchmark::State& state)
{
    SaveAfterEdits(state, [](TKeyBenchDb& db, TSFRowItem* row, int round) {
        row->SetPropAsString(db.Code, QStringLiteral("R%1").arg(round));
    });
}

// A value that is no key or reference changes: the stored dictionary is kept.
void BM_SaveUnchangedKeys(benchmark::State& state)
{
    SaveAfterEdits(
        state, [](TKeyBenchDb& db, TSFRowItem* row, int round) { row->SetPropAsFloat(db.Qty, round); });
}

void BM_OpenWithKeys(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.tvd"));
    {
        TKeyBenchDb db(path, TSFDataSet::shsMedium);
        db.Ds.Open();
        db.Fill(int(state.range(0)));
        db.Ds.SaveToDatabase();
    }
    for (auto _ : state) {
        TKeyBenchDb db(path, TSFDataSet::shsMedium);
        db.Ds.Open();
        db.Ds.LoadAllStubs(); // every key entered from its row
        benchmark::DoNotOptimize(db.Ds.GetNamedObjCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SaveChangedKeys)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchangedKeys)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWithKeys)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
