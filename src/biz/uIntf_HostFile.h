// What the host of the pricing layer may add to a project: notifications about the file it
// opened, and the description of a cloud-cached copy.
#pragma once

#include <QString>
#include <memory>

class IbizDataFile;

// Answered by a system service that wants to hear about the files its projects open (the
// project asks its service for it by a cast).
class IHostFileNotify {
public:
    virtual ~IHostFileNotify() = default;
    // The dataset read the file's custom id; `idText` is "ID:" and the id in decimal.
    virtual void NotifyCustomIdRead(IbizDataFile* dataFile, const QString& idText) = 0;
    // A project finished opening its file.
    virtual void NotifyFileOpened(IbizDataFile* dataFile) = 0;
};

// The cloud space a cached file belongs to.
enum class TCloudSpace : int { csInbox, csPersonal, csProject };

// A project that is a local copy of a cloud file. Set by the host.
class ICloudFileInfo {
public:
    virtual ~ICloudFileInfo() = default;
    virtual QString Id() = 0;
    // The local cache path of the file; empty when the host keeps none.
    virtual QString CachePath() = 0;
    virtual TCloudSpace Space() = 0;
    // The cloud folder, without a trailing delimiter; empty for the space's top.
    virtual QString Folder() = 0;
    // The parent file's name when the file has one; empty otherwise.
    virtual QString ParentName() = 0;
    virtual QString Name() = 0;
};
