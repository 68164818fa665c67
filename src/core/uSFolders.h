// Folder helpers of the object database: trailing path delimiters, the user's special
// folders (documents, application data) and creating a folder with its parents.
#pragma once

#include <QString>

// Special folders by their classic numeric identifiers; CSIDL_FLAG_CREATE may be or-ed in
// and is implied anyway.
enum : int {
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PERSONAL = 0x0005, // the user's documents
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_APPDATA = 0x001A,       // roaming application data: the XDG data home
    CSIDL_LOCAL_APPDATA = 0x001C, // local application data: the XDG state home
    CSIDL_FLAG_CREATE = 0x8000,
};

// APath with the path delimiter "/" appended, unless it is empty or already ends in a
// delimiter ("/" or "\").
QString IncludeTailBackslash(const QString& APath);
// APath without its last character when that is a path delimiter ("/" or "\").
QString ExcludeTailBackslash(const QString& APath);
// The folder for ACsidl, created when missing, with a trailing delimiter removed; empty
// for an identifier this system has no folder for, or when the folder cannot be made.
QString GetSpecialFolderPath(int ACsidl);
// Creates APath and its missing parents through the file-system seam. Returns true when
// the folder exists afterwards. On failure: false when ASilent; otherwise the seam's
// platform::FileSystemError passes on, and a folder that is still missing (or an empty
// APath) raises Exception with the text "目录创建失败！\r" + APath.
bool ForceFolder(const QString& APath, bool ASilent);
