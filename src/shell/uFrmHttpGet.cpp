// The progress window of a blocking request: events of its client reach it on the main thread,
// and a cancel aborts the client, so nothing of the aborted transfer arrives afterwards.
#include "uFrmHttpGet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// Builds the window and wires the client's callbacks, but sends nothing. The callbacks write into
// `FWebMsg`, so PrepareReply has to run before a request starts.
TFrmHttpGet::TFrmHttpGet(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , FHttpGet(new THTTPGet(this))
{
    setObjectName(QStringLiteral("FrmHttpGet"));
    setFixedSize(271, 101);
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::Box);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    lblMsg = new QLabel(QStringLiteral("正在下载..."), panel);
    lblMsg->setAlignment(Qt::AlignCenter);
    Bar = new QProgressBar(panel);
    Bar->setRange(0, 100);
    Bar->setValue(0);
    Bar->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("取消"), panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(lblMsg);
    layout->addWidget(Bar);
    layout->addLayout(buttons);
    tmr1 = new QTimer(this);
    tmr1->setInterval(500);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // The fixed size is already set here, so `rect().center()` is half of the final window;
    // without a screen the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The client's own set-up (AfterConstruction).
    FHttpGet->SetWaitThread(false);
    FHttpGet->Info().CallBackDirect = true;
    FHttpGet->Info().ProxyInfo = GlobalHttpProxy();
    FHttpGet->Limits().Options.TotalTimeoutMs = FHttpGet->Limits().ProgressTimeoutMs;
    FHttpGet->SetOnDoneString([this](THTTPGet*, const QByteArray& result) { HttpDone(result); });
    FHttpGet->SetOnError([this](THTTPGet*, bool) { HttpFailed(); });
    // Runs on the worker thread: only the two counters are written.
    FHttpGet->Info().OnProgress = [this](THTTPGet*, int64_t totalSize, int64_t readed, bool&) {
        // The maximum keeps the size passed to PrepareReply when the client reports less: with
        // 5000 expected, a report of 0 leaves 5000.
        FTotalSize = std::max<int64_t>(FTotalSize, totalSize);
        FReadedSize = readed;
    };
}

// The callbacks capture this window, so the transfer is aborted while the members they write to
// still exist.
TFrmHttpGet::~TFrmHttpGet()
{
    FHttpGet->Abort();
}

// The form lives on the stack and Start blocks until the request ends, while the shared `webMsg`
// outlives the form and carries the result to the caller.
void TFrmHttpGet::HttpSend(const QString& title, const QString& url, const QString& jsonBody,
    const QList<TNameValue>& pairs, const QList<TFilePair>& files, int64_t totalSize, bool waitFirst,
    IWebMsgPtr& webMsg, const THttpGetLimits* limits)
{
    TFrmHttpGet form(QApplication::activeWindow());
    form.SetTitle(title);
    form.ApplyLimits(limits);
    form.Start(url, jsonBody, pairs, files, totalSize, waitFirst, webMsg);
}

void TFrmHttpGet::HttpPostForm(const QString& title, const QString& url, const QByteArray& formBody,
    const QList<QByteArray>& headers, bool waitFirst, IWebMsgPtr& webMsg, const THttpGetLimits* limits)
{
    TFrmHttpGet form(QApplication::activeWindow());
    form.SetTitle(title);
    form.ApplyLimits(limits);
    form.StartPostForm(url, formBody, headers, waitFirst, webMsg);
}

void TFrmHttpGet::ApplyLimits(const THttpGetLimits* limits)
{
    if (!limits)
        return;
    FHttpGet->Limits() = *limits;
    // The assignment above replaced all limits, including the total timeout set in the
    // constructor, so the progress timeout is put in its place again.
    FHttpGet->Limits().Options.TotalTimeoutMs = limits->ProgressTimeoutMs;
}

QString TFrmHttpGet::Title() const
{
    return lblMsg->text();
}

void TFrmHttpGet::SetTitle(const QString& title)
{
    lblMsg->setText(title);
}

void TFrmHttpGet::Start(const QString& url, const QString& jsonBody, const QList<TNameValue>& pairs,
    const QList<TFilePair>& files, int64_t totalSize, bool waitFirst, IWebMsgPtr& webMsg)
{
    PrepareReply(totalSize, webMsg);
    THTTPGetInfo& info = FHttpGet->Info();
    // The body decides the mode: a non-empty one is sent as JSON, an empty one switches to binary
    // data.
    info.JsonMode = !jsonBody.isEmpty();
    info.BinaryData = jsonBody.isEmpty();
    info.URL = url;
    info.PostQuery = jsonBody.toUtf8();
    info.Headers.clear();
    if (pairs.isEmpty() && files.isEmpty())
        FHttpGet->GetString();
    else
        FHttpGet->SendFile(pairs, files);
    WaitForReply(waitFirst);
}

void TFrmHttpGet::StartPostForm(const QString& url, const QByteArray& formBody, const QList<QByteArray>& headers,
    bool waitFirst, IWebMsgPtr& webMsg)
{
    PrepareReply(0, webMsg);
    THTTPGetInfo& info = FHttpGet->Info();
    info.JsonMode = false;
    info.BinaryData = false;
    info.URL = url;
    info.PostQuery = formBody;
    info.RequestMethod = QStringLiteral("POST");
    info.Headers = headers;
    FHttpGet->GetString();
    // Start does not set the method, so a POST left here would carry over to a later request of
    // the same client.
    info.RequestMethod.clear();
    WaitForReply(waitFirst);
}

void TFrmHttpGet::PrepareReply(int64_t totalSize, IWebMsgPtr& webMsg)
{
    FFinished = false;
    FTotalSize = totalSize;
    FReadedSize = 0;
    Bar->setValue(0);
    // A second request reuses the message object, so the pointer a caller got from the first one
    // sees its result reset as well.
    if (FWebMsg) {
        FWebMsg->SetResult({});
        FWebMsg->SetFailed(false);
        FWebMsg->SetCanceled(false);
        FWebMsg->SetJson({});
        FWebMsg->SetError(0);
    } else {
        FWebMsg = std::make_shared<TWebReturnMsg>();
    }
    webMsg = FWebMsg;
}

// Waits in two stages: first without a window, for at most `WaitFirstMs`, then in the modal dialog
// if the reply is still due. A quick reply therefore never shows the window.
void TFrmHttpGet::WaitForReply(bool waitFirst)
{
    if (waitFirst) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QElapsedTimer timer;
        timer.start();
        while (!FFinished && timer.elapsed() < WaitFirstMs) {
            // The client's events reach this window on the main thread, so without this call
            // `FFinished` could not change during the wait. User input is processed too, so
            // callers have to block their own repeat actions.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!FFinished)
                QThread::msleep(1);
        }
        QGuiApplication::restoreOverrideCursor();
    }
    if (!FFinished && !isVisible())
        exec();
}

void TFrmHttpGet::HttpDone(const QByteArray& result)
{
    // The result is stored before the finish is signalled, because ending the wait lets the caller
    // read it.
    FWebMsg->SetResult(result);
    WMHttpFinished();
}

void TFrmHttpGet::HttpFailed()
{
    FWebMsg->SetResult({});
    FWebMsg->SetFailed(true);
    FWebMsg->SetError(-1);
    WMHttpFinished();
}

void TFrmHttpGet::WMHttpFinished()
{
    FFinished = true;
    tmr1->stop();
    // During the first stage there is no dialog to close; the flag alone ends the loop.
    if (isVisible())
        QDialog::accept();
}

void TFrmHttpGet::btnCancelClick()
{
    // The client is stopped first, so that no late callback overwrites the cancelled state set
    // below.
    DoFinish();
    FWebMsg->SetResult({});
    FWebMsg->SetCanceled(true);
    // The base method is named explicitly: the override of reject calls this method, and a plain
    // call would recurse without end.
    QDialog::reject();
}

// Escape and closing the window arrive here, so they abort the transfer just as the button does.
void TFrmHttpGet::reject()
{
    btnCancelClick();
}

void TFrmHttpGet::DoFinish()
{
    // After a finished request there is nothing to abort, so repeated calls only stop the timer.
    if (!FFinished) {
        FHttpGet->Abort();
        FHttpGet->WaitTerminated();
        FFinished = true;
    }
    tmr1->stop();
}

void TFrmHttpGet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The timer runs only for a visible window with a request still open; the first stage of the
    // wait has no bar to move.
    if (!FFinished)
        tmr1->start();
}

void TFrmHttpGet::tmr1Timer()
{
    if (FFinished) {
        tmr1->stop();
        if (isVisible())
            QDialog::accept();
        return;
    }
    const int64_t total = FTotalSize;
    const int64_t readed = FReadedSize;
    if (total <= 0) {
        // With an unknown total the bar only shows activity: it steps 0, 25, 50, 75, 100, and the
        // next value, 125, passes the maximum and returns it to 0.
        const int next = Bar->value() + Bar->maximum() / 4;
        Bar->setValue(next > Bar->maximum() ? Bar->minimum() : next);
        return;
    }
    if (readed > 0) {
        const int percent
            = static_cast<int>(std::lround(static_cast<double>(readed) * 100.0 / static_cast<double>(total)));
        // 1500 of 4000 bytes give 37.5, rounded to 38. The percentage is capped at 99, so even
        // 6000 of an expected 4000 does not show as complete, and the outer maximum keeps the bar
        // from moving back.
        Bar->setValue(std::max(Bar->value(), std::min(percent, Bar->maximum() - 1)));
    }
}
