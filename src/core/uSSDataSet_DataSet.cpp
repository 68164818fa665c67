// The dataset base: definitions and their one-time check, open and close, the root row,
// grid links and notifications, row-class registration and the base hooks.
#include "uSSDataSet_DataSet.h"
#include "uSCommDef_Text.h"

#include "uDiagnostics.h"

#include <QMap>
#include <QScopeGuard>

namespace {

// The map is a local static, so it is built on the first call. Row classes can therefore be
// registered from another file's static initialisers, whatever order those run in.
QMap<QString, const TSRowItemClass*>& RowClassRegistry()
{
    static QMap<QString, const TSRowItemClass*> registry;
    return registry;
}

} // namespace

void RegisterRowItemClass(const TSRowItemClass* cls)
{
    const TSRowItemClass* known = RowClassRegistry().value(cls->Name(), nullptr);
    // Classes are compared by address. Registering the same descriptor twice is harmless, while a
    // second descriptor with the same name raises before the map is touched, so earlier lookups
    // keep their meaning.
    if (known && known != cls)
        DataSetError(QStringLiteral("A class named %1 already exists").arg(cls->Name()));
    RowClassRegistry().insert(cls->Name(), cls);
}

const TSRowItemClass* FindRowItemClass(const QString& name)
{
    return RowClassRegistry().value(name, nullptr);
}

TCustomSDataSet::TCustomSDataSet(const QString& name, const QString& ownerName)
    : FName(name)
    , FOwnerName(ownerName)
    , FRegedInfo(&TRegedItem::staticMetaObject)
{
    // The class list is created while the state is sdsIniting, so anything that asks the dataset
    // during that call learns that it is not ready yet.
    FState = sdsIniting;
    FClasses = new TSClassList(this);
    FState = sdsNormal;
    // The sort key is the Qt property RegedType, which yields the row class's name. The class
    // definition and the id play no part in the ordering.
    FRegedInfo.SetSortFields(QStringLiteral("RegedType"));
    FRegedInfo.SetDuplicated(false);
    FRegedInfo.SetSorted(true);
}

TCustomSDataSet::~TCustomSDataSet()
{
    FState = sdsFinaling;
    // Runs from the last slot down because a grid may unlink itself inside SetDataSet. LinkGrid
    // then shortens the list only at its end, so the lower slots still to be visited stay valid.
    for (int slot = int(FLinks.size()) - 1; slot >= 0; --slot)
        if (TIntf<ISGrid> grid = FLinks[size_t(slot)])
            grid->SetDataSet(nullptr);
    FLinks.clear();
    if (TSBaseRowItem* root = FRootItem.Get()) {
        DropTree(root);
        // Another holder may keep the root alive after the dataset is gone, so its owner pointer
        // must not be left pointing here.
        root->FOwner = nullptr;
        FRootItem.Reset();
    }
    // Must be set before the class list is released: ClassListNotify then returns at once instead
    // of using an index that is being torn down.
    FDestroying = true;
    FClasses.Reset();
}

// Frees everything below `row` depth first, but not `row` itself, and calls no dataset hook or
// event. FObjCount is not adjusted either, so this suits only the destructor.
void TCustomSDataSet::DropTree(TSBaseRowItem* row)
{
    while (row->FCount > 0) {
        // The count is lowered before the child is handled, so the parent no longer lists a row
        // that is being released. Children go from last to first.
        TSBaseRowItem* child = row->FChildren[--row->FCount];
        DropTree(child);
        child->SetParentObj(nullptr);
        child->_Release();
    }
    for (int slot = 0; slot < row->FExtCount; ++slot)
        if (TSBaseRowItem* sub = std::exchange(row->FExtChildren[slot], nullptr)) {
            DropTree(sub);
            sub->SetParentObj(nullptr);
            sub->_Release();
        }
}

// Calls `fn` for every linked grid and skips empty slots. The copy holds its own references, so a
// grid that another one unlinks midway is still called in this round.
template <class F> void TCustomSDataSet::ForEachGrid(const F& fn) const
{
    if (FLinks.empty())
        return;
    // A copy: a grid may unlink itself while it is told something.
    const std::vector<TIntf<ISGrid>> links = FLinks;
    for (const TIntf<ISGrid>& grid : links)
        if (grid)
            fn(grid.Get());
}

// ---- definitions

void TCustomSDataSet::CheckActive(const QString& prompt) const
{
    if (Active())
        ActiveDataSetError(prompt);
}

void TCustomSDataSet::BeginDefinition()
{
    CheckActive(QStringLiteral("Edit ClassList"));
    FDefining = true;
}

void TCustomSDataSet::EndDefinition()
{
    // A call without a matching BeginDefinition, or a second call, does nothing, so the checks run
    // once for each definition.
    if (!FDefining)
        return;
    FDefining = false;
    CheckDefinitions();
}

void TCustomSDataSet::CheckDefinitions()
{
    auto invalid = [](const QString& what) { platform::reportError(what + QStringLiteral(" is InValid!")); };
    // Classes: valid, unique names (letter case ignored); the first of a name wins.
    for (int i = 0; i < FClasses->Count();) {
        TSClass* cls = FClasses->GetSClass(i);
        bool taken = false;
        for (int k = 0; k < i && !taken; ++k)
            taken = FClasses->GetSClass(k)->DefName().compare(cls->DefName(), Qt::CaseInsensitive) == 0;
        // The name is reported before Extract, because the returned owner is discarded and the
        // class dies with it. The index stays put after a removal: with A, a, B the second entry
        // goes, B moves to position 1 and is examined next.
        if (!IsValidDefName(cls->DefName()) || taken) {
            invalid(QStringLiteral("ClassName ") + cls->DefName());
            FClasses->Extract(cls);
            continue;
        }
        ++i;
    }
    // While defining, names are stored without updating the index, so it is rebuilt from the
    // classes that survived.
    FClasses->FSortedList.clear();
    for (int i = 0; i < FClasses->Count(); ++i)
        ClassListNotify(FClasses->GetSClass(i), 0);
    BeginComponentNaming();
    // The naming index must go even if a step below raises. Otherwise ComponentNameTaken would
    // keep answering from counts that no longer follow the components.
    const auto endNaming = qScopeGuard([this] { EndComponentNaming(); });
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* cls = FClasses->GetSClass(i);
        if (!IsValidCaption(cls->FCaption)) {
            invalid(QStringLiteral("Caption of ") + cls->DefName());
            cls->FCaption.clear();
        }
        TSRowFieldList& fields = cls->FieldList();
        for (int f = 0; f < fields.Count();) {
            TSRowField* field = fields.GetRowField(f);
            bool taken = false;
            for (int k = 0; k < f && !taken; ++k)
                taken = fields.GetRowField(k)->FieldName().compare(field->FieldName(), Qt::CaseInsensitive)
                    == 0;
            if (!IsValidDefName(field->FieldName()) || taken) {
                invalid(cls->DefName() + u'.' + field->FieldName());
                // The naming index was filled before this loop, so a dropped field has to give its
                // name back here or the name would stay taken. Dropped classes need no such step,
                // as they left before the index was built.
                ComponentRenamed(field->Name(), QString());
                fields.Extract(field);
                continue;
            }
            if (!IsValidCaption(field->FCaption)) {
                invalid(QStringLiteral("Caption of ") + cls->DefName() + u'.' + field->FieldName());
                field->FCaption.clear();
            }
            if (field->FFieldAggClass && field->FFieldAggClass->DataSet() != this) {
                invalid(QStringLiteral("FieldAggClass of ") + cls->DefName() + u'.' + field->FieldName());
                field->FFieldAggClass = nullptr;
            }
            ++f;
        }
        // Rebuilt only after the drops above, so lookups by name find just the fields that remain.
        fields.FHashList.clear();
        for (int f = 0; f < fields.Count(); ++f)
            fields.FHashList.insert(fields.GetRowField(f)->FieldName(), fields.GetRowField(f));
        cls->UpdateComponentNames();
        // A bad sort-field list is reported and the pass goes on: DefinitionChanged still runs for
        // this class, and the remaining classes are still checked.
        try {
            cls->ApplySortFields();
        } catch (const SSException& e) {
            platform::reportError(e.Message());
        }
        cls->DefinitionChanged(true);
    }
}

TSClass* TCustomSDataSet::AddClass(std::unique_ptr<TSClass> cls)
{
    CheckActive(QStringLiteral("Edit ClassList"));
    TSClass* c = cls.get();
    c->FDataSet = this;
    FClasses->Add(std::move(cls));
    // During a definition the component names wait for CheckDefinitions, which sets them all in
    // one pass.
    if (!FDefining)
        c->UpdateComponentNames();
    return c;
}

TSClass* TCustomSDataSet::AddClass(const QString& defName)
{
    TSClass* cls = AddClass(std::make_unique<TSClass>());
    // Inside a definition the name is stored raw, since EndDefinition will check it. Otherwise the
    // class, already added without a name, loses any nameless index entry and is named through the
    // setter.
    if (FDefining) {
        cls->FDefName = defName;
    } else {
        FClasses->FSortedList.remove(QString());
        cls->SetDefName(defName);
    }
    return cls;
}

void TCustomSDataSet::RemoveClass(TSClass* cls)
{
    CheckActive(QStringLiteral("Edit ClassList"));
    // Extract hands over ownership, and nothing changes if it yields none. `owned` keeps the class
    // alive until the end of the method, while the default aggregate class, the fields and the
    // registrations that point to it are cleared.
    std::unique_ptr<TSClass> owned = FClasses->Extract(cls);
    if (!owned)
        return;
    if (FDefaultAggFieldClass == cls)
        FDefaultAggFieldClass = nullptr;
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* other = FClasses->GetSClass(i);
        for (int f = 0; f < other->Count(); ++f)
            if (other->Fields(f)->FFieldAggClass == cls)
                other->Fields(f)->FFieldAggClass = nullptr;
    }
    // Goes backwards because each deletion shifts the entries after it.
    for (int i = FRegedInfo.Count() - 1; i >= 0; --i)
        if (static_cast<TRegedItem*>(FRegedInfo.Items(i))->RegedSType == cls)
            FRegedInfo.DeleteItem(i);
}

void TCustomSDataSet::ClassListNotify(TSClass* cls, int action)
{
    if (FDestroying)
        return;
    // Keys are lower case, so lookups ignore letter case. The first class under a name keeps the
    // entry, and a removal erases it only if it points to that very class, so removing a duplicate
    // does not hide the first one.
    QMap<QString, TSClass*>& index = FClasses->FSortedList;
    const QString key = cls->DefName().toLower();
    if (action == 0) {
        if (!index.contains(key))
            index.insert(key, cls);
    } else if (index.value(key) == cls) {
        index.remove(key);
    }
}

TSClass* TCustomSDataSet::ClassItemByType(const TSRowItemClass* type) const
{
    for (int i = 0; i < FClasses->Count(); ++i)
        if (FClasses->GetSClass(i)->ItemClass() == type)
            return FClasses->GetSClass(i);
    return nullptr;
}

bool TCustomSDataSet::RegisterRowClass(const TSRowItemClass* type, TSClass* classDef, int id)
{
    if (FClasses->IndexOf(classDef) < 0)
        DataSetError(QStringLiteral("The Registered Class is not in the DataSet!"));
    // Until AddItem succeeds the unique_ptr owns the item, afterwards the list does. The handler
    // below uses this to tell which of the two steps failed.
    auto item = std::make_unique<TRegedItem>(type, classDef, id);
    try {
        FRegedInfo.AddItem(item.get());
        item.release();
        RegisterRowItemClass(type);
    } catch (const Exception&) {
        // A null `item` means the list took the entry but the process-wide registration raised, so
        // the entry is taken out again. It is searched for because the list is sorted and it need
        // not be last. If AddItem itself failed, the unique_ptr frees the item.
        if (!item) {
            int index = -1;
            for (int i = 0; i < FRegedInfo.Count() && index < 0; ++i)
                if (static_cast<TRegedItem*>(FRegedInfo.Items(i))->RegedType == type
                    && static_cast<TRegedItem*>(FRegedInfo.Items(i))->RegedSType == classDef)
                    index = i;
            if (index >= 0)
                FRegedInfo.DeleteItem(index);
        }
        return false;
    }
    return true;
}

void TCustomSDataSet::LoadModuleDefines(uint16_t moduleId)
{
    CheckActive(QStringLiteral("LoadModuleDefines"));
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* cls = FClasses->GetSClass(i);
        if (cls->ModuleId() == moduleId)
            cls->SetActive(true);
        // Fields are tested on their own, not through their class: a field of module 5 is
        // activated even inside a class of module 2. Nothing is ever switched off here.
        for (int f = 0; f < cls->Count(); ++f)
            if (cls->Fields(f)->ModuleId() == moduleId)
                cls->Fields(f)->SetActive(true);
    }
}

// ---- component names

void TCustomSDataSet::BeginComponentNaming()
{
    // Starts from the names held now. Each entry is a count, not a flag, because two components
    // can hold the same name until the pass has renamed one of them.
    FComponentNames = std::make_unique<QHash<QString, int>>();
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* cls = FClasses->GetSClass(i);
        ComponentRenamed(QString(), cls->Name());
        for (int f = 0; f < cls->Count(); ++f)
            ComponentRenamed(QString(), cls->Fields(f)->Name());
    }
}

void TCustomSDataSet::ComponentRenamed(const QString& oldName, const QString& newName)
{
    // Outside a naming pass there is no index and nothing to record. The comparison respects case,
    // but a change of case alone lowers and raises the same folded key, so the count ends as it
    // was.
    if (!FComponentNames || oldName.compare(newName, Qt::CaseSensitive) == 0)
        return;
    if (!oldName.isEmpty()) {
        auto it = FComponentNames->find(oldName.toCaseFolded());
        // With two holders the count falls to 1 and the name stays taken; with one holder it
        // reaches 0 and the name becomes free.
        if (it != FComponentNames->end() && --it.value() <= 0)
            FComponentNames->erase(it);
    }
    if (!newName.isEmpty())
        ++(*FComponentNames)[newName.toCaseFolded()];
}

bool TCustomSDataSet::ComponentNameTaken(
    const QString& name, const void* except, const QString& exceptName) const
{
    if (name.compare(FName, Qt::CaseInsensitive) == 0)
        return true;
    if (FComponentNames) {
        // The component being named must not block itself. If it is the only holder, 1 > 1 is
        // false and the name is free; with a second holder, 2 > 1 means taken.
        const int holders = FComponentNames->value(name.toCaseFolded());
        const bool exceptHoldsIt = except && name.compare(exceptName, Qt::CaseInsensitive) == 0;
        return holders > (exceptHoldsIt ? 1 : 0);
    }
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* cls = FClasses->GetSClass(i);
        if (cls != except && cls->Name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
        for (int f = 0; f < cls->Count(); ++f)
            if (cls->Fields(f) != except && cls->Fields(f)->Name().compare(name, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

QString TCustomSDataSet::UniqueComponentName(
    const QString& wanted, const QString& className, const void* self, const QString& selfName) const
{
    if (!ComponentNameTaken(wanted, self, selfName))
        return wanted;
    // Each number is appended to the previous attempt, not swapped for it: with the class name
    // TSClass the attempts are TSClass1, TSClass12, TSClass123 and so on.
    QString name = className + u'1';
    for (int counter = 2; ComponentNameTaken(name, self, selfName); ++counter)
        name += QString::number(counter);
    return name;
}

void TCustomSDataSet::SetName(const QString& name)
{
    FName = name;
    // The dataset's own name counts as taken, so a new one can force components to be renamed.
    // During a definition this is left to the pass in CheckDefinitions.
    if (!FDefining) {
        BeginComponentNaming();
        const auto endNaming = qScopeGuard([this] { EndComponentNaming(); });
        for (int i = 0; i < FClasses->Count(); ++i)
            FClasses->GetSClass(i)->UpdateComponentNames();
    }
}

// ---- properties

void TCustomSDataSet::SetReadOnly(bool value)
{
    if (!Active())
        FReadOnly = value;
}

void TCustomSDataSet::SetViewZoomRatio(double value)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(value >= 0.1 && value <= 10))
        DataSetError(QStringLiteral("Zoom Ratio of View can between 0.1 and 10."));
    FViewZoomRatio = value;
    ForEachGrid([value](ISGrid* grid) { grid->SetZoomRatio(value); });
}

TIntf<IBasicRow> TCustomSDataSet::RootItem() const
{
    if (!Active())
        DataSetError(QStringLiteral("Dataset not active!"));
    return FRootItem;
}

TSBaseRowItem* TCustomSDataSet::RootObject() const
{
    if (!Active())
        DataSetError(QStringLiteral("Dataset not active!"));
    return FRootItem.Get();
}

void TCustomSDataSet::SetRootItemChecked(TSBaseRowItem* row)
{
    // Tests FBinded and not Active(), because a derived dataset may override GetActive; binding
    // alone decides whether a root can be set.
    if (!FBinded)
        DataSetError(QStringLiteral("DataSet not Opened!"));
    SetRootItem(row);
}

void TCustomSDataSet::SetRootItem(TSBaseRowItem* row)
{
    // Holds the new row for the whole call, so that dropping the old root cannot free it, even
    // when both are the same row.
    TIntf<TSBaseRowItem> keep(row);
    if (TIntf<TSBaseRowItem> old = FRootItem) {
        old->DoClearAll();
        // CheckDeleteItem may raise to refuse a deletion. It is skipped while closing so that such
        // a refusal cannot stop the close.
        if (FState != sdsClosing)
            CheckDeleteItem(old.Get(), 0);
        old->FOwner = nullptr;
        FRootItem.Reset();
        --FObjCount;
        if (FState == sdsNormal)
            DoRootRemoved(old.Get());
    }
    if (row) {
        row->FOwner = this;
        row->FLevel = 1;
        row->FParent = nullptr;
        FRootItem = row;
        ++FObjCount;
        // Hook and events run only in the normal state, so a root set while serializing fires
        // none. The order is the hook, the class's event, then the dataset's event.
        if (FState == sdsNormal) {
            DoRootInserted(row);
            if (row->ClassDef()->AfterInsertItem)
                row->ClassDef()->AfterInsertItem(row);
            if (AfterInsertItem)
                AfterInsertItem(row);
        }
    }
    if (FState == sdsNormal)
        ForEachGrid([](ISGrid* grid) {
            // A grid's level parent may be a row of the tree just dropped, so it is cleared before
            // the grid refreshes.
            grid->SetLevelParent(nullptr);
            grid->Refresh();
        });
}

// ---- lifecycle

void TCustomSDataSet::Bind()
{
    if (FBinded)
        return;
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* cls = FClasses->GetSClass(i);
        // Bindings are worked out afresh on each open. The first matching registration in sorted
        // order wins; a class without one keeps null and is still prepared.
        cls->FItemClass = nullptr;
        for (int r = 0; r < FRegedInfo.Count() && !cls->FItemClass; ++r) {
            auto* item = static_cast<TRegedItem*>(FRegedInfo.Items(r));
            if (item->RegedSType == cls)
                cls->FItemClass = item->RegedType;
        }
        cls->Prepare(-1);
    }
    // Set last: if Prepare raises, the dataset stays unbound and the next Bind starts again from
    // the first class.
    FBinded = true;
}

bool TCustomSDataSet::DoOpen(bool, const QString&)
{
    // A definition left open is finished first, because its checks may drop classes and fields
    // that Bind would otherwise prepare.
    if (FDefining)
        EndDefinition();
    Bind();
    return true;
}

bool TCustomSDataSet::DoClose()
{
    if (!FBinded)
        return true;
    {
        // Puts the state back to sdsNormal on leaving the block, even by an exception, so a failed
        // close does not leave the dataset in sdsClosing.
        struct TRestore {
            TCustomSDataSet* DataSet;
            ~TRestore() { DataSet->FState = sdsNormal; }
        } restore {this};
        FState = sdsClosing;
        RefreshAllGrid();
        SetRootItem(nullptr);
    }
    // Comes after the tree is dropped, since rows reach their class definitions through ClassDef.
    for (int i = 0; i < FClasses->Count(); ++i)
        FClasses->GetSClass(i)->Unprepare();
    FBinded = false;
    return true;
}

void TCustomSDataSet::ClearItems()
{
    // Unlike DoClose, this leaves the state as it is and the classes prepared. In the normal state
    // the deletion check, DoRootRemoved and the grid refresh therefore all take place.
    if (FRootItem) {
        FRootItem->ClearItems();
        SetRootItem(nullptr);
    }
}

// ---- base hooks

void TCustomSDataSet::DoRootInserted(TSBaseRowItem*) { }
void TCustomSDataSet::DoRootRemoved(TSBaseRowItem*) { }
bool TCustomSDataSet::DoEdit(TSBaseRowItem*, bool)
{
    return false;
}
bool TCustomSDataSet::DoPost(int)
{
    return false;
}
bool TCustomSDataSet::DoCancel()
{
    return true;
}

void TCustomSDataSet::DoItemInserted(TSBaseRowItem* row, int index, bool isAgg)
{
    if (!isAgg && row->ParentObj())
        row->ParentObj()->RenumberItems(index, false);
}

void TCustomSDataSet::DoAfterInsertItem(TSBaseRowItem* row, int, bool isAgg)
{
    if (FState != sdsNormal || isAgg || IsUndoRedoing())
        return;
    // The event is taken from the parent's class, not the row's own. A root has no parent, so
    // SetRootItem raises the event of the root's own class instead.
    if (row->ParentObj() && row->ParentObj()->ClassDef()->AfterInsertItem)
        row->ParentObj()->ClassDef()->AfterInsertItem(row);
    if (AfterInsertItem)
        AfterInsertItem(row);
}

void TCustomSDataSet::DoAfterRemoveItem(TSBaseRowItem* parent, TSBaseRowItem* row, int)
{
    if (FState != sdsNormal || IsUndoRedoing())
        return;
    if (parent->ClassDef()->AfterRemoveItem)
        parent->ClassDef()->AfterRemoveItem(parent, row);
    if (AfterRemoveItem)
        AfterRemoveItem(parent, row);
}

void TCustomSDataSet::DoItemRemoved(TSBaseRowItem* row, int index, bool isAgg)
{
    // While closing, the whole tree goes, so renumbering the siblings after each removal would be
    // wasted work.
    if (FState == sdsClosing || isAgg || !row->ParentObj())
        return;
    row->ParentObj()->RenumberItems(index, !row->RowState().Has(rsBlank));
}

void TCustomSDataSet::DoBeforeDeleteItem(TSBaseRowItem* row, bool isClearChildren, bool& canDel)
{
    // A handler can refuse a deletion but cannot lift an earlier refusal, as it is not asked once
    // canDel is false.
    if (canDel && BeforeDeleteItem)
        BeforeDeleteItem(row, isClearChildren, canDel);
}

// ---- grids

int TCustomSDataSet::LinkGrid(ISGrid* grid, int op)
{
    if (!grid)
        return -1;
    auto slotOf = [&]() -> int {
        for (size_t i = 0; i < FLinks.size(); ++i)
            if (FLinks[i].Get() == grid)
                return int(i);
        return -1;
    };
    if (op == 0) {
        const int linked = slotOf();
        if (linked >= 0)
            return linked;
        for (int i = int(FLinks.size()) - 1; i >= 0; --i)
            if (!FLinks[size_t(i)]) {
                FLinks[size_t(i)] = grid;
                return i;
            }
        FLinks.emplace_back(grid);
        return int(FLinks.size()) - 1;
    }
    if (op == 1) {
        const int slot = slotOf();
        if (slot < 0)
            return -1;
        // Only the last slot is removed; an inner one is emptied so that the other grids keep
        // their slot numbers. With A, B, C linked, unlinking B answers 1 and leaves C at 2, and
        // the next grid linked takes slot 1.
        if (slot == int(FLinks.size()) - 1)
            FLinks.pop_back();
        else
            FLinks[size_t(slot)].Reset();
        return slot;
    }
    return -1;
}

void TCustomSDataSet::RowNotify(TSBaseRowItem* row)
{
    const int views = row->ViewCount();
    if (views == 0)
        return;
    // ViewCount limits the search: with a count of 1 and three grids, the third is not asked once
    // the second answers true. A row with no views costs no calls.
    int shown = 0;
    for (const TIntf<ISGrid>& grid : std::vector<TIntf<ISGrid>>(FLinks))
        if (grid && grid->RowNotify(row) && ++shown >= views)
            return;
}

void TCustomSDataSet::UpdateRowHeight(TSBaseRowItem* row)
{
    const int views = row->ViewCount();
    if (views == 0)
        return;
    int shown = 0;
    for (const TIntf<ISGrid>& grid : std::vector<TIntf<ISGrid>>(FLinks)) {
        IViewList* list = grid ? grid->GetViewList() : nullptr;
        // A negative index means that this grid does not show the row, so it does not count
        // towards `views`.
        const int visible = list ? list->FindAItem(row) : -1;
        if (visible < 0)
            continue;
        list->RowHeightChanged(visible);
        if (++shown >= views)
            return;
    }
}

void TCustomSDataSet::ReFilterAItem(TSBaseRowItem* row)
{
    ForEachGrid([row](ISGrid* grid) {
        // Grids without a row filter are left alone, as a changed row cannot alter what they let
        // through.
        if (grid->HasRowFilter())
            if (IViewList* list = grid->GetViewList())
                list->RefilterRow(row);
    });
}

void TCustomSDataSet::RefreshAllGrid()
{
    ForEachGrid([](ISGrid* grid) { grid->Refresh(); });
}

void TCustomSDataSet::NotifyChildrenInserted(TSBaseRowItem* row, int index)
{
    // A grid may have no view list; it is passed over here and in the notifications below.
    ForEachGrid([&](ISGrid* grid) {
        if (IViewList* list = grid->GetViewList())
            list->ChildInserted(row, index);
    });
}

void TCustomSDataSet::NotifyRowRemoving(TSBaseRowItem* parent, TSBaseRowItem* row, bool isMove)
{
    ForEachGrid([&](ISGrid* grid) {
        if (IViewList* list = grid->GetViewList())
            list->ChildRemoving(parent, row, nullptr, isMove);
    });
}

void TCustomSDataSet::NotifyChildrenHiding(TSBaseRowItem* row, bool keep)
{
    ForEachGrid([&](ISGrid* grid) {
        if (IViewList* list = grid->GetViewList())
            list->ChildrenClearing(row, keep, !keep);
    });
}

void TCustomSDataSet::NotifyChildrenReshow(TSBaseRowItem* row)
{
    ForEachGrid([&](ISGrid* grid) {
        if (IViewList* list = grid->GetViewList())
            list->ChildrenReloaded(row);
    });
}

void TCustomSDataSet::NotifyClassFontChanged(TSClass* cls)
{
    ForEachGrid([&](ISGrid* grid) {
        if (IViewList* list = grid->GetViewList())
            list->ResetClassRowHeights(cls);
    });
}
