// The fee-row calculator: a referenced fee row totals the fee rows that refer to it.
#include "uFyhCalc.h"

#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

using file_schema::ClassId;


bool TFyhCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    // FSum outlives a task because it belongs to the calculator object, so it restarts at 0 before
    // the referring rows are added.
    FSum = 0;
    return TCalcBase::OnBeginCalc(calcClass, tag, destObj) && calcClass == ctcRefer;
}

void TFyhCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    // Referring rows of other classes are passed over, as the Jsz field belongs to class Fyh.
    if (row && FCtx.FileData && row->SFClassDef() == FCtx.FileData->Class(ClassId::Fyh))
        FSum += row->GetPropAsFloat(FCtx.FileData->Fields().Fyh.Jsz);
}

void TFyhCalc::OnEndCalc(bool, int)
{
    TSFRowItem* fyh = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    // Only a refer task may write: in other tasks FSum is still 0 and would wipe the Jsz of the
    // row.
    if (FCtx.CalcClass != ctcRefer || !fyh || !fd || fyh->SFClassDef() != fd->Class(ClassId::Fyh))
        return;
    TSFDataSet& ds = fd->sdFile();
    // Post is called only after Edit has succeeded; when the row cannot be edited it keeps its old
    // value.
    if (ds.Edit(fyh)) {
        fyh->SetPropAsFloat(fd->Fields().Fyh.Jsz, FSum);
        ds.Post();
    }
}
