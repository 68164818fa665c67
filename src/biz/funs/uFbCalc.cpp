// The division calculator: children summed by class, the staged writes of a division and its
// fee table.
#include "uFbCalc.h"

#include "uCalcRates.h"
#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"

using gccalc::TBinds;
using calcrow::FloatOf;

namespace {

// Compared exactly with the Dw text in AddFxGlj: a labour resource with another unit still adds
// its cost to Rgf, but no hours to Rgs.
const QString FbLabourUnit = QStringLiteral("工日");

// The chapter codes of road-works divisions, matched exactly: a code with blanks or leading
// zeros is no chapter.
int FbChapterIndex(const QString& fbBh)
{
    static const QString codes[7] = {QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300"),
        QStringLiteral("400"), QStringLiteral("500"), QStringLiteral("600"), QStringLiteral("700")};
    // The index found here also picks the entry of FbChapterMembers, so both arrays must keep the
    // same order and length: "300" gives 2, which is D300Z.
    for (int i = 0; i < 7; ++i)
        if (fbBh == codes[i])
            return i;
    // The caller tests for a negative index before it touches FbChapterMembers.
    return -1;
}

double TFbCalcRec::* const FbChapterMembers[7] = {&TFbCalcRec::D100Z, &TFbCalcRec::D200Z, &TFbCalcRec::D300Z,
    &TFbCalcRec::D400Z, &TFbCalcRec::D500Z, &TFbCalcRec::D600Z, &TFbCalcRec::D700Z};

// What a sub-division adds below ext tag 2.
const TBinds<TFbCalcRec> FbSubSums = {{"Rgs", &TFbCalcRec::Rgs}, {"Rgf", &TFbCalcRec::Rgf},
    {"Clf", &TFbCalcRec::Clf}, {"Jxf", &TFbCalcRec::Jxf}, {"Zcf", &TFbCalcRec::Zcf}, {"Sbf", &TFbCalcRec::Sbf},
    {"Mmf", &TFbCalcRec::Mmf}, {"FyJs", &TFbCalcRec::FyJs}, {"ZyGcZgj", &TFbCalcRec::ZyGcZgj},
    {"ZyGcZgjExt", &TFbCalcRec::ZyGcZgjExt}, {"ClZgj", &TFbCalcRec::ClZgj}, {"ZfGjj", &TFbCalcRec::ZfGjj},
    {"GfFy", &TFbCalcRec::GfFy}, {"SjFy", &TFbCalcRec::SjFy}, {"YlBxf", &TFbCalcRec::YlBxf},
    {"SyBxf", &TFbCalcRec::SyBxf}, {"YlBxf_", &TFbCalcRec::YlBxf_}, {"GsBxf", &TFbCalcRec::GsBxf},
    {"YtWyf", &TFbCalcRec::YtWyf}, {"SsWyf", &TFbCalcRec::SsWyf}, {"D100Z", &TFbCalcRec::D100Z},
    {"D200Z", &TFbCalcRec::D200Z}, {"D300Z", &TFbCalcRec::D300Z}, {"D400Z", &TFbCalcRec::D400Z},
    {"D500Z", &TFbCalcRec::D500Z}, {"D600Z", &TFbCalcRec::D600Z}, {"D700Z", &TFbCalcRec::D700Z}};

// Norm fields added as F(field x quantity), besides labour and material.
const TBinds<TFbCalcRec> FbDeParts = {{"Jxf", &TFbCalcRec::Jxf}, {"Zcf", &TFbCalcRec::Zcf},
    {"Sbf", &TFbCalcRec::Sbf}, {"ScxSbf", &TFbCalcRec::ScxSbf}, {"Mmf", &TFbCalcRec::Mmf},
    {"QtClf", &TFbCalcRec::QtClf}, {"QtJxf", &TFbCalcRec::QtJxf}, {"YtWyf", &TFbCalcRec::YtWyf},
    {"SsWyf", &TFbCalcRec::SsWyf}, {"JxJccf", &TFbCalcRec::JxJccf}, {"GbzZlf", &TFbCalcRec::GbzZlf},
    {"TfNjWyf", &TFbCalcRec::TfNjWyf}, {"Gdf", &TFbCalcRec::Gdf}, {"Fmf", &TFbCalcRec::Fmf},
    {"FJASbf", &TFbCalcRec::FJASbf}, {"SzDlXuf", &TFbCalcRec::SzDlXlf}};

// Analysed-resource fields added as F(field x content) whatever the kind.
const TBinds<TFbCalcRec> FbFxGljParts = {{"YtWyf", &TFbCalcRec::YtWyf}, {"SsWyf", &TFbCalcRec::SsWyf},
    {"JxJccf", &TFbCalcRec::JxJccf}, {"GbzZlf", &TFbCalcRec::GbzZlf}, {"TfNjWyf", &TFbCalcRec::TfNjWyf},
    {"Gdf", &TFbCalcRec::Gdf}, {"Fmf", &TFbCalcRec::Fmf}, {"FJASbf", &TFbCalcRec::FJASbf}};

// What an ordinary bill adds as it stands.
const TBinds<TFbCalcRec> FbQdSums = {{"Rgs", &TFbCalcRec::Rgs}, {"Rgf", &TFbCalcRec::Rgf},
    {"Clf", &TFbCalcRec::Clf}, {"Jxf", &TFbCalcRec::Jxf}, {"Zcf", &TFbCalcRec::Zcf}, {"Mmf", &TFbCalcRec::Mmf},
    {"Sbf", &TFbCalcRec::Sbf}, {"ClZgj", &TFbCalcRec::ClZgj}, {"ZfGjj", &TFbCalcRec::ZfGjj},
    {"GfFy", &TFbCalcRec::GfFy}, {"SjFy", &TFbCalcRec::SjFy}, {"YlBxf", &TFbCalcRec::YlBxf},
    {"SyBxf", &TFbCalcRec::SyBxf}, {"YlBxf_", &TFbCalcRec::YlBxf_}, {"GsBxf", &TFbCalcRec::GsBxf}};

// The cost fields a division writes below ext tag 2.
const TBinds<TFbCalcRec> FbCostWrites = {{"Rgf", &TFbCalcRec::Rgf}, {"Rgs", &TFbCalcRec::Rgs},
    {"Clf", &TFbCalcRec::Clf}, {"Jxf", &TFbCalcRec::Jxf}, {"Zcf", &TFbCalcRec::Zcf}, {"Sbf", &TFbCalcRec::Sbf},
    {"ScxSbf", &TFbCalcRec::ScxSbf}, {"Mmf", &TFbCalcRec::Mmf}, {"QtClf", &TFbCalcRec::QtClf},
    {"QtJxf", &TFbCalcRec::QtJxf}, {"YtWyf", &TFbCalcRec::YtWyf}, {"SsWyf", &TFbCalcRec::SsWyf},
    {"JxJccf", &TFbCalcRec::JxJccf}, {"GbzZlf", &TFbCalcRec::GbzZlf}, {"TfNjWyf", &TFbCalcRec::TfNjWyf},
    {"Gdf", &TFbCalcRec::Gdf}, {"Fmf", &TFbCalcRec::Fmf}, {"FJASbf", &TFbCalcRec::FJASbf},
    {"SzDlXuf", &TFbCalcRec::SzDlXlf}, {"FyJs", &TFbCalcRec::FyJs}, {"ClZgj", &TFbCalcRec::ClZgj},
    {"ZyGcZgj", &TFbCalcRec::ZyGcZgj}, {"ZyGcZgjExt", &TFbCalcRec::ZyGcZgjExt}, {"ZfGjj", &TFbCalcRec::ZfGjj},
    {"GfFy", &TFbCalcRec::GfFy}, {"SjFy", &TFbCalcRec::SjFy}, {"YlBxf", &TFbCalcRec::YlBxf},
    {"SyBxf", &TFbCalcRec::SyBxf}, {"YlBxf_", &TFbCalcRec::YlBxf_}, {"GsBxf", &TFbCalcRec::GsBxf},
    {"Jj", &TFbCalcRec::Jj}};

// Kept apart from FbCostWrites because the chapter totals follow the division's total and are
// written up to ext tag 6, while the cost fields stop below 2.
const TBinds<TFbCalcRec> FbChapterWrites = {{"D100Z", &TFbCalcRec::D100Z}, {"D200Z", &TFbCalcRec::D200Z},
    {"D300Z", &TFbCalcRec::D300Z}, {"D400Z", &TFbCalcRec::D400Z}, {"D500Z", &TFbCalcRec::D500Z},
    {"D600Z", &TFbCalcRec::D600Z}, {"D700Z", &TFbCalcRec::D700Z}};

// Callers take a null result as a row without extra fees and skip the adding.
TSFRowItem* FbExtList(TSFRowItem* row)
{
    return calcrow::QueryAgg(row, QStringLiteral("ExtFyYs"));
}

} // namespace

// ---- elements and rates

double TFbCalc::Element(int n, TSFRowItem* row)
{
    // Maps an element number to a field of the row, or to a difference of fields. Pairs such as 8
    // and 13, or 9 and 14, share one field. Elements 12 and 15 take the "Qt" part out of material
    // and machine cost: Clf 100 with QtClf 15 gives 85 for element 12. Numbers without a case go
    // to the base class.
    auto v = [row](const char* name) { return FloatOf(row, QString::fromLatin1(name)); };
    switch (n) {
    case 1:
        return v("Zjf");
    case 2:
        return v("Rgf");
    case 3:
        return v("Clf");
    case 4:
        return v("Jxf");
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
    case 11:
        return v("Rgs");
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
    case 21:
        return v("Csf");
    case 23:
        return v("SqBc");
    case 24:
        return v("ShBc");
    case 26:
        return v("ZyGcZgj");
    case 30:
        return v("ScxSbf");
    case 32:
        return v("Zjf") - v("YtWyf") - v("SsWyf");
    case 33:
        return v("Jxf") - v("YtWyf") - v("SsWyf");
    case 34:
        return v("Zjf") - v("YtWyf") - v("SsWyf") - v("JxJccf") - v("GbzZlf");
    case 42:
        return v("Jj");
    case 79:
        return v("D100Z");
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
    case 101:
        return v("Gdf");
    case 102:
        return v("Fmf");
    case 103:
        return v("FJASbf");
    case 109:
        return v("SzDlXuf");
    default:
        return TCalcBase::Element(n, row);
    }
}

double TFbCalc::GetFlValue(TSFRowItem* row, int n)
{
    return calc_rates::GetFbFlValue(FCtx, row, n);
}

// ---- task protocol

bool TFbCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    // The base call comes first because the checks below read FCtx, which nothing in this method
    // sets. Clearing the record keeps the sums of an earlier task out of this one. Ext tag 2 is
    // refused here and again in OnEndCalc, so a division neither sums nor writes anything for it.
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    FCalcMode1 = FCtx.FileData && FCtx.FileData->IsCalcMode1();
    if (FCtx.ExtTag == 2 || !FCtx.FileData || !FCtx.Dest)
        return false;
    return result;
}

void TFbCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    // Only the default task sums children. The tasks of the other classes work from fields already
    // stored on rows, so their record stays at zero. Removed rows must not count towards the
    // total.
    if (FCtx.CalcClass != ctcDefault || !row || !fd || fd->HasRemoved(row))
        return;
    switch (TdmlFileData::RowToFileType(row)) {
    case fotFb:
        AddSubFb(row);
        break;
    case fotDe:
        AddDe(row);
        break;
    case fotQd:
        AddQd(row);
        break;
    case fotFxGlj:
        AddFxGlj(row);
        break;
    default:
        break;
    }
}

void TFbCalc::AddSubFb(TSFRowItem* fb)
{
    TFbCalcRec& r = FRecord;
    // From ext tag 3 on, a sub-division passes up only its four fee-bill totals. The cost sums in
    // the record then stay incomplete, which is why EndDefault must not write them at those tags.
    if (FCtx.ExtTag < 2) {
        gccalc::AddRow(r, fb, FbSubSums);
        if (TSFRowItem* ext = FbExtList(fb))
            AddExtFyhValues(r.ExtFyRec, ext, 1, false);
    }
    // The field is QtFyQd but the record member is QtFy; EndDefault maps it back when it writes.
    r.QtFy += FloatOf(fb, QStringLiteral("QtFyQd"));
    r.AqScf += FloatOf(fb, QStringLiteral("AqScf"));
    r.Yqx += FloatOf(fb, QStringLiteral("Yqx"));
    r.Szx += FloatOf(fb, QStringLiteral("Szx"));
}

void TFbCalc::AddDe(TSFRowItem* de)
{
    // Each product of a unit amount and the quantity NomSl goes through F before it is added, so
    // the division sums values already brought to the file's precision. Passing the finished sum
    // through F instead could give a different total.
    TFileDataHandler& fd = *FCtx.FileData;
    TFbCalcRec& r = FRecord;
    auto F = [&fd](double x) { return fd.ValuePrecAsFbCalc(x); };
    auto v = [de](const char* name) { return FloatOf(de, QString::fromLatin1(name)); };
    const double q = v("NomSl");
    r.Rgs += F(v("Rgs") * q);
    r.Rgf += F(v("Rgf") * q);
    // In calculation mode 1 the Zcf share of Clf and the remainder go through F separately. If F
    // rounded to two places, Clf 1.008 with Zcf 0.504 and quantity 1 would give 0.50 + 0.50 =
    // 1.00, while the undivided product would give 1.01.
    if (FCalcMode1)
        r.Clf += F((v("Clf") - v("Zcf")) * q) + F(v("Zcf") * q);
    else
        r.Clf += F(v("Clf") * q);
    for (const auto& b : FbDeParts)
        r.*b.Member += F(v(b.Name) * q);
    r.FyJs += F(v("NomDj") * q);
    r.Jj += F(v("Jj") * q);
    r.CsfJs = r.FyJs;
    if (TSFRowItem* ext = FbExtList(de))
        AddExtFyhValues(r.ExtFyRec, ext, 1, q == 0);
}

void TFbCalc::AddQd(TSFRowItem* qd)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TFbCalcRec& r = FRecord;
    const double zj = FloatOf(qd, QStringLiteral("Zj"));
    // A bill is either ordinary or one of four fee kinds. A fee bill adds its Zj to the total of
    // its kind at whatever tag the task runs, and nothing to the cost fields or the fee base.
    switch (fd.IsFyQd(qd)) {
    case fqkNone:
        // Ordinary bills count at ext tag 0 alone, so the later stages sum just the fee bills.
        if (FCtx.ExtTag != 0)
            return;
        gccalc::AddRow(r, qd, FbQdSums);
        // A nonzero ZgXm puts the whole Zj into ZyGcZgj, and Zj less ClZgj into ZyGcZgjExt: Zj
        // 1000 with ClZgj 200 adds 1000 and 800.
        if (FloatOf(qd, QStringLiteral("ZgXm")) != 0) {
            r.ZyGcZgj += zj;
            r.ZyGcZgjExt += zj - FloatOf(qd, QStringLiteral("ClZgj"));
        }
        r.FyJs += zj;
        r.CsfJs += fd.GetQdCsfJs(qd);
        if (TSFRowItem* ext = FbExtList(qd))
            AddExtFyhValues(r.ExtFyRec, ext, 1, FloatOf(qd, QStringLiteral("Sl")) == 0);
        break;
    case fqkYqx:
        r.Yqx += zj;
        break;
    case fqkSzx:
        r.Szx += zj;
        break;
    case fqkAqScf:
        r.AqScf += zj;
        break;
    case fqkQtFy:
        r.QtFy += zj;
        break;
    }
}

void TFbCalc::AddFxGlj(TSFRowItem* fxGlj)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TFbCalcRec& r = FRecord;
    auto F = [&fd](double x) { return fd.ValuePrecAsFbCalc(x); };
    auto v = [fxGlj](const char* name) { return FloatOf(fxGlj, QString::fromLatin1(name)); };
    const double h = v("NomHl");
    const double dj = v("Dj");
    // The kind decides which cost field receives the amount. An unlisted kind adds nothing here,
    // yet its common parts and its share of the fee base are still added below.
    switch (TDeGljKind(int(v("Kind")))) {
    case dgkRg:
        r.Rgf += F(dj * h);
        // Hours are the plain content, without F, and count only when the unit is the labour unit.
        if (calcrow::TextOf(fxGlj, QStringLiteral("Dw")) == FbLabourUnit)
            r.Rgs += h;
        break;
    case dgkCl:
        r.Clf += F(dj * h);
        break;
    case dgkJx:
        r.Jxf += F(dj * h);
        if (TSFRowItem* ext = FbExtList(fxGlj))
            AddExtFyhValues(r.ExtFyRec, ext, 1, h == 0);
        break;
    case dgkZc:
        // This amount goes into both Zcf and Clf, so Clf already contains Zcf and adding the two
        // together would count it twice.
        r.Temp = F(dj * h);
        r.Zcf += r.Temp;
        r.Clf += r.Temp;
        break;
    case dgkSb:
        // These kinds take their cost from fields of their own, not from Dj.
        r.Sbf += F(v("Sbf") * h);
        r.ScxSbf += F(v("ScxSbf") * h);
        break;
    case dgkMm:
        r.Mmf += F(v("Mmf") * h);
        break;
    default:
        break;
    }
    for (const auto& b : FbFxGljParts)
        r.*b.Member += F(v(b.Name) * h);
    // In mode 1 the fee base is worked out from the content, with ZhDj as the price when the
    // charging mode is jfmsZm and Dj otherwise. Outside mode 1 the stored Zj is taken as it is,
    // without F.
    if (FCalcMode1) {
        const bool zm = fd.JfMs(fxGlj) == int(jfmsZm);
        r.FyJs += F(h * (zm ? v("ZhDj") : dj));
    } else {
        r.FyJs += v("Zj");
    }
    r.CsfJs = r.FyJs;
}

void TFbCalc::OnEndCalc(bool, int)
{
    TSFRowItem* fb = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (FCtx.ExtTag == 2 || !fb || !fd || TdmlFileData::RowToFileType(fb) != fotFb)
        return;
    // The default and the aggregate tasks each write their own fields and then queue a ctcElse
    // task for the same division. That task evaluates the fee table and queues nothing further,
    // which ends the chain.
    switch (FCtx.CalcClass) {
    case ctcDefault:
        EndDefault();
        break;
    case ctcAggFields:
        EndAggFields();
        break;
    case ctcElse:
        EndFeeTable();
        break;
    default:
        break;
    }
}

void TFbCalc::QueueFeeTable()
{
    TSFRowItem* fb = FCtx.Dest;
    TSFTaskRunner& runner = FCtx.FileData->sdFile().Tasks();
    // The tag is rebuilt with the current ext tag, so the follow-up task runs at the same stage.
    runner.PostCalc(fb, ctcElse, runner.BuildCalcTag(FCtx.ExtTag, fb->SFParent(), fb), false);
}

void TFbCalc::EndDefault()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* fb = FCtx.Dest;
    TFbCalcRec& r = FRecord;
    const uint8_t ext = FCtx.ExtTag;
    auto get = [fb](const char* name) { return FloatOf(fb, QString::fromLatin1(name)); };
    auto set = [fb](const char* name, double value) { gccalc::SetFloat(fb, QString::fromLatin1(name), value); };
    // A quantity of zero is taken as 1, so the division below is defined and the unit price equals
    // the total.
    double s = get("Sl");
    if (s == 0)
        s = 1;
    // The ext tag says from which stage the row must be rewritten: a low tag writes everything, a
    // higher one leaves the earlier fields as stored. Tag 4, for example, keeps the costs and
    // QtFyQd but writes AqScf, Yqx, Szx and the total.
    calcrow::EditAndPost(fd.sdFile(), fb, [&] {
        if (ext < 2)
            gccalc::WriteRow(fb, r, FbCostWrites);
        if (ext <= 3)
            set("QtFyQd", r.QtFy);
        if (ext <= 4)
            set("AqScf", r.AqScf);
        if (ext <= 5) {
            set("Yqx", r.Yqx);
            set("Szx", r.Szx);
        }
        if (ext <= 6) {
            // The total is read from the row, not from the record, because at higher tags the
            // record lacks the fields that were not rewritten. It must therefore follow the writes
            // above, so that it picks up their new values.
            r.Hj = get("FyJs") + get("QtFyQd") + get("AqScf") + get("Yqx") + get("Szx");
            if (FCalcMode1)
                r.Hj = fd.ValuePrecAsDeJg(r.Hj);
            set("Zj", r.Hj);
            set("Dj", r.Hj / s);
            set("ZhDj", 0);
            set("CsfJs", r.CsfJs != 0 ? r.CsfJs : r.Hj);
            // A chapter is claimed only by a division whose parent is not a division. With FbBh
            // "200" and a total of 5000, D200Z becomes 5000, replacing whatever the sub-divisions
            // had added to it.
            if (TdmlFileData::RowToFileType(fb->SFParent()) != fotFb) {
                const int chapter = FbChapterIndex(calcrow::TextOf(fb, QStringLiteral("FbBh")));
                if (chapter >= 0)
                    r.*FbChapterMembers[chapter] = r.Hj;
            }
            gccalc::WriteRow(fb, r, FbChapterWrites);
        }
    });
    SaveExtFyYs(r.ExtFyRec, 1);
    // Queued after the edit because EndFeeTable starts from the Zj stored here; it also gives
    // ZhDj, set to 0 above, its value.
    QueueFeeTable();
}

void TFbCalc::EndAggFields()
{
    TFileDataHandler& fd = *FCtx.FileData;
    // Under this pricing standard nothing is written and no fee table is queued.
    if (fd.JjGf() == jgk13Qd)
        return;
    TSFRowItem* fb = FCtx.Dest;
    TSFRowItem* cs = calcrow::QueryAgg(fb, QStringLiteral("Cs"));
    TSFRowItem* sq = calcrow::QueryAgg(fb, QStringLiteral("Sq"));
    TSFRowItem* sh = calcrow::QueryAgg(fb, QStringLiteral("Sh"));
    calcrow::EditAndPost(fd.sdFile(), fb, [&] {
        // An aggregate row that does not exist leaves the stored field unchanged instead of
        // setting it to zero.
        if (cs)
            gccalc::SetFloat(fb, QStringLiteral("Csf"), FloatOf(cs, QStringLiteral("Csf")));
        if (sq)
            gccalc::SetFloat(fb, QStringLiteral("SqBc"), FloatOf(sq, QStringLiteral("Fy")));
        if (sh)
            gccalc::SetFloat(fb, QStringLiteral("ShBc"), FloatOf(sh, QStringLiteral("Fy")));
    });
    QueueFeeTable();
}

void TFbCalc::EndFeeTable()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* fb = FCtx.Dest;
    double s = FloatOf(fb, QStringLiteral("Sl"));
    if (s == 0)
        s = 1;
    TFybSums sums;
    bool rowsSkipped = false;
    // The fee table is evaluated before the row is opened for editing. Its value replaces Zj only
    // if CalcFyb returned true and no rows were skipped; otherwise the Zj written by EndDefault
    // stands.
    const bool own = CalcFyb(sums, rowsSkipped, false);
    calcrow::EditAndPost(fd.sdFile(), fb, [&] {
        if (own && !rowsSkipped)
            gccalc::SetFloat(fb, QStringLiteral("Zj"), sums.Value);
        // Divides whichever Zj now stands on the row, so this must follow the possible
        // replacement: Zj 1200 with quantity 4 gives 300.
        gccalc::SetFloat(fb, QStringLiteral("ZhDj"), FloatOf(fb, QStringLiteral("Zj")) / s);
    });
}
