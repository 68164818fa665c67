// Class definitions: a named set of fields that every row of the class carries, with how
// its rows are sorted, numbered, drawn and reported; and a dataset's list of classes.
#pragma once

#include "uSGridIntf.h"
#include "uSSDataSet_Field.h"

#include <QMap>

class TSClass;
class TSRowItemClass;

using TInsertItemEvent = std::function<void(TSBaseRowItem* row)>;
using TRemoveItemEvent = std::function<void(TSBaseRowItem* parent, TSBaseRowItem* row)>;
using TBeforeRemoveItemEvent = std::function<void(TSBaseRowItem* row)>;
using TOnGetClassImageIndex = std::function<int(TSClass* sender, TSBaseRowItem* row)>;
using TFieldGetValueEvent = std::function<void(TSRowField* field, TSBaseRowItem* row, TSVariant& value)>;
using TFieldSetValueEvent
    = std::function<void(TSRowField* field, TSBaseRowItem* row, const TSVariant& value)>;
// Asked before a row of the class is cloned; false refuses the copy. `extData` passes to the after event.
using TSSBeforeCloneEvent
    = std::function<bool(TSBaseRowItem* source, TSBaseRowItem* dest, TSVariant& extData)>;
using TSSAfterCloneEvent
    = std::function<void(TSBaseRowItem* source, TSBaseRowItem* copy, const TSVariant& extData)>;

// The designer's hook on a class or dataset: two notifications and Invalidate.
class TComponentListDsgn {
public:
    virtual ~TComponentListDsgn() = default;
    virtual void Notify1() { } // a class or field was renamed
    virtual void Notify2() { }
    virtual void Invalidate() = 0; // a caption changed
};

enum TFieldListAction { flaAdded = 0, flaExtracted = 1, flaDeleted = 2 };

// A row class of a dataset. Owned by the dataset's class list once attached.
class TSClass : public TSPersistent, public ISClass {
public:
    TSClass();
    ~TSClass() override;
    TSClass(const TSClass&) = delete;
    TSClass& operator=(const TSClass&) = delete;

    // ---- stored properties
    const QString& DefName() const { return FDefName; }
    // "Can not Change ClassName while DataSet Active!" when open; otherwise ignored unless a valid
    // identifier not carried by another class of the dataset (letter case ignored).
    void SetDefName(const QString& value);
    const TSFont& Font() const { return FFont; }
    void SetFont(const TSFont& value); // tells the linked grids' view lists
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value); // ignored unless it fits 64 ANSI bytes unchanged
    uint16_t ModuleId() const { return FModuleId; }
    void SetModuleId(uint16_t value); // ignored while the dataset is active
    TSRowFieldList& FieldList() { return FFieldList; }
    const TSRowFieldList& FieldList() const { return FFieldList; }
    TCustomSDataSet* DataSet() const { return FDataSet; }
    bool InheritCanEdit() const { return FInheritCanEdit; }
    void SetInheritCanEdit(bool value) { FInheritCanEdit = value; }
    int Tag = 0;
    QString StrTag;
    const QString& SortFields() const { return FSortFields; }
    // Field names separated by ";". A token naming no field, or an empty one, empties the sort
    // fields and raises "Sort FieldName is InValid!". Applied at EndDefinition while loading.
    void SetSortFields(const QString& value);
    bool GlobalChildrenOrderNo() const { return FGlobalChildrenOrderNo; }
    void SetGlobalChildrenOrderNo(bool value); // these three are ignored while active
    bool GCONSkipBlank() const { return FGCONSkipBlank; }
    void SetGCONSkipBlank(bool value);
    int GCONMode() const { return FGCONMode; }
    void SetGCONMode(int value);
    bool SkipLog = false;
    TInsertItemEvent AfterInsertItem;
    TRemoveItemEvent AfterRemoveItem;
    TBeforeRemoveItemEvent BeforeRemoveItem;
    TOnGetClassImageIndex OnGetClassImageIndex;
    // Value and clone events; the file-backed class publishes them, cloning raises the clone ones.
    TFieldGetValueEvent OnGetValue;
    TFieldSetValueEvent OnSetValue;
    TSSBeforeCloneEvent BeforeClone;
    TSSAfterCloneEvent AfterClone;

    // ---- run-time state
    const TSRowItemClass* ItemClass() const { return FItemClass; }
    int RowHeight = 18;
    TComponentListDsgn* Designer() const { return FDesigner.get(); }
    void SetDesigner(std::unique_ptr<TComponentListDsgn> designer) { FDesigner = std::move(designer); }
    int Count() const { return FFieldList.Count(); }
    TSRowField* Fields(int index) const { return FFieldList.GetRowField(index); }
    int SortFieldCount() const { return int(FSortFieldList.size()); }
    int EditFieldCount() const { return int(FEditFields.size()); }
    int BlobFieldCount() const { return int(FBlobFields.size()); }
    int AggFieldCount() const { return int(FAggFields.size()); }
    bool HasBlobField() const { return FHasBlobField; }
    bool HasCalcSender() const { return FHasCalcSender; }
    TSPersistent* ExtObj() const { return FExtObj; }
    void SetExtObj(TSPersistent* obj, bool own);
    int ObjCount() const { return FObjCount; } // rows of the class in the tree, root not counted
    TCellFormat& Format() { return FFormat; }
    bool Active() const { return FActive; }
    void SetActive(bool value) { FActive = value; } // by LoadModuleDefines
    int CustomId = 0;
    uint16_t CalcLevel() const { return FCalcLevel; }
    void SetCalcLevel(uint16_t value); // "Can not Set CalcLevel. while DataSet Active!"
    const QString& Name() const { return FName; } // component name

    // ---- fields
    // Attaches a new field: "Can not Edit FieldList while DataSet Active!" for a data field of an
    // open dataset, CheckFieldName, then the class owns it.
    TSRowField* AddField(std::unique_ptr<TSRowField> field);
    // Convenience: a new field of a name and type.
    TSRowField* AddField(const QString& fieldName, TSFieldType type);
    // Destroys a field: "Can not Edit FieldList while DataSet Active!" when open.
    void RemoveField(TSRowField* field);
    TSRowField* GetFieldByName(const QString& name) const { return FFieldList.GetFieldByName(name); }
    TSRowField* GetRowItemFields(int aggIndex) const { return FAggFields.at(size_t(aggIndex)); }
    TSRowField* GetASortField(int index) const { return FSortFieldList.at(size_t(index)); }
    TSRowField* GetCanEditFields(int index) const { return FEditFields.at(size_t(index)); }
    TSRowField* GetBlobFields(int index) const { return FBlobFields.at(size_t(index)); }
    // The field grid column `col` binds for rows of this class, or none. The binding table of a
    // grid is rebuilt when the grid's layout stamp changes.
    TSRowField* GetBindField(ISGrid* grid, int col);

    // Prepare(-1): resolves property bindings and builds the editable, aggregate and blob lists
    // and indexes. Prepare(i): only field i's property binding. Both answer true.
    bool Prepare(int index);

    // ---- hooks
    // A field was added (flaAdded) or taken out: keeps the name index in step.
    virtual void FieldListNotify(TSRowField* field, TFieldListAction action);
    // The field definitions changed; nothing here (the file-backed class rebuilds its layout).
    virtual void DefinitionChanged(bool value);

    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

protected:
    int intfIndexOfFieldName(const QString& name) override { return FFieldList.IndexOfFieldName(name); }
    TIntf<ISRowField> intfGetFields(int index) override { return Fields(index); }
    QString intfGetDefName() override { return FDefName; }
    int intfGetFieldCount() override { return Count(); }
    QString intfGetCaption() override { return FCaption; }
    TIntf<ISRowField> intfGetBindField(ISGrid* grid, int col) override { return GetBindField(grid, col); }
    TSPersistent* intfGetObject() override { return this; }
    uint16_t intfGetCalcLevel() override { return FCalcLevel; }
    void intfSetCalcLevel(uint16_t value) override { SetCalcLevel(value); }

private:
    friend class TSRowField;
    friend class TSRowFieldList;
    friend class TCustomSDataSet;
    friend class TSBaseRowItem;
    bool IsLoading() const;
    bool DataSetActive() const;
    void ApplySortFields();
    void UpdateComponentNames();
    void Unprepare();
    void NotifyFontChanged();

    QString FName;
    QString FDefName;
    TSFont FFont;
    TColor FColor = clWindow;
    QString FCaption;
    uint16_t FModuleId = 0;
    TSRowFieldList FFieldList {this};
    TCustomSDataSet* FDataSet = nullptr;
    bool FInheritCanEdit = false;
    QString FSortFields;
    bool FGlobalChildrenOrderNo = false;
    bool FGCONSkipBlank = true;
    int FGCONMode = 0;
    const TSRowItemClass* FItemClass = nullptr;
    std::unique_ptr<TComponentListDsgn> FDesigner;
    TSPersistent* FExtObj = nullptr;
    bool FOwnExtObj = false;
    int FObjCount = 0;
    TCellFormat FFormat {};
    bool FActive = true;
    uint16_t FCalcLevel = 0;
    bool FHasBlobField = false;
    bool FHasCalcSender = false;
    bool FDestroying = false;
    std::vector<TSRowField*> FAggFields;
    std::vector<TSRowField*> FSortFieldList;
    std::vector<TSRowField*> FEditFields;
    std::vector<TSRowField*> FBlobFields;
    struct TBindTable {
        int64_t Stamp = 0; // the grid's binding generation
        std::vector<TSRowField*> Fields; // by grid column
    };
    QMap<int, TBindTable> FBindTables; // by grid index
};

// A dataset's classes, owning them, with an index by name (letter case ignored).
// Reference-counted: the dataset holds one reference.
class TSClassList final : public TInterfacedObject<TSClassList, ISClassList> {
public:
    explicit TSClassList(TCustomSDataSet* dataSet)
        : FDataSet(dataSet)
    {
    }
    ~TSClassList();
    TSClassList(const TSClassList&) = delete;
    TSClassList& operator=(const TSClassList&) = delete;

    int Count() const { return int(FList.size()); }
    TSClass* GetSClass(int index) const; // "List index out of bounds (%d)"
    TSClass* GetSClassByName(const QString& name) const; // letter case ignored; null if absent
    int IndexOf(const TSClass* cls) const;
    void Move(int curIndex, int toIndex);
    // Takes ownership and appends; the name index follows through the dataset's ClassListNotify.
    void Add(std::unique_ptr<TSClass> cls);
    std::unique_ptr<TSClass> Extract(TSClass* cls);
    // The name index (maintained by TCustomSDataSet::ClassListNotify).
    QMap<QString, TSClass*>& SortedList() { return FSortedList; }

protected:
    TIntf<ISClass> intfGetItems(int index) override { return GetSClass(index); }
    int intfGetCount() override { return Count(); }
    int intfIndexOfName(const QString& name) override;
    int intfIndexOf(ISClass* cls) override;

private:
    friend class TCustomSDataSet;
    TCustomSDataSet* FDataSet;
    std::vector<std::unique_ptr<TSClass>> FList;
    QMap<QString, TSClass*> FSortedList; // lower-case name -> class
};

// The class object behind an interface reference; null for none or a foreign object.
TSClass* ClassOfIntf(ISClass* cls);
