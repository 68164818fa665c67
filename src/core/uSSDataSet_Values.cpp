// Row values by name, display and edit texts, drawing parameters with cell formats,
// copying values between rows and cloning rows with their sub-rows.
#include "uSSDataSet_DataSet.h"

#include "uFloatRound.h"
#include "uNumberText.h"
#include "uSSDataSet_CellText.h"

#include <QSet>
#include <cmath>
#include <unordered_set>

namespace {

QStringList SplitList(const QString& text)
{
    // Names are separated by commas or spaces.
    QStringList out;
    qsizetype start = 0;
    // The loop runs one step past the end so that the last name is closed like the others; the
    // size test comes first and keeps text[i] in range.
    for (qsizetype i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == u',' || text[i] == u' ') {
            if (i > start)
                out << text.mid(start, i - start);
            start = i + 1;
        }
    return out;
}

// One section of a float pattern: placeholders 0 and #, one decimal point, "," for thousands
// grouping, quoted or other characters as literal prefix and suffix text.
QString FormatSection(const QString& pattern, double value, bool withSign)
{
    QString prefix, suffix;
    int intZeros = 0, decZeros = 0, decHashes = 0;
    bool seenDigit = false, seenPoint = false, grouping = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'"' || c == u'\'') {
            const int close = pattern.indexOf(c, i + 1);
            const QString literal = pattern.mid(i + 1, close < 0 ? -1 : close - i - 1);
            (seenDigit ? suffix : prefix) += literal;
            i = close < 0 ? int(pattern.size()) : close;
        } else if (c == u'0' || c == u'#') {
            seenDigit = true;
            if (!seenPoint)
                intZeros += c == u'0';
            else
                (c == u'0' ? decZeros : decHashes)++;
        } else if (c == u'.' && !seenPoint) {
            seenPoint = seenDigit = true;
        } else if (c == u',') {
            grouping = true;
        } else {
            (seenDigit ? suffix : prefix) += c;
        }
    }
    const int decimals = decZeros + decHashes;
    const double rounded = FloatRound(uint16_t(std::min(decimals, 18)), std::fabs(value));
    QString digits = QString::number(rounded, 'f', decimals);
    QString intPart = digits.section(u'.', 0, 0);
    QString decPart = digits.section(u'.', 1);
    // Places asked for with # lose their trailing zeros, those asked for with 0 keep them: 1.5 in
    // "0.0##" is first "1.500", then "1.5".
    while (decPart.size() > decZeros && decPart.endsWith(u'0'))
        decPart.chop(1);
    if (intPart == QLatin1String("0") && intZeros == 0)
        intPart.clear();
    while (intPart.size() < intZeros)
        intPart.prepend(u'0');
    // Commas go in from the right, so the positions still to come do not shift: "1234567" becomes
    // "1234,567", then "1,234,567".
    if (grouping)
        for (int pos = int(intPart.size()) - 3; pos > 0; pos -= 3)
            intPart.insert(pos, u',');
    QString number = intPart + (decPart.isEmpty() ? QString() : u'.' + decPart);
    // The sign is judged after rounding, so -0.004 in "0.00" shows as "0.00" without a minus.
    const bool negative = withSign && value < 0 && rounded != 0;
    return (negative ? QStringLiteral("-") : QString()) + prefix + number + suffix;
}

} // namespace

// A float in a display pattern: up to three sections (positive;negative;zero).
QString FormatFloat(const QString& pattern, double value)
{
    QStringList sections;
    QString current;
    // Null outside quotes, otherwise the character that must close the literal; a semicolon inside
    // quotes does not split. The quotes stay in the section text because FormatSection reads them
    // again.
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            quote = c == quote ? QChar() : quote;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty())
        return FormatSection(sections[2], value, false);
    // The section for negatives gets the magnitude and no automatic minus, since it writes its own
    // sign: "0;(0)" shows -5 as "(5)". An empty or absent section falls back to the first, which
    // adds the minus.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty())
        return FormatSection(sections[1], -value, false);
    return FormatSection(sections[0], value, true);
}

// ---- by name

TSVariant TSBaseRowItem::GetPropValueByName(const QString& name)
{
    // The by-name accessors look the field up anew on each call and pass it to the accessor that
    // takes a field, so holding the field saves the lookup in a loop.
    return GetPropValue(FieldByName(name));
}
int TSBaseRowItem::GetPropAsIntegerByName(const QString& name)
{
    return GetPropAsInteger(FieldByName(name));
}
double TSBaseRowItem::GetPropAsFloatByName(const QString& name)
{
    return GetPropAsFloat(FieldByName(name));
}
bool TSBaseRowItem::GetPropAsBooleanByName(const QString& name)
{
    return GetPropAsBoolean(FieldByName(name));
}
QString TSBaseRowItem::GetPropAsStringByName(const QString& name)
{
    return GetPropAsString(FieldByName(name));
}
int64_t TSBaseRowItem::GetPropAsInt64ByName(const QString& name)
{
    return GetPropAsInt64(FieldByName(name));
}
void TSBaseRowItem::SetPropValueByName(const QString& name, const TSVariant& v)
{
    SetPropValue(FieldByName(name), v);
}
void TSBaseRowItem::SetPropAsIntegerByName(const QString& name, int v)
{
    SetPropAsInteger(FieldByName(name), v);
}
void TSBaseRowItem::SetPropAsFloatByName(const QString& name, double v)
{
    SetPropAsFloat(FieldByName(name), v);
}
void TSBaseRowItem::SetPropAsBooleanByName(const QString& name, bool v)
{
    SetPropAsBoolean(FieldByName(name), v);
}
void TSBaseRowItem::SetPropAsStringByName(const QString& name, const QString& v)
{
    SetPropAsString(FieldByName(name), v);
}
void TSBaseRowItem::SetPropAsInt64ByName(const QString& name, int64_t v)
{
    SetPropAsInt64(FieldByName(name), v);
}

// ---- texts

QString TSBaseRowItem::GetPropDrawText(TSRowField* field)
{
    QString text = GetPropAsString(field);
    // The rules change the text in place and apply to drawing only; GetPropEditText starts from
    // the same string without them.
    ApplyDrawTextRules(this, field, text);
    return text;
}

QString TSBaseRowItem::GetPropDrawTextByName(const QString& name)
{
    return GetPropDrawText(FieldByName(name));
}

QString TSBaseRowItem::GetPropEditText(TSRowField* field)
{
    QString text = GetPropAsString(field);
    if (field->OnGetEditText)
        text = field->OnGetEditText(field, this, text);
    return text;
}

QString TSBaseRowItem::GetPropEditTextByName(const QString& name)
{
    return GetPropEditText(FieldByName(name));
}

TSSEditStyle TSBaseRowItem::GetEditStyle(TSRowField* field) const
{
    return field->EditStyle();
}

TSSEditStyle TSBaseRowItem::GetEditStyleByName(const QString& name) const
{
    return FieldByName(name)->EditStyle();
}

int TSBaseRowItem::GetEditLimit(TSRowField* field)
{
    int limit = field->EditLimit();
    if (field->OnGetEditLimit)
        field->OnGetEditLimit(field, this, limit);
    return limit;
}

bool TSBaseRowItem::CanEdit(ISGrid*, TSRowField* field) const
{
    return field && field->CanEditField();
}

void TSBaseRowItem::PostAField_NoLogging(TSRowField* field, const QString& text)
{
    if (!FOwner)
        return;
    FOwner->DoEdit(this, true);
    SetPropAsString(field, text);
    FOwner->DoPost();
}

// ---- drawing

TColor TSBaseRowItem::GetCellColor(TSRowField* field) const
{
    return field ? field->Color() : FClassDef->Color();
}

const TSFont& TSBaseRowItem::GetCellFont(TSRowField* field) const
{
    return field && field->HasOwnFont() ? field->Font() : FClassDef->Font();
}

void TSBaseRowItem::GetDrawParam(TSRowField* field, TxFontRec& font, TxDrawBackParam& back) const
{
    const TSFont& f = GetCellFont(field);
    font.Name = f.Name;
    font.Size = f.Size;
    font.Style = f.Style;
    font.Color = f.Color;
    // Points to pixels at 96 dpi, negated; the 36 is half of 72 and rounds to the nearest pixel
    // before the division truncates: size 11 gives 1092 / 72 = 15, so -15.
    font.Heigh = -(f.Size * 96 + 36) / 72;
    back.Color = GetCellColor(field);
    back.Align = field ? field->Alignment() : 0;
}

void TSBaseRowItem::GetObjDrawParam(TSRowField* field, TxFontRec& font, TxDrawBackParam& back, bool& handled)
{
    handled = false;
    // Each format overlays just the attributes it defines, so `font` and `back` must come in
    // filled, as GetDrawParam leaves them. FontStyle replaces the whole style: an italic cell over
    // a bold row is drawn italic, not both.
    auto apply = [&](const TCellFormat& f) {
        if (f.FontSize > 0)
            font.Size = f.FontSize;
        if (f.FontColorDefed)
            font.Color = f.FontColor;
        if (f.FontStyleDefed)
            font.Style = f.FontStyle;
        if (f.ColorDefed)
            back.Color = f.Color;
    };
    // The order sets the precedence, attribute by attribute: class, field, row-wide entry, then
    // the cell's own entry, the last one to define an attribute winning.
    apply(FClassDef->Format());
    if (field)
        apply(field->Format());
    if (TRowFormat* rowFormat = GetRowFormat(false)) {
        if (rowFormat->Count() > 0 && rowFormat->Items(0).FieldName[0] == 0)
            apply(rowFormat->Items(0));
        TCellFormat cell;
        // Where the cell has no entry of its own this returns the row-wide entry again, and
        // applying it twice changes nothing. `cell` is uninitialised until the call answers true.
        if (field && rowFormat->GetCellFormat(field->FieldName(), cell, true))
            apply(cell);
    }
}

// ---- copying

void TSBaseRowItem::Assign(TSBaseRowItem* source, const QString& fieldNames, bool includeBlob)
{
    // A blank name list means all editable fields: DoAssign then runs in its except mode with
    // nothing excluded. A list of separators alone, such as ",", is not blank and copies no
    // values.
    DoAssign(source, fieldNames, !fieldNames.trimmed().isEmpty(), includeBlob);
}

void TSBaseRowItem::AssignExcept(TSBaseRowItem* source, const QString& exceptFieldNames, bool includeBlob)
{
    DoAssign(source, exceptFieldNames, false, includeBlob);
}

// Copies by field name, so the rows may differ in class and dataset; fields without a counterpart
// are passed over. Ordinary values go in one edit, blobs afterwards, outside it.
void TSBaseRowItem::DoAssign(TSBaseRowItem* source, const QString& names, bool includeMode, bool includeBlob)
{
    TCustomSDataSet* ds = FOwner;
    if (!source || !ds || source->RowState().Has(rsBlank) || ds->IsUndoRedoing())
        return;
    TSClass* sourceClass = source->ClassDef();
    auto copyValue = [&](TSRowField* sourceField, TSRowField* target) {
        if (sourceField && sourceField->Active() && target && target->CanEditField())
            SetPropValue(target, source->GetPropValue(sourceField));
    };
    auto copyBlob = [&](TSRowField* sourceField, TSRowField* target) {
        if (sourceField && target && sourceField->Active() && sourceField->FieldType() == sftBlob
            && target->FieldType() == sftBlob)
            CopyBlob(source, sourceField, target);
    };
    // A refused edit skips the values quietly, yet the blob copies after it still run. An
    // exception cancels the edit before it travels on, so the row is not left in the edit.
    auto withinEdit = [&](const auto& body) {
        if (!ds->DoEdit(this, false))
            return;
        try {
            body();
        } catch (...) {
            ds->DoCancel();
            throw;
        }
        ds->DoPost();
    };
    const QStringList list = SplitList(names);
    if (includeMode) {
        withinEdit([&] {
            for (const QString& name : list)
                copyValue(sourceClass->GetFieldByName(name), FClassDef->GetFieldByName(name));
        });
        if (includeBlob)
            for (const QString& name : list)
                copyBlob(sourceClass->GetFieldByName(name), FClassDef->GetFieldByName(name));
        return;
    }
    QSet<QString> excluded;
    for (const QString& name : list)
        excluded.insert(name.toLower());
    withinEdit([&] {
        for (int i = 0; i < FClassDef->EditFieldCount(); ++i) {
            TSRowField* target = FClassDef->GetCanEditFields(i);
            if (excluded.isEmpty() || !excluded.contains(target->FieldName().toLower()))
                copyValue(sourceClass->GetFieldByName(target->FieldName()), target);
        }
    });
    if (includeBlob)
        for (int i = 0; i < FClassDef->BlobFieldCount(); ++i) {
            TSRowField* target = FClassDef->GetBlobFields(i);
            if (excluded.isEmpty() || !excluded.contains(target->FieldName().toLower()))
                copyBlob(sourceClass->GetFieldByName(target->FieldName()), target);
        }
}

void TSBaseRowItem::CopyBlob(TSBaseRowItem* source, TSRowField* sourceField, TSRowField* targetField)
{
    std::unique_ptr<QIODevice> stream = FOwner->CreateTempFileStream();
    if (!stream || !source->Owner())
        return;
    source->Owner()->DoReadBlob(*stream, source, sourceField);
    // Writing left the position at the end; the save has to start from the beginning.
    stream->seek(0);
    FOwner->DoSaveBlob(*stream, this, targetField);
}

// ---- cloning

struct TCloneOptions {
    bool IncludeBlob;
    // Leaves out rows whose class sets SkipLog, together with all that hangs below them.
    bool SkipNoLog;
    // Marks the copies with rsCachedObj and passes over BeforeClone, AfterClone and the row
    // formats.
    bool AsCached;
    // May be null; otherwise gets each copy paired with its source, the copy first.
    TDualInterfaceList* MappingList;
    // The copies made so far: never cloned again, so cloning a row into its own subtree ends.
    std::unordered_set<const TSBaseRowItem*>* Created;
};

// `recurseOf` picks what is followed from `source` itself; below that level children and sub-rows
// are both cloned. Answers the number of rows made, 0 when the clone was refused.
int TSBaseRowItem::CloneItemFrom(int insertPos, TSBaseRowItem* source, bool includeBlob,
    TChildrenKindSet recurseOf, bool skipNoLog, TDualInterfaceList* mappingList)
{
    return CloneItem(insertPos, source, includeBlob, skipNoLog, false, mappingList, recurseOf);
}

int TSBaseRowItem::CloneAllChildrenFrom(TSBaseRowItem* sourceParent, bool includeBlob,
    TChildrenKindSet recurseOf, bool skipNoLog, TDualInterfaceList* mappingList)
{
    // The list is taken up front because `sourceParent` may be this very row: its three children
    // then give three copies, where a loop up to a live Count() could keep meeting the new ones.
    std::vector<TIntf<TSBaseRowItem>> children;
    for (int i = 0; i < sourceParent->Count(); ++i)
        children.emplace_back(sourceParent->GetChildrenObj(i));
    int count = 0;
    for (const TIntf<TSBaseRowItem>& child : children)
        count += CloneItem(-1, child.Get(), includeBlob, skipNoLog, false, mappingList, recurseOf);
    return count;
}

int TSBaseRowItem::CloneItem(int insertPos, TSBaseRowItem* source, bool includeBlob, bool skipNoLog,
    bool asCached, TDualInterfaceList* mappingList, TChildrenKindSet recurseOf)
{
    if (!FOwner || !source || FOwner->ReadOnly() || FOwner->IsUndoRedoing())
        return 0;
    std::unordered_set<const TSBaseRowItem*> created;
    return DoCloneItem(insertPos, source, recurseOf, false,
        TCloneOptions {includeBlob, skipNoLog, asCached, mappingList, &created});
}

// This row becomes the parent of the copy. `pos` is a position among the children or, with
// `asSubRow`, the index of an aggregate field. Answers the rows made in the whole branch; 0 means
// that nothing of it was cloned.
int TSBaseRowItem::DoCloneItem(
    int pos, TSBaseRowItem* src, TChildrenKindSet kinds, bool asSubRow, const TCloneOptions& options)
{
    const bool sameDataSet = src->Owner() == FOwner;
    // A sub-row takes its class from the target's aggregate field, whatever the source's class;
    // other rows keep their class, found by definition name in another dataset.
    TSClass* cls = asSubRow
        ? GetAggClass(FClassDef->GetRowItemFields(pos))
        : (sameDataSet ? src->ClassDef() : FOwner->GetSClassByName(src->ClassDef()->DefName()));
    if (!cls || !cls->Active() || (options.SkipNoLog && cls->SkipLog))
        return 0;
    // BeforeClone may fill this and AfterClone gets it back; a false from BeforeClone drops the
    // row and its branch.
    TSVariant extData = TSVariant::Null();
    if (!options.AsCached && cls->BeforeClone && !cls->BeforeClone(src, this, extData))
        return 0;
    TRowStates states = src->RowState();
    states.Exclude(rsIsExtChild);
    states.Exclude(rsCachedObj);
    states.Exclude(rsGettedObj);
    if (options.AsCached)
        states.Include(rsCachedObj);
    // Snapshots of the source's children and sub-rows, taken before the copy exists.
    std::vector<TIntf<TSBaseRowItem>> children;
    // With this row equal to `src` the new copy would turn up among children read later, which is
    // why they are listed now.
    if (kinds.Has(ckChildren))
        for (int j = 0; j < src->Count(); ++j)
            children.emplace_back(src->GetChildrenObj(j));
    std::vector<TIntf<TSBaseRowItem>> subRows;
    // Empty entries stay in the list, because its index must match the aggregate field number used
    // below.
    if (kinds.Has(ckAggFields))
        for (int i = 0; i < src->AggFieldsCount(); ++i)
            subRows.emplace_back(src->GetExtChildren(i));

    TSBaseRowItem* copy = nullptr;
    if (asSubRow) {
        copy = NewAggObj(pos);
        states.Set(rsIsExtChild, copy->IsExtChild()); // the sub-row keeps what marks it as one
        copy->SetRowState(states);
    } else {
        copy = NewItem(pos, cls, states);
    }
    TIntf<TSBaseRowItem> hold(copy);
    // Entered before any recursion. When P is cloned under its own child C, the copy P' is by then
    // a child of C; cloning C below P' meets P' in the set and skips it, so the result is P' with
    // a C' inside and the count is 2.
    options.Created->insert(copy);
    int count = 1;
    {
        copy->FRuntimeStates.Include(rrtCloning);
        // The flag covers the formats, values and AfterClone, and the destructor clears it on an
        // exception too; it is off again before sub-rows and children are cloned.
        struct TClear {
            TSBaseRowItem* Row;
            ~TClear() { Row->RuntimeStatesRef().Exclude(rrtCloning); }
        } cloning {copy};
        if (!options.AsCached) {
            TRowFormat* sourceFormat = src->GetRowFormat(false);
            if (sourceFormat && sourceFormat->Count() > 0) {
                TRowFormat* format = copy->GetRowFormat(true);
                if (format && format->Merge(*sourceFormat) > 0)
                    FOwner->DoRowFormatChanged(copy);
            }
        }
        copy->DoAssign(src, {}, false, options.IncludeBlob);
        if (options.MappingList)
            options.MappingList->DualAddItem(static_cast<IBasicRow*>(copy), static_cast<IBasicRow*>(src));
        // The copy has its values here, but the source's sub-rows and children are not yet cloned
        // into it, so the handler must not count on them.
        if (!options.AsCached && cls->AfterClone)
            cls->AfterClone(src, copy, extData);
    }
    const TChildrenKindSet all {ckChildren, ckAggFields};
    if (!subRows.empty() && cls->AggFieldCount() > 0) {
        for (int i = 0; i < int(subRows.size()); ++i) {
            TSBaseRowItem* sub = subRows[size_t(i)].Get();
            if (!sub || options.Created->count(sub) || (options.SkipNoLog && sub->ClassDef()->SkipLog))
                continue;
            // Entry i belongs to the source's aggregate field i. In another dataset the field is
            // found by name and can have another AggIndex, so the target's index is passed on, not
            // i.
            TSRowField* sourceField = src->ClassDef()->GetRowItemFields(i);
            TSRowField* field = sameDataSet ? sourceField : cls->GetFieldByName(sourceField->FieldName());
            if (field && field->Active() && field->FieldType() == sftAggField && field->AggIndex() >= 0)
                count += copy->DoCloneItem(field->AggIndex(), sub, all, true, options);
        }
    }
    for (int j = 0; j < int(children.size()); ++j) {
        TSBaseRowItem* child = children[size_t(j)].Get();
        if (options.Created->count(child) || (options.SkipNoLog && child->ClassDef()->SkipLog))
            continue;
        count += copy->DoCloneItem(j, child, all, false, options);
    }
    return count;
}
