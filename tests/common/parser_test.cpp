// The text scanner: token kinds and codes, symbols and keywords, comments, strings, positions
// and the unknown-symbol error; and the XML attribute tokenizer built on it.
#include "uVtParser.h"
#include "uVtXml.h"

#include <gtest/gtest.h>

namespace {

using Tokens = QList<std::pair<int, QString>>;

// Returns the tokens in reading order. The end token stops the loop and is not appended, so
// expected lists never name it. The parser comes in by reference: options set beforehand apply,
// and its position stays at the end for a caller that then checks line and column.
Tokens scanAll(TVtParser& parser)
{
    Tokens tokens;
    QString lexem;
    for (int code; (code = parser.GetNext(lexem)) != tcEnd;)
        tokens.append({code, lexem});
    return tokens;
}

Tokens scanAll(const QString& text)
{
    TVtParser parser(text);
    return scanAll(parser);
}

} // namespace

// A point belongs to a number only when a digit follows: "12.5x" starts with 12.5, while "12. "
// gives 12 and then the symbol 14. By default a doubled quote ends one string and starts the next,
// and an unclosed string or comment runs to the end of the text.
TEST(VtParser, TokensOfTheDefaultTables)
{
    struct Case {
        QString text;
        Tokens tokens;
    } cases[] = {
        {"a<=b", {{tcIdent, "a"}, {18, "<"}, {19, "="}, {tcIdent, "b"}}},
        {"12.5x", {{tcNumber, "12.5"}, {tcIdent, "x"}}},
        {"12. ", {{tcNumber, "12"}, {14, "."}}},
        {"_a1$b $", {{tcIdent, "_a1$b"}, {4, "$"}}},
        {"and Or", {{29, "AND"}, {31, "OR"}}},
        {"'it''s'", {{tcString, "it"}, {tcString, "s"}}},
        {"\"open", {{tcString, "open"}}},
        {"{|} (f)",
            {{tcUnknownSymbol, "{"}, {tcUnknownSymbol, "|"}, {tcUnknownSymbol, "}"}, {8, "("}, {tcIdent, "f"},
                {9, ")"}}},
        {QString::fromUtf16(u"中文 x"), {{tcIdent, QString::fromUtf16(u"中文")}, {tcIdent, "x"}}},
        {"/* c */ w // tail\nz",
            {{tcComment, "/* c */"}, {tcIdent, "w"}, {tcComment, "// tail"}, {tcIdent, "z"}}},
        {"/* open", {{tcComment, "/* open"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scanAll(c.text), c.tokens) << c.text.toStdString();
}

TEST(VtParser, OptionsChangeWhatIsReturned)
{
    TVtParser parser("/* c */ and 'q'");
    parser.SetOmitComment(true);
    parser.SetUppered(false);
    parser.SetQuotedString(true);
    // The keyword keeps its code 29 but now comes back as written, not as "AND", and the string
    // keeps its quotes. The comment is gone.
    EXPECT_EQ(scanAll(parser), Tokens({{29, "and"}, {tcString, "'q'"}}));

    // Options survive SetText, so this block inherits those set above. With blanks returned, the
    // run of two spaces is one token.
    parser.SetText("a  b");
    parser.SetOmitBlank(false);
    parser.SetOmitKeywords(true);
    EXPECT_EQ(scanAll(parser), Tokens({{tcIdent, "a"}, {tcBlank, "  "}, {tcIdent, "b"}}));

    parser.SetText("x // y");
    parser.SetOmitBlank(true);
    parser.SetOmitInlineComment(true);
    // With this option on, "//" opens no comment: both slashes arrive as symbol 15, and "y" is
    // read as ordinary text.
    EXPECT_EQ(scanAll(parser), Tokens({{tcIdent, "x"}, {15, "/"}, {15, "/"}, {tcIdent, "y"}}));
}

TEST(VtParser, LinesColumnsAndBack)
{
    TVtParser parser("a\r\nb");
    scanAll(parser);
    EXPECT_EQ(parser.CurrLine(), 1);
    EXPECT_EQ(parser.CurrCol(), 1);

    parser.SetText("x\n'l1\nl2' y");
    parser.SetAdvancedStringParsing(true);
    scanAll(parser);
    EXPECT_EQ(parser.CurrLine(), 2);

    // "p" is at 0, the blank at 1 and "q" at 2. PrevPos gives 1, where the second read began, so
    // Back makes the next read skip the blank and return "q" again.
    parser.SetText("p q");
    parser.GetNextToken();
    parser.GetNextToken();
    EXPECT_EQ(parser.PrevPos(), 1);
    parser.Back();
    EXPECT_EQ(parser.GetNextToken(), tcIdent);
    EXPECT_EQ(parser.Lexem(), "q");
    // GetChar counts from 1, unlike the positions, and gives a null character beyond the end.
    EXPECT_EQ(parser.GetChar(3), QLatin1Char('q'));
    EXPECT_EQ(parser.GetChar(9), QChar(0));
}

TEST(VtParser, ControlCharacterIsAnUnknownSymbol)
{
    TVtParser parser(QStringLiteral("a \x01"));
    parser.GetNextToken();
    try {
        parser.GetNextToken();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Parser: The unknown symbol '\x01'  $0001");
    }
    EXPECT_EQ(parser.CurrPos(), 2) << "the position stays on the bad character";
}

TEST(VtParser, SkippingToLexems)
{
    // The comma at index 15 is the first one outside all parentheses, so the position just after
    // it is 16.
    TVtParser parser("f(a, (b, c), d), e");
    EXPECT_EQ(parser.ToLexem(12, true), 12);
    EXPECT_EQ(parser.CurrPos(), 16) << "commas inside parentheses are passed over";
    parser.ToBegin();
    // The list form tracks nesting without a flag: the ")" at 14 closes the "(" at 1 and is not
    // reported, although 9 is in the list.
    EXPECT_EQ(parser.ToLexem(QList<int> {12, 9}), 12);
    EXPECT_EQ(parser.CurrPos(), 16);
    parser.ToBegin();
    // Searching by text ignores letter case and does look inside parentheses, where "d" stands.
    EXPECT_TRUE(parser.ToLexem(QStringLiteral("D")));
    EXPECT_FALSE(parser.ToLexem(QStringLiteral("zz")));
    EXPECT_EQ(parser.GetSymbolByCode(19), "=");
    EXPECT_EQ(parser.GetSymbolByCode(99), "");
}

// The attribute tokenizer: XML names (with "-", "." and every character above 127, but not
// "$"), the four symbols ':' 16, '<' 18, '=' 19, '>' 20, everything else unknown, no keywords.
TEST(VtXmlParser, TokensOfTheInsideOfATag)
{
    struct Case {
        QString text;
        Tokens tokens;
    } cases[] = {
        {"a:b=\"1\" c='x y'",
            {{tcIdent, "a"}, {16, ":"}, {tcIdent, "b"}, {19, "="}, {tcString, "1"}, {tcIdent, "c"}, {19, "="},
                {tcString, "x y"}}},
        {"xml-stylesheet.v2 _n", {{tcIdent, "xml-stylesheet.v2"}, {tcIdent, "_n"}}},
        {QString::fromUtf16(u"名称=\"值\""), {{tcIdent, QString::fromUtf16(u"名称")}, {19, "="}, {tcString, QString::fromUtf16(u"值")}}},
        {"<a/>", {{18, "<"}, {tcIdent, "a"}, {tcUnknownSymbol, "/"}, {20, ">"}}},
        {"-a a$b", {{tcUnknownSymbol, "-"}, {tcIdent, "a"}, {tcIdent, "a"}, {tcUnknownSymbol, "$"}, {tcIdent, "b"}}},
        {"12.5x 3.", {{tcNumber, "12.5"}, {tcIdent, "x"}, {tcNumber, "3"}, {tcUnknownSymbol, "."}}},
        {"and or", {{tcIdent, "and"}, {tcIdent, "or"}}},
        {"v=\"open", {{tcIdent, "v"}, {19, "="}, {tcString, "open"}}},
    };
    for (const Case& c : cases) {
        // The shared helper takes the base class by reference, so these rows also show that
        // GetNext uses the XML rules through it.
        TVtXmlParser parser(c.text);
        EXPECT_EQ(scanAll(parser), c.tokens) << c.text.toStdString();
    }
}

TEST(VtXmlParser, GetNextIdentGivesTheTextOfNamesOnly)
{
    TVtXmlParser parser(QStringLiteral("id = 'v' and"));
    Tokens tokens;
    // The old text shows that the call overwrites it: "=" and the string must leave it empty.
    QString lexem = QStringLiteral("stale");
    for (int code; (code = parser.GetNextIdent(lexem)) != tcEnd;)
        tokens.append({code, lexem});
    EXPECT_EQ(tokens, Tokens({{tcIdent, "id"}, {19, ""}, {tcString, ""}, {tcIdent, "and"}}));

    TVtXmlParser bad(QStringLiteral("a=\x02"));
    // The first two calls take "a" and "="; the third one meets the control character.
    bad.GetNextIdent(lexem);
    bad.GetNextIdent(lexem);
    EXPECT_THROW(bad.GetNextIdent(lexem), Exception);
}
