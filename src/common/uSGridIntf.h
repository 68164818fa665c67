// What the dataset calls of the grids that show it: the grid, its column definitions and
// its list of visible rows. The grid kit implements these; the dataset only calls them.
// Implementations report a failure by throwing; the dataset lets it reach its caller.
#pragma once

#include "SSDatasIntf_TLB.h"

class IViewList;
class ISColDefs;

class ISColDef : public IInterface {
public:
    // The field this column shows for rows of `cls`, or none.
    virtual TIntf<ISRowField> GetFieldDefByClass(ISClass* cls) = 0;

protected:
    ~ISColDef() = default;
};

class ISColDefs : public IInterface {
public:
    virtual int GetCount() = 0;
    virtual TIntf<ISColDef> GetItems(int index) = 0;

protected:
    ~ISColDefs() = default;
};

// The layout stamp of a grid: its id and a counter that changes with its columns.
struct TGridLayoutStamp {
    int GridId = 0;
    int Counter = 0;
    friend bool operator==(const TGridLayoutStamp&, const TGridLayoutStamp&) = default;
};

class ISGrid : public IInterface {
public:
    // Unbinds from the previous dataset, binds to `dataSet` (none allowed) and links itself
    // there with LinkGrid(this, 0), keeping the answer as its index.
    virtual void SetDataSet(ISDataSet* dataSet) = 0;
    // Rebuilds the visible rows from the dataset under the level parent.
    virtual void Refresh() = 0;
    virtual void SetLevelParent(IBasicRow* row) = 0;
    // Repaints `row` when the grid shows it; answers whether it does.
    virtual bool RowNotify(IBasicRow* row) = 0;
    virtual IViewList* GetViewList() = 0;
    virtual bool HasRowFilter() = 0;
    virtual void SetZoomRatio(double ratio) = 0; // 0.1 to 10, checked by the dataset
    virtual int GetIndex() = 0;
    virtual TGridLayoutStamp GetLayoutStamp() = 0;
    virtual TIntf<ISColDefs> GetColDefs() = 0;

protected:
    ~ISGrid() = default;
};

// A grid's list of visible rows.
class IViewList {
public:
    // The child at `index` of `parent` was inserted; shown when the parent's children are.
    virtual void ChildrenInserted(IBasicRow* parent, int index) = 0;
    // `row` (child of `parent`) is about to leave its parent or, with `isMove`, to move.
    virtual void RowRemoving(IBasicRow* parent, IBasicRow* row, bool isMove) = 0;
    // Drop the visible children of `row` before a re-sort (`keep`) or a clearing.
    virtual void HideChildren(IBasicRow* row, bool keep) = 0;
    // Show the children of `row` again after a re-sort.
    virtual void ReshowChildren(IBasicRow* row) = 0;
    virtual void ReFilterRow(IBasicRow* row) = 0;
    // Index of `row` among the visible rows, -1 when not visible.
    virtual int FindAItem(IBasicRow* row) = 0;
    virtual void UpdateRowHeight(int visibleIndex) = 0;
    // Repaint the rows of `cls` (its font changed).
    virtual void RefreshClassRows(ISClass* cls) = 0;

protected:
    ~IViewList() = default;
};
