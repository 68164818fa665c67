// The update assistant Renvane: with an application code it answers one update check by
// its exit code; without arguments it stays resident.
#include "uRenvane.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    if (argc < 2)
        return updater::RunResidentMode(argc, argv);
    QCoreApplication app(argc, argv);
    return updater::RunCheckMode(QCoreApplication::applicationFilePath(), QString::fromLocal8Bit(argv[1]));
}
