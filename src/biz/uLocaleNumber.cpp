// Numbers typed by users: the program's form, then the user's locale.
#include "uLocaleNumber.h"

#include "uNumberText.h"

#include <cmath>

bool TryStrToFloatLocale(QStringView text, double& value, const QLocale& userLocale)
{
    double parsed = 0;
    // Text that the program's own form can read is settled here: an overflowing or NaN result ends
    // the call and is not tried again under the locale, which sees only text this step rejected.
    if (platform::TryTextToFloat(text, parsed)) {
        if (!std::isfinite(parsed))
            return false;
        value = parsed;
        return true;
    }
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    bool ok = false;
    parsed = userLocale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool TryStrToFloatLocale(QStringView text, double& value)
{
    return TryStrToFloatLocale(text, value, QLocale());
}
