// The usage action log: record text, key choice and cipher, the fixed-size record block, and
// the one sender thread that hands blocks to the cloud client over its local socket.
#include "uActionLog.h"
#include "uAppVersion.h"

#include "uMachineIds.h"
#include "uProcess.h"
#include "uRegistry.h"
#include "uSAES.h"
#include "uSpecialFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <QtEndian>

namespace {

const QString ActionLogKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\ActionLog");
// Doubles as the socket's file name: TCloudClientSite::Default appends it to the runtime folder.
const QString CloudClientClass = QStringLiteral("KeltoCloud2018MainFormOfAllRight");
// Set while the program's static objects are built, so AppVersion has to work before a
// QApplication exists.
const QString AppVersionText = platform::AppVersion();
const QString AppNameText = QStringLiteral("Tenvora");
constexpr int KeyEntryCount = 5;
// MakeActionLogData accepts indexes 0 to 3, the range SendActionLog draws from; change the two
// together.
constexpr int ChosenKeyEntries = 4;

// Not owned. The installer clears it before the sender ends, and the sender's destructor clears it
// if it still points there.
TActionLogSender* gActionLogSender = nullptr;

QString jsonString(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Writes `text` zero-terminated into `chars` UTF-16LE units at `offset`; false when too long.
bool putFixedText(QByteArray& block, int offset, int chars, const QString& text)
{
    // One unit stays free for the terminating zero, so a field of 4 units takes at most 3
    // characters. The zero itself is never written: the caller's block must be zero-filled.
    if (text.size() >= chars)
        return false;
    // The offset counts bytes and the index counts UTF-16 units, hence the factor 2.
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), block.data() + offset + 2 * i);
    return true;
}

} // namespace

QString JsbMainFormClassName()
{
    return QStringLiteral("Tenvora2020MainFormOfAllRight");
}

TActionLogSettings TActionLogSettings::BuiltIn()
{
    TActionLogSettings settings;
    settings.TraceBaseUrl = QStringLiteral("https://trace.keltostar.com");
    settings.AppGUID = QStringLiteral("{3B028086-0658-4937-A8A6-8E739A48BB94}");
    // The order matters: MakeActionLogData writes an entry's 1-based position in front of the
    // cipher text.
    settings.KeyTexts = {QStringLiteral("3D773DFA-4C4E-4C06-8E50-D0DB2C7E082C"),
        QStringLiteral("B0483429-AFF2-4AE0-A70E-59366AD7BEBA"),
        QStringLiteral("3DE95E36-F19D-4442-B22A-24B044ED6910"),
        QStringLiteral("E93136A3-4AAA-4636-BC42-D41B4D8373E8"),
        QStringLiteral("D6340409-728C-41CF-A9BF-32B59004573E")};
    return settings;
}

// An empty result switches logging off, as SendActionLog then returns at once. Trailing slashes
// are dropped, so a base ending in "//" still gets exactly one before "api".
QString TActionLogSettings::ServiceUrl() const
{
    QString base = TraceBaseUrl.trimmed();
    if (base.isEmpty())
        return {};
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/api/ActionLog/AddBy_");
}

// Starts from the built-in values and replaces those the registry holds. A value that is present
// but blank replaces too, so a blank TraceBaseUrl turns the log off.
TActionLogSettings ReadActionLogSettings(const platform::Registry& registry)
{
    TActionLogSettings settings = TActionLogSettings::BuiltIn();
    auto text = [&](const QString& name, QString& value) {
        if (const auto read = registry.readString(ActionLogKey, name))
            value = read->trimmed();
    };
    text(QStringLiteral("TraceBaseUrl"), settings.TraceBaseUrl);
    text(QStringLiteral("AppGUID"), settings.AppGUID);
    // LogKey1 to LogKey5 fill entries 0 to 4; the built-in list must already have that many, since
    // they are assigned by index.
    for (int i = 0; i < KeyEntryCount; ++i)
        text(QStringLiteral("LogKey%1").arg(i + 1), settings.KeyTexts[i]);
    bool ok = false;
    const int timeout
        = registry.readString(ActionLogKey, QStringLiteral("TimeoutMs")).value_or(QString()).toInt(&ok);
    // A missing, non-numeric or out-of-range time-out keeps the default; 49 is ignored, not raised
    // to 50.
    if (ok && timeout >= 50 && timeout <= 60000)
        settings.TimeoutMs = timeout;
    return settings;
}

QString BuildActionLogJson(const TActionLogRecord& record)
{
    // The table points into the record, which must outlive the call. Members come out in this
    // order, and an empty one is written as "" instead of being left out.
    const std::pair<const char*, const QString*> members[] = {{"AppGUID", &record.AppGUID},
        {"AppName", &record.AppName}, {"AppVersion", &record.AppVersion}, {"ActionName", &record.ActionName},
        {"ActionParam", &record.ActionParam}, {"ActionGUID", &record.ActionGUID},
        {"AccountGUID", &record.AccountGUID}, {"MacAddr", &record.MacAddr}};
    QStringList parts;
    for (const auto& [name, value] : members)
        parts << jsonString(QLatin1String(name)) + QLatin1Char(':') + jsonString(*value);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The key is the last 16 of the 32 hex digits, that is the fourth and fifth groups, in the case
// given: {00112233-4455-6677-8899-AABBCCDDEEFF} gives 8899AABBCCDDEEFF. Text of another form gives
// an empty key.
QString ActionLogKeyOf(const QString& guidText)
{
    static const QRegularExpression guidForm(QStringLiteral(
        "^\\{?([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\\}?$"));
    const QRegularExpressionMatch match = guidForm.match(guidText.trimmed());
    if (!match.hasMatch())
        return {};
    QString digits;
    for (int i = 1; i <= 5; ++i)
        digits += match.captured(i);
    return digits.right(16);
}

// An empty result means no usable key or a failed cipher; SendActionLog then drops the record.
QString MakeActionLogData(const QString& json, const QStringList& keyTexts, int index)
{
    if (index < 0 || index >= ChosenKeyEntries || index >= keyTexts.size())
        return {};
    const QString key = ActionLogKeyOf(keyTexts.at(index));
    if (key.isEmpty())
        return {};
    QString cipher;
    // Logging must not disturb the action being logged, so an exception from the cipher ends here.
    try {
        EncryptStr(json, key, false, cipher, true);
    } catch (...) {
        return {};
    }
    QString quoted = QString::number(index + 1) + cipher;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // index 0 with cipher AB'C gives '1AB''C'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The three fields lie one after another, their sizes counted in UTF-16 units and doubled for byte
// offsets. A text too long for its field yields an empty block, never a shortened one.
QByteArray BuildCopyDataBlock(const QString& senderClass, const QString& serviceUrl, const QString& data)
{
    using namespace ActionLogBlock;
    QByteArray block(Size, '\0');
    if (!putFixedText(block, 0, SenderChars, senderClass)
        || !putFixedText(block, SenderChars * 2, UrlChars, serviceUrl)
        || !putFixedText(block, (SenderChars + UrlChars) * 2, DataChars, data))
        return {};
    return block;
}

// The header holds four zero bytes, then the block's length as a little-endian 32-bit number.
QByteArray BuildCopyDataFrame(const QByteArray& block)
{
    QByteArray frame(ActionLogBlock::FrameHeaderSize, '\0');
    qToLittleEndian<quint32>(0, frame.data());
    qToLittleEndian<quint32>(static_cast<quint32>(block.size()), frame.data() + 4);
    return frame + block;
}

// Needs the application object, because applicationDirPath depends on it.
TCloudClientSite TCloudClientSite::Default()
{
    TCloudClientSite site;
    site.SocketPath = platform::SpecialFolders::runtimeDir() + QLatin1Char('/') + CloudClientClass;
    site.ProgramPath = QCoreApplication::applicationDirPath() + QStringLiteral("/KeltoCloud");
    site.Start = [](const QString& program, const QStringList& arguments) {
        return platform::StartProgram(program, arguments).pid;
    };
    site.Running = [](qint64 pid) { return platform::ProcessRunning(pid); };
    return site;
}

TActionLogSender::TActionLogSender(TActionLogSettings settings, TCloudClientSite site)
    : FSettings(std::move(settings))
    , FSite(std::move(site))
{
    while (FSettings.KeyTexts.size() < KeyEntryCount)
        FSettings.KeyTexts << QString();
    // Started last, when the members that run() uses are ready.
    FThread = std::thread([this] { run(); });
}

TActionLogSender::~TActionLogSender()
{
    // Joins the thread first, as it still uses the members about to be destroyed.
    Shutdown();
    if (gActionLogSender == this)
        gActionLogSender = nullptr;
}

bool TActionLogSender::FindCloudClientWindow() const
{
    return platform::LocalSocketAccepts(FSite.SocketPath);
}

// True means a record is worth queueing: the client listens, an earlier start is still alive, or
// the second start just now gave a process. The start bookkeeping is not under FMutex, so calls
// belong on one thread.
bool TActionLogSender::StartCloudClient(const QString& senderClass)
{
    if (FindCloudClientWindow())
        return true;
    if (FSite.ProgramPath.isEmpty() || !QFileInfo(FSite.ProgramPath).isFile())
        return false;
    // A client started earlier in this run may still be getting ready: start no second one.
    // One whose start gave no process is not tried again; one that has ended since is.
    if (FStartCount > 0) {
        if (FClientPids.isEmpty())
            return false;
        for (const qint64 pid : FClientPids)
            if (FSite.Running && FSite.Running(pid))
                return true;
    }
    FClientPids.clear();
    const qint64 first = FSite.Start(FSite.ProgramPath, {});
    const qint64 second = FSite.Start(FSite.ProgramPath, {senderClass});
    FStartCount += 2;
    for (const qint64 pid : {first, second})
        if (pid > 0)
            FClientPids << pid;
    return second > 0;
}

void TActionLogSender::SendActionLog(const QString& senderClass, bool deliverNow, const QString& macAddr,
    const QString& account, const QString& param, const QString& actionName, const QString& version,
    const QString& appName)
{
    const QString serviceUrl = FSettings.ServiceUrl();
    if (serviceUrl.isEmpty())
        return;
    TActionLogRecord record {FSettings.AppGUID, appName, version, actionName, param,
        QUuid::createUuid().toString(QUuid::WithBraces).toUpper(), account, macAddr};
    const QString data = MakeActionLogData(BuildActionLogJson(record), FSettings.KeyTexts,
        static_cast<int>(QRandomGenerator::global()->bounded(4)));
    const QByteArray block
        = data.isEmpty() ? QByteArray() : BuildCopyDataBlock(senderClass, serviceUrl, data);
    if (block.isEmpty())
        return;
    const QByteArray frame = BuildCopyDataFrame(block);
    // Immediate delivery runs on the caller's thread for up to the time-out, may overtake queued
    // records, and never starts the client.
    if (deliverNow) {
        if (FindCloudClientWindow())
            deliver(frame, std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.TimeoutMs));
        return;
    }
    if (!StartCloudClient(senderClass))
        return;
    {
        const std::lock_guard lock(FMutex);
        // Tested under the lock that Shutdown takes, so no frame enters the queue after the thread
        // has seen it empty and left.
        if (FStopping)
            return;
        FQueue.push_back(frame);
    }
    FWake.notify_one();
}

bool TActionLogSender::deliver(const QByteArray& frame, platform::SteadyDeadline deadline)
{
    return platform::LocalSocketExchange(FSite.SocketPath, frame, 1, deadline);
}

void TActionLogSender::run()
{
    for (;;) {
        QByteArray frame;
        platform::SteadyDeadline deadline;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            // The wait ends with an empty queue only when stopping, so frames queued before the
            // stop are still tried.
            if (FQueue.empty())
                return;
            frame = FQueue.front();
            FQueue.pop_front();
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.TimeoutMs);
            // After a stop the remaining frames share one deadline: with a time-out of 2000 ms,
            // ten of them take about 2000 ms together, not 20000.
            if (FStopping)
                deadline = std::min(deadline, FStopDeadline);
        }
        // Sent without the lock, so callers can go on queueing. The result is ignored: a failed
        // frame is not retried.
        deliver(frame, deadline);
    }
}

void TActionLogSender::Shutdown()
{
    {
        const std::lock_guard lock(FMutex);
        // Only the first call sets the deadline; a later one, such as the destructor's, does not
        // extend it.
        if (!FStopping) {
            FStopping = true;
            FStopDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.TimeoutMs);
        }
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

TActionLogSender* ActionLogSender()
{
    return gActionLogSender;
}

void SetActionLogSender(TActionLogSender* sender)
{
    gActionLogSender = sender;
}

// Does nothing while no sender is installed, so callers need no check of their own. The record is
// queued, not sent on the caller's thread, and its account stays empty.
void PostActionLog(const QString& actionName, const QString& param)
{
    TActionLogSender* sender = gActionLogSender;
    if (!sender)
        return;
    sender->SendActionLog(JsbMainFormClassName(), false, platform::GetMacAddress(), QString(), param,
        actionName, AppVersionText, AppNameText);
}
