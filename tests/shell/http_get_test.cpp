// THTTPGet against the loopback server: what counts as success, certificates, the gate of
// six, abort and quit, and an upload's form as the server received it.
#include "uHTTPGet.h"
#include "uLoopbackServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using testsupport::Generated;
using testsupport::LoopbackServer;

// Turns this thread's event loop until pred holds. The condition is checked first, so one that
// already holds returns true without handling any event. The time limit is looked at only between
// rounds, so a slow pred or event handler can stretch it. A false return means pred was false at
// its last check.
template <typename Pred> bool pumpUntil(Pred pred, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

// Keeps handling events for a fixed time with no condition to end it. Tests use it to prove that
// nothing happens: an unwanted late event gets the chance to arrive before the counts are checked.
void pumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
}

// The events one component fired.
struct Events {
    int done = 0;
    int errors = 0;
    // Holds the flag of the last error event. It also stays false when no error came, so it means
    // something only together with errors.
    bool abortFlg = false;
    QByteArray body;
    QString fileName;
    // Starts at -1 so that a finished empty file, size 0, differs from no file event at all.
    int64_t fileSize = -1;

    // A transfer should end exactly once, by either event. Tests wait for this sum and then
    // compare it or its parts with exact numbers, so a second end event shows up as well.
    int ends() const { return done + errors; }
    // The handlers capture this object's address, so it must stay where it is while the component
    // can still fire. Tests with several clients therefore size their vector of Events before
    // attaching and never grow it.
    void attach(THTTPGet& http)
    {
        http.SetOnDoneString([this](THTTPGet*, const QByteArray& result) {
            ++done;
            body = result;
        });
        http.SetOnDoneFile([this](THTTPGet*, const QString& name, int64_t size) {
            ++done;
            fileName = name;
            fileSize = size;
        });
        http.SetOnError([this](THTTPGet*, bool abort) {
            ++errors;
            abortFlg = abort;
        });
    }
};

class HttpGetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The quit flag and the default limits belong to the whole process, so each test starts by
        // putting both back to known values, whatever the test before it left.
        THTTPGet::QuitThreads(false);
        THttpGetLimits limits;
        // Most test addresses are plain http, which is refused while this is false.
        limits.Options.AllowHttp = true;
        limits.Options.CaBundle = server().CaFile();
        // Both timeouts lie well below the 15000 ms of pumpUntil, so a stalled transfer can end
        // with its own error before the test gives up waiting.
        limits.Options.ConnectTimeoutMs = 3000;
        limits.Options.ReadTimeoutMs = 3000;
        limits.Options.ProxyType = 0;
        SetDefaultHttpGetLimits(limits);
    }
    void TearDown() override
    {
        // Held replies have to go out before the wait below, or transfers still waiting for them
        // could keep it from finishing.
        server().Release(QStringLiteral("all"));
        THTTPGet::QuitThreads(false);
        EXPECT_TRUE(THTTPGet::WaitAllEnded(10000));
    }
    static const LoopbackServer& server() { return LoopbackServer::Get(); }

    // Runs one GetString to its end event.
    static Events fetch(const QString& url, const std::function<void(THTTPGet&)>& setUp = {})
    {
        // A new component for each call, so limits changed by setUp do not carry over to the next
        // fetch.
        THTTPGet http;
        Events events;
        events.attach(http);
        http.Info().URL = url;
        if (setUp)
            setUp(http);
        http.GetString();
        // EXPECT is needed here because ASSERT works only in functions that return void. After a
        // timeout the caller gets Events without an end, and its own count checks fail too.
        EXPECT_TRUE(pumpUntil([&] { return events.ends() > 0; })) << url.toStdString();
        return events;
    }
    // Gives marks such as m4711_1, then m4711_2 in process 4711. Put into an address, a mark lets
    // a test find its own request in the server's log, or hold and release only its own replies.
    static QString uniqueMark()
    {
        static int counter = 0;
        return QStringLiteral("m%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    }
};

TEST_F(HttpGetTest, GetStringSucceedsOnlyWithAWholeTwoHundredBody)
{
    const QString mark = uniqueMark();
    struct Case {
        const char* name;
        QString url;
        bool success;
        // Compared only for a success; the zeros in the failing rows are not used.
        qint64 size;
    };
    // The same body is taken with a length, without one and chunked, so a string does not need an
    // announced length, unlike a file. What fails is a body cut before its end, a final status
    // such as 404 or 500, a redirect that loops or leads from https to http, a certificate that
    // does not fit, and an address that is not http.
    const Case cases[] = {
        {"with length", server().Http(QStringLiteral("/gen/5000")), true, 5000},
        {"without length", server().Http(QStringLiteral("/gen/5000?nolength=1")), true, 5000},
        {"chunked", server().Http(QStringLiteral("/gen/9000?chunked=1")), true, 9000},
        {"empty", server().Http(QStringLiteral("/gen/0")), true, 0},
        {"chunked cut short", server().Http(QStringLiteral("/gen/9000?cutchunk=1")), false, 0},
        {"body cut short", server().Http(QStringLiteral("/gen/5000?drop=100&") + mark), false, 0},
        {"404", server().Http(QStringLiteral("/files/missing.bin")), false, 0},
        {"500", server().Http(QStringLiteral("/gen/5?status=500")), false, 0},
        {"302 followed", server().Http(QStringLiteral("/redirect?to=/gen/77")), true, 77},
        {"redirect loop", server().Http(QStringLiteral("/loop")), false, 0},
        {"https to http",
            server().Https(QStringLiteral("/redirect?to=") + server().Http(QStringLiteral("/gen/5"))), false,
            0},
        {"https with the CA setting", server().Https(QStringLiteral("/gen/300")), true, 300},
        {"wrong host name", server().HttpsWrongHost(QStringLiteral("/gen/5")), false, 0},
        {"expired certificate", server().HttpsExpired(QStringLiteral("/gen/5")), false, 0},
        {"refused connection", QStringLiteral("http://127.0.0.1:1/gen/5"), false, 0},
        {"not http", QStringLiteral("file:///etc/hostname"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Events events = fetch(c.url);
        // Exactly one event of the right kind is expected: a failure that also fired the done
        // event would be caught here.
        EXPECT_EQ(events.done, c.success ? 1 : 0);
        EXPECT_EQ(events.errors, c.success ? 0 : 1);
        EXPECT_FALSE(events.abortFlg);
        if (c.success)
            EXPECT_EQ(events.body, Generated(c.size));
        else
            EXPECT_TRUE(events.body.isEmpty());
    }
}

TEST_F(HttpGetTest, CertificatesAreCheckedAgainstTheConfiguredAuthority)
{
    const QString url = server().Https(QStringLiteral("/gen/10"));
    // Only this component's CA setting is cleared. The next fetch of the same address succeeds
    // with the defaults, which shows that the server was reachable and that the change did not
    // spread.
    EXPECT_EQ(fetch(url, [](THTTPGet& http) { http.Limits().Options.CaBundle.clear(); }).errors, 1)
        << "a certificate of an unknown authority is refused";
    EXPECT_EQ(fetch(url).done, 1);
    // The port written after the host is used, with TLS, also when only SSLMode asks for it.
    const QString bare = QStringLiteral("127.0.0.1:%1/gen/10").arg(server().HttpsPort());
    // The address has no scheme and plain http is allowed by SetUp, so without SSLMode it would
    // become an http address on the TLS port.
    EXPECT_EQ(fetch(bare, [](THTTPGet& http) { http.Info().SSLMode = true; }).done, 1);
}

TEST_F(HttpGetTest, AddressesGetTheirSchemeAndNeedThePlainHttpSetting)
{
    struct Case {
        const char* url;
        bool ssl;
        bool allowHttp;
        const char* address;
    };
    const Case cases[] = {
        {"example.com/soft/info", false, true, "http://example.com/soft/info"},
        {"example.com/soft/info", false, false, ""},
        {"example.com/soft/info", true, false, "https://example.com/soft/info"},
        {"HTTP://example.com:8080/a", true, false, "https://example.com:8080/a"},
        {"https://example.com:8443/a b", false, false, "https://example.com:8443/a%20b"},
        {"javascript:alert(1)", false, true, ""},
        {"ftp://example.com/a", false, true, ""},
    };
    for (const Case& c : cases) {
        THTTPGetInfo info;
        info.URL = QString::fromLatin1(c.url);
        info.SSLMode = c.ssl;
        EXPECT_EQ(HttpGetAddress(info, c.allowHttp), QString::fromLatin1(c.address)) << c.url;
    }
    THTTPGetInfo bare;
    bare.URL = QStringLiteral("example.com/x");
    // QUrl reports -1 when an address names no port, so this proves that none was added to the
    // text.
    EXPECT_EQ(QUrl(HttpGetAddress(bare, true)).port(), -1) << "no port written: http's own, 80";
    // The same setting checked through a real transfer: a refused address still ends with an error
    // event, not in silence.
    EXPECT_EQ(fetch(server().Http(QStringLiteral("/gen/5")),
                  [](THTTPGet& http) { http.Limits().Options.AllowHttp = false; })
                  .errors,
        1);
}

// The debugger output of the transfers (written on their threads), while one is installed.
struct HttpGetDebugLines {
    // Qt hands back the handler that was in place, and the destructor restores it. In between,
    // every Qt message of the process is collected here instead of being passed on, whichever
    // thread wrote it.
    HttpGetDebugLines() { previous = qInstallMessageHandler(&HttpGetDebugLines::Collect); }
    ~HttpGetDebugLines() { qInstallMessageHandler(previous); }
    // Empties the list while returning it, so each call gives only the lines since the last one.
    // The lock is needed because transfers may be adding lines at that moment.
    static QStringList Take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }

private:
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& line)
    {
        std::lock_guard lock(mutex);
        lines << line;
    }
    QtMessageHandler previous;
    // Static because Qt takes a plain function pointer as handler, which cannot carry an object.
    // All instances would share the list, so only one should exist at a time.
    static inline std::mutex mutex;
    static inline QStringList lines;
};

// A file is taken only when its bytes come to the length its answer announced: one answered
// without a length (chunked, or ended by closing the connection) fails unless it is empty, and
// the debugger output says why. A failed download leaves the previous file as it was.
TEST_F(HttpGetTest, GetFileRenamesOnlyAWholeBodyIntoPlace)
{
    // A fresh directory lets the listing at the end of each case show any extra file a transfer
    // left there.
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/download.bin");
    const QString mark = uniqueMark();
    struct Case {
        const char* name;
        QString url;
        bool success;
        // For a success the size of the file; for the rows with cause "none" the byte count
        // expected in the message. The other failures do not use it.
        qint64 size;
        const char* cause; // in the debugger output of a failure
    };
    // The row "without length" fills this with its size, giving "none, 3000 bytes received". The
    // message thus also proves that the whole body had arrived and was still refused.
    const QString noLength
        = QStringLiteral("! HttpQueryInfo Content-Length: none, %1 bytes received cannot be checked whole");
    const Case cases[] = {
        {"with length", server().Http(QStringLiteral("/gen/70000")), true, 70000, nullptr},
        {"empty, with length", server().Http(QStringLiteral("/gen/0")), true, 0, nullptr},
        {"without length", server().Http(QStringLiteral("/gen/3000?nolength=1")), false, 3000, "none"},
        {"chunked", server().Http(QStringLiteral("/gen/70000?chunked=1")), false, 70000, "none"},
        {"empty, without length", server().Http(QStringLiteral("/gen/0?nolength=1")), true, 0, nullptr},
        {"empty, chunked", server().Http(QStringLiteral("/gen/0?chunked=1")), true, 0, nullptr},
        {"body cut short", server().Http(QStringLiteral("/gen/70000?drop=1000&") + mark), false, 0,
            "! HttpSendRequest Failure: 18"},
        {"chunked cut short", server().Http(QStringLiteral("/gen/70000?cutchunk=1")), false, 0,
            "! HttpSendRequest Failure"},
        {"404", server().Http(QStringLiteral("/files/none.bin")), false, 0,
            "! HttpQueryInfo Status Code: 404"},
    };
    HttpGetDebugLines debug;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops lines left from the case before, so that the count below belongs to this transfer
        // alone.
        HttpGetDebugLines::Take();
        QFile::remove(target);
        {
            // The inner scope closes the file, which writes its content out and frees the handle
            // before the download has to replace it.
            QFile previous(target);
            ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
            previous.write("previous");
        }
        THTTPGet http;
        Events events;
        events.attach(http);
        http.Info().URL = c.url;
        http.Info().FileName = target;
        http.GetFile();
        ASSERT_TRUE(pumpUntil([&] { return events.ends() > 0; }));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (c.success) {
            EXPECT_EQ(events.done, 1);
            EXPECT_EQ(events.fileName, target);
            EXPECT_EQ(events.fileSize, c.size);
            // Comparing the whole content also shows that nothing of the earlier "previous" is
            // left in a replaced file, even for the empty downloads.
            EXPECT_EQ(file.readAll(), Generated(c.size));
        } else {
            EXPECT_EQ(events.errors, 1);
            EXPECT_FALSE(events.abortFlg);
            EXPECT_FALSE(http.Result());
            EXPECT_EQ(file.readAll(), QByteArray("previous"))
                << "a failed download leaves the old file as it was";
        }
        const QStringList lines = HttpGetDebugLines::Take();
        if (!c.cause) {
            // A successful download must write no debugger line at all.
            EXPECT_EQ(lines, QStringList());
        } else {
            const QString cause = QLatin1String(c.cause) == QLatin1String("none") ? noLength.arg(c.size)
                                                                                  : QLatin1String(c.cause);
            EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            // value(0) gives an empty string for an empty list, so a missing line is reported as a
            // failed check instead of a crash.
            const QString line = lines.value(0);
            EXPECT_TRUE(line.startsWith(cause)) << line.toStdString();
            // The line ends with the requested address in encoded form, so the output tells which
            // transfer failed.
            EXPECT_TRUE(line.endsWith(QUrl(c.url).toString(QUrl::FullyEncoded))) << line.toStdString();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("download.bin")})
            << "no temporary file is left behind";
    }
}

TEST_F(HttpGetTest, SizeCapsEndOversizedReplies)
{
    // The cap of 1000 must hold in each form of reply. With a length the 5000 bytes are known from
    // the header; without one, or chunked, the excess shows only while the body arrives.
    for (const char* path : {"/gen/5000", "/gen/5000?nolength=1", "/gen/5000?chunked=1"}) {
        const Events events = fetch(server().Http(QString::fromLatin1(path)),
            [](THTTPGet& http) { http.Limits().MaxStringBytes = 1000; });
        EXPECT_EQ(events.errors, 1) << path;
    }
}

TEST_F(HttpGetTest, AtMostSixDownloadsRunAndTheSeventhStartsWhenOneEnds)
{
    server().Stats(true);
    const QString tag = QStringLiteral("gate") + uniqueMark();
    std::vector<std::unique_ptr<THTTPGet>> clients;
    // Created at full size because attach stores the address of each element.
    std::vector<Events> events(7);
    for (int i = 0; i < 7; ++i) {
        clients.push_back(std::make_unique<THTTPGet>());
        events[i].attach(*clients.back());
        // All seven share one tag, so a release can free any of the held replies. The sizes run
        // from 10 to 16.
        clients.back()->Info().URL = server().Http(QStringLiteral("/gen/%1?hold=%2").arg(10 + i).arg(tag));
        clients.back()->GetString();
    }
    // Asks the server how many requests it is serving, which checks the gate from outside the
    // component's own count.
    auto active = [&] { return server().Stats().value(QStringLiteral("active")).toInt(); };
    auto ended = [&] {
        int count = 0;
        for (const Events& e : events)
            count += e.ends();
        return count;
    };
    ASSERT_TRUE(pumpUntil([&] { return active() == 6; }));
    // Six being reached does not prove that a seventh stays out, so it gets another 300 ms in
    // which it could wrongly start.
    pumpFor(300);
    EXPECT_EQ(active(), 6);
    EXPECT_EQ(THTTPGet::ActiveCount(), 6);
    EXPECT_TRUE(THTTPGet::HasThread());
    // Frees a single reply. One transfer then ends, and the five still held plus the waiting
    // seventh bring the count back to six.
    server().Release(tag, 1);
    ASSERT_TRUE(pumpUntil([&] { return ended() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return active() == 6; })) << "the seventh starts once one ended";
    server().Release(tag);
    ASSERT_TRUE(pumpUntil([&] { return ended() == 7; }));
    for (const Events& e : events)
        EXPECT_EQ(e.done, 1);
    // The peak covers the moments between the checks too, such as the change from the first ended
    // transfer to the seventh.
    EXPECT_EQ(server().Stats().value(QStringLiteral("max_active")).toInt(), 6);
    // Waited for instead of checked at once, because a thread can still be finishing after its
    // event has been delivered.
    EXPECT_TRUE(pumpUntil([] { return !THTTPGet::HasThread(); }));
}

TEST_F(HttpGetTest, NoEventFollowsAnAbortOrTheComponentsEnd)
{
    const QString tag = QStringLiteral("abort") + uniqueMark();
    server().Stats(true);
    THTTPGet aborted;
    Events events;
    events.attach(aborted);
    aborted.Info().URL = server().Http(QStringLiteral("/gen/10?hold=") + tag);
    aborted.GetString();
    auto destroyed = std::make_unique<THTTPGet>();
    Events lost;
    lost.attach(*destroyed);
    destroyed->Info().URL = server().Http(QStringLiteral("/gen/20?hold=") + tag);
    destroyed->GetString();
    // Both requests must be at the server with their replies held, so that neither transfer can
    // have ended by itself before it is given up.
    ASSERT_TRUE(pumpUntil([&] { return server().Stats().value(QStringLiteral("active")).toInt() == 2; }));
    // One transfer is given up by Abort and the other by destroying its component. The replies are
    // released only after both, so they reach transfers nobody wants any more.
    aborted.Abort();
    EXPECT_FALSE(aborted.Running());
    destroyed.reset();
    server().Release(tag);
    aborted.WaitTerminated();
    ASSERT_TRUE(THTTPGet::WaitAllEnded(5000));
    // The threads have ended, but events already queued for this thread would be delivered only
    // now.
    pumpFor(200);
    EXPECT_EQ(events.ends(), 0);
    EXPECT_EQ(lost.ends(), 0);
    // The component is free for the next transfer.
    aborted.Info().URL = server().Http(QStringLiteral("/gen/30"));
    aborted.GetString();
    // No end was counted for the aborted transfer, so the first one seen here belongs to the new
    // request.
    ASSERT_TRUE(pumpUntil([&] { return events.ends() > 0; }));
    EXPECT_EQ(events.body, Generated(30));
}

TEST_F(HttpGetTest, AProgressCallbackCancelsTheTransfer)
{
    // Covers both ways of calling OnProgress: directly from the transfer, and handed through the
    // main thread.
    for (bool direct : {true, false}) {
        int calls = 0;
        // The reply stalls half-way, so a cancel handed through the main thread comes in time.
        const QString url = server().Http(QStringLiteral("/gen/3000000?stall=10&") + uniqueMark());
        const Events events = fetch(url, [&](THTTPGet& http) {
            http.Info().CallBackDirect = direct;
            http.Info().OnProgress = [&calls](THTTPGet*, int64_t total, int64_t, bool& cancel) {
                EXPECT_EQ(total, 3000000);
                ++calls;
                cancel = true;
            };
        });
        // A cancelled transfer reports an ordinary error with the abort flag false, unlike a
        // waiting call ended by quit.
        EXPECT_EQ(events.errors, 1) << direct;
        EXPECT_FALSE(events.abortFlg);
        // Further calls can come before a cancel takes effect, so the exact number is left open.
        EXPECT_GE(calls, 1);
    }
}

TEST_F(HttpGetTest, TheQuitFlagEndsWaitingTransfers)
{
    const QString tag = QStringLiteral("quit") + uniqueMark();
    // The six replies are held until the end; a loaded machine must not end them as stalled.
    THttpGetLimits limits = DefaultHttpGetLimits();
    // Longer than the 15000 ms waits of this test. The setting is process-wide; SetUp puts the
    // short value back for the next test.
    limits.Options.ReadTimeoutMs = 60000;
    SetDefaultHttpGetLimits(limits);
    std::vector<std::unique_ptr<THTTPGet>> clients;
    std::vector<Events> events(7);
    for (int i = 0; i < 7; ++i) {
        clients.push_back(std::make_unique<THTTPGet>());
        events[i].attach(*clients.back());
        clients.back()->Info().URL = server().Http(QStringLiteral("/gen/%1?hold=%2").arg(i + 1).arg(tag));
        clients.back()->GetString();
    }
    // Quit only once the server has all six requests in hand: a transfer past the gate whose
    // request has not gone out yet rightly gives up on quit.
    const auto heldRequests = [&] {
        int count = 0;
        for (const QJsonValue& entry : server().Log())
            count += entry.toObject().value(QStringLiteral("path")).toString().contains(tag);
        return count;
    };
    ASSERT_TRUE(pumpUntil([&] { return THTTPGet::ActiveCount() == 6 && heldRequests() == 6; }));
    // From here the six requests already at the server go on, and only the one waiting at the gate
    // gives up.
    THTTPGet::QuitThreads(true);
    // Which of the seven waits at the gate depends on how the threads ran.
    const auto ended = [&] {
        int count = 0;
        for (const Events& e : events)
            count += e.ends();
        return count;
    };
    ASSERT_TRUE(pumpUntil([&] { return ended() == 1; })) << "the one at the gate gives up";
    // Holds for each client without knowing which one waited: the ended one has 1 error for 1 end,
    // the others 0 for 0.
    for (const Events& e : events)
        EXPECT_EQ(e.errors, e.ends());
    // A transfer started while quitting ends without a request.
    Events late;
    THTTPGet lateClient;
    late.attach(lateClient);
    lateClient.Info().URL = server().Http(QStringLiteral("/gen/5?late=") + tag);
    lateClient.GetString();
    ASSERT_TRUE(pumpUntil([&] { return late.ends() == 1; }));
    EXPECT_EQ(late.errors, 1);
    // The quit flag is still set when these replies go out, so the six done events prove that
    // quitting does not cut off a request already sent.
    server().Release(tag);
    ASSERT_TRUE(pumpUntil([&] {
        int done = 0;
        for (const Events& e : events)
            done += e.done;
        return done == 6;
    }));
    // The error event alone would not show whether the late request went out; its absence from the
    // server's log does.
    for (const QJsonValue& entry : server().Log())
        EXPECT_FALSE(
            entry.toObject().value(QStringLiteral("path")).toString().contains(QStringLiteral("late=")));
}

TEST_F(HttpGetTest, WaitingCallsReturnWithTheResultOrOnQuit)
{
    THTTPGet http;
    Events events;
    events.attach(http);
    // Makes GetString and GetFile return only after the end event, so the checks below need no
    // pumping.
    http.SetWaitThread(true);
    http.Info().URL = server().Http(QStringLiteral("/gen/64"));
    http.GetString();
    EXPECT_EQ(events.done, 1) << "the event came while the call waited";
    EXPECT_EQ(events.body, Generated(64));
    EXPECT_TRUE(http.Result());

    for (bool file : {false, true}) {
        QTemporaryDir dir;
        const QString tag = QStringLiteral("wait") + uniqueMark();
        Events waited;
        THTTPGet client;
        waited.attach(client);
        client.SetWaitThread(true);
        client.Info().URL = server().Http(QStringLiteral("/gen/64?hold=") + tag);
        client.Info().FileName = dir.path() + QStringLiteral("/f.bin");
        // The timer fires through this thread's event loop, so the quit can come only if the
        // waiting call handles events itself. The reply is held and would not end the wait.
        QTimer::singleShot(300, [] { THTTPGet::QuitThreads(true); });
        file ? client.GetFile() : client.GetString();
        EXPECT_EQ(waited.errors, 1) << file;
        // The flag tells a wait ended by quit from a failed request, for which the other tests
        // expect false.
        EXPECT_TRUE(waited.abortFlg);
        EXPECT_FALSE(client.Running());
        // Released after the call has returned, to show that a late reply neither fires a second
        // event nor creates the file.
        server().Release(tag);
        ASSERT_TRUE(THTTPGet::WaitAllEnded(5000));
        pumpFor(100);
        EXPECT_EQ(waited.ends(), 1) << "nothing follows the quit";
        EXPECT_FALSE(QFile::exists(client.Info().FileName));
        // Needed before the second pass, whose transfer would otherwise end at once without
        // sending its request.
        THTTPGet::QuitThreads(false);
    }
}

TEST_F(HttpGetTest, AnUploadSendsItsFieldsAndFilesAsGiven)
{
    const QString mark = uniqueMark();
    const QByteArray binary = Generated(70000);
    THTTPGet http;
    Events events;
    events.attach(http);
    http.Info().URL = server().Http(QStringLiteral("/echo?") + mark);
    int64_t lastSent = 0;
    http.Info().CallBackDirect = true;
    // Keeps the count of the last call, which is the amount sent by the end of the upload.
    http.Info().OnProgress = [&lastSent](THTTPGet*, int64_t, int64_t readed, bool&) { lastSent = readed; };
    // The fields come first, then the files, and the server must see them in that order. The
    // second file's bytes contain a line break followed by dashes, much like a form boundary, and
    // must still arrive unchanged. It has no file name, so its field name "note" is sent in that
    // place.
    http.SendFile(
        {{QStringLiteral("project"), QStringLiteral("道路工程")}, {QStringLiteral("empty"), QString()}},
        {TFilePair::Create(QStringLiteral("bid"), binary, QStringLiteral("标书.bin")),
            TFilePair::Create(QStringLiteral("note"), QByteArray("n\r\n--x"), QString())});
    ASSERT_TRUE(pumpUntil([&] { return events.ends() > 0; }));
    ASSERT_EQ(events.done, 1);
    // The form carries the 70000 bytes of the file plus the other parts and the boundaries, so the
    // count must be larger than the file.
    EXPECT_GT(lastSent, 70000);
    QJsonArray parts;
    for (const QJsonValue& entry : server().Log()) {
        if (entry.toObject().value(QStringLiteral("path")).toString().contains(mark))
            parts = entry.toObject().value(QStringLiteral("parts")).toArray();
    }
    ASSERT_EQ(parts.size(), 4);
    struct Expected {
        const char* name;
        QString fileName;
        QByteArray data;
    };
    const Expected expected[] = {
        {"project", QString(), QStringLiteral("道路工程").toUtf8()},
        {"empty", QString(), QByteArray()},
        {"bid", QStringLiteral("标书.bin"), binary},
        {"note", QStringLiteral("note"), QByteArray("n\r\n--x")},
    };
    for (int i = 0; i < 4; ++i) {
        const QJsonObject part = parts[i].toObject();
        EXPECT_EQ(part.value(QStringLiteral("name")).toString(), QLatin1String(expected[i].name));
        EXPECT_EQ(part.value(QStringLiteral("filename")).toString(), expected[i].fileName);
        // The same type is expected for each part, plain fields as well as files.
        EXPECT_EQ(part.value(QStringLiteral("type")).toString(),
            QStringLiteral("application/octet-stream; charset=UTF8"));
        // The log is JSON, which cannot hold raw bytes, so the server gives each part's data as
        // base64.
        EXPECT_EQ(QByteArray::fromBase64(part.value(QStringLiteral("data")).toString().toLatin1()),
            expected[i].data);
    }
    // A failed post is an error event.
    Events failed;
    THTTPGet refused;
    failed.attach(refused);
    refused.Info().URL = server().Http(QStringLiteral("/echo?status=500"));
    refused.SendFile({{QStringLiteral("a"), QStringLiteral("b")}}, {});
    ASSERT_TRUE(pumpUntil([&] { return failed.ends() > 0; }));
    EXPECT_EQ(failed.errors, 1);
}

TEST_F(HttpGetTest, ABodyIsPostedWithItsTypeAndAuthorization)
{
    const QString mark = uniqueMark();
    // The fetch helper calls GetString; it is the filled PostQuery that turns the request into a
    // POST.
    const Events events = fetch(server().Http(QStringLiteral("/echo?") + mark), [](THTTPGet& http) {
        http.Info().PostQuery = QByteArray("{\"a\":1}");
        http.Info().JsonMode = true;
        // Given as a whole header line, name included. The server must see the name once, with
        // only "Bearer t" as its value.
        http.Info().Authorization = QStringLiteral("Authorization: Bearer t");
    });
    EXPECT_EQ(events.body, QByteArray("{\"a\":1}"));
    QJsonObject request;
    for (const QJsonValue& entry : server().Log()) {
        if (entry.toObject().value(QStringLiteral("path")).toString().contains(mark))
            request = entry.toObject();
    }
    EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(request.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/json"));
    EXPECT_EQ(request.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer t"));
}

TEST_F(HttpGetTest, ExtraHeaderLinesReplaceTheClientsOwnAndCannotSmuggleOthers)
{
    const QString mark = uniqueMark();
    const Events events = fetch(server().Http(QStringLiteral("/echo?") + mark), [](THTTPGet& http) {
        http.Info().PostQuery = QByteArray("a=1&b=%22");
        // The first two replace headers the client sends itself, the third is added. The fourth
        // holds a line break that would start a second header, and the last is no header at all.
        http.Info().Headers = {"accept: text/plain", "User-Agent: Lookup/1.0", "Accept-Language: zh-CN",
            "X-Bad: 1\r\nX-Injected: 1", "no colon"};
    });
    EXPECT_EQ(events.body, QByteArray("a=1&b=%22"));
    QJsonArray lines;
    for (const QJsonValue& entry : server().Log()) {
        if (entry.toObject().value(QStringLiteral("path")).toString().contains(mark))
            lines = entry.toObject().value(QStringLiteral("headers")).toArray();
    }
    QStringList seen;
    // Each logged header is a pair of name and value. Only the name is lowered, since header names
    // ignore case; the value is compared as it was sent.
    for (const QJsonValue& line : lines)
        seen.append(line[0].toString().toLower() + QStringLiteral(": ") + line[1].toString());
    // filter matches part of a string, and the colon keeps accept-language out. A list of exactly
    // one entry proves that the client's own Accept was replaced, not sent beside the given one.
    EXPECT_EQ(seen.filter(QStringLiteral("accept:")), QStringList({QStringLiteral("accept: text/plain")}));
    EXPECT_EQ(seen.filter(QStringLiteral("user-agent:")), QStringList({QStringLiteral("user-agent: Lookup/1.0")}));
    EXPECT_TRUE(seen.contains(QStringLiteral("accept-language: zh-CN")));
    // The type of a posted body when JsonMode is not set.
    EXPECT_TRUE(seen.contains(QStringLiteral("content-type: application/x-www-form-urlencoded")));
    // Neither half of the line with the break may arrive: it is dropped whole, not cut at the
    // break.
    for (const QString& line : seen)
        EXPECT_FALSE(line.startsWith(QLatin1String("x-"))) << line.toStdString();
}

} // namespace
