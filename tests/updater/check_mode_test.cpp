// The real Renvane program in check mode against the loopback server: exit codes, the document
// tool installed beside it, the fallback address, refused manifests, the deadline, "Cancel" and
// certificates; options print the usage.
#include "uAppVersion.h"
#include "updater_test_helpers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater_test;

namespace {

// A test serves a manifest under a code, registers that code in its own TestHome, points the
// program at the server and compares the exit code: 0 for nothing newer, 1 for a newer version, 2
// for a failed check. The server object is shared by all tests, while each test gets a new
// TestHome.
class CheckModeTest : public ::testing::Test {
protected:
    CheckModeTest()
        : server(LoopbackServer::Get())
    {
    }

    // Serves the manifest of a fresh code and returns the code.
    QString serve(const QByteArray& manifest)
    {
        // The code is also the file name, so the first one is served as App1.xml and is found
        // through an address format ending in /files/%s.xml.
        const QString code = QStringLiteral("App%1").arg(++counter);
        server.PutFile(code + QStringLiteral(".xml"), manifest);
        return code;
    }
    void useBuiltIn(const QString& format) { home.Set(QStringLiteral("ConfigUrl"), format); }
    int check(const QString& code, qint64* elapsed = nullptr,
        const QString& program = QStringLiteral(TENVORA_RENVANE_BINARY))
    {
        // A run without a result within 20 seconds fails the test here and returns -1, which no
        // test expects as an exit code.
        const std::optional<int> result = RunRenvane({code}, 20000, elapsed, program);
        EXPECT_TRUE(result.has_value()) << "the check did not end";
        return result.value_or(-1);
    }
    // The optional keeps a deleted value apart from one that is present but empty.
    std::optional<QString> cancelOf(const QString& code)
    {
        return home.Registry().readString(TestHome::MainKey() + code, QStringLiteral("Cancel"));
    }

    LoopbackServer& server;
    TestHome home;
    // Static, because the fixture is built anew for each test while the server keeps its files. A
    // counter per object would hand out App1 again and replace an earlier manifest.
    static inline int counter = 0;
};

} // namespace

// Versions compare part by part as numbers: 2.0.10 is newer than 2.0.9 although it sorts lower as
// text, and 1.2 equals 1.2.0 because a missing part counts as 0. An empty installed version is
// older than any offer.
TEST_F(CheckModeTest, ExitCodeTellsWhetherANewerVersionExists)
{
    const struct {
        const char* offered;
        const char* installed;
        int exitCode;
    } cases[]
        = {{"2.1", "2.1", 0}, {"2.0.10", "2.0.9", 1}, {"2.9", "3.0", 0}, {"2.1", "", 1}, {"1.2", "1.2.0", 0}};
    useBuiltIn(server.Http(QStringLiteral("/files/%s.xml")));
    for (const auto& c : cases) {
        const QString code
            = serve(Manifest(QLatin1String(c.offered), server.Https(QStringLiteral("/gen/10"))));
        home.AddApp(code, QLatin1String(c.installed));
        EXPECT_EQ(check(code), c.exitCode) << c.offered << " vs " << c.installed;
    }
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("配置下载成功")));
}

// The manifest and the address are both in order, so the unregistered code alone causes the
// failure. The log must name the full key that was looked for.
TEST_F(CheckModeTest, MissingKeyOfTheCodeFails)
{
    const QString code = serve(Manifest(QStringLiteral("2.0"), server.Https(QStringLiteral("/gen/10"))));
    useBuiltIn(server.Http(QStringLiteral("/files/%s.xml")));
    EXPECT_EQ(check(code), 2);
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("CheckUpdate ") + code));
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("应用未登记：\\SOFTWARE\\Keltostar\\Updater\\") + code));
    // A code shaped like a path ends as a failed check too.
    EXPECT_EQ(check(QStringLiteral("../etc")), 2);
}

TEST_F(CheckModeTest, TheToolInstalledBesideIsCheckedUnderItsOwnVersion)
{
    // An installation as the package lays it out, with nothing registered by hand: the
    // assistant's copy in a folder, and the document tool beside it once installed.
    QTemporaryDir folder;
    const QString renvane = folder.filePath(QStringLiteral("Renvane"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TENVORA_RENVANE_BINARY), renvane));
    const QString code = QString::fromUtf16(platform::AppCode);
    // The copy stands alone in its folder, so nothing registers the tool. Exit code 2 also comes
    // back in the next step, which is why the log is compared as well.
    EXPECT_EQ(check(code, nullptr, renvane), 2);
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("应用未登记：") + TestHome::MainKey() + code));

    // The tool is recognised by a file named like the code. A stub is enough, but it gets the
    // execute permission like an installed program.
    QFile tool(folder.filePath(code));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    // No server reachable: the network's own error, then the end of the check.
    EXPECT_EQ(check(code, nullptr, renvane), 2);
    // The version was registered during the check. The stub prints nothing, so the number cannot
    // come from running it; it has to equal the version this test was built with.
    EXPECT_EQ(home.Registry().readString(TestHome::MainKey() + code, QStringLiteral("Version")),
        platform::AppVersion());
    EXPECT_TRUE(home.LogText().contains(QStringLiteral("网络连接失败。")));
    EXPECT_TRUE(home.LogText().trimmed().endsWith(QLatin1String("DownloadConfig Fail")));

    useBuiltIn(server.Http(QStringLiteral("/files/%s.xml")));
    const struct {
        // Version 99.0 is far above the current one and gives 1, and offering exactly the current
        // version gives 0.
        QString offered;
        int exitCode;
    } offers[] = {{QStringLiteral("99.0"), 1}, {platform::AppVersion(), 0}};
    for (const auto& offer : offers) {
        // The code is fixed here, so each offer replaces the manifest under the same name; serve
        // would invent a new code.
        server.PutFile(code + QStringLiteral(".xml"), Manifest(offer.offered, server.Https(QStringLiteral("/gen/10"))));
        EXPECT_EQ(check(code, nullptr, renvane), offer.exitCode) << offer.offered.toStdString();
    }
}

// ConfigUrl is left unset, so the first address cannot deliver and the manifest must come through
// ConfigFmt. In the second half that format names a file never put on the server, so both ways
// fail.
TEST_F(CheckModeTest, FallsBackToConfigFmtWhenTheBuiltInAddressFails)
{
    const QString code = serve(Manifest(QStringLiteral("3.0"), server.Https(QStringLiteral("/gen/10"))));
    home.AddApp(code, QStringLiteral("2.0"));
    home.Set(QStringLiteral("ConfigFmt"), server.Http(QStringLiteral("/files/%s.xml")));
    EXPECT_EQ(check(code), 1);

    home.Set(QStringLiteral("ConfigFmt"), server.Http(QStringLiteral("/files/none-%s.xml")));
    EXPECT_EQ(check(code), 2);
    EXPECT_TRUE(home.LogText().trimmed().endsWith(QLatin1String("DownloadConfig Fail")));
}

TEST_F(CheckModeTest, RefusedManifestsFailTheCheck)
{
    useBuiltIn(server.Http(QStringLiteral("/files/%s.xml")));
    // The text alone is 300 * 1024 = 307200 characters; apart from its size this manifest is like
    // the ones accepted elsewhere.
    QByteArray oversized = Manifest(QStringLiteral("3.0"), server.Https(QStringLiteral("/gen/10")), {},
        QString(300 * 1024, QLatin1Char('x')));
    // In order: cut-off XML, too large, a document type with an entity, a download address that is
    // a local file, and a checksum that is no number.
    const QByteArray manifests[] = {
        QByteArray("<Update AppName=\"A\" VerNum=\"3.0\""),
        oversized,
        QByteArray("<!DOCTYPE Update [<!ENTITY e \"x\">]><Update AppName=\"A\" VerNum=\"3.0\" "
                   "DownloadUrl=\"https://127.0.0.1/a\">&e;</Update>"),
        Manifest(QStringLiteral("3.0"), QStringLiteral("file:///etc/passwd")),
        Manifest(QStringLiteral("3.0"), server.Https(QStringLiteral("/a")), QStringLiteral("CRC32=\"nope\"")),
    };
    for (const QByteArray& manifest : manifests) {
        const QString code = serve(manifest);
        // Every manifest offers 3.0 against the installed 2.0, so one that was accepted by mistake
        // would end with 1 and not with 2.
        home.AddApp(code, QStringLiteral("2.0"));
        // Only the first 80 bytes are printed, which keeps the oversized manifest out of the test
        // output.
        EXPECT_EQ(check(code), 2) << manifest.left(80).toStdString();
    }
}

TEST_F(CheckModeTest, AStalledServerEndsWithinTheDeadline)
{
    const QString code = serve(Manifest(QStringLiteral("3.0"), server.Https(QStringLiteral("/gen/10"))));
    home.AddApp(code, QStringLiteral("2.0"));
    useBuiltIn(server.Http(QStringLiteral("/files/%s.xml?stallall=20")));
    // One read may wait 60 seconds and 20 retries are allowed, so neither setting can end the run
    // early. Only the deadline of 1.5 seconds can.
    home.Set(QStringLiteral("ReadTimeoutMs"), QStringLiteral("60000"));
    home.Set(QStringLiteral("RetryLimit"), QStringLiteral("20"));
    home.Set(QStringLiteral("CheckDeadlineMs"), QStringLiteral("1500"));
    qint64 elapsed = 0;
    EXPECT_EQ(check(code, &elapsed), 2);
    // The margin above 1500 ms leaves room for starting and ending the process, yet is a tenth of
    // a single read timeout.
    EXPECT_LT(elapsed, 6000);
}

// No manifest is served and no address is set, so the download must fail. The Cancel value has to
// go all the same, while the registered version stays.
TEST_F(CheckModeTest, CancelIsDeletedEvenWhenTheDownloadFails)
{
    const QString code = QStringLiteral("Declined");
    home.AddApp(code, QStringLiteral("2.0"));
    home.Registry().writeString(TestHome::MainKey() + code, QStringLiteral("Cancel"), QStringLiteral("3.0"));
    EXPECT_EQ(check(code), 2);
    EXPECT_FALSE(cancelOf(code).has_value());
    EXPECT_EQ(home.Registry().readString(TestHome::MainKey() + code, QStringLiteral("Version")),
        QStringLiteral("2.0"));
}

// Both checks use the same code, manifest and address; only the CA file is added between them, so
// trust in the certificate alone turns 2 into 1.
TEST_F(CheckModeTest, HttpsNeedsATrustedCertificate)
{
    const QString code = serve(Manifest(QStringLiteral("3.0"), server.Https(QStringLiteral("/gen/10"))));
    home.AddApp(code, QStringLiteral("2.0"));
    useBuiltIn(server.Https(QStringLiteral("/files/%s.xml")));
    EXPECT_EQ(check(code), 2);
    home.Set(QStringLiteral("CaBundle"), server.CaFile());
    EXPECT_EQ(check(code), 1);
}

TEST_F(CheckModeTest, CredentialsOfAddressesStayOutOfTheLog)
{
    const QString code = serve(Manifest(QStringLiteral("3.0"), server.Https(QStringLiteral("/gen/10"))));
    home.AddApp(code, QStringLiteral("2.0"));
    // The user name and password are put in front of the host. Exit code 1 shows that the address
    // still works with them, so the log is checked after a real download.
    useBuiltIn(server.Http(QStringLiteral("/files/%s.xml"))
                   .replace(QLatin1String("http://"), QLatin1String("http://user:topsecret@")));
    EXPECT_EQ(check(code), 1);
    EXPECT_FALSE(home.LogText().contains(QLatin1String("topsecret")));
}

// "--help" and "-h" print the usage and end with 0; another option is no application code: it is
// named with the usage on the error output and ends as a failed check. None is checked or logged.
TEST_F(CheckModeTest, OptionsPrintTheUsageInsteadOfChecking)
{
    const struct {
        const char* Argument;
        int ExitCode;
        const char* Output; // the start of the standard output
        const char* Errors; // the start of the error output
    } cases[] = {
        {"--help", 0, "用法：Renvane [应用代码]\n", ""},
        {"-h", 0, "用法：Renvane [应用代码]\n", ""},
        {"--version", 2, "", "Renvane：未知的选项“--version”\n用法：Renvane [应用代码]\n"},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.start(QStringLiteral(TENVORA_RENVANE_BINARY), {QString::fromUtf8(c.Argument)});
        ASSERT_TRUE(process.waitForFinished(20000)) << c.Argument;
        // The exit code means something only after a normal end, so a crash must be ruled out
        // first.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.Argument;
        EXPECT_EQ(process.exitCode(), c.ExitCode) << c.Argument;
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        const QString expectedOutput = QString::fromUtf8(c.Output),
                      expectedErrors = QString::fromUtf8(c.Errors);
        EXPECT_EQ(output.left(expectedOutput.size()), expectedOutput) << c.Argument;
        // Comparing the start with an empty text always succeeds, so this line is what proves that
        // a stream expected to be silent really is.
        EXPECT_EQ(output.isEmpty(), expectedOutput.isEmpty()) << c.Argument;
        EXPECT_EQ(errors.left(expectedErrors.size()), expectedErrors) << c.Argument;
        EXPECT_TRUE((output + errors).contains(QStringLiteral("Renvane --help"))) << c.Argument;
    }
    // The three runs must not have started a check, and a check would have logged its CheckUpdate
    // line.
    EXPECT_FALSE(home.LogText().contains(QStringLiteral("CheckUpdate"))) << home.LogText().toStdString();
}
