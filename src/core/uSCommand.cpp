// The undo/redo manager: logging of command parameters, the two transaction stacks and the
// backward replay of a transaction through the records' back-pointers.
#include "uSCommand.h"

#include <QtEndian>
#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

namespace {

// A log record: command class identity (4 bytes), the parameter's data, then the position
// where the record begins (8 bytes), all little-endian.
constexpr int64_t ClassIdSize = 4;
constexpr int64_t BackPointerSize = 8;

using TSeekOrigin = TCommandStream::TSeekOrigin;

// A class's identity is its place in Classes, counted from 1. Entries must never be removed or
// reordered, since log records already written refer to them by that number.
struct TCommandClassTable {
    std::mutex Lock;
    std::vector<TSCommandClass> Classes;
};

TCommandClassTable& commandClassTable()
{
    // Built on first use, so that class descriptions that are global objects can register
    // themselves during static initialization, whatever the order of the source files.
    static TCommandClassTable table;
    return table;
}

int32_t registerCommandClass(TSCommandClass commandClass)
{
    auto& table = commandClassTable();
    std::lock_guard guard(table.Lock);
    table.Classes.push_back(commandClass);
    return int32_t(table.Classes.size());
}

template <typename T> void writeLE(TCommandStream& stream, T value)
{
    T le = qToLittleEndian(value);
    stream.Write(&le, sizeof le);
}

template <typename T> T readLE(TCommandStream& stream)
{
    T le;
    stream.Read(&le, sizeof le);
    return qFromLittleEndian(le);
}

QString messageOf(const std::exception& e)
{
    // The program's own exceptions carry their text as a QString; for others what() is read as
    // UTF-8.
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

// Sets a flag for a scope, clearing it also when the scope is left by an exception.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag)
        : FFlag(flag)
    {
        FFlag = true;
    }
    // The flag is cleared, not set back to its former value, so guards on the same flag must not
    // nest: the inner one would clear it too early.
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
};

} // namespace

// The table keeps this object's address, so it must stay in place for as long as its identity can
// be looked up.
TSCommandClassInfo::TSCommandClassInfo(TCreateParams createParams, TCreateCommand createCommand)
    : CreateParams(createParams)
    , CreateCommand(createCommand)
    , Identity(registerCommandClass(this))
{
}

TSCommandClass FindCommandClass(int32_t identity)
{
    auto& table = commandClassTable();
    std::lock_guard guard(table.Lock);
    // The identity usually comes out of a log record, so 0, negative and too large numbers are
    // answered with null, which ReplayRecord() treats as a broken log.
    if (identity < 1 || size_t(identity) > table.Classes.size())
        return nullptr;
    return table.Classes[size_t(identity) - 1];
}

// ---- TSCommandParam ----

TSCommandParam::TSCommandParam(TSCommandClass cmdClass, ISCommandDataSet* dataSet, TCommandState cmdState)
    : FCmdClass(cmdClass)
    , FCmdState(cmdState)
    , FIsUndo(cmdState == cdsUndo)
    , FDataSet(dataSet)
{
}

void TSCommandParam::SetCmdState(TCommandState cmdState)
{
    FCmdState = cmdState;
    FIsUndo = cmdState == cdsUndo;
}

// Appends this parameter to the newest transaction of the stack its state selects. The stream's
// position doubles as the end of the log: each record is written there, and the replay moves it
// back record by record.
bool TSCommandParam::SerializeCmd()
{
    if (!FDataSet->GetEnableLog())
        return false;
    // While a unit is being rolled back nothing is logged. Returning before the next step also
    // leaves the redo history alone.
    TSCommandMgr& manager = *FDataSet->GetCmdMgr()->GetCommandMgr();
    if (manager.FTakingBack)
        return false;
    // An open unit of work keeps the redo history until it commits.
    if (FDataSet->GetCmdState() == cdsGeneral && manager.FUnits.Depth == 0)
        manager.ClearStack(false);
    TCommandStack& stack = manager.Stack(FIsUndo);
    // A record appended to the stack being walked backwards would land under the walk.
    if (stack.Count() == 0 || &stack == manager.FReplaying)
        return false;
    TCommandStream& stream = *stack.CurrentStream();
    const int64_t start = stream.Position();
    FSerialStream = &stream;
    try {
        writeLE<int32_t>(stream, FCmdClass->Identity);
        const bool result = Serialize();
        // Written even when Serialize() answers false: the class identity is already in the
        // stream, and without its back-pointer the replay could not step over the record.
        writeLE<int64_t>(stream, start);
        FSerialStream = nullptr;
        ++stack.Newest().RecordCount;
        return result;
    } catch (...) {
        // A half-written record would break the back-pointer chain: drop it.
        FSerialStream = nullptr;
        // Moving the position back is enough, since the next record overwrites what was written;
        // RecordCount has not been raised yet.
        stream.Seek(start, TSeekOrigin::soBeginning);
        throw;
    }
}

int32_t TSCommandParam::WriteData(const void* buffer, int32_t count)
{
    return FSerialStream ? FSerialStream->Write(buffer, count) : 0;
}

int32_t TSCommandParam::ReadData(void* buffer, int32_t count)
{
    if (!FDeSerialStream || count < 0)
        return 0;
    // FEndPos is where the record's back-pointer begins, so a parameter that reads more than it
    // wrote is stopped before it takes the back-pointer for data.
    if (count > FEndPos - FDeSerialStream->Position())
        throw Exception(QStringLiteral("Read CommandParam out of range!"));
    return FDeSerialStream->Read(buffer, count);
}

void TSCommandParam::WriteInt32(int32_t value)
{
    int32_t le = qToLittleEndian(value);
    WriteData(&le, sizeof le);
}

void TSCommandParam::WriteInt64(int64_t value)
{
    int64_t le = qToLittleEndian(value);
    WriteData(&le, sizeof le);
}

int32_t TSCommandParam::ReadInt32()
{
    // Preset so that the result is 0 when no record is being read and ReadData() leaves the
    // variable alone.
    int32_t le = 0;
    ReadData(&le, sizeof le);
    return qFromLittleEndian(le);
}

int64_t TSCommandParam::ReadInt64()
{
    int64_t le = 0;
    ReadData(&le, sizeof le);
    return qFromLittleEndian(le);
}

// ---- TSCommand ----

TCommandState TSCommand::ReverseState() const
{
    // General and redo commands are reversed by undo, an undo command by redo. This decides which
    // stack the reverse record goes to.
    return FParams->CmdState() == cdsUndo ? cdsRedo : cdsUndo;
}

// ---- TCommandStack ----

TCommandStack::TCommandStack(TCommandState cmdState, ISCommandDataSet* dataSet)
    : FCmdState(cmdState)
    , FDataSet(dataSet)
{
}

// Opens the next ring slot, overwriting the oldest transaction once the ring is full. With the
// sizes named below, transaction 11 starts stream 1, transaction 21 stream 2, and transaction 31
// empties stream 0, which holds 1 to 10 while the ring remembers 11 to 30.
void TCommandStack::BeginTransaction(void* extData)
{
    const int32_t idxPos = (FIdxPos + 1) % Limit;
    int32_t streamIdx = FStreamIdx;
    if (idxPos % TransPerStream == 0) {
        // Ten transactions per stream and three streams in rotation: the stream emptied here
        // holds none of the 20 transactions the ring still remembers.
        streamIdx = (FStreamIdx + 1) % StreamCount;
        auto& stream = FStream[size_t(streamIdx)];
        if (stream)
            stream->SetSize(0);
        else
            stream = std::make_unique<TCommandStream>(FCmdState == cdsUndo ? 4 : 1, FDataSet->GetWorkPath());
    }
    // The members change only after the stream is ready, so an exception while emptying or
    // creating it leaves the stack's bookkeeping as it was.
    FIndex[size_t(idxPos)] = {streamIdx, FStream[size_t(streamIdx)]->Position(), 0, extData};
    FIdxPos = idxPos;
    FStreamIdx = streamIdx;
    FCount = std::min(FCount + 1, Limit);
}

void TCommandStack::EndTransaction()
{
    if (FCount == 0)
        return;
    // The dropped transaction was the first in its stream, so the one before it lies in the
    // previous stream. That stream's position still stands at the end of its last record.
    if (FIdxPos % TransPerStream == 0)
        FStreamIdx = (FStreamIdx + StreamCount - 1) % StreamCount;
    FIdxPos = (FIdxPos + Limit - 1) % Limit;
    if (--FCount == 0)
        Clear();
}

void TCommandStack::Clear()
{
    // Only the bookkeeping is reset. The streams keep their memory until the rotation reaches them
    // again; from -1 the next transaction takes slot 0 and stream 0, which it empties.
    FCount = 0;
    FIdxPos = -1;
    FStreamIdx = -1;
}

TCommandStack::TState TCommandStack::State() const
{
    // Includes the slot that the next BeginTransaction() will overwrite. In a full ring that is
    // the oldest transaction, which would otherwise be lost when a unit is dropped again.
    return {FStreamIdx, FIdxPos, FCount, FIndex[size_t((FIdxPos + 1) % Limit)]};
}

void TCommandStack::Restore(const TState& state)
{
    // Valid only for a state taken just before the latest BeginTransaction(). The stream's
    // position is not part of the state, so the caller has to bring it back to the start of the
    // dropped transaction.
    FIndex[size_t((state.IdxPos + 1) % Limit)] = state.Overwritten;
    FStreamIdx = state.StreamIdx;
    FIdxPos = state.IdxPos;
    FCount = state.Count;
}

TCommandStream* TCommandStack::CurrentStream() const
{
    return Stream(FStreamIdx);
}

TCommandStream* TCommandStack::Stream(int32_t index) const
{
    if (index < 0 || index >= StreamCount)
        return nullptr;
    return FStream[size_t(index)].get();
}

int64_t TCommandStack::MemoryUsed() const
{
    int64_t total = 0;
    for (const auto& stream : FStream)
        total += stream ? stream->MemoryUsed() : 0;
    return total;
}

// ---- TSCommandMgr ----

TSCommandMgr::TSCommandMgr(ISCommandDataSet* dataSet)
    : FDataSet(dataSet)
{
    FUndoRedoStack[0] = std::make_unique<TCommandStack>(cdsRedo, dataSet);
    FUndoRedoStack[1] = std::make_unique<TCommandStack>(cdsUndo, dataSet);
}

bool TSCommandMgr::CanUndo() const
{
    return Stack(true).Count() > 0;
}

bool TSCommandMgr::CanRedo() const
{
    return Stack(false).Count() > 0;
}

bool TSCommandMgr::Undo()
{
    return UndoRedo(true);
}

bool TSCommandMgr::Redo()
{
    return UndoRedo(false);
}

int64_t TSCommandMgr::MemoryUsed() const
{
    return Stack(true).MemoryUsed() + Stack(false).MemoryUsed();
}

void TSCommandMgr::ClearStack(bool isUndo)
{
    TCommandStack& stack = Stack(isUndo);
    // Fresh commands clear the redo stack each time; the event is raised only when there was
    // something to clear, and after the stack is already empty.
    const bool held = stack.Count() > 0;
    stack.Clear();
    if (held && FOnClearUndoRedo)
        FOnClearUndoRedo(isUndo);
}

void TSCommandMgr::ClearUndoRedo()
{
    ClearStack(true);
    ClearStack(false);
}

bool TSCommandMgr::StartTransaction(
    const QString& caption, void* extData, const std::shared_ptr<ISCommandParam>& params)
{
    const bool logging = FDataSet->GetEnableLog();
    if (!logging && !params)
        return false;
    // A transaction begun from inside a running command or replay would split the log under it.
    if (FExecuting || FInUndoRedo)
        return false;
    // Inside an open unit of work the caller's changes join the unit's transaction.
    if (FUnits.Depth > 0)
        return params ? Execute(params) : true;
    // The transaction is opened before the event and the command, so that the reverse record has
    // an entry to go into. With logging off the command still runs, but cannot be undone.
    if (logging) {
        FDataSet->CancelEdit();
        Stack(true).BeginTransaction(extData);
    }
    if (FOnStartTrans)
        FOnStartTrans(caption, extData);
    return params ? Execute(params) : true;
}

bool TSCommandMgr::Execute(const std::shared_ptr<ISCommandParam>& params)
{
    auto param = std::dynamic_pointer_cast<TSCommandParam>(params);
    if (!param)
        return false;
    // Only fresh commands enter here; replayed ones, in undo or redo state, go from ReplayRecord()
    // straight to RunCommand().
    if (param->CmdState() != cdsGeneral)
        throw Exception(QStringLiteral("Error Command State!"));
    if (FExecuting)
        return false;
    TFlagGuard executing(FExecuting);
    auto command = param->CmdClass()->CreateCommand(param);
    return RunCommand(*command);
}

bool TSCommandMgr::RunCommand(TSCommand& command)
{
    // The reverse parameters are made before the command runs, while the data still has its old
    // state, and logged only after it succeeded. In a replay the same steps fill the opposite
    // stack, which is how an undo becomes redoable.
    auto reverse = command.CreateReverseParams();
    if (!reverse)
        return false;
    if (!command.ExecuteCmd())
        return false;
    reverse->SerializeCmd();
    return true;
}

bool TSCommandMgr::UndoRedo(bool isUndo)
{
    TCommandStack& stack = Stack(isUndo);
    // An open unit's transaction is no step of the history yet.
    if (stack.Count() == 0 || FInUndoRedo || FExecuting || FUnits.Depth > 0)
        return false;
    // A copy, because the stack's own entry is dropped, or the whole stack cleared, before the
    // last use below.
    const TCommandStack::TTransEntry entry = stack.Newest();
    TFlagGuard replaying(FInUndoRedo);
    // Outside the try block: an exception here leaves both stacks as they were, and no end events
    // follow.
    if (FOnBeginUndoRedo)
        FOnBeginUndoRedo(isUndo);

    TReplayFailures failures;
    bool walked = false;
    try {
        if (FDataSet->GetEnableLog()) {
            FDataSet->CancelEdit();
            // The opposite stack gets a transaction with the same ExtData, in which the reverse
            // records of this replay collect.
            Stack(!isUndo).BeginTransaction(entry.ExtData);
        }
        walked = true;
    } catch (const std::exception& e) {
        failures.Keep(e);
    }
    // A transaction that was (even partly) replayed is used up; one whose replay never began
    // stays where it was.
    if (walked) {
        ReplayKeeping(stack, entry, failures);
        // The replay has already moved the stream back, so only the slot is given up. After a
        // broken log both stacks are empty and this does nothing.
        stack.EndTransaction();
    }
    // The end events run even after a failure, and their errors join the message. The function
    // thus answers true only when nothing failed.
    failures.Throw(CallEndEvents(entry.ExtData));
    return true;
}

void TSCommandMgr::TReplayFailures::Keep(const std::exception& e)
{
    Fatal = messageOf(e);
    FatalIsDeSerialize = dynamic_cast<const DeSerializeException*>(&e) != nullptr;
}

void TSCommandMgr::TReplayFailures::Throw(const QString& eventErrors) const
{
    // A fatal failure's message holds the records' failures collected before it.
    if (Fatal) {
        // The type is kept so that callers can still tell an unreadable log from other failures.
        if (FatalIsDeSerialize)
            throw DeSerializeException(*Fatal + eventErrors);
        throw Exception(*Fatal + eventErrors);
    }
    if (!Collected.isEmpty() || !eventErrors.isEmpty())
        throw Exception(Collected + eventErrors);
}

void TSCommandMgr::ReplayKeeping(
    TCommandStack& stack, const TCommandStack::TTransEntry& entry, TReplayFailures& failures)
{
    // Set for the length of the walk so that SerializeCmd() refuses records for this stack. The
    // catch block below lets the reset happen after a failed walk too.
    FReplaying = &stack;
    try {
        Replay(stack, entry, failures.Collected);
    } catch (const std::exception& e) {
        failures.Keep(e);
    }
    FReplaying = nullptr;
}

QString TSCommandMgr::CallEndEvents(void* extData)
{
    // Each event has its own try block, so that a failure in the first does not keep the second
    // from being called.
    QString errors;
    try {
        if (FOnEndUndoRedo)
            FOnEndUndoRedo();
    } catch (const std::exception& e) {
        errors += QLatin1Char('\r') + messageOf(e);
    }
    try {
        if (FOnFinishUndoRedo)
            FOnFinishUndoRedo(extData);
    } catch (const std::exception& e) {
        errors += QLatin1Char('\r') + messageOf(e);
    }
    return errors;
}

void TSCommandMgr::Replay(TCommandStack& stack, const TCommandStack::TTransEntry& entry, QString& collected)
{
    TCommandStream& stream = *stack.Stream(entry.StreamIdx);
    int32_t done = 0;
    try {
        // Each ReplayRecord() leaves the position at the start of the record it handled, which is
        // the end of the one before. Records thus run newest first, until the transaction's start
        // is reached.
        while (stream.Position() > entry.StartPos) {
            ++done;
            if (FOnUndoRedoProgress)
                FOnUndoRedoProgress(int(int64_t(done) * 100 / std::max(entry.RecordCount, done)));
            ReplayRecord(stack, entry, collected);
        }
    } catch (const std::exception& e) {
        // The log cannot be walked any further: nothing in either stack can be trusted.
        ClearUndoRedo();
        const QString message = collected + QLatin1Char('\r') + messageOf(e);
        if (dynamic_cast<const DeSerializeException*>(&e))
            throw DeSerializeException(message);
        throw Exception(message);
    }
}

void TSCommandMgr::ReplayRecord(
    TCommandStack& stack, const TCommandStack::TTransEntry& entry, QString& collected)
{
    TCommandStream& stream = *stack.Stream(entry.StreamIdx);
    // A record at 100 with 20 data bytes has its identity at 100, data at 104 and back-pointer at
    // 124, and ends at 132. From position 132, dataEnd is 124 and the back-pointer read there is
    // 100.
    const int64_t dataEnd = stream.Position() - BackPointerSize;
    if (dataEnd - ClassIdSize < entry.StartPos)
        throw Exception(QStringLiteral("UndoRedo Error!"));
    stream.Seek(dataEnd, TSeekOrigin::soBeginning);
    const int64_t start = readLE<int64_t>(stream);
    // A start before the transaction would replay an earlier one's records; a start too close to
    // dataEnd leaves no room for the identity. The upper bound also makes every step go backwards,
    // so the walk ends.
    if (start < entry.StartPos || start > dataEnd - ClassIdSize)
        throw Exception(QStringLiteral("UndoRedo Error!"));
    stream.Seek(start, TSeekOrigin::soBeginning);
    TSCommandClass commandClass = FindCommandClass(readLE<int32_t>(stream));
    if (!commandClass)
        throw DeSerializeException(QStringLiteral("DeSerialize Command Error!"));

    auto param = commandClass->CreateParams(FDataSet, stack.CmdState());
    auto command = commandClass->CreateCommand(param);
    param->FEndPos = dataEnd;
    param->FDeSerialStream = &stream;
    std::optional<QString> failure;
    try {
        param->DeSerialize();
    } catch (const std::exception& e) {
        failure = messageOf(e);
    }
    param->FDeSerialStream = nullptr;
    // Reading fewer bytes than were written means that class and data do not match, which ends the
    // walk. If all were read but DeSerialize() failed, only this record is skipped.
    const bool readExactly = stream.Position() == dataEnd;
    // Done before anything can fail or run, so that the walk can go on with the preceding record
    // whatever becomes of this one.
    stream.Seek(start, TSeekOrigin::soBeginning);
    if (!readExactly) {
        QString message = QStringLiteral("DeSerialize Command Error!");
        if (failure)
            message += QLatin1Char('\r') + *failure;
        throw DeSerializeException(message);
    }
    if (failure) {
        collected += QLatin1Char('\r') + *failure;
        return;
    }
    try {
        TFlagGuard executing(FExecuting);
        RunCommand(*command);
    } catch (const DeSerializeException&) {
        // Ends the whole walk, while other exceptions of a command are collected and the remaining
        // records still replayed.
        throw;
    } catch (const std::exception& e) {
        collected += QLatin1Char('\r') + messageOf(e);
    }
}

// ---- units of work

bool TSCommandMgr::UnitAlive() const
{
    // The unit lives while the newest undo transaction is the one it opened, recognized by slot
    // and start position. Clearing the history ends it, though Depth stays above 0 until the
    // objects close.
    const TCommandStack& stack = Stack(true);
    return FUnits.Depth > 0 && stack.Count() > 0 && stack.IdxPos() == FUnits.IdxPos
        && stack.Newest().StartPos == FUnits.StartPos;
}

void TSCommandMgr::TakeBack(int64_t startPos, int32_t recordCount)
{
    TCommandStack& stack = Stack(true);
    TCommandStack::TTransEntry& newest = stack.Newest();
    // Describes only the records written since the unit began: with 7 records now and 5 at its
    // start, the last 2 are replayed and the outer unit's 5 stay.
    const TCommandStack::TTransEntry part {
        newest.StreamIdx, startPos, newest.RecordCount - recordCount, newest.ExtData};
    FDataSet->CancelEdit();
    TFlagGuard replaying(FInUndoRedo);
    TFlagGuard takingBack(FTakingBack);
    if (FOnBeginUndoRedo)
        FOnBeginUndoRedo(true);
    TReplayFailures failures;
    ReplayKeeping(stack, part, failures);
    // A log that could not be walked has cleared the stacks; otherwise the records taken back
    // are no longer part of the transaction.
    if (UnitAlive())
        newest.RecordCount = recordCount;
    failures.Throw(CallEndEvents(part.ExtData));
}

TSUndoTransaction::TSUndoTransaction(ISCommandMgr* mgr, const QString& caption, void* extData)
{
    TSCommandMgr* manager = mgr ? mgr->GetCommandMgr() : nullptr;
    // FMgr stays null here, so Commit() and RollBack() do nothing and changes made under this
    // object are not taken back by it.
    if (!manager || !manager->FDataSet->GetEnableLog() || manager->FExecuting || manager->FInUndoRedo)
        return;
    TSCommandMgr::TOpenUnits& units = manager->FUnits;
    TCommandStack& stack = manager->Stack(true);
    if (units.Depth > 0) {
        // A history cleared under the open unit leaves this one nothing to log into.
        if (!manager->UnitAlive())
            return;
        // An inner unit opens no transaction of its own; it marks the current end of the log as
        // the point to return to.
        FStartPos = stack.Stream(stack.Newest().StreamIdx)->Position();
        FStartCount = stack.Newest().RecordCount;
        ++units.Depth;
        FMgr = manager;
        return;
    }
    // Taken before StartTransaction() overwrites a slot, as Restore() needs it.
    const TCommandStack::TState before = stack.State();
    if (!manager->StartTransaction(caption, extData, nullptr))
        return;
    units.Depth = 1;
    units.UndoBefore = before;
    units.IdxPos = stack.IdxPos();
    units.StartPos = stack.Newest().StartPos;
    FStartPos = units.StartPos;
    FOutermost = true;
    FMgr = manager;
}

// A unit left without Commit() is rolled back; after either call FMgr is null and nothing remains
// to do.
TSUndoTransaction::~TSUndoTransaction()
{
    if (!FMgr)
        return;
    try {
        RollBack();
    } catch (const std::exception&) {
        // Whatever made the unit end early is what its caller hears of.
    }
}

void TSUndoTransaction::Commit(bool keepStep)
{
    if (!FMgr)
        return;
    TSCommandMgr& manager = *FMgr;
    // An inner unit leaves its records in the outer transaction, so a rollback of the outer unit
    // still undoes them.
    if (!FOutermost || !manager.UnitAlive()) {
        Close();
        return;
    }
    TCommandStack& stack = manager.Stack(true);
    // Read before Restore(), after which Newest() is another transaction.
    const bool changed = stack.Newest().RecordCount > 0;
    if (!changed || !keepStep) {
        // Drops the step: the stream goes back to where the unit began and the ring to its former
        // state. With keepStep false the changes stay but cannot be undone.
        stack.Stream(stack.Newest().StreamIdx)->Seek(manager.FUnits.StartPos, TSeekOrigin::soBeginning);
        stack.Restore(manager.FUnits.UndoBefore);
    }
    Close();
    // The project changed: what was undone before cannot be redone on top of it.
    if (changed)
        manager.ClearStack(false);
}

void TSUndoTransaction::RollBack()
{
    if (!FMgr)
        return;
    TSCommandMgr& manager = *FMgr;
    std::exception_ptr failure;
    if (manager.UnitAlive()) {
        try {
            manager.TakeBack(FStartPos, FStartCount);
        } catch (...) {
            // Held until the unit is closed; otherwise Depth would stay raised and block every
            // later undo.
            failure = std::current_exception();
        }
        // Asked again because a failed walk may have cleared the stacks, and restoring the old
        // state would then bring back entries whose log is given up.
        if (FOutermost && manager.UnitAlive())
            manager.Stack(true).Restore(manager.FUnits.UndoBefore);
    }
    Close();
    if (failure)
        std::rethrow_exception(failure);
}

void TSUndoTransaction::Close()
{
    // Runs once for each unit that got a manager, since the null FMgr makes later calls of
    // Commit() and RollBack() return at once.
    --FMgr->FUnits.Depth;
    FMgr = nullptr;
}
