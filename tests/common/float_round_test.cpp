// Rounding half away from zero with the guard term.
#include "uFloatRound.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Pins down the exact doubles that the rounding functions and the tolerant comparison SameValue
// must return. Tables of inputs and expected results run through loops that stream the input into
// the failure message, so a failing row can be told from its neighbours. EXPECT_EQ compares
// without tolerance: a result one unit in the last place off the expected literal fails.
struct DecimalsCase {
    uint16_t decimals;
    double value;
    double expected;
};

TEST(FloatRound, RoundsHalvesAwayFromZeroWithGuard)
{
    // The double 2.675 lies slightly below the decimal half, so plain scaling would give 2.67; the
    // guard lifts it to 2.68. The guard's reach is bounded from both sides: 0.49999999999999994,
    // the double just below 0.5, still counts as a half, while 0.0049999999999999, scaled to
    // 0.49999999999999, does not.
    const DecimalsCase cases[] = {
        {2, 2.675, 2.68},
        {2, -2.675, -2.68},
        {2, 1.005, 1.01},
        {0, 0.5, 1},
        {0, -0.5, -1},
        {0, 2.5, 3},
        {0, -2.5, -3},
        {2, 0.125, 0.13},
        {3, 0.0005, 0.001},
        {0, 0.49999999999999994, 1},
        {2, 0.0049999999999999, 0},
        {2, 10000000000000.006, 10000000000000.01},
        {2, 1234.5678, 1234.57},
        {4, 0.00005, 0.0001},
        {2, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatRound(c.decimals, c.value), c.expected) << c.decimals << " " << c.value;
}

TEST(FloatRound, RoundsToPowersAboveTheUnit)
{
    EXPECT_EQ(RoundAtPower(2, 1250), 1300);
    EXPECT_EQ(RoundAtPower(2, 1249.9), 1200);
    EXPECT_EQ(RoundAtPower(1, 21.5), 20);
    // The power counts places left of the unit, so 3 rounds to thousands: 626.3 is 0.6263
    // thousands and goes up to 1000.
    EXPECT_EQ(RoundAtPower(3, 626.3), 1000);
    EXPECT_EQ(RoundAtPower(3, -626.3), -1000);
    // FloatRoundTo takes a power too, so two decimals are written as -2 here and as 2 in
    // FloatRound.
    EXPECT_EQ(FloatRoundTo(-2, 2.675), 2.68);
}

TEST(FloatRound, ZeroIsZeroForEveryPower)
{
    for (int n = -30; n <= 30; ++n)
        EXPECT_EQ(RoundAtPower(n, 0.0), 0.0);
    for (uint16_t d = 0; d < 20; ++d)
        EXPECT_EQ(FloatRound(d, 0.0), 0.0);
}

TEST(FloatRound, OutOfRangeInputComesBackUnchanged)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FloatRound(2, inf), inf);
    EXPECT_EQ(FloatRound(2, -inf), -inf);
    EXPECT_TRUE(std::isnan(FloatRound(2, std::nan(""))));
    // Power 401 hands the value back, while 400 is still computed: below, 1e308 is far less than
    // half of 1e400 and becomes 0.
    EXPECT_EQ(RoundAtPower(401, 123.0), 123.0);
    EXPECT_EQ(RoundAtPower(-401, 123.0), 123.0);
    EXPECT_EQ(FloatRound(65535, 1.5), 1.5);
    // Huge values and deep powers stay finite and well defined.
    EXPECT_EQ(FloatRound(2, 1e300), 1e300);
    EXPECT_EQ(RoundAtPower(-400, 1.25), 1.25);
    EXPECT_EQ(RoundAtPower(400, 1e308), 0.0);
    EXPECT_EQ(FloatRound(2, std::numeric_limits<double>::denorm_min()), 0.0);
}

struct PlainCase {
    uint16_t decimals;
    double value;
    double plain; // RoundFrom15DigitsHalfAway
    double guarded; // FloatRound, for the cases where the two part
};

TEST(RoundFrom15DigitsHalfAway, RoundsTheShortenedValueWithoutGuard)
{
    // One step up is enough to cross the decimal half, which shows that the 15-digit text decides
    // the result and not the double itself.
    const double justAbove2675 = std::nextafter(2.675, 3.0); // 2.6750000000000003
    const PlainCase cases[] = {
        // A decimal half held a hair low rounds down here and up in FloatRound.
        {2, 2.675, 2.67, 2.68},
        {2, -2.675, -2.67, -2.68},
        {2, 1.005, 1.0, 1.01},
        {2, 0.285, 0.28, 0.29},
        {3, 1.2345, 1.234, 1.235},
        // The 15-digit text drops the tail first: a hair above the half becomes the half's
        // double, which lies below it.
        {2, justAbove2675, 2.67, 2.68},
        {2, 10000000000000.006, 10000000000000.0, 10000000000000.01},
        // Exact halves and plain values round alike in both.
        {2, 0.125, 0.13, 0.13},
        {2, -0.125, -0.13, -0.13},
        {0, 2.5, 3, 3},
        {0, -0.5, -1, -1},
        {3, 0.0005, 0.001, 0.001},
        {2, 1234.5678, 1234.57, 1234.57},
        {2, 0.1 + 0.2, 0.3, 0.3},
        {3, 2.0 / 3.0, 0.667, 0.667},
        {2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Both functions run on the same row, so a change that makes them agree on a guarded half
        // fails one of the two checks.
        EXPECT_EQ(RoundFrom15DigitsHalfAway(c.decimals, c.value), c.plain) << c.decimals << " " << c.value;
        EXPECT_EQ(FloatRound(c.decimals, c.value), c.guarded) << c.decimals << " " << c.value;
    }
}

TEST(RoundFrom15DigitsHalfAway, NonFiniteAndDeepDecimalsKeepTheValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(RoundFrom15DigitsHalfAway(2, inf), inf);
    EXPECT_EQ(RoundFrom15DigitsHalfAway(2, -inf), -inf);
    EXPECT_TRUE(std::isnan(RoundFrom15DigitsHalfAway(2, std::nan(""))));
    EXPECT_EQ(RoundFrom15DigitsHalfAway(1000, 1.25), 1.25);
    EXPECT_EQ(RoundFrom15DigitsHalfAway(2, 1e300), 1e300);
}

} // namespace

namespace {

struct SameValueCase {
    double a;
    double b;
    bool same;
};

TEST(SameValue, ToleratesLastPlaceDifferencesOnly)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three steps above 1.0 are 3 * 2^-52, about 6.7e-16.
    const double oneUp = std::nextafter(std::nextafter(std::nextafter(1.0, 2.0), 2.0), 2.0);
    // Near zero a relative tolerance has nothing to scale with, so the rows fix absolute
    // behaviour: 1e-16 equals zero, 1e-14 does not.
    const SameValueCase cases[] = {
        {1.0, oneUp, true}, // three units in the last place
        {0.1 + 0.2, 0.3, true},
        {3.3, 1.1 * 3, true},
        {12.35, 11.76 * 1.05, false}, // 12.348
        {-1e20, std::nextafter(-1e20, 0.0), true},
        {1.0, 1.0 + 1e-9, false}, // 1E-9 relative is a different value
        {1e6, 1e6 * (1 + 1e-9), false},
        {1.0, -1.0, false},
        {0.0, 1e-16, true}, // zero against a residue
        {0.0, -1e-16, true},
        {0.0, 1e-14, false},
        {1e-14, 2e-14, false},
        {0.0, 0.0, true},
        {inf, inf, true},
        {inf, 1e308, false},
        {nan, nan, false},
        {nan, 0.0, false},
    };
    for (const SameValueCase& c : cases) {
        EXPECT_EQ(SameValue(c.a, c.b), c.same) << c.a << " " << c.b;
        // The swapped call requires the comparison to be symmetric.
        EXPECT_EQ(SameValue(c.b, c.a), c.same) << c.b << " " << c.a;
    }
}

} // namespace

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbourWithinTheGuard)
{
    // Next to 1234.5 doubles are about 2.3e-13 apart, so 1234.5000000000002 is one step above the
    // half and must still go to the even 1234.
    const std::pair<double, double> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2},
        {1234.5000000000002, 1234}, {1235.4999999999998, 1236}, {2.4, 2}, {2.6, 3}, {-2.6, -3}, {0, 0},
        {1e15 + 0.5 - 0.5, 1e15}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(RoundHalfEven(x), expected) << x;
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(RoundHalfEven(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
    // From 2^53 on doubles have no fractional part, so there is nothing left to round.
    EXPECT_EQ(RoundHalfEven(9007199254740993.0), 9007199254740993.0); // beyond the guard: unchanged
}
