// Comma text of many short items, split and joined (linear in the item count), and reading a
// 10 MB GBK text file (encoding detection falls through UTF-8 to GB18030).
#include "uAnsiCodec.h"
#include "uCommaText.h"
#include "uTextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Short items of the kinds the lists hold: codes, units, names with a blank or a comma.
QStringList shortItems(qsizetype count)
{
    static const QStringList kinds = {QStringLiteral("A%1"), QStringLiteral("立方米%1"),
        QStringLiteral("钢筋 %1"), QStringLiteral("a,%1"), QStringLiteral("say \"%1\"")};
    QStringList items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        items.append(kinds[i % kinds.size()].arg(i % 1000));
    return items;
}

void BM_CommaTextJoin(benchmark::State& state)
{
    const QStringList items = shortItems(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CommaText(items));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CommaTextJoin)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_CommaTextSplit(benchmark::State& state)
{
    const QString text = CommaText(shortItems(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CommaItems(text, state.range(1) != 0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CommaTextSplit)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"items", "strict"})
    ->Unit(benchmark::kMillisecond);

void BM_ReadGbkFile10MB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gbk.txt"));
    const QByteArray line
        = platform::AnsiCodec::encode(u"第一章 总则 工程量清单 钢筋混凝土 C30 立方米 123.45\r\n");
    QByteArray bytes;
    bytes.reserve(10 * 1024 * 1024 + line.size());
    while (bytes.size() < 10 * 1024 * 1024)
        bytes += line;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("cannot write the sample file");
        return;
    }
    file.close();
    for (auto _ : state) {
        TTextEncoding encoding;
        benchmark::DoNotOptimize(ReadTextLines(path, &encoding));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ReadGbkFile10MB)->Unit(benchmark::kMillisecond);

} // namespace
