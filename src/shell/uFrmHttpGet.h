// TFrmHttpGet: one request made as a blocking call, with a small borderless progress window
// and a Cancel button, shown at once or only when the request takes 3 seconds or more. The
// reply comes back as an IWebMsg.
#pragma once

#include "uHTTPGet.h"

#include <QDialog>
#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The reply of one request made through the progress window.
class IWebMsg {
public:
    virtual ~IWebMsg() = default;
    virtual QString GetStatus() const = 0; // nothing sets it: empty
    virtual int GetError() const = 0; // 0, or -1 after a failure
    virtual void SetError(int value) = 0;
    virtual bool GetFailed() const = 0;
    virtual void SetFailed(bool value) = 0;
    virtual bool GetCanceled() const = 0;
    virtual void SetCanceled(bool value) = 0;
    virtual QByteArray GetResult() const = 0; // the reply body's bytes
    virtual void SetResult(const QByteArray& value) = 0;
    virtual QString GetJson() const = 0; // a text slot for callers
    virtual void SetJson(const QString& value) = 0;
};
using IWebMsgPtr = std::shared_ptr<IWebMsg>;

class TWebReturnMsg final : public IWebMsg {
public:
    QString GetStatus() const override { return Fstatus; }
    int GetError() const override { return Ferror; }
    void SetError(int value) override { Ferror = value; }
    bool GetFailed() const override { return FFailed; }
    void SetFailed(bool value) override { FFailed = value; }
    bool GetCanceled() const override { return FCanceled; }
    void SetCanceled(bool value) override { FCanceled = value; }
    QByteArray GetResult() const override { return FResult; }
    void SetResult(const QByteArray& value) override { FResult = value; }
    QString GetJson() const override { return FJson; }
    void SetJson(const QString& value) override { FJson = value; }

private:
    int Ferror = 0;
    QString Fstatus;
    QByteArray FResult;
    QString FJson;
    bool FFailed = false;
    bool FCanceled = false;
};

class TFrmHttpGet : public QDialog {
    Q_OBJECT
public:
    // How long a wait-first request may take before the window shows.
    static constexpr int WaitFirstMs = 3000;

    explicit TFrmHttpGet(QWidget* parent = nullptr);
    ~TFrmHttpGet() override;

    // Makes one request and returns when it ended, failed or was cancelled; `webMsg` holds
    // the reply in every case. A JSON body posts it; name/value pairs or files make an upload
    // instead; otherwise a GET. `totalSize` is the expected size (0: unknown). `limits`, when
    // given, replaces the client's time-outs and caps.
    static void HttpSend(const QString& title, const QString& url, const QString& jsonBody,
        const QList<TNameValue>& pairs, const QList<TFilePair>& files, int64_t totalSize, bool waitFirst,
        IWebMsgPtr& webMsg, const THttpGetLimits* limits = nullptr);

    // Posts `formBody` as it is, form-encoded, with the extra header lines (a line replaces the
    // client's own of that name); otherwise as HttpSend.
    static void HttpPostForm(const QString& title, const QString& url, const QByteArray& formBody,
        const QList<QByteArray>& headers, bool waitFirst, IWebMsgPtr& webMsg,
        const THttpGetLimits* limits = nullptr);

    void Start(const QString& url, const QString& jsonBody, const QList<TNameValue>& pairs,
        const QList<TFilePair>& files, int64_t totalSize, bool waitFirst, IWebMsgPtr& webMsg);
    void StartPostForm(const QString& url, const QByteArray& formBody, const QList<QByteArray>& headers,
        bool waitFirst, IWebMsgPtr& webMsg);

    QString Title() const;
    void SetTitle(const QString& title);
    bool Finished() const { return FFinished; }
    THTTPGet& HttpGet() { return *FHttpGet; }

    QLabel* lblMsg;
    QProgressBar* Bar;
    QPushButton* btnCancel;
    QTimer* tmr1;

    void reject() override; // Esc: as Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyLimits(const THttpGetLimits* limits);
    void PrepareReply(int64_t totalSize, IWebMsgPtr& webMsg);
    void WaitForReply(bool waitFirst);
    void HttpDone(const QByteArray& result);
    void HttpFailed();
    void WMHttpFinished();
    void btnCancelClick();
    void DoFinish();
    void tmr1Timer();

    THTTPGet* FHttpGet;
    IWebMsgPtr FWebMsg;
    bool FFinished = true;
    std::atomic<int64_t> FTotalSize {0};
    std::atomic<int64_t> FReadedSize {0};
};
