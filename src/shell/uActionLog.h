// The usage action log: a record of a few user actions (start, open, save, new, export),
// enciphered and handed to the maker's cloud client, which owns the web connection. Reporting
// is best-effort: nothing of it is shown, no failure stops the tool, and exit never waits long.
#pragma once

#include "uLocalSocket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {
class Registry;
}

// The window class of the main window: the sender's name in every record block.
QString JsbMainFormClassName();

// Configuration shared with the maker's services, from the system scope of the settings store
// under "\SOFTWARE\Keltostar\Tenvora\ActionLog": "TraceBaseUrl" (empty turns the log off),
// "AppGUID", "LogKey1" to "LogKey5" (texts in GUID form), "TimeoutMs" (5000, 50 to 60000).
// Every value has a built-in default; none is ever logged or shown.
struct TActionLogSettings {
    QString TraceBaseUrl;
    QString AppGUID;
    QStringList KeyTexts;
    int TimeoutMs = 5000;

    static TActionLogSettings BuiltIn();
    // TraceBaseUrl + "/api/ActionLog/AddBy_"; empty without a base.
    QString ServiceUrl() const;
};
TActionLogSettings ReadActionLogSettings(const platform::Registry& registry);

struct TActionLogRecord {
    QString AppGUID;
    QString AppName;
    QString AppVersion;
    QString ActionName;
    QString ActionParam;
    QString ActionGUID;
    QString AccountGUID;
    QString MacAddr;
};

// {"AppGUID":"...", "AppName":"...", ...}: the members in their fixed order, separated by ","
// and one blank. Values are escaped as JSON strings, so any name keeps the text valid JSON.
QString BuildActionLogJson(const TActionLogRecord& record);

// The key text of a GUID-form entry: its 32 hexadecimal digits without hyphens (and without
// braces), the last 16 of them. Empty when the entry is not of that form.
QString ActionLogKeyOf(const QString& guidText);

// The data text of a record enciphered with key entry `index` (0 to 3): a single quote, the
// digit index + 1, the Base64 cipher text, a single quote (quotes inside doubled). Empty when
// the index or its key entry is unusable.
QString MakeActionLogData(const QString& json, const QStringList& keyTexts, int index);

// The record block: three zero-terminated UTF-16LE arrays of 101, 1001 and 10001 characters
// (sender class, service address, data text), 22206 bytes in all.
namespace ActionLogBlock {
inline constexpr int SenderChars = 101;
inline constexpr int UrlChars = 1001;
inline constexpr int DataChars = 10001;
inline constexpr int Size = (SenderChars + UrlChars + DataChars) * 2;
// The frame on the socket: the record number (0) and the block length as 32-bit
// little-endian words, then the block. The client answers one byte once it has handled it.
inline constexpr int FrameHeaderSize = 8;
} // namespace ActionLogBlock

// The block, or an empty array when a text does not fit its array (a cut cipher text would
// be useless, so such a record is dropped rather than shortened).
QByteArray BuildCopyDataBlock(const QString& senderClass, const QString& serviceUrl, const QString& data);
QByteArray BuildCopyDataFrame(const QByteArray& block);

// Where the cloud client lives and how it is started.
struct TCloudClientSite {
    // Its listening socket: "KeltoCloud2018MainFormOfAllRight" in the user's run-time folder.
    QString SocketPath;
    // The program "KeltoCloud" beside ours.
    QString ProgramPath;
    // Starts a program detached; answers its process id, 0 when it did not start.
    std::function<qint64(const QString& program, const QStringList& arguments)> Start;
    // Whether a started process still runs.
    std::function<bool(qint64 pid)> Running;

    static TCloudClientSite Default();
};

// Hands records to the cloud client. One sender thread works through a queue; each record
// gets a single attempt. Destroying the sender (or Shutdown) sends what the time-out allows
// and drops the rest.
class TActionLogSender {
public:
    TActionLogSender(TActionLogSettings settings, TCloudClientSite site);
    ~TActionLogSender();
    TActionLogSender(const TActionLogSender&) = delete;
    TActionLogSender& operator=(const TActionLogSender&) = delete;

    // True when the cloud client takes connections.
    bool FindCloudClientWindow() const;
    // True when the client runs, or when it was just started: its program is started twice,
    // with no arguments and with the sender class, at most once per run unless those
    // processes have ended since (a start that gave no process is not repeated). False when
    // its program is missing or did not start.
    bool StartCloudClient(const QString& senderClass);

    // Builds, enciphers and delivers one record. With `deliverNow` it is sent at once on the
    // caller's thread when the client takes connections; otherwise it is queued when the
    // client runs or could be started. A record that cannot be built, enciphered or fitted
    // into the block is dropped. Nothing is reported.
    void SendActionLog(const QString& senderClass, bool deliverNow, const QString& macAddr,
        const QString& account, const QString& param, const QString& actionName, const QString& version,
        const QString& appName);

    // Ends the sender thread: queued records are still sent until the time-out has passed
    // from now; then the rest is dropped. Returns within about one time-out.
    void Shutdown();

    const TActionLogSettings& Settings() const { return FSettings; }
    // Program starts made so far (both starts of a pair count).
    int StartCount() const { return FStartCount; }

private:
    void run();
    bool deliver(const QByteArray& frame, platform::SteadyDeadline deadline);

    TActionLogSettings FSettings;
    TCloudClientSite FSite;
    QList<qint64> FClientPids;
    int FStartCount = 0;

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<QByteArray> FQueue;
    bool FStopping = false;
    platform::SteadyDeadline FStopDeadline {};
    std::thread FThread;
};

// The process-wide sender the main window logs through (none until installed).
TActionLogSender* ActionLogSender();
void SetActionLogSender(TActionLogSender* sender);

// The main window's entry point: queued delivery with the application's GUID, the network
// card address, no account, the program version and "Tenvora". Does nothing without a sender.
void PostActionLog(const QString& actionName, const QString& param = QString());
