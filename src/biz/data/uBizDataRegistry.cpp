#include "uBizDataRegistry.h"

#include "uFileDataImpRegistry.h"

void InstallBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, true);
    biz_data::RegisterGljBuilder(registry, true);
    biz_data::RegisterFxGljDataImps(registry, true);
    biz_data::RegisterDeDataImps(registry, true);
}

void InstallBizDataImps()
{
    InstallBizDataImps(TFileDataImpRegistry::Instance());
}

void ReleaseBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, false);
    biz_data::RegisterGljBuilder(registry, false);
    biz_data::RegisterFxGljDataImps(registry, false);
    biz_data::RegisterDeDataImps(registry, false);
}

void ReleaseBizDataImps()
{
    ReleaseBizDataImps(TFileDataImpRegistry::Instance());
}
