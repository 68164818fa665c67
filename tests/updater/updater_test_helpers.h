// Shared pieces of the update assistant's tests: the loopback test server, a private
// environment (XDG folders, settings store) per test, and running the real program.
#pragma once

#include "uLoopbackServer.h"
#include "uRegistry.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace updater_test {

using testsupport::Generated;
using testsupport::LoopbackServer;

// A private home for one test: XDG config, state and runtime folders in a temporary
// folder (set in this process's environment, so also for the programs it starts), with
// short time-outs in the settings store.
class TestHome {
public:
    TestHome();
    ~TestHome();
    platform::Registry& Registry() { return registry_; }
    static QString MainKey() { return QStringLiteral("\\SOFTWARE\\Keltostar\\Updater\\"); }
    void Set(const QString& name, const QString& value);
    // Registers application `code` with installed version `version`.
    void AddApp(const QString& code, const QString& version);
    QString UpdaterFolder() const;
    QString LogText() const;
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    platform::Registry registry_;
};

// Runs the real Renvane program, or a copy of it at `program`; nullopt when it ran out of time.
std::optional<int> RunRenvane(const QStringList& arguments, int timeoutMs, qint64* elapsedMs = nullptr,
    const QString& program = QStringLiteral(TENVORA_RENVANE_BINARY));

// A manifest text.
QByteArray Manifest(const QString& version, const QString& downloadUrl, const QString& extra = {},
    const QString& description = QStringLiteral("修正若干问题。"));

} // namespace updater_test
