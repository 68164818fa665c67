// Rows of the file-backed database: field access through the record cache and the edit
// zone, keys, calculation expressions and insertion (see uSFDataSet_Row.h).
#include "uSFDataSet_Row.h"

#include "uSCalcExpr.h"
#include "uSFDataSet.h"

#include <cstring>

namespace {

// Marked noreturn because callers go straight on to use the field's offset, so DataSetError must
// leave by exception here.
[[noreturn]] void FieldNotInClass(const TSRowField* field, const TSClass* cls)
{
    DataSetError(QStringLiteral("Field:%1 not exist in class: %2 or NOT active.")
                     .arg(field->FieldName(), cls->DefName()));
}

// Stops a null field before it is dereferenced. The cast is unchecked, so the DefClass comparison
// in the read and write paths is what ties a field to its table.
TSFRowField* SFField(TSRowField* field)
{
    if (!field)
        DataSetError(QStringLiteral("Nil Field!"));
    return static_cast<TSFRowField*>(field);
}

// Puts a table's expression item handlers back when a calculation ends.
class TExprHandlersScope {
public:
    // The handlers belong to the table definition, which its rows share, so both are copied before
    // a calculation replaces them. The destructor also runs when evaluation throws, and a nested
    // calculation hands the outer one its handlers back.
    explicit TExprHandlersScope(TSFClass* cls)
        : FClass(cls)
        , FValue(cls->OnGetExprItemValue)
        , FRetExpr(cls->OnGetExprItemRetExpr)
    {
    }
    ~TExprHandlersScope()
    {
        FClass->OnGetExprItemValue = std::move(FValue);
        FClass->OnGetExprItemRetExpr = std::move(FRetExpr);
    }
    // A copy would put the handlers back a second time, at the end of its own life.
    TExprHandlersScope(const TExprHandlersScope&) = delete;
    TExprHandlersScope& operator=(const TExprHandlersScope&) = delete;

private:
    TSFClass* FClass;
    TSFGetExprItemValue FValue;
    TSFGetExprItemRetExpr FRetExpr;
};

} // namespace

TSFRowItem::TSFRowItem(TSFClass* classDef)
    : TSBaseRowItem(classDef)
{
    // The base setter is called by name because the override below works with the data set and the
    // row's id record.
    TSBaseRowItem::SetRowState({rsExpanded, rsIsSorted});
}

TSFRowItem::~TSFRowItem()
{
    // A ring node outlives its row: it must no longer point back here.
    if (FData && !FPrivateData) {
        rownode::SetRow(FData, nullptr);
        rownode::SetFlags(FData, rownode::Flags(FData) | rownode::Released);
    }
}

// Goes through the table definition, so it does not tell whether the row has an Owner(); most
// callers test that separately.
TSFDataSet* TSFRowItem::SFOwner() const
{
    return SFClassDef()->SFDataSet();
}

int TSFRowItem::LoadStubs(bool recurse)
{
    // The number is a bit mask: 1 selects child rows, 2 aggregation sub-rows, and 3 both. A row
    // without an owner loads nothing and reports 0.
    return Owner() ? SFOwner()->LoadStubsOf(this, 3, recurse) : 0;
}

int TSFRowItem::LoadChildrenStubs(bool recurse)
{
    return Owner() ? SFOwner()->LoadStubsOf(this, 1, recurse) : 0;
}

int TSFRowItem::LoadAggFieldsStubs(bool recurse)
{
    return Owner() ? SFOwner()->LoadStubsOf(this, 2, recurse) : 0;
}

bool TSFRowItem::UnloadStubs()
{
    return Owner() && SFOwner()->UnloadStubsOf(this, 3);
}

bool TSFRowItem::UnloadChildrenStubs()
{
    return Owner() && SFOwner()->UnloadStubsOf(this, 1);
}

bool TSFRowItem::UnloadAggFieldsStubs()
{
    return Owner() && SFOwner()->UnloadStubsOf(this, 2);
}

TSFRowField* TSFRowItem::GetFieldByName(const QString& name) const
{
    return SFClassDef()->GetFieldByName(name);
}

// ---- storage

uint8_t* TSFRowItem::RecordData()
{
    // The cache node is taken on first need, so AllocRowData must leave FData set before the
    // record is addressed.
    if (!FData)
        SFClassDef()->AllocRowData(this);
    return rownode::Record(FData);
}

const uint8_t* TSFRowItem::StoredFieldData(TSFRowField* field)
{
    // A row that holds no node reads where its table lies in memory: reading copies no record
    // into the cache (fresh memory to fault in on a first open), only a change takes a node.
    const uint8_t* record = FData ? nullptr : SFClassDef()->StoredRecordInPlace(this);
    // Shift counts from the end of the built-in fields, so a field with Shift 12 starts at
    // SFBuildInFieldSize + 12. When there is neither a node nor a record in place, RecordData
    // takes a node after all.
    return (record ? record : RecordData()) + SFBuildInFieldSize + field->Shift();
}

const uint8_t* TSFRowItem::ReadFieldData(TSFRowField* field)
{
    // The edit buffer comes first, so a row being edited reads back its own values before they are
    // posted.
    if (const uint8_t* edit = SFOwner()->EditBufferOf(this))
        return edit + SFBuildInFieldSize + field->Shift();
    return StoredFieldData(field);
}

bool TSFRowItem::CheckReadField(TSRowField* field) const
{
    // False means there is no owner, and the caller then answers with the field's null value. A
    // field of another or inactive table is an error instead, since its offset means nothing in
    // this row's record.
    if (!Owner())
        return false;
    if (field->DefClass() != ClassDef() || !ClassDef()->Active() || !field->Active())
        FieldNotInClass(field, ClassDef());
    return true;
}

// ---- reading

template <class T, class Conv, class VarConv, class RowGet>
T TSFRowItem::ReadValue(TSRowField* field, Conv conv, VarConv fromVariant, RowGet rowGet)
{
    // There are three ways to a T: conv decodes the record bytes, fromVariant converts a null or
    // calculated value, and rowGet asks the looked-up row for its result field. As rowGet enters
    // this template again on that row, a result field that is itself a lookup is followed further.
    TSFRowField* f = SFField(field);
    if (!CheckReadField(f))
        return fromVariant(f->NullValue());
    switch (f->FieldOption()) {
    case rfoLookup: {
        TSFRowField* resultField = nullptr;
        if (TSFRowItem* found = LookupTarget(f, resultField))
            return rowGet(found, resultField);
        return fromVariant(f->NullValue());
    }
    case rfoCalc:
        // Nothing is kept from a calculation here: the handler runs again at each read.
        return fromVariant(CalcFieldValue(f));
    default:
        return conv(f, ReadFieldData(f));
    }
}

TSFRowItem* TSFRowItem::LookupTarget(TSFRowField* field, TSFRowField*& resultField)
{
    auto* found = static_cast<TSFRowItem*>(field->GetLookupObj(this));
    // The result field is searched in the class of the row actually found. If that class has none,
    // the lookup counts as not found and reads as null.
    resultField = found ? field->FindLookupResultField(found->ClassDef()) : nullptr;
    return resultField ? found : nullptr;
}

TSVariant TSFRowItem::CalcFieldValue(TSFRowField* field)
{
    return field->OnCalcField ? field->OnCalcField(this, field) : field->NullValue();
}

TSVariant TSFRowItem::GetPropValue(TSRowField* field)
{
    // This getter and the typed ones below differ only in their three converters. The typed ones
    // decode stored bytes directly, without building a TSVariant first.
    return ReadValue<TSVariant>(
        field, [](TSFRowField* f, const uint8_t* p) { return f->GetValue(p); },
        [](const TSVariant& v) { return v; },
        [](TSFRowItem* row, TSFRowField* f) { return row->GetPropValue(f); });
}

bool TSFRowItem::GetPropAsBoolean(TSRowField* field)
{
    return ReadValue<bool>(
        field, [](TSFRowField* f, const uint8_t* p) { return f->GetAsBoolean(p); },
        [](const TSVariant& v) { return v.ToBoolean(); },
        [](TSFRowItem* row, TSFRowField* f) { return row->GetPropAsBoolean(f); });
}

double TSFRowItem::GetPropAsFloat(TSRowField* field)
{
    return ReadValue<double>(
        field, [](TSFRowField* f, const uint8_t* p) { return f->GetAsFloat(p); },
        [](const TSVariant& v) { return v.ToDouble(); },
        [](TSFRowItem* row, TSFRowField* f) { return row->GetPropAsFloat(f); });
}

int64_t TSFRowItem::GetPropAsInt64(TSRowField* field)
{
    return ReadValue<int64_t>(
        field, [](TSFRowField* f, const uint8_t* p) { return f->GetAsInt64(p); },
        [](const TSVariant& v) { return v.ToInt64(); },
        [](TSFRowItem* row, TSFRowField* f) { return row->GetPropAsInt64(f); });
}

int TSFRowItem::GetPropAsInteger(TSRowField* field)
{
    return ReadValue<int>(
        field, [](TSFRowField* f, const uint8_t* p) { return f->GetAsInteger(p); },
        [](const TSVariant& v) { return v.ToInteger(); },
        [](TSFRowItem* row, TSFRowField* f) { return row->GetPropAsInteger(f); });
}

QString TSFRowItem::GetPropAsString(TSRowField* field)
{
    TSFRowField* f = SFField(field);
    auto read = [&] {
        return ReadValue<QString>(
            f, [](TSFRowField* fld, const uint8_t* p) { return fld->GetAsString(p); },
            [](const TSVariant& v) { return v.ToString(); },
            [](TSFRowItem* row, TSFRowField* fld) { return row->GetPropAsString(fld); });
    };
    // Only calculated fields of an owned row get the error wrapping below; errors from other reads
    // pass through unchanged.
    if (f->FieldOption() != rfoCalc || !Owner())
        return read();
    try {
        return read();
    } catch (const Exception&) {
        // The new message is the table name, a space and the field name, so the user learns which
        // calculation failed. It takes the place of the handler's own text.
        DataSetError(ClassDef()->DefName() + u' ' + f->FieldName());
    }
}

TSVariant TSFRowItem::GetOrigProp(TSFRowField* field)
{
    TSFRowField* f = SFField(field);
    if (!CheckReadField(f))
        return f->NullValue();
    // Lookup and calculated fields have no bytes of their own in the record, so they are worked
    // out from the current values, even during an edit.
    if (f->FieldOption() != rfoData)
        return GetPropValue(f);
    TSFDataSet* ds = SFOwner();
    // While the row is being edited the value comes from the zone's Swap record, not from the edit
    // buffer that ReadFieldData uses. Otherwise the stored record is read.
    if (ds->EditBufferOf(this))
        return f->GetValue(ds->EditZone().Swap.data() + SFBuildInFieldSize + f->Shift());
    return f->GetValue(StoredFieldData(f));
}

// ---- writing

uint8_t* TSFRowItem::WriteFieldData(TSRowField* field)
{
    TSFRowField* f = SFField(field);
    // This test comes first, so writing a field that cannot be edited is silently skipped, even on
    // a row that is not being edited. The later tests throw.
    if (!f->CanEditField())
        return nullptr;
    uint8_t* edit = SFOwner()->EditBufferOf(this);
    if (!edit || !Owner())
        DataSetError(QStringLiteral("Row is not in Editing: %1").arg(f->Name()));
    if (f->DefClass() != ClassDef())
        DataSetError(QStringLiteral("FieldDef is not in Class: %1").arg(f->Name()));
    // The pointer leads into the edit buffer, never the stored record: a change stays in the edit
    // zone until it is posted.
    return edit + SFBuildInFieldSize + f->Shift();
}

void TSFRowItem::FieldWritten(TSFRowField* field)
{
    // Called after the value is in the buffer, and for each write, even one that repeats the old
    // value.
    SFOwner()->RecordFieldChange(field);
}

void TSFRowItem::SetPropValue(TSRowField* field, const TSVariant& value)
{
    if (uint8_t* p = WriteFieldData(field)) {
        TSFRowField* f = SFField(field);
        // A null variant is replaced by the field's own null value, which is what the record holds
        // for "no value".
        f->SetValue(p, value.IsNull() ? f->NullValue() : value);
        FieldWritten(f);
    }
}

// Shared by the typed setters: conv is the field method that encodes the value. As in
// SetPropValue, a null pointer from WriteFieldData means the field is skipped and no change is
// recorded.
template <class V, class Conv> void TSFRowItem::WriteValue(TSRowField* field, V value, Conv conv)
{
    if (uint8_t* p = WriteFieldData(field)) {
        TSFRowField* f = SFField(field);
        (f->*conv)(p, value);
        FieldWritten(f);
    }
}

void TSFRowItem::SetPropAsBoolean(TSRowField* field, bool value)
{
    WriteValue(field, value, &TSFRowField::SetAsBoolean);
}

void TSFRowItem::SetPropAsFloat(TSRowField* field, double value)
{
    WriteValue(field, value, &TSFRowField::SetAsFloat);
}

void TSFRowItem::SetPropAsInt64(TSRowField* field, int64_t value)
{
    WriteValue(field, value, &TSFRowField::SetAsInt64);
}

void TSFRowItem::SetPropAsInteger(TSRowField* field, int value)
{
    WriteValue(field, value, &TSFRowField::SetAsInteger);
}

void TSFRowItem::SetPropAsString(TSRowField* field, const QString& value)
{
    // V is spelled out because deduction would pick QString by value and copy the text.
    WriteValue<const QString&>(field, value, &TSFRowField::SetAsString);
}

bool TSFRowItem::GetPropChanged(TSFRowField* field)
{
    TSFRowField* f = SFField(field);
    if (f->DefClass() != ClassDef() || !ClassDef()->Active() || !f->Active())
        FieldNotInClass(f, ClassDef());
    // The change flags belong to the row in the edit zone, so any other row reports unchanged. The
    // CanEditField test must precede the use of EditIndex below.
    if (!Owner() || !SFOwner()->EditBufferOf(this) || !f->CanEditField())
        return false;
    return SFOwner()->EditZone().FieldChanged.at(size_t(f->EditIndex())) != 0;
}

uint16_t TSFRowItem::GetFieldChangedRawData(uint8_t* flags, uint16_t size)
{
    if (!Owner() || !SFOwner()->EditBufferOf(this))
        return 0;
    const std::vector<uint8_t>& changed = SFOwner()->EditZone().FieldChanged;
    const int count = ClassDef()->EditFieldCount();
    // All or nothing: with 5 editable fields a buffer of 4 gets no bytes and the result is 0,
    // while a buffer of 8 gets 5 bytes and the result is 5.
    if (size < count)
        return 0;
    std::copy(changed.begin(), changed.begin() + count, flags);
    return uint16_t(count);
}

void TSFRowItem::ClearValues()
{
    if (!Owner() || RowState().Has(rsBlank))
        return;
    TSFDataSet* ds = SFOwner();
    // The method opens and posts its own edit. If DoEdit refuses, no field is touched.
    if (!ds->DoEdit(this, false))
        return;
    for (int i = 0; i < ClassDef()->EditFieldCount(); ++i) {
        TSFRowField* f = SFClassDef()->GetSCanEditFields(i);
        SetPropValue(f, f->NullValue());
    }
    ds->Post();
}

// ---- keys

QString TSFRowItem::GetKey()
{
    TSFClass* cls = SFClassDef();
    // A table can deny a key to single rows; the empty result means "no key", and EnterRowKey then
    // enters nothing.
    if (cls->OnCanHaveKey && !cls->OnCanHaveKey(this))
        return {};
    QString key;
    // The parts are joined in list order without a separator, so 12 and 3 give "123". GetLookupKey
    // joins its fields the same way, and the two must stay alike for a lookup to meet its row.
    for (TSFRowField* f : cls->KeyFieldList())
        key += GetPropValue(f).ToString();
    // The hook sees only a non-empty key, and what it returns replaces the key.
    if (!key.isEmpty() && cls->OnBuildKey)
        key = cls->OnBuildKey(this, key);
    return key;
}

QString TSFRowItem::GetLookupKey(TSFRowField* field)
{
    auto* text = field->FieldType() == sftShortString ? dynamic_cast<TSFShortStringField*>(field) : nullptr;
    if (text && text->IsRefCalcExpr()) {
        QStringList keys;
        // A reference expression may name several rows, so the items it uses are collected and
        // each yields a key of its own.
        for (const QString& entry :
            GetCalcExprItems(GetPropAsString(field)).split(u',', Qt::SkipEmptyParts)) {
            // Cuts the entry at "=" and then at its last dot: "A.B.C=1" becomes "A.B.C" and then
            // "A.B". Without "=", indexOf gives -1 and left returns the whole entry.
            const QString item = entry.left(entry.indexOf(u'='));
            const qsizetype dot = item.lastIndexOf(u'.');
            // An item without a dot names no other row and adds no key.
            if (dot < 0)
                continue;
            QString part = item.left(dot);
            if (field->OnBuildLookupKey)
                part = field->OnBuildLookupKey(this, field, part);
            if (!part.isEmpty())
                keys << part;
        }
        // ReferredKeys splits at the same ";" and drops repeats, so the separator must be changed
        // in both places.
        return keys.join(u';');
    }
    QString key;
    for (TSFRowField* f : field->LookupKeyRec())
        key += GetPropValue(f).ToString();
    if (!key.isEmpty() && field->OnBuildLookupKey)
        key = field->OnBuildLookupKey(this, field, key);
    return key;
}

// ---- calculation expressions

QString TSFRowItem::GetCalcExprItems(const QString& expr)
{
    QString used;
    // Each item counts as 1.0, because the expression is evaluated only to learn which items it
    // uses. The numeric result is dropped and the table's handlers are not called.
    TCalcExprExtParam ext {[](TGetValueParam&) { return 1.0; }, nullptr};
    TCalcExprRetParam ret {&used, nullptr};
    TCalcExprParam param {expr, false, &ext, &ret};
    EvaluateExpression(param);
    return used;
}

double TSFRowItem::ExprItemValue(TGetValueParam& param)
{
    TSFClass* cls = SFClassDef();
    const QString item = param.Expr.toString();
    double value = 0;
    // Invalid until proven otherwise: only a handler that exists and returns true clears the mark.
    // The value goes back to 0 on failure because the handler may have written to it.
    param.Invalid = true;
    if (cls->OnGetExprItemValue && cls->OnGetExprItemValue(this, item, value, param.ExtData))
        param.Invalid = false;
    else
        value = 0;
    // Asked for independently of the value, so an item that failed can still supply its
    // replacement text.
    if (param.RetExprP && cls->OnGetExprItemRetExpr)
        *param.RetExprP = cls->OnGetExprItemRetExpr(this, item, param.ExtData);
    return value;
}

bool TSFRowItem::CalcExpr(
    const QString& expr, double& result, const TSFGetExprItemValue& getValue, void* extData)
{
    // ExprItemValue finds its handler on the table definition, so getValue is installed there for
    // the length of this call. The scope must be created first, or it would save the new handler
    // as the old one.
    TExprHandlersScope restore(SFClassDef());
    SFClassDef()->OnGetExprItemValue = getValue;
    TCalcExprExtParam ext {[this](TGetValueParam& p) { return ExprItemValue(p); }, extData};
    TCalcExprParam param {expr, false, &ext, nullptr};
    result = EvaluateExpression(param);
    // The result has been assigned even when this is false, so callers must look at the return
    // value first.
    return !param.Invalid;
}

bool TSFRowItem::VerifyExpr(const QString& expr, const TSFGetExprItemValue& getValue,
    const TSFGetExprItemRetExpr& getRetExpr, void* extData, QString* retExpr, QString* usedItems)
{
    TExprHandlersScope restore(SFClassDef());
    SFClassDef()->OnGetExprItemValue = getValue;
    // Both handlers are replaced, so an empty getRetExpr also switches off the table's own one
    // during the check. The computed value is dropped; retExpr and usedItems are handed to the
    // evaluator to fill.
    SFClassDef()->OnGetExprItemRetExpr = getRetExpr;
    TCalcExprExtParam ext {[this](TGetValueParam& p) { return ExprItemValue(p); }, extData};
    TCalcExprRetParam ret {usedItems, retExpr};
    TCalcExprParam param {expr, false, &ext, &ret};
    EvaluateExpression(param);
    return !param.Invalid;
}

// ---- insertion

void TSFRowItem::CheckCanInsert(TSClass* cls) const
{
    TSFDataSet* ds = SFOwner();
    const TSDataSetState state = ds->State();
    if (state == sdsFinaling || state == sdsClosing || state == sdsUnloading)
        DataSetError(QStringLiteral("Operate On Wrong Database State!"));
    if (ds->ReadOnly())
        DataSetError(QStringLiteral("当前只读状态，不能编辑!"));
    // While calculations run, only tables marked SkipLog may gain rows, unless NoSkipRowEnabled
    // lifts the limit.
    if (ds->Calculating() && !ds->NoSkipRowEnabled() && !cls->SkipLog)
        DataSetError(QStringLiteral("Can not Insert a \"Not-Skip-Log\" Row in Calcing proc."));
    auto* sfCls = dynamic_cast<TSFClass*>(cls);
    // The id must lead back to this very definition: a table of another data set with an equal id
    // is refused. The null test on sfCls has to stand before its use.
    if (!Owner() || !sfCls || ds->ClassOfId(sfCls->ClassId()) != sfCls)
        DataSetError(QStringLiteral("ClassDef is not in current DataSet!"));
}

TSBaseRowItem* TSFRowItem::NewItem(int index, TSClass* cls, TRowStates rowStates)
{
    CheckCanInsert(cls);
    // The children must be in memory before the index is used, as it counts positions among all of
    // them.
    LoadChildrenStubs(false);
    auto* sfCls = static_cast<TSFClass*>(cls);
    TSFRowItem* child
        = rowStates.Has(rsUtilityRow) ? new TUtilityNode(sfCls) : SFOwner()->NewRowOfClass(sfCls);
    TRowStates state = rowStates;
    state.Include(rsBlank);
    // A row placed under a cached or getted row takes over that mark, whatever the caller passed.
    state.Set(rsCachedObj, RowState().Has(rsCachedObj) || rowStates.Has(rsCachedObj));
    state.Set(rsGettedObj, RowState().Has(rsGettedObj) || rowStates.Has(rsGettedObj));
    // The override would keep these two marks, rsUtilityRow and rsIsExtChild as they were before,
    // so the full state is set through the base class, and before the row enters the tree.
    child->TSBaseRowItem::SetRowState(state);
    InsertItem(index, child);
    return child;
}

TSFRowItem* TSFRowItem::Insert(int index, TSFClass* cls, bool expanded)
{
    // During undo or redo no new row is made, so callers must expect null.
    if (!Owner() || SFOwner()->IsUndoRedoing())
        return nullptr;
    const TRowStates states = expanded ? TRowStates {rsExpanded, rsIsSorted} : TRowStates {rsIsSorted};
    auto* child = static_cast<TSFRowItem*>(NewItem(index, cls, states));
    TRowStates mine = RowState();
    // The caller chose the position freely, so the children can no longer be taken as sorted.
    mine.Exclude(rsIsSorted);
    SetRowState(mine);
    return child;
}

TSFRowItem* TSFRowItem::InsertAfter(TSFRowItem* sibling, TSFClass* cls, bool expanded)
{
    const int index = IndexOfItem(sibling);
    // With the sibling at 3 the new row goes to 4; InsertBefore uses 3 itself and pushes the
    // sibling back. A row that is not a child here gives null.
    return index < 0 ? nullptr : Insert(index + 1, cls, expanded);
}

TSFRowItem* TSFRowItem::InsertBefore(TSFRowItem* sibling, TSFClass* cls, bool expanded)
{
    const int index = IndexOfItem(sibling);
    return index < 0 ? nullptr : Insert(index, cls, expanded);
}

TSFRowItem* TSFRowItem::InsertBeforeLast(TSFClass* cls, bool expanded)
{
    // With 4 children the index is 3, so the new row takes that place and the former last one
    // moves to 4.
    return Insert(Count() - 1, cls, expanded);
}

TSFRowItem* TSFRowItem::AddInSortEditing(TSFClass* cls, const TVariantObject& sortValues, int& index, bool expanded)
{
    TSFDataSet* ds = Owner() ? SFOwner() : nullptr;
    if (!ds || ds->IsUndoRedoing() || (ds->ReadOnly() && ds->State() == sdsNormal) || !IsSorted())
        return nullptr;
    // High() is the last index, so two values give 1 + 1 and need exactly two sort fields.
    if (sortValues.High() + 1 != cls->SortFieldCount())
        DataSetError(QStringLiteral("Error SortFieldValue count!"));
    FindItem(sortValues, index);
    const TRowStates states = expanded ? TRowStates {rsExpanded, rsIsSorted} : TRowStates {rsIsSorted};
    // NewItem is called directly, not Insert, so the parent keeps its sorted mark: the place comes
    // from the sort values.
    auto* child = static_cast<TSFRowItem*>(NewItem(index, cls, states));
    // The child is returned still in editing; the caller must post or cancel, as AddInSort does.
    ds->DoEdit(child, false);
    try {
        for (int i = 0; i < cls->SortFieldCount(); ++i)
            child->SetPropValue(cls->GetASortField(i), sortValues.Value(i));
    } catch (...) {
        // The edit is ended before the error goes on, so the data set is not left in editing.
        ds->CancelEdit();
        throw;
    }
    return child;
}

TSFRowItem* TSFRowItem::AddInSort(
    TSFClass* cls, const TVariantObject& sortValues, int& index, bool expanded, bool tryPost)
{
    TSFRowItem* child = AddInSortEditing(cls, sortValues, index, expanded);
    if (!child)
        return nullptr;
    if (tryPost)
        SFOwner()->TryPost();
    else
        SFOwner()->Post();
    return child;
}

// ---- aggregation sub-rows

TSBaseRowItem* TSFRowItem::NewAggObj(int aggIndex)
{
    TSFDataSet* ds = SFOwner();
    if (ds->IsUndoRedoing())
        return nullptr;
    TSClass* aggClass = GetAggClass(ClassDef()->GetRowItemFields(aggIndex));
    CheckCanInsert(aggClass);
    LoadAggFieldsStubs(false);
    TSFRowItem* sub = ds->NewRowOfClass(static_cast<TSFClass*>(aggClass));
    TRowStates state {rsIsExtChild, rsExpanded, rsIsSorted, rsBlank};
    state.Set(rsCachedObj, RowState().Has(rsCachedObj));
    state.Set(rsGettedObj, RowState().Has(rsGettedObj));
    // Set through the base class for the same reason as in NewItem: the override would not let
    // rsIsExtChild and the cached marks in.
    sub->TSBaseRowItem::SetRowState(state);
    return SetAggObj(aggIndex, sub);
}

TSFRowItem* TSFRowItem::CheckedAggField(TSFRowField* field, bool create)
{
    if (!field || !Owner())
        return nullptr;
    if (field->DefClass() != ClassDef() || !ClassDef()->Active() || !field->Active())
        FieldNotInClass(field, ClassDef());
    return static_cast<TSFRowItem*>(AggObjOfField(field, create));
}

TSFRowItem* TSFRowItem::GetAggObj(TSFRowField* field)
{
    // In a read-only data set a missing sub-row is not created, so this can return null just as
    // QueryAggObj does.
    return CheckedAggField(field, !(Owner() && SFOwner()->ReadOnly()));
}

TSFRowItem* TSFRowItem::QueryAggObj(TSFRowField* field)
{
    return CheckedAggField(field, false);
}

TSFRowItem* TSFRowItem::GetAggObjByName(const QString& name)
{
    return GetAggObj(static_cast<TSFRowField*>(FieldByName(name)));
}

TSFRowItem* TSFRowItem::QueryAggObjByName(const QString& name)
{
    return QueryAggObj(static_cast<TSFRowField*>(FieldByName(name)));
}

// ---- ancestors

TSFRowItem* TSFRowItem::GetAncestorOf(TSClass* cls, bool includeSelf)
{
    // Walks upwards, so the nearest match wins; includeSelf only decides where the walk starts.
    for (TSFRowItem* row = includeSelf ? this : SFParent(); row; row = row->SFParent())
        if (row->ClassDef() == cls)
            return row;
    return nullptr;
}

TSFRowItem* TSFRowItem::GetAncestorOfAny(const std::vector<TSFClass*>& classes, bool includeSelf)
{
    for (TSFRowItem* row = includeSelf ? this : SFParent(); row; row = row->SFParent())
        if (std::find(classes.begin(), classes.end(), row->ClassDef()) != classes.end())
            return row;
    return nullptr;
}

TSFRowItem* TSFRowItem::Independentor()
{
    // The walk starts at the parent, so a row never counts as its own independentor. Without one
    // above, the topmost ancestor is returned, or the row itself if it has no parent; the result
    // is never null. UpdateRefs groups references by this row's record number.
    TSFRowItem* top = this;
    for (TSFRowItem* row = SFParent(); row; row = row->SFParent()) {
        if (row->SFClassDef()->SFClassType() == sfctIndependentor)
            return row;
        top = row;
    }
    return top;
}

TSFRowItem* TSFRowItem::GetOrigObj()
{
    if (!IsCachedObj())
        return this;
    // Climbs to the highest row that is still cached, since the data set finds the source from
    // that top row together with this one.
    TSFRowItem* top = this;
    while (top->SFParent() && top->SFParent()->IsCachedObj())
        top = top->SFParent();
    return Owner() ? SFOwner()->CachedSourceOf(top, this) : nullptr;
}

// ---- state, ids, formats

void TSFRowItem::DoBeforeItemMove(int fromIndex, int toIndex)
{
    TSBaseRowItem::DoBeforeItemMove(fromIndex, toIndex);
    // The move is logged with both positions, as undoing it needs the old index too.
    SFOwner()->LogItemMove(this, fromIndex, toIndex);
}

void TSFRowItem::DoBeforeResort()
{
    TSBaseRowItem::DoBeforeResort();
    SFOwner()->LogResort(this);
}

int64_t TSFRowItem::GetId64() const
{
    // Record number 0 is valid; only a negative one means there is no id record, and then the id
    // is 0.
    return FOrgRecNo >= 0 ? SFOwner()->IdRecordId64(FOrgRecNo) : 0;
}

void TSFRowItem::SetRowState(TRowStates value)
{
    TSFDataSet* ds = SFOwner();
    if (ds && (ds->State() == sdsClosing || ds->State() == sdsUnloading))
        return;
    const TRowStates old = RowState();
    // These four marks are fixed when a row is made: whatever the caller passes, the old setting
    // wins. Code that must set them calls the base setter.
    for (TRowState kept : {rsIsExtChild, rsUtilityRow, rsCachedObj, rsGettedObj})
        value.Set(kept, old.Has(kept));
    TSBaseRowItem::SetRowState(value);
    // Copies and rows without an id record keep their state in memory only.
    if (ds && FOrgRecNo >= 0 && !IsCopyObj() && !ds->ReadOnly())
        ds->SetIdRecordRowState(FOrgRecNo, value);
    TSBaseRowItem* parent = ParentObj();
    // Where global numbering skips blank rows, a row that turns blank or stops being blank shifts
    // the numbers after it. Other state changes need no renumbering.
    if (old.Has(rsBlank) != value.Has(rsBlank) && parent && !IsExtChild()
        && parent->ClassDef()->GlobalChildrenOrderNo() && parent->ClassDef()->GCONSkipBlank())
        parent->RenumberGlobal(Index(), true);
}

TRowFormat* TSFRowItem::GetRowFormat(bool createIfNoExist)
{
    if (IsCopyObj() || !Owner())
        return nullptr;
    // Called for its side effect: it makes sure FData exists before its flags are read.
    RecordData();
    if (!(rownode::Flags(FData) & rownode::FormatsLooked))
        SFOwner()->LoadRowFormat(this, nullptr, 0); // a new or recycled node: from storage
    TRowDataMemorier& cache = SFClassDef()->DataMemorier();
    // Without createIfNoExist the result may be null, which the reading and deleting methods below
    // test for.
    return createIfNoExist ? cache.CreateNodeFormat(FData) : cache.NodeFormat(FData);
}

void TSFRowItem::SetFormat(const TCellFormat& format)
{
    const QString name = format.Name();
    if (IsCopyObj() || !Owner() || (!name.isEmpty() && !GetFieldByName(name)))
        return;
    TRowFormat* formats = GetRowFormat(true);
    TCellFormat old;
    // An equal format is neither stored nor reported again. The comparison is bytewise, so
    // TCellFormat has to stay a flat structure.
    if (formats->GetCellFormat(name, old, false) && std::memcmp(&old, &format, sizeof old) == 0)
        return;
    if (formats->SetCellFormat(format) >= 0)
        SFOwner()->DoRowFormatChanged(this);
}

bool TSFRowItem::GetFormat(const QString& fieldName, TCellFormat& format)
{
    TRowFormat* formats = GetRowFormat(false);
    return formats && formats->GetCellFormat(fieldName, format, false);
}

void TSFRowItem::DeleteFormat(const QString& fieldName)
{
    // Asks without creating, so deleting from a row that has no formats does not leave an empty
    // list behind.
    TRowFormat* formats = GetRowFormat(false);
    if (formats && formats->DeleteCellFormat(fieldName))
        SFOwner()->DoRowFormatChanged(this);
}

void TSFRowItem::DeleteAllFormat()
{
    TRowFormat* formats = GetRowFormat(false);
    // The change is reported only if there was something to remove.
    if (formats && formats->Count() > 0) {
        formats->Clear();
        SFOwner()->DoRowFormatChanged(this);
    }
}
