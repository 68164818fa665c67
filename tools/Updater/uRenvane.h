// The two modes of the update assistant as functions the program's main calls.
#pragma once

#include <QString>

namespace updater {

// Check mode for `code`: returns the exit code (0 current, 1 newer, 2 failed). A watchdog
// ends the process with 2 shortly after the check deadline whatever the check is doing.
int RunCheckMode(const QString& programPath, const QString& code);

// Resident mode: one instance per application word. Returns the exit code.
int RunResidentMode(int& argc, char** argv);

} // namespace updater
