// The private per-user temporary folder that stands in for the system temporary folder:
// "<system temp>/tenvora-<uid>", mode 0700, refused when another user owns it.
#pragma once

#include <QString>

namespace platform {

// The folder's path, created on first use. Throws FileSystemError when it cannot be made
// or belongs to another user.
QString PrivateTempFolder();

// The user's documents folder; the home folder when the system names none or it does not exist.
QString DocumentsFolder();

} // namespace platform
