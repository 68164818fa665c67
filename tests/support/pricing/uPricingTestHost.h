// The fixture host of pricing projects for tests and benchmarks: a system service that serves
// the libraries each test gives it, a path service over a test folder, a unit converter, an
// owner-supply list, quantity-detail names, a recording user-data saver and cloud service, and
// the host notifications it receives.
#pragma once

#include "uFileDatahandle.h"
#include "uSysDataHandle.h"
#include "uTestPathService.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <map>
#include <memory>

class TPricingTestHost final : public ISysService, public IHostFileNotify {
public:
    // Folders under `root` (see TTestPathService); empty: no path service.
    explicit TPricingTestHost(const QString& root = {});

    // ---- libraries
    // A library of `jjGf` whose rows bear the given keys (one table, "Item", keyed by Bh, with
    // a Mc and a NewDeFx field); it serves that standard and, through GetDeData, that norm
    // standard for every project kind.
    std::shared_ptr<TSysDataHandler> AddLibrary(TJjGfKind jjGf, const QStringList& keys);
    // Serves `library` for `jjGf` (and through GetDeData for that norm standard).
    void SetLibrary(TJjGfKind jjGf, std::shared_ptr<TSysDataHandler> library) { FLibraries[jjGf] = std::move(library); }
    void RemoveLibrary(TJjGfKind jjGf);
    // The row of a library bearing `key`.
    TSFRowItem* LibraryRow(TJjGfKind jjGf, const QString& key);
    // The user library (GetUserLib); null: none.
    std::shared_ptr<TUserDataHandler> UserLib;
    // The material attribution store (GetGljGsLbData).
    std::shared_ptr<TdmGljGsLbData> GljGsLb;

    // ---- host facilities
    std::shared_ptr<TTestPathService> Paths;
    QStringList GclMxItems; // appended by AddGclMxItems
    QSet<QString> JgGljCodes; // owner-supplied resource codes
    // Unit pairs "from>to" and their factors.
    QMap<QString, double> UnitFactors;
    // Units whose bill quantities keep a fixed number of decimals, and that number.
    QMap<QString, int> UnitDecimals;
    // The machine-cost library (GetJxDataService); null: none.
    std::shared_ptr<IJxDataService> JxData;
    // The host facilities a test hands in; null (the default) leaves them out.
    IBizProgressPtr Progress;
    std::shared_ptr<ISysOption> Options;
    std::shared_ptr<IGcTemplates> Templates;
    QString ConfigFolder; // GetConfigFileName: this folder and the name; empty: none
    // The project-overview templates by pricing standard (GetGcGkTemplate; none for a standard
    // not in the map) and the number of times one was asked for.
    std::map<TJjGfKind, std::shared_ptr<TdmlFileData>> GcGkTemplates;
    int GcGkTemplateAsks = 0;

    // ---- what the host recorded
    struct TSaved {
        QString Kind; // "Glj" or "De"
        QString GroupName;
        TSFRowItem* Row;
    };
    std::vector<TSaved> Saved;
    int CloudSavedCount = 0;
    QStringList Notifications; // "id:<text>" and "opened"
    int LastNotifiedModulesId = -1;
    // The formwork-code dictionary (none unless a test sets one).
    std::shared_ptr<IFormworkCodes> FormworkCodes;

    // ---- ISysService
    std::shared_ptr<TSysDataHandler> GetQd13Data() override { return Library(jgk13Qd); }
    std::shared_ptr<TSysDataHandler> GetCustomYsDeLib() override { return Library(jgkCustomYsDe); }
    std::shared_ptr<TSysDataHandler> GetCustomGsDeLib() override { return Library(jgkCustomGsDe); }
    std::shared_ptr<TSysDataHandler> GetDe2KData() override { return Library(jgk2kDe); }
    std::shared_ptr<TSysDataHandler> GetGsZbDeData() override { return Library(jgkGsZbDe); }
    std::shared_ptr<TSysDataHandler> GetDe16Data() override { return Library(jgk16De); }
    std::shared_ptr<TUserDataHandler> GetUserLib() override { return UserLib; }
    std::shared_ptr<TdmGljGsLbData> GetGljGsLbData() override { return GljGsLb; }
    std::shared_ptr<IFormworkCodes> GetFormworkCodes() override { return FormworkCodes; }
    std::shared_ptr<IUserDataSaver> GetUserDataSaver() override;
    std::shared_ptr<TSysDataHandler> GetQd18GlData() override { return Library(jgk18GlQd); }
    std::shared_ptr<TSysDataHandler> GetDe18GlData() override { return Library(jgk18GlDe); }
    std::shared_ptr<TSysDataHandler> GetDe22GlData() override { return Library(jgk22GlDe); }
    std::shared_ptr<TSysDataHandler> GetDeData(TJjGfKind deGf, int prjKind) override;
    void AddGclMxItems(QStringList& items) override { items += GclMxItems; }
    std::shared_ptr<IJgGljList> GetJgGljList() override;
    std::shared_ptr<IPathService> GetPathService() override { return Paths; }
    std::shared_ptr<ICloudFileService> GetCloudFileService() override;
    TSFRowItem* FindSysDeRowOf(TJjGfKind deGf, const QString& deBh) override;
    std::shared_ptr<IUnitConverter> GetUnitConverter() override;
    std::shared_ptr<IJxDataService> GetJxDataService() override { return JxData; }
    IBizProgressPtr GetProgress() override { return Progress; }
    std::shared_ptr<ISysOption> GetSysOption() override { return Options; }
    std::shared_ptr<IGcTemplates> GetGcTemplates() override { return Templates; }
    QString GetConfigFileName(const QString& name) override
    {
        return ConfigFolder.isEmpty() ? QString() : ConfigFolder + u'/' + name;
    }
    std::shared_ptr<TdmlFileData> GetGcGkTemplate(TJjGfKind jjGf) override;

    // ---- IHostFileNotify
    void NotifyCustomIdRead(IbizDataFile* dataFile, const QString& idText) override;
    void NotifyFileOpened(IbizDataFile* dataFile) override;

private:
    std::shared_ptr<TSysDataHandler> Library(TJjGfKind jjGf) const;
    std::map<TJjGfKind, std::shared_ptr<TSysDataHandler>> FLibraries;
};

// A project group's values, set as one post.
struct TPricingGroupValues {
    TJjGfKind JjGf = jgk13Qd;
    TFileWorkKind WorkKind = fwkZb;
    int DeGf = 0;
    int QdGf = 0;
    bool PrecControl = false;
    bool NoAnyTrunc = false;
    bool ZhDjOnDe = false;
    int TruncGljDjDigit = 2;
    bool IsQtHy = false;
    QString Mc = QStringLiteral("测试工程");
};

// Sets the project group's values.
void SetPricingGroup(TFileDataHandler& fileData, const TPricingGroupValues& values);

// A cloud file of the tests.
struct TTestCloudFileInfo final : ICloudFileInfo {
    QString FId = QStringLiteral("c-1");
    QString FCachePath;
    TCloudSpace FSpace = TCloudSpace::csPersonal;
    QString FFolder;
    QString FParentName;
    QString FName = QStringLiteral("工程.kys");
    QString Id() override { return FId; }
    QString CachePath() override { return FCachePath; }
    TCloudSpace Space() override { return FSpace; }
    QString Folder() override { return FFolder; }
    QString ParentName() override { return FParentName; }
    QString Name() override { return FName; }
};
