// Day work: rounded quantity and price, and their amount.
#include "uJrgCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

void TJrgCalcor::OnEndCalc(bool, int)
{
    TSFRowItem* row = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd)
        return;
    // Quantity and price are rounded before they are multiplied, so the stored amount always
    // agrees with the two figures stored beside it, not with their unrounded inputs.
    const double sl = fd->Ztb_FormatSl(cscalc::F(row, "Sl"));
    const double dj = fd->Ztb_FormatJg(cscalc::F(row, "Dj"));
    calcrow::EditAndPost(fd->sdFile(), row, [&] {
        cscalc::Set(row, "Sl", sl);
        cscalc::Set(row, "Dj", dj);
        cscalc::Set(row, "Hj", fd->Ztb_FormatJg(sl * dj));
    });
}
