// The fee services of a pricing project's business objects: the fee-table rules and the
// project-wide checker, comparer and merger.
// One explicit start-up call (from the calculator registry) hands their creators to a factory
// registry.
#pragma once

#include "uFileDataImpBase.h"
#include "uFileDataImpRegistry.h"

class TFileDataHandler;

// Registers and removes the creators of the checker, comparer and merger.
void InstallFeeServices(TFileDataImpRegistry& registry);
void ReleaseFeeServices(TFileDataImpRegistry& registry);
// Offers and withdraws the engine's fee-table rules (FeeTableRules) to the business objects.
void InstallFeeTableRules();
void ReleaseFeeTableRules();
