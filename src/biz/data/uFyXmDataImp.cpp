// Fee items, fee rows, fee tables and auxiliary fee rows of a pricing project.
#include "uFyXmDataImp.h"

#include "uBizDataRegistry.h"
#include "uFeeTableRules.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uFyMbMatcher.h"
#include "uFyMbbDataImp.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"
#include "uSVariant.h"
#include "ubizRateList.h"

#include <cmath>
#include <functional>

using file_schema::ClassId;

namespace fyxm_imp {

// The test is an exact match of the class definition and is false for a null row, so callers pass
// lookup results and parents without checking them first.
bool XmIs(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

// Runs `set` between Edit and Post of the row's dataset. When `set` throws or Post refuses, the
// edit is cancelled and the exception goes on to the caller, so no half-written edit stays open.
void XmPost(TSFRowItem* row, const std::function<void()>& set)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    // A null row, a row without a dataset and a refused edit all end here, before `set` has run,
    // so there is no edit to cancel yet.
    if (!ds || !ds->Edit(row))
        throw EFDImpException(QStringLiteral("费用模板不能修改"));
    try {
        set();
        // Post reports a refusal through its return value. It is turned into an exception inside
        // the try block so that it takes the same path through CancelEdit as a failure in `set`.
        if (ds->Post() != 0)
            throw EFDImpException(QStringLiteral("费用模板不能修改"));
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
}

// Items can be nested in items, so the template is searched up the ancestors instead of being
// taken as the direct parent. A null item gives null.
TSFRowItem* XmTemplateOf(TFileDataHandler& fd, TSFRowItem* fyXm)
{
    return fyXm ? fyXm->GetAncestorOf(fd.Class(ClassId::FyMbb), false) : nullptr;
}

// The index counts from 0, and a row without a parent also gives 0. The row itself must not be
// null.
int XmSiblingIndex(TSFRowItem* row)
{
    TSFRowItem* parent = row->SFParent();
    return parent ? parent->IndexOf(row) : 0;
}

// The 1-based child `n` of the row; null when out of range.
TSFRowItem* XmChildAt(TSFRowItem* row, int n)
{
    return row && n >= 1 && n <= row->Count() ? row->GetChildren(n - 1) : nullptr;
}

// The template of scope `scope` in the list, appended with that scope when missing; whether it
// existed before.
TSFRowItem* XmTemplateOfScope(TFileDataHandler& fd, TSFRowItem* list, const QString& scope, bool& existed)
{
    TSFRowField* syFw = fd.Fields().FyMbb.SyFw;
    for (int i = 0; i < list->Count(); ++i)
        if (TSFRowItem* row = list->GetChildren(i); XmIs(fd, row, ClassId::FyMbb) && row->GetPropAsString(syFw) == scope) {
            existed = true;
            return row;
        }
    existed = false;
    TSFRowItem* row = list->Add(fd.Class(ClassId::FyMbb));
    // The scope is written as soon as the row exists, so the next search for the same scope finds
    // this template instead of appending another one.
    if (row)
        XmPost(row, [&] { row->SetPropAsString(syFw, scope); });
    return row;
}

} // namespace fyxm_imp

using namespace fyxm_imp;

// ---- fee items

TFyXmDataImp::TFyXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The calculated columns are hooked onto the schema's shared field objects, one handler for
    // all rows. The handlers capture `this`, so they may be called only while this object lives.
    const file_schema::TFyXmFields& f = FFileData.Fields().FyXm;
    f.Hh->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(FFileData.CommImp1()->GetRowNo(row)); };
    f.FyBh->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcFyBh(row)); };
    f.DcMc->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcDcMc(row)); };
    f.FyhHj->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcFyhHj(row)); };
    // An item calculated by another method without a formula draws "-" in both columns.
    TSFRowField* jsFs = f.JsFs;
    TSFRowField* jss = f.Jss;
    // The lambda outlives the constructor, so it holds copies of the two field pointers. Both
    // columns use the same test on the row and therefore switch together: method 1 with an empty
    // formula draws "-", with a formula the normal text.
    auto dash = [jsFs, jss](TSRowField*, TSBaseRowItem* base, const QString& text) {
        auto* row = static_cast<TSFRowItem*>(base);
        return row->GetPropAsInteger(jsFs) == 1 && row->GetPropAsString(jss).isEmpty() ? QStringLiteral("-") : text;
    };
    f.Bds->OnGetDrawText = dash;
    f.Jss->OnGetDrawText = dash;
}

// An item at tree index 2 of its template becomes "R3". An item outside a template is numbered
// among its siblings instead.
QString TFyXmDataImp::CalcFyBh(TSFRowItem* fyXm)
{
    TSFRowItem* tpl = XmTemplateOf(FFileData, fyXm);
    const int position = tpl ? TSFRowItemHelper::GetTreeIndexOf(tpl, fyXm) : XmSiblingIndex(fyXm);
    return QStringLiteral("R%1").arg(position + 1);
}

// The file kind, the code and the template are tested in turn, and the first test that fails
// returns the plain Mc. An item without a template therefore keeps its own name too.
QString TFyXmDataImp::CalcDcMc(TSFRowItem* fyXm)
{
    const file_schema::TFyXmFields& f = FFileData.Fields().FyXm;
    const QString mc = fyXm->GetPropAsString(f.Mc);
    if (GetWorkKind(FFileData) != fwkZb)
        return mc;
    const QString bh = fyXm->GetPropAsString(f.Bh);
    if (bh != QStringLiteral("gf110") && bh != QStringLiteral("gf120"))
        return mc;
    TSFRowItem* tpl = XmTemplateOf(FFileData, fyXm);
    if (!tpl || !tpl->GetPropAsString(FFileData.Fields().FyMbb.Wh).contains(QStringLiteral("105")))
        return mc;
    return bh == QStringLiteral("gf110") ? QStringLiteral("管理人员部分") : QStringLiteral("施工现场作业人员部分");
}

// Records the item's way down from the template as sibling indexes and follows the same way in
// each fee table that refers to the template. The second child of the first top-level item has the
// path 0, 1. The result is right only while tables and template have the same tree shape.
double TFyXmDataImp::CalcFyhHj(TSFRowItem* fyXm)
{
    TSFRowItem* tpl = XmTemplateOf(FFileData, fyXm);
    if (!tpl)
        return 0;
    std::vector<int> path;
    // The walk goes upwards, so each index is put in front and the finished path reads from the
    // top down.
    for (TSFRowItem* row = fyXm; row && row != tpl; row = row->SFParent())
        path.insert(path.begin(), XmSiblingIndex(row));
    double sum = 0;
    for (TSFRowItem* fyb : FFileData.sdFile().GetReferList(tpl->GetKey())) {
        TSFRowItem* at = fyb;
        for (int index : path) {
            // A table with fewer rows than the template has no counterpart on this path. It adds
            // nothing to the sum, and the class test below accepts the null.
            if (!at || index >= at->Count()) {
                at = nullptr;
                break;
            }
            at = at->GetChildren(index);
        }
        // Each amount is rounded before it is added: 1.004 and 1.004 give 2.00, while rounding
        // their sum of 2.008 would give 2.01.
        if (XmIs(FFileData, at, ClassId::Fyh))
            sum += FloatRound(2, at->GetPropAsFloat(FFileData.Fields().Fyh.Jsz));
    }
    return sum;
}

// The new item can go under a template or under another item, which is how nested items arise. Any
// other parent, null or a read-only file gives null.
TSFRowItem* TFyXmDataImp::AddFyXm(TSFRowItem* row)
{
    if (!(XmIs(FFileData, row, ClassId::FyMbb) || XmIs(FFileData, row, ClassId::FyXm)) || FFileData.IsReadOnly())
        return nullptr;
    TSFRowItem* item = row->Add(FFileData.Class(ClassId::FyXm));
    // The setter is empty, yet the new row still passes through Edit and Post, so a dataset that
    // refuses it raises the exception of XmPost.
    if (item)
        XmPost(item, [] { });
    return item;
}

// Finds the row of the given row's own fee table that stands for the item and returns its Jsz.
// Each link that cannot be found, and a table bound to another template, gives 0.
double TFyXmDataImp::GetRowFyhJsz(TSFRowItem* row, TSFRowItem* fyXm)
{
    if (!row || !fyXm || row->SFOwner() != &FFileData.sdFile() || !row->GetFieldByName(QStringLiteral("Fyb")))
        return 0;
    TSFRowItem* fyb = row->QueryAggObjByName(QStringLiteral("Fyb"));
    TSFRowItem* keyFyb = fyb;
    // For these three classes the template key is read from the fee table of the Fb row above,
    // while the amount still comes from the row's own table.
    if (XmIs(FFileData, row, ClassId::Qd) || XmIs(FFileData, row, ClassId::De) || XmIs(FFileData, row, ClassId::FxGlj)) {
        TSFRowItem* fb = row->GetAncestorOf(FFileData.Class(ClassId::Fb), false);
        keyFyb = fb ? fb->QueryAggObjByName(QStringLiteral("Fyb")) : nullptr;
    }
    TSFRowItem* tpl = XmTemplateOf(FFileData, fyXm);
    if (!fyb || !keyFyb || !tpl)
        return 0;
    // The positions below mean something only when table and item belong to the same template, so
    // an empty or different key ends the search.
    const QString key = keyFyb->GetPropAsString(FFileData.Fields().Fyb.MbKey);
    if (key.isEmpty() || key != tpl->GetKey())
        return 0;
    TSFRowItem* parent = fyXm->SFParent();
    TSFRowItem* base = fyb;
    // Row numbers count from 1, as XmChildAt expects. An item directly under the template is found
    // in one step; for a parent numbered 2 and an item numbered 3, the third child of the table's
    // second row is read.
    if (parent != tpl) {
        base = XmChildAt(fyb, FFileData.CommImp1()->GetRowNo(parent));
        if (!base)
            return 0;
    }
    TSFRowItem* fyh = XmChildAt(base, FFileData.CommImp1()->GetRowNo(fyXm));
    return fyh ? fyh->GetPropAsFloat(FFileData.Fields().Fyh.Jsz) : 0;
}

// Takes one of three ways: the rate already has the value and the items are reapplied, the rules
// load the changed list, or without rules just the stored list and table are written. An empty
// name, NaN, an infinite value and a read-only file are refused before anything is read.
bool TFyXmDataImp::UpdateFyXmFlz(TSFRowItem* fyMbb, const QString& flName, double fl)
{
    if (!XmIs(FFileData, fyMbb, ClassId::FyMbb) || flName.isEmpty() || !std::isfinite(fl) || FFileData.IsReadOnly())
        return false;
    TRateList rates;
    rates.Load(fyMbb);
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    if (rates.GetValue(flName) == fl) {
        // The rate list may already hold the value (the template's rate was set first): the
        // items that use the rate still follow it.
        if (!rules)
            return false;
        const file_schema::TFyXmFields& x = FFileData.Fields().FyXm;
        std::vector<TSFRowItem*> items;
        // Gathers the items of all levels in pre-order. The list is complete before the first item
        // is reapplied, so the walk does not depend on what the rules do to the rows.
        std::function<void(TSFRowItem*)> collect = [&](TSFRowItem* parent) {
            for (int i = 0; i < parent->Count(); ++i)
                if (TSFRowItem* child = parent->GetChildren(i); XmIs(FFileData, child, ClassId::FyXm)) {
                    items.push_back(child);
                    collect(child);
                }
        };
        collect(fyMbb);
        bool changed = false;
        for (TSFRowItem* item : items) {
            const QString bds = item->GetPropAsString(x.Bds);
            // This is a plain text search, so the rate name "F1" also selects an expression with
            // "F10". Such an item is reapplied too, but it counts as changed only if its formula
            // or rate comes out different.
            if (!bds.contains(flName, Qt::CaseInsensitive))
                continue;
            const QString jss = item->GetPropAsString(x.Jss);
            const double oldFl = item->GetPropAsFloat(x.Fl);
            rules->ReapplyItemExpr(fyMbb, item, &rates);
            changed = changed || item->GetPropAsString(x.Jss) != jss || item->GetPropAsFloat(x.Fl) != oldFl;
        }
        return changed;
    }
    // A known name gets the new value in place; an unknown one is appended to the list.
    if (rates.IndexOf(flName) >= 0)
        rates.SetValue(flName, fl);
    else
        rates.Add(flName, fl);
    if (rules) {
        rules->LoadRates(FFileData, fyMbb, &rates);
        return true;
    }
    // Without the engine's rules the rates are kept as text and numbers; the items follow at the
    // next reload.
    auto* imp = dynamic_cast<TFyMbbDataImp*>(FFileData.FyMbbImp().get());
    TSFRowField* flList = FFileData.Fields().FyMbb.FlList;
    const QString text = rates.ValueList();
    // The text is compared first so that an unchanged list does not cause an edit of the template.
    if (fyMbb->GetPropAsString(flList) != text)
        XmPost(fyMbb, [&] { fyMbb->SetPropAsString(flList, text); });
    // Another implementation may be registered for the slot; the cast is then null and just the
    // list text is stored. Empty parts are dropped, so "a,,b" yields two entries.
    if (imp)
        imp->WriteFlbFromList(fyMbb, text.split(u',', Qt::SkipEmptyParts));
    return true;
}

// ---- fee rows: what their fee items hold; copied with their parent only while calculating

TFyhDataImp::TFyhDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    TSFClass* cls = FFileData.Class(ClassId::Fyh);
    if (!cls)
        return;
    cls->BeforeClone = [this](TSBaseRowItem*, TSBaseRowItem*, TSVariant&) { return FFileData.sdFile().Calculating(); };
    // The key of a fee row with a code: the owner's id (the nearest norm, analysed resource,
    // bill or division above), ".#" and the code; the row above looks it up from the owner's owner.
    TFileDataHandler& fd = FFileData;
    cls->OnBuildKey = [&fd](TSFRowItem* row, const QString& code) { return BuildFyhKey(fd, row, code); };
    const file_schema::TFyhFields& h = FFileData.Fields().Fyh;
    h.UpLevelFyh->OnBuildLookupKey
        = [&fd](TSFRowItem* row, TSFRowField*, const QString& code) { return BuildFyhKeyOfParent(fd, row, code); };

    const file_schema::TFyXmFields& x = FFileData.Fields().FyXm;
    const std::pair<TSFRowField*, TSFRowField*> mirrored[] = {{h.Mc, x.Mc}, {h.DcMc, x.DcMc}, {h.Bds, x.Bds},
        {h.SmFw, x.SmFw}, {h.Fl, x.Fl}, {h.Bh, x.Bh}, {h.JsJc, x.JsJc}};
    for (const auto& [own, item] : mirrored) {
        // Before C++20 a lambda cannot capture a structured binding, so the field pointer is
        // copied into an ordinary local first.
        TSFRowField* itemField = item;
        own->OnCalcField = [this, itemField](TSFRowItem* row, TSFRowField*) {
            TSFRowItem* fyXm = FyXmOf(row);
            return fyXm ? fyXm->GetPropValue(itemField) : TSVariant();
        };
    }
    h.Jss->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return CalcJss(row, false); };
    h.DyBds->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return CalcJss(row, true); };
    h.Hh->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcHh(row)); };
    // The fee items of this schema keep no contract value: an item found reads 0.
    h.Htz->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        // The two empty cases differ: a row without an item reads null, while an item whose class
        // has no such field reads 0.0.
        TSFRowItem* fyXm = FyXmOf(row);
        if (!fyXm)
            return TSVariant();
        TSFRowField* field = fyXm->GetFieldByName(QStringLiteral("YsZbj"));
        return field ? fyXm->GetPropValue(field) : TSVariant(0.0);
    };
}

// Item and fee row are matched by tree index alone, with no key between them. A row inserted in
// just one of the two trees would shift every match after it.
TSFRowItem* TFyhDataImp::FyXmOf(TSFRowItem* fyh)
{
    TSFRowItem* fyb = fyh ? fyh->GetAncestorOf(FFileData.Class(ClassId::Fyb), false) : nullptr;
    TSFRowItem* tpl = fyb ? FindFyMb(FFileData, fyb) : nullptr;
    if (!tpl)
        return nullptr;
    auto* fyXm = static_cast<TSFRowItem*>(
        TSFRowItemHelper::GetChildByTreeIndex(tpl, TSFRowItemHelper::GetTreeIndexOf(fyb, fyh)));
    // The index may lead past the end or to a row of another class; both are reported as no item.
    return XmIs(FFileData, fyXm, ClassId::FyXm) ? fyXm : nullptr;
}

int TFyhDataImp::CalcHh(TSFRowItem* fyh)
{
    TSFRowItem* fyb = fyh->GetAncestorOf(FFileData.Class(ClassId::Fyb), false);
    return (fyb ? TSFRowItemHelper::GetTreeIndexOf(fyb, fyh) : XmSiblingIndex(fyh)) + 1;
}

// The owner is the row whose fee table this is. An empty rate list counts as none, so CalcJss then
// returns the item's own formula.
TSFRowItem* TFyhDataImp::CustomRatesOf(TSFRowItem* fyh)
{
    auto* owner = static_cast<TSFRowItem*>(fyh->TrunkParentObj());
    TSFRowField* field = nullptr;
    if (XmIs(FFileData, owner, ClassId::De))
        field = FFileData.Fields().De.CustomFl;
    else if (XmIs(FFileData, owner, ClassId::Qd))
        field = FFileData.Fields().Qd.CustomFl;
    TSFRowItem* list = field ? owner->QueryAggObj(field) : nullptr;
    return list && list->Count() > 0 ? list : nullptr;
}

TSVariant TFyhDataImp::CalcJss(TSFRowItem* fyh, bool print)
{
    TSFRowItem* fyXm = FyXmOf(fyh);
    if (!fyXm)
        return {};
    const file_schema::TFyXmFields& x = FFileData.Fields().FyXm;
    const QString bds = fyXm->GetPropAsString(x.Bds);
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    // The capital F in the expression marks the use of a rate. Without one, without rules or
    // without custom rates, the item's stored value is returned and no rate list is built.
    TSFRowItem* custom = bds.contains(u'F') && rules ? CustomRatesOf(fyh) : nullptr;
    if (!custom)
        return fyXm->GetPropValue(print ? x.DyBds : x.Jss);
    TSFRowItem* tpl = XmTemplateOf(FFileData, fyXm);
    TRateList rates;
    rules->FillRatesOf(FFileData, rates, tpl);
    // The custom pairs are loaded after the template's rates because later entries are meant to
    // override earlier ones; the order must stay.
    rates.Load(GetFlhPairs(FFileData, custom));
    return TSVariant(rules->BdsToJss(tpl, rates, fyXm, bds, print));
}

TAssFyhImp::TAssFyhImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    if (TSFClass* cls = FFileData.Class(ClassId::AssFyh))
        cls->BeforeClone = [this](TSBaseRowItem*, TSBaseRowItem*, TSVariant&) { return FFileData.sdFile().Calculating(); };
}

// ---- fee tables

TFybDataImp::TFybDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

// Templates are paired by position, not by scope, and the copy ends with the shorter list. Without
// rules the rates are left out and just Kind and GcLb are carried over.
void TFybDataImp::CopyRates(TSFRowItem* srcFyMbRoot, TSFRowItem* destFyMbRoot)
{
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    if (!srcFyMbRoot || !destFyMbRoot || FFileData.IsReadOnly())
        return;
    // The source list may belong to another file with its own field objects, so its rows are read
    // through the source's schema and the targets written through this one.
    TFileDataHandler* srcFd = TFileDataHandler::FileDataOfRow(srcFyMbRoot);
    if (!srcFd)
        return;
    const file_schema::TFyMbbFields& sf = srcFd->Fields().FyMbb;
    const file_schema::TFyMbbFields& df = FFileData.Fields().FyMbb;
    for (int i = 0; i < srcFyMbRoot->Count() && i < destFyMbRoot->Count(); ++i) {
        TSFRowItem* src = srcFyMbRoot->GetChildren(i);
        TSFRowItem* dest = destFyMbRoot->GetChildren(i);
        TRateList rates;
        rates.Load(src);
        if (rules)
            rules->LoadRates(FFileData, dest, &rates);
        const int kind = src->GetPropAsInteger(sf.Kind);
        const QString gcLb = src->GetPropAsString(sf.GcLb);
        XmPost(dest, [&] {
            dest->SetPropAsInteger(df.Kind, kind);
            dest->SetPropAsString(df.GcLb, gcLb);
        });
    }
}

void TFybDataImp::LoadScope(TSFRowItem* list, const QString& scope, const QString& code, TSFRowItem* category,
    int qdKind, bool keepRates)
{
    // The rules are used here without a test; ReloadQdGcFyMb makes sure they are installed before
    // it calls this method.
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    bool existed = false;
    TSFRowItem* tpl = XmTemplateOfScope(FFileData, list, scope, existed);
    if (!tpl)
        return;
    XmPost(tpl, [&] {
        tpl->SetPropAsString(f.Wh, row_field::Text(category, QStringLiteral("JfYj")));
        tpl->SetPropAsString(f.GcLb, row_field::Text(category, QStringLiteral("GcLx")));
        tpl->SetPropAsInteger(f.Kind, qdKind);
    });
    const bool bidFile = GetWorkKind(FFileData) == fwkTb && !IsGlQdFile(FFileData) && !IsQtHy(FFileData);
    // Old rates survive in two cases: the caller asks for it and the template already had a rate
    // list and table, or the file is a bid file as tested above, whatever `keepRates` says.
    const bool save = (keepRates && existed && !tpl->GetPropAsString(f.FlList).isEmpty() && tpl->QueryAggObj(f.Flb))
        || bidFile;
    TRateList saved;
    // The rates must be read before LoadTemplate and LoadSysRates run, because those fill the
    // template anew from the category.
    if (save)
        saved.Load(tpl);
    rules->LoadTemplate(FFileData, tpl, code, {}, false);
    rules->LoadSysRates(FFileData, tpl, row_field::Text(category, QStringLiteral("Flb")));
    if (!save)
        return;
    TRateList now;
    now.Load(tpl);
    // Saved values are merged into the freshly loaded list, and the template is written again only
    // if at least one rate changed through this.
    if (now.UpdateFrom(saved, false) > 0)
        rules->LoadRates(FFileData, tpl, &now);
}

// Loads two templates for the row: scope "-" from a category field that depends on the row's
// class, and "default" from one that does not. Other row classes are left untouched.
void TFybDataImp::ReloadQdGcFyMb(TSFRowItem* gcRow, TSFRowItem* category, bool keepRates)
{
    if (!gcRow || !category || !FeeTableRules() || FFileData.IsReadOnly())
        return;
    const int zhDjKind = int(FFileData.ZhDjKind());
    // Kind 1 picks the first name, 2 the second, any other value the third. A DxGc row in a file
    // of kind 2 thus reads QfyNoSjDxGcFyb.
    auto byKind = [zhDjKind](const char* qfy, const char* noSj, const char* std) {
        return QString::fromLatin1(zhDjKind == 1 ? qfy : zhDjKind == 2 ? noSj : std);
    };
    QString totalField;
    if (XmIs(FFileData, gcRow, ClassId::DwGc))
        totalField = byKind("QfyDjZFyb", "QfyNoSjDjZFyb", "ZhdjZFyb");
    else if (XmIs(FFileData, gcRow, ClassId::DxGc))
        totalField = byKind("QfyDxGcFyb", "QfyNoSjDxGcFyb", "DxGcFyb");
    else if (XmIs(FFileData, gcRow, ClassId::QtGc))
        totalField = byKind("QfyZtGcFyb", "QfyNoSjZtGcFyb", "ZtGcFyb");
    else
        return;
    TSFRowItem* list = gcRow->GetAggObjByName(QStringLiteral("FyMb"));
    if (!list)
        return;
    // Text that is empty or not a number becomes 0 here.
    const int qdKind = row_field::Text(gcRow, QStringLiteral("QdKind")).toInt();
    LoadScope(list, QStringLiteral("-"), row_field::Text(category, totalField), category, qdKind, keepRates);
    LoadScope(list, QStringLiteral("default"), row_field::Text(category, byKind("QfyDjFyb", "QfyNoSjDjFyb", "ZhdjFyb")),
        category, qdKind, keepRates);
    // Relinking comes after both scopes are loaded, so it works with the finished templates.
    FeeTableRules()->RelinkGcMb(gcRow, nullptr);
    TSFRowField* gcLx = gcRow->GetFieldByName(QStringLiteral("GcLx"));
    const QString type = row_field::Text(category, QStringLiteral("GcLx"));
    if (gcLx && gcRow->GetPropAsString(gcLx) != type)
        XmPost(gcRow, [&] { gcRow->SetPropAsString(gcLx, type); });
}

// Loads the DwGc children first and then the row itself, and returns the category used so that the
// level above can fall back on it. The first child with a match supplies the fallback, not the
// last.
TSFRowItem* TFybDataImp::AutoLoadDxGc(TSFRowItem* dxGc, const QString& defWh)
{
    TSFRowItem* chosen = nullptr;
    for (int i = 0; i < dxGc->Count(); ++i) {
        TSFRowItem* dwGc = dxGc->GetChildren(i);
        if (!XmIs(FFileData, dwGc, ClassId::DwGc))
            continue;
        TSFRowItem* category = FindMatchedSysFyMbFl(FFileData, dwGc, defWh);
        if (!category)
            continue;
        ReloadQdGcFyMb(dwGc, category, true);
        if (!chosen)
            chosen = category;
    }
    if (!row_field::Text(dxGc, QStringLiteral("GcLx")).isEmpty()) {
        // With no basis document given, the one of the first matched child narrows the search for
        // the row's own category. A match of its own then replaces the child's.
        const QString wh = defWh.isEmpty() && chosen ? row_field::Text(chosen, QStringLiteral("JfYj")) : defWh;
        if (TSFRowItem* own = FindMatchedSysFyMbFl(FFileData, dxGc, wh))
            chosen = own;
    }
    if (chosen)
        ReloadQdGcFyMb(dxGc, chosen, true);
    return chosen;
}

// A DwGc row is matched directly. The two higher levels work from the bottom up, since their own
// category may depend on what their children found.
void TFybDataImp::AutoLoadSubFyMb(TSFRowItem* gcRow, const QString& defWh)
{
    if (XmIs(FFileData, gcRow, ClassId::DwGc)) {
        if (TSFRowItem* category = FindMatchedSysFyMbFl(FFileData, gcRow, defWh))
            ReloadQdGcFyMb(gcRow, category, true);
    } else if (XmIs(FFileData, gcRow, ClassId::DxGc)) {
        AutoLoadDxGc(gcRow, defWh);
    } else if (XmIs(FFileData, gcRow, ClassId::QtGc)) {
        TSFRowItem* chosen = nullptr;
        for (int i = 0; i < gcRow->Count(); ++i)
            if (TSFRowItem* dxGc = gcRow->GetChildren(i); XmIs(FFileData, dxGc, ClassId::DxGc)) {
                TSFRowItem* category = AutoLoadDxGc(dxGc, defWh);
                if (!chosen)
                    chosen = category;
            }
        // The rule of AutoLoadDxGc one level higher: a row with a type tries for its own category,
        // and otherwise the one of the first matched child is used.
        if (!row_field::Text(gcRow, QStringLiteral("GcLx")).isEmpty()) {
            const QString wh = defWh.isEmpty() && chosen ? row_field::Text(chosen, QStringLiteral("JfYj")) : defWh;
            if (TSFRowItem* own = FindMatchedSysFyMbFl(FFileData, gcRow, wh))
                chosen = own;
        }
        if (chosen)
            ReloadQdGcFyMb(gcRow, chosen, true);
    }
}

// ---- registration

void biz_data::RegisterFeeDataImps(TFileDataImpRegistry& registry, bool install)
{
    // Removal covers the same five slots as the registration below, so a slot added there has to
    // be added here too.
    if (!install) {
        for (TFileDataSlot slot :
            {TFileDataSlot::FyMbb, TFileDataSlot::FyXm, TFileDataSlot::Fyh, TFileDataSlot::Fyb, TFileDataSlot::AssFyh})
            registry.UnRegister(slot);
        return;
    }
    registry.Register<TFileDataSlot::FyMbb>([](TFileDataHandler& fd) { return std::make_shared<TFyMbbDataImp>(fd); });
    registry.Register<TFileDataSlot::FyXm>([](TFileDataHandler& fd) { return std::make_shared<TFyXmDataImp>(fd); });
    registry.Register<TFileDataSlot::Fyh>([](TFileDataHandler& fd) { return std::make_shared<TFyhDataImp>(fd); });
    registry.Register<TFileDataSlot::Fyb>([](TFileDataHandler& fd) { return std::make_shared<TFybDataImp>(fd); });
    registry.Register<TFileDataSlot::AssFyh>([](TFileDataHandler& fd) { return std::make_shared<TAssFyhImp>(fd); });
}
