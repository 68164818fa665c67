// The update assistant Renvane: with an application code it answers one update check by
// its exit code; without arguments it stays resident.
#include "uRenvane.h"

#include <QCoreApplication>
#include <curl/curl.h>

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int result = 0;
    if (argc >= 2) {
        QCoreApplication app(argc, argv);
        result
            = updater::RunCheckMode(QCoreApplication::applicationFilePath(), QString::fromLocal8Bit(argv[1]));
    } else {
        result = updater::RunResidentMode(argc, argv);
    }
    curl_global_cleanup();
    return result;
}
