// Exchange packages at their realistic upper size: a new bid read from a 200 MiB tender package
// (every entry CRC-checked, then stored; attachments repacked) and a package written with
// 200 MiB of chosen files; and packages past the caps a new bid refuses (30 attachments of 60 MiB
// of zeros, declaring their sizes (kind 0) or 1,000 bytes each (1); 70,000 entries (2)), and 17 of
// those attachments, just within the caps (3). Counters give the process's peak resident memory.
#include "bench_usage.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFraExportZbFile.h"
#include "uFrmJsbChild.h"
#include "uPathService.h"
#include "uZipFile.h"
#include "zip_test_helpers.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

// 64-bit, so size products such as 100 * kMiB are worked out in 64 bits.
constexpr qint64 kMiB = qint64(1) << 20;

// Bytes that deflate about as badly as PDF and images do.
void writeNoise(const QString& path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(int(kMiB), Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, which keeps runs comparable. Two files of
    // equal size therefore have equal content.
    QRandomGenerator random(7);
    // Whole blocks are written, so a size that is not a multiple of 1 MiB is rounded up; the
    // callers here pass exact multiples. Each block is refilled as 262,144 32-bit words, which
    // overwrites the uninitialized buffer completely.
    for (qint64 done = 0; done < size; done += kMiB) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block);
    }
}

double peakRssMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 524,288 becomes 512. It is the highest value since the
    // process started and never falls, so setup and benchmarks run earlier in the same process
    // count too.
    return double(usage.ru_maxrss) / 1024.0;
}

// Puts each folder the package code may ask for under one root. The benchmarks pass their
// temporary directory, which keeps working files out of the user's real folders and removes them
// with it.
class TBenchPaths final : public IPathService {
public:
    explicit TBenchPaths(const QString& root)
        : FRoot(root)
    {
    }
    IPathPtr ComputeAppDataPath() override { return Sub("roaming"); }
    IPathPtr ComputeLocalAppDataPath() override { return Sub("local"); }
    IPathPtr ComputeTempPath() override { return Sub("systmp"); }
    IPathPtr ComputeMyDocPath() override { return Sub("docs"); }
    IPathPtr AppWorkPath() override { return Sub("prog"); }
    IPathPtr AppConfigPath() override { return Sub("prog/Config"); }
    IPathPtr AppDataPath() override { return Sub("prog/Data"); }
    IPathPtr AppOtherPath() override { return Sub("prog/Other"); }
    IPathPtr MyDataPath() override { return Sub("mydata"); }
    IPathPtr MyTempPath() override { return Sub("tmp"); }
    IPathPtr MyDocPath() override { return Sub("mydocs"); }

private:
    IPathPtr Sub(const char* name)
    {
        return std::make_shared<TPathProvider>(FRoot + u'/' + QString::fromLatin1(name));
    }
    QString FRoot;
};

void BM_NewBidFromPackage(benchmark::State& state)
{
    QTemporaryDir dir;
    TBenchPaths paths(dir.path());
    const QString pdf = dir.filePath(QStringLiteral("zb.pdf"));
    const QString other = dir.filePath(QStringLiteral("other.bin"));
    writeNoise(pdf, 100 * kMiB);
    writeNoise(other, 50 * kMiB);
    const QString package = dir.filePath(QStringLiteral("t.CZB"));
    {
        // The block ends the writer's life after Commit, before the package is opened for reading.
        // The 200 MiB are one 100 MiB body and the same 50 MiB file added under two names.
        TZipFile zip(package);
        zip.AddFile(QStringLiteral("施工电子招标正文\\P1ZB.PDF"), pdf);
        zip.AddFile(QStringLiteral("其他附件资料文件\\a.bin"), other);
        zip.AddFile(QStringLiteral("其他附件资料文件\\b.bin"), other);
        zip.Commit();
    }
    // The sources may go only after Commit; from here on the package alone holds the data.
    QFile::remove(pdf);
    QFile::remove(other);
    TDmlData data;
    for (auto _ : state) {
        TDmlValue bid;
        bid.OpenAsNew(vfkTb);
        const QStringList messages = LoadOrigDataFile(&data, &bid, package, &paths, {});
        // An empty message list alone is not enough: the bid must also hold the OtherZbZipFile
        // entry for the round to count as read.
        if (!messages.isEmpty() || !bid.HasFileData(QStringLiteral("OtherZbZipFile")))
            state.SkipWithError("package not read");
    }
    state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_NewBidFromPackage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WritePackage(benchmark::State& state)
{
    QTemporaryDir dir;
    TBenchPaths paths(dir.path());
    const QString a = dir.filePath(QStringLiteral("a.pdf"));
    const QString b = dir.filePath(QStringLiteral("b.pdf"));
    writeNoise(a, 100 * kMiB);
    writeNoise(b, 100 * kMiB);
    TPackageContent content;
    content.BodyFolder = QStringLiteral("施工电子招标正文");
    content.Files = {{QStringLiteral("工程量清单"), QStringLiteral("P1ZBQD.XML"), a},
        {QStringLiteral("最高投标限价文件"), QStringLiteral("P1ZGXJ.PDF"), b}};
    // Each round writes to the same out.CZB, while the two 100 MiB source files are made once,
    // before timing starts.
    for (auto _ : state)
        WritePackage(dir.filePath(QStringLiteral("out.CZB")), content, &paths);
    state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_WritePackage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NewBidFromPackageAroundItsCaps(benchmark::State& state)
{
    QTemporaryDir dir;
    TBenchPaths paths(dir.path());
    const int kind = int(state.range(0));
    // The body entry is common to the four kinds, which differ only in their attachments. 0x800 is
    // the ZIP flag bit that marks a name as UTF-8, matching toUtf8().
    std::vector<TRawZipWrite> entries {
        {QStringLiteral("施工电子招标正文/P1ZB.PDF").toUtf8(), "%PDF-1.4", 0x800}};
    if (kind != 2) {
        TRawZipWrite zero;
        // 60 MiB of zeros is 15,360 blocks of 4096 bytes. The compressed stream is built once and
        // copied into each entry, so the package stays small on disk while it unpacks to a great
        // deal.
        zero.Deflate = RepeatedDeflate({}, QByteArray(4096, '\0'), 60 * kMiB, {}, zero.Crc);
        // Kind 1 understates the size: 30 entries declare 30,000 bytes together but unpack to 1800
        // MiB, so the declared sizes alone do not show the excess.
        zero.Size = kind == 1 ? 1000 : quint32(60 * kMiB);
        zero.Flags = 0x800;
        // Kind 3 stops at 17 attachments, 1020 MiB unpacked, against 1800 MiB for the 30 of kinds
        // 0 and 1.
        for (int i = 0; i < (kind == 3 ? 17 : 30); ++i) {
            zero.Name = QStringLiteral("其他附件资料文件/%1.dat").arg(i).toUtf8();
            entries.push_back(zero);
        }
    } else {
        // One byte each, so it is the number of entries and not their total size that is large.
        for (int i = 0; i < 70000; ++i)
            entries.push_back({QStringLiteral("其他附件资料文件/%1.txt").arg(i).toUtf8(), "x", 0x800});
    }
    const QString package = dir.filePath(QStringLiteral("t.CZB"));
    WriteRawZip(package, entries);
    TDmlData data;
    QStringList messages;
    // Started once the package is on disk and stopped right after the loop, which leaves building
    // the entries out of the measured span.
    bench_usage::TUsage usage(true);
    for (auto _ : state) {
        TDmlValue bid;
        bid.OpenAsNew(vfkTb);
        messages = LoadOrigDataFile(&data, &bid, package, &paths, {});
    }
    usage.Stop();
    usage.Report(state);
    // Reports 1 when exactly one message came back, and 0 for none or for several.
    state.counters["refused"] = messages.size() == 1;
}
BENCHMARK(BM_NewBidFromPackageAroundItsCaps)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
