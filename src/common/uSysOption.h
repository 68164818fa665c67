// The option store: the user's settings by section and key in one INI file, written at the
// next idle moment so that a burst of changes costs one disk write.
#pragma once

#include "uAppIntf.h"
#include "uIniFile.h"

#include <optional>

// The values of "<AOptionName>.ini" in the option folder. The idle service is not owned and
// must outlive the store. Options not yet saved when the store goes are written then.
class TSysOption final : public ISysOption, public IAppIdleResponser {
public:
    // Loads the option file when it exists; a file that cannot be read gives no values.
    // Creates nothing on disk.
    TSysOption(IAppIdleService* AAppIdles, const QString& AOptionName, IPathPtr AOptionPath);
    ~TSysOption() override;
    TSysOption(const TSysOption&) = delete;
    TSysOption& operator=(const TSysOption&) = delete;

    void ReadSections(QStringList& AList) override;
    void ReadSection(const QString& ASection, QStringList& AList) override;
    void DeleteKey(const QString& ASection, const QString& AKey) override;
    void EraseSection(const QString& ASection) override;
    int ReadInteger(const QString& ASection, const QString& AKey, int ADefault) override;
    bool ReadBool(const QString& ASection, const QString& AKey, bool ADefault) override;
    double ReadFloat(const QString& ASection, const QString& AKey, double ADefault) override;
    QString ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) override;
    void WriteInteger(const QString& ASection, const QString& AKey, int AValue) override;
    void WriteBool(const QString& ASection, const QString& AKey, bool AValue) override;
    void WriteFloat(const QString& ASection, const QString& AKey, double AValue) override;
    void WriteString(const QString& ASection, const QString& AKey, const QString& AValue) override;

    // The save: creates the option folder when missing and writes the file. A folder that
    // cannot be made or a failed write keeps the values for the next save; the previous file
    // stays as it was.
    void DoAppIdleResponse() override;

    // The option file's path.
    QString FileName() const;

private:
    void queueSave();

    IAppIdleService* FAppIdles;
    IPathPtr FOptionPath;
    QString FOptionName;
    std::optional<TIniFile> FOptionFile;
    bool FUnsaved = false;
};
