// Locale-independent number text through std::to_chars / std::from_chars.
#include "uNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {

namespace {

constexpr double kPowersOfTen[]
    = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

} // namespace

QString FloatToText(double value, int precision)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    precision = std::clamp(precision, 1, 17);
    char buf[64];
    // Most values (prices, quantities) have a short exact decimal form, found much faster than
    // rounding to a precision. It is what rounding gives when it has at most `precision` digits
    // and that is at most 15: every decimal of 15 digits survives the trip through a double.
    // Then only the notation is left, fixed for decimal exponents from -4 below `precision`.
    if (precision <= 15 && std::fabs(value) >= 1e-4 && std::fabs(value) < kPowersOfTen[precision]) {
        const auto shortest = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        int digits = 0;
        bool leading = true;
        for (const char* p = buf; p < shortest.ptr; ++p) {
            if (*p < '0' || *p > '9' || (leading && *p == '0'))
                continue;
            leading = false;
            ++digits;
        }
        if (shortest.ec == std::errc() && digits <= precision)
            return QString::fromLatin1(buf, shortest.ptr - buf);
    }
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    if (std::find(buf, res.ptr, 'e') == res.ptr)
        return QString::fromLatin1(buf, res.ptr - buf);
    // to_chars writes "1.5e-07" / "1e+20"; the system writes "1.5E-7" / "1E20".
    QString out;
    out.reserve(int(res.ptr - buf));
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        out += QLatin1Char(*p);
    if (p < res.ptr) {
        out += QLatin1Char('E');
        ++p;
        if (*p == '-')
            out += QLatin1Char('-');
        if (*p == '+' || *p == '-')
            ++p;
        while (p + 1 < res.ptr && *p == '0')
            ++p;
        for (; p < res.ptr; ++p)
            out += QLatin1Char(*p);
    }
    return out;
}

namespace {

// The ASCII bytes of a trimmed number text without a leading '+', or empty when the text
// holds anything outside ASCII.
QByteArray numberBytes(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1);
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return {};
        bytes += char(c.unicode());
    }
    return bytes;
}

} // namespace

bool TryTextToFloat(QStringView text, double& value)
{
    QByteArray bytes = numberBytes(text);
    if (bytes.isEmpty() || bytes.startsWith('+'))
        return false;
    double v = 0;
    auto res
        = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != bytes.constData() + bytes.size())
        return false;
    value = v;
    return true;
}

bool TryTextToInt64(QStringView text, qint64& value)
{
    QByteArray bytes = numberBytes(text);
    if (bytes.isEmpty() || bytes.startsWith('+'))
        return false;
    long long v = 0;
    auto res = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v, 10);
    if (res.ec != std::errc() || res.ptr != bytes.constData() + bytes.size())
        return false;
    value = v;
    return true;
}

} // namespace platform
