// The shared list classes: growable inline arrays, property-sorted object lists,
// identity-ordered interface lists and the row list with tree-order sorting.
#include "uSCommDef.h"

#include "uSCollation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Stores raw element bytes, owned objects and interface references in contiguous lists, and looks
// them up by bisection where order is kept and by scanning where it is not. In TDynList, freeing
// removals end in Delete, which runs the FreeElem hook before closing the gap, and Assign builds
// its set operations on Add and Delete. TExtList reads the sort properties of its items as
// TSVariant keys, so its find methods give meaningful answers only while the items are in key
// order. The interface lists order by address, and the row list pairs its vector with occurrence
// counts that must change together with it.
void ListError(const char* fmt, int64_t data)
{
    throw EListError(QString::fromLatin1(fmt).arg(data));
}

// ---- TDynList

TDynList::TDynList(uint16_t elemSize, int capacity)
    : FElemSize(elemSize)
{
    if (capacity > 0)
        SetCapacity(capacity);
}

// By the time this destructor runs, the subclass part is gone and FreeElem resolves to the empty
// base version. A subclass whose elements refer to something must therefore call Clear in its own
// destructor. Exceptions are swallowed because one leaving a destructor would end the program.
TDynList::~TDynList()
{
    try {
        TDynList::Clear(nullptr);
    } catch (...) {
    }
    std::free(FList);
}

void TDynList::CheckIndex(int index) const
{
    if (index < 0 || index >= FCount)
        ListError("List index out of bounds (%1)", index);
}

void TDynList::SetCapacity(int capacity)
{
    if (capacity < FCount || capacity > MaxListSize)
        ListError("List capacity out of bounds (%1)", capacity);
    if (capacity == FCapacity)
        return;
    const size_t bytes = size_t(capacity) * FElemSize;
    // A request for zero bytes may free the block and return null, which would look like a failed
    // allocation, so at least one byte is requested. FList is replaced only after the null check,
    // so a failure leaves the old block and capacity in force.
    auto* block = static_cast<uint8_t*>(std::realloc(FList, bytes ? bytes : 1));
    if (!block)
        throw std::bad_alloc();
    // realloc leaves the added bytes undefined; zeroing them keeps the rule that elements past
    // Count are zero.
    if (capacity > FCapacity)
        std::memset(block + size_t(FCapacity) * FElemSize, 0, size_t(capacity - FCapacity) * FElemSize);
    FList = block;
    FCapacity = capacity;
}

// Small lists grow by fixed steps and larger ones by a quarter: from empty the capacity runs 4, 8,
// 12, 28, 44, 60, 76, 95.
void TDynList::Grow()
{
    const int delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
    SetCapacity(std::min(FCapacity + delta, int(MaxListSize)));
}

void TDynList::SetCount(int count)
{
    if (count < 0 || count > MaxListSize)
        ListError("List count out of bounds (%1)", count);
    if (count > FCapacity)
        SetCapacity(count);
    if (count > FCount) {
        std::memset(At(FCount), 0, size_t(count - FCount) * FElemSize);
        FCount = count;
    }
    // Surplus elements go through Delete from the end, so FreeElem sees each one and nothing has
    // to be shifted.
    while (FCount > count)
        Delete(FCount - 1, nullptr);
}

void* TDynList::Get(int index) const
{
    CheckIndex(index);
    return At(index);
}

// The old content is overwritten without a call to FreeElem; whatever it referred to must be
// released or handed on beforehand.
void TDynList::Put(int index, const void* item)
{
    CheckIndex(index);
    if (item)
        std::memmove(At(index), item, FElemSize);
    else
        std::memset(At(index), 0, FElemSize);
}

void TDynList::FreeElem(int, void*) { }

void TDynList::Clear(void* extData)
{
    if (FCount > 0)
        BatchDelete(0, FCount - 1, true, extData);
}

int TDynList::Add(const void* item)
{
    if (FCount == FCapacity)
        Grow();
    std::memcpy(At(FCount), item, FElemSize);
    return FCount++;
}

void TDynList::BatchAdd(const void* items, int count)
{
    if (count > 0)
        BatchInsert(FCount, items, count);
}

void TDynList::Insert(int index, const void* item)
{
    BatchInsert(index, item, 1);
}

void TDynList::BatchInsert(int index, const void* items, int count)
{
    if (index < 0 || index > FCount)
        ListError("List index out of bounds (%1)", index);
    if (count <= 0)
        return;
    // The sum is formed in 64 bits because two large int values could overflow before the
    // comparison. Passing this check also guarantees that the Grow loop below can reach the needed
    // capacity.
    if (int64_t(FCount) + count > MaxListSize)
        ListError("List count out of bounds (%1)", int64_t(FCount) + count);
    while (FCount + count > FCapacity)
        Grow();
    // The ranges can overlap, hence memmove. Inserting 2 elements at index 1 of a list of 3 shifts
    // elements 1 and 2 to slots 3 and 4, then fills slots 1 and 2.
    std::memmove(At(index + count), At(index), size_t(FCount - index) * FElemSize);
    std::memcpy(At(index), items, size_t(count) * FElemSize);
    FCount += count;
}

void TDynList::Delete(int index, void* extData)
{
    CheckIndex(index);
    // FreeElem must run while the element is still in its slot. If it throws, the element stays in
    // the list and Count is unchanged.
    FreeElem(index, extData);
    std::memmove(At(index), At(index + 1), size_t(FCount - index - 1) * FElemSize);
    --FCount;
    std::memset(At(FCount), 0, FElemSize);
}

void TDynList::BatchDelete(int fromIndex, int toIndex, bool doFree, void* extData)
{
    if (toIndex < fromIndex)
        return;
    CheckIndex(fromIndex);
    CheckIndex(toIndex);
    if (doFree) {
        // Going downwards keeps the remaining indexes of the range valid, since each Delete shifts
        // only what lies above it.
        for (int i = toIndex; i >= fromIndex; --i)
            Delete(i, extData);
        return;
    }
    // With 5 elements and the range 1 to 2, n is 2: elements 3 and 4 move to slots 1 and 2, and
    // the vacated slots 3 and 4 are zeroed.
    const int n = toIndex - fromIndex + 1;
    std::memmove(At(fromIndex), At(toIndex + 1), size_t(FCount - toIndex - 1) * FElemSize);
    FCount -= n;
    std::memset(At(FCount), 0, size_t(n) * FElemSize);
}

int TDynList::Remove(const void* item, void* extData)
{
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index, extData);
    return index;
}

void TDynList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::vector<uint8_t> tmp(At(index1), At(index1) + FElemSize);
    std::memmove(At(index1), At(index2), FElemSize);
    std::memcpy(At(index2), tmp.data(), FElemSize);
}

// newIndex is the position after the removal: moving index 0 to 2 in A B C D gives B C A D. Both
// indexes are checked before anything is removed, so a bad one leaves the list intact, and the
// slot freed by Delete means Insert needs no new memory.
void TDynList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    CheckIndex(newIndex);
    std::vector<uint8_t> tmp(static_cast<uint8_t*>(Get(curIndex)), At(curIndex) + FElemSize);
    Put(curIndex, nullptr);
    Delete(curIndex);
    Insert(newIndex, tmp.data());
}

TDynList& TDynList::Expand()
{
    if (FCount == FCapacity)
        Grow();
    return *this;
}

// The whole element is compared, including any padding bytes, so elements with padding match only
// if that was filled alike.
int TDynList::IndexOf(const void* item) const
{
    for (int i = 0; i < FCount; ++i)
        if (std::memcmp(At(i), item, FElemSize) == 0)
            return i;
    return -1;
}

int TDynList::IndexOfFirst4ByteValue(int32_t value) const
{
    for (int i = 0; i < FCount; ++i)
        if (std::memcmp(At(i), &value, std::min<size_t>(4, FElemSize)) == 0)
            return i;
    return -1;
}

// The list must be in ascending signed order of this value and its elements at least 4 bytes long.
// The values are copied out with memcpy because an element need not be aligned for an int32_t.
bool TDynList::find(int32_t value, int& index) const
{
    return Find(&value, index, [](const void* elem, const void* v) {
        int32_t a = 0, b = 0;
        std::memcpy(&a, elem, 4);
        std::memcpy(&b, v, 4);
        return a < b ? -1 : (a > b ? 1 : 0);
    });
}

bool TDynList::findValue64(int64_t value, int& index) const
{
    return Find(&value, index, [](const void* elem, const void* v) {
        int64_t a = 0, b = 0;
        std::memcpy(&a, elem, 8);
        std::memcpy(&b, v, 8);
        return a < b ? -1 : (a > b ? 1 : 0);
    });
}

// Stops at the first equal element it meets, which among duplicates need not be the first one: for
// 5, 5, 5 it answers index 1. Searching 25 in 10, 20, 30 passes 20, then 30, and answers false
// with index 2. A negative `from` counts as 0.
bool TDynList::Find(const void* value, int& index, const TDynListCompareFunc& compare, int from) const
{
    int lo = std::max(from, 0), hi = FCount - 1;
    while (lo <= hi) {
        const int mid = int((unsigned(lo) + unsigned(hi)) / 2);
        const int c = compare(At(mid), value);
        if (c < 0) {
            lo = mid + 1;
        } else if (c == 0) {
            index = mid;
            return true;
        } else {
            hi = mid - 1;
        }
    }
    index = lo;
    return false;
}

void TDynList::Assign(const TDynList& listA, TListAssignOp op, const TDynList* listB)
{
    if (listA.FElemSize != FElemSize || (listB && listB->FElemSize != FElemSize))
        throw EListError(QStringLiteral("List element sizes differ"));
    if (listB) {
        ApplyOp(listA, laCopy);
        ApplyOp(*listB, op);
    } else {
        ApplyOp(listA, op);
    }
}

// With this list holding 1, 2, 3 and src holding 2, 3, 4, laAnd leaves 2, 3; laOr 1, 2, 3, 4;
// laXor 1, 4; laSrcUnique 1; and laDestUnique 4.
void TDynList::ApplyOp(const TDynList& src, TListAssignOp op)
{
    if (&src == this && op == laCopy)
        return;
    // A copy guards against src being this list.
    std::vector<uint8_t> srcBytes(src.FList, src.FList + size_t(src.FCount) * FElemSize);
    const int srcCount = src.FCount;
    auto srcAt = [&](int i) { return srcBytes.data() + size_t(i) * FElemSize; };
    auto srcHolds = [&](const void* item) {
        for (int i = 0; i < srcCount; ++i)
            if (std::memcmp(srcAt(i), item, FElemSize) == 0)
                return true;
        return false;
    };
    // Runs from the end so that a deletion does not shift elements still to be visited.
    auto removeWhere = [&](bool inSrc) {
        for (int i = FCount - 1; i >= 0; --i)
            if (srcHolds(At(i)) == inSrc)
                Delete(i);
    };
    switch (op) {
    case laCopy:
        Clear();
        SetCapacity(std::max(src.FCapacity, srcCount));
        BatchAdd(srcBytes.data(), srcCount);
        break;
    case laAnd:
        removeWhere(false);
        break;
    case laOr:
        // IndexOf also sees the elements just added, so a value repeated in src is added once.
        for (int i = 0; i < srcCount; ++i)
            if (IndexOf(srcAt(i)) < 0)
                Add(srcAt(i));
        break;
    case laXor: {
        // The elements missing here are noted before the common ones are removed; afterwards the
        // common ones would look missing too and be added back.
        std::vector<int> absent;
        for (int i = 0; i < srcCount; ++i)
            if (IndexOf(srcAt(i)) < 0)
                absent.push_back(i);
        removeWhere(true);
        for (int i : absent)
            Add(srcAt(i));
        break;
    }
    case laSrcUnique:
        removeWhere(true);
        break;
    case laDestUnique: {
        std::vector<int> absent;
        // Collected from the end, so the result is in reverse source order: src 7, 8, 9 against a
        // list holding 8 gives 9, 7.
        for (int i = srcCount - 1; i >= 0; --i)
            if (IndexOf(srcAt(i)) < 0)
                absent.push_back(i);
        Clear();
        for (int i : absent)
            Add(srcAt(i));
        break;
    }
    }
}

// ---- TExtList

namespace {

// Brings a property value to the form CompareVariants takes. Types without a case of their own are
// compared as text, and an invalid value becomes an empty TSVariant.
TSVariant ToSVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return TSVariant(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TSVariant(v.toInt());
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
        return TSVariant(int64_t(v.toLongLong()));
    case QMetaType::ULongLong:
        // Above INT64_MAX a conversion to int64_t would turn negative and sort first, so such
        // values become doubles at the cost of exact low digits.
        return v.toULongLong() > uint64_t(INT64_MAX) ? TSVariant(v.toDouble())
                                                     : TSVariant(int64_t(v.toLongLong()));
    case QMetaType::Float:
    case QMetaType::Double:
        return TSVariant(v.toDouble());
    default:
        return v.isValid() ? TSVariant(v.toString()) : TSVariant();
    }
}

QMetaProperty PropertyOf(const QMetaObject* cls, const QString& name, const char* errorFmt)
{
    const int index = cls->indexOfProperty(name.toUtf8().constData());
    if (index < 0)
        throw EListError(QString::fromUtf8(errorFmt).arg(name));
    return cls->property(index);
}

// Names are trimmed and blank ones dropped, so "a, ,b" gives a and b.
QStringList SplitNames(const QString& names)
{
    QStringList out;
    for (const QString& n : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

} // namespace

TExtList::TExtList(const QMetaObject* itemClass)
    : FItemClass(itemClass)
{
}

TExtList::~TExtList()
{
    ClearItems();
}

QObject* TExtList::Items(int index) const
{
    if (index < 0 || index >= Count())
        ListError("List index out of bounds (%1)", index);
    return FItems[size_t(index)];
}

void TExtList::SetSorted(bool value)
{
    FSorted = value;
    if (value)
        SortItem();
}

void TExtList::SetSortFields(const QString& names)
{
    // All names are resolved into a local list first; an unknown one throws with the old fields
    // and order still in place.
    std::vector<QMetaProperty> props;
    for (const QString& n : SplitNames(names))
        props.push_back(PropertyOf(FItemClass, n, "Unknown Prop: %1"));
    FSortFieldsInfo = std::move(props);
    FSortFields = names;
    if (FSorted)
        SortItem();
}

// The first differing field decides. Without sort fields all items rank equal, so a sorted list
// that refuses duplicates then accepts only one item. Changing a key property of a listed item
// calls for SortItem before the next bisection.
int TExtList::CompareKeys(const QObject* a, const QObject* b) const
{
    for (const QMetaProperty& p : FSortFieldsInfo) {
        const int c = CompareVariants(ToSVariant(p.read(a)), ToSVariant(p.read(b)));
        if (c != 0)
            return c;
    }
    return 0;
}

// Only as many fields as there are values are compared, so values may be a leading part of the
// key: one value for two sort fields finds the first item with that first field.
int TExtList::CompareToValues(const QObject* item, const QList<TSVariant>& values) const
{
    const size_t n = std::min(FSortFieldsInfo.size(), size_t(values.size()));
    for (size_t i = 0; i < n; ++i) {
        const int c = CompareVariants(ToSVariant(FSortFieldsInfo[i].read(item)), values[qsizetype(i)]);
        if (c != 0)
            return c;
    }
    return 0;
}

template <class Cmp> bool TExtList::Bisect(const Cmp& compareItem, int& index) const
{
    return LowerBoundSearch(
        Count(), [&](int i) { return compareItem(FItems[size_t(i)]); }, index);
}

// Unsorted lists append and do not look for duplicates. In a sorted list an allowed duplicate goes
// before its equals: adding key 3 to 1, 3, 3, 5 gives index 1.
int TExtList::AddItem(QObject* obj)
{
    if (!obj || !obj->metaObject()->inherits(FItemClass))
        throw EListError(QStringLiteral("加入的项目类型不匹配！"));
    int index = Count();
    if (FSorted) {
        const bool found = find(obj, index);
        if (found && !FDuplicated)
            throw EListError(QStringLiteral("记录重复！"));
    }
    FItems.insert(FItems.begin() + index, obj);
    return index;
}

bool TExtList::find(const QObject* obj, int& index) const
{
    if (!obj || !obj->metaObject()->inherits(FItemClass))
        throw EListError(QStringLiteral("Class Type mismatch!"));
    return Bisect([&](const QObject* item) { return CompareKeys(item, obj); }, index);
}

bool TExtList::find(const QList<TSVariant>& values, int& index) const
{
    return Bisect([&](const QObject* item) { return CompareToValues(item, values); }, index);
}

// Scans in list order, sorted or not. A name without a value never matches, surplus values are
// ignored, and an empty name list matches the first item.
int TExtList::IndexOfFields(const QString& names, const QList<TSVariant>& values) const
{
    std::vector<QMetaProperty> props;
    for (const QString& n : SplitNames(names))
        props.push_back(PropertyOf(FItemClass, n, "No Published Prop: %1"));
    for (int i = 0; i < Count(); ++i) {
        bool match = true;
        for (size_t k = 0; k < props.size() && match; ++k)
            match = k < size_t(values.size())
                && CompareVariants(ToSVariant(props[k].read(FItems[size_t(i)])), values[qsizetype(k)]) == 0;
        if (match)
            return i;
    }
    return -1;
}

int TExtList::RemoveItem(const QObject* obj)
{
    int index = -1;
    if (FSorted) {
        if (!find(obj, index))
            return -1;
        // Among equal keys, the very object.
        while (
            index < Count() && FItems[size_t(index)] != obj && CompareKeys(FItems[size_t(index)], obj) == 0)
            ++index;
        // The walk may have ended at another key or at the end of the list, which means the object
        // itself is not here even though an equal key is.
        if (index >= Count() || FItems[size_t(index)] != obj)
            return -1;
    } else {
        const auto it = std::find(FItems.begin(), FItems.end(), obj);
        if (it == FItems.end())
            return -1;
        index = int(it - FItems.begin());
    }
    DeleteItem(index);
    return index;
}

int TExtList::RemoveItem(const QList<TSVariant>& values)
{
    int index = -1;
    if (!FSorted || !find(values, index))
        return -1;
    DeleteItem(index);
    return index;
}

void TExtList::DeleteItem(int index)
{
    QObject* item = Items(index);
    // The entry leaves the list before the object is destroyed, so code run by its destructor does
    // not find it here.
    FItems.erase(FItems.begin() + index);
    delete item;
}

void TExtList::ClearItems()
{
    for (QObject* item : FItems)
        delete item;
    FItems.clear();
}

void TExtList::SortItem()
{
    // A stable sort keeps items with equal keys in their previous relative order.
    std::stable_sort(FItems.begin(), FItems.end(),
        [this](const QObject* a, const QObject* b) { return CompareKeys(a, b) < 0; });
}

// ---- interface lists

bool TSortedInterfaceList::Find(IInterface* intf, int& index) const
{
    // std::less gives a total order even for unrelated pointers, which the plain operator does not
    // promise. Find and AddItem must use the same ordering.
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), intf,
        [](const TIntf<IInterface>& a, IInterface* b) { return std::less<IInterface*>()(a.Get(), b); });
    index = int(it - FItems.begin());
    return it != FItems.end() && it->Get() == intf;
}

int TSortedInterfaceList::AddItem(IInterface* intf)
{
    const auto it = std::upper_bound(FItems.begin(), FItems.end(), intf,
        [](IInterface* a, const TIntf<IInterface>& b) { return std::less<IInterface*>()(a, b.Get()); });
    const int index = int(it - FItems.begin());
    FItems.insert(it, TIntf<IInterface>(intf));
    return index;
}

void TDualInterfaceList::DualAddItem(IInterface* key, IInterface* value)
{
    // The value goes in at the index the key received, keeping both lists parallel. A repeated key
    // lands after the earlier one, so Items2 keeps answering the value added first.
    const int index = FList1.AddItem(key);
    FList2.insert(FList2.begin() + index, TIntf<IInterface>(value));
}

IInterface* TDualInterfaceList::Items2(IInterface* key) const
{
    int index = 0;
    return FList1.Find(key, index) ? FList2[size_t(index)].Get() : nullptr;
}

// ---- TBucketBasicRowList

void TBucketBasicRowList::Add(IBasicRow* row)
{
    FList.emplace_back(row);
    ++FBucketList[row];
}

void TBucketBasicRowList::Remove(IBasicRow* row)
{
    const auto it = std::find_if(
        FList.begin(), FList.end(), [row](const TIntf<IBasicRow>& r) { return r.Get() == row; });
    if (it == FList.end())
        return;
    // Exist tests for the presence of the key, so an entry whose count reaches zero has to be
    // erased. The early return above matters as well, since operator[] would create an entry for
    // an absent row.
    if (--FBucketList[row] == 0)
        FBucketList.erase(row);
    FList.erase(it);
}

TIntf<IBasicRow> TBucketBasicRowList::RemoveLastRow()
{
    if (FList.empty())
        return nullptr;
    // The reference is moved out before the pop, which keeps the row alive for the caller and its
    // address usable as the key below.
    TIntf<IBasicRow> row = std::move(FList.back());
    FList.pop_back();
    if (--FBucketList[row.Get()] == 0)
        FBucketList.erase(row.Get());
    return row;
}

bool TBucketBasicRowList::ClearList()
{
    const bool had = !FList.empty();
    FList.clear();
    FBucketList.clear();
    return had;
}

void TBucketBasicRowList::SortList()
{
    std::sort(FList.begin(), FList.end(), [](const TIntf<IBasicRow>& a, const TIntf<IBasicRow>& b) {
        return CompareTreeOrder(a.Get(), b.Get()) < 0;
    });
}

// Lifts the deeper row to the level of the other, then climbs both in step until they share a
// parent and compares their indexes there. For a as child 1 of row 2, and b as row 3 beside row 2,
// a is lifted to row 2, and 2 against 3 puts a first.
int CompareTreeOrder(IBasicRow* a, IBasicRow* b)
{
    if (a == b)
        return 0;
    auto byIndex = [](IBasicRow* x, IBasicRow* y) {
        const int i = x->GetIndex(), j = y->GetIndex();
        return i < j ? -1 : (i > j ? 1 : 0);
    };
    if (a->GetParent().Get() == b->GetParent().Get())
        return byIndex(a, b);
    const int level = std::min(a->GetLevel(), b->GetLevel());
    TIntf<IBasicRow> x = a->GetAncestorOfLevel(level);
    TIntf<IBasicRow> y = b->GetAncestorOfLevel(level);
    // Meeting here means one row is an ancestor of the other. The one already at the shared level
    // is the ancestor and comes first.
    if (x == y)
        return a->GetLevel() == level ? -1 : 1;
    // Top rows both have a null parent, which counts as shared, so the climb ends there and their
    // own indexes decide.
    while (x && y && x->GetParent().Get() != y->GetParent().Get()) {
        x = x->GetParent();
        y = y->GetParent();
    }
    if (!x || !y)
        return 0;
    return byIndex(x.Get(), y.Get());
}
