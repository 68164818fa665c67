// The small lists the tree grid keeps its state in: view nodes and their lists (shown rows in
// tree order, collapsed subtrees in branches), the order-object list, the selection list and
// the per-class view options.
#pragma once

#include "SSDatasIntf_TLB.h"
#include "uSCommDef.h"

#include <QPixmap>

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace grid {

class TSGrid;
class TViewList;
class TViewDataList;

// One materialised row of a view. Nodes live in the grid module's node pool.
struct TViewNodeData {
    TIntf<IBasicRow> Obj;
    uint16_t Height = 0; // cached row height, 0 = not measured
    TViewDataList* Branch = nullptr; // the hidden descendants while collapsed; owned
    int CountOfInheritor = 0; // descendants directly following this node in its list
    TViewNodeData* VParent = nullptr;
    TViewNodeData* Next = nullptr;
    TViewNodeData* Prior = nullptr;
    TViewNodeData* LastChild = nullptr;
};

// Node blocks taken from and given back to the module's pool (1000 nodes a page). The count of
// nodes alive answers whether every node went back.
void PrepareViewNodePool();
TViewNodeData* NewViewNode();
void FreeViewNode(TViewNodeData* node);
int64_t LiveViewNodeCount();

// A list of view nodes. Freeing a node releases its row, lowers the row's view count, frees
// its branch and, with a view list given, drops the row from the grid's selection and counts
// it for the order-object list.
class TViewDataList {
public:
    TViewDataList() = default;
    ~TViewDataList(); // frees every node without a view list
    TViewDataList(const TViewDataList&) = delete;
    TViewDataList& operator=(const TViewDataList&) = delete;

    int Count() const { return int(FNodes.size()); }
    // "List index out of bounds (%d)" outside 0..Count-1.
    TViewNodeData* Get(int index) const;
    IBasicRow* Obj(int index) const { return Get(index)->Obj.Get(); }
    TViewNodeData* const* Data() const { return FNodes.data(); }

    // A new node for `row` at `index` (appended past the end) under `parent`; with `lastRoot`
    // the sibling links are kept. Raises the row's view count. Answers the node's index.
    int InsertViewNode(int index, TViewNodeData* parent, TViewNodeData** lastRoot, IBasicRow* row);
    // Removes the entries from..to (inclusive); with `doFree` the nodes are freed (see above).
    void DeleteRange(int from, int to, bool doFree, TViewList* viewList);
    void Clear(TViewList* viewList);
    // Moves nodes in and out without freeing them.
    void InsertNodes(int index, const TViewNodeData* const* nodes, int count);
    void TakeRange(int from, int count, std::vector<TViewNodeData*>& out);

    void DecCountOfInheritor(int index, int amount) { Get(index)->CountOfInheritor -= amount; }
    void IncCountOfInheritor(int index, int amount) { Get(index)->CountOfInheritor += amount; }
    TViewDataList* CreateBranch(int index);

    // Collapse and Expand of one node (-1: every node of the list), answering the number of
    // nodes moved out of or into this list.
    int Collapse(int index, bool recurse);
    int Expand(int index, bool recurse);
    // Binary search in tree order over node `index`'s shown descendants (-1: the whole list).
    // Answers found; `pos` is the row's index or its insertion index. Nil row: not found, -1.
    bool FindRow(int index, IBasicRow* row, int& pos) const;
    // Where a node for `row` belongs among node `index`'s descendants, -1 when already there.
    int IndexToInsert(int index, IBasicRow* row) const;
    IBasicRow* GetNextSiblingObj(int index) const;

    static void FreeNode(TViewNodeData* node, TViewList* viewList);

private:
    std::vector<TViewNodeData*> FNodes;
};

// Every row that has a view node, in tree order, for absolute-index lookups. Not capped: the
// binary search stays right at any size.
class TOrderObjList {
public:
    int Count() const { return int(FList.size()); }
    IBasicRow* Items(int index) const { return FList.at(size_t(index)); }
    void Clear();
    // Inserts at the batch's position (looked up at the first Add after ResetInserting).
    void Add(IBasicRow* obj);
    // Binary search in tree order; `index` gets the insertion index. A deleted row met on the
    // way ends the search unfound, `index` untouched.
    bool Find(IBasicRow* obj, int& index) const;
    void ResetInserting() { FInsertingIdx = -1; }
    void ResetDeleting()
    {
        FDelettingCount = 0;
        FDeleteFrom.Reset();
    }
    void IncDeleting() { ++FDelettingCount; }
    IBasicRow* DeleteFrom() const { return FDeleteFrom.Get(); }
    void SetDeleteFrom(IBasicRow* row) { FDeleteFrom = row; }
    // Removes the counted entries from DeleteFrom's position, then resets the deletion. When the
    // search cannot place DeleteFrom (a deleted row on the way) the entry is found by identity,
    // so no entry outlives its node.
    void Delete();

private:
    std::vector<IBasicRow*> FList; // the nodes hold the references
    int FInsertingIdx = -1;
    int FDelettingCount = 0;
    TIntf<IBasicRow> FDeleteFrom;
};

// The grid's selected rows, with the view indexes of the latest range selection.
class TSelectList : public TBucketBasicRowList {
public:
    explicit TSelectList(TSGrid* owner)
        : FOwner(owner)
    {
    }
    TSGrid* Owner() const { return FOwner; }
    std::vector<int> FLastStep;

    void AddItem(IBasicRow* obj);
    void RemoveItem(IBasicRow* obj);
    bool RemoveLast();
    // Empties the list and its steps and repaints the grid; an empty list is left alone.
    void Clear();
    bool GetSelected(IBasicRow* item) const { return Exist(item); }

private:
    void RepaintRow(IBasicRow* obj);
    TSGrid* FOwner;
};

// Display options of one dataset class: the picture or image index its rows show in the tree
// column. The tree-line option is kept and copied; drawing does not consult it.
enum TClassOption : unsigned { coDrawLinkLine = 1 };
using TClassOptions = unsigned;

class TViewOption {
public:
    // DefName of the dataset class the option is for.
    QString DefClassName;
    // A class of the program's own to look the option up by, none when unused.
    const std::type_info* ItemClass = nullptr;
    // The class BindItemClass found, none while unbound.
    TIntf<ISClass> ItemClassDef;
    TClassOptions Option = coDrawLinkLine;
    // Drawn for the class's rows when not null; else ImageIndex into the grid's images.
    QPixmap Image;
    int ImageIndex = -1;
    // Copies the class name and the options (not the picture or image index).
    void Assign(const TViewOption& source);
};

class TViewOptions {
public:
    explicit TViewOptions(TSGrid* owner)
        : FOwner(owner)
    {
    }
    TSGrid* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    TViewOption* ViewOption(int index) const { return FItems.at(size_t(index)).get(); }
    TViewOption* Add();
    void Delete(int index);
    void Clear() { FItems.clear(); }
    // Copies every option (see TViewOption::Assign).
    void Assign(const TViewOptions& source);
    // Binds each option to the dataset's class of its DefClassName; one not found keeps the
    // class it had.
    void BindItemClass(ISDataSet* dataSet);
    void UnBind();
    int IndexOfItemClass(ISClass* cls) const;
    int IndexOfItemClass(const std::type_info& itemClass) const;

private:
    TSGrid* FOwner;
    std::vector<std::unique_ptr<TViewOption>> FItems;
};

} // namespace grid
