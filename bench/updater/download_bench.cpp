// Download throughput over loopback with progress on, and a whole check-mode run of the
// real program against a live loopback server (the tests' Python server).
#include "uHttpService.h"
#include "uRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Server {
    QTemporaryDir dir;
    QProcess process;
    int http = 0;

    Server()
    {
        QDir(dir.path()).mkpath(QStringLiteral("certs"));
        const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath()
            + QStringLiteral("/../../tests/support/http_test_server.py");
        process.start(QStringLiteral("python3"),
            {script, QStringLiteral("--root"), dir.path(), QStringLiteral("--certs"),
                dir.path() + QStringLiteral("/certs")});
        QByteArray line;
        QElapsedTimer timer;
        timer.start();
        while (!line.contains('\n') && timer.elapsed() < 30000) {
            process.waitForReadyRead(200);
            line += process.readAllStandardOutput();
        }
        http = QJsonDocument::fromJson(line).object().value(QStringLiteral("http")).toInt();
    }
    ~Server()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(2000))
            process.kill();
        process.waitForFinished(2000);
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(http).arg(path);
    }
};

Server& server()
{
    static Server instance;
    return instance;
}

} // namespace

static void BM_LoopbackDownload200MB(benchmark::State& state)
{
    QTemporaryDir dir;
    constexpr int64_t size = 200LL << 20;
    updater::THttpSettings settings;
    settings.AllowHttp = true;
    settings.ProxyType = 0;
    for (auto _ : state) {
        updater::THttpService http(settings);
        int64_t seen = 0;
        http.SetOnProgress([&](int64_t, int64_t, int64_t inc) { seen += inc; });
        http.DownLoad(
            server().url(QStringLiteral("/gen/%1").arg(size)), dir.filePath(QStringLiteral("big.part")));
        if (seen != size)
            state.SkipWithError("incomplete download");
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_LoopbackDownload200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_CheckModeRun(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
    platform::Registry registry;
    const QString key = QStringLiteral("\\SOFTWARE\\Keltostar\\Updater\\");
    registry.writeString(key, QStringLiteral("AllowHttp"), QStringLiteral("1"));
    registry.writeString(key, QStringLiteral("ConfigUrl"), server().url(QStringLiteral("/files/%s.xml")));
    registry.writeString(key + QStringLiteral("Bench"), QStringLiteral("Version"), QStringLiteral("2.0"));
    QFile manifest(server().dir.path() + QStringLiteral("/Bench.xml"));
    manifest.open(QIODevice::WriteOnly);
    manifest.write("<Update AppName=\"B\" VerNum=\"2.0\" DownloadUrl=\"https://127.0.0.1/b.exe\"/>");
    manifest.close();
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral(TENVORA_RENVANE_BINARY), {QStringLiteral("Bench")});
        process.waitForFinished(10000);
        if (process.exitCode() != 0)
            state.SkipWithError("check mode did not answer 0");
    }
}
BENCHMARK(BM_CheckModeRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
