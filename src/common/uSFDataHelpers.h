// Helpers over the row tree that the document model, the panes and the pricing layer call:
// navigation and child search, row lists and comparers, set-if-changed setters, copying
// between rows and databases, collection, best match and sums. They hold no state.
#pragma once

#include "uSSDataSet.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TSFRowItems;

// ---- callback types

// Accepts (true) or rejects a row. An empty function accepts every row where a filter may be absent.
using TRowMatchEvent = std::function<bool(TSBaseRowItem* row)>;
// A number read from a row.
using TRowValueFinder = std::function<double(TSBaseRowItem* row)>;
// May change the text a comparer uses for a row and a field.
using TGetAggFieldStrFunc = std::function<void(TSBaseRowItem* row, TSRowField* field, QString& text)>;
// Answers whether to take a row; may set `descend` (false on entry) to walk into its children.
using TRowDescendEvent = std::function<bool(TSBaseRowItem* row, bool& descend)>;
// Accepts or rejects a position of a list.
using TRowIndexMatchEvent = std::function<bool(int index)>;
// Called for each row of a list; the answers that are true are counted.
using TRowHandleEvent = std::function<bool(TSBaseRowItem* row)>;
// True when `later` repeats `earlier`.
using TRowSameEvent = std::function<bool(TSBaseRowItem* later, TSBaseRowItem* earlier)>;
// A text made from a row.
using TRowTextEvent = std::function<QString(TSBaseRowItem* row)>;
// Answers whether to take `row`; may put rows into `further`, whose children are collected next.
using TCollectRowsEvent = std::function<bool(TSBaseRowItem* row, TSFRowItems& further)>;
// Sees a referring row and its value; may change the value and set `descend` (false on entry)
// to add the sums of the rows that refer to the referrer.
using TReferValueEvent = std::function<void(TSBaseRowItem* referrer, bool& descend, double& value)>;

using TSFRowItemArray = std::vector<TSBaseRowItem*>;
using TBasicRowArray = std::vector<TIntf<IBasicRow>>;
using TSFRowFieldArray = std::vector<TSRowField*>;
using TSClassArray = std::vector<TSClass*>;
using TVariantArray = std::vector<TSVariant>;

// ---- what the helpers need of a database beyond the dataset base

// The file-backed database implements this with its Edit, Post, CancelEdit, EditingObj and
// key references. A dataset that does not implement it is driven through the base's DoEdit,
// DoPost and DoCancel hooks, is taken to have no edit open by anyone else, and has no
// referring rows.
class ISRowHelperHost {
public:
    // The row being edited or posted, or null.
    virtual TSBaseRowItem* HostEditingObj() const = 0;
    // Begins editing `row`; false when the database refuses (nothing may be written then).
    virtual bool HostEdit(TSBaseRowItem* row) = 0;
    // Posts the pending edit; raises the database's error when the post fails.
    virtual void HostPost() = 0;
    // Drops the pending edit.
    virtual void HostCancelEdit() = 0;
    // The rows whose key references point at `row`, in the database's order.
    virtual TSFRowItemArray HostGetReferList(TSBaseRowItem* row) = 0;

protected:
    ~ISRowHelperHost() = default;
};

// ---- comparers

// Orders two rows: negative puts `a` first, positive `b`, 0 keeps them as they are. Shared by
// its users (a sort, a search, the caller); every sort of these helpers is stable.
class IRowComparer {
public:
    virtual ~IRowComparer() = default;
    virtual int Compare(TSBaseRowItem* a, TSBaseRowItem* b) = 0;
};
using TRowComparer = std::shared_ptr<IRowComparer>;

// Tree position used as the last rule of the field comparers: siblings by their position, other
// rows by the positions of their ancestors at the same depth; rows without a parent by level.
// A row and its own descendant compare equal.
int CompareTreePosition(TSBaseRowItem* a, TSBaseRowItem* b);

// Orders rows by fields, in priority order, optionally towards target values (the row nearest
// to the targets first), then by tree position. Integer-typed fields (integer, DWORD, byte,
// char, Boolean, 64-bit) compare by their 64-bit readings, float fields by float readings,
// other fields by text (ordinal code units). A numeric target puts the nearer value first; an
// ordinal target of a byte-typed field puts the equal Boolean first; a text target puts the
// text most like it first (CompareBySimilarity). A Null or Empty target leaves its field to
// the plain order.
//
// A row is read for a field through its own class when that is the field's class, through the
// same-named field when the classes share a name, or through its parent when the parent is of
// the field's class. Any other row raises SSException "Can not compare a row of class %1 by
// field %2.%3!"; the sort or search that uses the comparer ends with that error.
class TSFRowItemComparer final : public IRowComparer {
public:
    static TRowComparer Create(const TSFRowFieldArray& fields, TGetAggFieldStrFunc adjuster = {});
    static TRowComparer Create(
        const TSFRowFieldArray& fields, const TVariantArray& values, TGetAggFieldStrFunc adjuster = {});
    TSFRowItemComparer(TSFRowFieldArray fields, TVariantArray values, TGetAggFieldStrFunc adjuster);
    int Compare(TSBaseRowItem* a, TSBaseRowItem* b) override;

private:
    int PlainOrder(TSRowField* field, TSBaseRowItem* a, TSBaseRowItem* b);
    int TargetOrder(TSRowField* field, const TSVariant& target, TSBaseRowItem* a, TSBaseRowItem* b);
    QString TextOf(TSBaseRowItem* row, TSRowField* field);

    TSFRowFieldArray FCompareFields;
    TVariantArray FDestValues;
    TGetAggFieldStrFunc FGetAggFieldStrFunc;
};

// The same order by field names, looked up on each row ("Field not Found: %s" when a row lacks
// one). A name holding ";" is a group of fields: their texts joined compare against a target
// with the prefix rule (a text starting with the target first, the shorter of two such first;
// then the higher normalised and raw TextSimilarity, then the greater text), and field by field
// in the plain order.
class TSFRowItemComparer2 final : public IRowComparer {
public:
    static TRowComparer Create(const QStringList& fieldNames, const TVariantArray& values = {});
    TSFRowItemComparer2(const QStringList& fieldNames, TVariantArray values);
    int Compare(TSBaseRowItem* a, TSBaseRowItem* b) override;

private:
    int PlainOrder(int position, TSBaseRowItem* a, TSBaseRowItem* b);
    int TargetOrder(int position, const TSVariant& target, TSBaseRowItem* a, TSBaseRowItem* b);

    QStringList FCompareFields;
    std::vector<QStringList> FCompareExtFields; // the group's names; empty for a single field
    TVariantArray FDestValues;
};

// Orders rows as they stand in the tree, each row before its descendants; rows of unrelated
// trees compare equal.
class TSFRowItemIndexComparer final : public IRowComparer {
public:
    static TRowComparer Create();
    int Compare(TSBaseRowItem* a, TSBaseRowItem* b) override;
};

// ---- row lists

// A list of rows. It holds a counted reference to each row, so a row deleted from its tree
// while listed stays readable until the list lets it go. Sorting is stable; a comparer that
// raises leaves the list in its former order.
class TSFRowItems {
public:
    TSFRowItems() = default;
    explicit TSFRowItems(const TSFRowItemArray& rows);

    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TSBaseRowItem* Items(int index) const { return FItems.at(size_t(index)).Get(); }
    TSBaseRowItem* operator[](int index) const { return Items(index); }
    TSBaseRowItem* First() const { return FItems.empty() ? nullptr : FItems.front().Get(); }
    void Add(TSBaseRowItem* row) { FItems.emplace_back(row); }
    void Delete(int index);
    void Clear() { FItems.clear(); }
    int IndexOf(const TSBaseRowItem* row) const;
    bool Contains(const TSBaseRowItem* row) const { return IndexOf(row) >= 0; }
    TSFRowItemArray ToArray() const;
    // Stable sort by the comparer (none: nothing happens).
    void Sort(const TRowComparer& comparer);

    // Appends the row behind each interface; with `parentRequired` rows without a parent are
    // passed over.
    void AddRange(const TBasicRowArray& rows, bool parentRequired);
    static TSFRowItemArray RevertRows(const TBasicRowArray& rows, bool parentRequired);
    static TBasicRowArray RevertRows(const TSFRowItemArray& rows);
    TBasicRowArray ToBasicRows() const;

    void SortBy(const TSFRowFieldArray& fields, const TVariantArray& values);
    void SortBy(const QStringList& fieldNames, const TVariantArray& values);
    void SortByIndex();
    // Null for an empty list; otherwise sorts the list (more than one row) and answers the first.
    TSBaseRowItem* FindMatchestRow(const TSFRowFieldArray& fields, const TVariantArray& values);
    // The best row for a text target when its normalised TextSimilarity reaches
    // `AMinSimilarity`; with exactly 100, a row whose text differs from the target only by
    // trailing CR/LF is accepted too. Null otherwise.
    TSBaseRowItem* FindMatchestRow(
        TSRowField* ACompareField, const QString& ADestFieldValue, double AMinSimilarity);
    static TSBaseRowItem* FindMatchestRow(
        const TSFRowItemArray& rows, const TSFRowFieldArray& fields, const TVariantArray& values);
    static TSBaseRowItem* FindMatchestRow(
        const TSFRowItemArray& rows, const QStringList& fieldNames, const TVariantArray& values);

    int Find(const TRowMatchEvent& AMatchEvent) const; // -1 when none
    int IndexOfRow(const TRowMatchEvent& AMatchEvent) const { return Find(AMatchEvent); }
    TSBaseRowItem* FindRow(const TRowMatchEvent& AMatchEvent) const;
    TSBaseRowItem* FindRow(const TRowIndexMatchEvent& AMatchEvent) const;
    int ForEach(const TRowHandleEvent& AHandleEvent) const;
    // Appends each row's string reading of the field.
    void GetFieldValues(TSRowField* AField, QStringList& AValues) const;
    double CalcTotal(TSRowField* AField) const;
    // Each term rounded to `AFractionDigits` decimals before it is added.
    double CalcTotal(const TRowValueFinder& ARowValueFinder, uint16_t AFractionDigits) const;
    bool ContainsAll(const TSFRowItemArray& rows) const;
    bool ContainsAncestor(TSBaseRowItem* AItem) const; // the row itself or an ancestor is listed

    // The removals walk from the end and answer how many rows were deleted.
    int RemoveBlanked();
    int RemoveMatched(const TRowMatchEvent& AMatcher, int AToIndex);
    int RemoveNotMatched(const TRowMatchEvent& AMatcher, int AToIndex);
    int RemoveNotSameLevelRows(); // keeps the rows on the first row's level
    int RemoveRepeated(const TRowSameEvent& ASameEvent); // keeps the first of repeated rows

private:
    int RemoveWhere(const TRowMatchEvent& AMatcher, int AToIndex, bool removeAccepted);
    std::vector<TIntf<TSBaseRowItem>> FItems;
};

// A list of row interfaces that answers only the rows still in a dataset.
class TBasicRows {
public:
    void Add(const TIntf<IBasicRow>& row) { FItems.push_back(row); }
    int Count() const { return int(FItems.size()); }
    const TIntf<IBasicRow>& Items(int index) const { return FItems.at(size_t(index)); }
    int IndexOf(IBasicRow* row) const;
    bool Remove(IBasicRow* row);
    // The first row still in a dataset that the event accepts (all when absent); null when none.
    TSBaseRowItem* FindFirstValidRow(const TRowMatchEvent& AMatchEvent = {}) const;
    TSFRowItemArray GetValidRows(const TRowMatchEvent& AMatchEvent = {}) const;

private:
    std::vector<TIntf<IBasicRow>> FItems;
};

// Row lists by a case-sensitive key. The dictionary owns its lists.
class TBasicRowsDict {
public:
    // False when the key's list already holds the row; otherwise appends it.
    bool AddRow(const QString& AKey, const TIntf<IBasicRow>& ARow);
    // True when the key exists and the row left its list (an emptied list stays).
    bool RemoveRow(const QString& AKey, IBasicRow* ARow);
    TSBaseRowItem* FindFirstValidRow(const QString& AKey, const TRowMatchEvent& AMatchEvent = {}) const;
    TSFRowItemArray GetValidRows(const QString& AKey, const TRowMatchEvent& AMatchEvent = {}) const;
    bool ContainsKey(const QString& AKey) const { return FLists.contains(AKey); }
    int Count() const { return int(FLists.size()); }
    void Clear() { FLists.clear(); }

private:
    QHash<QString, std::shared_ptr<TBasicRows>> FLists;
};

// ---- free functions

// The interfaces of the rows; an absent row gives an absent interface.
TBasicRowArray ToBasicRowArray(const TSFRowItemArray& rows);
bool IsFieldInArray(const TSRowField* field, const TSFRowFieldArray& fields);
bool IsClassInArray(const TSClass* cls, const TSClassArray& classes);

// ---- helper functions over one row

// Every function takes the row it works on first. Reading fields raises the row's field errors
// for a field its class lacks. Walks over children re-read the children as they go: a child
// that a callback removes from the tree is not entered, and the walk goes on with its next
// sibling.
class TSFRowItemHelper {
public:
    TSFRowItemHelper() = delete;

    // An enumerator over a row's children: MoveNext, then Current.
    class TEnumerator {
    public:
        explicit TEnumerator(TSBaseRowItem* row)
            : FRow(row)
        {
        }
        bool MoveNext();
        TSBaseRowItem* Current() const { return FRow->GetChildrenObj(FIndex); }

    private:
        TIntf<TSBaseRowItem> FRow;
        int FIndex = -1;
    };

    // ---- navigation and tests
    static bool IsBlank(const TSBaseRowItem* row) { return row->RowState().Has(rsBlank); }
    static TSBaseRowItem* FirstChild(TSBaseRowItem* row);
    static TSBaseRowItem* LastChild(TSBaseRowItem* row);
    // Null for the first child, without a parent, or when the parent has at most one child.
    static TSBaseRowItem* PrevSibling(TSBaseRowItem* row);
    // The nearest ancestor (parent first) the predicate accepts.
    static TSBaseRowItem* FindParent(TSBaseRowItem* row, const TRowMatchEvent& predicate);
    // Position among the parent's children, counting only children of the row's class
    // (`sameClassOnly`) and passing over blank ones (`skipBlank`); -1 without a parent or when
    // the row itself is passed over.
    static int IndexInParent(TSBaseRowItem* row, bool sameClassOnly, bool skipBlank);
    static bool IsDescendantOf(TSBaseRowItem* row, TSBaseRowItem* ancestor);
    static bool IsClassIn(const TSBaseRowItem* row, const TSClassArray& classes);
    // False for no row; with `ancestors` also true when an ancestor is of one of the classes.
    static bool IsOfClasses(const TSBaseRowItem* row, const TSClassArray& classes, bool ancestors);
    static bool HasField(const TSBaseRowItem* row, const QString& fieldName);
    static int GetMaxLevel(TSBaseRowItem* row); // of the row and all its descendants
    // Pre-order position of `descendant` below the row (the row not listed); 0 when the other
    // row has no parent, is not deeper, or is not below the row.
    static int GetTreeIndexOf(TSBaseRowItem* row, TSBaseRowItem* descendant);
    static TSBaseRowItem* GetChildByTreeIndex(TSBaseRowItem* row, int position);
    // The field's texts of the rows from `descendant` up to (not including) the row, top down.
    static QStringList GetPathTexts(TSBaseRowItem* row, TSBaseRowItem* descendant, TSRowField* field);
    static TEnumerator GetEnumerator(TSBaseRowItem* row) { return TEnumerator(row); }

    // ---- searching children
    // The first accepted child; with `recursive` depth-first, a child before its children.
    static TSBaseRowItem* FindChildBy(TSBaseRowItem* row, const TRowMatchEvent& filter, bool recursive);
    // Depth-first: the first child taken, entering a child only when the predicate said so.
    static TSBaseRowItem* SearchChild(TSBaseRowItem* row, const TRowDescendEvent& predicate);
    static TSBaseRowItem* FindChild(
        TSBaseRowItem* row, TSClass* ADestClass, bool AIgnoreBlankRow, bool recursive);
    // The first direct child of the field's class whose value equals `value`.
    static TSBaseRowItem* FindChild(TSBaseRowItem* row, TSRowField* ADestField, const TSVariant& value);
    // The first direct child whose field of that name equals `value` (every child must have one).
    static TSBaseRowItem* FindChild(TSBaseRowItem* row, const QString& ADestField, const TSVariant& value);
    // Text equal to `AKey` with `ACloseLike`, else containing it (case-sensitive).
    static TSBaseRowItem* FindChildLike(
        TSBaseRowItem* row, const QString& AFieldName, const QString& AKey, bool ACloseLike);
    static TSBaseRowItem* FindBlankChild(TSBaseRowItem* row, int start);
    static int IndexOfBlankChild(TSBaseRowItem* row, int start);
    // The first child from `start` without children whose listed fields of its own class all
    // show an empty trimmed display text; -1 when none.
    static int IndexOfEmptyChild(TSBaseRowItem* row, const TSFRowFieldArray& fields, int start);
    static TSBaseRowItem* FirstNonBlankChild(TSBaseRowItem* row);
    static int LastNonBlankIndex(TSBaseRowItem* row);
    static int LastIndexOfChild(TSBaseRowItem* row, const TRowMatchEvent& filter);
    // Walks down one path text per level: a child whose `APathField` equals the text, else the
    // first whose trimmed text equals the trimmed path text. Null for an empty path or a miss.
    static TSBaseRowItem* FindRowOfPath(
        TSBaseRowItem* row, const QStringList& path, const QString& APathField);

    // ---- set-if-changed setters: each answers whether the row was written
    // When the values do not differ nothing happens. Otherwise, unless the row is already being
    // edited, the setter opens the edit, writes and posts (SetBoolValue calls `beforePost` with
    // the row first); inside a caller's edit it only writes. An edit the setter opened is
    // cancelled when writing or posting raises, and the error goes on. A database that refuses
    // the edit gets nothing written (false). A row outside a dataset is written directly.
    static bool SetBoolValue(TSBaseRowItem* row, TSRowField* field, bool value,
        const std::function<void(TSBaseRowItem*)>& beforePost = {});
    static bool SetIntValue(TSBaseRowItem* row, TSRowField* field, int value);
    // With `sameValue`, a and b are equal when |a - b| <= max(min(|a|, |b|) * 1e-12, 1e-12).
    static bool SetFloatValue(TSBaseRowItem* row, TSRowField* field, bool sameValue, double value);
    // Blob fields are compared and written as ANSI text, without an edit transaction.
    static bool SetStrValue(TSBaseRowItem* row, TSRowField* field, const QString& value, bool force);
    static bool SetFieldValue(TSBaseRowItem* row, TSRowField* field, const TSVariant& value);
    // One value for every field, or an array parallel to the fields ("Field and value counts
    // differ!" when shorter). Answers the number of fields written; one edit for all of them.
    static int SetFieldValues(
        TSBaseRowItem* row, const TSFRowFieldArray& fields, const TVariantObject& values);
    static bool SameFloat(double a, double b);

    // ---- other single-row operations
    // The blob's bytes read as ANSI text; empty when there is none.
    static QString GetBlobString(TSBaseRowItem* row, TSRowField* field);
    static void ClearAggByName(TSBaseRowItem* row, const QString& fieldName);
    static bool RemoveFromParent(TSBaseRowItem* row);

    // ---- copying: each answers the number of changes made
    // Same-named data fields (aggregates with `includeAgg`) of the source's class.
    static int AssignFields(TSBaseRowItem* row, TSBaseRowItem* source, bool includeAgg, bool resort);
    static int AssignFieldsExcept(TSBaseRowItem* row, TSBaseRowItem* source, const TSFRowFieldArray& excluded,
        bool includeAgg, bool resort);
    static int CopyFieldsFrom(
        TSBaseRowItem* row, const TSFRowFieldArray& fields, TSBaseRowItem* source, bool resort);
    // Plain fields in one edit (opened only when something differs), then aggregate sub-rows and
    // blobs. Arrays of different lengths raise "Field arrays differ in length!" before anything
    // is written.
    static int CopyFieldValues(TSBaseRowItem* row, const TSFRowFieldArray& destFields, TSBaseRowItem* source,
        const TSFRowFieldArray& sourceFields, bool resort);
    // Makes the row's sub-row of the field a copy of `sourceSub`; without one, clears a sub-row
    // that has children. True when something changed.
    static bool CopyAggFrom(
        TSBaseRowItem* row, TSRowField* field, TSBaseRowItem* sourceSub, bool includeAgg, bool resort);
    // True when the blob bytes differed and were copied.
    static bool CopyBlobFrom(
        TSBaseRowItem* row, TSRowField* field, TSRowField* sourceField, TSBaseRowItem* source);
    // Appends a copy of each child of the source (recursively). From another database, a
    // child's class is this database's class of the same name; children of classes missing here,
    // inactive or skipping the log are passed over. Answers the direct children copied.
    static int CopyChildrenFrom(TSBaseRowItem* row, TSBaseRowItem* source, bool includeAgg, bool resort);

    // ---- comparison
    // Every field of the other row's class (by name across databases) but the excluded ones.
    static bool SameFieldValues(TSBaseRowItem* row, TSBaseRowItem* other, const TSFRowFieldArray& excluded);
    // Deep equality: editable field texts position by position, then the children pairwise.
    static bool SameAs(TSBaseRowItem* row, TSPersistent* other);

    // ---- collecting children
    static void TraverseChildren(TSBaseRowItem* row, const TRowMatchEvent& enter);
    static int AddChildrenTo(TSBaseRowItem* row, TSFRowItems& list, const TRowMatchEvent& filter);
    static TSFRowItemArray SelectChildRows(
        TSBaseRowItem* row, const TRowMatchEvent& filter, const TRowComparer& comparer = {});
    // Appends the taken children from `start`, entering a child when the predicate set the flag;
    // an absent predicate takes every direct child. Answers the rows appended.
    static int CollectChildren(
        TSBaseRowItem* row, TSFRowItems& list, const TRowDescendEvent& predicate, int start);
    static int ChildrenToList(TSBaseRowItem* row, const TRowMatchEvent& ARowMatchEvent, bool ARecursive,
        TSFRowItems& list, int start);
    static TSFRowItemArray GetDescendantRows(TSBaseRowItem* row, bool ARecursive,
        const TRowMatchEvent& ARowMatchEvent = {}, const TRowComparer& comparer = {});
    static TSFRowItemArray CollectChildRows(
        TSBaseRowItem* row, const TRowDescendEvent& predicate, const TRowComparer& comparer = {});
    static int PickChildren(TSBaseRowItem* row, TSFRowItems& list, const TRowDescendEvent& predicate);
    // Rows of the class; recursively the outermost ones only.
    static int PickChildRows(TSBaseRowItem* row, TSClass* AChildClass, TSFRowItems& list, bool recursive);
    // Rows of the class (any class when none), recursively every descendant in pre-order.
    static TSFRowItemArray GetChildRows(
        TSBaseRowItem* row, TSClass* AChildClass, bool recursive, const TRowComparer& comparer = {});
    static void CollectRows(TSBaseRowItem* row, TSFRowItems& list, const TCollectRowsEvent& event, int start);
    // Rows of the class below the row, not looking below a row of the class.
    static int CountOfClass(TSClass* cls, TSBaseRowItem* row, const TRowMatchEvent& filter = {});
    // Each selected child's text of the field, in selection order, with the row as its object.
    static void GetChildTexts(TSBaseRowItem* row, TSRowField* field, QStringList& texts,
        TSFRowItemArray& objects, const TRowMatchEvent& filter = {}, const TRowComparer& comparer = {});
    static void ChildTextsToStrings(
        TSBaseRowItem* row, QStringList& texts, const TRowTextEvent& text, const TRowMatchEvent& filter = {});

    // ---- sums (doubles from 0, in child order)
    static double SumChildren(
        TSBaseRowItem* row, const QString& fieldName, const TRowMatchEvent& filter = {});
    static double SumChildField(TSBaseRowItem* row, TSRowField* field, const TRowMatchEvent& filter = {});
    static double SumChildValues(TSBaseRowItem* row, const TRowValueFinder& value);
    static double SumReferValues(TSBaseRowItem* row, TSRowField* field, const TReferValueEvent& event = {});
    static double CalcRowsTotal(
        TSRowField* field, const TSFRowItemArray& rows, const TRowMatchEvent& filter = {});

    // ---- best match
    // The non-blank child of the first field's class nearest the targets (ties by field order,
    // then tree position); recursively from `start`, entering only rows of that class.
    static TSBaseRowItem* FindMatchestChild(TSBaseRowItem* row, const TSFRowFieldArray& fields,
        const TVariantArray& values, bool recursive, int start);
    // The best match for a text, when its normalised similarity reaches `minimum` (0: any).
    static TSBaseRowItem* FindSimilarChild(TSBaseRowItem* row, TSRowField* field, const QString& text,
        bool recursive, int start, double minimum);
};
