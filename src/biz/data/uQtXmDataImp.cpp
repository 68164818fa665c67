// Other items, statutory fees, taxes and price differences.
#include "uQtXmDataImp.h"

#include "uBizDataRegistry.h"
#include "uBizStateScope.h"
#include "uFileDataHelper.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uRowAppend.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "uSVariant.h"

#include <utility>

using file_schema::ClassId;

namespace qtxm_imp {

// Compares with this project's class object and accepts a null row, so results of a lookup can be
// passed straight in. Rows of a source project are tested by class name with `IsOfName` instead.
bool IsOf(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->ClassDef() == fd.Class(id);
}

bool IsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

using data_rows::AppendRow;

// Writes one value in its own edit when it differs; whether it changed.
bool PostValue(TFileDataHandler& fd, TSFRowItem* row, TSFRowField* field, const TSVariant& value)
{
    // Returns false for a null row or field as well as for an equal value, so callers can pass
    // lookup results unchecked and an unchanged row is not posted again.
    if (!row || !field || row->GetPropValue(field) == value)
        return false;
    TSFDataSet& ds = fd.sdFile();
    // A refused edit also returns false, and the row keeps its old value.
    if (!ds.Edit(row))
        return false;
    try {
        row->SetPropValue(field, value);
        ds.Post();
    } catch (...) {
        // The edit is cancelled before the exception goes on; otherwise the data set would stay in
        // edit state on this row after the failure.
        ds.CancelEdit();
        throw;
    }
    return true;
}

// Compares the name of the class and not the class object, which lets the copy methods recognise
// rows that belong to another project.
bool IsOfName(const TSFRowItem* row, const char* defName)
{
    return row && row->ClassDef()->DefName() == QLatin1String(defName);
}

// The first child of a category-like row of that class name and Lb; null when none.
TSFRowItem* ChildOfLb(TSFRowItem* parent, const char* defName, int lb)
{
    // A null parent ends the loop at once, so lookups can be nested: a missing category makes the
    // search for its subcategory return null too.
    for (int i = 0; parent && i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (IsOfName(child, defName) && row_field::Int(child, "Lb") == lb)
            return child;
    }
    return nullptr;
}

bool HasGuid(TSFRowItem* row)
{
    // A filled `Guid` marks a row carried over from the tender, an empty one a row the bidder
    // added. `CopyList` and `MergeJrg` decide by this what to keep, match or clone.
    return !row_field::Text(row, "Guid").isEmpty();
}

// Empties the Guid of a new row and of the rows below it.
void ClearGuids(TFileDataHandler& fd, TSFRowItem* row)
{
    // A class without a `Guid` field is passed over, but its children are still visited.
    if (TSFRowField* guid = row->GetFieldByName(QStringLiteral("Guid")))
        PostValue(fd, row, guid, TSVariant(QString()));
    for (int i = 0; i < row->Count(); ++i)
        ClearGuids(fd, row->GetChildren(i));
}

// The non-blank day-work rows below a row, at any depth through rows of other classes.
void CollectJrg(TSFRowItem* row, std::vector<TSFRowItem*>& out)
{
    // A day-work row ends the descent: it is collected, or dropped when blank, and what lies below
    // it is not searched. Order is that of the tree, which decides the pairing in `MergeJrg`.
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsOfName(child, "Jrg")) {
            if (!IsBlank(child))
                out.push_back(child);
        } else {
            CollectJrg(child, out);
        }
    }
}

// The first fee row coded "sj", in pre-order below `row`.
TSFRowItem* FindSjBelow(TSFRowItem* row, TSFRowField* bh)
{
    // `row` itself is not tested. A child is checked before its own descendants, and those before
    // the next sibling, so a deep match under the first child wins over a direct match in the
    // second.
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (child->GetPropAsString(bh) == QLatin1String("sj"))
            return child;
        if (TSFRowItem* found = FindSjBelow(child, bh))
            return found;
    }
    return nullptr;
}

// The fee table of a row (its aggregate named "Fyb", not created); null when none.
TSFRowItem* FybOf(TSFRowItem* row)
{
    TSFRowField* field = row ? row->GetFieldByName(QStringLiteral("Fyb")) : nullptr;
    return field ? row->QueryAggObj(field) : nullptr;
}

// Climbs from an item row past the list that holds it to the row whose fee table is then searched.
// Null when either step has no parent.
TSFRowItem* TwoLevelsUp(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    return parent ? parent->SFParent() : nullptr;
}

} // namespace qtxm_imp

// `EnsureFl` stores this text in the `Mc` of a category it creates, so changing a name here
// affects new rows and not those already in a project. A value outside the listed cases gives an
// empty string.
QString QtXmLbName(TQtXmLb type)
{
    switch (type) {
    case qxlZlJe: return QStringLiteral("暂列金额");
    case qxlZgjXx: return QStringLiteral("暂估价信息");
    case qxlJrg: return QStringLiteral("计日工");
    case qxlZcbFwf: return QStringLiteral("总承包服务费");
    case qxlDlBj: return QStringLiteral("独立报价");
    }
    return {};
}

// `InitFl` stores this text when it creates a subcategory; lookups go by `Lb`, so a changed
// caption does not break them.
QString ZgjXxLbName(TZgjXxLb type)
{
    switch (type) {
    case zxlClZgj: return QStringLiteral("材料暂估价");
    case zxlZyGcZgj: return QStringLiteral("专业工程暂估价");
    }
    return {};
}

// ---- TQtXmDataImp

TQtXmDataImp::TQtXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The handlers below capture this object, so it must live as long as these fields can be
    // calculated.
    const file_schema::TFields& f = FFileData.Fields();
    // A row counts as blank by its state or when both texts are empty and all three amounts are 0.
    // A row with nothing but `Hj` = 100 is therefore not blank. `UpdateZtbKind` relies on this to
    // skip unfilled rows.
    f.ZyGcZgj.IsBlank->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        const file_schema::TZyGcZgjFields& z = FFileData.Fields().ZyGcZgj;
        const bool blank = qtxm_imp::IsBlank(row)
            || (row->GetPropAsString(z.Mc).isEmpty() && row->GetPropAsString(z.GcNr).isEmpty()
                && row->GetPropAsFloat(z.FbCgFs) == 0 && row->GetPropAsFloat(z.FbCgr) == 0
                && row->GetPropAsFloat(z.Hj) == 0);
        return TSVariant(blank);
    };
    // Independent quotes of 100 and 50 show as 150, and children of other classes add nothing. The
    // other categories return their stored `Fy`.
    f.QtXmFl.Je->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        const file_schema::TFields& fs = FFileData.Fields();
        if (row->GetPropAsInteger(fs.QtXmFl.Lb) != int(qxlDlBj))
            return TSVariant(row->GetPropAsFloat(fs.QtXmFl.Fy));
        double sum = 0;
        for (int i = 0; i < row->Count(); ++i)
            if (qtxm_imp::IsOf(FFileData, row->GetChildren(i), ClassId::DlBj))
                sum += row->GetChildren(i)->GetPropAsFloat(fs.DlBj.Hj);
        return TSVariant(sum);
    };
    // Only the day-work category has a caption that depends on the kind of file; the others show
    // the stored `Mc`, which is not altered here.
    f.QtXmFl.ShowMc->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        const file_schema::TQtXmFlFields& q = FFileData.Fields().QtXmFl;
        if (row->GetPropAsInteger(q.Lb) != int(qxlJrg))
            return TSVariant(row->GetPropAsString(q.Mc));
        return TSVariant(IsSlQdFile(FFileData) ? QtXmJrgSlCaption : QtXmJrgCaption);
    };
    f.QtXm.GlfLr->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        if (!IsSlQdZtb(FFileData))
            return TSVariant(0.0);
        TSFRowItem* fl = qtxm_imp::ChildOfLb(row, "QtXmFl", int(qxlDlBj));
        // Only the first child of the independent-quote category is looked at, the place where
        // `InitFl` puts the section in an empty category. If it is missing or of another class the
        // result is 0.
        TSFRowItem* fb = fl && fl->Count() > 0 ? fl->GetChildren(0) : nullptr;
        return TSVariant(qtxm_imp::IsOf(FFileData, fb, ClassId::Fb)
                ? fb->GetPropAsFloat(FFileData.Fields().Fb.GlfLrHj)
                : 0.0);
    };
}

// Lets callers pass whatever row they hold: the other-items row, one of its categories, or a unit
// project, single project or group. A unit project has the row as a child, the two upper levels as
// an aggregate. Other classes and null give null, which the lookups built on this pass through.
TSFRowItem* TQtXmDataImp::QtXmRowOf(TSFRowItem* parent)
{
    using namespace qtxm_imp;
    if (!parent)
        return nullptr;
    if (IsOf(FFileData, parent, ClassId::QtXm))
        return parent;
    if (IsOf(FFileData, parent, ClassId::QtXmFl))
        return parent->SFParent();
    if (IsOf(FFileData, parent, ClassId::DwGc))
        return TFileDataHandler::FindChild(parent, fotQtXm);
    if (IsOf(FFileData, parent, ClassId::QtGc))
        return parent->GetAggObj(FFileData.Fields().QtGc.QtXm);
    if (IsOf(FFileData, parent, ClassId::DxGc))
        return parent->GetAggObj(FFileData.Fields().DxGc.QtXm);
    return nullptr;
}

TSFRowItem* TQtXmDataImp::FindFl(TSFRowItem* parent, TQtXmLb type)
{
    return qtxm_imp::ChildOfLb(QtXmRowOf(parent), "QtXmFl", int(type));
}

TSFRowItem* TQtXmDataImp::FindFl(TSFRowItem* parent, TZgjXxLb type)
{
    using namespace qtxm_imp;
    // A row that already is the provisional-price category is used directly; anything else is
    // first resolved to that category.
    if (!(IsOf(FFileData, parent, ClassId::QtXmFl) && row_field::Int(parent, "Lb") == int(qxlZgjXx)))
        parent = FindFl(parent, qxlZgjXx);
    return ChildOfLb(parent, "ZgjXxFl", int(type));
}

TSFRowItem* TQtXmDataImp::AddMx(TSFRowItem* parent, TQtXmLb type, const QString& mc)
{
    using namespace qtxm_imp;
    // The caller may pass the category itself or a row from which it can be found. A missing
    // category is not created here: the result is null, and `EnsureFl` is the method that adds
    // one.
    if (!(IsOf(FFileData, parent, ClassId::QtXmFl) && row_field::Int(parent, "Lb") == int(type)))
        parent = FindFl(parent, type);
    if (!parent)
        return nullptr;
    ClassId id;
    switch (type) {
    case qxlZlJe: id = ClassId::ZlJe; break;
    case qxlJrg: id = ClassId::Jrg; break;
    case qxlZcbFwf: id = ClassId::ZcbFwf; break;
    // Provisional prices and independent quotes have no plain detail row for this overload, so
    // they throw. This is reached only when the category exists, because a missing one has already
    // returned null.
    default:
        throw EFDImpException(QStringLiteral("%1 其他项目分类中不能增加明细内容").arg(int(type)));
    }
    TSFRowField* mcField = FFileData.Class(id)->GetFieldByName(QStringLiteral("Mc"));
    if (mc.isEmpty() || !mcField)
        return AppendRow(FFileData, parent, id);
    return AppendRow(FFileData, parent, id, {{mcField, TSVariant(mc)}});
}

TSFRowItem* TQtXmDataImp::AddMx(TSFRowItem* parent, TZgjXxLb type, const QString& mc)
{
    using namespace qtxm_imp;
    // Both levels are checked, the subcategory and the category above it, before the row is taken
    // as it is. Otherwise the subcategory is searched for from `parent`.
    const bool isSub = IsOf(FFileData, parent, ClassId::ZgjXxFl) && row_field::Int(parent, "Lb") == int(type)
        && IsOf(FFileData, parent->SFParent(), ClassId::QtXmFl) && row_field::Int(parent->SFParent(), "Lb") == int(qxlZgjXx);
    if (!isSub)
        parent = FindFl(parent, type);
    if (!parent)
        return nullptr;
    ClassId id;
    switch (type) {
    case zxlClZgj: id = ClassId::ClZgjMx; break;
    case zxlZyGcZgj: id = ClassId::ZyGcZgj; break;
    default: throw EFDImpException(QStringLiteral("新建暂估价信息明细节点类型不明确"));
    }
    // A material detail shows its name from the summary row: only a stored Mc is written.
    TSFRowField* mcField = FFileData.Class(id)->GetFieldByName(QStringLiteral("Mc"));
    if (mc.isEmpty() || !mcField || mcField->OnCalcField)
        return AppendRow(FFileData, parent, id);
    return AppendRow(FFileData, parent, id, {{mcField, TSVariant(mc)}});
}

TSFRowItem* TQtXmDataImp::EnsureFl(TSFRowItem* qtXmRow, TQtXmLb type)
{
    // Looks before it appends, so repeated calls leave one category per `Lb` and do not touch the
    // name of an existing one.
    if (TSFRowItem* fl = qtxm_imp::ChildOfLb(qtXmRow, "QtXmFl", int(type)))
        return fl;
    const file_schema::TQtXmFlFields& f = FFileData.Fields().QtXmFl;
    return qtxm_imp::AppendRow(
        FFileData, qtXmRow, ClassId::QtXmFl, {{f.Lb, TSVariant(int(type))}, {f.Mc, TSVariant(QtXmLbName(type))}});
}

TSFRowItem* TQtXmDataImp::OwnerGcOf(TSFRowItem* row)
{
    // The order runs from the innermost level outwards. A unit project's row also lies below a
    // single project and the group, so testing the group first would return the wrong owner.
    for (ClassId id : {ClassId::DwGc, ClassId::DxGc, ClassId::QtGc})
        if (TSFRowItem* gc = row->GetAncestorOf(FFileData.Class(id), false))
            return gc;
    return nullptr;
}

// Adds what is missing and nothing else, so running it again on a filled category changes nothing.
// `zb` is true for tender files, which get an empty first detail row to type into; the fixed
// structure is made for the other kinds of file too.
void TQtXmDataImp::InitFl(TSFRowItem* qtXmRow, TSFRowItem* fl, TQtXmLb type, bool zb)
{
    using namespace qtxm_imp;
    switch (type) {
    case qxlZlJe:
        if (zb && fl->Count() == 0)
            AppendRow(FFileData, fl, ClassId::ZlJe);
        break;
    case qxlZgjXx: {
        const file_schema::TZgjXxFlFields& z = FFileData.Fields().ZgjXxFl;
        for (TZgjXxLb lb : {zxlClZgj, zxlZyGcZgj})
            if (!ChildOfLb(fl, "ZgjXxFl", int(lb)))
                AppendRow(FFileData, fl, ClassId::ZgjXxFl, {{z.Mc, TSVariant(ZgjXxLbName(lb))}, {z.Lb, TSVariant(int(lb))}});
        // Looked up after the loop because the subcategory may have been appended only a moment
        // ago.
        TSFRowItem* zyGc = ChildOfLb(fl, "ZgjXxFl", int(zxlZyGcZgj));
        if (zb && zyGc && zyGc->Count() == 0)
            AppendRow(FFileData, zyGc, ClassId::ZyGcZgj);
        break;
    }
    case qxlJrg:
        if (zb && fl->Count() == 0)
            AppendRow(FFileData, fl, ClassId::Jrg);
        break;
    case qxlZcbFwf:
        if (zb && fl->Count() == 0)
            AppendRow(FFileData, fl, ClassId::ZcbFwf);
        break;
    case qxlDlBj:
        if (IsSlQdZtb(FFileData)) {
            bool hasFb = false;
            // An existing section is left as it is, so neither the sync nor the starter bill below
            // is repeated for it.
            for (int i = 0; i < fl->Count() && !hasFb; ++i)
                hasFb = IsOf(FFileData, fl->GetChildren(i), ClassId::Fb);
            if (hasFb)
                break;
            TSFRowItem* fb = AppendRow(FFileData, fl, ClassId::Fb, {{FFileData.Fields().Fb.Mc, TSVariant(QtXmDlBjFbMc)}});
            // The section is synchronised with the nearest project above the other-items row;
            // without such a project it stays as appended.
            if (TSFRowItem* gc = OwnerGcOf(qtXmRow))
                FFileData.FbImp()->SyncDataWithGc(gc, fb);
            if (zb)
                AppendRow(FFileData, fb, ClassId::Qd);
        } else if (fl->Count() == 0) {
            // Unlike the categories above, an empty independent-quote list gets its first row
            // whatever the value of `zb`.
            AppendRow(FFileData, fl, ClassId::DlBj);
        }
        break;
    }
}

void TQtXmDataImp::InitDefData(TSFRowItem* qtXmRow)
{
    using namespace qtxm_imp;
    if (!IsOf(FFileData, qtXmRow, ClassId::QtXm))
        return;
    if (FFileData.JjGf() == jgk18GlQd) {
        // Road-works bill files keep other items on unit projects only.
        if (qtXmRow->GetAncestorOf(FFileData.Class(ClassId::DxGc), false)
            && !qtXmRow->GetAncestorOf(FFileData.Class(ClassId::DwGc), false))
            qtXmRow->ClearItems();
        // No default categories are added under this standard. Rows that hang from a unit project,
        // or from the group directly, keep what they have.
        return;
    }
    const bool zb = FFileData.WorkKind() == fwkZb;
    // The order matters under the 2013 standard: provisional prices are set up first, and the
    // service-fee step then removes the professional subcategory again. With the two swapped,
    // `InitFl` would bring that subcategory back after the removal.
    for (TQtXmLb type : {qxlZlJe, qxlZgjXx, qxlJrg, qxlZcbFwf, qxlDlBj}) {
        if (type == qxlZcbFwf && IsQdGf13(FFileData)) {
            HandleForGzZcb(qtXmRow);
            continue;
        }
        if (TSFRowItem* fl = EnsureFl(qtXmRow, type))
            InitFl(qtXmRow, fl, type, zb);
    }
}

void TQtXmDataImp::CopyAllData(TSFRowItem* qtXmRow, TSFRowItem* srcQtXmRow)
{
    using namespace qtxm_imp;
    // The target is tested against this project's class object, the source by class name, since it
    // may come from another project.
    if (!IsOf(FFileData, qtXmRow, ClassId::QtXm) || !IsOfName(srcQtXmRow, "QtXm"))
        return;
    TFileDataHandler* src = TFileDataHandler::FileDataOfRow(srcQtXmRow);
    if (!src || !src->Root())
        return;
    const bool bid = IsTbOrDeFile(FFileData);
    // Both states hold until the method returns, so the clones and value writes made by `CopyFl`
    // and its helpers run under them.
    TBizStateScope fill(FFileData, bsDataFill);
    TBizStateScope copying(FFileData, bsDataIsCopy);
    // The target's categories lead the copy. A source category without a counterpart of the same
    // `Lb` is ignored, and a target category missing in the source keeps its rows.
    for (int i = 0; i < qtXmRow->Count(); ++i) {
        TSFRowItem* fl = qtXmRow->GetChildren(i);
        if (!IsOf(FFileData, fl, ClassId::QtXmFl))
            continue;
        if (TSFRowItem* srcFl = ChildOfLb(srcQtXmRow, "QtXmFl", row_field::Int(fl, "Lb")))
            CopyFl(fl, srcFl, *src, bid);
    }
}

void TQtXmDataImp::CopyFl(TSFRowItem* fl, TSFRowItem* srcFl, TFileDataHandler& src, bool bid)
{
    using namespace qtxm_imp;
    switch (row_field::Int(fl, "Lb")) {
    case int(qxlZgjXx): {
        // Material provisional prices follow the bills; only professional estimates are copied.
        TSFRowItem* zyGc = ChildOfLb(fl, "ZgjXxFl", int(zxlZyGcZgj));
        TSFRowItem* srcZyGc = ChildOfLb(srcFl, "ZgjXxFl", int(zxlZyGcZgj));
        if (zyGc && srcZyGc)
            CopyList(zyGc, srcZyGc, bid);
        break;
    }
    // A bid must keep the tender's day-work rows and take only prices, so it merges; other files
    // replace the list.
    case int(qxlJrg):
        if (bid)
            MergeJrg(fl, srcFl);
        else
            CopyList(fl, srcFl, bid);
        break;
    case int(qxlZcbFwf):
        // Under the 2013 standard `HandleForGzZcb` removes this category, so there is nothing to
        // copy into one that is still present.
        if (!IsQdGf13(FFileData))
            CopyList(fl, srcFl, bid);
        break;
    case int(qxlDlBj):
        if (IsSlQdZtb(FFileData)) {
            // When the target uses the sectioned form and the source does not, their rows have
            // different structures, and the target is left unchanged.
            if (!IsSlQdZtb(src))
                break;
            TSFRowItem* fb = fl->Count() > 0 ? fl->GetChildren(0) : nullptr;
            TSFRowItem* srcFb = srcFl->Count() > 0 ? srcFl->GetChildren(0) : nullptr;
            // With a section on both sides, its content is replaced as a whole and the target's
            // section row stays. If either is missing, the list copy takes over.
            if (IsOf(FFileData, fb, ClassId::Fb) && IsOfName(srcFb, "Fb")) {
                fb->ClearItems();
                FFileData.FbImp()->CopyChildren(fb, srcFb, false);
            } else {
                CopyList(fl, srcFl, bid);
            }
        } else if (IsSlQdFile(FFileData) && IsSlQdFile(src) && !IsSlQdZtb(src)) {
            // Reached only when both files are of this bill kind and neither uses the sectioned
            // form. Any other pairing leaves the target's quotes untouched.
            CopyList(fl, srcFl, bid);
        }
        break;
    default:
        CopyList(fl, srcFl, bid);
        break;
    }
}

// Works in two passes: remove what may go, counting down so that a deletion does not shift rows
// still to be visited, then append from the source. In a bid, a list of A with a `Guid` and B
// without, copied from A with a `Guid` and C without, ends as A, C. In other files the list is
// emptied and refilled.
void TQtXmDataImp::CopyList(TSFRowItem* list, TSFRowItem* srcList, bool bid)
{
    using namespace qtxm_imp;
    // Bid files keep the rows carried over from the tender (those with a Guid).
    for (int i = list->Count() - 1; i >= 0; --i)
        if (!bid || !HasGuid(list->GetChildren(i)))
            list->DeleteItem(i);
    const bool glZtbVer = IsGlQdZtbVer(FFileData);
    for (int i = 0; i < srcList->Count(); ++i) {
        TSFRowItem* s = srcList->GetChildren(i);
        // Such a source row has its counterpart in the rows the bid kept, so cloning it would
        // double it. Nothing is taken from it except in the service-fee case that follows.
        if (bid && HasGuid(s)) {
            if (glZtbVer && IsOfName(s, "ZcbFwf")) {
                // The rate of a tender's service row goes to the same row of the bid.
                TSFRowItem* byGuid = nullptr;
                TSFRowItem* byMc = nullptr;
                // The first match by `Guid` and the first by name are noted in one pass, and the
                // `Guid` match wins wherever it stands. If row 1 shares the name and row 3 the
                // `Guid`, row 3 gets the rate. Without either match the rate is dropped.
                for (int j = 0; j < list->Count(); ++j) {
                    TSFRowItem* t = list->GetChildren(j);
                    if (!byGuid && row_field::Text(t, "Guid") == row_field::Text(s, "Guid"))
                        byGuid = t;
                    if (!byMc && row_field::Text(t, "Mc") == row_field::Text(s, "Mc"))
                        byMc = t;
                }
                if (TSFRowItem* t = byGuid ? byGuid : byMc)
                    PostValue(FFileData, t, FFileData.Fields().ZcbFwf.Fl, TSVariant(row_field::Float(s, "Fl")));
            }
            continue;
        }
        TSFRowItem* last = list->Count() > 0 ? list->GetChildren(list->Count() - 1) : nullptr;
        // Only the current last row is compared, so neighbours the comparer finds equal collapse:
        // X, X, Y becomes X, Y, while X, Y, X keeps all three.
        if (last && FFileData.Comparer()->SameRow(last, s, 0))
            continue;
        const int at = list->Count();
        list->CloneItemFrom(at, s, true);
        // `at` was the row count before cloning, so a larger count now means the clone sits at
        // that index. Its `Guid` is emptied so that later copies treat it as the bidder's own row
        // and not as one of the tender's.
        if (at < list->Count())
            ClearGuids(FFileData, list->GetChildren(at));
    }
}

// Carries prices from the source's day-work rows to equal rows of the target, then appends the
// source's own extras. Target rows are not deleted, and those without a partner keep their price.
void TQtXmDataImp::MergeJrg(TSFRowItem* fl, TSFRowItem* srcFl)
{
    using namespace qtxm_imp;
    std::vector<TSFRowItem*> sources;
    CollectJrg(srcFl, sources);
    std::vector<TSFRowItem*> targets;
    CollectJrg(fl, targets);
    const file_schema::TJrgFields& j = FFileData.Fields().Jrg;
    for (TSFRowItem* t : targets) {
        for (auto it = sources.begin(); it != sources.end(); ++it) {
            TSFRowItem* s = *it;
            // Type, name and unit must all agree. Two identical targets facing two identical
            // sources priced 30 and 40 get 30 and 40 in order, because a used source leaves the
            // list.
            if (row_field::Int(s, "Lx") != t->GetPropAsInteger(j.Lx) || row_field::Text(s, "Mc") != t->GetPropAsString(j.Mc)
                || row_field::Text(s, "Dw") != t->GetPropAsString(j.Dw))
                continue;
            // Erasing invalidates `it`, so the row pointer was saved before and the loop is left
            // through `break` without advancing the iterator. What remains in `sources` afterwards
            // is exactly the unmatched rows.
            sources.erase(it);
            const double dj = row_field::Float(s, "Dj");
            // A price of 0 counts as not filled in and does not overwrite the target's price. The
            // source row is still used up, so it is not appended below.
            if (dj != 0)
                PostValue(FFileData, t, j.Dj, TSVariant(dj));
            break;
        }
    }
    // The bidder's own rows are added; tender rows without a partner are gone from the tender.
    for (TSFRowItem* s : sources) {
        if (HasGuid(s))
            continue;
        // Extras go to the end of the category itself, even if the source held them deeper in its
        // tree.
        const int at = fl->Count();
        fl->CloneItemFrom(at, s, true);
        if (at < fl->Count())
            ClearGuids(FFileData, fl->GetChildren(at));
    }
}

void TQtXmDataImp::UpdateZtbKind(TSFRowItem* qtXmRow, TZtbZy destZtbKind)
{
    using namespace qtxm_imp;
    // The inner lookup may give null and the outer one passes it on, so a file without this
    // subcategory simply skips the loop.
    TSFRowItem* zyGc = ChildOfLb(ChildOfLb(qtXmRow, "QtXmFl", int(qxlZgjXx)), "ZgjXxFl", int(zxlZyGcZgj));
    const file_schema::TZyGcZgjFields& z = FFileData.Fields().ZyGcZgj;
    for (int i = 0; zyGc && i < zyGc->Count(); ++i) {
        TSFRowItem* row = zyGc->GetChildren(i);
        // Blank rows and rows whose `GcSx` is 0 are left alone; only a value already set follows
        // the new kind. With a new kind of 2, rows of 0, 1 and 3 become 0, 2 and 2.
        if (IsOf(FFileData, row, ClassId::ZyGcZgj) && !row->GetPropAsBoolean(z.IsBlank) && row->GetPropAsInteger(z.GcSx) != 0)
            PostValue(FFileData, row, z.GcSx, TSVariant(int(destZtbKind)));
    }
}

void TQtXmDataImp::HandleForGzZcb(TSFRowItem* qtXmRow)
{
    using namespace qtxm_imp;
    // Does nothing under other standards, so it can be called without testing the standard first.
    // A second call finds neither row and changes nothing.
    if (!qtXmRow || !IsQdGf13(FFileData))
        return;
    if (TSFRowItem* zcb = ChildOfLb(qtXmRow, "QtXmFl", int(qxlZcbFwf)))
        qtXmRow->RemoveItem(zcb);
    TSFRowItem* zgj = ChildOfLb(qtXmRow, "QtXmFl", int(qxlZgjXx));
    // `zgj` is not null inside the branch, since a subcategory can only be found below an existing
    // category. The material subcategory beside it is kept.
    if (TSFRowItem* zyGc = ChildOfLb(zgj, "ZgjXxFl", int(zxlZyGcZgj)))
        zgj->RemoveItem(zyGc);
}

// ---- TGfXmDataImp

TGfXmDataImp::TGfXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The amount is read from the fee table each time: the row's `ExtBh` names a fee row, and its
    // `Jsz` is the result. No fee table or no such code gives 0.
    FFileData.Fields().GfXm.Je->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        TSFRowItem* fyh = FindFyhByBh(qtxm_imp::TwoLevelsUp(row), row->GetPropAsString(FFileData.Fields().GfXm.ExtBh));
        return TSVariant(fyh ? fyh->GetPropAsFloat(FFileData.Fields().Fyh.Jsz) : 0.0);
    };
}

TSFRowItem* TGfXmDataImp::FindFyhByBh(TSFRowItem* row, const QString& bh)
{
    TSFRowItem* fyb = qtxm_imp::FybOf(row);
    if (!fyb)
        return nullptr;
    TSFRowField* bhField = FFileData.Fields().Fyh.Bh;
    // Searches two levels only, a top row before its own children and those before the next top
    // row. A code that occurs twice gives the first in that order, and a fee row on the third
    // level is not found.
    for (int i = 0; i < fyb->Count(); ++i) {
        TSFRowItem* top = fyb->GetChildren(i);
        if (top->GetPropAsString(bhField) == bh)
            return top;
        for (int k = 0; k < top->Count(); ++k)
            if (top->GetChildren(k)->GetPropAsString(bhField) == bh)
                return top->GetChildren(k);
    }
    return nullptr;
}

// ---- TSjXmDataImp

TSjXmDataImp::TSjXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // Works like the statutory fee amount, but the fee row is found by the fixed code `sj` and not
    // by a code stored on the item.
    FFileData.Fields().SjXm.Je->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        TSFRowItem* fyh = FindSjFyh(qtxm_imp::TwoLevelsUp(row));
        return TSVariant(fyh ? fyh->GetPropAsFloat(FFileData.Fields().Fyh.Jsz) : 0.0);
    };
}

TSFRowItem* TSjXmDataImp::FindSjFyh(TSFRowItem* row)
{
    TSFRowItem* fyb = qtxm_imp::FybOf(row);
    // Unlike `FindFyhByBh` this goes to any depth, so the tax row is found however deeply the
    // template nests it.
    return fyb ? qtxm_imp::FindSjBelow(fyb, FFileData.Fields().Fyh.Bh) : nullptr;
}

// ---- TSqShBcXmDataImp

TSqShBcXmDataImp::TSqShBcXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The total is stored, not calculated on reading: a price of 12.5 and a quantity of 4 post as
    // 50. It is written again at each post, so a value put into `Hj` by hand does not last.
    // Setting it before the post makes it part of the same edit.
    FFileData.Class(ClassId::SqShBcXm)->BeforePost = [this](TSFRowItem* row, TSFPostStatus) {
        const file_schema::TSqShBcXmFields& x = FFileData.Fields().SqShBcXm;
        if (row)
            row->SetPropAsFloat(x.Hj, row->GetPropAsFloat(x.Dj) * row->GetPropAsFloat(x.Sl));
    };
    // The row number is computed on reading, so inserting or deleting a row needs no renumbering.
    FFileData.Fields().SqShBcXm.Hh->OnCalcField
        = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(FFileData.CommImp1()->GetRowNo(row)); };
}

void biz_data::RegisterQtXmDataImps(TFileDataImpRegistry& registry, bool install)
{
    using enum TFileDataSlot;
    if (!install) {
        // These four slots mirror the registrations below; a slot added there has to be added here
        // too, or it stays registered after removal.
        for (TFileDataSlot slot : {QtXm, GfXm, SjXm, SqShBcXm})
            registry.UnRegister(slot);
        return;
    }
    // Each factory makes a new object for the given file data, and its constructor sets the
    // calculation handlers for that project.
    registry.Register<QtXm>([](TFileDataHandler& fd) { return std::make_shared<TQtXmDataImp>(fd); });
    registry.Register<GfXm>([](TFileDataHandler& fd) { return std::make_shared<TGfXmDataImp>(fd); });
    registry.Register<SjXm>([](TFileDataHandler& fd) { return std::make_shared<TSjXmDataImp>(fd); });
    registry.Register<SqShBcXm>([](TFileDataHandler& fd) { return std::make_shared<TSqShBcXmDataImp>(fd); });
}
