// Numbers typed by users into quantity cells: the program's own form first ("." as decimal
// point, never depending on the locale), then the user's locale (a comma-decimal locale reads
// "1,5"). The bill and norm quantity evaluation read through it.
#pragma once

#include <QLocale>
#include <QStringView>

// Reads `text` as a number: platform::TryTextToFloat first, then `userLocale` (surrounding
// blanks allowed in both steps). False, with `value` untouched, for empty or unreadable text
// and for values beyond the double range (NaN and infinities are never answered).
bool TryStrToFloatLocale(QStringView text, double& value, const QLocale& userLocale);
// The same with the user's default locale (QLocale()).
bool TryStrToFloatLocale(QStringView text, double& value);
