// The fee-item calculator: a changed item makes its template or parent item recalculate.
#include "uFyXmCalc.h"

#include "uFileDatahandle.h"


bool TFyXmCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    return false;
}

void TFyXmCalc::OnEndCalc(bool, int)
{
    if (TSFDataSet* ds = FCtx.Dest ? FCtx.Dest->SFOwner() : nullptr)
        ds->Tasks().PostParentCalc(FCtx.Dest, 0);
}
