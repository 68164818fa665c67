// The one sanitiser for names that come from outside (attachment names, project names, keys,
// codes) and become file names or package entries.
#pragma once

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

} // namespace platform
