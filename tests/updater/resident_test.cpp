// The resident worker's pass with a scripted presenter and launcher: offers, declines,
// old installers, verification failures and reuse of a verified earlier file.
#include "uUpdateService.h"
#include "uUtils.h"
#include "updater_test_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

using namespace updater;
using namespace updater_test;

namespace {

class ScriptedPresenter final : public IInstallPresenter {
public:
    TAnswer Ask(const TCfgInfoView& info) override
    {
        asked.append(info.Description);
        return answers.isEmpty() ? TAnswer::Decline : answers.takeFirst();
    }
    QStringList asked;
    QList<TAnswer> answers;
};

class RecordingLauncher final : public IInstallerLauncher {
public:
    bool Start(const QString& file, const QStringList& arguments) override
    {
        started.append(file + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return true;
    }
    QStringList started;
};

class ResidentPassTest : public ::testing::Test {
protected:
    ResidentPassTest()
        : server(LoopbackServer::Get())
    {
        home.Set(QStringLiteral("ConfigUrl"), server.Https(QStringLiteral("/files/%s.xml")));
        home.Set(QStringLiteral("CaBundle"), server.CaFile());
    }

    // Serves application `code` offering `version` of `installer`; extra manifest text.
    void offer(
        const QString& code, const QString& version, const QByteArray& installer, const QString& extra = {})
    {
        server.PutFile(code + QStringLiteral("_setup.bin"), installer);
        server.PutFile(code + QStringLiteral(".xml"),
            Manifest(version, server.Https(QStringLiteral("/files/%1_setup.bin").arg(code)), extra, code));
    }
    static QString crcOf(const QByteArray& data)
    {
        return QStringLiteral("CRC32=\"%1\"")
            .arg(static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(data.constData()), data.size())),
                0, 16);
    }
    static QString shaOf(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }
    void pass()
    {
        TUpdateService service(QStringLiteral("Keltostar"), home.Registry(), QString());
        service.CheckAll(presenter, launcher);
    }
    int getsOf(const QString& name) const
    {
        int count = 0;
        for (const auto& entry : server.Log()) {
            const QJsonObject request = entry.toObject();
            count += request.value(QStringLiteral("method")).toString() == QLatin1String("GET")
                && request.value(QStringLiteral("path")).toString().contains(name);
        }
        return count;
    }
    QString cancelOf(const QString& code)
    {
        return home.Registry()
            .readString(TestHome::MainKey() + code, QStringLiteral("Cancel"))
            .value_or(QString());
    }
    QStringList folderFiles() const { return QDir(home.UpdaterFolder()).entryList(QDir::Files); }

    LoopbackServer& server;
    TestHome home;
    ScriptedPresenter presenter;
    RecordingLauncher launcher;
};

QString uniqueCode(const char* stem)
{
    static int counter = 0;
    return QStringLiteral("%1%2x%3").arg(QLatin1String(stem)).arg(::getpid()).arg(++counter);
}

} // namespace

TEST_F(ResidentPassTest, NewerApplicationsAreOfferedOneAfterTheOtherAndInstalledWithU)
{
    const QString a = QStringLiteral("A") + uniqueCode("ofr"), b = QStringLiteral("B") + uniqueCode("ofr");
    const QByteArray setup = Generated(5000);
    offer(a, QStringLiteral("2.0"), setup, crcOf(setup));
    offer(b, QStringLiteral("3.1"), setup, crcOf(setup));
    home.AddApp(a, QStringLiteral("1.0"));
    home.AddApp(b, QStringLiteral("3.0"));
    presenter.answers = {TAnswer::Install, TAnswer::Decline};
    pass();
    EXPECT_EQ(presenter.asked, (QStringList {a, b}));
    ASSERT_EQ(launcher.started.size(), 1);
    EXPECT_EQ(launcher.started[0], home.UpdaterFolder() + a + QStringLiteral("_2.0.exe /u"));
    EXPECT_TRUE(QFileInfo(home.UpdaterFolder() + a + QStringLiteral("_2.0.exe")).isExecutable());
    EXPECT_EQ(cancelOf(b), QStringLiteral("3.1"));
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("Downloaded")));
}

TEST_F(ResidentPassTest, DeclinedVersionIsSkippedUntilACheckDeletesCancel)
{
    const QString code = uniqueCode("dec");
    offer(code, QStringLiteral("2.0"), Generated(100));
    home.AddApp(code, QStringLiteral("1.0"));
    presenter.answers = {TAnswer::Decline};
    pass();
    EXPECT_EQ(cancelOf(code), QStringLiteral("2.0"));
    pass();
    EXPECT_EQ(presenter.asked.size(), 1);
    TUpdateService checker(QStringLiteral("Keltostar"), home.Registry(), QString());
    EXPECT_EQ(checker.CheckUpdate(code), crNewer);
    pass();
    EXPECT_EQ(presenter.asked.size(), 2);
    EXPECT_TRUE(launcher.started.isEmpty());
}

TEST_F(ResidentPassTest, CurrentApplicationLosesOnlyItsOwnOldInstallers)
{
    const QString code = uniqueCode("cur");
    offer(code, QStringLiteral("2.0"), Generated(100));
    home.AddApp(code, QStringLiteral("2.0"));
    const QString folder = GetLogDir(QStringLiteral("Keltostar"));
    const QStringList own = {code + QStringLiteral("_1.0.exe"), code + QStringLiteral("_1.5.exe.part")};
    const QStringList others = {QStringLiteral("Other_1.0.exe"), code + QStringLiteral("_x_1.0.exe")};
    for (const QString& name : own + others) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    pass();
    for (const QString& name : own)
        EXPECT_FALSE(QFile::exists(folder + name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(folder + name)) << name.toStdString();
    EXPECT_TRUE(presenter.asked.isEmpty());
}

TEST_F(ResidentPassTest, FailedVerificationIsNeverOfferedNorStarted)
{
    const QByteArray setup = Generated(3000);
    const struct {
        const char* what;
        QString extra;
        int downloads;
    } cases[] = {
        {"crc", QStringLiteral("CRC32=\"1234abcd\""), 2},
        {"sha", QStringLiteral("SHA256=\"%1\"").arg(QString(64, QLatin1Char('0'))), 2},
    };
    for (const auto& c : cases) {
        const QString code = uniqueCode(c.what);
        offer(code, QStringLiteral("2.0"), setup, c.extra);
        home.AddApp(code, QStringLiteral("1.0"));
        pass();
        EXPECT_EQ(getsOf(code + QStringLiteral("_setup.bin")), c.downloads) << c.what;
        EXPECT_TRUE(presenter.asked.isEmpty()) << c.what;
        EXPECT_TRUE(launcher.started.isEmpty()) << c.what;
        for (const QString& name : folderFiles())
            EXPECT_FALSE(name.startsWith(code)) << name.toStdString();
    }
    EXPECT_TRUE(home.LogText().contains(
        QStringLiteral("CRC32 1234abcd <> %1")
            .arg(static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(setup.constData()), setup.size())),
                0, 16)));
}

TEST_F(ResidentPassTest, PlainHttpChainNeedsSha256AndAConfiguredKeyNeedsASignature)
{
    const QByteArray setup = Generated(2000);
    home.Set(QStringLiteral("ConfigUrl"), server.Http(QStringLiteral("/files/%s.xml")));
    const QString plain = uniqueCode("plain");
    offer(plain, QStringLiteral("2.0"), setup);
    home.AddApp(plain, QStringLiteral("1.0"));
    pass();
    EXPECT_TRUE(presenter.asked.isEmpty());

    // An Ed25519 key made for the test; the manifest signs "<code>\n<VerNum>\n<sha256>".
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(keyContext), 1);
    ASSERT_EQ(EVP_PKEY_keygen(keyContext, &key), 1);
    EVP_PKEY_CTX_free(keyContext);
    unsigned char raw[32];
    size_t rawLength = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &rawLength);
    home.Set(QStringLiteral("PublicKey"),
        QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), 32).toBase64()));
    auto sign = [&](const QString& code) {
        const QByteArray message = (code + QStringLiteral("\n2.0\n") + shaOf(setup)).toUtf8();
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &length,
            reinterpret_cast<const unsigned char*>(message.constData()), message.size());
        EVP_MD_CTX_free(context);
        return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(signature), 64).toBase64());
    };
    const QString good = uniqueCode("signed"), forged = uniqueCode("forged");
    offer(good, QStringLiteral("2.0"), setup,
        QStringLiteral("SHA256=\"%1\" Signature=\"%2\"").arg(shaOf(setup), sign(good)));
    offer(forged, QStringLiteral("2.0"), setup,
        QStringLiteral("SHA256=\"%1\" Signature=\"%2\"").arg(shaOf(setup), sign(good)));
    home.AddApp(good, QStringLiteral("1.0"));
    home.AddApp(forged, QStringLiteral("1.0"));
    presenter.answers = {TAnswer::Install};
    pass();
    EVP_PKEY_free(key);
    EXPECT_EQ(presenter.asked, QStringList {good});
    EXPECT_EQ(launcher.started.size(), 1);
}

TEST_F(ResidentPassTest, AVerifiedEarlierFileIsReusedWithoutADownload)
{
    const QString code = uniqueCode("reuse");
    const QByteArray setup = Generated(4000);
    offer(code, QStringLiteral("2.0"), setup, crcOf(setup));
    home.AddApp(code, QStringLiteral("1.0"));
    QFile earlier(GetLogDir(QStringLiteral("Keltostar")) + code + QStringLiteral("_2.0.exe"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(setup);
    earlier.close();
    presenter.answers = {TAnswer::Install};
    pass();
    EXPECT_EQ(getsOf(code + QStringLiteral("_setup.bin")), 0);
    EXPECT_EQ(presenter.asked.size(), 1);
    EXPECT_EQ(launcher.started.size(), 1);
}

TEST_F(ResidentPassTest, WorkerRunsPassesOnItsOwnThreadAndStopsPromptly)
{
    const QString code = uniqueCode("thread");
    offer(code, QStringLiteral("2.0"), Generated(100));
    home.AddApp(code, QStringLiteral("1.0"));
    home.Set(QStringLiteral("FirstWaitMs"), QStringLiteral("0"));
    home.Set(QStringLiteral("PassIntervalMs"), QStringLiteral("600000"));
    presenter.answers = {TAnswer::Decline};
    TUpdateService service(QStringLiteral("Keltostar"), home.Registry(), QString());
    service.Run(presenter, launcher);
    for (int i = 0; i < 500 && cancelOf(code).isEmpty(); ++i)
        QThread::msleep(10);
    QElapsedTimer timer;
    timer.start();
    service.Stop();
    EXPECT_LT(timer.elapsed(), 3000); // not the 10-minute pass interval
    EXPECT_EQ(cancelOf(code), QStringLiteral("2.0"));
}
