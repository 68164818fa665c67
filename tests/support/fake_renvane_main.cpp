// A stand-in for the update assistant in the document tool's tests: records its arguments and
// ends as FAKE_RENVANE_EXIT says: a number is the exit code, "hang" sleeps, "crash" aborts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    if (const char* record = std::getenv("FAKE_RENVANE_ARGS")) {
        if (std::FILE* file = std::fopen(record, "a")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(file, "%s\n", argv[i]);
            std::fclose(file);
        }
    }
    const char* mode = std::getenv("FAKE_RENVANE_EXIT");
    if (!mode)
        return 2;
    if (std::strcmp(mode, "hang") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (std::strcmp(mode, "crash") == 0)
        std::abort();
    return std::atoi(mode);
}
