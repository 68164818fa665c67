// The whole-text regular-expression test over 1,000,000 bill codes against a direct pcre2_match
// with the same compiled pattern, limits and match data: the helper's own overhead (the cached
// pattern's look-up and the call). Ratio per run (ours : pcre2), min and median of 5 repetitions.
#include "uRegExpr.h"

#include <benchmark/benchmark.h>

// Must stand before pcre2.h: it maps the plain pcre2_ names to the 16-bit functions, which fit the
// UTF-16 units of a QString.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <QString>
#include <chrono>
#include <pcre2.h>
#include <vector>

namespace {

// Three forms pass: one to nine digits, 沪 followed by one to nine digits, or two non-space
// characters and a B.
const QString kBillCodePattern = QStringLiteral("^(\\d{1,9}|沪\\d{1,9}|\\S{2}B)$");

double RegExprMsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Library codes, Shanghai and supplementary codes, and malformed ones.
const std::vector<QString>& MillionBillCodes()
{
    static std::vector<QString> codes;
    if (codes.empty()) {
        codes.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) {
            // Six shapes in turn, half of them matching. Case 0 has nine digits and passes, while
            // case 1 has twelve and fails. 沪 codes and those like A3B pass; SLA4 and X-5 fail. As
            // 1,000,000 leaves a remainder of 4 by six, cases 0 to 3 get one code more, giving
            // 500,001 matches.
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

void BM_WholeTextMatchMillionCodes(benchmark::State& state)
{
    const std::vector<QString>& codes = MillionBillCodes();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Compiled once outside the loop, so the peer's time holds matching alone.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kBillCodePattern.utf16()),
        PCRE2_SIZE(kBillCodePattern.size()), PCRE2_UTF, &error, &offset, nullptr);
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, TRegExpr::kMatchLimit);
    pcre2_set_depth_limit(context, TRegExpr::kDepthLimit);
    double oursMs = 0, peerMs = 0;
    int64_t ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const QString& text : codes)
            ours += IsRegExprMatch(text, kBillCodePattern);
        const double oursRun = RegExprMsSince(start);
        start = std::chrono::steady_clock::now();
        // The two anchor options make the match cover the whole text. A negative result means no
        // match or an error such as a limit reached, and both count as no match here.
        for (const QString& text : codes)
            peer += pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.utf16()), PCRE2_SIZE(text.size()), 0,
                        PCRE2_ANCHORED | PCRE2_ENDANCHORED, match, context)
                >= 0;
        const double peerRun = RegExprMsSince(start);
        // Only the helper's time becomes the benchmark's own time, in seconds. The peer's appears
        // in the counters.
        state.SetIterationTime(oursRun / 1000.0);
        oursMs += oursRun;
        peerMs += peerRun;
    }
    pcre2_match_context_free(context);
    pcre2_match_data_free(match);
    pcre2_code_free(code);
    // Equal totals show that both sides accepted the same number of codes, without which the ratio
    // would mean little.
    if (ours != peer)
        state.SkipWithError("the helper and pcre2_match disagree");
    state.counters["ours_ms"] = oursMs / double(state.iterations());
    state.counters["pcre2_ms"] = peerMs / double(state.iterations());
    state.counters["ratio"] = oursMs / peerMs;
}
// Manual time makes the library use the value from SetIterationTime, leaving the peer's loop out
// of the reported time.
BENCHMARK(BM_WholeTextMatchMillionCodes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

} // namespace
