// The fee services of a pricing project's business objects.
#include "uFeeServices.h"

#include "uDataChecker.h"
#include "uDataComparer.h"
#include "uDataMerger.h"
#include "uExprFyXm.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "ubizFyb.h"
#include "ubizFyb_Internal.h"

#include <cmath>

using file_schema::ClassId;

namespace {

bool IsTemplate(TFileDataHandler& fd, TSFRowItem* row)
{
    return row && row->SFClassDef() == fd.Class(ClassId::FyMbb);
}

void ReloadTemplatesOf(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    TSFRowItem* settings = gcRow ? GetAggObjByName(gcRow, QStringLiteral("FyMb"), false) : nullptr;
    if (!settings)
        return;
    TbizFyb biz(&fd);
    for (int i = 0; i < settings->Count(); ++i)
        if (IsTemplate(fd, settings->GetChildren(i)))
            biz.LoadRates(settings->GetChildren(i), nullptr);
}

} // namespace

// ---- file-level operations

void TFileDataImp::RecalcAllDwGc()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    TSFTaskRunner& tasks = FFileData.sdFile().Tasks();
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (dxGc->SFClassDef() != FFileData.Class(ClassId::DxGc))
            continue;
        for (int j = 0; j < dxGc->Count(); ++j)
            if (TSFRowItem* dwGc = dxGc->GetChildren(j); dwGc->SFClassDef() == FFileData.Class(ClassId::DwGc))
                tasks.PostCalc(dwGc, ctcDefault, tasks.BuildCalcTag(0, dwGc->ParentObj(), dwGc), true);
    }
}

void TFileDataImp::ReloadQtGcFyMb()
{
    ReloadTemplatesOf(FFileData, FFileData.QtGc());
}

void TFileDataImp::ReloadAllGcFyMb()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    ReloadTemplatesOf(FFileData, qtGc);
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (dxGc->SFClassDef() != FFileData.Class(ClassId::DxGc))
            continue;
        ReloadTemplatesOf(FFileData, dxGc);
        for (int j = 0; j < dxGc->Count(); ++j)
            if (TSFRowItem* dwGc = dxGc->GetChildren(j); dwGc->SFClassDef() == FFileData.Class(ClassId::DwGc))
                ReloadTemplatesOf(FFileData, dwGc);
    }
}

// ---- registration

void InstallFeeServices(TFileDataImpRegistry& registry)
{
    InstallFeeTableRules();
    registry.Register<TFileDataSlot::FileData>(
        [](TFileDataHandler& fd) { return std::make_shared<TFileDataImp>(fd); });
    registry.Register<TFileDataSlot::DataChecker>([](TFileDataHandler& fd) { return std::make_shared<TDataChecker>(fd); });
    registry.Register<TFileDataSlot::DataComparer>([](TFileDataHandler& fd) { return std::make_shared<TDataComparer>(fd); });
    registry.Register<TFileDataSlot::DataMerger>([](TFileDataHandler& fd) { return std::make_shared<TDataMerger>(fd); });
}

void ReleaseFeeServices(TFileDataImpRegistry& registry)
{
    for (TFileDataSlot slot : {TFileDataSlot::FileData, TFileDataSlot::DataChecker,
             TFileDataSlot::DataComparer, TFileDataSlot::DataMerger})
        registry.UnRegister(slot);
    if (&registry == &TFileDataImpRegistry::Instance())
        ReleaseFeeTableRules();
}
