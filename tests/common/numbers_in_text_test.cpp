// Numbers inside codes, units and remarks: trailing digits, percentages, the next serial
// code and the amount in front of a unit.
#include "uException.h"
#include "uListHelpers.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(NumbersInText, SplitTrailingDigitsStopsAtNineDigits)
{
    // Of the ten digits the last nine move to digits, and the leading "1" stays in the text.
    QString text = QStringLiteral("abc1234567890");
    QString digits;
    EXPECT_TRUE(SplitTrailingDigits(text, digits));
    EXPECT_EQ(digits, u"234567890");
    EXPECT_EQ(text, u"abc1");

    text = QStringLiteral("x123");
    // Seven digits are already there, so just two more are taken: "23" goes in front of them and
    // "1" remains.
    digits = QStringLiteral("4567890"); // what the digits held counts towards the nine
    EXPECT_TRUE(SplitTrailingDigits(text, digits));
    EXPECT_EQ(digits, u"234567890");
    EXPECT_EQ(text, u"x1");

    text = QStringLiteral("abc");
    digits.clear();
    EXPECT_FALSE(SplitTrailingDigits(text, digits));
    EXPECT_EQ(text, u"abc");
}

TEST(NumbersInText, TrailingNumber)
{
    struct Case {
        const char16_t* text;
        bool allowDecimal;
        const char16_t* expected;
    };
    // The number must reach the very end, so a trailing space gives an empty result. A decimal
    // point counts only with a digit before it: "x.5" yields "5" even when decimals are allowed.
    const Case cases[] = {
        {u"x12", false, u"12"}, {u"x1.5", true, u"1.5"}, {u"x1.5", false, u"5"}, {u"x.5", true, u"5"},
        {u"x12 ", true, u""}, {u"", true, u""},
        {u"１２", false, u""}, // full-width digits are not digits here
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTrailingNumber(c.text, c.allowDecimal), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(NumbersInText, PercentValues)
{
    struct Case {
        const char16_t* text;
        bool onlyStarred;
        QList<double> expected;
    };
    // The number must touch the percent sign, so "5 %" gives nothing. With onlyStarred it must
    // also follow an asterisk, with spaces allowed between: "2* 3%" gives 3, but a bare "3%" gives
    // nothing.
    const Case cases[] = {
        {u"A 5% B 10%", false, {5, 10}},
        {u"税率3.5%", false, {3.5}},
        {u"5 %", false, {}},
        {u"5% of", false, {5}},
        {u"2*3%", true, {3}},
        {u"2* 3%，1*4.5%", true, {3, 4.5}},
        {u"3%", true, {}},
        {u"%", false, {}},
        {u"no sign", false, {}},
        {u"管理费5%、利润3%", false, {5, 3}},
        {u"1%%2%", false, {1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractPercentValues(c.text, c.onlyStarred), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(NumbersInText, PercentRange)
{
    double lo = -1, hi = -1;
    EXPECT_TRUE(GetPercentRange(u"3%~5%", lo, hi));
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 5);
    // A space before the sign is accepted here, unlike in ExtractPercentValues, and a single value
    // sets both ends.
    EXPECT_TRUE(GetPercentRange(u"5 %", lo, hi));
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);
    // "x%" is passed over, and the range spans the smallest and largest of 8, 2.5 and 4 whatever
    // their order.
    EXPECT_TRUE(GetPercentRange(u"8%, 2.5%, x%, 4%", lo, hi));
    EXPECT_EQ(lo, 2.5);
    EXPECT_EQ(hi, 8);
    EXPECT_TRUE(GetPercentRange(u"1.2.3%", lo, hi)); // a second point ends the number
    EXPECT_EQ(lo, 2.3);
    // The reset lets the last two checks show that failed calls write to neither variable.
    lo = hi = -1;
    EXPECT_FALSE(GetPercentRange(u"a%", lo, hi));
    EXPECT_FALSE(GetPercentRange(u"%5%", lo, hi));
    EXPECT_FALSE(GetPercentRange(u".%", lo, hi));
    EXPECT_FALSE(GetPercentRange(u"", lo, hi));
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, -1);
}

TEST(NumbersInText, NextSerialText)
{
    struct Case {
        const char16_t* text;
        int width;
        int start;
        const char16_t* expected;
    };
    // Padding is kept, so 001 becomes 002, and the number grows when needed, as 9 to 10. "#"
    // splits the text into pieces, and a number can also be raised at the front, as in 3号楼.
    // Without a number, start is appended, padded to width: "ABC" with width 3 gives ABC001.
    const Case cases[] = {
        {u"A-001", 0, 1, u"A-002"}, {u"A#12#B", 0, 1, u"A#13#B"}, {u"3号楼", 0, 1, u"4号楼"},
        {u"A-9", 0, 1, u"A-10"}, {u"ABC", 3, 1, u"ABC001"}, {u"ABC", 0, 1, u"ABC1"}, {u"", 0, 5, u"5"},
        {u"#5", 0, 1, u"#6"}, // the text around the number is kept as it is
        {u"A#1##B", 0, 1, u"A#2##B"}, {u"1#B#C", 0, 1, u"2#B#C"},
        {u"B7#", 0, 1, u"B7#1"}, // an empty last piece does not count as a split
        {u"X999999999", 0, 1, u"X1000000000"},
        {u"X1234567890", 0, 1, u"X1234567891"}, // nine digits at most: "1" + "234567891"
    };
    // The empty callback means that no code counts as taken, so the first candidate is returned.
    for (const Case& c : cases)
        EXPECT_EQ(GetNextSerialText(QString::fromUtf16(c.text), {}, c.width, c.start),
            QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(NumbersInText, NextSerialTextSkipsTakenCodes)
{
    const QSet<QString> taken = {QStringLiteral("A-002"), QStringLiteral("A-003")};
    QStringList asked;
    auto exists = [&](const QString& code) {
        asked << code;
        return taken.contains(code);
    };
    EXPECT_EQ(GetNextSerialText(QStringLiteral("A-001"), exists, 0, 1), u"A-004");
    // Candidates are asked for in rising order up to the first free one; the starting code itself
    // is never asked about.
    EXPECT_EQ(asked, (QStringList {"A-002", "A-003", "A-004"}));
}

TEST(NumbersInText, UnitAmount)
{
    struct Case {
        const char16_t* unit;
        bool multiplier;
        bool split;
        int amount;
        const char16_t* rest;
    };
    // With multiplier set, a Chinese numeral in front of the unit scales the amount: 10百m gives 10
    // * 100 = 1000, and 百m alone counts as 100. In 5万 the numeral is all that is left, so it stays
    // as the unit. An amount of 0 becomes 1, while a text without number or without unit reports 0
    // and returns false.
    const Case cases[] = {
        {u"100m3", false, true, 100, u"m3"},
        {u"0m", false, true, 1, u"m"},
        {u"m3", false, false, 0, u"m3"},
        {u"100", false, false, 0, u"100"},
        {u"10百m", true, true, 1000, u"m"},
        {u"10百m", false, true, 10, u"百m"},
        {u"百m", true, true, 100, u"m"},
        {u"5万", true, true, 5, u"万"},
        {u"千克", true, true, 1000, u"克"},
        {u"2147483647m", false, true, 2147483647, u"m"},
        {u"00000000000012t", false, true, 12, u"t"},
    };
    for (const Case& c : cases) {
        QString unit = QString::fromUtf16(c.unit);
        // No case expects -7, so an amount that was never written would show.
        int amount = -7;
        EXPECT_EQ(SplitUnitAmount(unit, amount, c.multiplier), c.split) << unit.toStdString();
        EXPECT_EQ(amount, c.amount) << QString::fromUtf16(c.unit).toStdString();
        EXPECT_EQ(unit, QString::fromUtf16(c.rest));

        // GetUnitAmount must reach the same answer from a constant text, without cutting the
        // number off it.
        const QString original = QString::fromUtf16(c.unit);
        int copyAmount = -7;
        EXPECT_EQ(GetUnitAmount(original, copyAmount, c.multiplier), c.split);
        EXPECT_EQ(copyAmount, c.amount);
    }
    QString single = QStringLiteral("5");
    int amount = -7;
    EXPECT_FALSE(SplitUnitAmount(single, amount, true));
    // A single character returns before the amount is touched, unlike "100" above, which sets it
    // to 0.
    EXPECT_EQ(amount, -7);
    EXPECT_EQ(single, u"5");
}

TEST(NumbersInText, AmountsBeyond32BitsAreConversionErrors)
{
    // The first is one above the 32-bit maximum, and the second exceeds 64 bits as well. The third
    // fits until 万 multiplies it by 10000.
    for (const char16_t* text : {u"2147483648m", u"99999999999999999999999m", u"999999999万m"}) {
        QString unit = QString::fromUtf16(text);
        int amount = -7;
        EXPECT_THROW(SplitUnitAmount(unit, amount, true), Exception) << unit.toStdString();
        // The exception must leave both arguments as they were, so neither may be written before
        // the amount is known to fit.
        EXPECT_EQ(unit, QString::fromUtf16(text));
        EXPECT_EQ(amount, -7);
    }
}

} // namespace
