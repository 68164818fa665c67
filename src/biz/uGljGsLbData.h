// The material attribution store: which resource category a material of a bill belongs to,
// remembered per resource code and bill code ("%s:%s"). A small dataset of the host, reached
// through the system service.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class TSFDataSet;
class TSFClass;
class TSFRowField;
class TSFRowItem;

class TdmGljGsLbData {
public:
    // A store over `fileName` (created at the first save when missing); an empty name keeps
    // the store in memory.
    explicit TdmGljGsLbData(const QString& fileName = {});
    ~TdmGljGsLbData();
    TdmGljGsLbData(const TdmGljGsLbData&) = delete;
    TdmGljGsLbData& operator=(const TdmGljGsLbData&) = delete;

    TSFDataSet& sd() { return *FDataSet; }
    static QString KeyOf(const QString& gljBh, const QString& qdBh) { return gljBh + u':' + qdBh; }

    // The category of a resource under a bill; empty when none is remembered.
    QString GetGljGsLb(const QString& gljBh, const QString& qdBh);
    // The item of the pair, added when missing; its category, names and units set. `changed`
    // becomes true on an addition or a real change and is never reset here.
    TSFRowItem* GljGsLbFindOrAdd(const QString& gljLb, const QString& gljBh, const QString& gljMc,
        const QString& gljDw, const QString& qdBh, const QString& qdMc, const QString& qdDw, bool& changed);
    // Runs the store's save operation when one is set.
    void GljGsLbStoreSave()
    {
        if (OnSave)
            OnSave();
    }
    std::function<void()> OnSave;

    struct TItemFields {
        TSFRowField* GljLb = nullptr;
        TSFRowField* GljBh = nullptr;
        TSFRowField* GljMc = nullptr;
        TSFRowField* GljDw = nullptr;
        TSFRowField* QdBh = nullptr;
        TSFRowField* QdMc = nullptr;
        TSFRowField* QdDw = nullptr;
    };
    const TItemFields& ItemFields() const { return FItem; }

private:
    TSFRowItem* ForceStoreRoot();
    void RebuildDict();

    std::unique_ptr<TSFDataSet> FDataSet;
    TSFClass* FRootClass = nullptr;
    TSFClass* FItemClass = nullptr;
    TSFRowField* FCreateTime = nullptr;
    TSFRowField* FLastEditTime = nullptr;
    TItemFields FItem;
    QHash<QString, TSFRowItem*> FDict;
};
