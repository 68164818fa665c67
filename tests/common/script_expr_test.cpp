// The expression engine: literals, precedence, the variant rules, name forms, limits, the
// registry and its hooks, the cache, and hostile input.
#include "script_test_helpers.h"
#include "uDateText.h"
#include "uRptFuncExt.h"
#include "uScriptExpr.h"

#include <gtest/gtest.h>

namespace {

// A context with a few variables of each kind and hooks that answer the special name forms.
class ScriptExprTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values used by name in the tables: T is text that reads as a number, X is text that
        // does not, N is null and E is empty. The mixed-type rows depend on these differences.
        script.AddVariable(QStringLiteral("A"), TSVariant(6));
        script.AddVariable(QStringLiteral("B"), TSVariant(7));
        script.AddVariable(QStringLiteral("T"), TSVariant("12"));
        script.AddVariable(QStringLiteral("X"), TSVariant("abc"));
        script.AddVariable(QStringLiteral("N"), TSVariant::Null());
        script.AddVariable(QStringLiteral("E"), TSVariant());
        script.AddVariable(QStringLiteral("Bo"), TSVariant(true));
        // Midnight gives a whole day number, so adding 1 to D yields the next date with no time
        // part.
        script.AddVariable(QStringLiteral("D"),
            TSVariant::FromDateTime(DateTimeToDays(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC))));
        // Asked for names that are no variable. Each request is logged before it is answered, so
        // names refused here are in the log as well; returning false leads to the unknown-name
        // error.
        script.SetGetValueHook([this](const QString& name, TSVariant& value) {
            asked.append(name);
            static const QHash<QString, TSVariant> known = {
                {QStringLiteral("T.F"), TSVariant("tf")},
                {QStringLiteral(".F"), TSVariant("dotf")},
                {QStringLiteral("..F"), TSVariant("ddf")},
                {QStringLiteral("No#"), TSVariant(3)},
                {QStringLiteral("合计 金额"), TSVariant(100)},
                {QStringLiteral("金额_1"), TSVariant(5)},
                {QStringLiteral("工程名称"), TSVariant(u"桥")},
            };
            if (!known.contains(name))
                return false;
            value = known.value(name);
            return true;
        });
        // Answers for data set DS alone and returns both parts joined by a slash, so a test can
        // see exactly how the engine split the name and its quotes.
        script.SetDataFieldHook([](const QString& dataSet, const QString& field, TSVariant& value) {
            if (dataSet != QLatin1String("DS"))
                return false;
            value = TSVariant(dataSet + u'/' + field);
            return true;
        });
    }

    void CheckTable(std::initializer_list<TExprCase> cases)
    {
        // Uses EXPECT so that the remaining rows still run after a failure; the message names the
        // expression because the table has no row numbers.
        for (const TExprCase& c : cases) {
            const QString expr = QString::fromUtf8(c.Expr);
            const QString actual = DescribeCalc(script, expr);
            EXPECT_TRUE(MatchesOutcome(actual, QString::fromUtf8(c.Expected)))
                << c.Expr << " gave " << actual.toStdString() << ", expected " << c.Expected;
        }
    }

    TScriptContext script;
    // Names passed to the value hook, in the order and spelling in which they arrived.
    QStringList asked;
};

// An integer literal above 32 bits stays an integer; one above 64 bits becomes a double. Character
// codes may be decimal or hexadecimal, so #65#$42 is "AB", and adjacent pieces join into one
// string. Code 70000 does not fit a 16-bit character, and 1E309 is beyond the largest double.
// Letters directly after a number are an error, not a second token.
TEST_F(ScriptExprTest, Literals)
{
    CheckTable({
        {"12", "I:12"},
        {"2147483648", "I:2147483648"},
        {"99999999999999999999", "D:1E20"},
        {"1.5", "D:1.5"},
        {"2.", "D:2"},
        {"1E20", "D:1E20"},
        {"1.5e-7", "D:1.5E-7"},
        {"'it''s'", "S:it's"},
        {"''", "S:"},
        {"#65#$42'c'", "S:ABc"},
        {"'a'#13#10'b'", "S:a\r\nb"},
        {"true", "B:True"},
        {"FALSE", "B:False"},
        {"1E309", "E:数值超出范围: 1E309"},
        {"#70000", "E:语法错误"},
        {"'open", "E:字符串没有结束"},
        {"12abc", "E:语法错误"},
        {"1.5.2", "E:语法错误"},
    });
}

// The order is Pascal's: "and" binds like "*", "or" and "xor" like "+", and comparisons bind
// loosest. Thus 1 < 2 and 3 computes 2 and 3 = 2 first, then 1 < 2. Operators of one level run
// from left to right: 2*3 mod 4 is 6 mod 4 = 2. On integers the logical operators work on bits, so
// 5 xor 1 is 4 and not 0 is -1. Comparisons do not chain.
TEST_F(ScriptExprTest, PrecedenceLoosestLast)
{
    CheckTable({
        {"1+2*3", "I:7"},
        {"(1+2)*3", "I:9"},
        {"-2*3", "I:-6"},
        {"- -3", "I:3"},
        {"10-2-3", "I:5"},
        {"2*3 mod 4", "I:2"},
        {"7 div 2", "I:3"},
        {"not True or True", "B:True"},
        {"2+3=5", "B:True"},
        {"1 < 2 and 3", "B:True"}, // 1 < (2 and 3)
        {"5 xor 1", "I:4"},
        {"6 and 3", "I:2"},
        {"6 or 1", "I:7"},
        {"not 0", "I:-1"},
        {"1<2<3", "E:语法错误"},
        {"1 +", "E:语法错误 (第 4 个字符): 意外的结尾"},
        {"1 2", "E:语法错误"},
        {"(1", "E:语法错误"},
        {"1)", "E:语法错误"},
    });
}

// Two texts under "+" are joined, so '1'+'2' is "12"; with a number on either side, or under "*",
// text is read as a number, so T+1 is 13. Null spreads through arithmetic, even past text that
// could not be converted, while an empty value acts as 0 or as empty text. "/" always gives a
// double; an integer overflow moves to a double, and a double overflow is an error.
TEST_F(ScriptExprTest, VariantRules)
{
    // Comparison follows the operand types. T>2 compares 12 with 2 and is true; '12'>'2' compares
    // characters and is false. Null equals null, differs from 0 and sorts below numbers. Text
    // beside a date is read as a date, and the difference of two dates is a plain number of days.
    CheckTable({
        {"'a'+'b'", "S:ab"},
        {"'1'+'2'", "S:12"},
        {"T+1", "I:13"},
        {"T*'2'", "I:24"},
        {"' 1.5 '*2", "D:3"},
        {"X+1", "E:类型不匹配"},
        {"'a'*2", "E:类型不匹配"},
        {"-X", "E:类型不匹配"},
        {"N+1", "N"},
        {"N*X", "N"},
        {"-N", "N"},
        {"E+1", "I:1"},
        {"E+'x'", "S:x"},
        {"1/4", "D:0.25"},
        {"4/2", "D:2"},
        {"1/0", "E:除数为零"},
        {"5 div 0", "E:除数为零"},
        {"5 mod 0", "E:除数为零"},
        {"5.5 div 2", "E:类型不匹配"},
        {"A*B", "I:42"},
        {"9223372036854775807+1", "D:9.22337203685478E18"},
        {"1E300*1E300", "E:数值溢出"},
        {"T=12", "B:True"},
        {"T>2", "B:True"},
        {"'12'>'2'", "B:False"},
        {"X=1", "E:类型不匹配"},
        {"'a'<'b'", "B:True"},
        {"'a'='A'", "B:False"},
        {"Bo=True", "B:True"},
        {"Bo='TRUE'", "B:True"},
        {"Bo+1", "I:2"},
        {"Bo and 0", "B:False"},
        {"not Bo", "B:False"},
        {"N=N", "B:True"},
        {"N=0", "B:False"},
        {"N<1", "B:True"},
        {"D+1", "T:2024-03-06"},
        {"D-1", "T:2024-03-04"},
        {"D-D", "D:0"},
        {"D='2024-03-05'", "B:True"},
        {"D>'2024/1/1'", "B:True"},
    });
}

// One or two leading dots belong to a name, three are an error. Angle brackets allow spaces in a
// name; where an operator is expected the same sign means less-than, so 1 < <合计 金额> holds both
// uses. A quoted part after the dot goes to the data-field hook with doubled quotes reduced to
// one. A function without arguments may be called with or without parentheses.
TEST_F(ScriptExprTest, NameForms)
{
    CheckTable({
        {"A", "I:6"},
        {"a", "I:6"}, // variables ignore letter case
        {"T.F", "S:tf"},
        {".F", "S:dotf"},
        {"..F", "S:ddf"},
        {"No#", "I:3"},
        {"<合计 金额>", "I:100"},
        {"金额_1*2", "I:10"},
        {"工程名称+'x'", "S:桥x"},
        {"DS.\"Field\"", "S:DS/Field"},
        {"<DS.\"Fi\"\"eld\">", "S:DS/Fi\"eld"},
        {"Other.\"F\"", "E:未知的名称: Other.\"F\""},
        {"Unknown", "E:未知的名称: Unknown"},
        {"copy('abc',2,1)", "S:b"},
        {"COPY('abc',2,1)", "S:b"},
        {"Date=Date()", "B:True"},
        {"Nope(1)", "E:未知的函数: Nope"},
        {"Copy('a')", "E:函数 Copy 的参数个数不正确"},
        {"<abc", "E:语法错误"},
        {"<>", "E:语法错误"},
        {"...F", "E:语法错误"},
        {"1 < <合计 金额>", "B:True"},
    });
    // Variable names reach the hook exactly as written.
    DescribeCalc(script, QStringLiteral("Qty"));
    // The result is ignored, since both names are unknown; what counts is the spelling the hook
    // logged.
    DescribeCalc(script, QStringLiteral("qTY"));
    EXPECT_TRUE(asked.contains(QStringLiteral("Qty")));
    EXPECT_TRUE(asked.contains(QStringLiteral("qTY")));
}

// The branch not taken holds 1/0, which would raise the division error if it were evaluated. A
// null condition counts as false, and the text 'True' as true. The argument count must be exactly
// three.
TEST_F(ScriptExprTest, IifEvaluatesOnlyTheChosenBranch)
{
    CheckTable({
        {"IIF(0=0, 1, 1/0)", "I:1"},
        {"IIF(1=0, 1/0, 'b')", "S:b"},
        {"IIF(N, 1, 2)", "I:2"},
        {"IIF('True', IIF(False, 1, 2), 3)", "I:2"},
        {"IIF(1, 2)", "E:函数 IIF 的参数个数不正确"},
        {"IIF(1, 2, 3, 4)", "E:函数 IIF 的参数个数不正确"},
    });
}

// Copy treats start 0 as 1 and cuts an oversized count at the end of the text. Positions count
// from 1, and Pos answers 0 for an empty search text. The sum Round(2.5)+Round(-2.5) is 0 under
// either rule for halves, so the next row, where 2.5 gives 3, shows that they go away from zero. A
// negative value that rounds to zero loses its sign, and a second format section serves negative
// values.
TEST_F(ScriptExprTest, BuiltinFunctions)
{
    CheckTable({
        {"Copy('abcdef', 0, 2)", "S:ab"},
        {"Copy('abc', 3, 99999999999)", "S:c"},
        {"Copy('abc', 5, 1)", "S:"},
        {"Pos('c', 'abc')", "I:3"},
        {"Pos('', 'abc')", "I:0"},
        {"Length(N)", "I:0"},
        {"Length('工程')", "I:2"},
        {"Trim('  a ')", "S:a"},
        {"UpperCase('ab')+LowerCase('CD')", "S:ABcd"},
        {"IntToStr(2.5)", "S:3"},
        {"FloatToStr(1/4)", "S:0.25"},
        {"StrToInt(' 42 ')", "I:42"},
        {"StrToInt('4x')", "E:'4x' 不是有效的整数"},
        {"FormatFloat('#,##0.00', 1234567.891)", "S:1,234,567.89"},
        {"FormatFloat('0.##', 2.5)", "S:2.5"},
        {"FormatFloat('0.00', -0.001)", "S:0.00"},
        {"FormatFloat('0.0;(0.0)', -2)", "S:(2.0)"},
        {"FormatFloat('\"¥\"0', 12)", "S:¥12"},
        {"FormatDateTime('yyyy年m月d日', D)", "S:2024年3月5日"},
        {"FormatDateTime('yyyy-mm-dd', '2024/3/5')", "S:2024-03-05"},
        {"Round(2.5)+Round(-2.5)", "I:0"},
        {"Round(2.5)", "I:3"},
        {"Trunc(-2.7)", "I:-2"},
        {"Trunc(1E300)", "E:数值溢出"},
        {"Abs(-3)", "I:3"},
        {"Abs('-1.5')", "D:1.5"},
        {"Abs(N)", "N"},
    });
}

TEST_F(ScriptExprTest, LimitsTurnHostileInputIntoErrors)
{
    // Parentheses, unary signs, "not" and nested calls all deepen the recursion, so each form is
    // tried by itself. One that missed the depth count could exhaust the stack.
    const QString deepParens = QString(10000, u'(') + u'1' + QString(10000, u')');
    EXPECT_EQ(DescribeCalc(script, deepParens), QStringLiteral("E:表达式嵌套过深"));
    EXPECT_EQ(DescribeCalc(script, QString(10000, u'-') + u'1'), QStringLiteral("E:表达式嵌套过深"));
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("not ").repeated(5000) + u'1'),
        QStringLiteral("E:表达式嵌套过深"));
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("Abs(").repeated(5000) + u'1' + QString(5000, u')')),
        QStringLiteral("E:表达式嵌套过深"));
    // 199 levels of parentheses are still fine.
    EXPECT_EQ(DescribeCalc(script, QString(199, u'(') + u'1' + QString(199, u')')), QStringLiteral("I:1"));

    // The text has 1,048,577 characters and is refused for its length. The chain of 30,000
    // additions below has 60,001 and must still give 30001.
    const QString megabyte = QStringLiteral("1+").repeated(512 * 1024) + u'1';
    EXPECT_EQ(DescribeCalc(script, megabyte), QStringLiteral("E:表达式过长"));
    // A long flat chain within the length limit is evaluated without deep recursion.
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("1+").repeated(30000) + u'1'), QStringLiteral("I:30001"));

    // Blank text is an error of its own and does not evaluate to an empty value.
    EXPECT_EQ(DescribeCalc(script, QString()), QStringLiteral("E:表达式为空"));
    EXPECT_EQ(DescribeCalc(script, QStringLiteral(" \t\r\n")), QStringLiteral("E:表达式为空"));
    // The length is given because the text contains a NUL, at which the conversion would otherwise
    // stop. Outside quotes the NUL is an invalid character, reported at place 3 counted from 1;
    // inside quotes it is ordinary data.
    EXPECT_EQ(DescribeCalc(script, QString::fromUtf16(u"1+\0 2", 5)),
        QStringLiteral("E:语法错误 (第 3 个字符): 无效的字符 (代码 0)"));
    EXPECT_EQ(
        DescribeCalc(script, QString::fromUtf16(u"'a\0b'", 5)), QStringLiteral("S:a") + QChar(0) + u'b');
}

TEST_F(ScriptExprTest, StepsAndNestedCallsAreBounded)
{
    // 100 evaluations of a 20,001-step chain from one call exceed the step budget.
    const QString chain = QStringLiteral("1+").repeated(10000) + u'1';
    // The chain has 10,001 numbers and 10,000 additions, so a hundred runs ask for about two
    // million steps. One run alone passes, which shows that nested evaluations draw on the budget
    // of the outer one.
    script.AddMethod(
        QStringLiteral("function Heavy: Integer"),
        [chain](TScriptContext& s, TScriptArgs) {
            for (int i = 0; i < 100; ++i)
                s.Calc(chain);
            return TSVariant(0);
        },
        QStringLiteral("测试"), QString());
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("Heavy")), QStringLiteral("E:计算步数超出限制"));
    // The budget starts again with the next top-level evaluation.
    EXPECT_EQ(DescribeCalc(script, chain), QStringLiteral("I:10001"));

    // Each call evaluates a new text with the next number and never ends by itself. Every single
    // text is short and shallow, so only the count of nested calls can stop it.
    script.AddMethod(
        QStringLiteral("function Rec(N: Integer): Integer"),
        [](TScriptContext& s, TScriptArgs a) {
            return s.Calc(QStringLiteral("Rec(%1)").arg(a[0].ToInt64() + 1));
        },
        QStringLiteral("测试"), QString());
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("Rec(1)")), QStringLiteral("E:函数调用嵌套过深"));
    // After the error the nesting count must be back at its start, or the context would refuse
    // further work.
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("1+1")), QStringLiteral("I:2"));
}

// The length must be checked before the text is built: the first call asks for 200,000,000
// characters. In the last case "#" prints no padding, so the 66 characters are 64 places before
// the point plus ".5".
TEST_F(ScriptExprTest, TextValuesAreBounded)
{
    TRptFuncExt::Reg(script);
    EXPECT_EQ(
        DescribeCalc(script, QStringLiteral("RepeatString('ab', 100000000)")), QStringLiteral("E:文本过长"));
    // Each operand has 18,000,000 characters, and the joined text would have 36,000,000.
    EXPECT_EQ(
        DescribeCalc(script, QStringLiteral("RepeatString('ab', 9000000) + RepeatString('ab', 9000000)")),
        QStringLiteral("E:文本过长"));
    // A format of a million digit places pads to what a double can hold, at once.
    EXPECT_EQ(
        DescribeCalc(script,
            QStringLiteral(
                "Length(FormatFloat(RepeatString('0', 1000000) + '.' + RepeatString('#', 1000000), 1.5))")),
        QStringLiteral("I:66"));
}

TEST_F(ScriptExprTest, RegisteringAFunctionFlushesCompiledTexts)
{
    script.AddMethod(
        QStringLiteral("function F: Integer"), [](TScriptContext&, TScriptArgs) { return TSVariant(1); },
        QStringLiteral("测试"), QString());
    // This run compiles the text "F" against the first function, which is what makes the next
    // registration a real test.
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("F")), QStringLiteral("I:1"));
    // The name matches without regard to case, so this replaces the first F. If the compiled text
    // were kept, "F" would still give 1 and not the default 5.
    script.AddMethod(
        QStringLiteral("function f(X: Integer = 5): Integer"),
        [](TScriptContext&, TScriptArgs a) { return a[0]; }, QStringLiteral("测试"), QString());
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("F")), QStringLiteral("I:5"));
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("F(2)")), QStringLiteral("I:2"));
}

TEST_F(ScriptExprTest, CacheStaysBoundedAndCorrect)
{
    // Three times the capacity in distinct texts forces older entries out. A is 6, so text i must
    // give i + 6, and a mix-up between entries shows at once.
    for (int i = 0; i < ScriptCacheCapacity * 3; ++i)
        ASSERT_EQ(DescribeCalc(script, QStringLiteral("%1+A").arg(i)), QStringLiteral("I:%1").arg(i + 6));
    script.SetVariable(QStringLiteral("a"), TSVariant(1)); // values are read at evaluation, not cached
    // This text was already evaluated in the loop, when it gave 11. With A now 1 it must give 6.
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("5+A")), QStringLiteral("I:6"));
}

TEST_F(ScriptExprTest, VariablesKeepTheirOrderAndTheFirstOfEqualNamesAnswers)
{
    // Uses its own context because the checked list must hold exactly the names added here.
    TScriptContext fresh;
    fresh.AddVariable(QStringLiteral("Dup"), TSVariant(1));
    fresh.AddVariable(QStringLiteral("Z"), TSVariant(9));
    fresh.AddVariable(QStringLiteral("dup"), TSVariant(2));
    EXPECT_EQ(DescribeCalc(fresh, QStringLiteral("DUP")), QStringLiteral("I:1"));
    // Setting changes the first match, so the later "dup" keeps 2 and is never read by name. An
    // unknown name is added at the end. The sum is 3*10+4 = 34.
    fresh.SetVariable(QStringLiteral("dUp"), TSVariant(3));
    fresh.SetVariable(QStringLiteral("New"), TSVariant(4));
    EXPECT_EQ(DescribeCalc(fresh, QStringLiteral("Dup*10+New")), QStringLiteral("I:34"));
    EXPECT_EQ(fresh.VariableNames(), QStringList({"Dup", "Z", "dup", "New"}));
    fresh.ClearVariables();
    EXPECT_EQ(DescribeCalc(fresh, QStringLiteral("Dup")), QStringLiteral("E:未知的名称: Dup"));
}

TEST_F(ScriptExprTest, LocalParametersOfFunctionBodies)
{
    // The listed names are bound to the arguments by position and take precedence over the
    // fixture's variable X, which holds "abc". A is still read from the context: 3*2+4+6 = 16.
    const TCompiledScript body
        = script.Compile(QStringLiteral("x*2+Y+A"), {QStringLiteral("X"), QStringLiteral("Y")});
    const TSVariant args[] = {TSVariant(3), TSVariant(4)};
    EXPECT_EQ(DescribeScriptValue(script.Evaluate(body, args)), QStringLiteral("I:16"));
    // Passes the first argument alone. Too few values must raise an error, since Y would have
    // nothing to read.
    EXPECT_THROW(script.Evaluate(body, TScriptArgs(args, 1)), EScriptError);
}

TEST_F(ScriptExprTest, CallHookSeesEveryCallAndMayAbort)
{
    QStringList calls;
    // Runs before each function call and may throw; the expression then ends with that message as
    // its error.
    script.SetCallHook([&calls](const TScriptMethodInfo& m) {
        calls.append(m.Name);
        if (calls.size() > 3)
            throw Exception(QStringLiteral("报表运行超时"));
    });
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("Length(Trim(' a '))")), QStringLiteral("I:1"));
    // Arguments are evaluated before the call that takes them, so Trim comes first.
    EXPECT_EQ(calls, QStringList({QStringLiteral("Trim"), QStringLiteral("Length")}));
    // The log already holds two calls. The inner Abs is the third and passes; the outer one is the
    // fourth and triggers the exception.
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("Abs(Abs(1))")), QStringLiteral("E:报表运行超时"));
}

TEST_F(ScriptExprTest, CallMethodChecksArgumentsAndFillsDefaults)
{
    TRptFuncExt::Reg(script);
    // A single argument is enough for StrToFloatDef, whose second parameter has the default 0, but
    // not for Add, which needs two. A direct call must apply the same argument rules as an
    // expression.
    const TSVariant one[] = {TSVariant("x")};
    EXPECT_EQ(
        DescribeScriptValue(script.CallMethod(QStringLiteral("strtofloatdef"), one)), QStringLiteral("I:0"));
    EXPECT_THROW(script.CallMethod(QStringLiteral("Add"), one), EScriptError);
    EXPECT_THROW(script.CallMethod(QStringLiteral("NoSuch"), one), EScriptError);
}

TEST(ScriptDeclarations, DefaultsAndResultTypesAreRead)
{
    TScriptContext script;
    TRptFuncExt::Reg(script);
    const TScriptMethodInfo* f = script.FindMethod(u"StrToFloatDef");
    // ASSERT, because the pointer is used on the next lines.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ParamNames, QStringList({QStringLiteral("AValue"), QStringLiteral("ADef")}));
    EXPECT_EQ(f->MinArgs, 1);
    EXPECT_EQ(DescribeScriptValue(f->Defaults[1]), QStringLiteral("I:0"));
    EXPECT_EQ(f->ResultType, QStringLiteral("Extended"));
    const TScriptMethodInfo* b = script.FindMethod(u"strtobooldef");
    EXPECT_EQ(DescribeScriptValue(b->Defaults[1]), QStringLiteral("B:False"));
    const TScriptMethodInfo* r = script.FindMethod(u"FRound");
    EXPECT_EQ(r->ParamNames.size(), 3);
    // The minimum is the number of parameters without a default. Names grouped before one type
    // count separately, so Add4 has four plus the optional flag, five in all.
    EXPECT_EQ(r->MinArgs, 2);
    const TScriptMethodInfo* a4 = script.FindMethod(u"Add4");
    EXPECT_EQ(a4->ParamNames.size(), 5);
    EXPECT_EQ(a4->MinArgs, 4);
    EXPECT_EQ(script.FindMethod(u"Date")->MinArgs, 0);

    // One wrong count per row, too few or too many; each must end in the error that names the
    // function.
    for (const char* bad : {"Add(1)", "Add4(1,2,3,4,5,6)", "StrToFloatDef()", "FRound(1)"}) {
        EXPECT_TRUE(DescribeCalc(script, QString::fromLatin1(bad)).startsWith(QStringLiteral("E:函数 ")))
            << bad;
    }
    // In turn: no name, a name starting with a digit, a parameter without a type, an unreadable
    // default, and text after the end. Each must be refused at registration.
    for (const char* bad : {"function", "function 1x: Integer", "function F(A): Integer",
             "function F(A: T = ?)", "procedure P(A: Integer) junk"}) {
        EXPECT_THROW(script.AddMethod(QString::fromLatin1(bad), {}, QString(), QString()), EScriptError)
            << bad;
    }
}

// The whole registry, in order: nothing beyond the built-in whitelist and the program's own
// report functions, so no expression can reach a file, a process or the network.
TEST(ScriptRegistry, HoldsOnlyTheWhitelist)
{
    // The built-in functions are present from construction and the report functions follow in
    // registration order, so the lists below depend on order as well as on content.
    TScriptContext script;
    TRptFuncExt::Reg(script);
    const QStringList builtins
        = {"IIF", "Copy", "Pos", "Length", "Trim", "UpperCase", "LowerCase", "IntToStr", "FloatToStr",
            "StrToInt", "FormatFloat", "FormatDateTime", "Date", "Round", "Trunc", "Abs"};
    // Compared character by character with the registered text, so a change in spelling, spacing
    // or defaults must be made in both places.
    const QStringList declarations = {
        "function IfEmptyThen(const ADefValue, AThenValue: string): string",
        "function RepeatString(const DestString: string; RepeatCount: Integer): string",
        "function InsertNo(const AListText, ANoFormater: string): string",
        "function Join(const AListText, ADelimter: string): string",
        "function AsList(const APlainText: string): string",
        "function IsListItem(const APlainText, AItem: string): boolean",
        "function AsList2(const APlainText, ADelimter: string): string",
        "function OrderOf(const AListText: string; const Item: string): string",
        "function Contains(const AListText: string; const Item: string): string",
        "function Find(const AListText: string; AOrder: Integer): string",
        "function AsDateStr(const ADateValue: string): string",
        "function StrToFloatDef(const AValue: string; ADef: Extended = 0): Extended",
        "function StrToIntDef(const AValue: string; ADef: Integer = 0): Integer",
        "function StrToBoolDef(const AValue: string; ADef: Boolean = False): Boolean",
        "function FRound(AValue: Variant; ADecimal: Integer; AZeroAsNull: Boolean = False): Variant",
        "function UpperCurrency(AValue: Double): string",
        "function FDiv(V1, V2: Variant; AForceNumber: Boolean = False): Variant",
        "function Muti(V1, V2: Variant; AForceNumber: Boolean = False): Variant",
        "function Muti3(V1, V2, V3: Variant; AForceNumber: Boolean = False): Variant",
        "function Add(V1, V2: Variant; AForceNumber: Boolean = False): Variant",
        "function Add3(V1, V2, V3: Variant; AForceNumber: Boolean = False): Variant",
        "function Add4(V1, V2, V3, V4: Variant; AForceNumber: Boolean = False): Variant",
    };
    const std::vector<const TScriptMethodInfo*> methods = script.Methods();
    // ASSERT, because the loops index by these sizes. The exact total, 16 + 22, is also what
    // catches an additional function.
    ASSERT_EQ(methods.size(), size_t(builtins.size() + declarations.size()));
    for (qsizetype i = 0; i < builtins.size(); ++i) {
        EXPECT_EQ(methods[size_t(i)]->Name, builtins[i]);
        EXPECT_EQ(methods[size_t(i)]->Category, QStringLiteral("基本"));
    }
    for (qsizetype i = 0; i < declarations.size(); ++i) {
        // The report functions start right after the built-in ones, hence the offset.
        const TScriptMethodInfo* m = methods[size_t(builtins.size() + i)];
        EXPECT_EQ(m->Declaration, declarations[i]);
        EXPECT_EQ(m->Category, QStringLiteral("扩展"));
        EXPECT_TRUE(m->Description.isEmpty());
    }
}

TEST(ScriptBrackets, NestedPairsCountAndQuotesHideDelimiters)
{
    struct TBracketCase {
        const char* Text;
        // The opening delimiter must stand exactly here; the text is not searched for one, which
        // is why "a[b]" fails at 0.
        qsizetype Start;
        const char* Open;
        const char* Close;
        const char* Inner; // null: no bracketed expression
        // Index of the last character of the closing delimiter: for "{{x}}" that is 4, not 3.
        qsizetype End;
    };
    // In "['a]b']" the bracket at 3 is inside quotes, so the expression closes at 6. An unclosed
    // quote hides everything after it, and an inner "[" needs its own "]", so "[a 'b]" and "[a
    // [b]" have no end.
    const TBracketCase cases[] = {
        {"a[b]c", 1, "[", "]", "b", 3},
        {"[[x]]", 0, "[", "]", "[x]", 4},
        {"['a]b']", 0, "[", "]", "'a]b'", 6},
        {"[\"x]\" + ']']!", 0, "[", "]", "\"x]\" + ']'", 11},
        {"{{x}}", 0, "{{", "}}", "x", 4},
        {"[]", 0, "[", "]", "", 1},
        {"[abc", 0, "[", "]", nullptr, 0},
        {"[a 'b]", 0, "[", "]", nullptr, 0},
        {"[a [b]", 0, "[", "]", nullptr, 0},
        {"a[b]", 0, "[", "]", nullptr, 0},
    };
    for (const TBracketCase& c : cases) {
        QString inner;
        qsizetype end = -1;
        const bool found = ExtractBracketed(QString::fromUtf8(c.Text), c.Start, QString::fromUtf8(c.Open),
            QString::fromUtf8(c.Close), inner, end);
        EXPECT_EQ(found, c.Inner != nullptr) << c.Text;
        // When nothing is found, the two output values are left unchecked.
        if (found && c.Inner) {
            EXPECT_EQ(inner, QString::fromUtf8(c.Inner)) << c.Text;
            EXPECT_EQ(end, c.End) << c.Text;
        }
    }
}

// The year needs four digits, month and day one or two, and both separators must be the same.
// Spaces around the date are accepted, other trailing text is not. The day must exist in the
// calendar: February 29 passes for 2024 and fails for 2023.
TEST(ScriptDates, OneLocaleFreeDateReader)
{
    struct TDateCase {
        const char* Text;
        int Y, M, D; // 0: not a date
    };
    const TDateCase cases[] = {
        {"2024-03-05", 2024, 3, 5},
        {"2024/3/5", 2024, 3, 5},
        {" 2024-3-05 ", 2024, 3, 5},
        {"2024-02-29", 2024, 2, 29},
        {"2023-02-29", 0, 0, 0},
        {"2024-3/5", 0, 0, 0},
        {"24-3-5", 0, 0, 0},
        {"2024.03.05", 0, 0, 0},
        {"2024-03-05x", 0, 0, 0},
        {"2024-13-01", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const TDateCase& c : cases) {
        QDate date;
        EXPECT_EQ(TryParseDateText(QString::fromUtf8(c.Text), date), c.Y != 0) << c.Text;
        if (c.Y) {
            EXPECT_EQ(date, QDate(c.Y, c.M, c.D)) << c.Text;
        }
    }
    EXPECT_EQ(DaysToText(45356), QStringLiteral("2024-03-05"));
    // The fraction is the part of the day, so .5 is noon; a whole number prints without a time. A
    // count too large for a date is written as a plain number.
    EXPECT_EQ(DaysToText(45356.5), QStringLiteral("2024-03-05 12:00:00"));
    EXPECT_EQ(DaysToText(1e12), QStringLiteral("1000000000000"));
}

} // namespace
