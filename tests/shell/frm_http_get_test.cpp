// The progress window over the loopback server: wait-first hides quick replies, Cancel and
// Esc end the request with the cancelled flag and nothing of it arrives afterwards.
#include "uFrmHttpGet.h"
#include "uLoopbackServer.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::Generated;
using testsupport::LoopbackServer;

// Counts how often a progress window was shown.
class ShowCounter : public QObject {
public:
    // A filter on the application object sees the events of all widgets, so the counter needs no
    // pointer to a window that HttpSend creates later. It must exist before the request starts.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TFrmHttpGet*>(object))
            ++shown;
        // Returning false lets the event go on to its receiver, so counting does not change how
        // the window behaves.
        return false;
    }
};

// Windows that exist but are hidden are skipped, so a request still waiting to show its window
// counts as having none. Gives null when nothing is visible.
TFrmHttpGet* openWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<TFrmHttpGet*>(widget); form && form->isVisible())
            return form;
    }
    return nullptr;
}

// Runs `step` on the open window once it is visible.
void whenShown(std::function<void(TFrmHttpGet&)> step, int delayMs = 0)
{
    // HttpSend comes back with the request already ended, so the step has to be queued before that
    // call and runs from the event loop inside it. The lambda copies its captures because this
    // function has returned by then.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step, delayMs] {
        TFrmHttpGet* form = openWindow();
        if (!form)
            return;
        // Stopping first keeps the step from being scheduled twice. The timer is inside its own
        // signal here, hence deleteLater instead of delete.
        poll->stop();
        poll->deleteLater();
        // With the form as context object, the step is dropped if the window is destroyed during
        // the delay, so the reference it gets stays valid.
        QTimer::singleShot(delayMs, form, [form, step] { step(*form); });
    });
    poll->start(20);
}

// The limits are process-wide defaults, so they are set again before each test, and each test ends
// by waiting until its transfers are over, which keeps a late one from running into the next test.
class FrmHttpGetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        THttpGetLimits limits;
        limits.Options.AllowHttp = true;
        limits.Options.ProxyType = 0;
        limits.Options.CaBundle = server().CaFile();
        SetDefaultHttpGetLimits(limits);
    }
    void TearDown() override
    {
        // Held replies are let go before the wait; a test that stopped early may have left one
        // behind.
        server().Release(QStringLiteral("all"));
        EXPECT_TRUE(THTTPGet::WaitAllEnded(10000));
    }
    static const LoopbackServer& server() { return LoopbackServer::Get(); }
};

TEST_F(FrmHttpGetTest, QuickRepliesWithWaitFirstNeverShowTheWindow)
{
    ShowCounter counter;
    struct Case {
        const char* path;
        bool failed;
        qint64 size;
    };
    // Both outcomes must stay invisible: a body of 4096 bytes, and a missing file, which is
    // reported as failed with error -1 and an empty result.
    for (const Case& c : {Case {"/gen/4096", false, 4096}, Case {"/files/none.bin", true, 0}}) {
        IWebMsgPtr reply;
        TFrmHttpGet::HttpSend(QStringLiteral("正在获取..."), server().Http(QString::fromLatin1(c.path)),
            QString(), {}, {}, 0, true, reply);
        // An assertion that stops the test, because the lines below dereference the reply.
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->GetFailed(), c.failed) << c.path;
        EXPECT_EQ(reply->GetError(), c.failed ? -1 : 0);
        EXPECT_FALSE(reply->GetCanceled());
        EXPECT_EQ(reply->GetResult(), Generated(c.size));
        EXPECT_TRUE(reply->GetStatus().isEmpty());
    }
    EXPECT_EQ(counter.shown, 0);
}

TEST_F(FrmHttpGetTest, CancelAndEscEndTheRequestAsCancelled)
{
    for (bool byKey : {false, true}) {
        // The tag becomes "cancel0" or "cancel1", so each round holds and releases its own reply.
        const QString tag = QStringLiteral("cancel%1").arg(byKey);
        bool sawWindow = false;
        whenShown(
            [&](TFrmHttpGet& form) {
                // If the window never appeared, the checks in this lambda would be skipped without
                // a sound; the flag is tested after the call to rule that out.
                sawWindow = true;
                EXPECT_EQ(form.size(), QSize(271, 101));
                EXPECT_EQ(form.Title(), QStringLiteral("正在下载..."));
                EXPECT_EQ(form.btnCancel->text(), QStringLiteral("取消"));
                EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
                // The step runs 700 ms after the window was found, which gives the bar time to
                // leave 0.
                EXPECT_GT(form.Bar->value(), 0) << "an unknown size keeps the bar moving";
                if (!byKey) {
                    testsupport::SaveScreenshot(form, QStringLiteral("progress_window"));
                    form.btnCancel->click();
                } else {
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    // sendEvent delivers at once and does not take ownership, so an event on the
                    // stack is fine and the window needs no keyboard focus.
                    QApplication::sendEvent(&form, &escape);
                }
            },
            700);
        IWebMsgPtr reply;
        QElapsedTimer timer;
        timer.start();
        TFrmHttpGet::HttpSend(QStringLiteral("正在下载..."),
            server().Http(QStringLiteral("/gen/50?hold=") + tag), QString(), {}, {}, 0, false, reply);
        EXPECT_TRUE(sawWindow);
        // The server is still holding its reply here, so coming back at all shows that the cancel
        // ended the wait.
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_TRUE(reply->GetCanceled());
        EXPECT_FALSE(reply->GetFailed());
        EXPECT_TRUE(reply->GetResult().isEmpty());
        // Only now may the server answer. Waiting for the transfer and then processing events
        // gives a late reply its chance to arrive, which makes the second empty check meaningful.
        server().Release(tag);
        ASSERT_TRUE(THTTPGet::WaitAllEnded(5000));
        QApplication::processEvents();
        EXPECT_TRUE(reply->GetResult().isEmpty()) << "the aborted transfer's reply never arrives";
        EXPECT_FALSE(openWindow());
    }
}

TEST_F(FrmHttpGetTest, ASlowReplyShowsTheWindowUntilItArrives)
{
    const QString tag = QStringLiteral("slow");
    ShowCounter counter;
    // The reply is released from the step itself, so it cannot arrive before the window was
    // visible.
    whenShown([&](TFrmHttpGet&) { server().Release(tag); });
    IWebMsgPtr reply;
    const QString json = QStringLiteral("{\"k\":\"值\"}");
    TFrmHttpGet::HttpSend(QStringLiteral("正在下载..."), server().Http(QStringLiteral("/echo?hold=") + tag),
        json, {}, {}, 0, false, reply);
    EXPECT_EQ(counter.shown, 1);
    EXPECT_FALSE(reply->GetFailed());
    EXPECT_EQ(reply->GetResult(), json.toUtf8());
}

TEST_F(FrmHttpGetTest, AnUploadThroughTheWindowAnswersWithTheReply)
{
    IWebMsgPtr reply;
    TFrmHttpGet::HttpSend(QStringLiteral("正在上传..."), server().Http(QStringLiteral("/echo")), QString(),
        {{QStringLiteral("a"), QStringLiteral("b")}},
        {TFilePair::Create(QStringLiteral("f"), "data", QString())}, 0, true, reply);
    EXPECT_FALSE(reply->GetFailed());
    // A containment check, since the echoed upload carries the field a=b as well as the file's
    // bytes.
    EXPECT_TRUE(reply->GetResult().contains("data"));
}

} // namespace
