// The water-works equipment divisions: the total of their equipment.
#include "uSlSbFbCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

bool TSlSbFbCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FSbf = 0;
    return result;
}

void TSlSbFbCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (row && TdmlFileData::RowToFileType(row) == fotSlSb)
        FSbf += cscalc::F(row, "Hj");
}

void TSlSbFbCalc::OnEndCalc(bool, int)
{
    // Every task writes what it summed: a task that visits no equipment writes 0.
    TSFRowItem* fb = FCtx.Dest;
    if (!fb || !FCtx.FileData)
        return;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), fb, [&] {
        cscalc::Set(fb, "Sbf", FSbf);
        cscalc::Set(fb, "Zj", FSbf);
    });
}
