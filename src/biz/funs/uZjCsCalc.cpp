// The lump-sum measures: the totals of their categories.
#include "uZjCsCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Totals the measure categories into their parent row, keeping a second sum for those with Lb 0.
// Both sums restart with each task and are written together, only by a default task with detail.
bool TZjCsCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    return result;
}

void TZjCsCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (!row || FCtx.CalcClass != ctcDefault || TdmlFileData::RowToFileType(row) != fotZjCsFl)
        return;
    const double csf = cscalc::F(row, "Csf");
    FRecord.Csf += csf;
    // A subset of Csf, not an addition to it: 300 with Lb 0 and 200 with Lb 1 give Csf 500 and
    // AqWmCsf 300.
    if (cscalc::F(row, "Lb") == 0)
        FRecord.AqWmCsf += csf;
}

void TZjCsCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* zjCs = FCtx.Dest;
    if (FCtx.CalcClass != ctcDefault || !needDetail || !zjCs || !FCtx.FileData)
        return;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), zjCs, [&] {
        cscalc::Set(zjCs, "Csf", FRecord.Csf);
        cscalc::Set(zjCs, "AqWmCsf", FRecord.AqWmCsf);
    });
}
