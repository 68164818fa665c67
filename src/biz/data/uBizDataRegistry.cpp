#include "uBizDataRegistry.h"

#include "uFileDataImpRegistry.h"

void InstallBizDataImps(TFileDataImpRegistry& registry)
{
    (void)registry;
    biz_data::RegisterGljBuilder(registry, true);
}

void InstallBizDataImps()
{
    InstallBizDataImps(TFileDataImpRegistry::Instance());
}

void ReleaseBizDataImps(TFileDataImpRegistry& registry)
{
    (void)registry;
    biz_data::RegisterGljBuilder(registry, false);
}

void ReleaseBizDataImps()
{
    ReleaseBizDataImps(TFileDataImpRegistry::Instance());
}
