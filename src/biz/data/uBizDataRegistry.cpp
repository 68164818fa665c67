#include "uBizDataRegistry.h"

#include "uFileDataImpRegistry.h"

void InstallBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, true);
}

void InstallBizDataImps()
{
    InstallBizDataImps(TFileDataImpRegistry::Instance());
}

void ReleaseBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, false);
}

void ReleaseBizDataImps()
{
    ReleaseBizDataImps(TFileDataImpRegistry::Instance());
}
