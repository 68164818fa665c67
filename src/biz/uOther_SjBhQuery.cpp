// The design-number lookup's request, reply, paging and write-back.
#include "uOther_SjBhQuery.h"

#include "json.h"
#include "uFileData.h"
#include "uFileHelpers.h"
#include "uJsonWriter.h"
#include "uRegistry.h"
#include "uSCommand.h"
#include "uSFDataSet.h"
#include "uSFDataSet_Row.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

const QString SjBhKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\SjBh");

// Resets the busy flag of a query on every way out.
struct TBusyScope {
    bool& Flag;
    explicit TBusyScope(bool& flag)
        : Flag(flag)
    {
        Flag = true;
    }
    // Runs during stack unwinding too; a flag left set by an exception would make Query refuse
    // every later call.
    ~TBusyScope() { Flag = false; }
};

const char* filterName(TSjBhColumn column)
{
    switch (column) {
    case TSjBhColumn::XmMc:
        return "xmmc";
    case TSjBhColumn::SjBh:
        return "sjh";
    // Leaves the switch for the shared return, so a value outside the enumerators also gets
    // "xmbh".
    case TSjBhColumn::XmBh:
        break;
    }
    return "xmbh";
}

} // namespace

ESjBhNetError::ESjBhNetError()
    : Exception(QStringLiteral("网络通讯不稳定，请确定网络性能后重试！"))
{
}

const char* const TSjBhQuery::QueryPath = "/api/cube/restful/interface/getModeDataPageList/getCRProject";

TSjBhSettings DefaultSjBhSettings()
{
    TSjBhSettings settings;
    settings.Host = QStringLiteral("https://xm.keltostar.com");
    settings.OperatorId = QStringLiteral("10001");
    settings.SignKey = QStringLiteral("KT4F64D819ABC3E7691B69A9B47C1655EE");
    return settings;
}

// Defaults fill in only where the registry gives no value. The sign key is not trimmed, unlike the
// other two, because each of its characters enters the signature.
TSjBhSettings ReadSjBhSettings(const platform::Registry& registry)
{
    TSjBhSettings settings = DefaultSjBhSettings();
    settings.Host = registry.readString(SjBhKey, QStringLiteral("Host")).value_or(settings.Host).trimmed();
    settings.OperatorId
        = registry.readString(SjBhKey, QStringLiteral("OperatorId")).value_or(settings.OperatorId).trimmed();
    settings.SignKey = registry.readString(SjBhKey, QStringLiteral("SignKey")).value_or(settings.SignKey);
    return settings;
}

TSjBhQuery::TSjBhQuery(TSjBhSettings settings, TSjBhTransfer transfer, TSjBhClock clock)
    : FSettings(std::move(settings))
    , FTransfer(std::move(transfer))
    , FClock(std::move(clock))
{
}

QString TSjBhQuery::TimeText(const QDateTime& time)
{
    // Fourteen zero-padded digits with a 24-hour clock, in whatever time zone `time` carries.
    return time.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString TSjBhQuery::Signature(const QString& signKey, const QString& timeText)
{
    // Key and time are joined without a separator. The time must be the same text the request
    // sends as currentDateTime, or the digest does not match its own header.
    return MD5OfBytes((signKey + timeText).toUtf8()).toLower();
}

QString TSjBhQuery::RequestUrl(const QString& host)
{
    QString base = host.trimmed();
    // Trailing slashes go first because QueryPath begins with one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const bool hasHttp = base.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
        || base.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    // Another scheme is refused rather than read as a host name behind "http://".
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:/"));
    const QString refused = QStringLiteral("设计编号查询的服务地址不是http或https地址：%1").arg(host);
    if (base.isEmpty() || (!hasHttp && scheme.match(base).hasMatch()))
        throw ESjBhHostError(refused);
    const QString url = (hasHttp ? base : QStringLiteral("http://") + base) + QLatin1String(QueryPath);
    const QUrl parsed(url, QUrl::StrictMode);
    const QString name = parsed.scheme().toLower();
    if (!parsed.isValid() || (name != QLatin1String("http") && name != QLatin1String("https"))
        || parsed.host().isEmpty() || url.contains(QRegularExpression(QStringLiteral("\\s")))
        || parsed.hasQuery() || parsed.hasFragment())
        throw ESjBhHostError(refused);
    return url;
}

QByteArray TSjBhQuery::RequestJson(
    int pageNo, TSjBhColumn column, const QString& value, const QString& timeText) const
{
    TJSONWriter json;
    json.BeginObject();
    json.BeginObject(QStringLiteral("operationinfo"))
        .Add(QStringLiteral("operator"), FSettings.OperatorId)
        .EndObject();
    // The same name is written again below with the filter, so the request relies on the writer
    // keeping duplicate names and emitting them in call order.
    json.BeginObject(QStringLiteral("mainTable")).EndObject();
    json.BeginObject(QStringLiteral("pageInfo"))
        .Add(QStringLiteral("pageNo"), QString::number(pageNo))
        .Add(QStringLiteral("pageSize"), QString::number(PageSize))
        .EndObject();
    // The outside system takes the last "mainTable": the filter goes there.
    json.BeginObject(QStringLiteral("mainTable"));
    // All three names are sent each time, and only the chosen column carries the value: filtering
    // XmMc by "A" gives empty sjh and xmbh and "A" in xmmc.
    for (const TSjBhColumn field : {TSjBhColumn::SjBh, TSjBhColumn::XmBh, TSjBhColumn::XmMc})
        json.Add(QString::fromLatin1(filterName(field)), field == column ? value : QString());
    json.EndObject();
    json.BeginObject(QStringLiteral("header"))
        .Add(QStringLiteral("systemid"), QStringLiteral("KT"))
        .Add(QStringLiteral("currentDateTime"), timeText)
        .Add(QStringLiteral("Md5"), Signature(FSettings.SignKey, timeText))
        .EndObject();
    json.EndObject();
    return json.Text();
}

QList<QByteArray> TSjBhQuery::RequestHeaders()
{
    // Each entry is a complete header line. The Content-Type matches the form body that
    // BuildRequest makes.
    return {
        "Accept-Encoding: UTF-8",
        "Accept-Language: zh-CN,zh;q=0.9",
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,"
        "application/signed-exchange;v=b3",
        "Content-Type: application/x-www-form-urlencoded",
        "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/75.0.3770.142 Safari/537.36",
    };
}

TSjBhRequest TSjBhQuery::BuildRequest(int pageNo, TSjBhColumn column, const QString& value) const
{
    TSjBhRequest request;
    request.Url = RequestUrl(FSettings.Host);
    // One clock reading serves both currentDateTime and the signature; two readings could fall in
    // different seconds and disagree.
    const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
    request.Json = RequestJson(pageNo, column, value, TimeText(now));
    // Percent-encoding keeps "&", "=" and "+" inside the JSON from being read as form syntax, so
    // the whole text stays one field: it starts "datajson=%7B%22".
    request.Body = "datajson=" + request.Json.toPercentEncoding();
    request.Headers = RequestHeaders();
    return request;
}

// Answers the number of list items, not of rows, or -1 for an unreadable reply. An item without a
// usable mainTable is counted but adds no row: three items with one such give 3 and two rows.
// NextPage depends on this count to recognise a full page.
int TSjBhQuery::ParseReply(const QByteArray& reply, std::vector<TSjBhRow>& rows)
{
    rows.clear();
    const QByteArray text = reply.trimmed();
    if (text.isEmpty())
        return -1;
    try {
        const std::unique_ptr<TJSON> root = TJSON::ParseUtf8(text);
        const TJSON* result = root ? root->JSONByName(QStringLiteral("result")) : nullptr;
        if (!result || !result->IsString())
            return -1;
        // "result" is a string that itself holds JSON text, hence the second parse.
        const std::unique_ptr<TJSON> list = TJSON::Parse(result->AsString());
        const TJSONListItems* items = list ? list->ListItems() : nullptr;
        if (!items)
            return -1;
        rows.reserve(items->size());
        for (const TJSON* item : *items) {
            const TJSON* main = item->JSONByName(QStringLiteral("mainTable"));
            if (!main || !main->Items())
                continue;
            TSjBhRow row;
            try {
                int id = 0;
                if (main->TryGetAsInteger(QStringLiteral("id"), id))
                    row.Id = id;
            } catch (const std::exception&) {
                // A bad id costs only the id; without this inner catch the outer one would discard
                // the whole page.
                row.Id = 0; // an id that is no whole number
            }
            row.XmBh = main->GetAsStringDef(QStringLiteral("xmbh"), {});
            row.XmMc = main->GetAsStringDef(QStringLiteral("xmmc"), {});
            row.SjBh = main->GetAsStringDef(QStringLiteral("sjh"), {});
            rows.push_back(std::move(row));
        }
        return int(items->size());
    } catch (const std::exception&) {
        // Drops rows already collected before the failure, so -1 always comes with an empty list.
        rows.clear();
        return -1;
    }
}

// Only stores the filter; rows and page number still belong to the previous query. Call Filter
// next, since NextPage and PrePage would apply the new filter to the old page position.
void TSjBhQuery::SetFilter(TSjBhColumn column, const QString& value)
{
    FColumn = column;
    FValue = value;
}

bool TSjBhQuery::Filter()
{
    return Query(1);
}

bool TSjBhQuery::NextPage()
{
    // The reply's total is not read, so a full page is the only hint that more may follow. When
    // the last page is exactly full, one more step lands on an empty page, and from there this
    // answers false.
    return FPageRowCount == PageSize && Query(FPageNum + 1);
}

bool TSjBhQuery::PrePage()
{
    return FPageNum > 1 && Query(FPageNum - 1);
}

// Fetches one page and replaces the current one. Rows, count and page number change only after the
// transfer succeeded, so a thrown error leaves the previous page in place.
bool TSjBhQuery::Query(int pageNo)
{
    // A call made while a transfer is still running, for instance from within it, is turned away
    // without sending anything.
    if (FBusy)
        return false;
    TBusyScope busy(FBusy);
    // Built outside the try block, so a refused host reaches the caller as ESjBhHostError and not
    // as a network error.
    const TSjBhRequest request = BuildRequest(pageNo, FColumn, FValue);
    TSjBhReply reply;
    try {
        if (FTransfer)
            reply = FTransfer(request);
    } catch (const std::exception&) {
        throw ESjBhNetError();
    }
    if (!reply.Ok)
        throw ESjBhNetError();
    std::vector<TSjBhRow> rows;
    const int count = ParseReply(reply.Body, rows);
    FRows = std::move(rows);
    // An unreadable reply (-1) is taken as an empty page: the page number still moves and the call
    // answers true.
    FPageRowCount = std::max(count, 0);
    FPageNum = pageNo;
    return true;
}

// Writes the chosen project into the overview: its name and number into sibling rows found by
// their captions, the design number into `gcXx` itself. Answers how many rows really changed; 0
// for a null row or one of another class.
int WriteSjBhBack(TdmlFileData& data, TSFRowItem* gcXx, const TSjBhRow& row)
{
    TSFClass* cls = data.Class(file_schema::ClassId::GcGkXm);
    if (!gcXx || gcXx->SFClassDef() != cls)
        return 0;
    const auto& fields = data.Fields().GcGkXm;
    std::vector<TSFRowItem*> items;
    if (TSFRowItem* parent = gcXx->SFParent()) {
        const int count = parent->Count();
        for (int i = 0; i < count; ++i) {
            TSFRowItem* child = parent->GetChildren(i);
            if (child && child->SFClassDef() == cls)
                items.push_back(child);
        }
    } else {
        items.push_back(gcXx);
    }
    // Matches by containment and takes the first hit in sibling order; null when no caption fits,
    // and that write is then skipped.
    const auto firstNamed = [&](const QString& part) -> TSFRowItem* {
        for (TSFRowItem* item : items)
            if (item->GetPropAsString(fields.Mc).contains(part))
                return item;
        return nullptr;
    };
    const std::pair<TSFRowItem*, QString> writes[] = {
        {firstNamed(QStringLiteral("工程名称")), row.XmMc},
        {firstNamed(QStringLiteral("工程编号")), row.XmBh},
        {gcXx, row.SjBh},
    };
    TSFDataSet& ds = data.sdFile();
    bool started = false;
    int written = 0;
    // The field keeps at most its length; a longer value is compared as it would be stored, so
    // choosing the same project again writes nothing.
    const int capacity = fields.SValue->Length();
    // The binding is a copy, so shortening `value` leaves the table and the caller's row alone.
    for (auto [item, value] : writes) {
        // Length counts UTF-16 units. With capacity 5 and a high surrogate at index 4 the cut is
        // at 4, as keeping 5 would store half a character. A capacity of 0 or less means no cut.
        if (capacity > 0 && value.size() > capacity)
            value.truncate(value.at(capacity - 1).isHighSurrogate() ? capacity - 1 : capacity);
        if (!item || item->GetPropAsString(fields.SValue) == value)
            continue;
        // Opened at the first real change, so a choice that alters nothing starts no undo step.
        if (!started) {
            // The whole choice is one step of the project's undo.
            if (ISCommandMgr* mgr = ds.CmdMgr())
                mgr->StartTransaction(QStringLiteral("选择设计编号"), nullptr, nullptr);
            started = true;
        }
        if (!ds.Edit(item))
            throw Exception(QStringLiteral("设计编号不能写入工程概况：项目只读"));
        item->SetPropAsString(fields.SValue, value);
        if (ds.Post() != 0)
            throw Exception(QStringLiteral("设计编号不能写入工程概况"));
        ++written;
    }
    return written;
}

namespace {
TSjBhSelectPresenter& presenter()
{
    // Constructed on first use, so a presenter can be installed even during static initialisation
    // of another unit.
    static TSjBhSelectPresenter instance;
    return instance;
}
} // namespace

void SetSjBhSelectPresenter(TSjBhSelectPresenter value)
{
    presenter() = std::move(value);
}

bool ShowSjBhSelect(TdmlFileData& data, TSFRowItem* gcXx)
{
    // Works on a copy, so replacing the presenter while the window is open does not destroy the
    // function being run.
    const TSjBhSelectPresenter show = presenter();
    if (!show)
        return false;
    show(data, gcXx);
    // True says the presenter was called, not that the user chose anything.
    return true;
}
