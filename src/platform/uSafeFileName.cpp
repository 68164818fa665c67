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

// `name` cut to `maxLength` characters keeping its extension where it fits; itself when shorter.
QString cutKeepingExtension(const QString& name, int maxLength)
{
    if (name.size() <= maxLength)
        return name;
    const qsizetype dot = extensionStart(name, maxLength);
    return leftWhole(name, maxLength - (name.size() - dot)) + name.mid(dot);
}

// The part of a file name Windows compares with the device names: up to its first dot, without
// the spaces that end it.
QStringView deviceWord(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    QStringView stem = QStringView(name).left(dot < 0 ? name.size() : dot);
    while (stem.endsWith(u' '))
        stem.chop(1);
    return stem;
}

// A device name numbered right after its device word, the rest cut to `maxLength` as a safe name
// is: "AUX(1).tar.gz", "con(2) .txt". The number stands within the first characters, which no
// cut reaches.
QString numberedDeviceName(const QString& name, int number, int maxLength)
{
    const qsizetype word = deviceWord(name).size();
    return cutKeepingExtension(
        name.left(word) + QStringLiteral("(%1)").arg(number) + name.mid(word), maxLength);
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
    return cutKeepingExtension(last, maxLength);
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
    const QString stem = deviceWord(name).toString().toUpper();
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

QString WindowsFreeName(const QString& wanted, const QSet<QString>& takenKeys)
{
    const bool device = IsWindowsDeviceName(wanted);
    if (!device && !takenKeys.contains(WindowsFileKey(wanted)))
        return wanted;
    // Two numbers never give one key: a device name's number follows the first "(" (no device
    // word holds one), another name's the last "(" before the extension all its numbers share.
    // So one of the first takenKeys.size() + 1 numbers is free, and the loop ends there.
    const qsizetype last = takenKeys.size() + 1;
    for (int number = 1;; ++number) {
        const QString name = device ? numberedDeviceName(wanted, number, SafeFileNameMaxLength)
                                    : NumberedFileName(wanted, number);
        if (number >= last || !takenKeys.contains(WindowsFileKey(name)))
            return name;
    }
}

} // namespace platform
