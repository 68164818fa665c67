// The division-items calculator.
#include "uFbFxCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"

using gccalc::TBinds;
using calcrow::FloatOf;

namespace {

// What each division adds under the name it has in the record.
const TBinds<TFbFxCalcRec> FbFxSums = {{"Rgf", &TFbFxCalcRec::Rgf}, {"Rgs", &TFbFxCalcRec::Rgs},
    {"Clf", &TFbFxCalcRec::Clf}, {"Jxf", &TFbFxCalcRec::Jxf}, {"Zcf", &TFbFxCalcRec::Zcf},
    {"Sbf", &TFbFxCalcRec::Sbf}, {"ScxSbf", &TFbFxCalcRec::ScxSbf}, {"Mmf", &TFbFxCalcRec::Mmf},
    {"QtClf", &TFbFxCalcRec::QtClf}, {"QtJxf", &TFbFxCalcRec::QtJxf}, {"YtWyf", &TFbFxCalcRec::YtWyf},
    {"JxJccf", &TFbFxCalcRec::JxJccf}, {"SsWyf", &TFbFxCalcRec::SsWyf}, {"GbzZlf", &TFbFxCalcRec::GbzZlf},
    {"TfNjWyf", &TFbFxCalcRec::TfNjWyf}, {"FyJs", &TFbFxCalcRec::FyJs}, {"Zj", &TFbFxCalcRec::Zj},
    {"Jj", &TFbFxCalcRec::Jj}, {"D100Z", &TFbFxCalcRec::D100Z}, {"D200Z", &TFbFxCalcRec::D200Z},
    {"D300Z", &TFbFxCalcRec::D300Z}, {"D400Z", &TFbFxCalcRec::D400Z}, {"D500Z", &TFbFxCalcRec::D500Z},
    {"D600Z", &TFbFxCalcRec::D600Z}, {"D700Z", &TFbFxCalcRec::D700Z}, {"ZyGcZgj", &TFbFxCalcRec::ZyGcZgj},
    {"ZyGcZgjExt", &TFbFxCalcRec::ZyGcZgjExt}, {"ClZgj", &TFbFxCalcRec::ClZgj}, {"ZfGjj", &TFbFxCalcRec::ZfGjj},
    {"GfFy", &TFbFxCalcRec::GfFy}, {"SjFy", &TFbFxCalcRec::SjFy}, {"YlBxf", &TFbFxCalcRec::YlBxf},
    {"SyBxf", &TFbFxCalcRec::SyBxf}, {"YlBxf_", &TFbFxCalcRec::YlBxf_}, {"GsBxf", &TFbFxCalcRec::GsBxf},
    {"Gdf", &TFbFxCalcRec::Gdf}, {"Fmf", &TFbFxCalcRec::Fmf}, {"FJASbf", &TFbFxCalcRec::FJASbf},
    {"SzDlXuf", &TFbFxCalcRec::SzDlXuf}, {"QtFyQd", &TFbFxCalcRec::QtFyQd}, {"AqScf", &TFbFxCalcRec::AqScf},
    {"Yqx", &TFbFxCalcRec::Yqx}, {"Szx", &TFbFxCalcRec::Szx}};

// What the row takes from the record at ext tags 0 and 1 (labour and the specialties apart).
const TBinds<TFbFxCalcRec> FbFxCostWrites = {{"Rgf", &TFbFxCalcRec::Rgf}, {"Rgs", &TFbFxCalcRec::Rgs},
    {"Clf", &TFbFxCalcRec::Clf}, {"Jxf", &TFbFxCalcRec::Jxf}, {"Zcf", &TFbFxCalcRec::Zcf},
    {"Sbf", &TFbFxCalcRec::Sbf}, {"ScxSbf", &TFbFxCalcRec::ScxSbf}, {"QtClf", &TFbFxCalcRec::QtClf},
    {"QtJxf", &TFbFxCalcRec::QtJxf}, {"YtWyf", &TFbFxCalcRec::YtWyf}, {"SsWyf", &TFbFxCalcRec::SsWyf},
    {"GbzZlf", &TFbFxCalcRec::GbzZlf}, {"JxJccf", &TFbFxCalcRec::JxJccf}, {"TfNjWyf", &TFbFxCalcRec::TfNjWyf},
    {"Mmf", &TFbFxCalcRec::Mmf}, {"Jj", &TFbFxCalcRec::Jj}, {"ZyGcZgj", &TFbFxCalcRec::ZyGcZgj},
    {"ZyGcZgjExt", &TFbFxCalcRec::ZyGcZgjExt}, {"ClZgj", &TFbFxCalcRec::ClZgj}, {"ZfGjj", &TFbFxCalcRec::ZfGjj},
    {"GfFy", &TFbFxCalcRec::GfFy}, {"SjFy", &TFbFxCalcRec::SjFy}, {"YlBxf", &TFbFxCalcRec::YlBxf},
    {"SyBxf", &TFbFxCalcRec::SyBxf}, {"YlBxf_", &TFbFxCalcRec::YlBxf_}, {"GsBxf", &TFbFxCalcRec::GsBxf},
    {"Gdf", &TFbFxCalcRec::Gdf}, {"Fmf", &TFbFxCalcRec::Fmf}, {"FJASbf", &TFbFxCalcRec::FJASbf},
    {"SzDlXuf", &TFbFxCalcRec::SzDlXuf}};

// Written with the total up to ext tag 6, so they are not part of FbFxCostWrites, which stops at
// tag 1.
const TBinds<TFbFxCalcRec> FbFxChapterWrites = {{"D100Z", &TFbFxCalcRec::D100Z}, {"D200Z", &TFbFxCalcRec::D200Z},
    {"D300Z", &TFbFxCalcRec::D300Z}, {"D400Z", &TFbFxCalcRec::D400Z}, {"D500Z", &TFbFxCalcRec::D500Z},
    {"D600Z", &TFbFxCalcRec::D600Z}, {"D700Z", &TFbFxCalcRec::D700Z}};

} // namespace

double TFbFxCalc::Element(int n, TSFRowItem* row)
{
    // Element 1 is built from five cost fields instead of being read from one. Zcf is not among
    // them, since a division's Clf can already include it, as AddFxGlj in TFbCalc shows. Any
    // number other than 1 and 10 goes to the base class.
    auto v = [row](const char* name) { return FloatOf(row, QString::fromLatin1(name)); };
    switch (n) {
    case 1:
        return v("Rgf") + v("Clf") + v("Jxf") + v("Sbf") + v("Mmf");
    case 10:
        return v("Zj");
    default:
        return TCalcBase::Element(n, row);
    }
}

bool TFbFxCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // Clears the sums of an earlier task. Unlike the division calculator, this one does not refuse
    // ext tag 2: such a task sums the divisions and writes from QtFyQd onwards.
    FRecord = {};
    return result && FCtx.FileData && FCtx.Dest;
}

void TFbFxCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* fb = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    // Children of any other type are ignored: bills and norms reach this row only through the
    // fields of their divisions.
    if (FCtx.CalcClass != ctcDefault || !fb || !fd || fd->HasRemoved(fb)
        || TdmlFileData::RowToFileType(fb) != fotFb)
        return;
    TFbFxCalcRec& r = FRecord;
    // All fields are added whatever the ext tag, so the record is complete at every stage and
    // OnEndCalc can work out the total from it without reading the row back.
    gccalc::AddRow(r, fb, FbFxSums);
    // A specialty byte beyond the specialties has no entry: its labour counts for no specialty.
    const double ztbKind = FloatOf(fb, QStringLiteral("ZtbKind"));
    // The range is tested while the value is still a double, because converting a negative number
    // to size_t is undefined and a large one would index past the array. Kind 3 adds to slot 3.
    if (ztbKind >= 0 && ztbKind < double(r.ZtbRgf.size()))
        r.ZtbRgf[size_t(ztbKind)] += FloatOf(fb, QStringLiteral("Rgf"));
    r.CsfJs += fd->GetFbCsfJs(fb);
    if (TSFRowItem* ext = calcrow::QueryAgg(fb, QStringLiteral("ExtFyYs")))
        AddExtFyhValues(r.ExtFyRec, ext, 1, false);
}

void TFbFxCalc::OnEndCalc(bool, int)
{
    TSFRowItem* row = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (FCtx.CalcClass != ctcDefault || !row || !fd || TdmlFileData::RowToFileType(row) != fotFbFx)
        return;
    TFbFxCalcRec& r = FRecord;
    const uint8_t ext = FCtx.ExtTag;
    auto set = [row](const QString& name, double value) { gccalc::SetFloat(row, name, value); };
    calcrow::EditAndPost(fd->sdFile(), row, [&] {
        // Stages work as in the division calculator: tags 0 and 1 write everything, and a higher
        // tag leaves the earlier fields as stored.
        if (ext <= 1) {
            // The loop below shifts by one: i = 0 writes slot 1 and i = 12 writes slot 13. Slot 0
            // is summed but not written.
            gccalc::WriteRow(row, r, FbFxCostWrites);
            // Specialties 14 to 18 are summed and written nowhere: the row has no field for them.
            for (int i = 0; i < 13; ++i)
                set(gccalc::ZtbFieldName("Ztb", i, "Rgf"), r.ZtbRgf[size_t(i) + 1]);
        }
        if (ext <= 3)
            set(QStringLiteral("QtFyQd"), r.QtFyQd);
        if (ext <= 4)
            set(QStringLiteral("AqScf"), r.AqScf);
        if (ext <= 5) {
            set(QStringLiteral("Yqx"), r.Yqx);
            set(QStringLiteral("Szx"), r.Szx);
        }
        if (ext <= 6) {
            // Unless charging is by division, the total is rebuilt from the fee base and the four
            // fee-bill totals: 1000 + 50 + 30 + 20 + 0 gives 1100. When charging is by division,
            // Zj stays the sum of the divisions' own totals, which their fee tables may have
            // replaced, so the two results can differ.
            if (fd->JfMs(row) != int(jfmsFb))
                r.Zj = r.QtFyQd + r.FyJs + r.AqScf + r.Yqx + r.Szx;
            set(QStringLiteral("Zj"), r.Zj);
            set(QStringLiteral("CsfJs"), r.CsfJs != 0 ? r.CsfJs : r.Zj);
            // Plain sums of the divisions' chapter fields; the chapter codes are matched in
            // TFbCalc, not here.
            gccalc::WriteRow(row, r, FbFxChapterWrites);
        }
    });
    // Runs at every ext tag, after the edit of the row has ended.
    SaveExtFyYs(r.ExtFyRec, 1);
}
