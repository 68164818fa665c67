// Special folders of the user on a freedesktop system: where per-user state, data,
// configuration and run-time files live. Both programs take their folders from here.
#pragma once

#include <QString>

namespace platform::SpecialFolders {

// Each answer is an absolute path without a trailing "/". The XDG variable is used when it
// holds an absolute path, else the freedesktop default below the home folder.
QString localAppData(); // $XDG_STATE_HOME, default ~/.local/state
QString roamingAppData(); // $XDG_DATA_HOME, default ~/.local/share
QString configHome(); // $XDG_CONFIG_HOME, default ~/.config
// $XDG_RUNTIME_DIR when set, else a private folder in the cache home (~/.cache/runtime-<uid>).
QString runtimeDir();
// Creates the folder and its missing parents; the last component gets mode 0700.
// Returns false when it cannot be created.
bool makePrivateFolder(const QString& path);

// The application word both programs file their per-user folders under. Its spelling decides
// the update assistant's folder on a case-sensitive disk, so it is written here only.
inline constexpr char16_t AppWord[] = u"Keltostar";

// The update assistant's folder below `localAppDataDir` for `appWord`:
// "<localAppDataDir>/<appWord>/Updater", without a trailing "/". Nothing is created: the about
// box takes a missing folder to mean that no check has run yet.
QString updaterFolderIn(const QString& localAppDataDir, const QString& appWord);

// The update assistant's folder for application word `appWord`: updaterFolderIn of the local
// application data, created with mode 0700. It holds the monthly logs and the downloaded
// installers; the document tool's about box opens the same folder. Returns the path with a
// trailing "/", or an empty text when it cannot be created.
QString updaterFolder(const QString& appWord);

} // namespace platform::SpecialFolders
