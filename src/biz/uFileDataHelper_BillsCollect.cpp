// Row collections and sums of the project query vocabulary: the bills of a project level, the
// totals of units by project type or name, the provisional-price total and the water-works
// earthwork test.
#include "uFileDataHelper_Bills.h"

#include "uFileDataHelper_Internal.h"
#include "uFloatRound.h"

#include <array>

using namespace file_data_helper;

namespace {

// The first child of the class; null.
TSFRowItem* BillsChildOf(const TdmlFileData& fd, TSFRowItem* row, ClassId id)
{
    // The loop condition also tests `row`, so a null row gives null. UnitPriceMeasuresOf relies on
    // this when a level has no measures.
    for (int i = 0; row && i < row->Count(); ++i)
        if (TSFRowItem* child = row->GetChildren(i); IsOf(fd, child, id))
            return child;
    return nullptr;
}

bool IsQtOrDxGcRow(const TdmlFileData& fd, TSFRowItem* row)
{
    return IsOf(fd, row, ClassId::QtGc) || IsOf(fd, row, ClassId::DxGc);
}

// The measures of a project level: the Cs child of a unit, the Cs aggregate of a single project
// or the group (never created); null.
TSFRowItem* MeasuresRowOf(const TdmlFileData& fd, TSFRowItem* gcRow)
{
    const file_schema::TFields& fs = fd.Fields();
    // A unit keeps its measures among its children, while a single project or the group keeps them
    // in an aggregate, so a walk over children alone would not find the latter.
    if (IsOf(fd, gcRow, ClassId::DwGc))
        return BillsChildOf(fd, gcRow, ClassId::Cs);
    if (IsOf(fd, gcRow, ClassId::DxGc))
        return gcRow->QueryAggObj(fs.DxGc.Cs);
    if (IsOf(fd, gcRow, ClassId::QtGc))
        return gcRow->QueryAggObj(fs.QtGc.Cs);
    return nullptr;
}

TSFRowItem* UnitPriceMeasuresOf(const TdmlFileData& fd, TSFRowItem* gcRow)
{
    return BillsChildOf(fd, MeasuresRowOf(fd, gcRow), ClassId::DjCs);
}

// Calls `fn` for each bill below `parent` in tree order, entering divisions only.
template <class F> void ForEachBillInDivisions(const TdmlFileData& fd, TSFRowItem* parent, const F& fn)
{
    // Blank bills are passed on as well, because `fn` decides what to do with them. Rows below a
    // bill are not visited.
    for (int i = 0; parent && i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (IsOf(fd, child, ClassId::Qd))
            fn(child);
        else if (IsOf(fd, child, ClassId::Fb))
            ForEachBillInDivisions(fd, child, fn);
    }
}

// A bill counts when the predicate takes it, or, without one, when it is not blank.
bool TakesQd(TSFRowItem* qd, const TQdRowPredicate& predicate)
{
    // A given predicate replaces the blank test instead of adding to it, so a predicate that does
    // not want blank bills has to refuse them itself.
    return predicate ? predicate(qd) : !IsBlankRow(qd);
}

// Works in turns with CollectGcRows: this one handles the rows inside a list of bills, the other
// resolves where a project level keeps its lists. Bills are appended in tree order and `list` is
// not cleared.
void CollectBillsOfList(
    TdmlFileData& fd, TSFRowItems& list, TSFRowItem* parent, const TQdRowPredicate& predicate)
{
    for (int i = 0; parent && i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (IsOf(fd, child, ClassId::Qd)) {
            if (TakesQd(child, predicate))
                list.Add(child);
        } else if (IsOf(fd, child, ClassId::Fb)) {
            CollectBillsOfList(fd, list, child, predicate);
        } else if (IsOf(fd, child, ClassId::DwGc) || IsOf(fd, child, ClassId::DxGc)) {
            // Handing project levels back to CollectGcRows is needed because their FbFx and
            // measures rows are neither bills nor divisions, so recursing here would pass over
            // them.
            CollectGcRows(fd, list, child, predicate);
        }
    }
}

// The reuse count of a single project; a count below 1 counts once.
double ReuseCountOf(const TdmlFileData& fd, TSFRowItem* dxGc)
{
    // A stored 0 gives 1.0, so a single project without a count still enters the sums; a stored 3
    // gives 3.0.
    const int64_t fys = dxGc->GetPropAsInt64(fd.Fields().DxGc.Fys);
    return fys < 1 ? 1.0 : double(fys);
}

// Calls `fn` for each single project of the group.
template <class F> void ForEachDxGcOfGroup(TdmlFileData& fd, const F& fn)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    for (int i = 0; qtGc && i < qtGc->Count(); ++i)
        if (TSFRowItem* dxGc = qtGc->GetChildren(i); IsOf(fd, dxGc, ClassId::DxGc))
            fn(dxGc);
}

bool IsSlTfQdBh(const QString& origBh)
{
    // The whole code has to be equal, so "500101002" matches but "500101002001", with a sequence
    // suffix, does not. That is why the caller passes OrigBh.
    static const std::array<QString, 5> codes {QStringLiteral("500101002"), QStringLiteral("500101003"),
        QStringLiteral("500101004"), QStringLiteral("500101005"), QStringLiteral("沪500101013")};
    return std::find(codes.begin(), codes.end(), origBh) != codes.end();
}

// A water-works earthwork bill is a child of one of the row's children.
bool HasSlTfQdInGrandChildren(const TdmlFileData& fd, TSFRowItem* row)
{
    // Exactly the second level is examined, whatever the class of the row between. With FbFx as
    // `row`, that means the bills directly inside its top divisions.
    for (int i = 0; row && i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        for (int j = 0; j < child->Count(); ++j)
            if (TSFRowItem* qd = child->GetChildren(j);
                IsOf(fd, qd, ClassId::Qd) && IsSlTfQdBh(qd->GetPropAsString(fd.Fields().Qd.OrigBh)))
                return true;
    }
    return false;
}

} // namespace

// Appends to `list` without clearing it. Blank bills are left out of the walk below, but
// FillCsQdRows applies no blank test, so blank bills of the measures do get in.
void FillAllQdRows(TdmlFileData& fd, TSFRowItem* row, TSFRowItems& list)
{
    if (!row)
        return;
    // The start row's own measures are added here; the callback does the same for each single
    // project it meets further down.
    if (IsQtOrDxGcRow(fd, row))
        FillCsQdRows(fd, MeasuresRowOf(fd, row), list);
    TSFRowItemHelper::CollectRows(
        row, list,
        [&](TSBaseRowItem* base, TSFRowItems& further) {
            auto* child = static_cast<TSFRowItem*>(base);
            if (IsOf(fd, child, ClassId::Qd))
                return !IsBlankRow(child);
            if (IsOf(fd, child, ClassId::DxGc)) {
                // The measures are an aggregate and have to be fetched explicitly. They go
                // straight into `list`, while the project itself is put into `further` so that its
                // units are visited.
                FillCsQdRows(fd, MeasuresRowOf(fd, child), list);
                further.Add(child);
            } else if (IsOf(fd, child, ClassId::DwGc) || IsOf(fd, child, ClassId::FbFx)
                || IsOf(fd, child, ClassId::Fb)) {
                further.Add(child);
            }
            return false;
        },
        0);
}

void FillCsQdRows(TdmlFileData& fd, TSFRowItem* csRow, TSFRowItems& list)
{
    if (!csRow)
        return;
    // The classes are looked up once, so the callback only compares pointers for each row.
    TSFClass* qd = fd.Class(ClassId::Qd);
    TSFClass* djCs = fd.Class(ClassId::DjCs);
    TSFClass* fb = fd.Class(ClassId::Fb);
    TSFRowItemHelper::CollectChildren(
        csRow, list,
        [&](TSBaseRowItem* row, bool& descend) {
            // Only unit-price measures and divisions are entered; bills under any other kind of
            // measures row are not collected.
            descend = row->ClassDef() == djCs || row->ClassDef() == fb;
            return row->ClassDef() == qd;
        },
        0);
}

// Unlike FillAllQdRows, this takes only the DjCs part of the measures and lets the caller choose
// the bills. Rows are appended to `list`, and a row of a class not handled here adds nothing.
void CollectGcRows(TdmlFileData& fd, TSFRowItems& list, TSFRowItem* row, const TQdRowPredicate& predicate)
{
    if (IsOf(fd, row, ClassId::Fb) || IsOf(fd, row, ClassId::FbFx) || IsOf(fd, row, ClassId::DjCs)) {
        CollectBillsOfList(fd, list, row, predicate);
    } else if (IsOf(fd, row, ClassId::DwGc)) {
        // Order matters to readers of the list: a unit gives the bills of its divisions first,
        // then those of its measures.
        CollectBillsOfList(fd, list, BillsChildOf(fd, row, ClassId::FbFx), predicate);
        CollectBillsOfList(fd, list, UnitPriceMeasuresOf(fd, row), predicate);
    } else if (IsQtOrDxGcRow(fd, row)) {
        // The level's own measures come before everything from its children. The recursion then
        // runs from the group through single projects to units, each adding its own part.
        CollectBillsOfList(fd, list, UnitPriceMeasuresOf(fd, row), predicate);
        for (int i = 0; i < row->Count(); ++i)
            CollectGcRows(fd, list, row->GetChildren(i), predicate);
    }
}

// Each matching unit total is multiplied by the reuse count of the single project holding it:
// units of 100 and 50 in a project with Fys 3 add 450. The type must match exactly and nothing is
// rounded.
double SumDwGcZjOfGcLx(TdmlFileData& fd, const QString& gcLx)
{
    const file_schema::TFields& fs = fd.Fields();
    double sum = 0;
    ForEachDxGcOfGroup(fd, [&](TSFRowItem* dxGc) {
        const double reuse = ReuseCountOf(fd, dxGc);
        for (int i = 0; i < dxGc->Count(); ++i)
            if (TSFRowItem* dwGc = dxGc->GetChildren(i);
                IsOf(fd, dwGc, ClassId::DwGc) && dwGc->GetPropAsString(fs.DwGc.GcLx) == gcLx)
                sum += dwGc->GetPropAsFloat(fs.DwGc.Zj) * reuse;
    });
    return sum;
}

// Stored names are trimmed before the comparison but `mc` is not, so callers must pass it without
// blanks at either end.
double SumZjOfGcMc(TdmlFileData& fd, const QString& mc)
{
    const file_schema::TFields& fs = fd.Fields();
    double sum = 0;
    ForEachDxGcOfGroup(fd, [&](TSFRowItem* dxGc) {
        const double reuse = ReuseCountOf(fd, dxGc);
        if (dxGc->GetPropAsString(fs.DxGc.Mc).trimmed() == mc) {
            sum += reuse * dxGc->GetPropAsFloat(fs.DxGc.Zj);
            // Leaves the lambda for this project only. A matching project counts with its own
            // total, and a unit of the same name inside it is not added on top.
            return;
        }
        for (int i = 0; i < dxGc->Count(); ++i)
            if (TSFRowItem* dwGc = dxGc->GetChildren(i);
                IsOf(fd, dwGc, ClassId::DwGc) && dwGc->GetPropAsString(fs.DwGc.Mc).trimmed() == mc)
                sum += reuse * dwGc->GetPropAsFloat(fs.DwGc.Zj);
    });
    return sum;
}

// Adds up the bills of divisions and unit-price measures unit by unit. The reuse count is not read
// here, unlike in the two sums above.
double FindGcZcbZgj(TdmlFileData& fd)
{
    const file_schema::TFields& fs = fd.Fields();
    double total = 0;
    WalkDwGc(fd, [&](TSFRowItem*, TSFRowItem*, TSFRowItem* dwGc) {
        double unitSum = 0;
        auto add = [&](TSFRowItem* qd) {
            const bool provisional = qd->GetPropAsBoolean(fs.Qd.ZgXm);
            // A bill flagged ZgXm counts with its whole Zj, any other with its ClZgj. Rounding
            // comes before adding: two bills of 10.004 give 20.00, whereas rounding only the sum
            // would give 20.01.
            unitSum += FloatRound(2, qd->GetPropAsFloat(provisional ? fs.Qd.Zj : fs.Qd.ClZgj));
        };
        ForEachBillInDivisions(fd, BillsChildOf(fd, dwGc, ClassId::FbFx), add);
        ForEachBillInDivisions(fd, UnitPriceMeasuresOf(fd, dwGc), add);
        // Rounding each unit again removes the floating-point remainder of the additions before it
        // reaches the total.
        total += FloatRound(2, unitSum);
        return true;
    });
    return total;
}

bool HasSlTfQd(TdmlFileData& fd, TSFRowItem* row)
{
    if (IsOf(fd, row, ClassId::DwGc)) {
        TSFRowItem* fbFx = BillsChildOf(fd, row, ClassId::FbFx);
        // A unit without an FbFx row answers false at once; its measures are not consulted.
        if (!fbFx)
            return false;
        return HasSlTfQdInGrandChildren(fd, fbFx)
            || HasSlTfQdInGrandChildren(fd, UnitPriceMeasuresOf(fd, row));
    }
    // For the group or a single project only the measures of that level count. Its units are not
    // searched, so callers have to ask for each unit separately.
    if (IsQtOrDxGcRow(fd, row))
        return HasSlTfQdInGrandChildren(fd, UnitPriceMeasuresOf(fd, row));
    return false;
}
