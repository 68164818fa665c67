// The fee questions of the query vocabulary: which fee table and template apply to a row and
// what values the fee rows and template items take for it.
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_FeesInternal.h"

#include "uFloatRound.h"
#include "uSFDataHelpers.h"

#include <cmath>

using namespace file_data_fees;

namespace file_data_fees {

// Maps a row to the field holding its fee table. Null also serves as the answer that a row cannot
// have one, which GetFybOfRow, GetFybOfRowEx and FindFyMb rely on; a class newly given fee tables
// must be added here first.
TSFRowField* FybFieldOf(TdmlFileData& fd, const TSFRowItem* row)
{
    const file_schema::TFields& fs = fd.Fields();
    if (!IsOwn(fd, row))
        return nullptr;
    const TSClass* cls = row->SFClassDef();
    if (cls == fd.Class(ClassId::De))
        return fs.De.Fyb;
    if (cls == fd.Class(ClassId::FxGlj))
        return fs.FxGlj.Fyb;
    if (cls == fd.Class(ClassId::Qd))
        return fs.Qd.Fyb;
    if (cls == fd.Class(ClassId::Fb))
        return fs.Fb.Fyb;
    if (cls == fd.Class(ClassId::DwGc))
        return fs.DwGc.Fyb;
    if (cls == fd.Class(ClassId::DxGc))
        return fs.DxGc.Fyb;
    if (cls == fd.Class(ClassId::QtGc))
        return fs.QtGc.Fyb;
    return nullptr;
}

// Reads the fee table without creating it, unlike GetFybOfRow, so pure queries can use it and a
// null result is normal.
TSFRowItem* OwnFyb(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowField* field = FybFieldOf(fd, row);
    return field ? row->QueryAggObj(field) : nullptr;
}

TSFRowItem* KeyTemplateOf(TdmlFileData& fd, TSFRowItem* fyb)
{
    if (!fyb)
        return nullptr;
    const QString key = fyb->GetPropAsString(fd.Fields().Fyb.MbKey);
    if (key.isEmpty())
        return nullptr;
    TSFRowItem* found = fd.sdFile().FindObject(key, true);
    // A key that finds nothing, or finds a row that is not a template, gives null just as an empty
    // key does.
    return Is(fd, found, ClassId::FyMbb) ? found : nullptr;
}

// The first template in list order wins when several have the same scope. A null list is accepted,
// so results of GetFyMbOfRow can be passed in directly.
TSFRowItem* TemplateOfScope(TdmlFileData& fd, TSFRowItem* list, const QString& scope)
{
    if (!list)
        return nullptr;
    TSFRowField* syFw = fd.Fields().FyMbb.SyFw;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* child = list->GetChildren(i);
        if (Is(fd, child, ClassId::FyMbb) && child->GetPropAsString(syFw) == scope)
            return child;
    }
    return nullptr;
}

TSFRowItem* RateTableOf(TdmlFileData& fd, TSFRowItem* fyMbb)
{
    return Is(fd, fyMbb, ClassId::FyMbb) ? fyMbb->QueryAggObj(fd.Fields().FyMbb.Flb) : nullptr;
}

// A missing table or field reads as 0. The value is returned as stored; callers that report
// percentages multiply it by 100.
double RateOf(TSFRowItem* flb, const QString& name)
{
    TSFRowField* field = flb ? flb->GetFieldByName(name) : nullptr;
    return field ? FeeFinite(flb->GetPropAsFloat(field)) : 0.0;
}

double RoundByCalcMode(TdmlFileData& fd, double value)
{
    // Mode 0 rounds to two decimals and mode 1 to three, so 1.2346 becomes 1.23 or 1.235; in other
    // modes the value passes through unrounded.
    switch (FindCalcMode(fd)) {
    case 0:
        return FloatRound(2, value);
    case 1:
        return FloatRound(3, value);
    default:
        return value;
    }
}

bool ZhDjOnDeOf(TdmlFileData& fd)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    return qtGc && qtGc->GetPropAsBoolean(fd.Fields().QtGc.ZhDjOnDe);
}

} // namespace file_data_fees

namespace {

// The fee table of the row or, for the rows that may look up, of the bill or division above.
TSFRowItem* LookUpFyb(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* parent = row->SFParent();
    if (IsQdMode(fd)) {
        // In bill mode the bill above is asked first, and a bill without a fee table leaves the
        // question to the division above it.
        if (Is(fd, parent, ClassId::Qd))
            if (TSFRowItem* fyb = OwnFyb(fd, parent))
                return fyb;
        TSFRowItem* grand = parent ? parent->SFParent() : nullptr;
        return Is(fd, grand, ClassId::Fb) ? OwnFyb(fd, grand) : nullptr;
    }
    return Is(fd, parent, ClassId::Fb) ? OwnFyb(fd, parent) : nullptr;
}

// The division rule: the row's own key template, else its parent division's, else the
// "default" template of the project above the row's parent.
TSFRowItem* DivisionTemplate(TdmlFileData& fd, TSFRowItem* row)
{
    // Climbs through nested divisions until one has a key template. At the outermost division,
    // whose parent is not a division, the search changes to the default template of the enclosing
    // project and ends there, whatever that yields.
    for (TSFRowItem* p = row; p; p = p->SFParent()) {
        if (TSFRowItem* own = KeyTemplateOf(fd, OwnFyb(fd, p)))
            return own;
        TSFRowItem* parent = p->SFParent();
        if (!Is(fd, parent, ClassId::Fb))
            return TemplateOfScope(fd, GetFyMbOfRow(fd, FindGcRow(fd, parent, false)), kScopeDefault);
    }
    return nullptr;
}

// The bill rule: the bill's own key template, else the division rule of its parent division.
TSFRowItem* BillTemplate(TdmlFileData& fd, TSFRowItem* row)
{
    if (!row)
        return nullptr;
    if (TSFRowItem* own = KeyTemplateOf(fd, OwnFyb(fd, row)))
        return own;
    TSFRowItem* parent = row->SFParent();
    // A bill that does not sit directly in a division has no fallback, so without a key template
    // of its own it has none.
    return Is(fd, parent, ClassId::Fb) ? DivisionTemplate(fd, parent) : nullptr;
}

// The quantity by which a child's unit value is weighted. Rows of other classes give 0 and so add
// nothing to a sum.
double AmountOf(TdmlFileData& fd, TSFRowItem* row)
{
    const file_schema::TFields& fs = fd.Fields();
    TSFRowField* field = Is(fd, row, ClassId::FxGlj) ? fs.FxGlj.Sl
        : Is(fd, row, ClassId::De)                   ? fs.De.Gcl
        : Is(fd, row, ClassId::Qd)                   ? fs.Qd.Sl
        : Is(fd, row, ClassId::Fb)                   ? fs.Fb.Sl
                                                     : nullptr;
    return field ? FeeFinite(row->GetPropAsFloat(field)) : 0.0;
}

double ByPosition(TdmlFileData& fd, TSFRowItem* row, TSFRowItem* fyMbb, TSFRowItem* fyXm)
{
    TSFRowItem* fyb = GetFybOfRowEx(fd, row, false);
    if (!fyb)
        return 0;
    // Fee rows carry no link to their template item here; they are matched by position in the
    // tree. This holds only while the fee table has the same shape as the template, so items must
    // not be added or moved in one without the other. The class test catches a position that has
    // no fee row.
    const int position = TSFRowItemHelper::GetTreeIndexOf(fyMbb, fyXm);
    auto* fyh = static_cast<TSFRowItem*>(TSFRowItemHelper::GetChildByTreeIndex(fyb, position));
    return Is(fd, fyh, ClassId::Fyh) ? FeeFinite(fyh->GetPropAsFloat(fd.Fields().Fyh.Jsz)) : 0.0;
}

double SummedFromChildren(TdmlFileData& fd, TSFRowItem* row, TSFRowItem* fyMbb, TSFRowItem* fyXm, bool byMc)
{
    const file_schema::TFields& fs = fd.Fields();
    // Children may use other templates, in which the same item can stand at another position. The
    // item is therefore found again by its path of Mc or Hh texts from the template down.
    const QStringList path = TSFRowItemHelper::GetPathTexts(fyMbb, fyXm, byMc ? fs.FyXm.Mc : fs.FyXm.Hh);
    const QString pathField = byMc ? QStringLiteral("Mc") : QStringLiteral("Hh");
    double sum = 0;
    bool contributed = false;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        TSFRowItem* childTemplate = FindFyMb(fd, child);
        if (!childTemplate)
            continue;
        auto* item = static_cast<TSFRowItem*>(TSFRowItemHelper::FindRowOfPath(childTemplate, path, pathField));
        if (!Is(fd, item, ClassId::FyXm))
            continue;
        contributed = true;
        // Continues with Mc paths whatever `byMc` was. For a child that is itself summed, this
        // call leads back here one level lower.
        const double value = FindFyXmJsz(fd, child, item, true);
        // Each product is rounded before it is added, so the sum equals the total of the rounded
        // amounts. Unit values 1.234 and 2 with quantities 3 and 1 give 3.70 + 2.00 = 5.70.
        if (value != 0)
            sum += FloatRound(2, FeeFinite(value * AmountOf(fd, child)));
    }
    if (!contributed)
        return 0;
    const double amount = AmountOf(fd, row);
    // Turns the total back into a value per unit: 5.70 over a quantity of 3 is 1.90. A quantity of
    // 0 is left out to avoid dividing by zero, and for 1 the division would change nothing.
    if (amount != 0 && amount != 1)
        sum = FloatRound(2, sum / amount);
    return FeeFinite(sum);
}

TSFRowItem* FyXmByMc(TdmlFileData& fd, TSFRowItem* parent, const QString& mc)
{
    if (!parent)
        return nullptr;
    TSFRowField* field = fd.Fields().FyXm.Mc;
    return static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
        parent,
        [&](TSBaseRowItem* r) {
            return r->ClassDef() == fd.Class(ClassId::FyXm) && r->GetPropAsString(field) == mc;
        },
        true));
}

} // namespace

// ---- fee tables and templates of a row

TSFRowItem* GetFybOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    // May create the fee table: the existing one is returned if there is one, else a new one is
    // made. Code that must not change the project uses GetFybOfRowEx.
    TSFRowField* field = FybFieldOf(fd, row);
    if (!field)
        return nullptr;
    if (TSFRowItem* fyb = row->QueryAggObj(field))
        return fyb;
    try {
        return row->GetAggObj(field);
    } catch (...) {
        return nullptr; // a read-only project makes no sub-rows
    }
}

TSFRowItem* GetFybOfRowEx(TdmlFileData& fd, TSFRowItem* row, bool lookUp)
{
    if (!FybFieldOf(fd, row))
        return nullptr;
    if (TSFRowItem* fyb = OwnFyb(fd, row))
        return fyb;
    // Only norms, FxGlj rows, bills and divisions look further up; a project row without a fee
    // table gives null even with `lookUp`.
    if (lookUp && IsAnyOf(fd, row, {ClassId::De, ClassId::FxGlj, ClassId::Qd, ClassId::Fb}))
        return LookUpFyb(fd, row);
    return nullptr;
}

TSFRowItem* GetGcFybOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsOwn(fd, row))
        return nullptr;
    // Goes outward from unit to single project to group, passing over levels that have no fee
    // table.
    for (ClassId id : {ClassId::DwGc, ClassId::DxGc, ClassId::QtGc})
        if (TSFRowItem* fyb = OwnFyb(fd, row->GetAncestorOf(fd.Class(id), true)))
            return fyb;
    return nullptr;
}

TSFRowItem* FindFyMbbOfFyb(TdmlFileData& fd, TSFRowItem* row)
{
    // Only the first fee table found is asked. If it names no template the answer is null, and
    // outer project levels are not tried.
    return KeyTemplateOf(fd, GetGcFybOfRow(fd, row));
}

TSFRowItem* GetFyMbOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsOwn(fd, row))
        return nullptr;
    const file_schema::TFields& fs = fd.Fields();
    const std::pair<ClassId, TSFRowField*> levels[] = {
        {ClassId::DwGc, fs.DwGc.FyMb}, {ClassId::DxGc, fs.DxGc.FyMb}, {ClassId::QtGc, fs.QtGc.FyMb}};
    // The innermost project level that has a template list decides, even if that list is empty;
    // outer lists are then not consulted.
    for (const auto& level : levels)
        if (TSFRowItem* gc = row->GetAncestorOf(fd.Class(level.first), true))
            if (TSFRowItem* list = gc->QueryAggObj(level.second))
                return list;
    return nullptr;
}

// Chooses the rule by row class. A fee table answers by its key or through its owner, rows below a
// bill or division go up through BillTemplate or DivisionTemplate, and project rows use the
// template of project scope.
TSFRowItem* FindFyMb(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsOwn(fd, row))
        return nullptr;
    if (Is(fd, row, ClassId::Fyb)) {
        // A key that is set is final: if it no longer finds a template the answer is null, without
        // falling back on the owner.
        if (!row->GetPropAsString(fd.Fields().Fyb.MbKey).isEmpty())
            return KeyTemplateOf(fd, row);
        TSFRowItem* owner = row->SFParent();
        // The owner has a fee-table field, so it is no fee table itself and the recursion goes one
        // level deep at most.
        return FybFieldOf(fd, owner) ? FindFyMb(fd, owner) : nullptr;
    }
    if (IsAnyOf(fd, row, {ClassId::De, ClassId::FxGlj})) {
        // A norm or FxGlj row without a fee calculation of its own has no template, even if its
        // fee table still holds a key.
        if (!IsFyCalcRow(fd, row))
            return nullptr;
        if (TSFRowItem* own = KeyTemplateOf(fd, OwnFyb(fd, row)))
            return own;
        return IsQdMode(fd) ? BillTemplate(fd, row->SFParent()) : DivisionTemplate(fd, row->SFParent());
    }
    if (Is(fd, row, ClassId::Qd))
        return BillTemplate(fd, row);
    if (Is(fd, row, ClassId::Fb))
        return IsFyCalcRow(fd, row) ? DivisionTemplate(fd, row) : nullptr;
    if (IsAnyOf(fd, row, {ClassId::DwGc, ClassId::DxGc, ClassId::QtGc}))
        return TemplateOfScope(fd, GetFyMbOfRow(fd, row), kScopeProject);
    return nullptr;
}

TSFRowItem* FindFyXmRow(TdmlFileData& fd, TSFRowItem* row, const QString& bh)
{
    TSFRowItem* fyMbb = FindFyMb(fd, row);
    if (!fyMbb)
        return nullptr;
    TSFRowField* field = fd.Fields().FyXm.Bh;
    return static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
        fyMbb,
        [&](TSBaseRowItem* r) {
            return r->ClassDef() == fd.Class(ClassId::FyXm) && r->GetPropAsString(field) == bh;
        },
        true));
}

TSFRowItem* FindGcDefFyMb(TdmlFileData& fd, TSFRowItem* row, const QString& gcLb)
{
    TSFRowItem* list = GetFyMbOfRow(fd, row);
    // An empty class asks for the default template.
    if (gcLb.isEmpty())
        return TemplateOfScope(fd, list, kScopeDefault);
    if (!list)
        return nullptr;
    const file_schema::TFields& fs = fd.Fields();
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* child = list->GetChildren(i);
        // Project-scope templates are skipped even when their GcLb matches, so a search by class
        // cannot return the template of the project itself.
        if (Is(fd, child, ClassId::FyMbb) && child->GetPropAsString(fs.FyMbb.SyFw) != kScopeProject
            && child->GetPropAsString(fs.FyMbb.GcLb) == gcLb)
            return child;
    }
    return nullptr;
}

QString GetDefFyMbWh(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* def = TemplateOfScope(fd, GetFyMbOfRow(fd, row), kScopeDefault);
    return def ? def->GetPropAsString(fd.Fields().FyMbb.Wh) : QString();
}

double GetDefFl1(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* def = TemplateOfScope(fd, GetFyMbOfRow(fd, row), kScopeDefault);
    // Rates are stored as fractions and returned as percentages: 0.03 becomes 3. Without a default
    // template or rate table the result is 0.
    return FeeFinite(RateOf(RateTableOf(fd, def), QStringLiteral("F1")) * 100);
}

double GetFlOfRow(TdmlFileData& fd, TSFRowItem* row, const QString& name)
{
    // RateOf reads whatever field bears the name, so the name is checked first to keep non-rate
    // fields out.
    if (!IsRateFieldName(name))
        return 0;
    TSFRowItem* own = TemplateOfScope(fd, GetFyMbOfRow(fd, row), kScopeProject);
    return FeeFinite(RateOf(RateTableOf(fd, own), name) * 100);
}

double GetFl1OfRow(TdmlFileData& fd, TSFRowItem* row)
{
    // The default applies only when the row has no template or its template has no rate table. An
    // F1 of 0 in a table that exists is a valid answer and stays 0.
    if (TSFRowItem* flb = RateTableOf(fd, FindFyMb(fd, row)))
        return FeeFinite(RateOf(flb, QStringLiteral("F1")) * 100);
    return GetDefFl1(fd, row);
}

TSFRowItem* FindDwGcFyMbByMc(TdmlFileData& fd, TSFRowItem* dwGc, const QString& mc, double threshold)
{
    if (!Is(fd, dwGc, ClassId::DwGc))
        return nullptr;
    const file_schema::TFields& fs = fd.Fields();
    const int jfMs = dwGc->GetPropAsInteger(fs.DwGc.JfMs);
    TSFRowItem* list = dwGc->QueryAggObj(fs.DwGc.FyMb);
    // The search by name runs only for JfMs 1 or 2 and a list of more than two rows.
    if ((jfMs != 1 && jfMs != 2) || !list || list->Count() <= 2)
        return nullptr;
    auto* found = static_cast<TSFRowItem*>(
        TSFRowItemHelper::FindSimilarChild(list, fs.FyMbb.Mc, mc, false, 0, threshold));
    if (!Is(fd, found, ClassId::FyMbb))
        return nullptr;
    const QString scope = found->GetPropAsString(fs.FyMbb.SyFw);
    // The most similar template is judged alone: if it has project or default scope the result is
    // null, and the next best is not tried.
    return scope == kScopeProject || scope == kScopeDefault ? nullptr : found;
}

// ---- fee values

double FindFyXmJsz(TdmlFileData& fd, TSFRowItem* row, TSFRowItem* fyXmRow, bool byMc)
{
    if (!IsOwn(fd, row) || !Is(fd, fyXmRow, ClassId::FyXm))
        return 0;
    // The template is taken from the item, not from the row, because positions and paths have to
    // be counted within the tree the item belongs to.
    TSFRowItem* fyMbb = fyXmRow->GetAncestorOf(fd.Class(ClassId::FyMbb), false);
    if (!fyMbb)
        return 0;
    if (IsAnyOf(fd, row, {ClassId::De, ClassId::FxGlj}))
        return IsFyCalcRow(fd, row) ? ByPosition(fd, row, fyMbb, fyXmRow) : 0.0;
    // With ZhDjOnDe set, a bill's value is built from its children; otherwise it is read from the
    // bill's own fee table.
    if (Is(fd, row, ClassId::Qd))
        return ZhDjOnDeOf(fd) ? SummedFromChildren(fd, row, fyMbb, fyXmRow, byMc)
                              : ByPosition(fd, row, fyMbb, fyXmRow);
    if (Is(fd, row, ClassId::Fb)) {
        if (!IsFyCalcRow(fd, row))
            return 0;
        // Such a division is summed from its children; in the remaining case its own fee table
        // holds the value.
        if (IsQdMode(fd) || GetJfMsOfRow(fd, row) == 2)
            return SummedFromChildren(fd, row, fyMbb, fyXmRow, byMc);
        return ByPosition(fd, row, fyMbb, fyXmRow);
    }
    if (IsAnyOf(fd, row, {ClassId::DwGc, ClassId::DxGc, ClassId::QtGc}))
        return ByPosition(fd, row, fyMbb, fyXmRow);
    return 0;
}

double FindFyXmJszByMc(TdmlFileData& fd, TSFRowItem* row, const QString& mc)
{
    TSFRowItem* item = FyXmByMc(fd, FindFyMb(fd, row), mc);
    return item ? FindFyXmJsz(fd, row, item, true) : 0.0;
}

bool FindFyhJsz(TdmlFileData& fd, TSFRowItem* fybRow, const QStringList& names, double& value)
{
    if (!IsOwn(fd, fybRow) || fybRow->Count() == 0)
        return false;
    const file_schema::TFields& fs = fd.Fields();
    TSFRowItems rows(TSFRowItemHelper::GetChildRows(fybRow, fd.Class(ClassId::Fyh), true));
    if (rows.IsEmpty())
        return false;
    for (const QString& name : names) {
        // The rows are sorted again for each name, with the name as the sort target, and only the
        // first row is examined. The test below confirms that its Mc really contains the name,
        // since a sort puts some row first even when none fits.
        rows.SortBy(TSFRowFieldArray {fs.Fyh.Mc}, TVariantArray {TSVariant(name)});
        auto* best = static_cast<TSFRowItem*>(rows.First());
        if (best && best->GetPropAsString(fs.Fyh.Mc).contains(name)) {
            // The names are tried in the given order and the first hit ends the search, so callers
            // list the preferred name first. `value` is left alone when none is found.
            value = RoundByCalcMode(fd, FeeFinite(best->GetPropAsFloat(fs.Fyh.Jsz)));
            return true;
        }
    }
    return false;
}

double FindFyhJsz(TdmlFileData& fd, TSFRowItem* fybRow, const QStringList& names)
{
    double value = 0;
    // Returns 0 both for a missing row and for a value of zero; the overload with a bool result
    // tells them apart.
    return FindFyhJsz(fd, fybRow, names, value) ? value : 0.0;
}

double FindFyhJsz(TdmlFileData& fd, TSFRowItem* fyhRow)
{
    if (!Is(fd, fyhRow, ClassId::Fyh))
        return 0;
    const double jsz = FeeFinite(fyhRow->GetPropAsFloat(fd.Fields().Fyh.Jsz));
    TSFRowItem* fyb = fyhRow->GetAncestorOf(fd.Class(ClassId::Fyb), false);
    TSFRowItem* owner = fyb ? fyb->SFParent() : nullptr;
    // Norm and FxGlj rows are not summed from children, so the stored value already is the answer.
    // The same holds below for a bill without ZhDjOnDe.
    if (!owner || IsAnyOf(fd, owner, {ClassId::De, ClassId::FxGlj}))
        return jsz;
    if (Is(fd, owner, ClassId::Qd) && !ZhDjOnDeOf(fd))
        return jsz;
    TSFRowItem* fyMbb = FindFyMb(fd, owner);
    if (!fyMbb)
        return jsz;
    // The reverse of the match in ByPosition: the fee row's position in its table selects the
    // template item, and the owner's value is computed for that item. If the position holds no
    // item, the stored value is returned.
    const int position = TSFRowItemHelper::GetTreeIndexOf(fyb, fyhRow);
    auto* item = static_cast<TSFRowItem*>(TSFRowItemHelper::GetChildByTreeIndex(fyMbb, position));
    return Is(fd, item, ClassId::FyXm) ? FindFyXmJsz(fd, owner, item, true) : jsz;
}

bool FindFyhJszByBh(TdmlFileData& fd, TSFRowItem* fybRow, const QString& fyBh, double& value)
{
    TSFRowItem* fyh = FyhOfBh(fd, fybRow, fyBh);
    if (!fyh)
        return false;
    value = RoundByCalcMode(fd, FeeFinite(fyh->GetPropAsFloat(fd.Fields().Fyh.Jsz)));
    return true;
}

double FindFyhJszByBh(TdmlFileData& fd, TSFRowItem* fybRow, const QString& fyBh)
{
    double value = 0;
    return FindFyhJszByBh(fd, fybRow, fyBh, value) ? value : 0.0;
}

namespace {

// The answer of one fee table: none without a tax row.
std::optional<bool> TaxAnswerOf(TdmlFileData& fd, TSFRowItem* fyb)
{
    TSFRowItem* sj = FyhOfBh(fd, fyb, QStringLiteral("sj"));
    if (!sj)
        return std::nullopt;
    // The rate is recognised from the formula text, written either as "11%" or as "0.11". A tax
    // row with neither answers false, which differs from having no tax row at all.
    const QString jss = sj->GetPropAsString(fd.Fields().Fyh.Jss);
    return jss.contains(QStringLiteral("11%")) || jss.contains(QStringLiteral("0.11"));
}

// A container's answer over its members: none when no member has one, false at the first
// member answering false, else true.
template <class F> std::optional<bool> ContainerAnswer(TdmlFileData& fd, TSFRowItem* gc, ClassId memberId, F ask)
{
    std::optional<bool> answer;
    for (int i = 0; i < gc->Count(); ++i) {
        TSFRowItem* member = gc->GetChildren(i);
        if (!Is(fd, member, memberId))
            continue;
        const std::optional<bool> memberAnswer = ask(member);
        if (!memberAnswer)
            continue;
        // One member answering false settles the container, while members without an answer have
        // no say: none, true, false gives false, and none, true gives true.
        if (!*memberAnswer)
            return false;
        answer = true;
    }
    return answer;
}

std::optional<bool> DxGcTaxAnswer(TdmlFileData& fd, TSFRowItem* dxGc, bool qd13)
{
    if (qd13)
        return TaxAnswerOf(fd, OwnFyb(fd, dxGc));
    return ContainerAnswer(
        fd, dxGc, ClassId::DwGc, [&](TSFRowItem* dwGc) { return TaxAnswerOf(fd, OwnFyb(fd, dwGc)); });
}

} // namespace

bool IsSj11Rate(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsOwn(fd, row))
        return false;
    const bool qd13 = GetJjGf(fd) == jgk13Qd;
    // Asks from the innermost level outward. A level that answers, even with false, ends the
    // search; only a level without an answer passes it on.
    if (TSFRowItem* dwGc = row->GetAncestorOf(fd.Class(ClassId::DwGc), true))
        if (const std::optional<bool> answer = TaxAnswerOf(fd, OwnFyb(fd, dwGc)))
            return *answer;
    if (TSFRowItem* dxGc = row->GetAncestorOf(fd.Class(ClassId::DxGc), true))
        if (const std::optional<bool> answer = DxGcTaxAnswer(fd, dxGc, qd13))
            return *answer;
    TSFRowItem* qtGc = row->GetAncestorOf(fd.Class(ClassId::QtGc), true);
    if (!qtGc)
        return false;
    const std::optional<bool> answer = qd13
        ? TaxAnswerOf(fd, OwnFyb(fd, qtGc))
        : ContainerAnswer(fd, qtGc, ClassId::DxGc, [&](TSFRowItem* dxGc) { return DxGcTaxAnswer(fd, dxGc, false); });
    // With no tax row found at any level asked, the result is false.
    return answer.value_or(false);
}

TSFRowItem* file_data_fees::FyhOfBh(TdmlFileData& fd, TSFRowItem* fyb, const QString& bh)
{
    if (!IsOwn(fd, fyb) || fyb->Count() == 0)
        return nullptr;
    auto* found = static_cast<TSFRowItem*>(fyb->LocateItem(QStringLiteral("Bh"), TVariantObject(TSVariant(bh))));
    // The located row is accepted only if it is a fee row, so callers can read Fyh fields from a
    // non-null result.
    return Is(fd, found, ClassId::Fyh) ? found : nullptr;
}
