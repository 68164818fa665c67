// Money amounts in Chinese capital numerals: the system's table, the published rules for
// writing amounts on bills, rounding, signs and the range of the currency type.
#include "uSCommDef_Text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct AmountCase {
    qint64 tenThousandths;
    const char16_t* text;
};

std::string show(const QString& s)
{
    return s.toStdString();
}

TEST(AmountInWords, SystemTable)
{
    const AmountCase cases[] = {
        {0, u"零元"},
        {50, u"壹分"},
        {49, u"零元"},
        {500, u"伍分"},
        {5000, u"伍角"},
        {10000, u"壹元整"},
        {100000, u"壹拾元整"},
        {152000, u"壹拾伍元贰角"},
        {1010000, u"壹佰零壹元整"},
        {10100000, u"壹仟零壹拾元整"},
        {19950, u"贰元整"},
        {30700, u"叁元零柒分"},
        {200000400, u"贰万元零肆分"},
        {400006000000, u"肆仟万零陆佰元整"},
        {406000000000, u"肆仟零陆拾万元整"},
        {1000100000000, u"壹亿零壹万元整"},
        {1000000000010000, u"壹仟亿零壹元整"},
        {10010000000000000, u"壹万零壹拾亿元整"},
        {10000100000000000, u"壹万亿壹仟万元整"},
        {-12345000, u"(壹仟贰佰叁拾肆元伍角)"},
        {1234567890123456700, u"壹佰贰拾叁万肆仟伍佰陆拾柒亿捌仟玖佰零壹万贰仟叁佰肆拾伍元陆角柒分"},
        {9950, u"壹元整"},
    };
    for (const AmountCase& c : cases)
        EXPECT_EQ(CurrencyToChineseCapital(TCurrencyValue {c.tenThousandths}), QString::fromUtf16(c.text))
            << c.tenThousandths;
}

TEST(AmountInWords, RulesForWritingAmountsOnBills)
{
    // The published examples. Where a zero at the wan or yuan place (or before a non-zero
    // jiao) may be written as "零" or left out, the rules accept both forms; the system's
    // form is the one it has always printed, so that is the one checked.
    const struct {
        double amount;
        const char16_t* text;
    } cases[] = {
        {1409.50, u"壹仟肆佰零玖元伍角"}, // "整" after 角 is optional too
        {6007.14, u"陆仟零柒元壹角肆分"},
        {325.04, u"叁佰贰拾伍元零肆分"},
        {1680.32, u"壹仟陆佰捌拾元叁角贰分"}, // also allowed: ...元零叁角贰分
        {107000.53, u"壹拾万柒仟元伍角叁分"}, // each of the two optional zeros left out
        {-1409.5, u"(壹仟肆佰零玖元伍角)"},
        {-0.004, u"零元"}, // rounds to zero: no sign, no parentheses
        {0.995, u"壹元整"},
        {15.2, u"壹拾伍元贰角"},
        {123456789012345.67, u"壹佰贰拾叁万肆仟伍佰陆拾柒亿捌仟玖佰零壹万贰仟叁佰肆拾伍元陆角柒分"},
    };
    for (const auto& c : cases) {
        const std::optional<QString> text = CurrencyToChineseCapital(c.amount);
        ASSERT_TRUE(text.has_value()) << c.amount;
        EXPECT_EQ(*text, QString::fromUtf16(c.text)) << c.amount << " " << show(*text);
    }
}

TEST(AmountInWords, WholeCurrencyRangeHasAText)
{
    const QString largest = CurrencyToChineseCapital(TCurrencyValue {std::numeric_limits<qint64>::max()});
    EXPECT_EQ(largest, u"玖佰贰拾贰万叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒元伍角捌分");
    const QString smallest = CurrencyToChineseCapital(TCurrencyValue {std::numeric_limits<qint64>::min()});
    EXPECT_EQ(smallest, u'(' + largest + u')');
}

TEST(AmountInWords, AmountsOutsideTheCurrencyRangeAreErrorsNotZero)
{
    for (double bad : {1e15, -1e15, 1e300, std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(CurrencyToChineseCapital(bad).has_value()) << bad;
        EXPECT_FALSE(CurrencyFromDouble(bad).has_value()) << bad;
    }
    EXPECT_EQ(CurrencyToChineseCapital(0.0), std::optional<QString>(QStringLiteral("零元")));
    EXPECT_EQ(CurrencyFromDouble(922337203685477.0)->TenThousandths, 9223372036854770000);
    EXPECT_EQ(CurrencyFromDouble(-0.00005)->TenThousandths, -1);
}

} // namespace
