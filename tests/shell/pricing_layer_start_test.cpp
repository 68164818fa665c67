// The program's start of the pricing layer: after it, a pricing project made through the
// process-wide factory over the program's own data holds the row classes' business objects, its
// table classes are bound to the calculators and its exchange entry is the real one; after the
// program's end of it, the factory's slots are empty again.
#include "uCalcRegistry.h"
#include "uFileDataHelperForZtb.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uPricingLayerStart.h"
#include "uQdDataImp.h"
#include "uSysServiceHost.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pricing_layer_start_test {

using file_schema::ClassId;

// The slots whose objects the program's three layers contribute, one of each layer and the
// file-level operations and checks the document tool's windows reach.
constexpr TFileDataSlot kInstalledSlots[] = {TFileDataSlot::Qd, TFileDataSlot::De, TFileDataSlot::FxGlj,
    TFileDataSlot::Glj, TFileDataSlot::Fb, TFileDataSlot::DwGc, TFileDataSlot::QtGc, TFileDataSlot::GljHz,
    TFileDataSlot::FileData, TFileDataSlot::Ztb};

std::unique_ptr<TFileDataHandler> NewProjectOverProgramData(const QTemporaryDir& dir)
{
    auto service = std::make_shared<TSysServiceHost>(QStringLiteral(TENVORA_SOURCE_DIR "/data/Config"));
    return TFileDataHandler::InnCreate(dir.filePath(QStringLiteral("start.kys")), service);
}

TEST(PricingLayerStart, ANewProjectFindsTheBusinessObjectsCalculatorsAndExchangeHelper)
{
    ASSERT_FALSE(CalcEngineInstalled()) << "nothing of the pricing layer before the program's start";
    ASSERT_FALSE(TFileDataImpRegistry::Instance().HasCreator(TFileDataSlot::Qd));
    InstallPricingLayer();
    InstallPricingLayer(); // the second call installs nothing new
    EXPECT_EQ(Calculators().size(), 30u);
    for (TFileDataSlot slot : kInstalledSlots)
        EXPECT_TRUE(TFileDataImpRegistry::Instance().HasCreator(slot)) << int(slot);
    {
        QTemporaryDir dir;
        auto fd = NewProjectOverProgramData(dir);
        ASSERT_TRUE(fd);
        EXPECT_NE(dynamic_cast<TQdDataImp*>(fd->QdImp().get()), nullptr);
        EXPECT_NE(dynamic_cast<exchange::TFileDataHelperForZtb*>(fd->ZtbImp().get()), nullptr);
        for (ClassId id : {ClassId::Qd, ClassId::De, ClassId::FxGlj, ClassId::DwGc, ClassId::QtGc})
            EXPECT_TRUE(fd->Class(id)->Calcor) << int(id);
    }
    ReleasePricingLayer();
    EXPECT_FALSE(CalcEngineInstalled());
    for (TFileDataSlot slot : kInstalledSlots)
        EXPECT_FALSE(TFileDataImpRegistry::Instance().HasCreator(slot)) << int(slot);
    QTemporaryDir dir;
    auto bare = NewProjectOverProgramData(dir);
    EXPECT_EQ(dynamic_cast<exchange::TFileDataHelperForZtb*>(bare->ZtbImp().get()), nullptr)
        << "after the end a new project gets the null exchange entry";
}

} // namespace pricing_layer_start_test
