// The fee services of a pricing project's business objects.
#include "uFeeServices.h"

#include "uExprFyXm.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "ubizFyb.h"
#include "ubizFyb_Internal.h"

#include <cmath>

using file_schema::ClassId;

namespace {

bool SetZtbKind(TSFRowItem* row, int kind)
{
    TSFRowField* field = row ? row->GetFieldByName(QStringLiteral("ZtbKind")) : nullptr;
    if (!field || row->GetPropAsInteger(field) == kind)
        return false;
    fyb_rows::PostEdit(row, [&] { row->SetPropAsInteger(field, kind); });
    return true;
}

} // namespace

// ---- project rows

bool TDwGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    return SetZtbKind(row, kind);
}

double TDwGcDataImp::CalcE79(TSFRowItem* dwGc)
{
    TSFRowField* field = dwGc ? dwGc->GetFieldByName(QStringLiteral("D100Z")) : nullptr;
    return field ? dwGc->GetPropAsFloat(field) : 0;
}

bool TDxGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    return SetZtbKind(row, kind);
}

bool TQtGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    return SetZtbKind(row, kind);
}

// ---- registration

void InstallFeeServices(TFileDataImpRegistry& registry)
{
    InstallFeeTableRules();
    registry.Register<TFileDataSlot::DwGc>([](TFileDataHandler& fd) { return std::make_shared<TDwGcDataImp>(fd); });
    registry.Register<TFileDataSlot::DxGc>([](TFileDataHandler& fd) { return std::make_shared<TDxGcDataImp>(fd); });
    registry.Register<TFileDataSlot::QtGc>([](TFileDataHandler& fd) { return std::make_shared<TQtGcDataImp>(fd); });
}

void ReleaseFeeServices(TFileDataImpRegistry& registry)
{
    for (TFileDataSlot slot : {TFileDataSlot::DwGc, TFileDataSlot::DxGc, TFileDataSlot::QtGc})
        registry.UnRegister(slot);
    if (&registry == &TFileDataImpRegistry::Instance())
        ReleaseFeeTableRules();
}
