// The analysed-resource business object: its calculated fields, display texts and hooks, and its
// dynamic quantity-detail fields.
#include "uFxGljDataImp.h"

#include "uBizDataRegistry.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "ubizClasses.h"

#include <algorithm>
#include <functional>

using file_schema::ClassId;

// File-local helpers, in a namespace of their own: the folder is built as one unit.
namespace fxglj_fields {

using TFx = file_schema::TFxGljFields;

// The reads of one analysed-resource row that several fields share. Every read is nil-safe.
class TRowView {
public:
    // Parent is read once here and Fd is held by reference, so a view is meant for one evaluation
    // and must not be kept while rows move or the handler goes away.
    TRowView(TFileDataHandler& fd, TSFRowItem* row)
        : Fd(fd)
        , Fx(fd.Fields().FxGlj)
        , Row(row)
        , Parent(row ? row->SFParent() : nullptr)
    {
    }

    TFileDataHandler& Fd;
    const TFx& Fx;
    TSFRowItem* Row;
    TSFRowItem* Parent;

    // These reads go straight through Row, so a view is read only for an existing row; BindCalc
    // and the hooks below test the row before they use one.
    double Float(TSFRowField* field) const { return Row->GetPropAsFloat(field); }
    int Int(TSFRowField* field) const { return Row->GetPropAsInteger(field); }
    bool Bool(TSFRowField* field) const { return Row->GetPropAsBoolean(field); }
    QString Text(TSFRowField* field) const { return Row->GetPropAsString(field); }

    int Kind() const { return Int(Fx.Kind); }
    QString Bj() const { return Text(Fx.Bj); }
    // The mark may stand anywhere in the text, so Bj can carry several one-character marks side by
    // side.
    bool Has(QStringView mark) const { return Bj().contains(mark); }
    // A main-material or equipment mark ("{", "}", "a", "H").
    bool ZcSb() const { return IsZcSbMark(Bj()); }
    // The marks are a bit set read as a 64-bit number, of which the low 32 bits are kept.
    TGljMarks GljMarks() const { return TGljMarks::FromBits(uint32_t(Row->GetPropAsInt64(Fx.GljMark))); }
    bool Blank() const { return Row->RowState().Has(rsBlank); }

    // False for a row without a parent, so code behind one of the Under tests may use Parent
    // without testing it again.
    bool ParentIs(ClassId id) const { return Parent && Parent->SFClassDef() == Fd.Class(id); }
    bool UnderDe() const { return ParentIs(ClassId::De); }
    bool UnderQd() const { return ParentIs(ClassId::Qd); }
    bool UnderFb() const { return ParentIs(ClassId::Fb); }
    bool UnderFxGlj() const { return ParentIs(ClassId::FxGlj); }
    bool CalcMode1() const { return Fd.IsCalcMode1(); }

    // The file's own resource of the row's code.
    TSFRowItem* Glj() const { return GetGljOfRow(Fd, Row); }
    // The calculation behind the field NeedJpFx. A row without children or without a resource of
    // its code is not analysed; otherwise the flag of the resource decides, unless the resource is
    // a tender material. HasSecondaryAnalysis reads the field instead of calling this.
    bool NeedJpFx() const
    {
        if (Row->Count() == 0)
            return false;
        TSFRowItem* glj = Glj();
        if (!glj)
            return false;
        // A tender material is never analysed.
        if (TGljMarks::FromBits(uint32_t(glj->GetPropAsInt64(Fd.Fields().Glj.GljMark))).Contains(gmZbCl))
            return false;
        return glj->GetPropAsBoolean(Fd.Fields().Glj.NeedJpFx);
    }
    // The row has child rows and its resource is analysed.
    bool HasSecondaryAnalysis() const { return Row->Count() > 0 && Bool(Fx.NeedJpFx); }

    // In bill mode the group's all-in prices on norms; otherwise a unit charged by norm (JfMs 2).
    bool FeeCondition() const { return Fd.IsQdMode() ? Fd.ZhDjOnDe() : Fd.JfMs(Row) == 2; }
    // May be null, so each caller tests the result or hands it to a search that accepts null.
    TSFRowItem* Fyb() const { return Row->QueryAggObj(Fx.Fyb); }

    // Reads the calculated field, which is already rounded in calculation mode 1, and not the raw
    // factor SlYz. Amounts must use this one to agree with each other.
    double SlYzForCalc() const { return Float(Fx.SlYzForCalc); }
};

// Without a project group every switch reads as off.
bool GroupBool(TFileDataHandler& fd, TSFRowField* field)
{
    TSFRowItem* qtGc = fd.QtGc();
    return qtGc && qtGc->GetPropAsBoolean(field);
}

int GroupInt(TFileDataHandler& fd, TSFRowField* field)
{
    TSFRowItem* qtGc = fd.QtGc();
    return qtGc ? qtGc->GetPropAsInteger(field) : 0;
}

// The child of `parent` whose field `Bh` holds `code`; null.
TSFRowItem* ChildOfCode(TSFRowItem* parent, const QString& code)
{
    // An empty code finds nothing; otherwise it would match the first child whose own code is
    // empty.
    if (!parent || code.isEmpty())
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        // The field is looked up by name on each child because the children searched belong to
        // different library classes; a child without such a field is passed over.
        TSFRowField* bh = child->GetFieldByName(QStringLiteral("Bh"));
        if (bh && child->GetPropAsString(bh) == code)
            return child;
    }
    return nullptr;
}

// Gives 0 for a null row, an unknown name or an aggregate field, so callers can chain it onto a
// search that may fail.
double FloatByName(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = row ? row->GetFieldByName(name) : nullptr;
    return field && field->FieldType() != sftAggField ? row->GetPropAsFloat(field) : 0;
}

// The first fee row, depth first, whose code is `bh`; null.
TSFRowItem* FindFyhOfBh(TFileDataHandler& fd, TSFRowItem* node, const QString& bh)
{
    if (!node)
        return nullptr;
    const file_schema::TFyhFields& fs = fd.Fields().Fyh;
    for (int i = 0; i < node->Count(); ++i) {
        TSFRowItem* child = node->GetChildren(i);
        // A row of another class is passed over together with everything below it.
        if (child->SFClassDef() != fd.Class(ClassId::Fyh))
            continue;
        if (child->GetPropAsString(fs.Bh) == bh)
            return child;
        // The whole subtree of a child is searched before its next sibling, so a deep row under
        // the first child wins over a later row of the same code at this level.
        if (TSFRowItem* found = FindFyhOfBh(fd, child, bh))
            return found;
    }
    return nullptr;
}

// The custom rate named `name` of the row's CustomFl aggregate, as typed (percent).
bool CustomRate(TFileDataHandler& fd, TSFRowItem* row, TSFRowField* customFl, const QString& name, double& value)
{
    // The result tells a typed rate from a missing one: a typed 0 returns true and keeps the
    // caller from falling back to its default. On false, `value` is left as it was.
    TSFRowItem* list = row->QueryAggObj(customFl);
    if (!list)
        return false;
    const file_schema::TFlhFields& fs = fd.Fields().Flh;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* flh = list->GetChildren(i);
        if (flh->SFClassDef() == fd.Class(ClassId::Flh) && flh->GetPropAsString(fs.Mc) == name) {
            value = flh->GetPropAsFloat(fs.Value);
            return true;
        }
    }
    return false;
}

// The one-character tags of resource kinds 1 to 7.
QString KindTagOf(int kind)
{
    // The table starts at kind 1, so kind 1 reads entry 0; the range test below keeps 0 and 8 from
    // reading outside it.
    static const char16_t tags[] = {u'人', u'材', u'机', u'主', u'设', u'苗', u'临'};
    return kind >= 1 && kind <= 7 ? QString(QChar(tags[kind - 1])) : QString();
}

double Round2(double value)
{
    return FloatRound(2, value);
}

// The content row of a library row for the analysed resource: the one of XyqBh (bill mode and a
// tender material of the file) or WqdClBh, else OrigBh.
TSFRowItem* SysContentRow(const TRowView& v, TSFRowItem* sysRow)
{
    // WqdClBh is taken when the first code is empty, not when its search fails: an XyqBh that
    // matches no child goes straight on to OrigBh.
    QString code;
    if (v.Fd.IsQdMode() && IsFxGljMarked(v.Fd, v.Row))
        code = v.Text(v.Fx.XyqBh);
    if (code.isEmpty())
        code = v.Text(v.Fx.WqdClBh);
    if (TSFRowItem* found = ChildOfCode(sysRow, code))
        return found;
    return ChildOfCode(sysRow, v.Text(v.Fx.OrigBh));
}

// The library row of the parent: the system norm of a norm, the system resource of an analysed
// resource; null.
TSFRowItem* SysParentRow(const TRowView& v)
{
    // Only norms and analysed resources are looked up in the library; a row under a bill or a
    // division gets null, which makes its NewSysHl 0.
    if (v.UnderDe())
        return v.Fd.FindSysDeRow(v.Parent);
    if (v.UnderFxGlj())
        return v.Fd.FindSysGljRow(v.Parent);
    return nullptr;
}

double SysXxBylOf(const TRowView& v)
{
    // Gives 0 when the row is not under a norm, when the norm is not found in the library, or when
    // the norm has no content row of OrigBh. Unlike SysContentRow, it does not try the replaced
    // codes.
    if (!v.UnderDe())
        return 0;
    TSFRowItem* sysDe = v.Fd.FindSysDeRow(v.Parent);
    return sysDe ? FloatByName(ChildOfCode(sysDe, v.Text(v.Fx.OrigBh)), QStringLiteral("XxByl")) : 0;
}

// The equipment type: the row's own, else that of the resource its XyqBh names.
int SbKindOf(const TRowView& v)
{
    // The row's own type wins when it is not 0. The resource is consulted afterwards, and an empty
    // XyqBh, an unknown code or a resource without the field gives 0.
    const int sbKind = v.Int(v.Fx.SbKind);
    if (sbKind != 0)
        return sbKind;
    const QString xyqBh = v.Text(v.Fx.XyqBh);
    TSFRowItem* glj = xyqBh.isEmpty() ? nullptr : v.Fd.FindGljRow(xyqBh);
    TSFRowField* field = glj ? glj->GetFieldByName(QStringLiteral("SbKind")) : nullptr;
    return field ? glj->GetPropAsInteger(field) : 0;
}

// The kind of the row's master norm, a kind-7 norm taking the project's kind; 0 without one.
int MasterDeKind(const TRowView& v, TSFRowItem* masterDe)
{
    if (!masterDe)
        return 0;
    int kind = masterDe->GetPropAsInteger(v.Fd.Fields().De.Kind);
    if (kind == 7)
        kind = int(GetGcKindOfRow(v.Fd, masterDe));
    return kind;
}

using TCalcFn = std::function<TSVariant(const TRowView&)>;

// Binds `fn` as the calculated value of `field` over a view of the row.
void BindCalc(TFileDataHandler& fd, TSFRowField* field, TCalcFn fn)
{
    // A field the schema does not provide is skipped, so the callers can bind without testing.
    if (!field)
        return;
    // The lambda owns `fn` but refers to `fd`, so the handler must outlive the field's event. Each
    // evaluation builds a fresh view, and a null row gives an empty value without calling `fn`.
    field->OnCalcField = [&fd, fn = std::move(fn)](TSFRowItem* row, TSFRowField*) {
        return row ? fn(TRowView(fd, row)) : TSVariant();
    };
}

} // namespace fxglj_fields

using namespace fxglj_fields;

TFxGljDataImp::TFxGljDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The Attach calls down to AttachHooks store lambdas and calculate nothing, so a group may
    // read fields bound by a later one: OrigDj, bound in AttachPrices, depends on NeedJpFx from
    // AttachFlags.
    AttachQuantities();
    AttachPrices();
    AttachCosts();
    AttachFees();
    AttachFlags();
    AttachHooks();
    CreateGclMxFields();
    AttachRowEvents();
}

void TFxGljDataImp::AttachQuantities()
{
    // The lambdas read each other's results through the fields: SlYz is rounded into SlYzForCalc,
    // which goes into NomHl and Sl, and Sl in turn feeds AsQdHl and Shl.
    TFileDataHandler& fd = FFileData;
    const TFx& fx = fd.Fields().FxGlj;

    BindCalc(fd, fx.Dwl, [](const TRowView&) { return TSVariant(1); });
    BindCalc(fd, fx.Hh, [](const TRowView& v) {
        const auto& imp = v.Fd.CommImp1();
        return TSVariant(imp ? imp->RowLineNo(v.Row) : 0);
    });
    // Kinds 4, 5 and 6 sort together with kind 2; the other kinds keep their own number.
    BindCalc(fd, fx.SortKind, [](const TRowView& v) {
        const int kind = v.Kind();
        return TSVariant(kind == 4 || kind == 5 || kind == 6 ? 2 : kind);
    });
    BindCalc(fd, fx.KindTag, [](const TRowView& v) { return TSVariant(KindTagOf(v.Kind())); });
    BindCalc(fd, fx.SlYzForCalc, [](const TRowView& v) {
        double slYz = v.Float(v.Fx.SlYz);
        if (v.CalcMode1()) {
            // In calculation mode 1 a row below an analysed resource that itself stands under a
            // norm keeps 4 decimals, any other row 5. A factor of 1.234567 becomes 1.2346 in the
            // first case and 1.23457 in the second.
            const bool fxUnderDe = v.UnderFxGlj() && v.Parent->SFParent()
                && v.Parent->SFParent()->SFClassDef() == v.Fd.Class(ClassId::De);
            slYz = FloatRound(fxUnderDe ? 4 : 5, slYz);
        }
        return TSVariant(slYz);
    });
    BindCalc(fd, fx.NomHl, [](const TRowView& v) {
        double hl;
        // With a typed quantity the content is worked back from it: a quantity of 12 with a factor
        // of 4 gives 3. A factor of 0 leaves the quantity itself, which avoids the division.
        if (v.Bool(v.Fx.IsSrSl)) {
            const double srSl = v.Float(v.Fx.SrSl);
            const double slYz = v.SlYzForCalc();
            hl = slYz != 0 ? srSl / slYz : srSl;
        } else {
            hl = v.Float(v.Fx.TzHl);
        }
        // The content is rounded except in calculation mode 1 for a row that is not under a norm;
        // there it stays exact.
        if (!(v.CalcMode1() && !v.UnderDe()))
            hl = v.Fd.ValuePrecAsFxGljSl(hl);
        return TSVariant(hl);
    });
    // A typed quantity wins over everything, even over a main-material mark. A marked row without
    // one gets 0, because its amount comes from Zj; the others get content times factor, for
    // instance 0.5 * 10 = 5.
    BindCalc(fd, fx.Sl, [](const TRowView& v) {
        double sl;
        if (v.Bool(v.Fx.IsSrSl))
            sl = v.Float(v.Fx.SrSl);
        else if (v.ZcSb())
            sl = 0;
        else
            sl = v.Float(v.Fx.TzHl) * v.SlYzForCalc();
        TFileDataHandler& fd = v.Fd;
        const file_schema::TQtGcFields& g = fd.Fields().QtGc;
        // The first branch that fits decides the rounding, so their order matters: the 2 decimals
        // of a tender material come before the group's truncation settings, and those before the 4
        // decimals of calculation mode 1. When no branch fits, the quantity stays unrounded.
        if (IsFxGljZbCl(fd, v.Row) && (fd.IsGlQdFile() || fd.IsQtHy()))
            sl = FloatRound(2, sl);
        else if (GroupBool(fd, g.PrecControl) && GroupBool(fd, g.TruncGljDj))
            sl = v.CalcMode1() && (v.UnderFb() || v.UnderQd())
                ? FloatRound(5, sl)
                : FloatRound(uint16_t(std::clamp(GroupInt(fd, g.TruncGljDjDigit) + 1, 0, 15)), sl);
        else if (v.CalcMode1())
            sl = FloatRound(4, sl);
        return TSVariant(sl);
    });
    BindCalc(fd, fx.SlExpr, [](const TRowView& v) {
        if (v.ZcSb())
            return TSVariant(QString());
        QString expr = v.Text(v.Fx.HlExpr);
        if (v.UnderDe() && !v.Bool(v.Fx.IsSrSl)) {
            // Shows the content as a formula on the norm's quantity D. With Dwl 100 and the
            // expression 1.05 the text is "D/100*1.05"; with Dwl 0 or 1 the divisor is left out,
            // and an empty expression gives "D*0".
            QString hl = expr.trimmed();
            if (hl.isEmpty())
                hl = QStringLiteral("0");
            QString d = QStringLiteral("D");
            const int dwl = v.Parent->GetPropAsInteger(v.Fd.Fields().De.Dwl);
            if (dwl != 0 && dwl != 1)
                d = QStringLiteral("%1/%2").arg(d).arg(dwl);
            expr = QStringLiteral("%1*%2").arg(d, hl);
        }
        return TSVariant(expr);
    });
    // Under a bill the quantity is spread over one bill unit: Sl 30 on a bill quantity of 12 gives
    // 2.5. Any other parent, or a bill quantity of 0, leaves Sl as it is.
    BindCalc(fd, fx.AsQdHl, [](const TRowView& v) {
        const double sl = v.Float(v.Fx.Sl);
        if (v.UnderQd()) {
            const double qdSl = v.Parent->GetPropAsFloat(v.Fd.Fields().Qd.Sl);
            if (qdSl != 0)
                return TSVariant(sl / qdSl);
        }
        return TSVariant(sl);
    });
    // The percentage by which the quantity exceeds its base. For a norm with Gcl 2 and Dwl 100 the
    // base is 200, so Sl 205 gives (205 - 200) * 100 / 200 = 2.5.
    BindCalc(fd, fx.Shl, [](const TRowView& v) {
        double base = 0;
        if (v.UnderDe()) {
            const file_schema::TDeFields& de = v.Fd.Fields().De;
            base = v.Parent->GetPropAsFloat(de.Gcl) * v.Parent->GetPropAsFloat(de.Dwl);
        } else if (v.UnderQd()) {
            base = v.Parent->GetPropAsFloat(v.Fd.Fields().Qd.Sl);
        }
        // Covers both a zero quantity and a parent that is neither norm nor bill, before the
        // division below.
        if (base == 0)
            return TSVariant(0.0);
        const double shl = Round2((v.Float(v.Fx.Sl) - base) * 100 / base);
        // Anything under 1 percent counts as 0, negative results included: Sl 201 on a base of 200
        // gives 0.5 and is returned as 0.
        return TSVariant(shl < 1 ? 0.0 : shl);
    });
    // Without a library row of the parent the result is 0. With one, the content row's Hl is taken
    // in the precision of contents, and the stored SysHl serves when that library row has no
    // matching child.
    BindCalc(fd, fx.NewSysHl, [](const TRowView& v) {
        TSFRowItem* sysRow = SysParentRow(v);
        if (!sysRow)
            return TSVariant(0.0);
        if (TSFRowItem* content = SysContentRow(v, sysRow))
            return TSVariant(v.Fd.ValuePrecAsFxGljSl(FloatByName(content, QStringLiteral("Hl"))));
        return TSVariant(v.Float(v.Fx.SysHl));
    });
}

void TFxGljDataImp::AttachPrices()
{
    TFileDataHandler& fd = FFileData;
    const TFx& fx = fd.Fields().FxGlj;

    // An analysed row takes the price built up from its children, any other the looked-up price.
    // Dj starts from this value, and most cost columns start from Dj.
    BindCalc(fd, fx.OrigDj, [](const TRowView& v) {
        return TSVariant(v.Float(v.HasSecondaryAnalysis() ? v.Fx.BuiltUpDj : v.Fx.LookUpDj));
    });
    // Rounded as a resource price only when PrecFxGljAsDe holds for the row; OrigDj keeps the
    // unrounded figure. Jj below follows the same rule.
    BindCalc(fd, fx.Dj, [](const TRowView& v) {
        const double dj = v.Float(v.Fx.OrigDj);
        return TSVariant(v.Fd.PrecFxGljAsDe(v.Row) ? v.Fd.ValuePrecAsGljJg(dj) : dj);
    });
    BindCalc(fd, fx.Jj, [](const TRowView& v) {
        const double jj = v.Float(v.HasSecondaryAnalysis() ? v.Fx.BuiltUpJj : v.Fx.LookUpJj);
        return TSVariant(v.Fd.PrecFxGljAsDe(v.Row) ? v.Fd.ValuePrecAsGljJg(jj) : jj);
    });
    BindCalc(fd, fx.NomDj, [](const TRowView& v) {
        // The all-in price applies to rows that stand directly under the priced level, a bill in
        // bill mode and a division otherwise. A row under a norm keeps Dj even when the fee
        // condition holds.
        const bool underPriced = v.Fd.IsQdMode() ? v.UnderQd() : v.UnderFb();
        return TSVariant(v.FeeCondition() && underPriced ? v.Float(v.Fx.ZhDj) : v.Float(v.Fx.Dj));
    });
    BindCalc(fd, fx.YsZhDj, [](const TRowView& v) {
        // The search accepts a missing fee table, so without the table or without the row "zk" the
        // result is plain ZhDj.
        TSFRowItem* zk = FindFyhOfBh(v.Fd, v.Fyb(), QStringLiteral("zk"));
        return TSVariant(v.Float(v.Fx.ZhDj) + (zk ? zk->GetPropAsFloat(v.Fd.Fields().Fyh.Jsz) : 0));
    });
    BindCalc(fd, fx.ZhDjZkFl, [](const TRowView& v) {
        if (v.Blank())
            return TSVariant(0.0);
        TSFRowItem* item = FindFyXmRow(v.Fd, v.Row, QStringLiteral("zk"));
        if (!item)
            return TSVariant(0.0);
        double rate = 0;
        // The item "zk" must exist before a custom rate is considered. The row's own "F20" then
        // wins, even when it is 0, over the rate Fl of the item.
        if (CustomRate(v.Fd, v.Row, v.Fx.CustomFl, QStringLiteral("F20"), rate))
            return TSVariant(rate);
        return TSVariant(FloatByName(item, QStringLiteral("Fl")));
    });
}

void TFxGljDataImp::AttachCosts()
{
    // The cost columns filter a few amounts by kind or mark: Dj per unit, and ZjfHj or Zj as
    // total. The columns overlap, since a row of kind 4 counts in Clf, Zcf and AllClf, so they
    // must not be added up blindly. A new kind has to be considered in each list below.
    TFileDataHandler& fd = FFileData;
    const TFx& fx = fd.Fields().FxGlj;

    // Per unit: Dj when `applies`, else 0.
    auto djIf = [&fd](TSFRowField* field, std::function<bool(const TRowView&)> applies) {
        // The condition is moved into the bound lambda because the helper and its arguments are
        // gone by the time the field is calculated.
        BindCalc(fd, field, [applies = std::move(applies)](const TRowView& v) {
            return TSVariant(applies(v) ? v.Float(v.Fx.Dj) : 0.0);
        });
    };
    // Totals: ZjfHj when `applies`, else 0.
    auto hjIf = [&fd](TSFRowField* field, std::function<bool(const TRowView&)> applies) {
        BindCalc(fd, field, [applies = std::move(applies)](const TRowView& v) {
            return TSVariant(applies(v) ? v.Float(v.Fx.ZjfHj) : 0.0);
        });
    };
    // A removal or gas-works column: Dj and Zj when the mark text holds `mark` (and the kind fits).
    auto markPair = [&fd](TSFRowField* perUnit, TSFRowField* total, QString mark, int kind) {
        // Kind 0 stands for any kind here; then the mark alone decides.
        auto applies = [mark, kind](const TRowView& v) { return (kind == 0 || v.Kind() == kind) && v.Has(mark); };
        BindCalc(fd, perUnit, [applies](const TRowView& v) { return TSVariant(applies(v) ? v.Float(v.Fx.Dj) : 0.0); });
        BindCalc(fd, total, [applies](const TRowView& v) { return TSVariant(applies(v) ? v.Float(v.Fx.Zj) : 0.0); });
    };
    auto kindIs = [](std::initializer_list<int> kinds) {
        // The list is copied into a vector because the array behind an initializer_list ends with
        // the call, while the returned lambda lives on in the field.
        std::vector<int> list(kinds);
        return [list](const TRowView& v) { return std::find(list.begin(), list.end(), v.Kind()) != list.end(); };
    };

    djIf(fx.Rgf, kindIs({1}));
    hjIf(fx.RgfHj, kindIs({1}));
    BindCalc(fd, fx.Rgs, [](const TRowView& v) { return TSVariant(v.Kind() == 1 ? 1.0 : 0.0); });
    djIf(fx.Clf, kindIs({2, 4}));
    hjIf(fx.ClfHj, kindIs({2, 4}));
    djIf(fx.NoZc_Clf, kindIs({2}));
    hjIf(fx.NoZc_ClfHj, kindIs({2}));
    djIf(fx.Jxf, kindIs({3}));
    hjIf(fx.JxfHj, kindIs({3}));
    djIf(fx.Zcf, kindIs({4}));
    hjIf(fx.ZcfHj, kindIs({4}));
    // Kind 5 alone is not enough for the unit price: the equipment type, the row's own or that of
    // the resource named by XyqBh, must be sbkSb, or the row must be marked.
    djIf(fx.Sbf, [](const TRowView& v) {
        return v.Kind() == 5 && (SbKindOf(v) == int(sbkSb) || IsFxGljMarked(v.Fd, v.Row));
    });
    hjIf(fx.SbfHj, kindIs({5}));
    djIf(fx.ScxSbf, [](const TRowView& v) { return v.Kind() == 5 && v.Int(v.Fx.SbKind) == int(sbkScxSb); });
    // Kind 6 counts in these two columns only with the mark gmCalMm; in AllClf below it counts
    // without the mark.
    auto calMm = [](const TRowView& v) { return v.Kind() == 6 && v.GljMarks().Contains(gmCalMm); };
    djIf(fx.Mmf, calMm);
    hjIf(fx.MmfHj, calMm);
    // Defined by exclusion, so every kind other than 1 and 3 falls in, kind 7 and an unset kind
    // included.
    auto allCl = [](const TRowView& v) { return v.Kind() != 1 && v.Kind() != 3; };
    djIf(fx.AllClf, allCl);
    hjIf(fx.AllClfHj, allCl);

    // A marked row has no usable Sl, so its total is Zj times the factor: Zj 100 with a factor of
    // 10 gives 1000. Any other row takes price times quantity, such as 20 * 5 = 100.
    BindCalc(fd, fx.ZjfHj, [](const TRowView& v) {
        return TSVariant(v.ZcSb() ? v.Float(v.Fx.Zj) * v.SlYzForCalc() : v.Float(v.Fx.Dj) * v.Float(v.Fx.Sl));
    });
    // Differs from ZjfHj in the unmarked branch alone, where NomDj brings in the all-in price when
    // the fee condition holds.
    BindCalc(fd, fx.Hj, [](const TRowView& v) {
        return TSVariant(v.ZcSb() ? v.Float(v.Fx.Zj) * v.SlYzForCalc() : v.Float(v.Fx.NomDj) * v.Float(v.Fx.Sl));
    });

    markPair(fx.GbzZlf, fx.GbzZlfZj, QStringLiteral("e"), 2);
    markPair(fx.YtWyf, fx.YtWyfZj, QStringLiteral("j"), 3);
    markPair(fx.SsWyf, fx.SsWyfZj, QStringLiteral("f"), 3);
    markPair(fx.TfNjWyf, fx.TfNjWyfZj, QStringLiteral("$"), 3);
    markPair(fx.JxJccf, fx.JxJccfZj, QStringLiteral("n"), 3);
    markPair(fx.Gdf, fx.GdfZj, QStringLiteral("零"), 0);
    markPair(fx.Fmf, fx.FmfZj, QStringLiteral("一"), 0);
    markPair(fx.FJASbf, fx.FJASbfZj, QStringLiteral("二"), 0);

    // Base-price columns: Jj and JjZj when the flag holds.
    auto jjIf = [&fd](TSFRowField* perUnit, TSFRowField* total, TSFRowField* flag) {
        // The flag is read through its field, so these columns follow IsSptWgCl and IsGlFc, which
        // AttachFlags binds to the mark text.
        BindCalc(fd, perUnit, [flag](const TRowView& v) { return TSVariant(v.Bool(flag) ? v.Float(v.Fx.Jj) : 0.0); });
        BindCalc(fd, total, [flag](const TRowView& v) { return TSVariant(v.Bool(flag) ? v.Float(v.Fx.JjZj) : 0.0); });
    };
    jjIf(fx.SptWgClf, fx.SptWgClfZj, fx.IsSptWgCl);
    jjIf(fx.GlFcf, fx.GlFcfZj, fx.IsGlFc);
    BindCalc(fd, fx.GlZcf, [](const TRowView& v) { return TSVariant(v.Float(v.Fx.Clf) - v.Float(v.Fx.GlFcf)); });

    auto jjOfKinds = [&fd](TSFRowField* field, std::function<bool(const TRowView&)> applies) {
        BindCalc(fd, field, [applies = std::move(applies)](const TRowView& v) {
            return TSVariant(applies(v) ? v.Float(v.Fx.Jj) : 0.0);
        });
    };
    jjOfKinds(fx.JjRgf, kindIs({1}));
    jjOfKinds(fx.JjClf, kindIs({2, 4}));
    jjOfKinds(fx.JjJxf, kindIs({3}));
    jjOfKinds(fx.JjSbf, kindIs({5}));
    // Both parts come from Jj, so for kinds 2 and 4 the result is all or nothing: with Jj 50, a
    // row marked "K" gives 50 - 50 = 0 and an unmarked one 50.
    BindCalc(
        fd, fx.JjCgClf, [](const TRowView& v) { return TSVariant(v.Float(v.Fx.JjClf) - v.Float(v.Fx.SptWgClf)); });
}

void TFxGljDataImp::AttachFees()
{
    TFileDataHandler& fd = FFileData;
    const TFx& fx = fd.Fields().FxGlj;

    // A fee value of the row's fee table by names, when the fee condition holds.
    auto feeOf = [](const TRowView& v, const QStringList& names) {
        // Both tests are needed: the fee condition may hold for a row without a fee table, and a
        // row may have a table while the condition does not hold. Either way the fee is 0.
        TSFRowItem* fyb = v.Fyb();
        return v.FeeCondition() && fyb ? FindFyhJsz(v.Fd, fyb, names) : 0.0;
    };
    const QStringList gfNames {QStringLiteral("规费")};
    const QStringList sjNames {QStringLiteral("增值税"), QStringLiteral("税金")};
    BindCalc(fd, fx.Gf, [feeOf, gfNames](const TRowView& v) { return TSVariant(feeOf(v, gfNames)); });
    // A row with a main-material mark and no typed quantity has Sl 0, so its fee totals here and
    // in SjHj are 0 too.
    BindCalc(fd, fx.GfHj, [](const TRowView& v) { return TSVariant(v.Float(v.Fx.Gf) * v.Float(v.Fx.Sl)); });
    BindCalc(fd, fx.Sj, [feeOf, sjNames](const TRowView& v) { return TSVariant(feeOf(v, sjNames)); });
    BindCalc(fd, fx.SjHj, [](const TRowView& v) { return TSVariant(v.Float(v.Fx.Sj) * v.Float(v.Fx.Sl)); });

    BindCalc(fd, fx.DeGlfLr, [](const TRowView& v) {
        // In bill mode the value comes ready from GlfLr and needs the all-in prices on norms; the
        // fee table is searched in norm mode only.
        if (v.Fd.IsQdMode())
            return TSVariant(v.Fd.ZhDjOnDe() ? v.Float(v.Fx.GlfLr) : 0.0);
        TSFRowItem* fyb = v.Fyb();
        if (v.Fd.JfMs(v.Row) != 2 || !fyb)
            return TSVariant(0.0);
        double value = 0;
        // This form reports whether the row was found, so a combined row with the value 0 still
        // counts. The two separate rows are added only when there is no combined one, for instance
        // 8 + 5 = 13.
        if (FindFyhJsz(v.Fd, fyb, {QStringLiteral("企业管理费和利润"), QStringLiteral("企业管理费利润")}, value))
            return TSVariant(value);
        return TSVariant(FindFyhJsz(v.Fd, fyb, {QStringLiteral("企业管理费")})
            + FindFyhJsz(v.Fd, fyb, {QStringLiteral("利润")}));
    });
    BindCalc(fd, fx.GlfLrHj, [](const TRowView& v) {
        // The content is used instead of Sl, which is 0 for marked rows. With DeGlfLr 3, content
        // 0.5 and factor 10 an unmarked row gives 15, while a marked row stays at 1.5 without the
        // factor.
        double hj = v.Float(v.Fx.DeGlfLr) * v.Float(v.Fx.NomHl);
        if (!v.ZcSb())
            hj *= v.SlYzForCalc();
        return TSVariant(hj);
    });
    BindCalc(fd, fx.GlfLrFl, [](const TRowView& v) {
        if (v.Kind() != 1)
            return TSVariant(0.0);
        double rate = 0;
        // A rate typed for the row wins, even a typed 0; the default rate is asked for only when
        // there is none.
        if (CustomRate(v.Fd, v.Row, v.Fx.CustomFl, QStringLiteral("F1"), rate))
            return TSVariant(rate);
        return TSVariant(GetDefFl1(v.Fd, v.Row));
    });
    BindCalc(fd, fx.GcLx, [](const TRowView& v) {
        if (v.Blank())
            return TSVariant(QString());
        TSFRowItem* mb = FindFyMb(v.Fd, v.Row);
        return TSVariant(mb ? mb->GetPropAsString(v.Fd.Fields().FyMbb.GcLb_) : QString());
    });
}

void TFxGljDataImp::AttachFlags()
{
    TFileDataHandler& fd = FFileData;
    const TFx& fx = fd.Fields().FxGlj;

    // The children of an analysed resource show only while that resource is to be analysed; rows
    // under any other parent are visible. The two base flags below read this field, so hidden
    // children do not count in them.
    BindCalc(fd, fx.Visible, [](const TRowView& v) {
        return TSVariant(v.UnderFxGlj() ? v.Parent->GetPropAsBoolean(v.Fx.NeedJpFx) : true);
    });
    BindCalc(fd, fx.NeedJpFx, [](const TRowView& v) { return TSVariant(v.NeedJpFx()); });
    // The row's own tender mark is tested here; NeedJpFx has already tested the mark of the
    // resource.
    BindCalc(fd, fx.IsFxed, [](const TRowView& v) {
        return TSVariant(v.HasSecondaryAnalysis() && !v.GljMarks().Contains(gmZbCl));
    });
    BindCalc(fd, fx.IsZbCl, [](const TRowView& v) { return TSVariant(IsFxGljMarked(v.Fd, v.Row)); });
    BindCalc(fd, fx.IsSptWgCl, [](const TRowView& v) { return TSVariant(v.Has(u"K")); });
    BindCalc(fd, fx.IsGlFc, [](const TRowView& v) { return TSVariant(IsZcSbOrLMark(v.Bj())); });
    BindCalc(fd, fx.IsQtClfBase, [](const TRowView& v) {
        // A hidden row and a row with the mark "0" are left out before the kind is looked at.
        if (!v.Bool(v.Fx.Visible) || v.Has(u"0"))
            return TSVariant(false);
        switch (v.Kind()) {
        case 1: {
            // A row of kind 1 counts only below a master norm that IsDeMarkF accepts; without a
            // master norm it does not count.
            TSFRowItem* master = GetMasterDeRow(v.Row);
            return TSVariant(master && IsDeMarkF(v.Fd, master));
        }
        case 2:
            return TSVariant(true);
        case 4: {
            // The kind of the master norm decides: 12 counts in calculation mode 1 only, 14 and 28
            // count in both modes, and anything else, including the 0 of a missing norm, does not.
            const int kind = MasterDeKind(v, GetMasterDeRow(v.Row));
            if (kind == 12)
                return TSVariant(v.CalcMode1());
            return TSVariant(kind == 14 || kind == 28);
        }
        default:
            return TSVariant(false);
        }
    });
    BindCalc(fd, fx.IsQtJxfBase, [](const TRowView& v) {
        if (!v.Bool(v.Fx.Visible))
            return TSVariant(false);
        const int kind = v.Kind();
        // Kind 3 counts by itself, kinds 1 and 2 only below a master norm of kind 12 or one that
        // IsRfDe accepts. The kind is read from the norm directly, without the project's kind that
        // MasterDeKind puts in for 7.
        if (kind == 1 || kind == 2) {
            TSFRowItem* master = GetMasterDeRow(v.Row);
            return TSVariant(
                master && (master->GetPropAsInteger(v.Fd.Fields().De.Kind) == 12 || IsRfDe(v.Fd, master)));
        }
        return TSVariant(kind == 3);
    });

    BindCalc(fd, fx.SysXxByl, [](const TRowView& v) { return TSVariant(SysXxBylOf(v)); });
    BindCalc(fd, fx.XxByl, [](const TRowView& v) {
        const double sys = SysXxBylOf(v);
        const double nomHl = v.Float(v.Fx.NomHl);
        const double sysHl = v.Float(v.Fx.SysHl);
        double value = sys;
        // The library value is scaled by the change of content: 0.5 with a content of 1.2 against
        // 1.0 in the library gives 0.6. When one of the figures is 0 or the contents agree, the
        // library value stands unrounded.
        if (sys != 0 && nomHl != 0 && sysHl != 0 && nomHl != sysHl)
            value = Round2(sys * nomHl / sysHl);
        // The value is returned as text with up to 15 significant digits, so 0.6 shows without
        // trailing zeros.
        return TSVariant(QString::number(value, 'g', 15));
    });
    BindCalc(fd, fx.IsXxBylCustomed, [](const TRowView& v) {
        if (!v.UnderDe())
            return TSVariant(0.0);
        const double sys = SysXxBylOf(v);
        const double nomHl = v.Float(v.Fx.NomHl);
        const double sysHl = v.Float(v.Fx.SysHl);
        if (sys == 0 || sysHl == 0 || nomHl == sysHl)
            return TSVariant(0.0);
        // The comparison uses the value rounded to 2 decimals, so a small change of content does
        // not count: 0.5 * 1.001 / 1 rounds back to 0.5 and gives 0, while a content of 1.2 gives
        // 0.6 and therefore 1.
        return TSVariant(SameValue(Round2(sys * nomHl / sysHl), sys) ? 0.0 : 1.0);
    });
}

void TFxGljDataImp::AttachHooks()
{
    TFileDataHandler& fd = FFileData;
    const TFx& fx = fd.Fields().FxGlj;

    // "-" for quantities that do not apply.
    const QString dash = QStringLiteral("-");
    // Changes the drawn text alone; the field keeps its number for the calculations. An item that
    // is not a dataset row is drawn with its normal text.
    auto drawDash = [&fd, dash](std::function<bool(const TRowView&)> when) {
        return [&fd, dash, when = std::move(when)](TSRowField*, TSBaseRowItem* item, const QString& value) {
            auto* row = dynamic_cast<TSFRowItem*>(item);
            return row && when(TRowView(fd, row)) ? dash : value;
        };
    };
    auto zcSb = [](const TRowView& v) { return v.ZcSb(); };
    auto srSlUnderDe = [](const TRowView& v) { return v.UnderDe() && v.Bool(v.Fx.IsSrSl); };
    // The hooks are set without a null test, unlike in BindCalc, so these fields must exist in the
    // schema.
    fx.Sl->OnGetDrawText = drawDash(zcSb);
    fx.SlExpr->OnGetDrawText = drawDash(zcSb);
    fx.Hl->OnGetDrawText = drawDash(srSlUnderDe);
    fx.TzHl->OnGetDrawText = drawDash(srSlUnderDe);

    // A typed content is also the adjusted content.
    TSFRowField* tzHl = fx.TzHl;
    // The handler already installed is kept and runs first, so this one adds to it instead of
    // replacing it.
    TSFFieldChangeEvent previous = fx.Hl->OnFieldChange;
    fx.Hl->OnFieldChange = [tzHl, previous](TSFRowField* sender, TSFRowItem* row) {
        if (previous)
            previous(sender, row);
        // NomHl and Sl read TzHl, not Hl, so without this copy a typed content would not reach the
        // quantities.
        if (row)
            row->SetPropAsFloat(tzHl, row->GetPropAsFloat(sender));
    };

    // The resource summary of the nearest bill, division or project above the row.
    fx.GljHz->OnBuildLookupKey = [&fd](TSFRowItem* row, TSFRowField*, const QString& key) {
        return BuildQdKey(fd, row, key);
    };

    fx.IsSptWgCl->OnGetCheckBoxVisible = [&fd](TSRowField*, TSBaseRowItem* item) {
        auto* row = dynamic_cast<TSFRowItem*>(item);
        if (!row)
            return false;
        const int kind = TRowView(fd, row).Kind();
        return kind == 2 || kind == 4;
    };
    fx.IsZbCl->OnGetCheckBoxVisible = [&fd](TSRowField*, TSBaseRowItem* item) {
        auto* row = dynamic_cast<TSFRowItem*>(item);
        if (!row)
            return false;
        const int kind = TRowView(fd, row).Kind();
        // Kinds 2, 4 and 5 offer the box, except for a row whose resource is itself a main
        // material or equipment by IsZcSbGlj.
        return (kind == 2 || kind == 4 || kind == 5) && !IsZcSbGlj(fd, row);
    };
}

// ---- dynamic quantity-detail fields

void TFxGljDataImp::CreateGclMxFields()
{
    TFileDataHandler& fd = FFileData;
    TSFClass* cls = fd.Class(ClassId::FxGlj);
    TSFRowField* gclMx = fd.Fields().FxGlj.GclMx;
    TSFClass* mxClass = fd.Class(ClassId::GclMx);
    TSFRowField* mxMc = fd.Fields().GclMx.Mc;
    TSFRowField* mxJsz = fd.Fields().GclMx.Jsz;
    for (int i = 0; i < GclMxFieldCount; ++i) {
        const QString name = QStringLiteral("GclMx_%1").arg(i + 1);
        // A field of this name already on the class is reused, so a further instance does not
        // create it twice. The names run from GclMx_1, one above the index.
        auto* field = dynamic_cast<TSFRowField*>(cls->GetFieldByName(name));
        if (!field)
            field = TSFRowField::CreateNew(cls, sftFloat, rfoCalc, name);
        FGclMxFields[size_t(i)] = field;
        // The value of the detail whose name is the field's caption; 0 without one.
        field->OnCalcField = [gclMx, mxClass, mxMc, mxJsz](TSFRowItem* row, TSFRowField* self) {
            // The caption is read at each evaluation, so UpdateGclMxFields can point a field at
            // another detail by changing its caption, without binding it again.
            TSFRowItem* list = row ? row->QueryAggObj(gclMx) : nullptr;
            const QString caption = self->Caption();
            // An empty caption means an unused field; without this test it would pick up a detail
            // that has no name.
            if (!list || caption.isEmpty())
                return TSVariant(0.0);
            for (int k = 0; k < list->Count(); ++k) {
                TSFRowItem* item = list->GetChildren(k);
                // The first detail of the name wins; further ones with the same name are not
                // added.
                if (item->SFClassDef() == mxClass && item->GetPropAsString(mxMc) == caption)
                    return TSVariant(item->GetPropAsFloat(mxJsz));
            }
            return TSVariant(0.0);
        };
    }
}

void TFxGljDataImp::UpdateGclMxFields()
{
    // Detail names are dealt to the fields in order and the fields left over lose their caption,
    // which makes them read 0. Names beyond GclMxFieldCount get no field. Call it again when the
    // names change, since the fields find their detail by caption.
    FGclMxCaptions = FFileData.FindAllGclMxItems();
    for (int i = 0; i < GclMxFieldCount; ++i)
        if (TSFRowField* field = FGclMxFields[size_t(i)])
            field->SetCaption(i < FGclMxCaptions.size() ? FGclMxCaptions[i] : QString());
}

QList<TSFRowField*> TFxGljDataImp::GetGclMxFields()
{
    // Holds every slot, the unused ones with an empty caption included.
    return QList<TSFRowField*>(FGclMxFields.begin(), FGclMxFields.end());
}

TSFRowField* TFxGljDataImp::GetGclMxField(const QString& caption)
{
    // An empty caption would match the first unused field, so ask with a real detail name.
    for (TSFRowField* field : FGclMxFields)
        if (field && field->Caption() == caption)
            return field;
    return nullptr;
}

bool TFxGljDataImp::IsDynGclMxField(TSFRowField* field)
{
    // Compares the field objects themselves, so a field with an equal caption or name elsewhere
    // does not count.
    return field && std::find(FGclMxFields.begin(), FGclMxFields.end(), field) != FGclMxFields.end();
}

// ---- registration

void biz_data::RegisterFxGljDataImps(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::FxGlj);
        return;
    }
    // Registers a factory, not an object: each handler passed to it gets an instance of its own,
    // bound to that handler's fields.
    registry.Register<TFileDataSlot::FxGlj>(
        [](TFileDataHandler& fileData) { return std::make_shared<TFxGljDataImp>(fileData); });
}
