// The file-backed database: tables, opening and closing in memory or in the work folder, id
// records, pending row writes and the base hooks (see uSFDataSet.h).
#include "uSFDataSet.h"
#include "uSFDataSet_Storage.h"

#include <QBuffer>

TSFDataSet::TSFDataSet(const QString& name, const QString& ownerName)
    : TCustomSDataSet(name, ownerName)
    , FClassSlots(size_t(SFMaxClassCount) + 1, nullptr)
{
    CreateTasks();
}

TSFDataSet::~TSFDataSet()
{
    Close();
}

TSFClass* TSFDataSet::ClassOfId(uint16_t id) const
{
    return id < FClassSlots.size() ? FClassSlots[id] : nullptr;
}

// ---- lifecycle

bool TSFDataSet::DoOpen(bool enableDrop, const QString& templateFile)
{
    if (Active())
        return true;
    if (Defining())
        EndDefinition();
    if (Classes().Count() > SFMaxClassCount)
        DataSetError(QStringLiteral("Too many classes: %1!").arg(Classes().Count()));
    for (int i = 0; i < Classes().Count(); ++i)
        if (!dynamic_cast<TSFClass*>(Classes().GetSClass(i)))
            DataSetError(QStringLiteral("ClassDef is not in current DataSet!"));
    std::fill(FClassSlots.begin(), FClassSlots.end(), nullptr);
    // ==== stored database file: read before the layout, streams and tree after it ====
    try {
        CreateWorkFolder();
        OpenWorkFiles(enableDrop, templateFile);
        NumberClasses();
        TCustomSDataSet::DoOpen(enableDrop, templateFile);
        SetState(sdsNormal);
        for (int i = 0; i < Classes().Count(); ++i) {
            TSFClass* cls = SFClasses(i);
            cls->DefinitionChanged(false);
            cls->DataMemorier().Reset();
        }
        ActivateClassStreams();
        LoadStoredTree();
    } catch (const platform::FileSystemError& e) {
        // The working copies did not fit the work folder's disk: said so, never as damage. The
        // message names the folder the work folder was made in, which the user knows (the work
        // folder has a made-up name), and what is free once the copies made so far are gone:
        // what they all take is known only once they are made.
        QString full;
        if ((e.code() == ENOSPC || e.code() == EDQUOT) && !WorkPath.isEmpty())
            full = OwnsWorkPath() ? sfdb_storage::FolderOf(sfdb_storage::FolderOf(WorkPath)) : WorkPath;
        DoClose();
        if (!full.isEmpty())
            throw ENoSpace(NoSpaceMessage(full, -1, platform::fileSystem().freeSpace(full))
                    + QStringLiteral("文件“%1”未能打开，原文件未被改动。").arg(DatabaseName),
                ENOSPC, full);
        throw;
    } catch (...) {
        DoClose();
        throw;
    }
    // ==== end of the stored database file ====
    return true;
}

bool TSFDataSet::DoClose()
{
    if (!Active()) {
        ReleaseStoredDatabase(); // the stored database file
        ReleaseWorkFolder();
        return true;
    }
    FTasks->AbortAllTask();
    if (FSFState.Has(sfsInEditing))
        DoCancel();
    // Rows a save wrote from their nodes and nothing changed since: their tables go unread.
    if (!ReadOnly() && !(FHeldRowsSaved && FRowWriteMarks == FRowWriteMarksSaved))
        FlushPendingWrites();
    ReleaseCachedUpdates(); // cached updates: before the rows they hold go
    TCustomSDataSet::DoClose();
    FPendingWrites.clear();
    for (int i = 0; i < Classes().Count(); ++i) {
        SFClasses(i)->DataMemorier().FreeAllPages();
        SFClasses(i)->CloseClassStream();
    }
    FIdRecords.clear();
    ForgetRowsById64();
    FNamedObjs.Clear(); // the rows, and what they referred to, are gone
    FSFState = {};
    // The undo log names the rows of this opening, and lives in the work folder: it goes with
    // them, so no undo of a reopened database replays changes of an earlier opening.
    if (FCmdMgr)
        FCmdMgr->ClearUndoRedo();
    ReleaseStoredDatabase(); // the stored database file
    ReleaseWorkFolder(); // after every working file in it is closed
    return true;
}

TSFRowItem* TSFDataSet::CreateRoot(TSFClass* cls)
{
    if (!Active())
        DataSetError(QStringLiteral("Dataset not active!"));
    TSFRowItem* root = NewRowOfClass(cls);
    SetRootItemChecked(root);
    return root;
}

TSFRowItem* TSFDataSet::AddRootItem(TSFClass* cls)
{
    if (!Active() || ReadOnly() || !cls || cls->ClassId() == 0 || ClassOfId(cls->ClassId()) != cls
        || (SFRoot() && State() == sdsNormal))
        return nullptr;
    return CreateRoot(cls);
}

// ---- rows and id records

TSFRowItem* TSFDataSet::NewRowOfClass(TSFClass* cls)
{
    auto* row = new TSFRowItem(cls);
    row->FOrgRecNo = NewIdRecord(cls);
    return row;
}

int TSFDataSet::NewIdRecord(TSFClass* cls)
{
    TIdRecord record;
    record.Id64 = NextId64();
    record.ClassId = cls->ClassId();
    FIdRecords.push_back(record); // the row changes the tree once it is linked in (LoadedTreeHash)
    return int(FIdRecords.size()) - 1;
}

void TSFDataSet::InvalidRowId(int orgRecNo)
{
    DataSetError(QStringLiteral("Invalid row id: %1").arg(orgRecNo));
}

void TSFDataSet::SetIdRecordClassRecNo(int orgRecNo, int32_t recNo)
{
    TIdRecord& record = IdRecord(orgRecNo);
    // A row a save wrote from its node takes its table record later: the saved tree counts it
    // with that number, so that the late write is no change.
    if (FHeldRowsSaved && record.ClassRecNo == -1 && recNo != -1 && record.Row) {
        const uint64_t before = RowTreeTerm(record.Row);
        record.ClassRecNo = recNo;
        FSavedTreeHash += RowTreeTerm(record.Row) - before;
        return;
    }
    record.ClassRecNo = recNo;
}

int64_t TSFDataSet::IdRecordId64(int orgRecNo) const
{
    return IdRecord(orgRecNo).Id64;
}

void TSFDataSet::SetIdRecordRowState(int orgRecNo, TRowStates state)
{
    IdRecord(orgRecNo).RowState = state;
    FTreeEdited = true; // the stored database file
}

TRowStates TSFDataSet::IdRecordRowState(int orgRecNo) const
{
    return IdRecord(orgRecNo).RowState;
}

namespace {
// Calls fn on every loaded row below and including `row` until fn answers true.
template <class F> TSBaseRowItem* FindLoaded(TSBaseRowItem* row, const F& fn)
{
    if (!row)
        return nullptr;
    if (fn(row))
        return row;
    for (int i = 0; i < row->CountLoaded(); ++i)
        if (TSBaseRowItem* found = FindLoaded(row->GetChildrenObj(i), fn))
            return found;
    for (int i = 0; i < row->ClassDef()->AggFieldCount(); ++i)
        if (TSBaseRowItem* found = FindLoaded(row->GetExtChildren(i), fn))
            return found;
    return nullptr;
}
} // namespace

TSFRowItem* TSFDataSet::FindObject(const QString& key, bool autoLoad)
{
    if (!Active())
        return nullptr;
    TSFRowItem* row = FNamedObjs.FindRow(key);
    if (!row && autoLoad && LoadStoredKeyHolder(key))
        row = FNamedObjs.FindRow(key);
    return row;
}

TSBaseRowItem* TSFDataSet::GetObjectById64(int64_t id64)
{
    if (!Active())
        return nullptr;
    TSBaseRowItem* root = RootObject();
    if (root && root->Id64() == id64)
        return root;
    // Id 0 cannot be in the table: only files of old writers have a row of that id.
    if (id64 == 0)
        return FindLoaded(root, [](TSBaseRowItem* row) { return row->Id64() == 0; });
    if (TSFRowItem* row = FRowsById64.Find(id64))
        return row;
    // A row an unload took out of memory comes back with the path to it.
    const auto unloaded = FUnloadedIds.find(id64);
    return unloaded == FUnloadedIds.end() ? nullptr : ObjectById(unloaded->second);
}

void TSFDataSet::UnindexRowById64(TSFRowItem* row)
{
    if (FRowsById64.Empty())
        return;
    if (State() == sdsClosing) {
        FRowsById64.Clear(); // the whole tree goes
        return;
    }
    FRowsById64.Erase(row->Id64(), row);
}

void TSFDataSet::ForgetRowsById64()
{
    if (!FRowsById64.Empty())
        FRowsById64.Clear();
}

// ---- pending writes

void TSFDataSet::MarkRowForWrite(TSFRowItem* row)
{
    if (row->IsCopyObj())
        return;
    uint8_t* node = row->FData;
    if (!node)
        return;
    row->RuntimeStatesRef().Include(rrtInPending);
    ++FRowWriteMarks;
    if (rownode::Flags(node) & rownode::InPendingList)
        return;
    rownode::SetFlags(node, rownode::Flags(node) | rownode::InPendingList);
    FPendingWrites.push_back({row->SFClassDef(), node});
}

int TSFDataSet::FlushPendingWrites()
{
    int count = 0;
    while (const int step = FlushPendingWriteStep()) // in steps (uSFDataSet_Save.cpp)
        count += step;
    return count;
}

// ---- base hooks

void TSFDataSet::CheckDeleteItem(TSBaseRowItem* row, int)
{
    if (ReadOnly())
        DataSetError(QStringLiteral("当前只读状态，不能编辑!"));
    if (row && FSFState.Has(sfsInEditing) && FEditZone.Obj == row)
        DataSetError(QStringLiteral("Can not Delete When It's In Editting!"));
}

void TSFDataSet::DoBeforeDeleteItem(TSBaseRowItem* row, bool isClearChildren, bool& canDel)
{
    if (Calculating() && row && !row->ClassDef()->SkipLog)
        canDel = false;
    TCustomSDataSet::DoBeforeDeleteItem(row, isClearChildren, canDel);
}

void TSFDataSet::DoRemovingItem(TSBaseRowItem* base, int index, bool isAgg)
{
    auto* row = static_cast<TSFRowItem*>(base);
    // In every state: the row is unlinked next, and may be freed after that.
    UnindexRowById64(row);
    if (State() != sdsNormal)
        return;
    if (!row->IsCopyObj())
        FTreeEdited = true; // the stored database file
    if (FEditZone.Obj == row)
        DoCancel();
    RemovingRowBlobsAndFormats(row); // logged before the row itself
    LogRemovedRow(row, index, isAgg);
    ReleaseRowKeyAndRefs(row);
    row->RuntimeStatesRef().Include(rrtDeleted);
    if (row->IsCopyObj() || row->FOrgRecNo < 0)
        return;
    if (!row->FData && IdRecordClassRecNo(row->FOrgRecNo) == -1)
        return; // never written: nothing to remove
    row->RecordData();
    uint8_t* node = row->FData;
    rownode::SetFlags(node, rownode::Flags(node) | rownode::Deleted);
    rownode::SetRow(node, nullptr);
    row->FData = nullptr;
    if (!(rownode::Flags(node) & rownode::InPendingList)) {
        rownode::SetFlags(node, rownode::Flags(node) | rownode::InPendingList);
        FPendingWrites.push_back({row->SFClassDef(), node});
    }
}

std::unique_ptr<QIODevice> TSFDataSet::CreateTempFileStream()
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}
