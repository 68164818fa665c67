// The database's deferred work: its task runner, what the runner asks of the database and its
// tables, and the calculations and notifications that posting and removing rows queue.
#include "uSFDataSet.h"

#include <algorithm>

// What the runner needs of the database: the edit state, the pending writes, and each
// table's calculator and handlers.
class TSFDataSet::TTaskHost final : public ISFTaskHost {
public:
    explicit TTaskHost(TSFDataSet& dataSet)
        : FDataSet(dataSet)
    {
    }

    TCustomSDataSet* TaskDataSet() override { return &FDataSet; }
    bool HasEditRow() const override
    {
        return FDataSet.FSFState.Has(sfsInEditing) || FDataSet.FSFState.Has(sfsInPosting);
    }
    void CancelEditRow() override
    {
        if (FDataSet.FSFState.Has(sfsInEditing))
            FDataSet.CancelEdit();
    }
    int PendingRowWrites() const override { return int(FDataSet.FPendingWrites.size()); }
    void WritePendingRows() override { FDataSet.FlushPendingWrites(); }
    ISFCalcor* Calcor(TSClass* cls) override
    {
        const TSFClass* table = dynamic_cast<TSFClass*>(cls);
        return table ? table->Calcor.get() : nullptr;
    }
    bool IsCalcRoot(TSClass* cls) override
    {
        const TSFClass* table = dynamic_cast<TSFClass*>(cls);
        return table && table->IsCalcRoot;
    }
    bool CalcSkipBlank(TSClass*) override { return FDataSet.Options.Has(sfoCalcSkipBlank); }
    uint16_t ClassId(TSClass* cls) override
    {
        const TSFClass* table = dynamic_cast<TSFClass*>(cls);
        return table ? table->ClassId() : 0;
    }
    void GetCalcTag(TSBaseRowItem* parent, TSBaseRowItem* obj, uint8_t& tag) override
    {
        const TSFClass* table = obj ? dynamic_cast<TSFClass*>(obj->ClassDef()) : nullptr;
        if (table && table->OnGetCalcTag)
            table->OnGetCalcTag(dynamic_cast<TSFRowItem*>(parent), static_cast<TSFRowItem*>(obj), tag);
    }
    void RefedNotify(TSBaseRowItem* row) override
    {
        const TSFClass* table = row ? dynamic_cast<TSFClass*>(row->ClassDef()) : nullptr;
        if (table && table->OnRefedNotify)
            table->OnRefedNotify(static_cast<TSFRowItem*>(row));
    }

private:
    TSFDataSet& FDataSet;
};

void TSFDataSet::TTaskHostDeleter::operator()(TTaskHost* host) const
{
    delete host;
}

void TSFDataSet::CreateTasks()
{
    FTaskHost.reset(new TTaskHost(*this));
    FTasks = std::make_unique<TSFTaskRunner>(*FTaskHost);
}

void TSFDataSet::PostRowTasks(TSFRowItem* row, uint32_t changes, int8_t calcTag)
{
    if (!(changes & (sffNotifySender | sffCalcSender)) || row->IsCachedObj() || row->IsGettedObj()
        || State() != sdsNormal)
        return;
    TSFTaskRunner& tasks = *FTasks;
    const int running = tasks.InCalcing() ? tasks.CalcingTag() : 0;
    const uint16_t tag = tasks.BuildCalcTag(uint8_t(std::max<int>(calcTag, running)), row->ParentObj(), row);
    if (changes & sffNotifySender) {
        // The rows that refer to this row's key are repainted and told, later.
        const QString key = FNamedObjs.KeyOf(row);
        if (!key.isEmpty()) {
            for (TSFRowItem* referrer : GetReferList(key))
                tasks.RowNotifyQueue().AddNotify(
                    tag, (changes & sffWordWrap) != 0, (changes & sffCalcSender) != 0, referrer);
            if (tasks.RowNotifyQueue().Count() > 0)
                tasks.RegisterIdle();
        }
    }
    if (changes & sffCalcSender) {
        TSFClass* cls = row->SFClassDef();
        if (tasks.InCalcing()) {
            if (tasks.CalcingDest() == row && !cls->IsCalcRoot
                && (!cls->CanPostCalcOfParent || cls->CanPostCalcOfParent(row)))
                tasks.PostParentCalc(row, tag);
        } else {
            tasks.PostCalc(row, ctcDefault, tag, true);
        }
        tasks.PostRefedCalc(row, tag);
    }
}

void TSFDataSet::DoAfterRemoveItem(TSBaseRowItem* parent, TSBaseRowItem* row, int index)
{
    // The parent's totals change with its rows.
    if (parent && row && State() == sdsNormal) {
        const auto* table = dynamic_cast<TSFClass*>(parent->ClassDef());
        if ((table && table->Calcor) || row->ClassDef()->HasCalcSender())
            FTasks->PostCalc(parent, ctcDefault, FTasks->BuildCalcTag(0, parent, row), true);
    }
    TCustomSDataSet::DoAfterRemoveItem(parent, row, index);
}
