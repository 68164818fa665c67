// Full-text indexes in the stored database: building one over 100,000 rows of about 20 terms
// (time and memory), a three-term search, and saving and reopening the indexed database.
#include "uSFDataSet.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <random>

namespace {

// Each of the eight words of a row is drawn from these 24 with repeats allowed, so a given word is
// in about 1 - (23/24)^8 = 29% of the rows and its posting list is long.
const char16_t* const kWords[] = {u"钢筋", u"混凝土", u"模板", u"土方", u"开挖", u"回填", u"砌体", u"抹灰",
    u"防水", u"管道", u"电缆", u"桥架", u"照明", u"给水", u"排水", u"道路", u"基层", u"面层", u"C30", u"C25",
    u"脚手架", u"钢结构", u"幕墙", u"涂料"};
constexpr int kRows = 100000;

// The constructor defines the classes and the field before the database is opened; OpenAndFill
// must run next, and Build only after it, since the index is made from the posted rows.
struct TIndexedDb {
    TSFDataSet Ds {QStringLiteral("FullTextBench")};
    TSFClass* Root;
    TSFClass* Row;
    TSFRowField* Name;

    explicit TIndexedDb(const QString& path)
    {
        Ds.Options.Include(sfoMemory);
        Ds.DatabaseName = path;
        Root = TSFClass::CreateNew(&Ds, QStringLiteral("Root"));
        Row = TSFClass::CreateNew(&Ds, QStringLiteral("Row"));
        Row->SetChunkCapacity(SFMaxChunkCapacity);
        Name = TSFRowField::CreateNew(Row, sftShortString, rfoData, QStringLiteral("Name"), {}, 64);
    }

    // Opens the database with rows of eight words of two or three characters: about 20 terms each.
    void OpenAndFill()
    {
        Ds.Open();
        TSFRowItem* root = Ds.CreateRoot(Root);
        // The fixed seed gives the same texts in every run, so times and sizes can be compared
        // between runs.
        std::mt19937 rng(42);
        for (int r = 0; r < kRows; ++r) {
            QString text;
            for (int w = 0; w < 8; ++w) {
                text += QString::fromUtf16(kWords[rng() % std::size(kWords)]);
                // A space follows the third and the sixth word only, so the text runs in groups of
                // three, three and two words with no break inside a group.
                if (w % 3 == 2)
                    text += QLatin1Char(' ');
            }
            TSFRowItem* row = root->Add(Row);
            Ds.Edit(row);
            row->SetPropAsString(Name, text);
            Ds.Post();
        }
    }

    // The index takes in the one field Name of the class Row; the searches must pass the same
    // name, idx.
    void Build() { Ds.BuildFullTextIndex(QStringLiteral("idx"), QStringLiteral("Row,Name")); }
};

// The fill stays outside the loop, so only builds are timed. The second iteration builds again
// under the same name, and its kept_MB replaces the first one's.
void BM_SFBuildFullTextIndex(benchmark::State& state)
{
    QTemporaryDir dir;
    TIndexedDb db(dir.filePath(QStringLiteral("ft.tvd")));
    db.OpenAndFill();
    for (auto _ : state) {
        const struct mallinfo2 before = mallinfo2();
        db.Build();
        const struct mallinfo2 after = mallinfo2();
        // Converted before subtracting: the counts are unsigned, and a heap that shrank would
        // otherwise wrap to a huge number.
        state.counters["kept_MB"] = (double(after.uordblks) - double(before.uordblks)) / 1048576.0;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SFBuildFullTextIndex)->Unit(benchmark::kMillisecond)->Iterations(2);

// The peak of a build: the heap's high point above what the database held before.
void BM_SFBuildFullTextIndexPeak(benchmark::State& state)
{
    QTemporaryDir dir;
    TIndexedDb db(dir.filePath(QStringLiteral("ft.tvd")));
    db.OpenAndFill();
    size_t peak = 0;
    // Read after the fill, so the rows already in memory are not counted as part of the build.
    const size_t base = mallinfo2().uordblks;
    for (auto _ : state) {
        db.Ds.BuildFullTextIndex(
            QStringLiteral("idx"), QStringLiteral("Row,Name"), nullptr, [&](TSFRowItem*, int count, bool&) {
                // Reading the allocator's statistics is costly, so it is done only at counts
                // divisible by 1000; the peak is the highest of these samples.
                if (count % 1000 == 0)
                    peak = std::max(peak, size_t(mallinfo2().uordblks));
            });
    }
    state.counters["peak_MB"] = (double(peak) - double(base)) / 1048576.0;
}
BENCHMARK(BM_SFBuildFullTextIndexPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

// Fill and build run once before the loop, which times the search alone; results is the size of
// the last answer.
void BM_SFFullTextSearchThreeTerms(benchmark::State& state)
{
    QTemporaryDir dir;
    TIndexedDb db(dir.filePath(QStringLiteral("ft.tvd")));
    db.OpenAndFill();
    db.Build();
    size_t found = 0;
    for (auto _ : state)
        found = db.Ds.FullTextSearch(QStringLiteral("idx"), QStringLiteral("钢筋土"), 0, 100).size();
    state.counters["results"] = double(found);
}
BENCHMARK(BM_SFFullTextSearchThreeTerms)->Unit(benchmark::kMillisecond);

// Save right after the build, then reopen. With argument 1 a row inserted in front after the
// build makes the save renumber every posting list for the saved rows.
void BM_SFFullTextSaveAndReopen(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ft.tvd"));
    double saveMs = 0, reopenMs = 0, found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round starts without a file, so no round opens what the one before it saved.
        QFile::remove(path);
        auto db = std::make_unique<TIndexedDb>(path);
        db->OpenAndFill();
        db->Build();
        if (state.range(0) == 1)
            db->Ds.SFRoot()->Insert(0, db->Row);
        db->Ds.FlushPendingWrites(); // the rows' own writes are not what is measured
        state.ResumeTiming();
        // Own clock readings split the round into save and reopen, which the benchmark's single
        // time would add together.
        const auto start = std::chrono::steady_clock::now();
        db->Ds.SaveToDatabase();
        const auto saved = std::chrono::steady_clock::now();
        state.counters["file_MB"] = double(QFileInfo(path).size()) / 1048576.0;
        db->Ds.Close();
        db->Ds.Open();
        // The search is inside the reopen time, so index work put off until first use is counted
        // too. By the 29% above, about 28,900 rows should match, well below 65535.
        found = double(db->Ds.FullTextSearch(QStringLiteral("idx"), QStringLiteral("钢筋"), 0, 65535).size());
        const auto reopened = std::chrono::steady_clock::now();
        saveMs += std::chrono::duration<double, std::milli>(saved - start).count();
        reopenMs += std::chrono::duration<double, std::milli>(reopened - saved).count();
    }
    // The sums are averaged over the rounds: three saves of 900 ms in total give 300. The file
    // size and found are the last round's.
    state.counters["save_ms"] = saveMs / double(state.iterations());
    state.counters["close_reopen_search_ms"] = reopenMs / double(state.iterations());
    state.counters["found"] = found;
}
BENCHMARK(BM_SFFullTextSaveAndReopen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
