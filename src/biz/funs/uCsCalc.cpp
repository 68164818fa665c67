// The measures calculator and the row test the measure, other-item and equipment calculators
// share.
#include "uCsCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

// Turns the rows of one measures task into the totals of its destination row. OnBeginCalc clears
// the record, OnCalcItem adds the rows LiveChild accepts by their file type, and OnEndCalc writes
// the sums in one edit, so the three must run in that order. Adding and writing happen only for
// the ctcDefault class.
TSFRowItem* cscalc::LiveChild(const TCalcTaskContext& ctx, TSBaseRowItem* curObj)
{
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    if (!row || !ctx.FileData || ctx.FileData->HasRemoved(row))
        return nullptr;
    return row;
}

bool TCsCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    return result;
}

void TCsCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    using cscalc::F;
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (!row || FCtx.CalcClass != ctcDefault)
        return;
    TCsCalcRec& r = FRecord;
    switch (TdmlFileData::RowToFileType(row)) {
    case fotDeCsXm:
        // A norm-based item counts towards Csf only when the destination row has a parent;
        // otherwise its Hj is left out.
        if (FCtx.Dest && FCtx.Dest->SFParent())
            r.Csf += F(row, "Hj");
        break;
    case fotZjCs:
        // The same Csf feeds two sums: a lump-sum list of 100 and a unit-price list of 40 end as
        // Csf 140 with ZjCsf 100.
        r.Csf += F(row, "Csf");
        r.ZjCsf += F(row, "Csf");
        r.AqWmCsf += F(row, "AqWmCsf");
        break;
    case fotDjCs:
        r.CsRgf += F(row, "CsRgf");
        r.CsClf += F(row, "CsClf");
        r.CsJxf += F(row, "CsJxf");
        r.CsRgs += F(row, "CsRgs");
        cscalc::AddZtbFields(r.ZtbCsRgf, row, "ZtbCs", "Rgf");
        r.Csf += F(row, "Csf");
        break;
    default:
        break;
    }
}

void TCsCalc::OnEndCalc(bool needDetail, int)
{
    using cscalc::Set;
    TSFRowItem* cs = FCtx.Dest;
    if (FCtx.CalcClass != ctcDefault || !needDetail || !cs || !FCtx.FileData)
        return;
    const TCsCalcRec& r = FRecord;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), cs, [&] {
        Set(cs, "Csf", r.Csf);
        Set(cs, "ZjCsf", r.ZjCsf);
        Set(cs, "CsRgf", r.CsRgf);
        cscalc::WriteZtbFields(cs, r.ZtbCsRgf, "ZtbCs", "Rgf");
        Set(cs, "CsRgs", r.CsRgs);
        Set(cs, "CsClf", r.CsClf);
        Set(cs, "CsJxf", r.CsJxf);
        Set(cs, "AqWmCsf", r.AqWmCsf);
    });
}
