// Starting another program of the system with one argument (the update assistant for the
// version check), and waiting for its exit code without freezing the windows.
#pragma once

#include "uProcess.h"

#include <QString>
#include <memory>
#include <optional>

namespace ui {

// Starts `AFileName` with `AParam` as its only argument, as an argument vector: no shell reads
// it, so no text in it changes what runs. `ADone` receives the exit code later, or nullopt when
// the program could not start, crashed or outran `ATimeoutMs`. The handle owns the process:
// releasing it early kills the process.
std::unique_ptr<platform::AsyncProgram> StartProgram(
    const QString& AFileName, const QString& AParam, int ATimeoutMs, platform::AsyncProgram::Done ADone);

// StartProgram waited for behind the hourglass while the event loop keeps running.
std::optional<int> WaitProgram(const QString& AFileName, const QString& AParam, int ATimeoutMs);

} // namespace ui
