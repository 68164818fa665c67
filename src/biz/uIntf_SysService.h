// The host's system service of the pricing layer: the system libraries, the user library, the
// material attribution store and a few host facilities reach a pricing project only through it.
// The host that creates a project implements it; the libraries it hands out may be absent, and
// every caller then skips its lookup.
#pragma once

#include "uAllMark.h"
#include "uAppIntf.h"
#include "uBizProgress.h"

#include <QString>
#include <QStringList>
#include <memory>

class TFileDataHandler;
class TSFRowItem;
class TSysDataHandler;
class TUserDataHandler;
class TdmGljGsLbData;
class TdmlFileData;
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

// Unit conversion of the host's unit table. One converter serves both names the pricing layer
// asks it by: GetUnitConverter and the bill side's GetDwConverter are the same object.
class IUnitConverter {
public:
    virtual ~IUnitConverter() = default;
    // Whether `fromUnit` converts to `toUnit`; `factor` is multiplied by the conversion factor.
    virtual bool CanConvert(TSFRowItem* row, const QString& fromUnit, const QString& toUnit, double& factor) = 0;
    // Whether the table knows a factor for the pair, and that factor: the number of `toUnit`
    // in one `fromUnit`. Unknown pairs answer false and leave `factor` alone (callers use 1).
    virtual bool GetFactor(const QString& fromUnit, const QString& toUnit, double& factor)
    {
        double f = 1;
        if (!CanConvert(nullptr, fromUnit, toUnit, f))
            return false;
        factor = f;
        return true;
    }
    // Whether the two units convert into each other.
    virtual bool IsConvertible(const QString& fromUnit, const QString& toUnit)
    {
        double f = 1;
        return GetFactor(fromUnit, toUnit, f);
    }
    // Whether bill quantities in `unit` keep a fixed number of decimals, and that number.
    virtual bool GetFixedDecimals(const QString& unit, int& decimals)
    {
        Q_UNUSED(unit);
        Q_UNUSED(decimals);
        return false;
    }
};

// The selectors of a unit project that pick its project template.
struct TGcTemplateSelector {
    TJjGfKind JjGf = jgkUnknown; // pricing standard
    QString MbGroup; // template group (QtGc.MbFl)
    int QdKind = 0; // bill kind
    int DeKind = 0; // norm kind
    int ZtbZy = 0; // tender specialty
    int JsFs = 0; // tax method
    QString GcLx; // project type
};

// The project-template service: template projects by key, the unit projects made from them,
// and the default project overview of a library.
class IGcTemplates {
public:
    virtual ~IGcTemplates() = default;
    // The template key of a unit project; empty when no template fits.
    virtual QString GetTemplateKey(const TGcTemplateSelector& selector) = 0;
    // The template project rows of `key` (unit projects or a single project), in template
    // order; empty for an unknown key. The rows live in GetTemplateData's module.
    virtual QList<TSFRowItem*> GetTemplateRows(const QString& key) = 0;
    // The data module that holds the templates (its project group holds every keyed row);
    // null when the host has none. The service owns it.
    virtual TdmlFileData* GetTemplateData() = 0;
    // Copies the unit projects of `key` under `parent` from `index` on (below 0 or past the
    // end: at the end); answers how many were created (0 for an unknown key).
    virtual int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) = 0;
    // A copy of the project row `source` (of any open project) under `parent` at `index`;
    // null when it could not be made.
    virtual TSFRowItem* CloneGcRow(TSFRowItem* parent, TSFRowItem* source, int index) = 0;
    // The project file holding the default overview of a library name; empty when none.
    virtual QString GetDefaultGcGkFile(const QString& libName) = 0;
};

// The mark-description dictionary: descriptions of resource marks in their order.
class IBjSmDict {
public:
    virtual ~IBjSmDict() = default;
    virtual QStringList Descriptions() = 0;
    // The mark text of a description; empty when unknown.
    virtual QString MarkOf(const QString& description) = 0;
};

// The formwork-code dictionary: the bill codes whose bills belong in the measures.
class IFormworkCodes {
public:
    virtual ~IFormworkCodes() = default;
    virtual bool IsFormworkCode(const QString& code) = 0;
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
    virtual std::shared_ptr<TdmGljGsLbData> GetGljGsLbData() = 0;
    virtual std::shared_ptr<IUserDataSaver> GetUserDataSaver() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetQd18GlData() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetDe18GlData() = 0;
    virtual std::shared_ptr<TSysDataHandler> GetDe22GlData() = 0;
    // The norm library of a norm standard for a project kind; null when there is none.
    virtual std::shared_ptr<TSysDataHandler> GetDeData(TJjGfKind deGf, int prjKind) = 0;
    // The library of a pricing standard; null for a standard without a library of its own.
    // Every lookup that picks a library by standard goes through this one mapping.
    virtual std::shared_ptr<TSysDataHandler> GetLibraryOf(TJjGfKind jjGf)
    {
        switch (jjGf) {
        case jgk2kDe:
            return GetDe2KData();
        case jgk13Qd:
            return GetQd13Data();
        case jgk16De:
            return GetDe16Data();
        case jgkCustomYsDe:
            return GetCustomYsDeLib();
        case jgkCustomGsDe:
            return GetCustomGsDeLib();
        case jgk18GlQd:
            return GetQd18GlData();
        case jgk18GlDe:
            return GetDe18GlData();
        case jgkGsZbDe:
            return GetGsZbDeData();
        case jgk22GlDe:
            return GetDe22GlData();
        default:
            return nullptr;
        }
    }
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

    // ---- host facilities of the bill, check and exchange operations. A host may leave any of
    // them out (the defaults); the operations that need one then have no effect.
    // The host's progress indicator; null when it has none.
    virtual IBizProgressPtr GetProgress() { return nullptr; }
    // The user's option store.
    virtual std::shared_ptr<ISysOption> GetSysOption() { return nullptr; }
    virtual std::shared_ptr<IGcTemplates> GetGcTemplates() { return nullptr; }
    virtual std::shared_ptr<IBjSmDict> GetBjSmDict() { return nullptr; }
    // The unit converter under the bill side's name: the same object as GetUnitConverter.
    std::shared_ptr<IUnitConverter> GetDwConverter() { return GetUnitConverter(); }
    virtual std::shared_ptr<IFormworkCodes> GetFormworkCodes() { return nullptr; }
    // The full path of a named file in the configuration folder (such as "InvalidCharList.txt");
    // empty without a configuration folder. The file need not exist.
    virtual QString GetConfigFileName(const QString& name)
    {
        Q_UNUSED(name);
        return {};
    }
    // The project-overview template of a pricing standard (one for jgk13Qd, one for jgk18GlQd,
    // one for all others), opened read-only; null when there is none. The caller shares it.
    virtual std::shared_ptr<TdmlFileData> GetGcGkTemplate(TJjGfKind jjGf)
    {
        Q_UNUSED(jjGf);
        return nullptr;
    }
};
using ISysServicePtr = std::shared_ptr<ISysService>;
