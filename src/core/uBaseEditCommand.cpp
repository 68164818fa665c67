// The single field edit command and its parameter.
#include "uBaseEditCommand.h"

namespace {

const QString& restoreEditError()
{
    static const QString text = QStringLiteral("Restore Edit Error!");
    return text;
}

} // namespace

TSEditParam::TSEditParam(ISCommandDataSet* dataSet, TCommandState cmdState)
    : TSCommandParam(TSEditCommand::Class(), dataSet, cmdState)
{
}

void TSEditParam::SetEditValue(int64_t objId64, int32_t fieldId, const QString& value)
{
    // The conversion runs before SetEditBytes is entered, so when it throws, the row, field and
    // bytes set earlier are all still in place.
    SetEditBytes(objId64, fieldId, DataSet()->FieldTextToBytes(fieldId, value));
}

void TSEditParam::SetEditBytes(int64_t objId64, int32_t fieldId, QByteArray bytes)
{
    FObjId64 = objId64;
    FFieldId = fieldId;
    FEditBytes = std::move(bytes);
}

bool TSEditParam::Serialize()
{
    // DeSerialize reads in this same order. No byte count is written: the reader takes it from the
    // field's stored size, so the bytes must have exactly that length or everything read after
    // them shifts.
    WriteInt64(FObjId64);
    WriteInt32(FFieldId);
    WriteData(FEditBytes.constData(), int32_t(FEditBytes.size()));
    return true;
}

bool TSEditParam::DeSerialize()
{
    FObjId64 = ReadInt64();
    FFieldId = ReadInt32();
    const int32_t size = DataSet()->GetFieldDataSize(FFieldId);
    // Checked before the size reaches the QByteArray constructor; the row and field members have
    // already been overwritten by then.
    if (size < 0)
        throw Exception(restoreEditError());
    FEditBytes = QByteArray(size, Qt::Uninitialized);
    ReadData(FEditBytes.data(), size);
    return true;
}

TSEditCommand::TSEditCommand(std::shared_ptr<TSEditParam> params)
    : TSCommand(std::move(params))
{
}

TSCommandClass TSEditCommand::Class()
{
    // One static object serves every call, so the returned pointer is the same each time and can
    // stand for the class.
    static const TSCommandClassInfo info(&TSEditCommand::CreateParams, &TSEditCommand::CreateCommand);
    return &info;
}

std::shared_ptr<TSCommandParam> TSEditCommand::CreateParams(ISCommandDataSet* dataSet, TCommandState state)
{
    return std::make_shared<TSEditParam>(dataSet, state);
}

std::shared_ptr<TSCommand> TSEditCommand::CreateCommand(const std::shared_ptr<TSCommandParam>& params)
{
    // Param() later downcasts FParams with an unchecked static_cast, so a wrong parameter type has
    // to be stopped here.
    auto editParams = std::dynamic_pointer_cast<TSEditParam>(params);
    if (!editParams)
        throw Exception(QStringLiteral("Error Command Param!"));
    return std::make_shared<TSEditCommand>(std::move(editParams));
}

std::shared_ptr<TSCommandParam> TSEditCommand::CreateReverseParams()
{
    const TSEditParam& param = Param();
    // Has to run before ExecuteCmd. With A in the cell and B in the parameter, the reverse holds
    // A; after execution it would pick up B and undo nothing.
    auto current = param.DataSet()->ReadFieldBytes(param.ObjId64(), param.FieldId());
    if (!current)
        throw Exception(restoreEditError());
    auto reverse = std::make_shared<TSEditParam>(param.DataSet(), ReverseState());
    reverse->SetEditBytes(param.ObjId64(), param.FieldId(), std::move(*current));
    return reverse;
}

bool TSEditCommand::ExecuteCmd()
{
    const TSEditParam& param = Param();
    param.DataSet()->PostFieldBytes_NoLogging(param.ObjId64(), param.FieldId(), param.EditBytes());
    return true;
}
