// The two modes of the update assistant as functions the program's main calls.
#pragma once

#include <QString>
#include <optional>

namespace updater {

// Check mode for `code`: returns the exit code (0 current, 1 newer, 2 failed). A watchdog
// ends the process with 2 shortly after the check deadline whatever the check is doing.
int RunCheckMode(const QString& programPath, const QString& code);

// An argument that is an option rather than an application code: "--help" or "-h" prints the
// usage on standard output and answers 0; any other that starts with '-' is refused on standard
// error with the usage and answers 2, as a failed check. nullopt for an application code.
std::optional<int> AnswerOption(const QString& argument);

// Resident mode: one instance per application word. Returns the exit code.
int RunResidentMode(int& argc, char** argv);

} // namespace updater
