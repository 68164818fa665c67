// THttpService on libcurl's multi interface: the service polls every few milliseconds, so
// an abort, the deadline and a stalled server are noticed at once and every time-out can
// be short in tests.
#include "uHttpService.h"

#include "uFileSystem.h"
#include "uRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace updater {

using Clock = std::chrono::steady_clock;

namespace {

// Largest download held in memory (manifests are far smaller).
constexpr int64_t MemoryCap = 16 << 20;

// A failure that the retry policy counts instead of raising at once.
class ECountedFailure : public Exception {
public:
    using Exception::Exception;
};

const QString TextConnectFailed = QStringLiteral("无法连接服务器。");
const QString TextInterrupted = QStringLiteral("网络连接中断。");

} // namespace

// Where a transfer writes: a file or memory, both addressed from their current end.
class THttpService::Target {
public:
    virtual ~Target() = default;
    virtual int64_t Size() = 0;
    virtual void Truncate() = 0;
    virtual void Append(const char* data, size_t count) = 0;
};

namespace {

class FileTarget final : public THttpService::Target {
public:
    FileTarget(const QString& fileName, bool keep)
        : name_(fileName)
    {
        const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (keep ? 0 : O_TRUNC);
        fd_ = ::open(QFile::encodeName(fileName).constData(), flags, 0600);
        if (fd_ < 0)
            throw Exception(QStringLiteral("无法创建文件：%1").arg(fileName));
    }
    ~FileTarget() override { ::close(fd_); }
    int64_t Size() override { return ::lseek(fd_, 0, SEEK_END); }
    void Truncate() override
    {
        if (::ftruncate(fd_, 0) != 0)
            throw Exception(QStringLiteral("写入文件失败：%1").arg(name_));
    }
    void Append(const char* data, size_t count) override
    {
        ::lseek(fd_, 0, SEEK_END);
        while (count > 0) {
            const ssize_t done = ::write(fd_, data, count);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                if (errno == ENOSPC || done == 0)
                    throw Exception(QStringLiteral("磁盘空间不足。"));
                throw Exception(QStringLiteral("写入文件失败：%1").arg(name_));
            }
            data += done;
            count -= static_cast<size_t>(done);
        }
    }

private:
    QString name_;
    int fd_;
};

class MemoryTarget final : public THttpService::Target {
public:
    explicit MemoryTarget(QByteArray& data)
        : data_(data)
    {
        data_.clear();
    }
    int64_t Size() override { return data_.size(); }
    void Truncate() override { data_.clear(); }
    void Append(const char* data, size_t count) override
    {
        data_.append(data, static_cast<qsizetype>(count));
    }

private:
    QByteArray& data_;
};

} // namespace

struct THttpService::Attempt {
    CURLcode code = CURLE_OK;
    long status = 0;
    long osErrno = 0;
    bool connected = false;
    bool stalled = false;
    bool aborted = false;
    bool pastDeadline = false;
    bool tooLarge = false;
    int64_t received = 0;
    QString error;
    QString writeError;
};

namespace {

struct WriteContext {
    THttpService::Target* target = nullptr;
    CURL* handle = nullptr;
    int64_t maxBytes = 0;
    bool started = false;
    bool tooLarge = false;
    bool aborted = false;
    Clock::time_point lastData;
    std::function<void(long status, int64_t announced)> onStart;
    // Takes the bytes just written; false stops the transfer (the user aborted).
    std::function<bool(int64_t received)> onData;
};

} // namespace

TProxyInfo ParseProxyServer(const QString& text)
{
    TProxyInfo info;
    QString rest = text;
    const qsizetype http = rest.toLower().indexOf(QLatin1String("http="));
    if (http >= 0) {
        rest = rest.mid(http + 5);
        const qsizetype end = rest.indexOf(QLatin1Char(';'));
        if (end >= 0)
            rest = rest.left(end);
    }
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString credentials = rest.left(at);
        rest = rest.mid(at + 1);
        const qsizetype colon = credentials.indexOf(QLatin1Char(':'));
        info.User = colon >= 0 ? credentials.left(colon) : credentials;
        info.Pass = colon >= 0 ? credentials.mid(colon + 1) : QString();
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int port = rest.mid(colon + 1).toInt(&ok);
        info.Port = ok && port > 0 && port < 65536 ? port : 0;
        info.Host = rest.left(colon).trimmed();
    }
    return info;
}

TProxyInfo ReadSystemProxy(const platform::Registry& registry)
{
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    const QString enable
        = registry.readString(key, QStringLiteral("ProxyEnable")).value_or(QString()).trimmed();
    if (enable != QLatin1String("1") && enable.compare(QLatin1String("true"), Qt::CaseInsensitive) != 0)
        return {};
    TProxyInfo info
        = ParseProxyServer(registry.readString(key, QStringLiteral("ProxyServer")).value_or(QString()));
    info.HasProxy = true;
    info.ProxyType = 1;
    return info;
}

THttpService::THttpService(THttpSettings settings)
    : settings_(std::move(settings))
{
}

THttpService::~THttpService() = default;

QString THttpService::CheckedUrl(const QString& url) const
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const bool schemeOk
        = scheme == QLatin1String("https") || (scheme == QLatin1String("http") && settings_.AllowHttp);
    if (!parsed.isValid() || !schemeOk || parsed.host().isEmpty())
        throw Exception(QStringLiteral("地址不允许：%1")
                            .arg(parsed.isValid() ? parsed.toString(QUrl::RemoveUserInfo)
                                                  : QStringLiteral("(无效地址)")));
    return QString::fromLatin1(parsed.toEncoded());
}

void THttpService::Report(int64_t current, int64_t total)
{
    if (onProgress_)
        onProgress_(total, current, current - lastCurrent_);
    lastCurrent_ = current;
}

void* THttpService::NewHandle(const QString& url, char* errorBuffer)
{
    CURL* handle = curl_easy_init();
    if (!handle)
        throw Exception(QStringLiteral("网络组件初始化失败。"));
    const QByteArray encoded = url.toLatin1();
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    curl_easy_setopt(handle, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Renvane");
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(settings_.MaxRedirects));
    // An https address never follows a redirect to plain http.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, settings_.AllowHttp ? "http,https" : "https");
    curl_easy_setopt(
        handle, CURLOPT_REDIR_PROTOCOLS_STR, secure || !settings_.AllowHttp ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.ConnectTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.CaBundle.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(settings_.CaBundle).constData());
    if (settings_.ProxyType == 0) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
    } else if (settings_.Proxy.HasProxy && !settings_.Proxy.Host.isEmpty()) {
        const QByteArray proxy
            = QStringLiteral("http://%1:%2").arg(settings_.Proxy.Host).arg(settings_.Proxy.Port).toUtf8();
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.constData());
        if (!settings_.Proxy.User.isEmpty()) {
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, settings_.Proxy.User.toUtf8().constData());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, settings_.Proxy.Pass.toUtf8().constData());
        }
    }
    return handle;
}

namespace {

size_t writeBody(char* data, size_t, size_t count, void* user)
{
    auto& context = *static_cast<WriteContext*>(user);
    if (!context.started) {
        context.started = true;
        long status = 0;
        curl_off_t announced = -1;
        curl_easy_getinfo(context.handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(context.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        try {
            context.onStart(status, announced);
        } catch (...) {
            return 0;
        }
    }
    if (context.target->Size() + static_cast<int64_t>(count) > context.maxBytes) {
        context.tooLarge = true;
        return 0;
    }
    try {
        context.target->Append(data, count);
    } catch (...) {
        return 0;
    }
    context.lastData = Clock::now();
    if (!context.onData(static_cast<int64_t>(count))) {
        // A fast server can deliver a whole file within one transfer step: stop here
        // rather than only between steps.
        context.aborted = true;
        return 0;
    }
    return count;
}

size_t discardBody(char*, size_t, size_t count, void*)
{
    return count;
}

} // namespace

void THttpService::RunGet(
    const QString& url, Target& target, int64_t from, int64_t maxBytes, Attempt& attempt)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* handle = static_cast<CURL*>(NewHandle(url, errorBuffer));
    WriteContext context;
    context.target = &target;
    context.handle = handle;
    context.maxBytes = maxBytes;
    context.onStart = [&](long status, int64_t announced) {
        if (from > 0 && status == 200) {
            // The server ignored the range: appending would corrupt the file.
            target.Truncate();
            hasDown_ = 0;
        }
        total_ = announced >= 0 ? hasDown_ + announced : -1;
        if (total_ > maxBytes) {
            context.tooLarge = true;
            throw Exception(QString());
        }
        Report(hasDown_, total_);
    };
    context.onData = [&](int64_t count) {
        attempt.received += count;
        retryCount_ = 0;
        Report(hasDown_ + attempt.received, total_);
        return !Aborted();
    };
    const QByteArray range = QByteArray::number(static_cast<qint64>(from)) + '-';
    if (from > 0)
        curl_easy_setopt(handle, CURLOPT_RANGE, range.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &context);

    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, handle);
    context.lastData = Clock::now();
    const auto readTimeout = std::chrono::milliseconds(settings_.ReadTimeoutMs);
    bool cutShort = false;
    for (int running = 1;;) {
        curl_multi_perform(multi, &running);
        if (!running)
            break;
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
        const auto now = Clock::now();
        curl_off_t connectTime = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime > 0 && !attempt.connected) {
            attempt.connected = true;
            context.lastData = now;
        }
        if (Aborted())
            attempt.aborted = cutShort = true;
        else if (now >= settings_.Deadline)
            attempt.pastDeadline = cutShort = true;
        else if (attempt.connected && now - context.lastData > readTimeout)
            attempt.stalled = cutShort = true;
        if (cutShort)
            break;
    }
    if (!cutShort) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                attempt.code = message->data.result;
        }
    }
    attempt.tooLarge = context.tooLarge;
    attempt.aborted = attempt.aborted || context.aborted;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &attempt.status);
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &attempt.osErrno);
    attempt.error = QString::fromUtf8(errorBuffer);
    curl_multi_remove_handle(multi, handle);
    curl_easy_cleanup(handle);
    curl_multi_cleanup(multi);
}

void THttpService::RaiseFor(const Attempt& attempt)
{
    if (attempt.aborted)
        throw Exception(QStringLiteral("下载已取消。"));
    if (attempt.pastDeadline)
        throw Exception(QStringLiteral("操作超时。"));
    if (attempt.tooLarge)
        throw Exception(QStringLiteral("文件过大。"));
    if (attempt.stalled)
        throw ECountedFailure(TextInterrupted);
    switch (attempt.code) {
    case CURLE_HTTP_RETURNED_ERROR:
        throw EHttpError(attempt.status, QStringLiteral("HTTP %1").arg(attempt.status));
    case CURLE_OPERATION_TIMEDOUT:
        throw ECountedFailure(attempt.connected ? TextInterrupted : TextConnectFailed);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        throw ECountedFailure(TextInterrupted);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw Exception(QStringLiteral("网络连接失败。(%1)")
                            .arg(attempt.osErrno ? attempt.osErrno : static_cast<long>(attempt.code)));
    case CURLE_WRITE_ERROR:
        throw Exception(QStringLiteral("写入文件失败。"));
    default:
        throw Exception(
            attempt.error.isEmpty() ? QString::fromUtf8(curl_easy_strerror(attempt.code)) : attempt.error);
    }
}

template <typename Step> void THttpService::WithRetries(Step step)
{
    for (;;) {
        try {
            step();
            return;
        } catch (const ECountedFailure& failure) {
            if (++retryCount_ >= settings_.RetryLimit)
                throw Exception(failure.Message());
            const auto resume = Clock::now() + std::chrono::milliseconds(settings_.RetryPauseMs);
            if (resume >= settings_.Deadline)
                throw Exception(failure.Message());
            while (Clock::now() < resume) {
                if (Aborted())
                    throw Exception(QStringLiteral("下载已取消。"));
                QThread::msleep(10);
            }
        }
    }
}

int64_t THttpService::GetFileSize(const QString& url)
{
    int64_t size = -1;
    WithRetries([&] {
        char errorBuffer[CURL_ERROR_SIZE] = {};
        QByteArray ignored;
        MemoryTarget target(ignored);
        Attempt attempt;
        CURL* handle = static_cast<CURL*>(NewHandle(url, errorBuffer));
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardBody);
        CURLM* multi = curl_multi_init();
        curl_multi_add_handle(multi, handle);
        const auto started = Clock::now();
        for (int running = 1;;) {
            curl_multi_perform(multi, &running);
            if (!running)
                break;
            curl_multi_poll(multi, nullptr, 0, 20, nullptr);
            if (Aborted())
                attempt.aborted = true;
            else if (Clock::now() >= settings_.Deadline)
                attempt.pastDeadline = true;
            else if (Clock::now() - started
                > std::chrono::milliseconds(settings_.ConnectTimeoutMs + settings_.ReadTimeoutMs))
                attempt.stalled = true;
            if (attempt.aborted || attempt.pastDeadline || attempt.stalled)
                break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                attempt.code = message->data.result;
        }
        curl_off_t announced = -1;
        curl_off_t connectTime = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &attempt.status);
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &attempt.osErrno);
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
        attempt.connected = connectTime > 0;
        attempt.error = QString::fromUtf8(errorBuffer);
        curl_multi_remove_handle(multi, handle);
        curl_easy_cleanup(handle);
        curl_multi_cleanup(multi);
        // A server that does not allow HEAD still serves the file: its size is unknown.
        const bool headRefused
            = attempt.code == CURLE_HTTP_RETURNED_ERROR && (attempt.status == 405 || attempt.status == 501);
        if (headRefused) {
            size = -1;
            return;
        }
        if (attempt.aborted || attempt.pastDeadline || attempt.stalled || attempt.code != CURLE_OK)
            RaiseFor(attempt);
        size = announced;
    });
    return size;
}

bool THttpService::Transfer(const QString& url, Target& target, int64_t size, int64_t maxBytes)
{
    bool restartedAfter416 = false;
    for (;;) {
        hasDown_ = target.Size();
        Report(hasDown_, size);
        if (size >= 0 && hasDown_ >= size)
            return true;
        if (hasDown_ > 0)
            QThread::msleep(static_cast<unsigned long>(settings_.ResumePauseMs));
        Attempt attempt;
        RunGet(url, target, hasDown_, maxBytes, attempt);
        const bool failed = attempt.code != CURLE_OK || attempt.aborted || attempt.pastDeadline
            || attempt.stalled || attempt.tooLarge;
        if (failed && attempt.code == CURLE_HTTP_RETURNED_ERROR && attempt.status == 416 && hasDown_ > 0
            && !restartedAfter416) {
            // The partial file does not fit the server's file any more: start over once.
            target.Truncate();
            restartedAfter416 = true;
            continue;
        }
        if (failed)
            RaiseFor(attempt);
        if (attempt.status != 200 && attempt.status != 206)
            return true;
        if (size < 0)
            return true;
        if (attempt.received == 0)
            throw ECountedFailure(TextInterrupted);
    }
}

bool THttpService::DownLoad(const QString& url, const QString& fileName, int64_t size)
{
    const QString checked = CheckedUrl(url);
    lastCurrent_ = 0;
    abort_ = false;
    const QString folder = QFileInfo(fileName).absolutePath();
    bool made = false;
    for (int i = 0; i < 255 && !(made = QDir().mkpath(folder)); ++i)
        QThread::msleep(1);
    if (!made)
        throw Exception(QStringLiteral("创建目录失败。\n%1").arg(folder));
    retryCount_ = 0;
    if (size == -1)
        size = GetFileSize(checked);
    if (size > settings_.MaxBytes)
        throw Exception(QStringLiteral("文件过大。"));
    FileTarget target(fileName, resume_);
    if (size >= 0) {
        const int64_t missing = size - target.Size();
        const int64_t free = platform::fileSystem().freeSpace(folder);
        if (missing > 0 && free >= 0 && free < missing)
            throw Exception(QStringLiteral("磁盘空间不足。"));
    }
    retryCount_ = 0;
    WithRetries([&] { Transfer(checked, target, size, settings_.MaxBytes); });
    return true;
}

bool THttpService::DownLoad(const QString& url, QByteArray& data, int64_t size)
{
    const QString checked = CheckedUrl(url);
    lastCurrent_ = 0;
    abort_ = false;
    retryCount_ = 0;
    if (size == -1)
        size = GetFileSize(checked);
    const int64_t cap = std::min(settings_.MaxBytes, MemoryCap);
    if (size > cap)
        throw Exception(QStringLiteral("文件过大。"));
    MemoryTarget target(data);
    retryCount_ = 0;
    WithRetries([&] { Transfer(checked, target, size, cap); });
    return true;
}

} // namespace updater
