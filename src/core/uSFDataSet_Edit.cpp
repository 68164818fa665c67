// The edit zone of the file-backed database: beginning an edit, recording changed fields,
// writing the edited record back to its row and cancelling (see uSFDataSet.h).
#include "uSFDataSet.h"

#include <cstring>

// Holds one row's edit on a copy of its record until it is posted or dropped. DoEdit fills
// FEditZone from the row, RecordFieldChange gathers which fields changed and what they affect, and
// DoPostRow copies the result back before the key, calculation and log steps and hands over to
// FinishPost for repainting and handlers. The flags sfsInEditing and sfsInPosting say which stage
// is running; they overlap from the start of a post until the record has been copied.
TSFRowItem* TSFDataSet::EditingObj() const
{
    return FSFState.Has(sfsInEditing) || FSFState.Has(sfsInPosting) ? FEditZone.Obj : nullptr;
}

bool TSFDataSet::ValidForLog(const TSFRowItem* row) const
{
    return EnableLog && State() == sdsNormal && !Calculating() && !row->ClassDef()->SkipLog
        && !row->RowState().Has(rsUtilityRow) && !row->IsCopyObj();
}

bool TSFDataSet::Edit(TSFRowItem* row)
{
    if (!Active() || IsUndoRedoing())
        return false;
    return DoEdit(row, false);
}

bool TSFDataSet::DoEdit(TSBaseRowItem* base, bool noLogging)
{
    if (State() == sdsFinaling || State() == sdsClosing || State() == sdsUnloading)
        DataSetError(QStringLiteral("Operate On Wrong Database State!"));
    if (ReadOnly())
        DataSetError(QStringLiteral("当前只读状态，不能编辑!"));
    auto* row = dynamic_cast<TSFRowItem*>(base);
    if (!row || row->Owner() != this)
        return false;
    if (FSFState.Has(sfsInPosting))
        DataSetError(QStringLiteral("Can not DoEdit in Posting State!"));
    // Only one row is edited at a time: starting on another row drops the unposted changes of the
    // first, while asking again for the same row keeps them.
    if (FSFState.Has(sfsInEditing)) {
        if (FEditZone.Obj == row)
            return true;
        DoCancel();
    }
    FNoEditLogging = noLogging;
    TSFClass* cls = row->SFClassDef();
    const size_t size = size_t(cls->RecordSize());
    const uint8_t* record = row->RecordData();
    FEditZone.Datas.assign(record, record + size);
    FEditZone.Swap.assign(record, record + size);
    FEditZone.Swap[0] = row->RowState().Bits();
    FEditZone.MaxFldCount = cls->EditFieldCount();
    FEditZone.FieldChanged.assign(size_t(FEditZone.MaxFldCount), 0);
    FEditZone.Changes = 0;
    // Starts high because RecordFieldChange keeps the minimum: calculation senders with tags 5 and
    // 2 leave 2.
    FEditZone.CalcTag = 127;
    FEditZone.Obj = row;
    FSFState.Include(sfsInEditing);
    if (row->RowState().Has(rsBlank))
        for (TSFRowField* field : cls->FldsWithDefValue())
            row->SetPropValue(field, field->DefaultValue());
    return true;
}

void TSFDataSet::RecordFieldChange(TSFRowField* field)
{
    FEditZone.FieldChanged.at(size_t(field->EditIndex())) = 1;
    // The features of all changed fields add up here, and DoPostRow takes a total of 0 as nothing
    // to write.
    FEditZone.Changes |= field->Features();
    if (field->IsCalcSender())
        FEditZone.CalcTag = std::min(FEditZone.CalcTag, field->CalcTag());
    if (field->OnFieldChange && !IsUndoRedoing())
        field->OnFieldChange(field, FEditZone.Obj);
}

bool TSFDataSet::DoCancel()
{
    // The row's own record is untouched until a post copies into it, so ending the edit needs no
    // restoring.
    FSFState.Exclude(sfsInEditing);
    FEditZone.Obj = nullptr;
    return true;
}

void TSFDataSet::CancelEdit()
{
    if (Active())
        DoCancel();
}

int TSFDataSet::Post()
{
    return DoPostRow(true);
}

int TSFDataSet::TryPost()
{
    return DoPostRow(false);
}

bool TSFDataSet::DoPost(int flag)
{
    return DoPostRow(flag == 0) == 0;
}

int TSFDataSet::DoPostRow(bool raise)
{
    if (!Active())
        return sfpNotActive;
    TSFRowItem* row = FEditZone.Obj;
    // An edit without effective changes ends as a success, without running handlers or marking the
    // row for writing.
    if (!FSFState.Has(sfsInEditing) || !row || FEditZone.Changes == 0) {
        DoCancel();
        return 0;
    }
    uint32_t changes = 0;
    TSFPostStatus status;
    try {
        FSFState.Include(sfsInPosting);
        TSFClass* cls = row->SFClassDef();
        if (State() == sdsNormal) {
            if (IsUndoRedoing() && cls->BeforeUndoRedoPost)
                cls->BeforeUndoRedoPost(row, CmdState == cdsUndo);
            else if (!IsUndoRedoing() && cls->BeforePost)
                cls->BeforePost(row, {});
        }
        // The handler may have cancelled this edit or moved to another row; copying the zone now
        // would write the wrong data.
        if (!FSFState.Has(sfsInEditing) || FEditZone.Obj != row) {
            FSFState.Exclude(sfsInPosting);
            return sfpEditEnded;
        }
        // Read after the class's rule: a field it wrote (a key, a price worked out from its
        // inputs) is a change of this post for the key, reference, notification and calculation
        // steps like the fields the user typed.
        changes = FEditZone.Changes;
        // Checked before the copy, so that an exception here leaves the row's record as it was.
        CheckPostKey(row);
        std::memcpy(row->RecordData(), FEditZone.Datas.data(), FEditZone.Datas.size());
        FSFState.Exclude(sfsInEditing);
        MarkRowForWrite(row);
        AfterPostChanges(row);
        status = PostKeysAndRefs(row, changes);
        PostRowTasks(row, changes, FEditZone.CalcTag);
        FEditZone.Obj = nullptr;
        LogPostedEdit(row);
    } catch (const Exception& e) {
        FSFState.Exclude(sfsInPosting);
        const auto* ss = dynamic_cast<const SSException*>(&e);
        const bool calculating = Calculating();
        // A raising post outside a calculation leaves an edit that failed before the copy open, so
        // its values can be corrected and posted again. During a calculation, or for TryPost, the
        // edit is dropped.
        if (!raise || calculating) {
            DoCancel();
            if (!raise)
                return ss ? ss->ErrorCode() : sfpOtherError;
        }
        throw;
    }
    return FinishPost(row, changes, status);
}

void TSFDataSet::AfterPostChanges(TSFRowItem* row)
{
    TRowStates state = row->RowState();
    // Posting normally ends a row's blank state, but an undo or redo whose posted image was blank
    // makes the row blank again.
    const bool loggedBlank = TRowStates::FromByte(FEditZone.Datas[0]).Has(rsBlank);
    if (IsUndoRedoing() && loggedBlank) {
        state.Include(rsBlank);
        row->SetRowState(state);
    } else if (state.Has(rsBlank)) {
        state.Exclude(rsBlank);
        row->SetRowState(state);
    }
    if (row->IsCopyObj() && State() == sdsNormal)
        row->RuntimeStatesRef().Include(rrtEdited);
}

int TSFDataSet::FinishPost(TSFRowItem* row, uint32_t changes, TSFPostStatus status)
{
    // Cleared before the handlers run, since DoEdit raises while a post is in progress.
    FSFState.Exclude(sfsInPosting);
    if (changes & sffWordWrap)
        UpdateRowHeight(row);
    else
        RowNotify(row);
    if (changes & sffAutoFilter)
        ReFilterAItem(row);
    TSFClass* cls = row->SFClassDef();
    if (State() == sdsNormal && !row->Invalid()) {
        if (IsUndoRedoing() && cls->AfterUndoRedoPost)
            cls->AfterUndoRedoPost(row, CmdState == cdsUndo);
        else if (!IsUndoRedoing() && cls->AfterPost)
            cls->AfterPost(row, status);
    }
    return 0;
}
