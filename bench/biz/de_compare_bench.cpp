// DeHsMxNr, a norm's conversion-detail text, against a library of 20,000 norms: made anew on
// every read (one comparison module per read, the peer) and read through the project's cache,
// directly and through the norm field; and the heap the cache takes for 50,000 norms.
#include "uDmlDeFxCompareData.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <malloc.h>

namespace {

constexpr int kLibraryNorms = 20000;
constexpr int kRowsPerNorm = 5;
constexpr int kResources = 200;
constexpr int kReadNorms = 2000;
constexpr int kMemoryNorms = 50000;

// The directory is made on the first call and deleted with its contents at exit. The library and
// the read project both call this while they are being built, so it is finished before them and,
// as statics are destroyed in reverse order, outlives them.
QTemporaryDir& CompareBenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The index wraps at kResources, so callers may pass i + k past the end: 203 gives "G0003", the
// same code as index 3.
QString ResourceCode(int i)
{
    return QStringLiteral("G%1").arg(i % kResources, 4, 10, QChar(u'0'));
}

// The prefix is the one-based chapter, 500 norms to each, and the number after it runs on through
// the library without restarting, which keeps codes unique: 1234 gives "3-1234".
QString NormCode(int i)
{
    return QStringLiteral("%1-%2").arg(i / 500 + 1).arg(i);
}

// The library, written and opened once per process.
std::shared_ptr<TSysDataHandler> CompareLibrary()
{
    static const std::shared_ptr<TSysDataHandler> library = [] {
        TPricingLibraryBuilder b(CompareBenchDir().filePath(QStringLiteral("compare.lib")), jgk16De);
        for (int i = 0; i < kResources; ++i)
            b.Glj({ResourceCode(i), QStringLiteral("材料%1").arg(i), QStringLiteral("规格%1").arg(i % 7),
                "kg", 1.5 * i, 2});
        TSFRowItem* pro = b.Specialty(sdskDeRoot, int(dgkTj));
        TSFRowItem* ml = nullptr;
        for (int i = 0; i < kLibraryNorms; ++i) {
            // A new chapter starts at norms 0, 500, 1000 and so on, 40 in all. The divisor must
            // stay the same as in NormCode, or the prefix of a norm's code no longer matches the
            // chapter holding it.
            if (i % 500 == 0)
                ml = b.Ml(pro, QStringLiteral("%1").arg(i / 500 + 1, 2, 10, QChar(u'0')),
                    QStringLiteral("第%1章").arg(i / 500 + 1));
            TSFRowItem* de = b.De(ml, int(dgkTj), NormCode(i), QStringLiteral("定额%1").arg(i), "10m3", i);
            // Norm i takes five neighbouring resources, with contents of 0.1 to 0.5. Norm 198
            // takes G0198, G0199, G0000, G0001 and G0002; the wrap cannot repeat a code within one
            // norm while kResources is at least kRowsPerNorm.
            for (int k = 0; k < kRowsPerNorm; ++k)
                b.Fx(de, {ResourceCode(i + k), 0.1 * (k + 1), 2});
        }
        return b.Finish();
    }();
    return library;
}

// A project whose norms are library norms: every third has one content changed, every seventh
// lacks its last resource, the others equal their library norm.
struct TCompareProject {
    std::shared_ptr<TPricingTestHost> Host;
    // Members are destroyed in reverse order, so the handler goes before the host it was created
    // with.
    std::unique_ptr<TFileDataHandler> FD;
    // Plain pointers to rows built in FD, in creation order; they are not owned here and must not
    // be used after FD is gone.
    std::vector<TSFRowItem*> Norms;
};

std::unique_ptr<TCompareProject> MakeCompareProject(int normCount, const QString& name)
{
    auto p = std::make_unique<TCompareProject>();
    p->Host = std::make_shared<TPricingTestHost>(CompareBenchDir().path());
    p->Host->SetLibrary(jgk16De, CompareLibrary());
    p->FD = TFileDataHandler::InnCreate(CompareBenchDir().filePath(name), p->Host, true);
    // DeGf names the same kind, jgk16De, under which the library was registered with the host
    // above.
    SetPricingGroup(*p->FD, {.JjGf = jgk13Qd, .DeGf = int(jgk16De)});
    TPricingProjectBuilder b(*p->FD);
    const file_schema::TFields& fs = p->FD->Fields();
    // Codes, names, specifications and units repeat those of the library's resources, so the
    // differences planted below lie in the norms' resource rows alone.
    for (int i = 0; i < kResources; ++i) {
        TSFRowItem* glj = b.Glj(ResourceCode(i), QStringLiteral("材料%1").arg(i));
        b.Set(glj,
            {{fs.Glj.Gg, QStringLiteral("规格%1").arg(i % 7)}, {fs.Glj.Dw, QStringLiteral("kg")},
                {fs.Glj.OrigBh, ResourceCode(i)}});
    }
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* qd = nullptr;
    for (int i = 0; i < normCount; ++i) {
        if (i % 50 == 0)
            qd = b.Qd(fb, QStringLiteral("0101010010%1").arg(i / 50));
        // Past 20,000 norms the library is used again from the start: in the 50,000-norm project,
        // library norms 0 to 9,999 occur three times and the rest twice.
        const int libNorm = i % kLibraryNorms;
        TSFRowItem* de = b.Add(qd, file_schema::ClassId::De,
            {{fs.De.Bh, NormCode(libNorm)}, {fs.De.Kind, int(dgkTj)}, {fs.De.Dw, QStringLiteral("10m3")}});
        // The choice goes by the project index i, not by libNorm, so repeats of one library norm
        // can differ: norm 0 loses its last row, while norm 20,000, also library norm 0, keeps all
        // five.
        const int rows = i % 7 == 0 ? kRowsPerNorm - 1 : kRowsPerNorm;
        for (int k = 0; k < rows; ++k) {
            // Only the first row changes, from 0.1 to 0.15. The other rows use the very expression
            // the library was built with, so their doubles are exactly equal. Multiples of 21 get
            // both changes, a different first content and a missing last row.
            const double content = 0.1 * (k + 1) + (i % 3 == 0 && k == 0 ? 0.05 : 0);
            b.Add(de, file_schema::ClassId::FxGlj,
                {{fs.FxGlj.Bh, ResourceCode(libNorm + k)}, {fs.FxGlj.Kind, 2}, {fs.FxGlj.Hl, content},
                    {fs.FxGlj.TzHl, content}});
        }
        p->Norms.push_back(de);
    }
    return p;
}

TCompareProject& ReadProject()
{
    // Shared by the three read benchmarks and built on first use, together with the library,
    // before their timed loops begin.
    static const std::unique_ptr<TCompareProject> project
        = MakeCompareProject(kReadNorms, QStringLiteral("read.kys"));
    return *project;
}

// The argument is how many norms the reads cycle over: a grid page (40) or 2,000 norms.
void BM_DeHsMxNr_Uncached(benchmark::State& state)
{
    TCompareProject& p = ReadProject();
    // The index is not checked against Norms, so the argument must be from 1 to kReadNorms.
    const size_t count = size_t(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetDeHsMxTextOf(*p.FD, p.Norms[i]));
        i = (i + 1) % count;
    }
}
BENCHMARK(BM_DeHsMxNr_Uncached)->Arg(40)->Arg(kReadNorms)->Unit(benchmark::kMicrosecond);

void BM_DeHsMxNr_Cached(benchmark::State& state)
{
    TCompareProject& p = ReadProject();
    TDeHsMxTextCache cache(*p.FD);
    // All 2,000 norms are read before timing, even when the loop cycles over 40, so the loop meets
    // a filled cache. The cache is local, so each run of this function fills its own.
    for (TSFRowItem* de : p.Norms)
        cache.Text(de);
    // Taken after the warm-up, so the counter shows only rebuilds that happened inside the timed
    // loop; zero means the cached texts served every read.
    const int64_t warmRebuilds = cache.Rebuilds();
    const size_t count = size_t(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Text(p.Norms[i]));
        i = (i + 1) % count;
    }
    state.counters["rebuilds"] = double(cache.Rebuilds() - warmRebuilds);
}
BENCHMARK(BM_DeHsMxNr_Cached)->Arg(40)->Arg(kReadNorms)->Unit(benchmark::kMicrosecond);

// The grid's read: the norm field, whose handler reads through the project's cache.
void BM_DeHsMxNr_CachedFieldRead(benchmark::State& state)
{
    TCompareProject& p = ReadProject();
    // This must come before the field is read, as the reads below are meant to go through the
    // attached handler. The shared project keeps the handler afterwards.
    AttachDeHsMxNrField(*p.FD);
    TSFRowField* field = p.FD->Fields().De.DeHsMxNr;
    // The first reads are made here, outside the timing, so that the loop measures repeated reads.
    for (TSFRowItem* de : p.Norms)
        benchmark::DoNotOptimize(de->GetPropAsString(field));
    const size_t count = size_t(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.Norms[i]->GetPropAsString(field));
        i = (i + 1) % count;
    }
}
BENCHMARK(BM_DeHsMxNr_CachedFieldRead)->Arg(40)->Arg(kReadNorms)->Unit(benchmark::kMicrosecond);

// Heap the cache holds once every norm of a 50,000-norm project has been read.
void BM_DeHsMxNr_CacheMemory50k(benchmark::State& state)
{
    // In glibc's figures uordblks leaves out blocks obtained by mmap, which hblkhd counts; without
    // the sum, large allocations would be missed.
    const auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };
    // The project is built before the baseline is taken, so its own rows are not counted as cache
    // memory.
    std::unique_ptr<TCompareProject> p = MakeCompareProject(kMemoryNorms, QStringLiteral("memory.kys"));
    double cacheBytes = 0;
    double estimate = 0;
    int texts = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = heap();
        auto cache = std::make_unique<TDeHsMxTextCache>(*p->FD);
        texts = 0;
        for (TSFRowItem* de : p->Norms)
            texts += cache->Text(de).isEmpty() ? 0 : 1;
        // Measured while the cache is still alive. The difference covers everything the reads left
        // allocated, whoever owns it, and is reported beside the cache's own estimate.
        cacheBytes = heap() - before;
        estimate = double(cache->MemoryUsed());
        benchmark::DoNotOptimize(cache.get());
    }
    state.counters["cache_MB"] = cacheBytes / (1024.0 * 1024.0);
    state.counters["estimate_MB"] = estimate / (1024.0 * 1024.0);
    state.counters["norms_with_text"] = texts;
}
BENCHMARK(BM_DeHsMxNr_CacheMemory50k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
