// Folder helpers; special folders follow the XDG layout of the desktop.
#include "uSFolders.h"
#include "uSpecialFolders.h"
#include "uTempFolder.h"

#include "uException.h"
#include "uFileSystem.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Adjusts trailing path delimiters, maps numeric folder identifiers to the desktop's locations and
// creates folders on demand. GetSpecialFolderPath joins these steps: it looks the folder up, trims
// it, and returns it only once a silent ForceFolder confirms that it exists.
bool isDelimiter(QChar c) { return c == u'/' || c == u'\\'; }

// XDG state home: $XDG_STATE_HOME when absolute, else ~/.local/state.
QString folderOf(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL:
        return platform::DocumentsFolder();
    case CSIDL_APPDATA:
        return platform::SpecialFolders::roamingAppData();
    case CSIDL_LOCAL_APPDATA:
        return platform::SpecialFolders::localAppData();
    default:
        return {};
    }
}

} // namespace

QString IncludeTailBackslash(const QString& APath)
{
    if (APath.isEmpty() || isDelimiter(APath.back()))
        return APath;
    return APath + u'/';
}

QString ExcludeTailBackslash(const QString& APath)
{
    // One delimiter at most is removed: "a//" becomes "a/", and the root "/" becomes empty.
    if (!APath.isEmpty() && isDelimiter(APath.back()))
        return APath.chopped(1);
    return APath;
}

QString GetSpecialFolderPath(int ACsidl)
{
    // The flag is masked off before the lookup, so 0x801A finds the same folder as 0x001A.
    const QString folder = ExcludeTailBackslash(folderOf(ACsidl & ~CSIDL_FLAG_CREATE));
    if (folder.isEmpty() || !ForceFolder(folder, true))
        return {};
    return folder;
}

bool ForceFolder(const QString& APath, bool ASilent)
{
    bool made = false;
    try {
        if (!APath.isEmpty()) {
            platform::fileSystem().makeDirectories(APath);
            // The result comes from looking at the path afterwards, so a folder that already
            // existed also counts as made.
            made = platform::fileSystem().isDirectory(APath);
        }
    } catch (const platform::FileSystemError&) {
        if (!ASilent)
            throw;
    }
    if (!made && !ASilent)
        throw Exception(QStringLiteral("目录创建失败！\r") + APath);
    return made;
}
