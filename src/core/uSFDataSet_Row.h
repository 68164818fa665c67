// Rows of the file-backed database: a node of the row tree whose field values live in a
// record of its table's stream, read through the table's record cache and written only inside
// an edit of the database; lookup and calculated fields, row keys and lookup keys, calculation
// expressions over a row, and the insertion rules of new children.
#pragma once

#include "uSFDataSet_Table.h"

class TSFDataSet;
struct TNamedObjEntry;
class TRowRefRecord;
// Frees a reference record (made by TRowRefRecord::Make).
struct TRowRefRecordFree {
    void operator()(TRowRefRecord* record) const noexcept;
};

class TSFRowItem : public TSBaseRowItem {
public:
    // "Class:%s is NOT active!" for an inactive table. No id (-1), expanded and sorted.
    explicit TSFRowItem(TSFClass* classDef);
    ~TSFRowItem() override;

    TSFClass* SFClassDef() const { return static_cast<TSFClass*>(ClassDef()); }
    TSFDataSet* SFOwner() const;
    TSFRowItem* SFParent() const { return static_cast<TSFRowItem*>(ParentObj()); }
    // True once the row is deleted.
    bool Invalid() const { return RuntimeStates().Has(rrtDeleted); }
    TSFRowField* GetFieldByName(const QString& name) const;
    int OrgRecNo() const { return FOrgRecNo; }
    // Children and aggregated sub-rows still on file are loaded through the database.
    int LoadStubs(bool recurse) override;
    int LoadChildrenStubs(bool recurse) override;
    int LoadAggFieldsStubs(bool recurse) override;
    // Take the children, the aggregated sub-rows, or both, out of memory (with everything below
    // them); a later access loads them again from the database file, as they were. False, with
    // nothing dropped, for a row without database or one that is not stored (a copy, a utility
    // row), while the database has unsaved changes or unfinished work, while a cached copy still
    // leads to a row that would go, or for children among which is a utility row.
    bool UnloadStubs();
    bool UnloadChildrenStubs();
    bool UnloadAggFieldsStubs();

    // ---- creation and tree; null means nothing was done
    TSFRowItem* Add(TSFClass* cls, bool expanded = false) { return Insert(Count(), cls, expanded); }
    // Null while undo or redo replays; the row is no longer sorted afterwards.
    TSFRowItem* Insert(int index, TSFClass* cls, bool expanded = false);
    TSFRowItem* InsertAfter(TSFRowItem* sibling, TSFClass* cls, bool expanded = false);
    TSFRowItem* InsertBefore(TSFRowItem* sibling, TSFClass* cls, bool expanded = false);
    TSFRowItem* InsertBeforeLast(TSFClass* cls, bool expanded = false);
    // Inserts a child where its sort values belong and posts them ("Error SortFieldValue count!"
    // when their number differs from the table's sort fields); this row stays sorted. Null while
    // replaying, when read-only, or when this row is not sorted. With tryPost, a failed post
    // is answered by cancelling instead of raising.
    TSFRowItem* AddInSort(TSFClass* cls, const TVariantObject& sortValues, int& index, bool expanded = false,
        bool tryPost = false);
    // The same insert left in its edit, so that the caller writes more fields before one post
    // (or cancels).
    TSFRowItem* AddInSortEditing(TSFClass* cls, const TVariantObject& sortValues, int& index, bool expanded = false);
    TSFRowItem* GetChildren(int index) { return static_cast<TSFRowItem*>(GetChildrenObj(index)); }
    // The sub-row of an aggregation field; GetAggObj creates it unless read-only. "Field:%s not
    // exist in class: %s or NOT active." for a field of another table.
    TSFRowItem* GetAggObj(TSFRowField* field);
    TSFRowItem* QueryAggObj(TSFRowField* field);
    TSFRowItem* GetAggObjByName(const QString& name); // "Field not Found: %s"
    TSFRowItem* QueryAggObjByName(const QString& name);
    bool GetAggObjExist(TSFRowField* field) { return QueryAggObj(field) != nullptr; }
    TSFRowItem* GetAncestorOf(TSClass* cls, bool includeSelf) override;
    TSFRowItem* GetAncestorOfAny(const std::vector<TSFClass*>& classes, bool includeSelf);
    // The nearest ancestor of an independentor table, else the topmost row of the chain.
    TSFRowItem* Independentor();
    // This row, unless it is a cached copy: then the row it was copied from, found through the
    // pairing the database keeps for the copy's topmost cached ancestor; null for a copy row
    // without source (a row new in the copy, a new cached row, a copy dropped).
    TSFRowItem* GetOrigObj();

    // ---- values (see the base for the contract of each)
    TSVariant GetPropValue(TSRowField* field) override;
    bool GetPropAsBoolean(TSRowField* field) override;
    double GetPropAsFloat(TSRowField* field) override;
    int64_t GetPropAsInt64(TSRowField* field) override;
    int GetPropAsInteger(TSRowField* field) override;
    // A calculated field's failure becomes an error "<table> <field>".
    QString GetPropAsString(TSRowField* field) override;
    // Only active data fields other than aggregation and blob are written, and only into the
    // database's edit of this very row ("Row is not in Editing: %s" otherwise). Null stores the
    // field's NullValue.
    void SetPropValue(TSRowField* field, const TSVariant& value) override;
    void SetPropAsBoolean(TSRowField* field, bool value) override;
    void SetPropAsFloat(TSRowField* field, double value) override;
    void SetPropAsInt64(TSRowField* field, int64_t value) override;
    void SetPropAsInteger(TSRowField* field, int value) override;
    void SetPropAsString(TSRowField* field, const QString& value) override;
    // The field's value from before the current edit (its stored value when not edited).
    TSVariant GetOrigProp(TSFRowField* field);
    // Whether the current edit of this row changed the field.
    bool GetPropChanged(TSFRowField* field);
    // Copies the edit's changed flags (one byte per editable field) into `flags` when this row
    // is edited and `size` holds them all; answers the count copied, else 0.
    uint16_t GetFieldChangedRawData(uint8_t* flags, uint16_t size);
    // Sets every editable field to its NullValue in one edit; a blank row is left alone.
    void ClearValues();

    // ---- keys
    // The key fields' texts joined without separator, through the table's OnCanHaveKey and
    // OnBuildKey; empty without key fields.
    QString GetKey();
    // The lookup key of `field` (see the field's lookup roles).
    QString GetLookupKey(TSFRowField* field);

    // ---- calculation expressions
    // The items of `expr`, as the evaluator lists them ("name=position" entries, ",").
    static QString GetCalcExprItems(const QString& expr);
    // Evaluates `expr` with `getValue` answering items; false when invalid. The table's item
    // handler is restored after the call.
    bool CalcExpr(const QString& expr, double& result, const TSFGetExprItemValue& getValue, void* extData);
    // Checks `expr`, filling the used items and the display form; false when invalid. The table's
    // item handlers are restored after the call.
    bool VerifyExpr(const QString& expr, const TSFGetExprItemValue& getValue,
        const TSFGetExprItemRetExpr& getRetExpr, void* extData, QString* retExpr, QString* usedItems);

    // ---- cell formats of the row (empty name: the whole row)
    // Stores `format` when it changes anything; nothing on a copy or for a name that is no
    // field. A change goes to the database (DoRowFormatChanged).
    void SetFormat(const TCellFormat& format);
    bool GetFormat(const QString& fieldName, TCellFormat& format);
    void DeleteFormat(const QString& fieldName);
    void DeleteAllFormat();

    // ---- storage
    // The field's bytes of the stored record (the node is loaded when absent).
    const uint8_t* StoredFieldData(TSFRowField* field);
    // The row record (built-in area, then data area), loaded when absent.
    uint8_t* RecordData();
    bool HoldsRecord() const { return FData != nullptr; }

    // ---- base hooks
    bool GetInvalid() const override { return Invalid(); }
    TSBaseRowItem* NewItem(int index, TSClass* cls, TRowStates rowStates) override;
    TSBaseRowItem* NewAggObj(int aggIndex) override;
    TRowFormat* GetRowFormat(bool createIfNoExist) override;
    int GetId() const override { return FOrgRecNo; }
    int64_t GetId64() const override;
    // Keeps the sub-row, utility, cached and fetched bits; nothing while closing or unloading.
    void SetRowState(TRowStates value) override;
    bool GetDeleted() const override { return RuntimeStates().Has(rrtDeleted); }
    // Moves and re-sorts of the children are logged for undo by the database.
    void DoBeforeItemMove(int fromIndex, int toIndex) override;
    void DoBeforeResort() override;

private:
    friend class TRowDataMemorier;
    friend class TSFClass;
    friend class TSFDataSet;
    friend class TNamedObjDict;
    // The field's bytes to read: the edit buffer while this row is edited, else the record.
    const uint8_t* ReadFieldData(TSFRowField* field);
    // Checks a field read (null, foreign or inactive field raise); false: answer NullValue.
    bool CheckReadField(TSRowField* field) const;
    // The edit buffer bytes of a writable field, or null when the write is to be ignored.
    uint8_t* WriteFieldData(TSRowField* field);
    void FieldWritten(TSFRowField* field);
    // Converts `value` into the edit with the field's setter `conv` and records the change.
    template <class V, class Conv> void WriteValue(TSRowField* field, V value, Conv conv);
    TSVariant CalcFieldValue(TSFRowField* field);
    // The row a lookup field points at with the result field to read there; none when absent.
    TSFRowItem* LookupTarget(TSFRowField* field, TSFRowField*& resultField);
    // Reads a field in one form: stored bytes by `conv`, lookups through the found row by
    // `rowGet`, calculated values and NullValue by `fromVariant`.
    template <class T, class Conv, class VarConv, class RowGet>
    T ReadValue(TSRowField* field, Conv conv, VarConv fromVariant, RowGet rowGet);
    // The evaluator's callback for one expression item, answered by the table's handlers.
    double ExprItemValue(struct TGetValueParam& param);
    TSFRowItem* CheckedAggField(TSFRowField* field, bool create);
    void CheckCanInsert(TSClass* cls) const;

    int FOrgRecNo = -1;
    uint8_t* FData = nullptr; // the record node, null while not held
    std::unique_ptr<uint8_t[]> FPrivateData; // the node of a cached or fetched copy
    TNamedObjEntry* FKeyEntry = nullptr; // the key the row bears in its database's dictionary
    std::unique_ptr<TRowRefRecord, TRowRefRecordFree> FRefRecord; // the keys the row refers to, as entered
};

// A row that is never stored: the anchor under which the database keeps fetched and cached
// row copies.
class TUtilityNode final : public TSFRowItem {
public:
    using TSFRowItem::TSFRowItem;
    TSPersistent* ExtObj = nullptr;
};

// Visits `root` and every loaded row below it for which `skip` is false (a skipped row's rows
// are not visited either), depth first: a row, then its children in order, then its aggregated
// sub-rows. Iterative, so a deep tree cannot exhaust the stack.
template <class S, class F> void WalkLoadedRows(TSFRowItem* root, const S& skip, const F& fn)
{
    std::vector<TSFRowItem*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        if (skip(row))
            continue;
        fn(row);
        for (int i = row->ClassDef()->AggFieldCount() - 1; i >= 0; --i)
            if (TSBaseRowItem* sub = row->GetExtChildren(i))
                stack.push_back(static_cast<TSFRowItem*>(sub));
        for (int i = row->CountLoaded() - 1; i >= 0; --i)
            if (TSFRowItem* child = row->GetChildren(i))
                stack.push_back(child);
    }
}

// Every loaded row below and including `root`.
template <class F> void ForEachLoadedRow(TSFRowItem* root, const F& fn)
{
    WalkLoadedRows(root, [](const TSFRowItem*) { return false; }, fn);
}

// Every loaded row below and including `root` that is not a cached or fetched copy.
template <class F> void ForEachStoredRow(TSFRowItem* root, const F& fn)
{
    WalkLoadedRows(
        root, [](const TSFRowItem* row) { return row->IsCopyObj(); }, fn);
}
