// The design-number lookup of a pricing project without its window: the settings of the outside
// project system, the signed page request, the reply's result rows, the paging state and the
// write-back of a chosen project into the project-overview rows. The transfer itself is handed
// in as a function, so this module sends nothing on its own and runs in tests without a network.
#pragma once

#include "uException.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace platform {
class Registry;
}

class TdmlFileData;
class TSFRowItem;

// The failure of a request, the outside system's reply never having arrived whole.
class ESjBhNetError : public Exception {
public:
    ESjBhNetError();
};

// A host setting that is not an http or https address.
class ESjBhHostError : public Exception {
public:
    using Exception::Exception;
};

// The outside system's address, the operator sent with each request and the signing key.
struct TSjBhSettings {
    QString Host; // empty: the lookup is off
    QString OperatorId;
    QString SignKey; // never logged or shown
};

// Values under "\SOFTWARE\Keltostar\Tenvora\SjBh": "Host", "OperatorId", "SignKey"; a value
// that is absent keeps the built-in default (an empty "Host" stays empty).
TSjBhSettings ReadSjBhSettings(const platform::Registry& registry);
TSjBhSettings DefaultSjBhSettings();

// One project of a result page.
struct TSjBhRow {
    int Id = 0;
    QString XmBh; // project number
    QString XmMc; // project name
    QString SjBh; // design number
    bool operator==(const TSjBhRow&) const = default;
};

// The filter column, in the order of the column box: "项目编号", "项目名称", "设计编号".
enum class TSjBhColumn { XmBh = 0, XmMc = 1, SjBh = 2 };

// One request as the transfer sends it: a form-encoded POST.
struct TSjBhRequest {
    QString Url;
    QByteArray Json; // the request object before form encoding
    QByteArray Body; // "datajson=" and the JSON, percent-encoded
    QList<QByteArray> Headers; // "Name: value" lines, Content-Type included
};

// What the transfer answers: Ok with the whole body, or a failure (refused, a status other
// than 2xx, stalled, over the size cap, cancelled).
struct TSjBhReply {
    bool Ok = false;
    QByteArray Body;
};

using TSjBhTransfer = std::function<TSjBhReply(const TSjBhRequest&)>;
using TSjBhClock = std::function<QDateTime()>;

class TSjBhQuery {
public:
    static constexpr int PageSize = 30;
    static const char* const QueryPath;

    // Without a clock the local time is used.
    TSjBhQuery(TSjBhSettings settings, TSjBhTransfer transfer, TSjBhClock clock = {});

    // ---- the request
    // The time as yyyyMMddHHmmss.
    static QString TimeText(const QDateTime& time);
    // The lower-case hexadecimal MD5 of the key followed by the time text.
    static QString Signature(const QString& signKey, const QString& timeText);
    // The host with "http://" in front unless it starts with "http:" or "https:" (any case),
    // then the path. Raises ESjBhHostError for a host that gives no http or https address
    // (another scheme, no host name, spaces or other characters no address holds).
    static QString RequestUrl(const QString& host);
    // The request object: "operationinfo", an empty "mainTable", "pageInfo", "mainTable" with
    // the filter, "header"; every value a string, every string escaped.
    QByteArray RequestJson(
        int pageNo, TSjBhColumn column, const QString& value, const QString& timeText) const;
    TSjBhRequest BuildRequest(int pageNo, TSjBhColumn column, const QString& value) const;
    // The fixed header lines of every request.
    static QList<QByteArray> RequestHeaders();

    // ---- the reply
    // The rows of a reply: "result" holds a JSON text whose list's elements carry "mainTable"
    // objects ("id", "xmbh", "xmmc", "sjh"). Anything else gives no rows and -1; otherwise the
    // list's length, rows taken from elements that have a "mainTable" object. Missing members
    // are 0 or empty. Never raises.
    static int ParseReply(const QByteArray& reply, std::vector<TSjBhRow>& rows);

    // ---- paging
    // The filter used by the next query.
    void SetFilter(TSjBhColumn column, const QString& value);
    TSjBhColumn Column() const { return FColumn; }
    const QString& FilterValue() const { return FValue; }
    // Page 1 with the filter, the next or the previous page. The page, its rows and its row
    // count change only when the reply arrived; a failure raises ESjBhNetError (or
    // ESjBhHostError) and leaves them as they were. False, doing nothing, while a query of this
    // object runs (a second one started from its event loop) or for a page that does not exist.
    bool Filter();
    bool NextPage();
    bool PrePage();
    bool CanNextPage() const { return !FBusy && FPageRowCount == PageSize; }
    bool CanPrePage() const { return !FBusy && FPageNum > 1; }
    bool Busy() const { return FBusy; }
    int PageNum() const { return FPageNum; }
    int PageRowCount() const { return FPageRowCount; }
    const std::vector<TSjBhRow>& Rows() const { return FRows; }
    const TSjBhSettings& Settings() const { return FSettings; }

private:
    bool Query(int pageNo);

    TSjBhSettings FSettings;
    TSjBhTransfer FTransfer;
    TSjBhClock FClock;
    TSjBhColumn FColumn = TSjBhColumn::XmBh;
    QString FValue;
    int FPageNum = 1;
    int FPageRowCount = 0;
    bool FBusy = false;
    std::vector<TSjBhRow> FRows;
};

// Writes a chosen project into the overview: among the rows beside `gcXx` (itself included)
// the first whose name holds "工程名称" gets the project name, the first whose name holds
// "工程编号" the project number, and `gcXx` the design number. Only values that differ are
// written, all in one undo step of the project; an item that is not there is skipped. Answers
// the number of values written.
int WriteSjBhBack(TdmlFileData& data, TSFRowItem* gcXx, const TSjBhRow& row);

// The window that lets the user pick a project for an overview row. The shell installs it once
// at start; the project's ResetSjBh opens it through ShowSjBhSelect.
using TSjBhSelectPresenter = std::function<void(TdmlFileData& data, TSFRowItem* gcXx)>;
void SetSjBhSelectPresenter(TSjBhSelectPresenter presenter);
// Opens the installed window for the row; false (nothing shown) when none is installed. Errors
// of the window's first query reach the caller.
bool ShowSjBhSelect(TdmlFileData& data, TSFRowItem* gcXx);
