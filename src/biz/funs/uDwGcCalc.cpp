// The unit-project calculator: the groups of the unit's children and its fee table.
#include "uDwGcCalc.h"

#include "uCalcRates.h"
#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"
#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"

using file_schema::ClassId;
using gccalc::TBinds;
using calcrow::FloatOf;

namespace {

// Queues the lump-sum measure items of a unit whose amount is a rate of a base expression: the
// base may name any of the unit's own figures ("#GC.E1", "#GC.E92"), which the unit's children
// or its fee table just moved.
void QueueBasedMeasureItems(TFileDataHandler& fd, TSFRowItem* dw)
{
    TSFTaskRunner& runner = fd.sdFile().Tasks();
    TSFClass* csClass = fd.Class(ClassId::Cs);
    TSFClass* itemClass = fd.Class(ClassId::ZjCsXm);
    // An explicit stack walks the whole subtree below each measures child, at any depth. Rows come
    // out in no particular order, which doesn't matter because each one is only posted as its own
    // task.
    std::vector<TSFRowItem*> stack;
    for (int i = 0; i < dw->Count(); ++i)
        if (dw->GetChildren(i)->SFClassDef() == csClass)
            stack.push_back(dw->GetChildren(i));
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        for (int i = 0; i < row->Count(); ++i)
            stack.push_back(row->GetChildren(i));
        // Only leaves are posted: a row with children is passed over even if it has a base of its
        // own, and a JsJc of nothing but blanks counts as no base.
        if (row->SFClassDef() == itemClass && row->Count() == 0
            && !row->GetPropAsString(fd.Fields().ZjCsXm.JsJc).trimmed().isEmpty())
            runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->SFParent(), row), false);
    }
}

// What the division items add under their own names.
const TBinds<TDwGcCalcRec> DwFbFxSums = {{"Rgf", &TDwGcCalcRec::Rgf}, {"Rgs", &TDwGcCalcRec::Rgs},
    {"Clf", &TDwGcCalcRec::Clf}, {"Jxf", &TDwGcCalcRec::Jxf}, {"Zcf", &TDwGcCalcRec::Zcf},
    {"Sbf", &TDwGcCalcRec::Sbf}, {"ScxSbf", &TDwGcCalcRec::ScxSbf}, {"Mmf", &TDwGcCalcRec::Mmf},
    {"QtClf", &TDwGcCalcRec::QtClf}, {"QtJxf", &TDwGcCalcRec::QtJxf}, {"YtWyf", &TDwGcCalcRec::YtWyf},
    {"SsWyf", &TDwGcCalcRec::SsWyf}, {"JxJccf", &TDwGcCalcRec::JxJccf}, {"GbzZlf", &TDwGcCalcRec::GbzZlf},
    {"TfNjWyf", &TDwGcCalcRec::TfNjWyf}, {"Jj", &TDwGcCalcRec::Jj}, {"D100Z", &TDwGcCalcRec::D100Z},
    {"D200Z", &TDwGcCalcRec::D200Z}, {"D300Z", &TDwGcCalcRec::D300Z}, {"D400Z", &TDwGcCalcRec::D400Z},
    {"D500Z", &TDwGcCalcRec::D500Z}, {"D600Z", &TDwGcCalcRec::D600Z}, {"D700Z", &TDwGcCalcRec::D700Z},
    {"ClZgj", &TDwGcCalcRec::ClZgj}, {"ZfGjj", &TDwGcCalcRec::ZfGjj}, {"GfFy", &TDwGcCalcRec::GfFy},
    {"SjFy", &TDwGcCalcRec::SjFy}, {"YlBxf", &TDwGcCalcRec::YlBxf}, {"SyBxf", &TDwGcCalcRec::SyBxf},
    {"YlBxf_", &TDwGcCalcRec::YlBxf_}, {"GsBxf", &TDwGcCalcRec::GsBxf}, {"Gdf", &TDwGcCalcRec::Gdf},
    {"Fmf", &TDwGcCalcRec::Fmf}, {"FJASbf", &TDwGcCalcRec::FJASbf}, {"SzDlXuf", &TDwGcCalcRec::SzDlXuf},
    {"QtFyQd", &TDwGcCalcRec::QtFyQd}, {"AqScf", &TDwGcCalcRec::AqScf}, {"Yqx", &TDwGcCalcRec::Yqx},
    {"Szx", &TDwGcCalcRec::Szx}};

// The division-item fields the unit takes at ext tags 0 and 1, besides the specialties, the
// road-works provisional sums and the fee-table results below.
const TBinds<TDwGcCalcRec> DwFbFxCostWrites = {{"Rgf", &TDwGcCalcRec::Rgf}, {"Rgs", &TDwGcCalcRec::Rgs},
    {"Clf", &TDwGcCalcRec::Clf}, {"Jxf", &TDwGcCalcRec::Jxf}, {"Zcf", &TDwGcCalcRec::Zcf},
    {"Sbf", &TDwGcCalcRec::Sbf}, {"ScxSbf", &TDwGcCalcRec::ScxSbf}, {"Mmf", &TDwGcCalcRec::Mmf},
    {"QtClf", &TDwGcCalcRec::QtClf}, {"QtJxf", &TDwGcCalcRec::QtJxf}, {"YtWyf", &TDwGcCalcRec::YtWyf},
    {"SsWyf", &TDwGcCalcRec::SsWyf}, {"JxJccf", &TDwGcCalcRec::JxJccf}, {"GbzZlf", &TDwGcCalcRec::GbzZlf},
    {"TfNjWyf", &TDwGcCalcRec::TfNjWyf}, {"Jj", &TDwGcCalcRec::Jj}, {"ClZgj", &TDwGcCalcRec::ClZgj},
    {"YlBxf", &TDwGcCalcRec::YlBxf}, {"SyBxf", &TDwGcCalcRec::SyBxf}, {"YlBxf_", &TDwGcCalcRec::YlBxf_},
    {"GsBxf", &TDwGcCalcRec::GsBxf}, {"Gdf", &TDwGcCalcRec::Gdf}, {"Fmf", &TDwGcCalcRec::Fmf},
    {"FJASbf", &TDwGcCalcRec::FJASbf}, {"SzDlXuf", &TDwGcCalcRec::SzDlXuf}};

// The housing fund, statutory fees and tax: the division items' sums in road-works bill files;
// elsewhere the unit's fee table writes them, and they are left for it.
const TBinds<TDwGcCalcRec> DwFbFxFeeWrites
    = {{"ZfGjj", &TDwGcCalcRec::ZfGjj}, {"GfFy", &TDwGcCalcRec::GfFy}, {"SjFy", &TDwGcCalcRec::SjFy}};

// Written at ext tags up to 6, so also in tasks that leave the costs above alone. FbFxFy has no
// entry in DwFbFxSums because AddFbFx takes it from the rows' Zj.
const TBinds<TDwGcCalcRec> DwChapterWrites = {{"D100Z", &TDwGcCalcRec::D100Z}, {"D200Z", &TDwGcCalcRec::D200Z},
    {"D300Z", &TDwGcCalcRec::D300Z}, {"D400Z", &TDwGcCalcRec::D400Z}, {"D500Z", &TDwGcCalcRec::D500Z},
    {"D600Z", &TDwGcCalcRec::D600Z}, {"D700Z", &TDwGcCalcRec::D700Z}, {"FbFxFy", &TDwGcCalcRec::FbFxFy}};

// AddCs collects all of these in every task that covers the measures, but EndSums writes the first
// four only at ext tag 7. A field added here therefore still needs its own write there.
const TBinds<TDwGcCalcRec> DwCsSums = {{"CsRgf", &TDwGcCalcRec::CsRgf}, {"CsRgs", &TDwGcCalcRec::CsRgs},
    {"CsClf", &TDwGcCalcRec::CsClf}, {"CsJxf", &TDwGcCalcRec::CsJxf}, {"Csf", &TDwGcCalcRec::Csf},
    {"ZjCsf", &TDwGcCalcRec::ZjCsf}, {"AqWmCsf", &TDwGcCalcRec::AqWmCsf}};

// Only figures whose name is the same in the row and in the record. The labour part is missing
// because it is read from JrgLw and kept as JrgRg, which AddQtXm does by hand.
const TBinds<TDwGcCalcRec> DwQtXmSums = {{"JrgCl", &TDwGcCalcRec::JrgCl}, {"JrgJx", &TDwGcCalcRec::JrgJx},
    {"Jrg", &TDwGcCalcRec::Jrg}, {"ZlJe", &TDwGcCalcRec::ZlJe}};

// Adds the 13 specialty fields of a row slot by slot. The field name is built from prefix, slot
// index and suffix, so reading and writing must use the same pair to meet the same fields.
void AddZtb(std::array<double, 13>& to, TSFRowItem* row, const char* prefix, const char* suffix)
{
    for (int i = 0; i < 13; ++i)
        to[size_t(i)] += FloatOf(row, gccalc::ZtbFieldName(prefix, i, suffix));
}

void WriteZtb(TSFRowItem* row, const std::array<double, 13>& from, const char* prefix, const char* suffix)
{
    for (int i = 0; i < 13; ++i)
        gccalc::SetFloat(row, gccalc::ZtbFieldName(prefix, i, suffix), from[size_t(i)]);
}

} // namespace

// ---- elements and rates

double TDwGcCalc::Element(int n, TSFRowItem* row)
{
    auto v = [row](const char* name) { return FloatOf(row, QString::fromLatin1(name)); };
    // Taken from the row itself, not from the task context. Without it the elements that need the
    // file (70, 79, 110 to 114) answer 0.
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(row);
    // Zcf is not part of this sum. With Rgf 100, Clf 50, Jxf 30, Sbf 20 and Mmf 0 it gives 200;
    // measures of 10, 5 and 5 then bring e1 to 220.
    auto zjf = [&] { return v("Rgf") + v("Clf") + v("Jxf") + v("Sbf") + v("Mmf"); };
    auto e1 = [&] { return zjf() + v("CsRgf") + v("CsClf") + v("CsJxf"); };
    // Thirteen consecutive numbers map to slots 0 to 12, so E46 reads slot 2. Each adds the
    // division labour and the measures' labour of the same specialty.
    if (n >= 44 && n <= 56)
        return FloatOf(row, gccalc::ZtbFieldName("Ztb", n - 44, "Rgf"))
            + FloatOf(row, gccalc::ZtbFieldName("ZtbCs", n - 44, "Rgf"));
    // The same mapping with another start: E57 is slot 0 and E69 is slot 12. These fields come
    // from the other items, through AddQtXm.
    if (n >= 57 && n <= 69)
        return FloatOf(row, gccalc::ZtbFieldName("Ztb", n - 57, "Zgj"));
    switch (n) {
    case 1:
        return e1();
    case 2:
        return v("Rgf") + v("CsRgf");
    case 3:
        return v("Clf") + v("CsClf");
    case 4:
        return v("Jxf") + v("CsJxf");
    case 5:
        return v("Zcf");
    case 6:
        return v("Sbf");
    case 7:
        return v("Mmf");
    case 8:
    case 13:
        return v("QtClf");
    case 9:
    case 14:
        return v("QtJxf");
    case 10:
    case 99:
        return v("FbFxFy");
    case 11:
        return v("Rgs") + v("CsRgs");
    // The material cost without its QtClf part, which E8 and E13 give alone: Clf 500 with QtClf
    // 120 answers 380. E15 does the same for machines.
    case 12:
        return v("Clf") - v("QtClf");
    case 15:
        return v("Jxf") - v("QtJxf");
    case 16:
        return v("YtWyf");
    case 17:
        return v("SsWyf");
    case 18:
        return v("JxJccf");
    case 19:
        return v("GbzZlf");
    case 20:
        return v("TfNjWyf");
    case gccalc::CsfElement:
        return v("Csf");
    case 22:
        return v("QtXmf");
    case 23:
        return v("SqBc");
    case 24:
        return v("ShBc");
    // Read through two aggregates, GljHz of the unit and GljLb below it, and not from the unit's
    // own record. A change here is invisible to FiguresOf, which is why EndSums treats a summary
    // task separately.
    case 25: {
        TSFRowItem* gljHz = calcrow::QueryAgg(row, QStringLiteral("GljHz"));
        return FloatOf(calcrow::QueryAgg(gljHz, QStringLiteral("GljLb")), QStringLiteral("Jgf"));
    }
    case 26:
        return v("ZyGcZgj");
    case 27:
        return v("CsRgf");
    case 28:
        return zjf();
    case gccalc::ZjCsfElement:
        return v("ZjCsf");
    case 30:
        return v("ScxSbf");
    case 31:
        return v("SlGcSbf");
    // E32 to E34 take the same two amounts off different bases. With e1 at 220, YtWyf 12 and SsWyf
    // 8, E32 is 200; E34 also takes off JxJccf 5 and GbzZlf 10 and gives 185. E33 starts from the
    // machine costs alone.
    case 32:
        return e1() - v("YtWyf") - v("SsWyf");
    case 33:
        return v("Jxf") + v("CsJxf") - v("YtWyf") - v("SsWyf");
    case 34:
        return e1() - v("YtWyf") - v("SsWyf") - v("JxJccf") - v("GbzZlf");
    case 40:
        return GetAggJsJc(row, QStringLiteral("GljHz"));
    case 42:
        return v("Jj");
    case 70:
        return fd ? fd->GetDwGcCsfJs(row) : 0;
    // This element and 110 to 114 are worked out by the unit-project service of the file; a file
    // that has none gets 0 instead of a failed call.
    case 79:
        return fd && fd->DwGcImp() ? fd->DwGcImp()->CalcE79(row) : 0;
    case 80:
        return v("D200Z");
    case 81:
        return v("D300Z");
    case 82:
        return v("D400Z");
    case 83:
        return v("D500Z");
    case 84:
        return v("D600Z");
    case 85:
        return v("D700Z");
    case 86:
        return v("ClZgj");
    case 87:
        return v("Jrg");
    case 88:
        return v("JrgRg");
    case 89:
        return v("JrgCl");
    case 90:
        return v("JrgJx");
    case 91:
        return v("ZlJe");
    case 92:
        return v("GfFy");
    case 93:
        return v("YlBxf");
    case 94:
        return v("SyBxf");
    case 95:
        return v("YlBxf_");
    case 96:
        return v("GsBxf");
    case 97:
        return v("ZfGjj");
    case 98:
        return v("SjFy");
    case 101:
        return v("Gdf");
    case 102:
        return v("Fmf");
    case 103:
        return v("FJASbf");
    case 109:
        return v("SzDlXuf");
    case 110:
        return fd && fd->DwGcImp() ? fd->DwGcImp()->CalcE110(row) : 0;
    case 111:
        return fd && fd->DwGcImp() ? fd->DwGcImp()->CalcE111(row) : 0;
    case 112:
        return fd && fd->DwGcImp() ? fd->DwGcImp()->CalcE112(row) : 0;
    case 113:
        return fd && fd->DwGcImp() ? fd->DwGcImp()->CalcE113(row) : 0;
    case 114:
        return fd && fd->DwGcImp() ? fd->DwGcImp()->CalcE114(row) : 0;
    case 120:
        return v("ZyGcZgjExt");
    default:
        return TCalcBase::Element(n, row);
    }
}

double TDwGcCalc::GetFlValue(TSFRowItem* row, int n)
{
    return calc_rates::GetFbFlValue(FCtx, row, n);
}

// ---- task protocol

TDwGcCalc::TUnitFigures TDwGcCalc::FiguresOf(TSFRowItem* dw)
{
    const TSFClass* cls = dw->SFClassDef();
    const auto* record = reinterpret_cast<const char*>(dw->RecordData());
    // QByteArray copies the bytes, so the snapshot keeps the old figures while the row is edited.
    // It starts behind the built-in fields, so a change in those alone doesn't count as a moved
    // figure. E71 to E73 are asked for separately and compared along with the record.
    return {QByteArray(record + SFBuildInFieldSize, cls->DataSize()),
        {ValueOfExtFyYs(dw, QStringLiteral("E71")), ValueOfExtFyYs(dw, QStringLiteral("E72")),
            ValueOfExtFyYs(dw, QStringLiteral("E73"))}};
}

// Tells whether the task concerns one group of children. Tag 0 and the class id of the unit itself
// cover every group; the class id of a group covers that group alone. OnCalcItem and EndSums must
// ask with the same class, or a group that was not collected would be written as zeros.
bool TDwGcCalc::TagCovers(ClassId cls) const
{
    if (FCtx.Tag == 0)
        return true;
    TFileDataHandler* fd = FCtx.FileData;
    if (!fd)
        return false;
    TSFClass* c = fd->Class(cls);
    if (c && FCtx.Tag == c->ClassId())
        return true;
    return FCtx.Dest && FCtx.Dest->SFClassDef() && FCtx.Tag == FCtx.Dest->SFClassDef()->ClassId();
}

bool TDwGcCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    // Fixed once per task, because collecting and writing both branch on it: it decides whether
    // ZyGcZgj comes from the division items or from the other items, and who writes the fee
    // fields.
    FGlQd = FCtx.FileData && FCtx.FileData->JjGf() == jgk18GlQd;
    if (!FCtx.FileData || !FCtx.Dest)
        return false;
    // Tasks for aggregate fields run even when the base class declines them; for the others its
    // answer stands.
    return calcClass == ctcAggFields || result;
}

void TDwGcCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    // A fee-table task (ctcElse) collects nothing from the children, since EndFeeTable works from
    // the fee table and the figures already in the unit.
    if ((FCtx.CalcClass != ctcDefault && FCtx.CalcClass != ctcAggFields) || !row || !fd)
        return;
    switch (TdmlFileData::RowToFileType(row)) {
    case fotFbFx:
        if (TagCovers(ClassId::FbFx))
            AddFbFx(row);
        break;
    case fotSqShBc:
        if (TagCovers(ClassId::SqShBc))
            AddSqShBc(row);
        break;
    case fotCs:
        if (TagCovers(ClassId::Cs))
            AddCs(row);
        break;
    case fotQtXm:
        if (TagCovers(ClassId::QtXm))
            AddQtXm(row);
        break;
    default:
        break;
    }
}

// Adds one division-items row. Besides the fields of equal name, its Zj becomes FbFxFy, and its
// share of CsfJs is asked from the file data because that is not a plain field sum.
void TDwGcCalc::AddFbFx(TSFRowItem* row)
{
    TDwGcCalcRec& r = FRecord;
    gccalc::AddRow(r, row, DwFbFxSums);
    AddZtb(r.ZtbRgf, row, "Ztb", "Rgf");
    r.FbFxFy += FloatOf(row, QStringLiteral("Zj"));
    r.CsfJs += FCtx.FileData->GetFbFxCsfJs(row);
    // In this mode the division items supply ZyGcZgj, otherwise AddQtXm does. The two conditions
    // are opposites, so the amount is never added from both sides.
    if (FGlQd) {
        r.ZyGcZgj += FloatOf(row, QStringLiteral("ZyGcZgj"));
        r.ZyGcZgjExt += FloatOf(row, QStringLiteral("ZyGcZgjExt"));
    }
    if (TSFRowItem* ext = calcrow::QueryAgg(row, QStringLiteral("ExtFyYs")))
        AddExtFyhValues(r.ExtFyRec, ext, 1, false);
}

void TDwGcCalc::AddSqShBc(TSFRowItem* row)
{
    // Categories other than before-tax (0) and after-tax (1) adjustments add nothing.
    const double lb = FloatOf(row, QStringLiteral("Lb"));
    if (lb == 0)
        FRecord.SqBc += FloatOf(row, QStringLiteral("Fy"));
    else if (lb == 1)
        FRecord.ShBc += FloatOf(row, QStringLiteral("Fy"));
}

void TDwGcCalc::AddCs(TSFRowItem* row)
{
    gccalc::AddRow(FRecord, row, DwCsSums);
    AddZtb(FRecord.ZtbCsRgf, row, "ZtbCs", "Rgf");
}

void TDwGcCalc::AddQtXm(TSFRowItem* row)
{
    TDwGcCalcRec& r = FRecord;
    r.QtXmf += FloatOf(row, QStringLiteral("Fy"));
    if (!FGlQd)
        r.ZyGcZgj += FloatOf(row, QStringLiteral("ZyGcZgj"));
    r.JrgRg += FloatOf(row, QStringLiteral("JrgLw"));
    gccalc::AddRow(r, row, DwQtXmSums);
    AddZtb(r.ZtbZgj, row, "Ztb", "Zgj");
}

// A unit is calculated in two steps. The first task sums the children in EndSums, which posts a
// ctcElse task for the same unit; that one arrives here again and goes to EndFeeTable, where the
// fee table can read the new sums.
void TDwGcCalc::OnEndCalc(bool, int)
{
    TSFRowItem* dw = FCtx.Dest;
    if (!dw || !FCtx.FileData || TdmlFileData::RowToFileType(dw) != fotDwGc)
        return;
    if (FCtx.CalcClass == ctcDefault || FCtx.CalcClass == ctcAggFields)
        EndSums();
    else if (FCtx.CalcClass == ctcElse)
        EndFeeTable();
}

void TDwGcCalc::EndSums()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* dw = FCtx.Dest;
    const TDwGcCalcRec& r = FRecord;
    const uint8_t ext = FCtx.ExtTag;
    auto set = [dw](const char* name, double value) { gccalc::SetFloat(dw, QString::fromLatin1(name), value); };
    const bool fbFx = TagCovers(ClassId::FbFx);
    // This figure needs no summing over children: it is read from the SlSb aggregate. A null, from
    // a tag that doesn't cover it or an aggregate that isn't there, leaves SlGcSbf as it was.
    TSFRowItem* slSb = TagCovers(ClassId::SlSbFb) ? calcrow::QueryAgg(dw, QStringLiteral("SlSb")) : nullptr;
    // Has to be taken before the edit below, as it is the state the moved figures are measured
    // against.
    const TUnitFigures was = FiguresOf(dw);
    calcrow::EditAndPost(fd.sdFile(), dw, [&] {
        if (fbFx) {
            // The higher the ext tag, the fewer division-item fields are written. Tag 0 or 1
            // writes them all; tag 4 leaves out the costs and QtFyQd but writes AqScf, Yqx, Szx,
            // CsfJs and the chapters; tag 6 writes only the last two; tag 7 writes none of them.
            if (ext <= 1) {
                gccalc::WriteRow(dw, r, DwFbFxCostWrites);
                WriteZtb(dw, r.ZtbRgf, "Ztb", "Rgf");
                if (FGlQd) {
                    gccalc::WriteRow(dw, r, DwFbFxFeeWrites);
                    set("ZyGcZgj", r.ZyGcZgj);
                    set("ZyGcZgjExt", r.ZyGcZgjExt);
                }
            }
            if (ext <= 3)
                set("QtFyQd", r.QtFyQd);
            if (ext <= 4)
                set("AqScf", r.AqScf);
            if (ext <= 5) {
                set("Yqx", r.Yqx);
                set("Szx", r.Szx);
            }
            // When the division items give no CsfJs, their total stands in: a sum of 0 with FbFxFy
            // at 12000 stores 12000.
            if (ext <= 6) {
                set("CsfJs", r.CsfJs != 0 ? r.CsfJs : r.FbFxFy);
                gccalc::WriteRow(dw, r, DwChapterWrites);
            }
        }
        if (TagCovers(ClassId::SqShBc)) {
            set("SqBc", r.SqBc);
            set("ShBc", r.ShBc);
        }
        if (TagCovers(ClassId::Cs)) {
            // The measures' own labour, material and machine costs are taken only in tasks of
            // ext tag 7.
            if (ext == 7) {
                set("CsRgf", r.CsRgf);
                set("CsRgs", r.CsRgs);
                set("CsClf", r.CsClf);
                set("CsJxf", r.CsJxf);
            }
            WriteZtb(dw, r.ZtbCsRgf, "ZtbCs", "Rgf");
            set("Csf", r.Csf);
            set("ZjCsf", r.ZjCsf);
            set("AqWmCsf", r.AqWmCsf);
        }
        if (TagCovers(ClassId::QtXm)) {
            set("QtXmf", r.QtXmf);
            // The counterpart of the test in AddQtXm. Without it a task for the other items alone
            // would write 0 over the amount the division items had supplied.
            if (!FGlQd)
                set("ZyGcZgj", r.ZyGcZgj);
            set("Jrg", r.Jrg);
            set("JrgRg", r.JrgRg);
            set("JrgCl", r.JrgCl);
            set("JrgJx", r.JrgJx);
            set("ZlJe", r.ZlJe);
            WriteZtb(dw, r.ZtbZgj, "Ztb", "Zgj");
        }
        if (slSb)
            set("SlGcSbf", FloatOf(slSb, QStringLiteral("Sbf")));
    });
    // Done before the second FiguresOf below, which asks for E71 to E73 again and should see the
    // new values.
    if (fbFx)
        SaveExtFyYs(r.ExtFyRec, 1);
    // A task of the unit's resource summary moved what E25 and E40 read; any other moved figure
    // may be one a base reads, also one that a rounded total above it hides (the unrounded costs
    // of E1 under a division-items total that stays the same).
    const bool summary = FCtx.CalcClass == ctcAggFields && FCtx.Tag == fd.Class(ClassId::GljLb)->ClassId();
    if (summary || FiguresOf(dw) != was)
        QueueBasedMeasureItems(fd, dw);
    // Posted even if no figure moved, so each run of the sums is followed by the fee table. The
    // ext tag is handed on in the new task's tag.
    TSFTaskRunner& runner = fd.sdFile().Tasks();
    runner.PostCalc(dw, ctcElse, runner.BuildCalcTag(ext, dw->SFParent(), dw), false);
}

void TDwGcCalc::EndFeeTable()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* dw = FCtx.Dest;
    TFybSums sums;
    bool rowsSkipped = false;
    // A nonzero TruncGcZj on the project row turns on rounding in the fee-table evaluation.
    const bool round = FloatOf(fd.QtGc(), QStringLiteral("TruncGcZj")) != 0;
    // Taken before the evaluation and the edit, so that whatever either changes in the unit's
    // figures shows in the comparison at the end.
    const TUnitFigures was = FiguresOf(dw);
    // Whatever the evaluation answers, the unit's total is what it left in the sums (0 when
    // nothing was evaluated).
    CalcFyb(sums, rowsSkipped, round);
    calcrow::EditAndPost(fd.sdFile(), dw, [&] {
        gccalc::SetFloat(dw, QStringLiteral("Zj"), sums.Value);
        // With FGlQd set, EndSums has already written ZfGjj, GfFy and SjFy from the division
        // items, and writing the fee table's values here would replace them. Only the total Zj is
        // taken from the fee table in both modes.
        if (!FGlQd) {
            gccalc::SetFloat(dw, QStringLiteral("SbFy"), sums.SbFy);
            gccalc::SetFloat(dw, QStringLiteral("ZfGjj"), sums.ZfGjj);
            gccalc::SetFloat(dw, QStringLiteral("GfFy"), sums.GfFy);
            gccalc::SetFloat(dw, QStringLiteral("SjFy"), sums.SjFy);
        }
    });
    // The statutory fees and the housing fund are bases a measure may stand on (E92, E97).
    if (FiguresOf(dw) != was)
        QueueBasedMeasureItems(fd, dw);
}
