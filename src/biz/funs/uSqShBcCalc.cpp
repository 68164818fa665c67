// The before/after-tax adjustments: the total of their items.
#include "uSqShBcCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Totals the Hj of the adjustment items into the Fy of their parent row. The sum restarts with
// each task, grows as items are visited, and is written only by a default task with detail.
bool TSqShBcCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FFy = 0;
    return result;
}

void TSqShBcCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    // A destination without a parent row adds nothing, so its sum stays 0.
    if (row && FCtx.CalcClass == ctcDefault && FCtx.Dest && FCtx.Dest->SFParent()
        && TdmlFileData::RowToFileType(row) == fotSqShBcXm)
        FFy += cscalc::F(row, "Hj");
}

void TSqShBcCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* bc = FCtx.Dest;
    if (FCtx.CalcClass != ctcDefault || !needDetail || !bc || !FCtx.FileData)
        return;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), bc, [&] { cscalc::Set(bc, "Fy", FFy); });
}
