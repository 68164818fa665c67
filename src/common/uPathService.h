// The path service: the program's well-known folders as folder objects, and the folder
// operations (listing, clearing, removing) that windows, wizards and histories share.
#pragma once

#include "uAppIntf.h"

#include <functional>

// Removes every entry of the folder, recursively, and keeps the folder. A symbolic link is
// removed as a link: its target is never entered. Hidden entries go too. Failures are
// ignored: what cannot be removed stays. A missing folder is left alone.
void ClearFolder(const QString& AFolder);
// ClearFolder, then the folder itself (a link standing for the folder: the link only).
void DeleteFolder(const QString& AFolder);

// How folder objects ask the desktop to open a file; the shell installs the desktop seam.
// Without one, OpenFile answers false.
using TOpenFileHandler = std::function<bool(const QString&)>;
void SetOpenFileHandler(TOpenFileHandler AHandler);

// One folder on the file-system seam.
class TPathProvider final : public IPath {
public:
    // The folder AName inside APath.
    TPathProvider(const QString& APath, const QString& AName);
    // The folder AAllName (a trailing "/" or not).
    explicit TPathProvider(const QString& AAllName);

    bool Exists() const override;
    bool Rename(const QString& ANewName) override;
    bool ForceCreate(bool ARaise, QString& AErrMsg) override;
    void Delete() override;
    void Clear() override;
    QString GetName() const override { return FName; }
    QString GetFullName() const override { return FAllName; }
    IPathPtr GetParent() const override;
    IPathPtr SubPath(const QString& AName) const override;
    QString FileName(const QString& AName) const override { return FAllName + AName; }
    bool OpenFile(const QString& AName) override;
    int GetSubPaths(QList<IPathPtr>& APaths) const override;
    int GetFiles(
        const QStringList& AExts, bool AWithPath, QStringList& AList, bool ARecursive = false) const override;
    qint64 GetFilesSize(const QStringList& AExts) const override;
    QString FindFile(const QString& AName) const override;
    bool HasFiles(const QStringList& AExts, bool ARecursive) const override;
    IPathPtr ReservedPath(const QString& AArg) override;
    QString ReservedText(const QString& AArg1, const QString& AArg2, const QString& AArg3) override;

private:
    QStringList fileNames() const;
    QStringList subFolderNames() const;

    QString FPath; // the parent, with a trailing "/"
    QString FName;
    QString FAllName; // with a trailing "/"
};

// The folders of one product. The program's folder is the executable's unless a test set one.
class TPathService final : public IPathService {
public:
    explicit TPathService(QString AMyDirName);

    // Replaces the program's folder for the process (tests); empty restores the executable's.
    static void SetProgramFolder(const QString& AFolder);

    IPathPtr ComputeAppDataPath() override;
    IPathPtr ComputeLocalAppDataPath() override;
    IPathPtr ComputeTempPath() override;
    IPathPtr ComputeMyDocPath() override;
    IPathPtr AppWorkPath() override;
    IPathPtr AppConfigPath() override;
    IPathPtr AppDataPath() override;
    IPathPtr AppOtherPath() override;
    IPathPtr MyDataPath() override;
    IPathPtr MyTempPath() override;
    IPathPtr MyDocPath() override;

private:
    IPathPtr mine(IPathPtr& ACache, const IPathPtr& ABase);
    IPathPtr sub(IPathPtr& ACache, const QString& AName);

    QString FMyDirName;
    IPathPtr FComputeLocalAppDataPath, FComputeAppDataPath, FComputeTempDataPath, FComputeMyDocPath;
    IPathPtr FAppWorkPath, FAppConfigPath, FAppDataPath, FAppOtherPath;
    IPathPtr FMyDataPath, FMyTempPath, FMyDocPath;
};
