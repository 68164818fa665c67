// The single field edit: a command that stores one field's bytes into one row and logs the bytes
// it overwrote, so an ordinary cell edit can be undone and redone bit for bit.
#pragma once

#include "uSCommand.h"

// One field of one row and the field's stored bytes. The row is named by its Id64 and found
// among the dataset's loaded rows when the command runs; the field by its 32-bit identity.
class TSEditParam final : public TSCommandParam {
public:
    TSEditParam(ISCommandDataSet* dataSet, TCommandState cmdState);

    // Sets the row and field, with the text `value` converted into the field's stored bytes by
    // the dataset (which throws the field's conversion error).
    void SetEditValue(int64_t objId64, int32_t fieldId, const QString& value);
    // Sets the row and field with the stored bytes themselves.
    void SetEditBytes(int64_t objId64, int32_t fieldId, QByteArray bytes);

    // Writes the row's Id64 (8 bytes), the field identity (4 bytes) and the field's bytes.
    bool Serialize() override;
    // Reads them back; the byte count is the field's stored size. An unknown field throws
    // "Restore Edit Error!".
    bool DeSerialize() override;

    int64_t ObjId64() const { return FObjId64; }
    int32_t FieldId() const { return FFieldId; }
    const QByteArray& EditBytes() const { return FEditBytes; }

private:
    int64_t FObjId64 = 0;
    int32_t FFieldId = -1;
    QByteArray FEditBytes;
};

class TSEditCommand final : public TSCommand {
public:
    explicit TSEditCommand(std::shared_ptr<TSEditParam> params);

    // The command class of the single field edit.
    static TSCommandClass Class();
    // A new, empty TSEditParam for the dataset in the state.
    static std::shared_ptr<TSCommandParam> CreateParams(ISCommandDataSet* dataSet, TCommandState state);
    // A command for a TSEditParam; throws for any other parameter type.
    static std::shared_ptr<TSCommand> CreateCommand(const std::shared_ptr<TSCommandParam>& params);

    // A parameter in the reverse state holding the field's bytes as the row holds them now.
    // Throws "Restore Edit Error!" when no loaded row has the Id64 (or the field is unknown).
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    // Stores the parameter's bytes into the row's field through an unlogged edit and post.
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("Edit Field Value"); }

private:
    TSEditParam& Param() const { return static_cast<TSEditParam&>(*FParams); }
};
