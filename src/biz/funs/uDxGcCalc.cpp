// The single-project calculator, and the parts of the level calculators that the group shares.
#include "uDxGcCalc.h"

#include "uCalcRates.h"
#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"
#include "uZjCsXmCalc.h"

using gccalc::TBinds;
using calcrow::FloatOf;

namespace {

// What each unit adds: record field <- the unit's field of the given name.
const TBinds<TDxGcCalcRec> DxDwGcSums = {{"Zj", &TDxGcCalcRec::Zj}, {"FbFxFy", &TDxGcCalcRec::FbFxFy},
    {"SlGcSbf", &TDxGcCalcRec::SlGcSbf}, {"SbFy", &TDxGcCalcRec::DwGcSbFy}, {"ZfGjj", &TDxGcCalcRec::DwGcZfGjj},
    {"GfFy", &TDxGcCalcRec::DwGcGfFy}, {"SjFy", &TDxGcCalcRec::DwGcSjFy},
    {"AqWmCsf", &TDxGcCalcRec::DwGcAqWmCsf}, {"Csf", &TDxGcCalcRec::DwGcCsf},
    {"CsRgf", &TDxGcCalcRec::DwGcCsRgf}, {"CsClf", &TDxGcCalcRec::DwGcCsClf},
    {"CsJxf", &TDxGcCalcRec::DwGcCsJxf}, {"QtXmf", &TDxGcCalcRec::DwGcQtXmf}, {"Rgs", &TDxGcCalcRec::Rgs},
    {"CsRgs", &TDxGcCalcRec::Rgs}};

// What the single project takes from the record in its default task (besides DwGcHj, Zj, CsfJs).
const TBinds<TDxGcCalcRec> DxWrites = {{"FbFxFy", &TDxGcCalcRec::FbFxFy}, {"SlGcSbf", &TDxGcCalcRec::SlGcSbf},
    {"FbFxZjf", &TDxGcCalcRec::FbFxZjf}, {"DwGcSbFy", &TDxGcCalcRec::DwGcSbFy},
    {"DwGcZfGjj", &TDxGcCalcRec::DwGcZfGjj}, {"DwGcGfFy", &TDxGcCalcRec::DwGcGfFy},
    {"DwGcSjFy", &TDxGcCalcRec::DwGcSjFy}, {"DwGcAqWmCsf", &TDxGcCalcRec::DwGcAqWmCsf},
    {"DwGcCsf", &TDxGcCalcRec::DwGcCsf}, {"DwGcCsRgf", &TDxGcCalcRec::DwGcCsRgf},
    {"DwGcCsClf", &TDxGcCalcRec::DwGcCsClf}, {"DwGcCsJxf", &TDxGcCalcRec::DwGcCsJxf},
    {"DwGcQtXmf", &TDxGcCalcRec::DwGcQtXmf}, {"Rgs", &TDxGcCalcRec::Rgs}};

} // namespace

namespace gccalc {

// Meant to run inside an open edit of `row`, as EndAggFields calls it. Since a null aggregate
// reads as zeros, the copy needs no separate clearing branch.
void CopyOwnCsAndQtXm(TSFRowItem* row, TSFRowItem* cs, TSFRowItem* qtXm, bool withCsParts)
{
    for (const char* name : {"Csf", "ZjCsf", "AqWmCsf"})
        SetFloat(row, QString::fromLatin1(name), FloatOf(cs, QString::fromLatin1(name)));
    // Without ext tag 7 the row keeps its stored CsRgf, CsClf and CsJxf as long as it has a
    // measures aggregate. Once the aggregate is gone they are cleared under any tag, so that E1
    // and E27 don't go on reading old figures.
    if (withCsParts || !cs)
        for (const char* name : {"CsRgf", "CsClf", "CsJxf"})
            SetFloat(row, QString::fromLatin1(name), FloatOf(cs, QString::fromLatin1(name)));
    for (int i = 0; i < 13; ++i) {
        const QString name = ZtbFieldName("ZtbCs", i, "Rgf");
        SetFloat(row, name, FloatOf(cs, name));
    }
    SetFloat(row, QStringLiteral("CsRgs"), FloatOf(cs, QStringLiteral("CsRgs")));

    // The one total whose name differs on the two sides: the aggregate's Fy becomes the row's
    // QtXmf.
    SetFloat(row, QStringLiteral("QtXmf"), FloatOf(qtXm, QStringLiteral("Fy")));
    SetFloat(row, QStringLiteral("ZyGcZgj"), FloatOf(qtXm, QStringLiteral("ZyGcZgj")));
    for (int i = 0; i < 13; ++i) {
        const QString name = ZtbFieldName("Ztb", i, "Zgj");
        SetFloat(row, name, FloatOf(qtXm, name));
    }
}

// Apart from E23 and E24, which query an aggregate, these elements read fields already stored on
// `row`, so the earlier stages must have written them before a fee table is evaluated. `value` is
// left untouched when the answer is false.
bool GcLevelElement(TCalcBase& calc, int n, TSFRowItem* row, const char* lowerPrefix, double& value)
{
    (void)calc;
    auto v = [row](const char* name) { return FloatOf(row, QString::fromLatin1(name)); };
    auto lower = [&](const char* name) {
        return FloatOf(row, QString::fromLatin1(lowerPrefix) + QString::fromLatin1(name));
    };
    // E44 to E56 map onto the indexes 0 to 12: E50 reads the field built for index 6.
    if (n >= 44 && n <= 56) {
        value = FloatOf(row, ZtbFieldName("ZtbCs", n - 44, "Rgf"));
        return true;
    }
    // The same mapping one block further on: E57 is index 0 and E69 is index 12.
    if (n >= 57 && n <= 69) {
        value = FloatOf(row, ZtbFieldName("Ztb", n - 57, "Zgj"));
        return true;
    }
    switch (n) {
    // Takes the measure parts of both levels. With the prefix "DwGc" it adds DwGcCsRgf, DwGcCsClf
    // and DwGcCsJxf, summed from the units, to the row's own CsRgf, CsClf and CsJxf.
    case 1:
        value = v("FbFxZjf") + lower("CsRgf") + lower("CsClf") + lower("CsJxf") + v("CsRgf") + v("CsClf")
            + v("CsJxf");
        return true;
    case 10:
        value = v("FbFxFy");
        return true;
    case CsfElement:
        value = v("Csf");
        return true;
    case 22:
        value = v("QtXmf");
        return true;
    case 23:
        value = FloatOf(calcrow::QueryAgg(row, QStringLiteral("SqBc")), QStringLiteral("Fy"));
        return true;
    case 24:
        value = FloatOf(calcrow::QueryAgg(row, QStringLiteral("ShBc")), QStringLiteral("Fy"));
        return true;
    case 26:
        value = v("ZyGcZgj");
        return true;
    case 27:
        value = v("CsRgf");
        return true;
    case 28:
        value = v("FbFxZjf");
        return true;
    case ZjCsfElement:
        value = v("ZjCsf");
        return true;
    // Reads the lower level's total from its own field. For a single project that is DwGcHj, which
    // still holds the units' sum after the fee table has replaced Zj.
    case 99:
        value = lower("Hj");
        return true;
    default:
        return false;
    }
}

} // namespace gccalc

// ---- elements and rates

double TDxGcCalc::Element(int n, TSFRowItem* row)
{
    double value = 0;
    // The shared elements are tried first, so the switch below sees just the numbers they leave
    // open, and the base class gets what neither knows.
    if (gccalc::GcLevelElement(*this, n, row, "DwGc", value))
        return value;
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(row);
    switch (n) {
    case 31:
        return FloatOf(row, QStringLiteral("SlGcSbf"));
    case 40:
        return GetAggJsJc(row, QStringLiteral("GljHz"));
    case 42:
        return FloatOf(row, QStringLiteral("Jj"));
    case 70:
        return fd ? fd->GetDxGcCsfJs(row) : 0;
    default:
        return TCalcBase::Element(n, row);
    }
}

double TDxGcCalc::GetFlValue(TSFRowItem* row, int n)
{
    return calc_rates::GetFbFlValue(FCtx, row, n);
}

// ---- task protocol

bool TDxGcCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // Cleared even when the base class refuses the task, so sums of an earlier task can't leak
    // into this one.
    FRecord = {};
    return result && FCtx.FileData && FCtx.Dest;
}

void TDxGcCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    // Units are summed in the default task alone; the later stages work from fields on the
    // destination. Removed units and rows of other types add nothing.
    auto* dw = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    if (FCtx.CalcClass != ctcDefault || !dw || !fd || fd->HasRemoved(dw)
        || TdmlFileData::RowToFileType(dw) != fotDwGc)
        return;
    TDxGcCalcRec& r = FRecord;
    // The table sends both Rgs and CsRgs into the record's Rgs: a unit with 10 and 2 adds 12.
    gccalc::AddRow(r, dw, DxDwGcSums);
    // Built from five unit fields, so it is written out here instead of standing in the one-to-one
    // table.
    r.FbFxZjf += FloatOf(dw, QStringLiteral("Rgf")) + FloatOf(dw, QStringLiteral("Clf"))
        + FloatOf(dw, QStringLiteral("Jxf")) + FloatOf(dw, QStringLiteral("Sbf")) + FloatOf(dw, QStringLiteral("Mmf"));
    r.CsfJs += fd->GetDwGcCsfJs(dw);
    if (TSFRowItem* ext = calcrow::QueryAgg(dw, QStringLiteral("ExtFyYs")))
        AddExtFyhValues(r.ExtFyRec, ext, 1, false);
}

// One round is a chain of three tasks: the default task posts ctcAggFields, which posts ctcElse.
// The order matters, because each stage stores on the row what the next one reads through the
// elements.
void TDxGcCalc::OnEndCalc(bool, int)
{
    TSFRowItem* dx = FCtx.Dest;
    if (!dx || !FCtx.FileData || TdmlFileData::RowToFileType(dx) != fotDxGc)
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
        // Every round of the single project ends with its fee table: its figures are final here.
        TZjCsXmCalc::QueueItemsOnMovedBases(*FCtx.FileData, dx);
        break;
    default:
        break;
    }
}

// Zj is only provisional here: it starts as the units' total and is replaced when the fee table
// yields a result. DwGcHj receives the same sum and keeps it.
void TDxGcCalc::EndDefault()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* dx = FCtx.Dest;
    const TDxGcCalcRec& r = FRecord;
    calcrow::EditAndPost(fd.sdFile(), dx, [&] {
        gccalc::SetFloat(dx, QStringLiteral("DwGcHj"), r.Zj);
        gccalc::SetFloat(dx, QStringLiteral("Zj"), r.Zj);
        gccalc::WriteRow(dx, r, DxWrites);
        // Has to follow WriteRow, since the fallback reads the FbFxFy just written. With a CsfJs
        // sum of 0 and an FbFxFy of 5000 the row gets 5000.
        gccalc::SetFloat(dx, QStringLiteral("CsfJs"), r.CsfJs != 0 ? r.CsfJs : FloatOf(dx, QStringLiteral("FbFxFy")));
    });
    SaveExtFyYs(r.ExtFyRec, 1);
    TSFTaskRunner& runner = fd.sdFile().Tasks();
    // The ext tag is handed on in the new task's tag because EndAggFields tests it for 7.
    runner.PostCalc(dx, ctcAggFields, runner.BuildCalcTag(FCtx.ExtTag, dx->SFParent(), dx), false);
}

// Stores the project's own measures and other items before the fee table is posted, as elements
// such as E22 and E27 read them from the row.
void TDxGcCalc::EndAggFields()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* dx = FCtx.Dest;
    TSFRowItem* cs = calcrow::QueryAgg(dx, QStringLiteral("Cs"));
    TSFRowItem* qtXm = calcrow::QueryAgg(dx, QStringLiteral("QtXm"));
    calcrow::EditAndPost(
        fd.sdFile(), dx, [&] { gccalc::CopyOwnCsAndQtXm(dx, cs, qtXm, FCtx.ExtTag == 7); });
    TSFTaskRunner& runner = fd.sdFile().Tasks();
    runner.PostCalc(dx, ctcElse, runner.BuildCalcTag(FCtx.ExtTag, dx->SFParent(), dx), false);
}

void TDxGcCalc::EndFeeTable()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* dx = FCtx.Dest;
    TFybSums sums;
    bool rowsSkipped = false;
    const bool round = FloatOf(fd.QtGc(), QStringLiteral("TruncGcZj")) != 0;
    // Without a fee table result the row keeps the provisional Zj and its former totals; OnEndCalc
    // still queues the items on moved bases.
    if (!CalcFyb(sums, rowsSkipped, round))
        return;
    auto v = [dx](const char* name) { return FloatOf(dx, QString::fromLatin1(name)); };
    // The four Hj fields are the units' sum plus the project's own fee table: a DwGcGfFy of 300
    // and a GfFy of 20 give a GfFyHj of 320. The DwGc fields stay as they are, so a repeated run
    // doesn't add up twice. Zj takes the table's value alone, with no units' sum added on top.
    calcrow::EditAndPost(fd.sdFile(), dx, [&] {
        gccalc::SetFloat(dx, QStringLiteral("Zj"), sums.Value);
        gccalc::SetFloat(dx, QStringLiteral("SbFyHj"), v("DwGcSbFy") + sums.SbFy);
        gccalc::SetFloat(dx, QStringLiteral("ZfGjjHj"), v("DwGcZfGjj") + sums.ZfGjj);
        gccalc::SetFloat(dx, QStringLiteral("GfFyHj"), v("DwGcGfFy") + sums.GfFy);
        gccalc::SetFloat(dx, QStringLiteral("SjFyHj"), v("DwGcSjFy") + sums.SjFy);
    });
}
