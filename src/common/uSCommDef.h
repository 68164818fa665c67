// The list classes that the object database and the grid kit share: an inline growable
// array of fixed-size elements, its double form, an object list sorted by properties of
// its items, interface lists ordered by identity, and a row list with fast membership.
#pragma once

#include "SSDatasIntf_TLB.h"
#include "uException.h"

#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// A list error: bad index, count or capacity. The message carries the offending value.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Throws EListError with `fmt` (holding one %1) filled with `data`.
[[noreturn]] void ListError(const char* fmt, int64_t data);

// Bisection for the first of `count` sorted elements not sorting before a key: `compareAt(i)`
// is negative when element i sorts before the key, 0 when equal. Answers whether an equal
// element exists; `index` is that first element or the insertion point.
template <class CompareAt> bool LowerBoundSearch(int count, const CompareAt& compareAt, int& index)
{
    int lo = 0, hi = count - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = int((unsigned(lo) + unsigned(hi)) / 2);
        const int c = compareAt(mid);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            found = found || c == 0;
        }
    }
    index = lo;
    return found;
}

enum TListAssignOp { laCopy, laAnd, laOr, laXor, laSrcUnique, laDestUnique };

// Three-way comparison of an element with a searched value.
using TDynListCompareFunc = std::function<int(const void* elem, const void* value)>;

// A growable array of `ElemSize`-byte elements stored inline in one block. Elements past
// Count are zero. Subclasses release what an element refers to in FreeElem.
class TDynList {
public:
    static constexpr int MaxListSize = 134217727;

    TDynList(uint16_t elemSize, int capacity = 0);
    virtual ~TDynList();
    TDynList(const TDynList&) = delete;
    TDynList& operator=(const TDynList&) = delete;

    uint8_t* List() const { return FList; }
    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    uint16_t ElemSize() const { return FElemSize; }
    // Capacity may not fall below Count or exceed MaxListSize ("List capacity out of bounds").
    void SetCapacity(int capacity);
    // 0..MaxListSize ("List count out of bounds"); new elements are zero, surplus elements are
    // freed from the end one by one.
    void SetCount(int count);

    // The element in place; index 0..Count-1, else "List index out of bounds (%d)".
    virtual void* Get(int index) const;
    // Copies ElemSize bytes from `item`, or zero-fills the element when `item` is null.
    virtual void Put(int index, const void* item);
    // Called for each element before Delete, a freeing BatchDelete, Clear or a shrinking SetCount
    // removes it. Nothing here.
    virtual void FreeElem(int index, void* extData);
    // Frees and removes all elements.
    virtual void Clear(void* extData = nullptr);

    int Add(const void* item); // answers the index
    void BatchAdd(const void* items, int count); // nothing for count <= 0
    void Insert(int index, const void* item); // index 0..Count
    void BatchInsert(int index, const void* items, int count);
    void Delete(int index, void* extData = nullptr);
    // Nothing when toIndex < fromIndex; both must be valid indexes. Without doFree the range goes
    // in one move and FreeElem is not called; with it elements are freed from toIndex down.
    void BatchDelete(int fromIndex, int toIndex, bool doFree, void* extData = nullptr);
    int Remove(const void* item, void* extData = nullptr); // former index or -1
    void Exchange(int index1, int index2);
    // The element is taken out (its slot zeroed and deleted, so FreeElem sees zeros) and
    // reinserted at newIndex.
    void Move(int curIndex, int newIndex);
    TDynList& Expand(); // grows when full
    void* First() const { return Get(0); }
    void* Last() const { return Get(FCount - 1); }

    int IndexOf(const void* item) const; // byte equality, -1 if none
    int IndexOfFirst4ByteValue(int32_t value) const;
    // Bisections; true with the position when found, else false with the insertion point.
    bool find(int32_t value, int& index) const; // first 4 bytes as signed 32-bit
    bool findValue64(int64_t value, int& index) const; // first 8 bytes as signed 64-bit
    bool Find(const void* value, int& index, const TDynListCompareFunc& compare, int from = 0) const;

    // With listB: copies listA first, then applies `op` with listB; otherwise applies `op`
    // with listA. Equality is byte equality. Element sizes must match.
    void Assign(const TDynList& listA, TListAssignOp op = laCopy, const TDynList* listB = nullptr);

private:
    void Grow();
    void CheckIndex(int index) const;
    uint8_t* At(int index) const { return FList + size_t(index) * FElemSize; }
    void ApplyOp(const TDynList& src, TListAssignOp op);

    uint8_t* FList = nullptr;
    uint16_t FElemSize;
    int FCount = 0;
    int FCapacity = 0;
};

class TFloatList : public TDynList {
public:
    explicit TFloatList(int capacity = 0)
        : TDynList(sizeof(double), capacity)
    {
    }
    int AddFloat(double value) { return Add(&value); }
    double GetFloat(int index) const { return *static_cast<const double*>(Get(index)); }
    void PutFloat(int index, double value) { Put(index, &value); }
};

// An owning list of QObject items of one class, optionally sorted by properties of the items
// (SortFields: comma-separated property names). Keys compare with CompareVariants.
class TExtList {
public:
    explicit TExtList(const QMetaObject* itemClass);
    ~TExtList();
    TExtList(const TExtList&) = delete;
    TExtList& operator=(const TExtList&) = delete;

    const QMetaObject* ItemClass() const { return FItemClass; }
    int Count() const { return int(FItems.size()); }
    QObject* Items(int index) const;
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value); // true sorts
    QString SortFields() const { return FSortFields; }
    // Unknown names raise "Unknown Prop: %s"; re-sorts when Sorted.
    void SetSortFields(const QString& names);
    bool Duplicated() const { return FDuplicated; }
    void SetDuplicated(bool value) { FDuplicated = value; }

    // Takes ownership of `obj` on success. Another class raises "加入的项目类型不匹配！";
    // a sorted list without duplicates raises "记录重复！" for an equal key (the list and
    // `obj` stay the caller's). Answers the index.
    int AddItem(QObject* obj);
    bool find(const QObject* obj, int& index) const; // "Class Type mismatch!" for another class
    bool find(const QList<TSVariant>& values, int& index) const;
    // First item whose named properties equal `values`; "No Published Prop: %s" for a bad name.
    int IndexOfFields(const QString& names, const QList<TSVariant>& values) const;
    int RemoveItem(const QObject* obj); // frees it; former index or -1
    int RemoveItem(const QList<TSVariant>& values); // sorted lists only; -1 otherwise
    void DeleteItem(int index);
    void ClearItems();
    void SortItem();

private:
    int CompareKeys(const QObject* a, const QObject* b) const;
    int CompareToValues(const QObject* item, const QList<TSVariant>& values) const;
    template <class Cmp> bool Bisect(const Cmp& compareItem, int& index) const;

    const QMetaObject* FItemClass;
    std::vector<QObject*> FItems;
    std::vector<QMetaProperty> FSortFieldsInfo;
    QString FSortFields;
    bool FSorted = false;
    bool FDuplicated = true;
};

// Interfaces kept in ascending order of identity (their address, compared with std::less).
class TSortedInterfaceList {
public:
    int Count() const { return int(FItems.size()); }
    IInterface* Items(int index) const { return FItems.at(size_t(index)).Get(); }
    bool Find(IInterface* intf, int& index) const; // false with the insertion point when absent
    int AddItem(IInterface* intf); // after an equal entry; answers the index

private:
    std::vector<TIntf<IInterface>> FItems;
};

// Interface keys in identity order, each with a value at the same index.
class TDualInterfaceList {
public:
    void DualAddItem(IInterface* key, IInterface* value);
    int Count() const { return FList1.Count(); }
    IInterface* Items1(int index) const { return FList1.Items(index); }
    IInterface* Items2ByIdx(int index) const { return FList2.at(size_t(index)).Get(); }
    IInterface* Items2(IInterface* key) const; // null when the key is absent

private:
    TSortedInterfaceList FList1;
    std::vector<TIntf<IInterface>> FList2;
};

// Rows in a list, with a hash index for membership and a sort into tree order.
class TBucketBasicRowList {
public:
    void Add(IBasicRow* row);
    void Remove(IBasicRow* row); // the first occurrence; nothing when absent
    TIntf<IBasicRow> RemoveLastRow(); // null when empty
    bool ClearList(); // true only when there were rows
    bool Exist(IBasicRow* row) const { return FBucketList.count(row) != 0; }
    IBasicRow* Items(int index) const { return FList.at(size_t(index)).Get(); }
    int Count() const { return int(FList.size()); }
    // Depth-first tree order, parents before their children.
    void SortList();

private:
    std::vector<TIntf<IBasicRow>> FList;
    std::unordered_map<IBasicRow*, int> FBucketList; // row -> occurrences
};

// Tree order of two rows of one tree: negative when `a` comes first in a depth-first walk.
int CompareTreeOrder(IBasicRow* a, IBasicRow* b);
