// Fuzz target: any bytes given to the report template reader end in a report or in
// EReportLoadError, never a crash or a hang; whatever loads also saves and reloads.
#include "uReportXml.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TReport report;
    try {
        LoadReportFromXml(report, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        const QByteArray saved = SaveReportToXml(report);
        TReport again;
        LoadReportFromXml(again, saved);
        if (SaveReportToXml(again) != saved)
            __builtin_trap();
    } catch (const EReportLoadError&) {
    }
    return 0;
}
