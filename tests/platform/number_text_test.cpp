// Locale-independent number text.
#include "uNumberText.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace platform;

TEST(NumberText, GeneralFormatFifteenDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e15, "1E15"},
        {-1.25e100, "-1.25E100"},
        {2.675, "2.675"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToText(c.value), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(FloatToText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
}

// Every precision over values of many kinds (short decimals, integers, random bits, the edges of
// the fixed range) reads as printf's %G does, with the exponent written without "+" and zeros.
TEST(NumberText, GeneralFormatMatchesPrintfForAnyPrecision)
{
    const auto printfText = [](double value, int precision) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*G", precision, value);
        QString text = QString::fromLatin1(buf);
        const qsizetype e = text.indexOf(u'E');
        if (e < 0)
            return text;
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        return text.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exponent;
    };
    std::mt19937_64 random(20261214);
    std::vector<double> values {1e-4, 0.0001000000000000001, 9.99999999999999e-5, 1e15, 999999999999999.0,
        999999999999999.9, 99999.5, 0.30000000000000004, 5e-324, 1.7976931348623157e308, 12, 120000, 2.5};
    for (int i = 0; i < 1500; ++i) {
        const double scale = std::pow(10.0, int(random() % 24) - 8);
        values.push_back(double(int64_t(random() % 2000001) - 1000000) / 4 * scale);
        values.push_back(double(int64_t(random() % 100000000)) / 100);
        double bits;
        const uint64_t raw = random();
        std::memcpy(&bits, &raw, sizeof bits);
        if (std::isfinite(bits) && bits != 0)
            values.push_back(bits);
    }
    // Short decimals n / 10^d of up to 15 digits (the quick route's whole domain) and their
    // neighbouring doubles, which have no short form and must take the general route.
    for (int i = 0; i < 3000; ++i) {
        const int digits = 1 + int(random() % 15);
        const auto n = 1 + int64_t(random() % uint64_t(std::pow(10.0, digits) - 1)); // no "-0"
        const double value = double(n) / std::pow(10.0, int(random() % 20)) * (random() % 2 ? -1 : 1);
        values.push_back(value);
        if (i % 4 == 0) {
            values.push_back(std::nextafter(value, 1e300));
            values.push_back(std::nextafter(value, -1e300));
        }
    }
    // Whole numbers and binary fractions w + f / 2^b, read from the double's bits: every length of
    // fraction up to and past what 15 digits hold, whole parts on both sides of 2^32 and up to
    // 2^53, and the places where rounding to 15 digits carries into a new digit.
    for (int b = 0; b <= 24; ++b)
        for (uint64_t whole : {0ull, 1ull, 7ull, 12345ull, 4294967295ull, 4294967296ull, 999999999ull,
                 99999999999999ull, 999999999999999ull, 4503599627370495ull, 9007199254740991ull})
            for (int i = 0; i < 6; ++i) {
                const uint64_t f = b == 0 ? 0 : (random() % (1ull << b)) | 1;
                if (whole >> std::max(0, 52 - b) > 1)
                    continue; // not a double
                values.push_back(double(whole) + std::ldexp(double(f), -b));
            }
    for (double value : {0.0625, 0.03125, 0.0001220703125, 0.00006103515625, 12345.75, 999999999999999.5,
             99999999999999.75, 100000000000000.5, 4503599627370496.0, 9007199254740992.0, 1e16, 1e17,
             123456789.125, 0.99999999999999989, 4294967296.5, 4294967295.75, 0.5, 0.25})
        for (double sign : {1.0, -1.0})
            values.push_back(sign * value);
    for (double value : {0.3, 2.675, 1.005, 8.325, 1e-4 + 1e-19, 0.000123456789012345, 99999999999999.9,
             999999999999999.0, 100000000000000.0, 1234.5, 0.5, 10.0, 100.25, 4.35, 0.07})
        for (double sign : {1.0, -1.0})
            values.push_back(sign * value);
    for (int precision = 1; precision <= 17; ++precision)
        for (double value : values)
            ASSERT_EQ(FloatToText(value, precision), printfText(value, precision))
                << "value " << std::hexfloat << value << " precision " << precision;
    // The in-place form replaces whatever text was there before.
    QString buffer = QStringLiteral("an earlier, longer text");
    for (int precision : {15, 1, 3, 8, 14, 16, 17})
        for (double value : values) {
            ReadFloatText(buffer, value, precision);
            ASSERT_EQ(buffer, FloatToText(value, precision)) << std::hexfloat << value << " " << precision;
        }
    // A search for digits in a row skips only the texts whose runs of digits are all shorter.
    const auto longestRun = [](const QString& text) {
        int run = 0, longest = 0;
        for (QChar c : text) {
            run = c.isDigit() ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    };
    int skipped = 0;
    for (int precision : {15, 4, 17})
        for (double value : values) {
            const QString text = FloatToText(value, precision);
            for (int digits : {0, 1, 2, 3, 5, 8, 16, std::numeric_limits<int>::max()}) {
                buffer = QStringLiteral("before");
                if (ReadFloatTextForDigits(buffer, value, digits, precision)) {
                    ASSERT_EQ(buffer, text) << std::hexfloat << value << " " << precision << " " << digits;
                } else {
                    ++skipped;
                    ASSERT_LT(longestRun(text), digits) << text.toStdString() << " " << digits;
                    ASSERT_EQ(buffer, QStringLiteral("before"));
                }
            }
        }
    EXPECT_GT(skipped, 1000);
    // A text of the same length shared with another string: only the reader's copy changes.
    buffer = FloatToText(9.25);
    const QString shared = buffer;
    ReadFloatText(buffer, 1.75, 15);
    EXPECT_EQ(buffer, QStringLiteral("1.75"));
    EXPECT_EQ(shared, QStringLiteral("9.25"));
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

    // Long texts read as well as short ones: the digits of a number may run to any length.
    const QString longText = QStringLiteral("0.") + QString(200, u'0') + QStringLiteral("15E201");
    EXPECT_TRUE(TryTextToFloat(longText, v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    EXPECT_FALSE(TryTextToFloat(longText + u'中', v));
    EXPECT_TRUE(TryTextToInt64(QString(100, u'0') + QStringLiteral("42"), i));
    EXPECT_EQ(i, 42);
}
