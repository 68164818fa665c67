// The calculator base: fee elements, task start, extension elements, custom rates, marked sums
// and the rounded result setters.
#include "uCalcBase.h"

#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

using file_schema::ClassId;

// Goes through the virtual Element, so a table calculator's override answers when the binding was
// made on that calculator. An empty method reads as 0.
double TFyYsMethod::operator()(TSFRowItem* row) const
{
    return Calcor ? Calcor->Element(N, row) : 0;
}

// Names are compared exactly and a value under an unknown name is dropped without notice, so
// callers can pass on whatever name a row holds.
void TExtFyRec::Inc(const QString& name, double value)
{
    for (size_t i = 0; i < ENames.size(); ++i)
        if (ENames[i] == name) {
            EValues[i] += value;
            return;
        }
}

// ---- elements

double TCalcBase::Element(int n, TSFRowItem* row)
{
    switch (n) {
    case 71:
    case 72:
    case 73:
        // Builds the stored name from the number, 71 giving "E71"; it has to match the names in
        // TExtFyRec, under which SaveExtFyYs writes the rows.
        return ValueOfExtFyYs(row, QStringLiteral("E") + QString::number(n));
    case 115:
    case 116:
    case 117:
    case 118: {
        double value = 0;
        // Maps 115 to 118 onto kinds 0 to 3. The sum is taken for FCtx.Dest and not for the row
        // argument, so the task context must be set before these elements are read.
        CalcMarkedSum(n - 115, value);
        return value;
    }
    default:
        return 0;
    }
}

double TCalcBase::GetFlValue(TSFRowItem*, int)
{
    return 0;
}

// Checks only the range. A number in range that the calculator does not know still binds, and its
// Element then gives 0.
bool TCalcBase::GetFyYsMethod(int n, TFyYsMethod& method)
{
    if (n < 1 || n > FyYsCount) {
        method = {};
        return false;
    }
    method = {this, n};
    return true;
}

// ---- task protocol

bool TCalcBase::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    // The context is filled before the task class is judged, so it changes even when the answer is
    // false.
    auto* dest = dynamic_cast<TSFRowItem*>(destObj);
    FCtx.FileData = TFileDataHandler::FileDataOfRow(dest);
    FCtx.Dest = dest;
    // Splits the packed tag: 0x0605 gives Tag 5 from the low nine bits and ExtTag 3 from the bits
    // above them.
    FCtx.Tag = uint16_t(tag & 0x1FF);
    FCtx.ExtTag = uint8_t((tag >> 9) & 0x7F);
    FCtx.CalcClass = calcClass;
    return calcClass != ctcAggFields && calcClass != ctcElse;
}

void TCalcBase::OnCalcItem(TSBaseRowItem*) { }

void TCalcBase::OnEndCalc(bool, int) { }

// ---- custom rates and extension elements

bool TCalcBase::GetCustomFl(TSFRowItem* dest, const QString& flStr, double& value)
{
    TSFRowItem* list = calcrow::QueryAgg(dest, QStringLiteral("CustomFl"));
    if (!list)
        return false;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* flh = list->GetChildren(i);
        if (calcrow::TextOf(flh, QStringLiteral("Mc")) == flStr) {
            // Rates are stored as percentages: 3.5 becomes 0.035. The first row with the name
            // wins, and value stays untouched when none matches.
            value = calcrow::FloatOf(flh, QStringLiteral("Value")) / 100;
            return true;
        }
    }
    return false;
}

double TCalcBase::ValueOfExtFyYs(TSFRowItem* dest, const QString& eName)
{
    TSFRowItem* list = calcrow::QueryAgg(dest, QStringLiteral("ExtFyYs"));
    if (!list)
        return 0;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* ext = list->GetChildren(i);
        if (calcrow::TextOf(ext, QStringLiteral("EName")) != eName)
            continue;
        double value = calcrow::FloatOf(ext, QStringLiteral("EValue"));
        if (TdmlFileData::RowToFileType(dest) == fotDe) {
            // For a norm the stored amount is divided by NomSl: an EValue of 50 with a NomSl of 10
            // reads as 5. A NomSl of 0 leaves the amount undivided.
            const double nomSl = calcrow::FloatOf(dest, QStringLiteral("NomSl"));
            if (nomSl != 0)
                value /= nomSl;
        }
        return value;
    }
    return 0;
}

void TCalcBase::AddExtFyhValues(TExtFyRec& rec, TSFRowItem* listRow, double factor, bool skip)
{
    if (skip || !listRow)
        return;
    for (int i = 0; i < listRow->Count(); ++i) {
        TSFRowItem* ext = listRow->GetChildren(i);
        const double value = factor * calcrow::FloatOf(ext, QStringLiteral("EValue"));
        if (value != 0)
            rec.Inc(calcrow::TextOf(ext, QStringLiteral("EName")), value);
    }
}

void TCalcBase::AddJxFxValues(TExtFyRec& rec, TSFRowItem* fxGlj)
{
    if (!fxGlj || !FCtx.FileData)
        return;
    TSFRowItem* glj = FCtx.FileData->FindGljRow(calcrow::TextOf(fxGlj, QStringLiteral("Bh")));
    TSFRowItem* groups = calcrow::QueryAgg(glj, QStringLiteral("JxFx"));
    if (!groups)
        return;
    // Scales an item's amount to this line's content: an Hj of 2.5 with a NomHl of 0.4 adds 1.
    const double nomHl = calcrow::FloatOf(fxGlj, QStringLiteral("NomHl"));
    auto addItem = [&](TSFRowItem* item) {
        const double hj = calcrow::FloatOf(item, QStringLiteral("Hj"));
        const QString eName = calcrow::TextOf(item, QStringLiteral("EName"));
        if (hj != 0 && !eName.isEmpty())
            rec.Inc(eName, hj * nomHl);
    };
    // The list holds machine-analysis groups with their items; items straight in the list count
    // as well.
    for (int g = 0; g < groups->Count(); ++g) {
        TSFRowItem* group = groups->GetChildren(g);
        if (TdmlFileData::RowToFileType(group) == fotJxFx) {
            addItem(group);
            continue;
        }
        for (int i = 0; i < group->Count(); ++i)
            addItem(group->GetChildren(i));
    }
}

// Writes the record in two passes, first clearing the existing rows and then filling in the
// elements that have a value. Rows are reused by name and none is deleted.
void TCalcBase::SaveExtFyYs(const TExtFyRec& rec, double factor)
{
    TSFRowItem* dest = FCtx.Dest;
    TSFRowField* field = dest ? dest->GetFieldByName(QStringLiteral("ExtFyYs")) : nullptr;
    if (!field || field->FieldType() != sftAggField || !FCtx.FileData)
        return;
    TSFDataSet& ds = FCtx.FileData->sdFile();
    TSFRowItem* list = dest->QueryAggObj(field);
    // Avoids creating an aggregate just to hold zeros; an existing one still goes on, because its
    // old values must be cleared.
    if (!list && rec.HaveNoExtFy())
        return;
    if (!list) {
        // The switch may already be on for a caller, so it is turned off again only if it was off
        // here, on the exception path too.
        const bool wasEnabled = ds.NoSkipRowEnabled();
        ds.EnableNoSkipRow();
        try {
            list = dest->GetAggObj(field);
        } catch (...) {
            if (!wasEnabled)
                ds.DisableNoSkipRow();
            throw;
        }
        if (!wasEnabled)
            ds.DisableNoSkipRow();
        if (!list)
            return;
    }
    const file_schema::TExtFyhFields& fs = FCtx.FileData->Fields().ExtFyh;
    // Without this pass an element that no longer has a value would keep its old amount, since the
    // loop below skips zeros.
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* ext = list->GetChildren(i);
        if (ds.Edit(ext)) {
            ext->SetPropAsFloat(fs.EValue, 0);
            ds.Post();
        }
    }
    for (size_t e = 0; e < rec.EValues.size(); ++e) {
        if (rec.EValues[e] == 0)
            continue;
        TSFRowItem* ext = nullptr;
        for (int i = 0; i < list->Count() && !ext; ++i)
            if (list->GetChildren(i)->GetPropAsString(fs.EName) == rec.ENames[e])
                ext = list->GetChildren(i);
        if (!ext)
            ext = list->Add(FCtx.FileData->Class(ClassId::ExtFyh));
        if (!ext || !ds.Edit(ext))
            continue;
        ext->SetPropAsString(fs.EName, rec.ENames[e]);
        // A factor of 0 means no scaling, not a result of 0: a value of 8 is stored as 8 with
        // factor 0 and as 16 with factor 2.
        ext->SetPropAsFloat(fs.EValue, factor != 0 ? factor * rec.EValues[e] : rec.EValues[e]);
        ds.Post();
    }
}

// ---- field access

double TCalcBase::GetAggJsJc(TSFRowItem* row, const QString& aggField)
{
    return calcrow::FloatOf(calcrow::QueryAgg(row, aggField), QStringLiteral("JsJc"));
}

double TCalcBase::GetFieldValueByName(TSFRowItem* row, const QString& fieldName)
{
    return calcrow::FloatOf(row, fieldName);
}

void TCalcBase::SetFieldValueByName(TSFRowItem* row, const QString& fieldName, double value)
{
    // A missing or inactive field is skipped silently, so callers can name fields that only some
    // row classes have.
    if (TSFRowField* field = row ? row->GetFieldByName(fieldName) : nullptr; field && field->Active())
        row->SetPropAsFloat(field, value);
}

void TCalcBase::SetDeJgFldValue(TSFRowField* field, TSFRowItem* obj, double value)
{
    // With no project in the context there are no precision rules to apply, and the value is
    // written unrounded. The three setters below do the same.
    obj->SetPropAsFloat(field, FCtx.FileData ? FCtx.FileData->ValuePrecAsDeJg(value) : value);
}

void TCalcBase::SetDeSlFldValue(TSFRowField* field, TSFRowItem* obj, double value)
{
    obj->SetPropAsFloat(field, FCtx.FileData ? FCtx.FileData->ValuePrecAsDeSl(value) : value);
}

void TCalcBase::SetGljJgFldValue(TSFRowField* field, TSFRowItem* obj, double value)
{
    obj->SetPropAsFloat(field, FCtx.FileData ? FCtx.FileData->ValuePrecAsGljJg(value) : value);
}

void TCalcBase::SetMidFldValue(TSFRowField* field, TSFRowItem* obj, double value)
{
    obj->SetPropAsFloat(field, FCtx.FileData ? FCtx.FileData->ValuePrecAsMidValue(value) : value);
}

// ---- marked sums

namespace {

// One shared character is enough: marks "AB" match a Bj of "BC". Empty marks match nothing.
bool HasAnyMark(const QString& marks, const QString& bj)
{
    for (QChar c : marks)
        if (bj.contains(c))
            return true;
    return false;
}

double MarkedDeValue(TSFRowItem* de, int kind)
{
    // The order follows the kind numbers 0 to 3 and so elements E115 to E118; reordering it would
    // swap their results. The range test keeps kind 4 from reading past the end.
    static const char* const fields[] = {"Zjf", "RgfHj", "ClfHj", "JxfHj"};
    return kind >= 0 && kind < 4 ? calcrow::FloatOf(de, QString::fromLatin1(fields[kind])) : 0;
}

// Dj x Sl of the analysed resources below a norm that the filter accepts, child norms included.
double FilteredFxGljSum(TSFRowItem* de, const std::function<bool(TSFRowItem*)>& filter)
{
    double sum = 0;
    for (int i = 0; i < de->Count(); ++i) {
        TSFRowItem* child = de->GetChildren(i);
        const TFileObjType type = TdmlFileData::RowToFileType(child);
        if (type == fotDe)
            sum += FilteredFxGljSum(child, filter);
        else if (type == fotFxGlj && filter(child))
            sum += calcrow::FloatOf(child, QStringLiteral("Dj"))
                * calcrow::FloatOf(child, QStringLiteral("Sl"));
    }
    return sum;
}

} // namespace

// Marks take precedence: the filter is used only when there are no marks and the destination is a
// norm. Any other combination leaves value at 0.
bool TCalcBase::CalcMarkedSum(int kind, double& value, const std::function<bool(TSFRowItem* fxGlj)>& filter)
{
    value = 0;
    TSFRowItem* dest = FCtx.Dest;
    const TFileObjType destType = TdmlFileData::RowToFileType(dest);
    const QString& marks = FCtx.CalcMarks;
    if (!marks.isEmpty() && (destType == fotQd || destType == fotDe)) {
        // Looks at direct children only, unlike FilteredFxGljSum, which descends into child norms.
        // The kind selects the field of a child norm; a marked resource adds its Zj whatever the
        // kind.
        for (int i = 0; i < dest->Count(); ++i) {
            TSFRowItem* child = dest->GetChildren(i);
            const TFileObjType type = TdmlFileData::RowToFileType(child);
            if (type != fotFxGlj && type != fotDe)
                continue;
            if (!HasAnyMark(marks, calcrow::TextOf(child, QStringLiteral("Bj"))))
                continue;
            value += type == fotFxGlj ? calcrow::FloatOf(child, QStringLiteral("Zj"))
                                      : MarkedDeValue(child, kind);
        }
    } else if (!marks.isEmpty()
        && (destType == fotFb || destType == fotDwGc || destType == fotDxGc || destType == fotQtGc)) {
        // Larger destinations are summed from their resource summary, whose rows sit one level
        // down, below the category rows.
        if (TSFRowItem* hz = calcrow::QueryAgg(dest, QStringLiteral("GljHz")))
            for (int c = 0; c < hz->Count(); ++c) {
                TSFRowItem* category = hz->GetChildren(c);
                for (int i = 0; i < category->Count(); ++i) {
                    TSFRowItem* res = category->GetChildren(i);
                    if (HasAnyMark(marks, calcrow::TextOf(res, QStringLiteral("Bj"))))
                        value += calcrow::FloatOf(res, QStringLiteral("Hj"));
                }
            }
    } else if (marks.isEmpty() && filter && destType == fotDe) {
        value = FilteredFxGljSum(dest, filter);
        // Turns the total into an amount per unit: 60 for a norm with an Sl of 4 gives 15. An Sl
        // of 0 leaves the total as it is.
        if (kind == 4) {
            const double sl = calcrow::FloatOf(dest, QStringLiteral("Sl"));
            if (sl != 0)
                value /= sl;
        }
        // Formatting comes after the division, so it applies to the final figure and not to the
        // total before it.
        if (FCtx.FileData)
            value = FCtx.FileData->Ztb_FormatJg(value);
    }
    return true;
}
