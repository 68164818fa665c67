// MD5 of a large file read in chunks (throughput, memory flat), and loading plus saving an
// option file of 5,000 keys.
#include "uFileHelpers.h"
#include "uPathService.h"
#include "uSysOption.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The argument is the file size in MiB, so 1024 gives a 1 GiB file.
void BM_MD5OfFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        // The inner block closes the file, which flushes the last writes before it is read back.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // 31 is odd, so the bytes run through all 256 values before repeating: 7, 38, 69 and so
        // on.
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + 7);
        for (int64_t mb = 0; mb < state.range(0); ++mb)
            file.write(block);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MD5OfFile(path));
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_MD5OfFile)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_OptionFileLoadAndSave(benchmark::State& state)
{
    QTemporaryDir dir;
    const IPathPtr folder = std::make_shared<TPathProvider>(dir.path());
    {
        TSysOption options(nullptr, QStringLiteral("SysOption"), folder);
        // i / 100 puts 100 keys in each of 50 sections: 键4999 lands in 节49.
        for (int i = 0; i < 5000; ++i)
            options.WriteString(QStringLiteral("节%1").arg(i / 100), QStringLiteral("键%1").arg(i),
                QStringLiteral("值%1").arg(i));
    }
    for (auto _ : state) {
        // A new object per iteration makes the load part of the timing. The write goes to a key
        // from the setup, so no key is added.
        TSysOption options(nullptr, QStringLiteral("SysOption"), folder);
        options.WriteInteger(QStringLiteral("节0"), QStringLiteral("键0"), 1);
        options.DoAppIdleResponse();
    }
}
BENCHMARK(BM_OptionFileLoadAndSave)->Unit(benchmark::kMillisecond);

} // namespace
