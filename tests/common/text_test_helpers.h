// Shared by the tests of the common helpers: Chinese and other non-ASCII literals as QString.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// The text of a UTF-16 literal: u(u"中文").
inline QString u(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// A list of UTF-16 literals: sl({u"a", u"中"}).
inline QStringList sl(std::initializer_list<const char16_t*> items)
{
    QStringList out;
    for (const char16_t* item : items)
        out.append(QString::fromUtf16(item));
    return out;
}
