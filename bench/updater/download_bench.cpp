// Download throughput over loopback with progress on, and a whole check-mode run of the
// real program against a live loopback server (the tests' Python server).
#include "uHttpService.h"
#include "uLoopbackServer.h"
#include "uRegistry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const testsupport::LoopbackServer& server()
{
    return testsupport::LoopbackServer::Get();
}

} // namespace

static void BM_LoopbackDownload200MB(benchmark::State& state)
{
    QTemporaryDir dir;
    constexpr int64_t size = 200LL << 20;
    updater::THttpSettings settings;
    // The loopback address is plain HTTP, so the transfer needs this permission.
    settings.AllowHttp = true;
    settings.ProxyType = 0;
    for (auto _ : state) {
        updater::THttpService http(settings);
        // Counted afresh for every download: the progress increments must add up to 200 ×
        // 1,048,576 = 209,715,200 bytes. A transfer that ends early is reported as an error and
        // not as a fast run.
        int64_t seen = 0;
        http.SetOnProgress([&](int64_t, int64_t, int64_t inc) { seen += inc; });
        http.DownLoad(
            server().Http(QStringLiteral("/gen/%1").arg(size)), dir.filePath(QStringLiteral("big.part")));
        if (seen != size)
            state.SkipWithError("incomplete download");
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_LoopbackDownload200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_CheckModeRun(benchmark::State& state)
{
    QTemporaryDir home;
    // Both variables are set before the process starts, because QProcess passes this environment
    // on to the child; the two sides then share one temporary home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
    platform::Registry registry;
    const QString key = QStringLiteral("\\SOFTWARE\\Keltostar\\Updater\\");
    registry.writeString(key, QStringLiteral("AllowHttp"), QStringLiteral("1"));
    // The %s is stored as it stands, with no argument filled in here. The served name Bench.xml
    // fits this pattern for Bench, the argument the process is given.
    registry.writeString(key, QStringLiteral("ConfigUrl"), server().Http(QStringLiteral("/files/%s.xml")));
    registry.writeString(key + QStringLiteral("Bench"), QStringLiteral("Version"), QStringLiteral("2.0"));
    // The offered number 2.0 equals the Version stored for Bench above, and the loop expects exit
    // code 0 for that case.
    server().PutFile(QStringLiteral("Bench.xml"),
        "<Update AppName=\"B\" VerNum=\"2.0\" DownloadUrl=\"https://127.0.0.1/b.exe\"/>");
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral(TENVORA_RENVANE_BINARY), {QStringLiteral("Bench")});
        process.waitForFinished(10000);
        if (process.exitCode() != 0)
            state.SkipWithError("check mode did not answer 0");
    }
}
BENCHMARK(BM_CheckModeRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
