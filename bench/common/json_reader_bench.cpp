// Parsing time and tree memory of the JSON reader on generated replies of 1 and 10 MB, beside the
// DOM parsers of RapidJSON, simdjson and nlohmann-json on the same UTF-8 bytes. Run interleaved
// with repetitions (see bench/bench_ratios.py) and compare the ratios, not the times.
#include "json.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <simdjson.h>

namespace {

// A reply like the norm-pricing import: a list of records with Chinese texts, numbers and
// small nested lists, about `megabytes` long. Made once, before any timing.
const QByteArray& reply(int megabytes)
{
    static std::map<int, QByteArray> replies;
    QByteArray& text = replies[megabytes];
    if (text.isEmpty()) {
        text = "{\"code\":0,\"msg\":\"成功\",\"data\":[";
        for (int i = 0; text.size() < qsizetype(megabytes) << 20; ++i) {
            if (i > 0)
                text += ',';
            text += QStringLiteral(
                "{\"id\":%1,\"编码\":\"0101010%1\",\"名称\":\"挖一般土方\\u4e09类土\",\"单价\":%1.375,"
                "\"含量\":[0.5,1.25e-3,-7],\"启用\":true,\"备注\":null}")
                        .arg(i)
                        .toUtf8();
        }
        text += "]}";
    }
    return text;
}

// Bytes allocated from the heap, large (mapped) blocks included.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Reports the bytes the last parsed tree holds, per byte of input.
template<typename Parse>
void measureTree(benchmark::State& state, const QByteArray& text, Parse parse)
{
    const size_t before = heapInUse();
    auto tree = parse();
    const size_t after = heapInUse();
    benchmark::DoNotOptimize(tree);
    state.counters["tree_per_input"] = double(after - before) / double(text.size());
}

void BM_Json_Own(benchmark::State& state)
{
    const QByteArray& text = reply(int(state.range(0)));
    for (auto _ : state) {
        auto root = TJSON::ParseUtf8(text);
        benchmark::DoNotOptimize(root.get());
    }
    measureTree(state, text, [&] { return TJSON::ParseUtf8(text); });
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Json_Own)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The same from a text already widened to a QString (the caller's text), narrowed inside.
void BM_Json_OwnFromQString(benchmark::State& state)
{
    const QString text = QString::fromUtf8(reply(int(state.range(0))));
    for (auto _ : state) {
        auto root = TJSON::Parse(text);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(state.iterations() * reply(int(state.range(0))).size());
}
BENCHMARK(BM_Json_OwnFromQString)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Json_RapidJson(benchmark::State& state)
{
    const QByteArray& text = reply(int(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.constData(), size_t(text.size()));
        benchmark::DoNotOptimize(document.IsObject());
    }
    measureTree(state, text, [&] {
        auto document = std::make_unique<rapidjson::Document>();
        document->Parse(text.constData(), size_t(text.size()));
        return document;
    });
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Json_RapidJson)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// simdjson's DOM parser, reused from one parse to the next as its documentation advises (its
// buffers stay allocated: a warm heap, where the other parsers allocate their trees anew).
void BM_Json_Simdjson(benchmark::State& state)
{
    const QByteArray& text = reply(int(state.range(0)));
    const simdjson::padded_string padded(text.constData(), size_t(text.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        auto error = parser.parse(padded).get(root);
        benchmark::DoNotOptimize(error);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Json_Simdjson)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Json_Nlohmann(benchmark::State& state)
{
    const QByteArray& text = reply(int(state.range(0)));
    for (auto _ : state) {
        auto root = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        benchmark::DoNotOptimize(root.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Json_Nlohmann)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
