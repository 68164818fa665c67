// Calculation expressions of fields: arithmetic over numbers, named values and a few
// functions ("Qty*Price", "ROUND(A1*1.05)"), evaluated in one pass with an operand stack and
// an operator stack. Names are resolved by the caller's callback.
#pragma once

#include <QString>
#include <functional>

// What the name callback receives. Expr is valid only during the call.
struct TGetValueParam {
    QStringView Expr;   // the name to resolve
    bool Invalid;       // set by the callback when the name has no value
    void* ExtData;      // from TCalcExprExtParam
    QString* RetExprP;  // the name's display text goes here; null when no display form is asked for
};

// Returns the value of Param.Expr. An exception thrown here makes the expression invalid.
using TGetValueFunc = std::function<double(TGetValueParam& Param)>;

struct TCalcExprExtParam {
    TGetValueFunc OnGetValue;
    void* ExtData = nullptr;
};

struct TCalcExprRetParam {
    QString* PUsedItems = nullptr; // receives "name=position" entries, separated by ","
    QString* PRetExpr = nullptr;   // receives the display form
};

struct TCalcExprParam {
    QString Expr;
    bool Invalid = false; // set by the evaluator
    TCalcExprExtParam* pExtParam = nullptr;
    TCalcExprRetParam* pRetParam = nullptr;
};

// Pending operands or operators beyond this make an expression invalid, which bounds the
// work and memory of hostile input.
constexpr int CalcExprMaxDepth = 256;

// The value of Param.Expr; Param.Invalid tells whether it is valid (the value is then 0).
// Never throws. There is no white space: a blank is a name. Numbers are read and shown
// without regard to the locale. The strings behind PUsedItems and PRetExpr are appended
// to, never cleared, and keep what was built before a failure.
double EvaluateExpression(TCalcExprParam& Param) noexcept;
