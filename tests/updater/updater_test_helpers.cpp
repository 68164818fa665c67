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

std::optional<int> RunRenvane(
    const QStringList& arguments, int timeoutMs, qint64* elapsedMs, const QString& program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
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
