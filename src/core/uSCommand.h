// The undo/redo manager of a dataset: logged command parameters grouped into transactions on an
// undo and a redo stack of at most 20 transactions each, kept in undo log streams.
#pragma once

#include "uCommandStream.h"
#include "uException.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

enum TCommandState : uint8_t {
    cdsGeneral = 0, // an ordinary change
    cdsUndo = 1, // replayed from, or logged into, the undo stack
    cdsRedo = 2, // replayed from, or logged into, the redo stack
};

class TSCommandMgr;
class TSCommandParam;
class TSCommand;
class ISCommandMgr;
struct TSCommandClassInfo;

// A command class: how to make an empty parameter and a command object for one kind of change.
using TSCommandClass = const TSCommandClassInfo*;

// Raised when a log record could not be read back exactly; the manager clears both stacks.
class DeSerializeException : public Exception {
public:
    using Exception::Exception;
};

// What the manager and the single field edit need of the dataset they serve. The dataset owns
// its manager and outlives every parameter and command made for it.
class ISCommandDataSet {
public:
    virtual ~ISCommandDataSet() = default;

    // Whether changes are logged for undo at all.
    virtual bool GetEnableLog() const = 0;
    // The dataset's command state: it sets cdsUndo or cdsRedo in the manager's OnBeginUndoRedo
    // handler and cdsGeneral again in its OnEndUndoRedo handler.
    virtual TCommandState GetCmdState() const = 0;
    // Ends a pending row edit without posting it.
    virtual void CancelEdit() = 0;
    // The folder that receives the archive files of the undo log streams.
    virtual QString GetWorkPath() const = 0;
    // The dataset's undo/redo manager.
    virtual ISCommandMgr* GetCmdMgr() const = 0;

    // The stored size in bytes of the field with the 32-bit identity `fieldId` (an identity
    // valid inside the running process), or -1 when there is no such field.
    virtual int32_t GetFieldDataSize(int32_t fieldId) = 0;
    // The field's bytes as the stored record of the loaded row `rowId64` holds them (not an edit
    // buffer); nullopt when no loaded row has that Id64 or the field is unknown.
    virtual std::optional<QByteArray> ReadFieldBytes(int64_t rowId64, int32_t fieldId) = 0;
    // Edits the row, stores `bytes` (exactly the field's size) into the field and posts, without
    // logging the change. Throws the dataset's error when the row is gone or the post fails.
    virtual void PostFieldBytes_NoLogging(int64_t rowId64, int32_t fieldId, const QByteArray& bytes) = 0;
    // The field's stored bytes for the text `value`; throws the field's conversion error.
    virtual QByteArray FieldTextToBytes(int32_t fieldId, const QString& value) = 0;
};

// A logged parameter as the log sees it.
class ISCommandParam {
public:
    virtual ~ISCommandParam() = default;
    // Appends bytes to the record being logged; returns `count`, or 0 outside SerializeCmd.
    virtual int32_t WriteData(const void* buffer, int32_t count) = 0;
    // Reads bytes of the record being deserialised; a read past the record's data throws
    // "Read CommandParam out of range!".
    virtual int32_t ReadData(void* buffer, int32_t count) = 0;
    virtual TCommandState GetCmdState() const = 0;
};

class ISCommand {
public:
    virtual ~ISCommand() = default;
    virtual QString GetCaption() const = 0;
};

using TOnStartTrans = std::function<void(const QString& caption, void* extData)>;
using TInnOnBeginUndoRedo = std::function<void(bool isUndo)>;
using TInnOnEndUndoRedo = std::function<void()>;
using TOnUndoRedoProgress = std::function<void(int percent)>;
using TOnClearUndoRedo = std::function<void(bool isUndo)>;
using TOnFinishUndoRedo = std::function<void(void* extData)>;

class ISCommandMgr {
public:
    virtual ~ISCommandMgr() = default;
    virtual bool CanUndo() const = 0;
    virtual bool CanRedo() const = 0;
    // Replays the newest transaction of the stack backwards. False, with no event, when the stack
    // is empty, an undo, redo or command is already running or a unit of work is open. Failures of single
    // commands are collected and thrown together (each message preceded by "\r") after OnEndUndoRedo and
    // OnFinishUndoRedo; a record that cannot be read back clears both stacks and throws. When the
    // other stack's transaction cannot begin (no archive file), the transaction is kept and the
    // failure thrown after the end events.
    virtual bool Undo() = 0;
    virtual bool Redo() = 0;
    // Begins a transaction on the undo stack (when logging is on) and calls OnStartTrans; then
    // executes `params` when given. False with logging off and no params, and while a command or
    // an undo or redo runs (a transaction begun there would split the log under it); else true or
    // the result of Execute. While a unit of work is open (TSUndoTransaction) nothing is begun
    // and no event called: the caller's changes join the unit's transaction.
    virtual bool StartTransaction(
        const QString& caption, void* extData, const std::shared_ptr<ISCommandParam>& params)
        = 0;
    // Runs the command of a cdsGeneral parameter and logs its reverse. Throws "Error Command
    // State!" for any other state; false while a command is already executing (no nesting), when
    // the command offers no reverse, or when it reports failure.
    virtual bool Execute(const std::shared_ptr<ISCommandParam>& params) = 0;
    virtual int32_t GetUndoRedoLimit() const = 0;
    virtual TOnStartTrans GetOnStartTrans() const = 0;
    virtual void SetOnStartTrans(TOnStartTrans handler) = 0;
    virtual TOnUndoRedoProgress GetOnUndoRedoProgress() const = 0;
    virtual void SetOnUndoRedoProgress(TOnUndoRedoProgress handler) = 0;
    virtual TOnClearUndoRedo GetOnClearUndoRedo() const = 0;
    virtual void SetOnClearUndoRedo(TOnClearUndoRedo handler) = 0;
    virtual TOnFinishUndoRedo GetOnFinishUndoRedo() const = 0;
    virtual void SetOnFinishUndoRedo(TOnFinishUndoRedo handler) = 0;
    // The implementing manager, through which parameters reach the stacks and streams.
    virtual TSCommandMgr* GetCommandMgr() = 0;
    // Clears the undo stack, then the redo stack, calling OnClearUndoRedo for each that held a
    // transaction.
    virtual void ClearUndoRedo() = 0;
};

struct TSCommandClassInfo {
    using TCreateParams = std::shared_ptr<TSCommandParam> (*)(ISCommandDataSet* dataSet, TCommandState state);
    using TCreateCommand = std::shared_ptr<TSCommand> (*)(const std::shared_ptr<TSCommandParam>& params);

    // Registers the class in the process-wide table, which gives it its identity in log records.
    // The object must live as long as the process (a static of the command class).
    TSCommandClassInfo(TCreateParams createParams, TCreateCommand createCommand);
    TSCommandClassInfo(const TSCommandClassInfo&) = delete;
    TSCommandClassInfo& operator=(const TSCommandClassInfo&) = delete;

    const TCreateParams CreateParams;
    const TCreateCommand CreateCommand;
    // The 4-byte identity written in front of each log record: 1 + the index in the table.
    const int32_t Identity;
};

// The registered command class with that identity, or null.
TSCommandClass FindCommandClass(int32_t identity);

// Base of the parameter classes: one logged change, or the change a command is to make.
class TSCommandParam : public ISCommandParam {
public:
    TSCommandParam(TSCommandClass cmdClass, ISCommandDataSet* dataSet, TCommandState cmdState);

    // Writes the parameter's own data into the log through WriteData.
    virtual bool Serialize() = 0;
    // Reads the data back through ReadData; must read exactly what Serialize wrote.
    virtual bool DeSerialize() = 0;

    // Logs the parameter as one record into the newest transaction of the stack of its IsUndo.
    // False when logging is off, that stack holds no transaction or is being replayed, or a unit
    // of work is being rolled back; otherwise Serialize's result.
    // A cdsGeneral dataset state first clears the redo stack, unless a unit of work is open. A
    // failure while writing throws and leaves the log as it was.
    bool SerializeCmd();
    void SetCmdState(TCommandState cmdState);

    int32_t WriteData(const void* buffer, int32_t count) override;
    int32_t ReadData(void* buffer, int32_t count) override;
    TCommandState GetCmdState() const override { return FCmdState; }

    // Little-endian integers through WriteData and ReadData.
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    int32_t ReadInt32();
    int64_t ReadInt64();

    TSCommandClass CmdClass() const { return FCmdClass; }
    TCommandState CmdState() const { return FCmdState; }
    bool IsUndo() const { return FIsUndo; }
    ISCommandDataSet* DataSet() const { return FDataSet; }

private:
    friend class TSCommandMgr;

    TSCommandClass FCmdClass;
    int64_t FEndPos = 0;
    TCommandState FCmdState;
    bool FIsUndo;
    ISCommandDataSet* FDataSet;
    // The stream being written by SerializeCmd, or being read while the manager deserialises;
    // null otherwise, so stray writes and reads touch no log.
    TCommandStream* FSerialStream = nullptr;
    TCommandStream* FDeSerialStream = nullptr;
};

// Base of the command classes: executes one parameter.
class TSCommand : public ISCommand {
public:
    explicit TSCommand(std::shared_ptr<TSCommandParam> params)
        : FParams(std::move(params))
    {
    }

    // A new parameter that will undo what ExecuteCmd is about to do, or null when the manager must
    // not execute this command.
    virtual std::shared_ptr<TSCommandParam> CreateReverseParams() = 0;
    // Applies the parameter; true on success.
    virtual bool ExecuteCmd() = 0;

    const std::shared_ptr<TSCommandParam>& Params() const { return FParams; }

protected:
    // The state a reverse parameter takes: cdsRedo for a cdsUndo parameter, cdsUndo otherwise.
    TCommandState ReverseState() const;

    std::shared_ptr<TSCommandParam> FParams;
};

// One direction of the history: a ring of the last 20 transactions over three log streams.
class TCommandStack {
public:
    static constexpr int32_t Limit = 20;
    static constexpr int32_t StreamCount = 3;
    static constexpr int32_t TransPerStream = 10;

    struct TTransEntry {
        int32_t StreamIdx = -1;
        int64_t StartPos = 0;
        int32_t RecordCount = 0;
        void* ExtData = nullptr;
    };

    TCommandStack(TCommandState cmdState, ISCommandDataSet* dataSet);

    // Begins a transaction at the current position of the stack's stream, moving to the next
    // stream at every tenth; the oldest of 20 is forgotten. Throws when a new stream's archive
    // cannot be created, leaving the stack unchanged.
    void BeginTransaction(void* extData);
    // Drops the newest transaction (no-op when empty).
    void EndTransaction();
    // Drops every transaction; the streams stay for reuse.
    void Clear();

    // Where the ring stands, with the entry the next transaction would overwrite: Restore of a
    // state taken before BeginTransaction forgets that transaction and brings back the one it
    // pushed out of a full ring. Its records stay in a stream the new one did not empty.
    struct TState {
        int32_t StreamIdx = -1;
        int32_t IdxPos = -1;
        int32_t Count = 0;
        TTransEntry Overwritten;
    };
    TState State() const;
    void Restore(const TState& state);

    int32_t Count() const { return FCount; }
    int32_t StreamIdx() const { return FStreamIdx; }
    int32_t IdxPos() const { return FIdxPos; }
    TCommandState CmdState() const { return FCmdState; }
    // The newest transaction; only when Count() > 0.
    TTransEntry& Newest() { return FIndex[size_t(FIdxPos)]; }
    const TTransEntry& Newest() const { return FIndex[size_t(FIdxPos)]; }
    // The stream in use, or null before the first transaction.
    TCommandStream* CurrentStream() const;
    // Log stream `index` (0 to 2), or null when not yet created.
    TCommandStream* Stream(int32_t index) const;
    // Bytes held in memory by the stack's streams.
    int64_t MemoryUsed() const;

private:
    std::array<std::unique_ptr<TCommandStream>, StreamCount> FStream;
    int32_t FStreamIdx = -1;
    std::array<TTransEntry, Limit> FIndex;
    int32_t FIdxPos = -1;
    int32_t FCount = 0;
    TCommandState FCmdState;
    ISCommandDataSet* FDataSet;
};

class TSCommandMgr final : public ISCommandMgr {
public:
    explicit TSCommandMgr(ISCommandDataSet* dataSet);

    bool CanUndo() const override;
    bool CanRedo() const override;
    bool Undo() override;
    bool Redo() override;
    bool StartTransaction(
        const QString& caption, void* extData, const std::shared_ptr<ISCommandParam>& params) override;
    bool Execute(const std::shared_ptr<ISCommandParam>& params) override;
    int32_t GetUndoRedoLimit() const override { return TCommandStack::Limit; }
    TOnStartTrans GetOnStartTrans() const override { return FOnStartTrans; }
    void SetOnStartTrans(TOnStartTrans handler) override { FOnStartTrans = std::move(handler); }
    TOnUndoRedoProgress GetOnUndoRedoProgress() const override { return FOnUndoRedoProgress; }
    void SetOnUndoRedoProgress(TOnUndoRedoProgress handler) override
    {
        FOnUndoRedoProgress = std::move(handler);
    }
    TOnClearUndoRedo GetOnClearUndoRedo() const override { return FOnClearUndoRedo; }
    void SetOnClearUndoRedo(TOnClearUndoRedo handler) override { FOnClearUndoRedo = std::move(handler); }
    TOnFinishUndoRedo GetOnFinishUndoRedo() const override { return FOnFinishUndoRedo; }
    void SetOnFinishUndoRedo(TOnFinishUndoRedo handler) override { FOnFinishUndoRedo = std::move(handler); }
    TSCommandMgr* GetCommandMgr() override { return this; }
    void ClearUndoRedo() override;

    // The dataset's own handlers around every undo and redo; OnEndUndoRedo is called also when
    // the replay fails.
    void SetOnBeginUndoRedo(TInnOnBeginUndoRedo handler) { FOnBeginUndoRedo = std::move(handler); }
    void SetOnEndUndoRedo(TInnOnEndUndoRedo handler) { FOnEndUndoRedo = std::move(handler); }

    // The undo stack (true) or the redo stack (false).
    TCommandStack& Stack(bool isUndo) { return *FUndoRedoStack[isUndo ? 1 : 0]; }
    const TCommandStack& Stack(bool isUndo) const { return *FUndoRedoStack[isUndo ? 1 : 0]; }
    // Bytes held in memory by the log streams of both stacks.
    int64_t MemoryUsed() const;

private:
    friend class TSCommandParam;
    friend class TSUndoTransaction;

    // The units of work open on the undo stack (TSUndoTransaction): how many, the undo stack
    // before the outermost began and where the outermost's transaction begins.
    struct TOpenUnits {
        int32_t Depth = 0;
        TCommandStack::TState UndoBefore;
        int32_t IdxPos = -1;
        int64_t StartPos = 0;
    };
    // Whether the newest undo transaction is still the one the open units log into (a clear of
    // the history ends it).
    bool UnitAlive() const;
    // Replays the records of the newest undo transaction logged after `startPos` backwards,
    // logging nothing, and leaves `recordCount` records in it. Failures as for Undo.
    void TakeBack(int64_t startPos, int32_t recordCount);

    bool UndoRedo(bool isUndo);
    void Replay(TCommandStack& stack, const TCommandStack::TTransEntry& entry, QString& collected);
    void ReplayRecord(TCommandStack& stack, const TCommandStack::TTransEntry& entry, QString& collected);
    bool RunCommand(TSCommand& command);
    void ClearStack(bool isUndo);
    QString CallEndEvents(void* extData);

    // What a replay met: the failures of single records, and the one that ended the walk.
    struct TReplayFailures {
        QString Collected;
        std::optional<QString> Fatal;
        bool FatalIsDeSerialize = false;

        void Keep(const std::exception& e);
        // Throws them, the end events' failures `eventErrors` after them, as Undo and Redo
        // report them; nothing when there is none.
        void Throw(const QString& eventErrors) const;
    };
    // Replays `entry` of `stack` backwards, keeping whatever ends the walk in `failures`.
    void ReplayKeeping(
        TCommandStack& stack, const TCommandStack::TTransEntry& entry, TReplayFailures& failures);

    std::array<std::unique_ptr<TCommandStack>, 2> FUndoRedoStack;
    ISCommandDataSet* FDataSet;
    bool FExecuting = false;
    bool FInUndoRedo = false;
    // The stack whose transaction is being replayed, or null.
    const TCommandStack* FReplaying = nullptr;
    TOpenUnits FUnits;
    // A unit is being taken back: nothing replayed is logged anywhere.
    bool FTakingBack = false;
    TOnStartTrans FOnStartTrans;
    TInnOnBeginUndoRedo FOnBeginUndoRedo;
    TInnOnEndUndoRedo FOnEndUndoRedo;
    TOnUndoRedoProgress FOnUndoRedoProgress;
    TOnClearUndoRedo FOnClearUndoRedo;
    TOnFinishUndoRedo FOnFinishUndoRedo;
};

// One unit of work on a dataset's undo log: everything logged while it is open goes into one
// transaction of the undo stack. A unit opened while another is open joins it, and so does a
// StartTransaction called then, so an operation that calls others stays one step of the
// history. Commit keeps what was logged; RollBack, or destruction without Commit, takes back
// exactly what was logged since this unit opened and logs nothing for redo. While the
// outermost unit is open, Undo and Redo refuse and the redo history is kept: the outermost's
// Commit ends it when anything was logged, as any change does, and its RollBack leaves both
// stacks as they were, including a transaction the unit's own pushed out of the ring of 20.
// With the dataset's logging off, or inside a running command or replay, nothing is logged
// and Logged() is false.
class TSUndoTransaction {
public:
    TSUndoTransaction(ISCommandMgr* mgr, const QString& caption, void* extData = nullptr);
    // Rolls back when neither Commit nor RollBack ran; a failure of it is dropped.
    ~TSUndoTransaction();
    TSUndoTransaction(const TSUndoTransaction&) = delete;
    TSUndoTransaction& operator=(const TSUndoTransaction&) = delete;

    bool Logged() const { return FMgr != nullptr; }
    // Keeps what was logged. The outermost unit becomes one step of the history, or none when
    // it logged nothing or `keepStep` is false (a unit logged only so that it could be rolled
    // back).
    void Commit(bool keepStep = true);
    // Takes back what was logged since the unit opened. Failures of single records are thrown
    // together after the whole log was replayed, as Undo throws them; the unit is closed either
    // way.
    void RollBack();

private:
    void Close();

    TSCommandMgr* FMgr = nullptr;
    bool FOutermost = false;
    // Where this unit's part of the transaction begins.
    int64_t FStartPos = 0;
    int32_t FStartCount = 0;
};
