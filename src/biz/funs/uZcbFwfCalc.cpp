// The general contractor fee: its rounded base and rate, and its amount unless the file keeps
// the amounts as entered.
#include "uZcbFwfCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

void TZcbFwfCalcor::OnEndCalc(bool, int)
{
    TSFRowItem* row = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd)
        return;
    const double xmJz = fd->Ztb_FormatJg(cscalc::F(row, "XmJz"));
    const double fl = fd->Ztb_FormatFl(cscalc::F(row, "Fl"));
    calcrow::EditAndPost(fd->sdFile(), row, [&] {
        cscalc::Set(row, "XmJz", xmJz);
        cscalc::Set(row, "Fl", fl);
        if (fd->ModulesID() != 1)
            cscalc::Set(row, "Je", fd->Ztb_FormatJg(xmJz * fl / 100));
    });
}
