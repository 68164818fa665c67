// The program's own system service of the pricing layer: it reads the program data in the
// program folder's "Config" (unit table, formwork codes, mark descriptions, project templates,
// overview templates, the invalid-character list) and hands the host's option store and
// progress indicator through. It serves no libraries; a program that has them derives from it.
// File formats: doc/formats/pricing-config.md.
#pragma once

#include "uIntf_SysService.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>

class TFileDataHandler;
class QTemporaryDir;

// The names of the program data files in the configuration folder.
namespace sys_config {
inline const QString kUnitTable = QStringLiteral("UnitTable.txt");
inline const QString kFormworkCodes = QStringLiteral("FormworkCodes.txt");
inline const QString kBjSmDict = QStringLiteral("BjSmDict.txt");
inline const QString kGcTemplates = QStringLiteral("GcTemplates.txt");
inline const QString kInvalidCharList = QStringLiteral("InvalidCharList.txt");
// The largest data file the host reads; a larger one is refused as damaged.
constexpr qint64 kMaxConfigFileBytes = 1024 * 1024;
} // namespace sys_config

// The unit table: factors between units and the fixed decimals of bill quantities. Units are
// compared trimmed and case-folded; a leading amount ("10m2", "100m3") is split off, so units
// of one base convert by their amounts without a table line.
class TUnitTable final : public IUnitConverter {
public:
    // One line's factor: one `fromUnit` holds `factor` `toUnit`; the reverse pair follows.
    void AddFactor(const QString& fromUnit, const QString& toUnit, double factor);
    void AddFixedDecimals(const QString& unit, int decimals);

    bool CanConvert(TSFRowItem* row, const QString& fromUnit, const QString& toUnit, double& factor) override;
    bool GetFactor(const QString& fromUnit, const QString& toUnit, double& factor) override;
    bool GetFixedDecimals(const QString& unit, int& decimals) override;

private:
    QHash<QString, double> FFactors; // "from>to" of case-folded base units
    QHash<QString, int> FDecimals;
};

class TSysServiceHost : public ISysService {
public:
    // Reads the data of `configFolder` (for the program: IPathService::AppConfigPath()).
    // Throws Exception "文件不可识别或已损坏！" naming the file (and line) for a damaged or
    // oversized file; a missing file leaves its facility off and adds a hint naming it.
    explicit TSysServiceHost(const QString& configFolder, std::shared_ptr<IPathService> paths = nullptr,
        std::shared_ptr<ISysOption> options = nullptr, IBizProgressPtr progress = nullptr);
    // The same over the path service's configuration folder.
    explicit TSysServiceHost(std::shared_ptr<IPathService> paths,
        std::shared_ptr<ISysOption> options = nullptr, IBizProgressPtr progress = nullptr);
    ~TSysServiceHost() override;

    // One text per missing data file ("缺少配置文件：<path>"), in reading order.
    const QStringList& Hints() const { return FHints; }
    const QString& ConfigFolder() const { return FConfigFolder; }
    // The invalid characters of "InvalidCharList.txt" in file order; empty without the file.
    const QString& InvalidChars() const { return FInvalidChars; }

    // ---- the user's own library and the material attribution store, opened by the program
    // Opens the user library of `fileName` (temporary copies in the path service's private
    // temporary folder) and serves it; a damaged file is served rebuilt (see TUserDataHandler).
    // Raises "文件打开失败！" when the file cannot be opened at all; the library served stays.
    std::shared_ptr<TUserDataHandler> OpenUserLib(const QString& fileName, bool asReadOnly);
    void SetUserLib(std::shared_ptr<TUserDataHandler> userLib) { FUserLib = std::move(userLib); }
    void SetGljGsLbData(std::shared_ptr<TdmGljGsLbData> store) { FGljGsLb = std::move(store); }
    std::shared_ptr<TUserDataHandler> GetUserLib() override { return FUserLib; }
    std::shared_ptr<TdmGljGsLbData> GetGljGsLbData() override { return FGljGsLb; }

    // ---- libraries: the program data holds none
    std::shared_ptr<TSysDataHandler> GetQd13Data() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetCustomYsDeLib() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetCustomGsDeLib() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetDe2KData() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetGsZbDeData() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetDe16Data() override { return nullptr; }
    std::shared_ptr<IUserDataSaver> GetUserDataSaver() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetQd18GlData() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetDe18GlData() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetDe22GlData() override { return nullptr; }
    std::shared_ptr<TSysDataHandler> GetDeData(TJjGfKind, int) override { return nullptr; }
    void AddGclMxItems(QStringList&) override { }
    std::shared_ptr<IJgGljList> GetJgGljList() override { return nullptr; }
    TSFRowItem* FindSysDeRowOf(TJjGfKind, const QString&) override { return nullptr; }
    std::shared_ptr<IJxDataService> GetJxDataService() override { return nullptr; }

    // ---- host facilities
    std::shared_ptr<IPathService> GetPathService() override { return FPaths; }
    std::shared_ptr<ICloudFileService> GetCloudFileService() override { return nullptr; }
    std::shared_ptr<IUnitConverter> GetUnitConverter() override { return FUnits; }
    IBizProgressPtr GetProgress() override { return FProgress; }
    std::shared_ptr<ISysOption> GetSysOption() override { return FOptions; }
    std::shared_ptr<IGcTemplates> GetGcTemplates() override { return FTemplates; }
    std::shared_ptr<IBjSmDict> GetBjSmDict() override { return FBjSm; }
    std::shared_ptr<IFormworkCodes> GetFormworkCodes() override { return FFormwork; }
    QString GetConfigFileName(const QString& name) override;
    std::shared_ptr<TdmlFileData> GetGcGkTemplate(TJjGfKind jjGf) override;

private:
    void Load();
    // The lines of a data file without comments and blank lines; null when the file is missing
    // (a hint is added).
    std::optional<QStringList> ReadDataFile(const QString& name);

    QString FConfigFolder;
    std::shared_ptr<IPathService> FPaths;
    std::shared_ptr<ISysOption> FOptions;
    IBizProgressPtr FProgress;
    std::shared_ptr<TUnitTable> FUnits;
    std::shared_ptr<IFormworkCodes> FFormwork;
    std::shared_ptr<IBjSmDict> FBjSm;
    std::shared_ptr<IGcTemplates> FTemplates;
    QString FInvalidChars;
    QStringList FHints;
    std::shared_ptr<TUserDataHandler> FUserLib;
    std::shared_ptr<TdmGljGsLbData> FGljGsLb;
};
