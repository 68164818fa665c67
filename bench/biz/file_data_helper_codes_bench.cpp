// Codes and bill matching of the query vocabulary: FindMatchedQdList of one bill of another
// project against a unit project of 10,000 bills (every bill sharing the library code, and 200
// codes spread over the bills), the shown code of 50,000 norms, and the bill-code test over
// 1,000,000 codes against a direct pcre2_match with the same compiled pattern and limits.
// Ratios per run (ours : peer), min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDatahandle.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"
#include "uRegExpr.h"

#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <pcre2.h>

namespace {

using file_schema::ClassId;

void PostRow(TFileDataHandler& fd, TSFRowItem* row, const std::function<void(TSFRowItem*)>& fill)
{
    fd.sdFile().Edit(row);
    fill(row);
    fd.sdFile().Post();
}

void AddFeature(TFileDataHandler& fd, TSFRowItem* qd, const QString& name, const QString& content)
{
    const file_schema::TFields& fs = fd.Fields();
    PostRow(fd, qd->GetAggObj(fs.Qd.XmTz)->Add(fd.Class(ClassId::QdXmTz)), [&](TSFRowItem* row) {
        row->SetPropAsBoolean(fs.QdXmTz.Output, true);
        row->SetPropAsString(fs.QdXmTz.Mc, name);
        row->SetPropAsString(fs.QdXmTz.Nr, content);
    });
}

// The folder of the benchmark projects, removed at exit.
QTemporaryDir& CodesBenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The projects live to the end of the run and are never destroyed: the database's tables must
// not be taken down after the core's own statics at exit.
// With `inMemory` the tables live in memory, so that reading rows back measures the vocabulary
// rather than the work files.
TFileDataHandler* NewCodesProject(const QString& name, bool inMemory = false)
{
    QTemporaryDir& dir = CodesBenchDir();
    TFileDataHandlerParams params;
    params.FileName = dir.filePath(name);
    params.SysService = std::make_shared<TPricingTestHost>(dir.path());
    params.InMemory = inMemory;
    return TFileDataHandler::InnCreate(params).release();
}

struct TMatchProject {
    TFileDataHandler* Dest = nullptr;
    TFileDataHandler* Source = nullptr;
    TSFRowItem* DwGc = nullptr;
    TSFRowItem* SourceQd = nullptr;
};

// One unit project of 10,000 bills (one norm each), each bill with two features and a library
// code out of `codeCount`; the source bill lives in a project of its own.
TMatchProject& MatchProject(int codeCount)
{
    static std::map<int, TMatchProject> projects;
    TMatchProject* made = &projects[codeCount];
    if (made->Dest)
        return *made;
    made->Dest = NewCodesProject(QStringLiteral("dest%1.kys").arg(codeCount));
    TFileDataHandler& dest = *made->Dest;
    SetPricingGroup(dest, {});
    GeneratePricingProject(dest, {1, 1, 20, 500, 1, 0, 1});
    const file_schema::TFields& fs = dest.Fields();
    std::vector<TSFRowItem*> bills;
    ForEachLoadedRow(dest.QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == dest.Class(ClassId::DwGc))
            made->DwGc = row;
        if (row->SFClassDef() == dest.Class(ClassId::Qd))
            bills.push_back(row);
    });
    for (size_t i = 0; i < bills.size(); ++i) {
        PostRow(dest, bills[i], [&](TSFRowItem* qd) {
            qd->SetPropAsString(
                fs.Qd.OrigBh, QStringLiteral("010101%1").arg(int(i) % codeCount + 1, 3, 10, QChar(u'0')));
        });
        AddFeature(dest, bills[i], QStringLiteral("土壤类别"), QStringLiteral("%1类土").arg(i % 4 + 1));
        AddFeature(dest, bills[i], QStringLiteral("运距"), QStringLiteral("%1km").arg(i % 7 + 1));
    }

    made->Source = NewCodesProject(QStringLiteral("source%1.kys").arg(codeCount));
    TFileDataHandler& source = *made->Source;
    SetPricingGroup(source, {});
    GeneratePricingProject(source, {1, 1, 1, 1, 1, 0, 1});
    ForEachLoadedRow(source.QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == source.Class(ClassId::Qd))
            made->SourceQd = row;
    });
    PostRow(source, made->SourceQd,
        [&](TSFRowItem* qd) { qd->SetPropAsString(source.Fields().Qd.OrigBh, QStringLiteral("010101001")); });
    AddFeature(source, made->SourceQd, QStringLiteral("土壤类别"), QStringLiteral("2类土"));
    AddFeature(source, made->SourceQd, QStringLiteral("运距"), QStringLiteral("3km"));
    return *made;
}

void BM_FindMatchedQdList10kBills(benchmark::State& state)
{
    TMatchProject& project = MatchProject(int(state.range(0)));
    const double percent = double(state.range(1));
    int found = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TSFRowItems list;
        FindMatchedQdList(*project.Source, project.SourceQd, project.DwGc, percent, true, list);
        state.SetIterationTime(pricing_bench::MillisecondsSince(start) / 1000.0);
        found = list.Count();
    }
    state.counters["found"] = found;
}
BENCHMARK(BM_FindMatchedQdList10kBills)
    ->Args({1, 0})
    ->Args({1, 80})
    ->Args({200, 0})
    ->ArgNames({"codes", "percent"})
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddMinMedianStatistics);

// Arg: 1 tables in memory, 0 in the work folder.
void BM_GetAsDeShowBh50kNorms(benchmark::State& state)
{
    // 10,000 bills of 5 norms in a 2000-standard budget file, so every code takes its kind.
    static std::map<bool, std::pair<TFileDataHandler*, std::vector<TSFRowItem*>>> projects;
    const bool inMemory = state.range(0) != 0;
    TFileDataHandler*& fd = projects[inMemory].first;
    std::vector<TSFRowItem*>& norms = projects[inMemory].second;
    if (!fd) {
        fd = NewCodesProject(QStringLiteral("de%1.kys").arg(int(inMemory)), inMemory);
        SetPricingGroup(*fd, {.JjGf = jgk2kDe, .WorkKind = fwkYs});
        TPricingProjectShape shape = LargePricingProjectShape();
        shape.FxGljPerDe = 0;
        GeneratePricingProject(*fd, shape);
        const file_schema::TFields& fs = fd->Fields();
        ForEachLoadedRow(fd->QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == fd->Class(ClassId::De))
                norms.push_back(row);
        });
        for (size_t i = 0; i < norms.size(); ++i)
            PostRow(*fd, norms[i], [&](TSFRowItem* de) {
                de->SetPropAsInteger(fs.De.Kind, 8);
                de->SetPropAsInteger(fs.De.JjGf, int(jgk2kDe));
                de->SetPropAsInt64(fs.De.Mark, i % 3 == 0 ? 1 << int(dmDeHs) : 0);
            });
    }
    qsizetype chars = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        chars = 0;
        for (TSFRowItem* de : norms)
            chars += GetAsDeShowBh(*fd, de).size();
        state.SetIterationTime(pricing_bench::MillisecondsSince(start) / 1000.0);
    }
    state.counters["norms"] = double(norms.size());
    state.counters["chars"] = double(chars);
}
BENCHMARK(BM_GetAsDeShowBh50kNorms)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("in_memory")
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddMinMedianStatistics);

// A million bill codes: library codes, Shanghai and supplementary codes, and malformed ones.
const std::vector<QString>& MillionCodes()
{
    static std::vector<QString> codes;
    if (codes.empty()) {
        codes.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) {
            switch (i % 6) {
            case 0:
                codes.push_back(QStringLiteral("010101%1").arg(i % 1000, 3, 10, QChar(u'0')));
                break;
            case 1:
                codes.push_back(QStringLiteral("0101010%1").arg(i % 100000, 5, 10, QChar(u'0')));
                break;
            case 2:
                codes.push_back(QStringLiteral("沪%1").arg(i % 10000));
                break;
            case 3:
                codes.push_back(QStringLiteral("A%1B").arg(i % 10));
                break;
            case 4:
                codes.push_back(QStringLiteral("SLA%1").arg(i % 100));
                break;
            default:
                codes.push_back(QStringLiteral("X-%1").arg(i));
                break;
            }
        }
    }
    return codes;
}

// The same pattern compiled and matched directly, as the helper does it.
struct TDirectPattern {
    pcre2_code* Code = nullptr;
    pcre2_match_data* Match = nullptr;
    pcre2_match_context* Context = nullptr;
    TDirectPattern()
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kValidQdBhPattern.utf16()),
            PCRE2_SIZE(kValidQdBhPattern.size()), PCRE2_UTF, &error, &offset, nullptr);
        Match = pcre2_match_data_create_from_pattern(Code, nullptr);
        Context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(Context, TRegExpr::kMatchLimit);
        pcre2_set_depth_limit(Context, TRegExpr::kDepthLimit);
    }
    ~TDirectPattern()
    {
        pcre2_match_context_free(Context);
        pcre2_match_data_free(Match);
        pcre2_code_free(Code);
    }
    bool Matches(const QString& text) const
    {
        return pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(text.utf16()), PCRE2_SIZE(text.size()), 0,
                   PCRE2_ANCHORED | PCRE2_ENDANCHORED, Match, Context)
            >= 0;
    }
};

// The project's bill-code test (the file-kind question, then the whole-text helper).
void BM_IsValidQdBhMillionCodes(benchmark::State& state)
{
    static TFileDataHandler* fd = nullptr;
    if (!fd) {
        fd = NewCodesProject(QStringLiteral("codes.kys"));
        SetPricingGroup(*fd, {});
    }
    const std::vector<QString>& codes = MillionCodes();
    TDirectPattern direct;
    double oursMs = 0, peerMs = 0;
    int64_t ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const QString& code : codes)
            ours += IsValidQdBh(*fd, code);
        const double oursRun = pricing_bench::MillisecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (const QString& code : codes)
            peer += direct.Matches(code);
        const double peerRun = pricing_bench::MillisecondsSince(start);
        state.SetIterationTime(oursRun / 1000.0);
        oursMs += oursRun;
        peerMs += peerRun;
    }
    if (ours != peer)
        state.SkipWithError("the helper and pcre2_match disagree");
    state.counters["ours_ms"] = oursMs / double(state.iterations());
    state.counters["pcre2_ms"] = peerMs / double(state.iterations());
    state.counters["ratio"] = oursMs / peerMs;
}
BENCHMARK(BM_IsValidQdBhMillionCodes)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddMinMedianStatistics);

} // namespace
