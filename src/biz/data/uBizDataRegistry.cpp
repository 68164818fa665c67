/*
 * Fills a registry with the creators of the business objects and empties it again, by passing true
 * or false to the same 22 registration functions. The functions share no state here except the
 * registry they are given, and each one decides itself which slots it touches. The overloads
 * without a parameter run the same lists on the single instance of the registry.
 */
#include "uBizDataRegistry.h"

#include "uFileDataImpRegistry.h"

// A new module needs its call in this list and in ReleaseBizDataImps. With a call here only, its
// creators would stay registered after a release.
void InstallBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, true);
    biz_data::RegisterGljBuilder(registry, true);
    biz_data::RegisterFxGljDataImps(registry, true);
    biz_data::RegisterDeDataImps(registry, true);
    biz_data::RegisterClZgjMxDataImps(registry, true);
    biz_data::RegisterGljLbDataImps(registry, true);
    biz_data::RegisterQdSeqImps(registry, true);
    biz_data::RegisterCommDataImps(registry, true);
    biz_data::RegisterQdDataImps(registry, true);
    biz_data::RegisterFeeDataImps(registry, true);
    biz_data::RegisterGcFybDataImps(registry, true);
    biz_data::RegisterFbDataImps(registry, true);
    biz_data::RegisterGclMxDataImps(registry, true);
    biz_data::RegisterGljHzDataImps(registry, true);
    biz_data::RegisterDwGcDataImps(registry, true);
    biz_data::RegisterQtGcDataImps(registry, true);
    biz_data::RegisterDxGcDataImps(registry, true);
    biz_data::RegisterDwGcExporter(registry, true);
    biz_data::RegisterZbClImps(registry, true);
    biz_data::RegisterCsDataImps(registry, true);
    biz_data::RegisterQtXmDataImps(registry, true);
    biz_data::RegisterFileDataImps(registry, true);
}

void InstallBizDataImps()
{
    InstallBizDataImps(TFileDataImpRegistry::Instance());
}

// Mirrors the install list call by call, in the same order and not reversed. RegisterCsDataImps,
// for example, registers six slots when given true and unregisters those same six when given
// false.
void ReleaseBizDataImps(TFileDataImpRegistry& registry)
{
    biz_data::RegisterGljDataImps(registry, false);
    biz_data::RegisterGljBuilder(registry, false);
    biz_data::RegisterFxGljDataImps(registry, false);
    biz_data::RegisterDeDataImps(registry, false);
    biz_data::RegisterClZgjMxDataImps(registry, false);
    biz_data::RegisterGljLbDataImps(registry, false);
    biz_data::RegisterQdSeqImps(registry, false);
    biz_data::RegisterCommDataImps(registry, false);
    biz_data::RegisterQdDataImps(registry, false);
    biz_data::RegisterFeeDataImps(registry, false);
    biz_data::RegisterGcFybDataImps(registry, false);
    biz_data::RegisterFbDataImps(registry, false);
    biz_data::RegisterGclMxDataImps(registry, false);
    biz_data::RegisterGljHzDataImps(registry, false);
    biz_data::RegisterDwGcDataImps(registry, false);
    biz_data::RegisterQtGcDataImps(registry, false);
    biz_data::RegisterDxGcDataImps(registry, false);
    biz_data::RegisterDwGcExporter(registry, false);
    biz_data::RegisterZbClImps(registry, false);
    biz_data::RegisterCsDataImps(registry, false);
    biz_data::RegisterQtXmDataImps(registry, false);
    biz_data::RegisterFileDataImps(registry, false);
}

void ReleaseBizDataImps()
{
    ReleaseBizDataImps(TFileDataImpRegistry::Instance());
}
