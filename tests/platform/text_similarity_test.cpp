// The similarity score: its defining properties and an exact check against a plain
// dynamic-programming LCS on random texts.
#include "uTextSimilarity.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <random>
#include <vector>

using platform::Sim;

namespace {

// The textbook table kept as two rows, slow but plain enough to trust as a yardstick for the fast
// version.
int referenceLcs(const QString& a, const QString& b)
{
    // One column more than the text has units: column 0 stands for the empty prefix and stays 0 in
    // both rows.
    std::vector<int> prev(size_t(b.size()) + 1, 0), cur(prev.size(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    // The swap after each row leaves the finished one in prev, and an empty first text leaves the
    // zeros it began with.
    return prev[size_t(b.size())];
}

QString randomText(std::mt19937& rng, int maxLen, const QString& alphabet)
{
    // Length 0 is possible, so empty texts take part as well.
    const int len = std::uniform_int_distribution<int>(0, maxLen)(rng);
    QString out;
    for (int i = 0; i < len; ++i)
        out += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)];
    return out;
}

TEST(TextSimilarity, KnownScores)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool ignoreCase;
        double expected;
    };
    // The score is 200 * LCS / (sum of the lengths), with two empty texts set to 100. In the last
    // case the lengths are 6 and 7 and the common units are s, t, r, a, e, which gives 1000 / 13.
    const Case cases[] = {
        {u"", u"", false, 100}, {u"", u"abc", false, 0}, {u"abc", u"abc", false, 100},
        {u"abc", u"xyz", false, 0}, {u"abcd", u"abxd", false, 75}, // LCS "abd": 200 * 3 / 8
        {u"混凝土垫层", u"混凝土", false, 75}, // 200 * 3 / 8
        {u"ABC", u"abc", true, 100}, {u"ABC", u"abc", false, 0},
        {u"Straße", u"STRASSE", true, 200.0 * 5 / 13}, // simple folding: ß stays one unit
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Sim(QStringView(c.a), QStringView(c.b), c.ignoreCase), c.expected)
            << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
}

TEST(TextSimilarity, MatchesPlainLcsAndIsSymmetricOnRandomTexts)
{
    std::mt19937 rng(20240511);
    const QString alphabets[]
        = {QStringLiteral("ab"), QStringLiteral("aAbBcC1"), QStringLiteral("土方开挖回填混凝土钢筋模板")};
    for (const QString& alphabet : alphabets) {
        for (int round = 0; round < 400; ++round) {
            const QString a = randomText(rng, 150, alphabet);
            const QString b = randomText(rng, 150, alphabet);
            const double s = Sim(a, b, false);
            EXPECT_EQ(s, Sim(b, a, false));
            // Equal texts are taken apart first, which also keeps two empty ones from dividing 0
            // by 0 in the reference formula.
            if (a == b) {
                EXPECT_EQ(s, 100);
            } else {
                EXPECT_LT(s, 100);
                EXPECT_DOUBLE_EQ(s, 200.0 * referenceLcs(a, b) / double(a.size() + b.size())) << round;
            }
            // None of the alphabets has a letter whose case change alters the length, so changing
            // the case must leave the score exactly the same.
            EXPECT_EQ(Sim(a, b, true), Sim(a.toLower(), b.toUpper(), true));
        }
    }
}

TEST(TextSimilarity, PatternsAcrossManyWordsKeepTheCarry)
{
    // 200-unit texts need four 64-bit words; a shift by one keeps all but one unit.
    QString a;
    // Seven letters in a cycle, so each one occurs in all four words, and matches have to carry
    // over the word borders.
    for (int i = 0; i < 200; ++i)
        a += QChar(u'a' + i % 7);
    const QString b = a.mid(1) + QStringLiteral("z");
    // Dropping the first letter leaves 199 common units, and the added z matches nothing: 200 *
    // 199 / 400 = 99.5.
    EXPECT_DOUBLE_EQ(Sim(a, b, false), 200.0 * 199 / 400);
    EXPECT_DOUBLE_EQ(Sim(a, b, false), 200.0 * referenceLcs(a, b) / 400);
}

TEST(TextSimilarity, VeryLongTextsUseTheBoundedFallback)
{
    QString a;
    // The product stays below 160 million, well within an int.
    for (int i = 0; i < 20000; ++i)
        a += QChar(0x4E00 + (i * 7919) % 3000);
    QString reversed = a;
    std::reverse(reversed.begin(), reversed.end());
    // No exact value is expected at this length, only what must hold for any score: symmetry, and
    // 100 for equal texts alone.
    const double s = Sim(a, reversed, false);
    EXPECT_EQ(s, Sim(reversed, a, false));
    EXPECT_LT(s, 100);
    EXPECT_EQ(Sim(a, a, false), 100);

    // Same bigram multiset, different texts: never 100.
    QString x, y;
    // Each block followed by an "a" has the pairs ab, ba, ac, ca, ad, da, only in another order. A
    // score from pair counts alone would therefore call these texts of 30001 units equal.
    for (int i = 0; i < 5000; ++i) {
        x += QStringLiteral("abacad");
        y += QStringLiteral("acabad");
    }
    x += QStringLiteral("a");
    y += QStringLiteral("a");
    EXPECT_LT(Sim(x, y, false), 100);
}

} // namespace
