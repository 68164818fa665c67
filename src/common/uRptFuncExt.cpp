// The 22 general report functions. Arguments arrive as the caller wrote them (declared types
// do not coerce), so each function reads its values by the rules it states itself.
#include "uRptFuncExt.h"

#include "uCommaText.h"
#include "uDateText.h"
#include "uFloatRound.h"
#include "uListHelpers.h"
#include "uNumberText.h"
#include "uSCommDef_Text.h"
#include "uScriptExpr_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// Implements text, list, conversion and arithmetic functions for report scripts. Reg hands the
// declarations and bodies of kFunctions to the script context, which can then call a body with its
// argument values. The bodies turn arguments into text through ScriptValueToText or into numbers
// through ScriptNumberOf and the readsAs helpers, and return a TSVariant. The list functions split
// a text with SplitLineList or the comma and delimiter parsers, and those that return a list write
// it through LineListText, which ends each line with CR LF and checks the size. The code here
// holds no state between calls.
QString text(const TSVariant& v)
{
    return ScriptValueToText(v);
}

bool readsAsNumber(const TSVariant& v, double& number)
{
    return platform::TryTextToFloat(text(v), number);
}

// A decimal integer of 32 bits, as the declared Integer holds it.
bool readsAsInteger(const TSVariant& v, int& number)
{
    qint64 wide = 0;
    // The range is checked on the 64-bit value, so 2147483648 is refused instead of wrapping when
    // cast to int.
    if (!platform::TryTextToInt64(text(v), wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    number = int(wide);
    return true;
}

bool isTrueText(const QString& s)
{
    return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool isFalseText(const QString& s)
{
    return s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

qsizetype indexOfIgnoringCase(const QStringList& items, const QString& item)
{
    const auto it = std::find_if(items.begin(), items.end(),
        [&item](const QString& candidate) { return candidate.compare(item, Qt::CaseInsensitive) == 0; });
    return it == items.end() ? -1 : it - items.begin();
}

TSVariant floatResult(double value)
{
    // An overflow to infinity or a NaN raises a script error instead of reaching the report as a
    // value.
    if (!std::isfinite(value))
        throw EScriptError(QStringLiteral("数值溢出"));
    return TSVariant(value);
}

TSVariant IfEmptyThen(TScriptContext&, TScriptArgs a)
{
    return text(a[0]).isEmpty() ? a[1] : a[0];
}

TSVariant RepeatString(TScriptContext&, TScriptArgs a)
{
    const QString s = text(a[0]);
    const int64_t count = ScriptWholeArg(a[1]);
    if (count <= 0 || s.isEmpty())
        return TSVariant(QString());
    // Dividing the limit avoids a product that could overflow. With a limit of 100 and a text of
    // 30, 100 / 30 is 3, so a count of 4 goes to the size check with a length just over the limit.
    if (count > ScriptMaxTextLength / s.size())
        CheckScriptTextSize(ScriptMaxTextLength + 1);
    return TSVariant(s.repeated(qsizetype(count)));
}

// The number prefix of line `n`: the number itself, the formatter with each "%d" replaced (no
// other part of a template text is given to a printf-style formatter), or the value of the
// script function the formatter names, called with n.
QString numberPrefix(TScriptContext& script, const QString& formatter, int n)
{
    if (formatter.isEmpty())
        return QString::number(n);
    if (formatter.contains(QLatin1String("%d")))
        return QString(formatter).replace(QLatin1String("%d"), QString::number(n));
    // What is left must be a plain function name; anything else raises an error quoting at most
    // 100 characters of it.
    const QString name = formatter.trimmed();
    if (!IsAsciiIdentifier(name))
        throw EScriptError(QStringLiteral("无效的序号格式: %1").arg(formatter.left(100)));
    const TSVariant arg(n);
    return text(script.CallMethod(name, TScriptArgs(&arg, 1)));
}

TSVariant InsertNo(TScriptContext& script, TScriptArgs a)
{
    QStringList lines = SplitLineList(text(a[0]));
    const QString formatter = text(a[1]);
    qsizetype total = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        lines[i].prepend(numberPrefix(script, formatter, int(i + 1)));
        // The 2 stands for the line break LineListText adds. Checking inside the loop stops a
        // growing text before the remaining lines are numbered.
        total += lines[i].size() + 2;
        CheckScriptTextSize(total);
    }
    return TSVariant(LineListText(lines));
}

TSVariant Join(TScriptContext&, TScriptArgs a)
{
    return TSVariant(TStrArrayUtils::Join(SplitLineList(text(a[0])), text(a[1])));
}

TSVariant AsList(TScriptContext&, TScriptArgs a)
{
    return TSVariant(LineListText(CommaItems(text(a[0]))));
}

TSVariant IsListItem(TScriptContext&, TScriptArgs a)
{
    return TSVariant(indexOfIgnoringCase(CommaItems(text(a[0])), text(a[1])) >= 0);
}

TSVariant AsList2(TScriptContext&, TScriptArgs a)
{
    const QString delimiter = text(a[1]);
    const QString plain = text(a[0]);
    if (delimiter.isEmpty())
        return TSVariant(LineListText(CommaItems(plain)));
    // Only the first character of the delimiter is used.
    return TSVariant(LineListText(DelimitedItems(plain, delimiter[0], false)));
}

TSVariant OrderOf(TScriptContext&, TScriptArgs a)
{
    // The helper gives -1 for a missing item, so the result is 0, and found items count from 1.
    return TSVariant(int(indexOfIgnoringCase(SplitLineList(text(a[0])), text(a[1])) + 1));
}

TSVariant Contains(TScriptContext&, TScriptArgs a)
{
    return TSVariant(indexOfIgnoringCase(SplitLineList(text(a[0])), text(a[1])) >= 0);
}

TSVariant Find(TScriptContext&, TScriptArgs a)
{
    const QStringList lines = SplitLineList(text(a[0]));
    const QString order = text(a[1]);
    if (lines.isEmpty())
        return TSVariant(QString());
    // An empty order means the first line; otherwise the order counts from 1, and one outside the
    // list gives an empty text.
    if (order.isEmpty())
        return TSVariant(lines.first());
    int n = 0;
    if (!readsAsInteger(TSVariant(order), n) || n < 1 || n > lines.size())
        return TSVariant(QString());
    return TSVariant(lines[n - 1]);
}

TSVariant AsDateStr(TScriptContext&, TScriptArgs a)
{
    // Null is answered here because FormatChineseDate sees only text and has a blank form of its
    // own with other spacing.
    if (a[0].IsNull())
        return TSVariant(QStringLiteral("    年  月  日"));
    return TSVariant(FormatChineseDate(text(a[0])));
}

TSVariant StrToFloatDef(TScriptContext&, TScriptArgs a)
{
    double number = 0;
    // A value that is already numeric is returned untouched. Otherwise its text is tried, then the
    // default in the same order, and 0 is the last resort.
    if (a[0].IsNumeric())
        return a[0];
    if (readsAsNumber(a[0], number))
        return TSVariant(number);
    if (a[1].IsNumeric())
        return a[1];
    if (a[1].IsClear())
        return TSVariant(0);
    if (readsAsNumber(a[1], number))
        return TSVariant(number);
    return TSVariant(0);
}

TSVariant StrToIntDef(TScriptContext&, TScriptArgs a)
{
    int number = 0;
    if (a[0].IsOrdinal())
        return a[0];
    if (readsAsInteger(a[0], number))
        return TSVariant(number);
    if (a[1].IsOrdinal())
        return a[1];
    if (a[1].IsClear())
        return TSVariant(0);
    if (readsAsInteger(a[1], number))
        return TSVariant(number);
    return TSVariant(0);
}

TSVariant StrToBoolDef(TScriptContext&, TScriptArgs a)
{
    double number = 0;
    if (ScriptNumberOf(a[0], number))
        return TSVariant(number != 0);
    const QString value = text(a[0]);
    // Number texts are tried after the two words: "TRUE" gives true, "0" false and "2" true; a
    // text that is none of these moves on to the default.
    if (isTrueText(value) || isFalseText(value))
        return TSVariant(isTrueText(value));
    if (readsAsNumber(a[0], number))
        return TSVariant(number != 0);
    if (ScriptNumberOf(a[1], number))
        return TSVariant(number != 0);
    const QString def = text(a[1]);
    if (isTrueText(def) || isFalseText(def))
        return TSVariant(isTrueText(def));
    if (readsAsNumber(a[1], number))
        return TSVariant(number != 0);
    return TSVariant(false);
}

TSVariant FRound(TScriptContext&, TScriptArgs a)
{
    TSVariant value = a[0];
    double number = 0;
    if (!ScriptNumberOf(value, number)) {
        if (!readsAsNumber(value, number))
            return value;
        value = TSVariant(number);
    }
    if (number != 0) {
        // Decimals become a negated power of ten: 2 decimals round at -2, that is to hundredths.
        // The clamp keeps the negated value well inside int32_t.
        const int64_t decimals = std::clamp<int64_t>(ScriptWholeArg(a[1]), -1000, 1000);
        return floatResult(RoundAtPower(int32_t(-decimals), number));
    }
    // Reached only when the value is zero before rounding; a small value that rounds to zero has
    // already returned above.
    if (ScriptCondition(a[2]))
        return TSVariant(QString());
    return value;
}

TSVariant UpperCurrency(TScriptContext&, TScriptArgs a)
{
    double amount = 0;
    if (!ScriptNumberOf(a[0], amount) && !readsAsNumber(a[0], amount))
        return a[0];
    // An amount beyond the currency range has no capital form: the argument stays as it is.
    const std::optional<QString> capital = CurrencyToChineseCapital(RoundAtPower(-2, amount));
    return capital ? TSVariant(*capital) : a[0];
}

TSVariant FDiv(TScriptContext&, TScriptArgs a)
{
    double x = 0, y = 0;
    // Zero on either side, or an argument that gives no number, ends in 0, so no division by zero
    // takes place.
    if (ScriptNumberOf(a[0], x) && ScriptNumberOf(a[1], y) && x != 0 && y != 0)
        return floatResult(x / y);
    return TSVariant(0);
}

// The value arguments are all but the last, which is the AForceNumber switch.
TSVariant noNumberResult(TScriptArgs a)
{
    return ScriptCondition(a.back()) ? TSVariant(0) : a[0];
}

TSVariant Product(TScriptContext&, TScriptArgs a)
{
    double product = 1.0, factor = 0;
    size_t used = 0;
    // Stops at the first argument that gives no number: for 4, x, 5 with such an x the product is
    // 4, while Sum skips x and gives 9. The i + 1 leaves out the switch.
    for (size_t i = 0; i + 1 < a.size() && ScriptNumberOf(a[i], factor); ++i) {
        product *= factor;
        ++used;
        if (product == 0)
            break;
    }
    return used > 0 ? floatResult(product) : noNumberResult(a);
}

TSVariant Sum(TScriptContext&, TScriptArgs a)
{
    double sum = 0.0, term = 0;
    size_t used = 0;
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        if (ScriptNumberOf(a[i], term)) {
            sum += term;
            ++used;
        }
    }
    return used > 0 ? floatResult(sum) : noNumberResult(a);
}

struct TFunction {
    const char* Declaration;
    TSVariant (*Body)(TScriptContext&, TScriptArgs);
};

// Several declarations share a body, since Product and Sum take their count from the arguments.
// The bodies index defaulted parameters directly, so the argument list must arrive with defaults
// filled in. Declarations are read as Latin-1 and must stay within it.
const TFunction kFunctions[] = {
    {"function IfEmptyThen(const ADefValue, AThenValue: string): string", IfEmptyThen},
    {"function RepeatString(const DestString: string; RepeatCount: Integer): string", RepeatString},
    {"function InsertNo(const AListText, ANoFormater: string): string", InsertNo},
    {"function Join(const AListText, ADelimter: string): string", Join},
    {"function AsList(const APlainText: string): string", AsList},
    {"function IsListItem(const APlainText, AItem: string): boolean", IsListItem},
    {"function AsList2(const APlainText, ADelimter: string): string", AsList2},
    {"function OrderOf(const AListText: string; const Item: string): string", OrderOf},
    {"function Contains(const AListText: string; const Item: string): string", Contains},
    {"function Find(const AListText: string; AOrder: Integer): string", Find},
    {"function AsDateStr(const ADateValue: string): string", AsDateStr},
    {"function StrToFloatDef(const AValue: string; ADef: Extended = 0): Extended", StrToFloatDef},
    {"function StrToIntDef(const AValue: string; ADef: Integer = 0): Integer", StrToIntDef},
    {"function StrToBoolDef(const AValue: string; ADef: Boolean = False): Boolean", StrToBoolDef},
    {"function FRound(AValue: Variant; ADecimal: Integer; AZeroAsNull: Boolean = False): Variant", FRound},
    {"function UpperCurrency(AValue: Double): string", UpperCurrency},
    {"function FDiv(V1, V2: Variant; AForceNumber: Boolean = False): Variant", FDiv},
    {"function Muti(V1, V2: Variant; AForceNumber: Boolean = False): Variant", Product},
    {"function Muti3(V1, V2, V3: Variant; AForceNumber: Boolean = False): Variant", Product},
    {"function Add(V1, V2: Variant; AForceNumber: Boolean = False): Variant", Sum},
    {"function Add3(V1, V2, V3: Variant; AForceNumber: Boolean = False): Variant", Sum},
    {"function Add4(V1, V2, V3, V4: Variant; AForceNumber: Boolean = False): Variant", Sum},
};

} // namespace

void TRptFuncExt::Reg(TScriptContext& AScript)
{
    const QString category = QStringLiteral("扩展");
    for (const TFunction& f : kFunctions)
        AScript.AddMethod(QString::fromLatin1(f.Declaration), f.Body, category, QString());
}

QString FormatChineseDate(const QString& AText)
{
    if (AText.isEmpty())
        return QStringLiteral("     年   月   日");
    QDate date;
    if (!TryParseDateText(AText, date))
        return AText;
    // Zero padding gives fixed widths: year 2024, month 3, day 5 becomes 2024年03月05日.
    return QStringLiteral("%1年%2月%3日")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QStringList SplitLineList(QStringView AText)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] != u'\r' && AText[i] != u'\n')
            continue;
        lines.append(AText.mid(start, i - start).toString());
        // CR LF is one break, so its second character is skipped; a lone CR or LF also ends a
        // line.
        if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // A final break adds no empty line: "a\r\n\r\nb\r\n" gives "a", "" and "b". The output of
    // LineListText therefore splits back into the same lines, as long as no line holds a break
    // itself.
    if (start < AText.size())
        lines.append(AText.mid(start).toString());
    return lines;
}

QString LineListText(const QStringList& ALines)
{
    QString out;
    for (const QString& line : ALines)
        out += line + QStringLiteral("\r\n");
    CheckScriptTextSize(out.size());
    return out;
}
