// The dataset base: owns the class definitions, holds the root of the row tree, tells the
// grids that show it about changes, and defines the hooks through which the file-backed
// dataset adds storage, undo logging and calculation.
#pragma once

#include "uSCommDef.h"
#include "uSSDataSet_Class.h"
#include "uSSDataSet_Row.h"

#include <QHash>
#include <QIODevice>

// A row class that a dataset can create for a class definition: its name (the class
// registry's key), a factory and the names of its own properties (field bindings).
class TSRowItemClass {
public:
    using TFactory = std::function<TSBaseRowItem*(TSClass* classDef)>;
    TSRowItemClass(QString name, TFactory create, QStringList propertyNames = {})
        : FName(std::move(name))
        , FCreate(std::move(create))
        , FPropertyNames(std::move(propertyNames))
    {
    }
    const QString& Name() const { return FName; }
    TSBaseRowItem* Create(TSClass* classDef) const { return FCreate(classDef); }
    const QStringList& PropertyNames() const { return FPropertyNames; }

private:
    QString FName;
    TFactory FCreate;
    QStringList FPropertyNames;
};

// The process-wide registry of row classes by name. Registering a different class under a
// taken name raises; the same class again is accepted.
void RegisterRowItemClass(const TSRowItemClass* cls);
const TSRowItemClass* FindRowItemClass(const QString& name);

// One registration of a row class for a class definition, sorted by "RegedType".
class TRegedItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString RegedType READ RegedTypeName)
public:
    TRegedItem(const TSRowItemClass* type, TSClass* sType, int id)
        : RegedType(type)
        , RegedSType(sType)
        , Id(id)
    {
    }
    QString RegedTypeName() const { return RegedType->Name(); }
    const TSRowItemClass* RegedType;
    TSClass* RegedSType;
    int Id;
};

using TGetCustomRowHeightEvent = std::function<int(TSBaseRowItem* row, int height)>;
using TBeforeDeleteItemEvent = std::function<void(TSBaseRowItem* row, bool isClearChildren, bool& canDel)>;
using TSDataSetCreateEvent = std::function<void(TCustomSDataSet* sender)>;

// The base of every object database. Definitions are built between BeginDefinition and
// EndDefinition (setters store without checks meanwhile; everything is checked at the end),
// then the dataset is opened, rows are added under a root, and it is closed.
//
// A derived dataset must implement IsUndoRedoing, CheckDeleteItem, DoRemovingItem,
// DoRowFormatChanged, GetObjectById64, CreateTempFileStream, DoReadBlob and DoSaveBlob,
// and may override the other virtual hooks (DoOpen, DoClose, DoEdit, DoPost, DoCancel,
// DoItemInserted, DoItemRemoved, DoRootInserted, DoRootRemoved, ...).
class TCustomSDataSet : public TSPersistent, public ISDataSet {
public:
    // `ownerName` is the component owner's name (the layout file's section uses it).
    explicit TCustomSDataSet(const QString& name = {}, const QString& ownerName = {});
    // Unlinks every grid (from the last slot) and frees the tree without calling hooks: a
    // derived dataset whose hooks must see the rows leave closes in its own destructor.
    ~TCustomSDataSet() override;
    TCustomSDataSet(const TCustomSDataSet&) = delete;
    TCustomSDataSet& operator=(const TCustomSDataSet&) = delete;

    // ---- definitions
    // While a definition loads, setters store without checking. EndDefinition checks once:
    // an invalid or duplicate class or field name drops that class or field, an invalid caption
    // is cleared, an invalid sort-field list is emptied, a foreign aggregate class is cleared;
    // each reports "<what> is InValid!" through the diagnostics sink. Then component names are
    // set and sort fields applied. Both raise "Can not Edit ClassList while DataSet Active!" when open.
    void BeginDefinition();
    void EndDefinition();
    bool Defining() const { return FDefining; }
    // Attaches a new class ("Can not Edit ClassList while DataSet Active!" when open).
    TSClass* AddClass(std::unique_ptr<TSClass> cls);
    TSClass* AddClass(const QString& defName);
    // Destroys a class: "Can not Edit ClassList while DataSet Active!" when open.
    void RemoveClass(TSClass* cls);
    TSClassList& Classes() const { return *FClasses; }
    TSClass* GetSClassByName(const QString& name) const { return FClasses->GetSClassByName(name); }
    TSClass* GetClassDefOfObj(const TSBaseRowItem* row) const { return row->ClassDef(); }
    // The first class whose ItemClass is `type`, or none.
    TSClass* ClassItemByType(const TSRowItemClass* type) const;
    // Registers a row class for one of this dataset's classes ("The Registered Class is not in the
    // DataSet!" otherwise); answers false when the registration fails (a duplicate).
    bool RegisterRowClass(const TSRowItemClass* type, TSClass* classDef, int id);
    // "Can not LoadModuleDefines while DataSet Active!" when open; activates module `moduleId`.
    void LoadModuleDefines(uint16_t moduleId);
    void SetDefaultAggFieldClass(TSClass* cls) { FDefaultAggFieldClass = cls; }
    TSClass* DefaultAggFieldClass() const { return FDefaultAggFieldClass; }
    // "Can not " + prompt + " while DataSet Active!" when active.
    void CheckActive(const QString& prompt) const;

    // ---- properties
    const QString& Name() const { return FName; }
    void SetName(const QString& name); // re-applies class and field component names
    const QString& OwnerName() const { return FOwnerName; }
    int Id = 0;
    TSPersistent* TagObj = nullptr;
    TSDataSetState State() const { return FState; }
    bool Active() const { return GetActive(); }
    bool Binded() const { return FBinded; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value); // stored only while not active
    double ViewZoomRatio() const { return FViewZoomRatio; }
    // "Zoom Ratio of View can between 0.1 and 10." outside 0.1..10; passed to every linked grid.
    void SetViewZoomRatio(double value);
    bool DefineEdited() const { return FDefineEdited; }
    void SetDefineEdited(bool value) { FDefineEdited = value; }
    int ObjCount() const { return FObjCount; } // rows in the tree, the root included
    const TCompareItemFunc& CompareItemFunc() const { return FCompareItemFunc; }
    void SetCompareItemFunc(TCompareItemFunc value) { FCompareItemFunc = std::move(value); }
    TComponentListDsgn* Designer() const { return FDesigner.get(); }
    void SetDesigner(std::unique_ptr<TComponentListDsgn> designer) { FDesigner = std::move(designer); }
    // "Dataset not active!" when not active.
    TIntf<IBasicRow> RootItem() const;
    TSBaseRowItem* RootObject() const;
    // "DataSet not Opened!" unless bound; then SetRootItem.
    void SetRootItemChecked(TSBaseRowItem* row);

    TBeforeRemoveItemEvent BeforeRemoveItem;
    TInsertItemEvent AfterInsertItem;
    TRemoveItemEvent AfterRemoveItem;
    TBeforeDeleteItemEvent BeforeDeleteItem;
    TSDataSetCreateEvent AfterCreate;
    TGetCustomRowHeightEvent OnGetCustomRowHeight;

    // ---- lifecycle
    bool Open(bool enableDrop = false) { return DoOpen(enableDrop, {}); }
    bool OpenFromTemplate(const QString& templateFile, bool enableDrop = false)
    {
        return DoOpen(enableDrop, templateFile);
    }
    bool Close() { return DoClose(); }
    // The root's ClearItems, then no root.
    void ClearItems();

    // ---- grids
    // op 0 links (a linked grid is not added again; the last empty slot or a new one), answering
    // the slot; op 1 unlinks, answering the former slot or -1. Other ops answer -1.
    int LinkGrid(ISGrid* grid, int op);
    int LinkCount() const { return int(FLinks.size()); }
    ISGrid* Links(int slot) const { return FLinks.at(size_t(slot)).Get(); }
    void RowNotify(TSBaseRowItem* row);
    void UpdateRowHeight(TSBaseRowItem* row);
    void ReFilterAItem(TSBaseRowItem* row);
    void RefreshAllGrid();
    void NotifyChildrenInserted(TSBaseRowItem* row, int index);
    void NotifyRowRemoving(TSBaseRowItem* parent, TSBaseRowItem* row, bool isMove);
    void NotifyChildrenHiding(TSBaseRowItem* row, bool keep);
    void NotifyChildrenReshow(TSBaseRowItem* row);
    void NotifyClassFontChanged(TSClass* cls);

    // ---- layout: per-field fonts and colours in an INI file
    // Written atomically through the file system seam (UTF-8 with a BOM).
    void SaveLayout(const QString& fileName) const;
    // Fields without a key keep theirs; a missing file changes nothing; malformed values are skipped.
    void LoadLayout(const QString& fileName);

    // ---- state switches of the file-backed dataset (the flag false restores sdsNormal)
    void SetSerializing(bool flag) { FState = flag ? sdsSerializing : sdsNormal; }
    void SetUnloading(bool flag) { FState = flag ? sdsUnloading : sdsNormal; }
    void SetCachingForUpdate(bool flag) { FState = flag ? sdsCachingForUpdate : sdsNormal; }

    // ---- hooks
    // Keeps the class-name index in step with additions (0) and removals (1, 2).
    virtual void ClassListNotify(TSClass* cls, int action);
    virtual bool GetActive() const { return FBinded; }
    virtual void DoRootInserted(TSBaseRowItem* root);
    virtual void DoRootRemoved(TSBaseRowItem* root);
    // Binds and answers true. The file-backed dataset gives enableDrop and the template meaning.
    virtual bool DoOpen(bool enableDrop, const QString& templateFile);
    // Refreshes grids, drops the tree, undoes the bindings; true (also when closed).
    virtual bool DoClose();
    // Begins an edit of `row`; false here (nothing is edited).
    virtual bool DoEdit(TSBaseRowItem* row, bool noLogging);
    virtual bool DoPost(int flag = 0); // false here
    virtual bool DoCancel(); // true here
    // A child was inserted: renumbers its siblings from `index` (sub-rows: nothing).
    virtual void DoItemInserted(TSBaseRowItem* row, int index, bool isAgg);
    // The insert events of the parent's class and the dataset (normal state, not undoing).
    virtual void DoAfterInsertItem(TSBaseRowItem* row, int index, bool isAgg);
    // May raise to refuse a deletion.
    virtual void CheckDeleteItem(TSBaseRowItem* row, int index) = 0;
    virtual void DoAfterRemoveItem(TSBaseRowItem* parent, TSBaseRowItem* row, int index);
    // A row is about to leave the tree (the file-backed dataset logs and unregisters it).
    virtual void DoRemovingItem(TSBaseRowItem* row, int index, bool isAgg) = 0;
    // A row left its parent: renumbers the remaining siblings (not while closing).
    virtual void DoItemRemoved(TSBaseRowItem* row, int index, bool isAgg);
    // True while an undo or redo is replayed (the command manager's state is not the general one).
    virtual bool IsUndoRedoing() const = 0;
    virtual void DoBeforeDeleteItem(TSBaseRowItem* row, bool isClearChildren, bool& canDel);
    virtual void DoRowFormatChanged(TSBaseRowItem* row) = 0;
    virtual TSBaseRowItem* GetObjectById64(int64_t id64) = 0;
    // A temporary stream for blob copies; null when none can be made.
    virtual std::unique_ptr<QIODevice> CreateTempFileStream() = 0;
    virtual void DoReadBlob(QIODevice& dest, TSBaseRowItem* row, TSRowField* field) = 0;
    virtual void DoSaveBlob(QIODevice& source, TSBaseRowItem* row, TSRowField* field) = 0;

    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

protected:
    // Replaces the root: the old tree is deleted, the new row becomes the root.
    void SetRootItem(TSBaseRowItem* row);
    // The registered row class of each class, Prepare(-1), Binded.
    void Bind();
    void SetState(TSDataSetState state) { FState = state; }

    TIntf<ISClassList> intfGetClasses() override { return FClasses.Get(); }
    TIntf<IBasicRow> intfGetRootItem() override { return FRootItem; }
    int intfGetIsNormal() override { return FState == sdsNormal; }
    int intfGetIsIniting() override { return FState == sdsIniting; }
    int intfGetIsFinaling() override { return FState == sdsFinaling; }
    int intfLinkGrid(ISGrid* grid, int op) override { return LinkGrid(grid, op); }
    int intfGetState() override { return FState; }
    bool intfGetActive() override { return Active(); }
    bool intfGetReadOnly() override { return FReadOnly; }
    TSPersistent* intfGetObject() override { return this; }

private:
    friend class TSBaseRowItem;
    friend class TSClass;
    friend class TSRowField;
    void CheckDefinitions();
    // Whether a class or field other than `except` (whose component name is `exceptName`), or
    // the dataset itself, has the component name `name`, letter case ignored.
    bool ComponentNameTaken(const QString& name, const void* except, const QString& exceptName) const;
    QString UniqueComponentName(
        const QString& wanted, const QString& className, const void* self, const QString& selfName) const;
    // While every class and field is named in one pass, an index of the names held answers
    // ComponentNameTaken; the components report each new name through ComponentRenamed.
    void BeginComponentNaming();
    void EndComponentNaming() { FComponentNames.reset(); }
    void ComponentRenamed(const QString& oldName, const QString& newName);
    template <class F> void ForEachGrid(const F& fn) const;
    static void DropTree(TSBaseRowItem* row);

    QString FName;
    // Case-folded component name -> how many classes and fields hold it; only during a naming pass.
    std::unique_ptr<QHash<QString, int>> FComponentNames;
    QString FOwnerName;
    TIntf<TSBaseRowItem> FRootItem;
    TIntf<TSClassList> FClasses;
    std::unique_ptr<TComponentListDsgn> FDesigner;
    TSDataSetState FState = sdsIniting;
    bool FReadOnly = false;
    double FViewZoomRatio = 1.0;
    bool FBinded = false;
    bool FDefining = false;
    bool FDestroying = false;
    std::vector<TIntf<ISGrid>> FLinks;
    bool FDefineEdited = false;
    TExtList FRegedInfo;
    TSClass* FDefaultAggFieldClass = nullptr;
    TCompareItemFunc FCompareItemFunc;
    int FObjCount = 0;
};
