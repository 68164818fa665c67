// The expression engine of documents and report templates: a pure language of our own
// (see doc/formats/expression-language.md) compiled to a small stack program and evaluated
// against a script context that holds the function registry, the variables and the hooks.
// Expressions come from other parties, so every text, depth, step and call is bounded.
#pragma once

#include "uException.h"
#include "uSVariant.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>
#include <vector>

// Limits of the language; each one turns hostile input into an error result.
constexpr qsizetype ScriptMaxExprLength = 65536; // characters of one expression
constexpr int ScriptMaxNesting = 200; // parentheses, unary operators and calls inside each other
constexpr int ScriptMaxSteps = 1000000; // instructions of one top-level evaluation
constexpr int ScriptMaxCallDepth = 64; // evaluations started from inside an evaluation
constexpr qsizetype ScriptMaxTextLength = 16 * 1024 * 1024; // characters of a text value
constexpr int ScriptCacheCapacity = 1024; // compiled texts kept by a context

// Every failure of compiling or evaluating: the text is the engine's own, in Chinese.
class EScriptError : public Exception {
public:
    using Exception::Exception;
};

class TScriptContext;
using TScriptArgs = std::span<const TSVariant>;
// A registered function. It receives exactly as many arguments as its declaration has
// parameters (defaults filled in, nothing coerced) and may throw Exception to fail the call.
using TScriptMethod = std::function<TSVariant(TScriptContext& script, TScriptArgs args)>;

// One entry of the registry, with the declaration as registered and what was read from it.
struct TScriptMethodInfo {
    QString Name;
    QString Declaration;
    QString Category;
    QString Description;
    QStringList ParamNames;
    std::vector<TSVariant> Defaults; // one per parameter; Empty where none is declared
    int MinArgs = 0;
    QString ResultType; // empty for a procedure
    TScriptMethod Callback;
};

// A compiled expression; shared so that a running evaluation survives a cache flush.
struct TScriptProgram;
using TCompiledScript = std::shared_ptr<const TScriptProgram>;

class TScriptContext {
public:
    // Asked for a name the expression uses (after locals and parameterless functions).
    // True with `value` set when the hook knows the name; false lets the context go on.
    using TGetValueHook = std::function<bool(const QString& name, TSVariant& value)>;
    // Asked for DS."Field": true with `value` when the dataset and field exist.
    using TDataFieldHook
        = std::function<bool(const QString& dataSet, const QString& field, TSVariant& value)>;
    // Called before every function call; throwing aborts the evaluation with that message.
    using TCallHook = std::function<void(const TScriptMethodInfo& method)>;

    // A context with the built-in functions registered (category "基本").
    TScriptContext();
    TScriptContext(const TScriptContext&) = delete;
    TScriptContext& operator=(const TScriptContext&) = delete;

    // Registers a function by its declaration text ("function Name(const A: string; B: Integer
    // = 0): string"). A later function of the same name (ignoring case) replaces the earlier
    // one in lookups; both stay in Methods(). A declaration that cannot be read throws EScriptError.
    void AddMethod(const QString& declaration, TScriptMethod callback, const QString& category,
        const QString& description);
    // The function of that name (ignoring case), or null.
    const TScriptMethodInfo* FindMethod(QStringView name) const;
    // Every registration in order, built-ins first.
    std::vector<const TScriptMethodInfo*> Methods() const;

    // Variables, kept in the order added. AddVariable appends even when the name exists (the
    // first of equal names answers); SetVariable replaces the first or appends.
    void AddVariable(const QString& name, const TSVariant& value);
    void SetVariable(const QString& name, const TSVariant& value);
    void ClearVariables();
    QStringList VariableNames() const;
    bool FindVariable(const QString& name, TSVariant& value) const;

    void SetGetValueHook(TGetValueHook hook) { FGetValue = std::move(hook); }
    const TGetValueHook& GetValueHook() const { return FGetValue; }
    void SetDataFieldHook(TDataFieldHook hook) { FDataField = std::move(hook); }
    void SetCallHook(TCallHook hook) { FCallHook = std::move(hook); }

    // Messages that functions report without failing the evaluation; callers clear it.
    QStringList& Errors() { return FErrors; }

    // Compiles `expr`; names in `localNames` become the local parameters that Evaluate takes by
    // position. Not cached. Throws EScriptError.
    TCompiledScript Compile(const QString& expr, const QStringList& localNames = {});
    // Runs a compiled expression with the values of its local parameters. Throws EScriptError,
    // or the Exception that a callback or hook threw.
    TSVariant Evaluate(const TCompiledScript& program, TScriptArgs locals = {});
    // Compiles through the cache and evaluates. Throws EScriptError.
    TSVariant Calc(const QString& expr);
    // The same, never throwing: false with the message on failure (`value` then Null).
    bool Calc(const QString& expr, TSVariant& value, QString& errMsg);
    // Calls a registered function by name with the arguments given, under the same checks
    // and limits as a call inside an expression. Throws EScriptError.
    TSVariant CallMethod(const QString& name, TScriptArgs args);

    // Used by the compiled programs.
    const TScriptMethodInfo& MethodAt(int index) const { return FMethods[size_t(index)]; }
    int FindMethodIndex(QStringView name) const;
    TSVariant ResolveName(const QString& name);
    TSVariant ResolveField(const QString& dataSet, const QString& field);
    TSVariant Invoke(int methodIndex, TScriptArgs args);
    void CountSteps(int steps);

private:
    class TCallDepthGuard;

    std::vector<TScriptMethodInfo> FMethods;
    QHash<QString, int> FMethodIndex; // lower-case name -> latest registration
    QList<std::pair<QString, TSVariant>> FVariables;
    QHash<QString, qsizetype> FVariableIndex; // case-folded name -> first variable of that name
    TGetValueHook FGetValue;
    TDataFieldHook FDataField;
    TCallHook FCallHook;
    QStringList FErrors;
    QHash<QString, TCompiledScript> FCache;
    int FCallDepth = 0;
    int FSteps = 0;
};

// A value as the language writes it into text: numbers in the general number format,
// Booleans "True"/"False", date-times "yyyy-mm-dd[ hh:nn:ss]", Null and Empty ''.
QString ScriptValueToText(const TSVariant& value);

// True when a name fits the identifier form the document records as a variable: not blank,
// an ASCII letter or "_" first, then ASCII letters, digits or "_".
bool IsAsciiIdentifier(QStringView name);

// The bracketed expression that starts with `open` at `start` (0-based): nested pairs count,
// delimiters inside '...' or "..." do not. True with the text between the delimiters and
// `end` at the last character of the closing delimiter; false when `open` is not at
// `start` or the expression is not closed.
bool ExtractBracketed(
    QStringView text, qsizetype start, QStringView open, QStringView close, QString& inner, qsizetype& end);
