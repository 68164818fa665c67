// The norm business object: row rules, calculated columns, dynamic quantity-detail columns and
// the quantity, fee-template, mark and lookup operations of a norm.
#include "uDeDataImp.h"

#include "uDmlDeFxCompareData.h"
#include "uFbDeGclMxFiller.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uListHelpers.h"
#include "uLocaleNumber.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "uUserDataHandle.h"
#include "ubizClasses.h"

#include <cmath>

using file_schema::ClassId;

namespace {

const QString DeIdeographicFullStop = QStringLiteral("。");

// The first analysis row of a library norm whose code is `bh`; null when none.
TSFRowItem* DeLibChildOfBh(TSFRowItem* sysDe, const QString& bh)
{
    if (!sysDe)
        return nullptr;
    sysDe->LoadStubs(false);
    for (int i = 0; i < sysDe->Count(); ++i) {
        TSFRowItem* child = sysDe->GetChildren(i);
        if (row_field::Text(child, QStringLiteral("Bh")) == bh)
            return child;
    }
    return nullptr;
}

// Writes the values in one edit of the row; false when the row cannot be edited.
bool DePostValues(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds || !ds->Edit(row))
        return false;
    // The order of the list counts, since writing a field can set another one through its change
    // handler, as Sl does with TzSl. All values still reach the post events as one change.
    for (const auto& [field, value] : values)
        row->SetPropValue(field, value);
    ds->Post();
    return true;
}

bool DeIsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

} // namespace

TSVariant DeOrigMcValue(TSFRowItem* de)
{
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(de);
    // A row outside a project or of another class gives an empty variant rather than an empty
    // text.
    if (!fd || de->SFClassDef() != fd->Class(ClassId::De))
        return TSVariant();
    const file_schema::TFields& fs = fd->Fields();
    // A renamed norm keeps its former name in a separate object. If the mark is set but the object
    // is absent, the current name is returned.
    if (ReadDeMarks(de).Contains(dmMcTz))
        if (TSFRowItem* mcTz = de->QueryAggObj(fs.De.DeMcTz))
            return mcTz->GetPropValue(fs.DeMcTz.YsMc);
    return de->GetPropValue(fs.De.Mc);
}

// ---- the calculated values of a norm, each computed from the row on every read

class TDeFieldValues {
public:
    explicit TDeFieldValues(TFileDataHandler& fd)
        : FD(fd)
        , F(fd.Fields().De)
        , FFxGlj(fd.Fields().FxGlj)
        , FDe(fd.Class(ClassId::De))
        , FQd(fd.Class(ClassId::Qd))
        , FFb(fd.Class(ClassId::Fb))
    {
    }

    TFileDataHandler& FD;
    const file_schema::TDeFields& F;
    const file_schema::TFxGljFields& FFxGlj;
    TSFClass* FDe;
    TSFClass* FQd;
    TSFClass* FFb;

    double Get(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsFloat(field); }
    bool ParentIs(TSFRowItem* row, TSFClass* cls) const
    {
        TSFRowItem* parent = row->SFParent();
        return parent && parent->SFClassDef() == cls;
    }
    double FormatPrice(double value) { return FD.Ztb_FormatJg(value, false); }
    bool CalcMode1() { return FD.IsCalcMode1(); }

    // The leading amount of the unit: 1 without one, and for an amount no integer holds.
    int Dwl(TSFRowItem* row)
    {
        int amount = 0;
        try {
            // The result is never 0: a missing, zero or unreadable amount counts as 1. Callers can
            // therefore divide by it.
            if (!GetUnitAmount(row->GetPropAsString(F.Dw), amount, false) || amount == 0)
                return 1;
        } catch (const std::exception&) {
            return 1;
        }
        return amount;
    }
    double SlYzForCalc(TSFRowItem* row)
    {
        const double slYz = Get(row, F.SlYz);
        // In calculation mode 1 the factor is rounded before it is multiplied, and the product is
        // rounded again in Gcl. A quantity of 2 with the factor 1.234567 thus gives 2 * 1.23457 =
        // 2.46914.
        return CalcMode1() ? FloatRound(5, slYz) : slYz;
    }
    double Gcl(TSFRowItem* row)
    {
        // A typed quantity already is the full work quantity and takes no factor; otherwise the
        // quantity per parent unit is multiplied by the factor coming from above.
        const double gcl = row->GetPropAsBoolean(F.IsSrSl) ? Get(row, F.SrSl) : Get(row, F.TzSl) * SlYzForCalc(row);
        return CalcMode1() ? FloatRound(5, gcl) : gcl;
    }
    double NomSl(TSFRowItem* row)
    {
        if (!row->GetPropAsBoolean(F.IsSrSl))
            return Get(row, F.TzSl);
        const double slYz = SlYzForCalc(row);
        const double srSl = Get(row, F.SrSl);
        // The reverse of Gcl for typed quantities: 6 typed under a factor of 3 means 2 per parent
        // unit. With a factor of 0 the typed quantity itself is used, which avoids the division.
        double nomSl = slYz == 0 ? srSl : srSl / slYz;
        // The resource precision applies only to a norm lying below another norm, where its
        // quantity acts like a resource content, and only in mode 1.
        if (ParentIs(row, FDe) && CalcMode1())
            nomSl = FD.ValuePrecAsGljSl(nomSl);
        return nomSl;
    }
    // Bill mode with all-in prices on norms, or a unit project charging per norm.
    bool ChargedHere(TSFRowItem* row) { return FD.IsQdMode() ? FD.ZhDjOnDe() : FD.JfMs(row) == 2; }
    bool ZhDjApplies(TSFRowItem* row)
    {
        // The all-in price counts only for a norm directly below a bill, or directly below a
        // division in norm mode. Norms nested in other norms keep the plain price Dj, even where
        // ChargedHere is true.
        if (FD.IsQdMode())
            return FD.ZhDjOnDe() && ParentIs(row, FQd);
        return FD.JfMs(row) == 2 && ParentIs(row, FFb);
    }
    double NomDj(TSFRowItem* row) { return ZhDjApplies(row) ? Get(row, F.ZhDj) : Get(row, F.Dj); }
    double AllClf(TSFRowItem* row) { return Get(row, F.Clf) + Get(row, F.Sbf) + Get(row, F.Mmf); }
    double NoZcClf(TSFRowItem* row) { return FormatPrice(Get(row, F.Clf) - Get(row, F.Zcf)); }
    double FyhValue(TSFRowItem* fyb, const QStringList& names)
    {
        double value = 0;
        return FindFyhJsz(FD, fyb, names, value) ? value : 0;
    }
    double DeGlfLr(TSFRowItem* row)
    {
        double value = 0;
        if (FD.IsQdMode()) {
            // Bill mode reads the stored amount. Norm mode takes it from the fee table: one
            // combined row if there is one, otherwise the management fee and profit rows added up,
            // with a missing row counting as 0.
            value = FD.ZhDjOnDe() ? Get(row, F.GlfLr) : 0;
        } else if (FD.JfMs(row) == 2) {
            if (TSFRowItem* fyb = row->QueryAggObj(F.Fyb)) {
                if (!FindFyhJsz(FD, fyb, {QStringLiteral("企业管理费和利润"), QStringLiteral("企业管理费利润")}, value))
                    value = FyhValue(fyb, {QStringLiteral("企业管理费")}) + FyhValue(fyb, {QStringLiteral("利润")});
            }
        }
        return FloatRound(2, value);
    }
    // The Value of the custom rate row named `name`; false without one.
    bool CustomFl(TSFRowItem* row, const QString& name, double& value)
    {
        TSFRowItem* list = row->QueryAggObj(F.CustomFl);
        if (!list)
            return false;
        const auto& flh = FD.Fields().Flh;
        for (int i = 0; i < list->Count(); ++i) {
            TSFRowItem* rate = list->GetChildren(i);
            // The first row with this name decides, even with a rate of 0, because the caller
            // looks at the returned true and not at the value. Without a match `value` stays
            // untouched.
            if (rate->GetPropAsString(flh.Mc) == name) {
                value = rate->GetPropAsFloat(flh.Value);
                return true;
            }
        }
        return false;
    }
    double GlfLrFl(TSFRowItem* row)
    {
        if (DeIsBlank(row))
            return 0;
        double value = 0;
        return CustomFl(row, QStringLiteral("F1"), value) ? value : GetFl1OfRow(FD, row);
    }
    double ZhDjZkFl(TSFRowItem* row)
    {
        if (DeIsBlank(row))
            return 0;
        // The norm needs a "zk" fee item before any discount rate shows. A custom F20 rate
        // replaces the item's rate but does not stand in for a missing item.
        TSFRowItem* zk = FindFyXmRow(FD, row, QStringLiteral("zk"));
        if (!zk)
            return 0;
        double value = 0;
        return CustomFl(row, QStringLiteral("F20"), value) ? value : zk->GetPropAsFloat(FD.Fields().FyXm.Fl);
    }
    double YsZhDj(TSFRowItem* row)
    {
        double zk = 0;
        if (TSFRowItem* fyb = row->QueryAggObj(F.Fyb))
            FindFyhJszByBh(FD, fyb, QStringLiteral("zk"), zk);
        // ZhDj has the discount taken off already, so the amount of the "zk" fee row is added
        // back; without that row both prices are equal.
        return Get(row, F.ZhDj) + zk;
    }
    double Gf(TSFRowItem* row)
    {
        TSFRowItem* fyb = ChargedHere(row) ? row->QueryAggObj(F.Fyb) : nullptr;
        return fyb ? FloatRound(2, FyhValue(fyb, {QStringLiteral("规费")})) : 0;
    }
    double Sj(TSFRowItem* row)
    {
        TSFRowItem* fyb = ChargedHere(row) ? row->QueryAggObj(F.Fyb) : nullptr;
        return fyb ? FyhValue(fyb, {QStringLiteral("增值税"), QStringLiteral("税金")}) : 0;
    }
    QString GclExpr(TSFRowItem* row)
    {
        const QString expr = row->GetPropAsString(F.SlExpr);
        TSFRowItem* parent = row->SFParent();
        if (!ParentIs(row, FDe) || row->GetPropAsBoolean(F.IsSrSl))
            return expr;
        const int parentDwl = Dwl(parent);
        // A nested norm's quantity is written in terms of its parent's quantity D. With a parent
        // unit amount of 10 and the expression "3" the text is "D/10*3"; with an amount of 1 and
        // no expression it is "D*0".
        const QString prefix = parentDwl == 0 || parentDwl == 1 ? QStringLiteral("D")
                                                                : QStringLiteral("D/%1").arg(parentDwl);
        const QString trimmed = expr.trimmed();
        return QStringLiteral("%1*%2").arg(prefix, trimmed.isEmpty() ? QStringLiteral("0") : trimmed);
    }
    // The library norm of the parent norm; null when the parent is no norm or has none.
    TSFRowItem* ParentSysDe(TSFRowItem* row)
    {
        return ParentIs(row, FDe) ? FD.FindSysDeRow(row->SFParent()) : nullptr;
    }
    double NewSysHl(TSFRowItem* row)
    {
        // This looks for the current code and rounds the content, whereas SysHl looks for the code
        // kept in OrigDeFxBh and returns the content as the library has it. After a change of code
        // the two can differ.
        TSFRowItem* fx = DeLibChildOfBh(ParentSysDe(row), row->GetPropAsString(F.Bh));
        return fx ? FD.ValuePrecAsFxGljSl(row_field::Float(fx, QStringLiteral("Hl"))) : 0;
    }
    double SysHl(TSFRowItem* row)
    {
        TSFRowItem* fx = DeLibChildOfBh(ParentSysDe(row), row->GetPropAsString(F.OrigDeFxBh));
        return fx ? row_field::Float(fx, QStringLiteral("Hl")) : 0;
    }
    double SysXxByl(TSFRowItem* row)
    {
        // A non-zero value of the norm's own library row wins; otherwise the parent's library norm
        // is asked for the analysis row with this code.
        if (TSFRowItem* own = FD.FindSysDeRow(row))
            if (const double value = row_field::Float(own, QStringLiteral("XxByl")); value != 0)
                return value;
        TSFRowItem* fx = DeLibChildOfBh(ParentSysDe(row), row->GetPropAsString(F.Bh));
        return fx ? row_field::Float(fx, QStringLiteral("XxByl")) : 0;
    }
    double XxByl(TSFRowItem* row)
    {
        const double rate = SysXxByl(row);
        if (rate == 0)
            return 0;
        const double base = NomSl(row) * Dwl(row);
        if (base == 0)
            return 0;
        const double sysHl = SysHl(row);
        // The library value is scaled by how far the real content is from the library's. A value
        // of 5, a quantity of 0.12 per unit amount 10 and a library content of 1 give 5 * 1.2 / 1
        // = 6. Without a library content, or with an equal one, the value is returned unscaled and
        // unrounded.
        if (sysHl != 0 && !SameValue(base, sysHl))
            return FloatRoundTo(-2, rate * base / sysHl);
        return rate;
    }
    bool IsXxBylCustomed(TSFRowItem* row)
    {
        if (!ParentIs(row, FDe))
            return false;
        const double rate = SysXxByl(row);
        const double sysHl = SysHl(row);
        if (rate == 0 || sysHl == 0)
            return false;
        const double base = NomSl(row) * Dwl(row);
        if (SameValue(base, sysHl))
            return false;
        // Both sides are rounded to 2 decimals first, so a deviation too small to show does not
        // count as customised: 0.01 scaled by 1.1 is still 0.01.
        return !SameValue(FloatRoundTo(-2, rate * (base / sysHl)), FloatRoundTo(-2, rate));
    }
    double AsQdHl(TSFRowItem* row)
    {
        const double tzSl = Get(row, F.TzSl);
        // Directly below a bill the quantity is given per bill unit, so 50 on a bill of 200 gives
        // 0.25. Elsewhere, or when the bill quantity is 0, the norm's quantity is returned as it
        // is.
        if (ParentIs(row, FQd))
            if (const double qdSl = row->SFParent()->GetPropAsFloat(FD.Fields().Qd.Sl); qdSl != 0)
                return tzSl / qdSl;
        return tzSl;
    }
    QString GzNrStr(TSFRowItem* row)
    {
        const QString gzNr = row->GetPropAsString(F.GzNr);
        // An empty text marked as customised was emptied on purpose and stays empty; only an
        // untouched one falls back to the library text.
        if (!gzNr.isEmpty() || row->GetPropAsBoolean(F.GzNrCustomed))
            return gzNr;
        return row_field::Text(FD.FindSysDeRow(row), QStringLiteral("GzNr"));
    }
    QString GcLx(TSFRowItem* row)
    {
        if (DeIsBlank(row))
            return {};
        TSFRowItem* fyMb = FindFyMb(FD, row);
        return fyMb ? fyMb->GetPropAsString(FD.Fields().FyMbb.GcLb_) : QString();
    }
};

// ---- construction

TDeDataImp::TDeDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
    , FValues(std::make_unique<TDeFieldValues>(fileData))
{
    // FValues is already built at this point, and it has to be: the calculation handlers bound
    // below keep its raw pointer and use it on later reads.
    HookClassEvents();
    HookFieldChanges();
    HookCalcFields();
    CreateGclMxFields();
}

// Defined here and not in the header because the unique_ptr can delete TDeFieldValues only where
// that class is complete.
TDeDataImp::~TDeDataImp() = default;

bool TDeDataImp::IsDe(const TSFRowItem* row) const
{
    return row && row->ClassDef() == FValues->FDe;
}

bool TDeDataImp::IsFxGlj(const TSFRowItem* row) const
{
    return row && row->ClassDef() == FFileData.Class(ClassId::FxGlj);
}

void TDeDataImp::HookClassEvents()
{
    TSFClass* de = FFileData.Class(ClassId::De);
    const auto& f = FFileData.Fields().De;
    // The project's post bookkeeping (BeforeRowPost, AfterRowPost) wraps these for every table.
    de->BeforePost = [f](TSFRowItem* row, TSFPostStatus) {
        // The flags dmZhDe and dmCalMmDe mirror the letters h and m of the mark text, and removing
        // a letter clears its flag. The post is already under way, so the Mark field is set
        // directly without another edit.
        if (!row->GetPropChanged(f.Bj))
            return;
        const QString bj = row->GetPropAsString(f.Bj);
        TDeMarks marks = ReadDeMarks(row);
        const bool zhDe = bj.contains(u'h');
        zhDe ? marks.Include(dmZhDe) : marks.Exclude(dmZhDe);
        bj.contains(u'm') ? marks.Include(dmCalMmDe) : marks.Exclude(dmCalMmDe);
        if (marks != ReadDeMarks(row))
            row->SetPropAsInteger(f.Mark, int(marks.ToBits()));
        if (zhDe)
            row->SetExpanded(false);
    };
    de->AfterPost = [this](TSFRowItem* row, TSFPostStatus) { DoAfterPost(row); };
    de->OnCanHaveKey = [f](TSFRowItem* row) { return !row->GetPropAsString(f.Key).isEmpty(); };
    de->OnBuildKey = [this](TSFRowItem* row, const QString& key) { return BuildDeKey(FFileData, row, key); };
    de->OnNoRefer = [](TSFRowItem* row) { BizApplyCgSzCzXs(row); };
    de->AfterRemoveItem = [](TSBaseRowItem* parent, TSBaseRowItem* child) {
        BizAfterRemoveChild(static_cast<TSFRowItem*>(parent), static_cast<TSFRowItem*>(child));
    };
}

void TDeDataImp::HookFieldChanges()
{
    const auto& f = FFileData.Fields().De;
    // The quantities are calculated from TzSl, so a change of Sl has to be carried over. Code that
    // wants the two to differ must write TzSl after Sl.
    f.Sl->OnFieldChange = [f](TSFRowField*, TSFRowItem* row) { row->SetPropAsFloat(f.TzSl, row->GetPropAsFloat(f.Sl)); };
    f.JxSl->OnFieldChange
        = [f](TSFRowField*, TSFRowItem* row) { row->SetPropAsFloat(f.JxTzSl, row->GetPropAsFloat(f.JxSl)); };
    // A norm typed directly below another norm shows no quantity of its own.
    TSFClass* de = FValues->FDe;
    // Only the drawn text is replaced; the stored Sl keeps its value and still takes part in
    // calculations.
    f.Sl->OnGetDrawText = [f, de](TSRowField*, TSBaseRowItem* item, const QString& text) {
        const TSBaseRowItem* parent = item->ParentObj();
        auto* row = static_cast<TSFRowItem*>(item);
        if (parent && parent->ClassDef() == de && row->GetPropAsBoolean(f.IsSrSl))
            return QStringLiteral("-");
        return text;
    };
}

void TDeDataImp::HookCalcFields()
{
    const auto& f = FFileData.Fields().De;
    TDeFieldValues* v = FValues.get();
    const auto bind = [](TSFRowField* field, TSFCalcFieldEvent handler) { field->OnCalcField = std::move(handler); };
    const auto get = [v](TSFRowItem* row, TSFRowField* field) { return v->Get(row, field); };

    bind(f.OrigMc, [](TSFRowItem* row, TSFRowField*) { return DeOrigMcValue(row); });
    bind(f.NewSysHl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->NewSysHl(row)); });
    bind(f.KindTag, [](TSFRowItem*, TSFRowField*) { return TSVariant(QStringLiteral("定")); });
    bind(f.Hh, [this](TSFRowItem* row, TSFRowField*) {
        return TSVariant(int(int16_t(FFileData.CommImp1()->RowLineNo(row))));
    });
    bind(f.ExportBh, [f](TSFRowItem* row, TSFRowField*) {
        const QString custom = row->GetPropAsString(f.CustomBh);
        return TSVariant(custom.isEmpty() ? row->GetPropAsString(f.Bh) : custom);
    });
    bind(f.Zjf, [v, f, get](TSFRowItem* row, TSFRowField*) {
        // The amount per parent unit, so it uses NomSl and not the full work quantity. A price of
        // 100 with 20 in ScxSbf and a quantity of 3 gives 240.
        return TSVariant((get(row, f.Dj) - get(row, f.ScxSbf)) * v->NomSl(row));
    });
    bind(f.NoZc_Clf, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->NoZcClf(row)); });
    bind(f.Hj, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->NomDj(row) * v->Gcl(row)); });
    // The totals of a norm's unit costs go by its work quantity.
    const auto total = [v](std::function<double(TSFRowItem*)> unitCost) -> TSFCalcFieldEvent {
        return [v, unitCost](TSFRowItem* row, TSFRowField*) {
            return TSVariant(v->FormatPrice(v->Gcl(row) * unitCost(row)));
        };
    };
    bind(f.RgfHj, total([get, f](TSFRowItem* row) { return get(row, f.Rgf); }));
    bind(f.ClfHj, total([get, f](TSFRowItem* row) { return get(row, f.Clf); }));
    bind(f.ZcfHj, total([get, f](TSFRowItem* row) { return get(row, f.Zcf); }));
    bind(f.NoZc_ClfHj, total([v](TSFRowItem* row) { return v->NoZcClf(row); }));
    bind(f.AllClfHj, total([v](TSFRowItem* row) { return v->AllClf(row); }));
    bind(f.JxfHj, total([get, f](TSFRowItem* row) { return get(row, f.Jxf); }));
    bind(f.GlfLrHj, total([v](TSFRowItem* row) { return v->DeGlfLr(row); }));
    bind(f.AllClf, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->AllClf(row)); });
    bind(f.DeGlfLr, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->DeGlfLr(row)); });
    bind(f.GlfLrFl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->GlfLrFl(row)); });
    bind(f.ZhDjZkFl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->ZhDjZkFl(row)); });
    bind(f.YsZhDj, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->YsZhDj(row)); });
    // Fees and taxes per norm go by the typed quantity.
    bind(f.Gf, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->Gf(row)); });
    bind(f.GfHj, [v, f, get](TSFRowItem* row, TSFRowField*) {
        return TSVariant(FloatRound(2, v->Gf(row) * get(row, f.Sl)));
    });
    bind(f.Sj, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->Sj(row)); });
    bind(f.SjHj, [v, f, get](TSFRowItem* row, TSFRowField*) {
        // The tax is rounded here for the first time, while Gf is rounded per unit already. For
        // 1.234 per unit and a quantity of 10 the tax total is 12.34, but the Gf total is 1.23 *
        // 10 = 12.3.
        return TSVariant(FloatRound(2, v->Sj(row) * get(row, f.Sl)));
    });
    bind(f.Gcl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->Gcl(row)); });
    bind(f.GclExpr, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->GclExpr(row)); });
    bind(f.Dwl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->Dwl(row)); });
    bind(f.SlYzForCalc, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->SlYzForCalc(row)); });
    // Turns counted units into plain measure: 3 units with a unit amount of 10 are 30.
    bind(f.RealGcl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->Gcl(row) * v->Dwl(row)); });
    bind(f.RealSl, [v, f, get](TSFRowItem* row, TSFRowField*) { return TSVariant(get(row, f.Sl) * v->Dwl(row)); });
    bind(f.NomSl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->NomSl(row)); });
    bind(f.NomDj, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->NomDj(row)); });
    bind(f.SysXxByl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->SysXxByl(row)); });
    bind(f.XxByl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->XxByl(row)); });
    // A float column: 1 or 0 (a Boolean variant would read as -1).
    bind(f.IsXxBylCustomed, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->IsXxBylCustomed(row) ? 1.0 : 0.0); });
    bind(f.AsQdHl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->AsQdHl(row)); });
    bind(f.GzNrStr, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->GzNrStr(row)); });
    bind(f.SysHl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->SysHl(row)); });
    bind(f.GcLx, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->GcLx(row)); });
    bind(f.GlZcf, [f, get](TSFRowItem* row, TSFRowField*) { return TSVariant(get(row, f.Clf) - get(row, f.GlFcf)); });
    // The conversion-detail text is read on every paint: it comes from the project's cache.
    AttachDeHsMxNrField(FFileData);
}

// ---- dynamic quantity-detail columns

TSFRowItem* TDeDataImp::GclMxRowOf(TSFRowItem* row, const TSFRowField* column) const
{
    TSFRowItem* list = row->QueryAggObj(FFileData.Fields().De.GclMx);
    if (!list)
        return nullptr;
    // Column and detail row are matched by caption against name, not by position, so the norms may
    // list their items in different orders. The first detail row with the name is taken, and null
    // means this norm lacks the item.
    const QString& caption = column->Caption();
    const auto& mc = FFileData.Fields().GclMx.Mc;
    for (int i = 0; i < list->Count(); ++i)
        if (TSFRowItem* detail = list->GetChildren(i); detail->GetPropAsString(mc) == caption)
            return detail;
    return nullptr;
}

void TDeDataImp::CreateGclMxFields()
{
    TSFClass* de = FValues->FDe;
    const auto& gclMx = FFileData.Fields().GclMx;
    // A fixed set of numbered columns is created once with the class, still without captions.
    // UpdateGclMxFields later decides which item each one shows, so the handlers look at the
    // caption at the time of reading.
    for (int i = 1; i <= GclMxFieldCount; ++i) {
        TSFRowField* field = TSFRowField::CreateNew(de, sftFloat, rfoCalc, GclMxFieldPrefix() + QString::number(i));
        field->OnCalcField = [this, gclMx](TSFRowItem* row, TSFRowField* column) {
            TSFRowItem* detail = GclMxRowOf(row, column);
            return TSVariant(detail ? detail->GetPropAsFloat(gclMx.Jsz) : 0.0);
        };
        field->OnGetDrawText = [this, gclMx](TSRowField* column, TSBaseRowItem* item, const QString&) {
            auto* row = static_cast<TSFRowItem*>(item);
            TSFRowItem* detail = GclMxRowOf(row, static_cast<TSFRowField*>(column));
            double value = detail ? detail->GetPropAsFloat(gclMx.Jsz) : 0;
            // Zero is drawn as an empty cell. A missing detail row also counts as 0 and leaves
            // here, so `detail` is not null below.
            if (value == 0)
                return QString();
            // The sum rows are shown in norm units, the others in plain measure. A sum of 120 with
            // a unit amount of 100 is drawn as 1.2, although the column's value remains 120.
            if (detail->GetPropAsString(gclMx.Code) == QStringLiteral("sl")
                || detail->GetPropAsString(gclMx.Mc) == QStringLiteral("合计"))
                if (const int dwl = FValues->Dwl(row); dwl != 0)
                    value /= dwl;
            return platform::FloatToText(value);
        };
        FGclMxFields.append(field);
    }
}

void TDeDataImp::UpdateGclMxFields()
{
    FGclMxCaptions = FFileData.FindAllGclMxItems();
    // Columns without an item get an empty caption, which drops those left from an earlier call.
    // Items beyond the number of columns are not shown.
    for (int i = 0; i < FGclMxFields.size(); ++i)
        FGclMxFields[i]->SetCaption(i < FGclMxCaptions.size() ? FGclMxCaptions[i] : QString());
}

TSFRowField* TDeDataImp::GetGclMxField(const QString& caption)
{
    for (TSFRowField* field : std::as_const(FGclMxFields))
        if (field->Caption() == caption)
            return field;
    return nullptr;
}

bool TDeDataImp::IsDynGclMxField(const TSFRowField* field)
{
    return field && FGclMxFields.contains(const_cast<TSFRowField*>(field));
}

// ---- quantities

void TDeDataImp::DoAfterPost(TSFRowItem* row)
{
    // Quantities written while the project is calculating do not start this cascade.
    if (FFileData.sdFile().Calculating())
        return;
    const auto& f = FFileData.Fields().De;
    // An edit of Sl passes too, since its change handler writes TzSl. A post of the factor alone
    // stops here, so UpdateSlYz can post rows without starting the work again.
    if (!FFileData.IsFieldPostting({f.TzSl, f.SrSl}))
        return;
    // The factors go down first, then the children's expressions are evaluated, so an expression
    // that changes a child already finds the new factor on it.
    UpdateSlYz(row, true);
    for (int i = 0; i < row->Count(); ++i)
        UpdateSlByExpr(row->GetChildren(i), false);
}

void TDeDataImp::RoundCalcSl(TSFRowItem* row, double& value)
{
    (void)row;
    if (FindCalcMode(FFileData) == 1)
        value = FloatRound(5, value);
}

void TDeDataImp::CalcSlExpr(TSFRowItem* row, const QString& expr, QString& error, bool noDivision, double& value)
{
    value = 0;
    error.clear();
    QString text = expr.trimmed();
    if (text.isEmpty())
        return;
    double result = 0;
    // A plain number skips the evaluator. Any other text has its ideographic full stops turned
    // into decimal points first, so "1。5" is calculated as 1.5.
    if (!TryStrToFloatLocale(text, result)) {
        text.replace(DeIdeographicFullStop, QStringLiteral("."));
        error = FFileData.DeSlExpr()->Calc(row, text, result, false);
        if (!error.isEmpty())
            return;
        // The evaluator may reject a text without a message (bad grammar, a division by zero, a
        // number beyond range) and answer 0: that is an error, not a quantity of 0.
        if (!std::isfinite(result) || (result == 0 && !IsValidSlExprText(row, text))) {
            error = QStringLiteral("计算式无效");
            return;
        }
    }
    value = result;
    if (value == 0)
        return;
    const auto& f = FFileData.Fields().De;
    // The norm's own number of decimals applies to the value in plain measure, before the unit
    // division: with 1 decimal and a unit amount of 10, 12.34 becomes 12.3 and then 1.23. A
    // setting outside 0 to 15 is ignored.
    if (IsDe(row) && row->GetPropAsBoolean(f.IsGclJdCustomed)) {
        const int decimals = row->GetPropAsInteger(f.CustomedGclJd);
        if (decimals >= 0 && decimals <= 15)
            value = FloatRound(uint16_t(decimals), value);
    }
    double dwl = 0;
    if (IsDe(row))
        dwl = FValues->Dwl(row);
    else if (IsFxGlj(row))
        dwl = row->GetPropAsFloat(FFileData.Fields().FxGlj.Dwl);
    else
        return;
    // Expressions are typed in plain measure and quantities kept in units, so 120 with a unit
    // amount of 100 becomes 1.2. A caller passing noDivision gets the undivided value, and rows
    // that are neither norm nor resource line have returned before this.
    if (dwl != 0 && !noDivision)
        value /= dwl;
    RoundCalcSl(row, value);
}

bool TDeDataImp::IsValidSlExprText(TSFRowItem* row, const QString& text) const
{
    if (!row)
        return true;
    // A dry run of the text. CalcSlExpr needs it when the result is 0, to tell a real zero such as
    // "3-3" from a text the evaluator rejected without a message.
    double value = 0;
    // Every item answered with 1: only the text itself can fail.
    return row->CalcExpr(
        text, value, [](TSFRowItem*, const QString&, double& item, void*) { item = 1; return true; }, nullptr);
}

double TDeDataImp::GetSlExprValue(TSFRowItem* row)
{
    QString text;
    if (IsDe(row))
        text = row->GetPropAsString(FFileData.Fields().De.SlExpr);
    else if (IsFxGlj(row))
        text = row->GetPropAsString(FFileData.Fields().FxGlj.HlExpr);
    else
        return 0;
    QString error;
    double value = 0;
    CalcSlExpr(row, text, error, false, value);
    // A faulty expression and a true 0 look the same to the caller; CalcSlExpr is the call that
    // reports the error.
    return error.isEmpty() ? value : 0;
}

void TDeDataImp::UpdateSlByExpr(TSFRowItem* row, bool clear)
{
    TSFRowField* target = nullptr;
    TSFRowField* mirror = nullptr;
    TSFRowField* expr = nullptr;
    bool isSrSl = false;
    if (IsDe(row)) {
        const auto& f = FFileData.Fields().De;
        isSrSl = row->GetPropAsBoolean(f.IsSrSl);
        // A row with a typed quantity gets the result in SrSl and a copy in the displayed field;
        // other rows get it in Sl or Hl directly.
        target = isSrSl ? f.SrSl : f.Sl;
        mirror = f.Sl;
        expr = f.SlExpr;
    } else if (IsFxGlj(row)) {
        const auto& f = FFileData.Fields().FxGlj;
        isSrSl = row->GetPropAsBoolean(f.IsSrSl);
        target = isSrSl ? f.SrSl : f.Hl;
        mirror = f.Hl;
        expr = f.HlExpr;
    } else {
        return;
    }
    // The old quantity is read before clearing. Otherwise a cleared row would compare 0 with 0
    // below and return before the mirror field and the children's factors were updated.
    const double kept = row->GetPropAsFloat(target);
    if (clear && !DePostValues(row, {{expr, QString()}, {target, 0.0}}))
        return;
    // A row without an expression (typed by hand, picked from the project's list, carried over
    // from a source without one) keeps the quantity typed into it.
    const QString text = row->GetPropAsString(expr);
    if (!clear && text.trimmed().isEmpty())
        return;
    QString error;
    double value = 0;
    CalcSlExpr(row, text, error, false, value);
    // A faulty expression leaves the last good quantity in place, and an unchanged result causes
    // no post and no update further down.
    if (!error.isEmpty() || value == kept)
        return;
    if (isSrSl ? !DePostValues(row, {{target, value}, {mirror, value}}) : !DePostValues(row, {{target, value}}))
        return;
    UpdateSlYz(row, true);
}

double TDeDataImp::GetChildSlYz(TSFRowItem* row)
{
    // The factor a row hands to its children is its own full quantity. A top norm with quantity 5
    // and factor 1 gives 5, and a norm with quantity 2 below it gives 2 * 5 = 10. Rows of other
    // classes, and a null parent, give 1, so the chain starts there.
    if (IsDe(row)) {
        const auto& f = FFileData.Fields().De;
        if (row->GetPropAsBoolean(f.IsSrSl))
            return row->GetPropAsFloat(f.SrSl);
        return row->GetPropAsFloat(f.TzSl) * FValues->SlYzForCalc(row);
    }
    if (IsFxGlj(row)) {
        const auto& f = FFileData.Fields().FxGlj;
        if (row->GetPropAsBoolean(f.IsSrSl))
            return row->GetPropAsFloat(f.SrSl);
        // The resource object computes its factor; until it is there the stored one serves,
        // rounded as a norm's.
        const double slYz = f.SlYzForCalc->OnCalcField ? row->GetPropAsFloat(f.SlYzForCalc)
                                                       : (FValues->CalcMode1() ? FloatRound(5, row->GetPropAsFloat(f.SlYz))
                                                                               : row->GetPropAsFloat(f.SlYz));
        return row->GetPropAsFloat(f.TzHl) * slYz;
    }
    return 1;
}

TSFRowField* TDeDataImp::SlYzFieldOf(const TSFRowItem* row) const
{
    if (IsDe(row))
        return FFileData.Fields().De.SlYz;
    if (IsFxGlj(row))
        return FFileData.Fields().FxGlj.SlYz;
    return nullptr;
}

void TDeDataImp::UpdateSlYz(TSFRowItem* row, bool onlyChildren)
{
    if (!row)
        return;
    if (!onlyChildren)
        if (TSFRowField* slYz = SlYzFieldOf(row)) {
            const double value = GetChildSlYz(row->SFParent());
            // The row is posted only when its factor differs, which avoids needless edits and post
            // events.
            if (row->GetPropAsFloat(slYz) != value)
                DePostValues(row, {{slYz, value}});
        }
    UpdateChildSlYz(row);
}

void TDeDataImp::UpdateChildSlYz(TSFRowItem* row)
{
    if (row->Count() == 0)
        return;
    const double value = GetChildSlYz(row);
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        // Blank rows are skipped together with whatever lies below them.
        if (DeIsBlank(child))
            continue;
        if (TSFRowField* slYz = SlYzFieldOf(child); slYz && child->GetPropAsFloat(slYz) != value)
            DePostValues(child, {{slYz, value}});
        // The child's factor has to be posted before going deeper, because the next level is
        // computed from it. The descent happens even when the child itself was up to date, as rows
        // further down may still hold an old factor.
        UpdateChildSlYz(child);
    }
}

void TDeDataImp::FillGclMxRows(TSFRowItem* de)
{
    TFbDeGclMxFiller(FFileData).Execute(de);
}

void TDeDataImp::SetGclMxItems(TSFRowItem* de, const QStringList& items)
{
    if (!IsDe(de))
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* list = de->GetAggObj(fs.De.GclMx);
    FFileData.GclMxImp()->SetGclMxItems(list, items);
    // The flag is set before the total is read, so the total comes from a list marked as valid.
    if (!list->GetPropAsBoolean(fs.GclMxHj.IsValid))
        DePostValues(list, {{fs.GclMxHj.IsValid, true}});
    const double total = list->GetPropAsFloat(fs.GclMxHj.Jsz);
    const int dwl = FValues->Dwl(de);
    const double sl = dwl == 0 ? total : total / dwl;
    // The total goes undivided into the expression and divided into the quantity: 120 with a unit
    // amount of 100 gives "120" and 1.2. A later evaluation of the expression divides again and
    // arrives at the same quantity. The norm counts as typed from here on, and one post covers all
    // four fields.
    DePostValues(de, {{fs.De.SlExpr, platform::FloatToText(total)}, {fs.De.IsSrSl, true}, {fs.De.SrSl, sl},
                         {fs.De.Sl, sl}});
}

// ---- marks and lookups

bool TDeDataImp::CanInsertFrom(TSFRowItem* target, TSFRowItem* source)
{
    if (!target)
        return false;
    // Without a source a new row is meant, which any target accepts. Otherwise the data set owning
    // the source decides which classes may come in, and a source from none of them is refused.
    if (!source)
        return true;
    const QString name = source->ClassDef()->DefName();
    // Classes are compared by name, because rows from the libraries belong to other class sets
    // than the project's.
    if (TFileDataHandler::FileDataOfRow(source))
        return name == QStringLiteral("De") || name == QStringLiteral("Glj") || name == QStringLiteral("FxGlj")
            || name == QStringLiteral("GljHz");
    if (std::shared_ptr<TSysDataHandler> sysDe = FFileData.FindSysDeData(int(GetGcKindOfRow(FFileData, target)));
        sysDe && sysDe->Owns(source))
        return name == QStringLiteral("De") || name == QStringLiteral("Glj");
    if (std::shared_ptr<TUserDataHandler> user = FFileData.UserData();
        user && source->SFOwner() == &user->sdUser())
        return name == QStringLiteral("De") || name == QStringLiteral("Glj") || name == QStringLiteral("DeFx");
    if (std::shared_ptr<TSysDataHandler> sysQd = FFileData.SysQdData(); sysQd && sysQd->Owns(source))
        return name == QStringLiteral("QdZy");
    return false;
}

bool TDeDataImp::HasControledDe(TSFRowItem* row)
{
    if (!row)
        return false;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        // Only direct children are looked at, and a controlled norm without a positive work
        // quantity does not count.
        if (IsDe(child) && FValues->Gcl(child) > 0 && ReadDeMarks(child).Contains(dmControled))
            return true;
    }
    return false;
}

bool TDeDataImp::HasAccessableWqdCl(TSFRowItem* row, bool includeUndetermined)
{
    if (!row)
        return false;
    const auto& f = FFileData.Fields().FxGlj;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsFxGlj(child)) {
            // A line marked z counts in either case. One that merely names a material in WqdClBh
            // counts only when the caller asks for undetermined ones too.
            const bool counts = child->GetPropAsString(f.Bj).contains(u'z')
                || (includeUndetermined && !child->GetPropAsString(f.WqdClBh).isEmpty());
            if (!counts)
                continue;
            std::shared_ptr<ISysDataReader> reader = FFileData.GetDeDBReader(child);
            if (reader && reader->IsAccessableWqdCl(GetFxGljShowBh(FFileData, child)))
                return true;
        } else if (IsDe(child) && HasAccessableWqdCl(child, includeUndetermined)) {
            return true;
        }
    }
    return false;
}

TSFRowItem* TDeDataImp::FindSysDeRowByJjGf(TSFRowItem* de)
{
    if (!IsDe(de) || !FFileData.SysService())
        return nullptr;
    ISysService& service = *FFileData.SysService();
    std::shared_ptr<TSysDataHandler> library;
    // The norm's JjGf value picks the library; values without a case of their own use the library
    // of GetDe16Data. The result is null when that library is not available or lacks the code.
    switch (TJjGfKind(de->GetPropAsInteger(FFileData.Fields().De.JjGf))) {
    case jgk2kDe:
        library = service.GetDe2KData();
        break;
    case jgk18GlDe:
        library = service.GetDe18GlData();
        break;
    case jgk22GlDe:
        library = service.GetDe22GlData();
        break;
    default:
        library = service.GetDe16Data();
        break;
    }
    return library ? library->FindRow(GetAsDeBh(FFileData, de)) : nullptr;
}

int TDeDataImp::RespondZbCl(TSFRowItem* row, TSFRowItem* zbCl)
{
    if (!row || !zbCl)
        return 0;
    // The three texts are read once here and passed down, so the recursion does not fetch them
    // again for each line.
    return RespondZbClBelow(row, zbCl, row_field::Text(zbCl, QStringLiteral("Mc")), row_field::Text(zbCl, QStringLiteral("Gg")),
        row_field::Text(zbCl, QStringLiteral("Dw")));
}

int TDeDataImp::RespondZbClBelow(TSFRowItem* row, TSFRowItem* zbCl, const QString& mc, const QString& gg, const QString& dw)
{
    const auto& f = FFileData.Fields().FxGlj;
    int count = 0;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (!IsFxGlj(child))
            continue;
        // A resource that is to be broken down is represented by its parts, so it is not compared
        // itself. One with parts but without NeedJpFx is compared like a simple resource.
        if (child->Count() > 0 && child->GetPropAsBoolean(f.NeedJpFx)) {
            count += RespondZbClBelow(child, zbCl, mc, gg, dw);
            continue;
        }
        if (IsFxGljMarked(FFileData, child))
            continue;
        // Name, specification and unit must all match, ignoring case. Each match is linked with a
        // factor of 1.0 and counted, so the result is the number of links made.
        if (child->GetPropAsString(f.Mc).compare(mc, Qt::CaseInsensitive) == 0
            && child->GetPropAsString(f.Gg).compare(gg, Qt::CaseInsensitive) == 0
            && child->GetPropAsString(f.Dw).compare(dw, Qt::CaseInsensitive) == 0) {
            FFileData.ZbClImp()->Resp(zbCl, child, 1.0);
            ++count;
        }
    }
    return count;
}

void TDeDataImp::ApplyCopyRules(TSFRowItem* row)
{
    if (!row)
        return;
    // The start row may be a norm itself and gets the rules before its descendants, just as each
    // parent does further down.
    if (IsDe(row))
        BizAfterCopyRows(std::span<TSFRowItem* const>(&row, 1));
    ApplyCopyRulesBelow(row);
}

void TDeDataImp::ApplyCopyRulesBelow(TSFRowItem* row)
{
    static const ClassId visited[] = {ClassId::De, ClassId::Qd, ClassId::Fb, ClassId::FbFx, ClassId::DjCs};
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsDe(child))
            BizAfterCopyRows(std::span<TSFRowItem* const>(&child, 1));
        // The descent is limited to these classes, so rows below a resource line, for example, are
        // not visited. A row has one class, which is why the loop can stop at the first match.
        for (ClassId id : visited)
            if (child->ClassDef() == FFileData.Class(id)) {
                ApplyCopyRulesBelow(child);
                break;
            }
    }
}

// ---- fee templates

bool TDeDataImp::UpdateFyMb(TSFRowItem* de, const QString& scope)
{
    if (!IsDe(de))
        return false;
    // The norm keeps just the key of its template, so switching templates is one write to its fee
    // table object. False means no norm, no default template for this scope, or a refused edit.
    TSFRowItem* fyMb = FindGcDefFyMb(FFileData, de, scope);
    if (!fyMb)
        return false;
    const auto& fyb = FFileData.Fields().Fyb;
    return DePostValues(de->GetAggObj(FFileData.Fields().De.Fyb), {{fyb.MbKey, fyMb->GetKey()}});
}

void TDeDataImp::UpdateFlz(TSFRowItem* de, const QString& flName, double value)
{
    if (!IsDe(de))
        return;
    TSFRowItem* fyMb = FindFyMb(FFileData, de);
    if (!fyMb)
        return;
    // A template used by other norms must not change, or their prices would move too. The norm is
    // pointed to a template holding the new rate instead, and nothing is posted when that turns
    // out to be the same one.
    if (IsFyMbShared(FFileData, fyMb, de)) {
        TSFRowItem* newFyMb = FFileData.FyMbbImp()->GetFyMbOfNewFlz(fyMb, flName, value);
        if (newFyMb && newFyMb != fyMb)
            DePostValues(de->GetAggObj(FFileData.Fields().De.Fyb), {{FFileData.Fields().Fyb.MbKey, newFyMb->GetKey()}});
        return;
    }
    // This norm alone uses the template, so it is changed in place. The rate is passed to the
    // template and to its fee items, which keeps the two in step.
    FFileData.FyMbbImp()->UpdateFyMbFlz(fyMb, flName, value);
    FFileData.FyXmImp()->UpdateFyXmFlz(fyMb, flName, value);
}
