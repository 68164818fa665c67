/*
 * Fills and clears the Ztb slot of a registry; the overloads without a parameter forward to the
 * shared instance.
 */
#include "uExchangeRegistry.h"

#include "uFileDataHelperForZtb.h"
#include "uFileDataImpRegistry.h"

void InstallExchangeImps(TFileDataImpRegistry& registry)
{
    // Every call makes a new helper bound to the given project.
    registry.Register<TFileDataSlot::Ztb>(
        [](TFileDataHandler& fd) { return std::make_shared<exchange::TFileDataHelperForZtb>(fd); });
}

void InstallExchangeImps()
{
    InstallExchangeImps(TFileDataImpRegistry::Instance());
}

void ReleaseExchangeImps(TFileDataImpRegistry& registry)
{
    registry.UnRegister(TFileDataSlot::Ztb);
}

void ReleaseExchangeImps()
{
    ReleaseExchangeImps(TFileDataImpRegistry::Instance());
}
