// Validation and normalisation of item and column values by their template rules: the message the
// data pane shows beside a value, and the value as it is stored, for every data type.
#include "uCommaText.h"
#include "uDmlData.h"
#include "uFloatRound.h"
#include "uNumberText.h"
#include "uSCalcExpr.h"

#include <cmath>
#include <limits>

namespace {

// The texts with %1 and %2 are filled in through arg(). kAboveMax and kBelowMin have no marker, so
// the limit is appended to them and they must keep ending where a number can follow.
const char16_t kTooLong[] = u"字符数量超出%1个";
const char16_t kNotInList[] = u"必须从列项中选取值";
const char16_t kPartFixed[] = u"每项长度应为%1位, 多项之间用\"%2\"分隔";
const char16_t kPartTooLong[] = u"每项长度不应超出%1位, 多项之间用\"%2\"分隔";
const char16_t kNotNumber[] = u"应输入数字";
const char16_t kNotYear[] = u"应输入四位数字年份";
const char16_t kNotDate[] = u"应输入日期格式";
const char16_t kNotDateTime[] = u"应输入日期时间格式";
const char16_t kAboveMax[] = u"输入值已超过规定的最大值：";
const char16_t kBelowMin[] = u"输入值已低于规定的最小值：";
const char16_t kOutOfRange[] = u"输入值不在规定的范围%1~%2内";

QString Msg(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// A calculation expression of the row; without a name callback only arithmetic evaluates.
bool EvaluateRowExpr(const QString& text, double& value)
{
    // The caller's value is written only on success. A result of infinity or NaN counts as a
    // failure, like an expression the evaluator marks invalid.
    TCalcExprParam param;
    param.Expr = text;
    const double result = EvaluateExpression(param);
    if (param.Invalid || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

// An integer text, or an expression rounded half to even; false beyond 32 bits.
bool ReadInteger(const QString& text, int& value)
{
    // Plain integers are taken directly and never reach the evaluator. Anything else, such as
    // "3+4" or "2.5", is tried as an expression.
    bool ok = false;
    const int direct = text.toInt(&ok);
    if (ok) {
        value = direct;
        return true;
    }
    double result = 0;
    if (!EvaluateRowExpr(text, result))
        return false;
    // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4. The range test has to come
    // before the cast, because converting a double outside the int range is undefined;
    // "3000000000" fails toInt, evaluates as an expression and is turned away here.
    const double rounded = std::nearbyint(result);
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        return false;
    value = int(rounded);
    return true;
}

// A decimal number ("." only), or an expression; finite values only.
bool ReadNumber(const QString& text, double& value)
{
    // Parsing goes into a local, so a text that parses to a non-finite number, or only in part,
    // does not disturb the caller's value before the expression is tried.
    double result = 0;
    if (platform::TryTextToFloat(text, result) && std::isfinite(result)) {
        value = result;
        return true;
    }
    return EvaluateRowExpr(text, value);
}

// The whole entry must match, ignoring case. An empty list matches nothing.
bool IsEntry(const QStringList& list, const QString& value)
{
    return std::any_of(list.begin(), list.end(),
        [&](const QString& entry) { return entry.compare(value, Qt::CaseInsensitive) == 0; });
}

// The number of decimals that the general number format writes for `x`.
int DecimalsOf(double x)
{
    // Counts digits after the point and corrects for the exponent: "1.25" gives 2, "1.5E-7" gives
    // 1 + 7 = 8, and "1.5E20" gives 1 - 20, which is raised to 0.
    const QString text = platform::FloatToText(x);
    const qsizetype e = text.indexOf(u'E');
    const QStringView mantissa = QStringView(text).left(e < 0 ? text.size() : e);
    const qsizetype dot = mantissa.indexOf(u'.');
    const int fraction = dot < 0 ? 0 : int(mantissa.size() - dot - 1);
    const int exponent = e < 0 ? 0 : text.mid(e + 1).toInt();
    return std::max(0, fraction - exponent);
}

// Integer division rounded towards positive infinity, for b above zero. C++ division truncates
// towards zero, so only a positive a with a remainder needs the extra one: 7 / 5 gives 2, while -7
// / 5 is already -1.
qint64 CeilDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// An item (column empty) or a table column with the finder its rules read other fields by.
struct TRule {
    // A TRule is built for a single call and only borrows the data object and the row, so both
    // must outlive it. The methods below choose the item or the column overload by Column; Field
    // is left empty for items.
    TDmlData& D;
    const TSFRowItem* Row;
    QString Field;
    bool Column;
    TCodeValueFinder Finder;

    // For these four lookups the out value is meaningful only when the result is true, so callers
    // test the result before using it.
    bool Len(int& n) const { return Column ? D.FindDataLen(Row, Field, n) : D.FindDataLen(Row, n); }
    bool Min(double& v) const { return Column ? D.FindMinVaue(Row, Field, v) : D.FindMinVaue(Row, v); }
    bool Max(double& v) const { return Column ? D.FindMaxVaue(Row, Field, v) : D.FindMaxVaue(Row, v); }
    bool Unit(double& v) const { return Column ? D.FindMinUnit(Row, Field, v) : D.FindMinUnit(Row, v); }
    bool Required() const { return Column ? D.IsNotNull(Row, Field, Finder) : D.IsNotNull(Row, Finder); }
    bool ValueList(bool& multi) const
    {
        return Column ? D.SupportValueList(Row, Field, multi) : D.SupportValueList(Row, multi);
    }
    bool OtherValue() const { return Column ? D.SupportOtherValue(Row, Field) : D.SupportOtherValue(Row); }
    QStringList Entries() const
    {
        // The attribute that names the enumeration's owner differs between items and columns. When
        // no list is found the result is empty, and then IsEntry rejects whatever it is asked
        // about.
        const pugi::xml_node node = Column ? D.FindFieldNode(Row, Field) : D.FindRowNode(Row);
        const QStringList* list
            = D.FindEnumValues(D.FindEnumName(node, Column ? "数据列名称" : "子目名称", Finder));
        return list ? *list : QStringList();
    }
    QString Hint(const QString& value) const
    {
        // The checks ask for this last, once the value has passed the others, and return its text
        // through the same string as an error message. The item form does not use Finder.
        return Column ? D.FindRelateCodeHint(Row, Field, value, Finder) : D.FindRelateCodeHint(Row, value);
    }

    QString LimitErr(double value) const
    {
        // Both limits are read before any comparison, because a rule with both gets the range
        // message. With limits 1 and 10, a value of 12 reports 1~10 rather than just the maximum.
        // A value equal to a limit passes.
        double min = 0, max = 0;
        const bool hasMin = Min(min);
        const bool hasMax = Max(max);
        if (hasMin && hasMax)
            return TDmlData::FindCompareMinMaxErrMsg(value, min, max);
        if (hasMax)
            return TDmlData::FindCompareMaxErrMsg(value, max);
        if (hasMin)
            return TDmlData::FindCompareMinErrMsg(value, min);
        return {};
    }
};

// Checks the length of each delimited part of an item's text and reports the first one that breaks
// the rule. Without a positive part length and a delimiter there is nothing to check and the
// result is empty.
QString PartsErr(TDmlData& d, const TSFRowItem* row, const QString& value)
{
    int lineLen = 0;
    QString delimiter;
    if (!d.FindLineLen(row, lineLen) || lineLen <= 0 || !d.FindInputDelimiter(row, delimiter)
        || delimiter.isEmpty())
        return {};
    // With a length of 3 and the parts "abc" and "de", a fixed length rejects "de", while a
    // maximum length accepts both.
    const bool fixed = d.IsFixedLineLen(row);
    // Only the first character of the delimiter text separates parts, and the message shows that
    // same character.
    for (const QString& part : DelimitedItems(value, delimiter.at(0), false)) {
        if (fixed ? part.size() != lineLen : part.size() > lineLen)
            return Msg(fixed ? kPartFixed : kPartTooLong).arg(lineLen).arg(delimiter.at(0));
    }
    return {};
}

// The checks run in order: total length, value list, part lengths, hint. The first non-empty
// message is returned, so the order decides what the user sees when several rules are broken.
QString StrErr(const TRule& r, const QString& value)
{
    int len = 0;
    // The size is in UTF-16 units, so a character outside the basic plane counts as two.
    if (r.Len(len) && len > 0 && value.size() > len && (r.Column || !value.isEmpty()))
        return Msg(kTooLong).arg(len);
    bool multi = false;
    // The list binds only when other values are not allowed. With entries A and B, "a,b" passes if
    // several values may be chosen, since each part is looked up alone; otherwise the whole text
    // is looked up as one entry and fails.
    if (r.ValueList(multi) && !r.OtherValue()) {
        const QStringList entries = r.Entries();
        const QStringList parts = multi ? CommaItems(value) : QStringList {value};
        if (!std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return IsEntry(entries, p); }))
            return Msg(kNotInList);
    }
    // Column texts stop here: part lengths and hints apply to non-empty item texts only.
    if (r.Column || value.isEmpty())
        return {};
    const QString parts = PartsErr(r.D, r.Row, value);
    return parts.isEmpty() ? r.Hint(value) : parts;
}

QString IntErr(const TRule& r, const QString& value)
{
    int number = 0;
    if (!ReadInteger(value, number))
        return Msg(kNotNumber);
    const QString limit = r.LimitErr(number);
    // The hint is looked up by the parsed number rather than the typed text, so "007" and "3+4"
    // both ask for "7".
    return limit.isEmpty() ? r.Hint(QString::number(number)) : limit;
}

QString FloatErr(const TRule& r, const QString& value)
{
    double number = 0;
    if (!ReadNumber(value, number))
        return Msg(kNotNumber);
    const QString limit = r.LimitErr(number);
    // Unlike IntErr, the hint lookup gets the text as typed, not a rewritten number.
    return limit.isEmpty() ? r.Hint(value) : limit;
}

QString DateErr(const TRule& r, const QString& value, bool withTime)
{
    // Minimum, maximum and length rules play no part for dates; only the format is checked before
    // the hint is looked up.
    if (withTime ? !IsIsoDateTime(value) : !IsIsoDate(value))
        return Msg(withTime ? kNotDateTime : kNotDate);
    return r.Hint(value);
}

void IntNorm(const TRule& r, QString& value)
{
    // The Chinese full stop, easily typed in place of a decimal point, is turned into "." before
    // parsing, so "3。6" is read as 3.6 and stored as "4".
    value = value.trimmed().replace(u'。', u'.');
    int number = 0;
    if (!value.isEmpty() && ReadInteger(value, number)) {
        // The int argument selects the numeric HandleAsInt overloads, not the text ones that
        // called this function. The adjusted number is then written back as text, which replaces
        // an expression by its result.
        r.Column ? r.D.HandleAsInt(r.Row, r.Field, number, r.Finder) : r.D.HandleAsInt(r.Row, number);
        value = QString::number(number);
        return;
    }
    // Empty or unreadable text does not survive: a required value becomes "0" and an optional one
    // is cleared.
    value = r.Required() ? QStringLiteral("0") : QString();
}

void FloatNorm(const TRule& r, QString& value)
{
    value = value.trimmed().replace(u'。', u'.');
    double number = 0;
    const bool read = !value.isEmpty() && ReadNumber(value, number);
    // An optional value that is empty or unreadable is cleared. A required one carries on as zero
    // through the same rounding as a number that was read.
    if (!read && !r.Required()) {
        value.clear();
        return;
    }
    if (!read)
        number = 0;
    // The double overloads round by the rules through RoundByRules. The text is then rebuilt from
    // the number, so "1+0.5" is stored as its result.
    r.Column ? r.D.HandleAsFloat(r.Row, r.Field, number, r.Finder) : r.D.HandleAsFloat(r.Row, number);
    value = platform::FloatToText(number);
}

// Rounding at the data length must come before the step up to the unit. With a length of 1 and a
// unit of 0.5, 1.04 first becomes 1.0 and stays there; in the other order it would be lifted to
// 1.5.
void RoundByRules(const TRule& r, double& value)
{
    int len = 0;
    // For floating values the data length is used as a rounding position, negated into a power,
    // and not as a count of characters. Zero or less means no rounding.
    if (r.Len(len) && len > 0)
        value = RoundAtPower(-len, value);
    double unit = 0;
    if (r.Unit(unit) && unit > 0)
        RoundUpToUnit(value, unit);
}

void YearNorm(QString& value)
{
    // Only text that parses as a date and time is reduced to its year; other text is left as it is
    // for FindAsYearErrMsg to judge.
    QDateTime dateTime;
    if (TryParseIsoDateTime(value, dateTime))
        value = QString::number(dateTime.date().year());
}

void DateNorm(const TRule& r, QString& value, bool withTime)
{
    value = value.trimmed();
    // Text already in the wanted form is kept apart from the trimming. Empty text also stays
    // empty, even for a required value.
    if (value.isEmpty() || (withTime ? IsIsoDateTime(value) : IsIsoDate(value)))
        return;
    QDateTime dateTime;
    // A date field given a date and time keeps the date part. Other unreadable text is cleared
    // only when the value is optional; a required one keeps it, so DateErr can still report it,
    // whereas the number functions put zero there.
    if (!withTime && TryParseIsoDateTime(value, dateTime))
        value = FormatIsoDate(dateTime.date());
    else if (!r.Required())
        value.clear();
}

} // namespace

// Raises AValue to the next multiple of AUnit, towards positive infinity. For 1.21 and 0.05 the
// scaled numbers are 121 and 5, CeilDiv gives 25, and 125 scales back to 1.25. For -1.21 the
// quotient is -24 and the result -1.2.
void RoundUpToUnit(double& AValue, double AUnit)
{
    // Written as a negated comparison so that a NaN unit is refused along with zero and negative
    // ones.
    if (!(AUnit > 0) || !std::isfinite(AValue) || !std::isfinite(AUnit))
        return;
    // Both as whole numbers of the finer decimal place, when they fit.
    const int decimals = std::max(DecimalsOf(AValue), DecimalsOf(AUnit));
    const long double scale = std::pow(10.0L, decimals);
    // Rounding after scaling removes binary noise: 0.3 and 0.1 become exactly 3 and 1. Dividing
    // the raw doubles could land just above a whole number and add a unit too many.
    const long double value = std::round(static_cast<long double>(AValue) * scale);
    const long double unit = std::round(static_cast<long double>(AUnit) * scale);
    // The value must stay below the 64-bit limit of about 9.22e18 for the cast, and a unit below 1
    // would make CeilDiv divide by zero.
    if (decimals <= 18 && unit >= 1 && std::fabs(value) < 9e18L) {
        const qint64 multiple = CeilDiv(qint64(value), qint64(unit)) * qint64(unit);
        // A value that is already a multiple is not rewritten, so it keeps its exact bits.
        if (static_cast<long double>(multiple) != value)
            AValue = double(static_cast<long double>(multiple) / scale);
        return;
    }
    // Numbers that do not fit the integer path use the floating quotient, with its usual rounding
    // error.
    const long double quotient = static_cast<long double>(AValue) / AUnit;
    if (quotient != std::ceil(quotient))
        AValue = double(std::ceil(quotient) * AUnit);
}

// ---- validation

QString TDmlData::FindAsStrErrMsg(const TSFRowItem* APropRow, const QString& AValue)
{
    // The item forms read related fields through OwnFinder(), while the column forms depend on the
    // finder their caller passes. The same split holds for the other data types below.
    return StrErr({*this, APropRow, {}, false, OwnFinder()}, AValue);
}

QString TDmlData::FindAsStrErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName,
    const QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder)
{
    return StrErr({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue);
}

QString TDmlData::FindAsIntErrMsg(const TSFRowItem* APropRow, const QString& AValue)
{
    TCodeDataType type;
    // FindDataType must succeed before type is read, as it has no initial value. A year that
    // passes its own check still goes through the integer limits and hint.
    if (FindDataType(APropRow, type) && type == cdtYear) {
        const QString year = FindAsYearErrMsg(AValue);
        if (!year.isEmpty())
            return year;
    }
    return IntErr({*this, APropRow, {}, false, OwnFinder()}, AValue);
}

QString TDmlData::FindAsIntErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName,
    const QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder)
{
    return IntErr({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue);
}

QString TDmlData::FindAsYearErrMsg(const QString& AValue)
{
    bool ok = false;
    const int year = AValue.toInt(&ok);
    // The length test rejects texts such as "02021", which toInt would read as 2021. The years
    // 1500 and 2999 are both accepted.
    return AValue.size() == 4 && ok && year >= 1500 && year <= 2999 ? QString() : Msg(kNotYear);
}

QString TDmlData::FindAsYearErrMsg(const TSFRowItem*, const QString& AValue)
{
    // The row, and in the next overload the field and finder, have no influence: template limits
    // and hints are not consulted here.
    return FindAsYearErrMsg(AValue);
}

QString TDmlData::FindAsYearErrMsg(
    const TSFRowItem*, const QString&, const QString& AValue, const TCodeValueFinder&)
{
    return FindAsYearErrMsg(AValue);
}

QString TDmlData::FindAsFloatErrMsg(const TSFRowItem* APropRow, const QString& AValue)
{
    return FloatErr({*this, APropRow, {}, false, OwnFinder()}, AValue);
}

QString TDmlData::FindAsFloatErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName,
    const QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder)
{
    return FloatErr({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue);
}

QString TDmlData::FindAsDateErrMsg(const TSFRowItem* APropRow, const QString& AValue)
{
    return DateErr({*this, APropRow, {}, false, OwnFinder()}, AValue, false);
}

QString TDmlData::FindAsDateErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName,
    const QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder)
{
    return DateErr({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue, false);
}

QString TDmlData::FindAsDateTimeErrMsg(const TSFRowItem* APropRow, const QString& AValue)
{
    return DateErr({*this, APropRow, {}, false, OwnFinder()}, AValue, true);
}

QString TDmlData::FindAsDateTimeErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName,
    const QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder)
{
    return DateErr({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue, true);
}

QString TDmlData::FindCompareMaxErrMsg(double AValue, double AMax)
{
    // The comparison is strict, so a value equal to the maximum passes; the minimum below works
    // the same way.
    return AValue > AMax ? Msg(kAboveMax) + platform::FloatToText(AMax) : QString();
}

QString TDmlData::FindCompareMinErrMsg(double AValue, double AMin)
{
    return AValue < AMin ? Msg(kBelowMin) + platform::FloatToText(AMin) : QString();
}

QString TDmlData::FindCompareMinMaxErrMsg(double AValue, double AMin, double AMax)
{
    if (AValue < AMin || AValue > AMax)
        return Msg(kOutOfRange).arg(platform::FloatToText(AMin), platform::FloatToText(AMax));
    return {};
}

bool TDmlData::IsRowError(const TSFRowItem* ARow)
{
    if (IsTableRow(ARow))
        return !GetRowError(ARow).isEmpty();
    // Rows that are neither table nor item rows are never in error.
    if (!IsItemRow(ARow))
        return false;
    TSFRowField* source = FieldOf(ARow, "SrcValue");
    const QString value = source ? const_cast<TSFRowItem*>(ARow)->GetPropAsString(source) : QString();
    // An empty item is in error only when a value is required, and GetRowError is not asked. A row
    // without the SrcValue field counts as empty.
    return value.isEmpty() ? IsNotNull(ARow) : !GetRowError(ARow).isEmpty();
}

// ---- normalisation

void TDmlData::HandleAsStr(const TSFRowItem* APropRow, QString& AValue)
{
    // Normalising text only cuts it to the data length; a missing or non-positive length leaves it
    // whole. Value lists and part lengths are left to validation.
    int len = 0;
    if (FindDataLen(APropRow, len) && len > 0)
        AValue.truncate(len);
}

void TDmlData::HandleAsStr(
    const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue, const TCodeValueFinder&)
{
    int len = 0;
    if (FindDataLen(ATableRow, AFieldName, len) && len > 0)
        AValue.truncate(len);
}

void TDmlData::HandleAsInt(const TSFRowItem* APropRow, QString& AValue)
{
    IntNorm({*this, APropRow, {}, false, OwnFinder()}, AValue);
}

void TDmlData::HandleAsInt(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
    const TCodeValueFinder& ARelateCodeValueFinder)
{
    IntNorm({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue);
}

// IntNorm calls these two numeric forms before it writes the number back. They leave it unchanged,
// so length rounding and the unit step apply to floating values only.
void TDmlData::HandleAsInt(const TSFRowItem*, int&) { }

void TDmlData::HandleAsInt(const TSFRowItem*, const QString&, int&, const TCodeValueFinder&) { }

void TDmlData::HandleAsFloat(const TSFRowItem* APropRow, QString& AValue)
{
    // FloatNorm calls back into the double overload below, so the text form and the numeric form
    // share the same rounding rules.
    FloatNorm({*this, APropRow, {}, false, OwnFinder()}, AValue);
}

void TDmlData::HandleAsFloat(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
    const TCodeValueFinder& ARelateCodeValueFinder)
{
    FloatNorm({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue);
}

void TDmlData::HandleAsFloat(const TSFRowItem* APropRow, double& AValue)
{
    // An empty finder is enough because RoundByRules uses only Len and Unit, which do not read it.
    // A step that called Required or Entries would need OwnFinder() here.
    RoundByRules({*this, APropRow, {}, false, {}}, AValue);
}

void TDmlData::HandleAsFloat(const TSFRowItem* ATableRow, const QString& AFieldName, double& AValue,
    const TCodeValueFinder& ARelateCodeValueFinder)
{
    RoundByRules({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue);
}

void TDmlData::HandleAsYear(const TSFRowItem*, QString& AValue)
{
    // Whether the value is required is not considered for years, so unlike the other types nothing
    // is cleared or filled in.
    YearNorm(AValue);
}

void TDmlData::HandleAsYear(const TSFRowItem*, const QString&, QString& AValue, const TCodeValueFinder&)
{
    YearNorm(AValue);
}

void TDmlData::HandleAsDate(const TSFRowItem* APropRow, QString& AValue)
{
    DateNorm({*this, APropRow, {}, false, OwnFinder()}, AValue, false);
}

void TDmlData::HandleAsDate(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
    const TCodeValueFinder& ARelateCodeValueFinder)
{
    DateNorm({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue, false);
}

void TDmlData::HandleAsDateTime(const TSFRowItem* APropRow, QString& AValue)
{
    // With the time flag set, DateNorm converts nothing: it keeps valid text, and clears invalid
    // text if the value is optional.
    DateNorm({*this, APropRow, {}, false, OwnFinder()}, AValue, true);
}

void TDmlData::HandleAsDateTime(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
    const TCodeValueFinder& ARelateCodeValueFinder)
{
    DateNorm({*this, ATableRow, AFieldName, true, ARelateCodeValueFinder}, AValue, true);
}
