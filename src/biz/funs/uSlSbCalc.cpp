// Water-works equipment: rounded price and quantity, and their amount.
#include "uSlSbCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Rounds an equipment row's own price and quantity, then writes them back with their amount; no
// detail rows are summed.
void TSlSbCalc::OnEndCalc(bool, int)
{
    TSFRowItem* row = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd)
        return;
    const double dj = fd->Ztb_FormatJg(cscalc::F(row, "Dj"));
    const double sl = fd->Ztb_FormatSl(cscalc::F(row, "Sl"));
    calcrow::EditAndPost(fd->sdFile(), row, [&] {
        cscalc::Set(row, "Dj", dj);
        cscalc::Set(row, "Sl", sl);
        // Multiplies the rounded values, so the stored amount agrees with the stored price and
        // quantity.
        cscalc::Set(row, "Hj", fd->Ztb_FormatJg(sl * dj));
    });
}
