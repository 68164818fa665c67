// Divisions: insertion, copying between projects, fee templates, road-works chapters, quantity
// details and calculated columns; and the calculated column of the division-items root.
#include "uFbDataImp.h"

#include "uBizDataRegistry.h"
#include "uBizProgress.h"
#include "uBizStateScope.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uHzCopyLinks.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <cmath>
#include <span>
#include <vector>

using file_schema::ClassId;

namespace fb_imp {

const QString kTotalMc = QStringLiteral("合计");

// Rows to copy from may belong to another project or to a library, so their class is recognised by
// name. Rows of this project are compared with its own class objects, as in IsFb.
QString ClassName(const TSFRowItem* row)
{
    return row ? row->ClassDef()->DefName() : QString();
}

bool IsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

// Writes the values in one edit of the row; false when the row cannot be edited. An edit that
// fails half-way is cancelled.
bool Post(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    // A null row gives false and null fields are skipped, so the result of a failed insertion can
    // be passed in directly. Values are not compared first: each call makes an edit and a post,
    // even for equal values.
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds || !ds->Edit(row))
        return false;
    try {
        for (const auto& [field, value] : values)
            if (field)
                row->SetPropValue(field, value);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
    return true;
}

// A code for a template made here: the unit project's id and the first free number of its list.
QString NewTemplateBh(TSFRowItem* dwGc, TSFRowItem* list)
{
    // The search starts one above the row count. For a unit project with id 57 and three templates
    // it tries "57-4", then "57-5" if that is taken, and so on; the list is finite, so a free
    // number turns up. An empty list gives "57-1".
    TSFRowField* bh = list->Count() > 0 ? list->GetChildren(0)->GetFieldByName(QStringLiteral("Bh")) : nullptr;
    for (int n = list->Count() + 1;; ++n) {
        const QString code = QStringLiteral("%1-%2").arg(dwGc->Id()).arg(n);
        bool used = false;
        for (int i = 0; bh && i < list->Count() && !used; ++i)
            used = list->GetChildren(i)->GetPropAsString(bh) == code;
        if (!used)
            return code;
    }
}

// Whether the catalogue rows below `row` nest at most `levels` deep.
bool CatalogueDepthWithin(TSFRowItem* row, int levels)
{
    // With `levels` 0 a row passes only if it has no DeMl children, for a child would be tested
    // with -1. The recursion stops at the limit, so a very deep catalogue isn't walked to its end.
    if (levels < 0)
        return false;
    // The children may still be unloaded stubs; without this call the count below could miss them.
    row->LoadStubs(false);
    for (int i = 0; i < row->Count(); ++i)
        if (TSFRowItem* child = row->GetChildren(i);
            ClassName(child) == QStringLiteral("DeMl") && !CatalogueDepthWithin(child, levels - 1))
            return false;
    return true;
}

IBizProgressPtr ProgressOf(TFileDataHandler& fd)
{
    const ISysServicePtr& service = fd.SysService();
    return service ? service->GetProgress() : nullptr;
}

// The scope list of a template: ids separated by commas.
QStringList ScopeIds(const QString& syFw)
{
    // Empty parts are dropped and blanks trimmed: "12, 15,,7" gives 12, 15 and 7.
    QStringList ids = syFw.split(u',', Qt::SkipEmptyParts);
    for (QString& id : ids)
        id = id.trimmed();
    return ids;
}

// The project row whose templates a division uses: the nearest unit project, else single
// project, else the group.
TSFRowItem* GcRowOf(TFileDataHandler& fd, TSFRowItem* row)
{
    return FindGcRow(fd, row, true);
}

TSFRowItem* DwGcOf(TFileDataHandler& fd, TSFRowItem* row)
{
    TSFClass* dwGc = fd.Class(ClassId::DwGc);
    // The search begins with the row itself, so a unit project answers with itself. Divisions in
    // the measures of a single project or of the group have no unit project above them, hence the
    // null callers have to expect.
    for (TSFRowItem* r = row; r; r = r->SFParent())
        if (r->SFClassDef() == dwGc)
            return r;
    return nullptr;
}

// Whether the row's dataset is open and belongs to a project (a row of a closed project is no
// source to copy from).
bool IsLiveProjectRow(TSFRowItem* row, TFileDataHandler*& owner)
{
    // `owner` is set even when the answer is false. DoInsertAt relies on it: false with an owner
    // is a row of a closed project or a deleted row, false without one is a row that belongs to no
    // project.
    owner = TFileDataHandler::FileDataOfRow(row);
    return owner && owner->sdFile().Active() && !row->Deleted();
}

} // namespace fb_imp

using namespace fb_imp;

// ---- construction

TFbDataImp::TFbDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    HookClassEvents();
    HookCalcFields();
    CreateGclMxFields();
}

TFbDataImp::~TFbDataImp() = default;

bool TFbDataImp::IsFb(const TSFRowItem* row) const
{
    return row && row->ClassDef() == FFileData.Class(ClassId::Fb);
}

bool TFbDataImp::IsClass(const TSFRowItem* row, int classId) const
{
    return row && row->ClassDef() == FFileData.Class(ClassId(classId));
}

bool TFbDataImp::PriceLocked(TSFRowItem* fbRow)
{
    (void)fbRow;
    return false;
}

void TFbDataImp::HookClassEvents()
{
    // The project's post bookkeeping (BeforeRowPost, AfterRowPost) wraps every table's posts.
    TSFClass* fb = FFileData.Class(ClassId::Fb);
    TFileDataHandler* fd = &FFileData;
    // A division gets its fee template rule as soon as it is inserted, before its fields are
    // filled; the insertion methods settle the binding again later.
    fb->AfterInsertItem = [fd](TSBaseRowItem* row) {
        BizApplyOnFieldChange(BizID_FybMb, fd, static_cast<TSFRowItem*>(row), nullptr);
    };
}

void TFbDataImp::HookCalcFields()
{
    const auto& f = FFileData.Fields().Fb;
    TFileDataHandler* fd = &FFileData;
    // A field that is null in this project's schema is skipped, so the columns below can be bound
    // without testing each one.
    const auto bind = [](TSFRowField* field, TSFCalcFieldEvent handler) {
        if (field)
            field->OnCalcField = std::move(handler);
    };
    const auto num = [](TSFRowItem* row, TSFRowField* field) { return field ? row->GetPropAsFloat(field) : 0.0; };
    // X per unit of the division's quantity, 2 decimals; X itself without a quantity.
    const auto perUnit = [f, num](TSFRowItem* row, double x) {
        // A total of 100 over a quantity of 3 gives 33.33; with quantity 0 the result is 100,
        // which also avoids the division by zero.
        const double sl = num(row, f.Sl);
        return sl == 0 ? x : FloatRound(2, x / sl);
    };
    const auto jfMs = [fd](TSFRowItem* row) {
        TSFRowItem* dw = DwGcOf(*fd, row);
        // Outside a unit project the mode is 0, and then the fee columns below give 0 unless the
        // project is in bill mode.
        return dw ? dw->GetPropAsInteger(fd->Fields().DwGc.JfMs) : 0;
    };
    // Gf and Sj: bill mode or JfMs 2 per unit of the total; JfMs 1 the division fee table's row.
    const auto feeValue = [fd, f, num, perUnit, jfMs](TSFRowItem* row, TSFRowField* total, const QStringList& names) {
        const int mode = jfMs(row);
        if (fd->IsQdMode() || mode == 2)
            return perUnit(row, num(row, total));
        if (mode != 1)
            return 0.0;
        TSFRowItem* fyb = row->QueryAggObj(f.Fyb);
        if (!fyb)
            return 0.0;
        const auto& fyh = fd->Fields().Fyh;
        for (int i = 0; i < fyb->Count(); ++i) {
            TSFRowItem* fr = fyb->GetChildren(i);
            const QString mc = fr->GetPropAsString(fyh.Mc);
            // The rows are the outer loop, so the first fee row that contains one of the names
            // wins; the order of the names has no influence.
            for (const QString& name : names)
                if (mc.contains(name))
                    return FindFyhJsz(*fd, fr);
        }
        return 0.0;
    };

    bind(f.Hh, [fd](TSFRowItem* row, TSFRowField*) {
        TSFRowItem* parent = row->SFParent();
        // Divisions directly below the root take the project's line number; nested ones count from
        // 1 within their parent.
        if (parent && parent->SFClassDef() == fd->Class(ClassId::FbFx))
            return TSVariant(fd->CommImp1()->RowLineNo(row));
        return TSVariant(row->Index() + 1);
    });
    bind(f.ShowBh, [fd, f](TSFRowItem* row, TSFRowField*) {
        const QString bh = row->GetPropAsString(f.FbBh);
        if (IsDeMode(*fd) && !bh.isEmpty())
            return TSVariant(QStringLiteral("部") + bh);
        return TSVariant(bh);
    });
    bind(f.Zjf, [f, num](TSFRowItem* row, TSFRowField*) {
        return TSVariant(num(row, f.Rgf) + num(row, f.Clf) + num(row, f.Jxf) + num(row, f.Sbf) + num(row, f.Mmf));
    });
    for (const auto& [unitField, totalField] : {std::pair {f.RgfDj, f.Rgf}, std::pair {f.ClfDj, f.Clf},
             std::pair {f.JxfDj, f.Jxf}, std::pair {f.SbfDj, f.Sbf}, std::pair {f.MmfDj, f.Mmf}}) {
        // The handler runs long after this loop, so it captures the field pointer by value and not
        // the pair it came from.
        TSFRowField* total = totalField;
        bind(unitField, [perUnit, num, total](TSFRowItem* row, TSFRowField*) {
            return TSVariant(perUnit(row, num(row, total)));
        });
    }
    bind(f.ZcfDj, [f, num](TSFRowItem* row, TSFRowField*) {
        const double sl = num(row, f.Sl);
        // Without a quantity this column shows 0, where the other unit prices fall back to the
        // total through perUnit.
        return TSVariant(sl == 0 ? 0.0 : FloatRound(2, num(row, f.Zcf) / sl));
    });
    bind(f.NoZc_Clf, [f, num](TSFRowItem* row, TSFRowField*) { return TSVariant(num(row, f.Clf) - num(row, f.Zcf)); });
    bind(f.NoZc_ClfDj, [f, num, perUnit](TSFRowItem* row, TSFRowField*) {
        return TSVariant(perUnit(row, num(row, f.Clf) - num(row, f.Zcf)));
    });
    bind(f.AllClf, [f, num](TSFRowItem* row, TSFRowField*) {
        return TSVariant(num(row, f.Clf) + num(row, f.Sbf) + num(row, f.Mmf));
    });
    bind(f.AllClfDj, [f, num, perUnit](TSFRowItem* row, TSFRowField*) {
        return TSVariant(perUnit(row, num(row, f.Clf) + num(row, f.Sbf) + num(row, f.Mmf)));
    });
    bind(f.NomDj, [fd, f, num, jfMs](TSFRowItem* row, TSFRowField*) {
        // Bill mode shows Dj whatever the quantity. In the other modes a division without a
        // quantity shows 0, and ZhDj replaces Dj only for JfMs 1.
        if (fd->IsQdMode())
            return TSVariant(num(row, f.Dj));
        if (num(row, f.Sl) == 0)
            return TSVariant(0.0);
        return TSVariant(jfMs(row) == 1 ? num(row, f.ZhDj) : num(row, f.Dj));
    });
    // The sum of the children's GlfLrHj (bill mode or JfMs 2).
    const auto childGlfLrHj = [fd](TSFRowItem* row) {
        double sum = 0;
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            // The children can be of different classes, so the field is looked up by name on each;
            // those without it add nothing. A nested division brings its own GlfLrHj, which is how
            // the sum reaches down through all levels.
            if (TSFRowField* field = child->GetFieldByName(QStringLiteral("GlfLrHj")))
                sum += child->GetPropAsFloat(field);
        }
        (void)fd;
        return sum;
    };
    bind(f.GlfLrHj, [fd, f, num, jfMs, childGlfLrHj](TSFRowItem* row, TSFRowField*) {
        const int mode = jfMs(row);
        if (fd->IsQdMode() || mode == 2)
            return TSVariant(childGlfLrHj(row));
        if (mode != 1)
            return TSVariant(0.0);
        // For JfMs 1 the amount is the gap between two unit prices times the quantity: ZhDj 120,
        // Dj 100 and a quantity of 3 give 60. Without a quantity the gap of 20 itself is the
        // result.
        const double glfLr = num(row, f.ZhDj) - num(row, f.Dj);
        const double sl = num(row, f.Sl);
        return TSVariant(sl == 0 ? glfLr : FloatRound(2, glfLr * sl));
    });
    bind(f.GlfLr, [fd, f, num, jfMs, perUnit, childGlfLrHj](TSFRowItem* row, TSFRowField*) {
        const int mode = jfMs(row);
        // Here the children's total is brought down to one unit, while JfMs 1 already starts from
        // unit prices and needs no division.
        if (fd->IsQdMode() || mode == 2)
            return TSVariant(perUnit(row, childGlfLrHj(row)));
        if (mode == 1)
            return TSVariant(num(row, f.ZhDj) - num(row, f.Dj));
        return TSVariant(0.0);
    });
    bind(f.GfHj, [f, num](TSFRowItem* row, TSFRowField*) { return TSVariant(num(row, f.GfFy)); });
    bind(f.SjHj, [f, num](TSFRowItem* row, TSFRowField*) { return TSVariant(num(row, f.SjFy)); });
    bind(f.Gf, [feeValue, f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(feeValue(row, f.GfFy, {QStringLiteral("规费")}));
    });
    bind(f.Sj, [feeValue, f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(feeValue(row, f.SjFy, {QStringLiteral("增值税"), QStringLiteral("税金")}));
    });
    bind(f.PriceLocked, [this](TSFRowItem* row, TSFRowField*) { return TSVariant(PriceLocked(row)); });
    bind(f.GcLx, [fd](TSFRowItem* row, TSFRowField*) {
        // The text is read from the template in force for the division, not stored in it, so it
        // follows a change of template. Without a template it is empty.
        TSFRowItem* fyMb = FindFyMb(*fd, row);
        return TSVariant(fyMb ? fyMb->GetPropAsString(fd->Fields().FyMbb.GcLb_) : QString());
    });
    // The temporary-estimate box shows only in tender or bid road-works bill files.
    if (f.ZgXm)
        f.ZgXm->OnGetDrawText = [fd](TSRowField*, TSBaseRowItem*, const QString& text) {
            return IsZbOrTbFile(*fd) && fd->IsGlQdFile() ? text : QString();
        };
}

// ---- dynamic quantity-detail columns

TSFRowItem* TFbDataImp::GclMxRowOf(TSFRowItem* row, const TSFRowField* column) const
{
    TSFRowItem* list = row->QueryAggObj(FFileData.Fields().Fb.GclMx);
    if (!list)
        return nullptr;
    // The caption is the link between a column and its data: the first detail row whose Mc equals
    // it supplies the value. Renaming a detail row therefore empties the column until
    // UpdateGclMxFields sets the captions again.
    const QString& caption = column->Caption();
    const auto& mc = FFileData.Fields().GclMx.Mc;
    for (int i = 0; i < list->Count(); ++i)
        if (TSFRowItem* detail = list->GetChildren(i); detail->GetPropAsString(mc) == caption)
            return detail;
    return nullptr;
}

void TFbDataImp::CreateGclMxFields()
{
    TSFClass* fb = FFileData.Class(ClassId::Fb);
    const auto& gclMx = FFileData.Fields().GclMx;
    for (int i = 1; i <= GclMxFieldCount; ++i) {
        // A fixed number of columns is made once, in the constructor. They store nothing: each
        // reads its detail row when asked, and gives 0 for divisions without a matching row.
        TSFRowField* field = TSFRowField::CreateNew(fb, sftFloat, rfoCalc, GclMxFieldPrefix() + QString::number(i));
        field->OnCalcField = [this, gclMx](TSFRowItem* row, TSFRowField* column) {
            TSFRowItem* detail = GclMxRowOf(row, column);
            return TSVariant(detail ? detail->GetPropAsFloat(gclMx.Jsz) : 0.0);
        };
        FGclMxFields.append(field);
    }
}

void TFbDataImp::UpdateGclMxFields()
{
    FGclMxCaptions = FFileData.FindAllGclMxItems();
    // Columns past the last name get an empty caption. Names past the last column stay in
    // FGclMxCaptions without a column to show them.
    for (int i = 0; i < FGclMxFields.size(); ++i)
        FGclMxFields[i]->SetCaption(i < FGclMxCaptions.size() ? FGclMxCaptions[i] : QString());
}

TSFRowField* TFbDataImp::GetGclMxField(const QString& caption)
{
    for (TSFRowField* field : std::as_const(FGclMxFields))
        if (field->Caption() == caption)
            return field;
    return nullptr;
}

bool TFbDataImp::IsDynGclMxField(const TSFRowField* field)
{
    // The cast only matches the list's element type for the comparison; the field isn't changed.
    return field && FGclMxFields.contains(const_cast<TSFRowField*>(field));
}

void TFbDataImp::FillGclMxRows(TSFRowItem* gclMxHjRow, const QString& mc, const QString& code, const QString& xs,
    const QString& fbDw, double fbSl)
{
    if (!gclMxHjRow)
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    double x = 0;
    // Plain numbers are read directly and anything else is tried as an expression. Text that
    // fails, throws or gives an infinite value ends as 0, and so as the factor 1 below.
    if (!platform::TryTextToFloat(xs.trimmed(), x) || !std::isfinite(x)) {
        x = 0;
        try {
            if (!gclMxHjRow->CalcExpr(xs, x, {}, nullptr) || !std::isfinite(x))
                x = 0;
        } catch (const std::exception&) {
            x = 0;
        }
    }
    // `x` is the divisor for the quantity, so 0 can't stand.
    if (x == 0)
        x = 1;
    gclMxHjRow->ClearItems();
    TSFClass* cls = FFileData.Class(ClassId::GclMx);
    const auto& g = fs.GclMx;
    const double q = fbSl != 0 ? fbSl / x : 0;
    TSFRowItem* line1 = gclMxHjRow->Add(cls);
    Post(line1, {{g.Mc, QStringLiteral("数量")}, {g.Code, QStringLiteral("sl")},
                    {g.NrSm, QStringLiteral("计量单位: %1").arg(fbDw)},
                    {g.Bds, fbSl != 0 ? platform::FloatToText(q) : QString()}, {g.Jsz, q}, {g.Lj, false}});
    // The total's expression refers to the second line by its code, so that line needs one; "K"
    // stands in for an empty code and gives "sl*K".
    const QString lineCode = code.isEmpty() ? QStringLiteral("K") : code;
    TSFRowItem* line2 = gclMxHjRow->Add(cls);
    Post(line2, {{g.Mc, mc}, {g.Code, lineCode}, {g.Bds, xs}, {g.Jsz, x}, {g.Lj, false}});
    TSFRowItem* line3 = gclMxHjRow->Add(cls);
    Post(line3, {{g.Mc, kTotalMc}, {g.Bds, QStringLiteral("sl*") + lineCode}, {g.Jsz, q * x}, {g.Lj, true}});
    // Marked valid only after the three lines are posted, so an exception on the way leaves the
    // mark unset.
    Post(gclMxHjRow, {{fs.GclMxHj.IsValid, true}});
}

// ---- insertion

TSFRowItem* TFbDataImp::InsertAt(TSFRowItem* fbParentRow, TSFRowItem* srcDataRow, bool supportNewZbCl, int insertPos,
    bool ignoreChild, bool reserveQdBh)
{
    if (!fbParentRow)
        return nullptr;
    TBizStateScope fill(FFileData, bsDataFill, true);
    // Each path takes its division out again when it fails half-way: nothing half-copied.
    TSFRowItem* row = DoInsertAt(fbParentRow, srcDataRow, supportNewZbCl, insertPos, ignoreChild, reserveQdBh);
    // Entered is true for the call that opened the fill state. Insertions made while a larger copy
    // is running skip the after-copy rules and leave them to that outer call, or a nested division
    // would be handled more than once.
    if (fill.Entered && row) {
        BizAfterCopyRows(std::span<TSFRowItem* const>(&row, 1));
        FFileData.DeImp()->ApplyCopyRules(row);
    }
    return row;
}

TSFRowItem* TFbDataImp::DoInsertAt(TSFRowItem* parent, TSFRowItem* source, bool supportNewZbCl, int insertPos,
    bool ignoreChild, bool reserveQdBh)
{
    if (!source)
        return InsertEmpty(parent, nullptr, insertPos);
    // Four outcomes follow: a live project division is copied, any other live project row is
    // refused, a row of a closed project is refused, and a row without a project is taken as a
    // library row and accepted only if it is a DeMl.
    TFileDataHandler* owner = nullptr;
    if (IsLiveProjectRow(source, owner)) {
        if (ClassName(source) != QStringLiteral("Fb"))
            return nullptr;
        return InsertCopy(parent, source, *owner, supportNewZbCl, insertPos, ignoreChild, reserveQdBh);
    }
    if (owner)
        return nullptr; // a row of a project that is no longer open
    if (ClassName(source) == QStringLiteral("DeMl")) {
        // A catalogue nested deeper than any library has is refused before anything is made.
        if (!ignoreChild && !CatalogueDepthWithin(source, MaxCatalogueDepth))
            return nullptr;
        return InsertFromCatalogue(parent, source, insertPos, ignoreChild);
    }
    return nullptr;
}

TSFRowItem* TFbDataImp::InsertEmpty(TSFRowItem* parent, TSFRowItem* bindSource, int insertPos)
{
    int at = insertPos;
    // A negative position means before the first blank row, so blank rows at the end stay below
    // the new division: with three filled rows and a blank one the division goes to index 3.
    // Without a blank row it is appended.
    if (at < 0)
        for (int i = 0; i < parent->Count(); ++i)
            if (IsBlank(parent->GetChildren(i))) {
                at = i;
                break;
            }
    TSFClass* cls = FFileData.Class(ClassId::Fb);
    TSFRowItem* row = at < 0 || at >= parent->Count() ? parent->Add(cls) : parent->Insert(at, cls);
    if (!row)
        return nullptr;
    const auto& f = FFileData.Fields().Fb;
    // A nested division takes the kind of its parent; one directly below another row gets it from
    // the project row, through BindFyMb and SyncDataWithGc.
    if (FFileData.IsQdMode() && IsFb(parent))
        Post(row, {{f.ZtbKind, parent->GetPropAsInteger(f.ZtbKind)}});
    BindFyMb(row, bindSource);
    return row;
}

void TFbDataImp::BindFyMb(TSFRowItem* fbRow, TSFRowItem* source)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* parent = fbRow->SFParent();
    // The first matching case decides. A nested division repeats its parent's key, even an empty
    // one, so that a branch starts out on one template.
    if (IsFb(parent)) {
        TSFRowItem* parentFyb = parent->QueryAggObj(fs.Fb.Fyb);
        const QString key = parentFyb ? parentFyb->GetPropAsString(fs.Fyb.MbKey) : QString();
        Post(fbRow->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, key}});
        return;
    }
    if (source && ClassName(source) == QStringLiteral("DeMl")) {
        const QString fbBh = row_field::Text(source, QStringLiteral("FbBh"));
        TSFRowItem* dw = DwGcOf(FFileData, parent);
        // Chapter 100 looks for the unit project's template of category 总则. If there is none, the
        // general binding below applies.
        if (fbBh == QStringLiteral("100") && dw)
            if (TSFRowItem* list = dw->QueryAggObj(fs.DwGc.FyMb))
                for (int i = 0; i < list->Count(); ++i) {
                    TSFRowItem* mb = list->GetChildren(i);
                    if (mb->GetPropAsString(fs.FyMbb.GcLb) == QStringLiteral("总则")) {
                        Post(fbRow->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, mb->GetPropAsString(fs.FyMbb.Bh)}});
                        return;
                    }
                }
    }
    if (TSFRowItem* gc = GcRowOf(FFileData, parent))
        SyncDataWithGc(gc, fbRow);
    // SyncDataWithGc returns at once outside bill mode, and isn't reached at all without a project
    // row, so the rule has to be applied here for those cases.
    BizApplyOnFieldChange(BizID_FybMb, &FFileData, fbRow, nullptr);
}

TSFRowItem* TFbDataImp::InsertCopy(TSFRowItem* parent, TSFRowItem* source, TFileDataHandler& owner,
    bool supportNewZbCl, int insertPos, bool ignoreChild, bool reserveQdBh)
{
    const file_schema::TFields& fs = FFileData.Fields();
    // Only for a source in another project, and before its summary rows are read and the division
    // is cloned below.
    if (&owner != &FFileData && FFileData.GljBuilder())
        FFileData.GljBuilder()->BuildAllGljs(source);
    // The new tender-material scheme: the source's tender materials go onto the unit project.
    const bool newZbCl = supportNewZbCl && FFileData.SupportNewZbCl();
    if (newZbCl && FFileData.GljHzImp())
        if (TSFRowItem* srcHz = source->QueryAggObj(owner.Fields().Fb.GljHz); srcHz && srcHz->Count() > 0)
            if (TSFRowItem* dw = DwGcOf(FFileData, parent))
                FFileData.GljHzImp()->CopyZbClHzRows(dw, srcHz);
    // A copy with a negative position goes to the very end, after blank rows as well, unlike
    // InsertEmpty. A position past the end is refused here, not moved to the end.
    const int at = insertPos < 0 ? parent->Count() : insertPos;
    if (at > parent->Count())
        return nullptr;
    // Only the row and its attached lists are cloned. The children come later through
    // CopyChildren, which leaves out controlled rows and sends each kind through its own object.
    if (parent->CloneItemFrom(at, source, true, {ckAggFields}) <= 0)
        return nullptr;
    TSFRowItem* row = parent->GetChildren(at);
    try {
        const auto& f = fs.Fb;
        // The copy must not share the source's Guid. The empty value also matters to CopyChildren:
        // except in IsGlQdFile projects it makes the contents come in as new rows instead of being
        // matched by name.
        Post(row, {{f.Guid, QString()}});
        // Outside bill mode these three lists stay only with divisions directly below the root; a
        // copy placed anywhere else loses the ones it was cloned with.
        if (!FFileData.IsQdMode() && parent->SFClassDef() != FFileData.Class(ClassId::FbFx))
            for (TSFRowField* agg : {f.Sq, f.Sh, f.Cs})
                if (TSFRowItem* sub = row->QueryAggObj(agg))
                    row->ClearAggObj(sub);
        if (IsFyCalcRow(FFileData, row) && FFileData.FyMbbImp())
            if (TSFRowItem* sourceMb = FindFyMb(owner, source))
                FFileData.FyMbbImp()->CopyFyMbData(row, sourceMb);
        if (IsGlQdZtbVer(FFileData))
            Post(row, {{f.ZgXm, false}, {f.ZyLb, QString()}, {f.FbZt, QString()}});
        // A template that fits the source's GcLx is preferred; UpdateFyMb is false when this
        // project has none, and the usual binding takes over. It doesn't pass the choice on, as
        // the copy has no children yet.
        if (!UpdateFyMb(row, row_field::Text(source, QStringLiteral("GcLx")), false))
            BindFyMb(row, source);
        // The copy's own template is settled before its children come in, since nested divisions
        // may take their key from it.
        if (!ignoreChild)
            CopyChildren(row, source, reserveQdBh);
        // The old scheme: the copy keeps only the summary rows something refers to. Summary rows
        // are never cloned with the division; the rows it has are those its copied contents
        // linked, so the clean-up runs once they are in.
        if (!newZbCl && FFileData.GljHzImp())
            if (TSFRowItem* hz = row->QueryAggObj(fs.Fb.GljHz))
                FFileData.GljHzImp()->RemoveNoReferedItems(hz);
    } catch (...) {
        // Removing the row takes the partly copied contents with it, and the exception still
        // reaches the caller.
        parent->RemoveItem(row);
        throw;
    }
    return row;
}

TSFRowItem* TFbDataImp::InsertFromCatalogue(TSFRowItem* parent, TSFRowItem* source, int insertPos, bool ignoreChild)
{
    TSFRowItem* row = InsertEmpty(parent, source, insertPos);
    if (!row)
        return nullptr;
    const auto& f = FFileData.Fields().Fb;
    Post(row, {{f.Bh, row_field::Text(source, QStringLiteral("Bh"))}, {f.FbBh, row_field::Text(source, QStringLiteral("FbBh"))},
                  {f.Mc, row_field::Text(source, QStringLiteral("Mc"))}});
    // A nested division takes the temporary-estimate flag and, where the class has the field, QzBh
    // from the division above; the catalogue supplies only codes and name.
    if (IsFb(parent)) {
        Post(row, {{f.ZgXm, parent->GetPropAsBoolean(f.ZgXm)}});
        if (TSFRowField* qzBh = row->GetFieldByName(QStringLiteral("QzBh")))
            Post(row, {{qzBh, parent->GetPropAsInteger(qzBh)}});
    }
    if (ignoreChild)
        return row;
    const auto& q = FFileData.Fields().Qd;
    try {
        // The catalogue loads its rows on demand, so the children must be fetched before they are
        // counted.
        source->LoadStubs(false);
        for (int i = 0; i < source->Count(); ++i) {
            TSFRowItem* child = source->GetChildren(i);
            if (ClassName(child) == QStringLiteral("DeMl")) {
                // Nested catalogue rows go to the end of the new division.
                InsertFromCatalogue(row, child, -1, false);
                continue;
            }
            // Quantity and expression are set together so that they agree on 1. When InsertAt
            // gives no bill, Post gets a null row and does nothing.
            if (TSFRowItem* qd = FFileData.QdImp()->InsertAt(row, child, false, -1, false, false))
                Post(qd, {{q.Sl, 1.0}, {q.SlExpr, QStringLiteral("1")}, {q.FyFl, 100.0}});
        }
    } catch (...) {
        parent->RemoveItem(row);
        throw;
    }
    return row;
}

TSFRowItem* TFbDataImp::InsertGlZjFbRow(TSFRowItem* parentRow, const QString& zjBh)
{
    if (!parentRow)
        return nullptr;
    TSFRowItem* chapter = nullptr;
    // The chapter is sought among the direct children of the library's root by its FbBh. Without a
    // library, a root or a matching row, `chapter` stays null and an empty division is inserted.
    if (std::shared_ptr<TSysDataHandler> lib = FFileData.FindSysQdData(int(dgkGl))) {
        TSFRowItem* root = lib->LoadProMl(int(dgkGl), sdskQdRoot);
        if (!root)
            root = lib->QdRoot();
        if (root) {
            root->LoadStubs(false);
            for (int i = 0; i < root->Count() && !chapter; ++i) {
                TSFRowItem* child = root->GetChildren(i);
                if (row_field::Text(child, QStringLiteral("FbBh")) == zjBh)
                    chapter = child;
            }
        }
    }
    // Inserted without children, so a found chapter brings its codes and name but no bills. An
    // empty division gets at least the code, by which GetGlZjRootFbRow can find it again.
    TSFRowItem* row = InsertAt(parentRow, chapter, false, -1, true, false);
    if (row && !chapter) {
        const auto& f = FFileData.Fields().Fb;
        Post(row, {{f.FbBh, zjBh}});
    }
    return row;
}

TSFRowItem* TFbDataImp::GetGlZjRootFbRow(TSFRowItem* parentRow, const QString& bh)
{
    if (!parentRow || bh.isEmpty() || bh[0] < u'1' || bh[0] > u'9')
        return parentRow;
    // The first digit names the chapter: "203-1" belongs to "200". A code that is empty or doesn't
    // begin with 1 to 9 was sent back above with the given parent.
    const QString chapter = QString(bh[0]) + QStringLiteral("00");
    const auto& f = FFileData.Fields().Fb;
    // The walk goes upwards: a division with the chapter's code is the answer, and other
    // divisions, bills, norms and resource lines are passed. The first row of another class is
    // taken as the list that holds the chapters, and the new chapter is inserted there.
    for (TSFRowItem* r = parentRow; r; r = r->SFParent()) {
        if (IsFb(r)) {
            if (r->GetPropAsString(f.FbBh) == chapter)
                return r;
            continue;
        }
        if (IsClass(r, int(ClassId::Qd)) || IsClass(r, int(ClassId::De)) || IsClass(r, int(ClassId::FxGlj)))
            continue;
        return InsertGlZjFbRow(r, chapter);
    }
    return nullptr;
}

// ---- copying between projects

void TFbDataImp::CopyAllFb(TSFRowItem* fbParentRow, TSFRowItem* srcFbParentRow)
{
    if (!fbParentRow || !srcFbParentRow)
        return;
    TFileDataHandler* owner = nullptr;
    if (!IsLiveProjectRow(srcFbParentRow, owner))
        return;
    // Blank rows don't count as contents; a source that has nothing else leaves the destination
    // alone and shows no progress.
    bool hasChild = false;
    for (int i = 0; i < srcFbParentRow->Count() && !hasChild; ++i)
        hasChild = !IsBlank(srcFbParentRow->GetChildren(i));
    if (!hasChild)
        return;
    TBizStateScope fill(FFileData, bsDataFill, true);
    TBizProgress progress(ProgressOf(FFileData));
    progress.Begin(QStringLiteral("复制分部"));
    // In these files the list of divisions is fixed: each existing division receives the contents
    // of the source division that matches its name, and no division is added. In the other files
    // each source division comes in as a new one.
    if (FFileData.IsQdMode() && IsTbOrDeFile(FFileData)) {
        TSFRowItems candidates;
        for (int i = 0; i < srcFbParentRow->Count(); ++i) {
            TSFRowItem* c = srcFbParentRow->GetChildren(i);
            if (IsFb(c) || ClassName(c) == QStringLiteral("Fb"))
                if (!IsBlank(c) && !ReadFbMarks(c).Contains(fmControled))
                    candidates.Add(c);
        }
        progress.PushStep(fbParentRow->Count());
        const auto& f = FFileData.Fields().Fb;
        for (int i = 0; i < fbParentRow->Count() && !candidates.IsEmpty(); ++i) {
            TSFRowItem* child = fbParentRow->GetChildren(i);
            progress.StepIt();
            if (IsBlank(child) || !IsFb(child))
                continue;
            auto* match = static_cast<TSFRowItem*>(
                candidates.FindMatchestRow(candidates.ToArray(), {QStringLiteral("Mc")}, {child->GetPropValue(f.Mc)}));
            if (!match)
                continue;
            // A matched source division leaves the pool, so two destination divisions of the same
            // name take two different sources. The loop ends early once the pool is empty.
            candidates.Delete(candidates.IndexOf(match));
            CopyChildren(child, match, false);
        }
        progress.PopStep();
    } else {
        progress.PushStep(srcFbParentRow->Count());
        std::vector<TSFRowItem*> made;
        // A source row that InsertAt refuses gives null and is left out of `made`, so the
        // after-copy rules see real copies only.
        for (int i = 0; i < srcFbParentRow->Count(); ++i) {
            TSFRowItem* c = srcFbParentRow->GetChildren(i);
            progress.StepIt();
            if (!IsBlank(c))
                if (TSFRowItem* row = InsertAt(fbParentRow, c, true, -1, false, false))
                    made.push_back(row);
        }
        progress.PopStep();
        // The inserts ran inside this call's state, so the after-copy rules of the copies run
        // here, once each.
        if (fill.Entered)
            for (TSFRowItem* row : made) {
                BizAfterCopyRows(std::span<TSFRowItem* const>(&row, 1));
                FFileData.DeImp()->ApplyCopyRules(row);
            }
    }
    progress.End();
}

void TFbDataImp::CopyChildren(TSFRowItem* fbRow, TSFRowItem* srcFbRow, bool reserveQdBh)
{
    if (!fbRow || !srcFbRow)
        return;
    TFileDataHandler* owner = nullptr;
    if (!IsLiveProjectRow(srcFbRow, owner) || srcFbRow->Count() == 0)
        return;
    TBizProgress progress(ProgressOf(FFileData));
    // Matching by name needs bill mode, an IsTbOrDeFile project and either a road-works bill file
    // or a division with a Guid. A division without one, such as a fresh copy, has nothing to
    // match and gets its contents as new rows.
    const bool byName = FFileData.IsQdMode() && IsTbOrDeFile(FFileData)
        && (FFileData.IsGlQdFile() || !fbRow->GetPropAsString(FFileData.Fields().Fb.Guid).isEmpty());
    if (byName)
        CopyChildrenByName(fbRow, srcFbRow, reserveQdBh, progress);
    else
        CopyChildrenAsNew(fbRow, srcFbRow, reserveQdBh, progress);
    progress.End();
}

void TFbDataImp::CopyChildrenByName(TSFRowItem* fbRow, TSFRowItem* srcFbRow, bool reserveQdBh, TBizProgress& progress)
{
    progress.Begin(QStringLiteral("复制组价"));
    // Divisions and bills are kept in separate pools, so a bill can't be matched with a division
    // of the same name. Blank and controlled source rows enter neither.
    TSFRowItems fbs;
    TSFRowItems qds;
    for (int i = 0; i < srcFbRow->Count(); ++i) {
        TSFRowItem* c = srcFbRow->GetChildren(i);
        if (IsBlank(c))
            continue;
        const QString name = ClassName(c);
        if (name == QStringLiteral("Fb") && !ReadFbMarks(c).Contains(fmControled))
            fbs.Add(c);
        else if (name == QStringLiteral("Qd") && !ReadQdMarks(c).Contains(qmControled))
            qds.Add(c);
    }
    const auto& f = FFileData.Fields();
    progress.PushStep(fbRow->Count());
    for (int i = 0; i < fbRow->Count() && !(fbs.IsEmpty() && qds.IsEmpty()); ++i) {
        TSFRowItem* child = fbRow->GetChildren(i);
        progress.StepIt();
        if (IsBlank(child))
            continue;
        if (IsFb(child) && !ReadFbMarks(child).Contains(fmControled) && !fbs.IsEmpty()) {
            auto* match = static_cast<TSFRowItem*>(
                TSFRowItems::FindMatchestRow(fbs.ToArray(), {QStringLiteral("Mc")}, {child->GetPropValue(f.Fb.Mc)}));
            if (match) {
                fbs.Delete(fbs.IndexOf(match));
                // Goes back through CopyChildren, so the choice between matching and adding is
                // made again for each nested division.
                CopyChildren(child, match, reserveQdBh);
            }
        } else if (IsClass(child, int(ClassId::Qd)) && !ReadQdMarks(child).Contains(qmControled) && !qds.IsEmpty()) {
            auto* match = static_cast<TSFRowItem*>(
                TSFRowItems::FindMatchestRow(qds.ToArray(), {QStringLiteral("Mc")}, {child->GetPropValue(f.Qd.Mc)}));
            if (match) {
                qds.Delete(qds.IndexOf(match));
                // The bill object takes the source first and the destination second, the reverse
                // of CopyChildren in this class.
                FFileData.QdImp()->CopyChildren(match, child, true);
            }
        }
    }
    progress.PopStep();
}

void TFbDataImp::CopyChildrenAsNew(TSFRowItem* fbRow, TSFRowItem* srcFbRow, bool reserveQdBh, TBizProgress& progress)
{
    const bool qdMode = FFileData.IsQdMode();
    progress.Begin(qdMode ? QStringLiteral("复制清单") : QStringLiteral("复制定额"));
    progress.PushStep(srcFbRow->Count());
    const bool zb = IsZbFile(FFileData);
    std::vector<TSFRowItem*> lines; // norms and resource lines copied straight into the division
    for (int i = 0; i < srcFbRow->Count(); ++i) {
        TSFRowItem* c = srcFbRow->GetChildren(i);
        progress.StepIt();
        const QString name = ClassName(c);
        // Divisions are copied in every mode. Of the other rows bill mode takes bills only, and
        // the other modes take norms and resource lines only; the rest is dropped without notice.
        if (name == QStringLiteral("Fb")) {
            if (!ReadFbMarks(c).Contains(fmControled))
                InsertAt(fbRow, c, true, -1, false, false);
        } else if (qdMode) {
            if (name == QStringLiteral("Qd") && !ReadQdMarks(c).Contains(qmControled))
                FFileData.QdImp()->InsertAt(fbRow, c, zb, -1, false, reserveQdBh);
        } else if ((name == QStringLiteral("De") && !ReadDeMarks(c).Contains(dmControled))
            || (name == QStringLiteral("FxGlj") && !ReadFxGljMarks(c).Contains(fgmControled))) {
            // Null results are not collected, so the linking step below gets existing lines alone.
            if (TSFRowItem* copy = FFileData.DeImp()->InsertAt(fbRow, c, false, -1, false))
                lines.push_back(copy);
        }
    }
    // The copied lines are clones: they find their summary rows in the division and above (bills
    // and nested divisions see to their own).
    LinkCopiedLinesToHz(FFileData, lines);
    progress.PopStep();
}

void TFbDataImp::CopyAgg(TSFRowItem* fbRow, TSFRowItem* srcFbRow, TSFRowField* aggField)
{
    if (!aggField)
        return;
    // The field is looked up by name because the source row may belong to another project with its
    // own field objects.
    TSFRowField* srcField = srcFbRow->GetFieldByName(aggField->FieldName());
    TSFRowItem* src = srcField ? srcFbRow->QueryAggObj(srcField) : nullptr;
    TSFRowItem* dest = fbRow->QueryAggObj(aggField);
    // A source list with rows replaces the destination's, which is made if need be. When the
    // source has no rows, a list the destination already has is emptied, but none is made.
    if (src && src->Count() > 0) {
        dest = fbRow->GetAggObj(aggField);
        dest->ClearItems();
        // The list's own fields are taken over as well as its rows, and in the last case too,
        // where the source has a list without rows.
        dest->Assign(src);
        for (int i = 0; i < src->Count(); ++i)
            dest->CloneItemFrom(dest->Count(), src->GetChildren(i), true, {ckChildren, ckAggFields});
    } else if (dest) {
        dest->ClearItems();
        if (src)
            dest->Assign(src);
    }
}

void TFbDataImp::CopyFbData(TSFRowItem* fbRow, TSFRowItem* srcFbRow)
{
    TFileDataHandler* owner = nullptr;
    if (!IsFb(fbRow) || !srcFbRow || !IsLiveProjectRow(srcFbRow, owner))
        return;
    // Projects that differ in this value exchange nothing: the division keeps its own data, and
    // the caller isn't told.
    if (GetFileDeGf(FFileData) != GetFileDeGf(*owner))
        return;
    const auto& f = FFileData.Fields().Fb;
    CopyAgg(fbRow, srcFbRow, f.FyXs);
    // Bill mode copies FyXs alone; the other modes add these three lists.
    if (!FFileData.IsQdMode())
        for (TSFRowField* agg : {f.Cs, f.Sq, f.Sh})
            CopyAgg(fbRow, srcFbRow, agg);
}

// ---- marks

bool TFbDataImp::IsControlledFb(TSFRowItem* fbRow)
{
    return IsFb(fbRow) && ReadFbMarks(fbRow).Contains(fmControled);
}

bool TFbDataImp::HasControlledChild(TSFRowItem* fbRow)
{
    if (!IsFb(fbRow))
        return false;
    if (FFileData.IsQdMode())
        return FFileData.QdImp()->HasControlledQd(fbRow);
    for (int i = 0; i < fbRow->Count(); ++i) {
        // Only norms directly in the division are looked at, not those of nested divisions, and a
        // controlled norm counts only with a quantity above 0.
        TSFRowItem* child = fbRow->GetChildren(i);
        if (IsClass(child, int(ClassId::De)) && ReadDeMarks(child).Contains(dmControled)
            && child->GetPropAsFloat(FFileData.Fields().De.Gcl) > 0)
            return true;
    }
    return false;
}

// ---- fee templates

bool TFbDataImp::UpdateFyMb(TSFRowItem* fbRow, const QString& gcLx, bool autoSyncChildren)
{
    if (!IsFb(fbRow))
        return false;
    // False means that no template fits `gcLx`; then neither this division nor its children are
    // touched, and InsertCopy can fall back on BindFyMb.
    TSFRowItem* fyMb = FindGcDefFyMb(FFileData, fbRow, gcLx);
    if (!fyMb)
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    Post(fbRow->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, fyMb->GetKey()}});
    // Each child looks for its own template with the same `gcLx`. Their results are not gathered,
    // so true speaks for this division alone.
    if (autoSyncChildren)
        for (int i = 0; i < fbRow->Count(); ++i) {
            TSFRowItem* child = fbRow->GetChildren(i);
            if (IsBlank(child))
                continue;
            if (IsFb(child))
                UpdateFyMb(child, gcLx, true);
            else if (IsClass(child, int(ClassId::Qd)))
                FFileData.QdImp()->UpdateFyMb(child, gcLx, true);
            else if (IsClass(child, int(ClassId::De)))
                FFileData.DeImp()->UpdateFyMb(child, gcLx);
            else if (IsClass(child, int(ClassId::FxGlj)))
                FFileData.FxGljImp()->UpdateFyMb(child, gcLx);
        }
    return true;
}

void TFbDataImp::SetFyMb(TSFRowItem* fbRow, TSFRowItem* fyMbRow)
{
    if (!IsFb(fbRow) || !fyMbRow)
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    const QString bh = fyMbRow->GetPropAsString(fs.FyMbb.Bh);
    TSFRowItem* fyb = fbRow->GetAggObj(fs.Fb.Fyb);
    if (fyb->GetPropAsString(fs.Fyb.MbKey) == bh)
        return;
    const QString syFw = fyMbRow->GetPropAsString(fs.FyMbb.SyFw);
    // The scope of a template is "default" or a list of row ids. A template with "12,15" that is
    // set for division 20 gets "12,15,20", and one with an empty scope gets "20"; "default" is
    // left as it is.
    if (syFw != QStringLiteral("default")) {
        const QString id = QString::number(fbRow->Id());
        if (syFw.isEmpty()) {
            Post(fyMbRow, {{fs.FyMbb.SyFw, id}});
        } else {
            QStringList ids = ScopeIds(syFw);
            if (ids.contains(id))
                return;
            ids << id;
            Post(fyMbRow, {{fs.FyMbb.SyFw, ids.join(u',')}});
        }
    }
    Post(fyb, {{fs.Fyb.MbKey, bh}});
}

void TFbDataImp::SetFyMbByMc(TSFRowItem* fbRow)
{
    if (!IsFb(fbRow))
        return;
    const QString mc = fbRow->GetPropAsString(FFileData.Fields().Fb.Mc);
    TSFRowItem* dw = DwGcOf(FFileData, fbRow);
    // Needs both a name to compare and a unit project whose templates can be searched; a division
    // in the measures of a single project has none and keeps its template.
    if (mc.isEmpty() || !dw)
        return;
    if (TSFRowItem* fyMb = FindDwGcFyMbByMc(FFileData, dw, mc, 100))
        SetFyMb(fbRow, fyMb);
}

void TFbDataImp::RemoveFromFyMb(TSFRowItem* fbRow)
{
    if (!IsFb(fbRow))
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* fyb = fbRow->QueryAggObj(fs.Fb.Fyb);
    const QString key = fyb ? fyb->GetPropAsString(fs.Fyb.MbKey) : QString();
    // The template list is fetched only when the division has a key, since without one there is no
    // scope to leave.
    TSFRowItem* list = key.isEmpty() ? nullptr : GetFyMbOfRow(FFileData, fbRow);
    if (!list)
        return;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* mb = list->GetChildren(i);
        if (mb->GetPropAsString(fs.FyMbb.Bh) != key)
            continue;
        const QString syFw = mb->GetPropAsString(fs.FyMbb.SyFw);
        // An empty or "default" scope doesn't name the division, so there is nothing to take out.
        if (syFw.isEmpty() || syFw == QStringLiteral("default"))
            return;
        const QString id = QString::number(fbRow->Id());
        QStringList ids = ScopeIds(syFw);
        // For division 20 a scope of "12,20" becomes "12" and a scope of "20" becomes empty. The
        // division's own key is not changed, so a caller that wants another template has to set it
        // afterwards.
        if (ids.removeAll(id) > 0 || syFw == id)
            Post(mb, {{fs.FyMbb.SyFw, ids.join(u',')}});
        return;
    }
}

void TFbDataImp::SyncDataWithGc(TSFRowItem* gcRow, TSFRowItem* fbRow)
{
    // Outside bill mode nothing happens, neither to the kind nor to the template binding; BindFyMb
    // therefore applies the rule itself.
    if (!gcRow || !FFileData.IsQdMode())
        return;
    const int ztbKind = row_field::Int(gcRow, QStringLiteral("ZtbKind"));
    const auto& f = FFileData.Fields().Fb;
    const auto visit = [this, ztbKind, f](TSFRowItem* fb) {
        if (!IsFb(fb))
            return;
        // The kind is posted only when it differs, but the template rule runs for the division in
        // either case.
        if (fb->GetPropAsInteger(f.ZtbKind) != ztbKind)
            Post(fb, {{f.ZtbKind, ztbKind}});
        BizApplyOnFieldChange(BizID_FybMb, &FFileData, fb, nullptr);
    };
    const auto visitChildren = [this, visit](TSFRowItem* parent) {
        if (!parent)
            return;
        // Only divisions directly in the list are visited; those nested deeper are not reached
        // from here.
        for (int i = 0; i < parent->Count(); ++i)
            if (TSFRowItem* c = parent->GetChildren(i); IsFb(c))
                visit(c);
    };
    const auto firstChildOf = [this](TSFRowItem* parent, ClassId id) -> TSFRowItem* {
        if (!parent)
            return nullptr;
        for (int i = 0; i < parent->Count(); ++i)
            if (TSFRowItem* c = parent->GetChildren(i); IsClass(c, int(id)))
                return c;
        return nullptr;
    };
    // With a division given, only that one is brought into line, wherever it stands; the project
    // row then serves merely as the source of the kind.
    if (fbRow) {
        visit(fbRow);
        return;
    }
    if (IsClass(gcRow, int(ClassId::DwGc))) {
        visitChildren(firstChildOf(gcRow, ClassId::FbFx));
        // The inner call may give null, which the outer one accepts and visitChildren ignores, so
        // a unit project without measures needs no test here.
        visitChildren(firstChildOf(firstChildOf(gcRow, ClassId::Cs), ClassId::DjCs));
        return;
    }
    // A single project or the group: measures and the water-works other items of their lists.
    TSFRowField* csField = gcRow->GetFieldByName(QStringLiteral("Cs"));
    visitChildren(firstChildOf(csField ? gcRow->QueryAggObj(csField) : nullptr, ClassId::DjCs));
    if (IsSlQdZtb(FFileData))
        if (TSFRowField* qtXmField = gcRow->GetFieldByName(QStringLiteral("QtXm")))
            if (TSFRowItem* qtXm = gcRow->QueryAggObj(qtXmField))
                for (int i = 0; i < qtXm->Count(); ++i)
                    if (TSFRowItem* lb = qtXm->GetChildren(i); row_field::Int(lb, QStringLiteral("Lb")) == 4) {
                        if (lb->Count() > 0)
                            visit(lb->GetChildren(0));
                        break;
                    }
}

TSFRowItem* TFbDataImp::FindFybMbFlRow(TSFRowItem* dwGc, int kind, const QString& defFyMb, const QString& defFlMb)
{
    TSFRowItem* group = FFileData.FindSysRow(KindKeyOf(36));
    // The library's root row is the second way to the same group, tried only if the key lookup
    // finds nothing.
    if (!group)
        if (std::shared_ptr<TSysDataHandler> lib = FFileData.SysData())
            group = lib->FindRootRow(TSysDataSubRootKind(36));
    if (!group)
        return nullptr;
    group->LoadStubs(false);
    TSFRowItemArray rows;
    for (int i = 0; i < group->Count(); ++i)
        if (TSFRowItem* c = group->GetChildren(i); row_field::Int(c, QStringLiteral("Kind")) == kind)
            rows.push_back(c);
    if (rows.empty())
        return nullptr;
    const QString r = defFlMb.isEmpty() ? QString() : QStringLiteral("#Flb") + defFlMb;
    // The rate table is compared only when several rows share the kind. Then no match gives null,
    // whereas a single row is accepted below without looking at its Flb.
    if (rows.size() > 1 && !r.isEmpty()) {
        TSFRowItemArray kept;
        for (TSBaseRowItem* c : rows)
            if (row_field::Text(static_cast<TSFRowItem*>(c), QStringLiteral("Flb")) == r)
                kept.push_back(c);
        if (kept.empty())
            return nullptr;
        rows = kept;
    }
    if (rows.size() == 1)
        return static_cast<TSFRowItem*>(rows.front());
    auto* first = static_cast<TSFRowItem*>(rows.front());
    if (!defFyMb.isEmpty()) {
        TSFRowItemArray kept;
        // Matches on the end of either field, so a template code is found whatever prefix the
        // stored text carries. If no row matches, the first row from before this step is used
        // instead of giving up.
        for (TSBaseRowItem* b : rows)
            if (auto* c = static_cast<TSFRowItem*>(b); row_field::Text(c, QStringLiteral("ZhdjZFyb")).endsWith(defFyMb)
                || row_field::Text(c, QStringLiteral("QfyDjFyb")).endsWith(defFyMb))
                kept.push_back(c);
        if (kept.empty())
            return first;
        rows = kept;
    }
    if (rows.size() > 1) {
        const QString wh = GetDefFyMbWh(FFileData, dwGc);
        // Among rows that are still equal the unit project's default Wh decides through JfYj;
        // without one the first row wins.
        if (!wh.isEmpty()) {
            TSFRowItems list(rows);
            list.SortBy(QStringList {QStringLiteral("JfYj")}, {TSVariant(wh)});
            return static_cast<TSFRowItem*>(list.First());
        }
    }
    return static_cast<TSFRowItem*>(rows.front());
}

int TFbDataImp::InitDefFyMb(TSFRowItem* fbParentRow)
{
    TSFRowItem* u = DwGcOf(FFileData, fbParentRow);
    if (!u)
        return 0;
    const file_schema::TFields& fs = FFileData.Fields();
    const int k = FFileData.IsQdMode() ? u->GetPropAsInteger(fs.DwGc.QdKind) : u->GetPropAsInteger(fs.DwGc.Kind);
    TSFRowItem* list = u->GetAggObj(fs.DwGc.FyMb);
    // Without a system library each division is skipped: the method returns 0 and makes no
    // template.
    const bool hasLib = FFileData.SysData() != nullptr;
    int counted = 0;
    // The two general templates, with the scopes "-" and "default", are prepared once, from the
    // first division for which both library rows are found; later divisions don't change them.
    bool defaultsDone = false;
    const auto templateOf = [&](const QString& scope) -> TSFRowItem* {
        for (int i = 0; i < list->Count(); ++i)
            if (TSFRowItem* mb = list->GetChildren(i); mb->GetPropAsString(fs.FyMbb.SyFw) == scope)
                return mb;
        return nullptr;
    };
    const auto fill = [&](TSFRowItem* mb, TSFRowItem* libRow, const QString& wh, const QString& gcLb) {
        if (libRow && FFileData.FyMbbImp())
            FFileData.FyMbbImp()->LoadFromMbFl(mb, libRow, 0, 0);
        // Posted after LoadFromMbFl, so these three values hold whatever the loaded template
        // brings. Without a library row the template gets them alone.
        Post(mb, {{fs.FyMbb.Kind, k}, {fs.FyMbb.Wh, wh}, {fs.FyMbb.GcLb, gcLb}});
    };
    const auto ensureDefault = [&](const QString& scope, const QString& mc, const QString& libKey, const QString& wh,
                                   const QString& gcLb) {
        TSFRowItem* mb = templateOf(scope);
        // A template that already has items is left alone, so calling the method again doesn't
        // overwrite them; one that exists but is empty is filled.
        if (mb && mb->Count() > 0)
            return;
        if (!mb) {
            mb = list->Add(FFileData.Class(ClassId::FyMbb));
            Post(mb, {{fs.FyMbb.Bh, NewTemplateBh(u, list)}, {fs.FyMbb.Mc, mc}, {fs.FyMbb.SyFw, scope}});
        }
        fill(mb, FFileData.FindSysRow(libKey), wh, gcLb);
    };
    for (int i = 0; i < fbParentRow->Count(); ++i) {
        TSFRowItem* c = fbParentRow->GetChildren(i);
        if (!IsFb(c) || !hasLib)
            continue;
        const QString d = c->GetPropAsString(fs.Fb.DefFyMb);
        if (d.isEmpty())
            continue;
        // Counted before the library lookups, so the result is the number of divisions that name a
        // default template, including those for which nothing could be bound.
        ++counted;
        TSFRowItem* libMb = FFileData.FindSysRow(QStringLiteral("#FybC") + d);
        if (!libMb)
            continue;
        TSFRowItem* flRow = FindFybMbFlRow(u, k, d, c->GetPropAsString(fs.Fb.DefFlMb));
        if (!flRow)
            continue;
        const QString w = row_field::Text(flRow, QStringLiteral("JfYj"));
        const QString g = row_field::Text(flRow, QStringLiteral("GcLx"));
        if (!defaultsDone) {
            defaultsDone = true;
            ensureDefault(QStringLiteral("-"), QStringLiteral("工程费用表"), QStringLiteral("#FybZ") + d, w, g);
            ensureDefault(QStringLiteral("default"), QStringLiteral("默认费用表"), QStringLiteral("#FybC") + d, w, g);
        }
        // Templates are compared by category: one match is used directly, several are sorted
        // towards the "default" scope and then the wanted Wh, and without a match a new one is
        // made.
        TSFRowItems same;
        for (int j = 0; j < list->Count(); ++j)
            if (TSFRowItem* mb = list->GetChildren(j); mb->GetPropAsString(fs.FyMbb.GcLb) == g)
                same.Add(mb);
        TSFRowItem* chosen = nullptr;
        if (same.Count() > 1) {
            same.SortBy(QStringList {QStringLiteral("SyFw"), QStringLiteral("Wh")},
                {TSVariant(QStringLiteral("default")), TSVariant(w)});
            chosen = static_cast<TSFRowItem*>(same.First());
        } else if (same.Count() == 1) {
            chosen = static_cast<TSFRowItem*>(same.First());
        } else {
            // Read before the new template is added, or the list's last row would be the new one
            // itself. It fills in a category or Wh that the library row leaves empty.
            TSFRowItem* last = list->Count() > 0 ? list->GetChildren(list->Count() - 1) : nullptr;
            const QString gg = g.isEmpty() && last ? last->GetPropAsString(fs.FyMbb.GcLb) : g;
            const QString ww = w.isEmpty() && last ? last->GetPropAsString(fs.FyMbb.Wh) : w;
            chosen = list->Add(FFileData.Class(ClassId::FyMbb));
            // The scope of the new template is the division's id, so it starts out serving this
            // division alone; SetFyMb can add others to it.
            Post(chosen, {{fs.FyMbb.Bh, NewTemplateBh(u, list)},
                             {fs.FyMbb.Mc, c->GetPropAsString(fs.Fb.Mc)}, {fs.FyMbb.SyFw, QString::number(c->Id())}});
            fill(chosen, libMb, ww, gg);
        }
        // Done last, when the chosen template has its Bh and its contents, since the key is what
        // ties the division to it.
        Post(c->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, chosen->GetKey()}});
    }
    return counted;
}

// ---- the division-items root

TFbFxDataImp::TFbFxDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    TFileDataHandler* fd = &fileData;
    const auto& f = fileData.Fields();
    // The handler keeps its own copies of the field table and the project pointer, as the
    // constructor's locals are gone when it runs.
    if (f.FbFx.GlfLr)
        f.FbFx.GlfLr->OnCalcField = [fd, f](TSFRowItem* row, TSFRowField*) {
            TSFClass* fb = fd->Class(ClassId::Fb);
            double sum = 0;
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                // Only divisions directly below the root are added, and removed ones are left out.
                // Nested ones are not lost, because GlfLrHj of a division already draws on its
                // children in bill mode and JfMs 2.
                if (child->SFClassDef() == fb && !fd->HasRemoved(child))
                    sum += child->GetPropAsFloat(f.Fb.GlfLrHj);
            }
            return TSVariant(sum);
        };
}

// ---- registration

void biz_data::RegisterFbDataImps(TFileDataImpRegistry& registry, bool install)
{
    using enum TFileDataSlot;
    if (!install) {
        registry.UnRegister(Fb);
        registry.UnRegister(FbFx);
        return;
    }
    registry.Register<Fb>([](TFileDataHandler& fd) { return std::make_shared<TFbDataImp>(fd); });
    registry.Register<FbFx>([](TFileDataHandler& fd) { return std::make_shared<TFbFxDataImp>(fd); });
}
