// THTTPGet's transfers: a std::thread per transfer over the shared libcurl request, a counting
// semaphore as the gate of six downloads, and end events posted to the main thread behind a
// check that the transfer is still the component's own, so an aborted one never calls back.
#include "uHTTPGet.h"

#include "uRegistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

namespace {

constexpr int GateSize = 6;

std::counting_semaphore<GateSize> gTransferGate(GateSize);
std::atomic<int> gActiveTransfers {0};
std::atomic<bool> gQuitFlag {false};

std::mutex gLiveMutex;
std::condition_variable gLiveChanged;
int gLiveThreads = 0;

std::mutex gDefaultsMutex;
THttpGetLimits& defaultLimits()
{
    static THttpGetLimits limits = [] {
        THttpGetLimits initial;
        initial.Options.ReadTimeoutMs = 60000;
        return initial;
    }();
    return limits;
}

bool isTrueText(const QString& text)
{
    return text.trimmed() == QLatin1String("1")
        || text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString HttpGetAddress(const THTTPGetInfo& info, bool allowHttp)
{
    QString url = info.URL.trimmed();
    // An explicit scheme other than http and https is refused, never guessed around.
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (otherScheme.match(url).hasMatch() && !url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {};
    const bool secure = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const bool plain = url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    if (plain)
        url = url.mid(7);
    if (!secure)
        url = (info.SSLMode ? QStringLiteral("https://") : QStringLiteral("http://")) + url;
    return platform::CheckedHttpUrl(url, allowHttp);
}

namespace {

platform::THttpOptions optionsFor(const THTTPGetInfo& info, const THttpGetLimits& limits)
{
    platform::THttpOptions options = limits.Options;
    if (info.Agent.isEmpty())
        return options;
    options.UserAgent = info.Agent.toUtf8();
    const THTTPProxyInfo& proxy = info.ProxyInfo;
    if (proxy.HasProxy && proxy.ProxyType == 2 && !proxy.ProxyHostName.isEmpty() && proxy.ProxyHostPort > 0) {
        options.ProxyType = 1;
        options.Proxy.HasProxy = true;
        options.Proxy.Host = proxy.ProxyHostName;
        options.Proxy.Port = proxy.ProxyHostPort;
        options.Proxy.User = proxy.ProxyUserName;
        options.Proxy.Pass = proxy.ProxyUserPass;
    }
    return options;
}

// The lower-case name of a "Name: value" line; empty for a line without one, or with a line
// break (which would smuggle in a header of its own).
QByteArray headerName(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line.contains('\r') || line.contains('\n'))
        return {};
    return line.left(colon).trimmed().toLower();
}

platform::THttpRequest downloadRequest(const THTTPGetInfo& info, const QString& url)
{
    platform::THttpRequest request;
    request.Url = url;
    request.Method = info.RequestMethod.toUtf8();
    request.Body = info.PostQuery;
    request.UserName = info.UserName;
    request.Password = info.Password;
    request.Referer = info.Referer.toUtf8();
    if (!info.AcceptTypes.isEmpty())
        request.Headers.append("Accept: " + info.AcceptTypes.toUtf8());
    if (!info.UseCache) {
        request.Headers.append("Cache-Control: no-cache");
        request.Headers.append("Pragma: no-cache");
    }
    if (!info.PostQuery.isEmpty()) {
        request.Headers.append(info.JsonMode ? QByteArray("Content-Type: application/json")
                                             : QByteArray("Content-Type: application/x-www-form-urlencoded"));
        if (!info.Authorization.isEmpty())
            request.Headers.append(info.Authorization.toUtf8());
    }
    for (const QByteArray& line : info.Headers) {
        const QByteArray name = headerName(line);
        if (name.isEmpty())
            continue;
        request.Headers.removeIf([&](const QByteArray& own) { return headerName(own) == name; });
        request.Headers.append(line);
    }
    return request;
}

bool isSuccess(const platform::THttpOutcome& outcome)
{
    return outcome.Ok() && outcome.Status >= 200 && outcome.Status < 300;
}

void logFailure(const platform::THttpOutcome& outcome, const QString& url)
{
    if (outcome.Aborted)
        return;
    if (outcome.Status != 0 && outcome.Status != 200)
        qDebug().noquote() << QStringLiteral("! HttpQueryInfo Status Code: %1").arg(outcome.Status) << url;
    else
        qDebug().noquote()
            << QStringLiteral("! HttpSendRequest Failure: %1 %2").arg(outcome.CurlCode).arg(outcome.Error)
            << url;
}

} // namespace

struct THTTPGet::Job : std::enable_shared_from_this<THTTPGet::Job> {
    Kind kind = Kind::String;
    THTTPGetInfo info;
    THttpGetLimits limits;
    QList<TNameValue> pairs;
    QList<TFilePair> files;

    std::atomic<bool> cancel {false}; // Abort: the transfer stops, no event follows
    std::atomic<bool> halt {false}; // stops the transfer: set by Abort and by a progress callback
    std::atomic<bool> ended {false};
    std::atomic<bool> progressPending {false};
    std::atomic<int64_t> total {-1};
    std::atomic<int64_t> readed {0};

    // Guards `owner`: Abort clears it, and the worker reads it only under the lock, so nothing
    // is posted to or called on a component after its Abort returned.
    std::mutex mutex;
    THTTPGet* owner = nullptr;

    bool ok = false;
    QByteArray body;

    void Progress(int64_t totalSize, int64_t readedSize);
    bool Download();
    bool Upload();
};

void THTTPGet::Job::Progress(int64_t totalSize, int64_t readedSize)
{
    total = totalSize;
    readed = readedSize;
    if (!info.OnProgress)
        return;
    std::lock_guard lock(mutex);
    if (!owner || cancel)
        return;
    if (info.CallBackDirect) {
        bool needCancel = false;
        info.OnProgress(owner, totalSize, readedSize, needCancel);
        if (needCancel)
            halt = true;
        return;
    }
    if (progressPending.exchange(true))
        return;
    THTTPGet* target = owner;
    QMetaObject::invokeMethod(
        target, [target, self = shared_from_this()] { target->DeliverProgress(self); }, Qt::QueuedConnection);
}

bool THTTPGet::Job::Download()
{
    const QString url = HttpGetAddress(info, limits.Options.AllowHttp);
    if (url.isEmpty()) {
        qDebug().noquote() << QStringLiteral("! refused address:") << info.URL;
        return false;
    }
    const bool toFile = kind == Kind::File;
    const int64_t cap = toFile ? limits.MaxFileBytes : limits.MaxStringBytes;
    QSaveFile file(info.FileName);
    if (toFile && (info.FileName.isEmpty() || !file.open(QIODevice::WriteOnly)))
        return false;
    bool tooLarge = false;
    bool writeFailed = false;
    int64_t announced = -1;
    int64_t received = 0;
    platform::THttpHandlers handlers;
    handlers.OnStart = [&](long, int64_t length) {
        announced = length;
        if (cap > 0 && length > cap) {
            tooLarge = true;
            throw std::runtime_error("too large");
        }
        Progress(announced, 0);
    };
    handlers.OnData = [&](const char* data, size_t count) {
        if (halt)
            return false;
        if (cap > 0 && received + static_cast<int64_t>(count) > cap) {
            tooLarge = true;
            return false;
        }
        if (toFile) {
            if (file.write(data, static_cast<qint64>(count)) != static_cast<qint64>(count)) {
                writeFailed = true;
                return false;
            }
        } else {
            body.append(data, static_cast<qsizetype>(count));
        }
        received += static_cast<int64_t>(count);
        Progress(announced, received);
        return !halt;
    };
    const platform::THttpOutcome outcome
        = platform::RunHttpTransfer(downloadRequest(info, url), optionsFor(info, limits), handlers, &halt);
    bool success = isSuccess(outcome) && !tooLarge && !writeFailed;
    // A file is whole when its bytes come to the length the server announced. Without one
    // (a chunked reply, or one that ends with its connection) nothing tells a whole file from
    // one cut short, so only an empty one is taken.
    const bool lengthUnknown = toFile && success && announced < 0 && received > 0;
    if (lengthUnknown) {
        success = false;
        qDebug().noquote() << QStringLiteral(
            "! HttpQueryInfo Content-Length: none, %1 bytes received cannot be checked whole")
                                  .arg(received)
                           << url;
    }
    if (toFile)
        success = success && file.commit();
    if (!success) {
        body.clear();
        if (!lengthUnknown)
            logFailure(outcome, url);
    }
    return success;
}

bool THTTPGet::Job::Upload()
{
    const QString url = HttpGetAddress(info, limits.Options.AllowHttp);
    if (url.isEmpty())
        return false;
    // The text's encoding is UTF-8, as the fields announce.
    const QByteArray type = "application/octet-stream; charset=UTF8";
    platform::THttpRequest request;
    request.Url = url;
    request.Method = "POST";
    for (const TNameValue& pair : pairs)
        request.Form.append({pair.first.toUtf8(), {}, type, pair.second.toUtf8()});
    for (const TFilePair& file : files)
        request.Form.append({file.FName.toUtf8(), file.FFileName.toUtf8(), type, file.FData});
    platform::THttpHandlers handlers;
    handlers.OnSent = [&](int64_t sent, int64_t size) {
        Progress(size, sent);
        return !halt;
    };
    handlers.OnData = [&](const char* data, size_t count) {
        if (limits.MaxStringBytes > 0 && body.size() + static_cast<int64_t>(count) > limits.MaxStringBytes)
            return false;
        body.append(data, static_cast<qsizetype>(count));
        return !halt;
    };
    const platform::THttpOutcome outcome
        = platform::RunHttpTransfer(request, limits.Options, handlers, &halt);
    if (!isSuccess(outcome)) {
        body.clear();
        logFailure(outcome, url);
        return false;
    }
    return true;
}

TFilePair TFilePair::Create(const QString& name, const QByteArray& data, const QString& fileName)
{
    return {name, fileName.isEmpty() ? name : fileName, data};
}

THTTPProxyInfo& GlobalHttpProxy()
{
    static THTTPProxyInfo proxy;
    return proxy;
}

THttpGetLimits ReadHttpGetLimits(const platform::Registry& registry)
{
    const QString key = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\Http");
    THttpGetLimits limits = DefaultHttpGetLimits();
    platform::THttpOptions& options = limits.Options;
    options.AllowHttp = isTrueText(registry.readString(key, QStringLiteral("AllowHttp")).value_or(QString()));
    options.CaBundle = registry.readString(key, QStringLiteral("CaBundle")).value_or(options.CaBundle);
    registry.readNumber(key, QStringLiteral("ConnectTimeoutMs"), options.ConnectTimeoutMs, 100, 600000);
    registry.readNumber(key, QStringLiteral("StallTimeoutMs"), options.ReadTimeoutMs, 100, 3600000);
    registry.readNumber(
        key, QStringLiteral("MaxStringBytes"), limits.MaxStringBytes, int64_t(1), int64_t(1) << 32);
    registry.readNumber(
        key, QStringLiteral("MaxFileBytes"), limits.MaxFileBytes, int64_t(1), int64_t(1) << 40);
    registry.readNumber(key, QStringLiteral("ProgressTimeoutMs"), limits.ProgressTimeoutMs, 100, 3600000);
    return limits;
}

void SetDefaultHttpGetLimits(const THttpGetLimits& limits)
{
    std::lock_guard lock(gDefaultsMutex);
    defaultLimits() = limits;
}

THttpGetLimits DefaultHttpGetLimits()
{
    std::lock_guard lock(gDefaultsMutex);
    return defaultLimits();
}

THTTPGet::THTTPGet(QObject* aOwner)
    : QObject(aOwner)
    , FLimits(DefaultHttpGetLimits())
{
}

THTTPGet::~THTTPGet()
{
    Abort();
}

void THTTPGet::GetString()
{
    Start(Kind::String);
}

void THTTPGet::GetFile()
{
    Start(Kind::File);
}

void THTTPGet::SendFile(const QList<TNameValue>& pairs, const QList<TFilePair>& files)
{
    Start(Kind::Upload, pairs, files);
}

void THTTPGet::Start(Kind kind, const QList<TNameValue>& pairs, const QList<TFilePair>& files)
{
    if (FThread)
        return;
    auto job = std::make_shared<Job>();
    job->kind = kind;
    job->info = FGetInfo;
    job->limits = FLimits;
    job->pairs = pairs;
    job->files = files;
    job->owner = this;
    FThread = job;
    {
        std::lock_guard lock(gLiveMutex);
        ++gLiveThreads;
    }
    std::thread(&THTTPGet::Run, job).detach();
    if (FWaitThread)
        WaitFor();
}

void THTTPGet::Run(std::shared_ptr<Job> job)
{
    bool gated = false;
    if (job->kind != Kind::Upload) {
        while (!job->cancel && !gQuitFlag) {
            if (gTransferGate.try_acquire_for(std::chrono::milliseconds(20))) {
                gated = true;
                break;
            }
        }
    }
    const bool counted = gated || job->kind == Kind::Upload;
    if (counted) {
        ++gActiveTransfers;
        if (!gQuitFlag && !job->cancel)
            job->ok = job->kind == Kind::Upload ? job->Upload() : job->Download();
        --gActiveTransfers;
    }
    if (gated)
        gTransferGate.release();
    {
        std::lock_guard lock(job->mutex);
        if (job->owner && !job->cancel) {
            THTTPGet* target = job->owner;
            QMetaObject::invokeMethod(
                target, [target, job] { target->Finish(job); }, Qt::QueuedConnection);
        }
    }
    job->ended = true;
    std::lock_guard lock(gLiveMutex);
    --gLiveThreads;
    gLiveChanged.notify_all();
}

void THTTPGet::DeliverProgress(const std::shared_ptr<Job>& job)
{
    if (!job || FThread != job)
        return;
    job->progressPending = false;
    bool needCancel = false;
    if (job->info.OnProgress)
        job->info.OnProgress(this, job->total, job->readed, needCancel);
    if (needCancel)
        job->halt = true;
}

void THTTPGet::Finish(const std::shared_ptr<Job>& job)
{
    if (FThread != job)
        return;
    FThread.reset();
    FResult = job->ok;
    QPointer<THTTPGet> self(this);
    if (!job->ok) {
        if (FError)
            FError(this, false);
    } else if (job->kind == Kind::File) {
        if (FDoneFile)
            FDoneFile(this, job->info.FileName, job->readed);
    } else if (FDoneString) {
        FDoneString(this, job->body);
    }
    if (self && FAutoFreeAfterDown)
        deleteLater();
}

void THTTPGet::WaitFor()
{
    const std::shared_ptr<Job> job = FThread;
    while (FWaitThread && job && FThread == job) {
        if (gQuitFlag || QCoreApplication::closingDown()) {
            // The program quits: stop waiting, end the transfer and say so.
            Abort();
            FResult = false;
            if (FError)
                FError(this, true);
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
}

void THTTPGet::Abort()
{
    FWaitThread = false;
    if (!FThread)
        return;
    {
        std::lock_guard lock(FThread->mutex);
        FThread->cancel = true;
        FThread->halt = true;
        FThread->owner = nullptr;
    }
    FAborted = std::move(FThread);
    FThread.reset();
}

void THTTPGet::WaitTerminated()
{
    const std::shared_ptr<Job> job = FThread ? FThread : FAborted;
    if (!job)
        return;
    while (!job->ended) {
        if (gQuitFlag || QCoreApplication::closingDown())
            Abort();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (FThread == job)
        FThread.reset();
    if (FAborted == job)
        FAborted.reset();
}

bool THTTPGet::HasThread()
{
    return gActiveTransfers > 0;
}

int THTTPGet::ActiveCount()
{
    return gActiveTransfers;
}

void THTTPGet::QuitThreads(bool quit)
{
    gQuitFlag = quit;
}

bool THTTPGet::Quitting()
{
    return gQuitFlag;
}

bool THTTPGet::WaitAllEnded(int timeoutMs)
{
    std::unique_lock lock(gLiveMutex);
    return gLiveChanged.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [] { return gLiveThreads == 0; });
}
