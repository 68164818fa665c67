// The fee services of a pricing project's business objects, as far as the fee-table business
// object and the template files use them: the reload of a project's templates and the tender
// specialty of project rows.
// One explicit start-up call (from the calculator registry) hands their creators to a factory
// registry.
#pragma once

#include "uFileDataImpBase.h"
#include "uFileDataImpRegistry.h"

class TFileDataHandler;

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

// Registers and removes the creators of the classes above.
void InstallFeeServices(TFileDataImpRegistry& registry);
void ReleaseFeeServices(TFileDataImpRegistry& registry);
// Offers and withdraws the engine's fee-table rules (FeeTableRules) to the business objects.
void InstallFeeTableRules();
void ReleaseFeeTableRules();
