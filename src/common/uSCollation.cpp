// The zh_CN case-sensitive collation behind every sorted string key.
#include "uSCollation.h"

#include <QCollator>
#include <QLocale>

int CompareCollated(QStringView a, QStringView b)
{
    // QCollator is not safe to share between threads: one per thread.
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Chinese, QLocale::China));
        c.setCaseSensitivity(Qt::CaseSensitive);
        c.setNumericMode(false);
        return c;
    }();
    const int collated = collator.compare(a, b);
    if (collated != 0)
        return collated < 0 ? -1 : 1;
    const int ordinal = a.compare(b, Qt::CaseSensitive);
    return ordinal < 0 ? -1 : (ordinal > 0 ? 1 : 0);
}
