// Class definitions: property rules, sort-field parsing, preparation of the editable,
// aggregate and blob lists when the dataset opens, grid column bindings, and the class list.
#include "uSSDataSet_Class.h"
#include "uSCommDef_Text.h"

#include "uSCommDef.h"
#include "uSSDataSet_DataSet.h"

#include <algorithm>

// Maintains the field and class definitions of a dataset, together with the lookups and lists
// derived from them. A class owns its fields through FFieldList, while the sort, edit, aggregate,
// blob and grid-binding lists hold bare pointers to them. ApplySortFields fills the sort list from
// the stored text; Prepare fills the edit, aggregate and blob lists, and Unprepare empties them.
// While the dataset is defining, setters skip their checks and notifications, so names and sort
// texts are stored as given. The class list owns the classes and reports additions and extractions
// to the dataset.
TSClass* ClassOfIntf(ISClass* cls)
{
    return cls ? dynamic_cast<TSClass*>(cls->GetObject()) : nullptr;
}

TSClass::TSClass() = default;

TSClass::~TSClass()
{
    // Set before the members are destroyed, so a FieldListNotify call during teardown returns
    // without touching the name index.
    FDestroying = true;
    if (FOwnExtObj)
        delete FExtObj;
}

bool TSClass::IsLoading() const
{
    // A class without a dataset counts as not loading, so the full checks apply to it.
    return FDataSet && FDataSet->FDefining;
}

bool TSClass::DataSetActive() const
{
    return FDataSet && FDataSet->Active();
}

void TSClass::UpdateComponentNames()
{
    const QString oldName = FName;
    FName = FDataSet ? FDataSet->UniqueComponentName(
                FDataSet->Name() + u'_' + FDefName, QStringLiteral("TSClass"), this, FName)
                     : QString();
    if (FDataSet)
        FDataSet->ComponentRenamed(oldName, FName);
    for (int i = 0; i < Count(); ++i)
        Fields(i)->UpdateComponentName();
}

void TSClass::SetDefName(const QString& value)
{
    if (DataSetActive())
        ActiveDataSetError(QStringLiteral("Change ClassName"));
    const bool loading = IsLoading();
    if (!loading) {
        if (!IsValidDefName(value))
            return;
        // A change of letter case alone, such as "Row" to "ROW", skips the lookup, which would
        // find this very class and refuse it.
        if (FDataSet && value.compare(FDefName, Qt::CaseInsensitive) != 0 && FDataSet->GetSClassByName(value))
            return;
    }
    if (FDataSet) {
        // The name index follows renames, so a renamed class is found by its new name only.
        QMap<QString, TSClass*>& index = FDataSet->Classes().SortedList();
        // Duplicate names can be stored while loading, so the entry may belong to another class;
        // it is removed only when it points here, and an existing owner of the new name is kept.
        if (index.value(FDefName.toLower()) == this)
            index.remove(FDefName.toLower());
        if (!index.contains(value.toLower()))
            index.insert(value.toLower(), this);
    }
    FDefName = value;
    if (!loading) {
        UpdateComponentNames();
        if (FDataSet && FDataSet->Designer())
            FDataSet->Designer()->Notify1();
    }
}

void TSClass::SetFont(const TSFont& value)
{
    FFont = value;
    if (!IsLoading())
        NotifyFontChanged();
}

void TSClass::NotifyFontChanged()
{
    if (FDataSet)
        FDataSet->NotifyClassFontChanged(this);
}

void TSClass::SetCaption(const QString& value)
{
    if (!IsLoading() && !IsValidCaption(value))
        return;
    FCaption = value;
    if (FDataSet && FDataSet->Designer())
        FDataSet->Designer()->Invalidate();
}

void TSClass::SetModuleId(uint16_t value)
{
    if (DataSetActive())
        return;
    FModuleId = value;
    // Id 0 makes the class active at once; any other id leaves it inactive until SetActive(true).
    FActive = value == 0;
}

void TSClass::SetGlobalChildrenOrderNo(bool value)
{
    if (!DataSetActive())
        FGlobalChildrenOrderNo = value;
}

void TSClass::SetGCONSkipBlank(bool value)
{
    if (!DataSetActive())
        FGCONSkipBlank = value;
}

void TSClass::SetGCONMode(int value)
{
    if (!DataSetActive())
        FGCONMode = value;
}

void TSClass::SetCalcLevel(uint16_t value)
{
    if (DataSetActive())
        ActiveDataSetError(QStringLiteral("Set CalcLevel."));
    FCalcLevel = value;
}

void TSClass::SetExtObj(TSPersistent* obj, bool own)
{
    // Passing the object already held only changes who owns it; deleting it here would leave
    // FExtObj dangling.
    if (FOwnExtObj && FExtObj != obj)
        delete FExtObj;
    FExtObj = obj;
    FOwnExtObj = own;
}

void TSClass::SetSortFields(const QString& value)
{
    FSortFields = value;
    if (!IsLoading())
        ApplySortFields();
}

void TSClass::ApplySortFields()
{
    for (int i = 0; i < Count(); ++i)
        Fields(i)->FIsSortField = false;
    FSortFieldList.clear();
    QStringList tokens = FSortFields.split(u';');
    // "A;B;" splits into "A", "B" and "", and the last is dropped. In "A;;B" the empty middle
    // token stays and fails the lookup below.
    if (tokens.size() > 1 && tokens.last().trimmed().isEmpty())
        tokens.removeLast(); // a trailing ";" ends the text
    // Splitting an empty text still gives one empty token, which would raise the error; an empty
    // text means no sort fields.
    if (FSortFields.isEmpty())
        tokens.clear();
    for (const QString& token : tokens) {
        TSRowField* field = GetFieldByName(token.trimmed());
        if (!field) {
            // Fields accepted before the bad token are already flagged, so flags, list and text
            // are all reset before raising and no half-applied sort order remains.
            for (TSRowField* f : FSortFieldList)
                f->FIsSortField = false;
            FSortFieldList.clear();
            FSortFields.clear();
            DataSetError(QStringLiteral("Sort FieldName is InValid!"));
        }
        field->FIsSortField = true;
        FSortFieldList.push_back(field);
    }
}

TSRowField* TSClass::AddField(std::unique_ptr<TSRowField> field)
{
    if (FDataSet && field->FieldOption() == rfoData)
        FDataSet->CheckActive(QStringLiteral("Edit FieldList"));
    // Checked before the list takes the field: if this raises, the class is unchanged and the
    // unique_ptr destroys the field.
    if (!IsLoading())
        field->CheckFieldName(*field, *this);
    TSRowField* f = field.get();
    f->FDefClass = this;
    FFieldList.Add(std::move(field));
    if (!IsLoading()) {
        f->UpdateComponentName();
        DefinitionChanged(true);
    }
    return f;
}

TSRowField* TSClass::AddField(const QString& fieldName, TSFieldType type)
{
    auto field = std::make_unique<TSRowField>();
    if (IsLoading())
        field->FFieldName = fieldName;
    else
        field->SetFieldName(fieldName);
    field->SetFieldType(type);
    return AddField(std::move(field));
}

void TSClass::RemoveField(TSRowField* field)
{
    // The check is skipped while the dataset is being destroyed, so that teardown can remove
    // fields even if it is still active.
    if (FDataSet && !FDataSet->FDestroying)
        FDataSet->CheckActive(QStringLiteral("Edit FieldList"));
    std::unique_ptr<TSRowField> owned = FFieldList.Extract(field);
    if (!owned)
        return;
    // The field dies when `owned` goes out of scope at the end of this method, so these lists must
    // drop their bare pointers to it first.
    std::erase(FSortFieldList, field);
    std::erase(FAggFields, field);
    std::erase(FEditFields, field);
    std::erase(FBlobFields, field);
    if (FDataSet && FDataSet->FDefaultAggFieldClass == this)
        FDataSet->FDefaultAggFieldClass = nullptr;
    DefinitionChanged(true);
}

void TSClass::FieldListNotify(TSRowField* field, TFieldListAction action)
{
    if (FDestroying)
        return;
    QHash<QString, TSRowField*>& hash = FFieldList.FHashList;
    if (action == flaAdded) {
        // The first field added under a name keeps the entry. Removal below erases it only if it
        // points to this field, so taking out a later namesake leaves the first one findable.
        if (!hash.contains(field->FieldName()))
            hash.insert(field->FieldName(), field);
    } else if (hash.value(field->FieldName()) == field) {
        hash.remove(field->FieldName());
    }
}

void TSClass::DefinitionChanged(bool) { }

bool TSClass::Prepare(int index)
{
    auto resolveProp = [this](TSRowField* f) {
        if (!FItemClass)
            return;
        const QStringList& names = FItemClass->PropertyNames();
        f->FPropInfo = -1;
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(f->FieldName(), Qt::CaseInsensitive) == 0)
                f->FPropInfo = i;
    };
    // A single-field call refreshes that property binding only; the lists and indexes built by
    // Prepare(-1) stay as they are.
    if (index >= 0) {
        resolveProp(Fields(index));
        return true;
    }
    FHasBlobField = FHasCalcSender = false;
    FEditFields.clear();
    FBlobFields.clear();
    FAggFields.clear();
    for (int i = 0; i < Count(); ++i) {
        TSRowField* f = Fields(i);
        resolveProp(f);
        // FEditIndex is the field's position in FEditFields, taken before the push. With A and C
        // editable and B not, they get 0, 1 and -1. FAggIndex follows the same scheme.
        f->FEditIndex = f->CanEditField() ? int(FEditFields.size()) : -1;
        if (f->FEditIndex >= 0)
            FEditFields.push_back(f);
        const bool agg = f->Active() && f->FieldOption() == rfoData && f->FieldKind() == sfkAggField;
        f->FAggIndex = agg ? int(FAggFields.size()) : -1;
        if (agg)
            FAggFields.push_back(f);
        if (f->Active() && f->FieldKind() == sfkBlob) {
            FBlobFields.push_back(f);
            FHasBlobField = true;
        }
        if (f->Active() && f->GetIsCalcSender())
            FHasCalcSender = true;
    }
    return true;
}

void TSClass::Unprepare()
{
    // The sort list is left alone, because it comes from the SortFields text and not from Prepare.
    for (int i = 0; i < Count(); ++i)
        Fields(i)->FPropInfo = -1;
    FAggFields.clear();
    FEditFields.clear();
    FBlobFields.clear();
}

TSRowField* TSClass::GetBindField(ISGrid* grid, int col)
{
    const int gridIndex = grid->GetIndex();
    const int64_t stamp = grid->GetId();
    auto it = FBindTables.find(gridIndex);
    // The table is reused until the grid reports another stamp; insert then replaces the old table
    // under the same grid index.
    if (it == FBindTables.end() || it->Stamp != stamp) {
        TBindTable table;
        table.Stamp = stamp;
        if (TIntf<ISColDefs> cols = grid->GetColDefs()) {
            const int n = cols->GetCount();
            for (int i = 0; i < n; ++i) {
                TIntf<ISColDef> def = cols->GetItems(i);
                // A column without a definition or a field for this class still gets a null entry,
                // so that positions in Fields stay equal to column numbers.
                table.Fields.push_back(def ? FieldOfIntf(def->GetFieldDefByClass(this).Get()) : nullptr);
            }
        }
        it = FBindTables.insert(gridIndex, std::move(table));
    }
    return col >= 0 && col < int(it->Fields.size()) ? it->Fields[size_t(col)] : nullptr;
}

// ---- TSClassList

TSClassList::~TSClassList()
{
    // The index goes first, so it never points to a destroyed class; the classes then go one by
    // one from the last.
    FSortedList.clear();
    while (!FList.empty())
        FList.pop_back();
}

TSClass* TSClassList::GetSClass(int index) const
{
    if (index < 0 || index >= Count())
        ListError("List index out of bounds (%1)", index);
    return FList[size_t(index)].get();
}

TSClass* TSClassList::GetSClassByName(const QString& name) const
{
    return FSortedList.value(name.toLower(), nullptr);
}

int TSClassList::IndexOf(const TSClass* cls) const
{
    for (int i = 0; i < Count(); ++i)
        if (FList[size_t(i)].get() == cls)
            return i;
    return -1;
}

void TSClassList::Move(int curIndex, int toIndex)
{
    // Both calls serve only as bounds checks, raising before anything is moved.
    GetSClass(curIndex);
    GetSClass(toIndex);
    std::unique_ptr<TSClass> c = std::move(FList[size_t(curIndex)]);
    FList.erase(FList.begin() + curIndex);
    // toIndex is the final position, counted after the removal: moving 0 to 2 in A, B, C, D gives
    // B, C, A, D.
    FList.insert(FList.begin() + toIndex, std::move(c));
}

void TSClassList::Add(std::unique_ptr<TSClass> cls)
{
    TSClass* c = cls.get();
    FList.push_back(std::move(cls));
    if (FDataSet)
        FDataSet->ClassListNotify(c, 0);
}

std::unique_ptr<TSClass> TSClassList::Extract(TSClass* cls)
{
    const int index = IndexOf(cls);
    if (index < 0)
        return nullptr;
    std::unique_ptr<TSClass> owned = std::move(FList[size_t(index)]);
    FList.erase(FList.begin() + index);
    // The dataset is told after the class has left the list but while `owned` keeps it alive; a
    // class not in the list causes no notification.
    if (FDataSet)
        FDataSet->ClassListNotify(cls, 1);
    return owned;
}

int TSClassList::intfIndexOfName(const QString& name)
{
    // Walks the list rather than the name index, so it also finds a class whose name the index
    // holds for another, and answers the first in list order.
    for (int i = 0; i < Count(); ++i)
        if (FList[size_t(i)]->DefName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TSClassList::intfIndexOf(ISClass* cls)
{
    return IndexOf(ClassOfIntf(cls));
}
