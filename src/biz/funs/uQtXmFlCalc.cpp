// The other-item categories: provisional sums, provisional prices, day work and the general
// contractor fee.
#include "uQtXmFlCalc.h"

#include "uAllMark.h"
#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Sums the rows of one other-item category, where the row type decides which totals an amount
// enters, and writes them to the category row at the end. The record is cleared as each task
// begins. The tender version and the sum-all answer decide whether day work counts; independent
// quotations and divisions need that answer and a category of Lb 4.
bool TQtXmFlCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    return result;
}

// A non-negative override wins, with any non-zero value meaning yes; otherwise the file handler
// answers, and without a file the answer is no.
bool TQtXmFlCalc::SumAllQtXm() const
{
    if (FSumAllOverride >= 0)
        return FSumAllOverride != 0;
    return FCtx.FileData && FCtx.FileData->NeedSumAllQtXM();
}

void TQtXmFlCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    using cscalc::F;
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (!row || FCtx.CalcClass != ctcDefault || !FCtx.Dest)
        return;
    TFileDataHandler& fd = *FCtx.FileData;
    TQtXmFlCalcRec& r = FRecord;
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    switch (type) {
    case fotZlJe:
        r.QtXmf += F(row, "Je");
        r.ZlJe += F(row, "Je");
        break;
    case fotZgjXxFl:
        r.QtXmf += F(row, "Fy");
        r.ZyGcZgj += F(row, "Fy");
        cscalc::AddZtbFields(r.ZtbZgj, row, "Ztb", "Zgj");
        break;
    case fotJrg:
        // In a version IsSlQdZtbVer accepts, day work counts only if all other items are summed;
        // other versions take it regardless.
        if (!IsSlQdZtbVer(fd.SpecialZtbVer()) || SumAllQtXm()) {
            const double hj = F(row, "Hj");
            r.QtXmf += hj;
            switch (int(F(row, "Lx"))) {
            case 1:
                r.Lw += hj;
                break;
            case 2:
                r.Cl += hj;
                break;
            case 3:
                r.Jx += hj;
                break;
            // Another Lx enters Fy but no part: 100 with Lx 1 and 50 with Lx 4 give Fy 150 but Jrg
            // 100.
            default:
                break;
            }
        }
        break;
    case fotZcbFwf:
        r.QtXmf += F(row, "Je");
        break;
    default:
        break;
    }
    // Independent quotations and divisions count only where every other item is summed.
    if (F(FCtx.Dest, "Lb") == 4 && SumAllQtXm()) {
        if (type == fotDlBj)
            r.QtXmf += F(row, "Hj");
        else if (type == fotFb)
            r.QtXmf += F(row, "Zj");
    }
    // Outside the switch, so a row whose amount was left out still adds its Sbl.
    r.BsSbl += F(row, "Sbl");
}

void TQtXmFlCalc::OnEndCalc(bool, int)
{
    using cscalc::Set;
    TSFRowItem* fl = FCtx.Dest;
    if (FCtx.CalcClass != ctcDefault || !fl || !FCtx.FileData)
        return;
    const TQtXmFlCalcRec& r = FRecord;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), fl, [&] {
        Set(fl, "Fy", r.QtXmf);
        Set(fl, "ZyGcZgj", r.ZyGcZgj);
        cscalc::WriteZtbFields(fl, r.ZtbZgj, "Ztb", "Zgj");
        Set(fl, "JrgLw", r.Lw);
        Set(fl, "JrgCl", r.Cl);
        Set(fl, "JrgJx", r.Jx);
        Set(fl, "Jrg", r.Lw + r.Cl + r.Jx);
        Set(fl, "ZlJe", r.ZlJe);
        Set(fl, "Sbl", r.BsSbl);
    });
}
