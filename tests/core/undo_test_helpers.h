// A small dataset for the undo/redo tests and benchmarks: rows of raw field bytes, the command
// state switching a real dataset does around undo and redo, and a probe command that records
// what it replays and fails on request.
#pragma once

#include "uBaseEditCommand.h"
#include "uSCommand.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace undotest {

constexpr int32_t DoubleField = 7; // 8 stored bytes
constexpr int32_t IntegerField = 9; // 4 stored bytes

// Rows live in plain nested maps and the members are public, so a test can set up state and
// inspect it directly. The callbacks installed in the constructor capture `this`, so the object
// has to stay at one address for as long as its manager may call them.
class TUndoTestDataSet final : public ISCommandDataSet {
public:
    explicit TUndoTestDataSet(QString workPath)
        : WorkPath(std::move(workPath))
    {
        CmdMgr = std::make_shared<TSCommandMgr>(this);
        CmdMgr->SetOnBeginUndoRedo([this](bool isUndo) { CmdState = isUndo ? cdsUndo : cdsRedo; });
        // Ending an undo or redo sets cdsGeneral outright; a state a test put into CmdState
        // beforehand is not restored.
        CmdMgr->SetOnEndUndoRedo([this] { CmdState = cdsGeneral; });
    }

    bool GetEnableLog() const override { return EnableLog; }
    TCommandState GetCmdState() const override { return CmdState; }
    void CancelEdit() override { ++CancelEditCount; }
    QString GetWorkPath() const override { return WorkPath; }
    ISCommandMgr* GetCmdMgr() const override { return CmdMgr.get(); }

    // The -1 for an unknown field matters to the callers below: reading tests for a negative size,
    // and posting relies on no byte array having that length.
    int32_t GetFieldDataSize(int32_t fieldId) override
    {
        if (fieldId == DoubleField)
            return 8;
        if (fieldId == IntegerField)
            return 4;
        return -1;
    }
    // Keeps two kinds of absence apart: a missing row or unknown field gives nullopt, while a
    // known field never set in an existing row reads as zero bytes of its full width, 8 for
    // DoubleField.
    std::optional<QByteArray> ReadFieldBytes(int64_t rowId64, int32_t fieldId) override
    {
        auto row = Rows.find(rowId64);
        if (row == Rows.end() || GetFieldDataSize(fieldId) < 0)
            return std::nullopt;
        auto field = row->second.find(fieldId);
        return field == row->second.end() ? QByteArray(GetFieldDataSize(fieldId), '\0') : field->second;
    }
    void PostFieldBytes_NoLogging(int64_t rowId64, int32_t fieldId, const QByteArray& bytes) override
    {
        auto row = Rows.find(rowId64);
        // The size comparison also rejects unknown fields, since their size is -1 and bytes.size()
        // is at least 0.
        if (row == Rows.end() || bytes.size() != GetFieldDataSize(fieldId))
            throw Exception(QStringLiteral("no such row or field"));
        row->second[fieldId] = bytes;
    }
    QByteArray FieldTextToBytes(int32_t fieldId, const QString& value) override
    {
        bool ok = false;
        if (fieldId == DoubleField) {
            double number = value.toDouble(&ok);
            if (ok)
                return DoubleBytes(number);
        } else if (fieldId == IntegerField) {
            int32_t number = value.toInt(&ok);
            if (ok)
                return IntegerBytes(number);
        }
        // Reached both for text that does not parse, such as "1.5" for IntegerField, and for a
        // field that is neither of the two.
        throw Exception(QStringLiteral("Invalid value: ") + value);
    }

    static QByteArray DoubleBytes(double value)
    {
        QByteArray bytes(8, Qt::Uninitialized);
        // Fixing the byte order makes the stored bytes the same on any host, so tests can compare
        // them exactly.
        qToLittleEndian(value, bytes.data());
        return bytes;
    }
    static QByteArray IntegerBytes(int32_t value)
    {
        QByteArray bytes(4, Qt::Uninitialized);
        qToLittleEndian(value, bytes.data());
        return bytes;
    }
    // Creates the row if needed and checks neither field nor length, unlike
    // PostFieldBytes_NoLogging, which needs the row to exist already.
    void SetField(int64_t rowId64, int32_t fieldId, QByteArray bytes)
    {
        Rows[rowId64][fieldId] = std::move(bytes);
    }
    // Throws std::bad_optional_access when the row or field is unknown.
    QByteArray Field(int64_t rowId64, int32_t fieldId) { return ReadFieldBytes(rowId64, fieldId).value(); }

    ISCommandMgr& Mgr() { return *CmdMgr; }
    TSCommandMgr& Manager() { return *CmdMgr; }

    // Logs a probe change with `value` the way a dataset logs its own changes.
    bool LogChange(int32_t value);
    // Starts a transaction and logs one probe change per value.
    void Transaction(std::initializer_list<int32_t> values);

    bool EnableLog = true;
    TCommandState CmdState = cdsGeneral;
    int CancelEditCount = 0;
    QString WorkPath;
    std::map<int64_t, std::map<int32_t, QByteArray>> Rows;

    // Probe behaviour, by the value a probe carries.
    std::vector<int32_t> Applied; // values executed, in order
    std::set<int32_t> FailOnExecute; // ExecuteCmd throws "Probe <v> failed"
    std::set<int32_t> FailOnRead; // DeSerialize reads everything, then throws
    std::set<int32_t> MisreadOnRead; // DeSerialize leaves 4 bytes unread
    std::set<int32_t> FailOnWrite; // Serialize writes 2 bytes, then throws
    std::function<void(int32_t)> OnExecute; // called from ExecuteCmd before applying
    // Read again on both writing and reading, so it must not change between logging a probe and
    // replaying it. With 4, a record's payload is 4 + 4 = 8 bytes, and a misread leaves the last
    // 4.
    int32_t PayloadPadding = 4; // bytes of padding after the value in each record

private:
    // Declared last, so it is destroyed first, while the rows and probe settings still exist.
    std::shared_ptr<TSCommandMgr> CmdMgr;
};

// A probe change: one 32-bit value and some padding. Executing it records the value.
class TProbeParam final : public TSCommandParam {
public:
    TProbeParam(ISCommandDataSet* dataSet, TCommandState state, int32_t value = 0);
    bool Serialize() override;
    bool DeSerialize() override;
    // The cast is unchecked: a probe may only be created for a TUndoTestDataSet.
    TUndoTestDataSet& Data() const { return *static_cast<TUndoTestDataSet*>(DataSet()); }
    int32_t Value = 0;
};

class TProbeCommand final : public TSCommand {
public:
    explicit TProbeCommand(std::shared_ptr<TSCommandParam> params)
        : TSCommand(std::move(params))
    {
    }
    static TSCommandClass Class()
    {
        // A function-local static gives every probe the same class pointer and is built on first
        // use.
        static const TSCommandClassInfo info(
            [](ISCommandDataSet* dataSet, TCommandState state) -> std::shared_ptr<TSCommandParam> {
                return std::make_shared<TProbeParam>(dataSet, state);
            },
            [](const std::shared_ptr<TSCommandParam>& params) -> std::shared_ptr<TSCommand> {
                return std::make_shared<TProbeCommand>(params);
            });
        return &info;
    }
    std::shared_ptr<TSCommandParam> CreateReverseParams() override
    {
        // The reverse carries the same value, so Applied shows the same number whichever direction
        // is replayed.
        return std::make_shared<TProbeParam>(Probe().DataSet(), ReverseState(), Probe().Value);
    }
    bool ExecuteCmd() override
    {
        TUndoTestDataSet& data = Probe().Data();
        // The hook runs before the failure check, so it can still change FailOnExecute for this
        // very value. A value that fails never reaches Applied.
        if (data.OnExecute)
            data.OnExecute(Probe().Value);
        if (data.FailOnExecute.count(Probe().Value))
            throw Exception(QStringLiteral("Probe %1 failed").arg(Probe().Value));
        data.Applied.push_back(Probe().Value);
        return true;
    }
    QString GetCaption() const override { return QStringLiteral("Probe"); }

private:
    TProbeParam& Probe() const { return static_cast<TProbeParam&>(*FParams); }
};

// Defined after TProbeCommand because it needs Class().
inline TProbeParam::TProbeParam(ISCommandDataSet* dataSet, TCommandState state, int32_t value)
    : TSCommandParam(TProbeCommand::Class(), dataSet, state)
    , Value(value)
{
}

inline bool TProbeParam::Serialize()
{
    if (Data().FailOnWrite.count(Value)) {
        // The two bytes go out before the throw, so the failure comes with a record already partly
        // written.
        WriteData("xx", 2);
        throw Exception(QStringLiteral("Probe %1 unwritable").arg(Value));
    }
    WriteInt32(Value);
    QByteArray padding(Data().PayloadPadding, 'p');
    WriteData(padding.constData(), int32_t(padding.size()));
    return true;
}

inline bool TProbeParam::DeSerialize()
{
    // The value comes first because both failure sets are looked up by it. A value in both sets is
    // misread and does not throw, as MisreadOnRead is tested first.
    Value = ReadInt32();
    if (Data().MisreadOnRead.count(Value))
        return true;
    QByteArray padding(Data().PayloadPadding, Qt::Uninitialized);
    ReadData(padding.data(), int32_t(padding.size()));
    if (Data().FailOnRead.count(Value))
        throw Exception(QStringLiteral("Probe %1 unreadable").arg(Value));
    return true;
}

inline bool TUndoTestDataSet::LogChange(int32_t value)
{
    TProbeParam param(this, cdsUndo, value);
    return param.SerializeCmd();
}

// Leaves the transaction open for the caller to finish and ignores what LogChange returns. An
// empty list starts a transaction without logging any change.
inline void TUndoTestDataSet::Transaction(std::initializer_list<int32_t> values)
{
    CmdMgr->StartTransaction(QStringLiteral("Probe"), nullptr, nullptr);
    for (int32_t value : values)
        LogChange(value);
}

} // namespace undotest
