// The user library: the user's own file of saved norms and resources in named catalogues,
// opened once by the host and shared by every project. A file another program holds is used
// through a read-only temporary copy; a damaged file is rebuilt from what can be read, after
// its bytes were kept under a dated name.
#pragma once

#include "uAllMark.h"
#include "uAppIntf.h"
#include "uUserData.h"

#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>

class TUserDataHandler : public TdmlUserData {
public:
    // Opens (or, when writable and missing, creates) the user library. `tempPath` is the
    // private per-user temporary folder for read-only copies and salvage; may be null.
    // Raises "文件打开失败！" when the file cannot be opened at all.
    static std::unique_ptr<TUserDataHandler> Create(const QString& fileName, bool asReadOnly, IPathPtr tempPath);
    ~TUserDataHandler() override;

    // Continues on a read-only temporary copy of the file (the previous copy is deleted).
    bool ReloadAsReadOnly();
    // Keeps a dated copy of the file when one is due, saves and renews the version id.
    bool SaveData();
    void PrepareSave()
    {
        if (FOnSave)
            FOnSave();
    }
    // Merges another user library (read through a temporary copy; the file is never written);
    // answers the number of rows added or replaced.
    int ImportFromFile(const QString& fileName);

    // Depth-first search by code: resources and analysis rows match on their code; norms of a
    // kind in `kinds` are passed over; other norms match and are searched below unless
    // `ignoreDeFx`; catalogues of another name are passed over when `groupName` is given.
    TSFRowItem* FindObject(const QString& bh, const QList<TDeGljKind>& kinds, bool ignoreDeFx, const QString& groupName);
    TSFRowItem* FindObject(const QString& bh) { return FindObject(bh, {}, false, {}); }
    TSFRowItem* FindGlj(const QString& bh, bool ignoreDeFx = true, const QString& groupName = {});
    TSFRowItem* FindDe(const QString& bh, const QString& groupName = {});
    // The root row (made when missing; its last-edit time renewed otherwise).
    TSFRowItem* ForceRoot();

    const QString& FileName() const { return FFileName; }
    const QString& TempFileName() const { return FTempFileName; }
    const QString& VersionID() const { return FVersionID; }
    bool NeedBackupBeforeSave() const { return FNeedBackupBeforSave; }
    // The dated backup name: the name without extension, a blank, the time with full-width
    // colons, the extension.
    static QString BackupNameOf(const QString& fileName, const QDateTime& time);
    std::function<void()> FOnSave;

private:
    TUserDataHandler(const QString& fileName, IPathPtr tempPath);
    void RenewVersion();
    // A fresh copy of `source` in the temporary folder; empty when it could not be made.
    QString TempCopyOf(const QString& source);
    void RebuildFromDamaged();
    bool TakeBackup();
    void CloseAndDropTempCopy();

    IPathPtr FTempPath;
    QString FFileName;
    QString FTempFileName;
    bool FNeedBackupBeforSave = false;
    QString FVersionID;
};
