// Rounding half away from zero with the guard term.
#include "uFloatRound.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct DecimalsCase {
    uint16_t decimals;
    double value;
    double expected;
};

TEST(FloatRound, RoundsHalvesAwayFromZeroWithGuard)
{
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
    EXPECT_EQ(RoundAtPower(3, 626.3), 1000);
    EXPECT_EQ(RoundAtPower(3, -626.3), -1000);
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
    EXPECT_EQ(RoundAtPower(401, 123.0), 123.0);
    EXPECT_EQ(RoundAtPower(-401, 123.0), 123.0);
    EXPECT_EQ(FloatRound(65535, 1.5), 1.5);
    // Huge values and deep powers stay finite and well defined.
    EXPECT_EQ(FloatRound(2, 1e300), 1e300);
    EXPECT_EQ(RoundAtPower(-400, 1.25), 1.25);
    EXPECT_EQ(RoundAtPower(400, 1e308), 0.0);
    EXPECT_EQ(FloatRound(2, std::numeric_limits<double>::denorm_min()), 0.0);
}

} // namespace

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbourWithinTheGuard)
{
    const std::pair<double, double> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2},
        {1234.5000000000002, 1234}, {1235.4999999999998, 1236}, {2.4, 2}, {2.6, 3}, {-2.6, -3}, {0, 0},
        {1e15 + 0.5 - 0.5, 1e15}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(RoundHalfEven(x), expected) << x;
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(RoundHalfEven(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(RoundHalfEven(9007199254740993.0), 9007199254740993.0); // beyond the guard: unchanged
}
