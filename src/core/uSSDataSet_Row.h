// The row tree: the base row with its class, parent, ordered children and aggregated
// sub-rows, how rows are inserted, moved, deleted, numbered, sorted, searched, read and
// cloned, with the notifications the dataset, the undo log and the grids depend on.
// Values and storage belong to derived rows, which implement the abstract operations.
#pragma once

#include "SSDatasIntf_TLB.h"
#include "uSSDataSet_Types.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class TDualInterfaceList;
class TSRowField;

// A children order by row ids (the order the undo log stores).
using TId64Array = std::vector<int64_t>;
// Called with the row a search found; may set needBreak.
using TRowItemHandleFunc = std::function<void(TSBaseRowItem* row, bool& needBreak)>;
// Compare(key, item): negative when item sorts before key, 0 when equal, positive after.
using TCompareItemFunc = std::function<int(const TSortKey& key, TSBaseRowItem* item)>;

// The base row. Rows count their own references: the parent's children list (or aggregate
// slot) holds one, every linked child holds one on its parent, and interface references
// held by grids and undo commands count too. A row is freed when its count returns to 0.
// A plain pointer to a row stays valid while the row is in the tree of an open dataset or
// a counted reference to it is held.
//
// Derived rows must implement the typed value access, NewItem and NewAggObj; they may
// override the hooks marked "hook" (the file-backed row loads stubs, stores row states and
// formats, and records moves and re-sorts for undo there).
class TSBaseRowItem : public TSPersistent, public IBasicRow {
public:
    // "Class:%s is NOT active!" for an inactive class.
    explicit TSBaseRowItem(TSClass* classDef);
    ~TSBaseRowItem() override;
    TSBaseRowItem(const TSBaseRowItem&) = delete;
    TSBaseRowItem& operator=(const TSBaseRowItem&) = delete;

    // Rows come by the hundred thousand: they live in the slots of their size (see uLargeBlock.h),
    // except under the address sanitizer, which watches each allocation of its own.
    static void* operator new(size_t bytes);
    static void operator delete(void* row, size_t bytes) noexcept;

    int _AddRef() override { return ++FRefCount; }
    int _Release() override;
    int RefCount() const { return FRefCount; }

    // ---- properties
    TSClass* ClassDef() const { return FClassDef; }
    TCustomSDataSet* Owner() const { return FOwner; }
    bool IsRoot() const { return !FParent && FOwner; }
    TSBaseRowItem* ParentObj() const { return FParent; }
    // For an aggregated sub-row its parent; otherwise the parent's TrunkParentObj; none at the root.
    TSBaseRowItem* TrunkParentObj() const;
    int Id() const { return GetId(); }
    int64_t Id64() const { return GetId64(); }
    // Id in upper-case hexadecimal; a negative Id as the eight digits of its 32-bit form.
    QString HexId() const;
    bool Deleted() const { return GetDeleted(); }
    TRowStates RowState() const { return GetRowState(); }
    TRowRuntimeStates RuntimeStates() const { return FRuntimeStates; }
    TRowRuntimeStates& RuntimeStatesRef() { return FRuntimeStates; }
    int Count(); // completes the children list first (unless detached or serializing)
    int CountLoaded() const { return FCount; } // as it is now
    int Room() const { return FCapacity; }
    // Makes room for `count` children at least, so that adding that many grows the list no more.
    void ReserveChildren(int count);
    int AggFieldsCount(); // completes the aggregate slots first
    int Level() const { return FLevel; }
    bool IsSorted() const { return GetIsSorted(); }
    bool IsCachedObj() const { return RowState().Has(rsCachedObj); }
    bool IsGettedObj() const { return RowState().Has(rsGettedObj); }
    // A copy made by the cache or a get: its row states read once.
    bool IsCopyObj() const
    {
        const TRowStates s = RowState();
        return s.Has(rsCachedObj) || s.Has(rsGettedObj);
    }
    // Inline: loads and saves ask it of every row.
    bool IsNormalObj() const
    {
        const TRowStates s = RowState();
        return !s.Has(rsUtilityRow) && !s.Has(rsCachedObj) && !s.Has(rsGettedObj);
    }
    bool Expanded() const { return RowState().Has(rsExpanded); }
    void SetExpanded(bool value);
    bool IsExtChild() const { return RowState().Has(rsIsExtChild); }
    int Index() const { return FIndex; }
    int OrderNo() const { return FIndex + 1; }
    int GlobalIndex() const { return FGlobalIndex; }
    void SetGlobalIndex(int value) { FGlobalIndex = value; }
    int GlobalOrderNo() const { return FGlobalIndex + 1; }
    int ViewCount() const { return FViewCount; }
    void IncViewCount() { ++FViewCount; } // by the grids
    void DecViewCount() { FViewCount = FViewCount > 0 ? FViewCount - 1 : 0; }

    // ---- tree operations (each asks the dataset first)
    // Nothing without an owner, when read-only in the normal state, or while undoing.
    void ClearItems();
    void DeleteItem(int index);
    int RemoveItem(TSBaseRowItem* item); // the former index, -1 for no direct child
    void ClearAggObj(TSBaseRowItem* aggObj); // none: every sub-row
    void ItemMoveTo(int fromIndex, int toIndex);
    int IndexOfItem(const TSBaseRowItem* item) const;
    TSBaseRowItem* GetChildrenObj(int index); // "List index out of bounds (%d)"
    TSBaseRowItem* GetExtChildren(int index) const; // none for an empty slot or a bad index
    TSBaseRowItem* GetAncestorOfLevel(int level); // itself when equal, none when deeper

    // ---- internal tree operations for derived rows and the dataset
    // Inserts `item` (index -1 or beyond the end appends); answers the index used. While
    // serializing, appended rows keep `globalIndex` and nothing is renumbered. A row that is
    // already linked somewhere raises "Row object is already in a tree!".
    int InsertItem(
        int index, TSBaseRowItem* item, int globalIndex = -1, std::optional<TRowStates> rowState = {});
    // The single path by which a child leaves its parent.
    void DoDeleteItem(int index);
    void DoClearItems();
    void DoClearAggObj(TSBaseRowItem* aggObj);
    void DoClearAll(); // children, then all aggregated sub-rows
    void DoItemMoveTo(int fromIndex, int toIndex);
    // Puts `obj` into an empty slot and answers the row now in the slot; when the slot was
    // filled, `obj` is not used (a row with no references is freed here).
    TSBaseRowItem* SetAggObj(int aggIndex, TSBaseRowItem* obj, std::optional<TRowStates> rowState = {});
    void RemoveAggObj(int aggIndex);
    TSBaseRowItem* AggObjOfField(TSRowField* field, bool create);
    // "FieldAggClass not Assigned:<name>!" without a class and no dataset default.
    TSClass* GetAggClass(TSRowField* field) const;
    void RenumberItems(int fromIndex, bool forceGlobal);
    void RenumberGlobal(int fromIndex, bool skipBlank);
    bool IsDescendantOf(const TSBaseRowItem* ancestor, bool throughSubRows,
        const TSBaseRowItem** childOfAncestor = nullptr) const;
    TSRowField* FieldByName(const QString& name) const; // "Field not Found: %s"

    // ---- sorting and search
    void ReSort(); // nothing while undoing
    // Re-sorts by comparison (no order), or puts the children into `order` (ids).
    void DoResort(const TId64Array* order, bool sorted);
    // Binary search among the sorted children: the first child not sorting before the key.
    // "Can not call FindItem function on a UnSorted List!" when not sorted or without dataset.
    bool FindItem(TSBaseRowItem* item, int& index);
    bool FindItem(const TVariantObject& key, int& index);
    bool FindItem(const TSVariant& sortKeyValue, int& index);
    bool FindItem(const QList<TSVariant>& sortKeyValues, int& index);
    // The first child from `fromIndex` whose fields (names split at ';' or spaces) equal the
    // values (one value, or one per name); none when no child matches. Hook.
    virtual TSBaseRowItem* LocateItem(const QString& locateFields, const TVariantObject& locateValues,
        const TRowItemHandleFunc& handler = {}, int fromIndex = 0);
    // The default comparison by the sort fields of `item`'s class.
    static int CompareRowItems(const TSortKey& key, TSBaseRowItem* item);
    void SortChildren(const TCompareItemFunc& compare);

    // ---- values
    // Typed value access; implemented by derived rows.
    virtual TSVariant GetPropValue(TSRowField* field) = 0;
    virtual bool GetPropAsBoolean(TSRowField* field) = 0;
    virtual double GetPropAsFloat(TSRowField* field) = 0;
    virtual int64_t GetPropAsInt64(TSRowField* field) = 0;
    virtual int GetPropAsInteger(TSRowField* field) = 0;
    virtual QString GetPropAsString(TSRowField* field) = 0;
    virtual void SetPropValue(TSRowField* field, const TSVariant& value) = 0;
    virtual void SetPropAsBoolean(TSRowField* field, bool value) = 0;
    virtual void SetPropAsFloat(TSRowField* field, double value) = 0;
    virtual void SetPropAsInt64(TSRowField* field, int64_t value) = 0;
    virtual void SetPropAsInteger(TSRowField* field, int value) = 0;
    virtual void SetPropAsString(TSRowField* field, const QString& value) = 0;
    // By name, exact letter case; "Field not Found: %s" before anything changes.
    TSVariant GetPropValueByName(const QString& name);
    int GetPropAsIntegerByName(const QString& name);
    double GetPropAsFloatByName(const QString& name);
    bool GetPropAsBooleanByName(const QString& name);
    QString GetPropAsStringByName(const QString& name);
    int64_t GetPropAsInt64ByName(const QString& name);
    void SetPropValueByName(const QString& name, const TSVariant& value);
    void SetPropAsIntegerByName(const QString& name, int value);
    void SetPropAsFloatByName(const QString& name, double value);
    void SetPropAsBooleanByName(const QString& name, bool value);
    void SetPropAsStringByName(const QString& name, const QString& value);
    void SetPropAsInt64ByName(const QString& name, int64_t value);

    // ---- texts and drawing for grids
    QString GetPropDrawText(TSRowField* field);
    QString GetPropDrawTextByName(const QString& name);
    QString GetPropEditText(TSRowField* field);
    QString GetPropEditTextByName(const QString& name);
    TSSEditStyle GetEditStyle(TSRowField* field) const;
    TSSEditStyle GetEditStyleByName(const QString& name) const;
    int GetEditLimit(TSRowField* field);
    bool CanEdit(ISGrid* grid, TSRowField* field) const;
    // Edit without logging, set as string, post (undo restoring a typed value).
    void PostAField_NoLogging(TSRowField* field, const QString& text);
    bool LoadFromStream(QIODevice& stream) { return StreamRow(stream, true); }
    bool SaveToStream(QIODevice& stream) { return StreamRow(stream, false); }
    TColor GetCellColor(TSRowField* field) const;
    const TSFont& GetCellFont(TSRowField* field) const;
    void GetDrawParam(TSRowField* field, TxFontRec& font, TxDrawBackParam& back) const;
    // Applies class, field, row-wide and cell formats over what the grid filled in.
    void GetObjDrawParam(TSRowField* field, TxFontRec& font, TxDrawBackParam& back, bool& handled);

    // ---- copying and cloning
    // Copies the fields named in comma-separated `fieldNames` (all editable fields when empty);
    // with `includeBlob` also blob fields. Nothing for a blank source or while undoing.
    void Assign(TSBaseRowItem* source, const QString& fieldNames = {}, bool includeBlob = false);
    void AssignExcept(TSBaseRowItem* source, const QString& exceptFieldNames, bool includeBlob = false);
    // Clones `source` as a new child at `insertPos`; answers the rows created.
    int CloneItemFrom(int insertPos, TSBaseRowItem* source, bool includeBlob,
        TChildrenKindSet recurseOf = {ckChildren, ckAggFields}, bool skipNoLog = false,
        TDualInterfaceList* mappingList = nullptr);
    int CloneAllChildrenFrom(TSBaseRowItem* sourceParent, bool includeBlob,
        TChildrenKindSet recurseOf = {ckChildren, ckAggFields}, bool skipNoLog = false,
        TDualInterfaceList* mappingList = nullptr);
    // The full form; cached updates clone with asCached.
    int CloneItem(int insertPos, TSBaseRowItem* source, bool includeBlob, bool skipNoLog, bool asCached,
        TDualInterfaceList* mappingList, TChildrenKindSet recurseOf);

    // ---- hooks
    virtual bool GetInvalid() const { return false; }
    // Nearest ancestor of a class (the row itself first with includeSelf); none here.
    virtual TSBaseRowItem* GetAncestorOf(TSClass* cls, bool includeSelf);
    virtual void RowHook() { }
    virtual bool GetIsSorted() const { return RowState().Has(rsIsSorted); }
    // The row's own cell formats; none here (the file-backed row keeps one).
    virtual TRowFormat* GetRowFormat(bool createIfNoExist);
    virtual int GetId() const { return 0; }
    virtual void SetId(int) { }
    virtual int64_t GetId64() const { return 0; }
    virtual void SetId64(int64_t) { }
    // Creates a child of `cls` at `index` with initial row states; answers it.
    virtual TSBaseRowItem* NewItem(int index, TSClass* cls, TRowStates rowStates) = 0;
    // Creates the aggregated sub-row of an aggregate field; answers it.
    virtual TSBaseRowItem* NewAggObj(int aggIndex) = 0;
    virtual void UpdateRowHeight();
    // Row states are kept here; the file-backed row also stores them.
    virtual TRowStates GetRowState() const { return FRowState; }
    virtual void SetRowState(TRowStates value) { FRowState = value; }
    virtual bool GetDeleted() const { return false; }
    virtual TCustomSDataSet* GetOwnerObj() const { return FOwner; }
    virtual bool StreamRow(QIODevice& stream, bool isLoad);
    // Complete the children list and aggregate slots from storage. Rows here are always
    // complete (created with rrtChildrenLoaded and rrtAggFieldsLoaded): nothing, 0.
    virtual int LoadStubs(bool recurse);
    virtual int LoadChildrenStubs(bool recurse);
    virtual int LoadAggFieldsStubs(bool recurse);
    virtual void DoAfterItemMove(int fromIndex, int toIndex); // renumbers from the lower index
    virtual void DoBeforeItemMove(int fromIndex, int toIndex);
    virtual void DoBeforeResort();
    virtual void DoAfterResort(); // renumbers all children
    virtual bool IsNullRow() const { return false; }

protected:
    TIntf<ISClass> intfGetSClass() override;
    TIntf<IBasicRow> intfGetParent() override { return FParent; }
    TIntf<IBasicRow> intfGetItems(int index) override { return GetChildrenObj(index); }
    TIntf<ISDataSet> intfGetDataSet() override;
    int intfGetCount() override { return Count(); }
    int intfGetLevel() override { return FLevel; }
    bool intfGetAlwaysTrue() override { return true; }
    bool intfParentFrom(IBasicRow* row) override;
    TIntf<IBasicRow> intfGetAncestorOfLevel(int level) override { return GetAncestorOfLevel(level); }
    void intfGetDrawParam(ISRowField* field, TxFontRec& font, TxDrawBackParam& back) override;
    QString intfGetDrawText(ISRowField* field) override;
    bool intfCanEdit(ISGrid* grid, ISRowField* field) override;
    QString intfGetEditText(ISRowField* field) override;
    void intfGetCellInfo(ISRowField* field, TxFontRec& font, TxDrawBackParam& back, int& editStyle) override;
    int intfIndexOf(IBasicRow* child) override;
    int intfGetId() override { return GetId(); }
    bool intfGetIsRoot() override { return IsRoot(); }
    int intfGetEditLimit(ISRowField* field) override;
    TSVariant intfGetValue(ISRowField* field) override;
    void intfSetValue(ISRowField* field, const TSVariant& value) override;
    int intfGetRefCount() override { return FRefCount; }
    TSPersistent* intfGetObject() override { return this; }
    void intfSetEditText(ISRowField* field, const QString& text) override;
    bool intfGetExpanded() override { return Expanded(); }
    void intfSetExpanded(bool value) override { SetExpanded(value); }
    bool intfDParentFrom(IBasicRow* row) override;
    int intfGetEditStyle(ISRowField* field) override;
    bool intfGetDeleted() override { return GetDeleted(); }
    bool intfGetInvalid() override { return GetInvalid(); }
    void intfGetObjDrawParam(
        ISRowField* field, TxFontRec& font, TxDrawBackParam& back, bool& handled) override;
    bool intfDParentFrom2(IBasicRow* row) override;
    int intfGetIndex() override { return FIndex; }
    TIntf<IBasicRow> intfGetAncestorOf(ISClass* cls, bool includeSelf) override;

private:
    friend class TCustomSDataSet;
    void SetParentObj(TSBaseRowItem* parent);
    void CheckUnlinked(TSBaseRowItem* item) const;
    void DetachItem(TSBaseRowItem* item, int index, bool isAgg);
    void DeleteAggSlot(int slot);
    void GrowChildren(int atLeast = 0);
    void CheckChildIndex(int index) const;
    void CompleteChildren();
    void CompleteAggSlots();
    void DoAssign(TSBaseRowItem* source, const QString& names, bool includeMode, bool includeBlob);
    void CopyBlob(TSBaseRowItem* source, TSRowField* sourceField, TSRowField* targetField);
    int DoCloneItem(int pos, TSBaseRowItem* src, TChildrenKindSet kinds, bool asSubRow,
        const struct TCloneOptions& options);
    void QuickSort(int l, int r, const TCompareItemFunc& compare);
    bool FindByKey(const TSortKey& key, int& index);

    int FRefCount = 0;
    TRowRuntimeStates FRuntimeStates;
    TRowStates FRowState;
    uint8_t FViewCount = 0;
    uint16_t FLevel = 0;
    uint16_t FExtCount = 0; // aggregate slots allocated
    TSClass* FClassDef;
    TSBaseRowItem* FParent = nullptr;
    TCustomSDataSet* FOwner = nullptr;
    TSBaseRowItem** FChildren = nullptr; // FCount used of FCapacity; each holds a reference
    TSBaseRowItem** FExtChildren = nullptr; // one slot per aggregate field; each holds a reference
    int FCount = 0;
    int FCapacity = 0;
    int FIndex = 0;
    int FGlobalIndex = -1;
};

// A float in a display pattern of up to three sections (positive;negative;zero) made of the
// placeholders 0 and #, one ".", "," for thousands grouping and literal text; "." is the
// decimal point whatever the locale.
QString FormatFloat(const QString& pattern, double value);

// Frees a row that was created but never linked into a tree (its count is still 0).
inline void FreeUnlinkedRow(TSBaseRowItem* row)
{
    if (row && row->RefCount() == 0) {
        row->_AddRef();
        row->_Release();
    }
}

// The row object behind an interface reference; null for none or a foreign object.
TSBaseRowItem* RowOfIntf(IBasicRow* row);
