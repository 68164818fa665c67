// Loading the stored row tree on demand: an opened database holds the root row only, and each
// row reads its children and aggregated sub-rows from the stored OrgData records the first
// time they are asked for. Rows are registered by their 32-bit identifier (the stored record
// number for stored rows), so a row found by id, by key or by a full-text posting loads just
// the path from the nearest loaded ancestor down to it.
#include "uSFDataSet_FormatTree.h"
#include "uSFDataSet_Storage.h"

#include "uDiagnostics.h"

using namespace sfdb_format;

namespace {

// Whether a save writes the row: neither it nor an ancestor is a copy or a utility row.
bool SavedWithTree(const TSBaseRowItem* row)
{
    for (; row; row = row->ParentObj())
        if (!row->IsNormalObj())
            return false;
    return true;
}

uint64_t Spread(uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

// ---- the stored tree

bool TSFDataSet::IsUnloadedStoredId(int32_t id) const
{
    return FStubOrgData && id >= 0 && id < FStubCount && size_t(id) < FIdRecords.size()
        && FIdRecords[size_t(id)].ClassId == 0 && size_t(id) < FStubInTree.size() && FStubInTree[size_t(id)];
}

bool TSFDataSet::ReadStubRec(int32_t recNo, TOrgDataRec& rec) const
{
    if (!FStubOrgData || recNo < 0 || recNo >= FStubOrgData->Capacity() || size_t(recNo) >= FStubInTree.size()
        || !FStubInTree[size_t(recNo)])
        return false;
    uint8_t raw[orgdata::kLen];
    bool deleted = false;
    try {
        FStubOrgData->Read(recNo, raw, deleted);
    } catch (const EArrayException&) {
        if (deleted)
            return false;
        throw;
    }
    rec = TOrgDataRec::Decode(raw);
    return ClassOfId(rec.ClassId) != nullptr;
}

TSFRowItem* TSFDataSet::NewStubRow(int32_t recNo, const TOrgDataRec& rec, bool subRow)
{
    TSFClass* cls = ClassOfId(rec.ClassId);
    if (!cls)
        throw Exception(QStringLiteral("UnRecognized ClassDef!"));
    if (!cls->Active())
        DataSetError(QStringLiteral("Class:") + cls->DefName() + QStringLiteral(" is not Active!"));
    if (recNo >= FStubCount || FIdRecords[size_t(recNo)].ClassId != 0)
        throw EDamagedDatabase(QString::fromLatin1(kOthersStreams[orfOrgData].StreamName),
            QStringLiteral("Row %1 is linked twice.").arg(recNo));
    // Utility rows are helpers of one session that saves never write: a stored utility bit is
    // damage, and the row is read as a plain one so that the next save keeps it. Whether the row
    // is a sub-row follows the list that holds it, whatever its byte says.
    TRowStates state = TRowStates::FromByte(rec.RowState);
    state.Exclude(rsUtilityRow);
    state.Set(rsIsExtChild, subRow);
    TSFRowItem* row = new TSFRowItem(cls);
    row->FOrgRecNo = recNo;
    row->TSBaseRowItem::SetRowState(state);
    row->RuntimeStatesRef().Set(rrtChildrenLoaded, rec.FirstChildRecNo < 0);
    row->RuntimeStatesRef().Set(rrtAggFieldsLoaded, rec.FirstAggRecNo < 0);
    FIdRecords[size_t(recNo)] = {rec.ClassRecNo, rec.Id64, rec.ClassId, state, row};
    --FStubRowsLeft;
    return row;
}

bool TSFDataSet::LoadRootStub()
{
    if (!Active() || SFRoot() || !FStubOrgData || FStubOrgData->Count() == 0)
        return false;
    std::vector<TSFRowItem*> loaded;
    {
        RunSerializing([&] {
            FStubWalker->ForEachInList(orgdata::kRootRecNo, -1, [&](int32_t recNo, const TOrgDataRec& rec) {
                TSFRowItem* root = NewStubRow(recNo, rec, false);
                SetRootItemChecked(root);
                loaded.push_back(root);
            });
        });
    }
    if (loaded.empty())
        return false;
    for (TSFRowItem* row : loaded)
        if (SavedWithTree(row))
            FSavedTreeHash += RowTreeTerm(row);
    EnterLoadedRows(loaded);
    FSFState.Include(sfsRootLoaded);
    RefreshAllGrid();
    return true;
}

void TSFDataSet::LoadListsOf(TSFRowItem* row, bool children, bool subRows, std::vector<TSFRowItem*>& loaded)
{
    TRowRuntimeStates& states = row->RuntimeStatesRef();
    children = children && !states.Has(rrtChildrenLoaded);
    subRows = subRows && !states.Has(rrtAggFieldsLoaded);
    if (!children && !subRows)
        return;
    const int32_t id = row->FOrgRecNo;
    TOrgDataRec rec;
    if (!FStubOrgData || row->IsCopyObj() || id < 0 || id >= FStubCount || FIdRecords[size_t(id)].Row != row
        || !ReadStubRec(id, rec)) {
        // Not a row of the stored tree: nothing waits on file for it.
        states.Include(rrtChildrenLoaded);
        states.Include(rrtAggFieldsLoaded);
        return;
    }
    // A list is marked loaded also when reading it fails, so that it is never read twice.
    struct TMarkLoaded {
        TRowRuntimeStates& States;
        bool Children;
        bool SubRows;
        ~TMarkLoaded()
        {
            if (Children)
                States.Include(rrtChildrenLoaded);
            if (SubRows)
                States.Include(rrtAggFieldsLoaded);
        }
    } mark {states, children, subRows};
    RunSerializing([&] {
        if (children) {
            // The children are made first and linked in at once, so that the list is sized once:
            // also those made before a damaged record stops the walk.
            const size_t first = loaded.size();
            const auto linkIn = [&] {
                row->ReserveChildren(row->CountLoaded() + int(loaded.size() - first));
                for (size_t i = first; i < loaded.size(); ++i)
                    row->InsertItem(-1, loaded[i]);
            };
            try {
                FStubWalker->ForEachInList(
                    rec.FirstChildRecNo, id, [&](int32_t recNo, const TOrgDataRec& childRec) {
                        loaded.push_back(NewStubRow(recNo, childRec, false));
                    });
            } catch (...) {
                linkIn();
                throw;
            }
            linkIn();
        }
        if (subRows)
            FStubWalker->ForEachInList(rec.FirstAggRecNo, id, [&](int32_t recNo, const TOrgDataRec& subRec) {
                if (subRec.ExtIndex < 0 || subRec.ExtIndex >= row->ClassDef()->AggFieldCount()
                    || row->GetExtChildren(subRec.ExtIndex))
                    throw EDamagedDatabase(QString::fromLatin1(kOthersStreams[orfOrgData].StreamName),
                        QStringLiteral("Row %1 has a bad aggregation slot %2.").arg(recNo).arg(subRec.ExtIndex));
                TSFRowItem* sub = NewStubRow(recNo, subRec, true);
                row->SetAggObj(subRec.ExtIndex, sub);
                loaded.push_back(sub);
            });
    });
}

void TSFDataSet::NumberChildrenAcrossSiblings(TSFRowItem* parent)
{
    int number = -1;
    for (int i = 0; i < parent->CountLoaded(); ++i) {
        TSFRowItem* sibling = parent->GetChildren(i);
        if (!sibling->ClassDef()->GlobalChildrenOrderNo() || sibling->IsExtChild())
            continue;
        const bool skipBlank = sibling->ClassDef()->GCONSkipBlank();
        for (int c = 0; c < sibling->CountLoaded(); ++c) {
            TSFRowItem* child = sibling->GetChildren(c);
            child->SetGlobalIndex(skipBlank && child->RowState().Has(rsBlank) ? -1 : ++number);
        }
    }
}

void TSFDataSet::RunSerializing(const std::function<void()>& fn)
{
    // sdsSerializing while stored rows are linked in, so the tree hooks leave them alone.
    struct TRestore {
        TSFDataSet* DataSet;
        TSDataSetState Previous;
        ~TRestore() { DataSet->SetState(Previous); }
    } restore {this, State()};
    SetState(sdsSerializing);
    fn();
}

int TSFDataSet::LoadStubsOf(TSFRowItem* row, int kinds, bool recurse)
{
    if (!row || !FStubOrgData || (State() != sdsNormal && State() != sdsCachingForUpdate))
        return 0;
    const bool children = (kinds & 1) != 0;
    const bool subRows = (kinds & 2) != 0;
    std::vector<TSFRowItem*> loaded;
    if (recurse && row == SFRoot())
        loaded.reserve(size_t(std::max(FStubRowsLeft, 0)));
    try {
        if (recurse) {
            // Each row's lists are read before the walk looks below it.
            const size_t first = loaded.size();
            ForEachLoadedRow(row, [&](TSFRowItem* r) { LoadListsOf(r, children, subRows, loaded); });
            // Children numbered across siblings: every sibling below `row` has its children now,
            // also a sibling loaded before whose children came only now.
            TSFRowItem* numbered = nullptr;
            for (size_t i = first; i < loaded.size(); ++i) {
                TSFRowItem* parent = loaded[i]->IsExtChild() ? nullptr : loaded[i]->SFParent();
                TSFRowItem* grandParent = parent && !parent->IsExtChild() ? parent->SFParent() : nullptr;
                if (grandParent && grandParent != numbered && parent->ClassDef()->GlobalChildrenOrderNo()) {
                    NumberChildrenAcrossSiblings(grandParent);
                    numbered = grandParent;
                }
            }
        } else {
            TSFRowItem* parent = row->SFParent();
            if (children && parent && row->ClassDef()->GlobalChildrenOrderNo() && !row->IsExtChild()) {
                // Children numbered across siblings: the children of the siblings that number
                // theirs so come with them, and the numbers run on from sibling to sibling.
                for (int i = 0; i < parent->CountLoaded(); ++i)
                    if (TSFRowItem* sibling = parent->GetChildren(i);
                        sibling != row && sibling->ClassDef()->GlobalChildrenOrderNo())
                        LoadListsOf(sibling, true, false, loaded);
                LoadListsOf(row, true, subRows, loaded);
                NumberChildrenAcrossSiblings(parent);
            } else {
                LoadListsOf(row, children, subRows, loaded);
            }
        }
    } catch (...) {
        EnterLoadedRows(loaded);
        throw;
    }
    for (TSFRowItem* r : loaded)
        if (SavedWithTree(r))
            FSavedTreeHash += RowTreeTerm(r);
    EnterLoadedRows(loaded);
    return int(loaded.size());
}

void TSFDataSet::EnterLoadedRows(const std::vector<TSFRowItem*>& rows)
{
    // Loading links rows in without the tree hooks: they enter the Id64 table here, all below
    // one loaded row, and so in the tree below the root when any of them is. The table is sized
    // for the rows still on file too: grown list by list it would run near its fullest, where
    // runs of neighbouring ids make inserts and look-ups probe dozens of slots, and rehash often.
    if (!rows.empty() && LinkedBelowRoot(rows.front())) {
        FRowsById64.Reserve(FRowsById64.Size() + rows.size() + size_t(std::max(FStubRowsLeft, 0)));
        for (TSFRowItem* row : rows)
            if (row->IsNormalObj())
                FRowsById64.Insert(row->Id64(), row, true);
    }
    // The keys first, so that references find the rows that bear them.
    for (TSFRowItem* row : rows) {
        if (row->Invalid() || !row->IsNormalObj() || row->SFClassDef()->KeyFieldList().empty()
            || row->RowState().Has(rsBlank))
            continue;
        if (const QString problem = EnterRowKey(row); !problem.isEmpty())
            platform::reportWarning(problem);
    }
    for (TSFRowItem* row : rows)
        if (!row->Invalid() && row->IsNormalObj())
            BuildAddRef(row);
}

void TSFDataSet::LoadAllStubs()
{
    if (!FStubOrgData)
        return;
    if (FStubRowsLeft > 0) {
        LoadRootStub();
        if (TSFRowItem* root = SFRoot())
            LoadStubsOf(root, 3, true);
    }
    ReleaseStubs();
}

void TSFDataSet::ReleaseStubs()
{
    FStubWalker.reset();
    FStubOrgData.reset();
    FStubCount = 0;
    FStubRowsLeft = 0;
    FStubRowsWithFormat = 0;
    FStubRowsWithItem = 0;
    FStubInTree = {};
    FStoredKeys.ForgetRows();
    FUnloadedKeys.clear();
    FUnloadedIds.clear();
}

TSFRowItem* TSFDataSet::ObjectById(int id)
{
    if (!Active() || id < 0 || size_t(id) >= FIdRecords.size())
        return nullptr;
    if (TSFRowItem* row = FIdRecords[size_t(id)].Row)
        return row;
    if (!IsUnloadedStoredId(id))
        return nullptr;
    // The stored ancestors not loaded yet, from the row up.
    std::vector<int32_t> path;
    TOrgDataRec rec;
    for (int32_t recNo = id;;) {
        if (!ReadStubRec(recNo, rec) || int32_t(path.size()) > FStubCount)
            return nullptr;
        path.push_back(recNo);
        if (rec.ParentRecNo < 0) {
            LoadRootStub();
            path.pop_back(); // the root itself is loaded now
            break;
        }
        if (FIdRecords[size_t(rec.ParentRecNo)].Row)
            break;
        if (!IsUnloadedStoredId(rec.ParentRecNo))
            return nullptr; // below a removed row
        recNo = rec.ParentRecNo;
    }
    // Each parent loads its lists, from the top down.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!ReadStubRec(*it, rec) || rec.ParentRecNo < 0)
            return nullptr;
        TSFRowItem* parent = FIdRecords[size_t(rec.ParentRecNo)].Row;
        if (!parent)
            return nullptr;
        LoadStubsOf(parent, 3, false);
    }
    return FIdRecords[size_t(id)].Row;
}

// ---- fetched copies

TSFRowItem* TSFDataSet::GetObject(const QString& name)
{
    TUtilityNode* node = FUtilityNodeForGetting.Get();
    if (!node || !Active() || node->Owner() != this || State() != sdsNormal)
        return nullptr;
    TSFRowItem* source = FindObject(name, true);
    if (!source || !source->IsNormalObj())
        return nullptr;
    LoadStubsOf(source, 3, true);
    const int before = node->CountLoaded();
    {
        struct TCaching {
            TSFDataSet* DataSet;
            ~TCaching() { DataSet->SetCachingForUpdate(false); }
        } caching {this};
        SetCachingForUpdate(true);
        try {
            if (node->CloneItem(-1, source, false, false, true, nullptr, {ckChildren, ckAggFields}) == 0)
                return nullptr;
        } catch (...) {
            while (node->CountLoaded() > before)
                node->DoDeleteItem(node->CountLoaded() - 1);
            throw;
        }
    }
    auto* copy = node->GetChildren(node->CountLoaded() - 1);
    // Made as cached copies, then marked as fetched ones.
    ForEachLoadedRow(copy, [](TSFRowItem* row) {
        TRowStates state = row->RowState();
        state.Exclude(rsCachedObj);
        state.Include(rsGettedObj);
        row->TSBaseRowItem::SetRowState(state);
    });
    return copy;
}

bool TSFDataSet::ReleaseObject(TSFRowItem* obj)
{
    TUtilityNode* node = FUtilityNodeForGetting.Get();
    if (!node || !obj || obj->ParentObj() != node || !obj->IsGettedObj())
        return false;
    const int index = node->IndexOfItem(obj);
    if (index < 0)
        return false;
    node->DoDeleteItem(index);
    return true;
}

// ---- taking rows out of memory

bool TSFDataSet::UnloadStubsOf(TSFRowItem* row, int kinds)
{
    if (!Active() || !row || row->Owner() != this || State() != sdsNormal || row->FOrgRecNo < 0
        || !SavedWithTree(row) || (row != SFRoot() && !LinkedBelowRoot(row)))
        return false;
    if (PendingWork() || Edited() || CachedSourceBelow(row, kinds))
        return false;
    const bool children = (kinds & 1) && row->RuntimeStates().Has(rrtChildrenLoaded);
    const bool subRows = (kinds & 2) && row->RuntimeStates().Has(rrtAggFieldsLoaded);
    // A children list is loaded whole or not at all: one that holds rows never stored (utility
    // rows, with the copies below them) stays.
    for (int i = 0; children && i < row->CountLoaded(); ++i)
        if (!row->GetChildren(i)->IsNormalObj())
            return false;
    // Rows a save wrote from their nodes go into their tables first (no change of the saved
    // file): every row leaves with its record on file.
    FlushPendingWrites();
    if (!FStubOrgData)
        MakeStubTreeOfLoadedRows();
    // The rows that go, held until their keys and references are out, with their parts of the
    // tree hash taken while they are in place.
    std::vector<TIntf<TSFRowItem>> rows;
    std::vector<uint64_t> terms;
    const auto take = [&](TSBaseRowItem* top) {
        ForEachLoadedRow(static_cast<TSFRowItem*>(top), [&](TSFRowItem* r) {
            rows.emplace_back(r);
            terms.push_back(RowTreeTerm(r));
        });
    };
    for (int i = 0; children && i < row->CountLoaded(); ++i)
        take(row->GetChildren(i));
    for (int i = 0; subRows && i < row->ClassDef()->AggFieldCount(); ++i)
        if (TSBaseRowItem* sub = row->GetExtChildren(i))
            take(sub);
    try {
        struct TRestore {
            TSFDataSet* DataSet;
            ~TRestore() { DataSet->SetUnloading(false); }
        } restore {this};
        SetUnloading(true);
        if (children)
            row->DoClearItems();
        if (subRows)
            row->DoClearAggObj(nullptr);
    } catch (...) {
        // A grid that failed stops the unload: what went is still on file.
        ForgetUnloadedRows(rows, terms);
        throw;
    }
    ForgetUnloadedRows(rows, terms);
    if (children)
        row->RuntimeStatesRef().Exclude(rrtChildrenLoaded);
    if (subRows)
        row->RuntimeStatesRef().Exclude(rrtAggFieldsLoaded);
    // The grids that showed the children show them again, loaded when they look.
    if (children)
        NotifyChildrenReshow(row);
    return true;
}

void TSFDataSet::ForgetUnloadedRows(
    const std::vector<TIntf<TSFRowItem>>& rows, const std::vector<uint64_t>& terms)
{
    // Keys and references of rows that go, gathered by key, while the stored dictionary does not
    // tell of the rows (it tells of all of them when it does).
    const bool record = !FStoredKeys.HasRows();
    QHash<QString, TUnloadedKey> gone;
    std::vector<int32_t> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
        TSFRowItem* r = rows[i].Get();
        if (r->Owner())
            continue; // still in the tree: an unload that stopped half-way
        const int32_t id = r->FOrgRecNo;
        ids.push_back(id);
        if (const QString key = FNamedObjs.KeyOf(r); !key.isEmpty()) {
            if (record)
                gone[key].Bearer = id;
            FNamedObjs.ReleaseRowKey(r);
        }
        if (TRowRefRecord* refs = r->FRefRecord.get()) {
            for (const QString& key : *refs) {
                if (record)
                    gone[key].Refs.emplace_back(refs->IndependorId(), id);
                TSFRowItem* noReferRow = nullptr;
                FNamedObjs.RemoveReference(key, refs->IndependorId(), r, noReferRow);
            }
            r->FRefRecord.reset();
        }
        FSavedTreeHash -= terms[i];
        FUnloadedIds[r->Id64()] = id;
    }
    // What was noted of a key before stays for rows still out; rows loaded since (these among
    // them, not marked yet) drop out, so that no row is counted twice.
    for (auto it = gone.begin(); it != gone.end(); ++it) {
        TUnloadedKey& entry = FUnloadedKeys[it.key()];
        std::erase_if(entry.Refs, [this](const TStoredRef& ref) { return !IsUnloadedStoredId(ref.second); });
        entry.Refs.insert(entry.Refs.end(), it->Refs.begin(), it->Refs.end());
        if (it->Bearer >= 0)
            entry.Bearer = it->Bearer;
    }
    for (const int32_t id : ids) {
        TIdRecord& idRecord = FIdRecords[size_t(id)];
        idRecord.ClassId = 0; // a stored row not loaded
        idRecord.Row = nullptr;
        ++FStubRowsLeft;
    }
}

// ---- the id register

bool TSFDataSet::LinkedBelowRoot(const TSBaseRowItem* row) const
{
    if (!row->ParentObj())
        return false;
    while (row->ParentObj())
        row = row->ParentObj();
    return row == RootObject();
}

void TSFDataSet::IndexRowById64(TSFRowItem* row)
{
    // Only rows of the tree below the root: a row is linked in before the rows below it (a
    // row without owner takes none), and copies and utility rows never come here.
    if (LinkedBelowRoot(row))
        FRowsById64.Insert(row->Id64(), row, true);
}

void TSFDataSet::RegisterRow(TSBaseRowItem* base, bool linked)
{
    auto* row = static_cast<TSFRowItem*>(base);
    if (row->FOrgRecNo < 0 || size_t(row->FOrgRecNo) >= FIdRecords.size())
        return;
    TSFRowItem*& registered = FIdRecords[size_t(row->FOrgRecNo)].Row;
    if (linked && row->IsNormalObj()) {
        registered = row;
        IndexRowById64(row);
    } else if (!linked && registered == row)
        registered = nullptr;
}

void TSFDataSet::DoRootInserted(TSBaseRowItem* base)
{
    TCustomSDataSet::DoRootInserted(base);
    RegisterRow(base, true);
    FSFState.Include(sfsRootLoaded);
}

void TSFDataSet::DoRootRemoved(TSBaseRowItem* base)
{
    FSFState.Exclude(sfsRootLoaded);
    RegisterRow(base, false);
    TCustomSDataSet::DoRootRemoved(base);
}

void TSFDataSet::DoItemInserted(TSBaseRowItem* base, int index, bool isAgg)
{
    TCustomSDataSet::DoItemInserted(base, index, isAgg);
    RegisterRow(base, true);
}

void TSFDataSet::DoItemRemoved(TSBaseRowItem* base, int index, bool isAgg)
{
    RegisterRow(base, false);
    TCustomSDataSet::DoItemRemoved(base, index, isAgg);
    auto* row = static_cast<TSFRowItem*>(base);
    // A row taken out of memory lets its record node go: the node is detached and released
    // (its record is on file, written before the unload began), and the row reads its record
    // anew should it be used again.
    if (State() == sdsUnloading && row->FData && !row->FPrivateData) {
        rownode::SetFlags(row->FData, rownode::Flags(row->FData) | rownode::Detached | rownode::Released);
        rownode::SetRow(row->FData, nullptr);
        row->FData = nullptr;
    }
}

// ---- what Edited() compares

uint64_t TSFDataSet::RowTreeTerm(const TSFRowItem* row) const
{
    const int id = row->FOrgRecNo;
    if (id < 0 || size_t(id) >= FIdRecords.size())
        return 0;
    const TIdRecord& record = FIdRecords[size_t(id)];
    const TSFRowItem* parent = row->SFParent();
    // The row's facts packed into four words, each mixed into the last: a save takes this for
    // every row, so it stays a few multiplications.
    const uint64_t link = uint64_t(uint32_t(id)) << 32 | uint32_t(parent ? parent->FOrgRecNo : -1);
    const uint64_t place = uint64_t(uint32_t(row->Index())) << 32
        | uint64_t(row->SFClassDef()->ClassId()) << 1 | uint64_t(row->IsExtChild());
    const uint64_t stored = uint64_t(uint32_t(record.ClassRecNo)) << 32 | row->RowState().Bits();
    return Spread(Spread(Spread(Spread(link) ^ place) ^ stored) ^ uint64_t(record.Id64));
}

uint64_t TSFDataSet::LoadedTreeHash() const
{
    uint64_t sum = 0;
    WalkLoadedRows(
        SFRoot(), [](const TSFRowItem* row) { return !row->IsNormalObj(); },
        [&](TSFRowItem* row) { sum += RowTreeTerm(row); });
    return sum;
}
