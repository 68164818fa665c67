// Folder objects over the file-system seam and the product's well-known folders.
#include "uPathService.h"

#include "uException.h"
#include "uFileSystem.h"
#include "uListHelpers.h"
#include "uSpecialFolders.h"
#include "uTempFolder.h"

#include <QCoreApplication>

namespace {

// Represents folders as objects built from plain path strings and works on them through
// platform::fileSystem(). A TPathProvider keeps parent, name and full path as text and touches the
// disk only when a method asks, while TPathService builds such objects on first request and caches
// them. Listing, searching and clearing start from listOrNothing, which turns a missing or failing
// folder into an empty list. Two process-wide statics are shared, the open-file handler and the
// program folder; the latter must be set before a service first computes AppWorkPath.
TOpenFileHandler& openFileHandler()
{
    static TOpenFileHandler handler;
    return handler;
}

QString& programFolderOverride()
{
    static QString folder;
    return folder;
}

// An empty path stays empty, since adding a slash would turn it into the root folder.
QString withSlash(const QString& APath)
{
    return APath.isEmpty() || APath.endsWith(u'/') ? APath : APath + u'/';
}

bool isHiddenName(const QString& AName)
{
    return AName.startsWith(u'.');
}

// The extension from the last "." of the name, "." included; empty when there is none.
QString extensionOf(const QString& AName)
{
    const qsizetype dot = AName.lastIndexOf(u'.');
    return dot < 0 ? QString() : AName.mid(dot);
}

QStringList listOrNothing(const QString& AFolder)
{
    platform::IFileSystem& fs = platform::fileSystem();
    try {
        // A path that is not a folder and a FileSystemError both end in the empty list, so callers
        // cannot tell them from an empty folder.
        if (fs.isDirectory(AFolder))
            return fs.list(AFolder);
    } catch (const platform::FileSystemError&) {
    }
    return {};
}

} // namespace

void SetOpenFileHandler(TOpenFileHandler AHandler)
{
    openFileHandler() = std::move(AHandler);
}

void ClearFolder(const QString& AFolder)
{
    platform::IFileSystem& fs = platform::fileSystem();
    if (AFolder.isEmpty() || fs.isSymLink(AFolder))
        return;
    const QString folder = withSlash(AFolder);
    for (const QString& name : listOrNothing(folder)) {
        const QString entry = folder + name;
        try {
            // The link test comes first because a link to a folder may also answer as a directory,
            // and recursing into it would delete the target's contents.
            if (fs.isSymLink(entry) || !fs.isDirectory(entry)) {
                fs.remove(entry);
            } else {
                ClearFolder(entry);
                fs.removeDirectory(entry);
            }
        } catch (const platform::FileSystemError&) {
        }
    }
}

void DeleteFolder(const QString& AFolder)
{
    platform::IFileSystem& fs = platform::fileSystem();
    // The slash is dropped so that the link test sees the folder's own name; "/" alone becomes
    // empty and is refused.
    const QString folder = AFolder.endsWith(u'/') ? AFolder.chopped(1) : AFolder;
    if (folder.isEmpty())
        return;
    try {
        if (fs.isSymLink(folder)) {
            fs.remove(folder);
            return;
        }
        ClearFolder(folder);
        fs.removeDirectory(folder);
    } catch (const platform::FileSystemError&) {
    }
}

// FAllName is built from FPath, which is declared and so initialised first: "/a" and "b" give
// "/a/" and "/a/b/".
TPathProvider::TPathProvider(const QString& APath, const QString& AName)
    : FPath(withSlash(APath))
    , FName(AName)
    , FAllName(withSlash(FPath + AName))
{
}

TPathProvider::TPathProvider(const QString& AAllName)
    : FAllName(withSlash(AAllName))
{
    // For "/a/b/", bare is "/a/b" and slash is 2, so the name is "b" and the parent "/a/". Without
    // a slash, lastIndexOf gives -1 and the whole text becomes the name, with an empty parent.
    const QString bare = FAllName.chopped(FAllName.isEmpty() ? 0 : 1);
    const qsizetype slash = bare.lastIndexOf(u'/');
    FName = bare.mid(slash + 1);
    FPath = bare.left(slash + 1);
}

bool TPathProvider::Exists() const
{
    return !FAllName.isEmpty() && platform::fileSystem().isDirectory(FAllName);
}

bool TPathProvider::Rename(const QString& ANewName)
{
    platform::IFileSystem& fs = platform::fileSystem();
    const QString target = FPath + ANewName;
    if (ANewName.isEmpty() || ANewName.contains(u'/') || fs.exists(target) || !Exists())
        return false;
    try {
        fs.rename(FAllName.chopped(1), target);
    } catch (const platform::FileSystemError&) {
        return false;
    }
    // The strings change only after the rename succeeded. Objects made earlier by SubPath hold
    // their own copies and keep the old path.
    FName = ANewName;
    FAllName = withSlash(target);
    return true;
}

bool TPathProvider::ForceCreate(bool ARaise, QString& AErrMsg)
{
    AErrMsg.clear();
    try {
        if (!FAllName.isEmpty()) {
            platform::fileSystem().makeDirectories(FAllName);
            if (Exists())
                return true;
        }
    } catch (const platform::FileSystemError&) {
    }
    AErrMsg = QStringLiteral("创建目录失败");
    if (ARaise)
        throw Exception(AErrMsg + QStringLiteral("\n\r") + FAllName);
    return false;
}

void TPathProvider::Delete()
{
    DeleteFolder(FAllName);
}

void TPathProvider::Clear()
{
    ClearFolder(FAllName);
}

IPathPtr TPathProvider::GetParent() const
{
    // For a root or a bare name FPath is empty, so the result is an object whose Exists is false,
    // not a null pointer.
    return std::make_shared<TPathProvider>(FPath);
}

IPathPtr TPathProvider::SubPath(const QString& AName) const
{
    return std::make_shared<TPathProvider>(FAllName, AName);
}

bool TPathProvider::OpenFile(const QString& AName)
{
    const TOpenFileHandler& handler = openFileHandler();
    return handler && handler(FileName(AName));
}

QStringList TPathProvider::fileNames() const
{
    platform::IFileSystem& fs = platform::fileSystem();
    QStringList names;
    for (const QString& name : listOrNothing(FAllName)) {
        const QString entry = FAllName + name;
        // exists is tested as well because an entry that vanished after the listing would also not
        // be a directory.
        if (!isHiddenName(name) && fs.exists(entry) && !fs.isDirectory(entry))
            names.append(name);
    }
    return names;
}

QStringList TPathProvider::subFolderNames() const
{
    platform::IFileSystem& fs = platform::fileSystem();
    QStringList names;
    for (const QString& name : listOrNothing(FAllName)) {
        const QString entry = FAllName + name;
        // Links are left out, which keeps the recursive methods inside the tree and out of link
        // cycles.
        if (!isHiddenName(name) && fs.isDirectory(entry) && !fs.isSymLink(entry))
            names.append(name);
    }
    return names;
}

// Appends to APaths without clearing it and returns only the number added here.
int TPathProvider::GetSubPaths(QList<IPathPtr>& APaths) const
{
    const QStringList names = subFolderNames();
    for (const QString& name : names)
        APaths.append(SubPath(name));
    return int(names.size());
}

int TPathProvider::GetFiles(
    const QStringList& AExts, bool AWithPath, QStringList& AList, bool ARecursive) const
{
    int count = 0;
    for (const QString& name : fileNames()) {
        // The extension is lowered before the lookup, so AExts must hold lower-case entries with
        // the dot: "A.TXT" matches ".txt".
        if (AExts.isEmpty() || AExts.contains(extensionOf(name).toLower())) {
            AList.append(AWithPath ? FAllName + name : name);
            ++count;
        }
    }
    if (!ARecursive)
        return count;
    for (const QString& folder : subFolderNames()) {
        QStringList inner;
        count += TPathProvider(FAllName, folder).GetFiles(AExts, AWithPath, inner, true);
        // Relative names gain one folder per level on the way up: "y.txt" becomes "x/y.txt", then
        // "sub/x/y.txt". With AWithPath the inner call already gave full paths.
        for (const QString& name : inner)
            AList.append(AWithPath ? name : folder + u'/' + name);
    }
    return count;
}

qint64 TPathProvider::GetFilesSize(const QStringList& AExts) const
{
    qint64 total = 0;
    for (const QString& name : fileNames()) {
        if (!AExts.isEmpty() && !AExts.contains(extensionOf(name)))
            continue;
        try {
            total += platform::fileSystem().fileSize(FAllName + name);
        } catch (const platform::FileSystemError&) {
        }
    }
    return total;
}

QString TPathProvider::FindFile(const QString& AName) const
{
    const QStringList names = fileNames();
    // The most similar name is picked first and must then contain AName in the same case; the
    // check for a negative index guards the access.
    const qsizetype best = IndexOfMaxSimilarityIn(names, AName, false);
    if (best < 0 || !names[best].contains(AName))
        return {};
    return FAllName + names[best];
}

bool TPathProvider::HasFiles(const QStringList& AExts, bool ARecursive) const
{
    // An empty filter means no match here, while GetFiles takes it as every file.
    if (AExts.isEmpty())
        return false;
    for (const QString& name : fileNames()) {
        if (AExts.contains(extensionOf(name)))
            return true;
    }
    if (ARecursive) {
        for (const QString& folder : subFolderNames()) {
            if (TPathProvider(FAllName, folder).HasFiles(AExts, true))
                return true;
        }
    }
    return false;
}

IPathPtr TPathProvider::ReservedPath(const QString& /*AArg*/)
{
    return nullptr;
}

QString TPathProvider::ReservedText(
    const QString& /*AArg1*/, const QString& /*AArg2*/, const QString& /*AArg3*/)
{
    return {};
}

TPathService::TPathService(QString AMyDirName)
    : FMyDirName(std::move(AMyDirName))
{
}

void TPathService::SetProgramFolder(const QString& AFolder)
{
    programFolderOverride() = AFolder;
}

IPathPtr TPathService::ComputeAppDataPath()
{
    // The same object is handed out on each call, so a Rename through one holder is seen by the
    // others.
    if (!FComputeAppDataPath)
        FComputeAppDataPath = std::make_shared<TPathProvider>(platform::SpecialFolders::roamingAppData());
    return FComputeAppDataPath;
}

IPathPtr TPathService::ComputeLocalAppDataPath()
{
    if (!FComputeLocalAppDataPath)
        FComputeLocalAppDataPath = std::make_shared<TPathProvider>(platform::SpecialFolders::localAppData());
    return FComputeLocalAppDataPath;
}

IPathPtr TPathService::ComputeTempPath()
{
    if (!FComputeTempDataPath)
        FComputeTempDataPath = std::make_shared<TPathProvider>(platform::PrivateTempFolder());
    return FComputeTempDataPath;
}

IPathPtr TPathService::ComputeMyDocPath()
{
    if (!FComputeMyDocPath)
        FComputeMyDocPath = std::make_shared<TPathProvider>(platform::DocumentsFolder());
    return FComputeMyDocPath;
}

IPathPtr TPathService::AppWorkPath()
{
    if (!FAppWorkPath) {
        // applicationDirPath needs a QCoreApplication to exist, so without an override the first
        // call must come after its creation.
        const QString folder = programFolderOverride();
        FAppWorkPath = std::make_shared<TPathProvider>(
            folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
    }
    return FAppWorkPath;
}

IPathPtr TPathService::sub(IPathPtr& ACache, const QString& AName)
{
    if (!ACache)
        ACache = AppWorkPath()->SubPath(AName);
    return ACache;
}

IPathPtr TPathService::AppConfigPath()
{
    return sub(FAppConfigPath, QStringLiteral("Config"));
}

IPathPtr TPathService::AppDataPath()
{
    return sub(FAppDataPath, QStringLiteral("Data"));
}

IPathPtr TPathService::AppOtherPath()
{
    return sub(FAppOtherPath, QStringLiteral("Other"));
}

IPathPtr TPathService::mine(IPathPtr& ACache, const IPathPtr& ABase)
{
    if (!ACache)
        ACache = ABase->SubPath(FMyDirName);
    return ACache;
}

IPathPtr TPathService::MyDataPath()
{
    // Without a product folder name the result is null, because SubPath with an empty name would
    // be the shared base folder itself; callers must check for it.
    return FMyDirName.isEmpty() ? nullptr : mine(FMyDataPath, ComputeAppDataPath());
}

IPathPtr TPathService::MyTempPath()
{
    return FMyDirName.isEmpty() ? nullptr : mine(FMyTempPath, ComputeTempPath());
}

IPathPtr TPathService::MyDocPath()
{
    return FMyDirName.isEmpty() ? nullptr : mine(FMyDocPath, ComputeMyDocPath());
}
