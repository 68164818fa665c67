// Parsing time of the JSON reader on generated replies of 1 to 10 MB, beside nlohmann-json
// on the same text (both from UTF-8 bytes).
#include "json.h"

#include <benchmark/benchmark.h>
#include <map>
#include <nlohmann/json.hpp>

namespace {

// A reply like the norm-pricing import: a list of records with Chinese texts, numbers and
// small nested lists, about `megabytes` long.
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

void BM_Json_Own(benchmark::State& state)
{
    const QByteArray& text = reply(int(state.range(0)));
    for (auto _ : state) {
        auto root = TJSON::Parse(QString::fromUtf8(text));
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Json_Own)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Json_Nlohmann(benchmark::State& state)
{
    const QByteArray& text = reply(int(state.range(0)));
    for (auto _ : state) {
        auto root = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        benchmark::DoNotOptimize(root.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Json_Nlohmann)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
