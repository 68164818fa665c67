// The fee-table rules of the calculation engine as the project's business objects reach them:
// rate lists of templates, library templates and rate tables, fee-item expressions and the
// rebinding of cloned projects. The engine installs its rules while it is installed; without
// them the business objects keep rates as text and numbers only and load nothing from the
// libraries.
#pragma once

#include <QString>
#include <memory>

class TFileDataHandler;
class TRateList;
class TSFRowItem;

class IFeeTableRules {
public:
    virtual ~IFeeTableRules() = default;
    // The template's stored rates into `rates`.
    virtual void FillRatesOf(TFileDataHandler& fd, TRateList& rates, TSFRowItem* fyMbb) = 0;
    // Stores the rates (null: the template's own), re-derives every item and rebuilds the rate table.
    virtual void LoadRates(TFileDataHandler& fd, TSFRowItem* fyMbb, const TRateList* rates) = 0;
    // The library rate table `flId` applied with LoadRates; nothing for an unknown id.
    virtual void LoadSysRates(TFileDataHandler& fd, TSFRowItem* fyMbb, const QString& flId) = 0;
    // The library template `key` (with "_" + postfix) loaded whole or as scope texts only.
    virtual void LoadTemplate(TFileDataHandler& fd, TSFRowItem* fyMbb, const QString& key, const QString& postfix,
        bool onlySmFw) = 0;
    // A new template appended to the project row's template list.
    virtual TSFRowItem* AddEmptyFybMb(TFileDataHandler& fd, TSFRowItem* settings, const QString& title,
        const QString& syFw, const QString& wh, const QString& gcLx, bool addBlankRow) = 0;
    // Rebinds the fee tables of a project row and its items to the row's own templates.
    virtual void RelinkGcMb(TSFRowItem* gcRow, TSFRowItem* sourceRow) = 0;
    // Re-applies the item's stored expression over the rates (null: the template's own).
    virtual bool ReapplyItemExpr(TSFRowItem* fyMbb, TSFRowItem* fyXm, const TRateList* rates) = 0;
    // Stores an expression for the item (verified; formula, print form and rate re-derived).
    virtual bool StoreItemExpr(TSFRowItem* fyMbb, TSFRowItem* fyXm, const QString& bds) = 0;
    // The calculation formula (or, with `print`, the print form) of an expression over the rates.
    virtual QString BdsToJss(TSFRowItem* fyMbb, const TRateList& rates, TSFRowItem* fyXm, const QString& bds,
        bool print) = 0;
    // The row variables of an expression renumbered after an item was inserted or removed at
    // position `rowIndex`.
    virtual QString RebuildRowVar(const QString& expr, int rowIndex, bool increase) = 0;
};

// The installed rules; null while the engine is not installed. Main thread only.
std::shared_ptr<IFeeTableRules>& FeeTableRules();
