// The fee services of a pricing project's business objects.
#include "uFeeServices.h"

#include "uDataChecker.h"
#include "uDataComparer.h"
#include "uDataMerger.h"
#include "uExprFyXm.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "ubizFyb.h"
#include "ubizFyb_Internal.h"

#include <cmath>

using file_schema::ClassId;

// ---- registration

void InstallFeeServices(TFileDataImpRegistry& registry)
{
    // The fee-table rules do not depend on the registry passed in, whereas the creators below
    // belong to that registry alone.
    InstallFeeTableRules();
    // Each creator builds its object for the handler it is given, and only when called.
    registry.Register<TFileDataSlot::DataChecker>([](TFileDataHandler& fd) { return std::make_shared<TDataChecker>(fd); });
    registry.Register<TFileDataSlot::DataComparer>([](TFileDataHandler& fd) { return std::make_shared<TDataComparer>(fd); });
    registry.Register<TFileDataSlot::DataMerger>([](TFileDataHandler& fd) { return std::make_shared<TDataMerger>(fd); });
}

void ReleaseFeeServices(TFileDataImpRegistry& registry)
{
    for (TFileDataSlot slot : {TFileDataSlot::DataChecker,
             TFileDataSlot::DataComparer, TFileDataSlot::DataMerger})
        registry.UnRegister(slot);
    // Releasing a separate registry must not withdraw the shared rules, so only the global
    // instance does that.
    if (&registry == &TFileDataImpRegistry::Instance())
        ReleaseFeeTableRules();
}
