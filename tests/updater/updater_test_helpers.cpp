// Loopback server, private test home and program runner of the update assistant's tests.
#include "updater_test_helpers.h"

#include "uHttpService.h"
#include "uSpecialFolders.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>
#include <stdexcept>

namespace updater_test {

namespace {

struct ServerProcess {
    QTemporaryDir dir;
    QProcess process;
    ~ServerProcess()
    {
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

} // namespace

LoopbackServer::LoopbackServer()
{
    auto& server = serverProcess();
    server = std::make_unique<ServerProcess>();
    QDir(server->dir.path()).mkpath(QStringLiteral("root"));
    QDir(server->dir.path()).mkpath(QStringLiteral("certs"));
    root_ = server->dir.path() + QStringLiteral("/root");
    server->process.setProcessChannelMode(QProcess::SeparateChannels);
    server->process.start(QStringLiteral("python3"),
        {QStringLiteral(TENVORA_SOURCE_DIR "/tests/updater/test_server.py"), QStringLiteral("--root"), root_,
            QStringLiteral("--certs"), server->dir.path() + QStringLiteral("/certs"),
            QStringLiteral("--lifetime"), QStringLiteral("600")});
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    while (!line.contains('\n') && timer.elapsed() < 30000) {
        server->process.waitForReadyRead(200);
        line += server->process.readAllStandardOutput();
    }
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    if (ready.isEmpty())
        throw std::runtime_error("the loopback test server did not start: "
            + server->process.readAllStandardError().toStdString());
    http_ = ready.value(QStringLiteral("http")).toInt();
    https_ = ready.value(QStringLiteral("https")).toInt();
    proxy_ = ready.value(QStringLiteral("proxy")).toInt();
    ca_ = ready.value(QStringLiteral("ca")).toString();
}

LoopbackServer& LoopbackServer::Get()
{
    static LoopbackServer server;
    return server;
}

QString LoopbackServer::Http(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(http_).arg(path);
}

QString LoopbackServer::Https(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(https_).arg(path);
}

void LoopbackServer::PutFile(const QString& name, const QByteArray& data) const
{
    QFile file(root_ + '/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        throw std::runtime_error("cannot write a served file");
}

QJsonArray LoopbackServer::Log() const
{
    updater::THttpSettings settings;
    settings.AllowHttp = true;
    settings.ProxyType = 0;
    updater::THttpService http(settings);
    QByteArray data;
    http.DownLoad(Http(QStringLiteral("/log")), data, -1);
    return QJsonDocument::fromJson(data).array();
}

QByteArray Generated(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>(i % 251);
    return data;
}

TestHome::TestHome()
    : registry_(dir_.path() + QStringLiteral("/config/Tenvora/registry.ini"), QString())
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/state")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path() + QStringLiteral("/run")));
    QDir().mkpath(dir_.path() + QStringLiteral("/run"));
    Set(QStringLiteral("AllowHttp"), QStringLiteral("1"));
    Set(QStringLiteral("StartResident"), QStringLiteral("0"));
    Set(QStringLiteral("ConnectTimeoutMs"), QStringLiteral("2000"));
    Set(QStringLiteral("ReadTimeoutMs"), QStringLiteral("400"));
    Set(QStringLiteral("RetryPauseMs"), QStringLiteral("20"));
    Set(QStringLiteral("RetryLimit"), QStringLiteral("3"));
    Set(QStringLiteral("ResumePauseMs"), QStringLiteral("0"));
    Set(QStringLiteral("CheckDeadlineMs"), QStringLiteral("8000"));
    Set(QStringLiteral("ConfigUrl"), QStringLiteral("http://127.0.0.1:1/%s.xml"));
}

TestHome::~TestHome()
{
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestHome::Set(const QString& name, const QString& value)
{
    if (!registry_.writeString(MainKey(), name, value))
        throw std::runtime_error("cannot write the test settings");
}

void TestHome::AddApp(const QString& code, const QString& version)
{
    if (!registry_.writeString(MainKey() + code, QStringLiteral("Version"), version))
        throw std::runtime_error("cannot register an application");
}

QString TestHome::UpdaterFolder() const
{
    return dir_.path() + QStringLiteral("/state/Keltostar/Updater/");
}

QString TestHome::LogText() const
{
    QFile file(
        UpdaterFolder() + QDate::currentDate().toString(QStringLiteral("yyyy-MM")) + QStringLiteral(".log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::optional<int> RunRenvane(const QStringList& arguments, int timeoutMs, qint64* elapsedMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(TENVORA_RENVANE_BINARY), arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    const bool finished = process.waitForFinished(timeoutMs);
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    return process.exitStatus() == QProcess::NormalExit ? std::optional<int>(process.exitCode())
                                                        : std::nullopt;
}

QByteArray Manifest(
    const QString& version, const QString& downloadUrl, const QString& extra, const QString& description)
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Update AppName=\"筑衡\" VerNum=\"%1\" "
        "DownloadUrl=\"%2\" %3>%4</Update>\n")
        .arg(version, downloadUrl.toHtmlEscaped(), extra, description.toHtmlEscaped())
        .toUtf8();
}

} // namespace updater_test
