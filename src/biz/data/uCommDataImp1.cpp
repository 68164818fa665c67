/*
 * Answers which number a row displays and which project key a code gets. The number depends on the
 * kind of the row's parent, while the key is delegated to BuildGcKey. The registration at the end
 * also covers the dataset hook's slot.
 */
#include "uCommDataImp1.h"

#include "uBizDataRegistry.h"
#include "uDataSetImp.h"
#include "uFileData.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uSFDataSet.h"

TCommDataImp1::TCommDataImp1(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

int TCommDataImp1::GetRowNo(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    if (!parent)
        return 0;
    const TFileObjType parentType = TdmlFileData::RowToFileType(parent);
    // Tested first, so a row directly under a division takes the global number even when it is a
    // fee item. A fee item under another parent takes its order number.
    if (parentType == fotFb)
        return row->GlobalOrderNo();
    if (parentType == fotFbFx || TdmlFileData::RowToFileType(row) == fotFyXm)
        return row->OrderNo();
    return 0;
}

QString TCommDataImp1::BuildRowKey(TSFRowItem* row, const QString& code)
{
    return BuildGcKey(FFileData, row, code);
}

void biz_data::RegisterCommDataImps(TFileDataImpRegistry& registry, bool install)
{
    using enum TFileDataSlot;
    if (!install) {
        for (TFileDataSlot slot : {CommImp1, DataSet})
            registry.UnRegister(slot);
        return;
    }
    registry.Register<CommImp1>([](TFileDataHandler& fd) { return std::make_shared<TCommDataImp1>(fd); });
    registry.Register<DataSet>([](TFileDataHandler& fd) { return std::make_shared<TDataSetImp>(fd); });
}
