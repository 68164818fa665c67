// Locale-free date text: parsing "yyyy-mm-dd" and writing day counts.
#include "uDateText.h"

#include "uNumberText.h"

#include <cmath>

namespace {

// Converts between calendar dates, variant day counts and text without consulting the locale. Text
// is read by a strict left-to-right scan that shares one cursor between the number reader and the
// separator checks. The day-count functions mirror each other around day zero, and the text writer
// goes through DaysToDateTime, so its range limits decide when a plain number is written instead.
const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

// Reads 1 to `maxDigits` digits from `pos`; false when there is none.
bool readNumber(QStringView text, qsizetype& pos, int maxDigits, int& value)
{
    value = 0;
    int digits = 0;
    while (pos < text.size() && digits < maxDigits && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

} // namespace

bool TryParseDateText(QStringView text, QDate& date)
{
    text = text.trimmed();
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0;
    // Exactly four year digits are needed: "24-1-5" stops at pos 2 and fails, and "20240-1-5"
    // fails below because its fifth digit is no separator.
    if (!readNumber(text, pos, 4, year) || pos != 4 || pos >= text.size())
        return false;
    const QChar separator = text[pos];
    if (separator != u'-' && separator != u'/')
        return false;
    ++pos;
    if (!readNumber(text, pos, 2, month) || pos >= text.size() || text[pos] != separator)
        return false;
    ++pos;
    if (!readNumber(text, pos, 2, day) || pos != text.size())
        return false;
    const QDate parsed(year, month, day);
    if (!parsed.isValid() || year < 1)
        return false;
    date = parsed;
    return true;
}

double DateTimeToDays(const QDateTime& dateTime)
{
    const double days = double(kDayZero.daysTo(dateTime.date()));
    // The time moves the count away from zero, so 06:00 on 1899-12-29 gives -1 - 0.25 = -1.25.
    const double fraction = dateTime.time().msecsSinceStartOfDay() / kMsPerDay;
    // Day counts before day zero keep the time as a positive fraction behind the sign.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DaysToDateTime(double days)
{
    // Bounding the count first keeps the qint64 conversion defined; the year test below sets the
    // exact limit.
    if (!std::isfinite(days) || std::fabs(days) > 3000000.0)
        return {};
    const double whole = std::trunc(days);
    const QDate date = kDayZero.addDays(qint64(whole));
    if (date.year() < 1 || date.year() > 9999)
        return {};
    const qint64 ms = qint64(std::llround(std::fabs(days - whole) * kMsPerDay));
    // A fraction that rounds up to a full 24 hours is held at 23:59:59.999, so the date never
    // moves on.
    return QDateTime(date, QTime(0, 0), Qt::UTC).addMSecs(std::min<qint64>(ms, qint64(kMsPerDay) - 1));
}

QString DaysToText(double days)
{
    const QDateTime dt = DaysToDateTime(days);
    if (!dt.isValid())
        return platform::FloatToText(days);
    if (dt.time().msecsSinceStartOfDay() == 0)
        return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
