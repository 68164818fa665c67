// Soft info: a reply changes only fields it gives with the right type and a safe value, and
// neither failed requests nor hostile values change anything.
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uHTTPGet.h"
#include "uLoopbackServer.h"
#include "uRegistry.h"
#include "uSoftInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using testsupport::LoopbackServer;

// Only two fields are set here; the rest keep the initial values TSoftInfo gives them. With a
// download address and a contact present from the start, a bad reply that blanks either one shows
// up in the comparison.
TSoftInfo defaults()
{
    TSoftInfo info;
    info.FKysAppDownloadUrl = QStringLiteral("https://example.com/kys");
    info.FCustomerService = QStringLiteral("800012345");
    return info;
}

// Compares the five fields a reply can carry. FSoftInfoGetted is left out, so tests that care
// about it check it separately.
void expectDefaults(const TSoftInfo& info)
{
    const TSoftInfo expected = defaults();
    EXPECT_EQ(info.FSupportCheckVersion, expected.FSupportCheckVersion);
    EXPECT_EQ(info.FSoftRegKey, expected.FSoftRegKey);
    EXPECT_EQ(info.FKysAppDownloadUrl, expected.FKysAppDownloadUrl);
    EXPECT_EQ(info.FCustomerServiceType, expected.FCustomerServiceType);
    EXPECT_EQ(info.FCustomerService, expected.FCustomerService);
}

// The literal runs over two source lines, and its line break falls between two JSON members, where
// white space is allowed. The same bytes go straight to ApplySoftInfo and are served by the
// loopback server in the client tests.
const QByteArray FullReply = R"({"code":0,"data":{"supportCheckVersion":false,"regKey":"Kys_2024.1",
"kysDownloadUrl":"https://dl.example.com/kys.exe","customerServiceType":"QQ","customerService":"12345678"}})";

TEST(SoftInfoReply, AFullReplyReplacesEveryField)
{
    TSoftInfo info = defaults();
    EXPECT_TRUE(ApplySoftInfo(info, FullReply));
    EXPECT_FALSE(info.FSupportCheckVersion);
    EXPECT_EQ(info.FSoftRegKey, QStringLiteral("Kys_2024.1"));
    EXPECT_EQ(info.FKysAppDownloadUrl, QStringLiteral("https://dl.example.com/kys.exe"));
    EXPECT_EQ(info.FCustomerService, QStringLiteral("12345678"));
    // A chat link as the contact of another kind.
    EXPECT_TRUE(ApplySoftInfo(
        info, R"({"data":{"customerServiceType":"WEB","customerService":"https://chat.example.com/a"}})"));
    EXPECT_EQ(info.FCustomerServiceType, QStringLiteral("WEB"));
    EXPECT_EQ(info.FCustomerService, QStringLiteral("https://chat.example.com/a"));
}

TEST(SoftInfoReply, BadRepliesAndHostileValuesChangeNothing)
{
    // The rows run from broken or wrongly shaped documents, through wrong value types, to strings
    // with unacceptable content. The second row is sound JSON apart from a leading space, and it
    // must still change nothing. The javascript row needs the delimiter j because its text
    // contains )" and would end a plain raw string early. In the last two rows the type WEB must
    // not be taken without a fitting contact.
    const char* replies[] = {
        "",
        " {\"data\":{\"regKey\":\"Other\"}}",
        "[{\"data\":{}}]",
        "{\"data\":{\"regKey\":\"Other\"}",
        "{\"nodata\":{\"regKey\":\"Other\"}}",
        "{\"data\":\"regKey\"}",
        "{\"data\":null}",
        R"({"data":{"supportCheckVersion":"false","regKey":5,"kysDownloadUrl":true,"customerService":12345}})",
        R"({"data":{"supportCheckVersion":0,"regKey":["Other"],"kysDownloadUrl":{"a":1}}})",
        R"({"data":{"kysDownloadUrl":"file:///usr/bin/xterm"}})",
        R"j({"data":{"kysDownloadUrl":"javascript:alert(1)"}})j",
        R"({"data":{"kysDownloadUrl":"/usr/bin/xterm"}})",
        R"({"data":{"regKey":"../x"}})",
        R"({"data":{"regKey":"a\\b"}})",
        R"({"data":{"regKey":""}})",
        R"({"data":{"regKey":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})",
        R"({"data":{"customerService":"123; rm -rf /"}})",
        R"({"data":{"customerServiceType":"WEB"}})",
        R"({"data":{"customerServiceType":"WEB","customerService":"file:///etc/passwd"}})",
    };
    for (const char* reply : replies) {
        // A fresh copy for each reply keeps a change made by one row from showing up as a failure
        // of the next.
        TSoftInfo info = defaults();
        // The result is ignored on purpose of the check: what counts for every row is that the
        // fields stay as they were.
        ApplySoftInfo(info, QByteArray(reply));
        SCOPED_TRACE(reply);
        expectDefaults(info);
    }
}

TEST(SoftInfoReply, TheEndpointFollowsTheBaseSetting)
{
    TSoftInfoSettings settings;
    EXPECT_TRUE(settings.SoftInfoUrl().isEmpty()) << "no base: the request is off";
    // The base ends in a slash, and the expected address has just one slash before "api".
    settings.BaseUrl = QStringLiteral("https://cloud.example.com/");
    EXPECT_EQ(settings.SoftInfoUrl(), QStringLiteral("https://cloud.example.com/api/App/GetJsbSoftInfo"));
}

class SoftInfoClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        THttpGetLimits limits;
        // The loopback addresses used by these tests are plain http, so the default limits must
        // admit it before a client sends its request.
        limits.Options.AllowHttp = true;
        limits.Options.ProxyType = 0;
        SetDefaultHttpGetLimits(limits);
        server().PutFile(QStringLiteral("GetJsbSoftInfo"), FullReply);
    }
    // Waits for requests still running, so that none started by one test carries on into the next.
    void TearDown() override { EXPECT_TRUE(THTTPGet::WaitAllEnded(10000)); }
    static const LoopbackServer& server() { return LoopbackServer::Get(); }
    static TSoftInfoSettings settingsFor(const QString& base)
    {
        TSoftInfoSettings settings;
        settings.BaseUrl = base;
        settings.TimeoutMs = 1500;
        return settings;
    }
    // Runs the event loop by hand, since a background reply reaches the main thread only while
    // events are processed. It returns quietly when the time is up, so callers must check the
    // condition afterwards. A condition that is always false makes it run for the full time.
    static void pump(const std::function<bool()>& until, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!until() && timer.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
};

TEST_F(SoftInfoClientTest, TheBackgroundReplyIsAppliedOnTheMainThreadOnce)
{
    // The client works on this object by reference, so it is declared first and outlives the
    // client.
    TSoftInfo info = defaults();
    TSoftInfoClient client(info, settingsFor(server().Http(QStringLiteral("/files"))));
    client.StartGetSoftInfo();
    EXPECT_TRUE(client.Started());
    // No events have been processed since the start, so even a reply that has already arrived
    // cannot have been applied yet.
    EXPECT_TRUE(info.FSupportCheckVersion) << "nothing changes before the main thread takes the reply";
    pump([&] { return info.FSoftInfoGetted; }, 10000);
    EXPECT_TRUE(info.FSoftInfoGetted);
    EXPECT_EQ(info.FSoftRegKey, QStringLiteral("Kys_2024.1"));
}

TEST_F(SoftInfoClientTest, FailedRequestsKeepTheDefaults)
{
    TSoftInfoSettings oversized = settingsFor(server().Http(QStringLiteral("/files")));
    // The first line of FullReply alone is longer than 64 bytes, so the served reply breaks this
    // limit.
    oversized.MaxBytes = 64;
    // In order: a path with no such file, a port where no answer is expected, a reply the server
    // holds back, a reply over the size limit, and an empty base, which turns the request off.
    const TSoftInfoSettings cases[] = {
        settingsFor(server().Http(QStringLiteral("/nothing"))),
        settingsFor(QStringLiteral("http://127.0.0.1:1")),
        settingsFor(server().Http(QStringLiteral("/gen/5?hold=softinfo"))),
        oversized,
        settingsFor(QString()),
    };
    for (const TSoftInfoSettings& settings : cases) {
        SCOPED_TRACE(settings.BaseUrl.toStdString());
        TSoftInfo background = defaults();
        TSoftInfoClient asynchronous(background, settings);
        asynchronous.StartGetSoftInfo();
        pump([] { return false; }, 100);
        EXPECT_TRUE(THTTPGet::WaitAllEnded(10000));
        // Once the transfers have ended, a result may still be queued for the main thread. This
        // second round delivers it, so a wrongly applied reply would be seen by the checks below.
        pump([] { return false; }, 50);
        EXPECT_FALSE(background.FSoftInfoGetted);
        expectDefaults(background);

        TSoftInfo synchronous = defaults();
        TSoftInfoClient waiting(synchronous, settings);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(waiting.GetSoftInfo());
        EXPECT_LT(timer.elapsed(), 8000) << "a stalled service ends at the time-out";
        EXPECT_FALSE(synchronous.FSoftInfoGetted);
        expectDefaults(synchronous);
    }
    // The endpoint path is appended to the base, so for "/gen/5?hold=softinfo" it lands in the
    // query and the hold name becomes "softinfo/api/App/GetJsbSoftInfo". The release must use that
    // whole name, and comes after the loop because both requests of that case need the reply held.
    server().Release(QStringLiteral("softinfo/api/App/GetJsbSoftInfo"));
}

TEST_F(SoftInfoClientTest, TheWaitingRequestAppliesTheReply)
{
    TSoftInfo info = defaults();
    TSoftInfoClient client(info, settingsFor(server().Http(QStringLiteral("/files"))));
    // No pump is needed here: the reply has been applied by the time the call returns.
    EXPECT_TRUE(client.GetSoftInfo());
    EXPECT_TRUE(info.FSoftInfoGetted);
    EXPECT_FALSE(info.FSupportCheckVersion);
}

} // namespace

namespace {

// The pricing program and customer-service commands with scripted dialogs and a recording desktop.
class SoftInfoCommandTest : public ::testing::Test {
protected:
    SoftInfoCommandTest()
        : registry(dir.path() + QStringLiteral("/registry.ini"), QString())
    {
        info.FSoftInfoGetted = true;
    }
    // The returned function records the program path and reports success without starting
    // anything. It captures the fixture, so it must not outlive the test.
    TSoftInfoClient::TProgramStarter starter()
    {
        return [this](const QString& program) {
            programs.append(program);
            return true;
        };
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const ui::TMessageRequest& request : dialogs.Messages)
            texts.append(request.Text);
        return texts;
    }

    // Members are built in the order they are declared, and the registry's path comes from dir, so
    // dir must stay above registry.
    QTemporaryDir dir;
    platform::Registry registry;
    // Neither the dialogs nor the desktop is passed to the client, yet its messages and open
    // requests are recorded in them, so both must exist before a command runs.
    ui::TScriptedDialogs dialogs;
    platform::gui::RecordingDesktop desktop;
    QStringList programs;
    TSoftInfo info = defaults();
};

using DesktopKind = platform::gui::RecordingDesktop::Kind;

TEST_F(SoftInfoCommandTest, AnInstalledPricingProgramIsStartedOrOpened)
{
    ASSERT_TRUE(registry.writeString(QStringLiteral("Software\\KeltoStar\\KeltoStar"),
        QStringLiteral("ExePath"), QStringLiteral(TENVORA_FAKE_RENVANE)));
    TSoftInfoClient client(info, TSoftInfoSettings());
    client.OpenKYS(registry, starter());
    EXPECT_EQ(programs, QStringList {QStringLiteral(TENVORA_FAKE_RENVANE)});
    EXPECT_TRUE(dialogs.Messages.empty());

    const QString document = dir.path() + QStringLiteral("/pricing.dat");
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // path then exists but is no program, so it is expected to go to the desktop as a document,
    // not to the starter.
    QFile(document).open(QIODevice::WriteOnly);
    ASSERT_TRUE(registry.writeString(
        QStringLiteral("Software\\KeltoStar\\KeltoStar"), QStringLiteral("ExePath"), document));
    client.OpenKYS(registry, starter());
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0], (platform::gui::RecordingDesktop::Request {DesktopKind::File, document}));
}

TEST_F(SoftInfoCommandTest, AMissingPricingProgramIsOfferedForDownload)
{
    ASSERT_TRUE(registry.writeString(QStringLiteral("Software\\KeltoStar\\KeltoStar"),
        QStringLiteral("ExePath"), dir.path() + QStringLiteral("/missing.exe")));
    info.FKysAppDownloadUrl.clear();
    TSoftInfoClient client(info, TSoftInfoSettings());
    client.OpenKYS(registry, starter());
    EXPECT_EQ(messages(), QStringList {QStringLiteral("计价软件新版本即将推出，敬请期待")});

    info.FKysAppDownloadUrl = QStringLiteral("https://example.com/kys");
    // The answers are used in order: the first OpenKYS gets No and opens nothing, the second gets
    // Yes and opens the download address.
    dialogs.MessageAnswers = {ui::mrNo, ui::mrYes};
    client.OpenKYS(registry, starter());
    EXPECT_TRUE(desktop.requests.empty()) << "No opens nothing";
    client.OpenKYS(registry, starter());
    EXPECT_EQ(messages().last(), QStringLiteral("计价软件未安装，是否立即下载安装？"));
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].target, QStringLiteral("https://example.com/kys"));
    EXPECT_TRUE(programs.isEmpty());
}

TEST_F(SoftInfoCommandTest, AGarbledSettingsFileMeansNoPricingProgram)
{
    QFile file(registry.userFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const char garbage[] = "\xff\xfe[Software\x01KeltoStar=\n\x00\x00garbage\nExePath=\"";
    // The text contains zero bytes, so its length comes from the array size, less the closing
    // zero; a string-length call would stop at the first one.
    file.write(garbage, sizeof garbage - 1);
    file.close();
    info.FKysAppDownloadUrl.clear();
    TSoftInfoClient client(info, TSoftInfoSettings());
    client.OpenKYS(registry, starter());
    EXPECT_TRUE(programs.isEmpty());
    EXPECT_EQ(messages(), QStringList {QStringLiteral("计价软件新版本即将推出，敬请期待")});
}

TEST_F(SoftInfoCommandTest, CustomerServiceOpensOnlyWhatItsKindAllows)
{
    TSoftInfoSettings settings;
    // The contact takes the place of %1, so 800012345 gives an address ending in "uin=800012345".
    settings.ChatLinkTemplate = QStringLiteral("https://chat.example.com/open?uin=%1");
    {
        TSoftInfoClient client(info, settings);
        client.CallCustomerService();
        ASSERT_EQ(desktop.requests.size(), 1u);
        EXPECT_EQ(desktop.requests[0].target, QStringLiteral("https://chat.example.com/open?uin=800012345"));
    }
    {
        TSoftInfoClient client(info, TSoftInfoSettings());
        client.CallCustomerService();
        EXPECT_EQ(messages(), QStringList {QStringLiteral("客服QQ：800012345")})
            << "without a link the number is shown";
    }
    info.FCustomerServiceType = QStringLiteral("WEB");
    info.FCustomerService = QStringLiteral("https://service.example.com/");
    TSoftInfoClient(info, settings).CallCustomerService();
    EXPECT_EQ(desktop.requests.back().target, QStringLiteral("https://service.example.com/"));
    info.FCustomerService.clear();
    TSoftInfoClient(info, settings).CallCustomerService();
    EXPECT_EQ(messages().last(), QStringLiteral("功能即将推出"));
    // The desktop records across all four calls: the chat link and the WEB address make two
    // requests, while the shown number and the empty contact add only messages.
    EXPECT_EQ(desktop.requests.size(), 2u);
}

} // namespace
