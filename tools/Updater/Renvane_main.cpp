// The update assistant Renvane: with an application code it answers one update check by
// its exit code; without arguments it stays resident; "--help" prints its usage.
#include "uRenvane.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    if (argc < 2)
        return updater::RunResidentMode(argc, argv);
    QCoreApplication app(argc, argv);
    const QString argument = QString::fromLocal8Bit(argv[1]);
    if (const std::optional<int> exitCode = updater::AnswerOption(argument))
        return *exitCode;
    return updater::RunCheckMode(QCoreApplication::applicationFilePath(), argument);
}
