// An environment variable set for one scope and restored after it, for tests of code that finds
// the user's folders through the environment.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString& value)
        : name_(name)
        , wasSet_(qEnvironmentVariableIsSet(name))
        , previous_(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnvironment()
    {
        if (wasSet_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool wasSet_;
    QByteArray previous_;
};
