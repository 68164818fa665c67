// The grid searches' prepared search text against Qt's own "contains", over random texts mixing
// ASCII, Chinese, letters whose folding leaves ASCII (Kelvin sign, long s), Greek sigmas and
// surrogate pairs, short and long (Qt searches long texts another way).
#include "uCellTextFinder.h"

#include <gtest/gtest.h>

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

} // namespace
