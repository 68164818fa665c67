#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"

#include <gtest/gtest.h>

// Installing twice and releasing leaves a registry without this folder's creators.
TEST(BizDataRegistry, InstallIsRepeatableAndReleasable)
{
    TFileDataImpRegistry registry;
    InstallBizDataImps(registry);
    InstallBizDataImps(registry);
    ReleaseBizDataImps(registry);
    for (TFileDataSlot slot : {TFileDataSlot::De, TFileDataSlot::Glj, TFileDataSlot::FxGlj, TFileDataSlot::GljBuilder})
        EXPECT_FALSE(registry.HasCreator(slot));
}
