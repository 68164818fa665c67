// Speed of blob fields and cell formats of the file-backed database in memory: writing and
// reading 64 KiB blobs, and setting a row format (each change writes its "RowFormat" blob).
#include "uSFDataSet.h"

#include <QBuffer>
#include <benchmark/benchmark.h>

namespace {

// Times blob writes, blob reads and row-format changes on a TSFDataSet set to sfoMemory. Each
// benchmark builds its own database: the option, classes and fields come first, then Open, then a
// root with the one row that the operations work on. The blob bytes come from one shared array.
struct TBlobBenchDb {
    TSFDataSet Ds {QStringLiteral("BlobBench")};
    TSFClass* Root;
    TSFClass* Row;
    TSFRowField* Memo;
    TSFRowItem* Item = nullptr;

    TBlobBenchDb()
    {
        Ds.Options.Include(sfoMemory);
        Root = TSFClass::CreateNew(&Ds, QStringLiteral("Root"));
        Row = TSFClass::CreateNew(&Ds, QStringLiteral("Row"));
        TSFRowField::CreateNew(Row, sftFloat, rfoData, QStringLiteral("Qty"));
        Memo = TSFRowField::CreateNew(Row, sftBlob, rfoData, QStringLiteral("Memo"));
        Ds.Open();
        Item = Ds.CreateRoot(Root)->Add(Row);
    }
};

// Built on the first call and then shared, so the 65,536 bytes are filled once and the reference
// stays valid between calls.
const QByteArray& Blob64K()
{
    static const QByteArray bytes(64 * 1024, 'b');
    return bytes;
}

void BM_SaveBlob64K(benchmark::State& state)
{
    TBlobBenchDb db;
    // Argument 0 runs without the log and 1 with it. The logged case starts its transaction before
    // the loop, so one transaction spans the iterations.
    db.Ds.EnableLog = state.range(0) != 0;
    if (db.Ds.EnableLog)
        db.Ds.CmdMgr()->StartTransaction(QStringLiteral("bench"), nullptr, nullptr);
    for (auto _ : state) {
        QBuffer buffer;
        // The data is set before opening, because QBuffer does not accept new data while it is
        // open.
        buffer.setData(Blob64K());
        buffer.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(db.Ds.SaveBlob(buffer, db.Item, db.Memo));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blob64K().size());
}
BENCHMARK(BM_SaveBlob64K)->Arg(0)->Arg(1)->ArgName("logged");

void BM_ReadBlob64K(benchmark::State& state)
{
    TBlobBenchDb db;
    QBuffer source;
    source.setData(Blob64K());
    source.open(QIODevice::ReadOnly);
    db.Ds.SaveBlob(source, db.Item, db.Memo);
    for (auto _ : state) {
        // A new buffer each round, so each read starts with an empty one and its growth to 64 KiB
        // is part of the time.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        benchmark::DoNotOptimize(db.Ds.ReadBlob(buffer, db.Item, db.Memo));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blob64K().size());
}
BENCHMARK(BM_ReadBlob64K);

void BM_SetRowFormat(benchmark::State& state)
{
    TBlobBenchDb db;
    TCellFormat format;
    InitCellFormat(format);
    format.SetName(QStringLiteral("Qty"));
    format.ColorDefed = 1;
    int32_t color = 0;
    for (auto _ : state) {
        // A new color each round, so that each call passes a format unlike the last one.
        format.Color = ++color;
        db.Item->SetFormat(format);
    }
}
BENCHMARK(BM_SetRowFormat);

} // namespace
