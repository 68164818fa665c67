// Speed and memory of the stored database's life cycle with one table of ten fields (logging
// off), at 100,000 and 1,000,000 rows so that the growth can be read off: inserting, editing and
// posting; saving the packed compressed file; opening it again (the whole tree loads, so that is
// also the time to the first level); heap bytes per loaded row; reading every value after an
// open; the open cases both in memory and with working files in a work folder; and the same
// rows saved and reloaded with SQLite in one transaction, with the ratio of the two. The fair
// save pair (BM_Save_Ours / BM_Save_Sqlite) runs interleaved with repetitions (see
// bench/bench_ratios.py): SQLite gets its texts made before timing, a prepared statement, one
// transaction, the rollback journal and full sync; ours saves the packed file atomically (fsync,
// rename, folder fsync). The reload pair reads every value and keeps none on both sides. The open
// pair reports the first open of a fresh process beside the best later one in a process that has
// opened the file before, and the save on one processor beside the save on four. CPU time of every thread
// stands beside the wall time of the saves, reloads and opens.
#include "bench_usage.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <map>
#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int kStrings = 5;
constexpr int kFloats = 5;
constexpr int kGroupRows = 1000; // rows per first-level row and its children

QString TextOf(int row, int field)
{
    return QStringLiteral("T%1-%2").arg(row).arg(field);
}
double FloatOf(int row, int field)
{
    return row * 0.5 + field;
}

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
        for (int i = 0; i < kStrings; ++i)
            Fields.push_back(
                TSFRowField::CreateNew(Row, sftShortString, rfoData, QStringLiteral("S%1").arg(i), {}, 16));
        for (int i = 0; i < kFloats; ++i)
            Fields.push_back(TSFRowField::CreateNew(Row, sftFloat, rfoData, QStringLiteral("F%1").arg(i)));
    }

    // Appends `rows` rows under a new root, each inserted, edited in all ten fields and posted:
    // every thousandth row on the first level, the others below the one before them there.
    void Fill(int rows)
    {
        TSFRowItem* root = Ds.CreateRoot(Root);
        TSFRowItem* group = nullptr;
        for (int r = 0; r < rows; ++r) {
            TSFRowItem* row = r % kGroupRows == 0 ? root->Add(Row) : group->Add(Row);
            if (r % kGroupRows == 0)
                group = row;
            Ds.Edit(row);
            for (int i = 0; i < kStrings; ++i)
                row->SetPropAsString(Fields[size_t(i)], TextOf(r, i));
            for (int i = 0; i < kFloats; ++i)
                row->SetPropAsFloat(Fields[size_t(kStrings + i)], FloatOf(r, i));
            Ds.Post();
        }
    }

    // Changes one value so that the next save has something to write.
    void Touch(double value)
    {
        TSFRowItem* first = Ds.SFRoot()->GetChildren(0);
        Ds.Edit(first);
        first->SetPropAsFloat(Fields[kStrings], value);
        Ds.Post();
    }

    // Reads all ten values of every row (loading the rows still on file); answers a checksum.
    double ReadAll()
    {
        double sum = 0;
        const auto read = [&](TSFRowItem* row) {
            for (int i = 0; i < kStrings; ++i)
                sum += double(row->GetPropAsString(Fields[size_t(i)]).size());
            for (int i = 0; i < kFloats; ++i)
                sum += row->GetPropAsFloat(Fields[size_t(kStrings + i)]);
        };
        TSFRowItem* root = Ds.SFRoot();
        for (int g = 0; g < root->Count(); ++g) {
            TSFRowItem* group = root->GetChildren(g);
            read(group);
            for (int r = 0; r < group->Count(); ++r)
                read(group->GetChildren(r));
        }
        return sum;
    }
};

// A saved file of `rows` rows in a temporary folder, made once per size for the open benchmarks.
QString SavedFile(QTemporaryDir& dir, int rows)
{
    const QString path = dir.filePath(QStringLiteral("bench.tvd"));
    TBenchDb db(path);
    db.Ds.Open();
    db.Fill(rows);
    db.Ds.SaveToDatabase();
    return path;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Minor page faults of the process so far: on a machine where a fault is dear they are much of a
// save's or a first open's time.
long MinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The process's anonymous memory backed by transparent huge pages now, in MiB (0 where the
// kernel does not say).
double AnonHugeMib()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("AnonHugePages:"))
            return line.mid(14).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void BM_InsertEditPost(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        TBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
        db.Ds.Open();
        db.Fill(int(state.range(0)));
        state.PauseTiming();
        db.Ds.Close();
        state.ResumeTiming();
    }
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

void BM_SavePacked(benchmark::State& state)
{
    QTemporaryDir dir;
    TBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
    db.Ds.Open();
    db.Fill(int(state.range(0)));
    for (auto _ : state) {
        db.Touch(double(state.iterations()));
        benchmark::DoNotOptimize(db.Ds.SaveToDatabase());
    }
    state.counters["file_bytes"] = double(QFile(db.Ds.DatabaseName).size());
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

// Opened with working files on disk: the stored streams go to delete-on-close files in a work
// folder under `dir` instead of memory.
void UseWorkFolder(TBenchDb& db, const QTemporaryDir& dir)
{
    db.Ds.Options.Exclude(sfoMemory);
    const QString base = dir.path();
    db.Ds.WorkPathBaseFolders = [base] { return QStringList {base}; };
}

// Opening loads the root row; its children (the first level) come when asked for.
void BM_OpenFirstLevel(benchmark::State& state, bool workFiles)
{
    QTemporaryDir dir;
    TBenchDb db(SavedFile(dir, int(state.range(0))));
    if (workFiles)
        UseWorkFolder(db, dir);
    int firstLevel = 0;
    for (auto _ : state) {
        db.Ds.Open();
        firstLevel = db.Ds.SFRoot()->Count();
        state.PauseTiming();
        db.Ds.Close();
        state.ResumeTiming();
    }
    state.counters["first_level_rows"] = firstLevel;
}

// Opening and loading every row.
void BM_OpenFullTree(benchmark::State& state, bool workFiles)
{
    QTemporaryDir dir;
    TBenchDb db(SavedFile(dir, int(state.range(0))));
    if (workFiles)
        UseWorkFolder(db, dir);
    for (auto _ : state) {
        db.Ds.Open();
        db.Ds.LoadAllStubs();
        state.PauseTiming();
        db.Ds.Close();
        state.ResumeTiming();
    }
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

// After an open that loaded every row, every row looked up by its Id64, in tree order or in
// reverse: either way one pass over the rows, so the two take about the same time.
void BM_LookupAllById64(benchmark::State& state, bool treeOrder)
{
    QTemporaryDir dir;
    TBenchDb db(SavedFile(dir, int(state.range(0))));
    std::vector<int64_t> ids;
    int64_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.Ds.Close();
        db.Ds.Open();
        db.Ds.LoadAllStubs();
        ids.clear();
        ForEachLoadedRow(db.Ds.SFRoot(), [&ids](TSFRowItem* row) { ids.push_back(row->Id64()); });
        if (!treeOrder)
            std::reverse(ids.begin(), ids.end());
        state.ResumeTiming();
        found = 0;
        for (const int64_t id : ids)
            found += db.Ds.ObjectById64(id) != nullptr;
    }
    state.counters["found"] = double(found);
    state.counters["lookups_per_s"]
        = benchmark::Counter(double(state.iterations()) * double(ids.size()), benchmark::Counter::kIsRate);
}

int64_t ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Bytes the allocator has handed out: small blocks of the arena and large mapped blocks.
size_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Heap bytes (allocator statistics) and resident bytes one loaded row adds after an open.
void BM_LoadedRowBytes(benchmark::State& state, bool workFiles)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    TBenchDb db(SavedFile(dir, rows));
    if (workFiles)
        UseWorkFolder(db, dir);
    double heapPerRow = 0;
    double rssPerRow = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t heapBefore = HeapBytes();
        const int64_t rssBefore = ResidentBytes();
        db.Ds.Open();
        db.Ds.LoadAllStubs();
        heapPerRow = double(HeapBytes() - heapBefore) / rows;
        rssPerRow = double(ResidentBytes() - rssBefore) / rows;
        state.PauseTiming();
        db.Ds.Close();
        state.ResumeTiming();
    }
    state.counters["heap_bytes_per_row"] = heapPerRow;
    state.counters["record_bytes"] = double(db.Row->RecordSize());
    state.counters["rss_bytes_per_row"] = rssPerRow;
}

// Every value of every row read once after an open: records come through the table's record
// cache from the working copy.
void BM_ReadAllAfterOpen(benchmark::State& state, bool workFiles)
{
    QTemporaryDir dir;
    TBenchDb db(SavedFile(dir, int(state.range(0))));
    if (workFiles)
        UseWorkFolder(db, dir);
    for (auto _ : state) {
        state.PauseTiming();
        db.Ds.Open();
        state.ResumeTiming();
        benchmark::DoNotOptimize(db.ReadAll());
        state.PauseTiming();
        db.Ds.Close();
        state.ResumeTiming();
    }
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

// ---- the same rows with SQLite

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The UTF-8 texts of `rows` rows, made once per size before any timing (our rows hold theirs
// already).
using TRowTexts = std::vector<std::array<QByteArray, kStrings>>;
const TRowTexts& RowTexts(int rows)
{
    static std::map<int, TRowTexts> made;
    TRowTexts& texts = made[rows];
    if (texts.empty()) {
        texts.resize(size_t(rows));
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < kStrings; ++i)
                texts[size_t(r)][size_t(i)] = TextOf(r, i).toUtf8();
    }
    return texts;
}

// Writes the rows into a new SQLite file in one transaction (rollback journal, full sync,
// prepared statement): a row id, the parent id and the ten values.
void SqliteSave(const QString& path, int rows)
{
    const TRowTexts& texts = RowTexts(rows);
    QFile::remove(path);
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.toUtf8().constData(), &db), db);
    Check(sqlite3_exec(db,
              "PRAGMA journal_mode=DELETE;PRAGMA synchronous=FULL;"
              "CREATE TABLE rows(id INTEGER PRIMARY KEY, parent INTEGER, s0 TEXT, s1 TEXT, s2 TEXT, "
              "s3 TEXT, s4 TEXT, f0 REAL, f1 REAL, f2 REAL, f3 REAL, f4 REAL);BEGIN",
              nullptr, nullptr, nullptr),
        db);
    sqlite3_stmt* insert = nullptr;
    Check(
        sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr), db);
    for (int r = 0; r < rows; ++r) {
        sqlite3_bind_int64(insert, 1, r + 1);
        sqlite3_bind_int64(insert, 2, 0);
        for (int i = 0; i < kStrings; ++i) {
            const QByteArray& text = texts[size_t(r)][size_t(i)];
            sqlite3_bind_text(insert, 3 + i, text.constData(), int(text.size()), SQLITE_STATIC);
        }
        for (int i = 0; i < kFloats; ++i)
            sqlite3_bind_double(insert, 3 + kStrings + i, FloatOf(r, i));
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// Reads every row back into memory and answers the same kind of checksum. As on our side, each
// text is decoded and counted, then dropped (our rows keep theirs in their records, as SQLite's
// pages keep its), and the numbers are kept.
// Reads every value back and answers the checksum TBenchDb::ReadAll answers: like ours, it keeps
// nothing it reads.
double SqliteReload(const QString& path)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.toUtf8().constData(), &db), db);
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(
              db, "SELECT s0,s1,s2,s3,s4,f0,f1,f2,f3,f4 FROM rows ORDER BY id", -1, &select, nullptr),
        db);
    double sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int i = 0; i < kStrings; ++i)
            sum += double(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, i)),
                sqlite3_column_bytes(select, i))
                              .size());
        for (int i = 0; i < kFloats; ++i)
            sum += sqlite3_column_double(select, kStrings + i);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return sum;
}

// One pass: our packed save of a new file, then open and read every value; SQLite's save in one
// transaction, then select every value; both read every text and number and keep none. The iteration time is
// ours; the counters give the wall and CPU times (every thread) of both and their ratios (ours /
// SQLite, below 1 is faster). The pass fails when the two read back different values.
void BM_SaveReloadVsSqlite(benchmark::State& state)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    const QString ourPath = dir.filePath(QStringLiteral("bench.tvd"));
    const QString sqlitePath = dir.filePath(QStringLiteral("bench.sqlite"));
    TBenchDb db(ourPath);
    db.Ds.Open();
    db.Fill(rows);
    RowTexts(rows);
    // Wall and CPU seconds of one step.
    struct TStep {
        double Wall = 0, Cpu = 0;
    };
    const auto measure = [](TStep& step, const auto& work) {
        const double cpu = bench_usage::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        step.Wall = Seconds(std::chrono::steady_clock::now() - start);
        step.Cpu = bench_usage::ProcessCpuSeconds() - cpu;
    };
    TStep ourSave, ourLoad, liteSave, liteLoad;
    for (auto _ : state) {
        // A save to a missing file writes the whole image whether or not anything changed.
        QFile::remove(ourPath);
        measure(ourSave, [&] { db.Ds.SaveToDatabase(); });
        db.Ds.Close();
        double ours = 0, theirs = 0;
        measure(ourLoad, [&] {
            db.Ds.Open();
            ours = db.ReadAll();
        });
        measure(liteSave, [&] { SqliteSave(sqlitePath, rows); });
        measure(liteLoad, [&] { theirs = SqliteReload(sqlitePath); });
        if (ours != theirs)
            state.SkipWithError("the two stores read back different values");
        state.SetIterationTime(ourSave.Wall + ourLoad.Wall);
    }
    state.counters["ours_save_s"] = ourSave.Wall;
    state.counters["ours_reload_s"] = ourLoad.Wall;
    state.counters["sqlite_save_s"] = liteSave.Wall;
    state.counters["sqlite_reload_s"] = liteLoad.Wall;
    state.counters["ratio_save"] = ourSave.Wall / liteSave.Wall;
    state.counters["ratio_reload"] = ourLoad.Wall / liteLoad.Wall;
    state.counters["ours_save_cpu_s"] = ourSave.Cpu;
    state.counters["ours_reload_cpu_s"] = ourLoad.Cpu;
    state.counters["sqlite_save_cpu_s"] = liteSave.Cpu;
    state.counters["sqlite_reload_cpu_s"] = liteLoad.Cpu;
    state.counters["ratio_save_cpu"] = ourSave.Cpu / liteSave.Cpu;
    state.counters["ratio_reload_cpu"] = ourLoad.Cpu / liteLoad.Cpu;
    state.counters["ours_bytes"] = double(QFile(ourPath).size());
    state.counters["sqlite_bytes"] = double(QFile(sqlitePath).size());
}

// The largest growth seen while `work` runs (sampled every 200 microseconds): of the heap (the
// allocator's statistics) and of the resident memory, which also sees the large memory files
// that are mapped outside the allocator.
struct TPeakGrowth {
    double Heap = 0;
    double Resident = 0;
};
template <typename Work> TPeakGrowth PeakGrowth(Work work)
{
    const size_t heapBefore = HeapBytes();
    const int64_t residentBefore = ResidentBytes();
    std::atomic<size_t> heapPeak {heapBefore};
    std::atomic<int64_t> residentPeak {residentBefore};
    std::atomic<bool> done {false};
    const auto sample = [&] {
        heapPeak = std::max(heapPeak.load(), HeapBytes());
        residentPeak = std::max(residentPeak.load(), ResidentBytes());
    };
    std::thread sampler([&] {
        while (!done) {
            sample();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    work();
    done = true;
    sampler.join();
    sample();
    return {double(heapPeak.load() - heapBefore), double(residentPeak.load() - residentBefore)};
}

// Our packed save of every row to a new file (the old one removed untimed, so the whole image
// is written each time). The first save also writes the posted rows into their table. Each
// repetition is a new dataset's first save: its memory is mapped afresh (the heap trimmed before),
// only the kernel may hand back pages the previous repetition freed. Streams of a MiB or more
// are deflated on up to four threads, one per processor the process may run on (pinned to one,
// on the calling thread alone): the CPU column is the time of every thread of the process, the
// wall time the time a user waits. Untimed after each save, a copy of the saved file is opened
// and must read back the same values as the rows in memory.
void BM_Save_Ours(benchmark::State& state)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    TBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
    db.Ds.Open();
    db.Fill(rows);
    long faults = 0;
    double hugeMib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(db.Ds.DatabaseName);
        malloc_trim(0);
        const long before = MinorFaults();
        state.ResumeTiming();
        if (db.Ds.SaveToDatabase() != TSFDataSet::TSaveResult::Saved)
            state.SkipWithError("the save did not save");
        faults = MinorFaults() - before;
        state.PauseTiming();
        hugeMib = AnonHugeMib();
        const QString copy = dir.filePath(QStringLiteral("check.tvd"));
        QFile::remove(copy);
        QFile::copy(db.Ds.DatabaseName, copy);
        {
            TBenchDb check(copy);
            check.Ds.Open();
            if (check.Ds.SFRoot()->Count() != (rows + kGroupRows - 1) / kGroupRows
                || check.ReadAll() != db.ReadAll())
                state.SkipWithError("the saved file reads back other rows");
        }
        QFile::remove(copy);
        state.ResumeTiming();
    }
    state.counters["faults"] = double(faults);
    state.counters["huge_mib"] = hugeMib;
    state.counters["table_mib"] = double(db.Row->RecordSize()) * rows / (1 << 20);
    state.counters["file_bytes"] = double(QFile(db.Ds.DatabaseName).size());
}

// The heap growth of the first save after the rows were posted (table included), apart from the
// timed saves: the sampler's heap walks take the allocator's lock.
void BM_Save_PeakHeap(benchmark::State& state)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    TPeakGrowth peak;
    double table = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
        table = double(db.Row->RecordSize()) * rows / (1 << 20);
        db.Ds.Open();
        db.Fill(rows);
        QFile::remove(db.Ds.DatabaseName);
        malloc_trim(0);
        state.ResumeTiming();
        const TPeakGrowth growth = PeakGrowth([&] { benchmark::DoNotOptimize(db.Ds.SaveToDatabase()); });
        peak.Heap = std::max(peak.Heap, growth.Heap);
        peak.Resident = std::max(peak.Resident, growth.Resident);
        state.PauseTiming();
        db.Ds.Close();
        state.ResumeTiming();
    }
    state.counters["peak_heap_mib"] = peak.Heap / (1 << 20);
    state.counters["peak_rss_mib"] = peak.Resident / (1 << 20);
    state.counters["table_mib"] = table;
}

// Pins the calling thread, and the threads it starts, to at most `cores` of the processors it may
// run on, until destroyed; Cores() answers how many it got.
class TPinned {
public:
    explicit TPinned(int cores)
    {
        sched_getaffinity(0, sizeof(FBefore), &FBefore);
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0; cpu < CPU_SETSIZE && FCores < cores; ++cpu)
            if (CPU_ISSET(cpu, &FBefore)) {
                CPU_SET(cpu, &pinned);
                ++FCores;
            }
        sched_setaffinity(0, sizeof(pinned), &pinned);
    }
    ~TPinned() { sched_setaffinity(0, sizeof(FBefore), &FBefore); }
    TPinned(const TPinned&) = delete;
    TPinned& operator=(const TPinned&) = delete;
    int Cores() const { return FCores; }

private:
    cpu_set_t FBefore;
    int FCores = 0;
};

// Our packed save of every row to a new file pinned to one processor, then to four (or as many as
// the process may run on), interleaved in each repetition: on one the streams are deflated on the
// calling thread, on four large ones by helper threads. The wall time and the CPU time of every
// thread of each save, and their ratios (four : one); manual time: the save on four. Each saved
// file is opened untimed and must read back the rows in memory.
void BM_Save_Threads(benchmark::State& state)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    TBenchDb db(dir.filePath(QStringLiteral("bench.tvd")));
    db.Ds.Open();
    db.Fill(rows);
    const double expected = db.ReadAll();
    const auto save = [&](int cores, double& wall, double& cpu) {
        QFile::remove(db.Ds.DatabaseName);
        malloc_trim(0);
        int got = 0;
        {
            TPinned pinned(cores);
            got = pinned.Cores();
            const double cpuBefore = bench_usage::ProcessCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            if (db.Ds.SaveToDatabase() != TSFDataSet::TSaveResult::Saved)
                state.SkipWithError("the save did not save");
            wall = Seconds(std::chrono::steady_clock::now() - start);
            cpu = bench_usage::ProcessCpuSeconds() - cpuBefore;
        }
        const QString copy = dir.filePath(QStringLiteral("check.tvd"));
        QFile::remove(copy);
        QFile::copy(db.Ds.DatabaseName, copy);
        TBenchDb check(copy);
        check.Ds.Open();
        if (check.ReadAll() != expected)
            state.SkipWithError("the saved file reads back other rows");
        return got;
    };
    double oneWall = 0, oneCpu = 0, fourWall = 0, fourCpu = 0;
    int cores = 0;
    for (auto _ : state) {
        save(1, oneWall, oneCpu);
        cores = save(4, fourWall, fourCpu);
        state.SetIterationTime(fourWall);
    }
    state.counters["one_wall_s"] = oneWall;
    state.counters["one_cpu_s"] = oneCpu;
    state.counters["four_wall_s"] = fourWall;
    state.counters["four_cpu_s"] = fourCpu;
    state.counters["four_cores"] = cores;
    state.counters["wall_ratio"] = fourWall / oneWall;
    state.counters["cpu_ratio"] = fourCpu / oneCpu;
}

void BM_Save_Sqlite(benchmark::State& state)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    RowTexts(rows);
    long faults = 0;
    for (auto _ : state) {
        const long before = MinorFaults();
        SqliteSave(dir.filePath(QStringLiteral("bench.sqlite")), rows);
        faults = MinorFaults() - before;
    }
    state.counters["faults"] = double(faults);
    state.counters["file_bytes"] = double(QFile(dir.filePath(QStringLiteral("bench.sqlite"))).size());
}

// One open of the database's file (with every row loaded when `fullLoad`), closed after: wall and
// CPU seconds, minor page faults and the first level's row count.
std::map<std::string, double> TimedOpen(TBenchDb& db, bool fullLoad)
{
    const long faults = MinorFaults();
    const double cpu = bench_usage::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    db.Ds.Open();
    if (fullLoad)
        db.Ds.LoadAllStubs();
    const int count = db.Ds.SFRoot()->Count();
    std::map<std::string, double> figures {{"seconds", Seconds(std::chrono::steady_clock::now() - start)},
        {"cpu", bench_usage::ProcessCpuSeconds() - cpu}, {"faults", double(MinorFaults() - faults)},
        {"count", double(count)}};
    db.Ds.Close();
    return figures;
}

// The child of BM_Open_ColdWarm: the first open of a process that has done nothing else, as a
// program just started opens a file (TENVORA_BENCH_OPEN_FILE, every row loaded when
// TENVORA_BENCH_OPEN_FULL is "1").
void BM_Open_Cold_Child(benchmark::State& state)
{
    TBenchDb db(qEnvironmentVariable("TENVORA_BENCH_OPEN_FILE"));
    const bool fullLoad = qEnvironmentVariable("TENVORA_BENCH_OPEN_FULL") == QLatin1String("1");
    for (auto _ : state)
        bench_usage::ReportToParent(TimedOpen(db, fullLoad));
}

// Opening (to the first level, or with every row loaded): the first open of a fresh process
// that only opens the saved file (the first repetition, run in a child process) beside the best
// of the later opens in this process, which made the file and has opened it before, with their
// ratio. Manual time: each open's.
void BM_Open_ColdWarm(benchmark::State& state, bool fullLoad)
{
    QTemporaryDir dir;
    const QString path = SavedFile(dir, int(state.range(0)));
    TBenchDb db(path);
    TimedOpen(db, fullLoad);
    malloc_trim(0);
    std::map<std::string, double> cold;
    double best = 1e30, bestCpu = 1e30, warmFaults = 0;
    const int firstLevel = (int(state.range(0)) + kGroupRows - 1) / kGroupRows;
    for (auto _ : state) {
        std::map<std::string, double> open;
        if (cold.empty()) {
            cold = open = bench_usage::RunFresh("BM_Open_Cold_Child",
                {"TENVORA_BENCH_OPEN_FILE=" + path.toStdString(),
                    std::string("TENVORA_BENCH_OPEN_FULL=") + (fullLoad ? "1" : "0")});
            if (cold.empty()) {
                state.SkipWithError("the fresh process did not open the file");
                return;
            }
        } else {
            open = TimedOpen(db, fullLoad);
            best = std::min(best, open["seconds"]);
            bestCpu = std::min(bestCpu, open["cpu"]);
            warmFaults = open["faults"];
        }
        if (open["count"] != firstLevel)
            state.SkipWithError("the opened file has other rows on its first level");
        state.SetIterationTime(open["seconds"]);
    }
    state.counters["first_ms"] = cold["seconds"] * 1000;
    state.counters["warm_ms"] = best * 1000;
    state.counters["first_to_warm"] = cold["seconds"] / best;
    // CPU time of every thread: the part of a first open that is the process's own work.
    state.counters["first_cpu_ms"] = cold["cpu"] * 1000;
    state.counters["warm_cpu_ms"] = bestCpu * 1000;
    state.counters["first_to_warm_cpu"] = cold["cpu"] / bestCpu;
    // Page faults of the first open and of the last warm one: fresh memory is what a first
    // open pays for on a machine where touching a new page is costly.
    state.counters["first_faults"] = cold["faults"];
    state.counters["warm_faults"] = warmFaults;
}

} // namespace

// The CPU column of the save pair is the process's, every thread's time together.
BENCHMARK(BM_Save_Ours)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Save_Sqlite)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Save_Threads)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Save_PeakHeap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Open_ColdWarm, first_level, false)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Open_ColdWarm, full_load, true)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseManualTime();
// Only in the fresh process BM_Open_ColdWarm starts.
const bool kColdChildRegistered = bench_usage::InFreshChild()
    && benchmark::RegisterBenchmark("BM_Open_Cold_Child", BM_Open_Cold_Child)->Iterations(1) != nullptr;
BENCHMARK(BM_InsertEditPost)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SavePacked)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_OpenFirstLevel, memory, false)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenFirstLevel, work_files, true)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenFullTree, memory, false)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_OpenFullTree, work_files, true)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_LoadedRowBytes, memory, false)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_LoadedRowBytes, work_files, true)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadAllAfterOpen, memory, false)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadAllAfterOpen, work_files, true)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_LookupAllById64, tree_order, true)
    ->Arg(20000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_LookupAllById64, reverse_order, false)
    ->Arg(20000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SaveReloadVsSqlite)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
