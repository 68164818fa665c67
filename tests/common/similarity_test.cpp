// Name matching by similarity: normalisation, the yes/no test, the similarity order, the
// split-character refinement and the best-match search with its tie rules.
#include "uListHelpers.h"
#include "uTextSimilarity.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::Sim;

TEST(Similarity, NormalisationRemovesWordsThenCharacters)
{
    EXPECT_EQ(NormalizeSimText(u"檐高（20m）以内"), u"檐高20m");
    EXPECT_EQ(NormalizeSimText(u"室内 外墙"), u"室墙");
    EXPECT_EQ(NormalizeSimText(u"a~b\\c、d(e)f以外g"), u"abcdefg");
    EXPECT_EQ(TextSimilarity(u"檐高（20m）以内", u"檐高20M", false), 100);
    EXPECT_LT(TextSimilarity(u"檐高（20m）以内", u"檐高20M", true), 100);
    EXPECT_EQ(TextSimilarity(u"ABC", u"abc", true), 100); // always ignores case
}

TEST(Similarity, SimilarTextFallsBackToCharacterContainment)
{
    ASSERT_LT(TextSimilarity(u"AB", u"BCA", false), 90);
    EXPECT_TRUE(IsSimilarText(u"AB", u"BCA", 90));
    EXPECT_TRUE(IsSimilarText(u"BCA", u"AB", 90));
    EXPECT_FALSE(IsSimilarText(u"AD", u"ABC", 90));
    EXPECT_TRUE(IsSimilarText(u"AB", u"BA", 90)); // equal lengths: A's characters in B
    EXPECT_FALSE(IsSimilarText(u"AB", u"BC", 90));
    EXPECT_TRUE(IsSimilarText(u"", u"xyz", 90));
    EXPECT_TRUE(IsSimilarText(u"x", u"y", 0));
}

TEST(Similarity, CompareOrdersByLikenessToTheReference)
{
    EXPECT_EQ(CompareBySimilarity(u"AB1", u"AB1", u"AB2", false), 0);
    EXPECT_LT(CompareBySimilarity(u"AB2", u"AB1", u"AB2", false), 0);
    EXPECT_GT(CompareBySimilarity(u"AB1", u"AB2", u"AB2", false), 0);
    // Equal scores: the longer text first.
    EXPECT_LT(CompareBySimilarity(u"xyzw", u"xyz", u"q", false), 0);
    // Equal scores and lengths, decided at the position where one has the reference's character.
    ASSERT_EQ(TextSimilarity(u"xa", u"aa", false), TextSimilarity(u"ax", u"aa", false));
    EXPECT_GT(CompareBySimilarity(u"xa", u"ax", u"aa", false), 0);
    EXPECT_LT(CompareBySimilarity(u"ax", u"xa", u"aa", true), 0);
    // Neither has the reference's character: the greater text first, or equal without the final compare.
    EXPECT_LT(CompareBySimilarity(u"b", u"a", u"z", false), 0);
    EXPECT_GT(CompareBySimilarity(u"a", u"b", u"z", false), 0);
    EXPECT_EQ(CompareBySimilarity(u"a", u"b", u"z", true), 0);
}

TEST(Similarity, CompareIsAStrictWeakOrderSoSortingIsSafe)
{
    // A later position decides when the first differing one does not: "ay" beats "az" for
    // the reference "xy", and "bz" ties with both at the first position.
    const QStringView ref = u"xy";
    EXPECT_LT(CompareBySimilarity(u"ay", u"az", ref, true), 0);
    QStringList texts;
    for (QChar a : QStringView(u"abxy"))
        for (QChar b : QStringView(u"abxyz"))
            texts << QString(a) + b;
    for (bool noFinal : {false, true}) {
        for (const QString& a : texts) {
            EXPECT_EQ(CompareBySimilarity(a, a, ref, noFinal), 0);
            for (const QString& b : texts) {
                const int ab = CompareBySimilarity(a, b, ref, noFinal);
                const int ba = CompareBySimilarity(b, a, ref, noFinal);
                EXPECT_EQ(ab<0, ba> 0) << a.toStdString() << " " << b.toStdString();
                for (const QString& c : texts) {
                    const int bc = CompareBySimilarity(b, c, ref, noFinal);
                    const int ac = CompareBySimilarity(a, c, ref, noFinal);
                    if (ab < 0 && bc < 0) {
                        EXPECT_LT(ac, 0);
                    }
                    if (ab == 0 && bc == 0) {
                        EXPECT_EQ(ac, 0);
                    }
                }
            }
        }
    }
    std::sort(texts.begin(), texts.end(),
        [ref](const QString& a, const QString& b) { return CompareBySimilarity(a, b, ref, false) < 0; });
    EXPECT_EQ(texts.first(), u"xy");
}

TEST(Similarity, RefinementRemovesSplitCharactersFoundInOneItemOnly)
{
    const QString first = QStringLiteral("a--b-");
    const QString second = QStringLiteral("abc");
    ASSERT_EQ(Sim(first, second, true), 50);
    ASSERT_EQ(Sim(u"ab", second, true), 80);
    EXPECT_DOUBLE_EQ(
        TStrArrayUtils::GetSimilarity(first, second, true, TStrArrayUtils::SimilaritySplits), 65);
    EXPECT_DOUBLE_EQ(
        TStrArrayUtils::GetSimilarity(second, first, true, TStrArrayUtils::SimilaritySplits), 65);
    // A split character in both items stays; nothing removed leaves the first score.
    EXPECT_EQ(TStrArrayUtils::GetSimilarity(QStringLiteral("a-b"), QStringLiteral("a-c"), true, u"-"),
        Sim(u"a-b", u"a-c", true));
    EXPECT_EQ(TStrArrayUtils::GetSimilarity(QString(), QStringLiteral("x"), true, u"-"), 0);
    EXPECT_EQ(TStrArrayUtils::GetSimilarity(QStringLiteral("x"), QString(), true, u"-"), 0);
}

TEST(Similarity, HighFirstScoresAreNotRefined)
{
    // 99.5 = 200 * 199 / 400: one unit differs in 200, and a split character in one item only.
    const QString base(199, u'字');
    const QString first = base + u'-';
    const QString second = base + u'x';
    ASSERT_DOUBLE_EQ(Sim(first, second, true), 99.5);
    EXPECT_DOUBLE_EQ(
        TStrArrayUtils::GetSimilarity(first, second, true, TStrArrayUtils::SimilaritySplits), 99.5);
}

TEST(Similarity, AveragesOverLists)
{
    const QStringList items = {QStringLiteral("abc"), QStringLiteral("xyz")};
    EXPECT_EQ(TStrArrayUtils::GetAvgSimilarity({}, QStringLiteral("abc"), true), 0);
    EXPECT_DOUBLE_EQ(TStrArrayUtils::GetAvgSimilarity(items, QStringLiteral("abc"), true), 50);
    EXPECT_EQ(TStrArrayUtils::GetSimilarity(items, QStringList(), true), 0);
    // The mean of the four averages: each item of either list matches one of two.
    EXPECT_DOUBLE_EQ(TStrArrayUtils::GetSimilarity(items, items, true), 50);
    EXPECT_DOUBLE_EQ(TStrArrayUtils::GetSimilarity(QStringList {"abc"}, QStringList {"abc"}, true), 100);
}

TEST(Similarity, BestMatchSearch)
{
    double best = 7;
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({}, QStringLiteral("x"), best, true), -1);
    EXPECT_EQ(best, 7);
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({"", ""}, QStringLiteral("x"), true), -1);
    // With a start of 0 the first non-empty item is taken even at score 0.
    best = 0;
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({"", "pq", "rs"}, QStringLiteral("x"), best, true), 1);
    EXPECT_EQ(best, 0);

    const QStringList units = {QStringLiteral("立方米"), QStringLiteral("平方米"), QStringLiteral("米")};
    best = 0;
    EXPECT_EQ(IndexOfMaxSimilarityOf(units, QStringLiteral("平方米"), best, true), 1);
    EXPECT_DOUBLE_EQ(best, 110); // contains the searched text
    EXPECT_EQ(IndexOfMaxSimilarityIn(units, QStringLiteral("立方"), true), 0);
    // A passed best score that no item beats.
    best = 200;
    EXPECT_EQ(IndexOfMaxSimilarityOf(units, QStringLiteral("平方米"), best, true), -1);
    EXPECT_EQ(best, 200);
}

TEST(Similarity, BestMatchTieRules)
{
    const QString searched = QStringLiteral("abcd");
    // "abxy" and "ayyb" both score 200 * 2 / 8 = 50. Equal lengths: their first halves "ab"
    // (66.7) and "ay" (33.3) decide, whatever the order.
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({"ayyb", "abxy"}, searched, true), 1);
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({"abxy", "ayyb"}, searched, true), 0);
    // Equal halves too: the earlier item stays.
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({"abxy", "abyx"}, searched, true), 0);
    // Equal scores, different lengths: "abcxy" (200 * 3 / 9) and "ab" (200 * 2 / 6); the
    // longer wins in either order.
    ASSERT_DOUBLE_EQ(Sim(u"abcxy", searched, true), Sim(u"ab", searched, true));
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({"ab", "abcxy"}, searched, true), 1);
    EXPECT_EQ(TStrArrayUtils::IndexOfMaxSimilarity({"abcxy", "ab"}, searched, true), 0);
}

} // namespace
