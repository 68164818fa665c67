// The program version, from the build's one version number: shown in the about box, stamped into
// saved project files, sent with the usage log and written into the installation package.
#pragma once

#include <QString>

namespace platform {

// "Tenvora": the document tool's application code. It names the program file and the key under
// which the update assistant keeps the tool's installed version.
inline constexpr char16_t AppCode[] = u"Tenvora";

// "24.1.1.24": the project's version as the build declares it.
QString AppVersion();

} // namespace platform
