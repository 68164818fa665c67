// Numbers inside codes, units and remarks: trailing numbers, percentages, the next serial
// code and the amount in front of a unit. See uListHelpers.h.
#include "uListHelpers.h"

#include "uException.h"
#include "uNumberText.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qsizetype kMaxSerialDigits = 9; // nine digits always fit a 32-bit integer
constexpr QChar kPercent = u'%';

bool isDigit(QChar c)
{
    // Only ASCII digits count, unlike QChar::isDigit, which accepts digits of other scripts.
    // SplitUnitAmount subtracts '0' from the accepted characters and relies on this.
    return c >= u'0' && c <= u'9';
}

// Reports an amount that does not fit 32 bits; SplitUnitAmount calls it before it writes to its
// arguments.
[[noreturn]] void throwNotAnInteger(const QString& text)
{
    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// The pieces of `text` between `separator`s: empty pieces stay, an empty last piece is dropped.
QList<QStringView> piecesOf(QStringView text, QChar separator)
{
    // The pieces are views into the text, not copies. The text must outlive them, and
    // splitAtSeparator uses their addresses to find positions.
    QList<QStringView> pieces = text.split(separator);
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

// Number of digits at the end of `text`, at most kMaxSerialDigits.
qsizetype trailingDigitCount(QStringView text)
{
    qsizetype n = 0;
    // In a longer run only the last nine digits count: "AB1234567890" gives 9, and the "1" stays
    // with the text in front.
    while (n < kMaxSerialDigits && n < text.size() && isDigit(text[text.size() - 1 - n]))
        ++n;
    return n;
}

// A code taken apart around its number; `digits` is empty when it holds none.
struct SerialParts {
    // When splitting succeeds, prefix, digits and suffix put together give the original text, so
    // replacing digits alone keeps everything around the number.
    QString prefix;
    QString digits;
    QString suffix;
};

// The number after a separator: the last piece (of more than one) that ends in digits.
bool splitAtSeparator(const QString& text, QChar separator, SerialParts& parts)
{
    const QList<QStringView> pieces = piecesOf(text, separator);
    // A separator at the very end does not count by itself: "5#" leaves the single piece "5" and
    // is refused here.
    if (pieces.size() < 2)
        return false;
    // The search goes from the last piece back to the first, including the text in front of the
    // first separator: "A12#B" yields "12".
    for (qsizetype k = pieces.size() - 1; k >= 0; --k) {
        const qsizetype n = trailingDigitCount(pieces[k]);
        if (n == 0)
            continue;
        // The piece points into the text, so the address difference is its offset. In "A#12#B" the
        // piece "12" starts at 2 and ends at 4, giving "A#", "12" and "#B".
        const qsizetype end = (pieces[k].data() - text.data()) + pieces[k].size();
        parts = {text.left(end - n), text.mid(end - n, n), text.mid(end)};
        return true;
    }
    return false;
}

SerialParts serialPartsOf(const QString& text)
{
    SerialParts parts;
    // '#' has priority over '号'. A failed attempt leaves parts untouched, so the second one starts
    // clean.
    if (splitAtSeparator(text, u'#', parts) || splitAtSeparator(text, u'号', parts))
        return parts;
    const qsizetype n = trailingDigitCount(text);
    return {text.left(text.size() - n), text.right(n), QString()};
}

// The number read backwards from just in front of the "%" at `percentPos`; empty when none.
QString numberBeforePercent(QStringView text, qsizetype percentPos)
{
    QString number;
    bool started = false;
    bool hasPoint = false;
    for (qsizetype i = percentPos - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u' ') {
            // Spaces between the number and the "%" are skipped, but once a character is taken a
            // space ends the number: "1 5 %" gives "5".
            if (started)
                break;
            continue;
        }
        if (c == u'.') {
            // A second point ends the number, so "1.2.3%" gives "2.3". Signs are not read either:
            // "-5%" gives "5".
            if (hasPoint)
                break;
            hasPoint = true;
        } else if (!isDigit(c)) {
            break;
        }
        started = true;
        number.prepend(c);
    }
    return number;
}

} // namespace

bool SplitTrailingDigits(QString& AText, QString& ADigits)
{
    bool moved = false;
    // Digits already held use up the limit of nine. Each one is put in front, which keeps their
    // order.
    while (!AText.isEmpty() && ADigits.size() < kMaxSerialDigits && isDigit(AText.back())) {
        ADigits.prepend(AText.back());
        AText.chop(1);
        moved = true;
    }
    return moved;
}

QString GetTrailingNumber(QStringView AText, bool AAllowDecimal)
{
    QString rest = AText.toString();
    QString fraction;
    if (!SplitTrailingDigits(rest, fraction))
        return QString();
    if (!AAllowDecimal || !rest.endsWith(u'.'))
        return fraction;
    rest.chop(1);
    QString integer;
    // Without integer digits the point is ignored: ".5" gives "5", while "12.5" gives "12.5". Each
    // side of the point has its own limit of nine digits.
    if (!SplitTrailingDigits(rest, integer))
        return fraction;
    const QString number = integer + u'.' + fraction;
    double value = 0;
    return platform::TryTextToFloat(number, value) ? number : fraction;
}

QList<double> ExtractPercentValues(QStringView AText, bool AOnlyStarred)
{
    QList<double> values;
    if (!AText.contains(kPercent))
        return values;
    QList<QStringView> pieces = piecesOf(AText, kPercent);
    // Text behind the last "%" is no percentage, so its piece goes: "A 5% B" keeps only "A 5".
    // When the text ends in "%", piecesOf has already dropped the empty piece.
    if (pieces.size() > 1 && !AText.endsWith(kPercent))
        pieces.removeLast();
    for (qsizetype k = pieces.size() - 1; k >= 0; --k) {
        // The number must touch the "%": "5 %" yields nothing here, whereas GetPercentRange skips
        // such spaces.
        const QString number = GetTrailingNumber(pieces[k], true);
        if (number.isEmpty())
            continue;
        if (AOnlyStarred) {
            QString compact = pieces[k].toString();
            // Spaces are removed for this test only, so "2 * 3%" also counts as starred.
            compact.remove(u' ');
            if (!compact.endsWith(u'*' + number))
                continue;
        }
        double value = 0;
        if (platform::TryTextToFloat(number, value))
            values.append(value);
    }
    // The pieces were read from last to first, so the values are turned round to text order.
    std::reverse(values.begin(), values.end());
    return values;
}

bool GetPercentRange(QStringView AText, double& ASmallest, double& ALargest)
{
    bool found = false;
    // The condition pos > 0 ends the loop both when no "%" is left (-1) and when the first one is
    // at 0, where no number can precede it.
    for (qsizetype pos = AText.indexOf(kPercent); pos > 0; pos = AText.indexOf(kPercent, pos + 1)) {
        double value = 0;
        if (!platform::TryTextToFloat(numberBeforePercent(AText, pos), value))
            continue;
        if (!found) {
            // The first value sets both limits, so the caller's earlier contents never take part
            // in the comparison.
            ASmallest = ALargest = value;
            found = true;
        } else {
            ASmallest = std::min(ASmallest, value);
            ALargest = std::max(ALargest, value);
        }
    }
    return found;
}

QString GetNextSerialText(const QString& AText, const TSerialExistsCheck& AExists, int AWidth, int AStart)
{
    const SerialParts parts = serialPartsOf(AText);
    qint64 number = AStart;
    if (!parts.digits.isEmpty()) {
        // Width 0 keeps the width found: "A009" becomes "A010". Padding never shortens, so "A99"
        // becomes "A100". A negative width means no padding.
        if (AWidth == 0)
            AWidth = int(parts.digits.size());
        // At most nine digits arrive here, so the conversion and the added 1 cannot overflow.
        // Without digits AStart is used as it is, not raised by 1.
        number = parts.digits.toLongLong() + 1;
    }
    auto textOf = [&](qint64 n) {
        return parts.prefix + QString::number(n).rightJustified(std::max(AWidth, 0), u'0') + parts.suffix;
    };
    QString result = textOf(number);
    // The loop ends only when AExists answers false, so a check that is always true would never
    // return.
    while (AExists && AExists(result))
        result = textOf(++number);
    return result;
}

bool SplitUnitAmount(QString& AUnit, int& AAmount, bool AAllowMultiplier)
{
    if (AUnit.size() < 2)
        return false;
    qsizetype run = 0;
    while (run < AUnit.size() && isDigit(AUnit[run]))
        ++run;
    qint64 amount = 0;
    QString unit = AUnit;
    bool split = false;
    // A text of digits alone is not split, since no unit would remain: "100" stays as it is,
    // AAmount becomes 0 and the result is false.
    if (run > 0 && run < AUnit.size()) {
        // Stopping once the amount passes the 32-bit limit keeps the 64-bit value from overflowing
        // on a very long run of digits.
        for (qsizetype i = 0; i < run && amount <= std::numeric_limits<int32_t>::max(); ++i)
            amount = amount * 10 + (AUnit[i].unicode() - u'0');
        if (amount > std::numeric_limits<int32_t>::max())
            throwNotAnInteger(AUnit.left(run));
        amount = std::max<qint64>(amount, 1);
        unit = AUnit.mid(run);
        split = true;
    }
    static const QString multiplierChars = QStringLiteral("十百千万");
    // The order must match multiplierChars, because the position found there is the index here.
    static const int multipliers[] = {10, 100, 1000, 10000};
    // A multiplier is taken only when a unit follows it: "10百" gives 10 and "百".
    const qsizetype m = unit.size() > 1 ? multiplierChars.indexOf(unit[0]) : -1;
    if (AAllowMultiplier && m >= 0) {
        // Without leading digits the amount counts as 1, so "千克" gives 1000 and "克". Only one
        // multiplier is removed: "百万元" gives 100 and "万元".
        amount = std::max<qint64>(amount, 1) * multipliers[m];
        if (amount > std::numeric_limits<int32_t>::max())
            throwNotAnInteger(AUnit.left(run + 1));
        unit.remove(0, 1);
        split = true;
    }
    // Both arguments are written after the last possible throw, so an exception leaves them as
    // they were.
    AAmount = int(amount);
    AUnit = unit;
    return split;
}

bool GetUnitAmount(const QString& AUnit, int& AAmount, bool AAllowMultiplier)
{
    // The shortened unit is discarded with the copy, but AAmount is written just as
    // SplitUnitAmount writes it.
    QString unit = AUnit;
    return SplitUnitAmount(unit, AAmount, AAllowMultiplier);
}
