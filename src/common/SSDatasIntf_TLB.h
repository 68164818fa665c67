// The shared interfaces through which grids, tree views and list helpers see a dataset,
// its classes, fields, rows and check-box items, without knowing the dataset classes.
// Each interface has a fixed identity; every operation turns a failure inside into an
// EIntfCallError carrying that identity, so no other exception crosses an interface.
#pragma once

#include "uException.h"
#include "uSVariant.h"

#include <QString>
#include <QUuid>
#include <utility>

class ISGrid;

// The basic interface: reference counting. Objects whose lifetime is a component's
// (dataset, class, field) answer -1 and are not freed by references.
class IInterface {
public:
    virtual int _AddRef() = 0;
    virtual int _Release() = 0;

protected:
    ~IInterface() = default;
};

// A counted reference to an interface (null allowed). Copying adds a reference,
// destruction releases it.
template <class T> class TIntf {
public:
    TIntf() = default;
    TIntf(std::nullptr_t) { }
    TIntf(T* p)
        : FPtr(p)
    {
        AddRef();
    }
    TIntf(const TIntf& o)
        : FPtr(o.FPtr)
    {
        AddRef();
    }
    TIntf(TIntf&& o) noexcept
        : FPtr(std::exchange(o.FPtr, nullptr))
    {
    }
    template <class U>
    TIntf(const TIntf<U>& o)
        : FPtr(o.Get())
    {
        AddRef();
    }
    ~TIntf() { Reset(); }
    TIntf& operator=(TIntf o) noexcept
    {
        std::swap(FPtr, o.FPtr);
        return *this;
    }
    void Reset()
    {
        if (T* p = std::exchange(FPtr, nullptr))
            p->_Release();
    }
    T* Get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    T& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    friend bool operator==(const TIntf& a, const TIntf& b) { return a.FPtr == b.FPtr; }

private:
    void AddRef()
    {
        if (FPtr)
            FPtr->_AddRef();
    }
    T* FPtr = nullptr;
};

// The usual implementation of a reference-counted interface: the count starts at 0 and the
// object frees itself when its last reference is released. `Derived` is the final class.
template <class Derived, class Intf> class TInterfacedObject : public Intf {
public:
    int _AddRef() override { return ++FRefCount; }
    int _Release() override
    {
        const int count = --FRefCount;
        if (count == 0)
            delete static_cast<Derived*>(this);
        return count;
    }
    int RefCount() const { return FRefCount; }

private:
    int FRefCount = 0;
};

// A failure inside an interface operation, as the caller sees it: the inner exception's
// text and the identity of the interface that failed.
class EIntfCallError : public Exception {
public:
    EIntfCallError(const QString& message, const QUuid& iid)
        : Exception(message)
        , FIid(iid)
    {
    }
    const QUuid& Iid() const { return FIid; }

private:
    QUuid FIid;
};

// Runs an interface operation; any exception becomes an EIntfCallError with `iid`.
template <class F> auto IntfSafeCall(const QUuid& iid, F&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const EIntfCallError&) {
        throw;
    } catch (const Exception& e) {
        throw EIntfCallError(e.Message(), iid);
    } catch (const std::exception& e) {
        throw EIntfCallError(QString::fromUtf8(e.what()), iid);
    } catch (...) {
        throw EIntfCallError(QStringLiteral("Unknown error"), iid);
    }
}

// Every object behind an interface answers GetObject with itself as this base, so a
// caller can cast back to the class it knows.
class TSPersistent {
public:
    virtual ~TSPersistent() = default;
};

// Font of a cell as grids draw it. Style bits: bold 1, italic 2, underline 4, strike-out 8.
// Colours are 0x00BBGGRR, negative for system colours.
struct TxFontRec {
    QString Name;
    int Color = 0;
    int Style = 0;
    int Size = 0;
    int Heigh = 0; // font height
};

struct TxDrawBackParam {
    int Color = 0;
    int Align = 0; // 0 left, 1 right, 2 centre
};

// Declares one interface operation: a public non-virtual call that guards the protected
// virtual `intf<Name>` which implementations override.
#define SS_INTF_OP(Ret, Name, Params, Args)                                                                  \
public:                                                                                                      \
    Ret Name Params                                                                                          \
    {                                                                                                        \
        return IntfSafeCall(IID, [&]() -> Ret { return intf##Name Args; });                                  \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    virtual Ret intf##Name Params = 0;

class ISDataSet;
class ISClassList;
class ISClass;
class ISRowField;
class IBasicRow;
class ICheckBoxItems;

class ISDataSet : public IInterface {
public:
    static inline const QUuid IID {QStringLiteral("{11E82B07-187E-4804-925A-816DC8E18D1F}")};
    SS_INTF_OP(TIntf<ISClassList>, GetClasses, (), ())
    SS_INTF_OP(TIntf<IBasicRow>, GetRootItem, (), ()) // none when closed, no active check
    SS_INTF_OP(int, GetIsNormal, (), ())
    SS_INTF_OP(int, GetIsIniting, (), ())
    SS_INTF_OP(int, GetIsFinaling, (), ())
    // op 0 links (answers the grid's slot), 1 unlinks (answers the former slot or -1).
    SS_INTF_OP(int, LinkGrid, (ISGrid * grid, int op), (grid, op))
    SS_INTF_OP(int, GetState, (), ())
    SS_INTF_OP(bool, GetActive, (), ())
    SS_INTF_OP(bool, GetReadOnly, (), ())
    SS_INTF_OP(TSPersistent*, GetObject, (), ())
protected:
    ~ISDataSet() = default;
};

class ISClassList : public IInterface {
public:
    static inline const QUuid IID {QStringLiteral("{85919436-06A4-4DAC-A97C-6E5CE91E21F6}")};
    SS_INTF_OP(TIntf<ISClass>, GetItems, (int index), (index))
    SS_INTF_OP(int, GetCount, (), ())
    SS_INTF_OP(int, IndexOfName, (const QString& name), (name)) // letter case ignored, -1 if none
    SS_INTF_OP(int, IndexOf, (ISClass * cls), (cls))
protected:
    ~ISClassList() = default;
};

class ISClass : public IInterface {
public:
    static inline const QUuid IID {QStringLiteral("{0AC02BAB-C814-4D8A-B6DC-372F813588E2}")};
    SS_INTF_OP(int, IndexOfFieldName, (const QString& name), (name)) // letter case ignored
    SS_INTF_OP(TIntf<ISRowField>, GetFields, (int index), (index))
    SS_INTF_OP(QString, GetDefName, (), ())
    SS_INTF_OP(int, GetFieldCount, (), ())
    SS_INTF_OP(QString, GetCaption, (), ())
    // The field grid column `col` shows for rows of this class; none when no field.
    SS_INTF_OP(TIntf<ISRowField>, GetBindField, (ISGrid * grid, int col), (grid, col))
    SS_INTF_OP(TSPersistent*, GetObject, (), ())
    SS_INTF_OP(uint16_t, GetCalcLevel, (), ())
    SS_INTF_OP(void, SetCalcLevel, (uint16_t value), (value)) // fails while the dataset is open
protected:
    ~ISClass() = default;
};

class ISRowField : public IInterface {
public:
    static inline const QUuid IID {QStringLiteral("{909C6EA8-FF27-45D6-AFFD-02AD3E10EA99}")};
    SS_INTF_OP(TIntf<ISClass>, GetSClass, (), ())
    SS_INTF_OP(TSPersistent*, GetObject, (), ())
    SS_INTF_OP(TIntf<ICheckBoxItems>, GetCheckBoxItems, (), ())
    SS_INTF_OP(QString, GetFieldName, (), ())
    SS_INTF_OP(QString, GetCaption, (), ())
    SS_INTF_OP(int, GetFieldKind, (), ())
    SS_INTF_OP(QString, GetDisplayFormat, (), ())
    SS_INTF_OP(int, GetTag, (), ())
    SS_INTF_OP(QString, GetStrTag, (), ())
    SS_INTF_OP(bool, GetCheckBoxCentered, (), ())
    SS_INTF_OP(void, SetCheckBoxCentered, (bool value), (value)) // accepted and ignored
    SS_INTF_OP(bool, GetCheckBoxVisible, (), ())
    SS_INTF_OP(void, SetCheckBoxVisible, (bool value), (value)) // accepted and ignored
    SS_INTF_OP(bool, GetWordWrap, (), ())
    SS_INTF_OP(bool, GetRadioCheckBox, (), ())
protected:
    ~ISRowField() = default;
};

class IBasicRow : public IInterface {
public:
    static inline const QUuid IID {QStringLiteral("{6F28F0EB-3A8A-491F-BF77-F4BB622B5E26}")};
    SS_INTF_OP(TIntf<ISClass>, GetSClass, (), ())
    SS_INTF_OP(TIntf<IBasicRow>, GetParent, (), ())
    SS_INTF_OP(TIntf<IBasicRow>, GetItems, (int index), (index))
    SS_INTF_OP(TIntf<ISDataSet>, GetDataSet, (), ())
    SS_INTF_OP(int, GetCount, (), ())
    SS_INTF_OP(int, GetLevel, (), ())
    SS_INTF_OP(bool, GetAlwaysTrue, (), ())
    // `row` is an ancestor, through children and aggregated sub-rows alike.
    SS_INTF_OP(bool, ParentFrom, (IBasicRow * row), (row))
    SS_INTF_OP(TIntf<IBasicRow>, GetAncestorOfLevel, (int level), (level))
    SS_INTF_OP(
        void, GetDrawParam, (ISRowField * field, TxFontRec& font, TxDrawBackParam& back), (field, font, back))
    SS_INTF_OP(QString, GetDrawText, (ISRowField * field), (field))
    SS_INTF_OP(bool, CanEdit, (ISGrid * grid, ISRowField* field), (grid, field))
    SS_INTF_OP(QString, GetEditText, (ISRowField * field), (field))
    SS_INTF_OP(void, GetCellInfo,
        (ISRowField * field, TxFontRec& font, TxDrawBackParam& back, int& editStyle),
        (field, font, back, editStyle))
    SS_INTF_OP(int, IndexOf, (IBasicRow * child), (child))
    SS_INTF_OP(int, GetId, (), ())
    SS_INTF_OP(bool, GetIsRoot, (), ())
    SS_INTF_OP(int, GetEditLimit, (ISRowField * field), (field))
    SS_INTF_OP(TSVariant, GetValue, (ISRowField * field), (field))
    SS_INTF_OP(void, SetValue, (ISRowField * field, const TSVariant& value), (field, value))
    SS_INTF_OP(int, GetRefCount, (), ())
    SS_INTF_OP(TSPersistent*, GetObject, (), ())
    // A grid posting a typed text: edit (logged), set as string, post.
    SS_INTF_OP(void, SetEditText, (ISRowField * field, const QString& text), (field, text))
    SS_INTF_OP(bool, GetExpanded, (), ())
    SS_INTF_OP(void, SetExpanded, (bool value), (value))
    // `row` is an ancestor reached through normal children only.
    SS_INTF_OP(bool, DParentFrom, (IBasicRow * row), (row))
    SS_INTF_OP(int, GetEditStyle, (ISRowField * field), (field))
    SS_INTF_OP(bool, GetDeleted, (), ())
    SS_INTF_OP(bool, GetInvalid, (), ())
    SS_INTF_OP(void, GetObjDrawParam,
        (ISRowField * field, TxFontRec& font, TxDrawBackParam& back, bool& handled),
        (field, font, back, handled))
    // `row` is an ancestor and the row directly under it on the way is a normal child.
    SS_INTF_OP(bool, DParentFrom2, (IBasicRow * row), (row))
    SS_INTF_OP(int, GetIndex, (), ())
    SS_INTF_OP(TIntf<IBasicRow>, GetAncestorOf, (ISClass * cls, bool includeSelf), (cls, includeSelf))
protected:
    ~IBasicRow() = default;
};

class ICheckBoxItems : public IInterface {
public:
    static inline const QUuid IID {QStringLiteral("{A45D1D64-F998-443B-B64C-D53422753996}")};
    SS_INTF_OP(int, GetCount, (), ())
    SS_INTF_OP(bool, GetEnabled, (IBasicRow * row, int index), (row, index))
    SS_INTF_OP(QString, GetCaption, (int index), (index))
    SS_INTF_OP(int, GetFontColor, (int index), (index))
    SS_INTF_OP(bool, GetValue, (int index, IBasicRow* row), (index, row))
    SS_INTF_OP(void, SetValue, (int index, IBasicRow* row, bool value), (index, row, value))
    SS_INTF_OP(bool, GetVisible, (IBasicRow * row), (row))
protected:
    ~ICheckBoxItems() = default;
};

#undef SS_INTF_OP
