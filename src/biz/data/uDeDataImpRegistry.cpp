// The creators of the norm table's business objects and of its two sub-tables.
#include "uBizDataRegistry.h"
#include "uCgXmDataImp.h"
#include "uDeDataImp.h"
#include "uDeFyXsMxDataImp.h"
#include "uFileDataImpRegistry.h"

// Ties the slots De, CgXm and DeFyXsMx to factories that build a new shared object around the
// handler they are given, or unregisters the same three when install is false; both lists have to
// stay in step.
void biz_data::RegisterDeDataImps(TFileDataImpRegistry& registry, bool install)
{
    using enum TFileDataSlot;
    if (!install) {
        for (TFileDataSlot slot : {De, CgXm, DeFyXsMx})
            registry.UnRegister(slot);
        return;
    }
    registry.Register<De>([](TFileDataHandler& fd) { return std::make_shared<TDeDataImp>(fd); });
    registry.Register<CgXm>([](TFileDataHandler& fd) { return std::make_shared<TCgXmDataImp>(fd); });
    registry.Register<DeFyXsMx>([](TFileDataHandler& fd) { return std::make_shared<TDeFyXsMxDataImp>(fd); });
}
