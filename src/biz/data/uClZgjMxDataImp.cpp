// The material provisional-price details.
#include "uClZgjMxDataImp.h"

#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uSVariant.h"
#include "uBizDataRegistry.h"

// One handler serves all nine fields and receives the field being read, which is how CalcField
// tells them apart. The handlers hold this object's address, so it must live as long as the fields
// can be calculated.
TClZgjMxDataImp::TClZgjMxDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    const file_schema::TClZgjMxFields& mx = FFileData.Fields().ClZgjMx;
    for (TSFRowField* field : {mx.Sl, mx.Mc, mx.Gg, mx.Dj, mx.Dw, mx.FbCgFs, mx.FbCgr, mx.ZbClKind, mx.GljFl})
        field->OnCalcField = [this](TSFRowItem* row, TSFRowField* self) { return CalcField(row, self); };
}

TSVariant TClZgjMxDataImp::CalcField(TSFRowItem* row, TSFRowField* field)
{
    const file_schema::TClZgjMxFields& mx = FFileData.Fields().ClZgjMx;
    const TSVariant none(QStringLiteral("0"));
    // A detail that names no summary row holds 0 here and is answered before any lookup.
    const int gljHzId = row->GetPropAsInteger(mx.GljHzId);
    if (gljHzId == 0)
        return none;
    // Identifiers are looked up in this project only, and must name rows of the expected kinds:
    // an identifier reused by another row shows nothing.
    TSFDataSet& ds = FFileData.sdFile();
    TSFRowItem* hz = ds.ObjectById(gljHzId);
    TSFRowItem* qd = ds.ObjectById(row->GetPropAsInteger(mx.QdId));
    // The null tests come first because the kind and removal tests need a real row. Both rows must
    // pass, since a quantity needs the bill as well as the summary row.
    if (!hz || !qd || TdmlFileData::RowToFileType(hz) != fotGljHz || TdmlFileData::RowToFileType(qd) != fotQd
        || FFileData.HasRemoved(hz) || FFileData.HasRemoved(qd))
        return none;
    const file_schema::TGljHzFields& h = FFileData.Fields().GljHz;
    // The quantity is the one field worked out from two rows, the bill's quantity and the summary
    // row's; the others are read from the summary row alone.
    if (field == mx.Sl)
        return TSVariant(
            FFileData.GetGljSlAtQd(qd->GetPropAsFloat(FFileData.Fields().Qd.Sl), hz->GetPropAsFloat(h.Sl)));
    // Fields are matched by identity: asked for Dj, the chain picks the summary row's Dj and its
    // value is returned unchanged. A field outside the nine leaves no source and gives "0".
    TSFRowField* source = field == mx.Mc ? h.Mc
        : field == mx.Gg                 ? h.Gg
        : field == mx.Dj                 ? h.Dj
        : field == mx.Dw                 ? h.Dw
        : field == mx.FbCgFs             ? h.FbCgFs
        : field == mx.FbCgr              ? h.FbCgr
        : field == mx.ZbClKind           ? h.ZbClKind
        : field == mx.GljFl              ? h.GljFl
                                         : nullptr;
    return source ? hz->GetPropValue(source) : none;
}

void biz_data::RegisterClZgjMxDataImps(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::ClZgjMx);
        return;
    }
    registry.Register<TFileDataSlot::ClZgjMx>(
        [](TFileDataHandler& fileData) { return std::make_shared<TClZgjMxDataImp>(fileData); });
}
