// The fee services of a pricing project's business objects, as far as the fee-table business
// object and the template files use them: the tender specialty of project rows.
// One explicit start-up call (from the calculator registry) hands their creators to a factory
// registry.
#pragma once

#include "uFileDataImpBase.h"
#include "uFileDataImpRegistry.h"

class TFileDataHandler;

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
// Offers and withdraws the engine's fee-table rules (FeeTableRules) to the business objects.
void InstallFeeTableRules();
void ReleaseFeeTableRules();
