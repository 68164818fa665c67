// The database's deferred work: its task runner, what the runner asks of the database and its
// tables, and the calculations and notifications that posting and removing rows queue.
#include "uSFDataSet.h"

#include <algorithm>
#include <map>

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
    // The lookup aggregates a posted row hands its changes to (a resource line to its summary
    // row, a summary row to the one of the level above): they recalculate from their referrers.
    std::vector<TSRowField*> CalcReceiverFields(TSClass* cls) override
    {
        const TSFClass* table = dynamic_cast<TSFClass*>(cls);
        if (!table)
            return {};
        const std::vector<TSFRowField*>& list = table->CalcReceiverList();
        return std::vector<TSRowField*>(list.begin(), list.end());
    }

private:
    TSFDataSet& FDataSet;
};

namespace {

// The rows of one referrer group as a queued notification holds them: by id, so that rows still
// on file load only when the notification runs, and rows gone meanwhile are left out. A build of
// many rows queues one list per new key with its few referrers: a list is one block holding its
// ids behind it.
class TRefGroupList final : public IRefDataList {
public:
    static TRefGroupList* Make(TSFDataSet& dataSet, const std::vector<int32_t>& ids)
    {
        void* block = ::operator new(sizeof(TRefGroupList) + ids.size() * sizeof(int32_t));
        auto* list = new (block) TRefGroupList(dataSet, int32_t(ids.size()));
        std::copy(ids.begin(), ids.end(), list->Ids());
        return list;
    }
    int _AddRef() override { return ++FRefCount; }
    int _Release() override
    {
        const int count = --FRefCount;
        if (count == 0) {
            this->~TRefGroupList();
            ::operator delete(this);
        }
        return count;
    }
    bool IsDeleted() const override { return false; }
    int Count() const override { return FCount; }
    TSBaseRowItem* GetObjects(int index) override
    {
        return index >= 0 && index < Count() ? FDataSet.ObjectById(Ids()[index]) : nullptr;
    }

private:
    TRefGroupList(TSFDataSet& dataSet, int32_t count)
        : FDataSet(dataSet)
        , FCount(count)
    {
    }
    ~TRefGroupList() = default;
    int32_t* Ids() { return reinterpret_cast<int32_t*>(this + 1); }
    TSFDataSet& FDataSet;
    int32_t FCount;
    int FRefCount = 0;
};
static_assert(sizeof(TRefGroupList) % alignof(int32_t) == 0, "the ids follow the list aligned");

} // namespace

bool TSFDataSet::NotifyReferrers(const QString& key, uint16_t tag, bool isCalcSender, bool isWordWrap)
{
    std::map<int32_t, std::vector<int32_t>> groups;
    if (const TNamedObjRefs* refs = FNamedObjs.Refs(key))
        refs->ForEach([&](int32_t independor, int64_t, TSFRowItem* referrer) {
            groups[independor].push_back(referrer->OrgRecNo());
        });
    ForEachUnloadedStoredReferrer(key, [&](int32_t independor, int32_t id) { groups[independor].push_back(id); });
    for (const auto& [independor, ids] : groups) {
        TRefGroupList* list = TRefGroupList::Make(*this, ids);
        list->_AddRef(); // held here until the queue has taken its own
        FTasks->IndependorNotifyQueue().AddNotify(tag, isWordWrap, isCalcSender, list);
        list->_Release();
    }
    FTasks->RegisterIdle();
    return !groups.empty();
}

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
    if (!(changes & (sffNotifySender | sffCalcSender)) || row->IsCopyObj() || State() != sdsNormal)
        return;
    TSFTaskRunner& tasks = *FTasks;
    const int running = tasks.InCalcing() ? tasks.CalcingTag() : 0;
    const uint16_t tag = tasks.BuildCalcTag(uint8_t(std::max<int>(calcTag, running)), row->ParentObj(), row);
    if (changes & sffNotifySender) {
        // The rows that refer to this row's key are repainted and told, later.
        const QString key = FNamedObjs.KeyOf(row);
        if (!key.isEmpty())
            NotifyReferrers(key, tag, (changes & sffCalcSender) != 0, (changes & sffWordWrap) != 0);
    }
    if (changes & sffCalcSender) {
        TSFClass* cls = row->SFClassDef();
        if (tasks.InCalcing()) {
            if (tasks.CalcingDest() == row && !cls->IsCalcRoot
                && (!cls->CanPostCalcOfParent || cls->CanPostCalcOfParent(row)))
                tasks.PostParentCalc(row, tag);
        } else {
            tasks.PostCalc(row, ctcDefault, tag, true);
            // A row an undo or redo brings back comes with its own totals and its inputs, so a
            // calculator that writes only what moved would not pass the change up: the parent
            // is queued here.
            if (IsUndoRedoing() && !cls->IsCalcRoot && (!cls->CanPostCalcOfParent || cls->CanPostCalcOfParent(row)))
                tasks.PostParentCalc(row, tag);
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
