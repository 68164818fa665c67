// Field definitions: property rules, the field list with its name index, and the
// check-box items of a field.
#include "uSSDataSet_Field.h"
#include "uSCommDef_Text.h"

#include "uSCommDef.h"
#include "uSSDataSet_Class.h"
#include "uSSDataSet_DataSet.h"

#include <typeinfo>

TSRowField* FieldOfIntf(ISRowField* field)
{
    return field ? dynamic_cast<TSRowField*>(field->GetObject()) : nullptr;
}

bool IsValidFieldLength(TSFieldType type, int length)
{
    return !((type == sftString || type == sftShortString) && (length == 0 || length > 8192));
}

// ---- TCheckBoxItems

TCheckBoxItems::~TCheckBoxItems()
{
    if (RefCount() != 0)
        std::abort(); // freeing referenced check-box items: an invalid pointer operation
}

TCheckBoxItem& TCheckBoxItems::Items(int index)
{
    if (index < 0 || index >= Count())
        ListError("List index out of bounds (%1)", index);
    return FItems[size_t(index)];
}

TCheckBoxItem& TCheckBoxItems::Add()
{
    return FItems.emplace_back();
}

bool TCheckBoxItems::GetValues(TSBaseRowItem* row, int index) const
{
    return FOwner && FOwner->OnGetCheckBoxValue ? FOwner->OnGetCheckBoxValue(FOwner, row, index) : false;
}

void TCheckBoxItems::SetValues(TSBaseRowItem* row, int index, bool value) const
{
    if (FOwner && FOwner->OnSetCheckBoxValue)
        FOwner->OnSetCheckBoxValue(FOwner, row, index, value);
}

bool TCheckBoxItems::intfGetEnabled(IBasicRow* row, int index)
{
    if (FOwner && FOwner->OnGetCheckBoxEnabled)
        return FOwner->OnGetCheckBoxEnabled(FOwner, RowOfIntf(row), index);
    return Items(index).Enabled;
}

bool TCheckBoxItems::intfGetValue(int index, IBasicRow* row)
{
    return GetValues(RowOfIntf(row), index);
}

void TCheckBoxItems::intfSetValue(int index, IBasicRow* row, bool value)
{
    SetValues(RowOfIntf(row), index, value);
}

bool TCheckBoxItems::intfGetVisible(IBasicRow* row)
{
    if (FOwner && FOwner->OnGetCheckBoxVisible)
        return FOwner->OnGetCheckBoxVisible(FOwner, RowOfIntf(row));
    return FOwner && FOwner->CheckBoxVisible();
}

// ---- TSRowField

TSRowField::TSRowField()
    : FCheckBoxItems(new TCheckBoxItems(this))
{
}

TSRowField::~TSRowField()
{
    FCheckBoxItems->Detach();
    FCheckBoxItems.Reset();
    if (FOwnExtObj)
        delete FExtObj;
}

bool TSRowField::IsLoading() const
{
    return FDefClass && FDefClass->IsLoading();
}

void TSRowField::UpdateComponentName()
{
    TCustomSDataSet* ds = FDefClass ? FDefClass->DataSet() : nullptr;
    const QString oldName = FName;
    FName = ds ? ds->UniqueComponentName(
                FDefClass->Name() + u'_' + FFieldName, QStringLiteral("TSRowField"), this, FName)
               : QString();
    if (ds)
        ds->ComponentRenamed(oldName, FName);
}

void TSRowField::SetFieldName(const QString& value)
{
    const bool loading = IsLoading();
    if (!loading) {
        if (!IsValidDefName(value))
            return;
        if (FDefClass && value.compare(FFieldName, Qt::CaseInsensitive) != 0
            && FDefClass->FieldList().IndexOfFieldName(value) >= 0)
            return;
    }
    if (FDefClass) {
        QHash<QString, TSRowField*>& hash = FDefClass->FFieldList.FHashList;
        if (hash.value(FFieldName) == this)
            hash.remove(FFieldName);
        FFieldName = value;
        if (!hash.contains(value))
            hash.insert(value, this);
    } else {
        FFieldName = value;
    }
    if (!loading && FDefClass) {
        UpdateComponentName();
        FDefClass->DefinitionChanged(true);
        if (FDefClass->Designer())
            FDefClass->Designer()->Notify1();
    }
}

void TSRowField::SetCaption(const QString& value)
{
    if (!IsLoading() && !IsValidCaption(value))
        return;
    FCaption = value;
    if (FDefClass && FDefClass->Designer())
        FDefClass->Designer()->Invalidate();
}

void TSRowField::SetModuleId(uint16_t value)
{
    if (FDefClass && FDefClass->DataSetActive())
        return;
    FModuleId = value;
    FActive = value == 0;
}

void TSRowField::SetFont(const TSFont& value)
{
    FFont = value;
    FHasFont = true;
    if (FDefClass && !IsLoading())
        FDefClass->NotifyFontChanged();
}

void TSRowField::StoreFieldType(TSFieldType value)
{
    FFieldType = value;
    FFieldKind = FieldTypeToKind(value);
    FAlignment = FFieldKind == sfkOrd || FFieldKind == sfkFloat ? taRightJustify : taLeftJustify;
}

void TSRowField::SetFieldType(TSFieldType value)
{
    if (EnableFieldType(value))
        StoreFieldType(value);
}

void TSRowField::SetFieldAggClass(TSClass* value)
{
    if (!IsLoading() && value && !(FDefClass && value->DataSet() && value->DataSet() == FDefClass->DataSet()))
        return;
    FFieldAggClass = value;
}

void TSRowField::SetWordWrap(bool value)
{
    if (FFieldKind == sfkOrd || FFieldKind == sfkFloat || FFieldKind == sfkString)
        FWordWrap = value;
}

void TSRowField::SetExtObj(TSPersistent* obj, bool own)
{
    if (FOwnExtObj && FExtObj != obj)
        delete FExtObj;
    FExtObj = obj;
    FOwnExtObj = own;
}

bool TSRowField::CanEditField() const
{
    return FFieldOption == rfoData && FActive && FFieldType != sftAggField && FFieldType != sftBlob;
}

void TSRowField::Assign(const TSRowField& source)
{
    if (typeid(source) != typeid(TSRowField) || &source == this)
        return;
    FFieldName = source.FFieldName;
    FPropInfo = source.FPropInfo;
    FFont = source.FFont;
    FHasFont = source.FHasFont;
    FColor = source.FColor;
    FAlignment = source.FAlignment;
    OnGetEditText = source.OnGetEditText;
    OnGetDrawText = source.OnGetDrawText;
}

TSBaseRowItem* TSRowField::GetLookupObj(TSBaseRowItem*) const
{
    return nullptr;
}

void TSRowField::CheckFieldName(const TSRowField& field, const TSClass& cls) const
{
    if (cls.FieldList().IndexOfFieldName(field.FieldName()) >= 0)
        DataSetError(QStringLiteral("Invalid FieldName!"));
}

TIntf<ISClass> TSRowField::intfGetSClass()
{
    return FDefClass;
}

// ---- TSRowFieldList

TSRowFieldList::~TSRowFieldList()
{
    FHashList.clear();
    FList.clear();
}

void TSRowFieldList::Add(std::unique_ptr<TSRowField> field)
{
    if (IndexOfField(field.get()) >= 0) {
        field.release(); // already owned by this list
        DataSetError(QStringLiteral("The Field is in List!"));
    }
    TSRowField* f = field.get();
    FList.push_back(std::move(field));
    FClass->FieldListNotify(f, flaAdded);
}

std::unique_ptr<TSRowField> TSRowFieldList::Extract(TSRowField* field)
{
    const int index = IndexOfField(field);
    if (index < 0)
        return nullptr;
    std::unique_ptr<TSRowField> owned = std::move(FList[size_t(index)]);
    FList.erase(FList.begin() + index);
    FClass->FieldListNotify(field, flaExtracted);
    return owned;
}

TSRowField* TSRowFieldList::GetRowField(int index) const
{
    if (index < 0 || index >= Count())
        ListError("List index out of bounds (%1)", index);
    return FList[size_t(index)].get();
}

int TSRowFieldList::IndexOfField(const TSRowField* field) const
{
    for (int i = 0; i < Count(); ++i)
        if (FList[size_t(i)].get() == field)
            return i;
    return -1;
}

int TSRowFieldList::IndexOfFieldName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FList[size_t(i)]->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TSRowField* TSRowFieldList::GetFieldByName(const QString& name) const
{
    return FHashList.value(name, nullptr);
}

void TSRowFieldList::Move(int curIndex, int toIndex)
{
    if (FClass->DataSet())
        FClass->DataSet()->CheckActive(QStringLiteral("Move Field"));
    GetRowField(curIndex);
    GetRowField(toIndex);
    std::unique_ptr<TSRowField> f = std::move(FList[size_t(curIndex)]);
    FList.erase(FList.begin() + curIndex);
    FList.insert(FList.begin() + toIndex, std::move(f));
}
