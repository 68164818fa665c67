// Undo records of the file-backed database and its side of the undo/redo manager's interface
// (see uSFDataSet_Undo.h and ISCommandDataSet).
#include "uSFDataSet_Undo.h"

#include "uSFDataSet.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {
// Being noreturn, it lets callers use a pointer straight after the null check that leads here.
[[noreturn]] void RestoreMEditError()
{
    throw Exception(QStringLiteral("Restore MEdit Error!"));
}

// The QByteArray constructor copies the bytes, so the result does not depend on the vector's
// lifetime.
QByteArray ToBytes(const std::vector<uint8_t>& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// Copies the blob references of `cls`'s stored blob fields from record `from` into `to`.
void KeepBlobRefs(const TSFClass* cls, const uint8_t* from, uint8_t* to)
{
    for (int i = 0; i < cls->BlobFieldCount(); ++i) {
        const auto* field = static_cast<const TSFRowField*>(cls->GetBlobFields(i));
        // Only rfoData fields have their reference copied; other blob fields are passed over
        // before Shift() is used for them.
        if (field->FieldOption() != rfoData)
            continue;
        // Shift() counts from the end of the built-in fields, so their size is added to get the
        // offset in the whole record.
        const size_t at = size_t(SFBuildInFieldSize + field->Shift());
        std::memcpy(to + at, from + at, 4);
    }
}

// Reads `size` bytes of the record being deserialised in steps of at most 1 MiB, so a damaged
// size costs no more memory than the record holds.
QByteArray ReadBytesInSteps(TSCommandParam& param, int32_t size)
{
    // A step is 1,048,576 bytes. A size of 2,621,440 is read as two full steps and one of 524,288;
    // a size of 0 reads nothing and gives an empty array.
    constexpr int32_t step = 1 << 20;
    QByteArray bytes;
    for (int32_t done = 0; done < size;) {
        const int32_t count = std::min(step, size - done);
        // The array grows before data() is called, since resize may move the buffer.
        bytes.resize(done + count);
        param.ReadData(bytes.data() + done, count);
        done += count;
    }
    return bytes;
}
} // namespace

// ---- the multi-field edit record

TMEditParam::TMEditParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TMEditCommand::Class(), dataSet, cmdState)
{
}

// The parameter knows its dataset only through the command interface. The cast reaches the
// file-backed class and throws for any other kind, so callers never get null.
TSFDataSet* TMEditParam::SFDataSet() const
{
    auto* ds = dynamic_cast<TSFDataSet*>(DataSet());
    if (!ds)
        RestoreMEditError();
    return ds;
}

// Takes a whole record, built-in bytes included, and one flag byte per edit field in the order of
// GetSCanEditFields.
void TMEditParam::SetRecord(
    int64_t id64, const std::vector<uint8_t>& record, const std::vector<uint8_t>& changed)
{
    FId64 = id64;
    FRecord = ToBytes(record);
    FChanged = ToBytes(changed);
}

// Neither array's length is written. DeSerialize takes both from the class of the row, so the Id64
// must come first and the row must exist when the record is read back.
bool TMEditParam::Serialize()
{
    WriteInt64(FId64);
    WriteData(FRecord.constData(), int32_t(FRecord.size()));
    WriteData(FChanged.constData(), int32_t(FChanged.size()));
    return true;
}

bool TMEditParam::DeSerialize()
{
    FId64 = ReadInt64();
    TSFRowItem* row = SFDataSet()->SFObjectById64(FId64);
    if (!row)
        RestoreMEditError();
    // The buffers may start uninitialised because ReadData is asked to fill their full length. The
    // sizes must match what Serialize wrote for this class.
    FRecord = QByteArray(row->SFClassDef()->RecordSize(), Qt::Uninitialized);
    ReadData(FRecord.data(), int32_t(FRecord.size()));
    FChanged = QByteArray(row->SFClassDef()->EditFieldCount(), Qt::Uninitialized);
    ReadData(FChanged.data(), int32_t(FChanged.size()));
    return true;
}

TMEditCommand::TMEditCommand(std::shared_ptr<TMEditParam> params)
    : TSCommand(std::move(params))
{
}

TSCommandClass TMEditCommand::Class()
{
    // A function-local static is built once, on first use, so each call returns the same address
    // and the pointer can stand for the command class.
    static const TSCommandClassInfo info(&TMEditCommand::CreateParams, &TMEditCommand::CreateCommand);
    return &info;
}

std::shared_ptr<TSCommandParam> TMEditCommand::CreateParams(ISCommandDataSet* dataSet, TCommandState state)
{
    return std::make_shared<TMEditParam>(dataSet, state);
}

std::shared_ptr<TSCommand> TMEditCommand::CreateCommand(const std::shared_ptr<TSCommandParam>& params)
{
    // Parameters of another kind, or a null pointer, give null here and are refused before a
    // command exists.
    auto editParams = std::dynamic_pointer_cast<TMEditParam>(params);
    if (!editParams)
        throw Exception(QStringLiteral("Error Command Param!"));
    return std::make_shared<TMEditCommand>(std::move(editParams));
}

// Captures the row as it stands now, so it must run before ExecuteCmd overwrites those values. The
// changed flags are carried over as they are, since undo and redo concern the same fields.
std::shared_ptr<TSCommandParam> TMEditCommand::CreateReverseParams()
{
    const TMEditParam& param = Param();
    TSFRowItem* row = param.SFDataSet()->SFObjectById64(param.Id64());
    if (!row)
        RestoreMEditError();
    const uint8_t* data = row->RecordData();
    std::vector<uint8_t> record(data, data + row->SFClassDef()->RecordSize());
    // Byte 0 is taken from the row's live state, because MEdit_RestoreFrom reads the row state
    // from there.
    record[0] = row->RowState().Bits();
    const QByteArray& changed = param.Changed();
    auto reverse = std::make_shared<TMEditParam>(param.DataSet(), ReverseState());
    reverse->SetRecord(param.Id64(), record, std::vector<uint8_t>(changed.begin(), changed.end()));
    return reverse;
}

// The sizes of record and flags are checked in MEdit_RestoreFrom, not here.
bool TMEditCommand::ExecuteCmd()
{
    const TMEditParam& param = Param();
    param.SFDataSet()->MEdit_RestoreFrom(param.Id64(), param.Record(), param.Changed());
    return true;
}

// ---- the dataset's side

ISCommandMgr* TSFDataSet::GetCmdMgr() const
{
    // The manager is created on first request. The const_cast is needed because its callbacks
    // change the dataset; they keep a plain pointer to it, which works because the dataset owns
    // the manager.
    if (!FCmdMgr) {
        auto* self = const_cast<TSFDataSet*>(this);
        FCmdMgr = std::make_unique<TSCommandMgr>(self);
        FCmdMgr->SetOnBeginUndoRedo([self](bool isUndo) {
            // An edit still open is dropped before the state switches, so the restoring code can
            // open its own edit in the shared edit zone.
            self->CancelEdit();
            self->CmdState = isUndo ? cdsUndo : cdsRedo;
        });
        // Back to cdsGeneral once the run is over, whichever direction it had.
        FCmdMgr->SetOnEndUndoRedo([self] { self->CmdState = cdsGeneral; });
    }
    return FCmdMgr.get();
}

// Returns -1 for an unknown id, a field without a class, or a field of another dataset, so a real
// size of 0 stays distinguishable.
int32_t TSFDataSet::GetFieldDataSize(int32_t fieldId)
{
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    return field && field->SFClass() && field->SFClass()->DataSet() == this ? field->DataSize() : -1;
}

std::optional<QByteArray> TSFDataSet::ReadFieldBytes(int64_t rowId64, int32_t fieldId)
{
    TSFRowItem* row = SFObjectById64(rowId64);
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    // The field must belong to exactly the row's class; otherwise its Shift() would point into a
    // record of a different layout.
    if (!row || !field || field->DefClass() != row->ClassDef())
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(row->StoredFieldData(field)), field->DataSize());
}

// Puts raw bytes into one field through the edit zone and posts them, so the change takes the same
// path as an edit. Anything that does not fit throws before the edit is opened.
void TSFDataSet::PostFieldBytes_NoLogging(int64_t rowId64, int32_t fieldId, const QByteArray& bytes)
{
    TSFRowItem* row = SFObjectById64(rowId64);
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    // The byte count must equal the field size, because the copy below relies on it to stay inside
    // the field.
    if (!row || !field || field->DefClass() != row->ClassDef() || bytes.size() != field->DataSize())
        throw Exception(QStringLiteral("Restore Edit Error!"));
    if (!DoEdit(row, true))
        throw Exception(QStringLiteral("Restore Edit Error!"));
    std::memcpy(FEditZone.Datas.data() + SFBuildInFieldSize + field->Shift(), bytes.constData(),
        size_t(bytes.size()));
    // The copy alone leaves no trace of which field changed; this call records it before the row
    // is posted.
    RecordFieldChange(field);
    DoPostRow(true);
}

QByteArray TSFDataSet::FieldTextToBytes(int32_t fieldId, const QString& value)
{
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    if (!field || field->SFClass()->DataSet() != this)
        throw Exception(QStringLiteral("Restore Edit Error!"));
    // Zero-filled first, so bytes that SetAsString leaves untouched have a fixed value.
    QByteArray bytes(field->DataSize(), '\0');
    field->SetAsString(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

void TSFDataSet::MEdit_RestoreFrom(int64_t id64, const QByteArray& record, const QByteArray& changed)
{
    TSFRowItem* row = SFObjectById64(id64);
    if (!row)
        RestoreMEditError();
    TSFClass* cls = row->SFClassDef();
    // Both sizes are checked before the edit opens, because the copies and the flag loop below
    // index the arrays without further tests.
    if (record.size() != cls->RecordSize() || changed.size() != cls->EditFieldCount())
        RestoreMEditError();
    if (!DoEdit(row, true))
        RestoreMEditError();
    // Only the fields the edit changed come back, with the row state of then (byte 0); posting
    // them queues what their change queued. The other fields keep what they hold: what the
    // calculations wrote since the edit was logged, or will write when the ones still queued
    // run. The record's copies of them date from the edit and may be older than both, and
    // nothing would correct them, since no calculation follows a field nobody changed. Blob
    // references are no edit fields: blob contents come back through their own records.
    // A row without children that the edit took out of blank goes back to blank, and no
    // calculation runs on it any more to clear what the calculations wrote since the edit: every
    // field comes back as it was then.
    std::memcpy(FEditZone.Datas.data(), record.constData(), size_t(SFBuildInFieldSize));
    // The change marks are cleared so that only the fields recorded in the loop below count as
    // changed.
    std::fill(FEditZone.FieldChanged.begin(), FEditZone.FieldChanged.end(), 0);
    FEditZone.Changes = 0;
    // Both conditions are needed: the state of then was blank, and the row has no children now.
    // With children present only the changed fields are restored.
    const bool blankAgain = TRowStates::FromByte(uint8_t(record[0])).Has(rsBlank) && row->Count() == 0;
    // With flags 0, 1, 0 a normal restore copies and records only the second field. When the row
    // goes back to blank all three are copied, but still only the second is recorded as changed.
    for (int i = 0; i < changed.size(); ++i) {
        if (!changed[i] && !blankAgain)
            continue;
        TSFRowField* field = cls->GetSCanEditFields(i);
        const size_t at = size_t(SFBuildInFieldSize + field->Shift());
        std::memcpy(FEditZone.Datas.data() + at, record.constData() + at, size_t(field->DataSize()));
        if (changed[i])
            RecordFieldChange(field);
    }
    DoPostRow(true);
}

// ---- insert and delete records

void TSFRowSData::WriteTo(TSCommandParam& param) const
{
    // The layout is fixed: 8-byte ids at 0 and 8, the class at 16, the flag at 20, then 4-byte
    // values at 24, 28 and 32. Zeroing the array first gives the unused bytes, such as 21 to 23, a
    // defined value.
    uint8_t bytes[Size] = {};
    qToLittleEndian(ParentId64, bytes);
    qToLittleEndian(Id64, bytes + 8);
    // Little-endian whatever the machine: a ClassId of 258 is stored as the bytes 2, 1, 0, 0.
    qToLittleEndian(ClassId, bytes + 16);
    bytes[20] = IsExtChild ? 1 : 0;
    qToLittleEndian(ObjIndex, bytes + 24);
    qToLittleEndian(StreamDataSize, bytes + 28);
    qToLittleEndian(FieldId, bytes + 32);
    param.WriteData(bytes, Size);
}

// Must use the same offsets as WriteTo; a change in one needs the same change in the other. A
// nonzero flag byte of whatever value reads as true.
void TSFRowSData::ReadFrom(TSCommandParam& param)
{
    uint8_t bytes[Size];
    param.ReadData(bytes, Size);
    ParentId64 = qFromLittleEndian<int64_t>(bytes);
    Id64 = qFromLittleEndian<int64_t>(bytes + 8);
    ClassId = qFromLittleEndian<int32_t>(bytes + 16);
    IsExtChild = bytes[20] != 0;
    ObjIndex = qFromLittleEndian<int32_t>(bytes + 24);
    StreamDataSize = qFromLittleEndian<int32_t>(bytes + 28);
    FieldId = qFromLittleEndian<int32_t>(bytes + 32);
}

namespace {
// The record name goes into the message, so "Delete" gives "Restore Delete Error!".
[[noreturn]] void RestoreError(const char* record)
{
    throw Exception(QStringLiteral("Restore %1 Error!").arg(QLatin1String(record)));
}

// Same cast as TMEditParam::SFDataSet, but the error names the record kind that the caller passes.
TSFDataSet* SFDataSetOf(const TSCommandParam& param, const char* record)
{
    auto* ds = dynamic_cast<TSFDataSet*>(param.DataSet());
    if (!ds)
        RestoreError(record);
    return ds;
}

// Instantiated per parameter type, so that its address can serve as the creator function in a
// TSCommandClassInfo.
template <typename P> std::shared_ptr<TSCommandParam> NewParam(ISCommandDataSet* ds, TCommandState state)
{
    return std::make_shared<P>(ds, state);
}

template <typename C, typename P>
std::shared_ptr<TSCommand> NewCommand(const std::shared_ptr<TSCommandParam>& params)
{
    // The type is checked once here. That is why the commands built through this function can
    // reach their FParams with a plain static_cast.
    if (!std::dynamic_pointer_cast<P>(params))
        throw Exception(QStringLiteral("Error Command Param!"));
    return std::make_shared<C>(params);
}

// Where `row` stands under its parent (an aggregated sub-row: its slot), with its record (byte
// 0 the row state).
std::shared_ptr<TUnDeleteParam> UnDeleteParamOf(
    TSFDataSet* ds, TSFRowItem* row, int index, TCommandState state)
{
    auto param = std::make_shared<TUnDeleteParam>(ds, state);
    // A parent id of 0 stands for a row without a parent.
    param->Data.ParentId64 = row->SFParent() ? row->SFParent()->Id64() : 0;
    param->Data.Id64 = row->Id64();
    param->Data.ClassId = row->SFClassDef()->ClassId();
    param->Data.IsExtChild = row->IsExtChild();
    // An aggregated sub-row is found by its own slot number, so the index passed in is ignored for
    // it.
    param->Data.ObjIndex = row->IsExtChild() ? row->Index() : index;
    const uint8_t* data = row->RecordData();
    param->Record = QByteArray(reinterpret_cast<const char*>(data), row->SFClassDef()->RecordSize());
    // The state byte is overwritten with the row's live state; UnDelete_RestoreFrom decides from
    // it whether the row comes back blank.
    param->Record[0] = char(row->RowState().Bits());
    return param;
}
} // namespace

TDeleteParam::TDeleteParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TDeleteCommand::Class(), dataSet, cmdState)
{
}

// Position and identity are enough to delete a row. Its values are captured by CreateReverseParams
// just before the deletion.
bool TDeleteParam::Serialize()
{
    Data.WriteTo(*this);
    return true;
}

bool TDeleteParam::DeSerialize()
{
    Data.ReadFrom(*this);
    return true;
}

TUnDeleteParam::TUnDeleteParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TUnDeleteCommand::Class(), dataSet, cmdState)
{
}

// The record follows without a length; DeSerialize gets it from the class named in Data, which is
// therefore written first.
bool TUnDeleteParam::Serialize()
{
    Data.WriteTo(*this);
    WriteData(Record.constData(), int32_t(Record.size()));
    return true;
}

bool TUnDeleteParam::DeSerialize()
{
    Data.ReadFrom(*this);
    TSFDataSet* ds = SFDataSetOf(*this, "UnDelete");
    // The range is tested before the id is narrowed to 16 bits, since 65537, for example, would
    // narrow to 1 and name another class.
    TSFClass* cls = Data.ClassId > 0 && Data.ClassId <= SFMaxClassCount
        ? ds->ClassOfId(uint16_t(Data.ClassId))
        : nullptr;
    if (!cls)
        RestoreError("UnDelete");
    Record = QByteArray(cls->RecordSize(), Qt::Uninitialized);
    ReadData(Record.data(), int32_t(Record.size()));
    // The row's blobs were freed when it left; they come back through blob-edit records.
    const QByteArray none(cls->RecordSize(), '\0');
    // Copying from an all-zero record sets each stored blob reference to 0, so the restored row
    // does not point at storage that was given up.
    KeepBlobRefs(
        cls, reinterpret_cast<const uint8_t*>(none.constData()), reinterpret_cast<uint8_t*>(Record.data()));
    return true;
}

TSCommandClass TDeleteCommand::Class()
{
    static const TSCommandClassInfo info(
        &NewParam<TDeleteParam>, &NewCommand<TDeleteCommand, TDeleteParam>);
    return &info;
}

// Needs the row still in place: its values, parent and index are read here, so this must run
// before ExecuteCmd removes it.
std::shared_ptr<TSCommandParam> TDeleteCommand::CreateReverseParams()
{
    const auto& param = static_cast<const TDeleteParam&>(*FParams);
    TSFDataSet* ds = SFDataSetOf(param, "Delete");
    TSFRowItem* row = ds->SFObjectById64(param.Data.Id64);
    // A row without a parent is refused, because it could not be put back under anything.
    if (!row || !row->SFParent())
        RestoreError("Delete");
    return UnDeleteParamOf(ds, row, row->SFParent()->IndexOfItem(row), ReverseState());
}

bool TDeleteCommand::ExecuteCmd()
{
    const auto& param = static_cast<const TDeleteParam&>(*FParams);
    SFDataSetOf(param, "Delete")->Delete_RestoreFrom(param.Data);
    return true;
}

TSCommandClass TUnDeleteCommand::Class()
{
    static const TSCommandClassInfo info(
        &NewParam<TUnDeleteParam>, &NewCommand<TUnDeleteCommand, TUnDeleteParam>);
    return &info;
}

// Needs no row, which does not exist yet. The same Data serves to delete it later, because
// UnDelete_RestoreFrom gives the new row the old Id64.
std::shared_ptr<TSCommandParam> TUnDeleteCommand::CreateReverseParams()
{
    const auto& param = static_cast<const TUnDeleteParam&>(*FParams);
    auto reverse = std::make_shared<TDeleteParam>(param.DataSet(), ReverseState());
    reverse->Data = param.Data;
    return reverse;
}

bool TUnDeleteCommand::ExecuteCmd()
{
    const auto& param = static_cast<const TUnDeleteParam&>(*FParams);
    SFDataSetOf(param, "UnDelete")->UnDelete_RestoreFrom(param.Data, param.Record);
    return true;
}

void TSFDataSet::DoAfterInsertItem(TSBaseRowItem* base, int index, bool isAgg)
{
    // The base class does its part first; logging only follows a finished insertion.
    TCustomSDataSet::DoAfterInsertItem(base, index, isAgg);
    auto* row = dynamic_cast<TSFRowItem*>(base);
    // Nothing is logged during undo or redo, since the running command supplies its opposite
    // through CreateReverseParams and a second record would duplicate it.
    if (!row || IsUndoRedoing() || !row->SFParent() || !ValidForLog(row))
        return;
    // Undoing an insertion is a deletion, so the record is a delete record marked cdsUndo.
    auto param = std::make_shared<TDeleteParam>(this, cdsUndo);
    param->Data.ParentId64 = row->SFParent()->Id64();
    param->Data.Id64 = row->Id64();
    param->Data.ClassId = row->SFClassDef()->ClassId();
    param->Data.IsExtChild = isAgg;
    param->Data.ObjIndex = index;
    param->SerializeCmd();
}

// Reads parent, state and values from the row, so it has to be called while the row still has
// them. The unnamed argument is not used: the row itself tells whether it is an aggregated
// sub-row.
void TSFDataSet::LogRemovedRow(TSFRowItem* row, int index, bool)
{
    if (IsUndoRedoing() || !row->SFParent() || !ValidForLog(row))
        return;
    UnDeleteParamOf(this, row, index, cdsUndo)->SerializeCmd();
}

void TSFDataSet::Delete_RestoreFrom(const TSFRowSData& data)
{
    TSFRowItem* row = SFObjectById64(data.Id64);
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    // A sub-row sits in an aggregation slot and not among the children, so it is cleared through
    // its parent. Record and row must both say so; otherwise the row is looked up as a child.
    if (parent && data.IsExtChild && row->IsExtChild()) {
        parent->DoClearAggObj(row);
        return;
    }
    // A missing row, a missing parent and a row not found among the children all end as a negative
    // index, so one test covers them.
    const int index = parent ? parent->IndexOfItem(row) : -1;
    if (index < 0)
        RestoreError("Delete");
    parent->DoDeleteItem(index);
}

namespace {
// A new blank row of `cls` where a removed row stood: at its index among the children, or in
// its aggregation slot, which must be empty and hold rows of `cls`.
TSFRowItem* RecreateRemovedRow(
    TSFDataSet& ds, TSFRowItem* parent, TSFClass* cls, const TSFRowSData& data, TRowStates state)
{
    // These states are not carried over from the removed row. rsIsExtChild is set again below,
    // only for a row that goes into a slot.
    for (TRowState copyOnly : {rsIsExtChild, rsUtilityRow, rsCachedObj, rsGettedObj})
        state.Exclude(copyOnly);
    state.Include(rsBlank); // until its values are posted
    if (!data.IsExtChild) {
        // With 3 children loaded, a stored index of 7 becomes 3 and the row is appended; a
        // negative one becomes 0.
        const int index = std::clamp(data.ObjIndex, 0, parent->CountLoaded());
        return static_cast<TSFRowItem*>(parent->NewItem(index, cls, state));
    }
    const int slot = data.ObjIndex;
    // The range test stands first because the slot number is used as an index in the tests after
    // it.
    if (slot < 0 || slot >= parent->ClassDef()->AggFieldCount() || parent->GetExtChildren(slot)
        || parent->GetAggClass(parent->ClassDef()->GetRowItemFields(slot)) != cls)
        RestoreError("UnDelete");
    TSFRowItem* sub = ds.NewRowOfClass(cls);
    state.Include(rsIsExtChild);
    // The qualified name calls the base class version directly, without virtual dispatch to an
    // override.
    sub->TSBaseRowItem::SetRowState(state);
    // Success shows only in the return value: if the slot does not give back this very row, the
    // restore fails.
    if (parent->SetAggObj(slot, sub) != sub)
        RestoreError("UnDelete");
    return sub;
}
} // namespace

// Works in three steps: make a blank row in the old place, give it the old Id64, then post the
// saved values. The id has to match because other undo records find their rows by it.
TSFRowItem* TSFDataSet::UnDelete_RestoreFrom(const TSFRowSData& data, const QByteArray& record)
{
    TSFRowItem* parent = SFObjectById64(data.ParentId64);
    TSFClass* cls
        = data.ClassId > 0 && data.ClassId <= SFMaxClassCount ? ClassOfId(uint16_t(data.ClassId)) : nullptr;
    // The record must have exactly the size of the class, since it is copied whole into the edit
    // zone below.
    if (!parent || !cls || record.size() != cls->RecordSize())
        RestoreError("UnDelete");
    const TRowStates state = TRowStates::FromByte(uint8_t(record[0]));
    TSFRowItem* row = RecreateRemovedRow(*this, parent, cls, data, state);
    // The row takes back the Id64 of the row it restores; the index follows.
    UnindexRowById64(row);
    // The id changes only while the row is out of the index; otherwise an entry would remain under
    // the id it was created with.
    IdRecord(row->FOrgRecNo).Id64 = data.Id64;
    IndexRowById64(row);
    // A row that was blank when removed has no values to post, so it stays as created.
    if (state.Has(rsBlank))
        return row;
    if (!DoEdit(row, true))
        RestoreError("UnDelete");
    std::memcpy(FEditZone.Datas.data(), record.constData(), size_t(record.size()));
    // All edit fields are recorded, not just some, because every value is new to the freshly
    // created row.
    for (int i = 0; i < cls->EditFieldCount(); ++i)
        RecordFieldChange(cls->GetSCanEditFields(i));
    DoPostRow(true);
    return row;
}

// ---- move and re-sort records

namespace {
std::shared_ptr<TResortParam> ResortParamOf(TSFDataSet* ds, TSFRowItem* parent, TCommandState state)
{
    auto param = std::make_shared<TResortParam>(ds, state);
    param->ParentId64 = parent->Id64();
    param->ParentState = parent->RowState().Bits();
    // Lists only the children already loaded. LogResort calls Count() first to have them all.
    for (int i = 0; i < parent->CountLoaded(); ++i)
        param->Order.push_back(parent->GetChildren(i)->Id64());
    return param;
}
} // namespace

TItemMoveParam::TItemMoveParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TItemMoveCommand::Class(), dataSet, cmdState)
{
}

// Indexes at 0 and 4, the parent id at 8, the state byte at 16; the rest of the 24 bytes stays
// zero. DeSerialize reads the same offsets.
bool TItemMoveParam::Serialize()
{
    uint8_t bytes[24] = {};
    qToLittleEndian(FromIdx, bytes);
    qToLittleEndian(ToIdx, bytes + 4);
    qToLittleEndian(ParentId64, bytes + 8);
    bytes[16] = ParentState;
    WriteData(bytes, 24);
    return true;
}

bool TItemMoveParam::DeSerialize()
{
    uint8_t bytes[24];
    ReadData(bytes, 24);
    FromIdx = qFromLittleEndian<int32_t>(bytes);
    ToIdx = qFromLittleEndian<int32_t>(bytes + 4);
    ParentId64 = qFromLittleEndian<int64_t>(bytes + 8);
    ParentState = bytes[16];
    return true;
}

TResortParam::TResortParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TResortCommand::Class(), dataSet, cmdState)
{
}

bool TResortParam::Serialize()
{
    WriteInt64(ParentId64);
    WriteData(&ParentState, 1);
    // The number of ids is written out, because the reader cannot derive it from the class as it
    // does with a record's size.
    WriteInt32(int32_t(Order.size()));
    for (int64_t id64 : Order)
        WriteInt64(id64);
    return true;
}

bool TResortParam::DeSerialize()
{
    ParentId64 = ReadInt64();
    ReadData(&ParentState, 1);
    const int32_t count = ReadInt32();
    TSFRowItem* parent = SFDataSetOf(*this, "Resort")->SFObjectById64(ParentId64);
    // The count is checked against the loaded children before the array is resized, so a wrong
    // count can neither be negative nor ask for more memory than the parent's children justify.
    if (!parent || count < 0 || count > parent->CountLoaded())
        RestoreError("Resort");
    Order.resize(size_t(count));
    for (int64_t& id64 : Order)
        id64 = ReadInt64();
    return true;
}

TSCommandClass TItemMoveCommand::Class()
{
    static const TSCommandClassInfo info(
        &NewParam<TItemMoveParam>, &NewCommand<TItemMoveCommand, TItemMoveParam>);
    return &info;
}

std::shared_ptr<TSCommandParam> TItemMoveCommand::CreateReverseParams()
{
    const auto& param = static_cast<const TItemMoveParam&>(*FParams);
    TSFRowItem* parent = SFDataSetOf(param, "ItemMove")->SFObjectById64(param.ParentId64);
    if (!parent)
        RestoreError("ItemMove");
    auto reverse = std::make_shared<TItemMoveParam>(param.DataSet(), ReverseState());
    // A record holds the move as it was made, and ItemMove_RestoreFrom passes the two indexes the
    // other way round. A move from 2 to 5 is restored with DoItemMoveTo(5, 2); this reverse holds
    // 5 and 2 and so leads to DoItemMoveTo(2, 5).
    reverse->FromIdx = param.ToIdx;
    reverse->ToIdx = param.FromIdx;
    reverse->ParentId64 = param.ParentId64;
    // The parent's present state is saved, not the one in the record being run, so the opposite
    // step can bring it back.
    reverse->ParentState = parent->RowState().Bits();
    return reverse;
}

bool TItemMoveCommand::ExecuteCmd()
{
    const auto& param = static_cast<const TItemMoveParam&>(*FParams);
    SFDataSetOf(param, "ItemMove")
        ->ItemMove_RestoreFrom(
            param.ParentId64, param.FromIdx, param.ToIdx, TRowStates::FromByte(param.ParentState));
    return true;
}

TSCommandClass TResortCommand::Class()
{
    static const TSCommandClassInfo info(
        &NewParam<TResortParam>, &NewCommand<TResortCommand, TResortParam>);
    return &info;
}

// Takes the order the children have now, so it must run before ExecuteCmd rearranges them.
std::shared_ptr<TSCommandParam> TResortCommand::CreateReverseParams()
{
    const auto& param = static_cast<const TResortParam&>(*FParams);
    TSFDataSet* ds = SFDataSetOf(param, "Resort");
    TSFRowItem* parent = ds->SFObjectById64(param.ParentId64);
    if (!parent)
        RestoreError("Resort");
    return ResortParamOf(ds, parent, ReverseState());
}

bool TResortCommand::ExecuteCmd()
{
    const auto& param = static_cast<const TResortParam&>(*FParams);
    SFDataSetOf(param, "Resort")
        ->Resort_RestoreFrom(param.ParentId64, TRowStates::FromByte(param.ParentState), param.Order);
    return true;
}

void TSFDataSet::LogItemMove(TSFRowItem* parent, int fromIndex, int toIndex)
{
    // ValidForLog is asked about the parent, since the record identifies the moved child only by
    // its index there.
    if (IsUndoRedoing() || !ValidForLog(parent))
        return;
    auto param = std::make_shared<TItemMoveParam>(this, cdsUndo);
    param->FromIdx = fromIndex;
    param->ToIdx = toIndex;
    param->ParentId64 = parent->Id64();
    param->ParentState = parent->RowState().Bits();
    param->SerializeCmd();
}

void TSFDataSet::LogResort(TSFRowItem* parent)
{
    if (IsUndoRedoing() || !ValidForLog(parent))
        return;
    parent->Count(); // the order logged names every child, also those still on file
    ResortParamOf(this, parent, cdsUndo)->SerializeCmd();
}

void TSFDataSet::ItemMove_RestoreFrom(int64_t parentId64, int fromIndex, int toIndex, TRowStates parentState)
{
    TSFRowItem* parent = SFObjectById64(parentId64);
    // Both indexes must lie within the loaded children; an index equal to their number is already
    // refused.
    if (!parent || fromIndex < 0 || toIndex < 0 || fromIndex >= parent->CountLoaded()
        || toIndex >= parent->CountLoaded())
        RestoreError("ItemMove");
    parent->DoItemMoveTo(toIndex, fromIndex);
    // Set after the move, so that the parent ends with the recorded state.
    parent->SetRowState(parentState);
}

void TSFDataSet::Resort_RestoreFrom(int64_t parentId64, TRowStates parentState, const TId64Array& order)
{
    TSFRowItem* parent = SFObjectById64(parentId64);
    if (!parent)
        RestoreError("Resort");
    try {
        // Only the sorted flag of the recorded state is used here; its other bits have no effect.
        parent->DoResort(&order, parentState.Has(rsIsSorted));
    } catch (const Exception&) {
        // A failure inside DoResort is reported as the same error as a missing parent.
        RestoreError("Resort");
    }
}

// ---- blob-edit and cell-format records

TBlobEditParam::TBlobEditParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TBlobEditCommand::Class(), dataSet, cmdState)
{
}

bool TBlobEditParam::Serialize()
{
    WriteData(&RowState, 1);
    WriteInt64(Id64);
    WriteInt32(FieldId);
    // A length of -1 means there is no content, which differs from 0, an empty content. Only a
    // length of 0 or more is followed by data.
    WriteInt32(Bytes ? int32_t(Bytes->size()) : -1);
    if (Bytes)
        WriteData(Bytes->constData(), int32_t(Bytes->size()));
    return true;
}

bool TBlobEditParam::DeSerialize()
{
    ReadData(&RowState, 1);
    Id64 = ReadInt64();
    FieldId = ReadInt32();
    const int32_t size = ReadInt32();
    // -1 is a legal length, so only lower values are rejected.
    if (size < -1)
        RestoreError("BlobField");
    // Reset first, so that a length of -1 leaves no content from earlier use of the object.
    Bytes.reset();
    if (size >= 0)
        Bytes = ReadBytesInSteps(*this, size);
    return true;
}

TSCommandClass TBlobEditCommand::Class()
{
    static const TSCommandClassInfo info(
        &NewParam<TBlobEditParam>, &NewCommand<TBlobEditCommand, TBlobEditParam>);
    return &info;
}

std::shared_ptr<TSCommandParam> TBlobEditCommand::CreateReverseParams()
{
    const auto& param = static_cast<const TBlobEditParam&>(*FParams);
    TSFDataSet* ds = SFDataSetOf(param, "BlobField");
    TSFRowItem* row = ds->SFObjectById64(param.Id64);
    TSFRowField* field = TSFRowField::FieldById(param.FieldId);
    // The field must belong to the row's class and be a blob field before its content is asked
    // for.
    if (!row || !field || field->DefClass() != row->ClassDef() || field->FieldType() != sftBlob)
        RestoreError("BlobField");
    auto reverse = std::make_shared<TBlobEditParam>(param.DataSet(), ReverseState());
    reverse->RowState = row->RowState().Bits();
    reverse->Id64 = param.Id64;
    reverse->FieldId = param.FieldId;
    // Fetches the content as it is now, so this must run before ExecuteCmd replaces it. Having
    // none is recorded too, as an empty optional.
    reverse->Bytes = ds->BlobContent(row, field);
    return reverse;
}

bool TBlobEditCommand::ExecuteCmd()
{
    const auto& param = static_cast<const TBlobEditParam&>(*FParams);
    // Passes the row state on as the raw byte and the content as an optional, so the absence of
    // content reaches the dataset as well.
    SFDataSetOf(param, "BlobField")->BlobEdit_RestoreFrom(param.Id64, param.FieldId, param.RowState, param.Bytes);
    return true;
}

TRowFormatParam::TRowFormatParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TRowFormatCommand::Class(), dataSet, cmdState)
{
}

bool TRowFormatParam::Serialize()
{
    WriteInt64(Id64);
    WriteInt32(ClassId);
    // The length is written because the number of cell formats cannot be derived from the row or
    // class id.
    WriteInt32(int32_t(Bytes.size()));
    WriteData(Bytes.constData(), int32_t(Bytes.size()));
    return true;
}

bool TRowFormatParam::DeSerialize()
{
    Id64 = ReadInt64();
    ClassId = ReadInt32();
    const int32_t size = ReadInt32();
    // The bytes must make up whole TCellFormat entries. A size of 0 passes and means no formats.
    if (size < 0 || size % int32_t(sizeof(TCellFormat)) != 0)
        RestoreError("RowFormat");
    Bytes = ReadBytesInSteps(*this, size);
    return true;
}

TSCommandClass TRowFormatCommand::Class()
{
    static const TSCommandClassInfo info(
        &NewParam<TRowFormatParam>, &NewCommand<TRowFormatCommand, TRowFormatParam>);
    return &info;
}

std::shared_ptr<TSCommandParam> TRowFormatCommand::CreateReverseParams()
{
    const auto& param = static_cast<const TRowFormatParam&>(*FParams);
    TSFDataSet* ds = SFDataSetOf(param, "RowFormat");
    auto reverse = std::make_shared<TRowFormatParam>(param.DataSet(), ReverseState());
    reverse->Id64 = param.Id64;
    reverse->ClassId = param.ClassId;
    // A positive Id64 means the formats of one row; otherwise the record concerns the class and
    // ClassId is used. The present bytes are read in both cases, so this has to come before
    // ExecuteCmd.
    if (param.Id64 > 0) {
        TSFRowItem* row = ds->SFObjectById64(param.Id64);
        if (!row)
            RestoreError("RowFormat");
        reverse->Bytes = ds->RowFormatBytes(row);
    } else {
        // As for deleted rows, the range is tested before the id is narrowed to 16 bits.
        TSFClass* cls = param.ClassId > 0 && param.ClassId <= SFMaxClassCount
            ? ds->ClassOfId(uint16_t(param.ClassId))
            : nullptr;
        if (!cls)
            RestoreError("RowFormat");
        reverse->Bytes = TSFDataSet::ClassFormatBytes(cls);
    }
    return reverse;
}

bool TRowFormatCommand::ExecuteCmd()
{
    const auto& param = static_cast<const TRowFormatParam&>(*FParams);
    // Both ids are handed on, so the choice between row and class is left to the dataset.
    SFDataSetOf(param, "RowFormat")->RowFormat_RestoreFrom(param.Id64, param.ClassId, param.Bytes);
    return true;
}
