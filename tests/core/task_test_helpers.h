// Test doubles of the task runner: a host over the in-memory dataset with per-class
// calculators and a table of referrers, a calculator that records the protocol's calls, and
// a counted referrer list.
#pragma once

#include "dataset_test_helpers.h"
#include "uSFDataSet_Tasks.h"

#include <QStringList>
#include <map>
#include <stdexcept>

// Records "begin(<row>,<class>,<tag>)", "item(<row>)" and "end(<need>,<count>)".
class TMockCalcor final : public ISFCalcor {
public:
    QStringList Calls;
    bool Answer = true; // what OnBeginCalc answers
    TSBaseRowItem* ThrowOn = nullptr; // OnBeginCalc raises for this row
    std::function<void(TSBaseRowItem*)> OnBegin; // runs inside OnBeginCalc
    int Begun = 0;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override
    {
        ++Begun;
        Calls << QStringLiteral("begin(%1,%2,%3)").arg(TMockGrid::Name(destObj)).arg(int(calcClass)).arg(tag);
        if (OnBegin)
            OnBegin(destObj);
        if (destObj == ThrowOn)
            throw SSException(QStringLiteral("calc failed"), -1);
        return Answer;
    }
    void OnCalcItem(TSBaseRowItem* curObj) override
    {
        Calls << QStringLiteral("item(%1)").arg(TMockGrid::Name(curObj));
    }
    void OnEndCalc(bool needDetail, int detailCount) override
    {
        Calls << QStringLiteral("end(%1,%2)").arg(needDetail).arg(detailCount);
    }
};

// A referrer list over plain rows; counts its references and its own frees.
class TMockRefList final : public IRefDataList {
public:
    static inline int Freed = 0;
    std::vector<TSBaseRowItem*> Rows; // null: a referrer that cannot be loaded
    bool DeletedFlag = false;
    int Refs = 1;

    int _AddRef() override { return ++Refs; }
    int _Release() override
    {
        const int count = --Refs;
        if (count == 0) {
            ++Freed;
            delete this;
        }
        return count;
    }
    bool IsDeleted() const override { return DeletedFlag; }
    int Count() const override { return int(Rows.size()); }
    TSBaseRowItem* GetObjects(int index) override { return Rows.at(size_t(index)); }
};

class TTestTaskHost final : public ISFTaskHost {
public:
    explicit TTestTaskHost(TCustomSDataSet& ds)
        : DataSet(ds)
    {
    }
    TCustomSDataSet& DataSet;
    bool Editing = false;
    int Cancels = 0;
    int Pending = 0;
    std::map<TSClass*, ISFCalcor*> Calcors;
    std::map<TSClass*, bool> CalcRoots;
    bool SkipBlank = false;
    std::map<TSBaseRowItem*, std::vector<TSBaseRowItem*>> Referrers; // the stub reference source
    QStringList Refed;

    TCustomSDataSet* TaskDataSet() override { return &DataSet; }
    bool HasEditRow() const override { return Editing; }
    void CancelEditRow() override { ++Cancels; }
    int PendingRowWrites() const override { return Pending; }
    void WritePendingRows() override { Pending = Pending > 100 ? Pending - 100 : 0; }
    ISFCalcor* Calcor(TSClass* cls) override
    {
        auto it = Calcors.find(cls);
        return it == Calcors.end() ? nullptr : it->second;
    }
    bool IsCalcRoot(TSClass* cls) override { return CalcRoots[cls]; }
    bool CalcSkipBlank(TSClass*) override { return SkipBlank; }
    uint16_t ClassId(TSClass* cls) override { return uint16_t(DataSet.Classes().IndexOf(cls) + 1); }
    void RefedNotify(TSBaseRowItem* row) override { Refed << TMockGrid::Name(row); }
    void ForEachReferrer(TSBaseRowItem* row, const std::function<void(TSBaseRowItem*)>& visit) override
    {
        for (TSBaseRowItem* r : Referrers[row])
            visit(r);
    }
};

// Sets the "Code" of a row, by which the mocks name it.
inline TMemRowItem* Coded(TMemRowItem* row, const QString& code)
{
    row->SetPropAsStringByName(QStringLiteral("Code"), code);
    return row;
}
