// Process start for the version check: an argument vector, a time-out, a live event loop.
#include "uStartProgram.h"

#include "uHourglass.h"

namespace ui {

std::unique_ptr<platform::AsyncProgram> StartProgram(
    const QString& AFileName, const QString& AParam, int ATimeoutMs, platform::AsyncProgram::Done ADone)
{
    return std::make_unique<platform::AsyncProgram>(
        AFileName, QStringList {AParam}, ATimeoutMs, std::move(ADone));
}

std::optional<int> WaitProgram(const QString& AFileName, const QString& AParam, int ATimeoutMs)
{
    const platform::gui::THourglass hourglass;
    return platform::RunProgramInLoop(AFileName, {AParam}, ATimeoutMs);
}

} // namespace ui
