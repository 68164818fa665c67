// THTTPGet: one HTTP transfer at a time on a worker thread of its own (a download into memory
// or a file, or a multipart upload), reported through events on the main thread. At most six
// downloads run at once across the process; a quit flag stops waiting ones.
#pragma once

#include "uHttpTransfer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {
class Registry;
}

class THTTPGet;

// Progress: announced total (-1 unknown), bytes so far; setting needCancel stops the transfer.
using TOnProgressEvent
    = std::function<void(THTTPGet* sender, int64_t totalSize, int64_t readed, bool& needCancel)>;
using TOnDoneFileEvent = std::function<void(THTTPGet* sender, const QString& fileName, int64_t fileSize)>;
using TOnDoneStringEvent = std::function<void(THTTPGet* sender, const QByteArray& result)>;
// abortFlg: false for a failed transfer, true when waiting ended because the program quits.
using TOnErrorEvent = std::function<void(THTTPGet* sender, bool abortFlg)>;

struct THTTPProxyInfo {
    bool HasProxy = false;
    int ProxyType = 0; // 2: use the given proxy
    QString ProxyHostName;
    int ProxyHostPort = 0;
    QString ProxyUserName;
    QString ProxyUserPass;
};

// The module's proxy settings, copied into every request of the progress window.
THTTPProxyInfo& GlobalHttpProxy();

// The description of one request; each transfer works on its own copy.
struct THTTPGetInfo {
    QString AcceptTypes = QStringLiteral("*/*");
    QString Agent; // empty: the default client name, and ProxyInfo is ignored
    QString URL; // with or without "http://" or "https://"
    QString FileName; // target of GetFile
    QString UserName, Password;
    QByteArray PostQuery; // a non-empty body makes the default method POST
    QString Referer;
    TOnProgressEvent OnProgress;
    unsigned TimeOut = 6000; // kept for callers; the transfers use the settings' time-outs
    bool BinaryData = false;
    bool UseCache = false; // false: "no-cache" is asked of every cache on the way
    bool CallBackDirect = false; // true: progress on the worker thread; false: on the main thread
    bool JsonMode = false; // body content type: JSON, else form-encoded
    bool SSLMode = false; // TLS; also switched on by an "https://" URL
    THTTPProxyInfo ProxyInfo;
    QString RequestMethod; // empty: POST with a body, GET without
    QString Authorization; // an extra header line sent with requests that carry a body
    // Further "Name: value" lines sent with every request of a download or a post; a line
    // replaces the client's own line of the same name (Accept, Content-Type, User-Agent...).
    QList<QByteArray> Headers;
};

// One file of an upload.
struct TFilePair {
    QString FName; // form field name
    QString FFileName; // file name announced in the form
    QByteArray FData;
    // An empty file name is replaced by the field name.
    static TFilePair Create(const QString& name, const QByteArray& data, const QString& fileName);
};

using TNameValue = std::pair<QString, QString>;

// Connection rules and caps of the client, from the settings store (system scope).
struct THttpGetLimits {
    platform::THttpOptions Options;
    int64_t MaxStringBytes = int64_t(256) << 20;
    int64_t MaxFileBytes = int64_t(4) << 30;
    int ProgressTimeoutMs = 60000; // whole request made through the progress window
};

// Values under "\SOFTWARE\Keltostar\Tenvora\Http": "AllowHttp", "CaBundle",
// "ConnectTimeoutMs" (20000), "StallTimeoutMs" (60000: a download with no byte for this long
// ends), "MaxStringBytes" (256 MiB), "MaxFileBytes" (4 GiB), "ProgressTimeoutMs" (60000).
// A bad value keeps the default.
THttpGetLimits ReadHttpGetLimits(const platform::Registry& registry);
// The limits new clients start from; set once by the program, or by tests.
void SetDefaultHttpGetLimits(const THttpGetLimits& limits);
THttpGetLimits DefaultHttpGetLimits();

// The address a transfer of `info` goes to: a missing scheme is http (https with SSLMode,
// which also turns http into https), so a bare host takes port 80. Empty when refused: not
// http/https, no host, or plain http without `allowHttp`.
QString HttpGetAddress(const THTTPGetInfo& info, bool allowHttp);

class THTTPGet : public QObject {
    Q_OBJECT
public:
    explicit THTTPGet(QObject* aOwner = nullptr);
    // Aborts a running transfer first: no event follows.
    ~THTTPGet() override;

    // The request properties (AcceptTypes, Agent, URL, FileName...).
    THTTPGetInfo& Info() { return FGetInfo; }
    // Time-outs and caps of this client's transfers (a copy of the defaults).
    THttpGetLimits& Limits() { return FLimits; }

    bool WaitThread() const { return FWaitThread; }
    void SetWaitThread(bool wait) { FWaitThread = wait; }
    void SetOnDoneFile(TOnDoneFileEvent event) { FDoneFile = std::move(event); }
    void SetOnDoneString(TOnDoneStringEvent event) { FDoneString = std::move(event); }
    void SetOnError(TOnErrorEvent event) { FError = std::move(event); }
    // Frees the component (deleteLater) after the end event.
    void SetAutoFreeAfterDown(bool autoFree) { FAutoFreeAfterDown = autoFree; }
    // Success of the last transfer.
    bool Result() const { return FResult; }
    // A transfer of this component runs or its end event is still to come.
    bool Running() const { return FThread != nullptr; }

    // Start a transfer unless one runs (then they do nothing). Success: a 2xx answer whose
    // whole body arrived; for GetFile, as many bytes as the answer announced, so a file answered
    // without a length (chunked, or ended by closing the connection) fails unless it is empty.
    // GetFile writes a temporary file beside FileName and renames it only then, so a failed
    // download never leaves a partial file. With WaitThread the call pumps
    // events until the transfer ends, or until the program quits (QuitThreads(true) or the
    // application closing down): the transfer is then aborted and OnError(true) fires.
    void GetString();
    void GetFile();
    void SendFile(const QList<TNameValue>& pairs, const QList<TFilePair>& files);

    // Clears WaitThread; a running transfer is cancelled and no event of it follows.
    void Abort();
    // Pumps events until the running transfer's thread has ended, then forgets it.
    void WaitTerminated();

    // Some transfer of any component is counted active.
    static bool HasThread();
    static int ActiveCount();
    // While set, downloads waiting at the gate give up and new ones end without a request.
    static void QuitThreads(bool quit);
    static bool Quitting();
    // Waits (without pumping events) until every transfer thread has ended; false on time-out.
    static bool WaitAllEnded(int timeoutMs);

    struct Job;

private:
    enum class Kind { String, File, Upload };
    static void Run(std::shared_ptr<Job> job);
    void Start(Kind kind, const QList<TNameValue>& pairs = {}, const QList<TFilePair>& files = {});
    void WaitFor();
    void Finish(const std::shared_ptr<Job>& job);
    void DeliverProgress(const std::shared_ptr<Job>& job);

    THTTPGetInfo FGetInfo;
    THttpGetLimits FLimits;
    std::shared_ptr<Job> FThread;
    std::shared_ptr<Job> FAborted; // the last aborted transfer, until WaitTerminated
    TOnErrorEvent FError;
    TOnDoneFileEvent FDoneFile;
    TOnDoneStringEvent FDoneString;
    bool FWaitThread = false;
    bool FResult = false;
    bool FAutoFreeAfterDown = false;
};
