// The 22 general report functions, called through the engine as templates call them, and the
// date and line-list helpers they share.
#include "script_test_helpers.h"
#include "uDateText.h"
#include "uRptFuncExt.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own context, so functions added in one test, such as Hanzi, are unknown in
// the others.
class RptFuncExtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRptFuncExt::Reg(script);
        // N is null and E is empty. Several functions treat them differently, so both are needed.
        script.AddVariable(QStringLiteral("N"), TSVariant::Null());
        script.AddVariable(QStringLiteral("E"), TSVariant());
        // Mixes CR LF with a bare LF, so the line functions must accept both in one text.
        script.AddVariable(QStringLiteral("L3"), TSVariant("one\r\ntwo\nthree\r\n"));
        // A whole day number counted from 1899-12-30, so the value carries no time of day.
        script.AddVariable(QStringLiteral("D"), TSVariant::FromDateTime(45356)); // 2024-03-05
    }

    void CheckTable(std::initializer_list<TExprCase> cases)
    {
        // Rows fail without stopping the loop, so one run reports all wrong rows. The letter
        // before the colon is the result type, which is checked along with the value; a lone N is
        // null.
        for (const TExprCase& c : cases) {
            const QString actual = DescribeCalc(script, QString::fromUtf8(c.Expr));
            EXPECT_TRUE(MatchesOutcome(actual, QString::fromUtf8(c.Expected)))
                << c.Expr << " gave " << actual.toStdString() << ", expected " << c.Expected;
        }
    }

    TScriptContext script;
};

// Zero is a value, not an empty one, so IfEmptyThen keeps it. The result keeps the type of the
// argument chosen: 5 stays an integer although the declaration says string. A repeat count of zero
// or less gives empty text.
TEST_F(RptFuncExtTest, TextFunctions)
{
    CheckTable({
        {"IfEmptyThen('', 'x')", "S:x"},
        {"IfEmptyThen(N, 'x')", "S:x"},
        {"IfEmptyThen(E, 5)", "I:5"},
        {"IfEmptyThen(0, 'x')", "I:0"},
        {"IfEmptyThen('a', 'x')", "S:a"},
        {"RepeatString('ab', 3)", "S:ababab"},
        {"RepeatString('ab', 0)", "S:"},
        {"RepeatString('ab', -1)", "S:"},
        {"RepeatString('ab', 'x')", "E:类型不匹配"},
    });
}

// An empty format puts the bare number before each line. A format with "%d" has it replaced, and
// other text is taken as the name of a function that is called with the number. Hence Copy fails
// on its argument count. Each output line, the last included, ends in CR LF.
TEST_F(RptFuncExtTest, InsertNoNumbersLines)
{
    script.AddMethod(
        QStringLiteral("function Hanzi(N: Integer): string"),
        [](TScriptContext&, TScriptArgs a) {
            return TSVariant(QStringLiteral("（%1）").arg(a[0].ToInt64()));
        },
        QStringLiteral("扩展"), QString());
    CheckTable({
        {"InsertNo('a'#13#10'b', '')", "S:1a\r\n2b\r\n"},
        {"InsertNo('a'#13#10'b', '(%d)')", "S:(1)a\r\n(2)b\r\n"},
        {"InsertNo('a'#13'b'#10'c', '第%d条')", "S:第1条a\r\n第2条b\r\n第3条c\r\n"},
        {"InsertNo('a'#13#10'b', 'Hanzi')", "S:（1）a\r\n（2）b\r\n"},
        {"InsertNo('a', ' hanzi ')", "S:（1）a\r\n"},
        {"InsertNo('', '')", "S:"},
        // Only "%d" is replaced: the rest of the template never reaches a printf-style formatter.
        {"InsertNo('a', '%s%d%n')", "S:%s1%na\r\n"},
        {"InsertNo('a', '%s%n')", "E:无效的序号格式: %s%n"},
        {"InsertNo('a', 'Hanzi(1)+')", "E:无效的序号格式"},
        {"InsertNo('a', 'Nope')", "E:未知的函数: Nope"},
        {"InsertNo('a', 'Copy')", "E:函数 Copy 的参数个数不正确"},
    });
}

// The formatter calls InsertNo with itself as the formatter, so every level opens another. The
// engine's nesting limit must turn this into an error before the stack runs out.
TEST_F(RptFuncExtTest, RecursiveFormatterEndsWithAnError)
{
    script.AddMethod(
        QStringLiteral("function Again(N: Integer): string"),
        [](TScriptContext& s, TScriptArgs) { return s.Calc(QStringLiteral("InsertNo('x', 'Again')")); },
        QStringLiteral("扩展"), QString());
    EXPECT_EQ(
        DescribeCalc(script, QStringLiteral("InsertNo('a', 'Again')")), QStringLiteral("E:函数调用嵌套过深"));
}

// The first Join rows split into "a", "b" and an empty line. With "," the trailing separator is
// dropped, giving "a,b"; with ";;" it stays, giving "a;;b;;". OrderOf and Find count from 1, and
// OrderOf answers 0 for no match. Find takes an empty order as the first line and gives empty text
// for 0, for 4 in a list of three, and for a word.
TEST_F(RptFuncExtTest, ListFunctions)
{
    CheckTable({
        {"Join('a'#13#10'b'#13#10#13#10, ',')", "S:a,b"},
        {"Join('a'#13#10'b'#13#10#13#10, ';;')", "S:a;;b;;"},
        {"Join('a'#13#10#13#10'b', ',')", "S:a,,b"},
        {"Join('a', '')", "S:a"},
        {"AsList('x,y z')", "S:x\r\ny\r\nz\r\n"},
        {"AsList('\"a b\",\"c\"\"d\"')", "S:a b\r\nc\"d\r\n"},
        {"AsList('')", "S:"},
        {"IsListItem('x,Y z', 'y')", "B:True"},
        {"IsListItem('x,y', 'w')", "B:False"},
        {"AsList2('x;y', ';')", "S:x\r\ny\r\n"},
        {"AsList2('x;y z', ';;')", "S:x\r\ny\r\nz\r\n"},
        {"AsList2('x,y', '')", "S:x\r\ny\r\n"},
        {"OrderOf('A'#13#10'b', 'a')", "I:1"},
        {"OrderOf('A'#13#10'b', 'B')", "I:2"},
        {"OrderOf('A'#13#10'b', 'c')", "I:0"},
        {"Contains('A', 'a')", "B:True"},
        {"Contains('A', 'b')", "B:False"},
        {"Find(L3, 0)", "S:"},
        {"Find(L3, 4)", "S:"},
        {"Find(L3, '')", "S:one"},
        {"Find(L3, 2)", "S:two"},
        {"Find(L3, '3')", "S:three"},
        {"Find(L3, 'x')", "S:"},
        {"Find('', 1)", "S:"},
    });
}

// Null and empty both give a blank form to fill in, but with different spacing. Text that is no
// real date, such as February 30, comes back as written instead of moving to March.
TEST_F(RptFuncExtTest, DatesAreLocaleFree)
{
    CheckTable({
        {"AsDateStr(N)", "S:    年  月  日"},
        {"AsDateStr('')", "S:     年   月   日"},
        {"AsDateStr(E)", "S:     年   月   日"},
        {"AsDateStr('2024-3-5')", "S:2024年03月05日"},
        {"AsDateStr('2024/03/05')", "S:2024年03月05日"},
        {"AsDateStr(D)", "S:2024年03月05日"},
        {"AsDateStr('2024-02-30')", "S:2024-02-30"},
        {"AsDateStr('abc')", "S:abc"},
    });
    // The year is padded to four digits as well.
    EXPECT_EQ(FormatChineseDate(QStringLiteral("0987-1-2")), QStringLiteral("0987年01月02日"));
}

// The default is used when the first value cannot be read, and is itself read by the same rules;
// if that fails too, the result is 0 or False. A readable value keeps its type, so 7 stays an
// integer. StrToIntDef does not round: 3.5 falls back to 9. Nor does it accept 99999999999, which
// exceeds 32 bits.
TEST_F(RptFuncExtTest, TextToNumberWithDefaults)
{
    CheckTable({
        {"StrToFloatDef('1.5')", "D:1.5"},
        {"StrToFloatDef(7)", "I:7"},
        {"StrToFloatDef('x', 2)", "I:2"},
        {"StrToFloatDef('x', N)", "I:0"},
        {"StrToFloatDef('x', '2.5')", "D:2.5"},
        {"StrToFloatDef('x', 'y')", "I:0"},
        {"StrToFloatDef('1,5')", "I:0"}, // "." is the only decimal point
        {"StrToFloatDef(N, True)", "B:True"},
        {"StrToIntDef('12')", "I:12"},
        {"StrToIntDef(3.0)", "I:3"},
        {"StrToIntDef(3.5, 9)", "I:9"},
        {"StrToIntDef(True)", "B:True"},
        {"StrToIntDef('x', '4')", "I:4"},
        {"StrToIntDef('x', N)", "I:0"},
        {"StrToIntDef('99999999999', 1)", "I:1"},
        {"StrToIntDef('x', 2.5)", "I:0"},
        {"StrToBoolDef(2)", "B:True"},
        {"StrToBoolDef('TRUE')", "B:True"},
        {"StrToBoolDef('false', True)", "B:False"},
        {"StrToBoolDef('0', True)", "B:False"},
        {"StrToBoolDef('x')", "B:False"},
        {"StrToBoolDef('x', True)", "B:True"},
        {"StrToBoolDef('x', 'True')", "B:True"},
        {"StrToBoolDef('x', '3')", "B:True"},
        {"StrToBoolDef(N, 1)", "B:True"},
        {"StrToBoolDef('x', 'y')", "B:False"},
    });
}

// Halves go away from zero: -2.5 gives -3. The double nearest 2.675 lies just below it, yet the
// result must be 2.68, so rounding works on the decimal value. Negative places round to the left
// of the point: 1250 at -2 gives 1300. Values that are no numbers come back unchanged.
TEST_F(RptFuncExtTest, RoundingAndMoney)
{
    CheckTable({
        {"FRound('2.5', 0)", "D:3"},
        {"FRound(-2.5, 0)", "D:-3"},
        {"FRound(2.675, 2)", "D:2.68"},
        {"FRound(1250, -2)", "D:1300"},
        {"FRound(0, 2, True)", "S:"},
        {"FRound(0, 2)", "I:0"},
        {"FRound('0', 2)", "D:0"},
        {"FRound('abc', 2)", "S:abc"},
        {"FRound(N, 2)", "N"},
        {"FRound(True, 0)", "D:1"}, // a Boolean counts 1
        {"FRound(1.5, 99999)", "D:1.5"},
        {"UpperCurrency(100)", "S:壹佰元整"},
        {"UpperCurrency('15.2')", "S:壹拾伍元贰角"},
        {"UpperCurrency(0.004)", "S:零元"},
        {"UpperCurrency('abc')", "S:abc"},
        {"UpperCurrency(N)", "N"},
        // Beyond the currency range the amount is returned as it came, never as 零元.
        {"UpperCurrency(1E16)", "D:1E16"},
        {"UpperCurrency('-1E20')", "S:-1E20"},
    });
}

// Text never counts as a number here, not even '5'; a Boolean counts 1. Add skips the other
// operands: Add4(N, '1', 2.5, E) is 2.5, and with no number at all it returns the first operand.
// Muti needs a number first, so 'x', 2, 3 gives 'x'. Forcing a number turns such results into 0.
// Division by zero gives 0, but an overflow is an error.
TEST_F(RptFuncExtTest, ArithmeticOverMixedValues)
{
    CheckTable({
        {"FDiv(5, 0)", "I:0"},
        {"FDiv(0, 5)", "I:0"},
        {"FDiv(5, 2)", "D:2.5"},
        {"FDiv('5', 2)", "I:0"},
        {"FDiv(True, 2)", "D:0.5"},
        {"FDiv(1E300, 1E-300)", "E:数值溢出"},
        {"Muti(2, 'x')", "D:2"},
        {"Muti(2, 3)", "D:6"},
        {"Muti3(2, 0, 'x')", "D:0"},
        {"Muti3('x', 2, 3)", "S:x"},
        {"Muti3('x', 2, 3, True)", "I:0"},
        {"Muti(N, 2)", "N"},
        {"Muti(True, 4)", "D:4"},
        {"Add('a', 'b')", "S:a"},
        {"Add('a', 'b', True)", "I:0"},
        {"Add3(1, 'x', 2)", "D:3"},
        {"Add(N, N)", "N"},
        {"Add4(1, 2, 3, 4)", "D:10"},
        {"Add(True, 1)", "D:2"},
        {"Add4(N, '1', 2.5, E)", "D:2.5"},
    });
}

TEST(LineList, BreaksAtEveryLineEndAndWritesCrLf)
{
    // A break ends a line and does not start another, so the last one adds no empty entry. Empty
    // text has no lines, while a lone break has one empty line.
    EXPECT_EQ(SplitLineList(u"a\r\nb\rc\nd"), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLineList(u"a\r\n\r\n"), QStringList({"a", ""}));
    EXPECT_EQ(SplitLineList(u"\n"), QStringList({""}));
    EXPECT_TRUE(SplitLineList(u"").isEmpty());
    // Every entry gets its own CR LF, the empty one too, so splitting this text again returns the
    // same list.
    EXPECT_EQ(LineListText({"a", ""}), QStringLiteral("a\r\n\r\n"));
    EXPECT_EQ(LineListText({}), QString());
}

} // namespace
