#include "uBizDataRegistry.h"

#include "uFileDataImpRegistry.h"

void InstallBizDataImps(TFileDataImpRegistry& registry)
{
    (void)registry;
}

void InstallBizDataImps()
{
    InstallBizDataImps(TFileDataImpRegistry::Instance());
}

void ReleaseBizDataImps(TFileDataImpRegistry& registry)
{
    (void)registry;
}

void ReleaseBizDataImps()
{
    ReleaseBizDataImps(TFileDataImpRegistry::Instance());
}
