// Record stream throughput: Add on a memory stream (plain and enciphered), random Read through
// the slice cache on a disk file, and the compressed form of a 50 MB file.
#include "uSFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

// Measures a TSDSRecordFile with one data field in three uses: adding records in memory, reading
// random records of a disk file through its cache, and writing the compressed form of a large file
// to a memory stream. Fields and Record supply the layout and the bytes. The plain and enciphered
// cases share AddRecords, so they differ only in the encrypt flag.
TFldDescs Fields(uint16_t size)
{
    TFldDesc d;
    d.FldName = QStringLiteral("Data");
    d.DataSize = size;
    return {d};
}

// The first 16 bytes repeat the seed's four bytes, low byte first, and each later byte holds its
// own index. Seed 7 gives 7, 0, 0, 0, 7 and so on, and byte 20 is 20.
std::vector<uint8_t> Record(int length, uint32_t seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[size_t(i)] = uint8_t(i < 16 ? (seed >> (i % 4 * 8)) : i);
    return bytes;
}

void AddRecords(benchmark::State& state, bool encrypt)
{
    auto file
        = TSDSRecordFile::CreateNew(QString(), false, Fields(64), encrypt, false, false, 0, false, true);
    const auto record = Record(64, 7);
    int64_t added = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(file->Add(record.data()));
        // Emptying the file, untimed, after 2,000,000 records of 64 bytes keeps its data to 128 MB
        // however long the run is.
        if (++added == 2'000'000) {
            state.PauseTiming();
            file->ClearAndPack();
            added = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AddMemory64(benchmark::State& state)
{
    AddRecords(state, false);
}
BENCHMARK(BM_AddMemory64);

void BM_AddEnciphered64(benchmark::State& state)
{
    AddRecords(state, true);
}
BENCHMARK(BM_AddEnciphered64);

void BM_RandomReadCachedFile(benchmark::State& state)
{
    const QString path = QDir::tempPath() + QStringLiteral("/tenvora_record_bench.rec");
    constexpr int32_t kRecords = 200'000;
    auto file = TSDSRecordFile::CreateNew(path, false, Fields(64), false, false, false, 0, false, false);
    file->SetCache(64, 1024);
    for (int32_t i = 0; i < kRecords; ++i)
        file->Add(Record(64, uint32_t(i)).data());
    // Flushed here so that writes left from the fill do not fall into the timed reads.
    file->Flush();
    // The fixed seed repeats the same sequence of reads; bounded leaves out its upper limit, so
    // the numbers run from 0 to 199,999, as i did above.
    QRandomGenerator random(1);
    std::vector<uint8_t> out(64);
    for (auto _ : state)
        benchmark::DoNotOptimize(file->Read(int32_t(random.bounded(kRecords)), out.data()));
    state.SetItemsProcessed(state.iterations());
    // Destroying the file object first ends its use of the path before the file is removed.
    file.reset();
    QFile::remove(path);
}
BENCHMARK(BM_RandomReadCachedFile);

void BM_Compress50MB(benchmark::State& state)
{
    auto file = TSDSRecordFile::CreateNew(QString(), false, Fields(100), false, false, false, 0, false, true);
    QRandomGenerator random(3);
    // Each record has a random seed, so its first 16 bytes vary while the other 84 are the same in
    // every record.
    while (file->Size() < 50 << 20) {
        auto record = Record(100, random.generate());
        file->Add(record.data());
    }
    for (auto _ : state) {
        TSStream dest(std::make_unique<TSMemoryFile>());
        file->GetCompressStream(dest);
        // Compressed size over full size: 0.25 would mean a quarter.
        state.counters["ratio"] = double(dest.Size()) / double(file->Size());
    }
    state.SetBytesProcessed(state.iterations() * file->Size());
}
BENCHMARK(BM_Compress50MB)->Unit(benchmark::kMillisecond);

} // namespace
