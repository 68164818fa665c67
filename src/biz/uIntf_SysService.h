// The host's system service of the pricing layer: the system libraries, the user library, the
// material attribution store and a few host facilities reach a pricing project only through it.
// The host that creates a project implements it; the libraries it hands out may be absent, and
// every caller then skips its lookup.
#pragma once

#include "uAllMark.h"
#include "uAppIntf.h"

#include <QString>
#include <QStringList>
#include <memory>

class TFileDataHandler;
class TSFRowItem;
class TSysDataHandler;
class TUserDataHandler;
class ICloudFileInfo;

// Saves norm and resource rows of a project into the user library under a catalogue name.
class IUserDataSaver {
public:
    virtual ~IUserDataSaver() = default;
    virtual void SaveGlj(TFileDataHandler& fileData, const QString& groupName, TSFRowItem* row) = 0;
    virtual void SaveDe(TFileDataHandler& fileData, const QString& groupName, TSFRowItem* row) = 0;
};

// The resource codes the owner supplies.
class IJgGljList {
public:
    virtual ~IJgGljList() = default;
    virtual bool IsJgGlj(const QString& gljBh) = 0;
};

// The host's cloud-file service.
class ICloudFileService {
public:
    virtual ~ICloudFileService() = default;
    // A cloud-cached project was saved into its local cache (`info` may be null).
    virtual void CachedFileSaved(ICloudFileInfo* info) = 0;
};

// Unit conversion of the host's unit table.
class IUnitConverter {
public:
    virtual ~IUnitConverter() = default;
    // Whether `fromUnit` converts to `toUnit`; `factor` is multiplied by the conversion factor.
    virtual bool CanConvert(TSFRowItem* row, const QString& fromUnit, const QString& toUnit, double& factor) = 0;
};

// One cost item of a machine in the machine-cost library.
struct TJxCostItem {
    QString Mc;
    QString Dw;
    double Sl = 0;
    QString FyYsMc; // the cost element's name
};

// The machine-cost library (machine code to cost items).
class IJxDataService {
public:
    virtual ~IJxDataService() = default;
    // The cost items of a machine; empty when the library does not know the code.
    virtual QList<TJxCostItem> JxCostItems(const QString& jxBh) = 0;
};

// The library half of the system service.
class ISysDataService {
public:
    virtual ~ISysDataService() = default;
    // The 2013 bill library, the default bill library.
    virtual std::shared_ptr<TSysDataHandler> GetQd13Data() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetCustomYsDeLib() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetCustomGsDeLib() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetDe2KData() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetGsZbDeData() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetDe16Data() = 0;
    virtual std::shared_ptr<TUserDataHandler> GetUserLib() = 0;
    // The material attribution store.
    virtual std::shared_ptr<TSysDataHandler> GetGljGsLbData() = 0;
    virtual std::shared_ptr<IUserDataSaver> GetUserDataSaver() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetQd18GlData() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetDe18GlData() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetDe22GlData() = 0;
    // The norm library of a norm standard for a project kind; null when there is none.
    virtual std::shared_ptr<TSysDataHandler> GetDeData(TJjGfKind deGf, int prjKind) = 0;
    // Appends the system's quantity-detail item names.
    virtual void AddGclMxItems(QStringList& items) = 0;
    virtual std::shared_ptr<IJgGljList> GetJgGljList() = 0;
};

// The system service: the libraries and the host facilities a project uses.
class ISysService : public ISysDataService {
public:
    // The host's folders; its AppDataPath holds "JxFx.ini".
    virtual std::shared_ptr<IPathService> GetPathService() = 0;
    virtual std::shared_ptr<ICloudFileService> GetCloudFileService() = 0;
    // The system norm row of a number under a norm standard; null when none.
    virtual TSFRowItem* FindSysDeRowOf(TJjGfKind deGf, const QString& deBh) = 0;
    virtual std::shared_ptr<IUnitConverter> GetUnitConverter() = 0;
    virtual std::shared_ptr<IJxDataService> GetJxDataService() = 0;
};
using ISysServicePtr = std::shared_ptr<ISysService>;
