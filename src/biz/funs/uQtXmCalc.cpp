// The other items: the totals of their categories.
#include "uQtXmCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Adds up the category rows of one other-items task and writes the totals to the destination row.
// The base call comes first, then the record is cleared so that a reused calculator starts from
// zero; each accepted row adds to it, and the end of the task posts all totals in one edit.
bool TQtXmCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    return result;
}

void TQtXmCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    using cscalc::F;
    TSFRowItem* fl = cscalc::LiveChild(FCtx, curObj);
    if (!fl || FCtx.CalcClass != ctcDefault || TdmlFileData::RowToFileType(fl) != fotQtXmFl)
        return;
    TQtXmCalcRec& r = FRecord;
    r.QtXmf += F(fl, "Fy");
    r.ZyGcZgj += F(fl, "ZyGcZgj");
    cscalc::AddZtbFields(r.ZtbZgj, fl, "Ztb", "Zgj");
    r.JrgLw += F(fl, "JrgLw");
    r.JrgCl += F(fl, "JrgCl");
    r.JrgJx += F(fl, "JrgJx");
    r.Jrg += F(fl, "Jrg");
    r.ZlJe += F(fl, "ZlJe");
}

void TQtXmCalc::OnEndCalc(bool, int)
{
    using cscalc::Set;
    TSFRowItem* qtXm = FCtx.Dest;
    // needDetail is not consulted here, so a default task that visited no category still writes
    // zeros over the old totals.
    if (FCtx.CalcClass != ctcDefault || !qtXm || !FCtx.FileData)
        return;
    const TQtXmCalcRec& r = FRecord;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), qtXm, [&] {
        Set(qtXm, "Fy", r.QtXmf);
        Set(qtXm, "ZyGcZgj", r.ZyGcZgj);
        cscalc::WriteZtbFields(qtXm, r.ZtbZgj, "Ztb", "Zgj");
        Set(qtXm, "JrgLw", r.JrgLw);
        Set(qtXm, "JrgCl", r.JrgCl);
        Set(qtXm, "JrgJx", r.JrgJx);
        Set(qtXm, "Jrg", r.Jrg);
        Set(qtXm, "ZlJe", r.ZlJe);
    });
}
