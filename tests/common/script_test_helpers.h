// A short written form of script values and outcomes, so that tables of expressions can
// state the expected kind and value in one string: "I:7", "D:2.5", "S:ab", "B:True", "N",
// "T:2024-03-05", "-" (Empty), or "E:" and the start of an error message.
#pragma once

#include "uDateText.h"
#include "uNumberText.h"
#include "uScriptExpr.h"

#include <QString>

inline QString DescribeScriptValue(const TSVariant& v)
{
    switch (v.Kind()) {
    case TVarKind::Empty:
        return QStringLiteral("-");
    case TVarKind::Null:
        return QStringLiteral("N");
    case TVarKind::Boolean:
        return QStringLiteral("B:") + v.ToString();
    case TVarKind::String:
        return QStringLiteral("S:") + v.ToString();
    case TVarKind::Double:
        return QStringLiteral("D:") + platform::FloatToText(v.ToDouble());
    case TVarKind::DateTime:
        return QStringLiteral("T:") + DaysToText(v.ToDouble());
    default:
        return QStringLiteral("I:") + v.ToString();
    }
}

// The value's form, or "E:" and the message when the evaluation failed.
inline QString DescribeCalc(TScriptContext& script, const QString& expr)
{
    TSVariant value;
    QString message;
    if (!script.Calc(expr, value, message))
        return QStringLiteral("E:") + message;
    return DescribeScriptValue(value);
}

// True when `actual` is `expected`, or for an expected error when the message starts with it.
inline bool MatchesOutcome(const QString& actual, const QString& expected)
{
    return expected.startsWith(QLatin1String("E:")) ? actual.startsWith(expected) : actual == expected;
}

// One row of an expression table: the text and the expected form of its outcome.
struct TExprCase {
    const char* Expr;
    const char* Expected;
};
