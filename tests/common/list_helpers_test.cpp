// Array helpers with callbacks, delimited texts with quoting, joining and the type tests.
#include "text_test_helpers.h"
#include "uAllMark.h"
#include "uException.h"
#include "uListHelpers.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

using Str = TArrayUtils<QString>;
using Kinds = TArrayUtils<TDeGljKind>;

TEST(ArrayUtils, FindWalksForwardAndBackwardAndStopsAtTheFirstMatch)
{
    // "a" stands at both ends, so the direction of the walk decides the result: 0 going forward, 2
    // going backward.
    const QStringList items = sl({u"a", u"b", u"a"});
    int calls = 0;
    auto isA = [&calls](const QString& s) {
        ++calls;
        return s == u"a";
    };
    EXPECT_EQ(Str::Find(items, isA), 0);
    // A single call proves that the walk ended at the first match instead of visiting the rest.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Str::ReFind(items, isA), 2);
    // A callback may take the item or its index; the parameter type of the lambda decides which
    // one it receives.
    EXPECT_EQ(Str::Find(items, [](qsizetype i) { return i == 1; }), 1);
    // Going backward, index 2 fails the test and index 1 is the first to pass, which gives "b" and
    // not "a".
    EXPECT_EQ(Str::ReFindItem(items, [](qsizetype i) { return i < 2; }), u"b");
    EXPECT_EQ(Str::FindItem(items, [](const QString& s) { return s == u"b"; }), u"b");
}

TEST(ArrayUtils, EmptySequencesNeverCallTheMatcher)
{
    const QStringList none;
    // Returning true makes an unwanted call show twice: as the failure recorded here and as a
    // wrong result in the checks below.
    auto fail = [](const QString&) -> bool {
        ADD_FAILURE() << "matcher called";
        return true;
    };
    EXPECT_EQ(Str::Find(none, fail), -1);
    EXPECT_EQ(Str::ReFind(none, fail), -1);
    // Without a match there is no item to return, so a default-constructed one comes back.
    EXPECT_EQ(Str::FindItem(none, fail), QString());
    EXPECT_EQ(Str::Count(none, fail), 0);
    EXPECT_EQ(Str::Sum(none, [](const QString&) { return 1.0; }), 0.0);
    EXPECT_FALSE(Str::Contains(none, sl({u"a"})));
}

TEST(ArrayUtils, FilterCountSumHandleAndForEach)
{
    const QStringList items = sl({u"a", u"b", u"c"});
    EXPECT_EQ(Str::Filter(items, [](qsizetype i) { return i % 2 == 1; }), sl({u"b"}));
    EXPECT_EQ(Str::Filter(items, [](const QString& s) { return s != u"b"; }), sl({u"a", u"c"}));
    EXPECT_EQ(Str::Count(items, [](qsizetype i) { return i > 0; }), 2);
    // The indexes give 0 + 1.5 + 3.0 = 4.5. These values are exact in binary, so comparing doubles
    // for equality is sound here.
    EXPECT_EQ(Str::Sum(items, [](qsizetype i) { return i * 1.5; }), 4.5);
    // The callback changes its argument in place, yet only the returned list carries the change;
    // the next check holds the source list to its old content.
    EXPECT_EQ(Str::HandleItems(items, [](QString& s) { s += u'!'; }), sl({u"a!", u"b!", u"c!"}));
    EXPECT_EQ(items, sl({u"a", u"b", u"c"}));
    QString seen;
    Str::ForEach(items, [&seen](const QString& s) { seen += s; });
    EXPECT_EQ(seen, u"abc");
}

TEST(ArrayUtils, ContainsUsesExactEquality)
{
    // One common item is enough: "x" is absent from the first list, but "b" is found.
    EXPECT_TRUE(Str::Contains(sl({u"a", u"b"}), sl({u"x", u"b"})));
    EXPECT_FALSE(Str::Contains(sl({u"A"}), QStringLiteral("a")));
    EXPECT_EQ(Str::IndexOf(sl({u"a", u"b"}), QStringLiteral("b")), 1);
}

TEST(ArrayUtils, EnumerationItemsCompareByOrdinalAndDefaultToUnknown)
{
    const std::vector<TDeGljKind> kinds = {dgkRg, dgkCl, dgkGlQlJg};
    EXPECT_EQ(Kinds::IndexOf(kinds, dgkGlQlJg), 2);
    // The ordinals are pinned because inserting or reordering enumerators would silently shift
    // them.
    EXPECT_EQ(static_cast<int>(dgkGlQlJg), 36);
    EXPECT_EQ(static_cast<int>(dgkGl), 35);
    // No element equals dgkJx, so the result is dgkUnknown, which is not itself in the list.
    EXPECT_EQ(Kinds::FindItem(kinds, [](TDeGljKind k) { return k == dgkJx; }), dgkUnknown);
    EXPECT_EQ(Kinds::FindItem(kinds, [](qsizetype i) { return i == 1; }), dgkCl);
    // The sequence may be a span or a vector as well as a Qt list. dgkSb is missing, but dgkCl
    // alone satisfies the test.
    EXPECT_TRUE(Kinds::Contains(std::span(kinds), std::vector<TDeGljKind> {dgkSb, dgkCl}));
}

TEST(ArrayUtils, ShrinkingTheListUnderTheWalkEndsTheWalk)
{
    QStringList items = sl({u"a", u"b", u"c"});
    int calls = 0;
    // The callback empties the list during the first of three possible steps. The walk must check
    // the current length before each step; a length remembered from the start would lead it to
    // read items that are gone.
    EXPECT_EQ(Str::Find(items,
                  [&](qsizetype) {
                      ++calls;
                      items.clear();
                      return false;
                  }),
        -1);
    EXPECT_EQ(calls, 1);
}

TEST(StrArrayUtils, FillReadsDelimitedTextStrictlyWithQuoting)
{
    struct Case {
        const char16_t* text;
        QChar delimiter;
        QStringList expected;
    };
    // QChar(0) as delimiter splits at line breaks, be they \r\n, \r or \n. Empty items are
    // dropped, even quoted ones, while spaces are kept. Inside quotes a delimiter is plain text
    // and a doubled quote stands for one. Text after the closing quote joins the item, so "ab"cd
    // gives abcd, and an unclosed quote takes in everything to the end.
    const Case cases[] = {
        {u"a,,b", u',', sl({u"a", u"b"})},
        {u"a b,c", u',', sl({u"a b", u"c"})},
        {u"x\r\n\r\ny\rz\n", QChar(0), sl({u"x", u"y", u"z"})},
        {u"\"a,b\",c", u',', sl({u"a,b", u"c"})},
        {u"\"say \"\"hi\"\"\",x", u',', sl({u"say \"hi\"", u"x"})},
        {u"\"\",a", u',', sl({u"a"})},
        {u"\"ab\"cd,e", u',', sl({u"abcd", u"e"})},
        {u"\"open,end", u',', sl({u"open,end"})},
        {u" a , b ", u',', sl({u" a ", u" b "})},
        {u",,", u',', QStringList()},
        {u"", u',', QStringList()},
    };
    for (const Case& c : cases) {
        // The list starts with an item to show that Fill appends and does not clear.
        QStringList list = sl({u"kept"});
        TStrArrayUtils::Fill(list, QString::fromUtf16(c.text), c.delimiter);
        EXPECT_EQ(list, sl({u"kept"}) + c.expected) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(StrArrayUtils, FillFromArraysSkipsEmptyItemsAndClipsTheRange)
{
    QStringList list;
    TStrArrayUtils::Fill(list, sl({u"a", u"", u"b"}));
    EXPECT_EQ(list, sl({u"a", u"b"}));
    list.clear();
    // The bounds are first and last index, both inclusive. 99 is cut to 3, so "b", "" and "c" are
    // visited and the empty one is skipped.
    TStrArrayUtils::Fill(list, sl({u"a", u"b", u"", u"c"}), 1, 99);
    EXPECT_EQ(list, sl({u"b", u"c"}));
    list.clear();
    // -3 is raised to 0, and the last index 0 still includes the first item.
    TStrArrayUtils::Fill(list, sl({u"a", u"b"}), -3, 0);
    EXPECT_EQ(list, sl({u"a"}));
}

TEST(StrArrayUtils, ItemLookupsInDelimitedText)
{
    // With no item between the delimiters the whole text comes back, not an empty string.
    EXPECT_EQ(TStrArrayUtils::FirstItemOf(QStringLiteral(",,"), u','), u",,");
    EXPECT_EQ(TStrArrayUtils::FirstItemOf(QStringLiteral(",x,y"), u','), u"x");
    EXPECT_EQ(TStrArrayUtils::LastItemOf(QStringLiteral("a,b"), u','), u"b");
    EXPECT_EQ(TStrArrayUtils::IndexOf(u"A,b", u',', u"a"), 0);
    // Letter case is ignored and empty items are not counted, so "b" has index 1 and not 2.
    EXPECT_EQ(TStrArrayUtils::IndexOf(u"A,,b", u',', u"B"), 1);
    EXPECT_EQ(TStrArrayUtils::IndexOf(u"A,b", u',', u"c"), -1);

    QString v = QStringLiteral("unchanged");
    // An index past the end is an ordinary miss and leaves the output variable untouched, whereas
    // a negative index, tested below, throws.
    EXPECT_FALSE(TStrArrayUtils::TryGetItem(u"a,b", u',', 2, v));
    EXPECT_EQ(v, u"unchanged");
    EXPECT_TRUE(TStrArrayUtils::TryGetItem(u"a,,b", u',', 1, v));
    EXPECT_EQ(v, u"b");
    EXPECT_EQ(TStrArrayUtils::GetItemDef(u"a,b", u',', 5, QStringLiteral("z")), u"z");
    EXPECT_THROW(TStrArrayUtils::TryGetItem(u"a,b", u',', -1, v), Exception);
    EXPECT_THROW(TStrArrayUtils::GetItemDef(u"a,b", u',', -1, v), Exception);
}

TEST(StrArrayUtils, AddItemKeepsTheStandardDelimitedForm)
{
    struct Case {
        const char16_t* items;
        const char16_t* item;
        const char16_t* expected;
    };
    // An item already present in another letter case is not added again, and an empty item adds
    // nothing. An embedded quote is doubled and the item quoted. Existing empty places such as
    // "a,,b" stay as they are.
    const Case cases[] = {
        {u"a,b", u"B", u"a,b"},
        {u"a,b", u"c", u"a,b,c"},
        {u"", u"c", u"c"},
        {u"a b", u"c", u"a,b,c"}, // white space separates items too
        {u"a,b", u"x y", u"a,b,\"x y\""}, // quoted because of the space
        {u"a", u"q\"t", u"a,\"q\"\"t\""},
        {u"\"x,y\",z", u"w", u"\"x,y\",z,w"},
        {u"a,,b", u"c", u"a,,b,c"},
        {u"a,b", u"", u"a,b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TStrArrayUtils::AddItem(QString::fromUtf16(c.items), QString::fromUtf16(c.item), u','),
            QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.items).toStdString() << " + " << QString::fromUtf16(c.item).toStdString();
}

TEST(StrArrayUtils, JoinDropsLeadingEmptiesAndTrailingDelimiters)
{
    const QString comma = QStringLiteral(",");
    // Only empties before the first real item vanish; the one between "a" and "b" keeps its place
    // as a double comma.
    EXPECT_EQ(TStrArrayUtils::Join(sl({u"", u"a", u"", u"b"}), comma), u"a,,b");
    EXPECT_EQ(TStrArrayUtils::Join(sl({u"a", u"b", u""}), comma), u"a,b");
    // The trailing comma is part of the last item here, and it is removed all the same.
    EXPECT_EQ(TStrArrayUtils::Join(sl({u"a", u"b,"}), comma), u"a,b");
    // With a delimiter of two characters the same ending is kept.
    EXPECT_EQ(TStrArrayUtils::Join(sl({u"a", u"b--"}), QStringLiteral("--")), u"a--b--");
    // The last index 5 is cut to the end of the list. On the next line the first index lies behind
    // the last, which gives an empty text.
    EXPECT_EQ(TStrArrayUtils::Join(sl({u"a", u"b", u"c"}), u',', 1, 5), u"b,c");
    EXPECT_EQ(TStrArrayUtils::Join(sl({u"a", u"b", u"c"}), u',', 2, 1), u"");
    EXPECT_EQ(TStrArrayUtils::Join(sl({u"a", u"b"}), comma, [](QString& s) { s = s.toUpper(); }), u"A,B");
    // Joining lists puts their items one after another, and the empty list adds nothing.
    EXPECT_EQ(TStrArrayUtils::Join({sl({u"a"}), {}, sl({u"b", u"c"})}), sl({u"a", u"b", u"c"}));
    EXPECT_EQ(TStrArrayUtils::ReJoin(u"a;b;", u';', u'|'), u"a|b");
    EXPECT_EQ(TStrArrayUtils::ReJoin(u";a;;b", u';', u'|'), u"a||b");
}

TEST(StrArrayUtils, TypeTestsSkipBlankItems)
{
    EXPECT_TRUE(TStrArrayUtils::IsAllInt(sl({u"1", u" ", u""})));
    EXPECT_FALSE(TStrArrayUtils::IsAllInt(sl({u"1", u"x"})));
    // One above the largest 32-bit integer fails, while the smallest one on the next line still
    // passes.
    EXPECT_FALSE(TStrArrayUtils::IsAllInt(sl({u"2147483648"})));
    EXPECT_TRUE(TStrArrayUtils::IsAllInt(sl({u"-2147483648"})));
    EXPECT_FALSE(TStrArrayUtils::IsAllInt(sl({u"1.5"})));
    // An empty list passes, since no item can fail the test; a caller that needs at least one
    // number must check for that separately.
    EXPECT_TRUE(TStrArrayUtils::IsAllInt({}));

    EXPECT_TRUE(TStrArrayUtils::IsAllNumber(sl({u"1.5", u"-2", u"1E3", u""})));
    EXPECT_FALSE(TStrArrayUtils::IsAllNumber(sl({u"True"})));
    // A comma is accepted neither as decimal point nor as thousands separator.
    EXPECT_FALSE(TStrArrayUtils::IsAllNumber(sl({u"1,5"})));

    // Numbers count as Boolean texts too, and not just 0 and 1.
    EXPECT_TRUE(TStrArrayUtils::IsAllBoolean(sl({u"True", u"2", u"false", u"0"})));
    EXPECT_FALSE(TStrArrayUtils::IsAllBoolean(sl({u"yes"})));
}

} // namespace
