// Libraries opened on first use instead of linked: the dynamic loader's work for a library and
// everything it pulls in is paid only by a session that needs it.
#pragma once

#include <QString>

namespace platform {

// Opens `AFile` (a soname, found as the dynamic loader finds linked libraries, or a path) with
// its symbols bound at once and kept to itself; null when it cannot be opened. A library in use
// stays loaded until the process ends: its code may be on any thread's stack.
void* OpenSharedLibrary(const char* AFile);

// Closes a library that proved unusable (a function missing, its set-up failed).
void CloseSharedLibrary(void* ALibrary);

// The address of `AName` in `ALibrary`, null when the library lacks it.
void* SharedLibrarySymbol(void* ALibrary, const char* AName);

// `AFunction` set to the function `AName` of `ALibrary`; false when the library lacks it.
template <typename Function> bool ResolveFunction(void* ALibrary, const char* AName, Function& AFunction)
{
    AFunction = reinterpret_cast<Function>(SharedLibrarySymbol(ALibrary, AName));
    return AFunction != nullptr;
}

// Opens `AFile` and fills `AApi` with `AResolve(library, AApi)` (its functions, and any set-up
// the library needs); null when the library cannot be opened or `AResolve` answers false, and
// then the library is closed again. For a library loaded once per process on first use.
template <typename Api, typename Resolve>
const Api* LoadSharedLibraryApi(const char* AFile, Api& AApi, Resolve AResolve)
{
    void* library = OpenSharedLibrary(AFile);
    if (!library)
        return nullptr;
    if (!AResolve(library, AApi)) {
        CloseSharedLibrary(library);
        return nullptr;
    }
    return &AApi;
}

// The folder of our own modules inside the program folder (the folder of the running program,
// where the build puts the programs and an installation keeps them with their data). A folder of
// their own, because a shared object lying directly in a folder of /usr/lib makes the package run
// ldconfig on every install and removal.
inline constexpr const char* ProgramModuleFolder = "modules";

// A module of our own: the file `AFileName` in the module folder of the running program. Never the
// current folder or a path the environment chooses.
QString ProgramModuleFile(const QString& AFileName);

} // namespace platform
