// The provisional-price categories: the total of their items, by tender specialty.
#include "uZgjXxFlCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Totals the provisional-price items of a category, overall and split by the GcSx of each item.
// The start clears the record and returns false for a missing destination or an Lb of 0; the end
// writes both sets of totals together.
bool TZgjXxFlCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    // A category of Lb 0 keeps its amount as entered.
    return result && FCtx.Dest && cscalc::F(FCtx.Dest, "Lb") != 0;
}

void TZgjXxFlCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (!row || FCtx.CalcClass != ctcDefault || TdmlFileData::RowToFileType(row) != fotZyGcZgj)
        return;
    const double hj = cscalc::F(row, "Hj");
    FRecord.Fy += hj;
    cscalc::AddZtb(FRecord.ZtbZgj, int(cscalc::F(row, "GcSx")), hj);
}

void TZgjXxFlCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* fl = FCtx.Dest;
    // A call without detail leaves the stored amounts untouched instead of overwriting them with
    // the cleared record.
    if (FCtx.CalcClass != ctcDefault || !needDetail || !fl || !FCtx.FileData)
        return;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), fl, [&] {
        cscalc::Set(fl, "Fy", FRecord.Fy);
        cscalc::WriteZtbFields(fl, FRecord.ZtbZgj, "Ztb", "Zgj");
    });
}
