// What the dataset calls of the grids that show it: the grid, its column definitions and
// its list of visible rows. The grid kit implements these; the dataset only calls them.
// Implementations report a failure by throwing; the dataset lets it reach its caller.
#pragma once

#include "SSDatasIntf_TLB.h"

#include <cstdint>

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
    // The grid's binding generation: a fresh value at every binding and column change, so a
    // class's cached column-to-field table (kept by the grid's index) is rebuilt.
    virtual int64_t GetId() = 0;
    virtual TIntf<ISColDefs> GetColDefs() = 0;

protected:
    ~ISGrid() = default;
};

// A grid's list of visible rows.
class IViewList {
public:
    // The child at `index` of `parent` was inserted or moved into place; its subtree is shown
    // when it belongs in the view.
    virtual void ChildInserted(IBasicRow* parent, int index) = 0;
    // `child` of `parent` is about to be removed or, with `moving`, moved. `levelParent` names
    // the governing level parent when the caller knows it (none: the grid finds it). Answers the
    // number of view entries removed.
    virtual int ChildRemoving(IBasicRow* parent, IBasicRow* child, IBasicRow* levelParent, bool moving) = 0;
    // The children of `row` are about to be cleared (or, with `resorting`, re-sorted); `allLevels`
    // checks ancestry through every kind of child. Answers the number of entries removed.
    virtual int ChildrenClearing(IBasicRow* row, bool resorting, bool allLevels) = 0;
    // The children of `row` are back after a re-sort or a reload.
    virtual void ChildrenReloaded(IBasicRow* row) = 0;
    // The filter answer for `row` may have changed.
    virtual void RefilterRow(IBasicRow* row) = 0;
    // Index of `row` among the visible rows, -1 when not visible.
    virtual int FindAItem(IBasicRow* row) = 0;
    // The row at `visibleIndex` changed its height.
    virtual void RowHeightChanged(int visibleIndex) = 0;
    // The row-height setting of `cls` changed: its rows are measured again.
    virtual void ResetClassRowHeights(ISClass* cls) = 0;

protected:
    ~IViewList() = default;
};
