// The bill business object: its frame (row events, calculation tag, fee-base lookup key), its
// registration with the project factory, the adding of bills and of feature and content lines,
// and the rescaling of a bill's children when its quantity changes.
#include "uQdDataImp.h"

#include "uBizDataRegistry.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

using file_schema::ClassId;

TQdDataImp::TQdDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    HookClassEvents();
    AttachCalcFields();
    CreateGclMxFields();
}

TQdDataImp::~TQdDataImp() = default;

bool TQdDataImp::IsQd(const TSFRowItem* row) const
{
    return row && row->ClassDef() == FFileData.Class(ClassId::Qd);
}

void TQdDataImp::HookClassEvents()
{
    TSFClass* qd = FFileData.Class(ClassId::Qd);
    // The project's post bookkeeping (BeforeRowPost, AfterRowPost) wraps these for every table:
    // this capture runs first before a post, the after-post rules run before the bookkeeping.
    qd->BeforePost = [this](TSFRowItem* row, TSFPostStatus) { DoBeforePost(row); };
    qd->AfterPost = [this](TSFRowItem* row, TSFPostStatus) { DoAfterPost(row); };
    qd->AfterRemoveItem = [](TSBaseRowItem* parent, TSBaseRowItem* child) {
        BizAfterRemoveChild(static_cast<TSFRowItem*>(parent), static_cast<TSFRowItem*>(child));
    };
    qd->OnGetCalcTag = [this](TSFRowItem* parent, TSFRowItem* row, uint8_t& tag) {
        int value = tag;
        DoGetCalcTag(parent, row, value);
        tag = uint8_t(value);
    };
    // Fee-base identifiers such as #QTGC.E1 and #GC.E1 resolve against the project group or the
    // nearest project row.
    FFileData.Fields().Qd.FyJs->OnBuildLookupKey
        = [this](TSFRowItem* row, TSFRowField*, const QString& key) { return BuildGcKey(FFileData, row, key); };
}

void TQdDataImp::DoGetCalcTag(TSFRowItem* parent, TSFRowItem* row, int& tag)
{
    if (row && row->RuntimeStates().Has(rrtDeleted) && parent
        && parent->ClassDef() == FFileData.Class(ClassId::Fb) && FFileData.IsD100ZFb(parent)) {
        tag = 3;
        return;
    }
    // The fee-bill stage the calculation is in, when it set one; otherwise the stage the dataset
    // carries for the row stays.
    if (FFileData.QdCalcTag != 0)
        tag = FFileData.QdCalcTag & 0xFF;
}

void TQdDataImp::DoBeforePost(TSFRowItem* row)
{
    FChangedData.Row = nullptr;
    if (!row || FFileData.sdFile().Calculating())
        return;
    FChangedData.Count
        = row->GetFieldChangedRawData(FChangedData.Items.data(), uint16_t(TFieldChangedData::MaxItems));
    FChangedData.Row = row;
}

void TQdDataImp::DoAfterPost(TSFRowItem* row)
{
    if (!row)
        return;
    const auto& f = FFileData.Fields().Qd;
    if (FChangedData.Row == row && TFileDataHandler::IsFieldChanged(f.Sl, FChangedData)) {
        // The children re-evaluate their expressions against the new quantity. Their expressions
        // are kept also when the quantity becomes 0 (the norm object's clearing refresh would
        // wipe every expression below the bill, and a later quantity could not bring them back).
        // A child without an expression keeps the quantity typed into it.
        const std::shared_ptr<IDeDataImp>& deImp = FFileData.DeImp();
        for (int i = 0; deImp && i < row->Count(); ++i)
            deImp->UpdateSlByExpr(row->GetChildren(i), false);
    }
    FChangedData.Row = nullptr;
    if (FFileData.IsGlZzRow(row) && row->Count() > 0)
        row->ClearItems();
}

bool TQdDataImp::IsControlledDe(TSFRowItem* row)
{
    return row && row->ClassDef() == FFileData.Class(ClassId::De) && ReadDeMarks(row).Contains(dmControled);
}

void biz_data::RegisterQdDataImps(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::Qd);
        return;
    }
    registry.Register<TFileDataSlot::Qd>([](TFileDataHandler& fd) { return std::make_shared<TQdDataImp>(fd); });
}
