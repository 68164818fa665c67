// Default and collecting diagnostics sinks.
#include "uDiagnostics.h"

#include <QStringList>
#include <cstdio>

namespace platform {
namespace {

// Sends each diagnostic to one process-wide sink: the report helpers build a Diagnostic and pass
// it to the installed sink or, when none is set, to the standard error writer. The sink pointer is
// neither owned nor locked.
class StderrSink final : public IDiagnosticsSink {
public:
    void report(const Diagnostic& d) override
    {
        // Indexed by the numeric value of DiagLevel, so the order must follow the enum.
        static const char* const names[] = {"info", "warning", "error"};
        std::fprintf(stderr, "[%s] %s\n", names[int(d.level)], d.text.toUtf8().constData());
    }
};

StderrSink g_stderr;
IDiagnosticsSink* g_sink = nullptr;

} // namespace

IDiagnosticsSink& diagnostics() { return g_sink ? *g_sink : g_stderr; }
void setDiagnosticsSink(IDiagnosticsSink* sink) { g_sink = sink; }

void reportInfo(const QString& text, const QString& title) { diagnostics().report({DiagLevel::Info, text, title}); }
void reportWarning(const QString& text, const QString& title)
{
    diagnostics().report({DiagLevel::Warning, text, title});
}
void reportError(const QString& text, const QString& title) { diagnostics().report({DiagLevel::Error, text, title}); }

// Keeps the sink it replaces, so collectors nest and must be destroyed in reverse order of
// creation.
CollectingDiagnostics::CollectingDiagnostics() : previous_(g_sink) { g_sink = this; }
CollectingDiagnostics::~CollectingDiagnostics() { g_sink = previous_; }

QStringList CollectingDiagnostics::texts() const
{
    QStringList list;
    for (const auto& e : entries)
        list << e.text;
    return list;
}

} // namespace platform
