// Shared by the tests of the common helpers: Chinese and other non-ASCII literals as QString.
#pragma once

#include <QString>

// The text of a UTF-16 literal: u(u"中文").
inline QString u(const char16_t* text)
{
    return QString::fromUtf16(text);
}
