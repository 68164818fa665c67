// The diagnostics sink: code below the user interface never shows a message box; it
// reports here. The program shows the text in its message box, tests collect it.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace platform {

enum class DiagLevel { Info, Warning, Error };

struct Diagnostic {
    DiagLevel level;
    QString text;
    QString title; // empty: the caller's default title
};

class IDiagnosticsSink {
public:
    virtual ~IDiagnosticsSink() = default;
    virtual void report(const Diagnostic& diagnostic) = 0;
};

// Where diagnostics go now: by default standard error.
IDiagnosticsSink& diagnostics();
void setDiagnosticsSink(IDiagnosticsSink* sink); // null restores the default

void reportInfo(const QString& text, const QString& title = {});
void reportWarning(const QString& text, const QString& title = {});
void reportError(const QString& text, const QString& title = {});

// Collects every diagnostic while it is alive and installed (tests).
class CollectingDiagnostics final : public IDiagnosticsSink {
public:
    CollectingDiagnostics();
    ~CollectingDiagnostics() override;
    CollectingDiagnostics(const CollectingDiagnostics&) = delete;
    CollectingDiagnostics& operator=(const CollectingDiagnostics&) = delete;

    void report(const Diagnostic& diagnostic) override { entries.push_back(diagnostic); }
    QStringList texts() const;

    std::vector<Diagnostic> entries;

private:
    IDiagnosticsSink* previous_;
};

} // namespace platform
