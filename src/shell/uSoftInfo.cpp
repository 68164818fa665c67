// Soft info: reading the reply with the system's JSON reader and checking every value before
// it replaces a field, and the two ways of asking for it.
#include "uSoftInfo.h"

#include "json.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uFrmHttpGet.h"
#include "uProcess.h"
#include "uRegistry.h"

#include <QFileInfo>

#include <QRegularExpression>
#include <QUrl>

namespace {

// Fetches program details from a service, checks them and acts on them: opening another program or
// its download page, and reaching customer service. The settings come from the registry and hold
// the base address, the limits and the default contact and download address. StartGetSoftInfo
// takes the reply in a callback, while GetSoftInfo has it on return; both hand it to
// ApplySoftInfo, which changes FInfo field by field. OpenKYS and CallCustomerService ask only
// while FSoftInfoGetted is unset, and go on with the values at hand when asking fails.
const QString SoftInfoKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\SoftInfo");

bool isRegistryWord(const QString& text)
{
    // No backslash can match, so the word stays a single level when OpenKYS builds a key path from
    // it.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return word.match(text).hasMatch();
}

bool isContactOf(const QString& type, const QString& contact)
{
    // The type decides the form: 1 to 20 digits for QQ, in either letter case, else a web address.
    if (type.compare(QLatin1String("QQ"), Qt::CaseInsensitive) == 0) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
        return digits.match(contact).hasMatch();
    }
    return IsWebAddress(contact);
}

// The member's text when it exists and was written as a string.
bool stringMember(const TJSON& data, const char* name, QString& value)
{
    const TJSON* node = data.JSONByName(QLatin1String(name));
    // Anything but a string leaves `value` as it was; ApplySoftInfo relies on this to keep the
    // current type and contact.
    if (!node || !node->IsString())
        return false;
    value = node->AsString();
    return true;
}

} // namespace

bool IsWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An "ftp" address fails on its scheme, and a bare "example" fails too, having no scheme at
    // all.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString TSoftInfoSettings::SoftInfoUrl() const
{
    QString base = BaseUrl.trimmed();
    if (base.isEmpty())
        return {};
    // Drops every trailing slash, so "host//" gives "host/api/..." rather than a doubled slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/api/App/GetJsbSoftInfo");
}

TSoftInfo TSoftInfoSettings::Defaults() const
{
    TSoftInfo info;
    info.FKysAppDownloadUrl = KysDownloadUrl;
    info.FCustomerServiceType = CustomerServiceType;
    info.FCustomerService = CustomerService;
    return info;
}

TSoftInfoSettings ReadSoftInfoSettings(const platform::Registry& registry)
{
    TSoftInfoSettings settings;
    auto text = [&](const char* name, QString& value) {
        // Only a value that was read replaces the field; otherwise the setting keeps its initial
        // value.
        if (const auto read = registry.readString(SoftInfoKey, QLatin1String(name)))
            value = read->trimmed();
    };
    text("BaseUrl", settings.BaseUrl);
    text("KysDownloadUrl", settings.KysDownloadUrl);
    text("CustomerServiceType", settings.CustomerServiceType);
    text("CustomerService", settings.CustomerService);
    text("ChatLinkTemplate", settings.ChatLinkTemplate);
    registry.readNumber(
        SoftInfoKey, QStringLiteral("ConnectTimeoutMs"), settings.ConnectTimeoutMs, 100, 600000);
    registry.readNumber(SoftInfoKey, QStringLiteral("TimeoutMs"), settings.TimeoutMs, 100, 3600000);
    // The upper bound, 64 << 20, is 67,108,864 bytes.
    registry.readNumber(
        SoftInfoKey, QStringLiteral("MaxBytes"), settings.MaxBytes, int64_t(1024), int64_t(64) << 20);
    return settings;
}

bool ApplySoftInfo(TSoftInfo& info, const QByteArray& reply)
{
    // Even a leading blank or byte-order mark ends it here, before parsing.
    if (!reply.startsWith('{'))
        return false;
    try {
        const std::unique_ptr<TJSON> root = TJSON::ParseUtf8(reply);
        const TJSON* data = root ? root->JSONByName(QStringLiteral("data")) : nullptr;
        if (!data || !data->Items())
            return false;
        if (const TJSON* support = data->JSONByName(QStringLiteral("supportCheckVersion"));
            support && support->IsBoolean())
            info.FSupportCheckVersion = support->AsBoolean();
        QString value;
        if (stringMember(*data, "regKey", value) && isRegistryWord(value))
            info.FSoftRegKey = value;
        // An empty address is accepted and clears the field, after which OpenKYS has no download
        // to offer.
        if (stringMember(*data, "kysDownloadUrl", value) && (value.isEmpty() || IsWebAddress(value)))
            info.FKysAppDownloadUrl = value;
        // Type and contact are checked as a pair, starting from the current ones because a reply
        // may give just one. With QQ and 12345 held, a reply that changes only the type to "web"
        // fails the check, as 12345 is no web address, and both stay.
        QString type = info.FCustomerServiceType;
        QString contact = info.FCustomerService;
        const bool typeGiven
            = stringMember(*data, "customerServiceType", type) && !type.isEmpty() && type.size() <= 32;
        const bool contactGiven = stringMember(*data, "customerService", contact);
        if ((typeGiven || contactGiven) && (contact.isEmpty() || isContactOf(type, contact))) {
            info.FCustomerServiceType = type;
            info.FCustomerService = contact;
        }
        // True means the data object was read, not that a field changed.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TSoftInfoClient::TSoftInfoClient(TSoftInfo& info, TSoftInfoSettings settings, QObject* owner)
    : QObject(owner)
    , FInfo(info)
    , FSettings(std::move(settings))
{
}

THttpGetLimits TSoftInfoClient::Limits() const
{
    THttpGetLimits limits = DefaultHttpGetLimits();
    limits.Options.ConnectTimeoutMs = FSettings.ConnectTimeoutMs;
    limits.Options.TotalTimeoutMs = FSettings.TimeoutMs;
    limits.ProgressTimeoutMs = FSettings.TimeoutMs;
    limits.MaxStringBytes = FSettings.MaxBytes;
    return limits;
}

void TSoftInfoClient::StartGetSoftInfo()
{
    const QString url = FSettings.SoftInfoUrl();
    if (FSoftInfoGetHttp || url.isEmpty())
        return;
    FSoftInfoGetHttp = new THTTPGet(this);
    // Limits, callback and address must be in place before GetString starts the request.
    FSoftInfoGetHttp->Limits() = Limits();
    FSoftInfoGetHttp->SetWaitThread(false);
    FSoftInfoGetHttp->Info().CallBackDirect = true;
    FSoftInfoGetHttp->Info().URL = url;
    FSoftInfoGetHttp->SetOnDoneString([this](THTTPGet*, const QByteArray& result) {
        // A refused reply leaves the flag unset, so the next command asks again through
        // GetSoftInfo.
        if (ApplySoftInfo(FInfo, result))
            FInfo.FSoftInfoGetted = true;
    });
    FSoftInfoGetHttp->GetString();
}

bool TSoftInfoClient::GetSoftInfo()
{
    const QString url = FSettings.SoftInfoUrl();
    if (url.isEmpty())
        return false;
    IWebMsgPtr reply;
    const THttpGetLimits limits = Limits();
    TFrmHttpGet::HttpSend(QStringLiteral("请稍后..."), url, QString(), {}, {}, 0, true, reply, &limits);
    if (!reply || reply->GetFailed() || reply->GetCanceled())
        return false;
    // Unlike in the callback above, a reply that arrived counts as got even when ApplySoftInfo
    // refuses it, so later commands do not ask again.
    FInfo.FSoftInfoGetted = true;
    ApplySoftInfo(FInfo, reply->GetResult());
    return true;
}

namespace {

void tell(const QString& text)
{
    ui::dialogs().MessageBox({text, QStringLiteral("提示"), ui::MB_OK | ui::MB_ICONINFORMATION});
}

} // namespace

void TSoftInfoClient::OpenKYS(const platform::Registry& registry, const TProgramStarter& starter)
{
    if (!FInfo.FSoftInfoGetted)
        GetSoftInfo();
    QString path;
    // Checked here as well, since the field need not have come from ApplySoftInfo. The word fills
    // both places: "abc" reads ExePath under Software\abc\abc.
    if (isRegistryWord(FInfo.FSoftRegKey)) {
        const QString key = QStringLiteral("Software\\%1\\%1").arg(FInfo.FSoftRegKey);
        path = registry.readString(key, QStringLiteral("ExePath")).value_or(QString()).trimmed();
    }
    const QFileInfo program(path);
    // An existing file ends the matter; the download comes up only when the path is empty or names
    // no file.
    if (!path.isEmpty() && program.isFile()) {
        if (program.isExecutable()) {
            if (starter)
                starter(program.absoluteFilePath());
            else
                platform::StartProgram(program.absoluteFilePath(), {});
        } else {
            platform::gui::OpenFileOrSay(program.absoluteFilePath());
        }
        return;
    }
    const QString url = FInfo.FKysAppDownloadUrl.trimmed();
    if (url.isEmpty() || !IsWebAddress(url)) {
        tell(QStringLiteral("计价软件新版本即将推出，敬请期待"));
        return;
    }
    const int answer = ui::dialogs().MessageBox({QStringLiteral("计价软件未安装，是否立即下载安装？"),
        QStringLiteral("提示"), ui::MB_YESNO | ui::MB_ICONQUESTION});
    if (answer == ui::mrYes)
        platform::gui::OpenUrlOrSay(QUrl(url));
}

void TSoftInfoClient::CallCustomerService()
{
    if (!FInfo.FSoftInfoGetted)
        GetSoftInfo();
    const QString contact = FInfo.FCustomerService.trimmed();
    if (contact.isEmpty()) {
        tell(QStringLiteral("功能即将推出"));
        return;
    }
    if (!isContactOf(FInfo.FCustomerServiceType, contact))
        return;
    // The check above has already shown that a contact of another type is a web address.
    if (FInfo.FCustomerServiceType.compare(QLatin1String("QQ"), Qt::CaseInsensitive) != 0) {
        platform::gui::OpenUrlOrSay(QUrl(contact));
        return;
    }
    const QString linkTemplate = FSettings.ChatLinkTemplate.trimmed();
    // Without a %1 the link stays empty and fails IsWebAddress, so the number itself is shown;
    // with one, a contact such as 12345 takes its place.
    const QString link = linkTemplate.contains(QLatin1String("%1")) ? linkTemplate.arg(contact) : QString();
    if (IsWebAddress(link))
        platform::gui::OpenUrlOrSay(QUrl(link));
    else
        tell(QStringLiteral("客服QQ：%1").arg(contact));
}
