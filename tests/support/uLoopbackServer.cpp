// Starting the loopback HTTP server of the tests and reading its control paths.
#include "uLoopbackServer.h"

#include "uHttpTransfer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

// Runs a Python HTTP server as a child process and talks to it through its control paths. The
// constructor starts the process in a temporary folder and reads the ports and the CA path from
// one line of JSON. The URL methods and PutFile build on those values, while Log, Stats and
// Release go through Fetch. The process is held in a static, so it is stopped when the program's
// statics are destroyed.
struct ServerProcess {
    // Declared before `process`, so it is destroyed after it and the folder outlasts the server.
    QTemporaryDir dir;
    QProcess process;
    ~ServerProcess()
    {
        // The server first sees its standard input end; if it still runs after two seconds it is
        // killed.
        process.closeWriteChannel();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

std::unique_ptr<ServerProcess>& serverProcess()
{
    static std::unique_ptr<ServerProcess> process;
    return process;
}

// The path follows the port directly, so it must start with a slash. It is filled in last, so that
// a "%1" inside it is not taken for a placeholder.
QString localUrl(const char* scheme, int port, const QString& path)
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(port).arg(path);
}

} // namespace

LoopbackServer::LoopbackServer()
{
    auto& server = serverProcess();
    // If an earlier start threw, this ends the process left from it.
    server = std::make_unique<ServerProcess>();
    QDir(server->dir.path()).mkpath(QStringLiteral("root"));
    QDir(server->dir.path()).mkpath(QStringLiteral("certs"));
    root_ = server->dir.path() + QStringLiteral("/root");
    // Keeps error output out of the JSON line and available for the exception below.
    server->process.setProcessChannelMode(QProcess::SeparateChannels);
    server->process.start(QStringLiteral("python3"),
        {QStringLiteral(TENVORA_SOURCE_DIR "/tests/support/http_test_server.py"), QStringLiteral("--root"),
            root_, QStringLiteral("--certs"), server->dir.path() + QStringLiteral("/certs"),
            QStringLiteral("--lifetime"), QStringLiteral("600")});
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    // The line may arrive in pieces, so output is gathered until a newline or 30 seconds have
    // passed.
    while (!line.contains('\n') && timer.elapsed() < 30000) {
        server->process.waitForReadyRead(200);
        line += server->process.readAllStandardOutput();
    }
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    // An empty or cut-off line does not parse and gives an empty object, so a timeout ends here
    // too.
    if (ready.isEmpty())
        throw std::runtime_error("the loopback test server did not start: "
            + server->process.readAllStandardError().toStdString());
    http_ = ready.value(QStringLiteral("http")).toInt();
    https_ = ready.value(QStringLiteral("https")).toInt();
    wrongHost_ = ready.value(QStringLiteral("https_wronghost")).toInt();
    expired_ = ready.value(QStringLiteral("https_expired")).toInt();
    proxy_ = ready.value(QStringLiteral("proxy")).toInt();
    ca_ = ready.value(QStringLiteral("ca")).toString();
}

LoopbackServer& LoopbackServer::Get()
{
    // Started by the first call; if the constructor throws, the next call tries again.
    static LoopbackServer server;
    return server;
}

QString LoopbackServer::Http(const QString& path) const
{
    return localUrl("http", http_, path);
}

QString LoopbackServer::Https(const QString& path) const
{
    return localUrl("https", https_, path);
}

QString LoopbackServer::HttpsWrongHost(const QString& path) const
{
    return localUrl("https", wrongHost_, path);
}

QString LoopbackServer::HttpsExpired(const QString& path) const
{
    return localUrl("https", expired_, path);
}

void LoopbackServer::PutFile(const QString& name, const QByteArray& data) const
{
    QFile file(root_ + '/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        throw std::runtime_error("cannot write a served file");
}

QByteArray LoopbackServer::Fetch(const QString& path) const
{
    platform::THttpOptions options;
    options.AllowHttp = true;
    options.ProxyType = 0;
    options.TotalTimeoutMs = 10000;
    platform::THttpRequest request;
    request.Url = Http(path);
    QByteArray data;
    platform::THttpHandlers handlers;
    handlers.OnData = [&](const char* bytes, size_t count) {
        data.append(bytes, static_cast<qsizetype>(count));
        return true;
    };
    // Data of a failed transfer is dropped, so to Log and Stats a failure looks like an empty
    // answer.
    return platform::RunHttpTransfer(request, options, handlers).Ok() ? data : QByteArray();
}

QJsonArray LoopbackServer::Log() const
{
    return QJsonDocument::fromJson(Fetch(QStringLiteral("/log"))).array();
}

QJsonObject LoopbackServer::Stats(bool reset) const
{
    return QJsonDocument::fromJson(Fetch(reset ? QStringLiteral("/stats?reset=1") : QStringLiteral("/stats")))
        .object();
}

void LoopbackServer::Release(const QString& tag, int count) const
{
    // Tag "a" with count 2 gives "/release?tag=a&count=2"; a count of 0 or less leaves the count
    // out. The tag is not escaped.
    Fetch(QStringLiteral("/release?tag=%1%2")
              .arg(tag, count > 0 ? QStringLiteral("&count=%1").arg(count) : QString()));
}

QByteArray Generated(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The period of 251 does not line up with blocks of 256: byte 256 holds 5, not 0, so a shifted
    // or repeated block shows.
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>(i % 251);
    return data;
}

} // namespace testsupport
