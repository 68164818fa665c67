// Provisional sums: the amount rounded.
#include "uZlJeCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Rounds Je of the destination row with the project's Ztb_FormatJg and posts it as one edit;
// without row or project nothing changes.
void TZlJeCalc::OnEndCalc(bool, int)
{
    TSFRowItem* row = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd)
        return;
    const double je = fd->Ztb_FormatJg(cscalc::F(row, "Je"));
    calcrow::EditAndPost(fd->sdFile(), row, [&] { cscalc::Set(row, "Je", je); });
}
