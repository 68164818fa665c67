// One HTTP request over libcurl (loaded on the first transfer), shared by both programs: TLS 1.2
// or newer with the certificates verified, http only where allowed, bounded redirects never
// leading from https to http, time-outs, a size cap, a proxy, abort flags and progress. Callers
// build their own policy (retries, resume, threads, events) on top of RunHttpTransfer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct THttpProxy {
    bool HasProxy = false;
    int ProxyType = 0;
    QString Host;
    int Port = 0;
    QString User;
    QString Pass;
};

// The connection rules of one program or feature; read from the settings store by the caller.
struct THttpOptions {
    int ConnectTimeoutMs = 20000;
    int ReadTimeoutMs = 20000; // no data for this long once connected: the transfer is dropped
    int TotalTimeoutMs = 0; // the whole transfer; 0: no limit
    int MaxRedirects = 5;
    bool AllowHttp = false; // plain http addresses accepted
    QString CaBundle; // extra CA certificates (PEM file); empty: the system's
    // Point in time after which every transfer stops; max(): none.
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    // A flag of the owner that stops every transfer for good once set (shutdown); may be null.
    const std::atomic<bool>* StopFlag = nullptr;
    int ProxyType = 1; // 0 no proxy; 1 the given proxy when set, else the environment's
    THttpProxy Proxy;
    QByteArray UserAgent = "Tenvora";
};

// One part of a multipart form: a text field (FileName empty) or a file.
struct THttpFormPart {
    QByteArray Name;
    QByteArray FileName;
    QByteArray ContentType = "application/octet-stream";
    QByteArray Data;
};

struct THttpRequest {
    QString Url; // checked by CheckedHttpUrl
    QByteArray Method; // empty: POST with a body or a form, HEAD with HeadOnly, else GET
    QList<QByteArray> Headers; // "Name: value" lines
    QByteArray Body;
    QList<THttpFormPart> Form; // non-empty: a multipart/form-data body
    bool HeadOnly = false;
    int64_t RangeFrom = 0; // > 0: "Range: bytes=<from>-"
    QString UserName, Password; // server credentials
    QByteArray Referer;
    bool FollowRedirects = true;
};

// What the caller hears while the transfer runs; all run on the transferring thread.
struct THttpHandlers {
    // Once, before the first body byte: status and announced length (-1: none). Throwing
    // stops the transfer (it then ends as Stopped).
    std::function<void(long status, int64_t announced)> OnStart;
    // Body bytes in order; false stops the transfer (Stopped).
    std::function<bool(const char* data, size_t count)> OnData;
    // Bytes sent of the request body so far and its size; false stops the transfer.
    std::function<bool(int64_t sent, int64_t total)> OnSent;
};

// How one transfer ended. Ok() is a complete exchange: the whole body arrived (curl's code
// is 0). A status outside 2xx with FailOnError set counts as HttpError.
struct THttpOutcome {
    int CurlCode = 0;
    long Status = 0;
    long OsErrno = 0;
    int64_t Announced = -1;
    int64_t Received = 0;
    bool Connected = false;
    bool Stalled = false; // no data for ReadTimeoutMs, or TotalTimeoutMs passed
    bool Aborted = false; // an abort or stop flag was set
    bool PastDeadline = false;
    bool Stopped = false; // a handler asked to stop
    bool HttpError = false; // the server answered 400 or above
    bool Truncated = false; // the connection closed before the announced length
    bool Redirected = false; // a redirect was refused or over the limit
    QString Error; // curl's own text on failure; ours when libcurl could not be loaded

    bool Ok() const { return CurlCode == 0 && !Stalled && !Aborted && !PastDeadline && !Stopped; }
};

// Checks an address: it must parse, be https (or http when allowed) and name a host.
// Returns it encoded once (an address already percent-encoded is kept); an empty string
// when refused.
QString CheckedHttpUrl(const QString& url, bool allowHttp);

// Runs one request to its end and reports how it ended; never throws. `abort`, when given,
// stops the transfer within a few milliseconds once set from any thread.
THttpOutcome RunHttpTransfer(const THttpRequest& request, const THttpOptions& options,
    const THttpHandlers& handlers, const std::atomic<bool>* abort = nullptr);

// The libcurl that the first transfer loads and sets up, by soname ("libcurl.so.4" unless
// changed). Only tests change it, to stand for a machine without the library; a transfer that
// cannot load it fails with CURLE_FAILED_INIT and a Chinese Error, as every later one does.
void SetHttpLibraryName(const char* soname);

} // namespace platform
