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

// One request's outcome plus what this service's own checks saw.
struct THttpService::Attempt {
    platform::THttpOutcome outcome;
    bool tooLarge = false;
    bool aborted = false;
};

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
    const QString checked = platform::CheckedHttpUrl(url, settings_.AllowHttp);
    if (checked.isEmpty()) {
        const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
        throw Exception(QStringLiteral("地址不允许：%1")
                            .arg(parsed.isValid() ? parsed.toString(QUrl::RemoveUserInfo)
                                                  : QStringLiteral("(无效地址)")));
    }
    return checked;
}

void THttpService::Report(int64_t current, int64_t total)
{
    if (onProgress_)
        onProgress_(total, current, current - lastCurrent_);
    lastCurrent_ = current;
}

void THttpService::RunGet(
    const QString& url, Target& target, int64_t from, int64_t maxBytes, Attempt& attempt)
{
    platform::THttpRequest request;
    request.Url = url;
    request.RangeFrom = from;
    platform::THttpHandlers handlers;
    handlers.OnStart = [&](long status, int64_t announced) {
        if (from > 0 && status == 200) {
            // The server ignored the range: appending would corrupt the file.
            target.Truncate();
            hasDown_ = 0;
        }
        total_ = announced >= 0 ? hasDown_ + announced : -1;
        if (total_ > maxBytes) {
            attempt.tooLarge = true;
            throw Exception(QString());
        }
        Report(hasDown_, total_);
    };
    handlers.OnData = [&](const char* data, size_t count) {
        if (target.Size() + static_cast<int64_t>(count) > maxBytes) {
            attempt.tooLarge = true;
            return false;
        }
        try {
            target.Append(data, count);
        } catch (...) {
            return false;
        }
        retryCount_ = 0;
        Report(hasDown_ + attempt.outcome.Received + static_cast<int64_t>(count), total_);
        if (Aborted()) {
            attempt.aborted = true;
            return false;
        }
        return true;
    };
    attempt.outcome = platform::RunHttpTransfer(request, settings_, handlers, &abort_);
}

void THttpService::RaiseFor(const Attempt& attempt)
{
    const platform::THttpOutcome& outcome = attempt.outcome;
    if (attempt.aborted || outcome.Aborted)
        throw Exception(QStringLiteral("下载已取消。"));
    if (outcome.PastDeadline)
        throw Exception(QStringLiteral("操作超时。"));
    if (attempt.tooLarge)
        throw Exception(QStringLiteral("文件过大。"));
    if (outcome.Stalled)
        throw ECountedFailure(TextInterrupted);
    switch (static_cast<CURLcode>(outcome.CurlCode)) {
    case CURLE_HTTP_RETURNED_ERROR:
        throw EHttpError(outcome.Status, QStringLiteral("HTTP %1").arg(outcome.Status));
    case CURLE_OPERATION_TIMEDOUT:
        throw ECountedFailure(outcome.Connected ? TextInterrupted : TextConnectFailed);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        throw ECountedFailure(TextInterrupted);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw Exception(QStringLiteral("网络连接失败。(%1)")
                            .arg(outcome.OsErrno ? outcome.OsErrno : static_cast<long>(outcome.CurlCode)));
    case CURLE_WRITE_ERROR:
        throw Exception(QStringLiteral("写入文件失败。"));
    default:
        throw Exception(outcome.Error);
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
        platform::THttpOptions options = settings_;
        options.TotalTimeoutMs = settings_.ConnectTimeoutMs + settings_.ReadTimeoutMs;
        platform::THttpRequest request;
        request.Url = url;
        request.HeadOnly = true;
        Attempt attempt;
        attempt.outcome = platform::RunHttpTransfer(request, options, {}, &abort_);
        const platform::THttpOutcome& outcome = attempt.outcome;
        // A server that does not allow HEAD still serves the file: its size is unknown.
        const bool headRefused = outcome.HttpError && (outcome.Status == 405 || outcome.Status == 501);
        if (headRefused) {
            size = -1;
            return;
        }
        if (!outcome.Ok())
            RaiseFor(attempt);
        size = outcome.Announced;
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
        const platform::THttpOutcome& outcome = attempt.outcome;
        const bool failed = !outcome.Ok() || attempt.aborted || attempt.tooLarge;
        if (failed && outcome.HttpError && outcome.Status == 416 && hasDown_ > 0 && !restartedAfter416) {
            // The partial file does not fit the server's file any more: start over once.
            target.Truncate();
            restartedAfter416 = true;
            continue;
        }
        if (failed)
            RaiseFor(attempt);
        if (outcome.Status != 200 && outcome.Status != 206)
            return true;
        if (size < 0)
            return true;
        if (outcome.Received == 0)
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
