// The HTTP client over loopback (the tests' Python server): a large file download, the time
// from Abort to the worker's end, and the soft-info round trip.
#include "uHTTPGet.h"
#include "uLoopbackServer.h"
#include "uSoftInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

// The static application is built on the first call and then shared by the benchmarks here. argc
// and argv are static too, because Qt keeps referring to them for as long as the application
// lives.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

const testsupport::LoopbackServer& server()
{
    application();
    // A static initialiser runs once, so the first call sets the default limits and later calls
    // just return the server.
    static const bool configured = [] {
        THttpGetLimits limits;
        limits.Options.AllowHttp = true;
        limits.Options.ProxyType = 0;
        SetDefaultHttpGetLimits(limits);
        return true;
    }();
    (void)configured;
    return testsupport::LoopbackServer::Get();
}

// Pumps events so that work queued to this thread can run during the wait. The 200 microsecond
// sleep avoids a busy loop and can add about that much to a timed wait. There is no time limit, so
// the condition must come true in the end.
template <typename Pred> void pumpUntil(Pred pred)
{
    while (!pred()) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
}

void BM_GetFileLoopback(benchmark::State& state)
{
    const qint64 size = state.range(0);
    const QString url = server().Http(QStringLiteral("/gen/%1").arg(size));
    QTemporaryDir dir;
    for (auto _ : state) {
        THTTPGet http;
        bool ended = false;
        bool ok = false;
        // Both handlers set ended, so a failed download ends the wait too; ok tells the two apart.
        http.SetOnDoneFile([&](THTTPGet*, const QString&, int64_t) { ended = ok = true; });
        http.SetOnError([&](THTTPGet*, bool) { ended = true; });
        http.Info().URL = url;
        http.Info().FileName = dir.path() + QStringLiteral("/big.bin");
        http.GetFile();
        pumpUntil([&] { return ended; });
        if (!ok)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_GetFileLoopback)->Arg(200'000'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CancelToWorkerEnd(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        // A tag of its own for each round (bench1, bench2, ...) ties the held request to the
        // Release that ends the round.
        const QString tag = QStringLiteral("bench%1").arg(++round);
        THTTPGet http;
        http.Info().URL = server().Http(QStringLiteral("/gen/100?hold=") + tag);
        http.GetString();
        pumpUntil([] { return THTTPGet::ActiveCount() == 1; });
        QThread::msleep(50);
        QElapsedTimer timer;
        timer.start();
        http.Abort();
        THTTPGet::WaitAllEnded(5000);
        // Only Abort and the wait for the worker are timed; starting the request and releasing it
        // stay outside. 2,500,000 ns is reported as 0.0025 s.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        server().Release(tag);
    }
}
BENCHMARK(BM_CancelToWorkerEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SoftInfoRoundTrip(benchmark::State& state)
{
    server().PutFile(QStringLiteral("GetJsbSoftInfo"),
        R"({"data":{"supportCheckVersion":true,"regKey":"KeltoStar","kysDownloadUrl":"https://example.com/k",)"
        R"("customerServiceType":"QQ","customerService":"12345"}})");
    TSoftInfoSettings settings;
    settings.BaseUrl = server().Http(QStringLiteral("/files"));
    for (auto _ : state) {
        // A new TSoftInfo each round, so a flag set by the round before cannot end the wait.
        TSoftInfo info;
        TSoftInfoClient client(info, settings);
        client.StartGetSoftInfo();
        pumpUntil([&] { return info.FSoftInfoGetted; });
    }
}
BENCHMARK(BM_SoftInfoRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
