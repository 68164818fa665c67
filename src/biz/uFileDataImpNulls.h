// The null object of every slot interface: it hooks nothing and answers neutrally (no row,
// zero, false, nothing changed). A project's slot holds one until the slot's class is
// registered. The comparer's SameRow answers false, so callers copy rather than skip: nothing
// is lost.
#pragma once

#include "uFileDataImpRegistry.h"
#include "uNumberText.h"

// The null object of an interface without operations.
template <class I> class TNullImpOf final : public I { };

// The single operation has an empty body, so the item texts handed in are dropped and the row
// stays as it was.
class TNullGclMxDataImp final : public IGclMxDataImp {
public:
    void SetGclMxItems(TSFRowItem*, const QStringList&) override { }
};
// Edits and copies do nothing, inserts give null, tests give false. GetGlZjRootFbRow is the
// exception: it hands back the row it was given.
class TNullFbDataImp final : public IFbDataImp {
public:
    void UpdateGclMxFields() override { }
    void SyncDataWithGc(TSFRowItem*, TSFRowItem*) override { }
    int InitDefFyMb(TSFRowItem*) override { return 0; }
    void CopyFbData(TSFRowItem*, TSFRowItem*) override { }
    // Null means that no row was inserted, so a caller has to test the result before it writes to
    // the new row.
    TSFRowItem* InsertAt(TSFRowItem*, TSFRowItem*, bool, int, bool, bool) override { return nullptr; }
    TSFRowItem* InsertGlZjFbRow(TSFRowItem*, const QString&) override { return nullptr; }
    void CopyAllFb(TSFRowItem*, TSFRowItem*) override { }
    void CopyChildren(TSFRowItem*, TSFRowItem*, bool) override { }
    bool IsControlledFb(TSFRowItem*) override { return false; }
    bool HasControlledChild(TSFRowItem*) override { return false; }
    void RemoveFromFyMb(TSFRowItem*) override { }
    void SetFyMbByMc(TSFRowItem*) override { }
    void SetFyMb(TSFRowItem*, TSFRowItem*) override { }
    bool UpdateFyMb(TSFRowItem*, const QString&, bool) override { return false; }
    // An empty list agrees with the two answers below: no field is found by name, and no field
    // counts as dynamic.
    QList<TSFRowField*> GetGclMxFields() override { return {}; }
    TSFRowField* GetGclMxField(const QString&) override { return nullptr; }
    bool IsDynGclMxField(const TSFRowField*) override { return false; }
    void FillGclMxRows(TSFRowItem*, const QString&, const QString&, const QString&, const QString&, double) override { }
    // The parent itself is the answer, so a caller that goes on to work below the returned row
    // still has one. A null parent comes back as null.
    TSFRowItem* GetGlZjRootFbRow(TSFRowItem* parentRow, const QString&) override { return parentRow; }
};
class TNullQdDataImp final : public IQdDataImp {
public:
    void UpdateGclMxFields() override { }
};
class TNullQdSeq final : public IQdSeq {
public:
    // The unnamed first text stays as the caller passed it, while dw is an output and is emptied,
    // so that a value from an earlier call can't be taken for the answer. The number returned is
    // 0.
    int GetNextSeq(QString&, QString& dw) override
    {
        dw.clear();
        return 0;
    }
    // Unlike GetNextSeq this has no second output to clear; the text passed by reference is left
    // alone.
    int GetNextSeqIn(QString&, TSFRowItem*) override { return 0; }
    // False from this and the three calls below reports that nothing was marked, released or
    // removed. No sequence state is kept here, so their order doesn't matter.
    bool MarkSeqUsed(const QString&, int) override { return false; }
    bool ReleaseSeq(const QString&, int) override { return false; }
    bool RemoveQdBh(const QString&) override { return false; }
    bool ClearAll() override { return false; }
    void SetQdBhDw(const QString&, const QString&) override { }
};
class TNullCommDataImp1 final : public ICommDataImp1 {
public:
    int RowLineNo(TSFRowItem*) override { return 0; }
};
// Each calculation yields 0 whatever row it gets, null included, because the argument is never
// read. A sum over these results therefore stays 0.
class TNullDwGcDataImp final : public IDwGcDataImp {
public:
    bool UpdateZtbKind(TSFRowItem*, int) override { return false; }
    double CalcE79(TSFRowItem*) override { return 0; }
    double CalcE110(TSFRowItem*) override { return 0; }
    double CalcE111(TSFRowItem*) override { return 0; }
    double CalcE112(TSFRowItem*) override { return 0; }
    double CalcE113(TSFRowItem*) override { return 0; }
    double CalcE114(TSFRowItem*) override { return 0; }
};
class TNullGljHzDataImp final : public IGljHzDataImp {
public:
    bool EnsureGljHzRow(TSFRowItem*) override { return false; }
    // The field names and values are ignored and no row is returned, so null here also tells the
    // caller that the values weren't stored.
    TSFRowItem* UpdateFieldValue(TSFRowItem*, const QStringList&, const QList<QVariant>&, bool) override
    {
        return nullptr;
    }
    void SetAsAllJg(TSFRowItem*) override { }
    void HandleAsPartJgl(TSFRowItem*, double) override { }
};
class TNullFyMbbDataImp final : public IFyMbbDataImp {
public:
    void FillFlb(TSFRowItem*) override { }
    // Returns the first argument unchanged, so the caller keeps the row it already had. The text
    // and the number are ignored: passing 5 or 0 gives the same row.
    TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString&, double) override { return fyMbb; }
    void UpdateFyMbFlz(TSFRowItem*, const QString&, double) override { }
    void CopyFyMbData(TSFRowItem*, TSFRowItem*) override { }
    void LoadFromMbFl(TSFRowItem*, TSFRowItem*, int, int) override { }
};
class TNullFyXmDataImp final : public IFyXmDataImp {
public:
    bool UpdateFyXmFlz(TSFRowItem*, const QString&, double) override { return false; }
};
class TNullFileDataImp final : public IFileDataImp {
public:
    void HandleUpgrade() override { }
    void RecalcAllDwGc() override { }
    void ReloadQtGcFyMb() override { }
    void ReloadAllGcFyMb() override { }
};
class TNullGcGkXmDataImp final : public IGcGkXmDataImp {
public:
    void UpdateGcGkXm() override { }
    void RecalcGcGk() override { }
};
class TNullDxGcDataImp final : public IDxGcDataImp {
public:
    bool UpdateZtbKind(TSFRowItem*, int) override { return false; }
};
class TNullZbClImp final : public IZbClImp {
public:
    void Resp(TSFRowItem*, TSFRowItem*, double) override { }
};
class TNullQtGcDataImp final : public IQtGcDataImp {
public:
    bool UpdateZtbKind(TSFRowItem*, int) override { return false; }
};
// The checks answer with an empty text and the updates that report a result answer false. Nothing
// is remembered between calls, so a check after an update gives the same answer as before it.
class TNullGcFybDataImp final : public IGcFybDataImp {
public:
    void InitDict() override { }
    void UpdateGcFy() override { }
    QString CheckBh(TSFRowItem*, const QString&) override { return {}; }
    QString CheckBh(TSFRowItem*) override { return {}; }
    void UpdateBh(TSFRowItem*, const QString&) override { }
    void UpdateJsFs(TSFRowItem*, TGcFyXmJsFs) override { }
    QString CheckJsJs(TSFRowItem*, const QString&) override { return {}; }
    QString CheckJsJs(TSFRowItem*) override { return {}; }
    void UpdateJsJs(TSFRowItem*, const QString&) override { }
    // The output is set even though the call reports failure: a caller that looks only at value
    // reads 0, not what its variable held before.
    bool CalcJsJcExpr(TSFRowItem*, const QString&, double& value) override
    {
        value = 0;
        return false;
    }
    bool UpdateSl(TSFRowItem*) override { return false; }
    bool UpdateJe(TSFRowItem*, bool) override { return false; }
    // With no following rows, a caller that walks from row to row through this list stops after
    // the first one.
    QList<TSFRowItem*> FindNextNeedCalcRows(TSFRowItem*) override { return {}; }
    void DeleteRow(TSFRowItem*) override { }
    void LoadDataFrom(TSFRowItem*) override { }
};
class TNullDeDataImp final : public IDeDataImp {
public:
    void UpdateGclMxFields() override { }
    bool CanInsertFrom(TSFRowItem*, TSFRowItem*) override { return false; }
    // Both outputs are written, since there is no return value to signal anything. For the
    // expression "12+3" the caller gets value 0 and an empty error, whereas TNullSFExpr below
    // answers an expression it can't read with a message.
    void CalcSlExpr(TSFRowItem*, const QString&, QString& error, bool, double& value) override
    {
        error.clear();
        value = 0;
    }
    double GetSlExprValue(TSFRowItem*) override { return 0; }
    void UpdateSlByExpr(TSFRowItem*, bool) override { }
    void SetGclMxItems(TSFRowItem*, const QStringList&) override { }
    bool HasControledDe(TSFRowItem*) override { return false; }
    bool HasAccessableWqdCl(TSFRowItem*, bool) override { return false; }
    TSFRowItem* FindSysDeRowByJjGf(TSFRowItem*) override { return nullptr; }
    double GetChildSlYz(TSFRowItem*) override { return 0; }
    void UpdateSlYz(TSFRowItem*, bool) override { }
    void ApplyCopyRules(TSFRowItem*) override { }
    // Keep this in step with GetGclMxField and IsDynGclMxField: the list is empty, so no name may
    // resolve and no field may count as dynamic.
    QList<TSFRowField*> GetGclMxFields() override { return {}; }
    TSFRowField* GetGclMxField(const QString&) override { return nullptr; }
    bool IsDynGclMxField(const TSFRowField*) override { return false; }
    bool UpdateFyMb(TSFRowItem*, const QString&) override { return false; }
    void UpdateFlz(TSFRowItem*, const QString&, double) override { }
    int RespondZbCl(TSFRowItem*, TSFRowItem*) override { return 0; }
};
class TNullFxGljDataImp final : public IFxGljDataImp {
public:
    void UpdateGclMxFields() override { }
};
// Without the builder no resource row is found or made.
class TNullGljBuilder final : public IGljBuilder {
public:
    bool MatchKeyInfo(TSFRowItem*, const IGljKeyInfo&) override { return false; }
    TSFRowItem* FindAndBuild(IGljKeyInfo&, bool, bool) override { return nullptr; }
    TSFRowItem* FindAndBuild(TSFRowItem*, TSFRowItem*) override { return nullptr; }
    TSFRowItem* Build(IGljKeyInfo&) override { return nullptr; }
    TSFRowItem* Find(IGljKeyInfo&) override { return nullptr; }
    // The key is reset before false is returned. Without that, a caller reusing one pointer for
    // several rows could go on with the key of the row before. The two variants below follow the
    // same rule.
    bool BuildKeyInfo(IGljKeyInfoPtr& outKey) override
    {
        outKey.reset();
        return false;
    }
    bool BuildKeyInfoWith(TSFRowItem*, TSFRowItem*, IGljKeyInfoPtr& outKey) override
    {
        outKey.reset();
        return false;
    }
    bool BuildKeyInfoOfBase(TSFRowItem*, const QString&, IGljKeyInfoPtr& outKey) override
    {
        outKey.reset();
        return false;
    }
    void FillGljData(TSFRowItem*, const IGljKeyInfo&) override { }
    TSFRowItem* FindGlj(const QString&, const QString&, TGljMarks, TDeGljKind, double, double, const QString&) override
    {
        return nullptr;
    }
    // An empty text fits BuildBcCl below, which makes no row that could carry a number.
    QString BuildBcClBh() override { return {}; }
    TSFRowItem* BuildBcCl(const QString&, const QString&, TDeGljKind, double, const QString&) override
    {
        return nullptr;
    }
    void BuildAllGljs(TSFRowItem*) override { }
};
// Neither list is touched and the progress callback is never called, so a caller can't rely on it
// to learn that the merge has ended; the return value 0 or false is the only answer.
class TNullDataMerger final : public IDataMerger {
public:
    int Merge(const QList<TSFRowItem*>&, const QList<TSFRowItem*>&, const TProgressEvent&) override { return 0; }
    bool MergeAll(TSFRowItem*, const TProgressEvent&) override { return false; }
    int MergeQdZj(TSFRowItem*, TSFRowItem*, int) override { return 0; }
};
class TNullDataComparer final : public IDataComparer {
public:
    bool SameAllField(TSFRowItem*, TSFRowItem*, bool, const TProgressEvent&) override { return false; }
    bool SameChildren(TSFRowItem*, TSFRowItem*, bool, const TProgressEvent&) override { return false; }
    bool SameRow(TSFRowItem*, TSFRowItem*, bool, const TProgressEvent&) override { return false; }
    // Position 0 places the difference at the very start, in line with SameRow's false. It is
    // returned for two empty lists as well, so it doesn't prove that a row exists at that index.
    int IndexOfDiffRow(const QList<TSFRowItem*>&, const QList<TSFRowItem*>&, bool, const TProgressEvent&) override
    {
        return 0;
    }
};
class TNullThird final : public IThird {
public:
    void ResetSjBh(TSFRowItem*) override { }
};
// Handlers are not stored. The shared pointer passed to Register is released when the call ends,
// so registering here neither keeps a handler alive nor queues it for a later object of the slot.
class TNullSFEvents final : public ISFEvents {
public:
    void Register(ISFEventHandlerPtr, const std::vector<TSFClass*>&) override { }
    void UnRegister(const ISFEventHandlerPtr&) override { }
    void BeforePost(TSFRowItem*) override { }
    void AfterPost(TSFRowItem*) override { }
};
// As with TNullSFEvents, a registered handler is dropped, and AfterCalcPost reaches nobody.
class TNullSFCalcEvents final : public ISFCalcEvents {
public:
    void Register(ISFCalcEventHandlerPtr, const std::vector<TSFClass*>&) override { }
    void UnRegister(const ISFCalcEventHandlerPtr&) override { }
    void AfterCalcPost(TSFRowItem*) override { }
};
// Until the calculation engine installs its quantity expressions only plain numbers are read.
class TNullSFExpr final : public ISFExpr {
public:
    // The returned text is the error, and an empty one means success. "12.5" sets value to 12.5
    // and returns nothing; "A+1" is no plain number and returns the message with [A+1] at its
    // front. The row and the flag play no part.
    QString Calc(TSFRowItem*, const QString& expr, double& value, bool) override
    {
        value = 0;
        if (platform::TryTextToFloat(expr, value))
            return {};
        return QStringLiteral("[%1]: 无法识别的标识符").arg(expr);
    }
    // Runs Calc on a throwaway value, so that a text passes the check exactly when Calc can read
    // it.
    QString Check(TSFRowItem* row, const QString& expr, bool, bool includeSelf) override
    {
        double value = 0;
        return Calc(row, expr, value, includeSelf);
    }
};

// The null class of an interface.
template <class I> struct TNullFileDataImpOf {
    using Type = TNullImpOf<I>;
};
// Specialises the trait for one interface. An interface that has pure virtual operations needs
// such an entry, because the general TNullImpOf would stay abstract and couldn't be created. The
// entry must come before the first use of the trait for that interface.
#define TV_NULL_FILE_DATA_IMP(intf, null) \
    template <> struct TNullFileDataImpOf<intf> { \
        using Type = null; \
    };
// Entries go by interface, not by slot, so slots with the same interface share one null class. The
// data reader slots, for instance, all hold ISysDataReader, have no entry here and get
// TNullImpOf<ISysDataReader>.
TV_NULL_FILE_DATA_IMP(IGclMxDataImp, TNullGclMxDataImp)
TV_NULL_FILE_DATA_IMP(IFbDataImp, TNullFbDataImp)
TV_NULL_FILE_DATA_IMP(IQdDataImp, TNullQdDataImp)
TV_NULL_FILE_DATA_IMP(ICommDataImp1, TNullCommDataImp1)
TV_NULL_FILE_DATA_IMP(IQdSeq, TNullQdSeq)
TV_NULL_FILE_DATA_IMP(IDwGcDataImp, TNullDwGcDataImp)
TV_NULL_FILE_DATA_IMP(IGljHzDataImp, TNullGljHzDataImp)
TV_NULL_FILE_DATA_IMP(IFyMbbDataImp, TNullFyMbbDataImp)
TV_NULL_FILE_DATA_IMP(IFyXmDataImp, TNullFyXmDataImp)
TV_NULL_FILE_DATA_IMP(IFileDataImp, TNullFileDataImp)
TV_NULL_FILE_DATA_IMP(IGcGkXmDataImp, TNullGcGkXmDataImp)
TV_NULL_FILE_DATA_IMP(IDxGcDataImp, TNullDxGcDataImp)
TV_NULL_FILE_DATA_IMP(IZbClImp, TNullZbClImp)
TV_NULL_FILE_DATA_IMP(IQtGcDataImp, TNullQtGcDataImp)
TV_NULL_FILE_DATA_IMP(IGcFybDataImp, TNullGcFybDataImp)
TV_NULL_FILE_DATA_IMP(IDeDataImp, TNullDeDataImp)
TV_NULL_FILE_DATA_IMP(IFxGljDataImp, TNullFxGljDataImp)
TV_NULL_FILE_DATA_IMP(IGljBuilder, TNullGljBuilder)
TV_NULL_FILE_DATA_IMP(IDataMerger, TNullDataMerger)
TV_NULL_FILE_DATA_IMP(IDataComparer, TNullDataComparer)
TV_NULL_FILE_DATA_IMP(IThird, TNullThird)
TV_NULL_FILE_DATA_IMP(ISFEvents, TNullSFEvents)
TV_NULL_FILE_DATA_IMP(ISFCalcEvents, TNullSFCalcEvents)
TV_NULL_FILE_DATA_IMP(ISFExpr, TNullSFExpr)
#undef TV_NULL_FILE_DATA_IMP

// A new null object of slot S's interface.
template <TFileDataSlot S> std::shared_ptr<TFileDataSlotIntfT<S>> NullFileDataImp()
{
    // The type is found in two steps, slot to interface and interface to null class: QdSeq gives
    // IQdSeq, which gives TNullQdSeq. Each call makes a separate object.
    return std::make_shared<typename TNullFileDataImpOf<TFileDataSlotIntfT<S>>::Type>();
}

// Whether `imp` is a null object (the slot has no class yet).
template <class I> bool IsNullFileDataImp(const std::shared_ptr<I>& imp)
{
    // The null classes are final, so the cast succeeds for exactly that class. An empty pointer
    // gives false: it holds no object at all, not a null object.
    return dynamic_cast<typename TNullFileDataImpOf<I>::Type*>(imp.get()) != nullptr;
}
