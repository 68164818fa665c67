// The system library's data module: a dataset declared from the library schema, its field
// handles, the key rules of its rows and the calculated fields of norm analysis rows. Two
// further libraries may be attached: the base library, where the analysis rows' names, units
// and prices fall back to, and the new library, where rows marked as new norms are looked up.
#pragma once

#include "uSysSchema.h"

#include <memory>

class TSFDataSet;
class TSFRowItem;
class TSFSchema;

class TdmlSysData {
public:
    // A library dataset declared from the schema, with its key hooks and calculated fields.
    TdmlSysData();
    // Adopts a dataset made elsewhere (an ad hoc test library): no schema handles are bound,
    // and every catalogue or configuration lookup answers null.
    explicit TdmlSysData(std::unique_ptr<TSFDataSet> dataSet);
    virtual ~TdmlSysData();
    TdmlSysData(const TdmlSysData&) = delete;
    TdmlSysData& operator=(const TdmlSysData&) = delete;

    static const TSFSchema& Schema();
    // The fixed data identifier in the root row of every system library.
    static QString SysFileDataId();

    TSFDataSet& sdSys() { return *FDataSet; }
    const TSFDataSet& sdSys() const { return *FDataSet; }
    // Whether the dataset was declared from the library schema (Fields() and Class() usable).
    bool HasSchema() const { return FHasSchema; }
    const sys_schema::TFields& Fields() const { return FFields; }
    TSFClass* Class(sys_schema::ClassId id) const;
    bool IsClass(const TSFRowItem* row, sys_schema::ClassId id) const;

    // Libraries consulted by the analysis rows' calculated fields; not owned (the host keeps
    // them open as long as this one).
    TdmlSysData* FBaseData = nullptr;
    TdmlSysData* FNewData = nullptr;

    // The catalogue name without its numbering ("第一章 土方工程" -> "土方工程").
    static QString NetMcOf(const QString& name);
    // The lookup key of an analysis row's name, unit and price: the kind name and code for a
    // nested norm (kind above 7), the code alone otherwise.
    static QString DeFxLookupKey(const QString& lb, const QString& bh, int kind);
    // A library row by key (loaded on demand); null for an empty key or a closed dataset.
    TSFRowItem* FindRow(const QString& key);

protected:
    // Hooks the key rules and the calculated fields to the declared dataset.
    void BindHandlers();

private:
    // The resource with `bh` in this library; null when none.
    TSFRowItem* FindGlj(const QString& bh);
    // A text field of the resource `bh`, else of the norm `normKey`, first here then in the
    // base library; found tells whether any row answered.
    QString LookupText(const QString& bh, const QString& normKey, bool useNorm, int what, bool& found);
    double LookupDj(const QString& bh, bool newDe);

    std::unique_ptr<TSFDataSet> FDataSet;
    sys_schema::TFields FFields;
    bool FHasSchema = false;
};
