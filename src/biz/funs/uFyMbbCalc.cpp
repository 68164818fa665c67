// The fee-template calculator: a changed template makes the rows whose fee tables use it
// recalculate.
#include "uFyMbbCalc.h"

#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

using file_schema::ClassId;

namespace {

bool IsFyMbTrunkRow(TSFRowItem* row)
{
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    return type == fotQtGc || type == fotDxGc || type == fotDwGc;
}

} // namespace


bool TFyMbbCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    return false;
}

void TFyMbbCalc::OnEndCalc(bool, int)
{
    TSFRowItem* fyMbb = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (FCtx.CalcClass != ctcDefault || !fyMbb || !fd || fyMbb->SFClassDef() != fd->Class(ClassId::FyMbb))
        return;
    TSFDataSet& ds = fd->sdFile();
    const file_schema::TFyMbbFields& fs = fd->Fields().FyMbb;
    if (fyMbb->GetPropAsString(fs.SyFw) != u"default") {
        const uint16_t tag = ds.Tasks().BuildCalcTag(uint8_t(fs.Bh->CalcTag()), fyMbb->SFParent(), fyMbb);
        ds.NotifyReferrers(fyMbb->GetKey(), tag, fs.Bh->IsCalcSender(), false);
        return;
    }
    // The default template serves the whole project: recalculate from its top-level project row.
    TSFRowItem* trunk = nullptr;
    for (TSFRowItem* row = fyMbb->SFParent(); row; row = row->SFParent())
        if (IsFyMbTrunkRow(row))
            trunk = row;
    if (trunk)
        ds.Tasks().DispatchCalc(trunk, 0, ctcDefault);
}
