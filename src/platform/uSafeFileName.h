// The one sanitiser for names that come from outside (attachment names, project names, keys,
// codes) and become file names or package entries.
#pragma once

#include <QSet>
#include <QString>

namespace platform {

// Longest name kept, in characters.
constexpr int SafeFileNameMaxLength = 200;

// Only the last path component ("/" and "\" both separate), with / \ : * ? " < > | and control
// characters replaced by "_", cut to `maxLength` characters keeping the extension where it
// fits. Empty for a name that is empty, blank, "." or ".." after that.
QString SafeFileName(const QString& name, int maxLength = SafeFileNameMaxLength);

// A safe file name numbered as a further file of that name: "(n)" before its extension ("a.txt"
// becomes "a(1).txt"), the part before the number shortened so that the whole keeps within
// `maxLength` characters.
QString NumberedFileName(const QString& name, int number, int maxLength = SafeFileNameMaxLength);

// The form in which Windows finds a file of this path: "\\" and "/" alike, every part without
// its trailing dots and spaces (Windows drops them), composed and case folded. Two names with one
// key become one file when a package is unpacked there.
QString WindowsFileKey(const QString& name);

// Whether Windows takes the file name for a device whatever its folder: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-9 and LPT0-9 (with the superscript digits ¹²³ too), in any case, alone
// or with an extension, trailing spaces before the extension ignored ("con .txt").
bool IsWindowsDeviceName(const QString& name);

// `name` as Windows stores it: without the dots and spaces that end it; "_" when nothing is left.
QString WindowsStoredName(const QString& name);

// The name a file `wanted` takes beside others so that Windows keeps it apart from them and can
// use it: itself, unless it is a device name or `takenKeys` holds its WindowsFileKey. A device
// name is numbered right after its device word ("AUX.tar.gz" becomes "AUX(1).tar.gz", which no
// number before a later extension would mend), any other name before its extension
// (NumberedFileName), from 1 up to the first whose key is not taken. Numbered names all differ
// as Windows compares them, so at most takenKeys.size() + 1 are tried.
QString WindowsFreeName(const QString& wanted, const QSet<QString>& takenKeys);

} // namespace platform
