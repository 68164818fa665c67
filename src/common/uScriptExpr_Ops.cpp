// The variant rules of the expression language: arithmetic, logic and comparison over
// TSVariant, in one place, as the table in doc/formats/expression-language.md lists them.
#include "uScriptExpr_Internal.h"

#include "uDateText.h"
#include "uFloatRound.h"
#include "uNumberText.h"

#include <cmath>

namespace {

// A number operand: whole numbers stay exact in 64 bits; date-times remember that they are.
struct TNum {
    bool Whole = true;
    int64_t I = 0;
    double D = 0;
    bool Date = false;

    double AsDouble() const { return Whole ? double(I) : D; }
};

// Reads a number operand; false for a text that is not numeric and for Null.
bool readNum(const TSVariant& v, TNum& n)
{
    switch (v.Kind()) {
    case TVarKind::Empty:
        return true;
    case TVarKind::Null:
        return false;
    case TVarKind::Boolean:
        // Fixes True at 1 whatever number the variant stores, so True + True is 2.
        n.I = v.ToInt64() != 0 ? 1 : 0;
        return true;
    case TVarKind::Double:
    case TVarKind::DateTime:
        n.Whole = false;
        n.D = v.ToDouble();
        n.Date = v.Kind() == TVarKind::DateTime;
        return true;
    case TVarKind::String: {
        qint64 i = 0;
        // Whole numbers are tried first so that a long text such as "9007199254740993" keeps its
        // last digit, which a double would lose.
        if (platform::TryTextToInt64(v.ToString(), i)) {
            n.I = i;
            return true;
        }
        double d = 0;
        if (!platform::TryTextToFloat(v.ToString(), d))
            return false;
        n.Whole = false;
        n.D = d;
        return true;
    }
    default:
        n.I = v.ToInt64();
        return true;
    }
}

TNum numOrMismatch(const TSVariant& v)
{
    TNum n;
    if (!readNum(v, n))
        ThrowTypeMismatch();
    return n;
}

// Last step of floating-point results: infinity and NaN become an error here and do not enter
// further calculations.
TSVariant floatResult(double d, bool date)
{
    if (!std::isfinite(d))
        throw EScriptError(QStringLiteral("数值溢出"));
    return date ? TSVariant::FromDateTime(d) : TSVariant(d);
}

TSVariant wholeResult(int64_t i)
{
    if (i >= INT32_MIN && i <= INT32_MAX)
        return TSVariant(int(i));
    return TSVariant(i);
}

// For operators that need whole operands: 4.0 passes as 4, while 2.5 is a type mismatch.
// ScriptWholeArg, which serves function arguments, rounds instead.
int64_t wholeOf(const TNum& n)
{
    if (n.Whole)
        return n.I;
    if (n.D != std::trunc(n.D) || !(n.D >= -9.2e18 && n.D <= 9.2e18))
        ThrowTypeMismatch();
    return int64_t(n.D);
}

// Two whole operands are calculated exactly in 64 bits, except for "/", which yields a
// floating-point value even for 6 / 2. On overflow the calculation is repeated in doubles, so
// 4294967296 * 4294967296 gives about 1.8447e19 and no error.
TSVariant arithmetic(TScriptOperator op, const TNum& a, const TNum& b)
{
    if (a.Whole && b.Whole && op != TScriptOperator::Div) {
        int64_t r = 0;
        bool overflow = false;
        switch (op) {
        case TScriptOperator::Add:
            overflow = __builtin_add_overflow(a.I, b.I, &r);
            break;
        case TScriptOperator::Sub:
            overflow = __builtin_sub_overflow(a.I, b.I, &r);
            break;
        default:
            overflow = __builtin_mul_overflow(a.I, b.I, &r);
            break;
        }
        if (!overflow)
            return wholeResult(r);
    }
    const double x = a.AsDouble(), y = b.AsDouble();
    switch (op) {
    case TScriptOperator::Add:
        // A date plus a number is a date; a date plus a date is a plain number.
        return floatResult(x + y, a.Date != b.Date);
    case TScriptOperator::Sub:
        // A date minus a number is a date. Two dates give the plain number of days between them.
        return floatResult(x - y, a.Date && !b.Date);
    case TScriptOperator::Mul:
        return floatResult(x * y, false);
    default:
        if (y == 0)
            throw EScriptError(QStringLiteral("除数为零"));
        return floatResult(x / y, false);
    }
}

// Follows C++ division, which cuts toward zero: -7 div 2 is -3 and -7 mod 2 is -1.
TSVariant wholeDivision(TScriptOperator op, const TSVariant& left, const TSVariant& right)
{
    const int64_t a = wholeOf(numOrMismatch(left));
    const int64_t b = wholeOf(numOrMismatch(right));
    if (b == 0)
        throw EScriptError(QStringLiteral("除数为零"));
    // This quotient would be 2^63, one more than int64_t can hold, and both C++ operators are
    // undefined for the pair. The remainder is known to be 0.
    if (a == INT64_MIN && b == -1) {
        if (op == TScriptOperator::Mod)
            return TSVariant(0);
        throw EScriptError(QStringLiteral("数值溢出"));
    }
    return wholeResult(op == TScriptOperator::Mod ? a % b : a / b);
}

// "True"/"False" in any letter case.
bool isBooleanText(const TSVariant& v)
{
    if (!v.IsString())
        return false;
    const QString s = v.ToString();
    return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

bool isLogical(const TSVariant& v)
{
    return v.Kind() == TVarKind::Boolean || isBooleanText(v);
}

bool toLogical(const TSVariant& v)
{
    if (isBooleanText(v))
        return v.ToString().size() == 4;
    TNum n;
    if (!readNum(v, n))
        ThrowTypeMismatch();
    return n.AsDouble() != 0;
}

// One Boolean or "True"/"False" operand makes the operation logical, so True and 2 is True.
// Otherwise the bits of two whole numbers are combined: 6 and 3 is 2.
TSVariant logic(TScriptOperator op, const TSVariant& left, const TSVariant& right)
{
    if (isLogical(left) || isLogical(right)) {
        const bool a = toLogical(left), b = toLogical(right);
        return TSVariant(op == TScriptOperator::And ? (a && b)
                : op == TScriptOperator::Or         ? (a || b)
                                                    : (a != b));
    }
    const int64_t a = wholeOf(numOrMismatch(left));
    const int64_t b = wholeOf(numOrMismatch(right));
    return wholeResult(op == TScriptOperator::And ? (a & b) : op == TScriptOperator::Or ? (a | b) : (a ^ b));
}

template <typename T> int order(T a, T b)
{
    // Compares rather than subtracts, as the difference of two 64-bit numbers could overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareNums(const TNum& a, const TNum& b)
{
    if (a.Whole && b.Whole)
        return order(a.I, b.I);
    // Where long double has a 64-bit mantissa, as on x86 Linux, the whole operand keeps all its
    // digits against a fraction.
    const long double x = a.Whole ? (long double)a.I : a.D;
    const long double y = b.Whole ? (long double)b.I : b.D;
    return order(x, y);
}

// A date text against a date-time operand.
bool dateTextAsNum(const TSVariant& text, TNum& n)
{
    QDate date;
    if (!TryParseDateText(text.ToString(), date))
        return false;
    n.Whole = false;
    n.D = DateTimeToDays(QDateTime(date, QTime(0, 0), Qt::UTC));
    return true;
}

// Returns -1, 0 or 1, or throws when the operands cannot be compared. The order of the tests is
// the rule: Null first, then two texts, then a Boolean with "True"/"False", and numbers last.
int compare(const TSVariant& a, const TSVariant& b)
{
    const bool aNull = a.IsNull(), bNull = b.IsNull();
    if (aNull || bNull) {
        const bool aNone = a.IsClear(), bNone = b.IsClear();
        // Null equals Null and Empty and sorts below everything else, so Null < 0 is True.
        return aNone && bNone ? 0 : (aNull ? -1 : 1);
    }
    // Empty counts as text beside a text; beside other kinds it goes on to readNum and is 0.
    const bool aText = a.IsString() || (a.IsEmpty() && b.IsString());
    const bool bText = b.IsString() || (b.IsEmpty() && a.IsString());
    if (aText && bText)
        return order(a.ToString().compare(b.ToString()), 0);
    if ((a.Kind() == TVarKind::Boolean && isBooleanText(b))
        || (b.Kind() == TVarKind::Boolean && isBooleanText(a)))
        return order(int(toLogical(a)), int(toLogical(b)));
    TNum x, y;
    // A date text is accepted just when the other side is a date-time and the text is not a
    // number.
    const bool okX = readNum(a, x) || (b.Kind() == TVarKind::DateTime && dateTextAsNum(a, x));
    const bool okY = readNum(b, y) || (a.Kind() == TVarKind::DateTime && dateTextAsNum(b, y));
    if (!okX || !okY)
        ThrowTypeMismatch();
    return compareNums(x, y);
}

} // namespace

void ThrowTypeMismatch()
{
    throw EScriptError(QStringLiteral("类型不匹配"));
}

void CheckScriptTextSize(qsizetype size)
{
    if (size > ScriptMaxTextLength)
        throw EScriptError(QStringLiteral("文本过长"));
}

TSVariant ApplyUnary(TScriptOperator op, const TSVariant& value)
{
    // Null passes through unchanged, so one missing value makes the whole calculation Null.
    if (value.IsNull())
        return value;
    if (op == TScriptOperator::Not) {
        if (isLogical(value))
            return TSVariant(!toLogical(value));
        // Outside logic, "not" flips the bits of a whole number: not 5 is -6.
        return wholeResult(~wholeOf(numOrMismatch(value)));
    }
    const TNum n = numOrMismatch(value);
    // The smallest 64-bit number has no positive counterpart in that type, so it is negated as a
    // double.
    if (n.Whole && n.I != INT64_MIN)
        return wholeResult(-n.I);
    return floatResult(-n.AsDouble(), false);
}

TSVariant ApplyBinary(TScriptOperator op, const TSVariant& left, const TSVariant& right)
{
    // Comparisons come before the Null tests below because they answer True or False even for
    // Null, while the other operators return Null.
    switch (op) {
    case TScriptOperator::Eq:
        return TSVariant(compare(left, right) == 0);
    case TScriptOperator::Ne:
        return TSVariant(compare(left, right) != 0);
    case TScriptOperator::Lt:
        return TSVariant(compare(left, right) < 0);
    case TScriptOperator::Gt:
        return TSVariant(compare(left, right) > 0);
    case TScriptOperator::Le:
        return TSVariant(compare(left, right) <= 0);
    case TScriptOperator::Ge:
        return TSVariant(compare(left, right) >= 0);
    default:
        break;
    }
    if (left.IsNull())
        return left;
    if (right.IsNull())
        return right;
    switch (op) {
    case TScriptOperator::Add:
        // "+" joins when neither side is a number: '1' + '2' is '12', but '1' + 2 goes on to
        // arithmetic and is 3.
        if ((left.IsString() || left.IsEmpty()) && (right.IsString() || right.IsEmpty())) {
            if (left.IsEmpty() && right.IsEmpty())
                return left;
            // Checks the length before the joined text is built, so an oversized one is not
            // allocated.
            CheckScriptTextSize(left.ToString().size() + right.ToString().size());
            return TSVariant(left.ToString() + right.ToString());
        }
        [[fallthrough]];
    case TScriptOperator::Sub:
    case TScriptOperator::Mul:
    case TScriptOperator::Div:
        return arithmetic(op, numOrMismatch(left), numOrMismatch(right));
    case TScriptOperator::IntDiv:
    case TScriptOperator::Mod:
        return wholeDivision(op, left, right);
    default:
        return logic(op, left, right);
    }
}

bool ScriptCondition(const TSVariant& value)
{
    // toLogical would throw for Null, so this test has to come first.
    if (value.IsClear())
        return false;
    return toLogical(value);
}

bool ScriptNumberOf(const TSVariant& value, double& number)
{
    // Text is refused here even if it looks numeric, unlike in ScriptNumberArg, and `number` is
    // then left untouched.
    if (!value.IsNumeric())
        return false;
    number = value.Kind() == TVarKind::Boolean ? (value.ToInt64() != 0 ? 1.0 : 0.0) : value.ToDouble();
    return true;
}

double ScriptNumberArg(const TSVariant& value)
{
    return numOrMismatch(value).AsDouble();
}

int64_t ScriptWholeArg(const TSVariant& value)
{
    const TNum n = numOrMismatch(value);
    if (n.Whole)
        return n.I;
    // Rounds where wholeOf would refuse: 2.5 becomes 3. Whole operands have returned above and
    // keep their 64 bits.
    const double r = RoundAtPower(0, n.D);
    if (!(r >= -9.2e18 && r <= 9.2e18))
        throw EScriptError(QStringLiteral("数值溢出"));
    return int64_t(r);
}
