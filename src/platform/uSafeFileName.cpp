// Names from outside made safe to use as file names.
#include "uSafeFileName.h"

#include <QStringList>

namespace platform {

namespace {

// The first `length` characters of `text`, one fewer where a surrogate pair would be split.
QString leftWhole(const QString& text, qsizetype length)
{
    if (length <= 0)
        return {};
    if (length < text.size() && text[length - 1].isHighSurrogate())
        --length;
    return text.left(length);
}

// Where the extension of `name` starts when it is one worth keeping on a cut (shorter than half
// of `maxLength`); the name's length when there is none.
qsizetype extensionStart(const QString& name, int maxLength)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && name.size() - dot < maxLength / 2 ? dot : name.size();
}

// A name without the dots and spaces that end it.
QString withoutTrailingDotsAndSpaces(const QString& name)
{
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1] == u'.' || name[end - 1] == u' '))
        --end;
    return name.left(end);
}

} // namespace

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
        const qsizetype dot = extensionStart(last, maxLength);
        last = leftWhole(last, maxLength - (last.size() - dot)) + last.mid(dot);
    }
    return last;
}

QString NumberedFileName(const QString& name, int number, int maxLength)
{
    const qsizetype dot = extensionStart(name, maxLength);
    const QString suffix = QStringLiteral("(%1)").arg(number) + name.mid(dot);
    return leftWhole(name.left(dot), maxLength - suffix.size()) + suffix;
}

QString WindowsFileKey(const QString& name)
{
    QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    for (QString& part : parts)
        part = withoutTrailingDotsAndSpaces(part);
    return parts.join(u'/').normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool IsWindowsDeviceName(const QString& name)
{
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (stem == QStringView(device))
            return true;
    return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT"))
        && ((stem[3] >= u'0' && stem[3] <= u'9') || QStringView(u"¹²³").contains(stem[3]));
}

QString WindowsStoredName(const QString& name)
{
    const QString stored = withoutTrailingDotsAndSpaces(name);
    return stored.isEmpty() ? QStringLiteral("_") : stored;
}

QString WindowsFreeName(const QString& wanted, const std::function<bool(const QString& key)>& taken)
{
    QString name = wanted;
    for (int number = 1; IsWindowsDeviceName(name) || taken(WindowsFileKey(name)); ++number)
        name = NumberedFileName(wanted, number);
    return name;
}

} // namespace platform
