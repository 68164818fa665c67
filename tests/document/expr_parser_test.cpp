// The document's expression parser: lookup order, used and missing names, embedded
// expressions, nested parses, and hostile dictionaries and texts.
#include "common/script_test_helpers.h"
#include "uExprParser.h"
#include "uRptFuncExt.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A dictionary over a map; `OnFind` may answer (or throw) before the map does.
class TMapDict : public IVarValueDict {
public:
    QHash<QString, TSVariant> Values;
    // An empty std::function tests false, so a test that sets no hook gets the plain map.
    // Returning true ends the lookup with whatever the hook left in AValue; returning false passes
    // the name on to Values.
    std::function<bool(const QString&, TSVariant&)> OnFind;
    QStringList Asked;

    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        Asked.append(AName);
        if (OnFind && OnFind(AName, AValue))
            return true;
        if (!Values.contains(AName))
            return false;
        AValue = Values.value(AName);
        return true;
    }
};

// Fixture with one script context, one parser over it and one dictionary. Parse and ParseAsStr
// flatten the success flag, the value and the message into a single string, so one comparison
// covers all three outcomes.
class ExprParserTest : public ::testing::Test {
protected:
    ExprParserTest()
    {
        TRptFuncExt::Reg(script);
        script.AddVariable(QStringLiteral("RV"), TSVariant("report"));
        // Both is defined here and in the dictionary with different texts, so the result tells
        // which source answered.
        script.AddVariable(QStringLiteral("Both"), TSVariant("report"));
        parser = std::make_shared<TExprParser>(script);
        // The key A-B is spelt like a subtraction on purpose. Compiled, it would give 6-7 = -1, so
        // 99 proves that the name lookup came first.
        dict.Values = {{QStringLiteral("A"), TSVariant(6)}, {QStringLiteral("B"), TSVariant(7)},
            {QStringLiteral("Both"), TSVariant("dict")}, {QStringLiteral("A-B"), TSVariant(99)},
            {QStringLiteral("工程名称"), TSVariant(u"桥梁")}};
    }

    // "ok|value|message" of Parse.
    QString Parse(const QString& expr, QStringList* used = nullptr)
    {
        TSVariant value;
        QString message;
        const bool ok = parser->Parse(expr, used, value, message, &dict);
        return QStringLiteral("%1|%2|%3").arg(ok ? "ok" : "fail", DescribeScriptValue(value), message);
    }

    // "ok|text|message" of ParseAsStr.
    QString ParseAsStr(
        const QString& text, const QString& delimiters = QStringLiteral("[,]"), QStringList* used = nullptr)
    {
        // The start text shows whether ParseAsStr wrote its result at all; a failure with empty
        // delimiters leaves it in place.
        QString value = QStringLiteral("<unchanged>");
        QString message;
        const bool ok = parser->ParseAsStr(text, used, value, message, &dict, delimiters);
        return QStringLiteral("%1|%2|%3").arg(ok ? "ok" : "fail", value, message);
    }

    // Declared before the parser, which works on this same object: hooks and methods added to it
    // later are seen by the next parse. Members are destroyed in reverse order, so the context
    // outlives the parser.
    TScriptContext script;
    std::shared_ptr<TExprParser> parser;
    TMapDict dict;
};

TEST_F(ExprParserTest, OneExpression)
{
    struct TCase {
        const char* Expr;
        const char* Expected;
    };
    // A*B+1 is 6*7+1 = 43. Blank text comes back as it is instead of failing. Missing names are
    // listed in sorted order, not text order: Beta+Alpha*A reports Alpha,Beta. A missing name
    // fails the parse even when a value results, as with IIF, which still yields 1. Error
    // positions count from 1, so the end of the two-character A+ is character 3.
    const TCase cases[] = {
        {"A*B+1", "ok|I:43|"},
        {"A-B", "ok|I:99|"}, // the whole text is a known variable: taken as is, not compiled
        {"Both", "ok|S:dict|"}, // the dictionary before the report's variables
        {"RV", "ok|S:report|"},
        {"   ", "ok|S:   |"},
        {"", "ok|S:|"},
        {"工程名称+'工程'", "ok|S:桥梁工程|"},
        {"Beta+Alpha*A", "fail|N|变量未找到: Alpha,Beta"},
        {"Missing+1", "fail|N|变量未找到: Missing"},
        {"IIF(Missing = N2, 1, 2)", "fail|I:1|变量未找到: Missing,N2"},
        {"未知名称+1", "fail|N|未知的名称: 未知名称"}, // only ASCII identifiers are noted as missing
        {"T.F", "fail|N|未知的名称: T.F"},
        {"A+", "fail|N|语法错误 (第 3 个字符): 意外的结尾"},
        {"'a'*2", "fail|N|类型不匹配"},
        {"Add(A)", "fail|N|函数 Add 的参数个数不正确"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Parse(QString::fromUtf8(c.Expr)), QString::fromUtf8(c.Expected)) << c.Expr;
}

// The used list holds names that were found, from the dictionary or from the report's variables,
// in order of first use.
TEST_F(ExprParserTest, UsedNamesAreRecordedOnce)
{
    QStringList used;
    EXPECT_EQ(Parse(QStringLiteral("A-B"), &used), QStringLiteral("ok|I:99|"));
    EXPECT_EQ(used, QStringList({QStringLiteral("A-B")}));
    used.clear();
    // A occurs twice but is listed once. RV comes from the script and counts too, while the
    // function Length and the missing Nope do not.
    EXPECT_EQ(
        Parse(QStringLiteral("A*B+A+Length(RV)+Nope"), &used), QStringLiteral("fail|N|变量未找到: Nope"));
    EXPECT_EQ(used, QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("RV")}));
    used.clear();
    // Both embedded expressions share one list, so the A in the second one adds nothing.
    EXPECT_EQ(ParseAsStr(QStringLiteral("[A] and [A*2]"), QStringLiteral("[,]"), &used),
        QStringLiteral("ok|6 and 12|"));
    EXPECT_EQ(used, QStringList({QStringLiteral("A")}));
}

TEST_F(ExprParserTest, EmbeddedExpressions)
{
    struct TCase {
        const char* Text;
        const char* Delimiters;
        const char* Expected;
    };
    // A failed expression leaves one ? in the text and the rest is still evaluated. Equal messages
    // are merged, so two divisions by zero are reported once, and a syntax message, which contains
    // spaces, is quoted in the list. A closing delimiter inside single or double quotes does not
    // end an expression: Copy('[a]', 2, 1) is read whole and gives a. An unclosed [ stays as text.
    // With empty delimiters the whole text is one expression; with only one delimiter nothing is
    // evaluated.
    const TCase cases[] = {
        {"no expression here", "[,]", "ok|no expression here|"},
        {"a=[A], b=[B]", "[,]", "ok|a=6, b=7|"},
        {"[A] then [A+]", "[,]", "fail|6 then ?|\"语法错误 (第 3 个字符): 意外的结尾\""},
        {"[1/0][1/0][X+]", "[,]", "fail|???|除数为零,\"语法错误 (第 3 个字符): 意外的结尾\""},
        {"x[Copy('[a]', 2, 1)]y", "[,]", "ok|xay|"},
        {"x[\"]\"]y", "[,]", "fail|x?y|\"语法错误 (第 1 个字符): 无效的字符 (代码 34)\""},
        {"a]b[c", "[,]", "ok|a]b[c|"},
        {"[A] [B", "[,]", "ok|6 [B|"},
        {"[]", "[,]", "ok||"},
        {"[[A]]", "[,]", "fail|?|\"语法错误 (第 1 个字符): 无效的字符 (代码 91)\""},
        {"{{A}}+{{B}}", "{{,}}", "ok|6+7|"},
        {"[A] and [Gone]", "[,]", "fail|6 and |变量未找到: Gone"},
        {"[FRound(1/3, 2)] [1=1] [AsDateStr('2024-3-5')]", "[,]", "ok|0.33 True 2024年03月05日|"},
        {"A*B", "", "ok|42|"},
        {"A*", "", "fail|<unchanged>|语法错误 (第 3 个字符): 意外的结尾"},
        {"[A]", "[", "ok|[A]|"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ParseAsStr(QString::fromUtf8(c.Text), QString::fromUtf8(c.Delimiters)),
            QString::fromUtf8(c.Expected))
            << c.Text;
    }
}

TEST_F(ExprParserTest, LookupOrderEndsWithTheContextsOwnHook)
{
    QStringList hookAsked;
    // The hook claims to have found Unassigned but leaves the value alone, which separates
    // "answered" from "answered with a value".
    script.SetGetValueHook([&hookAsked](const QString& name, TSVariant& value) {
        hookAsked.append(name);
        if (name == QLatin1String("FromHook"))
            value = TSVariant(5);
        return name == QLatin1String("FromHook") || name == QLatin1String("Unassigned");
    });
    // The hook gives 5 and the dictionary gives A = 6, so one expression can draw on both sources.
    EXPECT_EQ(Parse(QStringLiteral("FromHook+A")), QStringLiteral("ok|I:11|"));
    // The context's hook answering with nothing assigned does not count as found.
    EXPECT_EQ(Parse(QStringLiteral("Unassigned")), QStringLiteral("fail|N|变量未找到: Unassigned"));
    // The context's own hook is back once the parse ends.
    hookAsked.clear();
    // This calculation goes straight to the context without the parser, and the hook must be asked
    // exactly once.
    EXPECT_EQ(DescribeCalc(script, QStringLiteral("FromHook")), QStringLiteral("I:5"));
    EXPECT_EQ(hookAsked, QStringList({QStringLiteral("FromHook")}));
}

TEST_F(ExprParserTest, AThrowingDictionaryFailsOnlyThatParse)
{
    // Names other than Bad return false and fall through to the map, so A is still 6 while Bad
    // throws.
    dict.OnFind = [](const QString& name, TSVariant&) -> bool {
        if (name == QLatin1String("Bad"))
            throw Exception(QStringLiteral("字典损坏"));
        return false;
    };
    // Bad alone is looked up as a whole text, and the exception leaves a value described as "-".
    // In A+Bad the throw comes during the calculation and the value is N. Either way the exception
    // text becomes the message and does not leave Parse.
    EXPECT_EQ(Parse(QStringLiteral("Bad")), QStringLiteral("fail|-|字典损坏"));
    EXPECT_EQ(Parse(QStringLiteral("A+Bad")), QStringLiteral("fail|N|字典损坏"));
    EXPECT_EQ(ParseAsStr(QStringLiteral("[A][Bad]")), QStringLiteral("fail|6?|字典损坏"));
    // The same parser must work normally after the failures: 6+1 = 7.
    EXPECT_EQ(Parse(QStringLiteral("A+1")), QStringLiteral("ok|I:7|"));
}

TEST_F(ExprParserTest, NestedParseGivesTheOuterParseItsDictionaryBack)
{
    TMapDict inner;
    inner.Values = {{QStringLiteral("Y"), TSVariant(10)}};
    // Re-enters the same parser while the outer Parse is still waiting for the value of Derived.
    // The nested call has its own dictionary and writes its result directly into the outer
    // lookup's value.
    dict.OnFind = [this, &inner](const QString& name, TSVariant& value) {
        if (name != QLatin1String("Derived"))
            return false;
        QString message;
        QStringList innerUsed;
        return parser->Parse(QStringLiteral("Y*2"), &innerUsed, value, message, &inner);
    };
    // Derived is Y*2 = 20, and 20+6+7 = 33. Y precedes Derived in the list because the nested
    // parse finishes before the outer lookup of Derived succeeds.
    QStringList used;
    // After Derived is computed over the inner dictionary, A and B still come from the outer one.
    EXPECT_EQ(Parse(QStringLiteral("Derived+A+B"), &used), QStringLiteral("ok|I:33|"));
    // The nested parse joins the outer one: its names land in the outer list.
    EXPECT_EQ(used,
        QStringList(
            {QStringLiteral("Y"), QStringLiteral("Derived"), QStringLiteral("A"), QStringLiteral("B")}));
    // Missing names of a nested parse are reported by the outer parse too.
    inner.Values.clear();
    // Without Y the nested parse fails, so the hook returns false and the map has no Derived
    // either. Both names end up missing.
    EXPECT_EQ(Parse(QStringLiteral("Derived+A")), QStringLiteral("fail|N|变量未找到: Derived,Y"));
}

TEST_F(ExprParserTest, ErrorsReportedByFunctionsFailTheParse)
{
    script.AddMethod(
        QStringLiteral("function Warn: Integer"),
        [](TScriptContext& s, TScriptArgs) {
            // The function reports errors and still returns a value, so Warn+1 is computed as 2
            // while the parse fails. The messages are joined with CRLF in the order they were
            // added.
            s.Errors().append(QStringLiteral("第一条"));
            s.Errors().append(QStringLiteral("第二条"));
            return TSVariant(1);
        },
        QStringLiteral("测试"), QString());
    EXPECT_EQ(Parse(QStringLiteral("Warn+1")), QStringLiteral("fail|I:2|第一条\r\n第二条"));
    // Errors of the previous parse must not carry over into this one.
    EXPECT_EQ(Parse(QStringLiteral("A")), QStringLiteral("ok|I:6|"));
}

TEST_F(ExprParserTest, HostileTextsGiveErrorsNotCrashes)
{
    // Ten thousand nested parentheses would exhaust the stack of an unlimited recursive parser;
    // the expected result is an ordinary error message.
    const QString deep = QString(10000, u'(') + u'A' + QString(10000, u')');
    EXPECT_EQ(Parse(deep), QStringLiteral("fail|N|表达式嵌套过深"));
    EXPECT_EQ(ParseAsStr(u'[' + deep + u']'), QStringLiteral("fail|?|表达式嵌套过深"));
    // 512*1024 repeats of two characters plus the final A make 1048577 characters, which is
    // refused as too long. The text is otherwise a valid sum.
    const QString huge = QStringLiteral("A+").repeated(512 * 1024) + u'A';
    EXPECT_EQ(Parse(huge), QStringLiteral("fail|N|表达式过长"));
    // Only the start is compared: "ok|" takes 3 of the 12 characters, leaving nine sixes.
    EXPECT_EQ(ParseAsStr(QStringLiteral("[A]").repeated(100000)).left(12), QStringLiteral("ok|666666666"));
    EXPECT_EQ(ParseAsStr(QString(100000, u'[')), QStringLiteral("ok|%1|").arg(QString(100000, u'[')));
    // The length 7 has to be given, since fromUtf16 would otherwise stop at the embedded null. The
    // null is kept as ordinary text between the two results.
    EXPECT_EQ(ParseAsStr(QString::fromUtf16(u"[A]\0[B]", 7)),
        QStringLiteral("ok|6") + QChar(0) + QStringLiteral("7|"));
    EXPECT_EQ(Parse(QStringLiteral("InsertNo('a', '%s%n')")), QStringLiteral("fail|N|无效的序号格式: %s%n"));
    // The largest finite double is about 1.8E308, so this literal must be reported and not turned
    // into infinity.
    EXPECT_EQ(Parse(QStringLiteral("1E309")), QStringLiteral("fail|N|数值超出范围: 1E309"));
}

TEST_F(ExprParserTest, OwnsItsContextAndListsItsVariables)
{
    // The parser takes this context over through the unique_ptr, so own is null after the move and
    // must not be used again.
    auto own = std::make_unique<TScriptContext>();
    own->AddVariable(QStringLiteral("b"), TSVariant(1));
    own->AddVariable(QStringLiteral("A"), TSVariant(2));
    own->AddVariable(QStringLiteral("a"), TSVariant(3));
    TExprParser owning(std::move(own));
    // Added as b, A, a but listed in sorted order. A and a are separate variables.
    EXPECT_EQ(owning.GetAllVarNames(),
        QStringList({QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b")}));
    TSVariant value;
    QString message;
    // Both the used list and the dictionary may be null; the names then come from the context
    // alone: 2+1 = 3.
    EXPECT_TRUE(owning.Parse(QStringLiteral("A+b"), nullptr, value, message, nullptr));
    EXPECT_EQ(DescribeScriptValue(value), QStringLiteral("I:3"));
}

} // namespace
