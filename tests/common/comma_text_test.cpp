// Delimited text: what the writer quotes, and what the strict and non-strict readers give back.
#include "text_test_helpers.h"
#include "uCommaText.h"

#include <gtest/gtest.h>

namespace {

TEST(CommaText, WritesAndReadsBackEveryItem)
{
    struct Case {
        std::initializer_list<const char16_t*> items;
        const char16_t* text;
    };
    // A single empty item is written as a pair of quotes, since empty text already stands for a
    // list with no items; two empty items need only the comma between them.
    const Case cases[] = {
        {{u"a b"}, u"\"a b\""},
        {{u"a,b", u"c"}, u"\"a,b\",c"},
        {{u"say \"hi\""}, u"\"say \"\"hi\"\"\""},
        {{u"a", u"", u"b"}, u"a,,b"},
        {{u""}, u"\"\""},
        {{u"", u""}, u","},
        {{u"a", u""}, u"a,"},
        {{u"tab\there"}, u"\"tab\there\""},
        {{u"line\nbreak", u"x"}, u"\"line\nbreak\",x"},
        {{u"招标文件", u"工程 量"}, u"招标文件,\"工程 量\""},
        {{}, u""},
    };
    for (const Case& c : cases) {
        const QStringList items = sl(c.items);
        const QString text = CommaText(items);
        EXPECT_EQ(text, QString::fromUtf16(c.text));
        EXPECT_EQ(CommaItems(text, false), items) << text.toStdString();
        EXPECT_EQ(CommaItems(text, true), items) << text.toStdString();
    }
}

TEST(CommaText, NonStrictReadingAlsoSplitsAtBlanks)
{
    struct Case {
        const char16_t* text;
        std::initializer_list<const char16_t*> nonStrict;
        std::initializer_list<const char16_t*> strict;
    };
    // The non-strict reader ends an item at a blank or at the closing quote, so "a"b gives a and b
    // where the strict one joins them to ab. It also treats the \x01 character as a blank, which
    // leaves an empty item. An unclosed quote runs to the end of the text in both.
    const Case cases[] = {
        {u"a b,c", {u"a", u"b", u"c"}, {u"a b", u"c"}},
        {u"  a ,\tb  ", {u"a", u"b"}, {u"  a ", u"\tb  "}},
        {u"\"x y\" z", {u"x y", u"z"}, {u"x y z"}},
        {u"\"a\"b,c", {u"a", u"b", u"c"}, {u"ab", u"c"}},
        {u"\"open, quote", {u"open, quote"}, {u"open, quote"}},
        {u"a,\x01,b", {u"a", u"", u"b"}, {u"a", u"\x01", u"b"}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(CommaItems(text, false), sl(c.nonStrict)) << text.toStdString();
        EXPECT_EQ(CommaItems(text, true), sl(c.strict)) << text.toStdString();
    }
}

TEST(CommaText, TabDelimitedLineKeepsItsBlankCell)
{
    const QStringList cells = sl({u"编号", u"", u"名称 一", u"3"});
    // This call quotes a cell with a space although the delimiter is a tab; the empty cell is just
    // two tabs in a row.
    const QString line = DelimitedText(cells, u'\t');
    EXPECT_EQ(line, QStringLiteral("编号\t\t\"名称 一\"\t3"));
    EXPECT_EQ(DelimitedItems(line, u'\t', true), cells);
    // The semicolon inside the quotes does not split, and the one at the end opens a last, empty
    // item.
    EXPECT_EQ(DelimitedItems(u"a;\"b;c\";", u';', true), sl({u"a", u"b;c", u""}));
}

// The strict writer quotes only what the strict reader needs quoted, so a list read strictly and
// written again gives back the text it came from.
TEST(CommaText, StrictWriterRoundTripsStrictReading)
{
    const char16_t* texts[] = {u"a;b c", u" a ;b", u"\"x;y\";z", u"a;;b", u"\"\"", u""};
    for (const char16_t* raw : texts) {
        const QString text = QString::fromUtf16(raw);
        const QStringList items = DelimitedItems(text, u';', true);
        // The third argument picks the strict form, which leaves a b bare because a strict read
        // does not split at blanks.
        EXPECT_EQ(DelimitedText(items, u';', true), text) << text.toStdString();
    }
    EXPECT_EQ(
        DelimitedText(sl({u"a b", u"c;d", u"q\""}), u';', true), QStringLiteral("a b;\"c;d\";\"q\"\"\""));
}

} // namespace
