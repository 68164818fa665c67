// Undo records of the file-backed database: multi-field edits, inserts and deletes, moves and
// re-sorts, blob edits and cell formats, replayed through the dataset's undo/redo manager.
#pragma once

#include "uSCommand.h"

#include <optional>
#include <vector>

class TSFDataSet;

// Where a row stands (40 bytes as logged): parent Id64, Id64, table number (4), aggregation
// slot flag (1, then 3 padding), index under the parent, stream size and field identity (4
// each, for blob and format records), 4 padding.
struct TSFRowSData {
    int64_t ParentId64 = 0;
    int64_t Id64 = 0;
    int32_t ClassId = 0;
    bool IsExtChild = false;
    int32_t ObjIndex = -1;
    int32_t StreamDataSize = 0;
    int32_t FieldId = -1;

    static constexpr int32_t Size = 40;
    void WriteTo(TSCommandParam& param) const;
    void ReadFrom(TSCommandParam& param);
};

// The delete record: the row standing there is removed (the undo of an insert).
class TDeleteParam final : public TSCommandParam {
public:
    TDeleteParam(ISCommandDataSet* dataSet, TCommandState cmdState);
    TSFRowSData Data;
    bool Serialize() override;
    bool DeSerialize() override;
};

// The undelete record: the row is recreated there with its record (the undo of a delete).
// Its record size comes from its table, which must exist ("Restore UnDelete Error!").
class TUnDeleteParam final : public TSCommandParam {
public:
    TUnDeleteParam(ISCommandDataSet* dataSet, TCommandState cmdState);
    TSFRowSData Data;
    QByteArray Record;
    bool Serialize() override;
    bool DeSerialize() override;
};

class TDeleteCommand final : public TSCommand {
public:
    using TSCommand::TSCommand;
    static TSCommandClass Class();
    // The undelete record of the row as it stands now.
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("Delete"); }
};

class TUnDeleteCommand final : public TSCommand {
public:
    using TSCommand::TSCommand;
    static TSCommandClass Class();
    // The delete record of the same place.
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("UnDelete"); }
};

// The move record: the child at ToIdx of the parent goes back to FromIdx (24 bytes as logged:
// FromIdx 4, ToIdx 4, parent Id64 8, parent state 1, 7 padding).
class TItemMoveParam final : public TSCommandParam {
public:
    TItemMoveParam(ISCommandDataSet* dataSet, TCommandState cmdState);
    int32_t FromIdx = 0;
    int32_t ToIdx = 0;
    int64_t ParentId64 = 0;
    uint8_t ParentState = 0;
    bool Serialize() override;
    bool DeSerialize() override;
};

// The re-sort record: the parent's children in their logged Id64 order (parent Id64 8, parent
// state 1, count 4, the Id64s 8 each). A count that is negative or larger than the parent's
// children raises "Restore Resort Error!".
class TResortParam final : public TSCommandParam {
public:
    TResortParam(ISCommandDataSet* dataSet, TCommandState cmdState);
    int64_t ParentId64 = 0;
    uint8_t ParentState = 0;
    std::vector<int64_t> Order;
    bool Serialize() override;
    bool DeSerialize() override;
};

class TItemMoveCommand final : public TSCommand {
public:
    using TSCommand::TSCommand;
    static TSCommandClass Class();
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("Item Move..."); }
};

class TResortCommand final : public TSCommand {
public:
    using TSCommand::TSCommand;
    static TSCommandClass Class();
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("Resort..."); }
};

// One posted edit of one row: its Id64, its record as it was before the edit (byte 0 holds
// the row state then) and one changed flag per editable field of its table.
class TMEditParam final : public TSCommandParam {
public:
    TMEditParam(ISCommandDataSet* dataSet, TCommandState cmdState);

    void SetRecord(int64_t id64, const std::vector<uint8_t>& record, const std::vector<uint8_t>& changed);
    // Writes the Id64 (8 bytes), the record (the table's record size) and the flags (one byte
    // per editable field).
    bool Serialize() override;
    // Reads them back; the sizes come from the table of the loaded row with that Id64. "Restore
    // MEdit Error!" when no loaded row has it or the dataset is not a file-backed database.
    bool DeSerialize() override;

    int64_t Id64() const { return FId64; }
    const QByteArray& Record() const { return FRecord; }
    const QByteArray& Changed() const { return FChanged; }
    TSFDataSet* SFDataSet() const;

private:
    int64_t FId64 = 0;
    QByteArray FRecord;
    QByteArray FChanged;
};

class TMEditCommand final : public TSCommand {
public:
    explicit TMEditCommand(std::shared_ptr<TMEditParam> params);

    static TSCommandClass Class();
    static std::shared_ptr<TSCommandParam> CreateParams(ISCommandDataSet* dataSet, TCommandState state);
    // A command for a TMEditParam; "Error Command Param!" for any other parameter.
    static std::shared_ptr<TSCommand> CreateCommand(const std::shared_ptr<TSCommandParam>& params);

    // The row's current record with the same flags, in the reverse state. "Restore MEdit
    // Error!" when the row is not loaded.
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    // Writes the logged record back into the flagged fields and posts it without logging.
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("Edit Fields Value"); }

private:
    TMEditParam& Param() const { return static_cast<TMEditParam&>(*FParams); }
};

// The blob-edit record: what a row's blob field held before a change (the row's state byte
// then 1, Id64 8, field identity 4, size 4 with -1 for no blob, the bytes). The whole blob is
// logged, however large: the undo log moves old parts to its archive file.
class TBlobEditParam final : public TSCommandParam {
public:
    TBlobEditParam(ISCommandDataSet* dataSet, TCommandState cmdState);
    uint8_t RowState = 0;
    int64_t Id64 = 0;
    int32_t FieldId = -1;
    std::optional<QByteArray> Bytes; // none: the field held no blob
    bool Serialize() override;
    // A size below -1 raises "Restore BlobField Error!"; the bytes are read in steps, so a
    // record never allocates more than it holds.
    bool DeSerialize() override;
};

class TBlobEditCommand final : public TSCommand {
public:
    using TSCommand::TSCommand;
    static TSCommandClass Class();
    // The field's blob now, in the reverse state. "Restore BlobField Error!" when the row is not
    // loaded or the field is not a blob field of its table.
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("Blob Edit"); }
};

// The cell-format record: the formats of a row (Id64 8) or of a table (Id64 0, table number
// 4) before a change, size 4, then 46 bytes per format.
class TRowFormatParam final : public TSCommandParam {
public:
    TRowFormatParam(ISCommandDataSet* dataSet, TCommandState cmdState);
    int64_t Id64 = 0;
    int32_t ClassId = 0;
    QByteArray Bytes;
    bool Serialize() override;
    // A size that is negative or no multiple of 46 raises "Restore RowFormat Error!".
    bool DeSerialize() override;
};

class TRowFormatCommand final : public TSCommand {
public:
    using TSCommand::TSCommand;
    static TSCommandClass Class();
    // The formats now, in the reverse state. "Restore RowFormat Error!" when neither the row
    // nor the table is there.
    std::shared_ptr<TSCommandParam> CreateReverseParams() override;
    bool ExecuteCmd() override;
    QString GetCaption() const override { return QStringLiteral("Edit Fields Value"); }
};
