// Opening libraries and our own modules at run time (dlopen).
#include "uSharedLibrary.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace platform {

void* OpenSharedLibrary(const char* AFile)
{
    return dlopen(AFile, RTLD_NOW | RTLD_LOCAL);
}

void CloseSharedLibrary(void* ALibrary)
{
    dlclose(ALibrary);
}

void* SharedLibrarySymbol(void* ALibrary, const char* AName)
{
    return dlsym(ALibrary, AName);
}

QString ProgramModuleFile(const QString& AFileName)
{
    // The kernel's link names the program's real file, so a program started through a symbolic
    // link (bin/Tenvora of an installation) still finds the modules of its program folder.
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    return QFileInfo(program.canonicalFilePath()).absolutePath() + QLatin1Char('/')
        + QLatin1String(ProgramModuleFolder) + QLatin1Char('/') + AFileName;
}

} // namespace platform
