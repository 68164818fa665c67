// The single-pass evaluator: a scanner feeding an operand stack and an operator stack of
// fixed depth, reduced by precedence class (a lower class binds tighter).
#include "uSCalcExpr.h"

#include "uFloatRound.h"
#include "uNumberText.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Operator classes.
enum : uint8_t {
    clsOpen = 1,
    clsFunction = 2,
    clsUnary = 3,
    clsPercent = 4,
    clsPower = 5,
    clsMultiply = 6,
    clsAdd = 7,
    clsComma = 8,
    clsClose = 9,
};

enum class OpKind : uint8_t {
    Open,
    Round,
    Ceil,
    Floor,
    Rndex,
    Log,
    Ln,
    Sin,
    Cos,
    Tan,
    Exp,
    Sqrt,
    UnaryPlus,
    UnaryMinus,
    Percent,
    Power,
    Multiply,
    Divide,
    Plus,
    Minus,
    Comma,
    Close,
};

// The class travels with the kind so that shouldReduce() can compare precedence straight from the
// stack.
struct Operator {
    OpKind kind;
    uint8_t cls;
};

struct FunctionName {
    const char16_t* name;
    OpKind kind;
};

// Names match exactly, in capitals, and only where "(" follows at once; functionName() reads the
// table the other way for the display form. A new function also needs a case in compute(), and one
// in binaryOperator() if it takes two arguments; classOf() covers it by default.
constexpr std::array<FunctionName, 11> kFunctions = {{
    {u"ROUND", OpKind::Round},
    {u"CEIL", OpKind::Ceil},
    {u"FLOOR", OpKind::Floor},
    {u"RNDEX", OpKind::Rndex},
    {u"LOG", OpKind::Log},
    {u"LN", OpKind::Ln},
    {u"SIN", OpKind::Sin},
    {u"COS", OpKind::Cos},
    {u"TAN", OpKind::Tan},
    {u"EXP", OpKind::Exp},
    {u"SQRT", OpKind::Sqrt},
}};

// A longer run of name characters is cut at this length and the rest is scanned as a separate
// operand.
constexpr int kMaxNameLength = 16;
// The length of the longest entry in kFunctions; a longer function name needs this raised, or
// scanName() never looks it up.
constexpr int kMaxFunctionNameLength = 5;

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'#' || u == u'.'
        || u == u'@' || u == u'_';
}

// The character before a unary sign or a signed number.
bool opensOperand(QChar c)
{
    switch (c.unicode()) {
    case u'(':
    case u'*':
    case u'+':
    case u',':
    case u'-':
    case u'/':
    case u'^':
        return true;
    default:
        return false;
    }
}

// The signs count as binary because applyOperator() puts a 0 below their operand, and RNDEX
// because its comma leaves two operands on the stack.
bool binaryOperator(OpKind kind)
{
    switch (kind) {
    case OpKind::UnaryPlus:
    case OpKind::UnaryMinus:
    case OpKind::Power:
    case OpKind::Multiply:
    case OpKind::Divide:
    case OpKind::Plus:
    case OpKind::Minus:
    case OpKind::Rndex:
        return true;
    default:
        return false;
    }
}

// A whole number in the signed 32-bit range, as CEIL and FLOOR give it.
bool wholeInt32(long double v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

// Result of applying `kind` to d (and m, the left operand, for binary operators).
// False for an arithmetic failure: a domain error, a division by zero, an overflow.
bool compute(OpKind kind, long double m, long double d, long double& r)
{
    switch (kind) {
    case OpKind::Open:
        r = 0;
        break;
    case OpKind::UnaryPlus:
    case OpKind::Plus:
        r = m + d;
        break;
    case OpKind::UnaryMinus:
    case OpKind::Minus:
        r = m - d;
        break;
    case OpKind::Multiply:
        r = m * d;
        break;
    case OpKind::Divide:
        if (d == 0)
            return false;
        r = m / d;
        break;
    case OpKind::Percent:
        r = d / 100;
        break;
    case OpKind::Power:
        // powl() gives 1 for a negative base with exponent 0, so that case is refused by hand. A
        // negative base with a fractional exponent gives NaN and fails at the final check.
        if (d == 0 && m < 0)
            return false;
        r = powl(m, d);
        break;
    case OpKind::Round:
        r = RoundAtPower(0, double(d));
        break;
    case OpKind::Rndex: {
        const long double n = floorl(d);
        // Clamped before the cast, since a value outside int32_t has no defined conversion. The
        // power is the negated number of decimals: RNDEX(x,2.7) floors to 2 and rounds x at power
        // -2.
        const int32_t decimals = n < -128 ? -128 : n > 127 ? 127 : int32_t(n);
        r = RoundAtPower(-decimals, double(m));
        break;
    }
    case OpKind::Ceil:
        r = ceill(d);
        // CEIL(3E9) fails here although its result is finite, because 3000000000 exceeds
        // 2147483647.
        if (!wholeInt32(r))
            return false;
        break;
    case OpKind::Floor:
        r = floorl(d);
        if (!wholeInt32(r))
            return false;
        break;
    case OpKind::Log:
        // Written as a negated test so that NaN, which a name callback may return, fails along
        // with 0 and negative values.
        if (!(d > 0))
            return false;
        r = log10l(d);
        break;
    case OpKind::Ln:
        if (!(d > 0))
            return false;
        r = logl(d);
        break;
    case OpKind::Sin:
        r = sinl(d);
        break;
    case OpKind::Cos:
        r = cosl(d);
        break;
    case OpKind::Tan:
        r = tanl(d);
        break;
    case OpKind::Exp:
        r = expl(d);
        break;
    case OpKind::Sqrt:
        if (!(d > 0))
            return false;
        r = sqrtl(d);
        break;
    case OpKind::Comma:
    case OpKind::Close:
        return false;
    }
    // Tested as double because the operand stack holds double: 1E308*10 may still fit a long
    // double but becomes infinite when narrowed. NaN results fail here as well.
    return std::isfinite(double(r));
}

// pop() and top() do not test for an empty stack, so callers ask empty() or size() first. push()
// answers false when the stack is full, and the callers pass that on as an invalid expression.
template <class T> class FixedStack {
public:
    bool push(T value)
    {
        if (FSize == CalcExprMaxDepth)
            return false;
        FItems[FSize++] = value;
        return true;
    }
    T pop() { return FItems[--FSize]; }
    const T& top() const { return FItems[FSize - 1]; }
    bool empty() const { return FSize == 0; }
    int size() const { return FSize; }

private:
    std::array<T, CalcExprMaxDepth> FItems;
    int FSize = 0;
};

class Evaluator {
public:
    // FText is a view into param.Expr, so Expr must stay unchanged while run() works, also from
    // inside the name callback.
    explicit Evaluator(TCalcExprParam& param)
        : FParam(param)
        , FText(param.Expr)
        , FDisplay(param.pRetParam ? param.pRetParam->PRetExpr : nullptr)
        , FUsed(param.pRetParam ? param.pRetParam->PUsedItems : nullptr)
    {
    }

    // False when the expression is invalid.
    bool run(double& value)
    {
        while (FPos < FText.size()) {
            if (!step())
                return false;
        }
        // What still waits at the end of the text is reduced from the top down. In "2+3*4" the
        // class of * is lower than that of the waiting +, so nothing is reduced while scanning;
        // here 3*4 gives 12 and then 2+12 gives 14.
        while (!FOperators.empty())
            if (!reduce())
                return false;
        // Several operands left over mean a missing operator, as in "2(3)", or a comma no function
        // used, as in "1,2". No operand at all, as in an empty text, counts as 0.
        if (FOperands.size() > 1)
            return false;
        value = FOperands.empty() ? 0 : FOperands.top();
        return true;
    }

private:
    bool step()
    {
        const QChar c = FText[FPos];
        if (c == u'{') {
            skipNote();
            return true;
        }
        // Numbers are tried before operators so that the sign in "(-5" becomes part of the number,
        // while the one in "(-A" goes on as a unary operator.
        if (numberStartsHere())
            return scanNumber();
        const OpKind kind = operatorAt(c);
        if (kind != OpKind::Close || c == u')') {
            ++FPos;
            return applyOperator(kind, c);
        }
        return scanName();
    }

    // A sign after a digit, ")" or "%" is therefore binary: "3-2" is a subtraction, not 3 followed
    // by -2.
    bool unaryPosition() const { return FPos == 0 || opensOperand(FText[FPos - 1]); }

    // The operator that character c stands for here; Close for a character that is none
    // other than ")" (the caller tells them apart).
    OpKind operatorAt(QChar c) const
    {
        switch (c.unicode()) {
        case u'(':
            return OpKind::Open;
        case u'+':
            return unaryPosition() ? OpKind::UnaryPlus : OpKind::Plus;
        case u'-':
            return unaryPosition() ? OpKind::UnaryMinus : OpKind::Minus;
        case u'%':
            return OpKind::Percent;
        case u'^':
            return OpKind::Power;
        case u'*':
            return OpKind::Multiply;
        case u'/':
            return OpKind::Divide;
        case u',':
            return OpKind::Comma;
        default:
            return OpKind::Close;
        }
    }

    static uint8_t classOf(OpKind kind)
    {
        switch (kind) {
        case OpKind::Open:
            return clsOpen;
        case OpKind::UnaryPlus:
        case OpKind::UnaryMinus:
            return clsUnary;
        case OpKind::Percent:
            return clsPercent;
        case OpKind::Power:
            return clsPower;
        case OpKind::Multiply:
        case OpKind::Divide:
            return clsMultiply;
        case OpKind::Plus:
        case OpKind::Minus:
            return clsAdd;
        case OpKind::Comma:
            return clsComma;
        case OpKind::Close:
            return clsClose;
        default:
            return clsFunction;
        }
    }

    void show(QStringView text)
    {
        if (FDisplay)
            FDisplay->append(text);
    }

    void skipNote()
    {
        // Braces nest, and only the text inside the outermost pair is shown: "{a{b}c}" adds
        // "a{b}c" to the display form and no operand. A note that is never closed takes the rest
        // of the expression.
        int depth = 1;
        const qsizetype start = ++FPos;
        while (FPos < FText.size()) {
            const QChar c = FText[FPos];
            if (c == u'{') {
                ++depth;
            } else if (c == u'}' && --depth == 0) {
                break;
            }
            ++FPos;
        }
        show(FText.sliced(start, FPos - start));
        if (FPos < FText.size())
            ++FPos;
    }

    bool numberStartsHere() const
    {
        const QChar c = FText[FPos];
        if (isDigit(c) || c == u'.')
            return true;
        if ((c != u'+' && c != u'-') || !unaryPosition() || FPos + 1 >= FText.size())
            return false;
        const QChar next = FText[FPos + 1];
        return isDigit(next) || next == u'.';
    }

    bool scanNumber()
    {
        qsizetype start = FPos++;
        while (FPos < FText.size()) {
            const QChar c = FText[FPos];
            // A sign belongs to the number only straight after a capital E: "1E-3+2" gives the
            // token "1E-3" and leaves "+2". A token such as "1.2.3" is taken whole and left to
            // TryTextToFloat() to judge.
            const bool signAfterExponent = (c == u'+' || c == u'-') && FText[FPos - 1] == u'E';
            if (!isDigit(c) && c != u'.' && c != u'E' && !signAfterExponent)
                break;
            ++FPos;
        }
        QStringView token = FText.sliced(start, FPos - start);
        if (token.front() == u'+')
            token = token.sliced(1);
        double value = 0;
        if (!platform::TryTextToFloat(token, value) || !std::isfinite(value))
            return false;
        if (FDisplay)
            FDisplay->append(platform::FloatToText(value, 15));
        return FOperands.push(value);
    }

    bool scanName()
    {
        // The first character is taken whatever it is, so the scan moves on even at a symbol that
        // isNameChar() does not know.
        const qsizetype start = FPos++;
        while (FPos < FText.size() && FPos - start < kMaxNameLength && isNameChar(FText[FPos]))
            ++FPos;
        const QStringView name = FText.sliced(start, FPos - start);
        // The "(" is not consumed. The next step() pushes it above the function, which therefore
        // waits until its group is closed. Without a "(", a word like SIN is an ordinary name for
        // the callback.
        if (FPos < FText.size() && FText[FPos] == u'(' && name.size() <= kMaxFunctionNameLength) {
            for (const FunctionName& f : kFunctions)
                if (name == QStringView(f.name))
                    return applyOperator(f.kind, {});
        }
        return resolveName(name, start);
    }

    bool resolveName(QStringView name, qsizetype start)
    {
        // Set beforehand so that a name fails when there is no callback; otherwise the callback's
        // answer replaces it.
        FParam.Invalid = true;
        double value = 0;
        QString text;
        const TCalcExprExtParam* ext = FParam.pExtParam;
        if (ext && ext->OnGetValue) {
            TGetValueParam p {name, false, ext->ExtData, FDisplay ? &text : nullptr};
            value = ext->OnGetValue(p);
            FParam.Invalid = p.Invalid;
        }
        if (FParam.Invalid)
            return false;
        show(text);
        if (FUsed) {
            // Positions count from 1: "Qty*Price" gives "Qty=1,Price=5". A string that already
            // held text on entry gets a comma before the first entry too.
            if (!FUsed->isEmpty())
                FUsed->append(u',');
            FUsed->append(name);
            FUsed->append(u'=');
            FUsed->append(QString::number(start + 1));
        }
        return FOperands.push(value);
    }

    bool shouldReduce(const Operator& top, uint8_t cls) const
    {
        // Equal classes reduce, so operators group from the left: 2^3^2 is 64. Signs must not
        // reduce each other: in "--A" the operands are 0, 0 and A, and reducing at the second sign
        // would use up the 0 meant for it, giving -A instead of A.
        return top.cls == clsUnary ? cls > clsUnary : cls >= top.cls;
    }

    bool applyOperator(OpKind kind, QChar c)
    {
        const uint8_t cls = classOf(kind);
        // The 0 serves as left operand, so that "-A" is computed as 0 - A by the same code as a
        // subtraction.
        if ((kind == OpKind::UnaryPlus || kind == OpKind::UnaryMinus) && !FOperands.push(0))
            return false;
        // Stopping at the nearest "(" keeps an operator from reaching operands outside its group.
        // A ")" has the highest class and so reduces its whole group; a ")" without a "(" empties
        // the stack and fails below.
        while (!FOperators.empty() && FOperators.top().kind != OpKind::Open && shouldReduce(FOperators.top(), cls))
            if (!reduce())
                return false;
        if (kind == OpKind::Close) {
            if (FOperators.empty())
                return false;
            FOperators.pop();
            show(u")");
            return true;
        }
        if (cls == clsFunction) {
            show(functionName(kind));
        } else {
            show(c == u'*' ? QStringView(u"×") : QStringView(&c, 1));
        }
        return FOperators.push(Operator {kind, cls});
    }

    static QStringView functionName(OpKind kind)
    {
        for (const FunctionName& f : kFunctions)
            if (f.kind == kind)
                return f.name;
        return {};
    }

    bool reduce()
    {
        if (FOperands.empty())
            return false;
        const Operator op = FOperators.pop();
        // A comma computes nothing; both arguments stay on the stack for RNDEX, which takes the
        // second as d and the first as m.
        if (op.kind == OpKind::Comma)
            return true;
        const long double d = FOperands.pop();
        long double m = 0;
        if (binaryOperator(op.kind)) {
            if (FOperands.empty())
                return false;
            m = FOperands.pop();
        }
        long double r = 0;
        return compute(op.kind, m, d, r) && FOperands.push(double(r));
    }

    TCalcExprParam& FParam;
    QStringView FText;
    QString* FDisplay;
    QString* FUsed;
    qsizetype FPos = 0;
    FixedStack<double> FOperands;
    FixedStack<Operator> FOperators;
};

} // namespace

double EvaluateExpression(TCalcExprParam& Param) noexcept
{
    Param.Invalid = false;
    try {
        double value = 0;
        Evaluator evaluator(Param);
        // The value is tested once more because that of a lone name reaches this point without
        // passing through compute().
        if (evaluator.run(value) && !Param.Invalid && std::isfinite(value))
            return value;
    } catch (...) {
        // A failing callback or an allocation failure: the expression cannot be evaluated.
    }
    Param.Invalid = true;
    return 0;
}
