// The fee services of a pricing project's business objects, as far as the fee-table business
// object and the template files use them: rate lists and rate tables of fee templates, rates of
// fee items, the reload of a project's templates and the tender specialty of project rows.
// One explicit start-up call (from the calculator registry) hands their creators to a factory
// registry.
#pragma once

#include "uFileDataImpBase.h"
#include "uFileDataImpRegistry.h"

class TFileDataHandler;

// Fee templates: rate list text and rate table.
class TFyMbbDataImp final : public TFileDataImpBase, public IFyMbbDataImp {
public:
    using TFileDataImpBase::TFileDataImpBase;
    // Brings FlList up to date with the rates of the fee items (written back when any differ),
    // then writes each listed rate F1 .. F50, divided by 100, into the rate table.
    void FillFlb(TSFRowItem* fyMbb) override;
    // Not needed by the template rules here: the same template.
    TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override;
    // Writes the rate into FlList and, divided by 100, into the rate table.
    void UpdateFyMbFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override;
    void CopyFyMbData(TSFRowItem* row, TSFRowItem* sourceFyMbb) override;
    void LoadFromMbFl(TSFRowItem* fyMbb, TSFRowItem* libRateTemplate, int from, int mode) override;
};

// Fee items: a rate set in the items that use it.
class TFyXmDataImp final : public TFileDataImpBase, public IFyXmDataImp {
public:
    using TFileDataImpBase::TFileDataImpBase;
    // Re-derives the items whose expression uses the rate with its new value; whether any item's
    // formula or rate changed.
    bool UpdateFyXmFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override;
};

// The file-level operations the fee rules call.
class TFileDataImp final : public TFileDataImpBase, public IFileDataImp {
public:
    using TFileDataImpBase::TFileDataImpBase;
    void HandleUpgrade() override { }
    void RecalcAllDwGc() override;
    // Re-derive the items and rebuild the rate tables of the project group's templates, and of
    // every project's templates.
    void ReloadQtGcFyMb() override;
    void ReloadAllGcFyMb() override;
};

// The tender specialty of unit projects, single projects and the project group.
class TDwGcDataImp final : public TFileDataImpBase, public IDwGcDataImp {
public:
    using TFileDataImpBase::TFileDataImpBase;
    bool UpdateZtbKind(TSFRowItem* row, int kind) override;
    double CalcE79(TSFRowItem* dwGc) override;
    // The highway elements come with the unit-project calculator; 0 until then.
    double CalcE110(TSFRowItem*) override { return 0; }
    double CalcE111(TSFRowItem*) override { return 0; }
    double CalcE112(TSFRowItem*) override { return 0; }
    double CalcE113(TSFRowItem*) override { return 0; }
    double CalcE114(TSFRowItem*) override { return 0; }
};

class TDxGcDataImp final : public TFileDataImpBase, public IDxGcDataImp {
public:
    using TFileDataImpBase::TFileDataImpBase;
    bool UpdateZtbKind(TSFRowItem* row, int kind) override;
};

class TQtGcDataImp final : public TFileDataImpBase, public IQtGcDataImp {
public:
    using TFileDataImpBase::TFileDataImpBase;
    bool UpdateZtbKind(TSFRowItem* row, int kind) override;
};

// Registers and removes the creators of the classes above.
void InstallFeeServices(TFileDataImpRegistry& registry);
void ReleaseFeeServices(TFileDataImpRegistry& registry);
