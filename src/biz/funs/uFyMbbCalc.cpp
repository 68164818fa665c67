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

// A template, or a list of templates: the settings a recalculation of rows must not revisit.
bool IsFyMbSettings(TSBaseRowItem* row, TSFClass* fyMbbClass)
{
    auto* sfRow = dynamic_cast<TSFRowItem*>(row);
    if (!sfRow)
        return true;
    if (sfRow->SFClassDef() == fyMbbClass)
        return true;
    return sfRow->IsExtChild() && sfRow->Count() > 0 && sfRow->GetChildren(0)->SFClassDef() == fyMbbClass;
}

// Queues the recalculation of every row below `row` as a dispatch does (the leaves, each
// posting up to its calculable ancestor), leaving out fee templates: the items of a template
// that a dispatch reaches recalculate their template, and a default template would then
// dispatch its trunk again, without end. As in a dispatch, a fee table is not walked: it
// queues its owner, whose fee table is then evaluated again (its leaves alone would find
// nothing changed and pass nothing up).
void PostRowsBelow(TSFTaskRunner& runner, TSBaseRowItem* row, TSFClass* fyMbbClass, TSFClass* fybClass)
{
    if (row->ClassDef() == fybClass) {
        if (TSBaseRowItem* owner = row->ParentObj())
            runner.PostCalc(owner, ctcDefault, runner.BuildCalcTag(0, owner->ParentObj(), owner), false);
        return;
    }
    bool any = false;
    for (int i = 0; i < row->Count(); ++i) {
        TSBaseRowItem* child = row->GetChildrenObj(i);
        if (!IsFyMbSettings(child, fyMbbClass)) {
            PostRowsBelow(runner, child, fyMbbClass, fybClass);
            any = true;
        }
    }
    for (int slot = 0; slot < row->AggFieldsCount(); ++slot) {
        TSBaseRowItem* sub = row->GetExtChildren(slot);
        if (sub && !IsFyMbSettings(sub, fyMbbClass)) {
            PostRowsBelow(runner, sub, fyMbbClass, fybClass);
            any = true;
        }
    }
    if (!any)
        runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->ParentObj(), row), true);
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
        PostRowsBelow(ds.Tasks(), trunk, fd->Class(ClassId::FyMbb), fd->Class(ClassId::Fyb));
}
