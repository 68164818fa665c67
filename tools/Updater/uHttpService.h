// THttpService: downloads one address over HTTPS (HTTP only where allowed) into a file or
// memory with libcurl: size by HEAD, resume by "Range", bounded redirects, time-outs,
// counted retries, progress, abort and the user's proxy. Failures are exceptions whose
// message is the short text the callers write to the log.
#pragma once

#include "uException.h"
#include "uHttpTransfer.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {
class Registry;
}

namespace updater {

// An HTTP error answer (404, 500...); never retried.
class EHttpError : public Exception {
public:
    EHttpError(long code, const QString& message)
        : Exception(message)
        , code_(code)
    {
    }
    long Code() const { return code_; }

private:
    long code_;
};

using TProxyInfo = platform::THttpProxy;

// Parses a "ProxyServer" text: an "http=" entry is picked from a per-protocol list;
// "user:pass@" credentials are split off; "host:port" sets Host and Port (a non-number
// port gives 0); a server part without ":" sets no host.
TProxyInfo ParseProxyServer(const QString& text);
// The user's proxy from the store: "Software\Microsoft\Windows\CurrentVersion\Internet
// Settings", values "ProxyEnable" (1 or true) and "ProxyServer".
TProxyInfo ReadSystemProxy(const platform::Registry& registry);

// The shared connection rules plus the update assistant's retry policy and size cap.
struct THttpSettings : platform::THttpOptions {
    THttpSettings() { UserAgent = "Renvane"; }
    int RetryPauseMs = 3000;
    int RetryLimit = 20; // counted failures in a row without progress
    int ResumePauseMs = 100; // pause before a range request
    int64_t MaxBytes = int64_t(4) << 30; // largest transfer accepted
};

// (total, current, growth since the previous call)
using TProgressEvent = std::function<void(int64_t total, int64_t current, int64_t inc)>;

class THttpService {
public:
    explicit THttpService(THttpSettings settings);
    ~THttpService();
    THttpService(const THttpService&) = delete;
    THttpService& operator=(const THttpService&) = delete;

    bool Resume() const { return resume_; }
    void SetResume(bool resume) { resume_ = resume; }
    void SetOnProgress(TProgressEvent onProgress) { onProgress_ = std::move(onProgress); }
    const THttpSettings& Settings() const { return settings_; }

    // Asks any thread to stop the running transfer; it ends with an Exception soon after.
    void Abort() { abort_ = true; }

    // Checks an address: it must parse, be https (or http when allowed) and name a host.
    // Returns it encoded once (an address already percent-encoded is kept). Throws.
    QString CheckedUrl(const QString& url) const;

    // The length a HEAD request announces, or -1 when none is announced (or HEAD is not
    // allowed by the server). Retried like a transfer. Throws.
    int64_t GetFileSize(const QString& url);

    // Downloads into the file `fileName` (its folder is created). With resume on, data
    // already in the file is kept and continued with a range request; a file as long as
    // the announced size is taken as complete. A 200 answer to a range request restarts
    // from 0; 416 drops the file and restarts once; an unknown size reads to the end. The
    // size cap and the free space are checked first. `size` -1: ask with HEAD.
    // Returns true or throws; a partial file stays for a later resume.
    bool DownLoad(const QString& url, const QString& fileName, int64_t size = -1);
    // Downloads into memory (resume does not apply). Returns true or throws.
    bool DownLoad(const QString& url, QByteArray& data, int64_t size = -1);

    class Target;

private:
    struct Attempt;
    bool Transfer(const QString& url, Target& target, int64_t size, int64_t maxBytes);
    void RunGet(const QString& url, Target& target, int64_t from, int64_t maxBytes, Attempt& attempt);
    void Report(int64_t current, int64_t total);
    [[noreturn]] void RaiseFor(const Attempt& attempt);
    template <typename Step> void WithRetries(Step step);
    bool Aborted() const { return abort_ || (settings_.StopFlag && *settings_.StopFlag); }

    THttpSettings settings_;
    bool resume_ = false;
    TProgressEvent onProgress_;
    std::atomic<bool> abort_ {false};
    int64_t total_ = 0;
    int64_t hasDown_ = 0;
    int64_t lastCurrent_ = 0;
    int retryCount_ = 0;
};

} // namespace updater
