// The single libcurl request of both programs on curl's multi interface: the loop polls every
// few milliseconds, so an abort, the deadline and a stalled server are noticed at once.
#include "uHttpTransfer.h"

#include <QFile>
#include <QUrl>
#include "uSharedLibrary.h"

#include <curl/curl.h>

namespace platform {

namespace {

// libcurl with its TLS, LDAP, SSH and Kerberos libraries is a good part of the dynamic loader's
// work at start, yet most sessions never transfer anything: it is loaded on the first transfer.
// The soname is the one the Debian libcurl4 package provides and our headers come from.
const char* curlSoname = "libcurl.so.4";

// The libcurl functions this file calls, resolved once from the loaded library.
struct CurlApi {
    // Every pointer takes its type from the curl header through decltype, so calls through the
    // table are type-checked although nothing here refers to the curl symbols themselves.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_mime_init) mime_init = nullptr;
    decltype(&curl_mime_addpart) mime_addpart = nullptr;
    decltype(&curl_mime_name) mime_name = nullptr;
    decltype(&curl_mime_data) mime_data = nullptr;
    decltype(&curl_mime_filename) mime_filename = nullptr;
    decltype(&curl_mime_type) mime_type = nullptr;
    decltype(&curl_mime_free) mime_free = nullptr;
};

// The chain stops at the first name the library lacks. The table may then be half filled, so it
// must not be used after a false result.
bool resolveCurlApi(void* library, CurlApi& api)
{
    return ResolveFunction(library, "curl_global_init", api.global_init)
        && ResolveFunction(library, "curl_easy_init", api.easy_init)
        && ResolveFunction(library, "curl_easy_setopt", api.easy_setopt)
        && ResolveFunction(library, "curl_easy_getinfo", api.easy_getinfo)
        && ResolveFunction(library, "curl_easy_cleanup", api.easy_cleanup)
        && ResolveFunction(library, "curl_easy_strerror", api.easy_strerror)
        && ResolveFunction(library, "curl_multi_init", api.multi_init)
        && ResolveFunction(library, "curl_multi_add_handle", api.multi_add_handle)
        && ResolveFunction(library, "curl_multi_remove_handle", api.multi_remove_handle)
        && ResolveFunction(library, "curl_multi_perform", api.multi_perform)
        && ResolveFunction(library, "curl_multi_poll", api.multi_poll)
        && ResolveFunction(library, "curl_multi_info_read", api.multi_info_read)
        && ResolveFunction(library, "curl_multi_cleanup", api.multi_cleanup)
        && ResolveFunction(library, "curl_slist_append", api.slist_append)
        && ResolveFunction(library, "curl_slist_free_all", api.slist_free_all)
        && ResolveFunction(library, "curl_mime_init", api.mime_init)
        && ResolveFunction(library, "curl_mime_addpart", api.mime_addpart)
        && ResolveFunction(library, "curl_mime_name", api.mime_name)
        && ResolveFunction(library, "curl_mime_data", api.mime_data)
        && ResolveFunction(library, "curl_mime_filename", api.mime_filename)
        && ResolveFunction(library, "curl_mime_type", api.mime_type)
        && ResolveFunction(library, "curl_mime_free", api.mime_free);
}

// Loads and initialises libcurl once for the whole process (thread-safe); null when the library
// is missing, too old or fails its set-up, and then every transfer fails alike. The library
// stays loaded until the process ends.
const CurlApi* curlApi()
{
    // The table is declared before the pointer because the initialiser of the pointer fills it.
    // Both are function statics, so simultaneous first callers wait for one initialisation, and a
    // null result is kept as well: a failed load is not tried again.
    static CurlApi api;
    static const CurlApi* const loaded = LoadSharedLibraryApi(curlSoname, api, [](void* library, CurlApi& into) {
        // The names must be resolved first, since global_init is itself called through the table
        // just filled.
        return resolveCurlApi(library, into) && into.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return loaded;
}

// Only called once curlApi() has loaded the library.
const CurlApi& curl()
{
    // There is no null test here. RunHttpTransfer checks curlApi() before it creates a handle or a
    // CurlCleanup, and new callers must do the same.
    return *curlApi();
}

using TransferClock = std::chrono::steady_clock;

// State shared by pollTransfer and the write callback. curl runs the callback inside
// multi_perform, on the polling thread, so no lock is needed. The pointers are borrowed from
// RunHttpTransfer and its caller.
struct TransferContext {
    const THttpHandlers* handlers = nullptr;
    CURL* handle = nullptr;
    THttpOutcome* outcome = nullptr;
    bool started = false;
    // Time of the last progress: set at the start, on connecting, when the sent count changes and
    // on each call of receiveBody. pollTransfer measures the read time-out from it.
    TransferClock::time_point lastActivity;
};

// curl's write callback. curl passes 1 as the unit size, so `count` is the number of bytes.
// Returning anything other than `count` makes curl end the transfer with a write error, which is
// how a handler stops it.
size_t receiveBody(char* data, size_t, size_t count, void* user)
{
    auto& context = *static_cast<TransferContext*>(user);
    // The first call comes after the final response headers, so the status and length can be
    // reported before any data. A length the server did not give stays -1.
    if (!context.started) {
        context.started = true;
        curl_off_t announced = -1;
        curl().easy_getinfo(context.handle, CURLINFO_RESPONSE_CODE, &context.outcome->Status);
        curl().easy_getinfo(context.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        context.outcome->Announced = announced;
        if (context.handlers->OnStart) {
            // An exception must not unwind through curl's C frames, so it is caught here and
            // becomes a stop.
            try {
                context.handlers->OnStart(context.outcome->Status, announced);
            } catch (...) {
                context.outcome->Stopped = true;
                return 0;
            }
        }
    }
    context.lastActivity = TransferClock::now();
    // For an empty block 0 equals `count`, so curl carries on; OnData is not called for it.
    if (count == 0)
        return 0;
    if (context.handlers->OnData && !context.handlers->OnData(data, count)) {
        // A fast server can deliver a whole file within one step: stop here, not only between steps.
        context.outcome->Stopped = true;
        return 0;
    }
    // Only blocks the handler accepted are counted; the one it refused is not.
    context.outcome->Received += static_cast<int64_t>(count);
    return count;
}

// Installed for HeadOnly requests. Claiming all bytes as consumed keeps curl going, whereas with
// no callback curl would write to a FILE.
size_t discardHttpBody(char*, size_t, size_t count, void*)
{
    return count;
}

// Owns the curl objects of one transfer and frees them on every way out. The order matters: the
// easy handle leaves the multi handle before either is destroyed, and the headers and form go last
// because the easy handle refers to them until its cleanup.
struct CurlCleanup {
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ~CurlCleanup()
    {
        // Either handle may be null when its init call failed.
        if (multi && handle)
            curl().multi_remove_handle(multi, handle);
        if (handle)
            curl().easy_cleanup(handle);
        if (multi)
            curl().multi_cleanup(multi);
        // Both calls accept null, so a request without headers or a form needs no test.
        curl().slist_free_all(headers);
        curl().mime_free(mime);
    }
};

void setProxy(CURL* handle, const THttpOptions& options)
{
    // An empty proxy string turns proxies off altogether, including those curl would take from
    // environment variables.
    if (options.ProxyType == 0) {
        curl().easy_setopt(handle, CURLOPT_PROXY, "");
        return;
    }
    // With no option set, curl falls back to its own choice, the proxy environment variables.
    if (!options.Proxy.HasProxy || options.Proxy.Host.isEmpty())
        return;
    const QByteArray proxy
        = QStringLiteral("http://%1:%2").arg(options.Proxy.Host).arg(options.Proxy.Port).toUtf8();
    curl().easy_setopt(handle, CURLOPT_PROXY, proxy.constData());
    // User and password are passed apart from the address, so characters such as ':' or '@' in
    // them need no escaping. The temporaries may die at once because curl copies these strings.
    if (!options.Proxy.User.isEmpty()) {
        curl().easy_setopt(handle, CURLOPT_PROXYUSERNAME, options.Proxy.User.toUtf8().constData());
        curl().easy_setopt(handle, CURLOPT_PROXYPASSWORD, options.Proxy.Pass.toUtf8().constData());
    }
}

void setConnectionRules(CURL* handle, const QString& url, const THttpOptions& options)
{
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    // Keeps curl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(handle, CURLOPT_USERAGENT, options.UserAgent.constData());
    curl().easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
    // A status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR, so the error page
    // does not reach OnData as if it were the file. RunHttpTransfer turns that code into
    // HttpError.
    curl().easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl().easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(options.MaxRedirects));
    // An https address never follows a redirect to plain http.
    curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, options.AllowHttp ? "http,https" : "https");
    // An http start with AllowHttp may be redirected to either scheme; every other case allows
    // https alone. A forbidden target fails with CURLE_UNSUPPORTED_PROTOCOL, which is reported as
    // Redirected.
    curl().easy_setopt(
        handle, CURLOPT_REDIR_PROTOCOLS_STR, secure || !options.AllowHttp ? "https" : "http,https");
    curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
    // This is a lower bound: newer TLS versions can still be negotiated.
    curl().easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host; the peer check above covers only
    // the chain of trust.
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaBundle.isEmpty())
        curl().easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(options.CaBundle).constData());
    setProxy(handle, options);
}

// The request line, headers and body; curl copies every string it is given here except
// the body, which `request` keeps alive for the whole transfer.
void setRequest(CURL* handle, const THttpRequest& request, CurlCleanup& owned)
{
    curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.FollowRedirects ? 1L : 0L);
    // slist_append copies each line, but curl keeps only a pointer to the list, so `owned` must
    // hold it until the easy handle is gone.
    for (const QByteArray& line : request.Headers)
        owned.headers = curl().slist_append(owned.headers, line.constData());
    if (owned.headers)
        curl().easy_setopt(handle, CURLOPT_HTTPHEADER, owned.headers);
    if (!request.UserName.isEmpty() || !request.Password.isEmpty()) {
        curl().easy_setopt(handle, CURLOPT_USERNAME, request.UserName.toUtf8().constData());
        curl().easy_setopt(handle, CURLOPT_PASSWORD, request.Password.toUtf8().constData());
    }
    if (!request.Referer.isEmpty())
        curl().easy_setopt(handle, CURLOPT_REFERER, request.Referer.constData());
    // A RangeFrom of 1000 gives "1000-", from byte 1000 to the end. A server may ignore the range
    // and send the whole file with status 200 instead of 206, so the status passed to OnStart
    // matters when resuming.
    if (request.RangeFrom > 0) {
        const QByteArray range = QByteArray::number(static_cast<qint64>(request.RangeFrom)) + '-';
        curl().easy_setopt(handle, CURLOPT_RANGE, range.constData());
    }
    // HeadOnly wins over a form, and a form wins over a plain body.
    if (request.HeadOnly) {
        curl().easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (!request.Form.isEmpty()) {
        // Stored in `owned` at once so that it is freed on every way out. The parts copy their
        // names and data.
        owned.mime = curl().mime_init(handle);
        for (const THttpFormPart& part : request.Form) {
            curl_mimepart* field = curl().mime_addpart(owned.mime);
            curl().mime_name(field, part.Name.constData());
            curl().mime_data(field, part.Data.constData(), static_cast<size_t>(part.Data.size()));
            if (!part.FileName.isEmpty())
                curl().mime_filename(field, part.FileName.constData());
            if (!part.ContentType.isEmpty())
                curl().mime_type(field, part.ContentType.constData());
        }
        curl().easy_setopt(handle, CURLOPT_MIMEPOST, owned.mime);
    } else if (!request.Body.isEmpty() || request.Method == "POST") {
        // The explicit size lets the body contain zero bytes. The data itself is not copied, and
        // an empty POST is sent with length 0.
        curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        curl().easy_setopt(handle, CURLOPT_POSTFIELDS, request.Body.constData());
    }
    // For these methods the options above already make curl choose the verb; an empty method
    // becomes GET, or POST when there is a body or form. Any other, such as PUT with a body, is
    // sent the same way with only the verb replaced.
    const bool standard = request.Method.isEmpty() || request.Method == "GET"
        || (request.Method == "POST" && (!request.Body.isEmpty() || !request.Form.isEmpty()))
        || (request.Method == "HEAD" && request.HeadOnly);
    if (!standard)
        curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.Method.constData());
}

// Drives the transfer until curl is done or a flag, a time-out or the deadline cuts it short.
void pollTransfer(CURLM* multi, TransferContext& context, const THttpOptions& options,
    const THttpHandlers& handlers, const std::atomic<bool>* abort)
{
    THttpOutcome& outcome = *context.outcome;
    const auto started = TransferClock::now();
    const auto readTimeout = std::chrono::milliseconds(options.ReadTimeoutMs);
    const auto totalTimeout = std::chrono::milliseconds(options.TotalTimeoutMs);
    // Must be set before the first perform, or the read time-out would count from the clock's
    // epoch.
    context.lastActivity = started;
    curl_off_t lastSent = 0;
    for (int running = 1;;) {
        curl().multi_perform(multi, &running);
        if (!running)
            break;
        // Returns early on socket activity and otherwise after 20 ms, which bounds how late an
        // abort or time-out is noticed.
        curl().multi_poll(multi, nullptr, 0, 20, nullptr);
        const auto now = TransferClock::now();
        curl_off_t connectTime = 0;
        curl().easy_getinfo(context.handle, CURLINFO_CONNECT_TIME_T, &connectTime);
        // The connect time stays 0 until a connection stands. Until then only curl's connect
        // time-out, the deadline and the total limit apply; restarting the clock here keeps a slow
        // connect from counting as silence.
        if (connectTime > 0 && !outcome.Connected) {
            outcome.Connected = true;
            context.lastActivity = now;
        }
        curl_off_t sent = 0, toSend = -1;
        curl().easy_getinfo(context.handle, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl().easy_getinfo(context.handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &toSend);
        // Upload progress counts as activity too, so a long upload is not taken for a stall while
        // the server has yet to answer.
        if (sent != lastSent) {
            lastSent = sent;
            context.lastActivity = now;
            if (handlers.OnSent && !handlers.OnSent(sent, toSend))
                outcome.Stopped = true;
        }
        // At most one of these three is set, an abort before the deadline before a stall. With a
        // read time-out of 30000 ms and the last byte at 5 s, the first pass after 35 s reports a
        // stall. A total time-out of 0 means no limit; the read time-out has no such exception.
        if ((abort && *abort) || (options.StopFlag && *options.StopFlag))
            outcome.Aborted = true;
        else if (now >= options.Deadline)
            outcome.PastDeadline = true;
        else if ((outcome.Connected && now - context.lastActivity > readTimeout)
            || (options.TotalTimeoutMs > 0 && now - started > totalTimeout))
            outcome.Stalled = true;
        // Leaves without a curl result, so the flags tell why. When receiveBody refuses data, curl
        // usually finishes by itself instead and CurlCode holds a write error, so callers should
        // look at Stopped first.
        if (outcome.Aborted || outcome.PastDeadline || outcome.Stalled || outcome.Stopped)
            return;
    }
    int left = 0;
    // The multi handle holds a single transfer, so at most one finished message is expected.
    while (CURLMsg* message = curl().multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            outcome.CurlCode = message->data.result;
    }
}

} // namespace

// Call this before the first transfer and before other threads start one: the name is read for
// loading just once, without a lock. The pointer is kept, not copied, so the string must stay
// alive.
void SetHttpLibraryName(const char* soname)
{
    curlSoname = soname;
}

// Returns the address in encoded form, or an empty string when it is invalid, has no host or uses
// a scheme not allowed. A space in the path, as in "a b", becomes "a%20b"; the result is plain
// ASCII, which RunHttpTransfer relies on.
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
    THttpOutcome outcome;
    // This test has to precede every use of curl().
    if (!curlApi()) {
        outcome.CurlCode = CURLE_FAILED_INIT;
        outcome.Error = QStringLiteral("网络连接失败：无法加载系统的网络组件 %1。")
                            .arg(QString::fromLatin1(curlSoname));
        return outcome;
    }
    // Declared before `owned` so that it outlives the easy handle, which keeps a pointer to it.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CurlCleanup owned;
    owned.handle = curl().easy_init();
    owned.multi = curl().multi_init();
    if (!owned.handle || !owned.multi) {
        outcome.CurlCode = CURLE_FAILED_INIT;
        return outcome;
    }
    CURL* handle = owned.handle;
    // Lossless only for an encoded address such as CheckedHttpUrl returns; characters outside
    // Latin-1 would be lost.
    const QByteArray url = request.Url.toLatin1();
    curl().easy_setopt(handle, CURLOPT_URL, url.constData());
    curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    setConnectionRules(handle, request.Url, options);
    setRequest(handle, request, owned);
    TransferContext context;
    context.handlers = &handlers;
    context.handle = handle;
    context.outcome = &outcome;
    curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, request.HeadOnly ? discardHttpBody : receiveBody);
    curl().easy_setopt(handle, CURLOPT_WRITEDATA, &context);
    curl().multi_add_handle(owned.multi, handle);
    pollTransfer(owned.multi, context, options, handlers, abort);

    curl_off_t announced = -1;
    // Read here as well because receiveBody may never have run: on a HEAD request, an error status
    // or a cut before the body. The handle must still exist for this.
    curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.Status);
    curl().easy_getinfo(handle, CURLINFO_OS_ERRNO, &outcome.OsErrno);
    curl().easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // A length already noted by receiveBody is kept.
    if (outcome.Announced < 0)
        outcome.Announced = announced;
    // A fast transfer can finish inside a perform call, and the loop then ends before its own
    // connection check.
    if (!outcome.Connected) {
        curl_off_t connectTime = 0;
        curl().easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
        outcome.Connected = connectTime > 0;
    }
    outcome.HttpError = outcome.CurlCode == CURLE_HTTP_RETURNED_ERROR;
    outcome.Truncated = outcome.CurlCode == CURLE_PARTIAL_FILE;
    outcome.Redirected
        = outcome.CurlCode == CURLE_TOO_MANY_REDIRECTS || outcome.CurlCode == CURLE_UNSUPPORTED_PROTOCOL;
    outcome.Error = QString::fromUtf8(errorBuffer);
    // The buffer starts zeroed, so it is empty when curl wrote no details; curl's general text for
    // the code then takes its place.
    if (outcome.Error.isEmpty() && outcome.CurlCode != CURLE_OK)
        outcome.Error = QString::fromUtf8(curl().easy_strerror(static_cast<CURLcode>(outcome.CurlCode)));
    return outcome;
}

} // namespace platform
