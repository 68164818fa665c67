// The quantity details of a norm under a division.
#include "uFbDeGclMxFiller.h"

#include "uBizStateScope.h"
#include "uException.h"
#include "uFileDatahandle.h"
#include "uListHelpers.h"
#include "uNumberText.h"
#include "uSFDataHelpers.h"

namespace fb_de_gclmx {

using file_schema::ClassId;

// These codes name detail rows inside other rows' expressions: "fbl*dwl" multiplies the row coded
// fbl by the row coded dwl. Changing one means changing the expression text in
// FromDivisionQuantity as well.
const QString kFblCode = QStringLiteral("fbl");
const QString kDwlCode = QStringLiteral("dwl");
const QString kSlCode = QStringLiteral("sl");

QString UnitCaption(const QString& unit)
{
    return QStringLiteral("计量单位: %1").arg(unit);
}

QString NumberText(double value)
{
    return platform::FloatToText(value);
}

// Splits the leading amount (multiplier words allowed) off `unit`. The amount is 1 when there
// is none or it is 0; an amount beyond 32 bits counts as none and leaves the unit whole.
int SplitAmountOff(QString& unit)
{
    // The split works on a copy, and the caller's text is replaced after it succeeds, so a throw
    // cannot leave the unit half cut.
    QString bare = unit;
    int amount = 0;
    try {
        SplitUnitAmount(bare, amount, true);
    } catch (const Exception&) {
        return 1;
    }
    unit = bare;
    return amount == 0 ? 1 : amount;
}

// The unit amount of a norm's unit as its Dwl shows it: the leading amount without multiplier
// words, 1 when there is none or it does not fit.
int NormUnitAmount(const QString& unit)
{
    int amount = 0;
    try {
        GetUnitAmount(unit, amount, false);
    } catch (const Exception&) {
        return 1;
    }
    return amount == 0 ? 1 : amount;
}

// Fields and values pair up by position, so both lists need the same order and length.
void WriteFields(TSFRowItem* row, const TSFRowFieldArray& fields, QList<TSVariant> values)
{
    TSFRowItemHelper::SetFieldValues(row, fields, TVariantObject(std::move(values)));
}

// One fill of one norm. The division's quantity and both units are read once at construction;
// FromDivisionDetails and FromDivisionQuantity then cut the amounts off FU and DU and overwrite
// DW, so a run serves for one of the two calls and cannot be reused.
class TFillRun {
public:
    TFillRun(TFileDataHandler& fd, TSFRowItem* de, TSFRowItem* fb, TSFRowItem* agg)
        : FD(fd)
        , F(fd.Fields())
        , FDe(de)
        , FAgg(agg)
        , FS(fb->GetPropAsFloat(F.Fb.Sl))
        , FU(fb->GetPropAsString(F.Fb.Dw))
        , DU(de->GetPropAsString(F.De.Dw))
        , DW(NormUnitAmount(DU))
        , FIsDivisorNorm(de->GetPropAsString(F.De.Bj).contains(u'J'))
    {
    }

    // Copies the division's rows, then restates the sl row and the last row in the norm's unit. A
    // division quantity of 5 in "10m2" and a norm in "100m2" give fa 10, DW 100 and factor 1: the
    // total is 10 * 5 = 50 and the norm's quantity 50 / 100 = 0.5. Without an sl row the copied
    // rows stay as they are, and neither quantity nor valid mark is written.
    void FromDivisionDetails(TSFRowItem* fbAgg)
    {
        TSFRowItemHelper::CopyChildrenFrom(FAgg, fbAgg, true, false);
        TSFRowItem* slRow = FindByCode(kSlCode);
        if (!slRow)
            return;
        const int fa = SplitAmountOff(FU);
        DW = SplitAmountOff(DU);
        double factor = 1;
        const bool converts = Convert(factor);
        TSFRowItem* last = static_cast<TSFRowItem*>(TSFRowItemHelper::LastChild(FAgg));
        if (!converts) {
            // Units that do not convert zero the sl row and the total; the norm's own quantity is
            // left alone, because SetQuantity runs in the other branch.
            WriteFields(slRow, {F.GclMx.Bds, F.GclMx.Jsz}, {QString(), 0.0});
            WriteFields(last, {F.GclMx.Jsz}, {0.0});
        } else {
            const double j = slRow->GetPropAsFloat(F.GclMx.Jsz);
            double s = 0;
            if (DW != 1 || fa != 1 || factor != 1) {
                const double scaled = factor * fa * j;
                WriteFields(slRow, {F.GclMx.Bds, F.GclMx.Jsz}, {NumberText(scaled), scaled});
                s = fa * FS * factor;
                if (FIsDivisorNorm)
                    ApplyDivisor(last, s);
                WriteFields(last, {F.GclMx.Jsz}, {s});
            } else {
                s = FS;
                if (FIsDivisorNorm && ApplyDivisor(last, s))
                    WriteFields(last, {F.GclMx.Jsz}, {s});
            }
            SetQuantity(s);
        }
        WriteFields(slRow, {F.GclMx.NrSm}, {UnitCaption(DU)});
        MarkValid();
    }

    // Builds the rows from the quantity alone. A quantity of 12 in "10m2" for a norm in "100m2"
    // gives fbl 12, dwl 10 and the total "fbl*dwl" = 120, so the norm's quantity is 120 / 100 =
    // 1.2. When the unit texts match and DW is 1, the fbl row alone serves as the total. An empty
    // division unit, or bare units that differ, stop after the first row with no quantity set.
    void FromDivisionQuantity()
    {
        TSFRowItem* fblRow
            = AddDetail(QStringLiteral("分部数量"), NumberText(FS), kFblCode, FS, UnitCaption(FU), true);
        if (FU.isEmpty())
            return;
        double s = FS;
        if (FU.compare(DU, Qt::CaseInsensitive) != 0 || DW != 1) {
            const int fa = SplitAmountOff(FU);
            DW = SplitAmountOff(DU);
            if (FU.compare(DU, Qt::CaseInsensitive) != 0)
                return;
            // The 合计 row below takes over Lj, so that one row of the set carries it.
            WriteFields(fblRow, {F.GclMx.Lj}, {false});
            s = fa * FS;
            QString expr = kFblCode;
            if (fa != 1) {
                AddDetail(QStringLiteral("单位量"), NumberText(fa), kDwlCode, fa, QStringLiteral("单位含量"),
                    false);
                expr = QStringLiteral("fbl*dwl");
            }
            AddDetail(QStringLiteral("合计"), expr, QString(), s, UnitCaption(DU), true);
        }
        SetQuantity(s);
        MarkValid();
    }

private:
    TSFRowItem* AddDetail(
        const QString& mc, const QString& bds, const QString& code, double jsz, const QString& nrSm, bool lj)
    {
        TSFRowItem* row = FAgg->Add(FD.Class(ClassId::GclMx));
        const auto& g = F.GclMx;
        WriteFields(row, {g.Mc, g.Bds, g.Code, g.Jsz, g.NrSm, g.Lj}, {mc, bds, code, jsz, nrSm, lj});
        return row;
    }

    TSFRowItem* FindByCode(const QString& code) const
    {
        TSFRowField* codeField = F.GclMx.Code;
        TSFClass* gclMx = FD.Class(ClassId::GclMx);
        return static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
            FAgg,
            [&](TSBaseRowItem* row) {
                return row->ClassDef() == gclMx
                    && static_cast<TSFRowItem*>(row)->GetPropAsString(codeField) == code;
            },
            true));
    }

    // Whether the division's bare unit converts to the norm's, with the factor (0 counts as 1).
    // Without a converter only equal units (ignoring case) convert.
    bool Convert(double& factor) const
    {
        factor = 1;
        const ISysServicePtr& service = FD.SysService();
        std::shared_ptr<IUnitConverter> converter = service ? service->GetUnitConverter() : nullptr;
        const bool converts = converter ? converter->CanConvert(nullptr, FU, DU, factor)
                                        : FU.compare(DU, Qt::CaseInsensitive) == 0;
        if (factor == 0)
            factor = 1;
        return converts;
    }

    // A norm marked "J" divides its total by the detail its total's expression multiplies by.
    bool ApplyDivisor(TSFRowItem* row, double& s) const
    {
        if (!row)
            return false;
        const QString bds = row->GetPropAsString(F.GclMx.Bds);
        // The second factor names the divisor. For "sl*h" with a row coded h worth 4, a total of
        // 20 becomes 5 and the expression "sl*h/4". A missing or zero row changes nothing, which
        // also rules out a division by zero.
        const QStringList parts = bds.split(u'*');
        if (parts.size() < 2 || parts[1].isEmpty())
            return false;
        TSFRowItem* divisor = FindByCode(parts[1]);
        const double v = divisor ? divisor->GetPropAsFloat(F.GclMx.Jsz) : 0;
        if (v == 0)
            return false;
        WriteFields(row, {F.GclMx.Bds}, {QStringLiteral("%1/%2").arg(bds, NumberText(v))});
        s /= v;
        return true;
    }

    // SlExpr keeps the total in the bare unit while Sl is counted in norm units. DW is never 0
    // here, since both amount helpers turn 0 into 1.
    void SetQuantity(double s) { WriteFields(FDe, {F.De.SlExpr, F.De.Sl}, {NumberText(s), s / DW}); }

    void MarkValid() { WriteFields(FAgg, {F.GclMxHj.IsValid}, {true}); }

    TFileDataHandler& FD;
    const file_schema::TFields& F;
    TSFRowItem* FDe;
    TSFRowItem* FAgg;
    double FS;
    QString FU;
    QString DU;
    // Initialised from DU, so it must stay declared after it: members are initialised in
    // declaration order.
    int DW;
    bool FIsDivisorNorm;
};

} // namespace fb_de_gclmx

TFbDeGclMxFiller::TFbDeGclMxFiller(TFileDataHandler& fd)
    : FD(fd)
{
}

void TFbDeGclMxFiller::Execute(TSFRowItem* deRow)
{
    if (!deRow || deRow->SFClassDef() != FD.Class(file_schema::ClassId::De))
        return;
    TSFRowItem* fb = deRow->SFParent();
    if (!fb || fb->SFClassDef() != FD.Class(file_schema::ClassId::Fb))
        return;
    const file_schema::TFields& fs = FD.Fields();
    TBizStateScope scope(FD, bsBizRun);
    TSFRowItem* agg = deRow->GetAggObj(fs.De.GclMx);
    if (!agg || agg->Count() > 0)
        return;
    fb_de_gclmx::TFillRun run(FD, deRow, fb, agg);
    TSFRowItem* fbAgg = fb->QueryAggObj(fs.Fb.GclMx);
    if (fbAgg && fbAgg->Count() > 0)
        run.FromDivisionDetails(fbAgg);
    else
        run.FromDivisionQuantity();
}
