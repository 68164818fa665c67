// CRC-32 plus SHA-256 of a 500 MB installer file in one read.
#include "uUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_FileDigests500MB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.bin"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray block(1 << 20, '\x5a');
    // 500 blocks of 1 MiB make 524,288,000 bytes on disk, written before the timed loop so that
    // only the digest pass is measured.
    for (int i = 0; i < 500; ++i)
        file.write(block);
    // Closing flushes what QFile still buffers; without it the digest could read a shorter file.
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(updater::FileDigests(path));
    state.SetBytesProcessed(state.iterations() * (int64_t(500) << 20));
}
BENCHMARK(BM_FileDigests500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
