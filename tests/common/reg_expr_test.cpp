// The PCRE2 wrapper: whole-text match against search, case, bad patterns, texts with NUL and
// surrogate pairs, and runaway patterns stopped at the limit.
#include "uRegExpr.h"

#include <gtest/gtest.h>

namespace {

TEST(RegExpr, WholeTextMatchAgainstSearch)
{
    struct Case {
        QString pattern;
        QString text;
        bool whole;
        bool contains;
    };
    const Case cases[] = {
        {QStringLiteral("\\d{1,9}"), QStringLiteral("123"), true, true},
        {QStringLiteral("\\d{1,9}"), QStringLiteral("123A"), false, true},
        {QStringLiteral("\\d{1,9}"), QStringLiteral("A123"), false, true},
        {QStringLiteral("\\d{1,9}"), QStringLiteral("1234567890"), false, true},
        // An alternative that matches a prefix does not make a whole-text match.
        {QStringLiteral("a|ab"), QStringLiteral("ab"), true, true},
        {QStringLiteral("沪\\d+"), QStringLiteral("沪12"), true, true},
        {QStringLiteral("\\S{2}B"), QStringLiteral("沪AB"), true, true},
        // Digits are ASCII digits only; a character beyond the basic plane is one character.
        {QStringLiteral("\\d"), QStringLiteral("٣"), false, false},
        {QStringLiteral("\\S{2}B"),
            QString::fromUtf8("\xF0\xA0\x80\x80"
                              "AB"),
            true, true},
        {QString(), QString(), true, true},
        {QString(), QStringLiteral("x"), false, true},
        // The text is data: metacharacters in it mean nothing.
        {QStringLiteral("a.c"), QStringLiteral("a.c"), true, true},
        {QStringLiteral("a\\.c"), QStringLiteral("abc"), false, false},
    };
    for (const Case& c : cases) {
        TRegExpr expr(c.pattern);
        ASSERT_TRUE(expr.IsValid()) << c.pattern.toStdString();
        EXPECT_EQ(expr.IsWholeMatch(c.text), c.whole)
            << c.pattern.toStdString() << " / " << c.text.toStdString();
        EXPECT_EQ(expr.Contains(c.text), c.contains)
            << c.pattern.toStdString() << " / " << c.text.toStdString();
        EXPECT_EQ(IsRegExprMatch(c.text, c.pattern), c.whole) << c.pattern.toStdString();
    }
}

TEST(RegExpr, TextsWithNulAndLineBreaksAreMatchedToTheirLength)
{
    const QString withNul = QStringLiteral("12") + QChar(u'\0') + QStringLiteral("3");
    EXPECT_FALSE(IsRegExprMatch(withNul, QStringLiteral("\\d+")));
    EXPECT_TRUE(IsRegExprMatch(withNul, QStringLiteral("\\d+\\x{0}\\d")));
    // "$" alone would accept a final line break; the whole-text test does not.
    EXPECT_FALSE(IsRegExprMatch(QStringLiteral("12\n"), QStringLiteral("^\\d+$")));
    EXPECT_TRUE(IsRegExprMatch(QStringLiteral("12"), QStringLiteral("^\\d+$")));
}

TEST(RegExpr, CaseIsIgnoredOnlyWhenAsked)
{
    TRegExpr plain(QStringLiteral("abc"));
    TRegExpr caseless(QStringLiteral("abc"), true);
    EXPECT_FALSE(plain.IsWholeMatch(u"ABC"));
    EXPECT_TRUE(caseless.IsWholeMatch(u"ABC"));
    EXPECT_TRUE(IsRegExprMatch(u"ABC", QStringLiteral("(?i)abc")));
    EXPECT_FALSE(IsRegExprMatch(u"ABC", QStringLiteral("abc")));
}

TEST(RegExpr, BadPatternMatchesNothingAndSaysWhy)
{
    for (const QString& pattern :
        {QStringLiteral("("), QStringLiteral("[a-"), QStringLiteral("a{2,1}"), QStringLiteral("\\")}) {
        TRegExpr expr(pattern);
        EXPECT_FALSE(expr.IsValid()) << pattern.toStdString();
        EXPECT_FALSE(expr.ErrorText().isEmpty());
        EXPECT_EQ(expr.MatchWhole(pattern), TRegExpr::TResult::BadPattern);
        EXPECT_EQ(expr.Search(pattern), TRegExpr::TResult::BadPattern);
        EXPECT_FALSE(IsRegExprMatch(pattern, pattern));
    }
    TRegExpr moved(QStringLiteral("a"));
    TRegExpr target = std::move(moved);
    EXPECT_TRUE(target.IsWholeMatch(u"a"));
}

TEST(RegExpr, RunawayPatternStopsAtTheLimitAndAnswersNoMatch)
{
    // Nested quantifiers against a text that almost matches: without a limit this takes 2^40
    // steps.
    const QString text = QString(40, u'a') + u'b';
    TRegExpr expr(QStringLiteral("(a+)+$"));
    EXPECT_EQ(expr.MatchWhole(text), TRegExpr::TResult::LimitReached);
    EXPECT_EQ(expr.Search(text), TRegExpr::TResult::LimitReached);
    EXPECT_FALSE(IsRegExprMatch(text, QStringLiteral("(a+)+")));
    EXPECT_TRUE(IsRegExprMatch(QString(40, u'a'), QStringLiteral("(a+)+")));
    // A long subject under a repeated group ends without a match.
    EXPECT_NE(
        TRegExpr(QStringLiteral("(?:(a)|b)*+c")).Search(QString(100000, u'a')), TRegExpr::TResult::Matched);
    EXPECT_FALSE(IsRegExprMatch(QString(100000, u'1'), QStringLiteral("^(\\d{1,9}|沪\\d{1,9}|\\S{2}B)$")));
}

} // namespace
