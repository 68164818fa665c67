// Calculation expressions: values, precedence, functions, rounding, invalid input, names,
// the used-items text and the display form.
#include "uSCalcExpr.h"

#include <QHash>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Each row of a test goes through evaluate(), which calls EvaluateExpression with a callback that
// looks names up in a hash and gathers the value, the invalid flag and both output texts in one
// Outcome. The tests then compare these with fixed expectations. The callback test builds the
// parameter structures by hand, because it needs null pointers, pre-filled text and failing
// callbacks that evaluate() cannot express.
struct Outcome {
    double value;
    bool invalid;
    QString used;
    QString display;
};

// Names resolve through `values`; a name missing there is invalid. Display text of a name
// is "[name]".
Outcome evaluate(const QString& expr, const QHash<QString, double>& values = {})
{
    Outcome out {};
    TCalcExprExtParam ext;
    ext.OnGetValue = [&](TGetValueParam& p) {
        auto it = values.find(p.Expr.toString());
        if (it == values.end()) {
            p.Invalid = true;
            return 0.0;
        }
        // The pointer is null when the caller asked for no display text, as CallbackContract
        // checks, so it must be tested before writing.
        if (p.RetExprP)
            *p.RetExprP = "[" + p.Expr.toString() + "]";
        return *it;
    };
    // The evaluator writes straight into `out` through these pointers, used items first and
    // display text second.
    TCalcExprRetParam ret {&out.used, &out.display};
    TCalcExprParam param {expr, false, &ext, &ret};
    out.value = EvaluateExpression(param);
    out.invalid = param.Invalid;
    return out;
}

} // namespace

TEST(CalcExpr, ValidExpressions)
{
    // "2^3^2" is 64 because powers group from the left: (2^3)^2. "-2^2" is 4 because the sign
    // binds tighter than the power. Empty text and "()" count as a valid 0. In "RNDEX(2.5,0.9)"
    // the digit count is cut to 0, so 2.5 becomes 3; rounding to one digit would leave 2.5.
    const std::pair<const char*, double> cases[] = {
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"2^3^2", 64},
        {"-2^2", 4},
        {"-(2)^2", 4},
        {"50%*2", 1},
        {"2^50%", std::sqrt(2.0)},
        {"10-2-3", 5},
        {"8/4/2", 1},
        {"2*-3", -6},
        {"-(-(3))", 3},
        {"1.5E-3*1000", 1.5},
        {"1E+2", 100},
        {".5+.5", 1},
        {"SQRT(4)+1", 3},
        {"2^SQRT(4)", 4},
        {"ROUND(2.5)", 3},
        {"ROUND(-2.5)", -3},
        {"ROUND(0)", 0},
        {"RNDEX(1.005,2)", 1.01},
        {"RNDEX(1234.5,-2)", 1200},
        {"RNDEX(2.5,0.9)", 3},
        {"RNDEX(1.23456,300)", 1.23456},
        {"CEIL(1.2)+FLOOR(-1.2)", 0},
        {"LOG(1000)", 3},
        {"LN(1)", 0},
        {"EXP(0)+COS(0)+SIN(0)+TAN(0)", 2},
        {"(-2)^3", -8},
        {"0^0", 1},
        {"", 0},
        {"()", 0},
        {"3+(5", 3},
        {"{note}2*3", 6},
    };
    for (auto [expr, expected] : cases) {
        const Outcome out = evaluate(expr);
        EXPECT_FALSE(out.invalid) << expr;
        EXPECT_NEAR(out.value, expected, 1e-12) << expr;
    }
}

TEST(CalcExpr, InvalidExpressionsGiveZero)
{
    // Zero is refused by SQRT as well as by LOG, blanks between tokens are not accepted, and
    // function names need capitals, so "round(2)" fails. Results that overflow a double, such as
    // 1E300*1E300, are invalid rather than infinite.
    const char* cases[] = {"10/0", "LOG(0)", "LN(-1)", "SQRT(0)", "SQRT(-4)", "ROUND()", "1,2", "5+", "1 + 2",
        "1e3", "1.2.3", "1E", ".", "(0-2)^0", "(-8)^0.5", "0^-1", "EXP(100000)", "1E300*1E300", "1E400",
        "CEIL(3E9)", "FLOOR(-3E9)", ")", "2)", "round(2)", "*", "X", "ABCDEFGHIJKLMNOPQ"};
    for (const char* expr : cases) {
        // The last case has 17 characters while the hash holds its first 16. If the name were
        // silently cut to 16, it would evaluate to 1 and fail the check.
        const Outcome out = evaluate(expr, {{"ABCDEFGHIJKLMNOP", 1}, {"Q", 2}});
        EXPECT_TRUE(out.invalid) << expr;
        EXPECT_EQ(out.value, 0) << expr;
    }
}

TEST(CalcExpr, NamesUsedItemsAndDisplayForm)
{
    Outcome out = evaluate("A1+B2", {{"A1", 7}, {"B2", 3}});
    EXPECT_FALSE(out.invalid);
    EXPECT_EQ(out.value, 10);
    // Each entry is the name and its 1-based position in the expression: B2 starts at the fourth
    // character.
    EXPECT_EQ(out.used, "A1=1,B2=4");
    EXPECT_EQ(out.display, "[A1]+[B2]");

    out = evaluate("{单价×数量}Qty*RNDEX(P_1.x@#,1)", {{"Qty", 2}, {"P_1.x@#", 1.25}});
    EXPECT_FALSE(out.invalid);
    EXPECT_DOUBLE_EQ(out.value, 2.6);
    // Positions count the note and its braces too: the note fills characters 1 to 7, so Qty starts
    // at 8. The value is 2 times 1.25 rounded to 1.3.
    EXPECT_EQ(out.used, "Qty=8,P_1.x@#=18");
    EXPECT_EQ(out.display, "单价×数量[Qty]×RNDEX([P_1.x@#],1)");

    // A name may begin with any character but continues only over ASCII name characters, so a
    // one-character Chinese prefix names its row while a longer one falls apart into two names.
    out = evaluate("项.Qty*2", {{"项.Qty", 3}});
    EXPECT_FALSE(out.invalid);
    EXPECT_EQ(out.value, 6);
    EXPECT_EQ(out.used, "项.Qty=1");
    // All three names are known here, so the failure comes from 项 and 目.Qty standing side by side
    // with no operator.
    out = evaluate("A.Qty+项目.Qty", {{"A.Qty", 1}, {"项", 1}, {"目.Qty", 1}});
    EXPECT_TRUE(out.invalid);
    EXPECT_EQ(out.used, "A.Qty=1,项=7,目.Qty=8");

    out = evaluate("{a{b}c}1.50E1/-3%", {});
    // Only the outer braces are dropped from the display, and the number is printed in its short
    // form: 1.50E1 becomes 15. The value is 15 / -0.03 = -500.
    EXPECT_EQ(out.display, "a{b}c15/-3%");
    EXPECT_NEAR(out.value, -500, 1e-9);

    // A failure keeps what was built so far.
    out = evaluate("A1+Missing+B2", {{"A1", 1}, {"B2", 2}});
    EXPECT_TRUE(out.invalid);
    EXPECT_EQ(out.used, "A1=1");
    EXPECT_EQ(out.display, "[A1]+");
}

TEST(CalcExpr, CallbackContract)
{
    int calls = 0;
    int tag = 0;
    TCalcExprExtParam ext;
    ext.ExtData = &tag;
    ext.OnGetValue = [&](TGetValueParam& p) {
        ++calls;
        EXPECT_EQ(p.ExtData, &tag);
        EXPECT_FALSE(p.Invalid);
        EXPECT_EQ(p.RetExprP, nullptr);
        // Lower-case "round" without a bracket is an ordinary name and reaches the callback.
        return p.Expr == u"round" ? 5.0 : 1.0;
    };
    QString used = "earlier";
    TCalcExprRetParam ret {&used, nullptr};
    TCalcExprParam param {"round+x", true, &ext, &ret};
    EXPECT_EQ(EvaluateExpression(param), 6);
    EXPECT_FALSE(param.Invalid);
    EXPECT_EQ(calls, 2);
    // New entries are appended to text already in the string, with a comma between, so a caller
    // can collect over several evaluations.
    EXPECT_EQ(used, "earlier,round=1,x=7");

    // No callback, or one that throws: invalid, never an exception.
    TCalcExprParam noCallback {"A1", false, nullptr, nullptr};
    EXPECT_EQ(EvaluateExpression(noCallback), 0);
    EXPECT_TRUE(noCallback.Invalid);
    // The return type must be spelled out: a body that only throws would be deduced as void.
    ext.OnGetValue = [](TGetValueParam&) -> double { throw std::runtime_error("broken"); };
    TCalcExprParam throwing {"1+A1", false, &ext, nullptr};
    EXPECT_EQ(EvaluateExpression(throwing), 0);
    EXPECT_TRUE(throwing.Invalid);
    ext.OnGetValue = [](TGetValueParam&) { return std::nan(""); };
    TCalcExprParam notANumber {"A1", false, &ext, nullptr};
    EXPECT_EQ(EvaluateExpression(notANumber), 0);
    EXPECT_TRUE(notANumber.Invalid);
}

TEST(CalcExpr, DeepNestingIsInvalidNotACrash)
{
    const int depth = 100000;
    EXPECT_TRUE(evaluate(QString(depth, '(') + "1" + QString(depth, ')')).invalid);
    QString unary;
    for (int i = 0; i < depth; ++i)
        unary += "-(";
    EXPECT_TRUE(evaluate(unary + "1").invalid);
    // The replacement yields "1,1,1,..." with 50000 commas, a long chain outside a function call.
    EXPECT_TRUE(evaluate(QString(depth, '1').replace("11", "1,")).invalid);
    // A long flat sum stays within the limit.
    QString sum = "1";
    for (int i = 0; i < 5000; ++i)
        sum += "+1";
    const Outcome out = evaluate(sum);
    EXPECT_FALSE(out.invalid);
    EXPECT_EQ(out.value, 5001);
    // A hundred nested brackets must still work, which sets a floor under the depth limit.
    EXPECT_FALSE(evaluate(QString(100, '(') + "2" + QString(100, ')')).invalid);
}
