// Reading the update assistant's settings with range checks.
#include "uUpdaterSettings.h"

#include "uRegistry.h"

namespace updater {

namespace {

// Reads the settings from one registry key over built-in defaults and hands on those the downloads
// need. Load starts from a default TUpdaterSettings and lets Reader replace a field only when the
// stored value can be used. HttpSettings then copies the connection fields into a THttpSettings
// and adds the user's proxy.
class Reader {
public:
    Reader(const platform::Registry& registry, const QString& key)
        : registry_(registry)
        , key_(key)
    {
    }

    void text(const char* name, QString& value) const
    {
        // A value that is present but blank replaces the default with an empty text; only a
        // missing one keeps it.
        if (auto read = registry_.readString(key_, QLatin1String(name)))
            value = read->trimmed();
    }
    template <typename Number> void number(const char* name, Number& value, Number low, Number high) const
    {
        bool ok = false;
        const qlonglong read
            = registry_.readString(key_, QLatin1String(name)).value_or(QString()).toLongLong(&ok);
        // A missing or non-numeric value leaves ok false and the default stands. A number out of
        // range is dropped, not clamped: 50 for "CheckDeadlineMs" is below 100, so 60000 remains.
        if (ok && read >= low && read <= high)
            value = static_cast<Number>(read);
    }
    void flag(const char* name, bool& value) const
    {
        int read = value ? 1 : 0;
        // Anything but 0 or 1, such as "true", is refused by number and keeps the default.
        number(name, read, 0, 1);
        value = read == 1;
    }

private:
    const platform::Registry& registry_;
    const QString& key_;
};

constexpr int Day = 24 * 3600 * 1000;

} // namespace

TUpdaterSettings TUpdaterSettings::Load(const platform::Registry& registry, const QString& mainKey)
{
    TUpdaterSettings s;
    const Reader read(registry, mainKey);
    read.text("ConfigUrl", s.ConfigUrl);
    read.flag("AllowHttp", s.AllowHttp);
    read.text("CaBundle", s.CaBundle);
    read.number("CheckDeadlineMs", s.CheckDeadlineMs, 100, Day);
    read.number("ConnectTimeoutMs", s.ConnectTimeoutMs, 10, 600000);
    read.number("ReadTimeoutMs", s.ReadTimeoutMs, 10, 600000);
    read.number("RetryPauseMs", s.RetryPauseMs, 0, 600000);
    read.number("RetryLimit", s.RetryLimit, 1, 1000);
    read.number("ResumePauseMs", s.ResumePauseMs, 0, 60000);
    read.number("MaxRedirects", s.MaxRedirects, 0, 20);
    // The casts give the limits the field's own type, which number's template needs to deduce
    // Number, and 1 << 40 would not fit in a 32-bit int.
    read.number("MaxDownloadBytes", s.MaxDownloadBytes, int64_t(1), int64_t(1) << 40);
    read.flag("StartResident", s.StartResident);
    read.number("FirstWaitMs", s.FirstWaitMs, 0, Day);
    // 7 * Day is 604800000, still within a 32-bit int.
    read.number("PassIntervalMs", s.PassIntervalMs, 10, 7 * Day);
    read.text("InstallerArgs", s.InstallerArgs);
    read.text("PublicKey", s.PublicKey);
    read.number("NoticeAnimationMs", s.NoticeAnimationMs, 0, 10000);
    read.flag("UnattendedInstall", s.UnattendedInstall);
    return s;
}

THttpSettings TUpdaterSettings::HttpSettings(const platform::Registry& registry) const
{
    // Fields not assigned below, such as UserAgent, keep the defaults of THttpSettings.
    THttpSettings http;
    http.ConnectTimeoutMs = ConnectTimeoutMs;
    http.ReadTimeoutMs = ReadTimeoutMs;
    http.RetryPauseMs = RetryPauseMs;
    http.RetryLimit = RetryLimit;
    http.ResumePauseMs = ResumePauseMs;
    http.MaxRedirects = MaxRedirects;
    http.AllowHttp = AllowHttp;
    http.CaBundle = CaBundle;
    http.MaxBytes = MaxDownloadBytes;
    http.ProxyType = 1;
    http.Proxy = ReadSystemProxy(registry);
    return http;
}

} // namespace updater
