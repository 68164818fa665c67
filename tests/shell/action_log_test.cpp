// The usage action log: records stay valid JSON whatever the names, decipher with the shared
// keys, always fill the fixed block, reach a listening client, and never hold up exit.
#include "action_log_test_helpers.h"
#include "uActionLog.h"
#include "uRegistry.h"
#include "uSAES.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Five entries, as many as the built-in settings hold, mixing braces and letter case so the key
// reading is tried on both forms. Entries are picked by a zero-based index, but the digit written
// into the data text is one higher, so entry 0 goes out as 1. The fifth entry only fills the list,
// since MakeActionLogData gives no text for index 4.
const QStringList TestKeys = {QStringLiteral("00000000-1111-2222-3333-444455556666"),
    QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEFFFF0000}"),
    QStringLiteral("12345678-9abc-def0-1234-56789abcdef0"),
    QStringLiteral("0F0F0F0F-1E1E-2D2D-3C3C-4B4B5A5A6969"),
    QStringLiteral("99999999-8888-7777-6666-555544443333")};

// Starts from the built-in settings, so fields not set here, such as the time-out, keep their
// defaults. The base address ends in a slash on purpose: the sender test expects a single slash
// before "api", while the settings test gets the same form from a base without one.
TActionLogSettings testSettings()
{
    TActionLogSettings settings = TActionLogSettings::BuiltIn();
    settings.TraceBaseUrl = QStringLiteral("https://trace.example.com/");
    settings.AppGUID = QStringLiteral("{APP-GUID}");
    settings.KeyTexts = TestKeys;
    return settings;
}

// Holds the argument list of each start request in call order. The site's Start function keeps a
// reference to it, so it must be declared before the sender that uses the site and outlive it.
struct TStartLog {
    QList<QStringList> Calls;
};

// A site in `dir`: socket "cloud.sock", program "KeltoCloud" (made when `withProgram`),
// starts recorded instead of made, each answering a process that keeps running.
TCloudClientSite testSite(const QTemporaryDir& dir, bool withProgram, TStartLog& starts)
{
    TCloudClientSite site;
    site.SocketPath = dir.filePath(QStringLiteral("cloud.sock"));
    site.ProgramPath = dir.filePath(QStringLiteral("KeltoCloud"));
    // Opening for writing creates an empty file. That is enough, because Start is replaced below
    // and the program is never run.
    if (withProgram) {
        QFile program(site.ProgramPath);
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    }
    site.Start = [&starts](const QString&, const QStringList& arguments) {
        starts.Calls << arguments;
        // Any process number other than 0 will do here; the start-once test returns 0 for a start
        // that gave no process.
        return qint64(4242);
    };
    site.Running = [](qint64) { return true; };
    return site;
}

// The first check compares the whole text, so member order, the blank after each comma and the
// empty AccountGUID are all fixed. The loop then parses the text back, which shows that escaping
// loses nothing.
TEST(ActionLogRecord, ValuesAreEscapedAndTheLayoutKept)
{
    TActionLogRecord record {QStringLiteral("{G}"), QStringLiteral("Tenvora"), QStringLiteral("24.1.1.24"),
        QStringLiteral("OpenFile"), QStringLiteral("a.kjsb"), QStringLiteral("{A}"), QString(),
        QStringLiteral("00-11-22-33-44-55")};
    EXPECT_EQ(BuildActionLogJson(record),
        QStringLiteral("{\"AppGUID\":\"{G}\", \"AppName\":\"Tenvora\", \"AppVersion\":\"24.1.1.24\", "
                       "\"ActionName\":\"OpenFile\", \"ActionParam\":\"a.kjsb\", \"ActionGUID\":\"{A}\", "
                       "\"AccountGUID\":\"\", \"MacAddr\":\"00-11-22-33-44-55\"}"));

    // The names cover a double quote, a backslash, control characters (tab, line feed, 0x01) and
    // single quotes, which matter because the enciphered data text is itself wrapped in single
    // quotes.
    for (const QString& name : {QStringLiteral("报价\"最终\".kjsb"), QStringLiteral("a\\b.kjsb"),
             QStringLiteral("tab\tnew\nline\x01.kjsb"), QStringLiteral("'quoted'.kjsb")}) {
        record.ActionParam = name;
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(BuildActionLogJson(record).toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << name.toStdString();
        EXPECT_EQ(parsed.object().value(QStringLiteral("ActionParam")).toString(), name);
        // A value that broke out of its quotes could add or swallow members, so the count of eight
        // is checked beside the value itself.
        EXPECT_EQ(parsed.object().keys().size(), 8);
    }
}

TEST(ActionLogRecord, KeyIsTheLastSixteenDigitsOfAGuidEntry)
{
    // The key is the last two groups without the dash: "3333" and "444455556666" give 4 + 12 = 16
    // digits. The entry is checked as a whole, so a missing dash, or a "G" in the first group that
    // the key would not even use, gives an empty key.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("00000000-1111-2222-3333-444455556666"), QStringLiteral("3333444455556666")},
        {QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEFFFF0000}"), QStringLiteral("DDDDEEEEFFFF0000")},
        {QStringLiteral("not a guid"), QString()},
        {QStringLiteral("00000000111122223333444455556666"), QString()},
        {QStringLiteral("0000000G-1111-2222-3333-444455556666"), QString()},
        {QString(), QString()},
    };
    for (const auto& [entry, key] : cases)
        EXPECT_EQ(ActionLogKeyOf(entry), key) << entry.toStdString();
}

TEST(ActionLogRecord, DataTextCarriesTheKeyDigitAndDeciphersWithThatKey)
{
    // The 120 characters outside ASCII make the text long enough to need several Base64 lines and
    // show that such characters survive the round trip.
    const QString json
        = QStringLiteral("{\"AppGUID\":\"x\", \"ActionParam\":\"%1\"}").arg(QString(120, QChar(u'筑')));
    for (int index = 0; index < 4; ++index) {
        const QString data = MakeActionLogData(json, TestKeys, index);
        // An opening quote, a digit and a closing quote are the least a valid text can hold; the
        // slicing below takes exactly these three characters off.
        ASSERT_GE(data.size(), 3);
        EXPECT_EQ(data.left(2), QStringLiteral("'%1").arg(index + 1));
        EXPECT_TRUE(data.endsWith(QLatin1Char('\'')));
        // Base64 in lines of 76 characters, each followed by CR LF.
        const QStringList lines = data.mid(2, data.size() - 3).split(QStringLiteral("\r\n"));
        ASSERT_GT(lines.size(), 2);
        // The last piece is left out, because what follows the final line break need not be 76
        // characters long.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines.at(i).size(), 76);
        EXPECT_EQ(decipherData(data, TestKeys), json);
    }
    // The fifth entry is never chosen; a broken entry gives no text.
    EXPECT_TRUE(MakeActionLogData(json, TestKeys, 4).isEmpty());
    // With a single entry that is no GUID, index 0 is within the list but has no key, which must
    // end in an empty text and not in data enciphered with a bad key.
    EXPECT_TRUE(MakeActionLogData(json, {QStringLiteral("broken")}, 0).isEmpty());
}

TEST(ActionLogRecord, BlockIsAlways22206BytesAndOversizedTextsAreRefused)
{
    struct Case {
        int senderChars, urlChars, dataChars;
        bool fits;
    };
    // The limits are 100, 1000 and 10000 characters. The third case meets all of them exactly, and
    // each of the last three exceeds just one by a single character, so a limit that is off by one
    // shows up.
    const Case cases[] = {{0, 0, 0, true}, {29, 40, 500, true}, {100, 1000, 10000, true},
        {101, 10, 10, false}, {10, 1001, 10, false}, {10, 10, 10001, false}};
    for (const Case& c : cases) {
        const QString sender(c.senderChars, QLatin1Char('s'));
        const QString url(c.urlChars, QLatin1Char('u'));
        // A character that takes three bytes in UTF-8 shows that the limit counts characters:
        // 10000 of them still fit.
        const QString data(c.dataChars, QChar(u'数'));
        const QByteArray block = BuildCopyDataBlock(sender, url, data);
        if (!c.fits) {
            // A text that is too long yields no block at all; it is not cut to size.
            EXPECT_TRUE(block.isEmpty()) << c.senderChars << " " << c.urlChars << " " << c.dataChars;
            continue;
        }
        ASSERT_EQ(block.size(), 22206);
        const TBlockTexts texts = readBlock(block);
        EXPECT_EQ(texts.Sender, sender);
        EXPECT_EQ(texts.Url, url);
        EXPECT_EQ(texts.Data, data);
    }
    // The frame puts eight bytes before the block: two little-endian 32-bit numbers, first 0, then
    // the block's length in bytes.
    const QByteArray frame = BuildCopyDataFrame(QByteArray(22206, 'x'));
    ASSERT_EQ(frame.size(), 8 + 22206);
    EXPECT_EQ(qFromLittleEndian<quint32>(frame.constData()), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(frame.constData() + 4), 22206u);
}

TEST(ActionLogSettings, SystemScopeOverridesBuiltInDefaults)
{
    QTemporaryDir dir;
    const QString systemFile = dir.filePath(QStringLiteral("system.ini"));
    // The file does not exist yet, so this read shows the built-in values that the later checks
    // compare against.
    const TActionLogSettings builtIn = ReadActionLogSettings(platform::Registry(QString(), systemFile));
    EXPECT_EQ(builtIn.ServiceUrl(),
        TActionLogSettings::BuiltIn().TraceBaseUrl + QStringLiteral("/api/ActionLog/AddBy_"));
    ASSERT_EQ(builtIn.KeyTexts.size(), 5);
    for (const QString& key : builtIn.KeyTexts)
        EXPECT_EQ(ActionLogKeyOf(key).size(), 16);
    EXPECT_EQ(builtIn.TimeoutMs, 5000);

    // The file is the first argument for writing but the second for reading, so the values written
    // here are read back through the system scope.
    platform::Registry writer(systemFile, QString());
    const QString key = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\ActionLog");
    writer.writeString(key, QStringLiteral("TraceBaseUrl"), QStringLiteral("https://t.example.com"));
    writer.writeString(key, QStringLiteral("AppGUID"), QStringLiteral("{G}"));
    // The value names count from 1, so LogKey3 replaces list entry 2. Entry 0 must stay built in,
    // which shows that keys are overridden one by one and not as a list.
    writer.writeString(key, QStringLiteral("LogKey3"), TestKeys.at(2));
    writer.writeString(key, QStringLiteral("TimeoutMs"), QStringLiteral("9"));
    const TActionLogSettings read = ReadActionLogSettings(platform::Registry(QString(), systemFile));
    EXPECT_EQ(read.ServiceUrl(), QStringLiteral("https://t.example.com/api/ActionLog/AddBy_"));
    EXPECT_EQ(read.AppGUID, QStringLiteral("{G}"));
    EXPECT_EQ(read.KeyTexts.at(2), TestKeys.at(2));
    EXPECT_EQ(read.KeyTexts.at(0), builtIn.KeyTexts.at(0));
    EXPECT_EQ(read.TimeoutMs, 5000) << "an out-of-range time-out keeps the default";

    // A base address that is present but empty does not fall back to the built-in one. It empties
    // the service address, which is how the log is turned off.
    writer.writeString(key, QStringLiteral("TraceBaseUrl"), QString());
    EXPECT_TRUE(ReadActionLogSettings(platform::Registry(QString(), systemFile)).ServiceUrl().isEmpty());
}

TEST(ActionLogSender, RecordsReachTheClientAndDecipherToTheirJson)
{
    QTemporaryDir dir;
    TStartLog starts;
    // The client listens before the sender exists, so the first record already finds it. Being
    // declared earlier, it also outlives the sender.
    FakeCloudClient client(dir.filePath(QStringLiteral("cloud.sock")), true);
    TActionLogSender sender(testSettings(), testSite(dir, true, starts));
    const QString names[] = {QStringLiteral("报价\"终\".kjsb"), QStringLiteral("C:\\a\\b.kjsb")};
    for (const QString& name : names)
        sender.SendActionLog(JsbMainFormClassName(), false, QStringLiteral("00-11-22-33-44-55"), QString(),
            name, QStringLiteral("OpenFile"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
    const std::vector<QByteArray> frames = client.Frames(2);
    ASSERT_EQ(frames.size(), 2u);
    // The program file exists here, so the empty start list is due to the listening client and not
    // to a missing program.
    EXPECT_TRUE(starts.Calls.isEmpty()) << "a running client is not started again";
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].size(), 8 + 22206);
        EXPECT_EQ(qFromLittleEndian<quint32>(frames[i].constData()), 0u);
        EXPECT_EQ(qFromLittleEndian<quint32>(frames[i].constData() + 4), 22206u);
        // Skips the eight header bytes to reach the block.
        const TBlockTexts texts = readBlock(frames[i].mid(8));
        EXPECT_EQ(texts.Sender, QStringLiteral("Tenvora2020MainFormOfAllRight"));
        EXPECT_EQ(texts.Url, QStringLiteral("https://trace.example.com/api/ActionLog/AddBy_"));
        QJsonParseError error;
        const QJsonObject record
            = QJsonDocument::fromJson(decipherData(texts.Data, TestKeys).toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        // Frame i is compared with name i, so records must also arrive in the order they were
        // sent.
        EXPECT_EQ(record.value(QStringLiteral("ActionParam")).toString(), names[i]);
        EXPECT_EQ(record.value(QStringLiteral("ActionName")).toString(), QStringLiteral("OpenFile"));
        EXPECT_EQ(record.value(QStringLiteral("AppGUID")).toString(), QStringLiteral("{APP-GUID}"));
        EXPECT_EQ(record.value(QStringLiteral("AppName")).toString(), QStringLiteral("Tenvora"));
        EXPECT_EQ(record.value(QStringLiteral("MacAddr")).toString(), QStringLiteral("00-11-22-33-44-55"));
        EXPECT_EQ(QUuid::fromString(record.value(QStringLiteral("ActionGUID")).toString()).isNull(), false);
    }
}

TEST(ActionLogSender, OversizedRecordIsDroppedAndLaterOnesStillSent)
{
    QTemporaryDir dir;
    TStartLog starts;
    FakeCloudClient client(dir.filePath(QStringLiteral("cloud.sock")), true);
    TActionLogSender sender(testSettings(), testSite(dir, true, starts));
    const auto send = [&](const QString& param) {
        sender.SendActionLog(JsbMainFormClassName(), false, QString(), QString(), param,
            QStringLiteral("SaveFile"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
    };
    // The parameter alone would fit the 10000 characters allowed for data, but 8000 bytes grow to
    // 10668 in Base64 (2667 groups of four), before the other members and line breaks are counted.
    // The block is therefore refused.
    send(QString(8000, QLatin1Char('x')));
    send(QStringLiteral("small.kjsb"));
    const std::vector<QByteArray> frames = client.Frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(
        decipherData(readBlock(frames[0].mid(8)).Data, TestKeys).contains(QStringLiteral("small.kjsb")));
    // Ends the sender first, so the count below is final and can be read with no waiting.
    sender.Shutdown();
    EXPECT_EQ(client.Frames(2, 0).size(), 1u);
}

TEST(ActionLogSender, WithoutClientNothingIsSentAndItIsStartedOnce)
{
    QTemporaryDir dir;
    {
        TStartLog starts;
        TActionLogSender sender(testSettings(), testSite(dir, false, starts));
        EXPECT_FALSE(sender.StartCloudClient(JsbMainFormClassName()));
        sender.SendActionLog(JsbMainFormClassName(), false, QString(), QString(), QString(),
            QStringLiteral("OpenApp"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
        EXPECT_TRUE(starts.Calls.isEmpty());
    }
    TStartLog starts;
    bool running = true;
    TCloudClientSite site = testSite(dir, true, starts);
    // Replaces the always-running answer with a flag held by reference, so the test can end the
    // pretended process later.
    site.Running = [&running](qint64) { return running; };
    TActionLogSender sender(testSettings(), site);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sender.StartCloudClient(JsbMainFormClassName()));
    sender.SendActionLog(JsbMainFormClassName(), false, QString(), QString(), QString(),
        QStringLiteral("OpenFile"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
    // One round of starting makes two calls, the first without arguments and the second with the
    // main form's class name. Three start requests and a record still add up to a single round.
    ASSERT_EQ(starts.Calls.size(), 2);
    EXPECT_EQ(starts.Calls.at(0), QStringList());
    EXPECT_EQ(starts.Calls.at(1), QStringList {QStringLiteral("Tenvora2020MainFormOfAllRight")});
    // Once the started client has ended, the next record starts it again.
    running = false;
    EXPECT_TRUE(sender.StartCloudClient(JsbMainFormClassName()));
    // The second round adds two more calls, 2 + 2 = 4.
    EXPECT_EQ(starts.Calls.size(), 4);

    // A program that gives no process is started once per run, however many records follow.
    TStartLog failed;
    TCloudClientSite failing = testSite(dir, true, failed);
    failing.Start = [&failed](const QString&, const QStringList& arguments) {
        failed.Calls << arguments;
        return qint64(0);
    };
    TActionLogSender never(testSettings(), failing);
    for (int i = 0; i < 3; ++i)
        never.SendActionLog(JsbMainFormClassName(), false, QString(), QString(), QString(),
            QStringLiteral("OpenFile"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
    // Two calls are again one round, so the failed start is not repeated for the second and third
    // record. The count is read without waiting and so relies on the attempt being made before
    // SendActionLog returns.
    EXPECT_EQ(failed.Calls.size(), 2);
}

TEST(ActionLogSender, ClientThatNeverReadsDoesNotHoldUpExit)
{
    QTemporaryDir dir;
    TStartLog starts;
    // With false, the client accepts the socket's existence but never reads, so each delivery can
    // only end by its time-out.
    FakeCloudClient client(dir.filePath(QStringLiteral("cloud.sock")), false);
    TActionLogSettings settings = testSettings();
    settings.TimeoutMs = 1000;
    QElapsedTimer timer;
    {
        TActionLogSender sender(settings, testSite(dir, true, starts));
        for (int i = 0; i < 5; ++i)
            sender.SendActionLog(JsbMainFormClassName(), false, QString(), QString(), QString(),
                QStringLiteral("OpenFile"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
        // Started as the last step of the scope, so what is measured is the sender's destructor
        // and not the queueing.
        timer.start();
    }
    // Five records of one time-out each would take five seconds; exit gives them one time-out.
    // The time-out is long enough that a loaded machine's delays stay well inside the bound.
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST(ActionLogSender, EmptyTraceBaseTurnsTheLogOff)
{
    QTemporaryDir dir;
    TStartLog starts;
    FakeCloudClient client(dir.filePath(QStringLiteral("cloud.sock")), true);
    TActionLogSettings settings = testSettings();
    settings.TraceBaseUrl.clear();
    TActionLogSender sender(settings, testSite(dir, true, starts));
    // Both routes are tried: the posted record through the installed sender, and a direct one that
    // asks for immediate delivery.
    SetActionLogSender(&sender);
    PostActionLog(QStringLiteral("OpenApp"));
    sender.SendActionLog(JsbMainFormClassName(), true, QString(), QString(), QString(),
        QStringLiteral("OpenApp"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
    sender.Shutdown();
    EXPECT_TRUE(client.Frames(1, 0).empty());
    // The installed sender is a local object, so it is taken out before it is destroyed; otherwise
    // later posts in this process would use a dead pointer.
    SetActionLogSender(nullptr);
}

TEST(ActionLogSender, PostActionLogSendsThroughTheInstalledSenderAndDeliverNowWaitsForTheAnswer)
{
    QTemporaryDir dir;
    TStartLog starts;
    FakeCloudClient client(dir.filePath(QStringLiteral("cloud.sock")), true);
    TActionLogSender sender(testSettings(), testSite(dir, true, starts));
    sender.SendActionLog(JsbMainFormClassName(), true, QString(), QString(), QStringLiteral("now.kjsb"),
        QStringLiteral("SaveFile"), QStringLiteral("24.1.1.24"), QStringLiteral("Tenvora"));
    // A wait of 0 makes this strict: the frame must already be there when the call returns.
    EXPECT_EQ(client.Frames(1, 0).size(), 1u) << "sent and answered before the call returned";
    SetActionLogSender(&sender);
    // Only the action name is passed, so the empty parameter and the version checked below are
    // filled in by PostActionLog. This record is queued, hence the waiting read that follows.
    PostActionLog(QStringLiteral("OpenApp"));
    const std::vector<QByteArray> frames = client.Frames(2);
    ASSERT_EQ(frames.size(), 2u);
    const QString json = decipherData(readBlock(frames[1].mid(8)).Data, TestKeys);
    // The text spans two neighbouring members, which ties the empty parameter to this very action.
    EXPECT_TRUE(json.contains(QStringLiteral("\"ActionName\":\"OpenApp\", \"ActionParam\":\"\"")));
    EXPECT_TRUE(json.contains(QStringLiteral("\"AppVersion\":\"24.1.1.24\"")));
    SetActionLogSender(nullptr);
}

} // namespace
