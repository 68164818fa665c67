// The script context: function registry and declarations, variables, hooks, the cache of
// compiled texts, the evaluator of compiled programs, and the bracket routine.
#include "uScriptExpr_Internal.h"

#include "uDateText.h"
#include "uNumberText.h"

#include <QVarLengthArray>

namespace {

// Being noreturn, it can end declaredDefault, which has no value to return once no form has
// matched.
[[noreturn]] void badDeclaration(const QString& declaration)
{
    throw EScriptError(QStringLiteral("无法识别的函数声明: %1").arg(declaration));
}

// A default value of a declaration: 'text', a number, True or False.
TSVariant declaredDefault(const QString& text, const QString& declaration)
{
    const QString t = text.trimmed();
    // The length test rejects a lone quote, which both starts and ends with one. A doubled quote
    // inside stands for one: 'it''s' becomes it's.
    if (t.size() >= 2 && t.startsWith(u'\'') && t.endsWith(u'\''))
        return TSVariant(t.mid(1, t.size() - 2).replace(QLatin1String("''"), QLatin1String("'")));
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return TSVariant(true);
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return TSVariant(false);
    qint64 whole = 0;
    // The kind follows the size of the number: 5 becomes an Integer, 3000000000 an Int64. Only
    // texts that are no whole number are tried as a double.
    if (platform::TryTextToInt64(t, whole))
        return (whole >= INT32_MIN && whole <= INT32_MAX) ? TSVariant(int(whole)) : TSVariant(int64_t(whole));
    double number = 0;
    if (platform::TryTextToFloat(t, number))
        return TSVariant(number);
    badDeclaration(declaration);
}

// Reads "function Name(const A, B: T; C: T = default): R" (or a procedure) into `info`.
void readDeclaration(const QString& declaration, TScriptMethodInfo& info)
{
    QString rest = declaration.trimmed();
    if (rest.endsWith(u';'))
        rest.chop(1);
    const qsizetype space = rest.indexOf(u' ');
    const QString kind = rest.left(space).toLower();
    if (space < 0 || (kind != QLatin1String("function") && kind != QLatin1String("procedure")))
        badDeclaration(declaration);
    rest = rest.mid(space + 1).trimmed();
    const qsizetype open = rest.indexOf(u'(');
    const qsizetype colon = rest.indexOf(u':');
    // The name ends at the parameter list, or at the result type when there is no list, or at the
    // end of the text: "function Now: Double" yields Now.
    qsizetype nameEnd = rest.size();
    if (open >= 0)
        nameEnd = open;
    else if (colon >= 0)
        nameEnd = colon;
    info.Name = rest.left(nameEnd).trimmed();
    if (!IsAsciiIdentifier(info.Name))
        badDeclaration(declaration);
    QString tail = rest.mid(nameEnd);
    if (open >= 0) {
        const qsizetype close = tail.indexOf(u')');
        if (close < 0)
            badDeclaration(declaration);
        const QStringList groups = tail.mid(1, close - 1).split(u';', Qt::SkipEmptyParts);
        tail = tail.mid(close + 1);
        for (const QString& group : groups) {
            // The default is cut off first, so the colon searched for next is the one before the
            // type. A type must be present, but its text is not kept.
            const qsizetype eq = group.indexOf(u'=');
            const QString head = eq >= 0 ? group.left(eq) : group;
            const qsizetype typeColon = head.indexOf(u':');
            if (typeColon < 0)
                badDeclaration(declaration);
            QString names = head.left(typeColon).trimmed();
            // Each modifier is matched with its trailing blank, so a parameter called constant
            // keeps its full name.
            for (const char* modifier : {"const ", "var ", "out "}) {
                if (names.startsWith(QLatin1String(modifier), Qt::CaseInsensitive))
                    names = names.mid(qsizetype(strlen(modifier))).trimmed();
            }
            // One default serves every name of the group: "A, B: Integer = 0" makes both 0.
            // Without "=" the Empty value marks a parameter as having none.
            const TSVariant def = eq >= 0 ? declaredDefault(group.mid(eq + 1), declaration) : TSVariant();
            for (const QString& rawName : names.split(u',')) {
                const QString name = rawName.trimmed();
                if (!IsAsciiIdentifier(name))
                    badDeclaration(declaration);
                info.ParamNames.append(name);
                info.Defaults.push_back(def);
            }
        }
    }
    tail = tail.trimmed();
    // After the list only a result type may follow; any other remaining text makes the declaration
    // unreadable.
    if (tail.startsWith(u':'))
        info.ResultType = tail.mid(1).trimmed();
    else if (!tail.isEmpty())
        badDeclaration(declaration);
    // Parameters before the first default are required; a default marks the rest optional.
    info.MinArgs = int(info.ParamNames.size());
    // For "A: Integer; B: Integer = 0" the loop stops at index 1, so MinArgs is 1. With no
    // defaults it stays at the full parameter count.
    for (size_t i = 0; i < info.Defaults.size(); ++i) {
        if (!info.Defaults[i].IsEmpty()) {
            info.MinArgs = int(i);
            break;
        }
    }
}

} // namespace

// Counts evaluations started from inside an evaluation, and restarts the step count when the
// outermost one begins.
class TScriptContext::TCallDepthGuard {
public:
    explicit TCallDepthGuard(TScriptContext& script)
        : FScript(script)
    {
        // The test comes before the increment because a constructor that throws gets no destructor
        // call; the depth would otherwise stay one too high for good.
        if (FScript.FCallDepth >= ScriptMaxCallDepth)
            throw EScriptError(QStringLiteral("函数调用嵌套过深"));
        // Nested evaluations keep adding to the same count, so a callback that evaluates more
        // expressions cannot gain a fresh step budget.
        if (FScript.FCallDepth++ == 0)
            FScript.FSteps = 0;
    }
    ~TCallDepthGuard() { --FScript.FCallDepth; }

private:
    TScriptContext& FScript;
};

TScriptContext::TScriptContext()
{
    RegisterBuiltinMethods(*this);
}

void TScriptContext::AddMethod(
    const QString& declaration, TScriptMethod callback, const QString& category, const QString& description)
{
    TScriptMethodInfo info;
    // A bad declaration throws here, before the registry is touched, so a failed registration
    // leaves the context as it was.
    readDeclaration(declaration, info);
    info.Declaration = declaration;
    info.Category = category;
    info.Description = description;
    info.Callback = std::move(callback);
    // The index is taken before the entry is appended, when the size equals its future position.
    // Inserting an existing key redirects the name to the new entry; the old one stays in
    // FMethods.
    FMethodIndex.insert(info.Name.toLower(), int(FMethods.size()));
    FMethods.push_back(std::move(info));
    FCache.clear(); // compiled calls are bound to registry entries
}

int TScriptContext::FindMethodIndex(QStringView name) const
{
    return FMethodIndex.value(name.toString().toLower(), -1);
}

const TScriptMethodInfo* TScriptContext::FindMethod(QStringView name) const
{
    const int index = FindMethodIndex(name);
    // The pointer leads into the vector's storage, so a later AddMethod may invalidate it. The
    // same holds for the pointers from Methods().
    return index >= 0 ? &FMethods[size_t(index)] : nullptr;
}

std::vector<const TScriptMethodInfo*> TScriptContext::Methods() const
{
    std::vector<const TScriptMethodInfo*> out;
    for (const TScriptMethodInfo& info : FMethods)
        out.push_back(&info);
    return out;
}

void TScriptContext::AddVariable(const QString& name, const TSVariant& value)
{
    const QString key = name.toCaseFolded();
    // The size before the append is the position of the new variable.
    if (!FVariableIndex.contains(key)) // the first of equal names answers
        FVariableIndex.insert(key, FVariables.size());
    FVariables.append({name, value});
}

void TScriptContext::SetVariable(const QString& name, const TSVariant& value)
{
    const qsizetype index = FVariableIndex.value(name.toCaseFolded(), -1);
    if (index < 0)
        AddVariable(name, value);
    else
        FVariables[index].second = value;
}

void TScriptContext::ClearVariables()
{
    // Both containers must be emptied together, since the index holds positions in the list.
    FVariables.clear();
    FVariableIndex.clear();
}

QStringList TScriptContext::VariableNames() const
{
    QStringList names;
    for (const auto& variable : FVariables)
        names.append(variable.first);
    return names;
}

bool TScriptContext::FindVariable(const QString& name, TSVariant& value) const
{
    const qsizetype index = FVariableIndex.value(name.toCaseFolded(), -1);
    if (index < 0)
        return false;
    value = FVariables[index].second;
    return true;
}

TCompiledScript TScriptContext::Compile(const QString& expr, const QStringList& localNames)
{
    return std::make_shared<const TScriptProgram>(CompileScript(*this, expr, localNames));
}

void TScriptContext::CountSteps(int steps)
{
    // The limit itself is allowed: a total of exactly 1000000 passes and one more throws.
    FSteps += steps;
    if (FSteps > ScriptMaxSteps)
        throw EScriptError(QStringLiteral("计算步数超出限制"));
}

TSVariant TScriptContext::ResolveName(const QString& name)
{
    TSVariant value;
    // The hook is asked before the variables, so it can override a variable of the same name. When
    // it is unset or answers false, the lookup goes on.
    if (FGetValue && FGetValue(name, value))
        return value;
    if (FindVariable(name, value))
        return value;
    throw EScriptError(QStringLiteral("未知的名称: %1").arg(name));
}

TSVariant TScriptContext::ResolveField(const QString& dataSet, const QString& field)
{
    TSVariant value;
    if (FDataField && FDataField(dataSet, field, value))
        return value;
    throw EScriptError(QStringLiteral("未知的名称: %1.\"%2\"").arg(dataSet, field));
}

TSVariant TScriptContext::Invoke(int methodIndex, TScriptArgs args)
{
    const TScriptMethodInfo& info = FMethods[size_t(methodIndex)];
    if (FCallHook)
        FCallHook(info);
    TSVariant result = info.Callback(*this, args);
    // A callback can build a text of any length, so its result is measured before it reaches the
    // evaluation stack.
    if (result.IsString())
        CheckScriptTextSize(result.ToString().size());
    return result;
}

TSVariant TScriptContext::Evaluate(const TCompiledScript& program, TScriptArgs locals)
{
    TCallDepthGuard guard(*this);
    const TScriptProgram& p = *program;
    // Too few values would make a Local instruction read past the end of the span. Extra values
    // are accepted and ignored.
    if (qsizetype(locals.size()) < p.LocalCount)
        throw EScriptError(QStringLiteral("函数的参数个数不正确"));
    // The whole program is charged once before it runs, including instructions that a jump will
    // skip: 12 instructions cost 12 steps whichever branch is taken.
    CountSteps(int(p.Code.size()));
    QVarLengthArray<TSVariant, 16> stack;
    stack.reserve(p.MaxStack);
    const size_t n = p.Code.size();
    for (size_t pc = 0; pc < n; ++pc) {
        const TScriptInstr& in = p.Code[pc];
        switch (in.Op) {
        case TScriptOp::Const:
            stack.append(p.Consts[size_t(in.A)]);
            break;
        case TScriptOp::Local:
            stack.append(locals[size_t(in.A)]);
            break;
        case TScriptOp::Name:
            stack.append(ResolveName(p.Names[size_t(in.A)]));
            break;
        case TScriptOp::Field:
            stack.append(ResolveField(p.Names[size_t(in.A)], p.Names[size_t(in.B)]));
            break;
        case TScriptOp::Unary:
            stack.last() = ApplyUnary(in.Operator, stack.last());
            break;
        case TScriptOp::Binary: {
            // The right operand was pushed last and is therefore on top. It is moved out first,
            // then the result overwrites the left operand, leaving the stack one shorter.
            TSVariant right = std::move(stack.last());
            stack.removeLast();
            stack.last() = ApplyBinary(in.Operator, stack.last(), right);
            break;
        }
        case TScriptOp::Call: {
            // B is the argument count. With five entries and B = 2, first is 3 and the arguments
            // are slots 3 and 4; afterwards the stack is cut to 3 and the result makes it 4. With
            // B = 0 the call simply pushes its result.
            const qsizetype first = stack.size() - in.B;
            // The arguments are a view into the stack, not copies, so they may be dropped only
            // after the call has returned.
            TSVariant result = Invoke(in.A, TScriptArgs(stack.data() + first, size_t(in.B)));
            stack.resize(first);
            stack.append(std::move(result));
            break;
        }
        case TScriptOp::JumpIfFalse: {
            const bool condition = ScriptCondition(stack.last());
            stack.removeLast();
            // One less than the target, because the loop adds one: a jump to 7 sets 6. Target 0
            // wraps around and the increment brings it back to 0.
            if (!condition)
                pc = size_t(in.A) - 1;
            break;
        }
        case TScriptOp::Jump:
            pc = size_t(in.A) - 1;
            break;
        }
    }
    // The value on top is the answer; a program that leaves nothing yields Empty.
    return stack.isEmpty() ? TSVariant() : stack.last();
}

TSVariant TScriptContext::Calc(const QString& expr)
{
    // The key is the exact text, so expressions that differ only in blanks or case are compiled
    // separately.
    TCompiledScript program = FCache.value(expr);
    if (!program) {
        // A text that does not compile throws here, before the insert, so failures are not cached
        // and are compiled again at the next call.
        program = Compile(expr);
        // A full cache is emptied as a whole instead of dropping single entries, which keeps it at
        // 1024 programs at most without tracking their use.
        if (FCache.size() >= ScriptCacheCapacity)
            FCache.clear();
        FCache.insert(expr, program);
    }
    return Evaluate(program);
}

bool TScriptContext::Calc(const QString& expr, TSVariant& value, QString& errMsg)
{
    errMsg.clear();
    try {
        value = Calc(expr);
        return true;
    } catch (const Exception& e) {
        // The more specific handlers come first: bad_alloc is itself a std::exception and would
        // otherwise lose its own message.
        errMsg = e.Message();
    } catch (const std::bad_alloc&) {
        errMsg = QStringLiteral("内存不足");
    } catch (const std::exception& e) {
        errMsg = QString::fromUtf8(e.what());
    }
    // An exception may carry no text; the fallback makes sure that a failure always leaves a
    // message.
    if (errMsg.isEmpty())
        errMsg = QStringLiteral("计算失败");
    value = TSVariant::Null();
    return false;
}

TSVariant TScriptContext::CallMethod(const QString& name, TScriptArgs args)
{
    // A callback may come back in through this method, so it counts toward the same depth and step
    // limits as a nested evaluation.
    TCallDepthGuard guard(*this);
    const int index = FindMethodIndex(name);
    if (index < 0)
        throw EScriptError(QStringLiteral("未知的函数: %1").arg(name));
    const TScriptMethodInfo& info = FMethods[size_t(index)];
    const qsizetype declared = info.ParamNames.size();
    if (qsizetype(args.size()) < info.MinArgs || qsizetype(args.size()) > declared)
        throw EScriptError(QStringLiteral("函数 %1 的参数个数不正确").arg(info.Name));
    std::vector<TSVariant> full(args.begin(), args.end());
    // With three parameters and one argument given, Defaults[1] and Defaults[2] are appended, so
    // the callback can index every declared parameter.
    for (qsizetype i = qsizetype(args.size()); i < declared; ++i)
        full.push_back(info.Defaults[size_t(i)]);
    CountSteps(1);
    return Invoke(index, full);
}

QString ScriptValueToText(const TSVariant& value)
{
    switch (value.Kind()) {
    // Handled here because ToString throws on Null, while the language writes it as an empty text.
    case TVarKind::Empty:
    case TVarKind::Null:
        return {};
    case TVarKind::DateTime:
        // ToString would give the day count as a number; a date needs its own format.
        return DaysToText(value.ToDouble());
    default:
        return value.ToString();
    }
}

bool IsAsciiIdentifier(QStringView name)
{
    // Without this test an empty name would pass, as the loop below would have nothing to reject.
    // Blanks around a name are not trimmed away; they fail the letter test.
    if (name.trimmed().isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        // A digit is accepted only after the first character: "a1" passes and "1a" does not.
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

bool ExtractBracketed(
    QStringView text, qsizetype start, QStringView open, QStringView close, QString& inner, qsizetype& end)
{
    if (open.isEmpty() || close.isEmpty() || start < 0 || !text.mid(start).startsWith(open))
        return false;
    const qsizetype from = start + open.size();
    int depth = 1;
    QChar quote;
    for (qsizetype k = from; k < text.size();) {
        const QChar c = text[k];
        // Only the quote character that opened the text closes it, so an apostrophe inside "..."
        // is plain text. A quote left open swallows the rest, and the result is false.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            ++k;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            ++k;
        } else if (text.mid(k).startsWith(close)) {
            // The closing delimiter is tested before the opening one, so when both are the same
            // text the next occurrence closes the expression instead of nesting.
            if (--depth == 0) {
                // For "[a[b]c]" from 0, depth rises to 2 at index 2, falls to 1 at 4 and to 0 at
                // 6, giving "a[b]c" with end 6.
                inner = text.mid(from, k - from).toString();
                end = k + close.size() - 1;
                return true;
            }
            k += close.size();
        } else if (text.mid(k).startsWith(open)) {
            ++depth;
            k += open.size();
        } else {
            ++k;
        }
    }
    // The text ended while a bracket was still open; inner and end keep the caller's values.
    return false;
}
