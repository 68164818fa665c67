// The single libcurl request of both programs on curl's multi interface: the loop polls every
// few milliseconds, so an abort, the deadline and a stalled server are noticed at once.
#include "uHttpTransfer.h"

#include <QFile>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

namespace platform {

namespace {

using TransferClock = std::chrono::steady_clock;

struct TransferContext {
    const THttpHandlers* handlers = nullptr;
    CURL* handle = nullptr;
    THttpOutcome* outcome = nullptr;
    bool started = false;
    TransferClock::time_point lastActivity;
};

size_t receiveBody(char* data, size_t, size_t count, void* user)
{
    auto& context = *static_cast<TransferContext*>(user);
    if (!context.started) {
        context.started = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(context.handle, CURLINFO_RESPONSE_CODE, &context.outcome->Status);
        curl_easy_getinfo(context.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        context.outcome->Announced = announced;
        if (context.handlers->OnStart) {
            try {
                context.handlers->OnStart(context.outcome->Status, announced);
            } catch (...) {
                context.outcome->Stopped = true;
                return 0;
            }
        }
    }
    context.lastActivity = TransferClock::now();
    if (count == 0)
        return 0;
    if (context.handlers->OnData && !context.handlers->OnData(data, count)) {
        // A fast server can deliver a whole file within one step: stop here, not only between steps.
        context.outcome->Stopped = true;
        return 0;
    }
    context.outcome->Received += static_cast<int64_t>(count);
    return count;
}

size_t discardHttpBody(char*, size_t, size_t count, void*)
{
    return count;
}

struct CurlCleanup {
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ~CurlCleanup()
    {
        if (multi && handle)
            curl_multi_remove_handle(multi, handle);
        if (handle)
            curl_easy_cleanup(handle);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
        curl_mime_free(mime);
    }
};

void setProxy(CURL* handle, const THttpOptions& options)
{
    if (options.ProxyType == 0) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        return;
    }
    if (!options.Proxy.HasProxy || options.Proxy.Host.isEmpty())
        return;
    const QByteArray proxy
        = QStringLiteral("http://%1:%2").arg(options.Proxy.Host).arg(options.Proxy.Port).toUtf8();
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.constData());
    if (!options.Proxy.User.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, options.Proxy.User.toUtf8().constData());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, options.Proxy.Pass.toUtf8().constData());
    }
}

void setConnectionRules(CURL* handle, const QString& url, const THttpOptions& options)
{
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, options.UserAgent.constData());
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(options.MaxRedirects));
    // An https address never follows a redirect to plain http.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, options.AllowHttp ? "http,https" : "https");
    curl_easy_setopt(
        handle, CURLOPT_REDIR_PROTOCOLS_STR, secure || !options.AllowHttp ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaBundle.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(options.CaBundle).constData());
    setProxy(handle, options);
}

// The request line, headers and body; curl copies every string it is given here except
// the body, which `request` keeps alive for the whole transfer.
void setRequest(CURL* handle, const THttpRequest& request, CurlCleanup& owned)
{
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.FollowRedirects ? 1L : 0L);
    for (const QByteArray& line : request.Headers)
        owned.headers = curl_slist_append(owned.headers, line.constData());
    if (owned.headers)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, owned.headers);
    if (!request.UserName.isEmpty() || !request.Password.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, request.UserName.toUtf8().constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, request.Password.toUtf8().constData());
    }
    if (!request.Referer.isEmpty())
        curl_easy_setopt(handle, CURLOPT_REFERER, request.Referer.constData());
    if (request.RangeFrom > 0) {
        const QByteArray range = QByteArray::number(static_cast<qint64>(request.RangeFrom)) + '-';
        curl_easy_setopt(handle, CURLOPT_RANGE, range.constData());
    }
    if (request.HeadOnly) {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (!request.Form.isEmpty()) {
        owned.mime = curl_mime_init(handle);
        for (const THttpFormPart& part : request.Form) {
            curl_mimepart* field = curl_mime_addpart(owned.mime);
            curl_mime_name(field, part.Name.constData());
            curl_mime_data(field, part.Data.constData(), static_cast<size_t>(part.Data.size()));
            if (!part.FileName.isEmpty())
                curl_mime_filename(field, part.FileName.constData());
            if (!part.ContentType.isEmpty())
                curl_mime_type(field, part.ContentType.constData());
        }
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, owned.mime);
    } else if (!request.Body.isEmpty() || request.Method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.Body.constData());
    }
    const bool standard = request.Method.isEmpty() || request.Method == "GET"
        || (request.Method == "POST" && (!request.Body.isEmpty() || !request.Form.isEmpty()))
        || (request.Method == "HEAD" && request.HeadOnly);
    if (!standard)
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.Method.constData());
}

// Drives the transfer until curl is done or a flag, a time-out or the deadline cuts it short.
void pollTransfer(CURLM* multi, TransferContext& context, const THttpOptions& options,
    const THttpHandlers& handlers, const std::atomic<bool>* abort)
{
    THttpOutcome& outcome = *context.outcome;
    const auto started = TransferClock::now();
    const auto readTimeout = std::chrono::milliseconds(options.ReadTimeoutMs);
    const auto totalTimeout = std::chrono::milliseconds(options.TotalTimeoutMs);
    context.lastActivity = started;
    curl_off_t lastSent = 0;
    for (int running = 1;;) {
        curl_multi_perform(multi, &running);
        if (!running)
            break;
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
        const auto now = TransferClock::now();
        curl_off_t connectTime = 0;
        curl_easy_getinfo(context.handle, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime > 0 && !outcome.Connected) {
            outcome.Connected = true;
            context.lastActivity = now;
        }
        curl_off_t sent = 0, toSend = -1;
        curl_easy_getinfo(context.handle, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(context.handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &toSend);
        if (sent != lastSent) {
            lastSent = sent;
            context.lastActivity = now;
            if (handlers.OnSent && !handlers.OnSent(sent, toSend))
                outcome.Stopped = true;
        }
        if ((abort && *abort) || (options.StopFlag && *options.StopFlag))
            outcome.Aborted = true;
        else if (now >= options.Deadline)
            outcome.PastDeadline = true;
        else if ((outcome.Connected && now - context.lastActivity > readTimeout)
            || (options.TotalTimeoutMs > 0 && now - started > totalTimeout))
            outcome.Stalled = true;
        if (outcome.Aborted || outcome.PastDeadline || outcome.Stalled || outcome.Stopped)
            return;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            outcome.CurlCode = message->data.result;
    }
}

} // namespace

void EnsureHttpGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString CheckedHttpUrl(const QString& url, bool allowHttp)
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const bool schemeOk = scheme == QLatin1String("https") || (scheme == QLatin1String("http") && allowHttp);
    if (!parsed.isValid() || !schemeOk || parsed.host().isEmpty())
        return {};
    return QString::fromLatin1(parsed.toEncoded());
}

THttpOutcome RunHttpTransfer(const THttpRequest& request, const THttpOptions& options,
    const THttpHandlers& handlers, const std::atomic<bool>* abort)
{
    EnsureHttpGlobalInit();
    THttpOutcome outcome;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CurlCleanup owned;
    owned.handle = curl_easy_init();
    owned.multi = curl_multi_init();
    if (!owned.handle || !owned.multi) {
        outcome.CurlCode = CURLE_FAILED_INIT;
        return outcome;
    }
    CURL* handle = owned.handle;
    const QByteArray url = request.Url.toLatin1();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    setConnectionRules(handle, request.Url, options);
    setRequest(handle, request, owned);
    TransferContext context;
    context.handlers = &handlers;
    context.handle = handle;
    context.outcome = &outcome;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, request.HeadOnly ? discardHttpBody : receiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &context);
    curl_multi_add_handle(owned.multi, handle);
    pollTransfer(owned.multi, context, options, handlers, abort);

    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.Status);
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &outcome.OsErrno);
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (outcome.Announced < 0)
        outcome.Announced = announced;
    if (!outcome.Connected) {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
        outcome.Connected = connectTime > 0;
    }
    outcome.HttpError = outcome.CurlCode == CURLE_HTTP_RETURNED_ERROR;
    outcome.Truncated = outcome.CurlCode == CURLE_PARTIAL_FILE;
    outcome.Redirected
        = outcome.CurlCode == CURLE_TOO_MANY_REDIRECTS || outcome.CurlCode == CURLE_UNSUPPORTED_PROTOCOL;
    outcome.Error = QString::fromUtf8(errorBuffer);
    return outcome;
}

} // namespace platform
