// Names from outside made safe to use as file names.
#include "uSafeFileName.h"

namespace platform {

QString SafeFileName(const QString& name, int maxLength)
{
    QString last = name.section(u'/', -1).section(u'\\', -1);
    for (QChar& c : last) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringView(u":*?\"<>|").contains(c))
            c = u'_';
    }
    if (last.trimmed().isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    if (last.size() > maxLength) {
        const qsizetype dot = last.lastIndexOf(u'.');
        const qsizetype extLength = dot > 0 ? last.size() - dot : 0;
        if (extLength > 0 && extLength < maxLength / 2)
            last = last.left(maxLength - extLength) + last.mid(dot);
        else
            last = last.left(maxLength);
    }
    return last;
}

} // namespace platform
