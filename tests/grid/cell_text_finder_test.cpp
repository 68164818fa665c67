// The grid searches' prepared search text against Qt's own "contains", over random texts mixing
// ASCII, Chinese, letters whose folding leaves ASCII (Kelvin sign, long s), Greek sigmas and
// surrogate pairs, short and long (Qt searches long texts another way); and what a number's text
// must hold for a search text to be in it.
#include "uCellTextFinder.h"
#include "uNumberText.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

QString RandomText(std::mt19937& random, int length)
{
    static const QString units = QStringLiteral("aAbBkKzZ09 .-") + QChar(0x212A) + QChar(0x017F)
        + QStringLiteral("sSß") + QStringLiteral("项目工程ΣσςШш")
        + QString::fromUcs4(U"\U00010400\U00010428\U00020061");
    QString text;
    while (text.size() < length) {
        const qsizetype i = qsizetype(random() % units.size());
        if (units[i].isLowSurrogate())
            continue;
        text += units[i];
        if (units[i].isHighSurrogate())
            text += units[i + 1];
    }
    return text;
}

TEST(CellTextFinder, AnswersAsQtContainsForBothCases)
{
    std::mt19937 random(20261214);
    int found = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString text = RandomText(random, i % 50 == 0 ? 600 + int(random() % 40) : int(random() % 14));
        QString needle;
        if (random() % 2 && !text.isEmpty()) { // a piece of the text, its case changed here and there
            const qsizetype from = qsizetype(random() % text.size());
            needle = text.mid(from, 1 + qsizetype(random() % 6));
            for (QChar& c : needle)
                if (random() % 3 == 0)
                    c = random() % 2 ? c.toUpper() : c.toLower();
        } else {
            needle = RandomText(random, int(random() % 4));
        }
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            const bool expected = text.contains(needle, cs);
            found += expected;
            grid::TContainsCellMatcher matcher(needle, cs);
            ASSERT_EQ(matcher.IsMatched(text), expected)
                << "text " << text.toStdString() << " needle " << needle.toStdString() << " case " << cs;
        }
    }
    EXPECT_GT(found, 5000) << "the cases hold matches as well as misses";
}

// What number texts must hold for a search text: never more than what decides it, checked
// against the texts of numbers of every form.
TEST(CellTextFinder, TellsWhatANumberTextMustHold)
{
    struct TCase {
        const char16_t* Needle;
        int Sensitive, Insensitive; // NumberTextNeed in both cases
    };
    const TCase cases[] = {
        {u"99999", 5, 5},
        {u"0", 1, 1},
        {u"", 0, 0},
        {u"12.5", 0, 0},
        {u"-1", 0, 0},
        {u"1E20", 0, 0},
        {u"e", -1, 0},
        {u"NaN", -1, 0},
        {u"INF", 0, 0},
        {u"x1", -1, -1},
        {u"项目", -1, -1},
        {u"\uFF11", -1, -1}, // a full-width one
        {u"1 ", -1, -1},
        {u"\U00010400", -1, 0},
    };
    QStringList numbers;
    for (double value : {0.0, -2.25, 12.0, 99999.5, 0.000125, 1e20, 1.5e-7, -1e-300, 123456789.125})
        for (int precision : {15, 3})
            numbers << platform::FloatToText(value, precision);
    numbers << platform::FloatToText(std::numeric_limits<double>::quiet_NaN())
            << platform::FloatToText(-std::numeric_limits<double>::infinity());
    for (const TCase& c : cases) {
        const QString needle = QString::fromUtf16(c.Needle);
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            const int need = grid::TCellTextFinder(needle, cs).NumberTextNeed();
            EXPECT_EQ(need, cs == Qt::CaseSensitive ? c.Sensitive : c.Insensitive)
                << needle.toStdString() << " case " << cs;
            if (need < 0) {
                for (const QString& number : numbers)
                    EXPECT_FALSE(number.contains(needle, cs)) << number.toStdString();
            }
        }
    }
}

} // namespace
