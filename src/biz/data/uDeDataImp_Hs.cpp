// Conversions of a norm: coefficient groups, increase/decrease conversions and mixture
// proportions from its library, the choice of coefficients, the resources coefficients add or
// replace, the conversion marks, seedling names and composite-norm adjustments.
#include "uDeDataImp.h"
#include "uBizStateScope.h"
#include "uDmlDeFxCompareData.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

using file_schema::ClassId;

namespace {

// Writes all values in one edit and posts once. False means that nothing was written: no row, no
// data set, or the edit was refused. An exception cancels the edit and goes on to the caller. True
// says the row was posted, not that a value differed, so callers compare first where that matters.
bool DeHsPost(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds || !ds->Edit(row))
        return false;
    try {
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
    return true;
}

// Writes the low 16 bits of a norm's Mark, keeping the bits above; true when it changed.
bool DeHsWriteMarks(TSFRowItem* de, TSFRowField* markField, TDeMarks marks)
{
    const int64_t old = de->GetPropAsInt64(markField);
    // Masks out the old low half and puts the new marks in: 0x50003 with marks 0x0001 becomes
    // 0x50001. An equal result ends the method without an edit.
    const int64_t value = (old & ~int64_t(0xFFFF)) | int64_t(marks.ToBits());
    if (value == old)
        return false;
    return DeHsPost(de, {{markField, TSVariant(value)}});
}

// The code without its variant suffix (the last two characters) when it has one.
bool DeHsHasSuffix(const QString& code)
{
    // Only tests; callers cut the two characters themselves. A dot anywhere in the code counts,
    // and the length test makes sure that at least one character is left after the cut.
    return code.size() > 2 && code.contains(u'.');
}

} // namespace

TSFRowItem* TDeDataImp::HsAggOf(TSFRowItem* de, TSFRowField* field, TSFRowItem* aggRow)
{
    // A row handed in by the caller wins over the norm's own aggregate, which lets the Fill
    // methods fill another target.
    if (aggRow)
        return aggRow;
    return static_cast<TSFRowItem*>(de->AggObjOfField(field, true));
}

// Clones the coefficient groups whose ids stand, separated by commas, in the HsXs text of the
// library norm. True says that the norm lists groups and the aggregate was empty, even when no
// library row was found for an id.
bool TDeDataImp::FillHsXs(TSFRowItem* de, TSFRowItem* aggRow)
{
    if (!IsDe(de))
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* sysDe = FFileData.FindSysDeRow(de);
    const QString ids = row_field::Text(sysDe, QStringLiteral("HsXs"));
    if (!sysDe || ids.trimmed().isEmpty())
        return false;
    TSFRowItem* agg = HsAggOf(de, fs.De.HsXs, aggRow);
    // Only an empty aggregate is filled, so a repeated call neither duplicates groups nor loses
    // choices already made.
    if (!agg || agg->Count() > 0)
        return false;
    std::shared_ptr<TSysDataHandler> lib = FFileData.GetDeDB(de);
    if (!lib)
        return true;
    const int kind = de->GetPropAsInteger(fs.De.Kind);
    for (const QString& part : ids.split(u',')) {
        const QString id = part.trimmed();
        if (id.isEmpty())
            continue;
        // The key is the norm's kind, the text #1 and the id run together: kind 3 and id 12 look
        // up 3#112. Ids without a row are skipped.
        TSFRowItem* xs = lib->FindRow(QStringLiteral("%1%2%3").arg(kind).arg(QStringLiteral("#1"), id));
        if (!xs)
            continue;
        // The child count before cloning is the index at which the clone is placed, so the new
        // group can be fetched with it afterwards.
        const int at = agg->Count();
        if (agg->CloneItemFrom(at, xs, true) <= 0)
            continue;
        TSFRowItem* group = agg->GetChildren(at);
        // The group's JsCc is handed down to its direct details; details that lie under an option
        // of the group are not touched.
        const int jsCc = group->GetPropAsInteger(fs.XsTz.JsCc);
        for (int i = 0; i < group->Count(); ++i)
            if (TSFRowItem* mx = group->GetChildren(i); mx->SFClassDef() == FFileData.Class(ClassId::XsTzMx))
                DeHsPost(mx, {{fs.XsTzMx.JsCc, TSVariant(jsCc)}});
    }
    return true;
}

bool TDeDataImp::FillZjHs(TSFRowItem* de, TSFRowItem* aggRow)
{
    if (!IsDe(de))
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    // A norm found in a library uses that library. Any other norm falls back to the library data
    // for the GetGcKindOfRow result of its row.
    std::shared_ptr<TSysDataHandler> lib = FFileData.FindSysDeRow(de)
        ? FFileData.GetDeDB(de)
        : FFileData.FindSysDeData(int(GetGcKindOfRow(FFileData, de)));
    if (!lib)
        return false;
    const QList<TSFRowItem*> cfgs = lib->FindZjHsCfgRows(de->GetPropAsInteger(fs.De.Kind), de->GetPropAsString(fs.De.Bh));
    if (cfgs.isEmpty())
        return false;
    TSFRowItem* agg = HsAggOf(de, fs.De.ZjHs, aggRow);
    // Rows are added only to an empty aggregate, but the method still returns true when it is
    // already filled: the result says that conversions exist for this norm.
    if (agg && agg->Count() == 0)
        for (TSFRowItem* cfg : cfgs) {
            TSFRowItem* row = agg->Add(FFileData.Class(ClassId::ZjHs));
            TSFDataSet* ds = row->SFOwner();
            ds->Edit(row);
            try {
                // The library row has field objects of its own, so each source field is looked up
                // by name; one that the library row lacks is left as it is in the new row.
                for (TSFRowField* field : {fs.ZjHs.Kind, fs.ZjHs.Bh, fs.ZjHs.ZjBh, fs.ZjHs.JcL, fs.ZjHs.Dwl, fs.ZjHs.Bj,
                         fs.ZjHs.Dw, fs.ZjHs.Mc, fs.ZjHs.DeThMc, fs.ZjHs.FwZdz, fs.ZjHs.FwZxz, fs.ZjHs.ZjFz})
                    if (TSFRowField* from = cfg->GetFieldByName(field->FieldName()))
                        row->SetPropValue(field, cfg->GetPropValue(from));
                // The adjustable value Tzz starts out equal to the configured JcL, so a fresh
                // conversion begins without a difference between the two.
                row->SetPropAsFloat(fs.ZjHs.Tzz, row_field::Float(cfg, QStringLiteral("JcL")));
                ds->Post();
            } catch (...) {
                ds->CancelEdit();
                throw;
            }
        }
    return true;
}

bool TDeDataImp::FillHhlPhb(TSFRowItem* de, TSFRowItem* aggRow)
{
    if (!IsDe(de))
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* sysDe = FFileData.FindSysDeRow(de);
    std::shared_ptr<TSysDataHandler> lib = sysDe ? FFileData.GetDeDB(de) : nullptr;
    TSFRowItem* agg = sysDe ? HsAggOf(de, fs.De.HhlPhb, aggRow) : nullptr;
    if (!lib || !agg || agg->Count() > 0)
        return false;
    // Kind 3 and code A1 give the key 3#PHBA1. The code comes from the library norm, not from the
    // norm in the file, whose own code may differ.
    TSFRowItem* phb = lib->FindRow(QStringLiteral("%1%2%3")
                                       .arg(de->GetPropAsInteger(fs.De.Kind))
                                       .arg(QStringLiteral("#PHB"), row_field::Text(sysDe, QStringLiteral("Bh"))));
    if (!phb)
        return false;
    TSFRowItemHelper::CopyChildrenFrom(agg, phb, true, false);
    return true;
}

void TDeDataImp::SelectXsTz(TSFRowItem* deRow, int xsId, const QString& deMc)
{
    // The call is dropped only when both the id and the name are missing.
    if (!IsDe(deRow) || (xsId == 0 && deMc.isEmpty()))
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* agg = deRow->QueryAggObj(fs.De.HsXs);
    // The groups are filled on demand and the aggregate is queried again, since the first query
    // may have returned null.
    if (!agg || agg->Count() == 0) {
        FillHsXs(deRow, nullptr);
        agg = deRow->QueryAggObj(fs.De.HsXs);
    }
    if (!agg || agg->Count() == 0)
        return;
    TSFClass* xsTz = FFileData.Class(ClassId::XsTz);
    for (int g = 0; g < agg->Count(); ++g) {
        TSFRowItem* group = agg->GetChildren(g);
        // Options stand before the other children of a group, so the scan stops at the first child
        // of another class and o + 1 is the option's number. Choosing the third option (o = 2)
        // stores 3 in the group's Selected and 1 in the option's own.
        for (int o = 0; o < group->Count() && group->GetChildren(o)->SFClassDef() == xsTz; ++o) {
            TSFRowItem* option = group->GetChildren(o);
            if (option->GetPropAsInteger(fs.XsTz.XsId) != xsId)
                continue;
            DeHsPost(group, {{fs.XsTz.Selected, TSVariant(o + 1)}});
            DeHsPost(option, {{fs.XsTz.Selected, TSVariant(1)}});
            TDeMarks marks = ReadDeMarks(deRow);
            marks.Include(dmZmXs);
            DeHsPost(deRow, {{fs.De.Mc, TSVariant(deMc)}});
            DeHsWriteMarks(deRow, fs.De.Mark, marks);
            // Runs last, once group, option, name and mark are posted, so that it works from the
            // finished choice. The first matching option ends the search over all groups.
            BizApplyOnFieldChange(BizID_ZmXs, &FFileData, deRow, nullptr);
            return;
        }
    }
}

// Makes the selection of the groups follow the norm's unit; UpdateDwByXsTz works the other way
// round. Missing groups are first filled from the library.
bool TDeDataImp::UpdateXsTzByDw(TSFRowItem* de)
{
    if (!IsDe(de))
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* agg = de->QueryAggObj(fs.De.HsXs);
    if (!agg || agg->Count() == 0) {
        FillHsXs(de, nullptr);
        agg = de->QueryAggObj(fs.De.HsXs);
    }
    if (!agg)
        return false;
    const QString dw = de->GetPropAsString(fs.De.Dw);
    bool changed = false;
    for (int g = 0; g < agg->Count(); ++g) {
        TSFRowItem* group = agg->GetChildren(g);
        const QString tzDw = group->GetPropAsString(fs.XsTz.TzDw);
        if (tzDw.isEmpty())
            continue;
        // Groups without a TzDw have been skipped by now. With unit m2, an unselected group whose
        // TzDw is m2 gets 1, and a selected one whose TzDw is m3 gets 0; groups that already agree
        // are not posted.
        const bool selected = group->GetPropAsInteger(fs.XsTz.Selected) != 0;
        if (!selected && tzDw == dw)
            changed |= DeHsPost(group, {{fs.XsTz.Selected, TSVariant(1)}});
        else if (selected && tzDw != dw)
            changed |= DeHsPost(group, {{fs.XsTz.Selected, TSVariant(0)}});
    }
    // The mark is worked out from the selections just posted, then the contents are adjusted.
    // Without a change, neither step runs.
    if (changed) {
        TBizStateScope run(FFileData, bsBizRun);
        UpdateZmXsMark(de);
        UpdateAllFxHl(de, false);
    }
    return changed;
}

bool TDeDataImp::UpdateDwByXsTz(TSFRowItem* de)
{
    if (!IsDe(de))
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* agg = de->QueryAggObj(fs.De.HsXs);
    // Besides filled groups, the norm's Bj must hold a lower-case x; without it the unit is never
    // taken from the groups.
    if (!agg || agg->Count() == 0 || !de->GetPropAsString(fs.De.Bj).contains(u'x'))
        return false;
    const QString start = de->GetPropAsString(fs.De.Dw);
    // The unit is carried from group to group, so their order matters. From m3, a selected group
    // with TzDw m2 gives m2; a later unselected group with TzDw m2 and DefDw kg then turns it into
    // kg. Only the final unit is posted, and only if it differs from the first.
    QString unit = start;
    for (int g = 0; g < agg->Count(); ++g) {
        TSFRowItem* group = agg->GetChildren(g);
        const QString tzDw = group->GetPropAsString(fs.XsTz.TzDw);
        const QString defDw = group->GetPropAsString(fs.XsTz.DefDw);
        const bool selected = group->GetPropAsInteger(fs.XsTz.Selected) != 0;
        if (selected && !tzDw.isEmpty() && tzDw != unit)
            unit = tzDw;
        else if (!selected && tzDw == unit && !defDw.isEmpty() && defDw != tzDw)
            unit = defDw;
    }
    if (unit == start)
        return false;
    return DeHsPost(de, {{fs.De.Dw, TSVariant(unit)}});
}

// Deselects the groups that act on the quantity and returns how many. It does not itself call
// UpdateZmXsMark or UpdateAllFxHl, so a caller that needs the mark and the contents renewed has to
// do so afterwards.
int TDeDataImp::CancelGclXsHs(TSFRowItem* de)
{
    if (!IsDe(de))
        return 0;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* agg = de->QueryAggObj(fs.De.HsXs);
    if (!agg)
        return 0;
    TSFClass* mxClass = FFileData.Class(ClassId::XsTzMx);
    int count = 0;
    for (int g = 0; g < agg->Count(); ++g) {
        TSFRowItem* group = agg->GetChildren(g);
        if (group->GetPropAsInteger(fs.XsTz.Selected) == 0)
            continue;
        bool quantity = false;
        // One direct detail whose target marks contain g is enough; details under the group's
        // options are not looked at.
        for (int i = 0; i < group->Count() && !quantity; ++i) {
            TSFRowItem* mx = group->GetChildren(i);
            quantity = mx->SFClassDef() == mxClass && MarksOfStr(mx->GetPropAsString(fs.XsTzMx.MbDx)).Contains(u'g');
        }
        if (quantity && DeHsPost(group, {{fs.XsTz.Selected, TSVariant(0)}}))
            ++count;
    }
    return count;
}

bool TDeDataImp::UpdateZmXsMark(TSFRowItem* de)
{
    if (!IsDe(de))
        return false;
    TDeMarks marks = ReadDeMarks(de);
    // One of the three sources is enough to keep dmZmXs. When none is left, dmHsXs goes as well,
    // though this method never sets it. The result is true only if the stored mark changed.
    if (HasSelectedDeTz(FFileData, de) || HasDeXs(FFileData, de) || HasCustomGdCs(FFileData, de)) {
        marks.Include(dmZmXs);
    } else {
        marks.Exclude(dmZmXs);
        marks.Exclude(dmHsXs);
    }
    return DeHsWriteMarks(de, FFileData.Fields().De.Mark, marks);
}

// Brings the resources added by coefficients in line with the current selection. It lists the
// wanted codes, strikes off those that the norm already holds, removes marked resources that are
// no longer wanted and inserts what remains. The result counts removals and insertions together.
int TDeDataImp::UpdateDeZmAddiFxGlj(TSFRowItem* de)
{
    if (!IsDe(de) || !FFileData.FxGljImp())
        return 0;
    const file_schema::TFields& fs = FFileData.Fields();
    // The details of the selected coefficients: those of the chosen options, and the group's own
    // details when the group itself is selected.
    TSFRowItems selected;
    GetSelectedDeTzMxRows(FFileData, de, selected);
    TSFClass* mxClass = FFileData.Class(ClassId::XsTzMx);
    QList<TSFRowItem*> details;
    const auto takeDetails = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i)
            if (row->GetChildren(i)->SFClassDef() == mxClass)
                details << row->GetChildren(i);
    };
    // The helper may deliver details or the rows that own them, so an owner is opened to reach its
    // direct details.
    for (int n = 0; n < selected.Count(); ++n) {
        auto* row = static_cast<TSFRowItem*>(selected[n]);
        if (row->SFClassDef() == mxClass)
            details << row;
        else
            takeDetails(row);
    }
    if (TSFRowItem* agg = de->QueryAggObj(fs.De.HsXs))
        for (int g = 0; g < agg->Count(); ++g)
            if (agg->GetChildren(g)->GetPropAsInteger(fs.XsTz.Selected) > 0)
                takeDetails(agg->GetChildren(g));
    // Later details of a target already seen are dropped; mark targets and multiplying details
    // name no resource.
    QStringList seen;
    QStringList remaining;
    for (TSFRowItem* mx : details) {
        const QString target = mx->GetPropAsString(fs.XsTzMx.MbDx);
        if (seen.contains(target))
            continue;
        // The target is noted before the filter below, so the first detail decides for its target:
        // if that one multiplies (TzLb 1), a later detail with the same target adds nothing
        // either.
        seen << target;
        if (target.isEmpty() || !MarksOfStr(target).IsEmpty() || mx->GetPropAsInteger(fs.XsTzMx.TzLb) == 1)
            continue;
        remaining << target;
    }
    int count = 0;
    // Runs backwards because removing a child shifts the indexes of those behind it.
    for (int i = de->Count() - 1; i >= 0; --i) {
        TSFRowItem* child = de->GetChildren(i);
        if (!IsFxGlj(child))
            continue;
        const QString origBh = child->GetPropAsString(fs.FxGlj.OrigBh);
        qsizetype hit = -1;
        // A resource matches by its full original code or, if that is longer than 8 characters, by
        // its first 8: 12345678A satisfies the target 12345678.
        for (qsizetype k = 0; k < remaining.size() && hit < 0; ++k)
            if (origBh == remaining[k] || (origBh.size() > 8 && origBh.left(8) == remaining[k]))
                hit = k;
        // Each wanted code is used up by one resource. A second one with the same code finds no
        // match and is removed if it carries the mark; resources without the mark always stay.
        if (hit >= 0)
            remaining.removeAt(hit);
        else if (ReadFxGljMarks(child).Contains(fgmZmXsBcGlj)) {
            TSFRowItemHelper::RemoveFromParent(child);
            ++count;
        }
    }
    for (const QString& code : remaining) {
        TSFRowItem* fx = FFileData.FxGljImp()->Insert(de, code, nullptr, {}, -1);
        if (!fx)
            continue;
        // This mark is what allows a later call to tell the resource from the others and take it
        // out again.
        TFxGljMarks marks = ReadFxGljMarks(fx);
        marks.Include(fgmZmXsBcGlj);
        DeHsPost(fx, {{fs.FxGlj.Mark, TSVariant(int64_t(marks.ToBits()))}});
        ++count;
    }
    return count;
}

// Applies the details with TzLb 3, each of which names a pair of codes, to the norm and to the
// norms directly below it. It works in both directions, so it can be called after a selection as
// well as after a deselection.
int TDeDataImp::UpdateDeZmReplaceFxGlj(TSFRowItem* de)
{
    if (!IsDe(de) || !FFileData.FxGljImp())
        return 0;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* agg = de->QueryAggObj(fs.De.HsXs);
    if (!agg)
        return 0;
    QList<TSFRowItem*> details;
    TSFRowItemHelper::TraverseChildren(agg, [&](TSBaseRowItem* row) {
        auto* item = static_cast<TSFRowItem*>(row);
        if (item->SFClassDef() == FFileData.Class(ClassId::XsTzMx) && item->GetPropAsInteger(fs.XsTzMx.TzLb) == 3)
            details << item;
        return true;
    });
    if (details.isEmpty())
        return 0;
    QList<TSFRowItem*> norms;
    for (int i = 0; i < de->Count(); ++i)
        if (IsDe(de->GetChildren(i)))
            norms << de->GetChildren(i);
    norms << de;
    int count = 0;
    for (TSFRowItem* norm : norms)
        for (TSFRowItem* mx : details) {
            // The nearest XsTz above the detail decides: for a detail under an option that is the
            // option, not the group around it. Without such a row the detail counts as not
            // selected.
            TSFRowItem* group = mx->SFParent();
            while (group && group->SFClassDef() != FFileData.Class(ClassId::XsTz))
                group = group->SFParent();
            const bool selected = group && group->GetPropAsInteger(fs.XsTz.Selected) != 0;
            QString from = mx->GetPropAsString(fs.XsTzMx.MbDx).trimmed();
            QString to = mx->GetPropAsString(fs.XsTzMx.TzBds).trimmed();
            // With MbDx A and TzBds B, a selected row replaces A by B, and an unselected one
            // replaces B by A. An empty code on either side skips the detail.
            if (!selected)
                std::swap(from, to);
            if (from.isEmpty() || to.isEmpty())
                continue;
            for (int i = 0; i < norm->Count(); ++i) {
                TSFRowItem* fx = norm->GetChildren(i);
                if (!IsFxGlj(fx))
                    continue;
                if (fx->GetPropAsString(fs.FxGlj.OrigBh).compare(from, Qt::CaseInsensitive) == 0
                    || fx->GetPropAsString(fs.FxGlj.WqdClBh).compare(from, Qt::CaseInsensitive) == 0) {
                    if (FFileData.FxGljImp()->ReplaceAsWqdCl(fx, to))
                        ++count;
                    // At most one resource per norm and detail is handled; the search ends at the
                    // first match even if its replacement fails.
                    break;
                }
            }
        }
    return count;
}

bool TDeDataImp::UpdateDeHsMark(TSFRowItem* de)
{
    if (!IsDe(de))
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    bool has = false;
    // A marked norm directly below is enough. Only without one is the norm itself examined, by the
    // OnHasDeHs callback if it is set and by HasDeHsOf otherwise.
    for (int i = 0; i < de->Count() && !has; ++i)
        has = IsDe(de->GetChildren(i)) && ReadDeMarks(de->GetChildren(i)).Contains(dmDeHs);
    if (!has)
        has = OnHasDeHs ? OnHasDeHs(de) : HasDeHsOf(FFileData, de);
    TDeMarks marks = ReadDeMarks(de);
    if (marks.Contains(dmDeHs) == has)
        return false;
    if (has)
        marks.Include(dmDeHs);
    else
        marks.Exclude(dmDeHs);
    // Must be written before the parent is looked at, because the parent's check reads the marks
    // of its children.
    DeHsWriteMarks(de, fs.De.Mark, marks);
    TSFRowItem* parent = de->SFParent();
    if (IsDe(parent)) {
        // A set mark can be passed to the parent without asking. A cleared one cannot, since
        // another child or the parent itself may still call for it, so the parent is worked out
        // anew; that recursion ends at the first norm whose mark stays as it is.
        if (has) {
            TDeMarks up = ReadDeMarks(parent);
            if (!up.Contains(dmDeHs)) {
                up.Include(dmDeHs);
                DeHsWriteMarks(parent, fs.De.Mark, up);
            }
        } else {
            UpdateDeHsMark(parent);
        }
    }
    return true;
}

// Names the norm after its first resource, using the format kept in DeMcTz. It needs a format with
// a %s and a first child that is a resource of kind dgkMm which IsQtClfGlj rejects; otherwise
// nothing changes.
bool TDeDataImp::FormatMMDeMc(TSFRowItem* de)
{
    if (!IsDe(de))
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* mcTz = de->QueryAggObj(fs.De.DeMcTz);
    const QString format = mcTz ? mcTz->GetPropAsString(fs.DeMcTz.KzGsMc) : QString();
    if (!format.contains(QStringLiteral("%s")) || de->Count() == 0)
        return false;
    TSFRowItem* first = de->GetChildren(0);
    if (!IsFxGlj(first) || first->GetPropAsInteger(fs.FxGlj.Kind) != int(dgkMm) || IsQtClfGlj(FFileData, first))
        return false;
    QString name = (first->GetPropAsString(fs.FxGlj.Mc) + u' ' + first->GetPropAsString(fs.FxGlj.Gg)).trimmed();
    // The fixed part of the format guards against adding it twice. With the format "X %s", the
    // name "C30" becomes "X C30", while a name that already reads "X C30" is kept.
    const QString fixed = QString(format).remove(QStringLiteral("%s")).trimmed();
    if (!name.contains(fixed)) {
        QString formatted = format;
        // Only the first %s is replaced, by position, so percent signs inside the name have no
        // effect.
        formatted.replace(formatted.indexOf(QStringLiteral("%s")), 2, name);
        name = formatted;
    }
    bool changed = false;
    if (mcTz->GetPropAsString(fs.DeMcTz.YsMc) != name)
        changed |= DeHsPost(mcTz, {{fs.DeMcTz.YsMc, TSVariant(name)}});
    if (de->GetPropAsString(fs.De.Mc) != name)
        changed |= DeHsPost(de, {{fs.De.Mc, TSVariant(name)}});
    return changed;
}

void TDeDataImp::ExecuteZhDeTz(TSFRowItem* de, const QList<TSFRowItem*>& rows, bool revert)
{
    if (!IsDe(de))
        return;
    std::shared_ptr<TSysDataHandler> lib = FFileData.GetDeDB(de);
    // Shared by all rows of the call, so that resources inserted one after another into the same
    // norm stay next to each other.
    TSFRowItem* last = nullptr;
    for (TSFRowItem* item : rows) {
        if (!item)
            continue;
        QList<TSFRowItem*> details;
        for (int i = 0; i < item->Count(); ++i)
            if (item->GetChildren(i)->ClassDef()->DefName() == QStringLiteral("ZhDeTzMx"))
                details << item->GetChildren(i);
        const auto pass = [&](const std::function<bool(TSFRowItem*)>& take) {
            for (TSFRowItem* mx : details)
                if (take(mx))
                    ExecuteZhDeTzMx(de, mx, revert, lib.get(), last);
        };
        const auto kind = [](TSFRowItem* mx) { return row_field::Int(mx, QStringLiteral("TzKind")); };
        const auto destHl = [](TSFRowItem* mx) { return row_field::Float(mx, QStringLiteral("DestHl")); };
        // Decreases run before increases in both directions: undoing turns the sign of DestHl, so
        // there the non-negative details come first. Replacements (kind 3) are undone last, when
        // the norms they work on have been put back. Going forward, they are simply sorted in by
        // their DestHl.
        if (revert) {
            pass([&](TSFRowItem* mx) { return kind(mx) != 3 && destHl(mx) >= 0; });
            pass([&](TSFRowItem* mx) { return kind(mx) != 3 && destHl(mx) < 0; });
            pass([&](TSFRowItem* mx) { return kind(mx) == 3; });
        } else {
            pass([&](TSFRowItem* mx) { return destHl(mx) < 0; });
            pass([&](TSFRowItem* mx) { return destHl(mx) >= 0; });
        }
    }
}

TSFRowItem* TDeDataImp::FindSubDe(TSFRowItem* de, const QString& code)
{
    const file_schema::TFields& fs = FFileData.Fields();
    for (int i = 0; i < de->Count(); ++i)
        if (IsDe(de->GetChildren(i)) && de->GetChildren(i)->GetPropAsString(fs.De.Bh) == code)
            return de->GetChildren(i);
    // Without an exact match, 5-12.1 may also be found as 5-12, its code less two characters. This
    // fallback is barred when the library norm lists 5-12.1 as an item of its own, since 5-12 is
    // then a different item.
    if (!DeHsHasSuffix(code))
        return nullptr;
    const QString base = code.left(code.size() - 2);
    if (IsSysDeItem(de, code))
        return nullptr;
    for (int i = 0; i < de->Count(); ++i)
        if (IsDe(de->GetChildren(i)) && de->GetChildren(i)->GetPropAsString(fs.De.Bh) == base)
            return de->GetChildren(i);
    return nullptr;
}

bool TDeDataImp::IsSysDeItem(TSFRowItem* de, const QString& code)
{
    TSFRowItem* sysDe = FFileData.FindSysDeRow(de);
    if (!sysDe)
        return false;
    sysDe->LoadStubs(false);
    for (int i = 0; i < sysDe->Count(); ++i)
        if (row_field::Text(sysDe->GetChildren(i), QStringLiteral("Bh")) == code)
            return true;
    return false;
}

// Finds the child index that keeps the norms below in the order of the library norm's items. It
// returns -1 when the code is not listed, is the last item, or has no listed neighbour among the
// children.
int TDeDataImp::SubDePosition(TSFRowItem* de, const QString& code)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* sysDe = FFileData.FindSysDeRow(de);
    if (!sysDe)
        return -1;
    sysDe->LoadStubs(false);
    QStringList items;
    for (int i = 0; i < sysDe->Count(); ++i)
        items << row_field::Text(sysDe->GetChildren(i), QStringLiteral("Bh"));
    const qsizetype at = items.indexOf(code);
    if (at < 0 || at == items.size() - 1)
        return -1;
    // A child whose own code differs still marks the place of an item that its OrigDeFxBh names.
    const auto childIndexOf = [&](const QString& bh) {
        for (int i = 0; i < de->Count(); ++i) {
            TSFRowItem* child = de->GetChildren(i);
            if (child->GetPropAsString(fs.De.Bh) == bh || child->GetPropAsString(fs.De.OrigDeFxBh) == bh)
                return i;
        }
        return -1;
    };
    // The nearest following item that is present comes first, then the nearest preceding one. With
    // library order A, B, C, D and children A, D, item B goes to index 1, the place of D; with A
    // as the only child it also gets 1, just behind A.
    for (qsizetype k = at + 1; k < items.size(); ++k)
        if (const int idx = childIndexOf(items[k]); idx >= 0)
            return idx;
    for (qsizetype k = at - 1; k >= 0; --k)
        if (const int idx = childIndexOf(items[k]); idx >= 0)
            return idx + 1;
    return -1;
}

// Adds change to the quantity of the norm below that has this code, removing it when nothing is
// left and creating it when allowed. revert matters only for a norm created here.
void TDeDataImp::ChangeSubDe(TSFRowItem* de, const QString& code, double change, bool create, bool revert, TSysDataHandler* lib)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* sub = FindSubDe(de, code);
    double quantity = change;
    if (sub) {
        // A decrease that uses up the quantity removes the norm: 2 with a change of -3 is removed,
        // while 5 with -3 goes on with 2.
        if (change < 0 && sub->GetPropAsFloat(fs.De.Sl) <= -change) {
            TSFRowItemHelper::RemoveFromParent(sub);
            return;
        }
        quantity = sub->GetPropAsFloat(fs.De.Sl) + change;
    } else {
        if (change < 0 || !create || !lib)
            return;
        // The library is searched by the code without its suffix, but the position is looked up by
        // the full code, as that is what the library norm lists.
        const QString base = DeHsHasSuffix(code) ? code.left(code.size() - 2) : code;
        TSFRowItem* object = lib->FindRow(GetAsDeBh(FFileData, de->GetPropAsInteger(fs.De.Kind), base));
        if (!object)
            return;
        sub = InsertAt(de, object, false, SubDePosition(de, code), true);
        if (!sub)
            return;
        // A norm put back while undoing comes fresh from the library, so the default replacements
        // that the library norm keeps for it are applied again.
        if (revert)
            if (TSFRowItem* sysDe = FFileData.FindSysDeRow(de))
                if (TSFRowField* defField = sysDe->GetFieldByName(QStringLiteral("DefZhDeTzMx")))
                    if (TSFRowItem* defs = sysDe->QueryAggObj(defField)) {
                        TSFRowItem* last = nullptr;
                        for (int i = 0; i < defs->Count(); ++i) {
                            TSFRowItem* mx = defs->GetChildren(i);
                            const QString from = row_field::Text(mx, QStringLiteral("OrigBh"));
                            const QString to = row_field::Text(mx, QStringLiteral("DestBh"));
                            // Takes only replacements meant for this norm that name two different
                            // codes, neither of them the norm's own.
                            if (row_field::Text(mx, QStringLiteral("DeBh")) == code && !from.isEmpty() && !to.isEmpty()
                                && from != to && from != code && to != code)
                                ReplaceInSubDe(de, code, from, to, row_field::Float(mx, QStringLiteral("DestHl")), false, last);
                        }
                    }
    }
    // The quantity goes in as an expression text, and UpdateSlByExpr and UpdateSlYz then follow
    // from it, so this order has to be kept.
    DeHsPost(sub, {{fs.De.SlExpr, TSVariant(platform::FloatToText(quantity))}});
    UpdateSlByExpr(sub, false);
    UpdateSlYz(sub, true);
    // Sl is read again after the expression was applied: a decrease that ends at exactly 0 removes
    // the norm even though the test above let it pass.
    if (change < 0 && sub->GetPropAsFloat(fs.De.Sl) == 0)
        TSFRowItemHelper::RemoveFromParent(sub);
}

// Turns the resource find of a norm below into target and gives it the content hl. If find is
// absent, target is inserted going forward, while undoing leaves the norm unchanged.
void TDeDataImp::ReplaceInSubDe(
    TSFRowItem* de, const QString& subCode, const QString& find, const QString& target, double hl, bool revert, TSFRowItem*& last)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* sub = FindSubDe(de, subCode);
    if (!sub)
        return;
    const auto byOrigBh = [&](const QString& code) -> TSFRowItem* {
        if (code.isEmpty())
            return nullptr;
        for (int i = 0; i < sub->Count(); ++i)
            if (IsFxGlj(sub->GetChildren(i)) && sub->GetChildren(i)->GetPropAsString(fs.FxGlj.OrigBh) == code)
                return sub->GetChildren(i);
        return nullptr;
    };
    TSFRowItem* used = byOrigBh(find);
    if (used) {
        // When undoing, target may already be there; the replaced row is then dropped and the
        // existing one takes the content, so the code does not appear twice.
        if (TSFRowItem* existing = revert ? byOrigBh(target) : nullptr) {
            TSFRowItemHelper::RemoveFromParent(used);
            used = existing;
        } else {
            const std::shared_ptr<ISysDataReader>& reader = FFileData.DeDataReader();
            TSFRowItem* dest = used;
            // Without a reader, or when it reads nothing, the method ends before the content is
            // written and last keeps its old value.
            if (!reader || reader->ReadDataInto(target, dest, true) <= 0)
                return;
            used = dest;
        }
    } else if (!revert) {
        std::shared_ptr<TSysDataHandler> own = FFileData.SysDeData();
        TSFRowItem* object = own ? own->FindRow(target) : nullptr;
        if (!object)
            return;
        int at = -1;
        // A new resource goes behind the last one handled if that is in the same norm, else behind
        // the last resource of its own kind: among kinds 1, 1, 2 a new kind 1 gets index 2. If
        // neither exists, -1 is passed on.
        if (last && last->SFParent() == sub)
            at = last->Index() + 1;
        else
            for (int i = sub->Count() - 1; i >= 0 && at < 0; --i)
                if (IsFxGlj(sub->GetChildren(i))
                    && sub->GetChildren(i)->GetPropAsInteger(fs.FxGlj.Kind) == row_field::Int(object, QStringLiteral("Kind")))
                    at = i + 1;
        used = InsertAt(sub, object, false, at, false);
    }
    if (!used)
        return;
    last = used;
    if (IsFxGlj(used)) {
        DeHsPost(used, {{fs.FxGlj.HlExpr, TSVariant(platform::FloatToText(hl))}});
        UpdateSlByExpr(used, false);
        UpdateSlYz(used, true);
    }
}

void TDeDataImp::ExecuteZhDeTzMx(TSFRowItem* de, TSFRowItem* detail, bool revert, TSysDataHandler* lib, TSFRowItem*& last)
{
    if (!IsDe(de) || !detail)
        return;
    TBizStateScope fill(FFileData, bsDataFill);
    const int tzKind = row_field::Int(detail, QStringLiteral("TzKind"));
    const QString deBh = row_field::Text(detail, QStringLiteral("DeBh"));
    const QString origBh = row_field::Text(detail, QStringLiteral("OrigBh"));
    const QString destBh = row_field::Text(detail, QStringLiteral("DestBh"));
    const double origHl = row_field::Float(detail, QStringLiteral("OrigHl"));
    const double destHl = row_field::Float(detail, QStringLiteral("DestHl"));
    // A replacement is undone by the same call with the two codes swapped and OrigHl in place of
    // DestHl.
    if (tzKind == 3) {
        if (revert)
            ReplaceInSubDe(de, deBh, destBh, origBh, origHl, true, last);
        else
            ReplaceInSubDe(de, deBh, origBh, destBh, destHl, false, last);
        return;
    }
    if (!revert) {
        // Kind 5 only changes a norm that is already there; the other kinds that reach this line
        // may create it.
        ChangeSubDe(de, destBh, destHl, tzKind != 5, false, lib);
        return;
    }
    // Kind 2 is undone by removing the norm outright, whatever its quantity is by then.
    if (tzKind == 2) {
        if (TSFRowItem* sub = FindSubDe(de, destBh))
            TSFRowItemHelper::RemoveFromParent(sub);
        return;
    }
    // The change is applied with the opposite sign: DestHl 2 takes 2 away, DestHl -1.5 gives 1.5
    // back. Only the second case may create the norm, as the decrease may have removed it, and
    // only if the library norm lists the code.
    ChangeSubDe(de, destBh, -destHl, destHl < 0 && IsSysDeItem(de, destBh), true, lib);
}
