// Undo records of the file-backed database and its side of the undo/redo manager's interface
// (see uSFDataSet_Undo.h and ISCommandDataSet).
#include "uSFDataSet_Undo.h"

#include "uSFDataSet.h"

#include <cstring>

namespace {
[[noreturn]] void RestoreMEditError()
{
    throw Exception(QStringLiteral("Restore MEdit Error!"));
}

QByteArray ToBytes(const std::vector<uint8_t>& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}
} // namespace

// ---- the multi-field edit record

TSFMEditParam::TSFMEditParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TSFMEditCommand::Class(), dataSet, cmdState)
{
}

TSFDataSet* TSFMEditParam::SFDataSet() const
{
    auto* ds = dynamic_cast<TSFDataSet*>(DataSet());
    if (!ds)
        RestoreMEditError();
    return ds;
}

void TSFMEditParam::SetRecord(
    int64_t id64, const std::vector<uint8_t>& record, const std::vector<uint8_t>& changed)
{
    FId64 = id64;
    FRecord = ToBytes(record);
    FChanged = ToBytes(changed);
}

bool TSFMEditParam::Serialize()
{
    WriteInt64(FId64);
    WriteData(FRecord.constData(), int32_t(FRecord.size()));
    WriteData(FChanged.constData(), int32_t(FChanged.size()));
    return true;
}

bool TSFMEditParam::DeSerialize()
{
    FId64 = ReadInt64();
    TSFRowItem* row = SFDataSet()->SFObjectById64(FId64);
    if (!row)
        RestoreMEditError();
    FRecord = QByteArray(row->SFClassDef()->RecordSize(), Qt::Uninitialized);
    ReadData(FRecord.data(), int32_t(FRecord.size()));
    FChanged = QByteArray(row->SFClassDef()->EditFieldCount(), Qt::Uninitialized);
    ReadData(FChanged.data(), int32_t(FChanged.size()));
    return true;
}

TSFMEditCommand::TSFMEditCommand(std::shared_ptr<TSFMEditParam> params)
    : TSCommand(std::move(params))
{
}

TSCommandClass TSFMEditCommand::Class()
{
    static const TSCommandClassInfo info(&TSFMEditCommand::CreateParams, &TSFMEditCommand::CreateCommand);
    return &info;
}

std::shared_ptr<TSCommandParam> TSFMEditCommand::CreateParams(ISCommandDataSet* dataSet, TCommandState state)
{
    return std::make_shared<TSFMEditParam>(dataSet, state);
}

std::shared_ptr<TSCommand> TSFMEditCommand::CreateCommand(const std::shared_ptr<TSCommandParam>& params)
{
    auto editParams = std::dynamic_pointer_cast<TSFMEditParam>(params);
    if (!editParams)
        throw Exception(QStringLiteral("Error Command Param!"));
    return std::make_shared<TSFMEditCommand>(std::move(editParams));
}

std::shared_ptr<TSCommandParam> TSFMEditCommand::CreateReverseParams()
{
    const TSFMEditParam& param = Param();
    TSFRowItem* row = param.SFDataSet()->SFObjectById64(param.Id64());
    if (!row)
        RestoreMEditError();
    const uint8_t* data = row->RecordData();
    std::vector<uint8_t> record(data, data + row->SFClassDef()->RecordSize());
    record[0] = row->RowState().Bits();
    const QByteArray& changed = param.Changed();
    auto reverse = std::make_shared<TSFMEditParam>(param.DataSet(), ReverseState());
    reverse->SetRecord(param.Id64(), record, std::vector<uint8_t>(changed.begin(), changed.end()));
    return reverse;
}

bool TSFMEditCommand::ExecuteCmd()
{
    const TSFMEditParam& param = Param();
    param.SFDataSet()->RestoreMEdit(param.Id64(), param.Record(), param.Changed());
    return true;
}

// ---- the dataset's side

ISCommandMgr* TSFDataSet::GetCmdMgr() const
{
    if (!FCmdMgr) {
        auto* self = const_cast<TSFDataSet*>(this);
        FCmdMgr = std::make_unique<TSCommandMgr>(self);
        FCmdMgr->SetOnBeginUndoRedo([self](bool isUndo) {
            self->CancelEdit();
            self->CmdState = isUndo ? cdsUndo : cdsRedo;
        });
        FCmdMgr->SetOnEndUndoRedo([self] { self->CmdState = cdsGeneral; });
    }
    return FCmdMgr.get();
}

int32_t TSFDataSet::GetFieldDataSize(int32_t fieldId)
{
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    return field && field->SFClass() && field->SFClass()->DataSet() == this ? field->DataSize() : -1;
}

std::optional<QByteArray> TSFDataSet::ReadFieldBytes(int64_t rowId64, int32_t fieldId)
{
    TSFRowItem* row = SFObjectById64(rowId64);
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    if (!row || !field || field->DefClass() != row->ClassDef())
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(row->StoredFieldData(field)), field->DataSize());
}

void TSFDataSet::PostFieldBytes_NoLogging(int64_t rowId64, int32_t fieldId, const QByteArray& bytes)
{
    TSFRowItem* row = SFObjectById64(rowId64);
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    if (!row || !field || field->DefClass() != row->ClassDef() || bytes.size() != field->DataSize())
        throw Exception(QStringLiteral("Restore Edit Error!"));
    if (!DoEdit(row, true))
        throw Exception(QStringLiteral("Restore Edit Error!"));
    std::memcpy(FEditZone.Datas.data() + SFBuildInFieldSize + field->Shift(), bytes.constData(),
        size_t(bytes.size()));
    RecordFieldChange(field);
    DoPostRow(true);
}

QByteArray TSFDataSet::FieldTextToBytes(int32_t fieldId, const QString& value)
{
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    if (!field || field->SFClass()->DataSet() != this)
        throw Exception(QStringLiteral("Restore Edit Error!"));
    QByteArray bytes(field->DataSize(), '\0');
    field->SetAsString(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

void TSFDataSet::RestoreMEdit(int64_t id64, const QByteArray& record, const QByteArray& changed)
{
    TSFRowItem* row = SFObjectById64(id64);
    if (!row)
        RestoreMEditError();
    TSFClass* cls = row->SFClassDef();
    if (record.size() != cls->RecordSize() || changed.size() != cls->EditFieldCount())
        RestoreMEditError();
    if (!DoEdit(row, true))
        RestoreMEditError();
    std::memcpy(FEditZone.Datas.data(), record.constData(), size_t(record.size()));
    std::fill(FEditZone.FieldChanged.begin(), FEditZone.FieldChanged.end(), 0);
    FEditZone.Changes = 0;
    for (int i = 0; i < changed.size(); ++i)
        if (changed[i])
            RecordFieldChange(cls->GetSCanEditFields(i));
    DoPostRow(true);
}
