// Locale-independent number text through std::to_chars / std::from_chars.
#include "uNumberText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace platform {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
    1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The longest text FloatToText writes ("-2.2250738585072014E-308" and the like).
constexpr int kFloatTextMax = 32;

constexpr uint64_t kWholePowersOfTen[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
    10000000ull, 100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
    10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
    1000000000000000000ull, 10000000000000000000ull};

constexpr char kDigitPairs[]
    = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

// Writes `n` ending at `end` with at least `width` digits (zeros in front); answers the start.
char16_t* WriteDigits(uint64_t n, int width, char16_t* end)
{
    char16_t* p = end;
    while (n >= 100 || end - p + 2 < width) {
        const char* pair = kDigitPairs + 2 * (n % 100);
        n /= 100;
        *--p = char16_t(pair[1]);
        *--p = char16_t(pair[0]);
    }
    if (n >= 10 || end - p + 1 < width) {
        const char* pair = kDigitPairs + 2 * n;
        *--p = char16_t(pair[1]);
        *--p = char16_t(pair[0]);
    } else {
        *--p = char16_t(u'0' + n);
    }
    return p;
}

// A short exact decimal n / 10^d, written with a point before n's last d digits.
struct TShortDecimal {
    uint64_t N = 0;
    int D = 0;
    bool Negative = false;
    // The text's length: n's digits, at least d + 1 of them ("0." before fractions below 1),
    // the point and the sign.
    int Length() const
    {
        // Decimal digits from the binary length (1233 / 4096 is just above log10(2)).
        const int guess = (std::bit_width(N | 1) * 1233) >> 12;
        const int digits = guess + (N >= kWholePowersOfTen[guess]);
        return std::max(digits, D + 1) + (D > 0) + Negative;
    }
    // Writes the text ending at `end`; answers where it starts: the last d digits one by one,
    // the point, then the whole part.
    char16_t* Write(char16_t* end) const
    {
        char16_t* p = end;
        uint64_t n = N;
        if (D > 0) {
            for (int i = 0; i < D; ++i) {
                *--p = char16_t(u'0' + n % 10);
                n /= 10;
            }
            *--p = u'.';
        }
        p = WriteDigits(n, 1, p);
        if (Negative)
            *--p = u'-';
        return p;
    }
};

// The decimal n / 10^d with at most `precision` (at most 15) digits that reads back as
// `value`, or false when there is none. At most one such decimal exists: decimals of 15 digits
// near `value` lie much further apart than a double's rounding step, so it is also the shortest
// text that reads back as `value`, i.e. what rounding to any precision from its digit count up
// gives. The check "n / 10^d == value" is exact: n and 10^d are exact doubles, so the quotient
// is rounded once, as reading the text would round it. Finding n only needs a good guess; a
// guess that fails the check leaves the value to the general route, never to a different text.
bool FindShortDecimal(double value, int precision, TShortDecimal& out)
{
    const double magnitude = std::fabs(value);
    int d = 0;
    double scaled = magnitude; // below 1e15, so whole numbers convert exactly
    while (scaled != double(int64_t(scaled))) {
        if (++d >= int(std::size(kPowersOfTen)))
            return false;
        scaled = magnitude * kPowersOfTen[d];
        if (scaled >= 1e15)
            return false;
    }
    const auto n = uint64_t(scaled);
    if (scaled >= kPowersOfTen[precision] || double(n) / kPowersOfTen[d] != magnitude)
        return false; // too many digits or a wrong guess
    if (d > 0 && n % 10 == 0)
        return false; // a shorter text exists
    out = {n, d, value < 0};
    return true;
}

// Whether FloatText writes `value` in fixed notation before looking for a short decimal:
// decimal exponents from -4 below `precision`, for precisions up to 15 (every decimal of 15
// digits survives the trip through a double, so rounding gives the short decimal whenever it
// has at most `precision` digits).
bool TriesShortDecimal(double magnitude, int precision)
{
    return precision <= 15 && magnitude >= 1e-4 && magnitude < kPowersOfTen[precision];
}

// FloatToText into `out` (kFloatTextMax characters): the text starts at `start`, which is
// `out` itself or a place inside it; answers the length.
int FloatText(double value, int precision, char16_t* out, const char16_t*& start)
{
    start = out;
    const double magnitude = std::fabs(value);
    precision = std::clamp(precision, 1, 17);
    // Most values (prices, quantities) have a short exact decimal form. It is what rounding gives
    // when it has at most `precision` digits and that is at most 15: every decimal of 15 digits
    // survives the trip through a double. Then only the notation is left, fixed for decimal
    // exponents from -4 below `precision`.
    const bool fixed = TriesShortDecimal(magnitude, precision);
    if (TShortDecimal decimal; fixed && FindShortDecimal(value, precision, decimal)) {
        start = decimal.Write(out + kFloatTextMax);
        return int(out + kFloatTextMax - start);
    }
    const auto latin1 = [out](const char* text, const char* end) {
        std::copy(text, end, out);
        return int(end - text);
    };
    if (std::isnan(value))
        return latin1("NAN", "NAN" + 3);
    if (std::isinf(value))
        return value > 0 ? latin1("INF", "INF" + 3) : latin1("-INF", "-INF" + 4);
    if (value == 0)
        return latin1("0", "0" + 1);
    char buf[64];
    if (fixed) {
        const auto shortest = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        int digits = 0;
        bool leading = true;
        for (const char* p = buf; p < shortest.ptr; ++p) {
            if (*p < '0' || *p > '9' || (leading && *p == '0'))
                continue;
            leading = false;
            ++digits;
        }
        if (shortest.ec == std::errc() && digits <= precision && shortest.ptr - buf <= kFloatTextMax)
            return latin1(buf, shortest.ptr);
    }
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    // to_chars writes "1.5e-07" / "1e+20"; the system writes "1.5E-7" / "1E20".
    char16_t* o = out;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        *o++ = char16_t(*p);
    if (p < res.ptr) {
        *o++ = u'E';
        ++p;
        if (*p == '-')
            *o++ = u'-';
        if (*p == '+' || *p == '-')
            ++p;
        while (p + 1 < res.ptr && *p == '0')
            ++p;
        for (; p < res.ptr; ++p)
            *o++ = char16_t(*p);
    }
    return int(o - out);
}

} // namespace

QString FloatToText(double value, int precision)
{
    char16_t text[kFloatTextMax];
    const char16_t* start = nullptr;
    const int length = FloatText(value, precision, text, start);
    return QString(reinterpret_cast<const QChar*>(start), length);
}

void ReadFloatText(QString& text, double value, int precision)
{
    // A short decimal is written straight into the text; neighbouring cells' numbers often have
    // the same length, which needs no resize.
    if (TShortDecimal decimal; TriesShortDecimal(std::fabs(value), std::clamp(precision, 1, 17))
        && FindShortDecimal(value, std::clamp(precision, 1, 17), decimal)) {
        const int length = decimal.Length();
        if (text.size() != length)
            text.resize(length);
        decimal.Write(reinterpret_cast<char16_t*>(text.data()) + length);
        return;
    }
    char16_t buf[kFloatTextMax];
    const char16_t* start = nullptr;
    const int length = FloatText(value, precision, buf, start);
    text.resize(length);
    std::copy(start, start + length, reinterpret_cast<char16_t*>(text.data()));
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
