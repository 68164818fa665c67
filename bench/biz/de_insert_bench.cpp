// Norm insertion and the norm-pricing JSON import: one library norm of 15 resources inserted
// (bound 10 ms); 1,000 such inserts into the generated 10,000-bill project (bound 10 s, memory
// growth reported); 500 JSON items of 5 resources each imported (bound 1 s, ratio to parsing the
// same text with TJSON::ParseUtf8 reported); a failing import of the same size refused (bound 1 s).
// Min and median of 5 repetitions.
#include "json.h"
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <functional>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& DeInsFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

// The host with a 2016 norm library holding "01-1-1": 15 resources.
std::shared_ptr<TPricingTestHost>& DeInsHost()
{
    // This is the folder's own host with the library added, not a second one. DeInsProject fetches
    // the host through this function, so the library is registered before any project here is
    // created.
    static std::shared_ptr<TPricingTestHost> host = [] {
        std::shared_ptr<TPricingTestHost> made = DeInsFolder().Host;
        TPricingLibraryBuilder b(DeInsFolder().FilePath(QStringLiteral("de16.lib")), jgk16De);
        TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, int(dgkTj)), QStringLiteral("01"), QStringLiteral("第一册"));
        TSFRowItem* de = b.De(ml, int(dgkTj), QStringLiteral("01-1-1"), QStringLiteral("挖土方"), QStringLiteral("10m3"), 300);
        // Each resource is added before the norm row that refers to its code. The codes run from
        // C001 with content 0.1 to C015 with content 1.5, and the benchmark later expects exactly
        // these 15 lines.
        for (int i = 0; i < 15; ++i) {
            const QString bh = QStringLiteral("C%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            b.Glj({bh, QStringLiteral("材料%1").arg(i), {}, QStringLiteral("t"), 10.0 + i, 2});
            b.Fx(de, {bh, 0.1 * (i + 1), 2});
        }
        made->SetLibrary(jgk16De, b.Finish());
        return made;
    }();
    return host;
}

// The argument jjGf changes only the pricing kind; DeGf stays jgk16De, so the large bill project
// also works with norms of the library registered above.
std::unique_ptr<TFileDataHandler> DeInsProject(const QString& name, TJjGfKind jjGf = jgk16De)
{
    // One counter serves all names, so no two projects of a run share a file name: "one1.kys" may
    // be followed by "json2.kys".
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = DeInsFolder().FilePath(QStringLiteral("%1%2.kys").arg(name).arg(++made));
    params.SysService = DeInsHost();
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jjGf, .WorkKind = fwkYs, .DeGf = int(jgk16De)});
    return fd;
}

TSFRowItem* DeInsLibraryNorm()
{
    // The key joins 土建 to the code given to the norm when the library was built, so a change to
    // that code must be made here too. The result is null without a library, and callers pass it
    // on unchecked.
    std::shared_ptr<TSysDataHandler> lib = DeInsHost()->GetDe16Data();
    return lib ? lib->FindRow(QStringLiteral("土建01-1-1")) : nullptr;
}

// Builds the whole chain of parents a bill needs and returns the bill, so it is meant to be called
// once on a fresh project.
TSFRowItem* DeInsBill(TPricingProjectBuilder& b)
{
    return b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
        QStringLiteral("0101"));
}

void BM_DeInsertLibraryNorm15Resources(benchmark::State& state)
{
    TSFRowItem* source = DeInsLibraryNorm();
    int lines = 0;
    for (auto _ : state) {
        // Each iteration gets a new project, so the insert always meets an empty bill. Creating
        // the project and the bill falls before the clock starts.
        auto fd = DeInsProject(QStringLiteral("one"));
        TPricingProjectBuilder b(*fd);
        TSFRowItem* qd = DeInsBill(b);
        const auto start = std::chrono::steady_clock::now();
        TSFRowItem* de = fd->DeImp()->InsertAt(qd, source, false, -1, false);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        // A refused insert gives zero lines, which the check after the loop reports as an error
        // instead of a very fast time.
        lines = de ? de->Count() : 0;
    }
    if (lines != 15)
        state.SkipWithError("the norm did not bring its 15 resources");
    state.counters["lines"] = lines;
}
BENCHMARK(BM_DeInsertLibraryNorm15Resources)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// The bills of the generated 10,000-bill project, made once per process.
TFileDataHandler& DeInsLargeProject(std::vector<TSFRowItem*>& bills)
{
    // Filled by the initializer of the project below, so it must be declared first. The pointers
    // refer to rows of that project, which lives as long as the process.
    static std::vector<TSFRowItem*> found;
    static std::unique_ptr<TFileDataHandler> project = [] {
        auto fd = DeInsProject(QStringLiteral("large"), jgk13Qd);
        GeneratePricingProject(*fd, LargePricingProjectShape());
        TSFClass* qdClass = fd->Class(ClassId::Qd);
        // The walk does not go below a bill once it has found one, which spares it the norms and
        // resource lines. It is a std::function because the lambda has to call itself.
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == qdClass)
                    found.push_back(child);
                else
                    walk(child);
            }
        };
        walk(fd->QtGc());
        return fd;
    }();
    bills = found;
    return *project;
}

void BM_DeInsert1000LibraryNormsInLargeProject(benchmark::State& state)
{
    std::vector<TSFRowItem*> bills;
    TFileDataHandler& fd = DeInsLargeProject(bills);
    TSFRowItem* source = DeInsLibraryNorm();
    int inserted = 0;
    double growthMb = 0;
    for (auto _ : state) {
        std::vector<TSFRowItem*> made;
        // Reserved before the memory reading and the clock, so that growth of this vector enters
        // neither figure.
        made.reserve(1000);
        const double rssBefore = pricing_bench::ResidentMb();
        const auto start = std::chrono::steady_clock::now();
        // The test for empty bills also prevents a modulo by zero. The step of 7 spreads the
        // inserts: with 10,000 bills the last index is 999 * 7 = 6993, so no bill is used twice,
        // while a project of fewer than 6,994 bills would wrap round to the start.
        for (int i = 0; i < 1000 && !bills.empty(); ++i)
            if (TSFRowItem* de = fd.DeImp()->InsertAt(bills[size_t(i * 7) % bills.size()], source, false, -1, false))
                made.push_back(de);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        // Read after the time is taken and before the norms are deleted, so it shows what the
        // inserted rows hold. Memory kept by the allocator from an earlier repetition can make
        // later growth look smaller.
        growthMb = pricing_bench::ResidentMb() - rssBefore;
        inserted = int(made.size());
        // The project is shared by all repetitions, so the inserted norms are removed again,
        // newest first and outside the timing. Without this each repetition would start from a
        // larger project than the one before.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (TSFRowItem* parent = (*it)->SFParent())
                parent->DeleteItem(parent->IndexOfItem(*it));
    }
    if (inserted != 1000)
        state.SkipWithError("not every norm was inserted");
    state.counters["inserted"] = inserted;
    state.counters["bills"] = double(bills.size());
    state.counters["rss_growth_mb"] = growthMb;
}
BENCHMARK(BM_DeInsert1000LibraryNormsInLargeProject)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// 500 norm items of 5 resource lines each; with `bad`, the last resource's price text is wrong.
QByteArray DeInsJsonText(bool bad)
{
    QJsonArray items;
    for (int i = 0; i < 500; ++i) {
        QJsonArray children;
        for (int k = 0; k < 5; ++k) {
            // The wrong price sits in the last child of the last item, so all 2,499 resource lines
            // before it are good and an import has to get through the whole text to meet it.
            const bool broken = bad && i == 499 && k == 4;
            children.append(QJsonObject {{"code", QStringLiteral("M%1").arg(k)}, {"usage", QStringLiteral("0.%1").arg(k + 1)},
                {"unit", QStringLiteral("kg")},
                {"res", QJsonObject {{"kind", 2}, {"name", QStringLiteral("材料%1").arg(k)}, {"spec", QString()},
                            {"origPrice", broken ? QStringLiteral("abc") : QStringLiteral("12.5")}, {"price", 12.5}}},
                {"children", QJsonArray {}}});
        }
        items.append(QJsonObject {{"code", QStringLiteral("J-%1").arg(i)}, {"usage", QStringLiteral("1")},
            {"unit", QStringLiteral("m3")}, {"name", QStringLiteral("组价定额%1").arg(i)}, {"res", QJsonObject {}},
            {"children", children}});
    }
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

void BM_DeImportJson500Items(benchmark::State& state)
{
    const QByteArray text = DeInsJsonText(false);
    int made = 0;
    double parseSeconds = 0;
    double importSeconds = 0;
    for (auto _ : state) {
        auto fd = DeInsProject(QStringLiteral("json"));
        TPricingProjectBuilder b(*fd);
        TSFRowItem* qd = DeInsBill(b);
        // The cast is unchecked and relies on the registry given to DeInsProject supplying a
        // TDeDataImp for norms.
        auto& imp = static_cast<TDeDataImp&>(*fd->DeImp());
        // The bare parse of the same text is timed apart from the import and its result is
        // dropped. It serves only as the yardstick for import_to_parse and is not part of the
        // iteration time.
        const auto parseStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(TJSON::ParseUtf8(text));
        parseSeconds = pricing_bench::SecondsSince(parseStart);
        const auto start = std::chrono::steady_clock::now();
        made = imp.InsertFromJsonText(qd, text, -1, false, 0);
        importSeconds = pricing_bench::SecondsSince(start);
        state.SetIterationTime(importSeconds);
    }
    // Each item makes one norm row and five resource rows: 500 * 6 = 3,000.
    if (made != 3000)
        state.SkipWithError("not every item was imported");
    state.counters["rows"] = made;
    state.counters["parse_ms"] = parseSeconds * 1000;
    // Both times come from the last iteration. A parse of 20 ms and an import of 60 ms would give
    // 3; a parse too short to measure gives 0 instead of a division by zero.
    state.counters["import_to_parse"] = parseSeconds > 0 ? importSeconds / parseSeconds : 0;
}
BENCHMARK(BM_DeImportJson500Items)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

void BM_DeImportJson500ItemsRefused(benchmark::State& state)
{
    const QByteArray text = DeInsJsonText(true);
    bool refused = false;
    for (auto _ : state) {
        auto fd = DeInsProject(QStringLiteral("jsonbad"));
        TPricingProjectBuilder b(*fd);
        TSFRowItem* qd = DeInsBill(b);
        auto& imp = static_cast<TDeDataImp&>(*fd->DeImp());
        const auto start = std::chrono::steady_clock::now();
        // An import that returns normally counts as not refused. A thrown error counts as refused
        // only if the bill is still empty, so rows left behind by a half-done import also fail the
        // benchmark. Exceptions not derived from std::exception are not caught here.
        try {
            imp.InsertFromJsonText(qd, text, -1, false, 0);
            refused = false;
        } catch (const std::exception&) {
            refused = qd->Count() == 0;
        }
        // The measured span includes throwing and catching the exception, as well as any undoing
        // the import does before it throws.
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    if (!refused)
        state.SkipWithError("the bad import was not refused cleanly");
}
BENCHMARK(BM_DeImportJson500ItemsRefused)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
