// Locale-independent number text.
#include "uNumberText.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

using namespace platform;

TEST(NumberText, GeneralFormatFifteenDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {-0.0, "0"}, {1, "1"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {0.1 + 0.2, "0.3"},
        {1e20, "1E20"}, {1.5e-7, "1.5E-7"}, {0.0001, "0.0001"}, {0.00001, "1E-5"},
        {123456789012345.0, "123456789012345"}, {1234567890123456.0, "1.23456789012346E15"},
        {1e15, "1E15"}, {-1.25e100, "-1.25E100"}, {2.675, "2.675"},
        {std::numeric_limits<double>::infinity(), "INF"}, {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToText(c.value), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(FloatToText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
}

TEST(NumberText, IgnoresTheLocale)
{
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(FloatToText(1234.5), QStringLiteral("1234.5"));
    double v = 0;
    EXPECT_TRUE(TryTextToFloat(u"1234.5", v));
    EXPECT_EQ(v, 1234.5);
    EXPECT_FALSE(TryTextToFloat(u"1234,5", v));
    QLocale::setDefault(saved);
}

TEST(NumberText, ParsesOnlyWholeNumberTexts)
{
    double v = -1;
    EXPECT_TRUE(TryTextToFloat(u" +3 ", v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(TryTextToFloat(u"1.5E-7", v));
    EXPECT_EQ(v, 1.5e-7);
    for (const char16_t* bad : {u"", u" ", u"1.2.3", u"12abc", u"++1", u"1e999", u"中", u"0x10"}) {
        v = 42;
        EXPECT_FALSE(TryTextToFloat(bad, v)) << QString::fromUtf16(bad).toStdString();
        EXPECT_EQ(v, 42);
    }
    qint64 i = 0;
    EXPECT_TRUE(TryTextToInt64(u"-9223372036854775808", i));
    EXPECT_EQ(i, std::numeric_limits<qint64>::min());
    EXPECT_FALSE(TryTextToInt64(u"9223372036854775808", i));
    EXPECT_FALSE(TryTextToInt64(u"1.0", i));
}
