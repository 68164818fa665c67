// Version comparison, the "CRC32" text rule, CRC-32, the application word, name checks,
// the proxy text parser and the manifest address format.
#include "uHttpService.h"
#include "uUpdateService.h"
#include "uUtils.h"
#include "updater_test_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater;

TEST(CompareVersionTest, ComparesPartsAsNumbersAndLongerIsNewer)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"2.0.10", "2.0.9", 1},
        {"2.1", "2.1", 0},
        {"2.1", "", 1},
        {"", "2.1", -1},
        {"1.2", "1.2.0", -1},
        {"2.9", "3.0", -1},
        {"1.x", "1.0", 0},
        {"10", "9", 1},
    };
    for (const Case& c : cases) {
        const int result = CompareVersion(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(Crc32TextTest, ReadsHexThenDecimalAndRefusesTheRest)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"0x1A2B", 6699u},
        {"0X1A2B", 6699u},
        {"1A2B", 6699u},
        {"12345", 74565u},
        {"0", 0u},
        {"", 0u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"4294967295", 0xFFFFFFFFu},
        {"zz12", std::nullopt},
        {"0x", std::nullopt},
        {"0x1FFFFFFFF", std::nullopt},
        {"-5", std::nullopt},
        {"12 34", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCrc32Text(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(Crc32Test, StreamAndFileGiveTheStandardCheckValue)
{
    QByteArray data("123456789");
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    buffer.seek(5);
    EXPECT_EQ(StreamCRC32(buffer), 0xCBF43926u);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("check.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    EXPECT_EQ(FileCRC32(file.fileName()), 0xCBF43926u);
    EXPECT_THROW(FileCRC32(dir.filePath(QStringLiteral("missing.bin"))), Exception);
}

TEST(AppWordTest, ReadFromTheFileBesideTheProgramTrimmedWithDefault)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Renvane"));
    EXPECT_EQ(ReadAppWord(program), QStringLiteral("Keltostar"));
    struct Case {
        QByteArray content;
        QString word;
    } cases[] = {
        {"Zhuheng\r\n", QStringLiteral("Zhuheng")},
        {"\xEF\xBB\xBF筑衡", QStringLiteral("筑衡")},
        {QByteArray("\xD6\xFE\xBA\xE2"), QStringLiteral("筑衡")}, // GB18030 bytes
        {"", QStringLiteral("Keltostar")},
        {"../../etc", QStringLiteral("Keltostar")},
        {"a/b", QStringLiteral("Keltostar")},
    };
    for (const Case& c : cases) {
        QFile file(dir.filePath(QStringLiteral("Renvane.AppIdentify")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(ReadAppWord(program), c.word) << c.content.toStdString();
    }
}

TEST(NameCheckTest, PlainNamesAndDottedVersions)
{
    for (const char* good : {"Tenvora", "App_2", "a-b.c", "筑衡"})
        EXPECT_TRUE(IsPlainName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "a b", "a:b", "a*"})
        EXPECT_FALSE(IsPlainName(QString::fromUtf8(bad))) << bad;
    for (const char* good : {"1", "2.0.10", "1.2.3.4"})
        EXPECT_TRUE(IsDottedVersion(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "1.", ".1", "1..2", "v1", "1.2-beta", "../1", "1/2"})
        EXPECT_FALSE(IsDottedVersion(QString::fromLatin1(bad))) << bad;
}

TEST(RedactUrlTest, CredentialsNeverReachTheLog)
{
    EXPECT_EQ(RedactUrl(QStringLiteral("https://user:secret@host.invalid/a.xml?x=1")),
        QStringLiteral("https://host.invalid/a.xml?x=1"));
    EXPECT_FALSE(RedactUrl(QStringLiteral("http://u:pw@h.invalid/")).contains(QLatin1String("pw")));
}

TEST(ProxyServerTextTest, ParsesEntriesCredentialsAndPorts)
{
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* user;
        const char* pass;
    } cases[] = {
        {"http=H:8080;https=H:8443", "H", 8080, "", ""},
        {"HTTP=proxy.local:3128", "proxy.local", 3128, "", ""},
        {"user:pw@proxy.local:3128", "proxy.local", 3128, "user", "pw"},
        {"user@proxy.local:80", "proxy.local", 80, "user", ""},
        {"proxy.local", "", 0, "", ""},
        {"proxy.local:abc", "proxy.local", 0, "", ""},
        {"", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        const TProxyInfo info = ParseProxyServer(QString::fromLatin1(c.text));
        EXPECT_EQ(info.Host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(info.Port, c.port) << c.text;
        EXPECT_EQ(info.User, QString::fromLatin1(c.user)) << c.text;
        EXPECT_EQ(info.Pass, QString::fromLatin1(c.pass)) << c.text;
    }
}

TEST(ConfigFormatTest, OnePlaceholderReplacedLiterallyWithTheEncodedCode)
{
    updater_test::TestHome home;
    TUpdateService service(QStringLiteral("Keltostar"), home.Registry(), QString());
    service.SetAppCode(QStringLiteral("筑衡"));
    EXPECT_EQ(service.FormatConfigUrl(QStringLiteral("https://h.invalid/%d%%/%s.xml")),
        QStringLiteral("https://h.invalid/%d%%/%E7%AD%91%E8%A1%A1.xml"));
    EXPECT_TRUE(service.FormatConfigUrl(QStringLiteral("https://h.invalid/a.xml")).isEmpty());
    EXPECT_TRUE(service.FormatConfigUrl(QStringLiteral("https://h.invalid/%s/%s.xml")).isEmpty());
}
