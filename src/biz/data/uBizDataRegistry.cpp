#include "uBizDataRegistry.h"

#include "uFileDataImpRegistry.h"

void InstallBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, true);
    biz_data::RegisterGljBuilder(registry, true);
}

void InstallBizDataImps()
{
    InstallBizDataImps(TFileDataImpRegistry::Instance());
}

void ReleaseBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, false);
    biz_data::RegisterGljBuilder(registry, false);
}

void ReleaseBizDataImps()
{
    ReleaseBizDataImps(TFileDataImpRegistry::Instance());
}
