// Specialty-work provisional prices: the amount rounded.
#include "uZyGcZgjCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Rounds Hj of the destination row with the project's Ztb_FormatJg and posts it as one edit;
// without a row or project nothing changes.
void TZyGcZgjCalc::OnEndCalc(bool, int)
{
    TSFRowItem* row = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd)
        return;
    const double hj = fd->Ztb_FormatJg(cscalc::F(row, "Hj"));
    calcrow::EditAndPost(fd->sdFile(), row, [&] { cscalc::Set(row, "Hj", hj); });
}
