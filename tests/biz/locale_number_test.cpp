// Quantities typed by users: the program's own number form first, the user's locale after,
// and nothing that overflows or is not a number.
#include "uLocaleNumber.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct TLocaleNumberCase {
    const char* text;
    QLocale::Language language; // the user's locale
    bool ok;
    double value;
};

TEST(TryStrToFloatLocale, ReadsTheProgramFormFirstAndTheUserLocaleAfter)
{
    const double untouched = 42;
    const TLocaleNumberCase cases[] = {
        {"1.5", QLocale::C, true, 1.5},
        {"1.5", QLocale::German, true, 1.5}, // the program's form wins under any locale
        {"1,5", QLocale::German, true, 1.5},
        {"1,5", QLocale::French, true, 1.5},
        {"-0.25", QLocale::German, true, -0.25},
        {" 2 ", QLocale::C, true, 2},
        {" 2,75 ", QLocale::German, true, 2.75},
        {"1.5E-7", QLocale::C, true, 1.5e-7},
        {"", QLocale::German, false, untouched},
        {"   ", QLocale::C, false, untouched},
        {"abc", QLocale::German, false, untouched},
        {"1e400", QLocale::C, false, untouched},
        {"1e400", QLocale::German, false, untouched},
        {"-1e400", QLocale::English, false, untouched},
        {"nan", QLocale::English, false, untouched},
        {"inf", QLocale::C, false, untouched},
        {"1,5", QLocale::C, false, untouched},
        {"1,5", QLocale::English, false, untouched}, // a misplaced group separator
        {"1,500", QLocale::English, true, 1500}, // the user's grouping, in the fallback only
        {"2.5.1", QLocale::German, false, untouched},
        {"3*2", QLocale::C, false, untouched},
    };
    for (const TLocaleNumberCase& c : cases) {
        double value = untouched;
        const QLocale locale(c.language);
        EXPECT_EQ(TryStrToFloatLocale(QString::fromUtf8(c.text), value, locale), c.ok)
            << c.text << " " << locale.name().toStdString();
        EXPECT_DOUBLE_EQ(value, c.value) << c.text << " " << locale.name().toStdString();
    }
}

TEST(TryStrToFloatLocale, TheDefaultLocaleMattersOnlyForTheFallback)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    double dotted = 0;
    double comma = 0;
    const bool dottedOk = TryStrToFloatLocale(u"1234.5", dotted);
    const bool commaOk = TryStrToFloatLocale(u"1234,5", comma);
    QLocale::setDefault(QLocale(QLocale::C));
    double plain = 0;
    const bool plainOk = TryStrToFloatLocale(u"1234.5", plain);
    double cComma = 0;
    const bool cCommaOk = TryStrToFloatLocale(u"1234,5", cComma);
    QLocale::setDefault(before);

    // "1234.5" is a German grouping of 12345 but reads in the program's form first.
    EXPECT_TRUE(dottedOk);
    EXPECT_DOUBLE_EQ(dotted, 1234.5);
    EXPECT_TRUE(commaOk);
    EXPECT_DOUBLE_EQ(comma, 1234.5);
    EXPECT_TRUE(plainOk);
    EXPECT_DOUBLE_EQ(plain, 1234.5);
    EXPECT_FALSE(cCommaOk);
}

} // namespace
