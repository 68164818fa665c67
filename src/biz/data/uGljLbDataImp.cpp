// The resource summary categories.
#include "uGljLbDataImp.h"

#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uSVariant.h"

namespace {
const QString LabourUnit = QStringLiteral("工日");
}

TGljLbDataImp::TGljLbDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The calculated fields call back into this object through the captured pointer, so it must
    // live as long as those fields can still be evaluated.
    const file_schema::TGljLbFields& lb = FFileData.Fields().GljLb;
    lb.Hj->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcHj(row)); };
    lb.Dw->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcDw(row)); };
    lb.Sl->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcSl(row)); };
    if (TSFClass* cls = FFileData.Class(file_schema::ClassId::GljLb))
        cls->CanPostCalcOfParent = [](TSFRowItem*) { return true; };
}

double TGljLbDataImp::CalcHj(TSFRowItem* row)
{
    const file_schema::TGljLbFields& lb = FFileData.Fields().GljLb;
    return row->GetPropAsFloat(lb.Rgf) + row->GetPropAsFloat(lb.Clf) + row->GetPropAsFloat(lb.Jxf)
        + row->GetPropAsFloat(lb.Sbf) + row->GetPropAsFloat(lb.Mmf);
}

QString TGljLbDataImp::CalcDw(TSFRowItem* row)
{
    return row->GetPropAsInteger(FFileData.Fields().GljLb.Kind) == 1 ? LabourUnit : QString();
}

double TGljLbDataImp::CalcSl(TSFRowItem* row)
{
    if (row->GetPropAsInteger(FFileData.Fields().GljLb.Kind) != 1)
        return 0;
    // The unit is worked out from the kind again, not read from the row's Dw field, so the sum
    // does not depend on that field having been calculated first.
    const QString dw = CalcDw(row);
    const file_schema::TGljHzFields& hz = FFileData.Fields().GljHz;
    double sl = 0;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        // Only direct children count, and their unit must match exactly. Summary rows of 2 and 3
        // in "工日" and one of 5 in another unit give 5, not 10.
        if (TdmlFileData::RowToFileType(child) == fotGljHz && child->GetPropAsString(hz.Dw) == dw)
            sl += child->GetPropAsFloat(hz.Sl);
    }
    return sl;
}

void biz_data::RegisterGljLbDataImps(TFileDataImpRegistry& registry, bool install)
{
    // Removing frees the same slot that installing fills, so both branches must keep naming GljLb.
    if (!install) {
        registry.UnRegister(TFileDataSlot::GljLb);
        return;
    }
    registry.Register<TFileDataSlot::GljLb>(
        [](TFileDataHandler& fileData) { return std::make_shared<TGljLbDataImp>(fileData); });
}
