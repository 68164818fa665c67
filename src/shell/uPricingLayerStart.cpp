// The program's start and end of the pricing layer.
#include "uPricingLayerStart.h"

#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uExchangeRegistry.h"

namespace {
// Sets up and takes down three registries, guarded by one flag against repeated calls. The flag
// rises only after all three installs, and the release undoes them last to first.
bool PricingLayerInstalled = false;
}

void InstallPricingLayer()
{
    if (PricingLayerInstalled)
        return;
    InstallCalcEngine();
    InstallBizDataImps();
    InstallExchangeImps();
    PricingLayerInstalled = true;
}

void ReleasePricingLayer()
{
    if (!PricingLayerInstalled)
        return;
    ReleaseExchangeImps();
    ReleaseBizDataImps();
    ReleaseCalcEngine();
    PricingLayerInstalled = false;
}
