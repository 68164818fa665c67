// Unit projects: key and totals, fee elements, copies, fee templates from the library's
// categories, tender materials, formwork bills and the specialty's business rules.
#include "uDwGcDataImp.h"

#include "uBizDataRegistry.h"
#include "uBizStateScope.h"
#include "uFeeTableRules.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFyMbMatcher.h"
#include "uListHelpers.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <utility>
#include <vector>

using file_schema::ClassId;

namespace dwgc_imp {

// Written by the BeforePost hook in HookEvents to a unit project posted with an empty key; a key
// that is already set is kept.
const QString kGcKey = QStringLiteral("#GC");
// Must equal the GcLx text of the library category: AddCategoryTemplates copies that text into the
// template's GcLb, and LoadGlZzFyMb and AdjustFb100GcLx then look the template up by it.
const QString kGeneralChapter = QStringLiteral("总则");
// Serves both as the name MoveTemplateQdToCs searches for and as the name it gives a section it
// has to insert, so a later run finds the section made by an earlier one.
const QString kFormworkSection = QStringLiteral("混凝土模板及支架(撑)");

[[noreturn]] void AssertFailed(int line)
{
    throw Exception(QStringLiteral("Assertion failure (uDwGcDataImp, line %1)").arg(line));
}

// Tested in every build, as nothing here depends on NDEBUG. The do/while form makes it a single
// statement, so it can stand in an unbraced if.
#define DWGC_ASSERT(cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            dwgc_imp::AssertFailed(__LINE__);                                                                \
    } while (false)

// A null row or field counts as 0, so the sums built on this need no checks of their own for
// absent children or fields.
double Num(TSFRowItem* row, TSFRowField* field)
{
    return row && field ? row->GetPropAsFloat(field) : 0.0;
}

QString Text(TSFRowItem* row, TSFRowField* field)
{
    return row && field ? row->GetPropAsString(field) : QString();
}

bool IsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

// Writes the values in one edit when one of them differs; false when nothing changed. An edit
// that fails half-way is cancelled.
bool PostChanges(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    // Comparing first keeps an unchanged row out of edit, so no post and no BeforePost handler
    // runs for it. Null fields are passed over here and again when writing.
    bool differs = false;
    for (const auto& value : values)
        if (value.first && row->GetPropValue(value.first) != value.second)
            differs = true;
    TSFDataSet* ds = row->SFOwner();
    if (!differs || !ds || !ds->Edit(row))
        return false;
    // Post is inside the try as well, so an exception from a BeforePost handler also cancels the
    // edit before it goes on to the caller.
    try {
        for (const auto& value : values)
            if (value.first)
                row->SetPropValue(value.first, value.second);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
    return true;
}

// The first child of the class; null.
TSFRowItem* FirstChildOf(TSFRowItem* row, TSFClass* cls)
{
    // The loop condition also tests the row and the class, so a null of either gives null and
    // lookups can be chained without checks between them.
    for (int i = 0; row && cls && i < row->Count(); ++i)
        if (row->GetChildren(i)->SFClassDef() == cls)
            return row->GetChildren(i);
    return nullptr;
}

// The row's project, when that project is open and the row still in it.
TFileDataHandler* LiveOwnerOf(TSFRowItem* row)
{
    TFileDataHandler* owner = row ? TFileDataHandler::FileDataOfRow(row) : nullptr;
    // CopyAt, CopyAllData and CopyGcData all take null here to mean that there is nothing to copy.
    return owner && owner->sdFile().Active() && !row->Deleted() ? owner : nullptr;
}

// Clears a list and clones the source's children into it with their children and aggregates.
void ReplaceChildren(TSFRowItem* dest, TSFRowItem* src)
{
    // The list is emptied before the source is read, so src must be neither dest nor a row inside
    // it: its children would be gone before they were cloned.
    dest->ClearItems();
    dest->CloneAllChildrenFrom(src, true, {ckChildren, ckAggFields});
}

// Strips up to nine trailing decimal digits; `digits` receives them.
QString StripTrailingDigits(const QString& text, QString& digits)
{
    int end = int(text.size());
    // Nine digits at most keep the number within an int, since 999999999 is below 2147483647.
    // "A12" splits into "A" and "12"; "1234567890" leaves "1" and gives the last nine digits.
    while (end > 0 && int(text.size()) - end < 9 && text.at(end - 1) >= u'0' && text.at(end - 1) <= u'9')
        --end;
    digits = text.mid(end);
    return text.left(end);
}

} // namespace dwgc_imp

// ---- construction

TDwGcDataImp::TDwGcDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    HookEvents();
    HookCalcFields();
}

bool TDwGcDataImp::IsDwGc(const TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::DwGc);
}

void TDwGcDataImp::HookEvents()
{
    // The project's post bookkeeping wraps every table's posts; this adds the unit's own key.
    TSFClass* cls = FFileData.Class(ClassId::DwGc);
    if (!cls)
        return;
    TFileDataHandler* fd = &FFileData;
    TSFRowField* key = FFileData.Fields().DwGc.Key;
    // Assigning BeforePost replaces the handler that is there, so it is kept and called first;
    // without that the project's own post bookkeeping would stop for unit projects.
    TSFPostEvent previous = cls->BeforePost;
    cls->BeforePost = [previous, key](TSFRowItem* row, TSFPostStatus status) {
        if (previous)
            previous(row, status);
        if (key && row->GetPropAsString(key).isEmpty())
            row->SetPropAsString(key, dwgc_imp::kGcKey);
    };
    cls->OnBuildKey = [fd](TSFRowItem* row, const QString& code) { return BuildGcKey(*fd, row, code); };
}

void TDwGcDataImp::HookCalcFields()
{
    // The handlers below capture f by value, which copies the field pointers as they are now. The
    // fields must therefore be resolved before this object is constructed; one resolved later
    // would stay null in the handlers.
    const auto& f = FFileData.Fields().DwGc;
    TFileDataHandler* fd = &FFileData;
    // A field the project does not have is null and gets no handler, so each binding below can be
    // written without a check.
    const auto bind = [](TSFRowField* field, TSFCalcFieldEvent handler) {
        if (field)
            field->OnCalcField = std::move(handler);
    };
    bind(f.GcRgf, [f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(dwgc_imp::Num(row, f.Rgf) + dwgc_imp::Num(row, f.CsRgf));
    });
    bind(f.GcClf, [f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(dwgc_imp::Num(row, f.Clf) + dwgc_imp::Num(row, f.CsClf));
    });
    bind(f.GcJxf, [f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(dwgc_imp::Num(row, f.Jxf) + dwgc_imp::Num(row, f.CsJxf));
    });
    bind(f.Zgj, [f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(dwgc_imp::Num(row, f.ClZgj) + dwgc_imp::Num(row, f.ZyGcZgj));
    });
    // Takes off the same two amounts that Zgj adds up, repeating the sum instead of reading that
    // field, so a change to one formula belongs in the other too. With FbFxFy 1000, ClZgj 80 and
    // ZyGcZgj 20 this gives 900.
    bind(f.QdHj_NoZgj, [f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(
            dwgc_imp::Num(row, f.FbFxFy) - (dwgc_imp::Num(row, f.ClZgj) + dwgc_imp::Num(row, f.ZyGcZgj)));
    });
    bind(f.GlfLr, [fd](TSFRowItem* row, TSFRowField*) {
        // The field is looked up by name on the child because each child class has a field object
        // of its own. A missing child or field counts as 0.
        const auto sub = [fd, row](ClassId id) {
            TSFRowItem* child = dwgc_imp::FirstChildOf(row, fd->Class(id));
            TSFRowField* field = child ? child->GetFieldByName(QStringLiteral("GlfLr")) : nullptr;
            return dwgc_imp::Num(child, field);
        };
        // With 50, 10 and 5 on the FbFx, Cs and QtXm children the result is 65 in bill mode and 50
        // otherwise.
        double value = sub(ClassId::FbFx);
        if (fd->IsQdMode())
            value += sub(ClassId::Cs) + sub(ClassId::QtXm);
        return TSVariant(value);
    });
    bind(f.GfFy_, [fd, f](TSFRowItem* row, TSFRowField*) {
        // The applied template's first item (pre-order) named for statutory fees, else the stored amount.
        TSFRowItem* fyMbb = FindFyMb(*fd, row);
        TSFRowItem* item = nullptr;
        if (fyMbb) {
            TSFRowField* mc = fd->Fields().FyXm.Mc;
            std::vector<TSFRowItem*> stack;
            // Children are pushed last to first so that the first is popped first. That gives the
            // pre-order on which "first item" depends; pushing them forwards would find the last
            // branch's item instead.
            for (int i = fyMbb->Count() - 1; i >= 0; --i)
                stack.push_back(fyMbb->GetChildren(i));
            while (!stack.empty() && !item) {
                TSFRowItem* r = stack.back();
                stack.pop_back();
                // A name only has to contain the text, so a longer title matches too. Rows of
                // other classes never match, but their children are still searched.
                if (r->SFClassDef() == fd->Class(ClassId::FyXm)
                    && dwgc_imp::Text(r, mc).contains(QStringLiteral("规费")))
                    item = r;
                for (int i = r->Count() - 1; i >= 0; --i)
                    stack.push_back(r->GetChildren(i));
            }
        }
        return TSVariant(item ? FindFyXmJsz(*fd, row, item, false) : dwgc_imp::Num(row, f.GfFy));
    });
}

// ---- fee elements

double TDwGcDataImp::CalcE79(TSFRowItem* dwGc)
{
    return dwgc_imp::Num(dwGc, FFileData.Fields().DwGc.D100Z);
}

// With FbFxFy 1000, Yqx 30 and Szx 20 this gives 950. CalcE111 starts from this result and takes
// AqScf off it, so a change here moves both.
double TDwGcDataImp::CalcE110(TSFRowItem* dwGc)
{
    const auto& f = FFileData.Fields().DwGc;
    return dwgc_imp::Num(dwGc, f.FbFxFy) - dwgc_imp::Num(dwGc, f.Yqx) - dwgc_imp::Num(dwGc, f.Szx);
}

double TDwGcDataImp::CalcE111(TSFRowItem* dwGc)
{
    return CalcE110(dwGc) - dwgc_imp::Num(dwGc, FFileData.Fields().DwGc.AqScf);
}

// Differs from CalcE113 only by adding QtXmf: with FbFxFy 1000, QtXmf 60 and D100Z 100 this gives
// 960 and CalcE113 gives 900.
double TDwGcDataImp::CalcE112(TSFRowItem* dwGc)
{
    const auto& f = FFileData.Fields().DwGc;
    return dwgc_imp::Num(dwGc, f.FbFxFy) + dwgc_imp::Num(dwGc, f.QtXmf) - dwgc_imp::Num(dwGc, f.D100Z);
}

double TDwGcDataImp::CalcE113(TSFRowItem* dwGc)
{
    const auto& f = FFileData.Fields().DwGc;
    return dwgc_imp::Num(dwGc, f.FbFxFy) - dwgc_imp::Num(dwGc, f.D100Z);
}

double TDwGcDataImp::CalcE114(TSFRowItem* dwGc)
{
    const auto& f = FFileData.Fields().DwGc;
    // Runs from D200Z to D700Z; D100Z is left out and is read by CalcE79, CalcE112 and CalcE113
    // instead.
    double sum = 0;
    for (TSFRowField* field : {f.D200Z, f.D300Z, f.D400Z, f.D500Z, f.D600Z, f.D700Z})
        sum += dwgc_imp::Num(dwGc, field);
    return sum;
}

// ---- row questions

TSFRowItem* TDwGcDataImp::DwGcAt(TSFRowItem* row) const
{
    return row ? row->GetAncestorOf(FFileData.Class(ClassId::DwGc), true) : nullptr;
}

int TDwGcDataImp::GetRowJfMs(TSFRowItem* row)
{
    TSFRowItem* dwGc = DwGcAt(row);
    // The cast keeps the low byte only, so the answer lies between 0 and 255: a stored -1 reads as
    // 255. A row outside any unit project gives 0.
    return dwGc ? int(uint8_t(dwGc->GetPropAsInteger(FFileData.Fields().DwGc.JfMs))) : 0;
}

// The unit project above the row decides. A row outside one falls back to the Kind of the
// project's QtGc row, and to 0 when there is none. GetRowQdKind takes the same path with QdKind;
// GetRowJfMs has no such fallback.
TDeGljKind TDwGcDataImp::GetRowGcKind(TSFRowItem* row)
{
    if (TSFRowItem* dwGc = DwGcAt(row))
        return TDeGljKind(dwGc->GetPropAsInteger(FFileData.Fields().DwGc.Kind));
    TSFRowItem* qtGc = FFileData.QtGc();
    return qtGc ? TDeGljKind(qtGc->GetPropAsInteger(FFileData.Fields().QtGc.Kind)) : TDeGljKind(0);
}

TDeGljKind TDwGcDataImp::GetRowQdKind(TSFRowItem* row)
{
    if (TSFRowItem* dwGc = DwGcAt(row))
        return TDeGljKind(dwGc->GetPropAsInteger(FFileData.Fields().DwGc.QdKind));
    TSFRowItem* qtGc = FFileData.QtGc();
    return qtGc ? TDeGljKind(qtGc->GetPropAsInteger(FFileData.Fields().QtGc.QdKind)) : TDeGljKind(0);
}

bool TDwGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    // Found by name, so a row of any class with a field ZtbKind can be updated. False can mean no
    // such field, an equal value already stored, or an edit that was refused.
    TSFRowField* field = row ? row->GetFieldByName(QStringLiteral("ZtbKind")) : nullptr;
    return field && dwgc_imp::PostChanges(row, {{field, kind}});
}

// ---- copies

QString TDwGcDataImp::GetNewDwGcMc(const QString& mc, TSFRowItem* dxRow)
{
    TSFClass* dwCls = FFileData.Class(ClassId::DwGc);
    TSFRowField* mcField = FFileData.Fields().DwGc.Mc;
    // An empty name is replaced by that of the last unit project under dxRow, so a new unit
    // continues the numbering of its neighbours.
    QString name = mc;
    if (name.isEmpty() && dxRow)
        for (int i = dxRow->Count() - 1; i >= 0; --i)
            if (dxRow->GetChildren(i)->SFClassDef() == dwCls) {
                name = dwgc_imp::Text(dxRow->GetChildren(i), mcField);
                break;
            }
    QString digits;
    const QString stripped = dwgc_imp::StripTrailingDigits(name, digits);
    // Exactly four trailing digits above 1900 are read as a year and not as a serial number:
    // "A2024" becomes "A2024-1", not "A2025". "A12" goes on to the serial search with the stem
    // "A".
    if (digits.size() == 4 && digits.toInt() > 1900)
        return QStringLiteral("%1-1").arg(name);
    // Only unit projects directly under dxRow make a name taken; equal names elsewhere in the
    // project do not count. With a null dxRow every candidate is free.
    const auto taken = [dxRow, dwCls, mcField](const QString& candidate) {
        for (int i = 0; dxRow && i < dxRow->Count(); ++i)
            if (TSFRowItem* c = dxRow->GetChildren(i);
                c->SFClassDef() == dwCls && dwgc_imp::Text(c, mcField) == candidate)
                return true;
        return false;
    };
    return GetNextSerialText(stripped, taken, 0, 1);
}

// Makes an empty unit project of the source's kinds, names it, and has CopyAllData fill it. Null
// means the source's project is closed, the source is deleted, or no row could be made; null
// arguments and a source of another class throw.
TSFRowItem* TDwGcDataImp::CopyAt(TSFRowItem* dxRow, TSFRowItem* srcDwRow, int insertPos)
{
    DWGC_ASSERT(dxRow && srcDwRow);
    TFileDataHandler* srcFile = dwgc_imp::LiveOwnerOf(srcDwRow);
    // A source of a closed project gives nothing: no row is made.
    if (!srcFile)
        return nullptr;
    DWGC_ASSERT(srcDwRow->SFClassDef() == srcFile->Class(ClassId::DwGc));
    // The source's resources are built into this project once, by CopyAllData: a second pass
    // would make a second set of the resources it cannot match.
    if (insertPos < 0)
        insertPos = -1;
    QString mc = dwgc_imp::Text(srcDwRow, srcFile->Fields().DwGc.Mc);
    // Only a copy placed beside its source needs a new name; under another parent it keeps the
    // source's name as it is.
    if (srcDwRow->SFParent() == dxRow)
        mc = GetNewDwGcMc(mc, dxRow);
    // The file-level object makes the unit project of the source's specialties and project type.
    const auto& sf = srcFile->Fields().DwGc;
    // The kinds must be set before the data is copied: DoCopyAllData and ExecuteBiz read Kind from
    // the new row, not from the source, to choose what to copy and which rules to apply.
    TSFRowItem* row = FFileData.FileDataImp()->NewDwGcOf(dxRow, TDeGljKind(srcDwRow->GetPropAsInteger(sf.QdKind)),
        TDeGljKind(srcDwRow->GetPropAsInteger(sf.Kind)), TZtbZy(srcDwRow->GetPropAsInteger(sf.ZtbKind)),
        srcDwRow->GetPropAsString(sf.GcLx), false, insertPos);
    if (!row)
        return nullptr;
    try {
        dwgc_imp::PostChanges(row, {{FFileData.Fields().DwGc.Mc, mc}});
        CopyAllData(row, srcDwRow);
    } catch (...) {
        // Never a partial unit project: the half-made copy goes again.
        if (!row->Deleted() && row->SFParent())
            row->SFParent()->DeleteItem(row->Index());
        throw;
    }
    return row;
}

// Fills an existing unit project, either one made by CopyAt or one that already holds data. A
// source that is deleted or whose project is closed is passed over silently, while one of the
// wrong class throws.
void TDwGcDataImp::CopyAllData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow)
{
    DWGC_ASSERT(IsDwGc(dwGcRow) && srcDwRow);
    TFileDataHandler* srcFile = dwgc_imp::LiveOwnerOf(srcDwRow);
    if (!srcFile)
        return;
    DWGC_ASSERT(srcDwRow->SFClassDef() == srcFile->Class(ClassId::DwGc));
    // Needed only for a source of another project, and done before anything is copied; within one
    // project the resources are already there.
    if (srcFile != &FFileData)
        if (const auto& builder = FFileData.GljBuilder())
            builder->BuildAllGljs(srcDwRow);
    {
        // The braces end the bsDataFill state before ExecuteBiz and BizAfterCopyRow, so the rules
        // run on the finished data outside that state. It is left as well when the copy throws.
        TBizStateScope fill(FFileData, bsDataFill);
        DoCopyAllData(dwGcRow, srcDwRow, *srcFile);
    }
    ExecuteBiz(dwGcRow);
    BizAfterCopyRow(dwGcRow);
}

void TDwGcDataImp::DoCopyAllData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow, TFileDataHandler& srcFile)
{
    const auto& f = FFileData.Fields().DwGc;
    CopyGcData(dwGcRow, srcDwRow, false);
    // Decides how lists with data on both sides meet: when true, FbFx is merged into the target
    // and the plain lists are left alone; when false, the target's rows are cleared and replaced.
    const bool tbOrDe = IsTbOrDeFile(FFileData);

    // Water-works equipment of tender files.
    if (FFileData.WorkKind() == fwkZb && dwGcRow->GetPropAsInteger(f.Kind) == 20 && f.SlSb) {
        TSFRowField* srcSlSb = srcDwRow->GetFieldByName(f.SlSb->FieldName());
        TSFRowItem* src = srcSlSb ? srcDwRow->QueryAggObj(srcSlSb) : nullptr;
        // An absent or empty source list leaves the target's list as it is instead of clearing it.
        if (src && src->Count() > 0)
            dwgc_imp::ReplaceChildren(dwGcRow->GetAggObj(f.SlSb), src);
    }

    TSFRowItem* srcFbFx = nullptr;
    TSFRowItem* destFbFx = nullptr;
    for (int i = 0; i < srcDwRow->Count(); ++i) {
        TSFRowItem* c = srcDwRow->GetChildren(i);
        // Class objects belong to one project, so the source's class is translated by name into
        // this project's. Comparing the source's class pointer directly would fail for a copy
        // between projects.
        auto* k = static_cast<TSFClass*>(FFileData.sdFile().GetSClassByName(c->ClassDef()->DefName()));
        if (!k)
            continue;
        TSFRowItem* target = nullptr;
        // A unit project may hold several rows of this class, told apart by Lb, so the one with
        // the same Lb is the target. For other classes the first child of the class is taken.
        if (k == FFileData.Class(ClassId::SqShBc)) {
            const QString lb = row_field::Text(c, QStringLiteral("Lb"));
            for (int j = 0; j < dwGcRow->Count() && !target; ++j)
                if (TSFRowItem* t = dwGcRow->GetChildren(j);
                    t->SFClassDef() == k && row_field::Text(t, QStringLiteral("Lb")) == lb)
                    target = t;
        } else {
            target = dwgc_imp::FirstChildOf(dwGcRow, k);
        }
        // The new unit project's structure is not extended here: a source child with no
        // counterpart is left out.
        if (!target)
            continue;
        if (k == FFileData.Class(ClassId::FbFx)) {
            // Only remembered here. The copy waits until the loop is over, so it follows the other
            // parts wherever FbFx stands among the children; a second FbFx would be ignored.
            if (!srcFbFx) {
                srcFbFx = c;
                destFbFx = target;
            }
        } else if (k == FFileData.Class(ClassId::Cs)) {
            // The measure and other-item objects carry the bid rule themselves (they merge).
            // Lists without parts get the default ones first, as a new unit project has them.
            if (!IsGlQdFile(FFileData)) {
                if (target->Count() == 0)
                    FFileData.ZjCsXmImp()->InitZjCsFl(target);
                FFileData.CsImp()->CopyData(target, c);
            }
        } else if (k == FFileData.Class(ClassId::QtXm)) {
            if (!IsGlQdZtbVer(FFileData)) {
                if (target->Count() == 0)
                    FFileData.QtXmImp()->InitDefData(target);
                FFileData.QtXmImp()->CopyAllData(target, c);
            }
        } else if (!tbOrDe) {
            dwgc_imp::ReplaceChildren(target, c);
        }
    }

    // Three ways to bring the sections over: clear and copy for ordinary files, MergeQdZj for
    // bill-mode files in which tbOrDe holds, and Merge for the other files in which it holds.
    if (srcFbFx && destFbFx) {
        if (!tbOrDe) {
            destFbFx->ClearItems();
            if (const auto& fb = FFileData.FbImp())
                fb->CopyAllFb(destFbFx, srcFbFx);
        } else if (const auto& merger = FFileData.Merger()) {
            if (FFileData.IsQdMode())
                merger->MergeQdZj(destFbFx, srcFbFx, 100);
            else
                merger->Merge(destFbFx, srcFbFx);
        }
    }

    // A copy is a new unit project: it carries none of the source's exchange identities.
    if (FFileData.IsQdMode() && !tbOrDe)
        FFileData.FileDataImp()->ClearXhGuid(dwGcRow);

    const TFileWorkKind work = FFileData.WorkKind();
    // Done only for these two kinds of work, and after the sections are in place. Both summaries
    // are queried, not created, so a unit project without one gets nothing.
    if ((work == fwkYs || work == fwkGs) && f.GljHz) {
        TSFRowItem* dest = dwGcRow->QueryAggObj(f.GljHz);
        TSFRowField* srcField = srcDwRow->GetFieldByName(f.GljHz->FieldName());
        TSFRowItem* src = srcField ? srcDwRow->QueryAggObj(srcField) : nullptr;
        if (dest && src)
            if (const auto& hz = FFileData.GljHzImp())
                hz->CopyGljJgl(dest, src);
    }
    (void)srcFile;
}

// True only when the list was really replaced. A missing field, a source without the list or equal
// children give false and leave the target untouched, which CopyGcData relies on to report
// changes.
bool TDwGcDataImp::ReplaceAgg(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow, TSFRowField* aggField)
{
    if (!aggField)
        return false;
    TSFRowField* srcField = srcDwRow->GetFieldByName(aggField->FieldName());
    TSFRowItem* src = srcField ? srcDwRow->QueryAggObj(srcField) : nullptr;
    if (!src)
        return false;
    TSFRowItem* dest = dwGcRow->QueryAggObj(aggField);
    if (dest && FFileData.Comparer() && FFileData.Comparer()->SameChildren(dest, src, 0))
        return false;
    // The query above may have answered null for a list not made yet; this call supplies one to
    // fill.
    dest = dwGcRow->GetAggObj(aggField);
    dest->ClearItems();
    // Assign brings the list row's own values and the clone its children, so both are needed for a
    // full copy.
    dest->Assign(src);
    dest->CloneAllChildrenFrom(src, true, {ckChildren, ckAggFields});
    return true;
}

bool TDwGcDataImp::CopyFyMb(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow)
{
    const auto& f = FFileData.Fields().DwGc;
    TSFRowField* srcField = f.FyMb ? srcDwRow->GetFieldByName(f.FyMb->FieldName()) : nullptr;
    TSFRowItem* src = srcField ? srcDwRow->QueryAggObj(srcField) : nullptr;
    if (!src)
        return false;
    TSFRowItem* dest = dwGcRow->GetAggObj(f.FyMb);
    // Equal templates stop here, so the caller neither reports a change nor relinks the rows.
    if (FFileData.Comparer() && FFileData.Comparer()->SameChildren(dest, src, 0))
        return false;
    // Here templates are merged, not replaced, and a change is judged by their number: 2 before
    // and 3 after gives true.
    if (IsTbOrDeFile(FFileData)) {
        const int before = dest->Count();
        if (const auto& merger = FFileData.Merger())
            merger->Merge(dest, src);
        return dest->Count() != before;
    }
    TSFRowField* syFw = FFileData.Fields().FyMbb.SyFw;
    TSFClass* mbbCls = FFileData.Class(ClassId::FyMbb);
    const QString own = QStringLiteral("-");
    // 1. Drop every template that is not the unit's own; keep the topmost own one.
    TSFRowItem* kept = nullptr;
    // Running backwards lets a row be deleted without shifting those still to be visited, and
    // leaves the own template with the lowest index in kept.
    for (int i = dest->Count() - 1; i >= 0; --i) {
        TSFRowItem* t = dest->GetChildren(i);
        if (t->SFClassDef() == mbbCls && dwgc_imp::Text(t, syFw) == own)
            kept = t;
        else
            dest->DeleteItem(i);
    }
    // 2, 3. The source's own template refills the kept one; the others are appended.
    bool changed = false;
    for (int i = 0; i < src->Count(); ++i) {
        TSFRowItem* s = src->GetChildren(i);
        // SyFw is read by name since the source row may belong to another project with its own
        // field objects. Once used, kept becomes null, so a second own template in the source is
        // appended and does not overwrite the first.
        if (kept && row_field::Text(s, QStringLiteral("SyFw")) == own) {
            kept->SFOwner()->Edit(kept);
            kept->Assign(s);
            kept->SFOwner()->Post();
            dwgc_imp::ReplaceChildren(kept, s);
            kept = nullptr;
            changed = true;
            continue;
        }
        dest->CloneItemFrom(dest->Count(), s, true, {ckChildren, ckAggFields});
        changed = true;
    }
    return changed;
}

// Copies the unit's settings, not its bills: JfMs, the lists of the norm standard, the fee
// templates and GcLx. False means nothing differed or the rows do not qualify. Each step tests for
// itself, so calling it again on equal data posts nothing.
bool TDwGcDataImp::CopyGcData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow, bool skipCgSz)
{
    if (!IsDwGc(dwGcRow) || !srcDwRow)
        return false;
    TFileDataHandler* srcFile = dwgc_imp::LiveOwnerOf(srcDwRow);
    if (!srcFile || srcDwRow->SFClassDef() != srcFile->Class(ClassId::DwGc))
        return false;
    const auto& f = FFileData.Fields().DwGc;
    bool changed = false;
    if (FFileData.JjGf() != jgk13Qd) {
        TSFRowField* srcJfMs = srcDwRow->GetFieldByName(QStringLiteral("JfMs"));
        if (srcJfMs)
            changed |= dwgc_imp::PostChanges(dwGcRow, {{f.JfMs, srcDwRow->GetPropValue(srcJfMs)}});
    }
    // These lists are taken over only between projects of the same norm standard. CgSz further
    // needs jgk2kDe, the same condition under which ExecuteBiz applies its rule, and can be held
    // back by skipCgSz.
    if (FFileData.DeGf() == srcFile->DeGf()) {
        if (FFileData.DeGf() == jgk2kDe && !skipCgSz)
            changed |= ReplaceAgg(dwGcRow, srcDwRow, f.CgSz);
        for (TSFRowField* agg : {f.FyXs, f.FxLx, f.ZzCl})
            changed |= ReplaceAgg(dwGcRow, srcDwRow, agg);
    }
    // Relinking comes after the new templates are in place, and only when they changed: equal
    // templates keep the existing links.
    if (CopyFyMb(dwGcRow, srcDwRow)) {
        changed = true;
        if (const auto& rules = FeeTableRules())
            rules->RelinkGcMb(dwGcRow, srcDwRow);
    }
    TSFRowField* srcGcLx = srcDwRow->GetFieldByName(QStringLiteral("GcLx"));
    if (srcGcLx)
        changed |= dwgc_imp::PostChanges(dwGcRow, {{f.GcLx, srcDwRow->GetPropValue(srcGcLx)}});
    return changed;
}

// ---- tender materials

template <class TVisit> void TDwGcDataImp::ForEachNoRespedZbGlj(TSFRowItem* dwGc, TVisit&& visit)
{
    DWGC_ASSERT(IsDwGc(dwGc));
    TSFRowItem* fbFx = dwgc_imp::FirstChildOf(dwGc, FFileData.Class(ClassId::FbFx));
    DWGC_ASSERT(fbFx);
    TSFClass* qdCls = FFileData.Class(ClassId::Qd);
    TSFClass* hzCls = FFileData.Class(ClassId::GljHz);
    const auto& h = FFileData.Fields().GljHz;
    TSFRowField* qdHz = FFileData.Fields().Qd.GljHz;
    for (int i = 0; i < fbFx->Count(); ++i) {
        TSFRowItem* top = fbFx->GetChildren(i);
        // Bills are looked for exactly two levels below FbFx, that is as children of its direct
        // children. Bills nested deeper are not visited.
        for (int j = 0; j < top->Count(); ++j) {
            TSFRowItem* qd = top->GetChildren(j);
            // Only bills have a summary; other rows at this level are passed over.
            if (qd->SFClassDef() != qdCls)
                continue;
            TSFRowItem* hz = qd->QueryAggObj(qdHz);
            if (!hz)
                continue;
            // The summary's rows in tree order, descending through rows of other classes.
            std::vector<TSFRowItem*> stack;
            for (int k = hz->Count() - 1; k >= 0; --k)
                stack.push_back(hz->GetChildren(k));
            while (!stack.empty()) {
                TSFRowItem* c = stack.back();
                stack.pop_back();
                if (c->SFClassDef() != hzCls) {
                    for (int k = c->Count() - 1; k >= 0; --k)
                        stack.push_back(c->GetChildren(k));
                    continue;
                }
                // A row is visited when it is marked, has both a name and a unit, and is not yet
                // answered by IsTbZbClRow. A summary row that fails is not searched further; only
                // rows of other classes are descended into.
                if (IsGljHzMarked(FFileData, c) && !dwgc_imp::Text(c, h.Mc).isEmpty()
                    && !dwgc_imp::Text(c, h.Dw).isEmpty() && !IsTbZbClRow(FFileData, c, false))
                    visit(qd, c);
            }
        }
    }
}

int TDwGcDataImp::CalcNoRespedZbGlj(TSFRowItem* dwGc)
{
    int count = 0;
    ForEachNoRespedZbGlj(dwGc, [&count](TSFRowItem*, TSFRowItem*) { ++count; });
    return count;
}

int TDwGcDataImp::RespAllZbGlj(TSFRowItem* dwGc)
{
    // All rows are collected before the first insert, because inserting lines under the bills
    // would change the very tree the visitor is walking.
    std::vector<std::pair<TSFRowItem*, TSFRowItem*>> found;
    ForEachNoRespedZbGlj(dwGc, [&found](TSFRowItem* qd, TSFRowItem* g) { found.emplace_back(qd, g); });
    const auto& de = FFileData.DeImp();
    if (!de)
        return 0;
    TSFRowField* qdDw = FFileData.Fields().Qd.Dw;
    TSFRowField* hzDw = FFileData.Fields().GljHz.Dw;
    TSFRowField* hlExpr = FFileData.Fields().FxGlj.HlExpr;
    int inserted = 0;
    for (const auto& item : found) {
        TSFRowItem* line = de->InsertAt(item.first, item.second, false, -1, false);
        if (!line)
            continue;
        ++inserted;
        // The expression "Q" is set only when the bill and the resource have the same unit, for
        // instance both "t"; otherwise the line keeps the quantity it was inserted with. The field
        // is looked up on the line since its class need not be that of FxGlj.
        if (dwgc_imp::Text(item.first, qdDw) == dwgc_imp::Text(item.second, hzDw) && hlExpr
            && line->GetFieldByName(hlExpr->FieldName())) {
            dwgc_imp::PostChanges(line, {{line->GetFieldByName(hlExpr->FieldName()), QStringLiteral("Q")}});
            // Must follow the post above, as the quantity is worked out from the stored
            // expression.
            de->UpdateSlByExpr(line, false);
        }
    }
    return inserted;
}

// ---- formwork bills

int TDwGcDataImp::MoveTemplateQdToCs(TSFRowItem* dwGc)
{
    if (!IsDwGc(dwGc))
        return 0;
    TSFRowItem* fbFx = dwgc_imp::FirstChildOf(dwGc, FFileData.Class(ClassId::FbFx));
    if (!fbFx)
        return 0;
    std::shared_ptr<IFormworkCodes> codes
        = FFileData.SysService() ? FFileData.SysService()->GetFormworkCodes() : nullptr;
    TSFClass* fbCls = FFileData.Class(ClassId::Fb);
    TSFClass* qdCls = FFileData.Class(ClassId::Qd);
    TSFRowField* origBh = FFileData.Fields().Qd.OrigBh;
    std::vector<TSFRowItem*> bills;
    std::vector<TSFRowItem*> stack;
    for (int i = fbFx->Count() - 1; i >= 0; --i)
        stack.push_back(fbFx->GetChildren(i));
    while (!stack.empty()) {
        TSFRowItem* parent = stack.back();
        stack.pop_back();
        // Only sections are opened, so a bill below a row of another class is not found.
        if (parent->SFClassDef() != fbCls)
            continue;
        std::vector<TSFRowItem*> nested;
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* c = parent->GetChildren(i);
            if (c->SFClassDef() == qdCls && !dwgc_imp::IsBlank(c)) {
                const QString code = dwgc_imp::Text(c, origBh);
                if (!code.isEmpty() && codes && codes->IsFormworkCode(code))
                    bills.push_back(c);
            } else if (c->SFClassDef() == fbCls) {
                nested.push_back(c);
            }
        }
        // Pushed in reverse to be popped in order. A section's own bills still come before those
        // of its subsections: with a subsection holding bill X placed ahead of bill Y, the order
        // is Y, X.
        for (auto it = nested.rbegin(); it != nested.rend(); ++it)
            stack.push_back(*it);
    }
    // Leaving before the measures part is looked up means that its absence is an error only when
    // there is something to move.
    if (bills.empty())
        return 0;

    TSFRowItem* cs = dwgc_imp::FirstChildOf(dwGc, FFileData.Class(ClassId::Cs));
    if (!cs)
        throw Exception(QStringLiteral("no cs row"));
    TSFRowItem* djCs = dwgc_imp::FirstChildOf(cs, FFileData.Class(ClassId::DjCs));
    if (!djCs)
        throw Exception(QStringLiteral("no djcs row"));
    TSFRowField* fbMc = FFileData.Fields().Fb.Mc;
    TSFRowItem* target = nullptr;
    // An exactly named section wins. Failing that, a similar one is accepted, but only if it is a
    // section whose name contains "模板", so that a loose match cannot send the bills to an
    // unrelated section.
    for (int i = 0; i < djCs->Count() && !target; ++i)
        if (TSFRowItem* c = djCs->GetChildren(i);
            c->SFClassDef() == fbCls && dwgc_imp::Text(c, fbMc) == dwgc_imp::kFormworkSection)
            target = c;
    if (!target) {
        auto* similar = static_cast<TSFRowItem*>(
            TSFRowItemHelper::FindSimilarChild(djCs, fbMc, dwgc_imp::kFormworkSection, false, 0, 0));
        if (similar && similar->SFClassDef() == fbCls
            && dwgc_imp::Text(similar, fbMc).contains(QStringLiteral("模板")))
            target = similar;
    }
    if (!target) {
        // A new section goes ahead of the first blank row, so that blank rows stay at the bottom;
        // without one it goes to the end.
        int pos = -1;
        for (int i = 0; i < djCs->Count() && pos < 0; ++i)
            if (dwgc_imp::IsBlank(djCs->GetChildren(i)))
                pos = i;
        if (const auto& fb = FFileData.FbImp())
            target = fb->InsertAt(djCs, nullptr, true, pos < 0 ? djCs->Count() : pos, false, false);
        if (!target)
            return int(bills.size());
        dwgc_imp::PostChanges(target, {{fbMc, dwgc_imp::kFormworkSection}});
    }
    // Bills are likewise put ahead of the first blank row. With rows at 0 and 1 and a blank at 2,
    // the first bill lands at 2, the next at 3, and the blank moves down.
    int pos = target->Count();
    for (int i = 0; i < target->Count(); ++i)
        if (dwgc_imp::IsBlank(target->GetChildren(i))) {
            pos = i;
            break;
        }
    TSFRowField* bh = FFileData.Fields().Qd.Bh;
    for (TSFRowItem* b : bills) {
        TSFRowItem* moved
            = FFileData.QdImp() ? FFileData.QdImp()->InsertAt(target, b, true, pos, false, false) : nullptr;
        // A bill that could not be inserted stays where it was, and the position does not advance,
        // so no gap arises among the others.
        if (!moved)
            continue;
        ++pos;
        // Puts the bill's own code on the new row, whatever the insert gave it. This has to
        // precede the deletion, as it still reads the original.
        dwgc_imp::PostChanges(moved, {{bh, dwgc_imp::Text(b, bh)}});
        if (TSFRowItem* parent = b->SFParent())
            parent->DeleteItem(b->Index());
    }
    return int(bills.size());
}

// ---- business rules

void TDwGcDataImp::ExecuteBiz(TSFRowItem* dwGcRow)
{
    // Nothing is applied while a project is being converted, nor for a row that is not a unit
    // project.
    if (FFileData.InConverting || !IsDwGc(dwGcRow))
        return;
    TFileDataHandler* fd = &FFileData;
    // The rules of a field change are run directly for the whole unit project, without a changed
    // field. Kinds not listed have no rule here.
    switch (dwGcRow->GetPropAsInteger(FFileData.Fields().DwGc.Kind)) {
    case 8:
        if (FFileData.DeGf() == jgk2kDe)
            BizApplyOnFieldChange(BizID_CgSz, fd, dwGcRow, nullptr);
        break;
    case 9:
    case 35:
        BizApplyOnFieldChange(BizID_CzXs, fd, dwGcRow, nullptr);
        break;
    case 11:
    case 12:
        BizApplyOnFieldChange(BizID_FxLx, fd, dwGcRow, nullptr);
        BizApplyOnFieldChange(BizID_ZzCl, fd, dwGcRow, nullptr);
        break;
    default:
        break;
    }
}

void TDwGcDataImp::HandleForGzZcb(TSFRowItem* dwGcRow)
{
    // The other-items object does the adjustment; nothing here until it offers it.
    (void)dwGcRow;
}

// ---- fee templates of the library's categories

TSFRowItem* TDwGcDataImp::FindMatchedSysFyMbFl(TSFRowItem* dwGcRow, const QString& defWh)
{
    // The leading :: is needed because this method hides the free function of the same name.
    return IsDwGc(dwGcRow) ? ::FindMatchedSysFyMbFl(FFileData, dwGcRow, defWh) : nullptr;
}

TSFRowItem* TDwGcDataImp::TemplateOf(TSFRowItem* dwGcRow, const QString& field, const QString& value) const
{
    // Queried and not created, so merely asking leaves no empty list behind. The first template in
    // list order whose field equals the value is the answer.
    TSFRowItem* list = dwGcRow->QueryAggObj(FFileData.Fields().DwGc.FyMb);
    for (int i = 0; list && i < list->Count(); ++i)
        if (row_field::Text(list->GetChildren(i), field) == value)
            return list->GetChildren(i);
    return nullptr;
}

// Finds the library category that fits the unit's kind and GcLx, loads the templates it names,
// then marks the first one with the category's own data and rates. Without a reader, a category or
// a template key it returns before changing anything.
void TDwGcDataImp::LoadDefaultGcFyMb(TSFRowItem* dwGcRow, const QString& wh)
{
    if (!IsDwGc(dwGcRow))
        return;
    const auto& f = FFileData.Fields().DwGc;
    const bool qdMode = FFileData.IsQdMode();
    const std::shared_ptr<ISysDataReader>& reader
        = qdMode ? FFileData.QdDataReader() : FFileData.DeDataReader();
    if (!reader)
        return;
    // The mode picks the reader and the kind together: the bill library is searched with QdKind,
    // the norm library with Kind.
    const auto kind = TDeGljKind(dwGcRow->GetPropAsInteger(qdMode ? f.QdKind : f.Kind));
    const QString mbFl = dwgc_imp::Text(FFileData.QtGc(), FFileData.Fields().QtGc.MbFl);
    TSFRowItem* category = reader->FindMatchedFyMbFlRow(kind, mbFl, wh, dwgc_imp::Text(dwGcRow, f.GcLx));
    if (!category)
        return;
    const QString key = row_field::Text(category, QStringLiteral("DwGcFyb"));
    if (key.isEmpty())
        return;
    if (const auto& mbb = FFileData.FyMbbImp())
        mbb->LoadGcFyMb(dwGcRow->GetAggObj(f.FyMb), key);
    TSFRowItem* list = dwGcRow->QueryAggObj(f.FyMb);
    if (!list || list->Count() == 0)
        return;
    // Only the first template in the list is marked, and its name is kept; AddCategoryTemplates,
    // by contrast, also names its templates after the category.
    TSFRowItem* first = list->GetChildren(0);
    const auto& m = FFileData.Fields().FyMbb;
    dwgc_imp::PostChanges(first,
        {{m.Wh, row_field::Text(category, QStringLiteral("JfYj"))},
            {m.Kind, category->GetPropValue(category->GetFieldByName(QStringLiteral("Kind")))},
            {m.GcLb, row_field::Text(category, QStringLiteral("GcLx"))}});
    const QString flb = row_field::Text(category, QStringLiteral("Flb"));
    if (!flb.isEmpty())
        if (const auto& rules = FeeTableRules())
            rules->LoadSysRates(FFileData, first, flb);
}

void TDwGcDataImp::AddCategoryTemplates(TSFRowItem* dwGcRow, const QList<TSFRowItem*>& categories)
{
    TSFRowItem* list = dwGcRow->GetAggObj(FFileData.Fields().DwGc.FyMb);
    // Looked up before anything is added, so that a new template cannot be taken for the default
    // one it is compared with below.
    TSFRowItem* defaultMb = TemplateOf(dwGcRow, QStringLiteral("SyFw"), QStringLiteral("default"));
    const auto& m = FFileData.Fields().FyMbb;
    bool removedOne = false;
    for (TSFRowItem* c : categories) {
        TSFRowItem* t = list->Add(FFileData.Class(ClassId::FyMbb));
        TSFDataSet* ds = t->SFOwner();
        ds->Edit(t);
        if (TSFRowField* kind = c->GetFieldByName(QStringLiteral("Kind")))
            t->SetPropValue(m.Kind, c->GetPropValue(kind));
        t->SetPropAsString(m.Mc, row_field::Text(c, QStringLiteral("GcLx")));
        t->SetPropAsString(m.Wh, row_field::Text(c, QStringLiteral("JfYj")));
        t->SetPropAsString(m.GcLb, row_field::Text(c, QStringLiteral("GcLx")));
        ds->Post();
        // The template's own values are posted before this fills it, so the loader works on a
        // stored row and not on one under edit.
        if (const auto& mbb = FFileData.FyMbbImp())
            mbb->LoadFromMbFl(t, c, int(TJfMsKind::jfmsZm), 0);
        ApplyBatchRates(c);
        // The first new template equal to the default one is dropped again, and at most one is:
        // for categories A, B and C with B equal to the default, A and C remain. The category's
        // rates were applied just before, so they stay even when its template goes.
        if (!removedOne && defaultMb && IsSameFyMb(FFileData, t, defaultMb)) {
            list->DeleteItem(t->Index());
            removedOne = true;
        }
    }
}

void TDwGcDataImp::ApplyBatchRates(TSFRowItem* category)
{
    // The rate table the category names, in the project's library.
    const QString flbKey = row_field::Text(category, QStringLiteral("Flb"));
    std::shared_ptr<TSysDataHandler> library
        = FFileData.IsQdMode() ? FFileData.SysQdData() : FFileData.SysDeData();
    // A key can lead to a row of any class, hence the class check that follows. An empty key or a
    // missing library gives null and ends the method.
    TSFRowItem* flb = flbKey.isEmpty() || !library ? nullptr : library->FindRow(flbKey);
    if (!flb || flb->ClassDef()->DefName() != QStringLiteral("Flb"))
        return;
    TSFRowItem* qtGc = FFileData.QtGc();
    TSFRowField* batchField = FFileData.Fields().QtGc.FlBatchSet;
    if (!qtGc || !batchField)
        return;
    const auto& fl = FFileData.Fields().FlSet;
    for (int i = 0; i < flb->Count(); ++i) {
        TSFRowItem* flh = flb->GetChildren(i);
        const QString bh = row_field::Text(flh, QStringLiteral("Bh"));
        if (bh.isEmpty())
            continue;
        // The rate's own Remark comes first, then the Remark of the range with the same Flz, then
        // the number as text, but only if there are no ranges. With Flz 3.5 and ranges 2 and 3.5,
        // the second range's Remark is taken; with ranges 2 and 3 the rate is skipped.
        QString value = row_field::Text(flh, QStringLiteral("Remark"));
        if (value.isEmpty()) {
            TSFRowField* flzField = flh->GetFieldByName(QStringLiteral("Flz"));
            const double v = flzField ? flh->GetPropAsFloat(flzField) : 0.0;
            TSFRowField* rangeField = flh->GetFieldByName(QStringLiteral("FlzFw"));
            TSFRowItem* ranges = rangeField ? flh->QueryAggObj(rangeField) : nullptr;
            if (ranges && ranges->Count() > 0) {
                for (int j = 0; j < ranges->Count() && value.isEmpty(); ++j) {
                    TSFRowItem* r = ranges->GetChildren(j);
                    TSFRowField* rf = r->GetFieldByName(QStringLiteral("Flz"));
                    // An exact comparison of doubles, so a range matches only when it stores
                    // precisely the same value as the rate.
                    if (rf && r->GetPropAsFloat(rf) == v)
                        value = row_field::Text(r, QStringLiteral("Remark"));
                }
            } else if (v != 0) {
                value = platform::FloatToText(v);
            }
            if (value.isEmpty())
                continue;
        }
        TSFRowItem* batch = qtGc->GetAggObj(batchField);
        bool exists = false;
        // A rate name already in the batch set is left alone, so values set earlier, by hand or by
        // a previous category, are not overwritten.
        for (int j = 0; j < batch->Count() && !exists; ++j)
            exists = dwgc_imp::Text(batch->GetChildren(j), fl.FlName) == bh;
        if (exists)
            continue;
        TSFRowItem* row = batch->Add(FFileData.Class(ClassId::FlSet));
        row->SFOwner()->Edit(row);
        row->SetPropAsString(fl.FlName, bh);
        row->SetPropAsString(fl.Value, value);
        row->SFOwner()->Post();
    }
}

void TDwGcDataImp::LoadAllFyMb(TSFRowItem* dwGcRow, const QString& jfYj)
{
    if (!IsDwGc(dwGcRow) || !FFileData.QdDataReader())
        return;
    QList<TSFRowItem*> candidates;
    FFileData.QdDataReader()->FillMatchedFyMbFlRows(
        {GetGcKindOfRow(FFileData, dwGcRow)}, candidates, {}, {}, {});
    if (candidates.isEmpty())
        return;
    // jfYj only narrows a choice of several. Of three candidates with two matching, two are used;
    // if none matches, all three are; and a single candidate is used whatever its JfYj.
    if (candidates.size() > 1) {
        QList<TSFRowItem*> same;
        for (TSFRowItem* c : candidates)
            if (row_field::Text(c, QStringLiteral("JfYj")) == jfYj)
                same << c;
        if (!same.isEmpty())
            candidates = same;
    }
    AddCategoryTemplates(dwGcRow, candidates);
}

bool TDwGcDataImp::LoadGlZzFyMb(TSFRowItem* dwGcRow)
{
    // An existing general-chapter template makes this return false, so repeated calls do not pile
    // up copies.
    if (!IsDwGc(dwGcRow) || TemplateOf(dwGcRow, QStringLiteral("GcLb"), dwgc_imp::kGeneralChapter))
        return false;
    TSFRowItem* list = dwGcRow->QueryAggObj(FFileData.Fields().DwGc.FyMb);
    // The search is held to the Wh of the unit's first template; a unit without templates searches
    // with an empty one.
    const QString wh = list && list->Count() > 0
        ? dwgc_imp::Text(list->GetChildren(0), FFileData.Fields().FyMbb.Wh)
        : QString();
    if (!FFileData.QdDataReader())
        return false;
    QList<TSFRowItem*> candidates;
    FFileData.QdDataReader()->FillMatchedFyMbFlRows(
        {GetGcKindOfRow(FFileData, dwGcRow)}, candidates, {}, wh, dwgc_imp::kGeneralChapter);
    if (candidates.isEmpty())
        return false;
    AddCategoryTemplates(dwGcRow, {candidates.first()});
    return true;
}

// Points the rows of section 100 at the general-chapter template. It applies only if that template
// exists, the section is the first child of FbFx and it holds no filled norm row; otherwise
// nothing is changed.
bool TDwGcDataImp::AdjustFb100GcLx(TSFRowItem* dwGcRow)
{
    if (!IsDwGc(dwGcRow))
        return false;
    TSFRowItem* general = TemplateOf(dwGcRow, QStringLiteral("GcLb"), dwgc_imp::kGeneralChapter);
    if (!general)
        return false;
    TSFRowItem* fbFx = dwgc_imp::FirstChildOf(dwGcRow, FFileData.Class(ClassId::FbFx));
    if (!fbFx || fbFx->Count() == 0)
        return false;
    TSFRowItem* first = fbFx->GetChildren(0);
    if (first->SFClassDef() != FFileData.Class(ClassId::Fb)
        || dwgc_imp::Text(first, FFileData.Fields().Fb.FbBh) != QStringLiteral("100"))
        return false;
    TSFClass* deCls = FFileData.Class(ClassId::De);
    std::vector<TSFRowItem*> stack {first};
    std::vector<TSFRowItem*> visit;
    while (!stack.empty()) {
        TSFRowItem* r = stack.back();
        stack.pop_back();
        // One norm row that is not blank anywhere below the section stops everything. Since rows
        // are only collected in this loop, nothing has been posted by then.
        if (r != first && r->SFClassDef() == deCls && !dwgc_imp::IsBlank(r))
            return false;
        // Blank rows are left out unless they have children; the section itself is always
        // included.
        if (r == first || !dwgc_imp::IsBlank(r) || r->Count() > 0)
            visit.push_back(r);
        for (int i = r->Count() - 1; i >= 0; --i)
            stack.push_back(r->GetChildren(i));
    }
    const QString mbKey = general->GetKey();
    TSFRowField* gcLb = FFileData.Fields().FyMbb.GcLb;
    TSFRowField* fybKey = FFileData.Fields().Fyb.MbKey;
    bool changed = false;
    for (TSFRowItem* r : visit) {
        TSFRowItem* applied = FindFyMb(FFileData, r);
        // Rows that already resolve to this template, or to another one with the same GcLb, are
        // left alone. Rows were collected parents first, so each lookup sees the links already
        // posted on its ancestors.
        if (applied == general || (applied && dwgc_imp::Text(applied, gcLb) == dwgc_imp::kGeneralChapter))
            continue;
        TSFRowItem* fyb = GetFybOfRow(FFileData, r);
        // A fee table is created only where the row's class has the field Fyb; rows without one
        // are passed over.
        if (!fyb)
            if (TSFRowField* field = r->GetFieldByName(QStringLiteral("Fyb")))
                fyb = r->GetAggObj(field);
        if (fyb)
            changed |= dwgc_imp::PostChanges(fyb, {{fybKey, mbKey}});
    }
    return changed;
}

// ---- registration

void biz_data::RegisterDwGcDataImps(TFileDataImpRegistry& registry, bool install)
{
    // The same function installs and removes the factory. The factory makes one object per project
    // handler, and its constructor sets the hooks on that project's classes and fields.
    if (!install) {
        registry.UnRegister(TFileDataSlot::DwGc);
        return;
    }
    registry.Register<TFileDataSlot::DwGc>(
        [](TFileDataHandler& fd) { return std::make_shared<TDwGcDataImp>(fd); });
}

#undef DWGC_ASSERT
