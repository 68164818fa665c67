// Test doubles of the dataset base: an in-memory row that keeps its values in a vector,
// an in-memory dataset implementing the abstract hooks, and a grid that records every call.
#pragma once

#include "uSSDataSet.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <map>
#include <ostream>

// Readable test output for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Rows alive now and created so far, across all in-memory rows.
struct TRowCounters {
    static inline int Live = 0;
    static inline int Created = 0;
};

class TMemRowItem : public TSBaseRowItem {
public:
    explicit TMemRowItem(TSClass* cls);
    ~TMemRowItem() override;

    TSVariant GetPropValue(TSRowField* field) override;
    bool GetPropAsBoolean(TSRowField* field) override { return GetPropValue(field).ToBoolean(); }
    double GetPropAsFloat(TSRowField* field) override { return GetPropValue(field).ToDouble(); }
    int64_t GetPropAsInt64(TSRowField* field) override { return GetPropValue(field).ToInt64(); }
    int GetPropAsInteger(TSRowField* field) override { return GetPropValue(field).ToInteger(); }
    QString GetPropAsString(TSRowField* field) override { return GetPropValue(field).ToString(); }
    void SetPropValue(TSRowField* field, const TSVariant& value) override;
    void SetPropAsBoolean(TSRowField* field, bool value) override { SetPropValue(field, value); }
    void SetPropAsFloat(TSRowField* field, double value) override { SetPropValue(field, value); }
    void SetPropAsInt64(TSRowField* field, int64_t value) override { SetPropValue(field, value); }
    void SetPropAsInteger(TSRowField* field, int value) override { SetPropValue(field, value); }
    void SetPropAsString(TSRowField* field, const QString& value) override { SetPropValue(field, value); }

    TSBaseRowItem* NewItem(int index, TSClass* cls, TRowStates rowStates) override;
    TSBaseRowItem* NewAggObj(int aggIndex) override;
    TRowFormat* GetRowFormat(bool createIfNoExist) override;
    int64_t GetId64() const override { return FId64; }
    int GetId() const override { return int(FId64); }

private:
    std::vector<TSVariant> FValues;
    std::unique_ptr<TRowFormat> FFormat;
    int64_t FId64;
};

class TMemDataSet : public TCustomSDataSet {
public:
    explicit TMemDataSet(const QString& name = QStringLiteral("MemData"), const QString& owner = {})
        : TCustomSDataSet(name, owner)
    {
    }
    ~TMemDataSet() override { Close(); }

    // Opens and sets a new root of `cls`.
    TMemRowItem* OpenWithRoot(TSClass* cls);
    // A new child of `cls` appended under `parent`.
    TMemRowItem* Add(TSBaseRowItem* parent, TSClass* cls, int index = -1);

    bool UndoRedoing = false;
    TSBaseRowItem* RefuseDelete = nullptr;
    QStringList Log; // hook calls
    std::map<std::pair<int64_t, QString>, QByteArray> Blobs;
    int EditCount = 0;

    void CheckDeleteItem(TSBaseRowItem* row, int index) override;
    void DoRemovingItem(TSBaseRowItem* row, int index, bool isAgg) override;
    bool IsUndoRedoing() const override { return UndoRedoing; }
    void DoRowFormatChanged(TSBaseRowItem*) override { Log << QStringLiteral("formatChanged"); }
    TSBaseRowItem* GetObjectById64(int64_t id64) override;
    std::unique_ptr<QIODevice> CreateTempFileStream() override;
    void DoReadBlob(QIODevice& dest, TSBaseRowItem* row, TSRowField* field) override;
    void DoSaveBlob(QIODevice& source, TSBaseRowItem* row, TSRowField* field) override;
    bool DoEdit(TSBaseRowItem* row, bool noLogging) override;
    bool DoPost(int) override { return true; }
};

// A grid that records what the dataset tells it, one text per call.
class TMockGrid final : public ISGrid, public IViewList {
public:
    QStringList Calls;
    int Index = -1;
    bool FilterAssigned = false;
    bool ShowsRows = true;
    int64_t Id = 7;
    std::vector<TSRowField*> Columns; // what column i binds (one class)

    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    void SetDataSet(ISDataSet* dataSet) override;
    void Refresh() override { Calls << QStringLiteral("Refresh"); }
    void SetLevelParent(IBasicRow* row) override
    {
        Calls << QStringLiteral("SetLevelParent(%1)").arg(Name(row));
    }
    bool RowNotify(IBasicRow* row) override;
    IViewList* GetViewList() override { return this; }
    bool HasRowFilter() override { return FilterAssigned; }
    void SetZoomRatio(double ratio) override { Calls << QStringLiteral("Zoom(%1)").arg(ratio); }
    int GetIndex() override { return Index; }
    int64_t GetId() override { return Id; }
    TIntf<ISColDefs> GetColDefs() override;

    void ChildInserted(IBasicRow* parent, int index) override;
    int ChildRemoving(IBasicRow* parent, IBasicRow* row, IBasicRow* levelParent, bool isMove) override;
    int ChildrenClearing(IBasicRow* row, bool keep, bool allLevels) override;
    void ChildrenReloaded(IBasicRow* row) override { Calls << QStringLiteral("Reshow(%1)").arg(Name(row)); }
    void RefilterRow(IBasicRow* row) override { Calls << QStringLiteral("ReFilter(%1)").arg(Name(row)); }
    int FindAItem(IBasicRow* row) override;
    void RowHeightChanged(int visibleIndex) override
    {
        Calls << QStringLiteral("RowHeight(%1)").arg(visibleIndex);
    }
    void ResetClassRowHeights(ISClass* cls) override
    {
        Calls << QStringLiteral("ClassRows(%1)").arg(cls->GetDefName());
    }

    // Rows are named by their "Code" value when they have one, else by their level.
    static QString Name(IBasicRow* row);

private:
    TIntf<ISDataSet> FDataSet;
};

// A class "Item" with Code (string), Qty (float), Num (integer) and Note (string), sorted by Num.
TSClass* AddItemClass(TCustomSDataSet& ds, const QString& name = QStringLiteral("Item"));
