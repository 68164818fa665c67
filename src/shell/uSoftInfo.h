// The soft info: switches the maker's service may change at run time (update checks allowed,
// the pricing program's registry word and download address, the customer-service contact),
// fetched once in the background and, where needed, synchronously with a progress window.
// A reply only ever replaces a field with a value of the right type and form.
#pragma once

#include "uHTTPGet.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace platform {
class Registry;
}

struct TSoftInfo {
    bool FSupportCheckVersion = true;
    QString FSoftRegKey = QStringLiteral("KeltoStar");
    QString FKysAppDownloadUrl;
    QString FCustomerServiceType = QStringLiteral("QQ");
    QString FCustomerService;
    bool FSoftInfoGetted = false;
};

// Endpoints and limits from the system scope of the settings store, under
// "\SOFTWARE\Keltostar\Tenvora\SoftInfo": "BaseUrl" (the service host; empty turns the
// request off), "KysDownloadUrl", "CustomerServiceType", "CustomerService", "ChatLinkTemplate"
// ("%1" stands for the contact), "ConnectTimeoutMs" (10000), "TimeoutMs" (30000),
// "MaxBytes" (1 MiB).
struct TSoftInfoSettings {
    QString BaseUrl;
    QString KysDownloadUrl;
    QString CustomerServiceType = QStringLiteral("QQ");
    QString CustomerService;
    QString ChatLinkTemplate;
    int ConnectTimeoutMs = 10000;
    int TimeoutMs = 30000;
    int64_t MaxBytes = int64_t(1) << 20;

    // BaseUrl + "/api/App/GetJsbSoftInfo"; empty without a base.
    QString SoftInfoUrl() const;
    // The defaults of the fields a reply may change.
    TSoftInfo Defaults() const;
};
TSoftInfoSettings ReadSoftInfoSettings(const platform::Registry& registry);

// Applies a reply body (UTF-8 JSON whose "data" object holds the members). A body that does
// not begin with "{", does not parse, or has no "data" object changes nothing. Each member
// replaces its field only when it has the right type and a safe value: "supportCheckVersion"
// a Boolean; "regKey" matching [A-Za-z0-9_.-]{1,64}; "kysDownloadUrl" empty or an http/https
// address; "customerServiceType" with "customerService" a contact of that kind ("QQ": digits
// only, otherwise an http/https address). Returns true when the body was taken.
bool ApplySoftInfo(TSoftInfo& info, const QByteArray& reply);

// True for an http or https address with a host (what may be opened from a reply).
bool IsWebAddress(const QString& text);

// The requests of one run of the program.
class TSoftInfoClient : public QObject {
    Q_OBJECT
public:
    TSoftInfoClient(TSoftInfo& info, TSoftInfoSettings settings, QObject* owner = nullptr);

    // Starts the background request once per run (nothing without an address). Its reply is
    // applied on the main thread; a failure changes nothing.
    void StartGetSoftInfo();
    bool Started() const { return FSoftInfoGetHttp != nullptr; }
    // The request with the progress window "请稍后...", waiting for the reply. False when it
    // failed, was cancelled or there is no address; then nothing changes.
    bool GetSoftInfo();

    THttpGetLimits Limits() const;

    // Starts a program by its path with an argument vector; true when it started.
    using TProgramStarter = std::function<bool(const QString& program)>;
    // The pricing program ("打开计价软件"): its path is the value "ExePath" under
    // "Software\<regKey>\<regKey>" of `registry`. An existing executable is started (through
    // `starter`; none: the platform's detached start), another existing file is opened by the
    // desktop. Otherwise, without a download address "计价软件新版本即将推出，敬请期待", else the
    // question "计价软件未安装，是否立即下载安装？", whose Yes opens the address.
    void OpenKYS(const platform::Registry& registry, const TProgramStarter& starter = {});
    // "呼叫客服": an empty contact says "功能即将推出"; a "QQ" number opens the chat link
    // template with it, or shows the number without one; any other kind opens its web address.
    void CallCustomerService();

private:
    TSoftInfo& FInfo;
    TSoftInfoSettings FSettings;
    THTTPGet* FSoftInfoGetHttp = nullptr;
};
