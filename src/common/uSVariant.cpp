// Conversions and the comparison rule of the data model's variant value.
#include "uSVariant.h"

#include "uNumberText.h"
#include "uSCollation.h"

#include <cmath>
#include <limits>

namespace {

// The name is looked up by the kind's numeric value and is used only in the text of conversion
// errors.
QString KindName(TVarKind kind)
{
    // The order must match TVarKind entry for entry, because the enum value is the index. A kind
    // added to the enum needs its name at the same position here.
    static const char* const names[]
        = {"Empty", "Null", "Byte", "SmallInt", "Integer", "Int64", "Double", "Boolean", "String", "Date"};
    return QString::fromLatin1(names[int(kind)]);
}

[[noreturn]] void ConversionError(TVarKind from, const char* to)
{
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(KindName(from), QString::fromLatin1(to)));
}

// Boolean belongs here because it keeps its -1 or 0 in FInt like the integers, so ToInt64 reads it
// without conversion.
bool IsIntegerKind(TVarKind kind)
{
    return kind == TVarKind::Byte || kind == TVarKind::SmallInt || kind == TVarKind::Integer
        || kind == TVarKind::Int64 || kind == TVarKind::Boolean;
}

// Numbers as long double: exact for every 64-bit integer and every double.
long double NumericValue(const TSVariant& v)
{
    return IsIntegerKind(v.Kind()) ? static_cast<long double>(v.ToInt64())
                                   : static_cast<long double>(v.ToDouble());
}

// Groups the kinds for ordering: values of different rank never compare by content. Any kind not
// named here counts as a number.
int Rank(TVarKind kind)
{
    switch (kind) {
    case TVarKind::Empty:
        return 0;
    case TVarKind::Null:
        return 1;
    case TVarKind::String:
        return 3;
    default:
        return 2;
    }
}

} // namespace

TSVariant TSVariant::Null()
{
    TSVariant v;
    v.FKind = TVarKind::Null;
    return v;
}

TSVariant TSVariant::FromByte(uint8_t value)
{
    // The int constructor fills FInt; only the kind is then narrowed, so the value reads back
    // through the same path as any integer.
    TSVariant v {int(value)};
    v.FKind = TVarKind::Byte;
    return v;
}

TSVariant TSVariant::FromSmallInt(int16_t value)
{
    TSVariant v {int(value)};
    v.FKind = TVarKind::SmallInt;
    return v;
}

TSVariant TSVariant::FromDateTime(double days)
{
    TSVariant v(days);
    v.FKind = TVarKind::DateTime;
    return v;
}

bool TSVariant::IsNumeric() const
{
    return Rank(FKind) == 2;
}

bool TSVariant::IsOrdinal() const
{
    switch (FKind) {
    case TVarKind::Byte:
    case TVarKind::SmallInt:
    case TVarKind::Integer:
    case TVarKind::Int64:
    case TVarKind::Boolean:
        return true;
    default:
        return false;
    }
}

int64_t TSVariant::ToInt64() const
{
    switch (FKind) {
    case TVarKind::Empty:
        return 0;
    case TVarKind::Null:
        ConversionError(FKind, "Int64");
    case TVarKind::Double:
    case TVarKind::DateTime: {
        const long double t = truncl(FDouble);
        // The upper bound is exclusive because 2^63 itself does not fit. The condition is written
        // as a negation so that NaN, which fails both comparisons, is rejected too.
        if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L))
            ConversionError(FKind, "Int64");
        return static_cast<int64_t>(t);
    }
    case TVarKind::String: {
        const QString& s = FText;
        // Whole numbers are tried first, since going through double would round long ones:
        // 9007199254740993 would come back as 9007199254740992.
        qint64 i = 0;
        if (platform::TryTextToInt64(s, i))
            return i;
        double d = 0;
        // A text read as 2.9 gives 2 through the Double branch. If that number is out of range,
        // the error names Double as the source, not String.
        if (platform::TryTextToFloat(s, d))
            return TSVariant(d).ToInt64();
        ConversionError(FKind, "Int64");
    }
    default:
        return FInt;
    }
}

int32_t TSVariant::ToInteger() const
{
    const int64_t v = ToInt64();
    // The fraction is already gone here, so 2147483647.9 passes as 2147483647 while 2147483648
    // throws.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        ConversionError(FKind, "Integer");
    return static_cast<int32_t>(v);
}

double TSVariant::ToDouble() const
{
    switch (FKind) {
    case TVarKind::Empty:
        return 0;
    case TVarKind::Null:
        ConversionError(FKind, "Double");
    case TVarKind::Double:
    case TVarKind::DateTime:
        return FDouble;
    case TVarKind::String: {
        double d = 0;
        if (!platform::TryTextToFloat(FText, d))
            ConversionError(FKind, "Double");
        return d;
    }
    default:
        return static_cast<double>(FInt);
    }
}

bool TSVariant::ToBoolean() const
{
    if (FKind == TVarKind::String) {
        const QString& s = FText;
        if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (FKind == TVarKind::Null)
        ConversionError(FKind, "Boolean");
    return ToDouble() != 0;
}

QString TSVariant::ToString() const
{
    switch (FKind) {
    case TVarKind::Empty:
        return {};
    case TVarKind::Null:
        ConversionError(FKind, "String");
    case TVarKind::String:
        return FText;
    case TVarKind::Boolean:
        return FInt ? QStringLiteral("True") : QStringLiteral("False");
    case TVarKind::Double:
    case TVarKind::DateTime:
        return platform::FloatToText(FDouble);
    default:
        return QString::number(FInt);
    }
}

bool operator==(const TSVariant& a, const TSVariant& b)
{
    // Equality follows the ordering rule, so kinds may differ: Integer 1 equals Double 1.0, and
    // two Nulls are equal.
    return CompareVariants(a, b) == 0;
}

int CompareVariants(const TSVariant& a, const TSVariant& b)
{
    const int ra = Rank(a.Kind());
    const int rb = Rank(b.Kind());
    // Rank settles mixed pairs without converting anything: the text "1" sorts after the number 5.
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 3)
        return CompareCollated(a.ToString(), b.ToString());
    if (ra != 2)
        return 0;
    // Two integers are compared as int64_t, with no floating-point step that could merge
    // neighbouring large values.
    if (IsIntegerKind(a.Kind()) && IsIntegerKind(b.Kind())) {
        const int64_t x = a.ToInt64(), y = b.ToInt64();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const long double x = NumericValue(a), y = NumericValue(b);
    const bool nx = std::isnan(x), ny = std::isnan(y);
    // Plain comparisons with NaN are all false and would report it equal to every number. Treating
    // two NaNs as equal and one NaN as lower keeps the order usable for sorting.
    if (nx || ny)
        return nx == ny ? 0 : (nx ? -1 : 1);
    return x < y ? -1 : (x > y ? 1 : 0);
}
