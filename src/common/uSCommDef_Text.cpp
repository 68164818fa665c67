// Text routines, property values and the amount in Chinese capital numerals; see uSCommDef_Text.h.
#include "uSCommDef_Text.h"

#include "uAnsiCodec.h"
#include "uVtParser.h"

#include <QMetaType>

#include <array>
#include <cmath>

namespace {

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

[[noreturn]] void throwInvalidPropertyType(const QMetaProperty& prop)
{
    throw EPropertyConvertError(
        QStringLiteral("Invalid property type: %1").arg(QString::fromLatin1(prop.typeName())));
}

// Numeral tables of the amount in words.
constexpr std::array<char16_t, 10> kDigits
    = {u'零', u'壹', u'贰', u'叁', u'肆', u'伍', u'陆', u'柒', u'捌', u'玖'};
constexpr std::array<char16_t, 15> kPlaces = {
    u'元', u'拾', u'佰', u'仟', u'万', u'拾', u'佰', u'仟', u'亿', u'拾', u'佰', u'仟', u'万', u'拾', u'佰'};
constexpr int kMaxIntegerDigits = int(kPlaces.size());

// What stands for a run of `zeros` zero digits whose next non-zero digit is at position
// `next` (-1 when the run reaches the units): the group units the run passes over and the
// "零" (or "元" at the end of the integer part) that the writing rules ask for.
QString zeroRunText(int zeros, int next)
{
    const int before = zeros + next + 1; // position of the digit in front of the run
    const int group = before / 4;
    const int placeInGroup = before % 4;
    const int nextGroup = next >= 0 ? next / 4 : 0;
    const int nextPlace = next >= 0 ? next % 4 : 0;
    int crossed = group - nextGroup;

    QString zeroMark;
    if (next < 0)
        zeroMark = QStringLiteral("元");
    else if (!(nextPlace == 3 && (crossed == 1 || (group == 3 && crossed == 2))))
        zeroMark = QStringLiteral("零");
    const QString extraMark = group == 3 && crossed > 1 ? QStringLiteral("亿") : QString();
    if (placeInGroup == 0) // that digit stood in its group's unit place and named the group
        crossed = 0;
    if (crossed == 0)
        return extraMark + zeroMark;
    return QChar(kPlaces[size_t(4 * group)]) + extraMark + zeroMark;
}

QString integerPartText(quint64 yuan)
{
    std::array<int, kMaxIntegerDigits> digits {};
    int top = -1;
    for (int p = 0; yuan > 0 && p < kMaxIntegerDigits; ++p, yuan /= 10) {
        digits[size_t(p)] = int(yuan % 10);
        if (digits[size_t(p)] != 0)
            top = p;
    }
    QString out;
    int zeros = 0;
    for (int p = top; p >= 0; --p) {
        const int d = digits[size_t(p)];
        if (d == 0) {
            ++zeros;
            continue;
        }
        if (zeros > 0)
            out += zeroRunText(zeros, p);
        zeros = 0;
        out += QChar(kDigits[size_t(d)]);
        out += QChar(kPlaces[size_t(p)]);
    }
    if (zeros > 0)
        out += zeroRunText(zeros, -1);
    return out;
}

} // namespace

QString GetDelimitedItem(QStringView S, QChar Delim, uint8_t Index)
{
    if (S.isEmpty() || Index == 0)
        return QString();
    qsizetype start = 0;
    for (int item = 1; item < Index; ++item) {
        const qsizetype next = S.indexOf(Delim, start);
        if (next < 0)
            return QString();
        start = next + 1;
    }
    const qsizetype end = S.indexOf(Delim, start);
    return S.mid(start, end < 0 ? -1 : end - start).toString();
}

qsizetype LastPos(QStringView SubStr, QStringView S)
{
    if (SubStr.isEmpty() || SubStr.size() > S.size())
        return 0;
    return S.lastIndexOf(SubStr, S.size() - SubStr.size()) + 1;
}

QString NextSortFieldName(QStringView Text, qsizetype& Pos)
{
    const qsizetype start = std::max<qsizetype>(Pos, 1) - 1;
    if (start >= Text.size()) {
        Pos = Text.size() + 1;
        return QString();
    }
    qsizetype end = Text.indexOf(u';', start);
    if (end < 0)
        end = Text.size();
    Pos = end + 2 > Text.size() + 1 ? Text.size() + 1 : end + 2;
    qsizetype first = start;
    qsizetype last = end;
    while (first < last && isBlankOrControl(Text[first]))
        ++first;
    while (last > first && isBlankOrControl(Text[last - 1]))
        --last;
    return Text.mid(first, last - first).toString();
}

bool IsValidDefName(QStringView Name)
{
    if (Name.isEmpty() || Name.size() > 32)
        return false;
    if (!IsAsciiLetter(Name[0]) && Name[0] != u'_')
        return false;
    return std::all_of(Name.begin() + 1, Name.end(),
        [](QChar c) { return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_'; });
}

bool IsValidCaption(QStringView Caption)
{
    // The code page (GB18030) has a code for every scalar value, so only a lone surrogate fails
    // the round trip; a character takes at most four bytes, an ASCII one a single byte. A caption
    // whose longest encoding fits therefore needs no conversion.
    qsizetype most = 0;
    for (qsizetype i = 0; i < Caption.size() && most <= 64; ++i) {
        const char16_t unit = Caption[i].unicode();
        if (unit < 0x80) {
            most += 1;
        } else if (!QChar::isSurrogate(unit)) {
            most += 4;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < Caption.size()
            && QChar::isLowSurrogate(Caption[i + 1].unicode())) {
            most += 4;
            ++i;
        } else {
            most = 65; // a lone surrogate: the conversion decides
        }
    }
    if (most <= 64)
        return true;
    const QByteArray bytes = platform::AnsiCodec::encode(Caption);
    return bytes.size() <= 64 && platform::AnsiCodec::decode(bytes) == Caption;
}

QVariant PropValueToVariant(const QObject* Instance, const QMetaProperty& PropInfo)
{
    if (!Instance || !PropInfo.isReadable())
        throwInvalidPropertyType(PropInfo);
    const QVariant value = PropInfo.read(Instance);
    if (PropInfo.isEnumType())
        return QVariant(value.toInt());
    const QMetaType type = PropInfo.metaType();
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Char16:
    case QMetaType::QChar:
        return QVariant(value.toInt());
    case QMetaType::UInt:
    case QMetaType::Char32:
        return QVariant(qint32(value.toUInt()));
    case QMetaType::Float:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return value;
    case QMetaType::QByteArray:
        return QVariant(platform::AnsiCodec::decode(value.toByteArray()));
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong:
        return QVariant(qint64(value.toULongLong()));
    case QMetaType::QVariant:
        return value;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QVariant(value.toList());
    default:
        break;
    }
    if (type.flags().testFlag(QMetaType::PointerToQObject))
        return QVariant::fromValue(value.value<QObject*>());
    throwInvalidPropertyType(PropInfo);
}

std::optional<TCurrencyValue> CurrencyFromDouble(double Amount)
{
    if (!std::isfinite(Amount))
        return std::nullopt;
    const long double scaled = roundl(static_cast<long double>(Amount) * 10000.0L);
    constexpr long double kLimit = 9223372036854775808.0L; // 2^63
    if (scaled >= kLimit || scaled < -kLimit)
        return std::nullopt;
    return TCurrencyValue {static_cast<qint64>(scaled)};
}

QString CurrencyToChineseCapital(TCurrencyValue Amount)
{
    const bool negative = Amount.TenThousandths < 0;
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    const quint64 magnitude
        = negative ? quint64(0) - quint64(Amount.TenThousandths) : quint64(Amount.TenThousandths);
    const quint64 fen = (magnitude + 50) / 100;
    if (fen == 0)
        return QStringLiteral("零元");
    const int jiao = int(fen / 10 % 10);
    const int fenDigit = int(fen % 10);
    QString out = integerPartText(fen / 100);
    if (jiao > 0) {
        out += QChar(kDigits[size_t(jiao)]) + QStringLiteral("角");
        if (fenDigit > 0)
            out += QChar(kDigits[size_t(fenDigit)]) + QStringLiteral("分");
    } else if (fenDigit > 0) {
        if (!out.isEmpty())
            out += QStringLiteral("零");
        out += QChar(kDigits[size_t(fenDigit)]) + QStringLiteral("分");
    } else {
        out += QStringLiteral("整");
    }
    return negative ? u'(' + out + u')' : out;
}

std::optional<QString> CurrencyToChineseCapital(double Amount)
{
    const std::optional<TCurrencyValue> value = CurrencyFromDouble(Amount);
    if (!value)
        return std::nullopt;
    return CurrencyToChineseCapital(*value);
}
