// Time and peak memory of opening crafted packed databases whose table stream declares 1,200 MiB
// of live records from about a MiB of compressed data: records of no data at all (refused from
// the table's field descriptors before a record is inflated) and records of the table's own
// length (more records than the tree has rows: refused from the table's header). Run one case
// per process (--benchmark_filter) to read its peak: the peak_rss_MiB counter is the process's,
// crafting included. And the time of opening, loading and looking up every row of a file whose
// row ids, or whose keys, were chosen to pile up in the in-memory tables, beside an ordinary file
// of as many rows: the two take about the same time.
#include "sf_crafted_helpers.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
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

// Items keyed by their code, saved under one root row.
struct TKeyedDb : TCraftedDb {
    explicit TKeyedDb(const QString& path)
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        Ds.DatabaseName = path;
    }
    void Save(const QStringList& codes)
    {
        Ds.Open();
        TSFRowItem* root = Ds.CreateRoot(Project);
        for (const QString& code : codes) {
            TSFRowItem* row = root->Add(Item);
            Ds.Edit(row);
            row->SetPropAsString(Code, code);
            Ds.Post();
        }
        Ds.ProcessTasks();
        Ds.Save();
        Ds.Close();
    }
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

constexpr int kPiledRows = 30000;

// Opening a file of kPiledRows items, loading every row and looking each up by its Id64 (the
// last row first): with the ids a save gives them (0) and with ids chosen to pile up in one group
// of slots of a table spread without a secret seed (1).
void BM_OpenPiledId64s(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ids.tvd"));
    QStringList codes;
    for (int i = 0; i < kPiledRows; ++i)
        codes << QStringLiteral("C%1").arg(i);
    TKeyedDb(path).Save(codes);
    if (state.range(0) != 0) {
        // The ids are the point: each live record gets one of the crafted ids.
        WriteAll(path,
            crafted::WithRowTree(ReadAll(path), [](TDatabaseInfoRec& info, TSDSRecordStream& orgData) {
                const std::vector<int64_t> ids = crafted::Id64sPilingUp(size_t(orgData.Count()));
                size_t next = 0;
                for (int32_t recNo = 0; recNo < orgData.Capacity(); ++recNo) {
                    bool deleted = false;
                    uint8_t raw[sfdb_format::orgdata::kLen];
                    try {
                        orgData.Read(recNo, raw, deleted);
                    } catch (const EArrayException&) {
                        continue;
                    }
                    TOrgDataRec rec = TOrgDataRec::Decode(raw);
                    rec.Id64 = ids[next++];
                    sfdb_format::WriteOrgDataRec(orgData, recNo, rec);
                }
                info.Id64Seed = *std::max_element(ids.begin(), ids.end()) + 1;
            }));
    }
    int64_t found = 0;
    for (auto _ : state) {
        TKeyedDb db(path);
        db.Ds.Open();
        db.Ds.LoadAllStubs();
        std::vector<int64_t> ids;
        ForEachLoadedRow(db.Ds.SFRoot(), [&ids](TSFRowItem* row) { ids.push_back(row->Id64()); });
        found = 0;
        for (auto id = ids.rbegin(); id != ids.rend(); ++id)
            found += db.Ds.ObjectById64(*id) != nullptr;
        db.Ds.Close();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_OpenPiledId64s)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kPiledKeys = 40000;

// Opening a file of kPiledKeys items keyed by their code, loading every row (which enters the
// keys) and finding each by its key: codes "K0" up (0), and codes chosen to pile up in one part
// of a key dictionary spread under Qt's default seed (1).
void BM_OpenPiledKeys(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.tvd"));
    QStringList codes;
    if (state.range(0) != 0) {
        codes = crafted::KeysPilingUp(kPiledKeys);
    } else {
        for (int i = 0; i < kPiledKeys; ++i)
            codes << QStringLiteral("K%1").arg(i);
    }
    TKeyedDb(path).Save(codes);
    int64_t found = 0;
    for (auto _ : state) {
        TKeyedDb db(path);
        db.Ds.Open();
        db.Ds.LoadAllStubs();
        found = 0;
        for (const QString& code : codes)
            found += db.Ds.FindObject(code, false) != nullptr;
        db.Ds.Close();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_OpenPiledKeys)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
