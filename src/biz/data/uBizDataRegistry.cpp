#include "uBizDataRegistry.h"

#include "uFileDataImpRegistry.h"

void InstallBizDataImps(TFileDataImpRegistry& registry)
{
    (void)registry;
    biz_data::RegisterFxGljDataImps(registry, true);
}

void InstallBizDataImps()
{
    InstallBizDataImps(TFileDataImpRegistry::Instance());
}

void ReleaseBizDataImps(TFileDataImpRegistry& registry)
{
    (void)registry;
    biz_data::RegisterFxGljDataImps(registry, false);
}

void ReleaseBizDataImps()
{
    ReleaseBizDataImps(TFileDataImpRegistry::Instance());
}
