// Number text that never depends on the locale: "." as decimal point, no grouping.
// The general format gives 15 significant digits, drops trailing zeros, and switches to
// exponent form ("1E20", "1.5E-7") when the decimal exponent is below -4 or at least 15.
#pragma once

#include <QString>

namespace platform {

// `value` in the general number format with `precision` significant digits (1 to 17).
// NaN and infinities give "NAN", "INF" and "-INF"; negative zero gives "0".
QString FloatToText(double value, int precision = 15);
// The same text put into `text`, reusing its storage: for loops that read many numbers.
void ReadFloatText(QString& text, double value, int precision = 15);
// ReadFloatText for a search of `digits` digits in a row: answers false, leaving `text` alone,
// when the text's longest run of digits is shorter (so the search cannot find them in it); its
// runs are known for short decimals written in full, other numbers are always written.
bool ReadFloatTextForDigits(QString& text, double value, int digits, int precision = 15);
// Parses a decimal number ("12", "-1.5", "1.5E-7", " 3 "): surrounding blanks and a
// leading '+' are allowed, nothing else. Returns false and leaves `value` alone on bad text.
bool TryTextToFloat(QStringView text, double& value);
// The same for whole numbers that fit in 64 bits.
bool TryTextToInt64(QStringView text, qint64& value);

} // namespace platform
