// Decimal rounding on the extended type; see uFloatRound.h.
#include "uFloatRound.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// Rounds doubles by scaling them in long double, adding a half and truncating, then scaling back.
// Most of the work rests on two helpers: one supplies the power of ten, the other a small guard,
// sized to the scaled value, that lifts near-halves over the edge. The 15-digit variant does
// without the guard and cleans the value through decimal text instead.
constexpr int kMaxPower = 400;
constexpr int kTablePowers = 27; // 10^0 .. 10^27 are exact in the 64-bit mantissa

constexpr std::array<long double, kTablePowers + 1> makePowers()
{
    std::array<long double, kTablePowers + 1> t {};
    long double p = 1.0L;
    for (int i = 0; i <= kTablePowers; ++i) {
        t[i] = p;
        p *= 10.0L;
    }
    return t;
}

constexpr auto kPowers = makePowers();

// 10^n by repeated squaring, the reciprocal for negative n.
long double powerOfTen(int n)
{
    unsigned m = unsigned(n < 0 ? -n : n);
    long double p;
    if (m <= unsigned(kTablePowers)) {
        p = kPowers[m];
    } else {
        // Powers up to 400 exceed the range of double, so both the base and the product have to
        // stay long double.
        long double base = 10.0L;
        p = 1.0L;
        while (m) {
            if (m & 1u)
                p *= base;
            base *= base;
            m >>= 1;
        }
    }
    return n < 0 ? 1.0L / p : p;
}

// The guard 10^(k-15), where k = max(0, ceil(log10 |q|)); none once |q| exceeds 10^12.
long double guardTerm(long double absQ)
{
    // For 267.5 the loop passes 1, 10 and 100 and stops at k = 3, giving 1 / 10^12. The largest
    // guard is 10^-3, at k = 12.
    int k = 0;
    while (k < 13 && absQ > kPowers[k])
        ++k;
    return k < 13 ? 1.0L / kPowers[15 - k] : 0.0L;
}

} // namespace

double RoundAtPower(int32_t n, double x)
{
    if (x == 0)
        return 0;
    if (!std::isfinite(x) || n > kMaxPower || n < -kMaxPower)
        return x;
    const long double p = powerOfTen(n);
    const long double q = static_cast<long double>(x) / p;
    const long double g = guardTerm(fabsl(q));
    // With n = -2, 2.675 scales to about 267.49999999999998; adding 0.5 and the guard 1e-12 passes
    // 268, so the result is 2.68.
    const long double r = x >= 0 ? truncl(q + (g + 0.5L)) : truncl(q - (g + 0.5L));
    return static_cast<double>(p * r);
}

double FloatRoundTo(int32_t n, double x)
{
    return RoundAtPower(n, x);
}

double FloatRound(uint16_t decimals, double x)
{
    return RoundAtPower(-int32_t(decimals), x);
}

double RoundFrom15DigitsHalfAway(uint16_t decimals, double x)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 15);
    // Starting from x matters near the largest double: its 15-digit text can round up out of
    // range, and from_chars then leaves the variable as it was.
    double shortened = x;
    std::from_chars(text, written.ptr, shortened);
    if (decimals > kMaxPower)
        return shortened;
    // A double times a power of ten up to 10^3 is exact in the 64-bit mantissa, so the half
    // test below sees the shortened value as it is.
    const long double p = powerOfTen(decimals);
    const long double q = static_cast<long double>(shortened) * p;
    const long double r = q >= 0 ? truncl(q + 0.5L) : truncl(q - 0.5L);
    return static_cast<double>(r / p);
}

bool SameValue(double a, double b)
{
    // Equal infinities must be settled here, since their difference would be NaN.
    if (a == b)
        return true;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    constexpr double kRelative = 1E-12;
    constexpr double kAbsolute = 1E-15;
    // The absolute floor takes over once the smaller magnitude is below 0.001, where 1E-12 of it
    // drops under 1E-15.
    const double tolerance = std::max(kRelative * std::min(std::fabs(a), std::fabs(b)), kAbsolute);
    return std::fabs(a - b) <= tolerance;
}

double RoundHalfEven(double x)
{
    if (x == 0)
        return 0;
    if (!std::isfinite(x))
        return x;
    const long double a = fabsl(static_cast<long double>(x));
    const long double g = guardTerm(a);
    const long double whole = floorl(a);
    const long double frac = a - whole;
    long double r;
    // For 1234.5000000000002 the guard is 1e-11 and the distance from the half about 2e-13, so it
    // counts as a half and the even 1234 is kept. Wholes from 9.0e18 on are tested with fmodl so
    // that the uint64_t cast cannot overflow.
    if (fabsl(frac - 0.5L) <= g)
        r = whole < 9.0e18L ? ((static_cast<uint64_t>(whole) & 1u) ? whole + 1 : whole)
                            : (fmodl(whole, 2.0L) == 0 ? whole : whole + 1);
    else
        r = truncl(a + (g + 0.5L));
    return static_cast<double>(x < 0 ? -r : r);
}
