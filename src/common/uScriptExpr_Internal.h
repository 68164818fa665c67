// The compiled form of an expression and the value rules the engine's parts share: the
// parser emits the program, the evaluator and the built-in functions apply the rules.
#pragma once

#include "uScriptExpr.h"

#include <cstdint>

enum class TScriptOp : uint8_t {
    Const, // push Consts[A]
    Local, // push locals[A]
    Name, // push the value of Names[A]
    Field, // push the value of dataset Names[A], field Names[B]
    Unary, // replace the top by Operator applied to it
    Binary, // replace the two top values by Operator applied to them
    Call, // replace the B top values by method A's result
    JumpIfFalse, // pop a condition; jump to A when it is false
    Jump, // jump to A
};

enum class TScriptOperator : uint8_t {
    None,
    Neg,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    And,
    Or,
    Xor,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
};

struct TScriptInstr {
    TScriptOp Op;
    TScriptOperator Operator;
    int32_t A;
    int32_t B;
};

struct TScriptProgram {
    std::vector<TScriptInstr> Code; // jumps go forward only, so Code.size() bounds the steps
    std::vector<TSVariant> Consts;
    std::vector<QString> Names;
    int LocalCount = 0;
    int MaxStack = 0;
};

// Compiles `expr` for `script`; `localNames` are the function body's parameters.
TScriptProgram CompileScript(
    const TScriptContext& script, const QString& expr, const QStringList& localNames);

// The variant rules of the language (see doc/formats/expression-language.md).
TSVariant ApplyUnary(TScriptOperator op, const TSVariant& value);
TSVariant ApplyBinary(TScriptOperator op, const TSVariant& left, const TSVariant& right);
// True for a condition: Booleans, numbers (not 0) and "True"/"False"; Null and Empty are false.
bool ScriptCondition(const TSVariant& value);

// Argument readers of the functions: a number (Booleans 1/0, numeric text converted), a whole
// number (fractions rounded, halves away from zero), a text. Each throws "类型不匹配".
double ScriptNumberArg(const TSVariant& value);
int64_t ScriptWholeArg(const TSVariant& value);
// True and the value for numbers in the language's sense: every numeric kind, Booleans as 1/0.
bool ScriptNumberOf(const TSVariant& value, double& number);

// Throws "文本过长" when `size` characters exceed the text limit.
void CheckScriptTextSize(qsizetype size);

[[noreturn]] void ThrowTypeMismatch();

// Registers the built-in functions on a new context.
void RegisterBuiltinMethods(TScriptContext& script);
