// Downloads against the loopback test server: resume, restart, unknown lengths, faults,
// retries, redirects, TLS, proxies, caps, progress and abort.
#include "uHttpService.h"
#include "updater_test_helpers.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater;
using updater_test::Generated;
using updater_test::LoopbackServer;

namespace {

// Each test builds a THttpService from these settings, downloads from the shared loopback server
// and compares the bytes, and often the requests the server logged. Tests change the settings
// before they build the service. Files live in a temporary folder per test, but the server's log
// spans all tests, so paths that are counted carry a unique number.
class HttpServiceTest : public ::testing::Test {
protected:
    HttpServiceTest()
        : server(LoopbackServer::Get())
    {
        // Plain HTTP is allowed here because most tests use it; the TLS test switches it off
        // again.
        settings.AllowHttp = true;
        settings.ConnectTimeoutMs = 2000;
        // Short timeouts and pauses keep the tests with stalls and retries quick.
        settings.ReadTimeoutMs = 400;
        settings.RetryPauseMs = 20;
        settings.RetryLimit = 3;
        settings.ResumePauseMs = 0;
        settings.CaBundle = server.CaFile();
        settings.ProxyType = 0;
    }

    QString target(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // An unreadable file gives empty data, so the comparison in the test fails instead of the
    // helper.
    static QByteArray content(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The function returns nothing so that ASSERT_TRUE can be used; a failure leaves only this
    // helper, not the calling test.
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    // Requests of the server log whose path contains `marker`.
    QList<QJsonObject> requests(const QString& marker) const
    {
        // The path is searched as a substring and includes the query, so a marker must be distinct
        // from the paths of other tests. Entries keep the order of the log, which makes last() the
        // latest request.
        QList<QJsonObject> found;
        for (const auto& entry : server.Log()) {
            if (entry.toObject().value(QStringLiteral("path")).toString().contains(marker))
                found.append(entry.toObject());
        }
        return found;
    }
    static QString unique() { return QString::number(++counter); }

    LoopbackServer& server;
    THttpSettings settings;
    QTemporaryDir dir;
    static inline int counter = 0;
};

} // namespace

TEST_F(HttpServiceTest, DownloadsWholeFilesWhateverTheServerAnnounces)
{
    const QString https = server.Https(QStringLiteral("/gen/300000"));
    const struct {
        QString url;
        const char* what;
    } cases[] = {
        {server.Http(QStringLiteral("/gen/300000")), "normal"},
        {server.Http(QStringLiteral("/gen/300000?nolength=1")), "no length"},
        {server.Http(QStringLiteral("/gen/300000?head405=1")), "HEAD refused"},
        {https, "https"},
        {server.Http(QStringLiteral("/redirect?to=")) + https, "redirect to https"},
    };
    for (const auto& c : cases) {
        THttpService http(settings);
        const QString file = target("whole.part");
        // All cases write to the same name, so the file of the case before is removed; otherwise a
        // download that wrote nothing could pass with old content.
        QFile::remove(file);
        ASSERT_NO_THROW(http.DownLoad(c.url, file)) << c.what;
        EXPECT_EQ(content(file), Generated(300000)) << c.what;
    }
}

TEST_F(HttpServiceTest, ResumesAfterADroppedConnectionWithARangeRequest)
{
    // The connection is cut after 100000 of 250000 bytes. The service keeps them and asks for the
    // rest from offset 100000, since offsets start at 0.
    const QString path = QStringLiteral("/gen/250000?drop=100000&n=") + unique();
    THttpService http(settings);
    http.SetResume(true);
    ASSERT_NO_THROW(http.DownLoad(server.Http(path), target("dropped.part")));
    EXPECT_EQ(content(target("dropped.part")), Generated(250000));
    const auto gets = requests(path);
    ASSERT_GE(gets.size(), 3); // HEAD, the dropped GET, the resumed GET
    EXPECT_EQ(gets.last().value(QStringLiteral("range")).toString(), QStringLiteral("bytes=100000-"));
}

// Here the connection stays open but falls silent halfway, so the read timeout has to end it
// before the resume can start at byte 100000.
TEST_F(HttpServiceTest, ResumesAfterAStall)
{
    THttpService http(settings);
    http.SetResume(true);
    const QString path = QStringLiteral("/gen/200000?stall=3&n=") + unique();
    ASSERT_NO_THROW(http.DownLoad(server.Http(path), target("stalled.part")));
    EXPECT_EQ(content(target("stalled.part")), Generated(200000));
    EXPECT_EQ(
        requests(path).last().value(QStringLiteral("range")).toString(), QStringLiteral("bytes=100000-"));
}

TEST_F(HttpServiceTest, RestartsWhenTheServerIgnoresTheRangeOrRefusesIt)
{
    THttpService http(settings);
    http.SetResume(true);
    // A leftover of 1000 wrong bytes makes the service ask for a range, but the server sends the
    // whole file. Appending it would give 6000 bytes, so the leftover must be overwritten.
    write(target("ignored.part"), QByteArray(1000, 'x'));
    ASSERT_NO_THROW(
        http.DownLoad(server.Http(QStringLiteral("/gen/5000?norange=1")), target("ignored.part")));
    EXPECT_EQ(content(target("ignored.part")), Generated(5000));

    // The leftover is longer than the 5000 bytes on the server, so a range from 6000 cannot be
    // met. HEAD is refused, so the service cannot know the size beforehand and must start again
    // after the refusal.
    write(target("toolong.part"), QByteArray(6000, 'x'));
    ASSERT_NO_THROW(
        http.DownLoad(server.Http(QStringLiteral("/gen/5000?head405=1")), target("toolong.part")));
    EXPECT_EQ(content(target("toolong.part")), Generated(5000));
}

// The HEAD answer gives 4000 bytes and the file already has 4000, so no GET may follow. The length
// decides, which is why the one logged request is a HEAD.
TEST_F(HttpServiceTest, AFileAsLongAsTheAnnouncedSizeIsNotRequestedAgain)
{
    THttpService http(settings);
    http.SetResume(true);
    write(target("complete.part"), Generated(4000));
    const QString path = QStringLiteral("/gen/4000?n=") + unique();
    ASSERT_NO_THROW(http.DownLoad(server.Http(path), target("complete.part")));
    const auto seen = requests(path);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].value(QStringLiteral("method")).toString(), QStringLiteral("HEAD"));
}

// A status error is an answer, not a broken connection. Although three retries are allowed, the
// server must see a single request and the exception must carry the status.
TEST_F(HttpServiceTest, HttpErrorsAreRaisedAtOnceAndNotRetried)
{
    for (const char* status : {"404", "500"}) {
        THttpService http(settings);
        const QString path = QStringLiteral("/gen/10?status=%1&n=%2").arg(QLatin1String(status), unique());
        try {
            http.DownLoad(server.Http(path), target("error.part"));
            ADD_FAILURE() << "no error for " << status;
        } catch (const EHttpError& error) {
            EXPECT_EQ(error.Code(), QByteArray(status).toLong());
        }
        EXPECT_EQ(requests(path).size(), 1) << status;
    }
}

TEST_F(HttpServiceTest, FailuresCarryTheServiceMessages)
{
    settings.RetryLimit = 3;
    const struct {
        QString url;
        int64_t size;
        // An empty text means that some exception is enough, whatever it says.
        QString message;
    } cases[] = {
        {server.Http(QStringLiteral("/gen/1000?stallall=3&n=") + unique()), 1000,
            QStringLiteral("网络连接中断。")},
        {QStringLiteral("http://127.0.0.1:1/a.bin"), -1, QStringLiteral("网络连接失败。(111)")},
        {server.Https(QStringLiteral("/redirect?to=")) + server.Http(QStringLiteral("/gen/10")), -1,
            QString()},
        {QStringLiteral("ftp://127.0.0.1/a.bin"), -1, QStringLiteral("地址不允许：ftp://127.0.0.1/a.bin")},
    };
    for (const auto& c : cases) {
        THttpService http(settings);
        try {
            http.DownLoad(c.url, target("failing.part"), c.size);
            ADD_FAILURE() << "no error for " << c.url.toStdString();
        } catch (const Exception& error) {
            if (!c.message.isEmpty()) {
                EXPECT_EQ(error.Message(), c.message) << c.url.toStdString();
            }
        }
    }
}

TEST_F(HttpServiceTest, TlsNeedsATrustedCertificateAndHttpNeedsTheSetting)
{
    // Without the CA file the server's certificate has no known issuer, so the download must fail
    // before any data is accepted.
    settings.CaBundle.clear();
    THttpService untrusted(settings);
    QByteArray data;
    EXPECT_THROW(untrusted.DownLoad(server.Https(QStringLiteral("/gen/10")), data), Exception);
    settings.AllowHttp = false;
    THttpService httpsOnly(settings);
    EXPECT_THROW(httpsOnly.DownLoad(server.Http(QStringLiteral("/gen/10")), data), Exception);
}

TEST_F(HttpServiceTest, UsesTheProxyFromTheSettingsAndFromTheEnvironment)
{
    const QString viaSettings = QStringLiteral("/gen/1000?via=settings&n=") + unique();
    settings.ProxyType = 1;
    settings.Proxy = ParseProxyServer(QStringLiteral("u:secret@127.0.0.1:%1").arg(server.ProxyPort()));
    // The flag is set by hand so that the parsed address is used as the proxy.
    settings.Proxy.HasProxy = true;
    QByteArray data;
    THttpService(settings).DownLoad(server.Http(viaSettings), data);
    EXPECT_EQ(data, Generated(1000));
    // A direct request leaves this false, so it turns true only if the server saw the request come
    // through the proxy under the user name from the settings.
    bool proxied = false;
    for (const QJsonObject& entry : requests(viaSettings)) {
        if (entry.value(QStringLiteral("via")).toString() == QLatin1String("proxy"))
            proxied = entry.value(QStringLiteral("proxy_user")).toString() == QLatin1String("u");
    }
    EXPECT_TRUE(proxied);

    const QString viaEnvironment = QStringLiteral("/gen/1000?via=env&n=") + unique();
    // The proxy type stays 1 and only the address is emptied, which leaves the environment
    // variable as the source.
    settings.Proxy = {};
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(server.ProxyPort()).toLatin1());
    THttpService(settings).DownLoad(server.Http(viaEnvironment), data);
    // The variable belongs to the whole test process, so it is removed before later tests make
    // requests.
    qunsetenv("http_proxy");
    EXPECT_EQ(data, Generated(1000));
    EXPECT_EQ(
        requests(viaEnvironment).first().value(QStringLiteral("via")).toString(), QStringLiteral("proxy"));
}

// With an announced length the service can refuse at once. Without one, or with HEAD refused, it
// may have to count the bytes as they arrive. In every case no more than 1000 bytes may reach the
// disk.
TEST_F(HttpServiceTest, SizeCapHoldsForAnnouncedAndUnannouncedLengths)
{
    settings.MaxBytes = 1000;
    for (const char* path : {"/gen/5000", "/gen/5000?nolength=1", "/gen/5000?head405=1"}) {
        THttpService http(settings);
        EXPECT_THROW(http.DownLoad(server.Http(QLatin1String(path)), target("capped.part")), Exception)
            << path;
        // The size of a file that does not exist is 0, so this also holds when nothing was
        // written.
        EXPECT_LE(QFile(target("capped.part")).size(), 1000) << path;
    }
}

TEST_F(HttpServiceTest, ReportsProgressAndCanBeAborted)
{
    THttpService http(settings);
    int64_t sum = 0, last = 0, total = 0;
    http.SetOnProgress([&](int64_t t, int64_t current, int64_t inc) {
        sum += inc;
        last = current;
        total = t;
    });
    ASSERT_NO_THROW(http.DownLoad(server.Http(QStringLiteral("/gen/3000000")), target("progress.part")));
    // The increments must add up to the size exactly, so no block is reported twice or left out,
    // and the last call must report the full size.
    EXPECT_EQ(sum, 3000000);
    EXPECT_EQ(last, 3000000);
    EXPECT_EQ(total, 3000000);

    // The new callback replaces the first one on the same object. It waits for the first bytes, so
    // the abort hits a running transfer, and the file is ten times larger so that it is not
    // finished by then.
    http.SetOnProgress([&](int64_t, int64_t current, int64_t) {
        if (current > 0)
            http.Abort();
    });
    try {
        http.DownLoad(server.Http(QStringLiteral("/gen/30000000")), target("aborted.part"));
        ADD_FAILURE() << "not aborted";
    } catch (const Exception& error) {
        // An abort reaches the caller as an exception with its own message, which tells it apart
        // from a network failure.
        EXPECT_EQ(error.Message(), QStringLiteral("下载已取消。"));
    }
}
