// The built-in functions of the expression language: the whitelist of text, number and date
// functions every context starts with. None of them touches files, processes or the network.
#include "uScriptExpr_Internal.h"

#include "uDateText.h"
#include "uFloatRound.h"
#include "uNumberText.h"

#include <algorithm>
#include <cmath>

namespace {

QString textArg(const TSVariant& v)
{
    return ScriptValueToText(v);
}

// Pieces of a FormatFloat section: literal text around one run of digit places.
struct TFloatPattern {
    QString Prefix, Suffix;
    int MinInt = 0, MinDec = 0, MaxDec = 0;
    bool Group = false;
};

// Scans the section once: text before the first digit place becomes Prefix, and once the run of
// places has ended the rest goes to Suffix, even further 0 or # characters. For "#,##0.00" the
// result is MinInt 1, MinDec 2, MaxDec 2 and Group set.
TFloatPattern readFloatPattern(QStringView section)
{
    TFloatPattern p;
    bool inDigits = false, afterDigits = false, inDecimals = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'"' || c == u'\'') {
            // A quote that is not closed makes the rest of the section literal text.
            const qsizetype close = section.indexOf(c, i + 1);
            const QStringView lit = section.mid(i + 1, (close < 0 ? section.size() : close) - i - 1);
            (afterDigits || inDigits ? p.Suffix : p.Prefix) += lit;
            if (inDigits)
                afterDigits = true, inDigits = false;
            // Stops on the closing quote itself, since the loop's ++i then steps past it.
            i = close < 0 ? section.size() : close;
        } else if (!afterDigits && (c == u'0' || c == u'#' || c == u'.' || c == u',')) {
            inDigits = true;
            if (c == u'.')
                inDecimals = true;
            else if (c == u',')
                p.Group = true;
            else if (inDecimals)
                ++p.MaxDec, p.MinDec += c == u'0' ? 1 : 0;
            else if (c == u'0')
                ++p.MinInt;
        } else {
            if (inDigits)
                afterDigits = true, inDigits = false;
            (afterDigits ? p.Suffix : p.Prefix) += c;
        }
    }
    return p;
}

// Picks a section by the sign of the value, rounds to the decimal places allowed, then trims, pads
// and groups the digits as text. With "#,##0.00", 1234.5 becomes "1234.50" and then "1,234.50".
QString formatFloat(const QString& format, double value)
{
    const QStringList sections = format.split(u';');
    QStringView section = sections.value(0);
    bool withSign = true;
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        // The section for negative numbers brings its own marking, such as brackets, so no minus
        // is added to it.
        withSign = false;
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
        section = sections[2];
    }
    if (format.isEmpty())
        return platform::FloatToText(value);
    TFloatPattern p = readFloatPattern(section);
    // A double holds no more than 17 significant digits; longer runs of places only pad.
    p.MaxDec = std::min(p.MaxDec, 18);
    p.MinDec = std::min(p.MinDec, p.MaxDec);
    p.MinInt = std::min(p.MinInt, 64);
    // The magnitude is formatted without its sign; the minus is put back after the prefix at the
    // end.
    const double rounded = RoundAtPower(-p.MaxDec, std::fabs(value));
    QString digits = QString::number(rounded, 'f', p.MaxDec);
    QString intPart = digits.section(u'.', 0, 0);
    QString decPart = digits.section(u'.', 1);
    // Drops the zeros that stand in # places. With "0.0#", 2.5 is first "2.50" and ends as "2.5".
    while (decPart.size() > p.MinDec && decPart.endsWith(u'0'))
        decPart.chop(1);
    // Without a 0 before the point a whole part of zero vanishes, so "#.00" shows 0.5 as ".50".
    if (intPart == QLatin1String("0") && p.MinInt == 0)
        intPart.clear();
    if (intPart.size() < p.MinInt)
        intPart.prepend(QString(p.MinInt - intPart.size(), u'0'));
    if (p.Group) {
        // Works from the right, so a comma just inserted does not shift the positions still to
        // come. Grouping follows the padding and counts the added zeros: "0,000" shows 5 as
        // "0,005".
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, u',');
    }
    QString number = intPart;
    if (!decPart.isEmpty())
        number += u'.' + decPart;
    // Tests the rounded number as well, so -0.001 with two decimals shows "0.00" and not "-0.00".
    const bool negative = withSign && value < 0 && rounded != 0;
    return p.Prefix + (negative ? QStringLiteral("-") : QString()) + number + p.Suffix;
}

// Replaces date and time tokens in any letter case and copies other characters as they are. "mm"
// is the month wherever it stands; minutes are written "nn". "yyyy-mm-dd" gives "2024-03-05" for 5
// March 2024.
QString formatDateTime(const QString& format, const QDateTime& dt)
{
    // The first match wins, so a longer token must stand before its own beginning: with "m" ahead
    // of "mm", "mm" would print the month twice.
    static const char* const tokens[] = {"yyyy", "yy", "mm", "m", "dd", "d", "hh", "h", "nn", "n", "ss", "s"};
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype close = format.indexOf(c, i + 1);
            out += QStringView(format).mid(i + 1, (close < 0 ? format.size() : close) - i - 1);
            i = close < 0 ? format.size() : close + 1;
            continue;
        }
        const char* match = nullptr;
        for (const char* t : tokens) {
            if (QStringView(format).mid(i).startsWith(QLatin1String(t), Qt::CaseInsensitive)) {
                match = t;
                break;
            }
        }
        if (!match) {
            out += c;
            ++i;
            continue;
        }
        const QLatin1String t(match);
        const QDate d = dt.date();
        const QTime tm = dt.time();
        auto two = [](int v, bool pad) {
            return pad ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')) : QString::number(v);
        };
        // Two-letter tokens pad to two digits, one-letter tokens do not: minute 7 is "07" for "nn"
        // and "7" for "n".
        const bool pad = t.size() == 2;
        switch (match[0]) {
        case 'y':
            out += t.size() == 4 ? QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))
                                 : two(d.year() % 100, true);
            break;
        case 'm':
            out += two(d.month(), pad);
            break;
        case 'd':
            out += two(d.day(), pad);
            break;
        case 'h':
            out += two(tm.hour(), pad);
            break;
        case 'n':
            out += two(tm.minute(), pad);
            break;
        default:
            out += two(tm.second(), pad);
            break;
        }
        i += t.size();
    }
    return out;
}

// Tries a text as a date first, giving midnight, and reads what is left as a number of days. UTC
// keeps daylight saving changes out of the conversion.
QDateTime dateTimeArg(const TSVariant& v)
{
    QDate date;
    if (v.IsString() && TryParseDateText(v.ToString(), date))
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    const QDateTime dt = DaysToDateTime(ScriptNumberArg(v));
    if (!dt.isValid())
        ThrowTypeMismatch();
    return dt;
}

// Narrows to a 32-bit value where it fits, as wholeResult does for the operators, so functions and
// operators yield the same kinds.
TSVariant wholeValue(int64_t v)
{
    return (v >= INT32_MIN && v <= INT32_MAX) ? TSVariant(int(v)) : TSVariant(v);
}

TSVariant truncValue(double x)
{
    const long double t = truncl(x);
    // The limit lies just below 2^63, about 9.223e18, so the cast cannot overflow. The negated
    // test also turns NaN away.
    if (!(t >= -9.2e18L && t <= 9.2e18L))
        throw EScriptError(QStringLiteral("数值溢出"));
    return wholeValue(int64_t(t));
}

} // namespace

void RegisterBuiltinMethods(TScriptContext& script)
{
    // The compiler checks this category together with the name IIF to recognize the built-in
    // choice. Changing either text here alone would make IIF evaluate both of its values.
    const QString category = QStringLiteral("基本");
    auto add = [&](const char* declaration, TScriptMethod body) {
        script.AddMethod(QString::fromLatin1(declaration), std::move(body), category, QString());
    };
    // parseCall compiles this function to jumps, so just the chosen value is evaluated there. The
    // body picks from values that have already been computed.
    add("function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
        [](TScriptContext&, TScriptArgs a) { return ScriptCondition(a[0]) ? a[1] : a[2]; });
    add("function Copy(const S: string; Index, Count: Integer): string", [](TScriptContext&, TScriptArgs a) {
        const QString s = textArg(a[0]);
        // Positions count from 1, and a smaller index is raised to 1 without shortening the count:
        // Copy('abcdef', 0, 3) is 'abc'.
        const int64_t index = std::max<int64_t>(ScriptWholeArg(a[1]), 1);
        const int64_t count = ScriptWholeArg(a[2]);
        if (count <= 0 || index > s.size())
            return TSVariant(QString());
        // The count is cut to the text's length before the cast, so a huge Int64 count means "up
        // to the end".
        return TSVariant(s.mid(qsizetype(index - 1), qsizetype(std::min<int64_t>(count, s.size()))));
    });
    add("function Pos(const SubStr, S: string): Integer", [](TScriptContext&, TScriptArgs a) {
        const QString sub = textArg(a[0]);
        // indexOf returns -1 for no match, which the + 1 turns into 0. An empty SubStr needs its
        // own case, as indexOf would find it at the start and give 1.
        return sub.isEmpty() ? TSVariant(0) : wholeValue(textArg(a[1]).indexOf(sub) + 1);
    });
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    add("function Length(const S: string): Integer",
        [](TScriptContext&, TScriptArgs a) { return wholeValue(textArg(a[0]).size()); });
    add("function Trim(const S: string): string",
        [](TScriptContext&, TScriptArgs a) { return TSVariant(textArg(a[0]).trimmed()); });
    add("function UpperCase(const S: string): string",
        [](TScriptContext&, TScriptArgs a) { return TSVariant(textArg(a[0]).toUpper()); });
    add("function LowerCase(const S: string): string",
        [](TScriptContext&, TScriptArgs a) { return TSVariant(textArg(a[0]).toLower()); });
    // A fraction is rounded by ScriptWholeArg and not refused: IntToStr(2.5) is "3".
    add("function IntToStr(Value: Int64): string",
        [](TScriptContext&, TScriptArgs a) { return TSVariant(QString::number(ScriptWholeArg(a[0]))); });
    add("function FloatToStr(Value: Extended): string", [](TScriptContext&, TScriptArgs a) {
        return TSVariant(platform::FloatToText(ScriptNumberArg(a[0])));
    });
    add("function StrToInt(const S: string): Integer", [](TScriptContext&, TScriptArgs a) {
        const QString s = textArg(a[0]);
        qint64 v = 0;
        // Unlike IntToStr's argument reader, a text with a fraction is not rounded. The message
        // quotes at most 100 characters of it.
        if (!platform::TryTextToInt64(s, v))
            throw EScriptError(QStringLiteral("'%1' 不是有效的整数").arg(s.left(100)));
        return wholeValue(v);
    });
    add("function FormatFloat(const Format: string; Value: Extended): string",
        [](TScriptContext&, TScriptArgs a) {
            return TSVariant(formatFloat(textArg(a[0]), ScriptNumberArg(a[1])));
        });
    add("function FormatDateTime(const Format: string; DateTime: TDateTime): string",
        [](TScriptContext&, TScriptArgs a) {
            return TSVariant(formatDateTime(textArg(a[0]), dateTimeArg(a[1])));
        });
    // Takes the local calendar date but labels it UTC, so no zone offset can move it to a
    // neighbouring day. Having no parameters, it can be written without brackets; see parseName.
    add("function Date: TDateTime", [](TScriptContext&, TScriptArgs) {
        return TSVariant::FromDateTime(
            std::trunc(DateTimeToDays(QDateTime(QDate::currentDate(), QTime(0, 0), Qt::UTC))));
    });
    add("function Round(Value: Extended): Int64",
        [](TScriptContext&, TScriptArgs a) { return truncValue(RoundAtPower(0, ScriptNumberArg(a[0]))); });
    // Cuts toward zero, so -2.7 gives -2, where Round gives -3.
    add("function Trunc(Value: Extended): Int64",
        [](TScriptContext&, TScriptArgs a) { return truncValue(ScriptNumberArg(a[0])); });
    add("function Abs(Value: Variant): Variant", [](TScriptContext&, TScriptArgs a) {
        // Null must leave first: compare orders it below numbers, so it would otherwise be taken
        // for a negative value.
        if (a[0].IsNull())
            return a[0];
        const TSVariant zero(0);
        return ApplyBinary(TScriptOperator::Lt, a[0], zero).ToBoolean()
            ? ApplyUnary(TScriptOperator::Neg, a[0])
            : ApplyBinary(TScriptOperator::Add, a[0], zero);
    });
}
