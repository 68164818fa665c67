// The group calculator: single projects by copies, the group's fee table, the bid total and the
// project variables.
#include "uQtGcCalc.h"

#include "uCalcRates.h"
#include "uCalcRowEdit.h"
#include "uDxGcCalc.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uGcCalcRows.h"
#include "uIntf_FileDataImps.h"
#include "uNumberText.h"
#include "uSCommDef_Text.h"
#include "uZjCsXmCalc.h"

#include <cmath>
#include <limits>
#include <optional>

using gccalc::TBinds;
using calcrow::FloatOf;

namespace {

// What each single project adds, times its copies: record field <- the single project's field.
const TBinds<TQtGcCalcRec> QtDxGcSums = {{"Zj", &TQtGcCalcRec::DxGcHj}, {"FbFxZjf", &TQtGcCalcRec::FbFxZjf},
    {"FbFxFy", &TQtGcCalcRec::FbFxFy}, {"SlGcSbf", &TQtGcCalcRec::SlGcSbf}, {"SbFyHj", &TQtGcCalcRec::DxGcSbFy},
    {"ZfGjjHj", &TQtGcCalcRec::DxGcZfGjj}, {"GfFyHj", &TQtGcCalcRec::DxGcGfFy},
    {"SjFyHj", &TQtGcCalcRec::DxGcSjFy}, {"DwGcAqWmCsf", &TQtGcCalcRec::DxGcAqWmCsf},
    {"AqWmCsf", &TQtGcCalcRec::DxGcAqWmCsf}, {"Csf", &TQtGcCalcRec::DxGcCsf}, {"DwGcCsf", &TQtGcCalcRec::DxGcCsf},
    {"CsRgf", &TQtGcCalcRec::DxGcCsRgf}, {"DwGcCsRgf", &TQtGcCalcRec::DxGcCsRgf},
    {"CsClf", &TQtGcCalcRec::DxGcCsClf}, {"DwGcCsClf", &TQtGcCalcRec::DxGcCsClf},
    {"CsJxf", &TQtGcCalcRec::DxGcCsJxf}, {"DwGcCsJxf", &TQtGcCalcRec::DxGcCsJxf},
    {"QtXmf", &TQtGcCalcRec::DxGcQtXmf}, {"DwGcQtXmf", &TQtGcCalcRec::DxGcQtXmf}, {"Rgs", &TQtGcCalcRec::Rgs},
    {"CsRgs", &TQtGcCalcRec::Rgs}};

// What the group takes from the record as summed.
const TBinds<TQtGcCalcRec> QtWrites = {{"FbFxZjf", &TQtGcCalcRec::FbFxZjf},
    {"DxGcSbFy", &TQtGcCalcRec::DxGcSbFy}, {"DxGcZfGjj", &TQtGcCalcRec::DxGcZfGjj},
    {"DxGcGfFy", &TQtGcCalcRec::DxGcGfFy}, {"DxGcSjFy", &TQtGcCalcRec::DxGcSjFy},
    {"DxGcAqWmCsf", &TQtGcCalcRec::DxGcAqWmCsf}, {"DxGcCsf", &TQtGcCalcRec::DxGcCsf},
    {"DxGcCsRgf", &TQtGcCalcRec::DxGcCsRgf}, {"DxGcCsClf", &TQtGcCalcRec::DxGcCsClf},
    {"DxGcCsJxf", &TQtGcCalcRec::DxGcCsJxf}, {"DxGcQtXmf", &TQtGcCalcRec::DxGcQtXmf}, {"Rgs", &TQtGcCalcRec::Rgs}};

} // namespace

// ---- elements and rates

double TQtGcCalc::Element(int n, TSFRowItem* row)
{
    double value = 0;
    // Element 42 bypasses the shared group-level lookup and, having no case below, is answered by
    // TCalcBase.
    if (n != 42 && gccalc::GcLevelElement(*this, n, row, "DxGc", value))
        return value;
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(row);
    // Runs one unit calculation over the units of the group and adds the results; without a
    // project or a unit implementation the element is 0.
    auto unitSum = [&](double (IDwGcDataImp::*calc)(TSFRowItem*)) {
        if (!fd || !fd->DwGcImp())
            return 0.0;
        IDwGcDataImp* imp = fd->DwGcImp().get();
        return SumOverUnits([imp, calc](TSFRowItem* dw) { return (imp->*calc)(dw); });
    };
    switch (n) {
    case 31:
        // The equipment fee counts only when the row's QdGf is a version accepted by IsSlQdZtbVer;
        // otherwise the element is 0.
        return IsSlQdZtbVer(int(FloatOf(row, QStringLiteral("QdGf")))) ? FloatOf(row, QStringLiteral("SlGcSbf")) : 0;
    case 40:
        return GetAggJsJc(row, QStringLiteral("GljHz"));
    case 70:
        return fd ? fd->GetQtGcCsfJs(row) : 0;
    case 79:
        return unitSum(&IDwGcDataImp::CalcE79);
    case 91:
        return FloatOf(calcrow::QueryAgg(row, QStringLiteral("QtXm")), QStringLiteral("ZlJe"));
    case 110:
        return unitSum(&IDwGcDataImp::CalcE110);
    case 111:
        return unitSum(&IDwGcDataImp::CalcE111);
    case 112:
        return unitSum(&IDwGcDataImp::CalcE112);
    case 113:
        return unitSum(&IDwGcDataImp::CalcE113);
    case 114:
        return unitSum(&IDwGcDataImp::CalcE114);
    case 119: {
        TSFRowItem* qtXm = calcrow::QueryAgg(row, QStringLiteral("QtXm"));
        // The first child of the required Lb decides, even if its Je is 0. A missing QtXm ends the
        // loop at once and gives 0.
        for (int i = 0; qtXm && i < qtXm->Count(); ++i) {
            TSFRowItem* lb = qtXm->GetChildren(i);
            if (int(FloatOf(lb, QStringLiteral("Lb"))) == int(qxlZcbFwf))
                return FloatOf(lb, QStringLiteral("Je"));
        }
        return 0;
    }
    default:
        return TCalcBase::Element(n, row);
    }
}

// Walks exactly two levels: DxGc rows directly under the group, and DwGc rows directly under
// those. Anything nested otherwise is passed over. No copy factor is applied here, unlike in
// OnCalcItem, so a unit counts once.
double TQtGcCalc::SumOverUnits(const std::function<double(TSFRowItem*)>& value)
{
    TFileDataHandler* fd = FCtx.FileData;
    TSFRowItem* qtGc = fd ? fd->QtGc() : nullptr;
    double sum = 0;
    for (int i = 0; qtGc && i < qtGc->Count(); ++i) {
        TSFRowItem* dx = qtGc->GetChildren(i);
        if (TdmlFileData::RowToFileType(dx) != fotDxGc)
            continue;
        for (int j = 0; j < dx->Count(); ++j) {
            TSFRowItem* dw = dx->GetChildren(j);
            if (TdmlFileData::RowToFileType(dw) == fotDwGc)
                sum += value(dw);
        }
    }
    return sum;
}

double TQtGcCalc::GetFlValue(TSFRowItem* row, int n)
{
    return calc_rates::GetFbFlValue(FCtx, row, n);
}

// Reads the number of copies from the text of Fys. Blank, unreadable, infinite or zero text gives
// 1, so a single project is not lost from the totals: "3" gives 3, while "" and "0" give 1.
// Negative numbers and fractions pass unchanged.
double TQtGcCalc::CopiesOf(TSFRowItem* dxGc)
{
    bool ok = false;
    const double n = calcrow::TextOf(dxGc, QStringLiteral("Fys")).trimmed().toDouble(&ok);
    return ok && std::isfinite(n) && n != 0 ? n : 1;
}

// ---- task protocol

bool TQtGcCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // Cleared for every task, whatever its class, so sums of an earlier round cannot be added to
    // again.
    FRecord = {};
    return result && FCtx.FileData && FCtx.Dest;
}

// Adds one single project to the record. Only the default task sums children; removed rows and
// rows of another type are skipped.
void TQtGcCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* dx = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    if (FCtx.CalcClass != ctcDefault || !dx || !fd || fd->HasRemoved(dx)
        || TdmlFileData::RowToFileType(dx) != fotDxGc)
        return;
    const double n = CopiesOf(dx);
    TQtGcCalcRec& r = FRecord;
    // Two source fields may feed one record field: with Csf 100, DwGcCsf 250 and 2 copies, DxGcCsf
    // grows by 2 * 100 + 2 * 250 = 700.
    gccalc::AddRow(r, dx, QtDxGcSums, n);
    // The measure-fee base comes from the project and not from a field in the table, so the copy
    // factor has to be applied by hand here.
    r.CsfJs += n * fd->GetDxGcCsfJs(dx);
    if (TSFRowItem* ext = calcrow::QueryAgg(dx, QStringLiteral("ExtFyYs")))
        AddExtFyhValues(r.ExtFyRec, ext, n, false);
}

// Ends a task by its class. The default task writes the sums of the children and the aggregate
// task writes the group's own amounts; both then queue ctcElse, which evaluates the fee table on
// the posted fields. Only that last step gives the final totals.
void TQtGcCalc::OnEndCalc(bool, int)
{
    TSFRowItem* qt = FCtx.Dest;
    if (!qt || !FCtx.FileData || TdmlFileData::RowToFileType(qt) != fotQtGc)
        return;
    switch (FCtx.CalcClass) {
    case ctcDefault:
        EndDefault();
        break;
    case ctcAggFields:
        EndAggFields();
        break;
    case ctcElse:
        EndFeeTable();
        // Every round of the group ends with its fee table: its figures are final here.
        TZjCsXmCalc::QueueItemsOnMovedBases(*FCtx.FileData, qt);
        break;
    default:
        break;
    }
}

// Zeroes the group's own measure totals when it has no Cs aggregate, since otherwise amounts from
// an aggregate that is gone would still enter CsfHj and AqWmCsfHj. EndDefault calls it inside its
// open edit.
void TQtGcCalc::ClearCsTotals(TSFRowItem* qtGc)
{
    for (const char* name : {"Csf", "ZjCsf", "AqWmCsf", "CsRgf", "CsClf", "CsJxf", "CsRgs"})
        gccalc::SetFloat(qtGc, QString::fromLatin1(name), 0);
    // The indexed fields run from 0 to 12; ClearQtXmTotals covers the same range.
    for (int i = 0; i < 13; ++i)
        gccalc::SetFloat(qtGc, gccalc::ZtbFieldName("ZtbCs", i, "Rgf"), 0);
}

void TQtGcCalc::ClearQtXmTotals(TSFRowItem* qtGc)
{
    gccalc::SetFloat(qtGc, QStringLiteral("QtXmf"), 0);
    gccalc::SetFloat(qtGc, QStringLiteral("ZyGcZgj"), 0);
    for (int i = 0; i < 13; ++i)
        gccalc::SetFloat(qtGc, gccalc::ZtbFieldName("Ztb", i, "Zgj"), 0);
}

// Writes the sums of the single projects to the group, then queues the fee table. Zj is
// provisional here: EndFeeTable replaces it when CalcFyb succeeds, and otherwise the plain sum
// remains, rounded for the fwkYs and fwkGs kinds.
void TQtGcCalc::EndDefault()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* qt = FCtx.Dest;
    const TQtGcCalcRec& r = FRecord;
    auto J = [&fd](double x) { return fd.Ztb_FormatJg(x); };
    auto set = [qt](const char* name, double value) { gccalc::SetFloat(qt, QString::fromLatin1(name), value); };
    const bool slVer = IsSlQdZtbVer(fd.QdGf());
    const bool hasCs = calcrow::QueryAgg(qt, QStringLiteral("Cs")) != nullptr;
    const bool hasQtXm = calcrow::QueryAgg(qt, QStringLiteral("QtXm")) != nullptr;
    calcrow::EditAndPost(fd.sdFile(), qt, [&] {
        set("DxGcHj", r.DxGcHj);
        set("Zj", r.DxGcHj);
        set("FbFxFy", J(r.FbFxFy));
        // In the IsSlQdZtbVer versions this field belongs to EndAggFields, which takes it from the
        // SlSb aggregate, so the sum must not overwrite it.
        if (!slVer)
            set("SlGcSbf", J(r.SlGcSbf));
        set("TbFbFxFy", J(r.FbFxFy + r.SlGcSbf));
        gccalc::WriteRow(qt, r, QtWrites);
        set("CsfJs", r.CsfJs != 0 ? J(r.CsfJs) : FloatOf(qt, QStringLiteral("FbFxFy")));
        if (!hasCs)
            ClearCsTotals(qt);
        if (!hasQtXm)
            ClearQtXmTotals(qt);
    });
    SaveExtFyYs(r.ExtFyRec, 1);
    TSFTaskRunner& runner = fd.sdFile().Tasks();
    // Queued after the edit is posted, so the fee-table task finds the new sums on the row.
    runner.PostCalc(qt, ctcElse, runner.BuildCalcTag(FCtx.ExtTag, qt->SFParent(), qt), false);
}

void TQtGcCalc::EndAggFields()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* qt = FCtx.Dest;
    TSFRowItem* slSb = calcrow::QueryAgg(qt, QStringLiteral("SlSb"));
    TSFRowItem* cs = calcrow::QueryAgg(qt, QStringLiteral("Cs"));
    TSFRowItem* qtXm = calcrow::QueryAgg(qt, QStringLiteral("QtXm"));
    calcrow::EditAndPost(fd.sdFile(), qt, [&] {
        // SlGcSbf changes only when the version matches and the SlSb aggregate exists; otherwise
        // the stored amount stays.
        if (slSb && IsSlQdZtbVer(fd.QdGf()))
            gccalc::SetFloat(qt, QStringLiteral("SlGcSbf"), fd.Ztb_FormatJg(FloatOf(slSb, QStringLiteral("Sbf"))));
        gccalc::CopyOwnCsAndQtXm(qt, cs, qtXm, FCtx.ExtTag == 7);
    });
    TSFTaskRunner& runner = fd.sdFile().Tasks();
    runner.PostCalc(qt, ctcElse, runner.BuildCalcTag(FCtx.ExtTag, qt->SFParent(), qt), false);
}

void TQtGcCalc::EndFeeTable()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* qt = FCtx.Dest;
    TSFDataSet& ds = fd.sdFile();
    auto J = [&fd](double x) { return fd.Ztb_FormatJg(x); };
    // J!: two decimals even under full precision.
    auto J2 = [&fd](double x) { return fd.Ztb_FormatJg(x, true); };
    auto v = [qt](const char* name) { return FloatOf(qt, QString::fromLatin1(name)); };
    auto set = [qt](const char* name, double value) { gccalc::SetFloat(qt, QString::fromLatin1(name), value); };

    // Each total is the group's own amount plus that of its single projects. CsfHj and QtXmfHj are
    // read again for the bid total below, so this edit comes first.
    calcrow::EditAndPost(ds, qt, [&] {
        set("AqWmCsfHj", J(v("AqWmCsf") + v("DxGcAqWmCsf")));
        set("CsfHj", J(v("Csf") + v("DxGcCsf")));
        set("QtXmfHj", J(v("QtXmf") + v("DxGcQtXmf")));
    });

    TFybSums sums;
    bool rowsSkipped = false;
    const bool trunc = v("TruncGcZj") != 0;
    // A false result means there are no fee-table sums to write: the fwkYs and fwkGs kinds then
    // settle for the existing Zj, and other kinds leave Zj and TbZj as they are.
    const bool own = CalcFyb(sums, rowsSkipped, trunc);
    const TFileWorkKind workKind = fd.WorkKind();
    const bool ysOrGs = workKind == fwkYs || workKind == fwkGs;
    if (own) {
        calcrow::EditAndPost(ds, qt, [&] {
            set("SbFyHj", J(v("DxGcSbFy") + sums.SbFy));
            set("ZfGjjHj", J(v("DxGcZfGjj") + sums.ZfGjj));
            set("GfFyHj", J(v("DxGcGfFy") + sums.GfFy));
            set("SjFyHj", J(v("DxGcSjFy") + sums.SjFy));
            set("Zj", J2(sums.Value));
            if (workKind == fwkTb) {
                const bool slVer = IsSlQdZtbVer(fd.QdGf());
                // TbFbFxFy was stored by EndDefault from the children's sums, while in these
                // versions SlGcSbf comes from the aggregate task, so the base is added up afresh
                // from the current fields.
                const double base = slVer ? v("FbFxFy") + v("SlGcSbf") : v("TbFbFxFy");
                // With base 1000, CsfHj 200, QtXmfHj 50, GfFyHj 30 and SjFyHj 115, the general
                // case gives 1395 and the IsGlQdFile case 1250, without the last two. A non-zero
                // TbZjJfMs or an IsSlQdFile project takes Zj as it is. The fields read here were
                // set just above in the same edit, so the order must stay.
                double t = 0;
                if (v("TbZjJfMs") != 0)
                    t = v("Zj");
                else if (fd.IsGlQdFile())
                    t = J2(v("CsfHj") + base + v("QtXmfHj"));
                else if (fd.IsSlQdFile())
                    t = v("Zj");
                else
                    t = J2(base + v("CsfHj") + v("QtXmfHj") + v("GfFyHj") + v("SjFyHj"));
                if (trunc)
                    t = RoundHalfEven(t);
                set("TbZj", t);
            } else {
                set("TbZj", v("Zj"));
            }
        });
        // Runs after the post because SetGcVariable reads TbZj from the row. Whatever the key,
        // that is the amount printed; for kinds other than fwkTb it equals Zj.
        switch (workKind) {
        case fwkZb:
            SetGcVariable(QStringLiteral("#ZgXj"), QStringLiteral("#ZgXjDx"));
            SetGcVariable(QStringLiteral("#TbZj"), QStringLiteral("#TbZjDx"));
            UpdateGcFy();
            break;
        case fwkTb:
            SetGcVariable(QStringLiteral("#TbZj"), QStringLiteral("#TbZjDx"));
            break;
        case fwkYs:
        case fwkGs:
            SetGcVariable(QStringLiteral("#YsZzj"), QStringLiteral("#YsZzjDx"));
            UpdateGcFy();
            break;
        default:
            break;
        }
    } else if (ysOrGs) {
        // Without fee-table sums, Zj is rounded in place first and then copied, so that both
        // totals agree.
        calcrow::EditAndPost(ds, qt, [&] {
            set("Zj", J2(v("Zj")));
            set("TbZj", v("Zj"));
        });
        SetGcVariable(QStringLiteral("#YsZzj"), QStringLiteral("#YsZzjDx"));
        UpdateGcFy();
    }
}

void TQtGcCalc::UpdateGcFy()
{
    if (const auto& imp = FCtx.FileData->GcZFybImp())
        imp->UpdateGcFy();
}

// Looks the item up by key and accepts it only if its class is GcGkXm, as another kind of row may
// answer to the same key. Returns null when the search below fails too, and SetGcVariable then
// skips that item.
TSFRowItem* TQtGcCalc::FindGcGkXm(const QString& key)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFClass* cls = fd.Class(file_schema::ClassId::GcGkXm);
    TSFRowItem* row = fd.sdFile().FindObject(key, true);
    if (row && row->SFClassDef() == cls)
        return row;
    // Overview items are few: without a keyed entry, the categories of the overview are searched.
    TSFRowItem* gcGk = calcrow::QueryAgg(fd.QtGc(), QStringLiteral("GcGk"));
    for (int i = 0; gcGk && i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        for (int j = 0; j < lb->Count(); ++j) {
            TSFRowItem* xm = lb->GetChildren(j);
            if (xm->SFClassDef() == cls && calcrow::TextOf(xm, QStringLiteral("Id")) == key)
                return xm;
        }
    }
    return nullptr;
}

// Prints the group's TbZj into two overview items, as a number under `key` and in Chinese capitals
// under `capKey`. Either item may be absent without stopping the other.
void TQtGcCalc::SetGcVariable(const QString& key, const QString& capKey)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* qt = fd.QtGc();
    if (!qt)
        return;
    TSFDataSet& ds = fd.sdFile();
    const double t = fd.Ztb_FormatJg(FloatOf(qt, QStringLiteral("TbZj")));
    TSFRowField* valueField = fd.Fields().GcGkXm.SValue;
    if (!std::isfinite(t)) {
        // Nothing sensible to print: both items keep their text and the failure is recorded.
        fd.CalcDiagnostics().Add(qt, capKey, GcVariableNotFiniteText);
        // Leaving here also skips UpdateGcGkXm, as no item has changed.
        return;
    }
    if (TSFRowItem* item = FindGcGkXm(key))
        calcrow::EditAndPost(ds, item, [&] { item->SetPropAsString(valueField, platform::FloatToText(t)); });
    if (TSFRowItem* capItem = FindGcGkXm(capKey)) {
        std::optional<QString> text;
        // The currency value counts ten-thousandths in 64 bits: 1234.5 is held as 12345000, and
        // the largest amount is 922337203685477.5807. An amount that does not fit takes the other
        // branch.
        if (const std::optional<TCurrencyValue> currency = CurrencyFromDouble(t)) {
            text = CurrencyToChineseCapital(*currency);
            // Uses the same row and key as the two Add calls, so a later amount that fits settles
            // an entry left by an earlier round.
            fd.CalcDiagnostics().Resolve(qt, capKey);
        } else {
            // Beyond the currency range: the range's end is printed, and recorded.
            TCurrencyValue end;
            end.TenThousandths = t < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
            text = CurrencyToChineseCapital(end);
            fd.CalcDiagnostics().Add(qt, capKey, GcVariableClampedText);
        }
        if (text)
            calcrow::EditAndPost(ds, capItem, [&] { capItem->SetPropAsString(valueField, *text); });
    }
    if (const auto& gk = fd.GcGkXmImp())
        gk->UpdateGcGkXm();
}
