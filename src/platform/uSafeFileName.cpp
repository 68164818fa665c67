// Names from outside made safe to use as file names.
#include "uSafeFileName.h"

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

} // namespace platform
