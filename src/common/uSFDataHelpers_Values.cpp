// Set-if-changed setters, copying of fields, sub-rows, blobs and children between rows and
// databases, and row comparison (see uSFDataHelpers.h).
#include "uAnsiCodec.h"
#include "uSFDataHelpers_Internal.h"

#include <QBuffer>
#include <QSet>
#include <cmath>

using namespace sfdatahelpers;

namespace {

// Writes, copies and compares row data, skipping writes that would change nothing. Plain values
// are written through RunInEdit, which opens, posts or cancels the edit as needed, while blobs are
// read and saved directly through the dataset. The field-copying methods end in CopyFieldValues,
// which handles plain values first and then hands sub-rows to CopyAggFrom and blobs to
// CopyBlobFrom. CopyAggFrom calls back into AssignFields and CopyChildrenFrom, so nested sub-rows
// are copied by the same path.
ISRowHelperHost* HostOf(const TCustomSDataSet* ds)
{
    return dynamic_cast<ISRowHelperHost*>(const_cast<TCustomSDataSet*>(ds));
}

// Runs `write` inside an edit of the row. Inside the caller's edit it only writes. Otherwise it
// opens the edit (false when the database refuses), writes, calls `beforePost`, posts, and
// cancels the edit when anything raises. A row outside a dataset is written directly.
template <class Write>
bool RunInEdit(TSBaseRowItem* row, Write write, const std::function<void(TSBaseRowItem*)>& beforePost = {})
{
    TCustomSDataSet* ds = row->Owner();
    if (!ds) {
        write();
        return true;
    }
    ISRowHelperHost* host = HostOf(ds);
    // The open edit belongs to the caller, who also posts or cancels it. For that reason
    // beforePost is not called here either.
    if (host && host->HostEditingObj() == row) {
        write();
        return true;
    }
    if (!(host ? host->HostEdit(row) : ds->DoEdit(row, false)))
        return false;
    // The cast to void gives both branches of the conditional the same type.
    auto cancel = [&] { host ? host->HostCancelEdit() : void(ds->DoCancel()); };
    try {
        write();
        if (beforePost)
            beforePost(row);
        // A refused DoPost is reported by its result, so the edit is cancelled here. With a host,
        // only an exception leads to a cancel.
        if (host)
            host->HostPost();
        else if (!ds->DoPost()) {
            ds->DoCancel();
            return false;
        }
    } catch (...) {
        // The edit is closed before the exception goes on to the caller, so the row is not left in
        // edit state.
        cancel();
        throw;
    }
    return true;
}

// A row outside a dataset or a null field reads as empty bytes, the same result as an empty blob.
QByteArray ReadBlobBytes(TSBaseRowItem* row, TSRowField* field)
{
    TCustomSDataSet* ds = row->Owner();
    if (!ds || !field)
        return {};
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ds->DoReadBlob(buffer, row, field);
    return buffer.data();
}

void SaveBlobBytes(TSBaseRowItem* row, TSRowField* field, const QByteArray& bytes)
{
    TCustomSDataSet* ds = row->Owner();
    if (!ds)
        DataSetError(QStringLiteral("Row is not in a DataSet!"));
    QBuffer buffer;
    // QBuffer ignores setData while it is open, so the bytes go in before open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ds->DoSaveBlob(buffer, row, field);
}

// The field of `cls` named as `field`, letter case ignored; null when none.
TSRowField* NamesakeOf(const TSClass* cls, const TSRowField* field)
{
    const int index = cls->FieldList().IndexOfFieldName(field->FieldName());
    return index >= 0 ? cls->FieldList().GetRowField(index) : nullptr;
}

// Aggregates pair only with aggregates and blobs only with blobs; all other kinds share group 0
// and may be mixed. CopyFieldValues chooses its branch by the destination's kind alone, so
// PairSameNamedFields needs this test.
bool SameKindGroup(const TSRowField* a, const TSRowField* b)
{
    auto group = [](TSFieldKind kind) { return kind == sfkAggField ? 1 : (kind == sfkBlob ? 2 : 0); };
    return group(a->FieldKind()) == group(b->FieldKind());
}

// Pairs each data field of the row's class (aggregates with `includeAgg`) with the source
// class's field of the same name.
void PairSameNamedFields(TSBaseRowItem* row, TSBaseRowItem* source, bool includeAgg,
    const TSFRowFieldArray& excluded, TSFRowFieldArray& dest, TSFRowFieldArray& src)
{
    const TSClass* cls = row->ClassDef();
    for (int i = 0; i < cls->Count(); ++i) {
        TSRowField* field = cls->Fields(i);
        if (field->FieldOption() != rfoData || !field->Active() || IsFieldInArray(field, excluded))
            continue;
        if (field->FieldKind() == sfkAggField && !includeAgg)
            continue;
        TSRowField* namesake = NamesakeOf(source->ClassDef(), field);
        if (namesake && namesake->Active() && SameKindGroup(field, namesake)) {
            // Both arrays grow together, so equal indexes always name one pair, as CopyFieldValues
            // expects.
            dest.push_back(field);
            src.push_back(namesake);
        }
    }
}

} // namespace

// The tolerance is relative to the smaller magnitude but never below 1e-12. Near 1000000 it is
// 0.000001, so a difference of 0.0000005 counts as equal; near zero the floor applies. NaN differs
// from everything, itself included.
bool TSFRowItemHelper::SameFloat(double a, double b)
{
    const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= tolerance;
}

// True means the value was written; false means it was already there or the edit was refused. The
// beforePost callback runs only when this call opens the edit itself.
bool TSFRowItemHelper::SetBoolValue(
    TSBaseRowItem* row, TSRowField* field, bool value, const std::function<void(TSBaseRowItem*)>& beforePost)
{
    if (row->GetPropAsBoolean(field) == value)
        return false;
    return RunInEdit(
        row, [&] { row->SetPropAsBoolean(field, value); }, beforePost);
}

bool TSFRowItemHelper::SetIntValue(TSBaseRowItem* row, TSRowField* field, int value)
{
    if (row->GetPropAsInteger(field) == value)
        return false;
    return RunInEdit(row, [&] { row->SetPropAsInteger(field, value); });
}

bool TSFRowItemHelper::SetFloatValue(TSBaseRowItem* row, TSRowField* field, bool sameValue, double value)
{
    const double current = row->GetPropAsFloat(field);
    // With sameValue set, rounding noise within the SameFloat tolerance does not cause a write;
    // otherwise any difference does.
    if (sameValue ? SameFloat(current, value) : current == value)
        return false;
    return RunInEdit(row, [&] { row->SetPropAsFloat(field, value); });
}

bool TSFRowItemHelper::SetStrValue(TSBaseRowItem* row, TSRowField* field, const QString& value, bool force)
{
    // Blob text is compared in decoded form and saved as encoded bytes without going through
    // RunInEdit. In both branches force skips the comparison.
    if (field->FieldKind() == sfkBlob) {
        if (!force && GetBlobString(row, field) == value)
            return false;
        SaveBlobBytes(row, field, platform::AnsiCodec::encode(value));
        return true;
    }
    if (!force && row->GetPropAsString(field) == value)
        return false;
    return RunInEdit(row, [&] { row->SetPropAsString(field, value); });
}

bool TSFRowItemHelper::SetFieldValue(TSBaseRowItem* row, TSRowField* field, const TSVariant& value)
{
    if (row->GetPropValue(field) == value)
        return false;
    return RunInEdit(row, [&] { row->SetPropValue(field, value); });
}

// Writes only the differing values, all in one edit, and returns how many there were. The result
// is 0 when nothing differs or the edit is refused.
int TSFRowItemHelper::SetFieldValues(
    TSBaseRowItem* row, const TSFRowFieldArray& fields, const TVariantObject& values)
{
    // High is the last index, so three fields need a High of at least 2. Surplus values are
    // accepted and ignored.
    if (values.IsArray() && values.High() + 1 < int(fields.size()))
        DataSetError(QStringLiteral("Field and value counts differ!"));
    // The differences are collected before any edit is opened, so an unchanged row is never put
    // into edit state.
    std::vector<size_t> changed;
    for (size_t i = 0; i < fields.size(); ++i)
        if (!(row->GetPropValue(fields[i]) == values.Value(int(i))))
            changed.push_back(i);
    if (changed.empty())
        return 0;
    const bool written = RunInEdit(row, [&] {
        for (size_t i : changed)
            row->SetPropValue(fields[i], values.Value(int(i)));
    });
    return written ? int(changed.size()) : 0;
}

QString TSFRowItemHelper::GetBlobString(TSBaseRowItem* row, TSRowField* field)
{
    return platform::AnsiCodec::decode(ReadBlobBytes(row, field));
}

// An unknown field name or a field without a sub-row leaves the row as it is.
void TSFRowItemHelper::ClearAggByName(TSBaseRowItem* row, const QString& fieldName)
{
    TSRowField* field = row->ClassDef()->GetFieldByName(fieldName);
    if (TSBaseRowItem* sub = field ? row->AggObjOfField(field, false) : nullptr)
        row->ClearAggObj(sub);
}

bool TSFRowItemHelper::RemoveFromParent(TSBaseRowItem* row)
{
    TSBaseRowItem* parent = row->ParentObj();
    if (!parent)
        return false;
    parent->RemoveItem(row);
    return true;
}

int TSFRowItemHelper::AssignFields(TSBaseRowItem* row, TSBaseRowItem* source, bool includeAgg, bool resort)
{
    return AssignFieldsExcept(row, source, {}, includeAgg, resort);
}

int TSFRowItemHelper::AssignFieldsExcept(
    TSBaseRowItem* row, TSBaseRowItem* source, const TSFRowFieldArray& excluded, bool includeAgg, bool resort)
{
    TSFRowFieldArray dest, src;
    PairSameNamedFields(row, source, includeAgg, excluded, dest, src);
    return CopyFieldValues(row, dest, source, src, resort);
}

int TSFRowItemHelper::CopyFieldsFrom(
    TSBaseRowItem* row, const TSFRowFieldArray& fields, TSBaseRowItem* source, bool resort)
{
    // Rows of one class share their field objects, so the same array serves both sides. Otherwise
    // each field is matched by name, and those without a namesake are dropped.
    if (row->ClassDef() == source->ClassDef())
        return CopyFieldValues(row, fields, source, fields, false);
    TSFRowFieldArray dest, src;
    for (TSRowField* field : fields)
        if (TSRowField* namesake = field ? NamesakeOf(source->ClassDef(), field) : nullptr) {
            dest.push_back(field);
            src.push_back(namesake);
        }
    return CopyFieldValues(row, dest, source, src, resort);
}

// Returns the number of destination fields changed. With one differing plain value, one changed
// sub-row and one identical blob the result is 2. A pair with a null on either side is skipped.
int TSFRowItemHelper::CopyFieldValues(TSBaseRowItem* row, const TSFRowFieldArray& destFields,
    TSBaseRowItem* source, const TSFRowFieldArray& sourceFields, bool resort)
{
    if (destFields.size() != sourceFields.size())
        DataSetError(QStringLiteral("Field arrays differ in length!"));
    struct TPair {
        TSRowField* Dest;
        TSRowField* Source;
        TSVariant Value;
    };
    // Plain values share one edit, while sub-rows and blobs are written by their own calls and so
    // wait until that edit is finished.
    std::vector<TPair> plain, later;
    for (size_t i = 0; i < destFields.size(); ++i) {
        TSRowField* dest = destFields[i];
        TSRowField* src = sourceFields[i];
        if (!dest || !src)
            continue;
        const TSFieldKind kind = dest->FieldKind();
        if (kind == sfkAggField || kind == sfkBlob) {
            later.push_back({dest, src, {}});
            continue;
        }
        TSVariant value = source->GetPropValue(src);
        if (!(row->GetPropValue(dest) == value))
            plain.push_back({dest, src, std::move(value)});
    }
    int count = 0;
    // A refused edit adds nothing to the count, yet the sub-rows and blobs below are still
    // attempted.
    if (!plain.empty() && RunInEdit(row, [&] {
            for (const TPair& p : plain)
                row->SetPropValue(p.Dest, p.Value);
        }))
        count = int(plain.size());
    for (const TPair& p : later) {
        if (p.Dest->FieldKind() == sfkAggField) {
            TSClass* aggClass = row->GetAggClass(p.Dest);
            // Sub-rows whose class has SkipLog set are left untouched. A copied sub-row counts
            // once, however many of its own fields and children changed.
            if (!aggClass->SkipLog
                && CopyAggFrom(row, p.Dest, source->AggObjOfField(p.Source, false), true, resort))
                ++count;
        } else if (CopyBlobFrom(row, p.Dest, p.Source, source)) {
            ++count;
        }
    }
    return count;
}

bool TSFRowItemHelper::CopyAggFrom(
    TSBaseRowItem* row, TSRowField* field, TSBaseRowItem* sourceSub, bool includeAgg, bool resort)
{
    // No source sub-row means the destination's is cleared, but only if it has children; a
    // childless one stays and counts as unchanged.
    if (!sourceSub) {
        TSBaseRowItem* existing = row->AggObjOfField(field, false);
        if (!existing || existing->Count() == 0)
            return false;
        row->ClearAggObj(existing);
        return true;
    }
    TIntf<TSBaseRowItem> sub = row->AggObjOfField(field, true);
    if (!sub)
        return false;
    bool changed = false;
    if (sub->Count() > 0) {
        // CopyChildrenFrom only adds rows, so without this the old children would remain beside
        // the new ones. It also means that a sub-row that had children is reported as changed even
        // if the copy turns out equal.
        sub->ClearItems();
        changed = true;
    }
    if (AssignFields(sub.Get(), sourceSub, includeAgg, resort) > 0)
        changed = true;
    if (sourceSub->Count() > 0 && CopyChildrenFrom(sub.Get(), sourceSub, includeAgg, resort) > 0)
        changed = true;
    return changed;
}

bool TSFRowItemHelper::CopyBlobFrom(
    TSBaseRowItem* row, TSRowField* field, TSRowField* sourceField, TSBaseRowItem* source)
{
    const QByteArray bytes = ReadBlobBytes(source, sourceField);
    // Comparing the raw bytes avoids saving a blob that is already the same.
    if (ReadBlobBytes(row, field) == bytes)
        return false;
    SaveBlobBytes(row, field, bytes);
    return true;
}

namespace {

// The class a copy of `child` gets under a row of `ds`; null when it is to be passed over.
TSClass* ClassForCopy(TCustomSDataSet* ds, TSBaseRowItem* child, bool sameDataSet)
{
    // Within one dataset the class object is reused; for another dataset its counterpart is looked
    // up by DefName.
    TSClass* cls = sameDataSet ? child->ClassDef()
                               : (ds ? ds->GetSClassByName(child->ClassDef()->DefName()) : nullptr);
    return cls && cls->Active() && !cls->SkipLog ? cls : nullptr;
}

} // namespace

// Adds copies of the source's children, with their subtrees, to whatever the row already holds.
// The result counts the direct children copied, not the rows below them.
int TSFRowItemHelper::CopyChildrenFrom(
    TSBaseRowItem* row, TSBaseRowItem* source, bool includeAgg, bool resort)
{
    // Walks the source and the copy side by side with an explicit stack, so a deep tree cannot
    // exhaust the call stack. When the copy goes into the source's own subtree, the rows it
    // makes are remembered and never copied again, so the copy ends.
    struct TFrame {
        TIntf<TSBaseRowItem> Source;
        TIntf<TSBaseRowItem> Dest;
        int Index;
        // Taken when the frame is pushed, so rows added later are not walked. Copying a row with
        // two children into itself stops after two, though it then has four.
        int SourceCount;
    };
    const bool sameDataSet = row->Owner() == source->Owner();
    const bool intoOwnSubtree = row == source || row->IsDescendantOf(source, true);
    QSet<const TSBaseRowItem*> made;
    std::vector<TFrame> stack;
    stack.push_back({source, row, 0, source->Count()});
    int copied = 0;
    while (!stack.empty()) {
        TFrame& top = stack.back();
        // The smaller of the two counts also keeps the index in range if the source loses rows
        // during the walk.
        if (top.Index >= std::min(top.SourceCount, top.Source->Count())) {
            stack.pop_back();
            continue;
        }
        // The index advances here because the continue below relies on it. The child and
        // destination are taken out of the frame now, since the push_back further down may move
        // the stack's storage and invalidate top.
        TIntf<TSBaseRowItem> child = top.Source->GetChildrenObj(top.Index++);
        TIntf<TSBaseRowItem> dest = top.Dest;
        TSClass* cls = ClassForCopy(row->Owner(), child.Get(), sameDataSet);
        // Skipping a child skips its whole subtree, as no frame is pushed for it. The second test
        // matters when S is copied into its own child C: C receives a copy of itself, is then
        // walked with that copy as its child, and the copy is passed over here.
        if (!cls || made.contains(child.Get()))
            continue;
        TIntf<TSBaseRowItem> copy = dest->NewItem(-1, cls, TRowStates {rsExpanded});
        if (intoOwnSubtree)
            made.insert(copy.Get());
        // A blank child still gets a new row, and its children are still walked; only the field
        // copy is left out.
        if (!IsBlank(child.Get()))
            AssignFields(copy.Get(), child.Get(), includeAgg, resort);
        // One frame on the stack means the child hangs directly under the source. This must come
        // before the push below, which would raise the size to 2.
        if (stack.size() == 1)
            ++copied;
        const int childCount = child->Count();
        if (childCount > 0)
            stack.push_back({child, copy, 0, childCount});
    }
    // Sorting waits until all rows are in place, and is done only when both classes have the same
    // name and the source is sorted while the destination is not.
    if (resort && copied > 0
        && row->ClassDef()->DefName().compare(source->ClassDef()->DefName(), Qt::CaseInsensitive) == 0
        && source->IsSorted() && !row->IsSorted())
        row->ReSort();
    return copied;
}

// Goes through the fields of other's class, so a field that exists only on the row's side is not
// noticed, and one without a namesake there is passed over. The excluded array is checked against
// other's fields.
bool TSFRowItemHelper::SameFieldValues(
    TSBaseRowItem* row, TSBaseRowItem* other, const TSFRowFieldArray& excluded)
{
    const bool sameDataSet = row->Owner() == other->Owner();
    const TSClass* otherClass = other->ClassDef();
    for (int i = 0; i < otherClass->Count(); ++i) {
        TSRowField* field = otherClass->Fields(i);
        TSRowField* mine = sameDataSet ? field : NamesakeOf(row->ClassDef(), field);
        if (!mine || IsFieldInArray(field, excluded))
            continue;
        if (!(row->GetPropValue(mine) == other->GetPropValue(field)))
            return false;
    }
    return true;
}

// Compares editable fields by position and as text, so rows of different classes can be equal.
// Children must match in number and order. Null, or an object that is not a row, gives false.
bool TSFRowItemHelper::SameAs(TSBaseRowItem* row, TSPersistent* other)
{
    if (static_cast<TSPersistent*>(row) == other)
        return true;
    auto* otherRow = dynamic_cast<TSBaseRowItem*>(other);
    if (!otherRow)
        return false;
    // Pairs still to compare; a stack instead of recursion keeps deep trees off the call stack.
    std::vector<std::pair<TIntf<TSBaseRowItem>, TIntf<TSBaseRowItem>>> pending {{row, otherRow}};
    while (!pending.empty()) {
        // The pair is moved out before pop_back destroys the stack entry.
        auto [a, b] = std::move(pending.back());
        pending.pop_back();
        if (a == b)
            continue;
        const TSClass* ca = a->ClassDef();
        const TSClass* cb = b->ClassDef();
        const int count = a->Count();
        if (ca->EditFieldCount() != cb->EditFieldCount() || count != b->Count())
            return false;
        for (int i = 0; i < ca->EditFieldCount(); ++i)
            if (a->GetPropAsString(ca->GetCanEditFields(i)) != b->GetPropAsString(cb->GetCanEditFields(i)))
                return false;
        // Pushed last to first, so the first children are compared first.
        for (int i = count - 1; i >= 0; --i)
            pending.emplace_back(a->GetChildrenObj(i), b->GetChildrenObj(i));
    }
    return true;
}
