// Locale-independent number text through std::to_chars / std::from_chars.
#include "uNumberText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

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

// The digits of a short decimal's parts, two at a time, ending at `p`; answers the start: the
// whole part's digits, or exactly `count` digits of a fraction (zeros in front). Called with
// 32-bit numbers where they allow (most do): shorter multiplications.
template <class TWhole> char16_t* WriteWholeDigits(TWhole n, char16_t* p)
{
    while (n >= 100) {
        const char* pair = kDigitPairs + 2 * (n % 100);
        n /= 100;
        *--p = char16_t(pair[1]);
        *--p = char16_t(pair[0]);
    }
    if (n < 10) {
        *--p = char16_t(u'0' + n);
        return p;
    }
    *--p = char16_t(kDigitPairs[2 * n + 1]);
    *--p = char16_t(kDigitPairs[2 * n]);
    return p;
}
template <class TWhole> char16_t* WriteFractionDigits(TWhole n, int count, char16_t* p)
{
    for (; count >= 2; count -= 2) {
        const char* pair = kDigitPairs + 2 * (n % 100);
        n /= 100;
        *--p = char16_t(pair[1]);
        *--p = char16_t(pair[0]);
    }
    if (count > 0)
        *--p = char16_t(u'0' + n % 10);
    return p;
}

// Decimal digits of n (1 for 0), from the binary length (1233 / 4096 is just below log10(2)).
int DigitCount(uint64_t n)
{
    n |= 1;
    const int guess = (std::bit_width(n) * 1233) >> 12;
    return guess + (n >= kWholePowersOfTen[guess]);
}

// A short exact decimal: a whole part and a fraction of d digits (zeros in front kept), the
// fraction's last digit not 0.
struct TShortDecimal {
    uint64_t Whole = 0;
    uint64_t Fraction = 0;
    int D = 0;
    bool Negative = false;
    // Writes the text ending at `end`; answers where it starts. The whole part and the fraction
    // are written apart, so their digits are worked out side by side.
    char16_t* Write(char16_t* end) const
    {
        char16_t* wholeEnd = end;
        if (D > 0) {
            if (Fraction <= UINT32_MAX)
                WriteFractionDigits(uint32_t(Fraction), D, end);
            else
                WriteFractionDigits(Fraction, D, end);
            wholeEnd = end - D - 1;
            *wholeEnd = u'.';
        }
        char16_t* p = Whole <= UINT32_MAX ? WriteWholeDigits(uint32_t(Whole), wholeEnd)
                                          : WriteWholeDigits(Whole, wholeEnd);
        if (Negative)
            *--p = u'-';
        return p;
    }
};

// Takes `Zeros` zeros off the end of n's fraction of d digits when it has them.
template <int Zeros> inline void StripZeros(uint64_t& n, int& d)
{
    constexpr uint64_t power = kWholePowersOfTen[Zeros];
    if (d >= Zeros && n % power == 0) {
        n /= power;
        d -= Zeros;
    }
}

// 10^k for k from -4 to 15, as the nearest doubles: kScaleBounds[k + 4].
constexpr double kScaleBounds[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

constexpr uint64_t kPowersOfFive[]
    = {1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull, 9765625ull,
        48828125ull, 244140625ull, 1220703125ull, 6103515625ull, 30517578125ull};

// Whole numbers and binary fractions (halves, quarters, eighths...) from the double's bits,
// without any floating-point arithmetic: magnitude = whole + f / 2^b with f odd is exactly the
// decimal whole * 10^b + f * 5^b over 10^b, whose last digit is odd. When that decimal has at
// most `precision` digits it is the one FindShortDecimal looks for; otherwise answers false and
// the search goes on there. `magnitude` is finite and from 1e-4 up. Kept inline: it is the
// route of most numbers in a grid search.
[[gnu::always_inline]] inline bool FindBinaryDecimal(double magnitude, int precision, TShortDecimal& out)
{
    const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
    const int exponent = int(bits >> 52) - 1075; // magnitude = mantissa * 2^exponent
    const uint64_t mantissa = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    if (exponent >= 0) // at least 2^52: more digits than any precision the route serves
        return false;
    const int shift = -exponent;
    if (shift > 63)
        return false;
    const int zeros = std::countr_zero(mantissa);
    const uint64_t whole = mantissa >> shift;
    const int b = std::max(shift - zeros, 0);
    if (b > precision || whole >= kWholePowersOfTen[precision - b])
        return false;
    const uint64_t fraction = (mantissa & ((1ull << shift) - 1)) >> std::min(zeros, shift);
    out.Whole = whole;
    out.Fraction = fraction * kPowersOfFive[b];
    out.D = b;
    return true;
}

// The decimal n / 10^d with at most `precision` (at most 15) digits that reads back as
// `value` (from 1e-4 up), or false when there is none. At most one such decimal exists: decimals
// of 15 digits near `value` lie much further apart than a double's rounding step, so it is also
// the shortest text that reads back as `value`, i.e. what rounding to any precision from its digit
// count up gives. The value is scaled to 15 digits, N = value * 10^D below 10^15, whose nearest
// whole number is that decimal's digits followed by zeros when it exists (the scaling errs by far
// less than a half). The check "N / 10^D == value" is exact: N and 10^D are exact doubles, so
// the quotient is rounded once, as reading the text would round it. A guess that fails the check
// leaves the value to the general route, never to a different text.
bool FindScaledDecimal(double value, int precision, TShortDecimal& out)
{
    const double magnitude = std::fabs(value);
    // The decimal exponent from the binary one (1233 / 4096 is just below log10(2)), then
    // one comparison: magnitude < 10^(e + 1), so N has at most 15 digits.
    const int binary = int((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7ff) - 1023;
    int e = (binary * 1233) >> 12;
    if (e < -5 || e > 14)
        return false;
    if (magnitude >= kScaleBounds[e + 5])
        ++e;
    const int scale = 14 - e; // 0 to 18
    if (scale < 0)
        return false;
    const double scaled = magnitude * kPowersOfTen[scale];
    if (scaled >= 1e15)
        return false;
    uint64_t n = uint64_t(scaled + 0.5);
    if (double(n) / kPowersOfTen[scale] != magnitude)
        return false;
    // The zeros at the end of the fraction off, in steps of 8, 4, 2 and 1 (N has at most 14).
    int d = scale;
    StripZeros<8>(n, d);
    StripZeros<4>(n, d);
    StripZeros<2>(n, d);
    StripZeros<1>(n, d);
    if (n >= kWholePowersOfTen[precision])
        return false; // too many digits
    // The whole part is the value's: a decimal of at most 15 digits lies further from the next
    // whole number than any rounding of it reaches.
    const auto whole = uint64_t(magnitude);
    const uint64_t unit = kWholePowersOfTen[d];
    if (whole * unit > n || n - whole * unit >= unit)
        return false;
    out = {whole, n - whole * unit, d, value < 0};
    return true;
}

// The short decimal of `value`: binary fractions from the bits, the rest by scaling.
[[gnu::always_inline]] inline bool FindShortDecimal(double value, int precision, TShortDecimal& out)
{
    if (FindBinaryDecimal(std::fabs(value), precision, out)) {
        out.Negative = value < 0;
        return true;
    }
    return FindScaledDecimal(value, precision, out);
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
    const auto latin1 = [out](std::string_view text) {
        std::copy(text.begin(), text.end(), out);
        return int(text.size());
    };
    if (std::isnan(value))
        return latin1("NAN");
    if (std::isinf(value))
        return value > 0 ? latin1("INF") : latin1("-INF");
    if (value == 0)
        return latin1("0");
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
            return latin1(std::string_view(buf, size_t(shortest.ptr - buf)));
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
    ReadFloatTextForDigits(text, value, 0, precision);
}

bool ReadFloatTextForDigits(QString& text, double value, int digits, int precision)
{
    // A short decimal is written straight into the text; neighbouring cells' numbers often have
    // the same length, which needs no resize.
    precision = std::clamp(precision, 1, 17);
    if (TShortDecimal decimal;
        TriesShortDecimal(std::fabs(value), precision) && FindShortDecimal(value, precision, decimal)) {
        const int wholeDigits = DigitCount(decimal.Whole);
        if (wholeDigits < digits && decimal.D < digits)
            return false;
        const int length = wholeDigits + (decimal.D > 0 ? decimal.D + 1 : 0) + decimal.Negative;
        if (text.size() != length)
            text.resize(length);
        decimal.Write(reinterpret_cast<char16_t*>(text.data()) + length);
        return true;
    }
    char16_t buf[kFloatTextMax];
    const char16_t* start = nullptr;
    const int length = FloatText(value, precision, buf, start);
    text.resize(length);
    std::copy(start, start + length, reinterpret_cast<char16_t*>(text.data()));
    return true;
}

namespace {

// Parses a trimmed number text without its leading '+' with `parse` (begin, end): false for an
// empty text, one that holds anything outside ASCII or that begins with a second '+'. Short texts
// are copied to the stack, so that reading a number allocates nothing.
template <typename Parse> bool parseNumberChars(QStringView text, Parse parse)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1);
    if (text.isEmpty() || text.front() == QLatin1Char('+'))
        return false;
    char stack[64];
    QByteArray heap;
    char* chars = stack;
    if (text.size() > qsizetype(sizeof stack)) {
        heap.resize(text.size());
        chars = heap.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return false;
        chars[i] = char(c);
    }
    return parse(chars, chars + text.size());
}

} // namespace

bool TryTextToFloat(QStringView text, double& value)
{
    return parseNumberChars(text, [&value](const char* begin, const char* end) {
        double v = 0;
        const auto res = std::from_chars(begin, end, v, std::chars_format::general);
        if (res.ec != std::errc() || res.ptr != end)
            return false;
        value = v;
        return true;
    });
}

bool TryTextToInt64(QStringView text, qint64& value)
{
    return parseNumberChars(text, [&value](const char* begin, const char* end) {
        long long v = 0;
        const auto res = std::from_chars(begin, end, v, 10);
        if (res.ec != std::errc() || res.ptr != end)
            return false;
        value = v;
        return true;
    });
}

} // namespace platform
