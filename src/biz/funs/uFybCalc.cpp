// The fee-table calculator: a fee table whose template changed makes its owner recalculate.
#include "uFybCalc.h"

#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

using file_schema::ClassId;

namespace {

bool IsFybOwnerPrjRow(TSFRowItem* row)
{
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    return type == fotQtGc || type == fotDxGc || type == fotDwGc;
}

} // namespace


bool TFybCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // There are no rows to sum; the work is done in OnEndCalc, which runs even after false.
    return false;
}

void TFybCalc::OnEndCalc(bool, int)
{
    TSFRowItem* fyb = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!fyb || !fd)
        return;
    // The tag tells what caused the task. Only a cause of class FyMbb or Fyb passes; for other
    // causes the owner is not recalculated from here.
    if (FCtx.Tag != fd->Class(ClassId::FyMbb)->ClassId() && FCtx.Tag != fd->Class(ClassId::Fyb)->ClassId())
        return;
    TSFRowItem* owner = fyb->SFParent();
    if (!owner)
        return;
    TSFTaskRunner& runner = fd->sdFile().Tasks();
    // A project row is queued as a single task of its own, with the ext tag passed on; other
    // owners go through a dispatch with ext tag 0.
    if (IsFybOwnerPrjRow(owner))
        runner.PostCalc(owner, ctcDefault, runner.BuildCalcTag(FCtx.ExtTag, owner, fyb), false);
    else
        runner.DispatchCalc(owner, 0, ctcDefault);
}
