// Field definitions: one column of a row class with its name, caption, type, kind and
// how grids show and edit it; the ordered field list of a class with its name index; and
// the check-box items drawn in a field's cells.
#pragma once

#include "SSDatasIntf_TLB.h"
#include "uSSDataSet_Types.h"

#include <QHash>
#include <functional>
#include <memory>
#include <vector>

class TSRowItemClass;

// One check box of a field's cells.
struct TCheckBoxItem {
    QString Caption;
    bool Enabled = true;
    TColor FontColor = clWindowText;
};

// The check boxes of a field. Reference-counted: the owning field holds one reference,
// grids hold more; freed when the count returns to 0.
class TCheckBoxItems final : public TInterfacedObject<TCheckBoxItems, ICheckBoxItems> {
public:
    explicit TCheckBoxItems(TSRowField* owner)
        : FOwner(owner)
    {
    }
    ~TCheckBoxItems();

    TSRowField* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    TCheckBoxItem& Items(int index);
    TCheckBoxItem& Add();
    void Clear() { FItems.clear(); }
    void Assign(const TCheckBoxItems& source) { FItems = source.FItems; }
    // The owning field's OnGetCheckBoxValue; false when not assigned.
    bool GetValues(TSBaseRowItem* row, int index) const;
    // The owning field's OnSetCheckBoxValue when assigned; nothing otherwise.
    void SetValues(TSBaseRowItem* row, int index, bool value) const;
    // The field is gone: events are no longer asked.
    void Detach() { FOwner = nullptr; }

protected:
    int intfGetCount() override { return Count(); }
    bool intfGetEnabled(IBasicRow* row, int index) override;
    QString intfGetCaption(int index) override { return Items(index).Caption; }
    int intfGetFontColor(int index) override { return Items(index).FontColor; }
    bool intfGetValue(int index, IBasicRow* row) override;
    void intfSetValue(int index, IBasicRow* row, bool value) override;
    bool intfGetVisible(IBasicRow* row) override;

private:
    TSRowField* FOwner;
    std::vector<TCheckBoxItem> FItems;
};

using TSFieldGetEditTextEvent
    = std::function<QString(TSRowField* sender, TSBaseRowItem* row, const QString& value)>;
using TFieldGetDrawTextEvent
    = std::function<QString(TSRowField* sender, TSBaseRowItem* row, const QString& value)>;
using TFieldLimitEvent = std::function<void(TSRowField* sender, TSBaseRowItem* row, int& maxLength)>;
using TFieldGetCheckBoxValueEvent = std::function<bool(TSRowField* sender, TSBaseRowItem* row, int index)>;
using TFieldSetCheckBoxValueEvent
    = std::function<void(TSRowField* sender, TSBaseRowItem* row, int index, bool value)>;
using TFieldGetCheckBoxVisible = std::function<bool(TSRowField* sender, TSBaseRowItem* row)>;
using TFieldGetCheckBoxEnabled = std::function<bool(TSRowField* sender, TSBaseRowItem* row, int index)>;

// One column of a row class. Owned by its class's field list once attached (TSClass::AddField).
// Setters skip their checks while the definition loads (TCustomSDataSet::BeginDefinition);
// the dataset checks everything once at EndDefinition.
class TSRowField : public TSPersistent, public ISRowField {
public:
    TSRowField();
    ~TSRowField() override;
    TSRowField(const TSRowField&) = delete;
    TSRowField& operator=(const TSRowField&) = delete;

    // ---- stored properties
    TSClass* DefClass() const { return FDefClass; }
    const QString& FieldName() const { return FFieldName; }
    // Ignored unless a valid identifier not carried by another field of the class (letter case
    // ignored); a rename in other letter case is allowed.
    void SetFieldName(const QString& value);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value); // ignored unless it fits 64 ANSI bytes unchanged
    uint16_t ModuleId() const { return FModuleId; }
    void SetModuleId(uint16_t value); // ignored while the dataset is active
    const TSFont& Font() const { return FFont; }
    bool HasOwnFont() const { return FHasFont; }
    void SetFont(const TSFont& value); // tells the linked grids the class's drawing changed
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    TSFieldType FieldType() const { return FFieldType; }
    // Refused (nothing changes) unless EnableFieldType agrees; sets the kind and the alignment.
    virtual void SetFieldType(TSFieldType value);
    TSClass* FieldAggClass() const { return FFieldAggClass; }
    void SetFieldAggClass(TSClass* value); // none or a class of the same dataset, else ignored
    TRowFieldOption FieldOption() const { return FFieldOption; }
    virtual void SetFieldOption(TRowFieldOption value) { FFieldOption = value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    TSSEditStyle EditStyle() const { return FEditStyle; }
    void SetEditStyle(TSSEditStyle value) { FEditStyle = value; }
    uint16_t EditLimit() const { return FEditLimit; }
    void SetEditLimit(uint16_t value) { FEditLimit = value; }
    const QString& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& value) { FDisplayFormat = value; }
    TCheckBoxItems& CheckBoxItems() const { return *FCheckBoxItems; }
    void SetCheckBoxItems(const TCheckBoxItems& value) { FCheckBoxItems->Assign(value); }
    bool NotDrawZeroValue() const { return FNotDrawZeroValue; }
    void SetNotDrawZeroValue(bool value) { FNotDrawZeroValue = value; }
    int Tag() const { return FTag; }
    void SetTag(int value) { FTag = value; }
    const QString& StrTag() const { return FStrTag; }
    void SetStrTag(const QString& value) { FStrTag = value; }
    bool WordWrap() const { return FWordWrap; }
    virtual void SetWordWrap(bool value); // only for the ordinal, float and string kinds
    bool CheckBoxVisible() const { return FCheckBoxVisible; }
    void SetCheckBoxVisible(bool value) { FCheckBoxVisible = value; }
    bool CheckBoxCentered() const { return FCheckBoxCentered; }
    void SetCheckBoxCentered(bool value) { FCheckBoxCentered = value; }
    bool RadioCheckBox() const { return FRadioCheckBox; }
    void SetRadioCheckBox(bool value) { FRadioCheckBox = value; }

    TSFieldGetEditTextEvent OnGetEditText;
    TFieldGetDrawTextEvent OnGetDrawText;
    TFieldLimitEvent OnGetEditLimit;
    TFieldGetCheckBoxValueEvent OnGetCheckBoxValue;
    TFieldSetCheckBoxValueEvent OnSetCheckBoxValue;
    TFieldGetCheckBoxVisible OnGetCheckBoxVisible;
    TFieldGetCheckBoxEnabled OnGetCheckBoxEnabled;

    // ---- run-time state
    bool Active() const { return FActive; }
    void SetActive(bool value) { FActive = value; } // by LoadModuleDefines
    TSFieldKind FieldKind() const { return FFieldKind; }
    int EditIndex() const { return FEditIndex; }
    int AggIndex() const { return FAggIndex; }
    bool IsSortField() const { return FIsSortField; }
    // Index of the same-named property of the registered row class, -1 when none.
    int PropInfo() const { return FPropInfo; }
    TSPersistent* ExtObj() const { return FExtObj; }
    // With `own`, the field frees the object.
    void SetExtObj(TSPersistent* obj, bool own);
    int CustomId = 0;
    // The field's default cell format.
    TCellFormat& Format() { return FFormat; }
    const QString& Name() const { return FName; } // component name

    // True when the field holds stored data that a user may edit: rfoData, active, neither
    // aggregate nor blob.
    bool CanEditField() const;
    // Copies name, property binding, font, colour, alignment and the text events, only from a
    // field of exactly this class; any other source is ignored.
    void Assign(const TSRowField& source);

    // ---- hooks for typed fields
    // Whether the field accepts a type; every type here.
    virtual bool EnableFieldType(TSFieldType type) { return type <= sftBlob; }
    // The row class that belongs with this field; none here (the dataset's registration decides).
    virtual const TSRowItemClass* GetRowItemClass() const { return nullptr; }
    // The row a lookup field of `row` points to; none here.
    virtual TSBaseRowItem* GetLookupObj(TSBaseRowItem* row) const;
    // Whether changing the field starts calculations; false here.
    virtual bool GetIsCalcSender() const { return false; }
    // Raises "Invalid FieldName!" when `cls` already has a field of `field`'s name.
    virtual void CheckFieldName(const TSRowField& field, const TSClass& cls) const;

    // ---- reference counting: a component; references do not free it
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

protected:
    TIntf<ISClass> intfGetSClass() override;
    TSPersistent* intfGetObject() override { return this; }
    TIntf<ICheckBoxItems> intfGetCheckBoxItems() override { return FCheckBoxItems; }
    QString intfGetFieldName() override { return FFieldName; }
    QString intfGetCaption() override { return FCaption; }
    int intfGetFieldKind() override { return FFieldKind; }
    QString intfGetDisplayFormat() override { return FDisplayFormat; }
    int intfGetTag() override { return FTag; }
    QString intfGetStrTag() override { return FStrTag; }
    bool intfGetCheckBoxCentered() override { return FCheckBoxCentered; }
    void intfSetCheckBoxCentered(bool) override { }
    bool intfGetCheckBoxVisible() override { return FCheckBoxVisible; }
    void intfSetCheckBoxVisible(bool) override { }
    bool intfGetWordWrap() override { return FWordWrap; }
    bool intfGetRadioCheckBox() override { return FRadioCheckBox; }

private:
    friend class TSClass;
    friend class TSRowFieldList;
    friend class TCustomSDataSet;
    bool IsLoading() const;
    void UpdateComponentName();
    void StoreFieldType(TSFieldType value);

    TSClass* FDefClass = nullptr;
    QString FName;
    QString FFieldName;
    QString FCaption;
    uint16_t FModuleId = 0;
    TSFont FFont;
    bool FHasFont = true;
    TColor FColor = clWindow;
    TSFieldType FFieldType = sftInteger;
    TSFieldKind FFieldKind = sfkOrd;
    TSClass* FFieldAggClass = nullptr;
    TRowFieldOption FFieldOption = rfoData;
    TAlignment FAlignment = taLeftJustify;
    TSSEditStyle FEditStyle = esSimple;
    uint16_t FEditLimit = 0;
    QString FDisplayFormat;
    TIntf<TCheckBoxItems> FCheckBoxItems;
    bool FNotDrawZeroValue = true;
    int FTag = 0;
    QString FStrTag;
    bool FWordWrap = false;
    bool FCheckBoxVisible = true;
    bool FCheckBoxCentered = true;
    bool FRadioCheckBox = false;
    bool FActive = true;
    int FEditIndex = -1;
    int FAggIndex = -1;
    bool FIsSortField = false;
    int FPropInfo = -1;
    TSPersistent* FExtObj = nullptr;
    bool FOwnExtObj = false;
    TCellFormat FFormat {};
};

// The ordered fields of a class, owning them, with an index by exact name.
class TSRowFieldList {
public:
    explicit TSRowFieldList(TSClass* cls)
        : FClass(cls)
    {
    }
    ~TSRowFieldList();
    TSRowFieldList(const TSRowFieldList&) = delete;
    TSRowFieldList& operator=(const TSRowFieldList&) = delete;

    int Count() const { return int(FList.size()); }
    // Takes ownership; "The Field is in List!" when already listed.
    void Add(std::unique_ptr<TSRowField> field);
    // Gives ownership back; null when not listed.
    std::unique_ptr<TSRowField> Extract(TSRowField* field);
    TSRowField* GetRowField(int index) const; // "List index out of bounds (%d)"
    int IndexOfField(const TSRowField* field) const;
    int IndexOfFieldName(const QString& name) const; // letter case ignored
    TSRowField* GetFieldByName(const QString& name) const; // exact letter case; null if absent
    // "Can not Move Field while DataSet Active!" for an open dataset.
    void Move(int curIndex, int toIndex);

private:
    friend class TSClass;
    friend class TSRowField;
    friend class TCustomSDataSet;
    TSClass* FClass;
    std::vector<std::unique_ptr<TSRowField>> FList;
    QHash<QString, TSRowField*> FHashList;
};

// False only for the string types with a length of 0 or above 8192.
bool IsValidFieldLength(TSFieldType type, int length);

// The field object behind an interface reference; null for none or a foreign object.
TSRowField* FieldOfIntf(ISRowField* field);
