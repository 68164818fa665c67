// Time and peak memory of opening crafted packed databases whose table stream declares 1,200 MiB
// of live records from about a MiB of compressed data: records of no data at all (refused from
// the table's field descriptors before a record is inflated) and records of the table's own
// length (a well-formed table that large: its memory grows with the data as it comes). Run one
// case per process (--benchmark_filter) to read its peak: the peak_rss_MiB counter is the
// process's, crafting included.
#include "sf_crafted_helpers.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kDeclaredMiB = 1200;

struct TCraftedDb {
    TSFDataSet Ds {QStringLiteral("CraftedDb")};
    TSFClass* Project;
    TSFClass* Item;
    TSFRowField* Code;

    TCraftedDb()
    {
        Ds.Options.Include(sfoMemory);
        Project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        Code = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Code"), {}, 10);
        TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("Qty"));
    }
};

// A saved database of one item whose Item stream is replaced by kDeclaredMiB of live slots,
// each all 0xFF bytes: of no data (`empty`) or of the table's record length.
QString CraftedFile(const QTemporaryDir& dir, bool empty)
{
    const QString path = dir.filePath(empty ? QStringLiteral("empty.tvd") : QStringLiteral("rows.tvd"));
    {
        TCraftedDb db;
        db.Ds.DatabaseName = path;
        db.Ds.Open();
        TSFRowItem* row = db.Ds.CreateRoot(db.Project)->Add(db.Item);
        db.Ds.Edit(row);
        row->SetPropAsString(db.Code, QStringLiteral("A"));
        db.Ds.Post();
        db.Ds.Save();
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray image = file.readAll();
    file.close();
    QByteArray item;
    crafted::WithTableStream(image, QStringLiteral("Item"), QByteArray(), &item);
    QByteArray prefix;
    const int64_t bytes = int64_t(kDeclaredMiB) * crafted::kMiB;
    if (empty) {
        prefix = crafted::EmptyRecordsHeader(item, int32_t(bytes / sfile_format::kRecDataShiftIndexed));
    } else {
        using namespace sfile_format;
        const int32_t slot
            = qFromLittleEndian<int32_t>(item.constData() + hdr::kRecordLen) + kRecDataShiftIndexed;
        prefix = crafted::EmptyRecordsHeader(item, int32_t(bytes / slot));
        for (int at : {hdr::kRecordLen, hdr::kDataLen})
            crafted::Put32(prefix, at, qFromLittleEndian<int32_t>(item.constData() + at));
    }
    file.open(QIODevice::WriteOnly);
    file.write(crafted::WithTableStream(
        image, QStringLiteral("Item"), crafted::DeflateWithFill(prefix, kDeclaredMiB, '\xff')));
    return path;
}

void BM_OpenCrafted(benchmark::State& state)
{
    const bool empty = state.range(0) != 0;
    QTemporaryDir dir;
    const QString path = CraftedFile(dir, empty);
    bool opened = false;
    for (auto _ : state) {
        TCraftedDb db;
        db.Ds.DatabaseName = path;
        db.Ds.SetReadOnly(true);
        try {
            db.Ds.Open();
            opened = true;
        } catch (const std::exception&) {
            opened = false;
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / double(crafted::kMiB);
    state.counters["opened"] = opened ? 1 : 0;
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_OpenCrafted)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
