// The variant value: Empty distinct from Null, conversions, and the one total order.
#include "uSCollation.h"
#include "uSVariant.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Pins down how TSVariant compares and converts, and how CompareCollated orders texts. Both
// comparisons answer -1, 0 or 1. The first test checks a sorted list pair by pair in both
// directions, the second looks at numbers of different kinds, and the rest cover conversions,
// their EVariantError cases and text order.
TEST(Variant, MixedKindsOrderAsEmptyNullNumbersTexts)
{
    // Ascending as listed: false counts as 0, and the text 0 stands after the numbers since it is
    // not read as one.
    const TSVariant ordered[] = {TSVariant(), TSVariant::Null(), TSVariant(-1e300), TSVariant(false),
        TSVariant(int64_t(9007199254740993)), TSVariant(1e20), TSVariant("0"), TSVariant("abc")};
    const int n = int(std::size(ordered));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(CompareVariants(ordered[i], ordered[j]), i < j ? -1 : (i > j ? 1 : 0)) << i << "," << j;
}

TEST(Variant, NumbersCompareByValueAcrossKinds)
{
    EXPECT_EQ(CompareVariants(TSVariant(3), TSVariant(3.0)), 0);
    EXPECT_EQ(CompareVariants(TSVariant::FromByte(200), TSVariant(int64_t(200))), 0);
    // 2^53 + 1 is not a double; it still sorts above 2^53.
    EXPECT_EQ(CompareVariants(TSVariant(int64_t(9007199254740993)), TSVariant(9007199254740992.0)), 1);
    // NaN has a fixed place below the other number instead of being unordered.
    EXPECT_EQ(CompareVariants(TSVariant(std::nan("")), TSVariant(-1e308)), -1);
    // True counts as -1, not 1.
    EXPECT_EQ(CompareVariants(TSVariant(true), TSVariant(-1)), 0);
    EXPECT_EQ(CompareVariants(TSVariant::FromDateTime(45000.5), TSVariant(45000)), 1);
}

TEST(Variant, ConversionsAndTheirErrors)
{
    EXPECT_EQ(TSVariant().ToInt64(), 0);
    EXPECT_EQ(TSVariant().ToString(), QString());
    EXPECT_THROW(TSVariant::Null().ToDouble(), EVariantError);
    EXPECT_THROW(TSVariant("12x").ToInt64(), EVariantError);
    EXPECT_EQ(TSVariant(" 12 ").ToInt64(), 12);
    EXPECT_EQ(TSVariant("2.5").ToInt64(), 2);
    // Fractions are cut towards zero, not rounded: -2.9 gives -2.
    EXPECT_EQ(TSVariant(-2.9).ToInt64(), -2);
    EXPECT_THROW(TSVariant(1e30).ToInt64(), EVariantError);
    // 2^40 fits ToInt64 but is beyond the range of ToInteger.
    EXPECT_THROW(TSVariant(int64_t(1) << 40).ToInteger(), EVariantError);
    // The sum is 0.30000000000000004 in full; the text is rounded to fewer digits.
    EXPECT_EQ(TSVariant(0.1 + 0.2).ToString(), QStringLiteral("0.3"));
    EXPECT_EQ(TSVariant(1e20).ToString(), QStringLiteral("1E20"));
    EXPECT_EQ(TSVariant(true).ToString(), QStringLiteral("True"));
    EXPECT_TRUE(TSVariant("true").ToBoolean());
    EXPECT_FALSE(TSVariant("0").ToBoolean());
    EXPECT_FALSE(TSVariant() == TSVariant::Null());
}

TEST(Collation, IsTotalAndCaseSensitive)
{
    EXPECT_NE(CompareCollated(u"a", u"A"), 0);
    EXPECT_EQ(CompareCollated(u"工程", u"工程"), 0);
    EXPECT_EQ(CompareCollated(u"a", u"b"), -1);
    EXPECT_EQ(CompareCollated(u"b", u"a"), 1);
    // Equal only when identical: a text and its decomposed form differ.
    EXPECT_NE(CompareCollated(u"\u00e9", u"e\u0301"), 0);
    EXPECT_EQ(CompareCollated(u"\u00e9", u"e\u0301"), -CompareCollated(u"e\u0301", u"\u00e9"));
}

} // namespace
