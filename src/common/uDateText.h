// Dates in text without the locale: the one reader of "yyyy-mm-dd" / "yyyy/mm/dd" and the
// day-count form of date-time variants, shared by the expression engine and the document's ISO helpers.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

// Reads "yyyy-mm-dd" or "yyyy/mm/dd" (month and day of one or two digits, one separator kind
// throughout, blanks around allowed). False, with `date` untouched, for any other text or an
// impossible date.
bool TryParseDateText(QStringView text, QDate& date);

// The variant day count of a date (days since 1899-12-30) and back. DaysToDateTime of a
// value outside the years 1 to 9999 gives an invalid QDateTime.
double DateTimeToDays(const QDateTime& dateTime);
QDateTime DaysToDateTime(double days);

// "yyyy-mm-dd", or "yyyy-mm-dd hh:nn:ss" when the day count has a time of day; a count
// outside the years 1 to 9999 as a plain number.
QString DaysToText(double days);
