// The application services that windows, panes, the document model and the pricing layer
// ask the shell for: folders, options, idle jobs. Declared here once, below all of them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class IKeyValues;

// One folder. Creating a folder object touches no disk; each operation goes through the
// file-system seam. Listing rules: a dot-file is hidden and never listed; files are the
// entries that are not folders; sub-folders are the folders that are neither hidden nor
// symbolic links. Extension lists hold texts such as ".pdf".
class IPath {
public:
    virtual ~IPath() = default;

    virtual bool Exists() const = 0;
    // Moves the folder to a sibling named ANewName; false (and nothing changed) when the
    // move fails or the target exists. On success the object names the moved folder.
    virtual bool Rename(const QString& ANewName) = 0;
    // Creates the folder with its missing parents. AErrMsg becomes empty on success and
    // "创建目录失败" on failure; with ARaise a failure raises Exception with the message, a
    // line feed, a carriage return and the folder. Returns whether the folder exists.
    virtual bool ForceCreate(bool ARaise, QString& AErrMsg) = 0;
    // ClearFolder, then removes the folder itself (failures ignored).
    virtual void Delete() = 0;
    // ClearFolder of the folder.
    virtual void Clear() = 0;
    virtual QString GetName() const = 0;
    // The full path with a trailing "/".
    virtual QString GetFullName() const = 0;
    virtual std::shared_ptr<IPath> GetParent() const = 0;
    // The sub-folder AName, not created.
    virtual std::shared_ptr<IPath> SubPath(const QString& AName) const = 0;
    // GetFullName + AName.
    virtual QString FileName(const QString& AName) const = 0;
    // Asks the desktop to open the folder's file AName; false when nobody could.
    virtual bool OpenFile(const QString& AName) = 0;
    // Appends a folder object per sub-folder; returns how many were appended.
    virtual int GetSubPaths(QList<std::shared_ptr<IPath>>& APaths) const = 0;
    // Appends the names of the files whose lower-cased extension is in AExts (an empty list:
    // every file), with the folder in front when AWithPath; returns how many were appended.
    // With ARecursive the sub-folders are searched too, their names given relative to this
    // folder (or in full with AWithPath). Nothing for a missing folder.
    virtual int GetFiles(
        const QStringList& AExts, bool AWithPath, QStringList& AList, bool ARecursive = false) const = 0;
    // The byte sizes of the files whose extension, as written, is in AExts (empty: all).
    virtual qint64 GetFilesSize(const QStringList& AExts) const = 0;
    // The full path of the file whose name is most like AName and contains it; else empty.
    virtual QString FindFile(const QString& AName) const = 0;
    // Whether a file has an extension, as written, from AExts (an empty list never matches);
    // with ARecursive the sub-folders are searched likewise.
    virtual bool HasFiles(const QStringList& AExts, bool ARecursive) const = 0;
    // Kept free for later use: no folder, and an empty text.
    virtual std::shared_ptr<IPath> ReservedPath(const QString& AArg) = 0;
    virtual QString ReservedText(const QString& AArg1, const QString& AArg2, const QString& AArg3) = 0;
};

using IPathPtr = std::shared_ptr<IPath>;

// The program's well-known folders. Each is made on its first request and kept.
class IPathService {
public:
    virtual ~IPathService() = default;
    virtual IPathPtr ComputeAppDataPath() = 0; // roaming application data
    virtual IPathPtr ComputeLocalAppDataPath() = 0;
    virtual IPathPtr ComputeTempPath() = 0; // the private per-user temporary folder
    virtual IPathPtr ComputeMyDocPath() = 0; // the user's documents
    virtual IPathPtr AppWorkPath() = 0; // the program's folder
    virtual IPathPtr AppConfigPath() = 0; // "Config" in the program's folder
    virtual IPathPtr AppDataPath() = 0; // "Data" in the program's folder
    virtual IPathPtr AppOtherPath() = 0; // "Other" in the program's folder
    // The product folder in roaming data, temp and documents; null for an empty product name.
    virtual IPathPtr MyDataPath() = 0;
    virtual IPathPtr MyTempPath() = 0;
    virtual IPathPtr MyDocPath() = 0;
};

// The user's settings by section and key. A "=" in a key is always taken as "-". Reads give
// the default when there is no such value or it does not parse; writes are saved at the next
// idle moment.
class ISysOption {
public:
    virtual ~ISysOption() = default;
    virtual void ReadSections(QStringList& AList) = 0;
    virtual void ReadSection(const QString& ASection, QStringList& AList) = 0;
    virtual void DeleteKey(const QString& ASection, const QString& AKey) = 0;
    virtual void EraseSection(const QString& ASection) = 0;
    virtual int ReadInteger(const QString& ASection, const QString& AKey, int ADefault) = 0;
    virtual bool ReadBool(const QString& ASection, const QString& AKey, bool ADefault) = 0;
    virtual double ReadFloat(const QString& ASection, const QString& AKey, double ADefault) = 0;
    virtual QString ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) = 0;
    virtual void WriteInteger(const QString& ASection, const QString& AKey, int AValue) = 0;
    virtual void WriteBool(const QString& ASection, const QString& AKey, bool AValue) = 0;
    virtual void WriteFloat(const QString& ASection, const QString& AKey, double AValue) = 0;
    virtual void WriteString(const QString& ASection, const QString& AKey, const QString& AValue) = 0;
};

// A job the idle service runs once, at an idle moment.
class IAppIdleResponser {
public:
    virtual ~IAppIdleResponser() = default;
    virtual void DoAppIdleResponse() = 0;
};

// Runs queued jobs first in, first out, one per idle moment. The service does not own the
// jobs: a job removes itself (RemoveResponser) before it goes away.
class IAppIdleService {
public:
    virtual ~IAppIdleService() = default;
    // Queues the job, or moves it to the back of the queue when it already waits. A positive
    // delay (ms) holds it back until a timer of that length fired; 0 or less drops a delay.
    virtual void AppendAppIdleResponser(IAppIdleResponser* AResponser, int ADelayMillSenconds) = 0;
    virtual void RemoveResponser(IAppIdleResponser* AResponser) = 0;
    virtual void ClearResponsers() = 0;
    // A job runs or waits.
    virtual bool HasTask() const = 0;
};

// The application service the main window offers to everything it creates.
class IJsbService {
public:
    virtual ~IJsbService() = default;
    virtual ISysOption* SysOption() = 0;
    // The input-history store.
    virtual IKeyValues* KeyValues() = 0;
    virtual IPathService* PathService() = 0;
    virtual IAppIdleService* AppIdleService() = 0;
    // Whether a version check is running, whether one can be made, whether a newer version
    // is known.
    virtual bool VersionChecking() = 0;
    virtual bool CanCheckVersion() = 0;
    virtual bool HasNewVersion() = 0;
    // True when version checks are switched on and the update assistant lies in the program's
    // folder; asks nothing else and changes nothing.
    virtual bool CanCheckAppVersion() = 0;
    // 1 at once when an earlier check found a newer version. Otherwise runs the update
    // assistant and waits for its exit code with the event loop running; a code that arrives
    // becomes the stored status. Answers 0 (current), 1 (newer version) or anything else (the
    // check failed: the stored status when no code arrived within the time-out).
    virtual int GetAppVersionCheckStatus() = 0;
};
