// The lump-sum measure categories: the total of their items.
#include "uZjCsFlCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Totals the Hj of the measure items into the Csf of their category. The sum is cleared at the
// start of each task so that nothing carries over from the category before.
bool TZjCsFlCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FCsf = 0;
    return result;
}

void TZjCsFlCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (row && FCtx.CalcClass == ctcDefault && TdmlFileData::RowToFileType(row) == fotZjCsXm)
        FCsf += cscalc::F(row, "Hj");
}

void TZjCsFlCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* fl = FCtx.Dest;
    // Without detail nothing was summed, so the stored Csf is kept rather than replaced by 0.
    if (FCtx.CalcClass != ctcDefault || !needDetail || !fl || !FCtx.FileData)
        return;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), fl, [&] { cscalc::Set(fl, "Csf", FCsf); });
}
