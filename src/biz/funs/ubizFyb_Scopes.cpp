// The fee-table business object: binding fee tables to templates, template scopes, the
// settings dialog and the relinking of a cloned project row.
#include "ubizFyb.h"
#include "ubizFyb_Internal.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Fees.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>

using file_schema::ClassId;
using namespace fyb_rows;

namespace {

// Keeps two records of the same binding in step: a fee table names its template by key in MbKey,
// and a template lists its divisions by row id in SyFw. ApplyMbToFb sets the first, and
// RecomputeScopes rebuilds the second from it. SyFw can also be "-" for the project row's own
// template or "default" for the fallback, and these two are not lists. The operations that change
// bindings hold TBizRun meanwhile, and CanApply refuses rows in that state. The settings dialog
// and the relinking of clones are built from the same steps.
const QString ScopeProject = QStringLiteral("-");
const QString ScopeDefault = QStringLiteral("default");

// The two scope texts that hold no ids; code that rewrites id lists has to pass over them, or the
// template would lose its role.
bool IsFixedScope(const QString& scope)
{
    return scope == ScopeProject || scope == ScopeDefault;
}

// The template a fee table names by its key; null.
TSFRowItem* KeyTemplate(TFileDataHandler* fd, TSFRowItem* fyb)
{
    if (!fd || !fyb)
        return nullptr;
    const QString key = fyb->GetPropAsString(fd->Fields().Fyb.MbKey);
    if (key.isEmpty())
        return nullptr;
    TSFRowItem* found = fd->sdFile().FindObject(key, true);
    // A key that leads to no row, or to a row of another class, counts as no template.
    return IsOf(fd, found, ClassId::FyMbb) ? found : nullptr;
}

// Looks up the field by name, so it serves rows of different classes; a row without the field, or
// whose field has a negative AggIndex, gives null.
TSFRowItem* OwnFybOf(TFileDataHandler* fd, TSFRowItem* row)
{
    TSFRowField* field = fd && row ? row->GetFieldByName(QStringLiteral("Fyb")) : nullptr;
    return field && field->AggIndex() >= 0 ? row->QueryAggObj(field) : nullptr;
}

// Scope lists hold the row id in decimal, whereas MbKey holds a template's GetKey; the two must
// not be mixed.
QString DivisionId(TSFRowItem* fb)
{
    return QString::number(fb->GetId());
}

// Blank parts are dropped and spaces trimmed: " 12,,15 , " gives "12" and "15". Repeated ids stay.
QStringList IdsOf(const QString& list)
{
    QStringList ids;
    for (const QString& part : list.split(u',', Qt::SkipEmptyParts))
        if (const QString id = part.trimmed(); !id.isEmpty())
            ids << id;
    return ids;
}

// The nearest unit, single project or group of the row (the row included).
TSFRowItem* GcOf(TFileDataHandler* fd, TSFRowItem* row)
{
    for (TSFRowItem* r = row; r; r = r->SFParent())
        if (IsGcRow(fd, r))
            return r;
    return nullptr;
}

// The rows below which divisions lie: division items, measures and other items.
TSFRowItem* AggOrChild(TFileDataHandler* fd, TSFRowItem* gc, const char* name, ClassId id)
{
    if (!gc)
        return nullptr;
    // In a unit the container is a direct child row, found by class; at the other levels it is an
    // aggregated object, found by name.
    if (IsOf(fd, gc, ClassId::DwGc)) {
        for (int i = 0; i < gc->Count(); ++i)
            if (IsOf(fd, gc->GetChildren(i), id))
                return gc->GetChildren(i);
        return nullptr;
    }
    return GetAggObjByName(gc, QString::fromLatin1(name), false);
}

// Every division below `root`, in tree order: below the project levels, division items, measures
// and other items (bills, norms and resources hold no divisions).
void CollectDivisions(TFileDataHandler* fd, TSFRowItem* root, std::vector<TSFRowItem*>& out)
{
    if (!root)
        return;
    // An explicit stack replaces recursion. `root` itself is listed when it is a division, and a
    // division's children are walked too, so nested divisions follow their parent.
    std::vector<TSFRowItem*> stack {root};
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        if (IsOf(fd, row, ClassId::Fb))
            out.push_back(row);
        if (IsOf(fd, row, ClassId::Qd) || IsOf(fd, row, ClassId::De) || IsOf(fd, row, ClassId::FxGlj)
            || IsOf(fd, row, ClassId::FyMbb))
            continue;
        // Marks where this row's entries begin. Only these are reversed below, so that the first
        // child is popped first: A, B, C are pushed, turned to C, B, A, and taken as A, B, C. The
        // aggregated rows pushed last come after the children.
        const size_t mark = stack.size();
        for (int i = 0; i < row->Count(); ++i)
            stack.push_back(row->GetChildren(i));
        if (IsOf(fd, row, ClassId::DxGc) || IsOf(fd, row, ClassId::QtGc))
            for (const char* agg : {"Cs", "QtXm"})
                if (TSFRowItem* sub = GetAggObjByName(row, QString::fromLatin1(agg), false))
                    stack.push_back(sub);
        std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
    }
}

// Every fee table below `root` (aggregated sub-rows included).
void CollectFybs(TFileDataHandler* fd, TSFRowItem* root, std::vector<TSFRowItem*>& out)
{
    if (!root)
        return;
    // Stubs are loaded first because the walk goes over loaded rows.
    root->LoadStubs(true);
    TSFClass* fybClass = fd->Class(ClassId::Fyb);
    TSFClass* fyMbClass = fd->Class(ClassId::FyMbb);
    WalkLoadedRows(
        root, [fyMbClass](const TSFRowItem* row) { return row->SFClassDef() == fyMbClass; },
        [&](TSFRowItem* row) {
            if (row->SFClassDef() == fybClass)
                out.push_back(row);
        });
}

// Gives a separate list in child order, so callers can delete templates while going through it.
// Null settings give an empty list. RelinkGcMb relies on the order to pair templates by position.
std::vector<TSFRowItem*> TemplatesOf(TFileDataHandler* fd, TSFRowItem* settings)
{
    std::vector<TSFRowItem*> out;
    for (int i = 0; settings && i < settings->Count(); ++i)
        if (IsOf(fd, settings->GetChildren(i), ClassId::FyMbb))
            out.push_back(settings->GetChildren(i));
    return out;
}

} // namespace

// ---- binding

int TbizFyb::ChargingModeOf(TSFRowItem* row)
{
    // The row itself counts when it is a unit. Outside any unit the answer is 2, the mode in which
    // norms are bound to their division's template.
    TSFRowItem* unit = row ? row->GetAncestorOf(FFileData->Class(ClassId::DwGc), true) : nullptr;
    return unit ? unit->GetPropAsInteger(FFileData->Fields().DwGc.JfMs) : 2;
}

TSFRowItem* TbizFyb::SettingsOwner(TSFRowItem* settings) const
{
    return settings ? settings->SFParent() : nullptr;
}

void TbizFyb::ApplyMbToFb(TSFRowItem* fb, TSFRowItem* mb)
{
    if (!IsOf(FFileData, fb, ClassId::Fb))
        throw EBizException(QStringLiteral("费用表模板只能应用到分部"));
    // The division's own table is bound first, then the rows below it. The recursion only passes
    // on divisions, so the exception above concerns the caller's row alone.
    ApplySettingsOfFyb(GetFybOfRow(*FFileData, fb), mb);
    if (FFileData->IsQdMode()) {
        for (int i = 0; i < fb->Count(); ++i) {
            TSFRowItem* child = fb->GetChildren(i);
            if (IsOf(FFileData, child, ClassId::Fb))
                ApplyMbToFb(child, mb);
            else if (IsOf(FFileData, child, ClassId::Qd))
                ApplySettingsOfFyb(GetFybOfRow(*FFileData, child), mb);
        }
    } else if (ChargingModeOf(fb) == 2) {
        // Only direct children are bound here; unlike in bill mode, child divisions are not
        // entered.
        for (int i = 0; i < fb->Count(); ++i) {
            TSFRowItem* child = fb->GetChildren(i);
            if (IsOf(FFileData, child, ClassId::De) || IsOf(FFileData, child, ClassId::FxGlj))
                ApplySettingsOfFyb(GetFybOfRow(*FFileData, child), mb);
        }
    }
}

// The matches are gathered before they are returned, so a caller may rebind them in its loop
// although that changes the very key tested here.
std::vector<TSFRowItem*> TbizFyb::DivisionsOf(TSFRowItem* gcRow, TSFRowItem* mb)
{
    std::vector<TSFRowItem*> out;
    if (!FFileData || !mb)
        return out;
    const QString key = mb->GetKey();
    std::vector<TSFRowItem*> all;
    CollectDivisions(FFileData, gcRow, all);
    TSFRowField* mbKey = FFileData->Fields().Fyb.MbKey;
    for (TSFRowItem* fb : all)
        if (TSFRowItem* fyb = OwnFybOf(FFileData, fb); fyb && fyb->GetPropAsString(mbKey) == key)
            out.push_back(fb);
    return out;
}

void TbizFyb::RecomputeScopes(TSFRowItem* settings)
{
    if (!FFileData || !settings)
        return;
    std::vector<TSFRowItem*> all;
    CollectDivisions(FFileData, SettingsOwner(settings), all);
    // One walk groups the division ids by template key. If divisions 12 and 15 name the same
    // template, its scope becomes "12,15"; a template that no division names gets an empty scope.
    QHash<QString, QStringList> idsByKey;
    TSFRowField* mbKey = FFileData->Fields().Fyb.MbKey;
    for (TSFRowItem* fb : all)
        if (TSFRowItem* fyb = OwnFybOf(FFileData, fb))
            if (const QString key = fyb->GetPropAsString(mbKey); !key.isEmpty())
                idsByKey[key] << DivisionId(fb);
    TSFRowField* syFw = FFileData->Fields().FyMbb.SyFw;
    for (TSFRowItem* mb : TemplatesOf(FFileData, settings))
        if (!IsFixedScope(mb->GetPropAsString(syFw)))
            SetTextIfChanged(mb, syFw, idsByKey.value(mb->GetKey()).join(u','));
}

bool TbizFyb::DoApply(TSFRowItem* row, void* extParams)
{
    TBizBase::DoApply(row, extParams);
    if (!FFileData || !row)
        return false;
    // Held until the return, so that CanApply turns down rows changed by the edits below.
    TBizRun run(FFileData);
    if (IsOf(FFileData, row, ClassId::Fb)) {
        TSFRowItem* parent = row->SFParent();
        TSFRowItem* mb = IsOf(FFileData, parent, ClassId::Fb) ? KeyTemplate(FFileData, OwnFybOf(FFileData, parent))
                                                               : nullptr;
        // Also taken when the parent division has no template or its key leads nowhere.
        if (!mb)
            mb = GetDefFybMbOf(GetFyMbOfRow(*FFileData, GcOf(FFileData, row)));
        ApplyMbToFb(row, mb);
        return true;
    }
    if ((IsOf(FFileData, row, ClassId::Qd) && FFileData->IsQdMode())
        || (IsOf(FFileData, row, ClassId::De) && ChargingModeOf(row) == 2)) {
        TSFRowItem* fb = row->GetAncestorOf(FFileData->Class(ClassId::Fb), false);
        // Without a template on the division the row keeps its present binding, yet it still
        // counts as handled.
        if (TSFRowItem* mb = KeyTemplate(FFileData, OwnFybOf(FFileData, fb)))
            ApplySettingsOfFyb(GetFybOfRow(*FFileData, row), mb);
        return true;
    }
    if (IsOf(FFileData, row, ClassId::FyXm)) {
        TSFRowItem* mb = row->GetAncestorOf(FFileData->Class(ClassId::FyMbb), false);
        // Items of other templates change no binding; only the "-" template belongs to the project
        // row's own fee table.
        if (mb && mb->GetPropAsString(FFileData->Fields().FyMbb.SyFw) == ScopeProject)
            if (TSFRowItem* owner = SettingsOwner(mb->SFParent()))
                ApplySettingsOfFyb(GetFybOfRow(*FFileData, owner), mb);
        return true;
    }
    return false;
}

bool TbizFyb::CanApply(TSFRowItem* row, TFileDataHandler* fileData)
{
    if (!row || !fileData)
        return false;
    // Refuses while an operation of this object or a data fill is running, since their own edits
    // would otherwise start further bindings.
    const TBizStates states = fileData->BizStates();
    if (states.Contains(bsBizRun) || states.Contains(bsDataFill))
        return false;
    if (IsOf(fileData, row, ClassId::FyMbb) || IsOf(fileData, row, ClassId::FyXm))
        return true;
    if (!IsOf(fileData, row, ClassId::Fb))
        return false;
    TSFRowItem* unit = row->GetAncestorOf(fileData->Class(ClassId::DwGc), true);
    const TFileWorkKind work = fileData->WorkKind();
    // For these work kinds a division outside units, or in a unit with charging mode 0, is
    // accepted whatever it is bound to.
    if ((work == fwkYs || work == fwkGs) && (!unit || GetJfMs(unit) == 0))
        return true;
    TSFRowItem* fyb = OwnFybOf(fileData, row);
    // From here on a division is accepted only when its binding is missing, leads nowhere or
    // belongs to a foreign project row.
    if (!fyb || fyb->GetPropAsString(fileData->Fields().Fyb.MbKey).isEmpty())
        return true;
    TSFRowItem* mb = KeyTemplate(fileData, fyb);
    if (!mb)
        return true;
    // A template of another unit, single project or group than the division's own.
    TSFRowItem* owner = mb->SFParent() ? mb->SFParent()->SFParent() : nullptr;
    // Climbs through every project level above the division. A template owned by its unit or by
    // the single project around that unit is its own and gives false; one owned by a neighbouring
    // unit is met nowhere on the way and gives true.
    for (TSFRowItem* gc = GcOf(fileData, row); gc; gc = GcOf(fileData, gc->SFParent()))
        if (gc == owner)
            return false;
    return true;
}

// ---- scopes

void TbizFyb::SetMbScope(TSFRowItem* fyMb, const QString& value)
{
    if (!IsOf(FFileData, fyMb, ClassId::FyMbb))
        return;
    TBizRun run(FFileData);
    TSFRowField* syFw = FFileData->Fields().FyMbb.SyFw;
    TSFRowItem* settings = fyMb->SFParent();
    TSFRowItem* owner = SettingsOwner(settings);
    // Written before any default template is looked up, so that the lookups below see the new
    // scope.
    SetTextIfChanged(fyMb, syFw, value);
    // Without a template to move to, the division's key is emptied, so that it no longer names the
    // old one.
    const auto bindOrClear = [this](TSFRowItem* fb, TSFRowItem* mb) {
        if (mb) {
            ApplyMbToFb(fb, mb);
        } else if (TSFRowItem* fyb = OwnFybOf(FFileData, fb)) {
            SetTextIfChanged(fyb, FFileData->Fields().Fyb.MbKey, QString());
        }
    };
    // An emptied scope releases the divisions that used the template to the default one.
    if (value.isEmpty()) {
        TSFRowItem* def = GetDefFybMbOf(settings);
        for (TSFRowItem* fb : DivisionsOf(owner, fyMb))
            bindOrClear(fb, def);
    } else if (value == ScopeProject) {
        ApplySettingsOfFyb(GetFybOfRow(*FFileData, owner), fyMb);
    } else if (value == ScopeDefault) {
        // Keeps a single default: any other template with that scope loses it, and its divisions
        // move to this one.
        for (TSFRowItem* other : TemplatesOf(FFileData, settings)) {
            if (other == fyMb || other->GetPropAsString(syFw) != ScopeDefault)
                continue;
            SetTextIfChanged(other, syFw, QString());
            for (TSFRowItem* fb : DivisionsOf(owner, other))
                ApplyMbToFb(fb, fyMb);
        }
    } else {
        TSFRowItem* unit = GetDwGcOfRow(fyMb);
        TSFRowItem* fbFx = GetFbFxRow(unit);
        const QStringList ids = IdsOf(value);
        TSFRowItem* def = GetDefFybMb(unit);
        // Releasing comes before binding. With scope "12,15" and users 12 and 20, division 20 goes
        // to the default first. In bill mode, binding 12 then also takes back its child divisions,
        // which this loop may just have released because their ids are not listed. When this
        // template is itself the default, the released divisions are left without one.
        for (TSFRowItem* fb : DivisionsOf(unit, fyMb))
            if (!ids.contains(DivisionId(fb)))
                bindOrClear(fb, def == fyMb ? nullptr : def);
        // Only direct children of this row are matched against the ids; deeper divisions are
        // reached through ApplyMbToFb.
        for (int i = 0; fbFx && i < fbFx->Count(); ++i) {
            TSFRowItem* fb = fbFx->GetChildren(i);
            if (IsOf(FFileData, fb, ClassId::Fb) && ids.contains(DivisionId(fb)))
                ApplyMbToFb(fb, fyMb);
        }
        // Replaces the text written at the start by the ids of the divisions now bound, and
        // updates the templates that lost divisions.
        RecomputeScopes(GetSettings(unit));
    }
}

bool TbizFyb::DeleteTemplate(TSFRowItem* fyMb)
{
    if (!IsOf(FFileData, fyMb, ClassId::FyMbb))
        return false;
    TBizRun run(FFileData);
    TSFRowItem* unit = fyMb->GetAncestorOf(FFileData->Class(ClassId::DwGc), false);
    TSFRowItem* def = unit ? GetDefFybMb(unit) : nullptr;
    // The template being deleted cannot be the one its divisions move to; their keys are emptied
    // instead.
    if (def == fyMb)
        def = nullptr;
    // Runs before the deletion, because the divisions are found by this template's key and would
    // otherwise go on naming a deleted row.
    for (TSFRowItem* fb : DivisionsOf(SettingsOwner(fyMb->SFParent()), fyMb)) {
        if (def) {
            ApplyMbToFb(fb, def);
        } else if (TSFRowItem* fyb = OwnFybOf(FFileData, fb)) {
            SetTextIfChanged(fyb, FFileData->Fields().Fyb.MbKey, QString());
        }
    }
    DeleteRowFromParent(fyMb);
    return true;
}

void TbizFyb::DeleteLinkID(TSFRowItem* settings, const QString& id)
{
    if (!FFileData || !settings || id.isEmpty())
        return;
    TBizRun run(FFileData);
    TSFRowField* syFw = FFileData->Fields().FyMbb.SyFw;
    for (TSFRowItem* mb : TemplatesOf(FFileData, settings)) {
        const QString scope = mb->GetPropAsString(syFw);
        if (IsFixedScope(scope))
            continue;
        QStringList ids = IdsOf(scope);
        // Whole ids are compared: removing "12" from "12,15,12" leaves "15", and removing "1"
        // leaves the list untouched. Nothing is written when the id was not there.
        if (ids.removeAll(id) > 0)
            SetTextIfChanged(mb, syFw, ids.join(u','));
    }
}

bool TbizFyb::ExcludeSameID(QString& idList, const QString& excludeIdList)
{
    if (idList.isEmpty() || excludeIdList.isEmpty())
        return false;
    // Compares the raw texts, so the same ids in another order go through the removal below and
    // the answer is false.
    if (idList == excludeIdList) {
        idList.clear();
        return true;
    }
    // For example, "12,15,18" without "15" becomes "12,18".
    QStringList ids = IdsOf(idList);
    for (const QString& id : IdsOf(excludeIdList))
        ids.removeAll(id);
    idList = ids.join(u',');
    return false;
}

// ---- the settings dialog

void TbizFyb::ApplyCode(TFybSetParams& params, TSFRowItem* mb, const QString& code, bool onlySmFw)
{
    if (!mb)
        return;
    const file_schema::TFyMbbFields& f = FFileData->Fields().FyMbb;
    // When only rates are asked for, the template keeps its own Wh, Kind and GcLb.
    if (!params.LoadFlOnly) {
        SetTextIfChanged(mb, f.Wh, params.Info(QStringLiteral("Wh")));
        SetIntIfChanged(mb, f.Kind, params.Info(QStringLiteral("Kind")).toInt());
        SetTextIfChanged(mb, f.GcLb, params.Info(QStringLiteral("GcLb")));
    }
    // A rates-only run leaves existing items in place and takes just the scope texts; a template
    // whose item list is blank has nothing to keep and is loaded whole.
    const bool smFwOnly = onlySmFw || (params.LoadFlOnly && !IsFyXmListBlank(*FFileData, mb));
    LoadTemplate(mb, code, QString(), smFwOnly);
    // Comes after the items, since the rates are applied to the items that are then present.
    if (!onlySmFw)
        LoadRates(mb, params.Rates);
}

bool TbizFyb::ApplySettingOfParams(TFybSetParams& params, TSFRowItem* subMb)
{
    TSFRowItem* parent = params.Parent;
    if (!FFileData || !parent)
        return false;
    TBizRun run(FFileData);
    const file_schema::TFields& fs = FFileData->Fields();
    TSFRowItem* qtGc = FFileData->QtGc();

    // 1. The charging mode and the project row of the template codes.
    TSFRowItem* unit = parent->GetAncestorOf(FFileData->Class(ClassId::DwGc), true);
    // A row outside units has no stored mode, so the dialog's choice stands in.
    int jfMs = unit ? unit->GetPropAsInteger(fs.DwGc.JfMs) : params.SelectJfMs;
    TSFRowItem* gcRow = unit ? unit : parent->GetAncestorOf(FFileData->Class(ClassId::DxGc), true);
    if (!gcRow)
        gcRow = qtGc;
    const bool isGcRow = IsGcRow(FFileData, parent);

    // 2. The unit-price kind of the file and the charging mode of a unit.
    bool zhDjKindChanged = false;
    bool jfMsChanged = false;
    if (isGcRow) {
        // The unit-price kind is kept on the project group, so a change made from any project row
        // concerns the whole file; hence the templates of all project rows are reloaded at once.
        if (FFileData->IsQdMode() && qtGc && qtGc->GetPropAsInteger(fs.QtGc.ZhDjKind) != params.ZhDjKind) {
            SetIntIfChanged(qtGc, fs.QtGc.ZhDjKind, params.ZhDjKind);
            zhDjKindChanged = true;
            FFileData->FileDataImp()->ReloadQtGcFyMb();
            FFileData->FileDataImp()->ReloadAllGcFyMb();
        }
        // In files of kind fwkTb the charging mode stays as stored, whatever the dialog chose.
        if (FFileData->WorkKind() != fwkTb) {
            if (IsOf(FFileData, parent, ClassId::DwGc) && parent->GetPropAsInteger(fs.DwGc.JfMs) != params.SelectJfMs) {
                SetIntIfChanged(parent, fs.DwGc.JfMs, params.SelectJfMs);
                // For a locked public tender the new mode is stored, but it does not by itself ask
                // for the recalculation in step 10.
                const bool lockedTender = FFileData->WorkKind() == fwkZb && FFileData->IsPublicZtb() && params.FybLocked;
                jfMsChanged = !lockedTender;
            }
            // The codes below are looked up with the chosen mode, also when the row is not a unit
            // and nothing was stored.
            jfMs = params.SelectJfMs;
        }
    }

    // 3. The library template codes.
    const TMbCfgKeys keys = GetMbCfgKeys(FFileData, gcRow, params.SelectFlCfg, int(FFileData->ZhDjKind()), jfMs);

    // 4. The project row's own template.
    TSFRowItem* settings = params.Settings ? params.Settings : GetSettings(isGcRow ? parent : gcRow);
    if (isGcRow) {
        // May be null when no template has scope "-"; ApplyCode then does nothing.
        TSFRowItem* gcMb = TemplateWithScopeOf(settings, ScopeProject);
        ApplySettingsOfFyb(GetFybOfRow(*FFileData, parent), gcMb);
        // Where the project row's template may not be updated, only its scope texts are refreshed
        // and the rates stay, except in a rates-only run.
        const bool onlySmFw = !FFileData->SupportUpdateGcFyMb(parent) && !params.LoadFlOnly;
        ApplyCode(params, gcMb, keys.Mast, onlySmFw);
    }

    // 5. and 6. The detail template.
    TSFRowItem* sub = subMb;
    if (!keys.Detail.isEmpty()) {
        // The caller's template goes first, then the default one; failing both, a new default is
        // added with Wh and GcLb taken from the last template.
        if (!sub)
            sub = GetDefFybMbOf(settings);
        if (!sub && settings) {
            const std::vector<TSFRowItem*> all = TemplatesOf(FFileData, settings);
            TSFRowItem* last = all.empty() ? nullptr : all.back();
            sub = AddEmptyFybMb(settings, QString(), ScopeDefault, TextOf(last, fs.FyMbb.Wh),
                TextOf(last, fs.FyMbb.GcLb), false);
        }
        ApplyCode(params, sub, keys.Detail, false);
    } else if (sub) {
        // With no library code the given template keeps its items but still takes the dialog's
        // values and rates.
        ApplyCode(params, sub, QString(), false);
    }

    // 7. A new unit-price kind leaves the divisions with the detail template only.
    if (zhDjKindChanged && sub && settings) {
        TSFRowItem* owner = SettingsOwner(settings);
        for (TSFRowItem* mb : TemplatesOf(FFileData, settings)) {
            if (mb == sub || mb->GetPropAsString(fs.FyMbb.SyFw) == ScopeProject)
                continue;
            for (TSFRowItem* fb : DivisionsOf(owner, mb))
                ApplyMbToFb(fb, sub);
        }
        // Collected after the rebinding. Bills and norms have fee tables of their own that may
        // still name an old template, so a template is deleted only when no table below the owner
        // refers to it.
        std::vector<TSFRowItem*> fybs;
        CollectFybs(FFileData, owner, fybs);
        QSet<QString> referred;
        for (TSFRowItem* fyb : fybs)
            referred.insert(fyb->GetPropAsString(fs.Fyb.MbKey));
        for (TSFRowItem* mb : TemplatesOf(FFileData, settings))
            if (mb != sub && mb->GetPropAsString(fs.FyMbb.SyFw) != ScopeProject && !referred.contains(mb->GetKey()))
                DeleteRowFromParent(mb);
    }

    // 8.
    if (!isGcRow)
        return true;

    // 9. The tender specialty of a bill-mode tender file.
    if (FFileData->IsQdMode() && FFileData->WorkKind() == fwkZb) {
        TSFRowField* qdKindField = parent->GetFieldByName(QStringLiteral("QdKind"));
        TZtbZy ztb {};
        const QString gcLb = params.Info(QStringLiteral("GcLb"));
        // Without a tender specialty for this QdKind and GcLb the row's fields stay as they are.
        if (qdKindField && GetZtbKindOfQdKind(parent->GetPropAsInteger(qdKindField), gcLb, ztb)) {
            bool accepted = false;
            if (IsOf(FFileData, parent, ClassId::DwGc))
                accepted = FFileData->DwGcImp()->UpdateZtbKind(parent, int(ztb));
            else if (IsOf(FFileData, parent, ClassId::DxGc))
                accepted = FFileData->DxGcImp()->UpdateZtbKind(parent, int(ztb));
            else
                accepted = FFileData->QtGcImp()->UpdateZtbKind(parent, int(ztb));
            // The row's own fields follow only after the handler of its level has accepted the
            // specialty.
            if (accepted) {
                const int kind = params.Info(QStringLiteral("Kind")).toInt();
                // Compared before the edit below overwrites QdKind; afterwards the two would be
                // equal and Kind would never follow.
                const bool kindChanged = parent->GetPropAsInteger(qdKindField) != kind;
                TSFRowField* kindField = parent->GetFieldByName(QStringLiteral("Kind"));
                TSFRowField* gcLx = parent->GetFieldByName(QStringLiteral("GcLx"));
                PostEdit(parent, [&] {
                    parent->SetPropAsInteger(qdKindField, kind);
                    if (kindChanged && kindField)
                        parent->SetPropAsInteger(kindField, int(GetFybDeGljKind(TDeGljKind(kind))));
                    if (gcLx)
                        parent->SetPropAsString(gcLx, gcLb);
                });
            }
        }
    }

    // 10. Rounding of the totals; a recalculation when anything it depends on changed.
    if (qtGc) {
        // Compared before the write, because the result is needed again to decide on the
        // recalculation.
        const bool truncChanged = qtGc->GetPropAsBoolean(fs.QtGc.TruncGcZj) != params.TruncZj;
        if (truncChanged)
            PostEdit(qtGc, [&] { qtGc->SetPropAsBoolean(fs.QtGc.TruncGcZj, params.TruncZj); });
        // One recalculation of the whole project group covers all three causes.
        if (truncChanged || zhDjKindChanged || jfMsChanged) {
            TSFTaskRunner& tasks = FFileData->sdFile().Tasks();
            tasks.PostCalc(qtGc, ctcDefault, tasks.BuildCalcTag(0, qtGc->ParentObj(), qtGc), true);
        }
    }
    return true;
}

// The first match in child order wins; null when there is none or no settings.
TSFRowItem* TbizFyb::TemplateWithScopeOf(TSFRowItem* settings, const QString& scope)
{
    TSFRowField* syFw = FFileData->Fields().FyMbb.SyFw;
    for (TSFRowItem* mb : TemplatesOf(FFileData, settings))
        if (mb->GetPropAsString(syFw) == scope)
            return mb;
    return nullptr;
}

// ---- relinking a clone

void TbizFyb::RelinkGcMb(TSFRowItem* cloneRow, TSFRowItem* sourceRow)
{
    TFileDataHandler* fd = FileDataOfRow(cloneRow);
    if (!fd || !cloneRow->GetFieldByName(QStringLiteral("FyMb")))
        return;
    // The method is static, so it makes its own object for the clone's project to reach the
    // binding methods.
    TbizFyb biz(fd);
    TBizRun run(fd);
    TSFRowItem* settings = GetSettings(cloneRow);
    const file_schema::TFields& fs = fd->Fields();

    // 1. The clone's own fee table.
    biz.ApplySettingsOfFyb(GetFybOfRow(*fd, cloneRow), biz.TemplateWithScopeOf(settings, ScopeProject));

    // 2. The default template on the divisions of the division items and unit-price measures.
    TSFRowItem* def = biz.GetDefFybMbOf(settings);
    // Used for clone and source alike, so the same index means the same kind of container in both
    // arrays. The first entry is null outside units.
    const auto containers = [fd](TSFRowItem* gc) {
        return std::array<TSFRowItem*, 2> {
            IsOf(fd, gc, ClassId::DwGc) ? AggOrChild(fd, gc, "FbFx", ClassId::FbFx) : nullptr, fd->GetDjCsRow(gc)};
    };
    const std::array<TSFRowItem*, 2> cloneContainers = containers(cloneRow);
    if (def)
        for (TSFRowItem* container : cloneContainers)
            for (int i = 0; container && i < container->Count(); ++i)
                if (TSFRowItem* fb = container->GetChildren(i); IsOf(fd, fb, ClassId::Fb))
                    biz.ApplyMbToFb(fb, def);

    // 3. Water-works tenders: the first division of the other items of category 4.
    if (def && IsSlQdZtb(*fd)) {
        TSFRowItem* qtXm = AggOrChild(fd, cloneRow, "QtXm", ClassId::QtXm);
        for (int i = 0; qtXm && i < qtXm->Count(); ++i) {
            TSFRowItem* fl = qtXm->GetChildren(i);
            // The search stops at the first category row with Lb 4, even if it holds no division.
            if (IsOf(fd, fl, ClassId::QtXmFl) && fl->GetPropAsInteger(fs.QtXmFl.Lb) == 4) {
                if (fl->Count() > 0 && IsOf(fd, fl->GetChildren(0), ClassId::Fb))
                    biz.ApplyMbToFb(fl->GetChildren(0), def);
                break;
            }
        }
    }

    // 4. Scoped templates of the source, paired by position; divisions matched by name.
    QHash<QString, TSFRowItem*> keyMap;
    if (sourceRow) {
        const std::vector<TSFRowItem*> sourceMbs
            = TemplatesOf(fd, GetAggObjByName(sourceRow, QStringLiteral("FyMb"), false));
        const std::vector<TSFRowItem*> cloneMbs = TemplatesOf(fd, settings);
        const std::array<TSFRowItem*, 2> sourceContainers = containers(sourceRow);
        // Stops at the end of the shorter list; templates beyond it have no partner.
        for (size_t t = 0; t < sourceMbs.size() && t < cloneMbs.size(); ++t) {
            TSFRowItem* sourceMb = sourceMbs[t];
            TSFRowItem* cloneMb = cloneMbs[t];
            const QString sourceKey = sourceMb->GetKey();
            // Recorded before the scope test, because step 5 needs the pairs of the "-" and
            // "default" templates as well.
            if (!sourceKey.isEmpty())
                keyMap.insert(sourceKey, cloneMb);
            // Steps 1 and 2 have already bound these two kinds.
            if (IsFixedScope(sourceMb->GetPropAsString(fs.FyMbb.SyFw)))
                continue;
            for (size_t c = 0; c < sourceContainers.size(); ++c) {
                TSFRowItem* from = sourceContainers[c];
                TSFRowItem* to = cloneContainers[c];
                if (!from || !to)
                    continue;
                for (int i = 0; i < from->Count(); ++i) {
                    TSFRowItem* fb = from->GetChildren(i);
                    TSFRowItem* fyb = IsOf(fd, fb, ClassId::Fb) ? OwnFybOf(fd, fb) : nullptr;
                    if (!fyb || fyb->GetPropAsString(fs.Fyb.MbKey) != sourceKey)
                        continue;
                    const QString mc = fb->GetPropAsString(fs.Fb.Mc);
                    TSFRowItem* match = nullptr;
                    // The same position is tried first, so that equal names pair correctly: with
                    // two divisions called "A", the second finds the second and not the first.
                    if (i < to->Count() && IsOf(fd, to->GetChildren(i), ClassId::Fb)
                        && to->GetChildren(i)->GetPropAsString(fs.Fb.Mc) == mc)
                        match = to->GetChildren(i);
                    // If the position does not fit, the first division of that name in the same
                    // container is taken; without one the division keeps its binding from step 2.
                    for (int j = 0; !match && j < to->Count(); ++j)
                        if (IsOf(fd, to->GetChildren(j), ClassId::Fb) && to->GetChildren(j)->GetPropAsString(fs.Fb.Mc) == mc)
                            match = to->GetChildren(j);
                    if (match)
                        biz.ApplyMbToFb(match, cloneMb);
                }
            }
        }
    }

    // 5. Every fee table of the clone that still names a source template names its pair.
    if (!keyMap.isEmpty()) {
        // Reaches the tables the steps above did not rebind, such as those of bills and norms
        // copied with a source key.
        std::vector<TSFRowItem*> fybs;
        CollectFybs(fd, cloneRow, fybs);
        for (TSFRowItem* fyb : fybs) {
            // A key that is not in the map gives null, so tables already bound to the clone's
            // templates stay as they are.
            TSFRowItem* mb = keyMap.value(fyb->GetPropAsString(fs.Fyb.MbKey));
            if (mb)
                SetTextIfChanged(fyb, fs.Fyb.MbKey, mb->GetKey());
        }
    }
    // Comes last, since the scopes are made from the final bindings; the lists must hold ids of
    // the clone's divisions, not those of the source.
    biz.RecomputeScopes(settings);
}
